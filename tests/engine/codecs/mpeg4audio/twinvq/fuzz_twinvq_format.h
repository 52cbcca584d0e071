#pragma once
// The input of fuzz_twinvq_decode: byte 0 picks the configuration (bit 0:
// stereo; bits 1-4: the rate index, mod 12), then access units, each a
// 2-byte big-endian length (low 11 bits) and its bytes, at most 16.
#include <cstdint>
#include <vector>

constexpr uint32_t kTwinVqFuzzRates[12] = {96000, 88200, 64000, 48000, 44100, 32000,
                                           24000, 22050, 16000, 12000, 11025, 8000};

inline std::vector<uint8_t> TwinVqFuzzInput(bool stereo, int rateIndex, const std::vector<std::vector<uint8_t>>& units) {
    std::vector<uint8_t> out{static_cast<uint8_t>((stereo ? 1 : 0) | rateIndex << 1)};
    for (const auto& u : units) {
        out.push_back(static_cast<uint8_t>(u.size() >> 8));
        out.push_back(static_cast<uint8_t>(u.size()));
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}
