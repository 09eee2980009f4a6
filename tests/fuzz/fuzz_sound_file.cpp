// SPDX-License-Identifier: MIT
// Fuzz target: the sound facility's reading of a sound file ("seikai01.wav" beside the executable, which
// anyone who can write that folder controls): the wave parser and the wave or MIDI classification. The data
// chunk it finds must lie inside the file and the format it accepts must be one that can be played.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/core/sound_com.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "sound file: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A vector of exactly the file's length, as the loader reads it.
    const std::vector<unsigned char> bytes(data, data + size);
    tovelmi::sound::WaveFormat format;
    const bool wave = tovelmi::sound::ParseWave(bytes, format);
    if (wave) {
        if (format.dataOffset < 20 || format.dataOffset > size) Fail("the data chunk starts outside the file");
        if (format.dataSize > size - format.dataOffset) Fail("the data chunk runs past the end of the file");
        if (format.channels == 0 || format.sampleRate == 0 || format.blockAlign == 0 || format.bitsPerSample == 0) {
            Fail("a format with a zero field was accepted");
        }
    }
    tovelmi::sound::FileKind kind = tovelmi::sound::FileKind::Midi;
    const bool known = tovelmi::sound::ClassifySoundFile(bytes, kind);
    if (wave && (!known || kind != tovelmi::sound::FileKind::Wave)) Fail("a wave file is not classified as one");
    if (known && kind == tovelmi::sound::FileKind::Midi && (size < 14 || data[0] != 'M' || data[3] != 'd')) {
        Fail("something that is no MIDI file is classified as one");
    }
    return 0;
}
