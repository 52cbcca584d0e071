// The MPEG audio decoder on any bytes, handed over in pieces whose sizes
// come from the input: output counts stay within what was asked, nothing
// is written past them, and the decoder always comes to a stop. Bit 3 of
// the first byte gives the decoder the tree's mpeg-layer3 test set, so
// layer III frames are decoded rather than passed over.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/codecs/mpeg4audio/tables/codec_tables.h"
#include "engine/codecs/mpegaudio/decoder/mpa_decoder.h"
#include "tests/engine/codecs/mpegaudio/mpa_test_input.h"

namespace {

struct Source {
    const uint8_t* data;
    size_t size;
    size_t at;
    const uint8_t* pieces;  // piece sizes, cycled
    size_t pieceCount;
    size_t call;
};

int Read(uint8_t* destination, int maxBytes, void* user) {
    auto* s = static_cast<Source*>(user);
    if (maxBytes < 1) abort();
    size_t n = s->pieceCount ? s->pieces[s->call++ % s->pieceCount] : 4096;
    if (n == 0) return 0;  // "nothing for now" in the middle of the stream
    n = std::min<size_t>(n, static_cast<size_t>(maxBytes));
    n = std::min(n, s->size - s->at);
    std::memcpy(destination, s->data + s->at, n);
    s->at += n;
    return static_cast<int>(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    // First byte: number of piece sizes that follow (0..7); second: output count.
    const size_t pieceCount = std::min<size_t>(data[0] & 7, size - 2);
    const uint32_t count = 1 + data[1] * 9u;
    Source source{data + 2 + pieceCount, size - 2 - pieceCount, 0, data + 2, pieceCount, 0};
    std::vector<uint8_t> state(MpaDec_GetStateSize());
    MpaDec_Init(state.data(), Read, nullptr, &source, nullptr,
                (data[0] & 8) ? mpa_test::Layer3TestSetOrAbort(LC_FUZZ_SOURCE_DIR) : nullptr);
    std::vector<int16_t> out(2 * count + 2);
    out[2 * count] = 0x5A5A;
    out[2 * count + 1] = 0x5A5A;
    // Stops after a whole cycle of piece sizes brought neither input nor output.
    int idle = 0;
    for (int calls = 0; idle < static_cast<int>(pieceCount) + 2; ++calls) {
        const size_t before = source.at;
        if (calls > 100000) abort();  // no progress
        MpaDecInfo info{};
        const uint32_t n = MpaDec_DecodeFrame(state.data(), out.data(), count, &info);
        if (n > count || out[2 * count] != 0x5A5A || out[2 * count + 1] != 0x5A5A) abort();
        if (info.layer < 0 || info.layer > 3) abort();
        idle = (n == 0 && source.at == before) ? idle + 1 : 0;
    }
    return 0;
}
