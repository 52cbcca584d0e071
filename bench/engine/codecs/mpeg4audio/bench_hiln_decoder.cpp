// The HILN and HVXC decoders in multiples of real time beside libopus's
// decoder (the library under the engine's Opus codec) on the same 10 s of
// 8 kHz speech-like signal (a pulse train through moving formants, with
// noise bursts), one thread each, 20 ms frames on both sides. Opus codes it
// at 16 kbit/s; the HILN streams carry, per frame, the 40 or 256 strongest
// spectral peaks of the same signal as new lines, linked by the decoder.
// The HVXC streams (2 and 4 kbit/s, on the generated mpeg4-hvxc test set)
// carry per frame the signal's voicing and pitch, the nearest first-stage
// LSP row to the frame's LSPs and a gain by its level; speed 0.5 doubles
// the output, counted as real time of output.
#include <benchmark/benchmark.h>
#include <opus/opus.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/support/rate_reporter.h"
#include "engine/codecs/mpeg4audio/mpeg4_decoder.h"
#include "engine/codecs/mpeg4audio/tables/codec_tables.h"
#include "tests/support/celp_test_signal.h"
#include "tests/support/codec_test_tables.h"
#include "tests/support/hiln_test_writer.h"
#include "tests/support/hvxc_test_writer.h"

namespace {

constexpr int kRate = 8000;
// At 8000 Hz, 160 samples last 20 ms, and 500 such frames give 80,000 samples. Every codec below
// is fed from this one layout, so changing either constant changes the signal, the streams and the
// rates together.
constexpr int kFrame = 160;
constexpr int kFrames = 500;  // 10 s

std::vector<int16_t> Speech() {
    std::vector<double> x(size_t{kFrames} * kFrame);
    // The fixed seed makes the noise bursts repeat from run to run, so results stay comparable.
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0, 1);
    double phase = 0, y1[3] = {}, y2[3] = {};
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = double(i) / kRate;
        const double f0 = 110 + 30 * std::sin(2 * M_PI * 0.7 * t);
        // The phase counts pitch cycles: at 110 Hz it grows by 0.01375 a sample, which gives a
        // pulse about every 73 samples.
        phase += f0 / kRate;
        // Each 0.6 s stretch has 0.45 s of pulses, then 0.15 s of noise. HvxcUnits repeats this
        // rule and the f0 formula to set its voicing and pitch fields, so they must change
        // together.
        const bool voiced = std::fmod(t, 0.6) < 0.45;
        double e = voiced ? (phase >= 1 ? 1.0 : 0.0) * 40 : noise(random) * 0.8;
        // The wrap has to follow the pulse test above, or no pulse would be seen. Subtracting 1
        // instead of clearing keeps the fraction, so rounding to whole samples doesn't drift the
        // pitch.
        if (phase >= 1) phase -= 1;
        const double formants[3] = {500 + 200 * std::sin(2 * M_PI * 1.3 * t), 1500 + 300 * std::sin(2 * M_PI * 0.9 * t), 2500};
        double v = 0;
        for (int k = 0; k < 3; ++k) {
            const double r = 0.97, w = 2 * M_PI * formants[k] / kRate;
            // Each formant is a two-pole resonator over its own last two outputs. The pole radius
            // of 0.97 is below 1, so the ringing dies away even while the centre frequency moves.
            const double y = e + 2 * r * std::cos(w) * y1[k] - r * r * y2[k];
            y2[k] = y1[k];
            y1[k] = y;
            v += y / (k + 1);
        }
        x[i] = v;
    }
    double peak = 0;
    for (double v : x) peak = std::max(peak, std::fabs(v));
    std::vector<int16_t> s(x.size());
    // Scaling the loudest sample to 20000 keeps the whole signal inside the int16_t range.
    for (size_t i = 0; i < x.size(); ++i) s[i] = static_cast<int16_t>(x[i] / peak * 20000);
    return s;
}

const std::vector<int16_t>& Signal() {
    // Built on the first call and then shared, so all the encoders see identical samples.
    static const std::vector<int16_t> s = Speech();
    return s;
}

std::vector<std::vector<uint8_t>> OpusPackets() {
    int error = 0;
    OpusEncoder* e = opus_encoder_create(kRate, 1, OPUS_APPLICATION_VOIP, &error);
    opus_encoder_ctl(e, OPUS_SET_BITRATE(16000));
    std::vector<std::vector<uint8_t>> packets;
    // 16 kbit/s over 20 ms averages 40 bytes, so 400 leaves ample room for larger packets.
    uint8_t out[400];
    for (int f = 0; f < kFrames; ++f) {
        const int n = opus_encode(e, Signal().data() + size_t(f) * kFrame, kFrame, out, sizeof out);
        // A failed encode is stored as an empty packet, which keeps packet f lined up with frame
        // f.
        packets.emplace_back(out, out + (n > 0 ? n : 0));
    }
    opus_encoder_destroy(e);
    return packets;
}

