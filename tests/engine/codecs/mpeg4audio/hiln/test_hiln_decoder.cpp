// HILN streams of the test writer through the decode entry: lines,
// harmonic tones, noise and envelopes measured in the output, the layers,
// speed and pitch, refused configurations and damaged units.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/engine/codecs/mpeg4audio/hiln/hiln_test_decode.h"
#include "tests/engine/codecs/mpeg4audio/hiln/parametric_fuzz_input.h"

namespace hiln_test {
namespace {

// A line that starts in frame 0 and continues unchanged.
std::vector<Unit> SteadyLine(const Config& c, int freq, int ampl, int frames) {
    // One Writer writes the whole stream, since a continuation refers to a line of the frame
    // before. The result has one unit even when frames is below 1.
    Writer w(c);
    std::vector<Unit> units;
    Frame first;
    first.base.lines.push_back({freq, ampl});
    units.push_back(w.Write(first));
    Frame next;
    // Entry 0 names the first line of the frame before; no steps are given, so frequency and
    // amplitude index stay as they were.
    next.base.cont.push_back({0});
    for (int i = 1; i < frames; ++i) units.push_back(w.Write(next));
    return units;
}

TEST(HilnEntry, InitAcceptsAndRefusesConfigurations) {
    struct Case {
        const char* what;
        std::function<void(Mpeg4AudioConfig&)> change;
        int expected;
    };
    // The results fall into three groups: 0 accepts, 6 refuses a HILN setting out of range, and 9
    // answers the configurations that contain HVXC frames. The two long-frame cases sit on either
    // side of the largest block: 2048 samples at 8 kHz become 4096 at 16 kHz and 20480 at speed
    // 0.2.
    const Case cases[] = {
        {"8 kHz, 256-sample frames", [](Mpeg4AudioConfig&) {}, 0},
        {"ER Parametric, HILN only", [](Mpeg4AudioConfig& c) { c.objectType = 27; }, 0},
        {"20480 samples at speed 0.2", [](Mpeg4AudioConfig& c) { c.sampleRate = 16000; c.para.HILNframeLength = 2048; }, 0},
        {"40960 samples at speed 0.2", [](Mpeg4AudioConfig& c) { c.sampleRate = 16000; c.para.HILNframeLength = 4095; }, 6},
        {"rate code 13", [](Mpeg4AudioConfig& c) { c.para.HILNsampleRateCode = 13; }, 6},
        {"rate code 14", [](Mpeg4AudioConfig& c) { c.para.HILNsampleRateCode = 14; }, 6},
        {"rate code 15", [](Mpeg4AudioConfig& c) { c.para.HILNsampleRateCode = 15; }, 6},
        {"frame length 0", [](Mpeg4AudioConfig& c) { c.para.HILNframeLength = 0; }, 6},
        {"stereo", [](Mpeg4AudioConfig& c) { c.channelConfig = 2; }, 6},
        {"PARAmode 0 (HVXC)", [](Mpeg4AudioConfig& c) { c.objectType = 27; c.para.paraMode = 0; }, 9},
        {"PARAmode 2 (switched)", [](Mpeg4AudioConfig& c) { c.objectType = 27; c.para.paraMode = 2; }, 9},
        {"PARAmode 3 (mixed)", [](Mpeg4AudioConfig& c) { c.objectType = 27; c.para.paraMode = 3; }, 9},
        {"HVXC", [](Mpeg4AudioConfig& c) { c.objectType = 9; }, 9},
        {"ER HVXC", [](Mpeg4AudioConfig& c) { c.objectType = 25; }, 9},
    };
    for (const Case& k : cases) {
        // Each case changes a fresh default configuration, so a change made for one case can't
        // reach the next.
        Mpeg4AudioConfig c = Config{}.Audio();
        k.change(c);
        EntryDecoder d(c);
        EXPECT_EQ(d.init(), k.expected) << k.what;
    }
}

TEST(HilnLines, OneLineGivesItsPeakAndLevel) {
    struct Case {
        int rateCode;
        uint32_t rate;
        int frameLength;
        int freq, ampl;
        int quantMode;
    };
    // The cases cover both quantiser modes, three rates and a frame length that is not a power of
    // two; each expected value comes from the index through LineFreq and LineAmpl.
    const Case cases[] = {
        {11, 8000, 256, 100, 10, 1},    // 314 Hz, linear range
        {11, 8000, 256, 300, 20, 0},    // 1.2 kHz, 3 dB steps
        {8, 16000, 512, 450, 14, 1},    // 3.1 kHz
        {3, 48000, 1024, 700, 6, 1},    // 14.7 kHz
        {11, 8000, 160, 480, 0, 1},     // 3.6 kHz near full scale
    };
    for (const Case& k : cases) {
        Config c;
        c.rateCode = k.rateCode;
        c.sampleRate = k.rate;
        c.frameLength = k.frameLength;
        c.quantMode = k.quantMode;
        // Enough frames for the 4096-sample window plus the start and end of the stream. With
        // 256-sample frames this is 36 frames or 9216 samples, and the window runs from 4864 to
        // 8959, one frame short of the end.
        const int frames = 8192 / k.frameLength + 4;
        const std::vector<double> x = DecodeAll(c, SteadyLine(c, k.freq, k.ampl, frames));
        // This has to stop the test on failure: the window start below is an unsigned subtraction
        // from the size and would wrap on a short output.
        ASSERT_EQ(x.size(), static_cast<size_t>(frames) * k.frameLength);
        const size_t n = 4096, from = x.size() - n - k.frameLength;
        const double f = LineFreq(k.freq);
        const int bin = PeakBin(x, from, n, k.rate);
        // The peak may be one bin off, as the frequency seldom falls on a bin. At 8 kHz a bin is
        // 1.95 Hz wide, so 314 Hz lies near bin 160.8.
        EXPECT_LE(std::fabs(bin - f * n / k.rate), 1.0) << f;
        // Measured at the exact frequency and not at the peak bin, because a tone between two bins
        // would read too low there.
        const double level = Magnitude(x, from, n, f, k.rate);
        EXPECT_NEAR(Db(level / LineAmpl(k.ampl)), 0.0, 0.5) << f << " Hz: " << level << " vs " << LineAmpl(k.ampl);
        // A sine of amplitude A has an RMS of A / sqrt(2). Unlike the single-frequency measure,
        // this one also counts energy elsewhere in the spectrum, so stray tones or noise would
        // raise it.
        EXPECT_NEAR(Db(Rms(x, from, n) * std::sqrt(2.0) / LineAmpl(k.ampl)), 0.0, 0.5) << f;
    }
}

TEST(HilnLines, HarmonicLinesPeakAtMultiplesWithTheirPower) {
    Config c;
    c.contMode = 1;  // the decoder links each frame's harmonics to the last
    Writer w(c);
    Frame f;
    f.harm.present = true;
    f.harm.freqIndex = 1000;  // 266 Hz
    f.harm.amplIndex = 10;
    f.harm.lineCode = 2;      // 5 lines
    f.harm.paraCode = 0;
    f.harm.lar = {-50, 14};   // LARs 0.05 and -0.05: nearly flat
    std::vector<Unit> units;
    for (int i = 0; i < 24; ++i) units.push_back(w.Write(f));
    const std::vector<double> x = DecodeAll(c, units);
    const size_t n = 4096, from = x.size() - n - 256;
    // The amplitude index of a harmonic tone gives the level of the whole tone: total squared is
    // the summed power of its lines, not the square of one line's peak.
    const double f0 = HarmF0(1000), total = LineAmpl(10);
    double power = 0;
    for (int k = 1; k <= 5; ++k) {
        const double level = Magnitude(x, from, n, k * f0, 8000);
        power += level * level / 2;
        // Five equal lines share the power total^2, so each has level^2 / 2 = total^2 / 5, which
        // makes its amplitude total * sqrt(2 / 5), about 0.63 of total.
        EXPECT_NEAR(Db(level / (total * std::sqrt(2.0 / 5))), 0.0, 0.5) << "harmonic " << k;
        const double peak = RefinePeak(x, from, n, k * f0, 4, 8000);
        EXPECT_NEAR(peak, k * f0, 8000.0 / n) << "harmonic " << k;
    }
    // This is a ratio of powers, hence 10 * log10 here where Db, made for amplitudes, uses 20.
    EXPECT_NEAR(10 * std::log10(power / (total * total)), 0.0, 0.5);
    // Between the harmonics the spectrum is far below them.
    EXPECT_LT(Magnitude(x, from, n, 1.5 * f0, 8000), total * 0.01);
}

TEST(HilnLines, ContinuedLinesHaveNoPhaseStep) {
    struct Case {
        int startFreq, step, ampl, dampl;
    };
    // Start index, frequency step, amplitude index and amplitude step, with the steps applied in
    // each of 15 continued frames. The second case goes from frequency index 400 down to 370 and
    // from amplitude index 20 to 5, which is louder, as a smaller index means a larger amplitude.
    const Case cases[] = {{200, 1, 10, 0}, {400, -2, 20, -1}, {150, 3, 8, 1}};
    const int N = 256;
    for (const Case& k : cases) {
        Config c;
        Writer w(c);
        std::vector<Unit> units;
        Frame first;
        first.base.lines.push_back({k.startFreq, k.ampl});
        units.push_back(w.Write(first));
        // Entry i of both lists holds the target of frame i. The residual check below relies on
        // this indexing to find the frequencies and amplitudes that meet in a block.
        std::vector<double> freqs = {LineFreq(k.startFreq)}, ampls = {LineAmpl(k.ampl)};
        int freq = k.startFreq, ampl = k.ampl;
        for (int i = 1; i < 16; ++i) {
            Frame f;
            f.base.cont.push_back({0, k.step, k.dampl});
            freq += k.step;
            ampl += k.dampl;
            freqs.push_back(LineFreq(freq));
            ampls.push_back(LineAmpl(ampl));
            units.push_back(w.Write(f));
        }
        const std::vector<double> x = DecodeAll(c, units);
        ASSERT_EQ(x.size(), 16u * N);
        // The largest sample-to-sample change stays within what a tone of
        // the highest frequency and amplitude seen can make.
        const double fmax = *std::max_element(freqs.begin(), freqs.end());
        const double amax = *std::max_element(ampls.begin(), ampls.end());
        // Neighbouring samples of a tone of amplitude A and angular frequency w differ by at most
        // 2 A sin(w / 2), and w / 2 is pi * f / 8000. The 2 percent and the constant 2 leave room
        // for the sweep and for 16-bit rounding.
        const double bound = 2 * amax * std::sin(M_PI * fmax / 8000) * 1.02 + 2;
        double largest = 0;
        // The first block, where the line fades in, and the last block are left out.
        for (size_t i = N + 1; i < x.size() - N; ++i) largest = std::max(largest, std::fabs(x[i] - x[i - 1]));
        EXPECT_LE(largest, bound) << k.startFreq;
        // The lower limit keeps the test from passing on silence or on a tone that is far too
        // weak.
        EXPECT_GT(largest, 0.5 * bound) << k.startFreq;
        // A sinusoid has x[n+1] + x[n-1] = 2 cos(w) x[n]; a phase step breaks
        // it. Block b sweeps from frame b - 1's frequency to frame b's.
        for (size_t n = N + 1; n < x.size() - N - 1; ++n) {
            // With 16 frames, b runs from 1 to 14 here, so both b - 1 and b + 1 name existing
            // frames.
            const size_t b = n / N;
            const double f1 = freqs[b - 1], f2 = freqs[b + 1 < freqs.size() ? b + 1 : b];
            // The sweep can go down as well as up, so the two frequencies are sorted; otherwise
            // cos(w1) - cos(w2) would turn negative for a falling line and no sample could pass.
            const double w1 = 2 * M_PI * std::min(f1, f2) / 8000, w2 = 2 * M_PI * std::max(f1, f2) / 8000;
            const double a = std::max({ampls[b - 1], ampls[b], ampls[b + 1 < ampls.size() ? b + 1 : b]});
            const double mid = (w1 + w2) / 2;
            const double residual = x[n + 1] + x[n - 1] - 2 * std::cos(mid) * x[n];
            // For a tone at w the residual is 2 (cos(w) - cos(mid)) x[n]. As mid lies halfway
            // between w1 and w2, this stays near or below a * (cos(w1) - cos(w2)). The other two
            // terms allow for the amplitude change and for rounding of the three samples.
            const double allowed = a * (std::cos(w1) - std::cos(w2)) + 0.01 * a + 4;
            ASSERT_LE(std::fabs(residual), allowed) << "sample " << n << " of case " << k.startFreq;
        }
    }
}

// Power spectral density model of the noise: E / |A(w)|^2.
double NoiseModel(const std::vector<double>& lar, double ampl, double w) {
    std::vector<double> k, a(lar.size());
    // A log area ratio v gives the reflection coefficient tanh(v / 2), whose size stays below 1:
    // 1.85 gives about 0.728.
    for (double v : lar) k.push_back(std::tanh(v / 2));
    // Multiplying by 1 - r^2 for each coefficient gives the power of the white noise that drives
    // the filter. The filter's gain then brings the mean of the spectrum back to ampl^2, whatever
    // its shape. An empty lar leaves a flat spectrum of ampl^2.
    double E = ampl * ampl;
    for (double r : k) E *= 1 - r * r;
    for (size_t i = 0; i < k.size(); ++i) {
        // The step from order i to i + 1 reads the old coefficients in reverse order, so it needs
        // a copy; updated in place, later entries would use values already changed. With two
        // coefficients the result is a[0] = k0 - k1 * k0 and a[1] = k1.
        std::vector<double> prev = a;
        a[i] = k[i];
        for (size_t j = 0; j < i; ++j) a[j] = prev[j] - k[i] * prev[i - 1 - j];
    }
    std::complex<double> X = 1;
    for (size_t j = 0; j < a.size(); ++j) X -= a[j] * std::polar(1.0, -w * (j + 1.0));
    return E / std::norm(X);
}

TEST(HilnNoise, FollowsItsSpectralEnvelopeInEachBand) {
    struct Case {
        std::vector<int> indices;
        std::vector<double> lars;  // what the indices stand for
        int paraCode;
    };
    const Case cases[] = {
        {{-1, 0, 1}, {1.85, -0.6, 0.35}, 2},
        {{-9, 2}, {-0.55, 0.0}, 1},
    };
    for (const Case& k : cases) {
        Config c;
        Writer w(c);
        Frame f;
        f.noise.present = true;
        f.noise.amplIndex = 20;
        f.noise.paraCode = k.paraCode;
        f.noise.lar = k.indices;
        std::vector<Unit> units;
        // The frame repeats unchanged, so the noise is stationary and its spectrum can be
        // averaged: 200 frames give 51200 samples.
        for (int i = 0; i < 200; ++i) units.push_back(w.Write(f));
        const std::vector<double> x = DecodeAll(c, units);
        // Welch estimate, 256-point Hann segments at half overlap.
        const int seg = 256;
        std::vector<double> psd(seg / 2 + 1, 0.0);
        double wsum = 0;
        // The summed squares of the window. Dividing by it makes white noise of power P read P in
        // each bin, which is the scale of NoiseModel.
        for (int i = 0; i < seg; ++i) wsum += std::pow(0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / seg), 2);
        int segments = 0;
        // Starts after two frames, past the fade-in. Half overlap gives 395 segments here.
        for (size_t from = 512; from + seg <= x.size(); from += seg / 2, ++segments) {
            for (int b = 0; b <= seg / 2; ++b) {
                std::complex<double> acc = 0;
                for (int i = 0; i < seg; ++i) {
                    const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / seg);
                    acc += x[from + i] * hann * std::polar(1.0, -2 * M_PI * b * i / seg);
                }
                psd[b] += std::norm(acc) / wsum;
            }
        }
        const double ampl = LineAmpl(20);
        for (int band = 0; band < 8; ++band) {
            double measured = 0, model = 0;
            // Bands of 16 bins: band 0 covers bins 1 to 16, and band 7 stops at 127. The bins at
            // zero and at half the sampling rate are left out.
            for (int b = band * 16 + 1; b <= band * 16 + 16 && b < seg / 2; ++b) {
                measured += psd[b] / segments;
                model += NoiseModel(k.lars, ampl, 2 * M_PI * b / seg);
            }
            // Noise scatters even around a correct spectrum. Averaging over the segments and 16
            // bins makes the scatter small enough for a limit of 1 dB.
            EXPECT_NEAR(10 * std::log10(measured / model), 0.0, 1.0) << "band " << band << " of case " << k.paraCode;
        }
    }
}

