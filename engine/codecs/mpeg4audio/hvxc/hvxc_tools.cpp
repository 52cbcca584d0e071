// Table view, LSP decoding and refinement, LSP to LPC, FFT and the formant
// post-filter.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/codecs/mpeg4audio/celp/celp_decoder.h"
#include "engine/codecs/mpeg4audio/hvxc/hvxc_decoder.h"
#include "engine/codecs/mpeg4audio/tables/codec_tables.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

bool Shaped(const CodecTableArray* a, uint32_t rows, uint32_t cols) {
    return a && a->ints && a->shape[0] == rows && a->shape[1] == cols;
}

// Offsets into the LSP block: first stage, direct lower/upper, predictive
// lower/upper.
constexpr int kFirst = 6, kDirLo = kFirst + 320, kDirHi = kDirLo + 320, kPredLo = kDirHi + 80, kPredHi = kPredLo + 320;

float Q15(const CodecTableArray* a, int at) { return static_cast<float>(a->ints[at]) * (1.0f / 32768.0f); }

// out[0..4] +/- row i of a signed codebook of n rows at base.
void AddSigned(const CodecTableArray* b, int base, int n, int32_t i, float scale, float* out, bool wide) {
    if (i < n) {
        for (int k = 0; k < 5; ++k) out[k] += Q15(b, base + 5 * i + k) * scale;
        return;
    }
    const int row = i - n;
    for (int k = 0; k < 5; ++k) {
        const float v = Q15(b, base + 5 * row + k) * scale;
        out[k] = wide ? static_cast<float>(static_cast<double>(out[k]) - v) : out[k] - v;
    }
}

// The product of five factors (1 + c z^-1 + z^-2), c from c[1], c[3], ...
void HvxcDec_LspPolynomial(double* poly, const double* c) {
    double p[11] = {1.0, c[1], 1.0};
    int len = 3;
    for (int f = 1; f < 5; ++f) {
        const double ck = c[2 * f + 1];
        double q[11] = {};
        for (int i = 0; i < len; ++i) {
            q[i] += p[i];
            q[i + 1] += ck * p[i];
            q[i + 2] += p[i];
        }
        len += 2;
        std::memcpy(p, q, sizeof p);
    }
    std::memcpy(poly, p, sizeof p);
}

}  // namespace

bool HvxcTables_From(const CodecTableSet* set, HvxcTables* t) {
    std::memset(t, 0, sizeof *t);
    if (!set || set->name() != "mpeg4-hvxc") return false;
    HvxcTables v;
    v.lsp = set->array("hvxc_lsp");
    v.vxc = set->array("hvxc_vxc_shape");
    v.vxcEnh = set->array("hvxc_vxc_enh_shape");
    v.env1 = set->array("hvxc_env_shape1");
    v.env2 = set->array("hvxc_env_shape2");
    v.envEnh[0] = set->array("hvxc_env_enh1");
    v.envEnh[1] = set->array("hvxc_env_enh2");
    v.envEnh[2] = set->array("hvxc_env_enh3");
    v.envEnh[3] = set->array("hvxc_env_enh4");
    v.lspEnh = set->array("hvxc_lsp_enh");
    const bool ok = v.lsp && v.lsp->ints && v.lsp->count == 1126 && v.lsp->ints[0] == 32 && v.lsp->ints[1] == 0 &&
                    v.lsp->ints[2] == 64 && v.lsp->ints[3] == 16 && v.lsp->ints[4] == 3 && v.lsp->ints[5] == 3 &&
                    Shaped(v.vxc, 64, 80) && Shaped(v.vxcEnh, 32, 40) && Shaped(v.env1, 16, 44) &&
                    Shaped(v.env2, 16, 44) && Shaped(v.envEnh[0], 128, 2) && Shaped(v.envEnh[1], 1024, 4) &&
                    Shaped(v.envEnh[2], 512, 4) && Shaped(v.envEnh[3], 64, 4) && Shaped(v.lspEnh, 256, 10);
    if (ok) *t = v;
    return ok;
}

