// The layer III encoder in multiples of real time beside libavcodec's
// libmp3lame encoder on one thread, at 22050 Hz mono 64 kbit/s and 44.1 kHz
// stereo 128 kbit/s, on the same 10 s of tones and noise. Ours runs on the
// installed standard mpeg-layer3 set, else on the tree's test set (the same
// work: the tables differ only in their codes). Ours has no psychoacoustic
// model nor noise shaping: a transient detector picks the block types, the
// band levels the bit targets, and one rate loop the global gain; lame does
// the nearest work at its quality 7 (its model only for block types and
// mid/side, no noise shaping), not at its default 3 with noise shaping.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/engine/codecs/mpegaudio/mpa_bench_support.h"
#include "bench/support/rate_reporter.h"
#include "engine/codecs/mpeg4audio/tables/codec_tables.h"
#include "engine/codecs/mpegaudio/layer3enc/mp3_encoder.h"

namespace {

using mpa_bench::Case;

constexpr int kLameQuality = 7;
int gLameQualityUsed = -2;  // as the open encoder holds it

const Case kCases[] = {{22050, 1, 64, "22050 Hz mono 64 kbit/s"}, {44100, 2, 128, "44.1 kHz stereo 128 kbit/s"}};

void OurEncode(benchmark::State& state, const Case* c) {
    const std::vector<int16_t> pcm = mpa_bench::Signal(*c);
    bool standard = false;
    const CodecTableSet* set = mpa_bench::Layer3Set(&standard);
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
    const std::vector<int16_t> pcm = mpa_bench::Signal(*c);
    if (!avcodec_find_encoder_by_name("libmp3lame")) {
        state.SkipWithError("no libmp3lame");
        return;
    }
    size_t samples = 0;
    for (auto _ : state) {
        AVCodecContext* enc = mpa_bench::OpenLame(*c, kLameQuality);
        if (!enc) {
            state.SkipWithError("libmp3lame refused the settings");
            return;
        }
        gLameQualityUsed = enc->compression_level;
        AVFrame* frame = mpa_bench::EncoderFrame(enc, c->rate);
        AVPacket* packet = av_packet_alloc();
        const int n = enc->frame_size;
        for (size_t at = 0; at + size_t(n) <= pcm.size() / c->channels; at += size_t(n)) {
            mpa_bench::FillPlanar(frame, pcm, c->channels, at);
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
    for (const Case& c : kCases) mpa_bench::RegisterPair("encode", c, OurEncode, FfmpegEncode);
    return RunWithRates(argc, argv, [](const std::map<std::string, double>& rates) {
        bool standard = false;
        mpa_bench::Layer3Set(&standard);
        for (const Case& c : kCases)
            mpa_bench::PrintRatio(rates, "encode", c,
                                  std::string("layer III encode ") + c.name + " (" + (standard ? "standard" : "test") + " set)",
                                  "libmp3lame");
        if (gLameQualityUsed != -2) std::printf("libmp3lame ran at quality %d (its -q)\n", gLameQualityUsed);
    });
}