TEST(HilnEnvelope, NoiseFollowsItsTemporalEnvelope) {
    // Noise envelope: tmax 0.22, attack 95 per frame, decay 2.5 per frame.
    Config c;
    c.frameLength = 1024;
    Writer w(c);
    Frame f;
    f.noise.present = true;
    f.noise.env = true;
    // The word holds the peak position from bit 8 up, the attack code in bits 4 to 7 and the decay
    // code in bits 0 to 3. Position code 3 stands for (3 + 0.5) / 16 = 0.21875 of a frame.
    f.noise.envWord = 3 << 8 | 15 << 4 | 5;
    f.noise.amplIndex = 20;
    f.noise.paraCode = 0;
    f.noise.lar = {-7};  // LAR 0.05: nearly white
    const int frames = 48, N = 1024;
    std::vector<Unit> units;
    for (int i = 0; i < frames; ++i) units.push_back(w.Write(f));
    const std::vector<double> x = DecodeAll(c, units);
    ASSERT_EQ(x.size(), static_cast<size_t>(frames) * N);
    const double tmax = 3.5 / 16, ratk = EnvRate(15), rdec = EnvRate(5), power = LineAmpl(20) * LineAmpl(20);
    // A triangle with height 1 at tmax, rising at ratk per frame before it and falling at rdec
    // after it, cut off at zero.
    auto envelope = [&](double t) { return std::max(0.0, 1 - (t < tmax ? ratk : rdec) * std::fabs(t - tmax)); };
    // After the cross-fade only this frame's noise plays: from 5N/8 on.
    for (int from : {640, 700, 740, 800, 860, 920, 980}) {
        double measured = 0, expected = 0;
        // One noise sample says little about the level, so the squares of 16 neighbouring samples
        // are summed over 46 frames at the same place in the block.
        for (int frame = 2; frame < frames; ++frame)
            for (int k = from; k < from + 16; ++k) {
                measured += x[static_cast<size_t>(frame) * N + k] * x[static_cast<size_t>(frame) * N + k];
                // A block starts half a frame before the envelope's time zero, so sample k has
                // time (k + 0.5) / N - 0.5. The peak at 0.21875 falls near sample 735, which puts
                // the windows from 640 and 700 before the attack and the others after the peak.
                const double e = envelope((k + 0.5) / N - 0.5);
                expected += power * e * e;
            }
        // The cut-off in the envelope makes this exactly zero before the attack, where a ratio in
        // dB could not be formed.
        if (expected == 0) {
            EXPECT_LT(measured, 1e-6 * power * 16 * frames) << from;  // before the attack
            continue;
        }
        EXPECT_NEAR(10 * std::log10(measured / expected), 0.0, 1.0) << "at sample " << from;
    }
}

