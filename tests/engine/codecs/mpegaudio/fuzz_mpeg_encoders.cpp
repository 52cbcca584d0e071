// The layer II encoder with settings from the first bytes and PCM from the
// rest: every frame has the length its settings give and fits the size Init
// announced, and our decoder reads the stream back whole.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/codecs/mpegaudio/decoder/mpa_decoder.h"
#include "engine/codecs/mpegaudio/layer2enc/mp2_encoder.h"
#include "tests/engine/codecs/mpegaudio/mpa_test_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint16_t kRates[6] = {16000, 22050, 24000, 32000, 44100, 48000};
    static const uint16_t kRatesKbps[20] = {8,  16,  24,  32,  40,  48,  56,  64,  80,  96,
                                            112, 128, 144, 160, 192, 224, 256, 320, 384, 129};
    if (size < 3) return 0;
    const uint16_t rate = kRates[data[0] % 6];
    const uint16_t kbps = kRatesKbps[data[1] % 20];
    const uint16_t channels = static_cast<uint16_t>(1 + (data[2] & 1));
    const uint16_t stride = (data[2] & 2) && channels == 2 ? 2 : 1;
    std::vector<uint8_t> block(Mp2Enc_GetStateSize() + (data[2] >> 2 & 63));
    void* at = block.data() + (data[2] >> 2 & 63);  // any alignment
    const int32_t longest = Mp2Enc_Init(at, rate, kbps, channels);
    if (longest <= 0) return 0;
    const int32_t slots = static_cast<int32_t>(144000u * kbps / rate);
    std::vector<int16_t> pcm(1152 * 2);
    const uint8_t* in = data + 3;
    size_t left = size - 3;
    std::vector<uint8_t> stream;
    int frames = 0;
    do {
        std::memset(pcm.data(), 0, pcm.size() * sizeof(int16_t));
        const size_t n = std::min(left, pcm.size() * sizeof(int16_t));
        std::memcpy(pcm.data(), in, n);
        in += n;
        left -= n;
        int32_t length = 0;
        const int16_t* b = stride == 2 ? pcm.data() + 1 : pcm.data() + 1152;
        const uint8_t* frame = Mp2Enc_EncodeFrame(at, pcm.data(), channels == 2 ? b : nullptr, stride, &length);
        if (length != slots && length != slots + 1) abort();
        if (length > longest - 1) abort();
        stream.insert(stream.end(), frame, frame + length);
        ++frames;
    } while (left > 0 && frames < 8);
    // Decodable: every frame comes back, in sync from the first.
    std::vector<uint8_t> state(MpaDec_GetStateSize());
    mpa_test::ByteSource source{&stream, 0};
    MpaDec_Init(state.data(), mpa_test::ReadByteSource, nullptr, &source);
    std::vector<int16_t> out(2 * 1152 * 9);
    MpaDecInfo info{};
    const uint32_t decoded = MpaDec_DecodeFrame(state.data(), out.data(), 1152 * 9, &info);
    if (decoded != 1152u * frames || info.continuity != 1) abort();
    return 0;
}
