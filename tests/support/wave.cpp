// SPDX-License-Identifier: MIT
#include "support/wave.h"

namespace tovelmi::test_support {

namespace {

// Builds a WAVE file in memory by appending its header fields in file order, numbers low byte
// first, and then the samples; silence is the same file with generated samples.
void PutLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int k = 0; k < bytes; ++k) out += static_cast<char>((value >> (8 * k)) & 0xFF);
}

}  // namespace

std::string WaveBytes(std::uint32_t sampleRate, int bitsPerSample, int channels, const std::string& samples) {
    // Bytes in one frame: 2 channels of 16 bits take 4.
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(channels * bitsPerSample / 8);
    const auto dataSize = static_cast<std::uint32_t>(samples.size());
    std::string wave = "RIFF";
    // The RIFF size leaves out its own 8 bytes: 44 of header less 8 is 36, plus the samples.
    PutLittleEndian(wave, 36 + dataSize, 4);
    wave += "WAVEfmt ";
    PutLittleEndian(wave, 16, 4);
    PutLittleEndian(wave, 1, 2);  // PCM
    PutLittleEndian(wave, static_cast<std::uint32_t>(channels), 2);
    PutLittleEndian(wave, sampleRate, 4);
    PutLittleEndian(wave, sampleRate * blockAlign, 4);
    PutLittleEndian(wave, blockAlign, 2);
    PutLittleEndian(wave, static_cast<std::uint32_t>(bitsPerSample), 2);
    wave += "data";
    PutLittleEndian(wave, dataSize, 4);
    return wave + samples;
}

std::string SilentWave(std::uint32_t sampleRate, int bitsPerSample, int channels, std::uint32_t frames) {
    const std::size_t size = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels * bitsPerSample / 8);
    // 8-bit samples are unsigned with their midpoint at 0x80, while wider ones are signed around
    // 0.
    return WaveBytes(sampleRate, bitsPerSample, channels, std::string(size, bitsPerSample == 8 ? '\x80' : '\0'));
}

}  // namespace tovelmi::test_support
