#pragma once
// Shared pieces of the MPEG audio benchmarks: the cases, the signal,
// libmp3lame's set-up, libavcodec's decoding, the tree's layer III test set
// and the ratio lines.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/codecs/mpeg4audio/tables/codec_tables.h"

namespace mpa_bench {

constexpr int kSeconds = 10;

struct Case {
    int rate, channels, kbps;
    const char* name;
};

// Interleaved, kSeconds and up to a whole 1152-sample frame: tones a little
// apart per channel plus Gaussian noise.
inline std::vector<int16_t> Signal(const Case& c) {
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

// libmp3lame opened on one thread for the case, planar 16-bit input, at
// lame's quality (0-9, its -q; -1 its default); null when it is missing or
// refuses the settings.
inline AVCodecContext* OpenLame(const Case& c, int quality = -1) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libmp3lame");
    if (!codec) return nullptr;
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    enc->sample_rate = c.rate;
    av_channel_layout_default(&enc->ch_layout, c.channels);
    enc->sample_fmt = AV_SAMPLE_FMT_S16P;
    enc->bit_rate = int64_t(c.kbps) * 1000;
    enc->thread_count = 1;
    if (quality >= 0) enc->compression_level = quality;
    if (avcodec_open2(enc, codec, nullptr) < 0) avcodec_free_context(&enc);
    return enc;
}

// An input frame of enc's frame size, format and layout.
inline AVFrame* EncoderFrame(const AVCodecContext* enc, int rate) {
    AVFrame* frame = av_frame_alloc();
    frame->nb_samples = enc->frame_size;
    frame->format = enc->sample_fmt;
    frame->sample_rate = rate;
    av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
    av_frame_get_buffer(frame, 0);
    return frame;
}

// Fills the planar frame with its samples of interleaved pcm from sample `at`.
inline void FillPlanar(AVFrame* frame, const std::vector<int16_t>& pcm, int channels, size_t at) {
    av_frame_make_writable(frame);
    for (int ch = 0; ch < channels; ++ch) {
        auto* plane = reinterpret_cast<int16_t*>(frame->data[ch]);
        for (int i = 0; i < frame->nb_samples; ++i) plane[i] = pcm[(at + i) * channels + ch];
    }
}

// Feeds dec the packets `each` hands over (each(send) calls send(bytes,
// size) once a packet) and frees it; the samples of the frames it gave back.
template <typename Each>
inline size_t DecodeAndFree(AVCodecContext* dec, Each each) {
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    size_t samples = 0;
    each([&](const uint8_t* bytes, size_t size) {
        av_new_packet(packet, int(size));
        std::memcpy(packet->data, bytes, size);
        avcodec_send_packet(dec, packet);
        av_packet_unref(packet);
        while (avcodec_receive_frame(dec, frame) == 0) samples += size_t(frame->nb_samples);
    });
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&dec);
    return samples;
}

#ifdef LC_BENCH_SOURCE_DIR
// The installed standard mpeg-layer3 set (*standard true), else the tree's
// test set, loaded once; null when neither is there.
inline const CodecTableSet* Layer3Set(bool* standard) {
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
#endif

// Registers "<kind>/ours/<name>" and "<kind>/ffmpeg/<name>" in milliseconds.
inline void RegisterPair(const char* kind, const Case& c, void (*ours)(benchmark::State&, const Case*),
                         void (*theirs)(benchmark::State&, const Case*)) {
    benchmark::RegisterBenchmark((std::string(kind) + "/ours/" + c.name).c_str(), ours, &c)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string(kind) + "/ffmpeg/" + c.name).c_str(), theirs, &c)->Unit(benchmark::kMillisecond);
}

// Prints "<what>: ours Nx real time, <baseline> Nx; ratio ours/<baseline> R"
// for the pair of kind at the case, when both ran.
// With a goal (> 0), the line ends in whether the ratio meets it.
inline void PrintRatio(const std::map<std::string, double>& rates, const std::string& kind, const Case& c,
                       const std::string& what, const char* baseline, double goal = 0) {
    auto ours = rates.find(kind + "/ours/" + c.name);
    auto theirs = rates.find(kind + "/ffmpeg/" + c.name);
    if (ours == rates.end() || theirs == rates.end()) return;
    const double ratio = ours->second / theirs->second;
    std::printf("%s: ours %.0fx real time, %s %.0fx; ratio ours/%s %.3f", what.c_str(), ours->second / c.rate, baseline,
                theirs->second / c.rate, baseline, ratio);
    if (goal > 0) std::printf(" (goal >= %.2f: %s)", goal, ratio >= goal ? "met" : "MISSED");
    std::printf("\n");
}

}  // namespace mpa_bench
