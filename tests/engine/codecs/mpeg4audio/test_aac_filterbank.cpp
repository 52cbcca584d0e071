// The fixed-point filterbank against double-precision references written
// straight from the definitions: the type-IV transform, the IMDCT with the
// windows of each window sequence and shape, overlap-add, the LD windows,
// and the LTP history.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "engine/codecs/mpeg4audio/aac_filterbank.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Running sums for one comparison: Add takes the reference value first, since only that one counts
// as signal.
struct Snr {
    double signal = 0, noise = 0, maxError = 0;
    void Add(double want, double got) {
        signal += want * want;
        noise += (want - got) * (want - got);
        maxError = std::fmax(maxError, std::fabs(want - got));
    }
    // An exact match has no noise and would divide by zero, so it reports 999 dB and passes any
    // threshold. A zero reference with a nonzero result gives minus infinity and fails.
    double Db() const { return noise == 0 ? 999.0 : 10.0 * std::log10(signal / noise); }
};

// Draws n values from the caller's generator, both ends of the range included. The generator
// advances with each call, so adding or reordering calls changes the later spectra, and with them
// the digests in the bit-exact tests.
std::vector<int32_t> RandomSpectrum(std::mt19937& rng, int n, int32_t amplitude) {
    std::uniform_int_distribution<int32_t> d(-amplitude, amplitude);
    std::vector<int32_t> x(n);
    for (auto& v : x) v = d(rng);
    return x;
}

TEST(AacTransformCore, MatchesTheTypeFourTransformAtEverySize) {
    std::mt19937 rng(52);
    for (int code : {kAacSize1024, kAacSize512, kAacSize480, kAacSize256, kAacSize128, kAacSize32}) {
        const int n = AacDec_TransformLength(code);
        for (int trial = 0; trial < 3; ++trial) {
            std::vector<int32_t> x = RandomSpectrum(rng, n, 1 << 18);
            // The random values are overwritten but still drawn. One cosine of amplitude 2^28
            // keeps the output within int32, even after the 16/15 gain of the 480 size.
            if (trial == 2) {  // one bin at a level that gives full-scale output
                std::fill(x.begin(), x.end(), 0);
                x[n / 3] = 1 << 28;
            }
            // The transform works in place, so x stays untouched as input for the reference sum.
            std::vector<int32_t> data = x, work(n);
            ASSERT_EQ(AacDec_TransformCore(data.data(), work.data(), code), n);
            // The 480 size is expected to come out at the level of the 512 size: 512 / 480 = 16 /
            // 15.
            const double scale = code == kAacSize480 ? 16.0 / 15.0 : 1.0;
            Snr snr;
            for (int i = 0; i < n; ++i) {
                double u = 0;
                for (int k = 0; k < n; ++k) u += x[k] * std::cos(kPi * (i + 0.5) * (k + 0.5) / n);
                snr.Add(u * scale, data[i]);
            }
            std::printf("transform %4d trial %d: SNR %.1f dB, max error %.0f\n", n, trial, snr.Db(), snr.maxError);
            // 80 dB means the error energy is below 1e-8 of the signal energy, an rms error of one
            // part in 10000.
            EXPECT_GT(snr.Db(), 80.0) << n << " trial " << trial;
        }
    }
    // The buffer holds 4 values where the smallest size needs 32, so a rejected call has to return
    // 0 before it reads or writes any data.
    int32_t dummy[4] = {};
    EXPECT_EQ(AacDec_TransformCore(dummy, dummy, 5), 0);
    EXPECT_EQ(AacDec_TransformCore(nullptr, dummy, kAacSize32), 0);
}

