// The decode entry with SBR, parametric stereo and TwinVQ behind it: what
// comes out of Mpeg4AudioDec_DecodeFrame equals the sub-decoders' own
// output on the same streams, at the rates and channel counts they give.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/codecs/mpeg4audio/aac_filterbank.h"
#include "tests/engine/codecs/mpeg4audio/aac_decoder_fixture.h"
#include "tests/engine/codecs/mpeg4audio/celp/celp_test_stream.h"
#include "tests/engine/codecs/mpeg4audio/mpeg4_decode_input.h"
#include "tests/support/sbr_ps_test_writer.h"
#include "tests/support/twinvq_test_writer.h"

namespace {

using namespace aac_test;

// The rate is held in two forms that must agree: RawBlockWriter and DecodeInput take the index,
// while RawConfig and Mpeg4Sbr_OutputRateIndex take the value in hertz. Change one and the other
// has to follow.
constexpr int kCoreIndex = 7;  // 22050 Hz core, 44100 Hz SBR output
constexpr uint32_t kCoreRate = 22050;
constexpr int kFrames = 4;

const CodecTableSet* Set(const char* name) { return TestCodecTables(name); }

// The sets go in by position: AAC, SBR with PS, TwinVQ, CELP. Tests that run without a set put
// nullptr in its place, so the order here is the order they rely on.
Mpeg4AudioTableSets AllSets() {
    return Mpeg4AudioTableSets{Set("mpeg4-aac"), Set("mpeg4-sbr-ps"), Set("mpeg4-twinvq"), Set("mpeg4-celp")};
}

// A decoder over caller blocks, Init'ed with the given sets.
class Decoder : public TestDecoder {
public:
    // Hands back the init result unchanged, 0 for success, so a test can also check for a
    // particular refusal.
    int Start(const Mpeg4AudioConfig& config, const Mpeg4AudioTableSets& sets) {
        return Mpeg4AudioDec_InitWithSets(state(), &config, sizeof config, 1, sets);
    }
};

// One mono SBR stream: the core's SCE units, the SBR payloads of each
// frame, and the units with the payload in a fill element after the SCE.
struct SbrStream {
    // Entry f of each vector belongs to the same frame, and core[f] and withSbr[f] carry the same
    // SCE content. That is what lets a decode of core serve as the low-band input when withSbr is
    // checked.
    std::vector<std::vector<uint8_t>> core, withSbr;
    std::vector<std::vector<uint8_t>> payloads;  // 8 * count - 4 bits each, as the element loop hands them over
};

// Writes one fill element and reports its byte count, which covers the 4-bit type and the payload
// rounded up to whole bytes. 100 payload bits give (100 + 11) / 8 = 13 bytes with no padding; 101
// bits give 14 bytes, leaving 108 payload bits of which 7 are zero padding.
void PutFill(BitSink& sink, const std::vector<uint8_t>& payload, size_t bits, int* count) {
    *count = static_cast<int>((bits + 4 + 7) / 8);
    sink.Put(6, 3);
    sink.Put(*count >= 15 ? 15 : *count, 4);
    // The 4-bit field tops out at 15, which means that another 8 bits follow. A count of 17 is
    // written as 15 and then 3, and the reader gets it back as 14 + 3. The 8 bits reach a count of
    // 14 + 255 = 269 at most.
    if (*count >= 15) sink.Put(*count - 14, 8);
    sink.Put(13, 4);
    // Bits are copied from the top of each byte down: bit 10 is taken from byte 1 with a shift of
    // 5.
    for (size_t i = 0; i < bits; ++i) sink.PutBit((payload[i / 8] >> (7 - i % 8)) & 1);
    for (size_t i = bits; i < static_cast<size_t>(8 * *count - 4); ++i) sink.PutBit(0);
}

// The random seed is fixed, so each call produces the same core signal whatever withPs and iid
// are. Both kinds of unit are built in one pass over the frames, and the SBR header is sent once
// at the start.
SbrStream MakeSbrStream(bool withPs, int iid) {
    const CodecTableSet* set = Set("mpeg4-sbr-ps");
    const int rateIndex = Mpeg4Sbr_OutputRateIndex(2, kCoreRate);
    sbr_test::PayloadWriter payloadWriter;
    sbr_test::PayloadSpec p;
    SbrFrequencyTables t;
    // This has to come before the envelope and noise vectors are filled, because nHigh and nNoise
    // give their lengths. A change to the header p.h then carries over to the sizes by itself.
    EXPECT_EQ(Mpeg4Sbr_DeriveTables(p.h, rateIndex, &t), 1);
    p.ch[0].grid.fixLog = 0;
    p.ch[0].grid.fixRes = 1;
    p.ch[0].envelope = {std::vector<int>(t.nHigh, 46)};
    p.ch[0].noise = {std::vector<int>(t.nNoise, 5)};
    p.ch[0].invf.assign(t.nNoise, 0);
    p.withPs = withPs;
    p.ps.iidMode = 3;
    p.ps.iccMode = 0;
    p.ps.numEnvIdx = 1;
    p.ps.iid = {std::vector<int>(10, iid)};
    p.ps.icc = {std::vector<int>(10, 0)};

    RawBlockWriter writer(AacSetView(), kCoreIndex);
    LongMdct mdct;
    std::mt19937 random(52);
    std::normal_distribution<double> gauss(0.0, 2500.0);
    // One block more than there are frames, since a long window spans 2048 samples. The last frame
    // starts at 3 * 1024 = 3072 and the signal ends at 5120, which is exactly one window further
    // on.
    std::vector<double> signal(1024 * (kFrames + 1));
    for (size_t n = 0; n < signal.size(); ++n) signal[n] = 5000 * std::sin(0.31 * n) + gauss(random);
    SbrStream s;
    for (int f = 0; f < kFrames; ++f) {
        std::vector<double> rec;
        const IcsContent c = QuantiseLong(writer, mdct.Analyse(&signal[1024 * f]), 130, false, &rec);
        writer.Sce(0, c);
        s.core.push_back(writer.End());
        // Frames after the first carry no SBR header and depend on the one in frame 0, so a
        // decoder has to be given the units in order from the start.
        p.header = f == 0;
        size_t bits = 0;
        const std::vector<uint8_t> payload = payloadWriter.Write(*set, p, false, &bits);
        // The same quantised content is written a second time, after End has closed the plain
        // unit, so the fill element is the sole difference between the two units of a frame.
        writer.Sce(0, c);
        int count = 0;
        PutFill(writer.sink(), payload, bits, &count);
        s.withSbr.push_back(writer.End());
        BitSink handed;
        for (size_t i = 0; i < bits; ++i) handed.PutBit((payload[i / 8] >> (7 - i % 8)) & 1);
        // Pads to the same 8 * count - 4 bits that PutFill writes, so the module on its own reads
        // the same zeros after the payload as the entry finds in the fill element.
        for (int i = static_cast<int>(bits); i < 8 * count - 4; ++i) handed.PutBit(0);
        s.payloads.push_back(handed.bytes());
    }
    return s;
}

// The stream is declared with one channel, but the output limit is two, which leaves room for the
// second channel that parametric stereo creates.
Mpeg4AudioConfig CoreConfig(bool psStereo) {
    Mpeg4AudioConfig c = RawConfig(2, kCoreRate, 1);
    c.maxOutputChannels = 2;
    c.psStereoOutput = psStereo;
    return c;
}

// The core alone through the entry (16-bit PCM at the core rate).
std::vector<std::vector<int16_t>> DecodeCore(const SbrStream& s) {
    Decoder d;
    // The checks in this helper are EXPECT and not ASSERT because gtest's ASSERT macros return
    // without a value, which does not compile in a function that returns one. With the AAC set
    // alone, the result is the bare core.
    EXPECT_EQ(d.Start(CoreConfig(false), Mpeg4AudioTableSets{Set("mpeg4-aac"), nullptr, nullptr, nullptr}), 0);
    std::vector<std::vector<int16_t>> frames;
    for (const auto& unit : s.core) {
        std::vector<int16_t> pcm;
        EXPECT_EQ(d.Decode(unit, &pcm), 0);
        EXPECT_EQ(d.info.samplesPerChannel, 1024);
        frames.push_back(pcm);
    }
    return frames;
}

// Energy above the core's band (11025 Hz) over the whole energy of a
// 2048-sample frame at 44100 Hz, from its DFT.
double HighBandShare(const std::vector<int16_t>& x) {
    // A direct DFT over the positive frequencies, leaving out the constant term at k = 0. It costs
    // about n * n / 2 steps, some two million for 2048 samples. An all-zero frame gives 0 / 0, a
    // NaN, which fails the caller's greater-than check.
    const int n = static_cast<int>(x.size());
    double high = 0, all = 0;
    for (int k = 1; k < n / 2; ++k) {
        double re = 0, im = 0;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * M_PI * static_cast<double>(k) * i / n;
            re += x[i] * std::cos(a);
            im -= x[i] * std::sin(a);
        }
        const double p = re * re + im * im;
        all += p;
        // Bins are 44100 / 2048 = 21.5 Hz apart, so bin 512, which is n / 4, lies at 11025 Hz. Bin
        // 513 is the first one counted as high.
        if (k > n / 4) high += p;
    }
    return high / all;
}