hiln_test::Config HilnConfig() {
    hiln_test::Config c;
    c.maxNumLine = 255;
    c.frameLength = kFrame;
    c.contMode = 1;
    return c;
}

// The `lines` strongest of each frame's spectrum levels at the line
// frequency indices (a Hann window over two frames), as new lines.
std::vector<hiln_test::Unit> HilnUnits(int lines) {
    const hiln_test::Config c = HilnConfig();
    hiln_test::Writer w(c);
    std::vector<hiln_test::Unit> units;
    const std::vector<int16_t>& s = Signal();
    const int maxFreq = hiln_test::MaxFreqIndex(c.rateCode);
    for (int f = 0; f < kFrames; ++f) {
        std::vector<double> level(size_t(maxFreq), 0.0);
        for (int idx = 0; idx < maxFreq; ++idx) {
            const double hz = hiln_test::LineFreq(idx);
            std::complex<double> acc = 0;
            for (int i = 0; i < 2 * kFrame; ++i) {
                // The 320-sample window is centred on the frame: for frame 1 (samples 160 to 319)
                // it covers 80 to 399. Positions before the start or past the end of the signal
                // count as zero.
                const long at = long(f) * kFrame - kFrame / 2 + i;
                if (at < 0 || at >= long(s.size())) continue;
                const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / (2 * kFrame));
                acc += s[size_t(at)] * hann * std::polar(1.0, -2 * M_PI * hz / kRate * i);
            }
            // The Hann weights sum to 160 and a real sinusoid puts half its amplitude at its own
            // frequency, so a sine of amplitude A gives about 80 A. Dividing by 80 returns A in
            // sample units.
            level[size_t(idx)] = std::abs(acc) / (0.5 * kFrame);
        }
        std::vector<int> order(level.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
        // Ordering just the first `lines` entries is enough; `lines` must not exceed the number of
        // frequency indices.
        std::partial_sort(order.begin(), order.begin() + lines, order.end(),
                          [&](int a, int b) { return level[size_t(a)] > level[size_t(b)]; });
        std::vector<int> chosen(order.begin(), order.begin() + lines);
        // Back to rising frequency order. With 256 lines it is therefore the highest line, not the
        // weakest, that goes to the extension layer.
        std::sort(chosen.begin(), chosen.end());
        hiln_test::Frame fr;
        fr.maxAmpl = 0;
        hiln_test::Layer ext;
        for (size_t i = 0; i < chosen.size(); ++i) {
            // The floor of 1 keeps the logarithm finite for silent bins.
            const double a = std::max(level[size_t(chosen[i])], 1.0);
            // The index counts steps of about 1.5 dB down from 32768, so a larger index is
            // quieter. A level of 1000 lies 20.2 steps down and gives 20; levels below about 5.8
            // would pass 49 and are clamped there.
            int index = int(std::lround(-std::log(a / 32768.0) / 0.17269388197455346 - 0.5));
            index = std::min(std::max(index, 0), 49);
            hiln_test::NewLine line{chosen[i], index};
            // The 255 here matches maxNumLine in HilnConfig; a 256th line goes into the extension
            // layer.
            if (i < 255) fr.base.lines.push_back(line);
            else ext.lines.push_back(line);
        }
        if (!ext.lines.empty()) {
            // The extension layer's frequencies restart from 0.
            fr.ext.push_back(ext);
        }
        units.push_back(w.Write(fr));
    }
    return units;
}

const std::vector<hiln_test::Unit>& HilnStream(int lines) {
    // The spectrum search is slow, so each line count is built once and kept. Map entries don't
    // move when others are added, so returned references stay valid.
    static std::map<int, std::vector<hiln_test::Unit>> streams;
    auto it = streams.find(lines);
    if (it == streams.end()) it = streams.emplace(lines, HilnUnits(lines)).first;
    return it->second;
}

void BM_OpusDecode(benchmark::State& state) {
    static const std::vector<std::vector<uint8_t>> packets = OpusPackets();
    int error = 0;
    // One decoder serves all iterations and carries its state from the last packet into the first
    // of the next pass, whereas the HILN and HVXC loops initialise theirs on each pass.
    OpusDecoder* d = opus_decoder_create(kRate, 1, &error);
    std::vector<int16_t> out(kFrame);
    for (auto _ : state) {
        int samples = 0;
        for (const auto& p : packets) samples += opus_decode(d, p.data(), opus_int32(p.size()), out.data(), kFrame, 0);
        benchmark::DoNotOptimize(samples);
    }
    opus_decoder_destroy(d);
    // Items are output samples, 80,000 per iteration; main divides the resulting rate by kRate to
    // get multiples of real time.
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames * kFrame);
}