TEST(HilnEnvelope, AttackAndDecayFollowTheEnvelope) {
    struct Case {
        int tmax, ratk, rdec;
    };
    const Case cases[] = {{2, 14, 5}, {3, 15, 7}, {1, 15, 4}};
    for (const Case& k : cases) {
        Config c;
        c.frameLength = 1024;
        Writer w(c);
        Frame first;
        first.env = true;
        first.envWord = k.tmax << 8 | k.ratk << 4 | k.rdec;
        // The third value puts the line under the frame's envelope; the fourth value of the
        // continuation below does the same for the later frames, and without it they would play at
        // a steady level.
        first.base.lines.push_back({320, 10, 1});  // 1.3 kHz under the envelope
        Frame next = first;
        next.base.lines.clear();
        next.base.cont.push_back({0, 0, 0, 1});
        std::vector<Unit> units = {w.Write(first)};
        for (int i = 1; i < 6; ++i) units.push_back(w.Write(next));
        const std::vector<double> x = DecodeAll(c, units);
        const double tmax = (k.tmax + 0.5) / 16, ratk = EnvRate(k.ratk), rdec = EnvRate(k.rdec);
        const double A = LineAmpl(10);
        const int N = 1024;
        // The inverse of t = (i + 0.5) / N - 0.5. Position code 2 gives tmax = 0.15625 and so
        // sample 671.
        auto sampleAt = [&](double t) { return static_cast<int>((t + 0.5) * N - 0.5); };
        // The fit covers 12 samples, about two periods of the 1.3 kHz tone: enough to tell
        // amplitude from phase, yet short against the decay.
        auto amplitudeNear = [&](size_t at) { return ToneAmplitude(x, at, 6, LineFreq(320), 8000); };
        for (int frame = 3; frame < 6; ++frame) {
            const size_t base = static_cast<size_t>(frame) * N;
            // Silent before the attack (after the block's middle only this
            // frame's envelope plays).
            const int quietFrom = N - static_cast<int>(std::floor(0.4375 * N + 0.5)) + 4;
            // The attack lasts 1 / ratk of a frame and ends at tmax, so it begins at tmax - 1 /
            // ratk; four samples are kept clear of it.
            const int quietTo = sampleAt(tmax - 1 / ratk) - 4;
            // An empty range would leave quiet at 0 and let the silence check pass without looking
            // at a sample.
            ASSERT_LT(quietFrom, quietTo) << k.tmax;
            double quiet = 0;
            for (int i = quietFrom; i < quietTo; ++i) quiet = std::max(quiet, std::fabs(x[base + i]));
            EXPECT_LT(quiet, 0.01 * A) << "frame " << frame;
            // Centred 8 samples after the peak so that the fit, which reaches 6 samples back,
            // stays clear of the steep attack.
            EXPECT_GT(amplitudeNear(base + sampleAt(tmax) + 8), 0.9 * A) << "frame " << frame;
            // At rdec per frame the envelope is down to one half after 0.5 / rdec: with a rate of
            // 2.5, that is 0.2 of a frame or about 205 samples after the peak.
            EXPECT_NEAR(amplitudeNear(base + sampleAt(tmax + 0.5 / rdec)) / A, 0.5, 0.05) << "frame " << frame;
        }
    }
}