// Two paths run side by side: the entry decodes the full units, while a separate SBR state gets
// the same payloads and the core's PCM. Both carry state from frame to frame, so each has to see
// every frame once and in order.
TEST(Mpeg4DecoderSbr, PlaysAtTwiceTheCoreRateAsTheSbrModuleSynthesises) {
    ASSERT_NE(Set("mpeg4-sbr-ps"), nullptr) << TestCodecTablesError("mpeg4-sbr-ps");
    const SbrStream s = MakeSbrStream(false, 0);
    const auto core = DecodeCore(s);
    // The module on its own: the payloads parsed, the core synthesised.
    std::unique_ptr<Mpeg4SbrState> sbr(new Mpeg4SbrState);
    ASSERT_EQ(Mpeg4Sbr_Reset(sbr.get(), Set("mpeg4-sbr-ps"), Mpeg4Sbr_OutputRateIndex(2, kCoreRate)), 0);
    Decoder d;
    ASSERT_EQ(d.Start(CoreConfig(false), AllSets()), 0);
    for (int f = 0; f < kFrames; ++f) {
        const std::vector<uint8_t>& payload = s.payloads[f];
        // The payload is parsed before the synthesis call of the same frame, since synthesis works
        // from what the parse left in the state. The 13 is the type value that PutFill writes
        // ahead of the payload.
        ASSERT_EQ(sbr_test::Parse(sbr.get(), payload, 8 * payload.size(), 13, kSbrElementSingle, 0), 1);
        std::vector<int16_t> expected(2048);
        Mpeg4Sbr_SynthesizeChannel(sbr.get(), 0, core[f].data(), expected.data(), false);
        std::vector<int16_t> pcm;
        ASSERT_EQ(d.Decode(s.withSbr[f], &pcm), 0) << f;
        EXPECT_EQ(d.info.samplesPerChannel, 2048);
        EXPECT_EQ(d.info.sampleRate, 44100);
        EXPECT_EQ(d.info.channelsDecoded, 1);
        EXPECT_EQ(d.info.bytesConsumed, static_cast<int32_t>(s.withSbr[f].size()));
        // The comparison is exact, with no tolerance. The reference starts from the core's 16-bit
        // PCM, so an entry that fed its SBR stage a core of another precision could differ here.
        EXPECT_EQ(pcm, expected) << "frame " << f;
        if (f == kFrames - 1) {
            const double share = HighBandShare(pcm);
            std::printf("SBR output: %.4f of the energy above the core band\n", share);
            // Equality with the module would also hold if both left the upper band empty. This
            // makes sure that something is really added above the core's 11025 Hz.
            EXPECT_GT(share, 0.01);
        }
    }
    // Once present, SBR needs twice the core's output: the core size is refused.
    std::vector<int16_t> pcm;
    // 4096 bytes is 1024 samples for two channels at 2 bytes each. One channel of 2048 samples
    // would fit in that too, yet 12 is expected: the room asked for follows the two channels the
    // configuration allows, not the one decoded.
    EXPECT_EQ(d.Decode(s.withSbr[0], &pcm, nullptr, 1024 * 2 * 2), 12);
}