TEST(AacWindowTables, PresentTablesHoldTheWindowsRotations) {
    // A table covers half of a slope: entries is half the slope length, so size 1024 has 512. The
    // alpha applies to shape 1 only and must agree with ReferenceBank::Alpha.
    struct Case { int shape, code, entries; double alpha; };
    const Case cases[] = {
        {0, kAacSize1024, 512, 0}, {0, kAacSize512, 256, 0}, {0, kAacSize480, 240, 0}, {0, kAacSize256, 128, 0},
        {0, kAacSize128, 64, 0},   {0, kAacSize32, 16, 0},   {1, kAacSize1024, 512, 4}, {1, kAacSize256, 128, 4},
        {1, kAacSize128, 64, 6},   {1, kAacSize32, 16, 6},
    };
    for (const Case& c : cases) {
        int entries = -1;
        const AacRotation* table = AacDec_WindowTable(c.shape, c.code, &entries);
        ASSERT_NE(table, nullptr) << c.shape << "/" << c.code;
        ASSERT_EQ(entries, c.entries);
        const int halfLength = 2 * entries;
        for (int n = 0; n < entries; ++n) {
            const double w = AacDec_WindowValue(c.shape, halfLength, c.alpha, n);
            // Entry n serves two window samples, n and its mirror halfLength - 1 - n. Their
            // squares add up to 1, so they are the sine and cosine of one angle, and half the
            // slope is enough to describe it all.
            const double mirror = AacDec_WindowValue(c.shape, halfLength, c.alpha, halfLength - 1 - n);
            ASSERT_NEAR(w * w + mirror * mirror, 1.0, 1e-12) << "power complementary";
            if (n > 0) {
                ASSERT_GT(w, AacDec_WindowValue(c.shape, halfLength, c.alpha, n - 1));
            }
            // s is the sine of the angle and t the tangent of half of it, both scaled by 65536.
            // For the sine slope of 32, entry 15 has w near 0.6895, so s is 45190. The tolerance
            // is half a unit of rounding plus a little slack.
            ASSERT_NEAR(table[n].s, w * 65536.0, 0.51);
            ASSERT_NEAR(table[n].t, std::tan(std::atan2(w, mirror) / 2) * 65536.0, 0.51);
        }
    }
    // The sine shape is the closed form; the KBD window with a larger alpha
    // starts lower.
    EXPECT_DOUBLE_EQ(AacDec_WindowValue(0, 1024, 0, 0), std::sin(kPi * 0.5 / 2048));
    EXPECT_LT(AacDec_WindowValue(1, 128, 6, 3), AacDec_WindowValue(1, 128, 4, 3));
    // LD low-overlap slopes, none for KBD at LD sizes.
    int entries = 0;
    // At the two LD sizes shape 1 has a slope of only a quarter of the frame, as in LdRise: 512 /
    // 4 = 128 samples, so 64 entries, and 480 / 4 = 120, so 60.
    EXPECT_NE(AacDec_WindowTable(1, kAacSize512, &entries), nullptr);
    EXPECT_EQ(entries, 64);
    EXPECT_NE(AacDec_WindowTable(1, kAacSize480, &entries), nullptr);
    EXPECT_EQ(entries, 60);
    // An unknown shape gives null and also resets the count; entries still held 60 from the call
    // above.
    EXPECT_EQ(AacDec_WindowTable(2, kAacSize128, &entries), nullptr);
    EXPECT_EQ(entries, 0);
}

// Double-precision filterbank from the definitions: IMDCT of length 2N with
// its phase offset, the window of the frame's sequence (left slope from the
// previous shape), overlap-add with the previous frame's windowed tail.
struct ReferenceBank {
    int n;
    bool lowDelay;
    // Second half of the last windowed frame, n values. It starts at zero, so the first output
    // frame has only its own rising half.
    std::vector<double> tail;
    explicit ReferenceBank(int frameLength, bool ld) : n(frameLength), lowDelay(ld), tail(frameLength, 0.0) {}

    // Direct sum with no scaling, giving 2 * coefs samples. For 1024 coefficients the phase offset
    // n0 is (1024 + 1) / 2 = 512.5.
    static std::vector<double> Imdct(const int32_t* spec, int coefs) {
        const int len = 2 * coefs;
        const double n0 = (len / 2.0 + 1.0) / 2.0;
        std::vector<double> y(len);
        for (int i = 0; i < len; ++i) {
            double s = 0;
            for (int k = 0; k < coefs; ++k) s += spec[k] * std::cos(2.0 * kPi / len * (i + n0) * (k + 0.5));
            y[i] = s;
        }
        return y;
    }
    static double Alpha(int halfLength) { return halfLength >= 256 ? 4.0 : 6.0; }
    // Callers get a falling slope by passing the mirrored index, halfLength - 1 - i.
    static double Rise(int shape, int halfLength, int i) {
        return AacDec_WindowValue(shape, halfLength, Alpha(halfLength), i);
    }
    // Rising half of an LD window of N coefficients.
    double LdRise(int shape, int i) const {
        if (shape == 0) return Rise(0, n, i);
        const int zeros = 3 * n / 8, slope = n / 4;
        if (i < zeros) return 0.0;
        if (i < zeros + slope) return AacDec_WindowValue(0, slope, 0, i - zeros);
        return 1.0;
    }

