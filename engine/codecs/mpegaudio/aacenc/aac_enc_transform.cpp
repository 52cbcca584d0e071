// Fixed-point DCT-IV through a mixed-radix complex FFT, the window tables,
// and the MDCT filterbanks (analysis, the LTP forward transform and the
// inverse with overlap-add used to rebuild the decoder's output).

#include <cmath>
#include <cstring>

#include "engine/codecs/mpegaudio/aacenc/aac_enc_state.h"

namespace {

// Q30 (cos, -sin) of 2 pi j / size: the FFT bases 512 and 240.
struct Twiddles {
    int32_t pow2[2 * 512];
    int32_t t240[2 * 240];
    // Q30 pre-rotation exp(-i pi (n + 1/4) / N) and post-rotation
    // exp(-i pi k / N) for N = 1024, 512, 480, 128.
    int32_t pre[4][1024];
    int32_t post[4][1024];
};

int SizeSlot(int n) { return n == 1024 ? 0 : n == 512 ? 1 : n == 480 ? 2 : 3; }

int32_t Q30(double v) { return int32_t(std::lround(v * 1073741824.0 > 1073741823.0 ? 1073741823.0 : v * 1073741824.0)); }

const Twiddles& Tables() {
    static const Twiddles* t = [] {
        auto* tw = new Twiddles;
        for (int j = 0; j < 512; ++j) {
            tw->pow2[2 * j] = Q30(std::cos(2 * M_PI * j / 512));
            tw->pow2[2 * j + 1] = Q30(-std::sin(2 * M_PI * j / 512));
        }
        for (int j = 0; j < 240; ++j) {
            tw->t240[2 * j] = Q30(std::cos(2 * M_PI * j / 240));
            tw->t240[2 * j + 1] = Q30(-std::sin(2 * M_PI * j / 240));
        }
        const int sizes[4] = {1024, 512, 480, 128};
        for (int s = 0; s < 4; ++s) {
            const int n = sizes[s];
            for (int k = 0; k < n / 2; ++k) {
                const double a = M_PI * (k + 0.25) / n, b = M_PI * k / n;
                tw->pre[s][2 * k] = Q30(std::cos(a));
                tw->pre[s][2 * k + 1] = Q30(-std::sin(a));
                tw->post[s][2 * k] = Q30(std::cos(b));
                tw->post[s][2 * k + 1] = Q30(-std::sin(b));
            }
        }
        return tw;
    }();
    return *t;
}

struct Windows {
    int16_t longSine[1024];
    int16_t shortSine[128];
    int16_t ld512[512];
    int16_t ld480[480];
    int16_t low512[512];
    int16_t low480[480];
};

int16_t Q15(double w) {
    const long v = std::lround(32768.0 * w);
    return int16_t(v > 32767 ? 32767 : v);
}

const Windows& WindowTables() {
    static const Windows* w = [] {
        auto* t = new Windows;
        for (int n = 0; n < 1024; ++n) t->longSine[n] = Q15(std::sin(M_PI * (n + 0.5) / 2048));
        for (int n = 0; n < 128; ++n) t->shortSine[n] = Q15(std::sin(M_PI * (n + 0.5) / 256));
        for (int n = 0; n < 512; ++n) t->ld512[n] = Q15(std::sin(M_PI * (n + 0.5) / 1024));
        for (int n = 0; n < 480; ++n) t->ld480[n] = Q15(std::sin(M_PI * (n + 0.5) / 960));
        for (int n = 0; n < 512; ++n)
            t->low512[n] = n < 192 ? 0 : n < 320 ? Q15(std::sin(M_PI * (n - 192 + 0.5) / 256)) : 32767;
        for (int n = 0; n < 480; ++n)
            t->low480[n] = n < 180 ? 0 : n < 300 ? Q15(std::sin(M_PI * (n - 180 + 0.5) / 240)) : 32767;
        return t;
    }();
    return *w;
}

inline int64_t MulQ30(int64_t a, int32_t c) { return (a * c + (int64_t(1) << 29)) >> 30; }

int Radix(int n) { return (n % 4 == 0) ? 4 : (n % 2 == 0) ? 2 : (n % 3 == 0) ? 3 : 5; }

// One radix-p stage of an n-point transform: out holds the p transforms of
// n / p points back to back and becomes the n-point one.
void AacEnc_FftCombine(int32_t* out, int n, int p, const int32_t* tw, int base) {
    const int m = n / p;
    const int step = base / n;
    for (int k = 0; k < m; ++k) {
        int64_t re[5], im[5];
        for (int r = 0; r < p; ++r) {
            const int64_t a = out[2 * (k + r * m)], b = out[2 * (k + r * m) + 1];
            if (r == 0 || k == 0) {
                re[r] = a;
                im[r] = b;
                continue;
            }
            const int j = (r * k * step) % base;
            const int32_t c = tw[2 * j], s = tw[2 * j + 1];
            re[r] = MulQ30(a, c) - MulQ30(b, s);
            im[r] = MulQ30(a, s) + MulQ30(b, c);
        }
        if (p == 2) {
            out[2 * k] = int32_t(re[0] + re[1]);
            out[2 * k + 1] = int32_t(im[0] + im[1]);
            out[2 * (k + m)] = int32_t(re[0] - re[1]);
            out[2 * (k + m) + 1] = int32_t(im[0] - im[1]);
            continue;
        }
        if (p == 4) {
            const int64_t ar = re[0] + re[2], ai = im[0] + im[2], br = re[0] - re[2], bi = im[0] - im[2];
            const int64_t cr = re[1] + re[3], ci = im[1] + im[3], dr = re[1] - re[3], di = im[1] - im[3];
            out[2 * k] = int32_t(ar + cr);
            out[2 * k + 1] = int32_t(ai + ci);
            out[2 * (k + 2 * m)] = int32_t(ar - cr);
            out[2 * (k + 2 * m) + 1] = int32_t(ai - ci);
            // -j * (x1 - x3) for output 1, +j for output 3.
            out[2 * (k + m)] = int32_t(br + di);
            out[2 * (k + m) + 1] = int32_t(bi - dr);
            out[2 * (k + 3 * m)] = int32_t(br - di);
            out[2 * (k + 3 * m) + 1] = int32_t(bi + dr);
            continue;
        }
        for (int q = 0; q < p; ++q) {
            int64_t sr = 0, si = 0;
            for (int r = 0; r < p; ++r) {
                const int j = ((r * q) % p) * m * step;
                const int32_t c = tw[2 * j], s = tw[2 * j + 1];
                sr += MulQ30(re[r], c) - MulQ30(im[r], s);
                si += MulQ30(re[r], s) + MulQ30(im[r], c);
            }
            out[2 * (k + q * m)] = int32_t(sr);
            out[2 * (k + q * m) + 1] = int32_t(si);
        }
    }
}

// Out-of-place DIT FFT of n complex points (in read with a stride).
void AacEnc_Fft(const int32_t* in, int stride, int32_t* out, int n, const int32_t* tw, int base) {
    if (n == 1) {
        out[0] = in[0];
        out[1] = in[1];
        return;
    }
    const int p = Radix(n);
    const int m = n / p;
    for (int r = 0; r < p; ++r) AacEnc_Fft(in + 2 * r * stride, stride * p, out + 2 * r * m, m, tw, base);
    AacEnc_FftCombine(out, n, p, tw, base);
}

// The sixteen 15-point transforms of the 240-point one: sequence
// a + 4 b (every sixteenth point from there) into out at 60 a + 15 b.
void AacEnc_Dft15(const int32_t* in, int32_t* out, const int32_t* tw) {
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) AacEnc_Fft(in + 2 * (a + 4 * b), 16, out + 2 * (60 * a + 15 * b), 15, tw, 240);
}

