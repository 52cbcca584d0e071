// The layer II encoder and the MPEG audio decoder in multiples of real time
// beside libavcodec's layer II encoder and decoder on one thread, at 16 kHz
// mono 64 kbit/s and 48 kHz stereo 192 kbit/s, on the same 10 s of tones
// and noise. The encoders take the same 16-bit PCM at the same settings;
// the decoders decode the same stream (ours) frame by frame to 16-bit PCM.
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
#include "engine/codecs/mpegaudio/decoder/mpa_decoder.h"
#include "engine/codecs/mpegaudio/layer2enc/mp2_encoder.h"

namespace {

using mpa_bench::Case;
using mpa_bench::Signal;

// Samples per channel in a layer II frame. The input steps, libavcodec's frame and our decoder's
// output buffer are all sized from it.
constexpr int kFrame = 1152;

// RegisterPair hands the address of each element to its benchmarks, so the array must outlive
// their runs. The names form part of the benchmark names and so must differ.
const Case kCases[] = {{16000, 1, 64, "16 kHz mono 64 kbit/s"}, {48000, 2, 192, "48 kHz stereo 192 kbit/s"}};

// Encoded frames back to back, with the byte length of each in order. The lengths sum to
// bytes.size(). Our decoder reads bytes as one stream, while libavcodec's needs the lengths to cut
// it into packets.
struct Frames {
    std::vector<uint8_t> bytes;
    std::vector<size_t> lengths;
};

Frames EncodeOurs(const Case& c, const std::vector<int16_t>& pcm, std::vector<uint8_t>& block) {
    Frames f;
    // Starting the encoder afresh on each call means a reused block carries nothing over from the
    // previous pass.
    Mp2Enc_Init(block.data(), uint16_t(c.rate), uint16_t(c.kbps), uint16_t(c.channels));
    // The position counts interleaved values, so a stereo frame advances it by 2304. Signal rounds
    // up to whole frames (480000 / 1152 gives 416, plus 1 is 417 at 48 kHz), so no samples are
    // left over.
    for (size_t at = 0; at + size_t(kFrame) * c.channels <= pcm.size(); at += size_t(kFrame) * c.channels) {
        int32_t length = 0;
        const uint8_t* frame = Mp2Enc_EncodeFrame(block.data(), pcm.data() + at, pcm.data() + at + 1, uint16_t(c.channels), &length);
        f.bytes.insert(f.bytes.end(), frame, frame + length);
        f.lengths.push_back(size_t(length));
    }
    return f;
}

// Returns an open context that the caller must free, or null when the codec is missing or refuses
// the settings.
AVCodecContext* OpenCodec(const Case& c, bool encoder) {
    const AVCodec* codec = encoder ? avcodec_find_encoder(AV_CODEC_ID_MP2) : avcodec_find_decoder(AV_CODEC_ID_MP2);
    if (!codec) return nullptr;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = c.rate;
    av_channel_layout_default(&ctx->ch_layout, c.channels);
    ctx->thread_count = 1;
    if (encoder) {
        ctx->sample_fmt = AV_SAMPLE_FMT_S16;
        ctx->bit_rate = int64_t(c.kbps) * 1000;
    } else {
        // Only a request, made before opening; a decoder may still give its own format.
        ctx->request_sample_fmt = AV_SAMPLE_FMT_S16;
    }
    // avcodec_free_context also sets ctx to null, which is how a failed open reaches the caller.
    if (avcodec_open2(ctx, codec, nullptr) < 0) avcodec_free_context(&ctx);
    return ctx;
}

// Read position in a borrowed stream; the frames must outlive the decoding that reads them.
struct Input {
    const Frames* frames;
    size_t at = 0;
};

int ReadInput(uint8_t* destination, int maxBytes, void* user) {
    auto* in = static_cast<Input*>(user);
    // The position never passes the end, so the subtraction cannot wrap. Once everything is read,
    // n is 0 and so is the return value.
    const size_t n = std::min(size_t(maxBytes), in->frames->bytes.size() - in->at);
    std::memcpy(destination, in->frames->bytes.data() + in->at, n);
    in->at += n;
    return int(n);
}

void OurEncode(benchmark::State& state, const Case* c) {
    const std::vector<int16_t> pcm = Signal(*c);
    std::vector<uint8_t> block(Mp2Enc_GetStateSize());
    size_t samples = 0;
    for (auto _ : state) {
        Frames f = EncodeOurs(*c, pcm, block);
        benchmark::DoNotOptimize(f.bytes.data());
        // Counts samples per channel, not interleaved values, so that items per second divided by
        // the sampling rate gives multiples of real time for mono and stereo alike.
        samples += f.lengths.size() * kFrame;
    }
    state.SetItemsProcessed(int64_t(samples));
}

void FfmpegEncode(benchmark::State& state, const Case* c) {
    const std::vector<int16_t> pcm = Signal(*c);
    size_t samples = 0;
    for (auto _ : state) {
        AVCodecContext* enc = OpenCodec(*c, true);
        // The frames below always hold kFrame samples, so an encoder with another frame size could
        // not take them.
        if (!enc || enc->frame_size != kFrame) {
            state.SkipWithError("no layer II encoder");
            return;
        }
        AVFrame* frame = av_frame_alloc();
        AVPacket* packet = av_packet_alloc();
        frame->nb_samples = kFrame;
        frame->format = AV_SAMPLE_FMT_S16;
        frame->sample_rate = c->rate;
        av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
        av_frame_get_buffer(frame, 0);
        for (size_t at = 0; at + size_t(kFrame) * c->channels <= pcm.size(); at += size_t(kFrame) * c->channels) {
            // The encoder may still hold a reference to the buffer sent last; this gives the frame
            // a buffer of its own before it is overwritten.
            av_frame_make_writable(frame);
            // Packed 16-bit samples lie interleaved in the first plane: 1152 * 2 channels * 2
            // bytes is 4608 bytes for stereo.
            std::memcpy(frame->data[0], pcm.data() + at, size_t(kFrame) * c->channels * 2);
            avcodec_send_frame(enc, frame);
            while (avcodec_receive_packet(enc, packet) == 0) av_packet_unref(packet);
            samples += kFrame;
        }
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&enc);
    }
    state.SetItemsProcessed(int64_t(samples));
}