    // Returns n output samples and replaces the tail, so frames must be passed in stream order.
    // The low-delay path ignores the sequence; the other paths use fixed sizes of 1024 and 128 and
    // need n = 1024.
    std::vector<double> Frame(const int32_t* spec, int sequence, int prevShape, int shape) {
        std::vector<double> z(2 * n, 0.0);
        if (lowDelay) {
            std::vector<double> y = Imdct(spec, n);
            // 480-sample frames carry the level of 512-sample ones.
            if (n == 480) {
                for (double& v : y) v *= 16.0 / 15.0;
            }
            for (int i = 0; i < n; ++i) {
                z[i] = y[i] * LdRise(prevShape, i);
                z[n + i] = y[n + i] * LdRise(shape, n - 1 - i);
            }
        } else if (sequence == kAacEightShort) {
            // Eight windows of 256 samples start 128 apart from 448, so the last ends at 1599 and
            // both outer 448-sample stretches stay zero. Neighbours overlap by half, hence the +=
            // into z.
            for (int w = 0; w < 8; ++w) {
                std::vector<double> y = Imdct(spec + 128 * w, 128);
                // Only the first short window meets the previous frame, so only its rising slope
                // takes the previous shape. The others overlap windows of this same frame.
                const int left = w == 0 ? prevShape : shape;
                for (int i = 0; i < 128; ++i) {
                    z[448 + 128 * w + i] += y[i] * Rise(left, 128, i);
                    z[448 + 128 * w + 128 + i] += y[128 + i] * Rise(shape, 128, 127 - i);
                }
            }
        } else {
            std::vector<double> y = Imdct(spec, 1024);
            for (int i = 0; i < 1024; ++i) {
                double left;
                // Mirrors the end of a short frame: nothing up to 447, a 128-sample slope to 575,
                // then flat. The start window below falls over the same 448 to 575, so its tail
                // pairs with the first short window.
                if (sequence == kAacLongStop) left = i < 448 ? 0.0 : (i < 576 ? Rise(prevShape, 128, i - 448) : 1.0);
                else left = Rise(prevShape, 1024, i);
                double right;
                if (sequence == kAacLongStart) right = i < 448 ? 1.0 : (i < 576 ? Rise(shape, 128, 575 - i) : 0.0);
                else right = Rise(shape, 1024, 1023 - i);
                z[i] = y[i] * left;
                z[1024 + i] = y[1024 + i] * right;
            }
        }
        std::vector<double> out(n);
        for (int i = 0; i < n; ++i) {
            // The old tail value has to be read before the next line overwrites it.
            out[i] = z[i] + tail[i];
            tail[i] = z[n + i];
        }
        return out;
    }
};

struct FrameStep {
    uint8_t sequence, shape;
};

// Runs frames through both filterbanks; returns the worst frame SNR.
double RunFrames(const Mpeg4AudioConfig* config, const std::vector<FrameStep>& steps, uint32_t seed,
                 const Mpeg4AudioHook* hook = nullptr) {
    const int n = AacDec_FrameLength(config);
    ReferenceBank ref(n, AacDec_IsLowDelay(config));
    // Half a frame is enough here, while the reference keeps n values: the second half of an IMDCT
    // output is symmetric about its centre. Zeros match the reference's empty tail.
    std::vector<int32_t> overlap(n / 2, 0), work(n);
    AacWindowRecord window{};
    std::mt19937 rng(seed);
    double worst = 999.0;
    for (size_t f = 0; f < steps.size(); ++f) {
        window.sequence = steps[f].sequence;
        window.shape = steps[f].shape;
        // Read before the call, which moves the current shape into prevShape.
        const int prevShape = window.prevShape;
        std::vector<int32_t> spec = RandomSpectrum(rng, n, 1 << 18);
        // The reference has to run first, because the filterbank replaces the spectrum with output
        // samples in place.
        std::vector<double> want = ref.Frame(spec.data(), steps[f].sequence, prevShape, steps[f].shape);
        AacDec_Filterbank(config, spec.data(), overlap.data(), work.data(), &window, hook, 0);
        EXPECT_EQ(window.prevShape, steps[f].shape);
        EXPECT_EQ(window.prevSequence, steps[f].sequence);
        Snr snr;
        for (int i = 0; i < n; ++i) snr.Add(want[i], spec[i]);
        std::printf("  frame %zu (sequence %d, shape %d after %d): SNR %.1f dB, max error %.0f\n", f,
                    steps[f].sequence, steps[f].shape, prevShape, snr.Db(), snr.maxError);
        worst = std::fmin(worst, snr.Db());
    }
    return worst;
}

