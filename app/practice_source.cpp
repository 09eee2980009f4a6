// SPDX-License-Identifier: MIT
// The front end's source of the kind of each run, read as the page's text and parsed as the command line's.
// A file of its own, so that a front end without a command line links nothing of it.
#include "app/practice_source.h"

#include "game/practice_choice.h"

namespace tovelmi {

namespace {

void (*practiceTextSource)(char* out, int size) = nullptr;

PracticeChoice ChoiceFromSource() {
    char text[64] = {};
    practiceTextSource(text, static_cast<int>(sizeof text));
    text[sizeof text - 1] = '\0';
    return ParsePracticeText(text);
}

}  // namespace

void UsePracticeTextSource(void (*source)(char* out, int size)) {
    practiceTextSource = source;
    SetPracticeChoiceSource(source == nullptr ? nullptr : &ChoiceFromSource);
}

}  // namespace tovelmi
