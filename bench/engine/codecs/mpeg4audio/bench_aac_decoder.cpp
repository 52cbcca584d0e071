// The AAC LC decoder in multiples of real time beside libavcodec's AAC
// decoder on one thread, at 22050 Hz mono 64 kbit/s and 48 kHz stereo
// 128 kbit/s, and with SBR (22050 Hz mono core, 44100 Hz out) and SBR with
// parametric stereo (the same core, 44100 Hz stereo out). Each decodes a
// like stream of the same 10 s signal (tones and noise): same rate, channels
// and bit rate, not the same bits or tables. Ours is written with the tree's
// generated test table set by the test quantiser (long windows, M/S on every
// band of a pair, one step for every band, aimed at the bit rate);
// libavcodec's by its own AAC encoder. For SBR both cores carry, in a fill
// element after the channel element, the payloads our SBR writer codes with
// the test set; libavcodec reads their Huffman fields with its own tables, so
// its envelope values differ while the grid, bands and frame layout (raw
// fields) are the same. Both sides deliver interleaved 16-bit samples.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/rate_reporter.h"
#include "engine/codecs/mpeg4audio/mpeg4_decoder.h"
#include "tests/engine/codecs/mpeg4audio/aac_decoder_fixture.h"
#include "tests/support/sbr_ps_test_writer.h"

namespace {

constexpr double kSeconds = 10;
constexpr int kFrame = 1024;

// rate, channels and bitRate are the core's; SBR doubles the output rate,
// PS makes two channels of one.
struct Case {
    int rate, samplingIndex, channels, bitRate;
    const char* name;
    bool sbr = false, ps = false;
    int outRate() const { return sbr ? 2 * rate : rate; }
    int outChannels() const { return ps ? 2 : channels; }
};
const Case kCases[] = {
    {22050, 7, 1, 64000, "22050 Hz mono 64 kbit/s"},
    {48000, 3, 2, 128000, "48 kHz stereo 128 kbit/s"},
    {22050, 7, 1, 32000, "SBR 44.1 kHz mono", true, false},
    {22050, 7, 1, 32000, "SBR+PS 44.1 kHz stereo", true, true},
};
constexpr int kCaseCount = sizeof kCases / sizeof kCases[0];
const int kRates[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};

using Channels = std::vector<std::vector<double>>;

// Five tones a little apart per channel, Gaussian noise and a slow swell,
// in the 16-bit range; whole frames, the last one padded with silence.
Channels MakeSignal(const Case& c) {
    const size_t n = size_t(kSeconds * c.rate);
    const size_t frames = (n + kFrame - 1) / kFrame;
    Channels s(size_t(c.channels), std::vector<double>(frames * kFrame, 0.0));
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 800.0);
    const double tones[] = {220, 554.4, 1318.5, 3520, 7040};
    for (int ch = 0; ch < c.channels; ++ch) {
        for (size_t i = 0; i < n; ++i) {
            const double t = double(i) / c.rate;
            double v = noise(random);
            for (int k = 0; k < 5; ++k) v += 2500.0 / (k + 1) * std::sin(2 * M_PI * tones[k] * (1 + 0.003 * ch) * t + k);
            s[size_t(ch)][i] = v * (0.75 + 0.25 * std::sin(2 * M_PI * 0.5 * t + ch));
        }
    }
    return s;
}

double BitRate(size_t bytes, size_t frames, int rate) { return 8.0 * double(bytes) * rate / (double(frames) * kFrame); }

// One frame's SBR payload (header every frame, one envelope over the whole
// frame at high resolution, a slope over the bands, with PS when asked)
// as the bits after the extension type.
struct SbrPayload {
    std::vector<uint8_t> bytes;
    size_t bits = 0;
};

