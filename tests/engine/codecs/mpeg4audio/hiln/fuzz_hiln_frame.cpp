// The HILN frame syntax from arbitrary bytes: the first bytes choose quant
// mode, line count, rate code, continuation mode, enhancement layer and
// extension count; the rest is frames, each a length byte, its layer
// offsets and its bytes, parsed, linked and rendered.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/codecs/mpeg4audio/hiln/hiln_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    Mpeg4ParaConfig config{};
    config.paraMode = 1;
    config.HILNquantMode = data[0] & 1;
    config.HILNcontMode = (data[0] >> 1) & 3;
    config.HILNenhaLayer = (data[0] >> 3) & 1;
    config.HILNenhaQuantMode = (data[0] >> 4) & 3;
    const int extLayers = data[0] >> 6 ? (data[0] >> 6) * 3 - 1 : 0;  // 0, 2, 5, 8
    config.HILNmaxNumLine = data[1];
    config.HILNsampleRateCode = data[2] % 13;
    const int N = 1 + data[3] * 2;  // block length 1 .. 511
    // Made once (the synthesizer's state is a megabyte); Init and Create
    // clear them for each input.
    static const std::unique_ptr<HilnDecState> state(new HilnDecState);
    static const std::unique_ptr<HilnSynthState> synth(new HilnSynthState);
    if (!HilnDec_Init(state.get(), config)) return 0;
    const double rate = Hiln_SampleRate(config.HILNsampleRateCode);
    HilnSynth_Create(synth.get(), N, state->maxTotalLine, 2, rate);
    std::vector<float> out(static_cast<size_t>(N));
    int64_t seed = 1;
    size_t at = 4;
    while (at < size) {
        const size_t length = data[at++];
        const size_t n = length < size - at ? length : size - at;
        const std::vector<uint8_t> unit(data + at, data + at + n);
        at += n;
        const uint8_t* bytes = unit.empty() ? data : unit.data();
        Mpeg4BitReader readers[1 + 1 + kHilnMaxExtLayers];
        for (size_t i = 0; i < sizeof readers / sizeof readers[0]; ++i) {
            // Layer i starts i * n / 10 bytes in.
            const size_t from = i * n / 10;
            BitReader_Init(&readers[i], bytes + from, static_cast<uint32_t>(n - from));
        }
        Mpeg4BitReader* esc[5] = {&readers[0], &readers[0], &readers[0], &readers[0], &readers[0]};
        Mpeg4BitReader* ext[kHilnMaxExtLayers];
        for (int i = 0; i < kHilnMaxExtLayers; ++i) ext[i] = &readers[2 + i];
        HilnFrameParams p;
        HilnDec_DecodeParameters(state.get(), esc, config.HILNenhaLayer ? &readers[1] : nullptr, extLayers, ext, &p);
        const int32_t lines = HilnDec_LinkLines(state.get(), p.outNumLine, p.outHarmPresent);
        HilnSynth_Frame(state.get(), synth.get(), 1, N, p.outNumEnv, lines, rate * 0.5, p.outNumNoisePara, p.outNoiseEnvIdx,
                        out.data(), &seed);
    }
    return 0;
}
