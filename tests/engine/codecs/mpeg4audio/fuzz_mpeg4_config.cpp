// Every configuration and transport reader on the same bytes, at an even
// and an odd address: ASC, program config element, ADIF, ADTS, LOAS and
// the StreamMuxConfig reader, walks over the LOAS and ADTS frames, and the
// transport header search of an access unit.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/codecs/mpeg4audio/mpeg4_config.h"
#include "engine/codecs/mpeg4audio/mpeg4_transport.h"

namespace {

void Check(bool ok) {
    if (!ok) abort();
}

void CheckConfig(int result, const Mpeg4AudioConfig& c) {
    if (result != kMpeg4Ok) return;
    Check(c.maxOutputChannels <= 6);
    Check(c.maxOutputChannels == std::min(Mpeg4Audio_ConfigChannels(&c), 6));
    Check(Mpeg4Audio_ObjectTypeSupported(c.objectType));
}

void RunAll(const uint8_t* data, uint32_t size) {
    Mpeg4AudioConfig config;
    CheckConfig(Mpeg4AudioDec_ParseAudioSpecificConfig(data, size, &config, sizeof config), config);
    int result = Mpeg4AudioDec_ParseAdif(data, size, &config, sizeof config);
    CheckConfig(result, config);
    if (result == kMpeg4Ok) Check(config.headerLength <= size && config.transportType == kMpeg4TransportAdif);
    result = Mpeg4AudioDec_ParseAdts(data, size, &config, sizeof config);
    CheckConfig(result, config);
    if (result == kMpeg4Ok) Check(config.sampleRate > 0 && config.adtsFixedHeader >> 16 == 0xFFF);
    result = Mpeg4AudioDec_ParseLoas(data, size, &config, sizeof config);
    CheckConfig(result, config);
    if (result == kMpeg4Ok) Check(config.transportType == kMpeg4TransportLoas);
    CheckConfig(Mpeg4AudioDec_ParseStreamHeader(data, size, &config, sizeof config), config);

    Mpeg4BitReader r;
    BitReader_Init(&r, data, size);
    Mpeg4ProgramConfig pce;
    const int channels = Mpeg4ReadProgramConfig(&r, &pce);
    Check(channels >= 0 && channels <= 3 * 15 * 2 + 3);

    BitReader_Init(&r, data, size);
    Mpeg4LatmMux mux{};
    CheckConfig(Mpeg4ReadStreamMuxConfig(&r, &config, &mux), config);

    // LOAS frames one after another, as a decoder meets them.
    mux = {};
    for (uint32_t pos = 0; pos < size;) {
        BitReader_Init(&r, data + pos, size - pos);
        uint32_t length = 0;
        const int32_t offset = Mpeg4FindLoasSync(&r, &length);
        if (offset < 0) break;
        Check(static_cast<uint32_t>(offset) + 3 <= size - pos);
        bool configRead = false;
        CheckConfig(Mpeg4ReadAudioMuxHeader(&r, &config, &mux, &configRead), config);
        pos += static_cast<uint32_t>(offset) + 3 + length;
    }
    for (uint32_t pos = 0; pos < size;) {
        BitReader_Init(&r, data + pos, size - pos);
        Mpeg4AdtsHeader header;
        const int32_t offset = Mpeg4FindAdtsHeader(&r, &header);
        if (offset < 0) break;
        Check(static_cast<uint32_t>(offset) + 7 <= size - pos && header.frameLength >= 8);
        pos += static_cast<uint32_t>(offset) + header.frameLength;
    }

    // The transport header at the front of an access unit, in ADTS and LOAS mode.
    Mpeg4AudioConfig start{};
    start.objectType = 2;
    start.sampleRate = 44100;
    start.channelConfig = 2;
    for (uint8_t transport : {kMpeg4TransportAdts, kMpeg4TransportLoas}) {
        start.transportType = transport;
        start.adtsFixedHeader = transport == kMpeg4TransportAdts ? 0xFFF1508 : 0;
        Mpeg4TransportState state, next;
        Mpeg4TransportStart(&state, start);
        for (int unit = 0; unit < 2; ++unit) {
            BitReader_Init(&r, data, size);
            const int result = Mpeg4FollowTransport(state, &r, &next, &config);
            Check(result >= kMpeg4TransportNothing && result <= kMpeg4TransportRefused);
            Check(BitReader_BitsLeft(&r) <= static_cast<int32_t>(8 * size));
            if (result == kMpeg4TransportNew) {
                Check(Mpeg4ObjectFamily(config.objectType) == Mpeg4ObjectFamily(state.objectType));
                CheckConfig(kMpeg4Ok, config);
            }
            if (result != kMpeg4TransportRefused) state = next;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const uint32_t n = static_cast<uint32_t>(size);
    // Each copy ends at the end of its block: nothing past it may be read.
    std::unique_ptr<uint8_t[]> even(new uint8_t[size]), odd(new uint8_t[size + 1]);
    if (size) {
        std::memcpy(even.get(), data, size);
        std::memcpy(odd.get() + 1, data, size);
    }
    RunAll(even.get(), n);
    RunAll(odd.get() + 1, n);
    return 0;
}