std::vector<SbrPayload> SbrPayloads(const Case& c, size_t frames) {
    std::vector<SbrPayload> out;
    if (!c.sbr) return out;
    const CodecTableSet* set = TestCodecTables("mpeg4-sbr-ps");
    if (!set) return out;
    sbr_test::PayloadWriter writer;
    sbr_test::PayloadSpec p;
    SbrFrequencyTables t;
    if (Mpeg4Sbr_DeriveTables(p.h, Mpeg4Sbr_OutputRateIndex(2, uint32_t(c.rate)), &t) != 1) return out;
    p.ch[0].grid.fixLog = 1;  // two envelopes
    p.ch[0].grid.fixRes = 1;
    p.ch[0].invf.assign(size_t(t.nNoise), 1);
    p.withPs = c.ps;
    p.ps.enableIid = false;  // no Huffman fields: both decoders read the same PS bits
    p.ps.enableIcc = false;
    p.ps.numEnvIdx = 1;
    for (size_t f = 0; f < frames; ++f) {
        std::vector<int> env(size_t(t.nHigh));
        for (size_t k = 0; k < env.size(); ++k) env[k] = 40 - int(k) / 2 + int(f % 5);
        p.ch[0].envelope = {env, env};
        p.ch[0].noise = {std::vector<int>(size_t(t.nNoise), 8), std::vector<int>(size_t(t.nNoise), 9)};
        SbrPayload payload;
        payload.bytes = writer.Write(*set, p, false, &payload.bits);
        out.push_back(payload);
    }
    return out;
}

// A fill element with an SBR extension (type 13) holding the payload.
void PutSbrFill(aac_test::BitSink& sink, const SbrPayload& payload) {
    const int count = int((payload.bits + 4 + 7) / 8);
    sink.Put(6, 3);
    sink.Put(count >= 15 ? 15 : count, 4);
    if (count >= 15) sink.Put(uint64_t(count - 14), 8);
    sink.Put(13, 4);
    for (size_t i = 0; i < payload.bits; ++i) sink.PutBit((payload.bytes[i / 8] >> (7 - i % 8)) & 1);
    for (size_t i = payload.bits; i < size_t(8 * count - 4); ++i) sink.PutBit(0);
}

// An encoded raw data block with the fill element put before its END
// element: END's 3 one bits are the last set bits (the padding is zero).
bool InsertSbrFill(const uint8_t* data, int size, const SbrPayload& payload, std::vector<uint8_t>* out) {
    size_t last = 0;
    bool found = false;
    for (size_t i = 0; i < size_t(size) * 8; ++i) {
        if ((data[i / 8] >> (7 - i % 8)) & 1) last = i, found = true;
    }
    if (!found || last < 2) return false;
    auto bit = [&](size_t i) { return (data[i / 8] >> (7 - i % 8)) & 1; };
    if (!bit(last - 1) || !bit(last - 2)) return false;
    aac_test::BitSink sink;
    for (size_t i = 0; i + 2 < last; ++i) sink.PutBit(bit(i));
    PutSbrFill(sink, payload);
    sink.Put(7, 3);
    sink.Align();
    *out = sink.bytes();
    return true;
}

struct OurStream {
    std::vector<std::vector<uint8_t>> units;
    double bitRate = 0;
    int step = 0;  // the scale factor of every band
};

// The long-window spectra of each channel, a thread per channel.
std::vector<Channels> Spectra(const Channels& signal) {
    std::vector<Channels> spectra(signal.size());
    std::vector<std::thread> threads;
    for (size_t ch = 0; ch < signal.size(); ++ch) {
        threads.emplace_back([&, ch] {
            aac_test::LongMdct mdct;
            for (size_t f = 0; f * kFrame < signal[ch].size(); ++f) spectra[ch].push_back(mdct.Analyse(&signal[ch][f * kFrame]));
        });
    }
    for (auto& t : threads) t.join();
    return spectra;
}

