// AAC LC encoding in multiples of real time beside libavcodec's "aac"
// encoder on one thread, at 22050 Hz mono 64 kbit/s and 48 kHz stereo
// 128 kbit/s: the same 10 s signal (tones, a sweep and noise), the same
// rate, channels and bit rate. Ours codes with the tree's generated test
// table set (its codebooks differ from the standard's, not its work) and
// every tool its frame flags allow (TNS, noise substitution, mid/side,
// reservoir), ADTS on. Ours sets its band steps from the band levels and
// searches one global step per channel, so libavcodec's runs its "fast"
// coder (band steps from the band energies, no per-band search) rather than
// its two-loop search, with the same tools: TNS, noise substitution and
// mid/side on, intensity stereo (which ours lacks) off; the values its open
// encoder holds are read back and printed. libavcodec's takes planar float
// samples, ours 16-bit interleaved, each prepared before the timing. Both
// flush their delay.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/support/rate_reporter.h"
#include "engine/codecs/mpegaudio/aacenc/aac_encoder.h"
#include "tests/support/codec_test_tables.h"

namespace {

constexpr double kSeconds = 10;
constexpr int kFrame = 1024;

struct Case {
    int rate, channels, bitRate;
    const char* name;
};
const Case kCases[] = {
    {22050, 1, 64000, "22050 Hz mono 64 kbit/s"},
    {48000, 2, 128000, "48 kHz stereo 128 kbit/s"},
};
constexpr int kCaseCount = sizeof kCases / sizeof kCases[0];

// Interleaved 16-bit PCM, whole frames.
std::vector<int16_t> MakeSignal(const Case& c) {
    const size_t frames = (size_t(kSeconds * c.rate) + kFrame - 1) / kFrame;
    std::vector<int16_t> pcm(frames * kFrame * size_t(c.channels));
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 600.0);
    for (size_t i = 0; i < frames * kFrame; ++i) {
        const double t = double(i) / c.rate;
        for (int ch = 0; ch < c.channels; ++ch) {
            double v = noise(random) + 1200 * std::sin(2 * M_PI * (200 + 3000 * t / kSeconds) * t);
            const double tones[] = {220, 554.4, 1318.5, 3520, 7040};
            for (int k = 0; k < 5; ++k) v += 2500.0 / (k + 1) * std::sin(2 * M_PI * tones[k] * (1 + 0.003 * ch) * t + k);
            pcm[i * size_t(c.channels) + size_t(ch)] = int16_t(std::lround(v * 0.8));
        }
    }
    return pcm;
}

struct Prepared {
    std::vector<int16_t> pcm;
    std::vector<std::vector<float>> planar;
    size_t bytesOurs = 0, bytesTheirs = 0;
    std::string theirSettings;
};

// libavcodec's encoder set to our encoder's work (see the top).
AVCodecContext* OpenTheirs(const AVCodec* codec, const Case& c) {
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = c.rate;
    av_channel_layout_default(&ctx->ch_layout, c.channels);
    ctx->bit_rate = c.bitRate;
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->thread_count = 1;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "aac_coder", "fast", 0);
    av_dict_set(&options, "aac_tns", "1", 0);
    av_dict_set(&options, "aac_pns", "1", 0);
    av_dict_set(&options, "aac_is", "0", 0);
    av_dict_set(&options, "aac_ms", "1", 0);
    const int opened = avcodec_open2(ctx, codec, &options);
    const bool unknown = av_dict_count(options) > 0;
    av_dict_free(&options);
    if (opened < 0 || unknown) avcodec_free_context(&ctx);
    return ctx;
}

// The settings an open libavcodec encoder holds, read back from it.
std::string SettingsOf(AVCodecContext* ctx) {
    std::string out;
    for (const char* name : {"aac_coder", "aac_tns", "aac_pns", "aac_is", "aac_ms", "aac_ltp", "aac_pred"}) {
        uint8_t* value = nullptr;
        if (av_opt_get(ctx->priv_data, name, 0, &value) >= 0 && value) {
            out += std::string(out.empty() ? "" : " ") + name + "=" + reinterpret_cast<char*>(value);
            av_free(value);
        }
    }
    char layout[64] = "";
    av_channel_layout_describe(&ctx->ch_layout, layout, sizeof layout);
    return out + " " + std::to_string(ctx->sample_rate) + " Hz " + layout + " " + std::to_string(ctx->bit_rate / 1000) +
           " kbit/s profile " + std::to_string(ctx->profile);
}
Prepared& PreparedOf(int i) {
    static Prepared p[kCaseCount];
    if (p[i].pcm.empty()) {
        p[i].pcm = MakeSignal(kCases[i]);
        const int channels = kCases[i].channels;
        p[i].planar.assign(size_t(channels), std::vector<float>(p[i].pcm.size() / size_t(channels)));
        for (size_t k = 0; k < p[i].pcm.size(); ++k)
            p[i].planar[k % size_t(channels)][k / size_t(channels)] = float(p[i].pcm[k] / 32768.0);
    }
    return p[i];
}