// Start, short and stop frames must follow in this order for the slopes to pair. The first short
// frame has shape 0 after a start frame of shape 1, so its first window still rises with shape 1.
TEST(AacFilterbank, WindowSequencesAndShapeChangesMatchTheReference) {
    Mpeg4AudioConfig lc{};
    lc.objectType = 2;
    // Start, short frames, stop, with the shape changing in both directions
    // in long and short frames.
    const std::vector<FrameStep> steps = {
        {kAacOnlyLong, 0},   {kAacOnlyLong, 1},   {kAacLongStart, 1}, {kAacEightShort, 0}, {kAacEightShort, 1},
        {kAacLongStop, 1},   {kAacOnlyLong, 0},   {kAacLongStart, 0}, {kAacEightShort, 1}, {kAacLongStop, 0},
        {kAacOnlyLong, 0},
    };
    const double worst = RunFrames(&lc, steps, 7);
    std::printf("AAC long/short: worst frame SNR %.1f dB\n", worst);
    EXPECT_GT(worst, 80.0);
}

TEST(AacFilterbank, LowDelayWindowsMatchTheReference) {
    for (int flag : {0, 1}) {
        Mpeg4AudioConfig ld{};
        ld.objectType = 23;
        ld.frameLengthFlag = static_cast<uint8_t>(flag);
        // The shapes cover all four pairs of previous and current window: 0 to 0, 0 to 1, 1 to 1
        // and 1 to 0.
        const std::vector<FrameStep> steps = {{0, 0}, {0, 1}, {0, 1}, {0, 0}, {0, 1}, {0, 0}};
        const double worst = RunFrames(&ld, steps, 11 + flag);
        std::printf("LD %d: worst frame SNR %.1f dB\n", AacDec_FrameLength(&ld), worst);
        EXPECT_GT(worst, 80.0);
    }
}

TEST(AacFilterbank, LowOverlapFrameStartsFromThePreviousFrameAlone) {
    // After a low-overlap frame the first 3N/8 samples of the next frame are
    // the previous frame's tail, whatever the new spectrum holds.
    for (int flag : {0, 1}) {
        Mpeg4AudioConfig ld{};
        ld.objectType = 23;
        ld.frameLengthFlag = static_cast<uint8_t>(flag);
        const int n = AacDec_FrameLength(&ld);
        std::mt19937 rng(5);
        std::vector<int32_t> overlap(n / 2), work(n);
        AacWindowRecord window{};
        // The first frame must end in a low-overlap slope, because its shape becomes the previous
        // shape that sets the rising half of the next frame.
        window.shape = 1;
        std::vector<int32_t> first = RandomSpectrum(rng, n, 1 << 18);
        AacDec_Filterbank(&ld, first.data(), overlap.data(), work.data(), &window, nullptr, 0);
        const std::vector<int32_t> saved = overlap;
        std::vector<int32_t> a = RandomSpectrum(rng, n, 1 << 18), b = RandomSpectrum(rng, n, 1 << 18);
        // Both runs start from copies of the same overlap and window record, which the call
        // updates, so the spectrum is the only difference between them.
        std::vector<int32_t> overlapA = saved, overlapB = saved;
        AacWindowRecord wa = window, wb = window;
        AacDec_Filterbank(&ld, a.data(), overlapA.data(), work.data(), &wa, nullptr, 0);
        AacDec_Filterbank(&ld, b.data(), overlapB.data(), work.data(), &wb, nullptr, 0);
        // 3N/8 is 180 for 480 and 192 for 512, the zero part of LdRise. It fits in the N/2 saved
        // values.
        const int flat = n == 480 ? 180 : 192;
        // Exact equality: the saved values come out in order and with no further rounding where
        // the new window is zero.
        for (int i = 0; i < flat; ++i) ASSERT_EQ(a[i], saved[i]) << n << " sample " << i;
        for (int i = 0; i < flat; ++i) ASSERT_EQ(a[i], b[i]);
        // Ten samples into the slope the window is already about 0.13, so the two spectra must
        // give different output.
        EXPECT_NE(a[flat + 10], b[flat + 10]);
    }
}