OurStream WriteOurs(const Case& c, const std::vector<Channels>& spectra, int step,
                    const std::vector<SbrPayload>* sbr = nullptr) {
    aac_test::RawBlockWriter writer(aac_test::AacSetView(), c.samplingIndex);
    OurStream s;
    s.step = step;
    size_t bytes = 0;
    std::vector<double> rec, mid(kFrame), side(kFrame);
    for (size_t f = 0; f < spectra[0].size(); ++f) {
        if (c.channels == 1) {
            writer.Sce(0, aac_test::QuantiseLong(writer, spectra[0][f], step, false, &rec));
            if (sbr) PutSbrFill(writer.sink(), (*sbr)[f]);
        } else {
            const std::vector<double>&l = spectra[0][f], &r = spectra[1][f];
            for (int k = 0; k < kFrame; ++k) mid[size_t(k)] = (l[size_t(k)] + r[size_t(k)]) / 2, side[size_t(k)] = (l[size_t(k)] - r[size_t(k)]) / 2;
            const aac_test::IcsContent a = aac_test::QuantiseLong(writer, mid, step, false, &rec);
            const aac_test::IcsContent b = aac_test::QuantiseLong(writer, side, step, false, &rec);
            writer.Cpe(0, true, a, b, 2);
        }
        s.units.push_back(writer.End());
        bytes += s.units.back().size();
    }
    s.bitRate = BitRate(bytes, s.units.size(), c.rate);
    return s;
}

// The step whose stream comes nearest the case's bit rate (the rate falls
// as the step grows).
OurStream AimedStream(const Case& c, const Channels& signal) {
    const std::vector<Channels> spectra = Spectra(signal);
    int lo = 100, hi = 240;  // rate(lo) above the target, rate(hi) below
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        (WriteOurs(c, spectra, mid).bitRate > c.bitRate ? lo : hi) = mid;
    }
    OurStream a = WriteOurs(c, spectra, lo), b = WriteOurs(c, spectra, hi);
    const int step = std::fabs(a.bitRate - c.bitRate) < std::fabs(b.bitRate - c.bitRate) ? lo : hi;
    if (!c.sbr) return step == lo ? a : b;
    const std::vector<SbrPayload> sbr = SbrPayloads(c, spectra[0].size());
    if (sbr.size() != spectra[0].size()) return OurStream{};
    return WriteOurs(c, spectra, step, &sbr);
}

// A decoder over caller blocks; unlike the tests' TestDecoder it keeps one
// output buffer, so a timed call does only the decoding.
class OurDecoder {
public:
    explicit OurDecoder(const Case& c)
        : m_state(Mpeg4AudioDec_GetStateSize() / 8 + 1), m_scratch(Mpeg4AudioDec_GetScratchSize() / 8 + 1),
          pcm(size_t(2048 * c.outChannels())) {
        Mpeg4AudioConfig config = aac_test::RawConfig(2, uint32_t(c.rate), c.channels);
        if (c.sbr) {
            config.maxOutputChannels = uint8_t(c.outChannels());
            config.psStereoOutput = c.ps;
            const Mpeg4AudioTableSets sets{TestCodecTables("mpeg4-aac"), TestCodecTables("mpeg4-sbr-ps"), nullptr,
                                           nullptr, nullptr};
            m_init = Mpeg4AudioDec_InitWithSets(state(), &config, sizeof config, 1, sets);
        } else {
            m_init = Mpeg4AudioDec_Init(state(), &config, sizeof config, 1, TestCodecTables("mpeg4-aac"));
        }
    }
    int init() const { return m_init; }
    // 0 and the samples per channel, or the decoder's code.
    int Decode(const std::vector<uint8_t>& unit, int* samples) {
        Mpeg4AudioFrameInfo info{};
        const int r = Mpeg4AudioDec_DecodeFrame(state(), m_scratch.data(), nullptr, unit.data(), uint32_t(unit.size()),
                                                pcm.data(), uint32_t(pcm.size() * 2), &info);
        *samples = info.samplesPerChannel;
        return r;
    }

private:
    Mpeg4AudioDecState* state() { return reinterpret_cast<Mpeg4AudioDecState*>(m_state.data()); }
    std::vector<uint64_t> m_state, m_scratch;
    int m_init = 0;

public:
    std::vector<int16_t> pcm;
};