void BM_OursEncode(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    Prepared& p = PreparedOf(int(state.range(0)));
    AacEncConfig config{};
    config.objectType = 2;
    config.transport = 1;
    config.bitRate = uint64_t(c.bitRate);
    config.channels = uint32_t(c.channels);
    config.sampleRate = uint64_t(c.rate);
    config.tnsEnabled = config.pnsEnabled = 1;
    std::vector<uint64_t> block(size_t(AacEnc_GetStateSize(&config)) / 8 + 1);
    std::vector<uint64_t> scratch(size_t(AacEnc_GetScratchSize(&config)) / 8 + 1);
    const CodecTableSet* set = TestCodecTables("mpeg4-aac");
    if (!set) {
        state.SkipWithError(TestCodecTablesError("mpeg4-aac").c_str());
        return;
    }
    const size_t step = size_t(kFrame) * size_t(c.channels);
    for (auto _ : state) {
        if (AacEnc_Init(block.data(), &config, set) != kFrame) {
            state.SkipWithError("AacEnc_Init failed");
            return;
        }
        size_t bytes = 0;
        for (size_t at = 0; at + step <= p.pcm.size(); at += step) {
            int32_t n = 0;
            const uint8_t* out = AacEnc_EncodeFrame(block.data(), scratch.data(), p.pcm.data() + at, 0x1E, &n);
            benchmark::DoNotOptimize(out);
            bytes += size_t(n);
        }
        p.bytesOurs = bytes;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p.pcm.size() / size_t(c.channels)));
}

void BM_FfmpegEncode(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    Prepared& p = PreparedOf(int(state.range(0)));
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec) {
        state.SkipWithError("libavcodec has no aac encoder");
        return;
    }
    const size_t frames = p.planar[0].size() / kFrame;
    for (auto _ : state) {
        AVCodecContext* ctx = OpenTheirs(codec, c);
        if (!ctx) {
            state.SkipWithError("libavcodec's aac encoder refused the settings");
            return;
        }
        if (p.theirSettings.empty()) p.theirSettings = SettingsOf(ctx);
        AVFrame* frame = av_frame_alloc();
        AVPacket* packet = av_packet_alloc();
        frame->nb_samples = kFrame;
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = c.rate;
        av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
        av_frame_get_buffer(frame, 0);
        size_t bytes = 0;
        auto drain = [&] {
            while (avcodec_receive_packet(ctx, packet) == 0) {
                bytes += size_t(packet->size);
                av_packet_unref(packet);
            }
        };
        for (size_t f = 0; f < frames; ++f) {
            av_frame_make_writable(frame);
            for (int ch = 0; ch < c.channels; ++ch)
                std::copy_n(p.planar[size_t(ch)].data() + f * kFrame, kFrame, reinterpret_cast<float*>(frame->data[ch]));
            frame->pts = int64_t(f * kFrame);
            avcodec_send_frame(ctx, frame);
            drain();
        }
        avcodec_send_frame(ctx, nullptr);
        drain();
        p.bytesTheirs = bytes;
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(frames * kFrame));
}

BENCHMARK(BM_OursEncode)->DenseRange(0, kCaseCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegEncode)->DenseRange(0, kCaseCount - 1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("LC_SOURCE_DIR", LC_SOURCE_DIR, 0);  // where the test table set lies
    av_log_set_level(AV_LOG_ERROR);
    return RunWithRates(argc, argv, [](const std::map<std::string, double>& rates) {
        auto at = [&](const std::string& name) {
            auto it = rates.find(name);
            return it == rates.end() ? 0.0 : it->second;
        };
        std::printf("\n%-26s %12s %12s %8s %14s %14s\n", "case", "ours x rt", "lavc x rt", "ratio", "our kbit/s",
                    "lavc kbit/s");
        for (int i = 0; i < kCaseCount; ++i) {
            const Case& c = kCases[i];
            const double ours = at("BM_OursEncode/" + std::to_string(i)) / c.rate;
            const double theirs = at("BM_FfmpegEncode/" + std::to_string(i)) / c.rate;
            if (ours <= 0 || theirs <= 0) continue;
            const Prepared& p = PreparedOf(i);
            const double seconds = double(p.pcm.size() / size_t(c.channels)) / c.rate;
            std::printf("%-26s %12.1f %12.1f %8.2f %14.1f %14.1f\n", c.name, ours, theirs, ours / theirs,
                        p.bytesOurs * 8 / seconds / 1000, p.bytesTheirs * 8 / seconds / 1000);
            std::printf("  libavcodec's encoder ran with: %s\n", p.theirSettings.c_str());
        }
        std::printf("ratio: ours (on the tree's generated test table set) / libavcodec's aac encoder with its fast "
                    "coder and our tools, one thread, in x real time\n");
    });
}