TEST(HilnLayers, EnhancementLayerRefinesFrequency) {
    for (int frac : {0, 3, 7}) {
        Config c;
        c.frameLength = 2048;
        c.enhaLayer = 1;
        c.enhaQuantMode = 3;
        Writer w(c);
        // Index 400 lies in band 3: three refinement bits. Each frame's end
        // phase carries on from the last, to a 32nd of a cycle.
        const double f = FreqOfIndex(400 + (frac + 0.5) / 8);
        // The phase the refined tone gains over one frame of 2048 samples at 8 kHz.
        const double step = 2 * M_PI * f / 8000 * 2048;
        std::vector<Unit> units;
        for (int i = 0; i < 3; ++i) {
            Frame fr;
            NewLine line{400, 10};
            // The refinement code sits above the five bits of the phase code: refinement 3 with
            // phase code 7 gives 3 * 32 + 7 = 103.
            line.enha = static_cast<int64_t>(frac) << 5 | PhaseCode(step * (i + 1));
            fr.base.lines.push_back(line);
            units.push_back(w.Write(fr));
        }
        const std::vector<double> x = DecodeAll(c, units);
        // The middle of the block after the first: lines are new every
        // frame with the enhancement layer, this one at full level here.
        const size_t n = 1024, from = 2048 + 512;
        // The search is centred on the unrefined frequency, so a decoder that ignored the
        // refinement would show its peak there and miss f.
        const double peak = RefinePeak(x, from, n, LineFreq(400), 12, 8000);
        EXPECT_NEAR(peak, f, 0.2) << frac;
    }
}

