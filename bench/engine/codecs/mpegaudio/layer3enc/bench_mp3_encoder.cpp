// The layer III encoder in multiples of real time beside libavcodec's
// libmp3lame encoder on one thread, at 22050 Hz mono 64 kbit/s and 44.1 kHz
// stereo 128 kbit/s, on the same 10 s of tones and noise. Ours runs on the
// installed standard mpeg-layer3 set, else on the tree's test set (the same
// work: the tables differ only in their codes).
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/rate_reporter.h"
#include "engine/codecs/mpeg4audio/tables/codec_tables.h"
#include "engine/codecs/mpegaudio/layer3enc/mp3_encoder.h"

namespace {

constexpr int kSeconds = 10;

struct Case {
    int rate, channels, kbps;
    const char* name;
};
const Case kCases[] = {{22050, 1, 64, "22050 Hz mono 64 kbit/s"}, {44100, 2, 128, "44.1 kHz stereo 128 kbit/s"}};

std::vector<int16_t> Signal(const Case& c) {
    const size_t frames = (size_t(kSeconds) * c.rate / 1152 + 1) * 1152;
    std::vector<int16_t> pcm(frames * c.channels);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 600.0);
    const double tones[] = {220, 554.4, 1318.5, 3520, 5600};
    for (size_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < c.channels; ++ch) {
            double v = noise(random);
            for (int k = 0; k < 5; ++k) v += 3000.0 / (k + 1) * std::sin(2 * M_PI * tones[k] * (1 + 0.003 * ch) * i / c.rate + k);
            pcm[i * c.channels + ch] = int16_t(std::lround(v));
        }
    return pcm;
}

const CodecTableSet* Set(bool* standard) {
    static std::shared_ptr<const CodecTableSet> test;
    const CodecTableSet* set = CodecTables_Find("mpeg-layer3");
    *standard = set != nullptr;
    if (set) return set;
    if (!test) {
        const char* root = std::getenv("LC_SOURCE_DIR");
        test = CodecTables_LoadFile(std::string(root ? root : LC_BENCH_SOURCE_DIR) +
                                        "/engine/codecs/mpeg4audio/tables/test-sets/mpeg-layer3.test.txt",
                                    kCodecTablesAllowTest, nullptr);
    }
    return test.get();
}

void OurEncode(benchmark::State& state, const Case* c) {
    const std::vector<int16_t> pcm = Signal(*c);
    bool standard = false;
    const CodecTableSet* set = Set(&standard);
    std::vector<uint8_t> block(Mp3Enc_GetStateSize()), scratch(Mp3Enc_GetScratchSize());
    size_t samples = 0;
    for (auto _ : state) {
        if (Mp3Enc_Init(block.data(), uint32_t(c->rate), uint32_t(c->kbps), c->channels, 0, set) != 0) {
            state.SkipWithError("no layer III set");
            return;
        }
        size_t bytes = 0;
        for (size_t at = 0; at + 576 <= pcm.size() / c->channels; at += 576) {
            uint32_t n = 0;
            const int16_t* p = pcm.data() + at * c->channels;
            Mp3Enc_EncodeFrame(block.data(), scratch.data(), p, c->channels == 2 ? p + 1 : nullptr, c->channels, &n);
            bytes += n;
            samples += 576;
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(int64_t(samples));
}

void FfmpegEncode(benchmark::State& state, const Case* c) {
    const std::vector<int16_t> pcm = Signal(*c);
    const AVCodec* codec = avcodec_find_encoder_by_name("libmp3lame");
    if (!codec) {
        state.SkipWithError("no libmp3lame");
        return;
    }
    size_t samples = 0;
    for (auto _ : state) {
        AVCodecContext* enc = avcodec_alloc_context3(codec);
        enc->sample_rate = c->rate;
        av_channel_layout_default(&enc->ch_layout, c->channels);
        enc->sample_fmt = AV_SAMPLE_FMT_S16P;
        enc->bit_rate = int64_t(c->kbps) * 1000;
        enc->thread_count = 1;
        if (avcodec_open2(enc, codec, nullptr) < 0) {
            avcodec_free_context(&enc);
            state.SkipWithError("libmp3lame refused the settings");
            return;
        }
        AVFrame* frame = av_frame_alloc();
        AVPacket* packet = av_packet_alloc();
        const int n = enc->frame_size;
        frame->nb_samples = n;
        frame->format = enc->sample_fmt;
        frame->sample_rate = c->rate;
        av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
        av_frame_get_buffer(frame, 0);
        for (size_t at = 0; at + size_t(n) <= pcm.size() / c->channels; at += size_t(n)) {
            av_frame_make_writable(frame);
            for (int ch = 0; ch < c->channels; ++ch) {
                auto* plane = reinterpret_cast<int16_t*>(frame->data[ch]);
                for (int i = 0; i < n; ++i) plane[i] = pcm[(at + i) * c->channels + ch];
            }
            avcodec_send_frame(enc, frame);
            while (avcodec_receive_packet(enc, packet) == 0) av_packet_unref(packet);
            samples += size_t(n);
        }
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&enc);
    }
    state.SetItemsProcessed(int64_t(samples));
}

}  // namespace

int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_ERROR);
    for (const Case& c : kCases) {
        benchmark::RegisterBenchmark((std::string("encode/ours/") + c.name).c_str(), OurEncode, &c)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("encode/ffmpeg/") + c.name).c_str(), FfmpegEncode, &c)->Unit(benchmark::kMillisecond);
    }
    return RunWithRates(argc, argv, [](const std::map<std::string, double>& rates) {
        bool standard = false;
        Set(&standard);
        for (const Case& c : kCases) {
            auto ours = rates.find(std::string("encode/ours/") + c.name);
            auto theirs = rates.find(std::string("encode/ffmpeg/") + c.name);
            if (ours == rates.end() || theirs == rates.end()) continue;
            std::printf("layer III encode %s (%s set): ours %.0fx real time, libmp3lame %.0fx; ratio ours/libmp3lame %.3f\n", c.name,
                        standard ? "standard" : "test", ours->second / c.rate, theirs->second / c.rate, ours->second / theirs->second);
        }
    });
}