TEST(Mpeg4DecoderSbr, AnOutputOfTheCoreSizeSkipsThePayloadAndKeepsTheCoreRate) {
    const SbrStream s = MakeSbrStream(false, 0);
    const auto core = DecodeCore(s);
    Decoder d;
    ASSERT_EQ(d.Start(CoreConfig(false), AllSets()), 0);
    std::vector<int16_t> pcm;
    // This is the same size that the test above expects to be refused. Here it is the decoder's
    // first frame, with no SBR seen before, so the decode succeeds and gives the plain core.
    ASSERT_EQ(d.Decode(s.withSbr[0], &pcm, nullptr, 1024 * 2 * 2), 0);
    EXPECT_EQ(d.info.samplesPerChannel, 1024);
    EXPECT_EQ(d.info.sampleRate, kCoreRate);
    EXPECT_EQ(pcm, core[0]);
}

TEST(Mpeg4DecoderSbr, WithoutTheSetTheCorePlaysAloneLoggedOnce) {
    const SbrStream s = MakeSbrStream(false, 0);
    const auto core = DecodeCore(s);
    // The outcome must not depend on whether the configuration announces SBR or the decoder finds
    // it in the fill element.
    for (bool signalled : {false, true}) {
        Mpeg4AudioConfig config = CoreConfig(false);
        config.sbrPresent = signalled;
        Decoder d;
        ASSERT_EQ(d.Start(config, Mpeg4AudioTableSets{Set("mpeg4-aac"), nullptr, Set("mpeg4-twinvq"), nullptr}), 0);
        // Capture begins after Start, so what is counted is logged while decoding. One mention is
        // expected over all four frames together, not one for each.
        testing::internal::CaptureStderr();
        for (int f = 0; f < kFrames; ++f) {
            std::vector<int16_t> pcm;
            ASSERT_EQ(d.Decode(s.withSbr[f], &pcm), 0);
            EXPECT_EQ(d.info.samplesPerChannel, 1024);
            EXPECT_EQ(d.info.sampleRate, kCoreRate);
            EXPECT_EQ(pcm, core[f]) << "frame " << f;
        }
        const std::string log = testing::internal::GetCapturedStderr();
        size_t lines = 0;
        // Counts mentions of the set's name, not line breaks, so a single message that named it
        // twice would count as two.
        for (size_t at = log.find("mpeg4-sbr-ps"); at != std::string::npos; at = log.find("mpeg4-sbr-ps", at + 1)) ++lines;
        EXPECT_EQ(lines, 1u) << log;
    }
}