void BM_HilnDecode(benchmark::State& state) {
    const int lines = int(state.range(0));
    const std::vector<hiln_test::Unit>& units = HilnStream(lines);
    const Mpeg4AudioConfig config = HilnConfig().Audio();
    // Words of uint64_t give the state and scratch memory 8-byte alignment. The division rounds
    // down and the 2 extra words more than make up for it: 100 bytes would get 14 words, or 112
    // bytes.
    std::vector<uint64_t> block(Mpeg4AudioDec_GetStateSize() / 8 + 2), scratch(Mpeg4AudioDec_GetScratchSize() / 8 + 2);
    auto* s = reinterpret_cast<Mpeg4AudioDecState*>(block.data());
    std::vector<uint8_t> pcm(2 * 1024);
    for (auto _ : state) {
        // Initialising inside the timed loop starts each pass from the same state; its cost is
        // spread over 500 frames.
        if (Mpeg4AudioDec_Init(s, &config, sizeof config, 1, nullptr) != 0) {
            state.SkipWithError("HILN Init refused");
            return;
        }
        for (const hiln_test::Unit& u : units) {
            Mpeg4AudioHook hook{};
            hook.layerCount = int32_t(u.offsets.size());
            // The hook borrows the unit's offsets, which live in the cached stream and outlast the
            // call.
            hook.layerOffsets = u.offsets.empty() ? nullptr : u.offsets.data();
            Mpeg4AudioFrameInfo info{};
            Mpeg4AudioDec_DecodeFrame(s, scratch.data(), &hook, u.bytes.data(), uint32_t(u.bytes.size()), pcm.data(),
                                      uint32_t(pcm.size()), &info);
        }
        benchmark::DoNotOptimize(pcm.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames * kFrame);
}

std::vector<std::vector<uint8_t>> HvxcUnits(bool fourK) {
    const CodecTableSet* set = TestCodecTables("mpeg4-hvxc");
    std::vector<std::vector<uint8_t>> units;
    // Without the table set the result is empty, which BM_HvxcDecode reports as a skipped
    // benchmark.
    if (!set) return units;
    const CodecTableArray* lsp = set->array("hvxc_lsp");
    const std::vector<int16_t>& s = Signal();
    std::vector<float> x(s.begin(), s.end());
    for (int f = 0; f < kFrames; ++f) {
        const double t = double(f) * kFrame / kRate;
        const double f0 = 110 + 30 * std::sin(2 * M_PI * 0.7 * t);
        hvxc_test::Fields fields;
        // Analysis reads two frames from here, so the start is held at 79,680 at most; the last
        // two frames share that window.
        const size_t at = std::min(size_t(f) * kFrame, x.size() - 2 * kFrame);
        float c[10], l[10];
        celp_test::LpcAnalysis(&x[at], 2 * kFrame, 10, c);
        if (celp_test::LpcToLsp(c, 10, l)) {
            double best = 1e300;
            for (int row = 0; row < 32; ++row) {
                double d = 0;
                // Row r starts at entry 6 + 10 r, so row 2 spans 26 to 35. Dividing by 32768
                // brings the integers to the scale of l.
                for (int k = 0; k < 10; ++k) d += std::pow(l[k] - lsp->ints[6 + 10 * row + k] / 32768.0, 2);
                if (d < best) best = d, fields.lsp1 = row;
            }
        }
        double e = 0;
        for (int i = 0; i < kFrame; ++i) e += double(x[at + i]) * x[at + i];
        // Two steps per doubling of the RMS level: an RMS of 1000 gives 19, and the noise gains
        // below take half, 9.
        const int level = std::min(31, std::max(0, int(std::log2(std::sqrt(e / kFrame) + 1) * 2)));
        fields.vuv = std::fmod(t, 0.6) < 0.45 ? 3 : 0;
        // The pitch period in samples, less 20: 110 Hz gives 73 - 20 = 53. With f0 between 80 and
        // 140 Hz the field runs from 80 down to 37.
        fields.pitch = std::min(127, std::max(0, int(std::lround(kRate / f0)) - 20));
        // The shape indices don't follow the signal. They step through their ranges by frame
        // number, so the decoder meets varied yet repeatable entries: frame 10 gets shapes 10 and
        // 6.
        fields.shape1 = f % 16, fields.shape2 = (f * 7) % 16, fields.gain = level;
        fields.noiseShape[0] = (f * 5) % 64, fields.noiseShape[1] = (f * 11) % 64;
        fields.noiseGain[0] = fields.noiseGain[1] = level / 2;
        for (int q = 0; q < 4; ++q) fields.shape4k[q] = (f * 13 + q) % 64, fields.noise4kShape[q] = (f + q) % 32;
        const hvxc_test::BitWriter w = hvxc_test::Fixed(fields, fourK);
        std::vector<uint8_t> u = w.Frame();
        // The unit is sized to the bits written, rounded up to whole bytes, so 41 bits take 6.
        u.resize(size_t((w.bits() + 7) / 8));
        units.push_back(u);
    }
    return units;
}

void BM_HvxcDecode(benchmark::State& state) {
    const bool fourK = state.range(0) == 4;
    const int32_t speed = int32_t(state.range(1));
    static std::map<bool, std::vector<std::vector<uint8_t>>> streams;
    // Keyed by rate alone, because speed is a decoder setting and both speeds read the same
    // stream.
    if (!streams.count(fourK)) streams[fourK] = HvxcUnits(fourK);
    const std::vector<std::vector<uint8_t>>& units = streams[fourK];
    Mpeg4AudioConfig config{};
    config.objectType = 9;
    config.sampleRate = kRate;
    config.channelConfig = 1;
    config.maxOutputChannels = 1;
    config.isBaseLayer = 1;
    config.hvxc.hvxcRateMode = fourK ? 1 : 0;
    Mpeg4AudioTableSets sets{};
    sets.hvxc = TestCodecTables("mpeg4-hvxc");
    std::vector<uint64_t> block(Mpeg4AudioDec_GetStateSize() / 8 + 2), scratch(Mpeg4AudioDec_GetScratchSize() / 8 + 2);
    auto* s = reinterpret_cast<Mpeg4AudioDecState*>(block.data());
    std::vector<uint8_t> pcm(2 * 1024);
    int64_t samples = 0;
    for (auto _ : state) {
        // The empty check comes first, so a missing table set never reaches the initialiser.
        if (units.empty() || Mpeg4AudioDec_InitWithSets(s, &config, sizeof config, 1, sets) != 0) {
            state.SkipWithError("HVXC Init refused (mpeg4-hvxc test set)");
            return;
        }
        for (const std::vector<uint8_t>& u : units) {
            Mpeg4AudioHook hook{};
            hook.speedPercent = speed;
            Mpeg4AudioFrameInfo info{};
            Mpeg4AudioDec_DecodeFrame(s, scratch.data(), &hook, u.data(), uint32_t(u.size()), pcm.data(),
                                      uint32_t(pcm.size()), &info);
            // Counted from what the decoder reports, since the output length depends on speed and
            // a fixed kFrame per unit would undercount at 50 percent.
            samples += info.samplesPerChannel;
        }
        benchmark::DoNotOptimize(pcm.data());
    }
    state.SetItemsProcessed(samples);
}

BENCHMARK(BM_OpusDecode)->Unit(benchmark::kMillisecond);
// The arguments are kbit/s and speed in percent. They become part of the benchmark name, as in
// BM_HvxcDecode/2/50, which main rebuilds to look up the rates, so both lists must agree.
BENCHMARK(BM_HvxcDecode)->Args({2, 100})->Args({2, 50})->Args({4, 100})->Args({4, 50})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HilnDecode)->Arg(40)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The final 0 leaves a value already set in the environment in place.
    setenv("LC_SOURCE_DIR", LC_SOURCE_DIR, 0);  // where the test table set lies
    return RunWithRates(argc, argv, [](const std::map<std::string, double>& rates) {
        auto at = [&](const std::string& name) {
            auto it = rates.find(name);
            // Samples per second over 8000 gives multiples of real time: 80 million a second is
            // 10,000. A benchmark that was filtered out or skipped yields 0, and its row is left
            // out below.
            return it == rates.end() ? 0.0 : it->second / kRate;
        };
        const double opus = at("BM_OpusDecode");
        std::printf("\n%-22s %12s %12s %8s\n", "case", "x real time", "opus x rt", "ratio");
        for (int lines : {40, 256}) {
            const double hiln = at("BM_HilnDecode/" + std::to_string(lines));
            if (hiln <= 0 || opus <= 0) continue;
            std::printf("HILN %3d lines %7s %12.1f %12.1f %8.3f\n", lines, "", hiln, opus, hiln / opus);
        }
        for (int kbps : {2, 4})
            for (int speed : {100, 50}) {
                const double hvxc = at("BM_HvxcDecode/" + std::to_string(kbps) + "/" + std::to_string(speed));
                if (hvxc <= 0 || opus <= 0) continue;
                // A ratio above 1 means the decoder runs faster than Opus.
                std::printf("HVXC %d kbit/s speed %.1f %12.1f %12.1f %8.3f\n", kbps, speed / 100.0, hvxc, opus, hvxc / opus);
            }
        std::printf("ratio: HILN or HVXC / Opus decoding in x real time, same 8 kHz speech, 20 ms frames\n");
    });
}
