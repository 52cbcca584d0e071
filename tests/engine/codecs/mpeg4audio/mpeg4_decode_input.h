#pragma once
// The input format of fuzz_mpeg4_decode, shared with the test that makes
// its seeds: three bytes choose the stream, then access units follow, each
// a 16-bit big-endian length and its bytes.
//   byte 0: bits 0-3 object type (an index into kDecodeInputTypes), bit 4
//           the spectral-data resilience flag
//   byte 1: bits 0-1 transport (0 raw, 1 ADTS, 2 LOAS, 3 raw), bits 2-4
//           channel configuration, bit 5 24-bit output, bit 6 one output
//           channel, bit 7 frameLengthFlag
//   byte 2: bits 0-3 sampling-frequency index, bits 4-5 layer count - 1
//           (CELP), the BSAC base layer's length in 64 bytes (ER BSAC),
//           else bit 4 parametric-stereo output and bit 5 downsampled
//           SBR; bit 6 a spectral hook, bit 7 the section-data
//           and scale-factor-data resilience flags
// The decoder gets every test set (AAC, SBR and PS, TwinVQ, CELP, BSAC).

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/engine/codecs/mpeg4audio/aac_decoder_fixture.h"

namespace aac_test {

constexpr uint8_t kDecodeInputTypes[16] = {2, 2, 1, 4, 17, 19, 23, 5, 29, 0, 3, 6, 7, 8, 21, 22};

inline void TouchSpectrum(void* data, int32_t, int32_t length, int32_t count, int32_t, int32_t, void*) {
    auto* v = static_cast<int32_t*>(data);
    for (int32_t i = 0; i < length * count; i += 97) v[i] ^= 1;
}

inline Mpeg4AudioConfig DecodeInputConfig(const uint8_t* data) {
    const int rates[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    const int index = (data[2] & 15) % 12;
    const int channels = (data[1] >> 2) & 7;
    Mpeg4AudioConfig c = RawConfig(kDecodeInputTypes[data[0] & 15], rates[index], channels);
    c.maxOutputChannels = static_cast<uint8_t>(data[1] & 0x40 ? 1 : (channels == 0 ? 1 : (channels > 6 ? 6 : channels)));
    c.output24Bit = (data[1] >> 5) & 1;
    c.frameLengthFlag = data[1] >> 7;
    c.sectionDataResilience = c.scaleFactorDataResilience = data[2] >> 7;
    c.spectralDataResilience = (data[0] >> 4) & 1;
    if (c.objectType == 22) {
        c.bsacLayerLength = 64u * ((data[2] >> 4) & 3);
    } else if (c.objectType != 8) {
        c.psStereoOutput = (data[2] >> 4) & 1;
        c.downsampledSbr = (data[2] >> 5) & 1;
    }
    const int transport = data[1] & 3;
    if (transport == 1) {
        const int profile = (c.objectType - 1) & 3;
        c.transportType = kMpeg4TransportAdts;
        c.adtsFixedHeader = 0xFFFu << 16 | 1u << 12 | static_cast<uint32_t>(profile) << 10 |
                            static_cast<uint32_t>(index) << 6 | static_cast<uint32_t>(channels) << 2;
    } else if (transport == 2) {
        c.transportType = kMpeg4TransportLoas;
    }
    return c;
}

// Decodes every access unit of the input; returns how many gave samples.
inline int RunDecodeInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static TestDecoder* decoder = new TestDecoder();
    const Mpeg4AudioConfig config = DecodeInputConfig(data);
    const int layers = ((data[2] >> 4) & 3) + 1;
    std::vector<Mpeg4AudioConfig> records(layers, config);
    static const Mpeg4AudioTableSets sets{TestCodecTables("mpeg4-aac"), TestCodecTables("mpeg4-sbr-ps"),
                                          TestCodecTables("mpeg4-twinvq"), TestCodecTables("mpeg4-celp"),
                                          TestCodecTables("mpeg4-bsac")};
    if (Mpeg4AudioDec_InitWithSets(decoder->state(), records.data(), sizeof config, layers, sets) != 0) return 0;
    Mpeg4AudioHook hook{0, nullptr, 0, 0, TouchSpectrum, nullptr};
    int decoded = 0;
    for (size_t pos = 3; pos + 2 <= size;) {
        size_t length = static_cast<size_t>(data[pos]) << 8 | data[pos + 1];
        pos += 2;
        if (length > size - pos) length = size - pos;
        std::vector<uint8_t> unit(data + pos, data + pos + length);  // exactly its bytes, for the sanitizer
        pos += length;
        if (unit.empty()) continue;
        std::vector<int16_t> pcm;
        const int result = decoder->Decode(unit, &pcm, data[2] & 0x40 ? &hook : nullptr);
        if (decoder->info.bytesConsumed > static_cast<int32_t>(unit.size()) || decoder->info.channelsWritten > 6) abort();
        if (result == 0) ++decoded;
    }
    return decoded;
}

// An input of the format from its three bytes and access units.
inline std::vector<uint8_t> DecodeInput(uint8_t type, uint8_t flags, uint8_t more,
                                        const std::vector<std::vector<uint8_t>>& units) {
    std::vector<uint8_t> input = {type, flags, more};
    for (const auto& u : units) {
        input.push_back(static_cast<uint8_t>(u.size() >> 8));
        input.push_back(static_cast<uint8_t>(u.size()));
        input.insert(input.end(), u.begin(), u.end());
    }
    return input;
}

}  // namespace aac_test