TEST(HilnLayers, ExtensionLayerLinesAddAndContinue) {
    Config c;
    Writer w(c);
    std::vector<Unit> units;
    Frame first;
    first.base.lines.push_back({150, 10});
    // A Layer holds continuations first and new lines second; this one has only a new line.
    first.ext.push_back(Layer{{}, {{350, 14}}});
    units.push_back(w.Write(first));
    for (int i = 1; i < 32; ++i) {
        // Continuations count the lines of the frame before across layers: the base line is 0 and
        // the extension line is 1.
        Frame f;
        f.base.cont.push_back({0});
        // At frame 16 the extension line moves up two steps and 3 dB down.
        f.ext.push_back(Layer{{{1, i == 16 ? 2 : 0, i == 16 ? 2 : 0}}, {}});
        units.push_back(w.Write(f));
    }
    const std::vector<double> x = DecodeAll(c, units);
    ASSERT_EQ(x.size(), 32u * 256);
    const size_t n = 2048;
    // The first window ends at sample 3071, before frame 16 starts at 4096; the second starts four
    // frames after the change, when the line has settled.
    for (size_t from : {size_t{1024}, size_t{5120}}) {
        const bool moved = from > 4096;
        const double f2 = LineFreq(moved ? 352 : 350);
        EXPECT_NEAR(Db(Magnitude(x, from, n, LineFreq(150), 8000) / LineAmpl(10)), 0.0, 0.5);
        EXPECT_NEAR(Db(Magnitude(x, from, n, f2, 8000) / LineAmpl(moved ? 16 : 14)), 0.0, 0.5) << from;
        EXPECT_NEAR(RefinePeak(x, from, n, f2, 5, 8000), f2, 8000.0 / n) << from;
    }
}

