#pragma once
// The input format of fuzz_parametric_decode, shared with the test that
// writes its seeds: four configuration bytes, then access units, each a
// length byte, an offset count (0-8), that many offset bytes, speed and
// pitch bytes (percent / 2, 0 is 100) and the unit's bytes.
//   byte 0: bit 0 type 27 (else 26), bits 1-2 PARAmode, bit 3 quant mode,
//           bit 4 enhancement layer, bits 5-6 its quant mode, bit 7 epConfig 1
//   byte 1: HILNmaxNumLine
//   byte 2: bits 0-3 rate code, bits 4-5 continuation mode, bits 6-7 the
//           output rate (the HILN rate, 8000, 16000, 48000 Hz)
//   byte 3: frame length 32 + 4 x byte
// With PARAmode 0, 2 or 3 (HVXC frames) a fifth byte follows:
//   byte 4: bit 0 HVXCvarMode, bits 1-2 HVXCrateMode, bit 3 extensionFlag,
//           bit 4 var_ScalableFlag, bit 5 HVXC alone (type 9, or 25 with
//           epConfig 1); HVXC alone: bit 6 low-delay synthesis, bit 7 the
//           synthesis option bits from byte 3 (bits 0-3)
// HVXC frames decode on the generated mpeg4-hvxc test set (LC_SOURCE_DIR).

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/codecs/mpeg4audio/hiln/hiln_decoder.h"
#include "engine/codecs/mpeg4audio/mpeg4_decoder.h"
#include "tests/support/codec_test_tables.h"

namespace hiln_test {

inline Mpeg4AudioConfig ParametricInputConfig(const uint8_t* d) {
    Mpeg4AudioConfig c{};
    c.objectType = d[0] & 1 ? 27 : 26;
    c.channelConfig = 1;
    c.maxOutputChannels = 1;
    c.isBaseLayer = 1;
    c.epConfig = d[0] >> 7;
    c.para.paraMode = (d[0] >> 1) & 3;
    c.para.HILNquantMode = (d[0] >> 3) & 1;
    c.para.HILNenhaLayer = (d[0] >> 4) & 1;
    c.para.HILNenhaQuantMode = (d[0] >> 5) & 3;
    c.para.HILNmaxNumLine = d[1];
    c.para.HILNsampleRateCode = d[2] & 15;
    c.para.HILNcontMode = (d[2] >> 4) & 3;
    static const uint32_t kRates[4] = {0, 8000, 16000, 48000};
    const double own = Hiln_SampleRate(c.para.HILNsampleRateCode);
    c.sampleRate = (d[2] >> 6) ? kRates[d[2] >> 6] : static_cast<uint32_t>(own > 0 ? own : 8000);
    c.para.HILNframeLength = 32 + 4u * d[3];
    return c;
}

inline bool ParametricInputHasHvxc(const uint8_t* d) { return ((d[0] >> 1) & 3) != 1; }

inline void ParametricInputHvxc(uint8_t e, uint8_t options, Mpeg4AudioConfig* c) {
    c->hvxc.hvxcVarMode = e & 1;
    c->hvxc.hvxcRateMode = (e >> 1) & 3;
    c->hvxc.hvxcExtensionFlag = (e >> 3) & 1;
    c->hvxc.hvxcVarScalable = (e >> 4) & 1;
    if (e & 0x20) {
        c->objectType = c->epConfig ? 25 : 9;
        c->sampleRate = 8000;
        if (c->objectType == 9) c->hvxc.hvxcExtensionFlag = 0;
        c->hvxc.hvxcLowDelay = (e >> 6) & 1;
        c->hvxc.hvxcOptionFlags = e & 0x80 ? options & 15 : 0;
    }
}

// Decodes the input; returns the number of units that gave samples, or -1
// when Init refused the configuration.
inline int RunParametricInput(const uint8_t* data, size_t size) {
    if (size < 4) return -1;
    Mpeg4AudioConfig config = ParametricInputConfig(data);
    size_t at = 4;
    if (ParametricInputHasHvxc(data)) {
        if (size < 5) return -1;
        ParametricInputHvxc(data[at], data[3], &config);
        ++at;
    }
    std::vector<uint64_t> state(Mpeg4AudioDec_GetStateSize() / 8 + 2), scratch(Mpeg4AudioDec_GetScratchSize() / 8 + 2);
    auto* s = reinterpret_cast<Mpeg4AudioDecState*>(state.data());
    Mpeg4AudioTableSets sets{};
    sets.hvxc = TestCodecTables("mpeg4-hvxc");
    if (Mpeg4AudioDec_InitWithSets(s, &config, sizeof config, 1, sets) != 0) return -1;
    std::vector<uint8_t> pcm(2 * 20480);
    int decoded = 0;
    while (at < size) {
        const size_t length = data[at++];
        const size_t count = at < size ? data[at++] % 9 : 0;
        std::vector<int32_t> offsets;
        for (size_t i = 0; i < count && at < size; ++i) offsets.push_back(static_cast<int8_t>(data[at++]));
        const int32_t speed = at < size ? 2 * data[at++] : 0;
        const int32_t pitch = at < size ? 2 * data[at++] : 0;
        const size_t n = length < size - at ? length : size - at;
        std::vector<uint8_t> unit(data + at, data + at + n);
        at += n;
        if (unit.empty()) unit.push_back(0);
        Mpeg4AudioHook hook{};
        hook.layerCount = static_cast<int32_t>(offsets.size());
        hook.layerOffsets = offsets.empty() ? nullptr : offsets.data();
        hook.speedPercent = speed;
        hook.pitchPercent = pitch;
        Mpeg4AudioFrameInfo info{};
        if (Mpeg4AudioDec_DecodeFrame(s, scratch.data(), &hook, unit.data(), static_cast<uint32_t>(unit.size()), pcm.data(),
                                      static_cast<uint32_t>(pcm.size()), &info) == 0 &&
            info.samplesPerChannel > 0)
            ++decoded;
    }
    return decoded;
}

// The input of a configuration and units (offsets must fit a signed byte);
// the header is five bytes with HVXC frames.
inline std::vector<uint8_t> ParametricInput(const std::vector<uint8_t>& header,
                                            const std::vector<std::vector<uint8_t>>& units,
                                            const std::vector<std::vector<int32_t>>& offsets, uint8_t speed = 0,
                                            uint8_t pitch = 0) {
    std::vector<uint8_t> in = header;
    for (size_t u = 0; u < units.size(); ++u) {
        in.push_back(static_cast<uint8_t>(units[u].size()));
        in.push_back(static_cast<uint8_t>(offsets[u].size()));
        for (int32_t o : offsets[u]) in.push_back(static_cast<uint8_t>(o));
        in.push_back(speed);
        in.push_back(pitch);
        in.insert(in.end(), units[u].begin(), units[u].end());
    }
    return in;
}

// The input of a four-byte configuration and units.
inline std::vector<uint8_t> ParametricInput(const uint8_t header[4], const std::vector<std::vector<uint8_t>>& units,
                                            const std::vector<std::vector<int32_t>>& offsets, uint8_t speed = 0,
                                            uint8_t pitch = 0) {
    return ParametricInput(std::vector<uint8_t>(header, header + 4), units, offsets, speed, pitch);
}

}  // namespace hiln_test