struct FfmpegStream {
    std::vector<AVPacket*> packets;
    std::vector<uint8_t> extradata;
    double bitRate = 0;
    std::string error;
};

// The signal through libavcodec's AAC encoder (LC, one thread).
FfmpegStream FfmpegEncode(const Case& c, const Channels& signal) {
    FfmpegStream s;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    AVCodecContext* enc = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!enc) {
        s.error = "no AAC encoder";
        return s;
    }
    enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    enc->sample_rate = c.rate;
    av_channel_layout_default(&enc->ch_layout, c.channels);
    enc->bit_rate = c.bitRate;
    enc->profile = FF_PROFILE_AAC_LOW;
    enc->time_base = AVRational{1, c.rate};
    enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    enc->thread_count = 1;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    size_t bytes = 0;
    auto drain = [&] {
        while (avcodec_receive_packet(enc, packet) == 0) {
            bytes += size_t(packet->size);
            s.packets.push_back(av_packet_clone(packet));
            av_packet_unref(packet);
        }
    };
    if (avcodec_open2(enc, codec, nullptr) < 0 || enc->frame_size != kFrame) {
        s.error = "AAC encoder did not open";
    } else {
        frame->nb_samples = kFrame;
        frame->format = enc->sample_fmt;
        frame->sample_rate = c.rate;
        av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
        if (av_frame_get_buffer(frame, 0) < 0) s.error = "no frame buffer";
        for (size_t pos = 0; s.error.empty() && pos < signal[0].size(); pos += kFrame) {
            av_frame_make_writable(frame);
            for (int ch = 0; ch < c.channels; ++ch) {
                float* out = reinterpret_cast<float*>(frame->extended_data[ch]);
                for (int i = 0; i < kFrame; ++i) out[i] = float(signal[size_t(ch)][pos + size_t(i)] / 32768.0);
            }
            frame->pts = int64_t(pos);
            if (avcodec_send_frame(enc, frame) < 0) s.error = "encoding failed";
            drain();
        }
        avcodec_send_frame(enc, nullptr);
        drain();
        if (enc->extradata) s.extradata.assign(enc->extradata, enc->extradata + enc->extradata_size);
        if (s.packets.empty()) s.error = "the encoder gave no packets";
        else s.bitRate = BitRate(bytes, s.packets.size(), c.rate);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    return s;
}

// The SBR case's stream for libavcodec: its core with our payloads in a
// fill element, and a configuration naming SBR (or PS) over the LC core.
std::string AddSbr(const Case& c, FfmpegStream* s) {
    const std::vector<SbrPayload> sbr = SbrPayloads(c, s->packets.size());
    if (sbr.size() != s->packets.size()) return "no SBR payloads (mpeg4-sbr-ps test set)";
    for (size_t f = 0; f < s->packets.size(); ++f) {
        std::vector<uint8_t> unit;
        if (!InsertSbrFill(s->packets[f]->data, s->packets[f]->size, sbr[f], &unit)) return "no END element found";
        AVPacket* packet = av_packet_alloc();
        if (av_new_packet(packet, int(unit.size())) < 0) return "no packet";
        std::memcpy(packet->data, unit.data(), unit.size());
        packet->pts = s->packets[f]->pts;
        av_packet_free(&s->packets[f]);
        s->packets[f] = packet;
    }
    int outIndex = 0;
    while (outIndex < 12 && kRates[outIndex] != c.outRate()) ++outIndex;
    aac_test::BitSink asc;
    asc.Put(c.ps ? 29 : 5, 5);
    asc.Put(uint64_t(c.samplingIndex), 4);
    asc.Put(uint64_t(c.channels), 4);
    asc.Put(uint64_t(outIndex), 4);
    asc.Put(2, 5);
    asc.Put(0, 3);  // 1024 lines, no core coder, no extension
    asc.Align();
    s->extradata = asc.bytes();
    return "";
}