TEST(HilnLayers, CategoriesInLayersOfTheirOwnDecodeAsInOne) {
    for (int enha : {0, 1}) {
        std::vector<double> outs[2];
        // The same frames are written with both settings of epConfig, and outs is indexed by that
        // setting. The frames use each category at once: envelope, harmonic tone, noise, lines and
        // an extension layer.
        for (int ep : {0, 1}) {
            Config c;
            c.epConfig = ep;
            c.enhaLayer = enha;
            c.contMode = 1;
            Writer w(c);
            std::vector<Unit> units;
            for (int i = 0; i < 6; ++i) {
                Frame f;
                f.env = true;
                f.envWord = 0x465;
                f.phase = true;
                f.harm.present = true;
                f.harm.freqIndex = 1100;
                f.harm.amplIndex = 12;
                f.harm.lineCode = 1;
                f.harm.paraCode = 1;
                f.harm.lar = {-50, 14, 3};
                f.harm.phases = {1, 7};
                f.harm.enha = {5, 9, 17, 3};
                f.noise.present = true;
                f.noise.amplIndex = 28;
                f.noise.paraCode = 1;
                f.noise.lar = {-2, 1};
                f.base.lines = {{120 + i, 10, 1, 4, 7}, {330, 14, 0, -1, 100}};
                f.ext.push_back(Layer{{}, {{200 + 2 * i, 16}}});
                units.push_back(w.Write(f));
            }
            outs[ep] = DecodeAll(c, units);
        }
        ASSERT_EQ(outs[0].size(), 6u * 256) << enha;
        // Compared sample for sample without a tolerance, so the noise has to come out the same in
        // both runs too. The level check that follows rules out two outputs that agree because
        // both are nearly silent.
        EXPECT_EQ(outs[0], outs[1]) << "enhancement " << enha;
        EXPECT_GT(Rms(outs[1], 256, 1024), 100.0) << enha;
    }
}

TEST(HilnSpeedPitch, SpeedScalesLengthAndPitchScalesFrequency) {
    Config c;
    const std::vector<Unit> units = SteadyLine(c, 200, 10, 200);
    struct Case {
        int speed, pitch;
        int block;
        double freqFactor;
    };
    // A block has 256 * 100 / speed samples, so 50 gives 512 and 200 gives 128. Speed 10 is held
    // at 20, hence 1280 for both, and 0 means normal speed or pitch.
    const Case cases[] = {{20, 0, 1280, 1}, {50, 0, 512, 1}, {100, 0, 256, 1}, {200, 0, 128, 1},
                          {10, 0, 1280, 1}, {0, 50, 256, 0.5}, {0, 200, 256, 2}};
    for (const Case& k : cases) {
        // A fresh decoder per case keeps the phase and fades of one setting out of the next.
        EntryDecoder d(c.Audio());
        ASSERT_EQ(d.init(), 0);
        std::vector<double> x;
        for (const Unit& u : units) {
            int32_t count = 0;
            ASSERT_EQ(d.Decode(u, x, k.speed, k.pitch, &count), 0);
            ASSERT_EQ(count, k.block) << k.speed;
        }
        EXPECT_EQ(x.size(), units.size() * static_cast<size_t>(k.block));
        const size_t n = 4096, from = x.size() / 2;
        // Only pitch moves the frequency. Speed changes the number of samples and must leave both
        // frequency and level alone.
        const double f = LineFreq(200) * k.freqFactor;
        EXPECT_NEAR(RefinePeak(x, from, n, f, 6, 8000), f, 8000.0 / n) << k.speed << "/" << k.pitch;
        EXPECT_NEAR(Db(Magnitude(x, from, n, f, 8000) / LineAmpl(10)), 0.0, 0.5) << k.speed << "/" << k.pitch;
    }
}

TEST(HilnSpeedPitch, LongestBlockKeepsItsLineAndNoise) {
    // 2048 samples at 8 kHz into 16 kHz: 4096 a frame, 20480 at speed 0.2.
    Config c;
    c.sampleRate = 16000;
    c.frameLength = 2048;
    Writer w(c);
    Frame f;
    f.base.lines.push_back({200, 10});
    f.noise.present = true;
    f.noise.amplIndex = 30;
    // The noise is on the same amplitude scale as the line and, at index 30 against 10, much
    // weaker, so it hardly moves the line's measured level.
    f.noise.paraCode = 0;
    f.noise.lar = {0};
    std::vector<Unit> units = {w.Write(f)};
    // Later frames keep the noise but continue the line instead of starting it again, which would
    // cause a cross-fade in each block.
    Frame next = f;
    next.base.lines.clear();
    next.base.cont.push_back({0});
    units.push_back(w.Write(next));
    units.push_back(w.Write(next));
    EntryDecoder d(c.Audio());
    ASSERT_EQ(d.init(), 0);
    std::vector<double> x;
    for (const Unit& u : units) {
        int32_t count = 0;
        ASSERT_EQ(d.Decode(u, x, 20, 0, &count), 0);
        EXPECT_EQ(count, 20480);
    }
    // The line sits at its frequency and level in the output's rate.
    const double f0 = LineFreq(200);
    // The window lies inside the second block, past its first 4096 samples, and 8192 points at 16
    // kHz again give bins of 1.95 Hz.
    EXPECT_NEAR(RefinePeak(x, 20480 + 4096, 8192, f0, 4, 16000), f0, 16000.0 / 8192);
    EXPECT_NEAR(Db(Magnitude(x, 20480 + 4096, 8192, f0, 16000) / LineAmpl(10)), 0.0, 0.5);
}

