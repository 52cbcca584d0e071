// QMF banks: 32-band complex analysis of the core signal, 64-band (or
// 32-band) synthesis. Integer arithmetic with Q15 window and Q16 rotations.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/codecs/mpeg4audio/sbr/mpeg4_sbr.h"

namespace {

struct Rotations {
    int32_t aCos[32][64], aSin[32][64];     // analysis: (k + 1/2)(2n - 1/2) pi / 64
    int32_t sCos[64][128], sSin[64][128];   // synthesis: (k + 1/2)(2n - 255) pi / 128
    int32_t dCos[32][64], dSin[32][64];     // downsampled synthesis: (k + 1/2)(2n - 127.5) pi / 64
    Rotations() {
        const double pi = 3.14159265358979323846;
        auto q16 = [](double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); };
        for (int k = 0; k < 32; ++k) {
            for (int n = 0; n < 64; ++n) {
                const double a = pi * (k + 0.5) * (2 * n - 0.5) / 64;
                aCos[k][n] = q16(std::cos(a));
                aSin[k][n] = q16(std::sin(a));
                const double d = pi * (k + 0.5) * (2 * n - 127.5) / 64;
                dCos[k][n] = q16(std::cos(d));
                dSin[k][n] = q16(std::sin(d));
            }
        }
        for (int k = 0; k < 64; ++k) {
            for (int n = 0; n < 128; ++n) {
                const double a = pi * (k + 0.5) * (2 * n - 255) / 128;
                sCos[k][n] = q16(std::cos(a));
                sSin[k][n] = q16(std::sin(a));
            }
        }
    }
};

const Rotations& Rot() {
    static const Rotations r;
    return r;
}

int32_t Sat32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

void Mpeg4Sbr_QmfAnalysis(const int16_t* c, int32_t* x, const int32_t* in, int32_t* outRe, int32_t* outIm) {
    const Rotations& rot = Rot();
    for (int slot = 0; slot < kSbrSlots; ++slot) {
        std::memmove(x + 32, x, 288 * sizeof(int32_t));
        for (int n = 0; n < 32; ++n) x[31 - n] = in[32 * slot + n];
        int64_t u[64];
        for (int n = 0; n < 64; ++n) {
            int64_t sum = 0;
            for (int j = 0; j < 5; ++j) {
                const int i = n + 64 * j;
                sum += (static_cast<int64_t>(x[i]) * c[2 * i]) >> 16;
            }
            u[n] = sum;
        }
        int32_t* re = outRe + 64 * slot;
        int32_t* im = outIm + 64 * slot;
        for (int k = 0; k < 32; ++k) {
            int64_t sr = 0, si = 0;
            for (int n = 0; n < 64; ++n) {
                sr += u[n] * rot.aCos[k][n];
                si += u[n] * rot.aSin[k][n];
            }
            re[k] = Sat32(sr >> 17);
            im[k] = Sat32(si >> 17);
        }
        for (int k = 32; k < 64; ++k) re[k] = im[k] = 0;
    }
}

void Mpeg4Sbr_QmfSynthesis(const int16_t* c, int32_t* v, const int32_t* re, const int32_t* im, int bands,
                           int16_t* out) {
    const Rotations& rot = Rot();
    const bool full = bands == 64;
    const int m = full ? 64 : 32;
    const int len = 20 * m;  // 1280 or 640
    for (int slot = 0; slot < kSbrSlots; ++slot) {
        const int32_t* xr = re + 64 * slot;
        const int32_t* xi = im + 64 * slot;
        std::memmove(v + 2 * m, v, (len - 2 * m) * sizeof(int32_t));
        for (int n = 0; n < 2 * m; ++n) {
            int64_t sum = 0;
            for (int k = 0; k < m; ++k) {
                const int32_t cr = full ? rot.sCos[k][n] : rot.dCos[k][n];
                const int32_t ci = full ? rot.sSin[k][n] : rot.dSin[k][n];
                sum += static_cast<int64_t>(xr[k]) * cr - static_cast<int64_t>(xi[k]) * ci;
            }
            v[n] = Sat32(sum >> 19);
        }
        int16_t* o = out + m * slot;
        const int step = full ? 1 : 2;
        // Window and sum: w = g * c, out[n] = sum over i of w[n + m i].
        for (int n = 0; n < m; ++n) {
            int64_t acc = 0;
            for (int i = 0; i < 10; ++i) {
                const int gi = n + m * i;
                const int half = i / 2;
                const int vi = (i & 1) ? 4 * m * half + 3 * m + n : 4 * m * half + n;
                acc += (static_cast<int64_t>(v[vi]) * c[step * gi]) >> 15;
            }
            o[n] = static_cast<int16_t>(std::clamp<int64_t>((acc + 4096) >> 13, -32768, 32767));
        }
    }
}
