// QX-TR encoding and decoding in multiples of real time at each rate,
// beside libopus coding the same 16 kHz signal at the same bit rate.
#include <benchmark/benchmark.h>
#include <opus/opus.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/rate_reporter.h"
#include "engine/codecs/qxtr/qxtr.h"

namespace {

// The table in main divides by 50 frames a second, which agrees with 250 frames in 5 s. A change
// of one needs the other checked.
constexpr int kFrames = 250;  // 5 s

// A voiced sound with a moving pitch and a little noise.
const std::vector<int16_t>& Signal() {
    // Built once on first use and then shared, so both codecs work on exactly the same samples.
    // Callers hold a reference into it and index it by frame.
    static std::vector<int16_t> s = [] {
        std::vector<int16_t> v(kFrames * kQxtrFrameSamples);
        double phase = 0;
        uint32_t seed = 1;
        for (size_t i = 0; i < v.size(); ++i) {
            const double t = double(i) / 16000;
            // The phase is summed sample by sample instead of computed from t, which keeps the
            // wave continuous while the pitch moves between 100 and 160 Hz.
            phase += 2 * M_PI * (130 + 30 * std::sin(2 * M_PI * 0.7 * t)) / 16000;
            // A fixed seed gives the same noise on every run. The unsigned product wraps by
            // design, and the bits from 16 up are used because the low bits of such a generator
            // repeat after short periods.
            seed = seed * 1103515245u + 12345u;
            // The masked value runs from 0 to 32767, so the noise lies from -200 to just under
            // 200.
            const double noise = (double((seed >> 16) & 0x7FFF) / 32768.0 - 0.5) * 400;
            const double env = 0.6 + 0.4 * std::sin(2 * M_PI * 2.5 * t);
            // The envelope peaks at 1.0 and the three harmonics sum to at most 1.8, so the sample
            // stays within 5400 plus 200 of noise and the cast to int16_t cannot overflow.
            v[i] = int16_t(env * 3000 * (std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.3 * std::sin(3 * phase)) + noise);
        }
        return v;
    }();
    return s;
}

void* Tables() { return QxtrSharedTables(); }

// The coded frames of the signal at a rate, for the decoder runs.
std::vector<std::vector<uint8_t>> Coded(int rate) {
    // One instance codes all the frames in order. An empty result stands for failure, as a good
    // one holds kFrames entries.
    std::vector<unsigned char> inst(kQxtrInstanceAllocBytes);
    QXTR_InitState(inst.data(), Tables());
    std::vector<std::vector<uint8_t>> out;
    for (int f = 0; f < kFrames; ++f) {
        // Each entry keeps the full kQxtrMaxFrameBytes; the size written to sizes is not used to
        // shorten it.
        std::vector<uint8_t> bytes(kQxtrMaxFrameBytes);
        QxtrBitCursor w{bytes.data(), 0};
        QxtrFrameParams p{rate, 0, 0};
        QxtrEncodeControl c{0, 1};
        QxtrFrameSizes sizes;
        if (QXTR_EncodeFrame(inst.data(), &Signal()[size_t(f) * kQxtrFrameSamples], &p, &c, &w, &sizes) != 0)
            return {};
        out.push_back(bytes);
    }
    return out;
}

void BM_QxtrEncode(benchmark::State& state) {
    const int rate = int(state.range(0));
    std::vector<unsigned char> inst(kQxtrInstanceAllocBytes);
    QXTR_InitState(inst.data(), Tables());
    uint8_t bytes[kQxtrMaxFrameBytes];
    int f = 0;
    for (auto _ : state) {
        // The cursor, parameters and control go in by non-const pointer, so they are rebuilt for
        // each frame and nothing written to them carries over. Only the instance lives on between
        // frames.
        QxtrBitCursor w{bytes, 0};
        QxtrFrameParams p{rate, 0, 0};
        QxtrEncodeControl c{0, 1};
        QxtrFrameSizes sizes;
        if (QXTR_EncodeFrame(inst.data(), &Signal()[size_t(f) * kQxtrFrameSamples], &p, &c, &w, &sizes) != 0) {
            state.SkipWithError("encode failed");
            // SkipWithError does not leave the loop by itself, so the break is needed.
            break;
        }
        benchmark::DoNotOptimize(bytes);
        // After frame 249 the signal starts again at frame 0, while the codec instance is not
        // reset.
        f = (f + 1) % kFrames;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_QxtrDecode(benchmark::State& state) {
    const int rate = int(state.range(0));
    const auto coded = Coded(rate);
    // The frames are coded before the timed loop, so only decoding is measured; a failed set-up
    // ends the run here.
    if (coded.empty()) {
        state.SkipWithError("encode failed");
        return;
    }
    std::vector<unsigned char> inst(kQxtrInstanceAllocBytes);
    QXTR_InitState(inst.data(), Tables());
    int16_t pcm[kQxtrFrameSamples];
    int f = 0;
    for (auto _ : state) {
        // The cursor type takes a writable pointer for both directions. The same coded frames are
        // decoded again after each wrap, so decoding must leave their bytes unchanged.
        QxtrBitCursor r{const_cast<uint8_t*>(coded[size_t(f)].data()), 0};
        QxtrFrameParams p{rate, 0, 0};
        QxtrDecodeControl c{0, 0};
        QXTR_DecodeFrame(inst.data(), pcm, &p, &c, &r);
        benchmark::DoNotOptimize(pcm);
        f = (f + 1) % kFrames;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_OpusEncode(benchmark::State& state) {
    int error = 0;
    OpusEncoder* enc = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, &error);
    // The argument is the QX-TR rate index, so run /3 of both codecs uses the nominal bit rate of
    // index 3.
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(kQxtrNominalRates[state.range(0)]));
    unsigned char out[400];
    int f = 0;
    for (auto _ : state) {
        const int n = opus_encode(enc, &Signal()[size_t(f) * kQxtrFrameSamples], kQxtrFrameSamples, out, sizeof(out));
        benchmark::DoNotOptimize(n);
        // opus_encode returns the packet length in bytes, or a negative error code.
        if (n < 0) {
            state.SkipWithError("encode failed");
            break;
        }
        f = (f + 1) % kFrames;
    }
    opus_encoder_destroy(enc);
    state.SetItemsProcessed(state.iterations());
}

void BM_OpusDecode(benchmark::State& state) {
    int error = 0;
    OpusEncoder* enc = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, &error);
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(kQxtrNominalRates[state.range(0)]));
    std::vector<std::vector<unsigned char>> packets;
    for (int f = 0; f < kFrames; ++f) {
        std::vector<unsigned char> out(400);
        const int n = opus_encode(enc, &Signal()[size_t(f) * kQxtrFrameSamples], kQxtrFrameSamples, out.data(), 400);
        if (n < 0) {
            opus_encoder_destroy(enc);
            state.SkipWithError("encode failed");
            return;
        }
        // The decoder gets its packet length from the vector's size, so the 400-byte buffer must
        // be cut to the bytes really written.
        out.resize(size_t(n));
        packets.push_back(out);
    }
    opus_encoder_destroy(enc);
    OpusDecoder* dec = opus_decoder_create(16000, 1, &error);
    int16_t pcm[kQxtrFrameSamples];
    int f = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(opus_decode(dec, packets[size_t(f)].data(), int(packets[size_t(f)].size()), pcm,
                                             kQxtrFrameSamples, 0));
        f = (f + 1) % kFrames;
    }
    opus_decoder_destroy(dec);
    state.SetItemsProcessed(state.iterations());
}