TEST(HilnMends, LinesBeyondCapacityAreReadAndDropped) {
    Config c;
    c.maxNumLine = 255;
    auto layer = [](int count, int from) {
        Layer l;
        for (int i = 0; i < count; ++i) l.lines.push_back({from + i, 45, 0, 3});
        return l;
    };
    Frame big;
    big.phase = true;
    big.base = layer(255, 1);
    // With the base layer this makes 4 * 255 = 1020 lines, far more than the 256 that are kept.
    for (int e = 0; e < 3; ++e) big.ext.push_back(layer(255, 10 + e));
    Frame held = big;
    held.ext = {layer(1, 10)};  // the 256 lines the arrays hold
    // Nothing is continued here, so the second block holds the fade-out of the lines kept from the
    // first and shows whether the same ones were stored.
    Frame empty;
    std::vector<double> outBig, outHeld;
    {
        Writer w(c);
        // A braced list is evaluated from left to right, so the Writer sees the frames in stream
        // order. Passed as plain function arguments, they could be written in either order.
        outBig = DecodeAll(c, {w.Write(big), w.Write(empty)});
    }
    {
        Writer w(c);
        outHeld = DecodeAll(c, {w.Write(held), w.Write(empty)});
    }
    ASSERT_EQ(outBig.size(), 512u);
    EXPECT_EQ(outBig, outHeld);
}

TEST(HilnMends, CorruptSubdivisionCodeGivesNoLines) {
    Config c;
    c.maxNumLine = 2;
    Writer w(c);
    Frame one;
    one.base.lines.push_back({300, 10});
    const Unit first = w.Write(one);
    // Two new lines: the first at 490 leaves range 2 for the last one,
    // whose first bit 1 would push the search past its end.
    auto twoLines = [](int firstBit) {
        // Built by hand, because the corrupt code has to be placed bit by bit. The two variants
        // differ only in firstBit.
        BitWriter b;
        b.Put(2, 2).Put(0, 4).Put(0, 4).PutBit(0);  // the last frame's line not continued
        // Value 490 in a range of 492 leaves 490 and 491 for the next line. With firstBit 0, the
        // second bit 1 then selects 491.
        PutSdc(b, 492, kSdcFreq[1], 490);
        PutSdc(b, 50, kSdcAmpl, 10);
        b.PutBit(firstBit).PutBit(1);
        PutSdc(b, 50, kSdcAmpl, 10);
        return Unit{b.bytes(), {}};
    };
    BitWriter none;
    none.Put(0, 2).Put(0, 8);
    const Unit emptyUnit{none.bytes(), {}};
    const std::vector<double> corrupt = DecodeAll(c, {first, twoLines(1)});
    const std::vector<double> empty = DecodeAll(c, {first, emptyUnit});
    const std::vector<double> valid = DecodeAll(c, {first, twoLines(0)});
    ASSERT_EQ(corrupt.size(), 512u);
    // Equality with the empty unit means that the line at 490, valid by itself, is dropped along
    // with the corrupt one.
    EXPECT_EQ(corrupt, empty);  // the first frame's line fades out, nothing starts
    // The counterpart with one bit changed does give lines, which shows that the hand-written
    // layout is read as meant and that the code alone causes the loss above.
    EXPECT_NE(valid, empty);
    EXPECT_GT(Magnitude(valid, 256, 256, LineFreq(491), 8000), 100.0);
}

TEST(HilnMends, CutUnitsAndOffsetsPastTheEndReadZeroBits) {
    Config c;
    c.enhaLayer = 1;
    Writer w(c);
    Frame f;
    f.phase = true;
    f.noise.present = true;
    f.noise.amplIndex = 30;
    f.noise.paraCode = 3;
    f.noise.lar = {1, -2, 3, 1};
    f.harm.present = true;
    f.harm.freqIndex = 900;
    f.harm.amplIndex = 12;
    f.harm.lineCode = 4;
    f.harm.lar = {-40, 10, 2};
    f.harm.paraCode = 1;
    f.harm.phases = {1, 2, 3};
    f.base.lines = {{100, 8, 0, 4}, {200, 9, 0, 5}};
    const Unit whole = w.Write(f);
    // Every cut of the unit decodes one block from what it holds.
    for (size_t cut = 1; cut < whole.bytes.size(); ++cut) {
        // The offsets stay those of the whole unit, so for short cuts the enhancement layer starts
        // past the end of the data.
        Unit part{std::vector<uint8_t>(whole.bytes.begin(), whole.bytes.begin() + cut), whole.offsets};
        // Each cut gets a fresh decoder, so its result does not depend on the cuts before it.
        EntryDecoder d(c.Audio());
        std::vector<double> x;
        int32_t count = 0;
        EXPECT_EQ(d.Decode(part, x, 0, 0, &count), 0) << cut;
        EXPECT_EQ(count, 256) << cut;
    }
    // An enhancement layer at the end, past it, or before the unit reads
    // as zero bits alike.
    Unit base{std::vector<uint8_t>(whole.bytes.begin(), whole.bytes.begin() + whole.offsets[0]), {}};
    std::vector<std::vector<double>> outs;
    // The base unit is cut where the enhancement layer began, so the first offset equals its size.
    // The other two lie far past the end and before the start.
    for (int32_t offset : {whole.offsets[0], 100000, -5}) {
        base.offsets = {offset};
        outs.push_back(DecodeAll(c, {base, base}));
    }
    EXPECT_EQ(outs[0], outs[1]);
    EXPECT_EQ(outs[0], outs[2]);
    EXPECT_EQ(outs[0].size(), 512u);
}