TEST(AacFilterbank, SilenceGivesSilenceAndTheHookSeesTheSpectrum) {
    // Domain and channel start at -1 because 0 is a value the hook can report.
    struct Seen {
        int calls = 0;
        int32_t length = 0, count = 0, stride = 0, channel = -1, domain = -1;
        int32_t first = 0;
    } seen;
    Mpeg4AudioHook hook{};
    hook.user = &seen;
    // The lambda captures nothing; its state comes back through the user pointer.
    hook.callback = [](void* data, int32_t domain, int32_t length, int32_t count, int32_t stride, int32_t channel,
                       void* user) {
        Seen* s = static_cast<Seen*>(user);
        ++s->calls;
        s->domain = domain, s->length = length, s->count = count, s->stride = stride, s->channel = channel;
        int32_t* spec = static_cast<int32_t*>(data);
        s->first = spec[0];
        // Clearing the only nonzero bin shows that the hook runs before the transform and on the
        // live buffer: otherwise the output and overlap checked below would not be zero.
        spec[0] = 0;  // the callback may change the spectrum: silence it
    };
    Mpeg4AudioConfig lc{};
    lc.objectType = 2;
    std::vector<int32_t> spec(1024, 0), overlap(512, 0), work(1024);
    spec[0] = 12345;
    AacWindowRecord window{};
    AacDec_Filterbank(&lc, spec.data(), overlap.data(), work.data(), &window, &hook, 3);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.first, 12345);
    EXPECT_EQ(seen.domain, 0);
    EXPECT_EQ(seen.length, 1024);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.stride, 1024);
    EXPECT_EQ(seen.channel, 3);
    for (int v : spec) ASSERT_EQ(v, 0);
    for (int v : overlap) ASSERT_EQ(v, 0);

    // A short frame is reported as 8 spectra of 128 values, 128 apart, in a single call and not
    // one call per window.
    window.sequence = kAacEightShort;
    AacDec_Filterbank(&lc, spec.data(), overlap.data(), work.data(), &window, &hook, 0);
    EXPECT_EQ(seen.length, 128);
    EXPECT_EQ(seen.count, 8);
    EXPECT_EQ(seen.stride, 128);

    // A hook without a callback is skipped. The count stays at 2, one for the long frame and one
    // for the short frame.
    Mpeg4AudioHook noCallback{};
    AacDec_Filterbank(&lc, spec.data(), overlap.data(), work.data(), &window, &noCallback, 0);
    EXPECT_EQ(seen.calls, 2);
}

// Samples carry 13 fractional bits: 8192 is one PCM step. The history holds 2048 PCM values,
// oldest first, and each update shifts it down by the frame length.
TEST(AacLtpHistory, KeepsTheLastFramesAsSaturatedPcm) {
    std::vector<int16_t> history(2048, 0);
    std::vector<int32_t> a(1024), b(1024);
    for (int i = 0; i < 1024; ++i) {
        a[i] = (i - 512) * 8192 * 3;
        // 4095 is just under half a step, so rounding to nearest must drop it; truncation would
        // also differ for negative values if it went toward zero.
        b[i] = -i * 8192 + 4095;  // rounds to -i
    }
    // 40000 * 8192 = 327680000 still fits in int32, so the clamp happens on the way to 16 bits and
    // not in the test's own arithmetic.
    a[7] = 40000 * 8192;   // saturates high
    b[9] = -40000 * 8192;  // saturates low
    AacDec_UpdateLtpHistory(history.data(), a.data(), 1024);
    AacDec_UpdateLtpHistory(history.data(), b.data(), 1024);
    for (int i = 0; i < 1024; ++i) {
        const int wantA = i == 7 ? 32767 : (i - 512) * 3;
        const int wantB = i == 9 ? -32768 : -i;
        ASSERT_EQ(history[i], wantA) << i;
        ASSERT_EQ(history[1024 + i], wantB) << i;
    }
    // LD: the newest 512 samples at the end, the older ones moved down.
    AacDec_UpdateLtpHistory(history.data(), a.data(), 512);
    // The 512-sample update moved everything down by 512, so b, which began at 1024, now begins
    // here.
    EXPECT_EQ(history[512], 0);      // b[0]
    EXPECT_EQ(history[1535], -1023);  // b[1023]
    // Only the first 512 values of a were taken: a[0] gives -512 * 3 and a[511] gives -1 * 3.
    EXPECT_EQ(history[1536], -512 * 3);
    EXPECT_EQ(history[2047], -1 * 3);
}