// The library names each run function/argument, such as BM_QxtrEncode/3; main looks the results up
// under these names.
BENCHMARK(BM_QxtrEncode)->DenseRange(0, 5);
BENCHMARK(BM_QxtrDecode)->DenseRange(0, 5);
BENCHMARK(BM_OpusEncode)->DenseRange(0, 5);
BENCHMARK(BM_OpusDecode)->DenseRange(0, 5);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRates(argc, argv, [](const std::map<std::string, double>& rates) {
        auto at = [&](const std::string& name) {
            auto it = rates.find(name);
            // A benchmark that did not run, for example one filtered out on the command line,
            // counts as 0. The ratios below test for that before they divide.
            return it == rates.end() ? 0.0 : it->second;
        };
        std::printf("\nrate  bit/s   encode x real time (vs Opus)   decode x real time (vs Opus)\n");
        for (int r = 0; r <= kQxtrMaxRateIndex; ++r) {
            const std::string s = "/" + std::to_string(r);
            // One item is one frame, so 5000 frames a second divided by 50 is 100 times real time.
            const double enc = at("BM_QxtrEncode" + s) / 50, dec = at("BM_QxtrDecode" + s) / 50;
            const double oenc = at("BM_OpusEncode" + s) / 50, odec = at("BM_OpusDecode" + s) / 50;
            std::printf("%4d  %5d  %10.1f  (%5.2f of Opus)    %10.1f  (%5.2f of Opus)\n", r, kQxtrNominalRates[r], enc,
                        oenc > 0 ? enc / oenc : 0.0, dec, odec > 0 ? dec / odec : 0.0);
        }
    });
}