void HvxcDec_DecodeLsp(const HvxcTables& t, const float* prev, float* out, const HvxcIndices& idx, int continuity) {
    const CodecTableArray* b = t.lsp;
    const int32_t i0 = idx.idxLsp1 & 31, i2 = idx.idxLsp2 & 127, i3 = idx.idxLsp3 & 31;
    for (int k = 0; k < 10; ++k) out[k] = Q15(b, kFirst + 10 * i0 + k);
    if (idx.idxLsp4 == 0) {
        AddSigned(b, kDirLo, 64, i2, 1.0f / 8, out, false);
        AddSigned(b, kDirHi, 16, i3, 1.0f / 8, out + 5, true);
    } else if (continuity) {
        const float r = 0.7f;
        for (int k = 0; k < 10; ++k) out[k] = out[k] * (1.0f - r) + prev[k] * r;
        AddSigned(b, kPredLo, 64, i2, 1.0f / 8, out, false);
        AddSigned(b, kPredHi, 16, i3, 1.0f / 8, out + 5, false);
    }
    CelpLspStabilise(out, 10, 1.0f / 64);
}

void HvxcDec_RefineLsp4k(const HvxcTables& t, const HvxcIndices& indices, float* lsp) {
    const int32_t row = indices.idxLsp5 & 255;
    for (int k = 0; k < 10; ++k) lsp[k] += static_cast<float>(t.lspEnh->ints[row * 10 + k]) * (1.0f / 262144.0f);
    const float d = 0.02f;
    for (int i = 0; i < 2; ++i) {
        if (lsp[i + 1] < lsp[i]) std::swap(lsp[i], lsp[i + 1]);
        if (lsp[i + 1] - lsp[i] < d) lsp[i + 1] = lsp[i] + d;
    }
    for (int i = 2; i < 6; ++i) {
        if (lsp[i + 1] - lsp[i] < d) {
            const float m = (lsp[i] + lsp[i + 1]) * 0.5f;
            lsp[i] = m - 0.01f;
            lsp[i + 1] = m + 0.01f;
        }
    }
    for (int i = 6; i < 9; ++i) {
        if (lsp[i + 1] < lsp[i]) std::swap(lsp[i], lsp[i + 1]);
        if (lsp[i + 1] - lsp[i] < d) lsp[i] = lsp[i + 1] - d;
    }
}

void HvxcDec_LspToLpc(const float* lsp, float* a) {
    double c[11];
    for (int i = 0; i < 10; ++i) c[i + 1] = -2.0 * std::cos(kTwoPi * static_cast<double>(lsp[i]));
    c[0] = 0;
    double P[11], Q[11];
    HvxcDec_LspPolynomial(P, c);      // c[1], c[3], .. = lsp 0, 2, ..
    HvxcDec_LspPolynomial(Q, c + 1);  // lsp 1, 3, ..
    a[0] = 1.0f;
    for (int i = 1; i <= 10; ++i) a[i] = static_cast<float>(0.5 * ((P[i] + P[i - 1]) + (Q[i] - Q[i - 1])));
}