struct Streams {
    OurStream ours;
    FfmpegStream ffmpeg;
    std::string error;
    uint64_t pcmDigest = 14695981039346656037ull;  // FNV-1a of our whole decode: speed work must keep it
};

// Both streams of a case, made at its first use; ours decoded once whole.
const Streams& StreamsOf(int index) {
    static std::unique_ptr<Streams> made[kCaseCount];
    std::unique_ptr<Streams>& s = made[index];
    if (s) return *s;
    s = std::make_unique<Streams>();
    const Case& c = kCases[index];
    const Channels signal = MakeSignal(c);
    s->ours = AimedStream(c, signal);
    s->ffmpeg = FfmpegEncode(c, signal);
    s->error = s->ffmpeg.error;
    if (s->ours.units.empty()) s->error = "no stream of ours (mpeg4-sbr-ps test set)";
    if (s->error.empty() && c.sbr) {
        s->error = AddSbr(c, &s->ffmpeg);
        size_t bytes = 0;
        for (const AVPacket* p : s->ffmpeg.packets) bytes += size_t(p->size);
        s->ffmpeg.bitRate = BitRate(bytes, s->ffmpeg.packets.size(), c.rate);
    }
    OurDecoder decoder(c);
    if (decoder.init() != 0) s->error = "init failed: " + std::to_string(decoder.init());
    const int outFrame = c.sbr ? 2 * kFrame : kFrame;
    for (size_t f = 0; s->error.empty() && f < s->ours.units.size(); ++f) {
        int samples = 0;
        const int r = decoder.Decode(s->ours.units[f], &samples);
        if (r != 0 || samples != outFrame) s->error = "frame " + std::to_string(f) + " decodes to " + std::to_string(r);
        for (size_t i = 0; i < size_t(samples * c.outChannels()); ++i) {
            s->pcmDigest = (s->pcmDigest ^ uint16_t(decoder.pcm[i])) * 1099511628211ull;
        }
    }
    return *s;
}

void BM_OursDecode(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    const Streams& s = StreamsOf(int(state.range(0)));
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    OurDecoder decoder(c);
    int64_t samples = 0;
    size_t f = 0;
    for (auto _ : state) {
        int n = 0;
        if (decoder.Decode(s.ours.units[f], &n) != 0) {
            state.SkipWithError("decoding failed");
            break;
        }
        benchmark::DoNotOptimize(decoder.pcm.data());
        samples += n;
        f = (f + 1) % s.ours.units.size();
    }
    state.SetItemsProcessed(samples);
}

// Planar float to interleaved 16-bit, as our decoder writes.
void Interleave(const AVFrame* frame, int channels, int16_t* out) {
    for (int ch = 0; ch < channels; ++ch) {
        const float* in = reinterpret_cast<const float*>(frame->extended_data[ch]);
        for (int i = 0; i < frame->nb_samples; ++i) {
            const float v = in[i] * 32768.0f;
            out[i * channels + ch] = int16_t(v >= 32767.0f ? 32767 : (v <= -32768.0f ? -32768 : std::lrint(v)));
        }
    }
}

