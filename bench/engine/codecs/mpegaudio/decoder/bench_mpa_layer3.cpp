// Layer III decoding in multiples of real time beside libavcodec's MP3
// decoder on one thread, at 22050 Hz mono 64 kbit/s and 44.1 kHz stereo
// 128 kbit/s, 10 s of tones and noise. libavcodec decodes libmp3lame's
// stream of the signal. With an installed standard mpeg-layer3 set ours
// decodes that same stream; without it, the test writer's stream of the
// same signal at the same settings on the tree's test set (same rate, bit
// rate, channels and length; the line printed says which).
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
#include "engine/codecs/mpegaudio/decoder/mpa_decoder.h"
#include "tests/engine/codecs/mpegaudio/decoder/layer3_test_writer.h"

namespace {

using mpa_bench::Case;

// The addresses of these elements are kept by the registered benchmarks and are also the keys of
// StreamsFor, so loops must take them by reference, not by copy.
const Case kCases[] = {{22050, 1, 64, "22050 Hz mono 64 kbit/s"}, {44100, 2, 128, "44.1 kHz stereo 128 kbit/s"}};

// libmp3lame's packets of the signal.
std::vector<std::vector<uint8_t>> LamePackets(const Case& c, const std::vector<int16_t>& pcm) {
    std::vector<std::vector<uint8_t>> packets;
    AVCodecContext* enc = mpa_bench::OpenLame(c);
    // An empty list stands for a missing or refusing libmp3lame.
    if (!enc) return packets;
    AVFrame* frame = mpa_bench::EncoderFrame(enc, c.rate);
    AVPacket* packet = av_packet_alloc();
    // The encoder sets its frame size: layer III has 1152 samples a frame at 44.1 kHz but 576 at
    // 22050 Hz. Signal's length is a multiple of 1152, so either divides it evenly.
    const int n = enc->frame_size;
    // Takes whatever packets are ready. The loop ends both when the encoder wants more input and
    // when it is fully flushed, so it serves both uses below.
    auto drain = [&] {
        while (avcodec_receive_packet(enc, packet) == 0) {
            packets.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
    };
    // Here the position counts samples per channel; FillPlanar multiplies by the channel count
    // itself.
    for (size_t at = 0; at + size_t(n) <= pcm.size() / c.channels; at += size_t(n)) {
        mpa_bench::FillPlanar(frame, pcm, c.channels, at);
        avcodec_send_frame(enc, frame);
        drain();
    }
    // A null frame tells the encoder that the input is over. Without it, the packets it still
    // holds back would be missing from the stream.
    avcodec_send_frame(enc, nullptr);
    drain();
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    return packets;
}

// Input for both decoders for one case. An empty vector or a null set makes the benchmark that
// needs it skip with an error.
struct Streams {
    std::vector<std::vector<uint8_t>> lame;
    std::vector<uint8_t> ours;  // what our decoder reads
    const CodecTableSet* set = nullptr;
    bool same = false;  // the standard set: ours reads the libmp3lame stream
};

Streams MakeStreams(const Case& c) {
    Streams s;
    const std::vector<int16_t> pcm = mpa_bench::Signal(c);
    s.lame = LamePackets(c, pcm);
    s.set = mpa_bench::Layer3Set(&s.same);
    if (s.same) {
        // Our decoder pulls plain bytes through ReadInput, so the packets are joined without their
        // boundaries.
        for (const auto& p : s.lame) s.ours.insert(s.ours.end(), p.begin(), p.end());
        return s;
    }
    // Without a set ours stays empty, but the libmp3lame packets are kept so that libavcodec's
    // side can still run.
    if (!s.set) return s;
    mpa_test::Layer3Options o;
    o.rate = c.rate;
    o.channels = c.channels;
    o.kbps = c.kbps;
    mpa_test::Layer3TestWriter writer(s.set, o);
    s.ours = writer.Write(pcm);
    return s;
}

// Makes the streams of a case on first use and keeps them, so both benchmarks and the report share
// one result. References stay valid when the other case is added, as std::map does not move its
// elements.
const Streams& StreamsFor(const Case* c) {
    static std::map<const Case*, Streams> made;
    auto it = made.find(c);
    if (it == made.end()) it = made.emplace(c, MakeStreams(*c)).first;
    return it->second;
}

struct Input {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

int ReadInput(uint8_t* destination, int maxBytes, void* user) {
    auto* in = static_cast<Input*>(user);
    // Hands over at most the bytes left, and 0 at the end of the stream.
    const size_t n = std::min(size_t(maxBytes), in->bytes->size() - in->at);
    std::memcpy(destination, in->bytes->data() + in->at, n);
    in->at += n;
    return int(n);
}

void OurDecode(benchmark::State& state, const Case* c) {
    const Streams& s = StreamsFor(c);
    if (!s.set || s.ours.empty()) {
        state.SkipWithError("no layer III stream");
        return;
    }
    std::vector<uint8_t> decoder(MpaDec_GetStateSize());
    // Room for two channels of the longest layer III frame; a 22050 Hz frame needs less.
    std::vector<int16_t> out(2 * 1152);
    size_t samples = 0;
    for (auto _ : state) {
        Input in{&s.ours};
        // The decoder is given the same table set that the stream was chosen or written for; codes
        // from another set would not decode properly.
        MpaDec_Init(decoder.data(), ReadInput, nullptr, &in, nullptr, s.set);
        while (uint32_t n = MpaDec_DecodeFrame(decoder.data(), out.data(), 1152, nullptr)) samples += n;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(samples));
}

void FfmpegDecode(benchmark::State& state, const Case* c) {
    const Streams& s = StreamsFor(c);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MP3);
    if (s.lame.empty() || !codec) {
        state.SkipWithError("no libmp3lame stream or no MP3 decoder");
        return;
    }
    size_t samples = 0;
    for (auto _ : state) {
        AVCodecContext* dec = avcodec_alloc_context3(codec);
        dec->thread_count = 1;
        dec->request_sample_fmt = AV_SAMPLE_FMT_S16;
        avcodec_open2(dec, codec, nullptr);
        // The decoder is freed inside this call, hence the new context in each iteration. The
        // count comes from the frames returned, not from an assumed frame size.
        samples += mpa_bench::DecodeAndFree(dec, [&](auto send) {
            // Packets go in one by one as libmp3lame's encoder gave them, so no parser has to find
            // the frame borders.
            for (const auto& p : s.lame) send(p.data(), p.size());
        });
    }
    state.SetItemsProcessed(int64_t(samples));
}

}  // namespace

int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_ERROR);
    for (const Case& c : kCases) mpa_bench::RegisterPair("decode", c, OurDecode, FfmpegDecode);
    return RunWithRates(argc, argv, [](const std::map<std::string, double>& rates) {
        // The label is built before PrintRatio checks that both sides ran, so StreamsFor may have
        // to make the streams here for a case that was filtered out. The last argument is the
        // goal: 450x against 500x gives 0.9 and prints "met", while 350x gives 0.7 and prints
        // "MISSED".
        for (const Case& c : kCases)
            mpa_bench::PrintRatio(rates, "decode", c,
                                  std::string("layer III decode ") + c.name + " (" +
                                      (StreamsFor(&c).same ? "the same libmp3lame stream"
                                                           : "ours: the test writer's stream on the test set") +
                                      ")",
                                  "libavcodec", 0.8);
    });
}