// The 240 points of the 480-point transform (a 15 x 16 mixed-radix split):
// the 15-point transforms, then two radix-4 stages.
void AacEnc_Fft240(const int32_t* in, int32_t* out, const int32_t* tw) {
    AacEnc_Dft15(in, out, tw);
    for (int a = 0; a < 4; ++a) AacEnc_FftCombine(out + 2 * 60 * a, 60, 4, tw, 240);
    AacEnc_FftCombine(out, 240, 4, tw, 240);
}

int FloorLog2(int v) {
    int e = 0;
    while ((2 << e) <= v) ++e;
    return e;
}

}  // namespace

int32_t AacEnc_MulQ15(int32_t x, int32_t c) { return int32_t((int64_t(x) * c) >> 15); }

void AacEnc_Dct4(int32_t* data, int32_t* work, int n, int mode) {
    const Twiddles& t = Tables();
    const int slot = SizeSlot(n), half = n / 2;
    int shift = 0;
    if (mode == 1) shift = FloorLog2(half) - 1;
    const int32_t* pre = t.pre[slot];
    for (int k = 0; k < half; ++k) {
        const int64_t a = data[2 * k] >> shift, b = data[n - 1 - 2 * k] >> shift;
        work[2 * k] = int32_t(MulQ30(a, pre[2 * k]) - MulQ30(b, pre[2 * k + 1]));
        work[2 * k + 1] = int32_t(MulQ30(a, pre[2 * k + 1]) + MulQ30(b, pre[2 * k]));
    }
    if (n == 480)
        AacEnc_Fft240(work, data, t.t240);
    else
        AacEnc_Fft(work, 1, data, half, t.pow2, 512);
    // Remaining inverse scale 2^(shift + 1) / N in Q15.
    const int32_t scale = mode == 1 ? int32_t((int64_t(1) << (shift + 16)) / n) : 32768;
    const int32_t* post = t.post[slot];
    for (int k = 0; k < half; ++k) {
        const int64_t a = data[2 * k], b = data[2 * k + 1];
        work[2 * k] = int32_t(MulQ30(a, post[2 * k]) - MulQ30(b, post[2 * k + 1]));
        work[2 * k + 1] = int32_t(-(MulQ30(a, post[2 * k + 1]) + MulQ30(b, post[2 * k])));
    }
    for (int k = 0; k < half; ++k) {
        int32_t re = work[2 * k], im = work[2 * k + 1];
        if (mode == 1) {
            re = AacEnc_MulQ15(re, scale);
            im = AacEnc_MulQ15(im, scale);
        }
        data[2 * k] = re;
        data[n - 1 - 2 * k] = im;
    }
}

