// SPDX-License-Identifier: MIT
// Sound files for the tests: RIFF WAVE files of uncompressed PCM.
#pragma once

#include <cstdint>
#include <string>

namespace tovelmi::test_support {

// A canonical 44-byte header ("RIFF", "WAVE", a 16-byte "fmt " chunk of PCM) and a "data" chunk holding
// `samples` as they are.
std::string WaveBytes(std::uint32_t sampleRate, int bitsPerSample, int channels, const std::string& samples);

// `frames` frames of silence: 0x80 for 8-bit samples, 0 for wider ones.
std::string SilentWave(std::uint32_t sampleRate, int bitsPerSample, int channels, std::uint32_t frames);

}  // namespace tovelmi::test_support
