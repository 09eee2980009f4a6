// SPDX-License-Identifier: MIT
// Sound files as the loader sees them: a RIFF WAVE file's format and data chunks, and whether a file is a
// wave or a standard MIDI file. Every read is bounded by the file's size; nothing here touches a device.
#include "platform/core/sound_com.h"

#include <cstring>

namespace tovelmi {
namespace sound {
namespace {

// Walks the chunks of a RIFF file held in memory to fill a WaveFormat, and on that basis tells
// waves from MIDI files. ClassifySoundFile tries ParseWave first and looks for a MIDI header when
// that fails. Read32 and Read16 build little-endian numbers without checking the size, so their
// callers must first make sure the bytes exist; TagAt does its own check.
DWORD Read32(const std::vector<unsigned char>& bytes, std::size_t at) {
    return static_cast<DWORD>(bytes[at]) | static_cast<DWORD>(bytes[at + 1]) << 8 |
           static_cast<DWORD>(bytes[at + 2]) << 16 | static_cast<DWORD>(bytes[at + 3]) << 24;
}

WORD Read16(const std::vector<unsigned char>& bytes, std::size_t at) {
    return static_cast<WORD>(bytes[at] | bytes[at + 1] << 8);
}

bool TagAt(const std::vector<unsigned char>& bytes, std::size_t at, const char* tag) {
    return bytes.size() >= at + 4 && std::memcmp(bytes.data() + at, tag, 4) == 0;
}

}  // namespace

// True is returned only at a data chunk that follows an accepted format chunk. On false, format
// may already be partly filled.
bool ParseWave(const std::vector<unsigned char>& bytes, WaveFormat& format) {
    if (!TagAt(bytes, 0, "RIFF") || !TagAt(bytes, 8, "WAVE")) return false;
    bool haveFormat = false;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::size_t size = Read32(bytes, at + 4);
        const std::size_t body = at + 8;
        const std::size_t available = bytes.size() - body;
        if (TagAt(bytes, at, "fmt ")) {
            if (size < 16 || size > available) return false;
            format.formatTag = Read16(bytes, body);
            format.channels = Read16(bytes, body + 2);
            format.sampleRate = Read32(bytes, body + 4);
            format.byteRate = Read32(bytes, body + 8);
            format.blockAlign = Read16(bytes, body + 12);
            format.bitsPerSample = Read16(bytes, body + 14);
            const bool knownTag = format.formatTag == 1 || format.formatTag == 3 || format.formatTag == 0xFFFE;
            if (!knownTag || format.channels == 0 || format.sampleRate == 0 || format.blockAlign == 0 ||
                format.bitsPerSample == 0) {
                return false;
            }
            haveFormat = true;
        } else if (TagAt(bytes, at, "data")) {
            if (!haveFormat) return false;
            format.dataOffset = body;
            // A data chunk claiming more than the file holds is cut short: size 1000 with 600
            // bytes left gives 600.
            format.dataSize = size < available ? size : available;
            return true;
        }
        if (size > available) return false;
        // Chunks start at even distances: a body at 20 with size 5 puts the next chunk at 26, not
        // 25.
        at = body + size + (size & 1);
    }
    return false;
}

bool ClassifySoundFile(const std::vector<unsigned char>& bytes, FileKind& kind) {
    WaveFormat format;
    if (ParseWave(bytes, format)) {
        kind = FileKind::Wave;
        return true;
    }
    // The MIDI header length is big-endian, so 6, stored as 00 00 00 06, reads as 0x06000000 here.
    if (TagAt(bytes, 0, "MThd") && bytes.size() >= 14 && Read32(bytes, 4) == 0x06000000u) {
        kind = FileKind::Midi;
        return true;
    }
    return false;
}

}  // namespace sound
}  // namespace tovelmi