const int16_t* AacEnc_SelectWindow(int objectType, int shape, int sequence, int is480) {
    const Windows& w = WindowTables();
    if (objectType == 23) return shape ? (is480 ? w.low480 : w.low512) : (is480 ? w.ld480 : w.ld512);
    if (shape) return nullptr;
    return (sequence == kAacEncOnlyLong || sequence == kAacEncLongStop) ? w.longSine : w.shortSine;
}

namespace {

// Window value of sample i of the 2N block of a long sequence: the left
// half from the previous shape, the right half from the current one.
struct LongWindow {
    const int16_t* left;   // rising table
    const int16_t* right;  // table read backwards for the falling half
    int leftLength, rightLength, n;

    // Q15, with 32768 meaning exactly one.
    int32_t At(int i) const {
        if (i < n) {
            const int flat = (n - leftLength) / 2;
            if (i < flat) return 0;
            if (i >= flat + leftLength) return 32768;
            return left[i - flat];
        }
        const int j = i - n, flat = (n - rightLength) / 2;
        if (j < flat) return 32768;
        if (j >= flat + rightLength) return 0;
        return right[rightLength - 1 - (j - flat)];
    }
};

LongWindow MakeWindow(const AacEncState* s, int sequence, int shape, int previousShape) {
    const int type = s->config.objectType, n = s->frameLength, is480 = n == 480;
    LongWindow w{};
    w.n = n;
    if (type == 23) {
        w.left = AacEnc_SelectWindow(type, previousShape, 0, is480);
        w.right = AacEnc_SelectWindow(type, shape, 0, is480);
        w.leftLength = w.rightLength = n;
        return w;
    }
    const int16_t* longTable = AacEnc_SelectWindow(type, 0, kAacEncOnlyLong, 0);
    const int16_t* shortTable = AacEnc_SelectWindow(type, 0, kAacEncEightShort, 0);
    const bool shortLeft = sequence == kAacEncLongStop, shortRight = sequence == kAacEncLongStart;
    w.left = shortLeft ? shortTable : longTable;
    w.leftLength = shortLeft ? n / 8 : n;
    w.right = shortRight ? shortTable : longTable;
    w.rightLength = shortRight ? n / 8 : n;
    return w;
}

// 2u of a windowed block of length 2m (z given by a sample reader).
template <typename Z>
void Fold(const Z& z, int m, int32_t* u) {
    const int h = m / 2;
    for (int k = 0; k < h; ++k) u[k] = int32_t(-(z(3 * h - 1 - k) + z(3 * h + k)));
    for (int k = h; k < m; ++k) u[k] = int32_t(z(k - h) - z(3 * h - 1 - k));
}

// 2 x w / 32768.
inline int64_t Weigh(int32_t x, int32_t w) { return (int64_t(x) * w) >> 14; }

}  // namespace