// Each frame goes through three decoders: the SBR module on its own as the reference, the entry
// with stereo output on, and the entry with it off. The module's one core channel comes out as
// separate left and right buffers, while the entry's output is interleaved.
TEST(Mpeg4DecoderSbr, ParametricStereoGivesTwoChannelsFromOne) {
    const SbrStream s = MakeSbrStream(true, 4);
    const auto core = DecodeCore(s);
    std::unique_ptr<Mpeg4SbrState> sbr(new Mpeg4SbrState);
    ASSERT_EQ(Mpeg4Sbr_Reset(sbr.get(), Set("mpeg4-sbr-ps"), Mpeg4Sbr_OutputRateIndex(2, kCoreRate)), 0);
    Decoder stereo, mono;
    ASSERT_EQ(stereo.Start(CoreConfig(true), AllSets()), 0);
    ASSERT_EQ(mono.Start(CoreConfig(false), AllSets()), 0);
    for (int f = 0; f < kFrames; ++f) {
        const std::vector<uint8_t>& payload = s.payloads[f];
        ASSERT_EQ(sbr_test::Parse(sbr.get(), payload, 8 * payload.size(), 13, kSbrElementSingle, 0), 1);
        std::vector<int16_t> left(2048), right(2048);
        Mpeg4Sbr_SynthesizeStereo(sbr.get(), core[f].data(), left.data(), right.data(), false);
        std::vector<int16_t> pcm;
        ASSERT_EQ(stereo.Decode(s.withSbr[f], &pcm), 0) << f;
        EXPECT_EQ(stereo.info.channelsDecoded, 2);
        EXPECT_EQ(stereo.info.channelsWritten, 2);
        EXPECT_EQ(stereo.info.samplesPerChannel, 2048);
        ASSERT_EQ(pcm.size(), 4096u);
        std::vector<int16_t> l(2048), r(2048);
        for (int n = 0; n < 2048; ++n) {
            // Takes the interleaved pairs apart: sample 3 is at pcm[6] on the left and pcm[7] on
            // the right.
            l[n] = pcm[2 * n];
            r[n] = pcm[2 * n + 1];
        }
        EXPECT_EQ(l, left) << "frame " << f;
        EXPECT_EQ(r, right) << "frame " << f;
        if (f > 0) EXPECT_NE(l, r);  // IID 4: a level difference
        // Without the stereo option the PS stream plays its one channel.
        ASSERT_EQ(mono.Decode(s.withSbr[f], &pcm), 0);
        EXPECT_EQ(mono.info.channelsWritten, 1);
        EXPECT_EQ(mono.info.samplesPerChannel, 2048);
    }
}

// With SBR present the hook sees each channel's QMF matrix (domain 1) and
// no spectra; what it changes is what plays.
struct HookLog {
    // The two vectors grow together, one entry for each call of the hook, so their length is the
    // number of calls and their order is the order in which channels were shown.
    std::vector<int> domains, channels;
    int badShape = 0;
    bool silence = false;
    // Static because the hook takes a plain function pointer; the log comes back through user. The
    // log object therefore has to outlive the decode calls that use the hook.
    static void Call(void* data, int32_t domain, int32_t length, int32_t count, int32_t stride, int32_t channel,
                     void* user) {
        HookLog* h = static_cast<HookLog*>(user);
        h->domains.push_back(domain);
        h->channels.push_back(channel);
        // 64 values in each of 32 rows match the 2048 output samples of a frame. A wrong shape is
        // counted here and checked by the test after its frames are decoded.
        if (domain == 1 && (length != 64 || count != 32 || stride != 64)) ++h->badShape;
        // Each matrix entry is two 32-bit values, so 4 * 2 * 64 * 32 = 16384 bytes are cleared.
        // The test on domain comes first because this size belongs to the QMF matrix alone.
        if (domain == 1 && h->silence) std::memset(data, 0, sizeof(int32_t) * 2 * 64 * 32);
    }
};

