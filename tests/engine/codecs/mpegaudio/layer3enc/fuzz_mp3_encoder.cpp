// The layer III encoder on settings from the first bytes and PCM from the
// rest, on the tree's test set: every call returns at most one output
// area's bytes, and our decoder reads the flushed stream without losing
// synchronisation (free format: without crashing).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/codecs/mpeg4audio/tables/codec_tables.h"
#include "engine/codecs/mpegaudio/decoder/mpa_decoder.h"
#include "engine/codecs/mpegaudio/layer3enc/mp3_encoder.h"
#include "tests/engine/codecs/mpegaudio/mpa_test_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    static const uint32_t kRates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};
    static const uint32_t kKbps1[14] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const uint32_t kKbps2[14] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    const uint32_t rate = kRates[data[0] % 9];
    // A bit rate of the version's table, or a free-format one (bit 4).
    uint32_t kbps = (rate >= 32000 ? kKbps1 : kKbps2)[(data[1] & 15) % 14];
    if (data[1] & 16) kbps = rate >= 32000 ? 100 : 50;
    const int channels = 1 + (data[2] & 1);
    const uint32_t lowpass = (data[2] >> 1) * 200u;
    std::vector<uint8_t> state(Mp3Enc_GetStateSize()), scratch(Mp3Enc_GetScratchSize());
    if (Mp3Enc_Init(state.data(), rate, kbps, channels, lowpass, mpa_test::Layer3TestSetOrAbort(LC_FUZZ_SOURCE_DIR)) !=
        0)
        return 0;
    // PCM: the rest of the input as 16-bit samples, repeated to whole
    // granules (at most 12).
    const size_t samples = (size - 3) / 2;
    if (samples == 0) return 0;
    const size_t granules = std::min<size_t>(12, samples / 288 + 1);
    std::vector<int16_t> pcm(granules * 576 * static_cast<size_t>(channels));
    for (size_t i = 0; i < pcm.size(); ++i) {
        const size_t at = 3 + 2 * (i % samples);
        pcm[i] = static_cast<int16_t>(data[at] | data[at + 1] << 8);
    }
    std::vector<uint8_t> stream;
    for (size_t g = 0; g <= granules; ++g) {
        uint32_t n = 0;
        const int16_t* p = g < granules ? pcm.data() + g * 576 * static_cast<size_t>(channels) : nullptr;
        const uint8_t* out =
            Mp3Enc_EncodeFrame(state.data(), scratch.data(), p, p && channels == 2 ? p + 1 : nullptr, channels, &n);
        if (!out || n > 9 * 40 + 4096) abort();
        stream.insert(stream.end(), out, out + n);
    }
    std::vector<uint8_t> decoder(MpaDec_GetStateSize());
    mpa_test::ByteSource source{&stream, 0};
    MpaDec_Init(decoder.data(), mpa_test::ReadByteSource, nullptr, &source, nullptr,
                mpa_test::Layer3TestSetOrAbort(LC_FUZZ_SOURCE_DIR));
    std::vector<int16_t> out(2 * 1152);
    for (int idle = 0; idle < 3;) {
        MpaDecInfo info{};
        const uint32_t n = MpaDec_DecodeFrame(decoder.data(), out.data(), 1152, &info);
        // The stream keeps synchronisation (free format excepted: a header
        // pattern inside main data can mislead the length measurement).
        if (n && !info.continuity && !(data[1] & 16)) abort();
        idle = n == 0 ? idle + 1 : 0;
    }
    return 0;
}