void BM_FfmpegDecode(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    const Streams& s = StreamsOf(int(state.range(0)));
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext* dec = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!dec) {
        state.SkipWithError("no AAC decoder");
        return;
    }
    state.SetLabel(codec->name);
    dec->thread_count = 1;
    dec->sample_rate = c.rate;
    av_channel_layout_default(&dec->ch_layout, c.channels);
    dec->extradata = static_cast<uint8_t*>(av_mallocz(s.ffmpeg.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(dec->extradata, s.ffmpeg.extradata.data(), s.ffmpeg.extradata.size());
    dec->extradata_size = int(s.ffmpeg.extradata.size());
    AVFrame* frame = av_frame_alloc();
    std::vector<int16_t> pcm(size_t(2048 * c.outChannels()));
    int64_t samples = 0;
    size_t f = 0;
    // libavcodec gives mono SBR as two channels (room for parametric
    // stereo); only the first is taken.
    const int theirChannels = c.sbr ? 2 : c.channels;
    if (avcodec_open2(dec, codec, nullptr) < 0) {
        state.SkipWithError("AAC decoder did not open");
    } else {
        for (auto _ : state) {
            if (avcodec_send_packet(dec, s.ffmpeg.packets[f]) < 0) {
                state.SkipWithError("decoding failed");
                break;
            }
            while (avcodec_receive_frame(dec, frame) == 0) {
                if (frame->format != AV_SAMPLE_FMT_FLTP || frame->nb_samples > 2048 ||
                    frame->sample_rate != c.outRate() || frame->ch_layout.nb_channels != theirChannels ||
                    (c.sbr && frame->nb_samples != 2048)) {
                    const std::string e = "unexpected frame: " + std::to_string(frame->nb_samples) + " samples, " +
                                          std::to_string(frame->sample_rate) + " Hz, " +
                                          std::to_string(frame->ch_layout.nb_channels) + " channels";
                    state.SkipWithError(e.c_str());
                    break;
                }
                Interleave(frame, c.outChannels(), pcm.data());
                benchmark::DoNotOptimize(pcm.data());
                samples += frame->nb_samples;
            }
            f = (f + 1) % s.ffmpeg.packets.size();
        }
    }
    av_frame_free(&frame);
    avcodec_free_context(&dec);
    state.SetItemsProcessed(samples);
}

BENCHMARK(BM_OursDecode)->DenseRange(0, kCaseCount - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FfmpegDecode)->DenseRange(0, kCaseCount - 1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("LC_SOURCE_DIR", LC_SOURCE_DIR, 0);  // where the test table set lies
    av_log_set_level(AV_LOG_ERROR);
    return RunWithRates(argc, argv, [](const std::map<std::string, double>& rates) {
        auto at = [&](const std::string& name) {
            auto it = rates.find(name);
            return it == rates.end() ? 0.0 : it->second;
        };
        // Every case's goal, SBR and PS as plain LC.
        constexpr double kGoal = 0.5;
        std::printf("\n%-26s %-24s %-14s %12s %12s %8s  goal >= %.1f\n", "case", "our stream", "libavcodec's",
                    "ours x rt", "lavc x rt", "ratio", kGoal);
        for (int i = 0; i < kCaseCount; ++i) {
            const Case& c = kCases[i];
            const double ours = at("BM_OursDecode/" + std::to_string(i)) / c.outRate();
            const double theirs = at("BM_FfmpegDecode/" + std::to_string(i)) / c.outRate();
            if (ours <= 0 || theirs <= 0) continue;
            const Streams& s = StreamsOf(i);
            char mine[64], lavc[32];
            std::snprintf(mine, sizeof mine, "%.1f kbit/s (step %d)", s.ours.bitRate / 1000, s.ours.step);
            std::snprintf(lavc, sizeof lavc, "%.1f kbit/s", s.ffmpeg.bitRate / 1000);
            std::printf("%-26s %-24s %-14s %12.1f %12.1f %8.2f  %s\n", c.name, mine, lavc, ours, theirs, ours / theirs,
                        ours / theirs >= kGoal ? "met" : "MISSED");
        }
        std::printf("ratio: ours / libavcodec's in x real time; SBR rates include the payloads\n");
        for (int i = 0; i < kCaseCount; ++i) {
            if (at("BM_OursDecode/" + std::to_string(i)) <= 0) continue;
            std::printf("%-26s decoded PCM digest %016llx\n", kCases[i].name,
                        static_cast<unsigned long long>(StreamsOf(i).pcmDigest));
        }
    });
}
