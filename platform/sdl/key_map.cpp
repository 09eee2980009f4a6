// SPDX-License-Identifier: MIT
// The key table behind VirtualKeyFor.
#include "platform/sdl/key_map.h"

#include "platform/platform.h"

namespace tovelmi::sdl {
namespace {

// One row of the fixed table. Several scancodes may share a virtual key, as both Shift keys do, so
// the table can be read from scancode to virtual key only.
struct KeyCode {
    SDL_Scancode scancode;
    int virtualKey;
};

// Keys whose code does not depend on the layout or on NumLock.
constexpr KeyCode kFixed[] = {
    {SDL_SCANCODE_RETURN, VK_RETURN},      {SDL_SCANCODE_RETURN2, VK_RETURN},   {SDL_SCANCODE_KP_ENTER, VK_RETURN},
    {SDL_SCANCODE_LSHIFT, VK_SHIFT},       {SDL_SCANCODE_RSHIFT, VK_SHIFT},     {SDL_SCANCODE_LCTRL, VK_CONTROL},
    {SDL_SCANCODE_RCTRL, VK_CONTROL},      {SDL_SCANCODE_LALT, VK_MENU},        {SDL_SCANCODE_RALT, VK_MENU},
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE},      {SDL_SCANCODE_BACKSPACE, VK_BACK},   {SDL_SCANCODE_TAB, VK_TAB},
    {SDL_SCANCODE_SPACE, VK_SPACE},        {SDL_SCANCODE_LEFT, VK_LEFT},        {SDL_SCANCODE_UP, VK_UP},
    {SDL_SCANCODE_RIGHT, VK_RIGHT},        {SDL_SCANCODE_DOWN, VK_DOWN},        {SDL_SCANCODE_HOME, VK_HOME},
    {SDL_SCANCODE_END, VK_END},            {SDL_SCANCODE_PAGEUP, VK_PRIOR},     {SDL_SCANCODE_PAGEDOWN, VK_NEXT},
    {SDL_SCANCODE_INSERT, VK_INSERT},      {SDL_SCANCODE_DELETE, VK_DELETE},    {SDL_SCANCODE_PAUSE, 0x13},
    {SDL_SCANCODE_CAPSLOCK, 0x14},         {SDL_SCANCODE_PRINTSCREEN, 0x2C},    {SDL_SCANCODE_LGUI, 0x5B},
    {SDL_SCANCODE_RGUI, 0x5C},             {SDL_SCANCODE_APPLICATION, 0x5D},    {SDL_SCANCODE_KP_MULTIPLY, 0x6A},
    {SDL_SCANCODE_KP_PLUS, 0x6B},          {SDL_SCANCODE_KP_MINUS, 0x6D},       {SDL_SCANCODE_KP_DIVIDE, 0x6F},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x90},     {SDL_SCANCODE_SCROLLLOCK, 0x91},     {SDL_SCANCODE_SEMICOLON, 0xBA},
    {SDL_SCANCODE_EQUALS, 0xBB},           {SDL_SCANCODE_COMMA, 0xBC},          {SDL_SCANCODE_MINUS, 0xBD},
    {SDL_SCANCODE_PERIOD, 0xBE},           {SDL_SCANCODE_SLASH, 0xBF},          {SDL_SCANCODE_GRAVE, 0xC0},
    {SDL_SCANCODE_LEFTBRACKET, 0xDB},      {SDL_SCANCODE_BACKSLASH, 0xDC},      {SDL_SCANCODE_RIGHTBRACKET, 0xDD},
    {SDL_SCANCODE_APOSTROPHE, 0xDE},       {SDL_SCANCODE_NONUSBACKSLASH, 0xE2},
};

// The pad's keys 0 to 9, then the decimal point: with NumLock off they are the navigation keys.
constexpr SDL_Scancode kPad[] = {SDL_SCANCODE_KP_0, SDL_SCANCODE_KP_1, SDL_SCANCODE_KP_2, SDL_SCANCODE_KP_3,
                                 SDL_SCANCODE_KP_4, SDL_SCANCODE_KP_5, SDL_SCANCODE_KP_6, SDL_SCANCODE_KP_7,
                                 SDL_SCANCODE_KP_8, SDL_SCANCODE_KP_9, SDL_SCANCODE_KP_PERIOD};
// Runs parallel to kPad, entry for entry: a key added or moved there must be added or moved here
// and in kPadNavigation too, since one index reads all three.
constexpr int kPadNumbers[] = {0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6E};
// Same order as kPad, so index 7 (the pad's 7) is VK_HOME and index 5 is VK_CLEAR.
constexpr int kPadNavigation[] = {VK_INSERT, VK_END,  VK_DOWN, VK_NEXT, VK_LEFT,  VK_CLEAR,
                                  VK_RIGHT,  VK_HOME, VK_UP,   VK_PRIOR, VK_DELETE};

}  // namespace

// The first test that matches decides, so the order matters: digits go by place before the keycode
// is looked at, and letters come before kFixed, so that a layout with M on the semicolon key gives
// 'M' and not 0xBA.
int VirtualKeyFor(SDL_Scancode scancode, SDL_Keycode keycode, Uint16 modifiers) {
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return '1' + (scancode - SDL_SCANCODE_1);
    // SDL numbers 0 after 9, not before 1, so the sum above cannot cover it.
    if (scancode == SDL_SCANCODE_0) return '0';
    if (keycode >= SDLK_a && keycode <= SDLK_z) return 'A' + static_cast<int>(keycode - SDLK_a);
    // Reached when the layout gives no Latin letter, as a Cyrillic one does: the key's place then
    // decides, so the key at C still gives 'C'.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return 'A' + (scancode - SDL_SCANCODE_A);
    // F5 gives VK_F1 + 4; F13 and above fall through to 0.
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return VK_F1 + (scancode - SDL_SCANCODE_F1);
    // Shift turns the pad's digits back into navigation keys, as NumLock off does.
    bool numbers = (modifiers & KMOD_NUM) != 0 && (modifiers & KMOD_SHIFT) == 0;
    for (std::size_t i = 0; i < sizeof kPad / sizeof kPad[0]; ++i) {
        if (kPad[i] == scancode) return numbers ? kPadNumbers[i] : kPadNavigation[i];
    }
    // Order within the table is free, as each scancode appears in it once.
    for (const KeyCode& key : kFixed) {
        if (key.scancode == scancode) return key.virtualKey;
    }
    return 0;
}

}  // namespace tovelmi::sdl