TEST(Mpeg4DecoderSbr, TheHookSeesEachChannelsQmfMatrix) {
    struct Case {
        const char* name;
        bool ps;
        std::vector<int> channels;  // per frame
    } cases[] = {{"mono SBR", false, {0}}, {"parametric stereo", true, {0, 1}}};
    for (const Case& cs : cases) {
        const SbrStream s = MakeSbrStream(cs.ps, 4);
        for (bool silence : {false, true}) {
            Decoder d;
            ASSERT_EQ(d.Start(CoreConfig(cs.ps), AllSets()), 0) << cs.name;
            HookLog log;
            log.silence = silence;
            const Mpeg4AudioHook hook{0, nullptr, 0, 0, &HookLog::Call, &log};
            std::vector<int> want;
            // Stays true only if every sample of all four frames is zero. The run without
            // silencing must end with it false, which shows that the silence in the other run is
            // the hook's doing.
            bool quiet = true;
            for (int f = 0; f < kFrames; ++f) {
                std::vector<int16_t> pcm;
                ASSERT_EQ(d.Decode(s.withSbr[f], &pcm, &hook), 0) << cs.name << " " << f;
                for (int16_t v : pcm) quiet = quiet && v == 0;
                // Builds the expected call order frame by frame: with parametric stereo the four
                // frames give 0, 1, 0, 1, 0, 1, 0, 1.
                want.insert(want.end(), cs.channels.begin(), cs.channels.end());
            }
            EXPECT_EQ(log.domains, std::vector<int>(want.size(), 1)) << cs.name;
            EXPECT_EQ(log.channels, want) << cs.name;
            EXPECT_EQ(log.badShape, 0) << cs.name;
            // Matrices cleared by the hook play silence.
            EXPECT_EQ(quiet, silence) << cs.name;
        }
    }
}

// TwinVQ through the entry against TwinVqDec_DecodeFrame and the
// per-channel stage (inverse transform, overlap) done here.
struct TwinVqCase {
    const char* name;
    // The rate and rateIndex of a case must name the same sampling rate, because both go into
    // TwinVqConfig. There is one entry in sequences for each of the four frames.
    uint32_t rate;
    int rateIndex;
    int channels;
    uint32_t bytes;
    int sequences[4];
};

TEST(Mpeg4DecoderTwinVq, DecodesAsTheTwinVqDecoderAndTheChannelStage) {
    ASSERT_NE(Set("mpeg4-twinvq"), nullptr) << TestCodecTablesError("mpeg4-twinvq");
    const TwinVqCase cases[] = {{"mono 16 kHz", 16000, 8, 1, 128, {0, 0, 2, 0}},
                                {"stereo 22.05 kHz", 22050, 7, 2, 350, {0, 2, 2, 0}}};
    for (const TwinVqCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TwinVqConfig tc{c.rate, static_cast<uint8_t>(c.rateIndex), static_cast<uint8_t>(c.channels)};
        std::unique_ptr<TwinVqState> reference(new TwinVqState);
        ASSERT_EQ(TwinVqDec_Init(reference.get(), tc, Set("mpeg4-aac"), Set("mpeg4-twinvq")), 0);
        // The encoder is built from the reference state, so that state has to be initialised
        // first.
        TwinVqTestEncoder encoder(*reference, c.bytes);
        Decoder d;
        ASSERT_EQ(d.Start(RawConfig(7, c.rate, c.channels), AllSets()), 0);
        Mpeg4AudioConfig config = RawConfig(7, c.rate, c.channels);
        // The overlap holds 512 values for each channel and lives outside the frame loop, as do
        // the window records: each frame is joined to the one before it. Clearing them for each
        // frame would break the match from the second frame on.
        std::vector<int32_t> overlap(2 * 512, 0), work(2048);
        AacWindowRecord windows[2] = {};
        std::unique_ptr<TwinVqOutput> out(new TwinVqOutput);
        for (int f = 0; f < 4; ++f) {
            std::vector<double> target;
            for (int ch = 0; ch < c.channels; ++ch) {
                // Every frame and channel gets its own seed, so no two targets are alike and yet
                // each run repeats them: frame 1 uses 2 and 3.
                std::mt19937 random(f * 2 + ch);
                std::normal_distribution<double> gauss(0.0, 60.0);
                for (int k = 0; k < 1024; ++k) target.push_back(k < 900 ? gauss(random) / (1 + k / 200.0) : 0.0);
            }
            const std::vector<uint8_t> unit = encoder.Encode(target.data(), c.sequences[f]);
            TwinVqDec_DecodeFrame(reference.get(), unit.data(), static_cast<uint32_t>(unit.size()), out.get());
            std::vector<int16_t> expected(1024 * c.channels);
            for (int ch = 0; ch < c.channels; ++ch) {
                // A copy, because the filterbank works in place: x goes in as the spectrum and is
                // read as time samples below.
                std::vector<int32_t> x(out->spectrum[ch], out->spectrum[ch] + 1024);
                windows[ch].sequence = out->windowSequence;
                windows[ch].shape = out->windowShape;
                AacDec_Filterbank(&config, x.data(), &overlap[512 * ch], work.data(), &windows[ch], nullptr, ch);
                for (int n = 0; n < 1024; ++n) {
                    // Adding half of 8192 before the shift rounds to the nearest step: 12288,
                    // which is 1.5 steps, becomes 16384 >> 13 = 2. The sum is made in 64 bits
                    // because a value near the 32-bit limit would overflow; the next line then
                    // clips it.
                    const int64_t v = (static_cast<int64_t>(x[n]) + 4096) >> 13;
                    expected[n * c.channels + ch] = static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
                }
            }
            std::vector<int16_t> pcm;
            ASSERT_EQ(d.Decode(unit, &pcm), 0) << "frame " << f;
            EXPECT_EQ(d.info.channelsDecoded, c.channels);
            EXPECT_EQ(d.info.samplesPerChannel, 1024);
            EXPECT_EQ(d.info.sampleRate, c.rate);
            EXPECT_EQ(d.info.bytesConsumed, static_cast<int32_t>(unit.size()));
            EXPECT_EQ(pcm, expected) << "frame " << f;
            double energy = 0;
            for (int16_t v : pcm) energy += static_cast<double>(v) * v;
            // Guards against a match between two silent outputs.
            EXPECT_GT(energy, 0) << "frame " << f;
        }
    }
}