void AacEnc_AnalysisFilterbank(const AacEncState* s, AacEncChannel* ch, int32_t* work) {
    const int n = s->frameLength;
    // work: the N new samples; timeBuffer: the previous N.
    AacEnc_CopyWords(work, ch->spectrum, n);
    const int16_t* prev = ch->timeBuffer;
    auto sample = [&](int i) -> int32_t { return i < n ? prev[i] : work[i - n]; };
    if (ch->windowSequence == kAacEncEightShort) {
        const int16_t* w = AacEnc_SelectWindow(s->config.objectType, 0, kAacEncEightShort, 0);
        const int m = n / 8, start = 7 * n / 16;
        for (int b = 0; b < 8; ++b) {
            const int at = start + b * m;
            auto z = [&](int i) -> int64_t {
                const int32_t win = i < m ? w[i] : w[2 * m - 1 - i];
                return Weigh(sample(at + i), win);
            };
            Fold(z, m, ch->spectrum + b * m);
        }
    } else {
        const LongWindow lw = MakeWindow(s, ch->windowSequence, ch->windowShape, ch->previousWindowShape);
        auto z = [&](int i) -> int64_t { return Weigh(sample(i), lw.At(i)); };
        Fold(z, n, ch->spectrum);
    }
    for (int i = 0; i < n; ++i) ch->timeBuffer[i] = int16_t(work[i]);
    if (ch->windowSequence == kAacEncEightShort) {
        for (int b = 0; b < 8; ++b) AacEnc_Dct4(ch->spectrum + b * (n / 8), work, n / 8, -1);
    } else {
        AacEnc_Dct4(ch->spectrum, work, n, -1);
    }
}

void AacEnc_LtpTransform(const AacEncState* s, const AacEncChannel* ch, const int16_t* block, int32_t* out,
                         int32_t* work) {
    const int n = s->frameLength;
    const LongWindow lw = MakeWindow(s, ch->windowSequence, ch->windowShape, ch->previousWindowShape);
    auto z = [&](int i) -> int64_t { return Weigh(block[i], lw.At(i)); };
    Fold(z, n, out);
    AacEnc_Dct4(out, work, n, -1);
}

// The windowed second half of the inverse transform as 16-bit samples: the
// estimate of what the next frame's overlap-add completes.
static void AacEnc_StoreOverlapEstimate(const int32_t* second, int16_t* overlap, int n) {
    for (int i = 0; i < n; ++i) {
        const int32_t v = (second[i] + 8) >> 4;
        overlap[i] = int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
}

void AacEnc_InverseFilterbank(const AacEncState* s, const AacEncChannel* ch, int32_t* spectrum, int16_t* overlap,
                              int32_t* work) {
    // spectrum: the dequantised lines at 16 per unit in, the N output
    // samples (same scale) out. overlap: the previous frame's windowed
    // second half as 16-bit samples, replaced by this frame's.
    const int n = s->frameLength;
    auto unfold = [](const int32_t* v, int m, int i) -> int32_t {
        const int h = m / 2;
        if (i < h) return v[h + i];
        if (i < 3 * h) return -v[3 * h - 1 - i];
        return -v[i - 3 * h];
    };
    int32_t second[1024];
    if (ch->windowSequence == kAacEncEightShort) {
        const int m = n / 8, start = 7 * n / 16;
        const int16_t* w = AacEnc_SelectWindow(s->config.objectType, 0, kAacEncEightShort, 0);
        AacEnc_CopyWords(work, spectrum, n);
        AacEnc_ZeroWords(second, 1024);
        for (int i = 0; i < n; ++i) spectrum[i] = int32_t(overlap[i]) * 16;
        int32_t small[128];
        for (int b = 0; b < 8; ++b) {
            int32_t* v = work + b * m;
            AacEnc_Dct4(v, small, m, 1);
            for (int i = 0; i < m; ++i) v[i] >>= 1;  // the lines came from 2u
            for (int i = 0; i < 2 * m; ++i) {
                const int32_t win = i < m ? w[i] : w[2 * m - 1 - i];
                const int32_t y = int32_t((int64_t(unfold(v, m, i)) * win) >> 15);
                const int t = start + b * m + i;
                if (t < n)
                    spectrum[t] += y;
                else
                    second[t - n] += y;
            }
        }
    } else {
        const LongWindow lw = MakeWindow(s, ch->windowSequence, ch->windowShape, ch->previousWindowShape);
        AacEnc_Dct4(spectrum, work, n, 1);
        for (int i = 0; i < n; ++i) work[i] = spectrum[i] >> 1;  // the lines came from 2u
        for (int i = 0; i < n; ++i) {
            spectrum[i] = int32_t(overlap[i]) * 16 + int32_t((int64_t(unfold(work, n, i)) * lw.At(i)) >> 15);
            second[i] = int32_t((int64_t(unfold(work, n, n + i)) * lw.At(n + i)) >> 15);
        }
    }
    AacEnc_StoreOverlapEstimate(second, overlap, n);
}