void HvxcDec_Fft(float* re, float* im, int m) {
    const int N = 1 << m;
    float step = static_cast<float>(kTwoPi / N);
    for (int L = N; L >= 2; L >>= 1) {
        const int H = L / 2;
        float angle = 0;
        for (int k = 0; k < H; ++k) {
            if (k) angle += step;
            const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
            const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
            for (int g = 0; g < N; g += L) {
                const int p = g + k, q = p + H;
                const float dr = re[p] - re[q], di = im[p] - im[q];
                re[p] += re[q];
                im[p] += im[q];
                re[q] = dr * c + di * s;
                im[q] = di * c - dr * s;
            }
        }
        step += step;
    }
    for (int i = 0, j = 0; i < N; ++i) {
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
        int bit = N >> 1;
        while (bit && (j & bit)) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
}

void HvxcDec_PostFilter(float* x, const float* coefSets, const HvxcDecState* s, HvxcPostState* ps, int mode) {
    const bool rate0 = mode == 0 && s->rateMode == 0;
    const float gn = rate0 ? 0.4f : 0.5f, gd = rate0 ? 0.9f : 0.8f;
    float Wn[11], Wd[11];
    for (int k = 0; k < 11; ++k) {
        Wn[k] = static_cast<float>(std::pow(static_cast<double>(gn), k));
        Wd[k] = static_cast<float>(std::pow(static_cast<double>(gd), k));
    }
    int lengths[8], count;
    if (mode == 0) {
        count = 8;
        for (int& l : lengths) l = 20;
    } else {
        count = 2;
        lengths[0] = s->normalDelay ? 80 : 60;
        lengths[1] = 160 - lengths[0];
    }
    float in[kHvxcFrame];
    std::memcpy(in, x, sizeof in);
    float N[kHvxcFrame], O[kHvxcFrame];
    int at = 0;
    for (int j = 0; j < count; ++j) {
        const float* a = coefSets + 11 * j;
        float Bn[11], Bd[11];
        for (int k = 0; k < 11; ++k) Bn[k] = a[k] * Wn[k], Bd[k] = a[k] * Wd[k];
        float tilt = -0.1f;
        if (mode == 0) {
            const float t = rate0 ? static_cast<float>(0.3 * a[1] - 0.1) : static_cast<float>(0.15 * a[1]);
            tilt = std::clamp(t, -0.5f, 0.0f);
        }
        float prevOut[11];
        std::memcpy(prevOut, ps->pfOutHist, sizeof prevOut);
        for (int i = at; i < at + lengths[j]; ++i) {
            const float e = in[i] + tilt * ps->pfLastIn;
            ps->pfLastIn = in[i];
            float u = e, v = e;
            for (int k = 1; k <= 10; ++k) u += Bn[k] * ps->pfInHist[k - 1], v += ps->pfPrevNum[k] * ps->pfInHist[k - 1];
            for (int k = 1; k <= 10; ++k) u -= Bd[k] * ps->pfOutHist[k - 1], v -= ps->pfPrevDen[k] * prevOut[k - 1];
            std::memmove(ps->pfInHist + 1, ps->pfInHist, 10 * sizeof(float));
            ps->pfInHist[0] = e;
            std::memmove(ps->pfOutHist + 1, ps->pfOutHist, 10 * sizeof(float));
            ps->pfOutHist[0] = u;
            std::memmove(prevOut + 1, prevOut, 10 * sizeof(float));
            prevOut[0] = v;
            N[i] = u;
            O[i] = v;
        }
        std::memcpy(ps->pfPrevNum, Bn, sizeof Bn);
        std::memcpy(ps->pfPrevDen, Bd, sizeof Bd);
        at += lengths[j];
    }
    float ex[2] = {0, 0}, en[2] = {0, 0};
    for (int i = 0; i < kHvxcFrame; ++i) ex[i & 1] += in[i] * in[i], en[i & 1] += N[i] * N[i];
    const float Ex = ex[0] + ex[1], EN = en[0] + en[1];
    const float g = EN >= 2560.0f ? std::sqrt(Ex / EN) : 0.0f;
    const int ramp = mode == 0 ? 40 : 20;
    for (int i = 0; i < kHvxcFrame; ++i) {
        const float r = i < ramp ? (mode == 0 ? static_cast<float>(i / 40.0) : 0.05f * i) : 1.0f;
        x[i] = static_cast<float>(static_cast<double>((1 - r) * (ps->pfGain * O[i])) + static_cast<double>(r * (g * N[i])));
    }
    ps->pfGain = g;
    if (mode == 1) {
        float* h = ps->pfHpState;
        for (int i = 0; i < kHvxcFrame; ++i) {
            const double xi = x[i];
            const float y = static_cast<float>(xi - 1.999245 * h[0] + 0.9998 * h[1] + 1.656136 * h[2] - 0.710649 * h[3]);
            h[1] = h[0];
            h[0] = static_cast<float>(xi);
            h[3] = h[2];
            h[2] = y;
            x[i] = static_cast<float>(0.83695 * y);
        }
    }
}
