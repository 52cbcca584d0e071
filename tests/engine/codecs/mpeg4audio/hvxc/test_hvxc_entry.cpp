// HVXC streams through the MPEG-4 audio decode entry: configurations,
// HVXC alone (types 9 and 25), ER Parametric with HVXC frames (PARAmode 0)
// and switched and mixed streams with HILN, and the fuzz seeds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "engine/codecs/mpeg4audio/hvxc/hvxc_decoder.h"
#include "engine/codecs/mpeg4audio/mpeg4_decoder.h"
#include "tests/engine/codecs/mpeg4audio/hiln/parametric_fuzz_input.h"
#include "tests/engine/codecs/mpeg4audio/hvxc/hvxc_case_sets.h"
#include "tests/support/codec_test_tables.h"
#include "tests/support/hiln_test_writer.h"
#include "tests/support/hvxc_test_writer.h"

namespace {

using hvxc_test::Fields;

Mpeg4AudioConfig HvxcConfig(int type, int rateMode = 0) {
    Mpeg4AudioConfig c{};
    c.objectType = static_cast<uint8_t>(type);
    c.sampleRate = 8000;
    c.channelConfig = 1;
    c.maxOutputChannels = 1;
    c.isBaseLayer = 1;
    c.hvxc.hvxcRateMode = static_cast<uint8_t>(rateMode);
    c.para.paraMode = 0;
    return c;
}

class Entry {
public:
    // hvxcSet null: no mpeg4-hvxc set.
    Entry(const Mpeg4AudioConfig& c, const CodecTableSet* hvxcSet)
        : state_(Mpeg4AudioDec_GetStateSize() / 8 + 2), scratch_(Mpeg4AudioDec_GetScratchSize() / 8 + 2) {
        Mpeg4AudioTableSets sets{};
        sets.hvxc = hvxcSet;
        init_ = Mpeg4AudioDec_InitWithSets(State(), &c, sizeof c, 1, sets);
    }
    int init() const { return init_; }
    // Appends the unit's samples; returns the count (-result on an error).
    int Decode(const std::vector<uint8_t>& unit, std::vector<double>& out, std::vector<int32_t> offsets = {},
               int32_t speed = 0, int32_t pitch = 0) {
        std::vector<uint8_t> pcm(2 * 20480);
        Mpeg4AudioHook hook{};
        hook.layerCount = static_cast<int32_t>(offsets.size());
        hook.layerOffsets = offsets.empty() ? nullptr : offsets.data();
        hook.speedPercent = speed;
        hook.pitchPercent = pitch;
        Mpeg4AudioFrameInfo info{};
        const int r = Mpeg4AudioDec_DecodeFrame(State(), scratch_.data(), &hook, unit.data(),
                                                static_cast<uint32_t>(unit.size()), pcm.data(),
                                                static_cast<uint32_t>(pcm.size()), &info);
        if (r != 0) return -r;
        const int16_t* s = reinterpret_cast<const int16_t*>(pcm.data());
        for (int i = 0; i < info.samplesPerChannel; ++i) out.push_back(s[i]);
        return info.samplesPerChannel;
    }

private:
    Mpeg4AudioDecState* State() { return reinterpret_cast<Mpeg4AudioDecState*>(state_.data()); }
    std::vector<uint64_t> state_, scratch_;
    int init_ = -1;
};

Fields Voiced(int lag) {
    Fields f;
    f.lsp1 = 5;
    f.vuv = 3;
    f.pitch = lag - 20;
    f.shape1 = 3, f.shape2 = 1, f.gain = 16;
    return f;
}

std::vector<uint8_t> Bytes(const hvxc_test::BitWriter& w) {
    std::vector<uint8_t> f = w.Frame();
    f.resize((w.bits() + 7) / 8);
    return f;
}

double Fundamental(const std::vector<double>& x, size_t from) {
    std::vector<double> y(x.begin() + from, x.end());
    const int n = static_cast<int>(y.size());
    double e = 0;
    for (double v : y) e += v * v;
    std::vector<double> r(302, 0.0);
    for (int L = 10; L <= 301; ++L) {
        double acc = 0;
        for (int i = 0; i + L < n; ++i) acc += y[i] * y[i + L];
        r[L] = acc / e * n / (n - L);
    }
    double best = 0;
    for (int L = 11; L < 300; ++L) best = std::max(best, r[L]);
    for (int L = 11; L < 300; ++L)
        if (r[L] >= 0.9 * best && r[L] >= r[L - 1] && r[L] >= r[L + 1])
            return 8000.0 / (L + 0.5 * (r[L - 1] - r[L + 1]) / (r[L - 1] - 2 * r[L] + r[L + 1]));
    return 0;
}

double Rms(const std::vector<double>& x, size_t from, size_t to) {
    double e = 0;
    for (size_t i = from; i < to; ++i) e += x[i] * x[i];
    return std::sqrt(e / (to - from));
}

class HvxcEntry : public HvxcSetTest {};
HVXC_SET_CASES(HvxcEntry);

TEST_P(HvxcEntry, InitNeedsTheSetAndEightKilohertzMono) {
    struct Case {
        const char* what;
        std::function<void(Mpeg4AudioConfig&)> change;
        bool withSet;
        int expected;
    };
    const Case cases[] = {
        {"HVXC", [](Mpeg4AudioConfig&) {}, true, 0},
        {"HVXC without the set", [](Mpeg4AudioConfig&) {}, false, 9},
        {"ER HVXC", [](Mpeg4AudioConfig& c) { c.objectType = 25; }, true, 0},
        {"16 kHz", [](Mpeg4AudioConfig& c) { c.sampleRate = 16000; }, true, 6},
        {"stereo", [](Mpeg4AudioConfig& c) { c.channelConfig = 2; }, true, 6},
        {"PARAmode 0", [](Mpeg4AudioConfig& c) { c.objectType = 27; }, true, 0},
        {"PARAmode 0 without the set", [](Mpeg4AudioConfig& c) { c.objectType = 27; }, false, 9},
    };
    for (const Case& k : cases) {
        Mpeg4AudioConfig c = HvxcConfig(9);
        k.change(c);
        EXPECT_EQ(Entry(c, k.withSet ? set_ : nullptr).init(), k.expected) << k.what;
    }
}

TEST_P(HvxcEntry, HvxcStreamsSoundAtTheirLag) {
    struct Case {
        int type, rateMode, lag;
    };
    for (const Case& k : {Case{9, 0, 40}, Case{9, 1, 64}, Case{27, 0, 90}, Case{27, 1, 50}}) {
        Entry d(HvxcConfig(k.type, k.rateMode), set_);
        ASSERT_EQ(d.init(), 0);
        const std::vector<uint8_t> unit = Bytes(hvxc_test::Fixed(Voiced(k.lag), k.rateMode == 1));
        std::vector<double> out;
        for (int i = 0; i < 40; ++i) ASSERT_EQ(d.Decode(unit, out), 160);
        EXPECT_NEAR(Fundamental(out, 1600), 8000.0 / k.lag, 80.0 / k.lag) << k.type << " " << k.rateMode;
    }
}

TEST_P(HvxcEntry, A2kStreamWithLongUnitsTurnsTo4kFrames) {
    // 48 bits: a 4 kbit/s frame's 80 bits cut; the stream latches 4 kbit/s.
    Entry latched(HvxcConfig(9), set_), plain(HvxcConfig(9), set_);
    const Fields f = Voiced(60);
    std::vector<uint8_t> four = Bytes(hvxc_test::Fixed(f, true)), two = Bytes(hvxc_test::Fixed(f, false));
    std::vector<double> a, b;
    ASSERT_EQ(latched.Decode(std::vector<uint8_t>(four.begin(), four.begin() + 6), a), 160);
    ASSERT_EQ(plain.Decode(two, b), 160);
    for (int i = 0; i < 10; ++i) latched.Decode(two, a), plain.Decode(two, b);
    EXPECT_NE(a, b);
}

TEST_P(HvxcEntry, ErClassesInLayersDecodeAsOneUnit) {
    // Type 25 with extensionFlag: the frame in class order, whole (epConfig
    // 0) or one class per layer (epConfig 1).
    struct Case {
        int rateMode, vuv;
        std::vector<int> sizes;
    };
    for (const Case& k : {Case{0, 3, {22, 4, 4, 10}}, Case{1, 2, {33, 22, 4, 4, 17}}, Case{0, 0, {22, 4, 4, 10}}}) {
        std::vector<std::vector<double>> outs;
        for (int ep : {0, 1}) {
            Mpeg4AudioConfig c = HvxcConfig(25, k.rateMode);
            c.epConfig = static_cast<uint8_t>(ep);
            c.hvxc.hvxcExtensionFlag = 1;
            Entry d(c, set_);
            ASSERT_EQ(d.init(), 0);
            std::vector<double> out;
            uint64_t x = 0x9E3779B97F4A7C15ull;
            for (int i = 0; i < 12; ++i) {
                std::vector<uint8_t> frame(10);
                for (uint8_t& b : frame) x ^= x << 13, x ^= x >> 7, x ^= x << 17, b = static_cast<uint8_t>(x);
                frame[0] = static_cast<uint8_t>((frame[0] & 0x3f) | (k.vuv << 6));
                int total = 0;
                for (int n : k.sizes) total += n;
                frame.resize((total + 7) / 8);
                if (total % 8) frame.back() &= static_cast<uint8_t>(0xff << (8 - total % 8));
                if (ep == 0) {
                    ASSERT_EQ(d.Decode(frame, out), 160);
                    continue;
                }
                const auto layers = hvxc_test::Classes(frame, k.sizes);
                std::vector<uint8_t> unit;
                std::vector<int32_t> offsets;
                for (size_t l = 0; l < layers.size(); ++l) {
                    if (l) offsets.push_back(static_cast<int32_t>(unit.size()));
                    unit.insert(unit.end(), layers[l].begin(), layers[l].end());
                }
                ASSERT_EQ(d.Decode(unit, out, offsets), 160);
            }
            outs.push_back(out);
        }
        EXPECT_EQ(outs[0], outs[1]) << "classes " << k.sizes.size();
    }
}

// Prefixes bits to a unit.
std::vector<uint8_t> Prefixed(uint32_t bits, int n, const std::vector<uint8_t>& unit, int unitBits) {
    hvxc_test::BitWriter w;
    w.Put(bits, n);
    for (int i = 0; i < unitBits; ++i) w.Put((unit[i / 8] >> (7 - i % 8)) & 1, 1);
    std::vector<uint8_t> f = w.Frame();
    f.resize((w.bits() + 7) / 8);
    return f;
}

// ER Parametric with the HILN fields of hc in PARAmode mode.
Mpeg4AudioConfig ParametricConfig(const hiln_test::Config& hc, int mode) {
    Mpeg4AudioConfig c = hc.Audio();
    c.objectType = 27;
    c.para.paraMode = static_cast<uint8_t>(mode);
    return c;
}

TEST_P(HvxcEntry, SwitchedAndMixedStreamsCarryBothDecoders) {
    hiln_test::Config hc;
    hc.frameLength = 320;
    hiln_test::Writer hw(hc);
    hiln_test::Frame tone;
    tone.base.lines.push_back({400, 12});
    const hiln_test::Unit first = hw.Write(tone);
    hiln_test::Frame cont;
    cont.base.cont.push_back({0});
    const hiln_test::Unit next = hw.Write(cont);
    const std::vector<uint8_t> speech = Bytes(hvxc_test::Fixed(Voiced(50), false));
    std::vector<uint8_t> two = speech;
    {
        hvxc_test::BitWriter w;
        for (int f = 0; f < 2; ++f)
            for (int i = 0; i < 40; ++i) w.Put((speech[i / 8] >> (7 - i % 8)) & 1, 1);
        two = w.Frame();
        two.resize(10);
    }
    for (int mode : {2, 3}) {
        Entry d(ParametricConfig(hc, mode), set_);
        ASSERT_EQ(d.init(), 0) << mode;
        std::vector<double> out;
        // HVXC units, then HILN units.
        for (int i = 0; i < 20; ++i) {
            const int n = d.Decode(Prefixed(0, mode == 2 ? 1 : 2, two, 80), out);
            ASSERT_EQ(n, 320) << mode;
        }
        const size_t hilnFrom = out.size();
        for (int i = 0; i < 20; ++i) {
            const hiln_test::Unit& u = i ? next : first;
            const int bits = static_cast<int>(u.bytes.size()) * 8;
            const int n = d.Decode(Prefixed(mode == 2 ? 1 : 3, mode == 2 ? 1 : 2, u.bytes, bits), out);
            ASSERT_EQ(n, 320) << mode;
        }
        const double speechLevel = Rms(out, 1600, hilnFrom - 320);
        const double toneLevel = Rms(out, hilnFrom + 1600, out.size());
        std::printf("PARAmode %d: speech rms %.1f, tone rms %.1f\n", mode, speechLevel, toneLevel);
        EXPECT_GT(speechLevel, 30.0) << mode;
        EXPECT_GT(toneLevel, 30.0) << mode;
        EXPECT_NEAR(Fundamental(std::vector<double>(out.begin(), out.begin() + hilnFrom - 320), 1600), 160.0, 1.6)
            << mode;
    }
}

// Low-delay synthesis, chosen in the configuration record: its output
// leads the normal-delay output by 20 samples, and is otherwise the same
// speech (its fundamental and level).
TEST_P(HvxcEntry, LowDelaySynthesisLeadsBy20Samples) {
    std::vector<std::vector<uint8_t>> units;
    // One lag (the phases then advance alike in both modes), levels and
    // envelopes changing every frame, unvoiced frames between.
    for (int i = 0; i < 60; ++i) {
        Fields f = Voiced(64);
        f.gain = 6 + (i * 7) % 20;
        f.shape1 = i % 16;
        if (i % 7 == 3) f.vuv = 0, f.noiseGain[0] = f.noiseGain[1] = 12, f.noiseShape[0] = i % 40;
        units.push_back(Bytes(hvxc_test::Fixed(f, false)));
    }
    for (int i = 0; i < 30; ++i) units.push_back(Bytes(hvxc_test::Fixed(Voiced(64), false)));
    std::vector<double> outs[2];
    for (int low : {0, 1}) {
        Mpeg4AudioConfig c = HvxcConfig(9);
        c.hvxc.hvxcLowDelay = static_cast<uint8_t>(low);
        Entry d(c, set_);
        ASSERT_EQ(d.init(), 0);
        for (const auto& u : units) ASSERT_EQ(d.Decode(u, outs[low]), 160);
    }
    const std::vector<double>& normal = outs[0];
    const std::vector<double>& low = outs[1];
    ASSERT_NE(normal, low);
    // Normalised correlation of low[n] with normal[n + d] over the varying
    // part: the best d is the lead.
    int best = -100;
    double bestR = -1;
    for (int d = -60; d <= 60; ++d) {
        double xy = 0, xx = 0, yy = 0;
        for (size_t n = 320; n < 60 * 160; ++n) {
            const double x = low[n], y = normal[n + d];
            xy += x * y, xx += x * x, yy += y * y;
        }
        const double r = xy / std::sqrt(xx * yy);
        if (r > bestR) bestR = r, best = d;
    }
    std::printf("low delay leads by %d samples (correlation %.3f)\n", best, bestR);
    EXPECT_EQ(best, 20);
    EXPECT_GT(bestR, 0.9);
    // The steady voiced tail: same fundamental, level within 1 dB.
    const size_t from = 62 * 160, to = 90 * 160;
    EXPECT_NEAR(Fundamental(std::vector<double>(low.begin() + from, low.begin() + to), 0), 125.0, 1.25);
    EXPECT_NEAR(20 * std::log10(Rms(low, from, to) / Rms(normal, from, to)), 0.0, 1.0);
}

// The HVXC decoder alone on the test set, fed what the switched and mixed
// paths feed theirs: data frames at rate 0, frames without data at rate 3.
std::vector<double> HvxcAlone(const CodecTableSet* set, const std::vector<std::pair<std::vector<uint8_t>, int>>& frames) {
    HvxcTables t;
    EXPECT_TRUE(HvxcTables_From(set, &t));
    auto state = std::make_unique<HvxcDecState>();
    int64_t seed = 1;
    HvxcDec_Init(state.get(), t, &seed, 0, 0, 0, 0, 1, 0);
    std::vector<double> out;
    float buf[kHvxcMaxOut];
    for (const auto& [bytes, rate] : frames) {
        uint8_t f[10] = {};
        std::copy(bytes.begin(), bytes.begin() + std::min<size_t>(10, bytes.size()), f);
        const int n = HvxcDec_DecodeFrame(state.get(), f, buf, rate, 1.0f, 1.0f);
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

// Switched and mixed streams of 40 ms units (HILN frames of 320 samples):
// HVXC units, then HILN units with a tone, then HVXC again. HVXC adds into
// the output halfFrame - 80 = 80 samples late, HILN halfFrame - 160 = 0:
// the output is the two decoders alone, HVXC shifted by 80, within the
// rounding of the sum. HVXC's first block is silent, so its speech starts
// at sample 240; the tone starts with its first unit.
TEST_P(HvxcEntry, SwitchedAndMixedStreamsLineTheDecodersUpAtTheirDelays) {
    hiln_test::Config hc;
    hc.frameLength = 320;
    hiln_test::Writer hw(hc);
    std::vector<hiln_test::Unit> tone;
    for (int i = 0; i < 6; ++i) {
        hiln_test::Frame f;
        f.phase = true;
        if (i == 0) {
            f.base.lines.push_back({400, 12, 0, 5});
        } else {
            f.base.cont.push_back({0});
        }
        tone.push_back(hw.Write(f));
    }
    const int kLead = 6, kTone = 6, kTail = 4;  // units
    std::vector<std::vector<uint8_t>> speech;  // one 40-bit frame each
    for (int i = 0; i < 2 * (kLead + kTail); ++i) speech.push_back(Bytes(hvxc_test::Fixed(Voiced(40 + 3 * i), false)));
    auto twoFrames = [&](int first) {
        hvxc_test::BitWriter w;
        for (int f = first; f < first + 2; ++f)
            for (int i = 0; i < 40; ++i) w.Put((speech[f][i / 8] >> (7 - i % 8)) & 1, 1);
        return Bytes(w);
    };

    // The decoders alone.
    std::vector<std::pair<std::vector<uint8_t>, int>> hvxcFrames;
    for (int i = 0; i < 2 * kLead; ++i) hvxcFrames.push_back({speech[i], 0});
    for (int i = 0; i < 2 * kTone; ++i) hvxcFrames.push_back({{}, 3});
    for (int i = 0; i < 2 * kTail; ++i) hvxcFrames.push_back({speech[2 * kLead + i], 0});
    const std::vector<double> hvxc = HvxcAlone(set_, hvxcFrames);
    Entry hilnOnly(hc.Audio(), set_);
    ASSERT_EQ(hilnOnly.init(), 0);
    std::vector<double> hiln;
    const std::vector<uint8_t> empty(40, 0);  // a frame without lines
    for (int i = 0; i < kLead; ++i) ASSERT_EQ(hilnOnly.Decode(empty, hiln), 320);
    for (const hiln_test::Unit& u : tone) ASSERT_EQ(hilnOnly.Decode(u.bytes, hiln), 320);
    for (int i = 0; i < kTail; ++i) ASSERT_EQ(hilnOnly.Decode(empty, hiln), 320);
    ASSERT_EQ(hvxc.size(), hiln.size());
    // The tone's part: nothing before its first unit (sample 6 x 320), its
    // fade-in (a raised cosine over the block) under way within 40 samples.
    size_t toneFrom = 0;
    while (toneFrom < hiln.size() && std::fabs(hiln[toneFrom]) < 1) ++toneFrom;
    EXPECT_GE(toneFrom, 6u * 320);
    EXPECT_LT(toneFrom, 6u * 320 + 40);

    for (int mode : {2, 3}) {
        Entry d(ParametricConfig(hc, mode), set_);
        ASSERT_EQ(d.init(), 0) << mode;
        const int flagBits = mode == 2 ? 1 : 2;
        const uint32_t hvxcUnit = 0, hilnUnit = mode == 2 ? 1 : 3;
        std::vector<double> out;
        for (int i = 0; i < kLead; ++i) ASSERT_EQ(d.Decode(Prefixed(hvxcUnit, flagBits, twoFrames(2 * i), 80), out), 320);
        for (const hiln_test::Unit& u : tone)
            ASSERT_EQ(d.Decode(Prefixed(hilnUnit, flagBits, u.bytes, static_cast<int>(u.bytes.size()) * 8), out), 320);
        for (int i = 0; i < kTail; ++i)
            ASSERT_EQ(d.Decode(Prefixed(hvxcUnit, flagBits, twoFrames(2 * (kLead + i)), 80), out), 320);
        ASSERT_EQ(out.size(), hiln.size());

        // Each offset tried: only 80 explains the output.
        auto worst = [&](int shift) {
            double e = 0;
            for (size_t n = 0; n < out.size(); ++n) {
                const double v = n >= static_cast<size_t>(shift) ? hvxc[n - shift] : 0.0;
                e = std::max(e, std::fabs(out[n] - (v + hiln[n])));
            }
            return e;
        };
        EXPECT_LE(worst(80), 1.0) << mode;
        for (int shift : {0, 60, 79, 81, 100, 160}) EXPECT_GT(worst(shift), 100.0) << mode << " shift " << shift;

        // Onsets: silence until sample 240, speech within a pitch period
        // after.
        size_t first = 0;
        while (first < out.size() && std::fabs(out[first]) < 50) ++first;
        for (size_t n = 0; n < 240; ++n) ASSERT_EQ(out[n], 0.0) << mode << " sample " << n;
        EXPECT_LT(first, 240u + 40) << mode;
        std::printf("PARAmode %d: speech from sample %zu (expected 240 + a pitch period)\n", mode, first);
    }
}

// At speed 0.2 a unit's two HVXC frames give 1600 samples, more than a
// HILN frame of 160 samples makes room for (800 at that speed): switched
// units give all 1600, mixed units the HILN count, with no write outside
// the buffers (AddressSanitizer) and the speech at its pitch.
TEST_P(HvxcEntry, SwitchedAndMixedUnitsAtTheLowestSpeed) {
    struct Case {
        int mode, hilnFrame, samples;
    };
    std::vector<uint8_t> two;
    {
        const std::vector<uint8_t> speech = Bytes(hvxc_test::Fixed(Voiced(50), false));
        hvxc_test::BitWriter w;
        for (int f = 0; f < 2; ++f)
            for (int i = 0; i < 40; ++i) w.Put((speech[i / 8] >> (7 - i % 8)) & 1, 1);
        two = Bytes(w);
    }
    for (const Case& k : {Case{2, 160, 1600}, Case{2, 320, 1600}, Case{3, 160, 800}, Case{3, 320, 1600}}) {
        hiln_test::Config hc;
        hc.frameLength = k.hilnFrame;
        Entry d(ParametricConfig(hc, k.mode), set_);
        ASSERT_EQ(d.init(), 0);
        std::vector<double> out;
        // Mixed mode's time position starts at 0: its first unit counts six
        // HVXC blocks (HILN at speed 1/3), the later ones ten.
        const int firstUnit = k.mode == 2 ? k.samples : 3 * k.hilnFrame;
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(d.Decode(Prefixed(0, k.mode == 2 ? 1 : 2, two, 80), out, {}, 20), i ? k.samples : firstUnit)
                << k.mode << " " << k.hilnFrame << " unit " << i;
        if (k.samples == 1600)
            EXPECT_NEAR(Fundamental(out, 3200), 160.0, 1.6) << k.mode << " " << k.hilnFrame;
    }
}

// The HVXC seeds of fuzz_parametric_decode; with LC_WRITE_FUZZ_SEEDS set
// to a folder they are written into it.
#ifndef LC_HVXC_STANDARD_SET  // set-independent
TEST(HvxcFuzzSeeds, WriterStreamsRunThroughTheFuzzInput) {
    struct Seed {
        std::string name;
        std::vector<uint8_t> header;
        std::vector<std::vector<uint8_t>> units;
        std::vector<std::vector<int32_t>> offsets;
    };
    std::vector<Seed> seeds;
    const std::vector<uint8_t> v2 = Bytes(hvxc_test::Fixed(Voiced(50), false));
    const std::vector<uint8_t> v4 = Bytes(hvxc_test::Fixed(Voiced(70), true));
    Fields u = Voiced(0);
    u.vuv = 0, u.noiseGain[0] = u.noiseGain[1] = 12, u.noiseShape[1] = 9;
    const std::vector<uint8_t> u2 = Bytes(hvxc_test::Fixed(u, false));
    // byte 0: type 26, PARAmode 0 (HVXC alone with byte 4 bit 5) or type 27.
    seeds.push_back({"hvxc_2k", {0x00, 16, 0x2B, 72, 0x20}, {v2, u2, v2, u2}, {{}, {}, {}, {}}});
    seeds.push_back({"hvxc_4k", {0x00, 16, 0x2B, 72, 0x22}, {v4, v4}, {{}, {}}});
    // Low delay, and low delay with the option bits 0b0101 (byte 3).
    seeds.push_back({"hvxc_low_delay", {0x00, 16, 0x2B, 72, 0x60}, {v2, u2, v2, v2}, {{}, {}, {}, {}}});
    seeds.push_back({"hvxc_low_delay_options", {0x00, 16, 0x2B, 0x05, 0xE0}, {v2, u2, v2}, {{}, {}, {}}});
    Fields bg;
    bg.vuv = 1;
    seeds.push_back({"hvxc_variable", {0x01, 16, 0x2B, 72, 0x01}, {Bytes(hvxc_test::Variable(Voiced(40), false)),
                                                                   Bytes(hvxc_test::Variable(bg, false))},
                     {{}, {}}});
    seeds.push_back({"hvxc_switched", {0x05, 16, 0x2B, 72, 0x00},
                     {Prefixed(0, 1, [&] {
                          std::vector<uint8_t> t = v2;
                          t.insert(t.end(), v2.begin(), v2.end());
                          return t;
                      }(), 80)},
                     {{}}});
    seeds.push_back({"hvxc_mixed", {0x07, 16, 0x2B, 72, 0x00}, {Prefixed(2, 2, v2, 40)}, {{}}});
    const char* folder = std::getenv("LC_WRITE_FUZZ_SEEDS");
    for (const Seed& s : seeds) {
        const std::vector<uint8_t> input = hiln_test::ParametricInput(s.header, s.units, s.offsets);
        EXPECT_EQ(hiln_test::RunParametricInput(input.data(), input.size()), static_cast<int>(s.units.size())) << s.name;
        if (folder) {
            const std::string dir = std::string(folder) + "/fuzz_parametric_decode";
            mkdir(dir.c_str(), 0755);
            std::ofstream(dir + "/" + s.name, std::ios::binary)
                .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
        }
    }
}
#endif

}  // namespace