// The fixed-point results are part of the decoder's output: any change to
// the order of the rounding steps shows here. The digests were taken from
// the first transform and filterbank of the tree.
uint64_t Digest(uint64_t h, const int32_t* v, int n) {
    for (int i = 0; i < n; ++i) {
        for (int b = 0; b < 4; ++b) {
            // The cast to unsigned keeps the shift well defined for negative values.
            h ^= (static_cast<uint32_t>(v[i]) >> (8 * b)) & 0xFF;
            h *= 1099511628211ull;
        }
    }
    return h;
}

TEST(AacTransformCore, ResultsStayBitExact) {
    std::mt19937 rng(4052);
    uint64_t h = 14695981039346656037ull;
    for (int code : {kAacSize1024, kAacSize512, kAacSize480, kAacSize256, kAacSize128, kAacSize32}) {
        const int n = AacDec_TransformLength(code);
        // The generator and hash run on through all sizes and amplitudes, so changing, adding or
        // reordering a case changes the final digest even if the transform is the same.
        for (int32_t amplitude : {1 << 12, 1 << 20, 1 << 27}) {
            std::vector<int32_t> data = RandomSpectrum(rng, n, amplitude), work(n);
            AacDec_TransformCore(data.data(), work.data(), code);
            h = Digest(h, data.data(), n);
        }
    }
    std::printf("transform digest %016llx\n", static_cast<unsigned long long>(h));
    EXPECT_EQ(h, 0x4968eb15a24fd4f4ull);
}

TEST(AacFilterbank, ResultsStayBitExact) {
    const std::vector<FrameStep> steps = {
        {kAacOnlyLong, 0},  {kAacOnlyLong, 1},   {kAacLongStart, 1}, {kAacEightShort, 0},
        {kAacEightShort, 1}, {kAacLongStop, 1},  {kAacOnlyLong, 0},  {kAacLongStart, 0},
        {kAacEightShort, 1}, {kAacLongStop, 0},  {kAacOnlyLong, 1},
    };
    uint64_t h = 14695981039346656037ull;
    // Kind 0 is the long and short window path; kinds 1 and 2 are low delay with the frame length
    // flag at 0 and 1. Each starts with fresh state and its own seed, but all share one hash.
    for (int kind = 0; kind < 3; ++kind) {
        Mpeg4AudioConfig config{};
        config.objectType = kind == 0 ? 2 : 23;
        config.frameLengthFlag = static_cast<uint8_t>(kind == 2);
        const int n = AacDec_FrameLength(&config);
        std::vector<int32_t> overlap(n / 2, 0), work(n);
        AacWindowRecord window{};
        std::mt19937 rng(90 + kind);
        for (const FrameStep& step : steps) {
            // The low-delay kinds use only the shapes of the list, with the sequence held at 0.
            window.sequence = kind == 0 ? step.sequence : 0;
            window.shape = step.shape;
            std::vector<int32_t> spec = RandomSpectrum(rng, n, 1 << 22);
            AacDec_Filterbank(&config, spec.data(), overlap.data(), work.data(), &window, nullptr, 0);
            h = Digest(h, spec.data(), n);
            // Hashing the overlap too pins the state carried forward, including that of the last
            // frame, which no later output would reveal.
            h = Digest(h, overlap.data(), n / 2);
        }
    }
    std::printf("filterbank digest %016llx\n", static_cast<unsigned long long>(h));
    EXPECT_EQ(h, 0xae3f96415c2eff5cull);
}

}  // namespace