// ltp_data in a TwinVQ stream runs long-term prediction from the decoded
// history: two streams alike but for the bands marked used differ in the
// third frame's spectrum exactly on those bands, and a different lag
// predicts differently. Without the tool the spectra would be equal.
TEST(Mpeg4DecoderTwinVq, LongTermPredictionAddsToTheMarkedBands) {
    ASSERT_NE(Set("mpeg4-twinvq"), nullptr) << TestCodecTablesError("mpeg4-twinvq");
    const uint32_t rate = 16000;
    const TwinVqConfig tc{rate, 8, 1};
    std::unique_ptr<TwinVqState> initialised(new TwinVqState);
    ASSERT_EQ(TwinVqDec_Init(initialised.get(), tc, Set("mpeg4-aac"), Set("mpeg4-twinvq")), 0);
    const AacBandOffsets& bands = AacSetView().longBands[8];
    // Spectra of the three frames: each stream gets ltp_data in frame 2.
    auto decode = [&](int lag, bool evenUsed, std::vector<std::vector<int16_t>>* pcm) {
        // Each call starts with a fresh encoder and decoder and the same seeds, so the three runs
        // differ in nothing but the lag and the marked bands.
        TwinVqTestEncoder encoder(*initialised, 160);
        Decoder d;
        EXPECT_EQ(d.Start(RawConfig(7, rate, 1), AllSets()), 0);
        Captured seen;
        Mpeg4AudioHook hook{0, nullptr, 0, 0, Capture, &seen};
        for (int f = 0; f < 3; ++f) {
            std::vector<double> target(1024);
            std::mt19937 random(f);
            std::normal_distribution<double> gauss(0.0, 60.0);
            for (int k = 0; k < 1024; ++k) target[k] = k < 700 ? gauss(random) / (1 + k / 200.0) : 0.0;
            TwinVqLtp ltp{};
            // The first two frames go without ltp_data and build up the history that the third
            // predicts from. The data is present in the third frame of every run, also where no
            // band is marked.
            ltp.present = f == 2;
            ltp.lag = static_cast<uint16_t>(lag);
            ltp.coef = 6;
            // Marks bands 0, 2, 4 and so on up to 38. Bands from 40 on are never marked, which is
            // why the check below also tests b < 40.
            for (int b = 0; b < 40; ++b) ltp.longUsed[b] = evenUsed && b % 2 == 0;
            std::vector<int16_t> out;
            EXPECT_EQ(d.Decode(encoder.Encode(target.data(), 0, &ltp), &out, &hook), 0) << f;
            pcm->push_back(out);
        }
        return seen.data;
    };
    std::vector<std::vector<int16_t>> plainPcm, predictedPcm, otherPcm;
    const std::vector<int32_t> plain = decode(700, false, &plainPcm);
    const std::vector<int32_t> predicted = decode(700, true, &predictedPcm);
    const std::vector<int32_t> other = decode(300, true, &otherPcm);
    // Three frames were decoded but 1024 values remain, so the capture holds one frame's spectrum,
    // the last.
    ASSERT_EQ(plain.size(), 1024u);
    ASSERT_EQ(predicted.size(), 1024u);
    // The runs must agree up to the frame with the prediction; otherwise a difference in the third
    // spectrum could come from an unequal history.
    EXPECT_EQ(plainPcm[0], predictedPcm[0]);
    EXPECT_EQ(plainPcm[1], predictedPcm[1]);
    int usedBands = 0, changedBands = 0;
    for (int b = 0; b < bands.count; ++b) {
        double diff = 0;
        for (int k = bands.offsets[b]; k < bands.offsets[b + 1]; ++k) diff += std::fabs(double(predicted[k]) - plain[k]);
        if (b % 2 == 0 && b < 40) {
            ++usedBands;
            changedBands += diff > 0;
        } else {
            EXPECT_EQ(diff, 0) << "band " << b << " is not marked";
        }
    }
    // A quarter of the marked bands may come out unchanged: with 20 marked, at least 15 must
    // differ. The unmarked bands above get no such leeway.
    EXPECT_GE(changedBands, usedBands * 3 / 4) << changedBands << " of " << usedBands;
    EXPECT_NE(predicted, other) << "the lag is not used";
    EXPECT_NE(predictedPcm[2], plainPcm[2]);
}