void OurDecode(benchmark::State& state, const Case* c) {
    std::vector<uint8_t> block(Mp2Enc_GetStateSize());
    // Encoded once, outside the timed loop. Signal uses a fixed seed, so FfmpegDecode builds its
    // stream from the same samples.
    const Frames frames = EncodeOurs(*c, Signal(*c), block);
    std::vector<uint8_t> decoder(MpaDec_GetStateSize());
    std::vector<int16_t> out(2 * kFrame);
    size_t samples = 0;
    for (auto _ : state) {
        Input in{&frames};
        // Each iteration starts with a new Input at position 0 and a fresh decoder state, because
        // the previous one ran to the end of the stream.
        MpaDec_Init(decoder.data(), ReadInput, nullptr, &in);
        while (uint32_t n = MpaDec_DecodeFrame(decoder.data(), out.data(), kFrame, nullptr)) samples += n;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(samples));
}

void FfmpegDecode(benchmark::State& state, const Case* c) {
    std::vector<uint8_t> block(Mp2Enc_GetStateSize());
    const Frames frames = EncodeOurs(*c, Signal(*c), block);
    size_t samples = 0;
    for (auto _ : state) {
        AVCodecContext* dec = OpenCodec(*c, false);
        if (!dec) {
            state.SkipWithError("no layer II decoder");
            return;
        }
        // DecodeAndFree frees the decoder too, so each iteration opens a new one and must not
        // touch dec afterwards.
        samples += mpa_bench::DecodeAndFree(dec, [&](auto send) {
            size_t at = 0;
            // Each send carries exactly one frame; at is the sum of the lengths already sent.
            for (size_t length : frames.lengths) {
                send(frames.bytes.data() + at, length);
                at += length;
            }
        });
    }
    state.SetItemsProcessed(int64_t(samples));
}

}  // namespace

int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_ERROR);
    for (const Case& c : kCases) {
        mpa_bench::RegisterPair("encode", c, OurEncode, FfmpegEncode);
        mpa_bench::RegisterPair("decode", c, OurDecode, FfmpegDecode);
    }
    return RunWithRates(argc, argv, [](const std::map<std::string, double>& rates) {
        // The kinds must match those registered above, since PrintRatio looks the rates up by the
        // composed name and prints nothing if either side is absent.
        for (const Case& c : kCases)
            for (const char* kind : {"encode", "decode"})
                mpa_bench::PrintRatio(rates, kind, c, std::string("layer II ") + kind + " " + c.name, "libavcodec");
    });
}
