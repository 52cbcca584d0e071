#pragma once
// Decoding HILN writer units through the MPEG-4 audio decode entry, and
// the spectral measures the HILN tests take of the output.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "engine/codecs/mpeg4audio/mpeg4_decoder.h"
#include "tests/support/hiln_test_writer.h"

namespace hiln_test {

class EntryDecoder {
public:
    explicit EntryDecoder(const Mpeg4AudioConfig& c)
        : m_state(Mpeg4AudioDec_GetStateSize() / 8 + 2), m_scratch(Mpeg4AudioDec_GetScratchSize() / 8 + 2) {
        m_init = Mpeg4AudioDec_Init(State(), &c, sizeof c, 1, nullptr);
    }
    int init() const { return m_init; }
    // Appends the unit's samples; returns the decode result.
    int Decode(const Unit& u, std::vector<double>& out, int32_t speed = 0, int32_t pitch = 0, int32_t* count = nullptr) {
        std::vector<uint8_t> pcm(2 * 20480 + 64);
        Mpeg4AudioHook hook{};
        hook.layerCount = static_cast<int32_t>(u.offsets.size());
        hook.layerOffsets = u.offsets.empty() ? nullptr : u.offsets.data();
        hook.speedPercent = speed;
        hook.pitchPercent = pitch;
        Mpeg4AudioFrameInfo info{};
        const int result = Mpeg4AudioDec_DecodeFrame(State(), Scratch(), &hook, u.bytes.data(),
                                                     static_cast<uint32_t>(u.bytes.size()), pcm.data(),
                                                     static_cast<uint32_t>(pcm.size()), &info);
        if (count) *count = info.samplesPerChannel;
        if (result != 0) return result;
        const int16_t* s = reinterpret_cast<const int16_t*>(pcm.data());
        for (int i = 0; i < info.samplesPerChannel; ++i) out.push_back(s[i]);
        return result;
    }

private:
    Mpeg4AudioDecState* State() { return reinterpret_cast<Mpeg4AudioDecState*>(m_state.data()); }
    void* Scratch() { return m_scratch.data(); }
    std::vector<uint64_t> m_state, m_scratch;  // 8-byte aligned
    int m_init = -1;
};

// Every unit through a fresh decoder.
inline std::vector<double> DecodeAll(const Config& c, const std::vector<Unit>& units, int32_t speed = 0, int32_t pitch = 0) {
    EntryDecoder d(c.Audio());
    EXPECT_EQ(d.init(), 0);
    std::vector<double> out;
    for (const Unit& u : units) EXPECT_EQ(d.Decode(u, out, speed, pitch), 0);
    return out;
}

// Hann-windowed spectrum magnitude at frequency f (Hz) of x[from, from + n).
inline double Magnitude(const std::vector<double>& x, size_t from, size_t n, double f, double rate) {
    std::complex<double> acc = 0;
    const double w = 2 * M_PI * f / rate;
    for (size_t i = 0; i < n; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / n);
        acc += x[from + i] * hann * std::polar(1.0, -w * static_cast<double>(i));
    }
    return std::abs(acc) / (0.25 * n);  // a sine of amplitude A gives A
}

// The strongest bin of a Hann-windowed DFT of x[from, from + n).
inline int PeakBin(const std::vector<double>& x, size_t from, size_t n, double rate) {
    int best = 1;
    double bestMag = 0;
    for (size_t k = 1; k < n / 2; ++k) {
        const double m = Magnitude(x, from, n, k * rate / n, rate);
        if (m > bestMag) {
            bestMag = m;
            best = static_cast<int>(k);
        }
    }
    return best;
}

// Frequency of the largest peak within f0 +- span, to 0.01 Hz: a scan in
// quarter steps of the main lobe, then a search on the lobe found.
inline double RefinePeak(const std::vector<double>& x, size_t from, size_t n, double f0, double span, double rate) {
    const double lobe = 2 * rate / n;
    double best = f0, bestMag = -1;
    for (double f = f0 - span; f <= f0 + span; f += lobe / 8) {
        const double m = Magnitude(x, from, n, f, rate);
        if (m > bestMag) {
            bestMag = m;
            best = f;
        }
    }
    double lo = best - lobe / 8, hi = best + lobe / 8;
    for (int it = 0; it < 40; ++it) {
        const double a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
        if (Magnitude(x, from, n, a, rate) < Magnitude(x, from, n, b, rate)) lo = a;
        else hi = b;
    }
    return (lo + hi) / 2;
}

// Amplitude of a tone of frequency f around sample c: least squares of a
// cosine and a sine over c - half .. c + half - 1.
inline double ToneAmplitude(const std::vector<double>& x, size_t c, int half, double f, double rate) {
    double cc = 0, ss = 0, cs = 0, xc = 0, xs = 0;
    for (int i = -half; i < half; ++i) {
        const double ph = 2 * M_PI * f / rate * i;
        const double co = std::cos(ph), si = std::sin(ph), v = x[c + i];
        cc += co * co;
        ss += si * si;
        cs += co * si;
        xc += v * co;
        xs += v * si;
    }
    const double det = cc * ss - cs * cs;
    const double a = (xc * ss - xs * cs) / det, b = (xs * cc - xc * cs) / det;
    return std::sqrt(a * a + b * b);
}

inline double Rms(const std::vector<double>& x, size_t from, size_t n) {
    double s = 0;
    for (size_t i = 0; i < n; ++i) s += x[from + i] * x[from + i];
    return std::sqrt(s / n);
}

inline double Db(double ratio) { return 20 * std::log10(ratio); }

// Phase code whose phase is nearest to phi.
inline int PhaseCode(double phi) {
    double x = phi / (2 * M_PI) + 0.5;
    x -= std::floor(x);
    int p = static_cast<int>(std::lround(x * 32 - 0.5));
    return ((p % 32) + 32) % 32;
}

}  // namespace hiln_test