TEST(Mpeg4DecoderTwinVq, InitRefusesWhatTheTwinVqDecoderCannotTake) {
    // The first two rows are refused for their configuration and the next two for a missing set,
    // each kind with its own code. TwinVQ needs the AAC set as well as its own. The last row must
    // be accepted, so a decoder that refused everything would fail.
    struct Case {
        const char* name;
        Mpeg4AudioConfig config;
        Mpeg4AudioTableSets sets;
        int result;
    } cases[] = {
        {"three channels", RawConfig(7, 16000, 3), AllSets(), 6},
        {"rate below 1000 Hz", RawConfig(7, 999, 1), AllSets(), 6},
        {"no mpeg4-twinvq", RawConfig(7, 16000, 1), Mpeg4AudioTableSets{Set("mpeg4-aac"), nullptr, nullptr, nullptr}, 9},
        {"no mpeg4-aac", RawConfig(7, 16000, 1), Mpeg4AudioTableSets{nullptr, nullptr, Set("mpeg4-twinvq"), nullptr}, 9},
        {"both", RawConfig(7, 16000, 2), AllSets(), 0},
    };
    for (const Case& c : cases) {
        Decoder d;
        EXPECT_EQ(d.Start(c.config, c.sets), c.result) << c.name;
    }
}

// A LOAS stream whose configuration changes to 8 kHz CELP: the decoder
// re-initialises with its CELP set and plays as a decoder started so.
TEST(Mpeg4DecoderCelp, ALoasConfigurationReinitialisesIntoCelp) {
    ASSERT_NE(Set("mpeg4-celp"), nullptr) << TestCodecTablesError("mpeg4-celp");
    const Mpeg4AudioConfig eight = CelpTestWriter::Config(8, 0, 0, 13);
    const CelpStream st = MakeCelpStream({eight}, 4, 31);
    Mpeg4AudioConfig sixteen = CelpTestWriter::Config(8, 0, 1, 3);
    sixteen.transportType = kMpeg4TransportLoas;
    // No set but CELP is given, and it is given once, at Start. The change of configuration has to
    // work with the sets kept from there.
    const Mpeg4AudioTableSets sets{nullptr, nullptr, nullptr, Set("mpeg4-celp")};
    Decoder loas, raw;
    ASSERT_EQ(loas.Start(sixteen, sets), 0);
    ASSERT_EQ(raw.Start(eight, sets), 0);
    for (const CelpTestWriter::Unit& u : st.units) {
        mpeg4_test::BitWriter w;
        // The configuration is spelled out again in every frame and must describe the same coding
        // as eight, which the raw decoder was started with. The raw decoder keeps its history
        // between frames, so later frames match only if a repeated configuration does not reset
        // the LOAS decoder.
        w.Put(0, 1).Put(0, 1);                            // useSameStreamMux, audioMuxVersion
        w.Put(1, 1).Put(0, 6).Put(0, 4).Put(0, 3);        // one program, layer and subframe
        w.Put(8, 5).Put(11, 4).Put(1, 4);                 // CELP, 8000 Hz, mono
        w.Put(1, 1).Put(0, 1).Put(0, 1).Put(0, 1);        // base layer, MPE, 8 kHz, no fine rate control
        w.Put(13, 5).Put(0, 2).Put(0, 1);                 // MPE_Configuration 13, no enhancement layers
        w.Put(0, 3).Put(0xFF, 8).Put(0, 1).Put(0, 1);     // frameLengthType 0, fullness, no other data, no CRC
        // The payload length is a run of 255s closed by a smaller byte: 300 is written as 255, 45.
        // The condition n >= 0 matters for exact multiples, where 255 has to be written as 255, 0.
        for (int n = static_cast<int>(u.bytes.size()); n >= 0; n -= 255) w.Put(n >= 255 ? 255 : n, 8);
        w.Append(u.bytes);
        // Bytes before the sync: the header search reads the configuration.
        std::vector<uint8_t> frame = {0, 0, 0, 0};
        const std::vector<uint8_t> loasFrame = mpeg4_test::LoasFrame(w);
        frame.insert(frame.end(), loasFrame.begin(), loasFrame.end());
        std::vector<int16_t> got, want;
        ASSERT_EQ(loas.Decode(frame, &got), 0);
        ASSERT_EQ(raw.Decode(u.bytes, &want), 0);
        EXPECT_EQ(loas.info.sampleRate, 8000);
        EXPECT_EQ(loas.info.samplesPerChannel, raw.info.samplesPerChannel);
        EXPECT_EQ(got, want);
    }
}