// Seeds of fuzz_parametric_decode and fuzz_hiln_frame from the writer;
// with LC_WRITE_FUZZ_SEEDS set to a folder they are written into its
// subfolders of those names.
TEST(HilnFuzzSeeds, WriterStreamsRunThroughTheFuzzInput) {
    struct Seed {
        std::string name;
        uint8_t header[4];
        std::vector<Unit> units;
        uint8_t speed, pitch;
    };
    std::vector<Seed> seeds;
    {
        Config c;  // 8 kHz, 16 lines, 256 samples: byte 3 = (256 - 32) / 4
        // 0x0A is type 26, PARAmode 1 and quantiser mode 1; 0x2B is rate code 11 with continuation
        // mode 2 at the HILN rate. The header has to describe the Config the units were written
        // with, or their bits are read in the wrong layout.
        seeds.push_back({"steady_line", {0x0A, 16, 0x2B, 56}, SteadyLine(c, 200, 10, 6), 0, 0});
        // Bit 0 of 0x0B selects type 27. Speed and pitch are stored as half percents: 25 is 50
        // percent and 100 is 200 percent.
        seeds.push_back({"steady_line_slow_high", {0x0B, 16, 0x2B, 56}, SteadyLine(c, 300, 12, 4), 25, 100});
    }
    {
        Config c;
        c.contMode = 1;
        Writer w(c);
        Frame f;
        f.env = true;
        f.envWord = 0x2E5;
        f.phase = true;
        f.harm.present = true;
        f.harm.freqIndex = 1000;
        f.harm.amplIndex = 10;
        f.harm.lineCode = 2;
        f.harm.lar = {-50, 14};
        f.harm.phases = {3, 4};
        f.noise.present = true;
        f.noise.env = true;
        f.noise.envWord = 0x3A4;
        f.noise.amplIndex = 24;
        f.noise.paraCode = 2;
        f.noise.lar = {-1, 0, 1};
        f.base.lines = {{100, 12, 1, 5}, {250, 14}};
        f.ext.push_back(Layer{{}, {{300, 16}}});
        std::vector<Unit> units;
        for (int i = 0; i < 4; ++i) units.push_back(w.Write(f));
        // 0x1B differs from the other headers in its continuation mode, 1, to match contMode
        // above.
        seeds.push_back({"harmonic_noise_layers", {0x0A, 16, 0x1B, 56}, units, 0, 0});
    }
    {
        Config c;
        c.enhaLayer = 1;
        Writer w(c);
        std::vector<Unit> units;
        for (int i = 0; i < 4; ++i) {
            Frame f;
            NewLine line{400, 10};
            line.enha = 5 << 5 | i;
            f.base.lines.push_back(line);
            units.push_back(w.Write(f));
        }
        // 0x7A adds bit 4 for the enhancement layer and 3 in bits 5 and 6 for its quantiser mode.
        seeds.push_back({"enhancement", {0x7A, 16, 0x2B, 56}, units, 0, 0});
    }
    const char* folder = std::getenv("LC_WRITE_FUZZ_SEEDS");
    for (const Seed& s : seeds) {
        std::vector<std::vector<uint8_t>> bytes;
        std::vector<std::vector<int32_t>> offsets;
        // The second target's format is simpler: the four header bytes, then a length byte and the
        // bytes of each unit, without offsets, speed or pitch.
        std::vector<uint8_t> frames(s.header, s.header + 4);
        frames[3] = static_cast<uint8_t>(127);  // fuzz_hiln_frame: 255-sample blocks
        for (const Unit& u : s.units) {
            bytes.push_back(u.bytes);
            offsets.push_back(u.offsets);
            // One byte holds the length, so a unit must not exceed 255 bytes; 300 would be stored
            // as 44 and shift the units after it.
            frames.push_back(static_cast<uint8_t>(u.bytes.size()));
            frames.insert(frames.end(), u.bytes.begin(), u.bytes.end());
        }
        const std::vector<uint8_t> input = ParametricInput(s.header, bytes, offsets, s.speed, s.pitch);
        // Equality demands that the configuration is accepted and that each unit gives samples, so
        // a seed that breaks off early fails here, whether or not files are written.
        EXPECT_EQ(RunParametricInput(input.data(), input.size()), static_cast<int>(s.units.size())) << s.name;
        if (!folder) continue;
        for (const auto& [target, data] : {std::pair{"fuzz_parametric_decode", input}, std::pair{"fuzz_hiln_frame", frames}}) {
            // The stream creates the file but no folders, so both subfolders must exist
            // beforehand; otherwise the check below fails.
            std::ofstream file(std::string(folder) + "/" + target + "/" + s.name, std::ios::binary);
            file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
            EXPECT_TRUE(file.good()) << s.name;
        }
    }
}

}  // namespace
}  // namespace hiln_test
