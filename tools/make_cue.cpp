// SPDX-License-Identifier: MIT
// Writes the correct-answer cue: a short two-note chime (E6 then B6, a fifth up), each note a bell-like
// tone with a soft octave partial, a fast attack and an exponential decay, faded to silence at the end.
// Mono 16-bit PCM at 44100 Hz, 0.2 s, peak at -3 dBFS. The output is the same on every run.
//
//   make_cue <seikai01.wav>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kSamples = kRate / 5;  // 0.2 s
constexpr double kPeak = 0.70794578;            // -3 dBFS

struct Note {
    double start;      // seconds
    double frequency;  // Hz
    double gain;
};

constexpr Note kNotes[] = {
    {0.000, 1318.51, 0.8},  // E6
    {0.055, 1975.53, 1.0},  // B6
};

double Envelope(double t) {
    constexpr double kAttack = 0.003;
    constexpr double kDecay = 0.045;  // time constant
    if (t < 0.0) return 0.0;
    const double rise = t < kAttack ? 0.5 - 0.5 * std::cos(std::numbers::pi * t / kAttack) : 1.0;
    return rise * std::exp(-t / kDecay);
}

std::vector<double> Synthesize() {
    std::vector<double> wave(kSamples, 0.0);
    constexpr double kFade = 0.030;  // raised-cosine fade over the last 30 ms, ending at exactly zero
    const double length = static_cast<double>(kSamples - 1) / kRate;
    for (std::uint32_t n = 0; n < kSamples; ++n) {
        const double t = static_cast<double>(n) / kRate;
        double sample = 0.0;
        for (const Note& note : kNotes) {
            const double local = t - note.start;
            if (local < 0.0) continue;
            const double phase = 2.0 * std::numbers::pi * note.frequency * local;
            const double tone = std::sin(phase) + 0.25 * std::sin(2.0 * phase) * std::exp(-local / 0.02);
            sample += note.gain * Envelope(local) * tone;
        }
        const double remaining = length - t;
        if (remaining < kFade) sample *= 0.5 - 0.5 * std::cos(std::numbers::pi * remaining / kFade);
        wave[n] = sample;
    }
    return wave;
}

void Put16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(std::string& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

std::string EncodeWav(const std::vector<double>& wave) {
    double peak = 0.0;
    for (const double s : wave) peak = std::max(peak, std::abs(s));
    const double scale = peak > 0.0 ? kPeak * 32767.0 / peak : 0.0;

    const std::uint32_t dataBytes = static_cast<std::uint32_t>(wave.size()) * 2;
    std::string out = "RIFF";
    Put32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    Put32(out, 16);
    Put16(out, 1);  // PCM
    Put16(out, 1);  // mono
    Put32(out, kRate);
    Put32(out, kRate * 2);  // bytes per second
    Put16(out, 2);          // block align
    Put16(out, 16);         // bits per sample
    out += "data";
    Put32(out, dataBytes);
    for (const double s : wave) {
        const long value = std::lround(s * scale);
        Put16(out, static_cast<std::uint32_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(value))));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_cue <out.wav>\n";
        return 2;
    }
    const std::string bytes = EncodeWav(Synthesize());
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::cerr << "make_cue: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