// Seeds of fuzz_mpeg4_decode from these writers; with LC_WRITE_FUZZ_SEEDS
// set to a folder they are written into it.
TEST(Mpeg4DecoderHookFuzzSeeds, StreamsDecodeThroughTheFuzzInput) {
    struct Seed {
        std::string name;
        std::vector<uint8_t> input;
        int frames;
    };
    std::vector<Seed> seeds;
    const SbrStream sbr = MakeSbrStream(false, 0);
    const SbrStream ps = MakeSbrStream(true, -3);
    // Type index 0 (LC), mono, 22050 Hz; bit 4 of byte 2 asks for PS output.
    seeds.push_back({"sbr_mono", DecodeInput(0, 1 << 2, kCoreIndex, sbr.withSbr), kFrames});
    // The third argument holds the rate index in its low bits and the stereo request above it: 7 |
    // 16 = 23.
    seeds.push_back({"sbr_ps_stereo", DecodeInput(0, 1 << 2, kCoreIndex | 1 << 4, ps.withSbr), kFrames});
    for (int channels : {1, 2}) {
        std::unique_ptr<TwinVqState> state(new TwinVqState);
        const uint32_t rate = channels == 1 ? 16000 : 22050;
        const int index = channels == 1 ? 8 : 7;
        ASSERT_EQ(TwinVqDec_Init(state.get(), TwinVqConfig{rate, static_cast<uint8_t>(index), static_cast<uint8_t>(channels)},
                                 Set("mpeg4-aac"), Set("mpeg4-twinvq")),
                  0);
        TwinVqTestEncoder encoder(*state, channels == 1 ? 128 : 300);
        std::vector<std::vector<uint8_t>> units;
        for (int f = 0; f < 3; ++f) {
            std::vector<double> target(1024 * channels);
            // The target holds 1024 lines for each channel, one channel after the other, so k %
            // 1024 is the line within its channel. Lines from 800 up are zero in both.
            for (size_t k = 0; k < target.size(); ++k) target[k] = (k % 1024) < 800 ? 30.0 * std::sin(0.7 * k + f) : 0.0;
            units.push_back(encoder.Encode(target.data(), f == 1 ? 2 : 0));
        }
        seeds.push_back({channels == 1 ? "twinvq_mono" : "twinvq_stereo_short",
                         DecodeInput(12, static_cast<uint8_t>(channels << 2), static_cast<uint8_t>(index), units), 3});
    }
    const char* folder = std::getenv("LC_WRITE_FUZZ_SEEDS");
    for (const Seed& s : seeds) {
        // Every seed is checked on each run, whether or not it is written: the fuzz input must
        // decode exactly as many frames as were packed into it.
        EXPECT_EQ(RunDecodeInput(s.input.data(), s.input.size()), s.frames) << s.name;
        if (!folder) continue;
        // The folder has to exist already, since opening a stream does not create it; a failed
        // open shows up in the check of good() below. Binary mode keeps the bytes from being
        // changed as line endings.
        std::ofstream file(std::string(folder) + "/" + s.name, std::ios::binary);
        file.write(reinterpret_cast<const char*>(s.input.data()), static_cast<std::streamsize>(s.input.size()));
        EXPECT_TRUE(file.good()) << s.name;
    }
}

}  // namespace
