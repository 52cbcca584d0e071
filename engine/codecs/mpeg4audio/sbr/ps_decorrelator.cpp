// Parametric stereo decorrelator: fractional delay and all-pass links.
#include "engine/codecs/mpeg4audio/sbr/ps_decorrelator.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kLinkDelay[3] = {3, 4, 5};
constexpr double kLinkFraction[3] = {0.43, 0.75, 0.347};
constexpr double kLinkCoef[3] = {0.65144, 0.56472, 0.48954};
constexpr double kPhiFraction = 0.39;

int32_t Q15(double v) { return static_cast<int32_t>(std::lround(v * 32768.0)); }
int32_t Sat32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

double Mpeg4Ps_BandFrequency(int band) {
    // Eight-band outputs 6, 7, 0, 1, 2+5, 3+4 of QMF band 0; the halves of bands 1 and 2.
    static const double kHybrid[10] = {0.125, 0.375, 0.625, 0.875, 1.125, 1.375, 1.25, 1.75, 2.25, 2.75};
    return band < 10 ? kHybrid[band] : band - 7 + 0.5;
}

void Mpeg4Ps_DecorrelatorInit(PsDecorrelatorCoefs* c) {
    const double pi = 3.14159265358979323846;
    for (int k = 0; k < kPsAllPassBands; ++k) {
        const double f = Mpeg4Ps_BandFrequency(k);
        const int qmf = k < 10 ? 0 : k - 7;
        const double g = qmf <= 3 ? 1.0 : std::max(0.0, 1.0 - 0.05 * (qmf - 3));
        c->phiRe[k] = Q15(std::cos(-pi * kPhiFraction * f));
        c->phiIm[k] = Q15(std::sin(-pi * kPhiFraction * f));
        for (int m = 0; m < 3; ++m) {
            c->qRe[k][m] = Q15(std::cos(-pi * kLinkFraction[m] * f));
            c->qIm[k][m] = Q15(std::sin(-pi * kLinkFraction[m] * f));
            c->ag[k][m] = Q15(kLinkCoef[m] * g);
        }
    }
}

void Mpeg4Ps_Decorrelate(const PsDecorrelatorCoefs* c, PsDecorrelatorState* s, const int32_t* mRe,
                         const int32_t* mIm, int slots, int32_t* dRe, int32_t* dIm) {
    for (int n = 0; n < slots; ++n) {
        const int32_t* __restrict xr = mRe + kPsMixBands * n;
        const int32_t* __restrict xi = mIm + kPsMixBands * n;
        int32_t* __restrict yr = dRe + kPsMixBands * n;
        int32_t* __restrict yi = dIm + kPsMixBands * n;
        const int pos[3] = {s->wPos[0], s->wPos[1], s->wPos[2]};
        for (int k = 0; k < kPsAllPassBands; ++k) {
            // Two slots back, turned by the fractional phase.
            const int64_t pr = s->preRe[k][1], pi = s->preIm[k][1];
            s->preRe[k][1] = s->preRe[k][0];
            s->preIm[k][1] = s->preIm[k][0];
            s->preRe[k][0] = xr[k];
            s->preIm[k][0] = xi[k];
            int64_t vr = (pr * c->phiRe[k] - pi * c->phiIm[k]) >> 15;
            int64_t vi = (pr * c->phiIm[k] + pi * c->phiRe[k]) >> 15;
            for (int m = 0; m < 3; ++m) {
                // w(n) = v(n) + a g Q w(n - d); y(n) = Q w(n - d) - a g w(n).
                const int at = pos[m];
                const int64_t or_ = s->wRe[k][m][at], oi = s->wIm[k][m][at];
                const int64_t qr = (or_ * c->qRe[k][m] - oi * c->qIm[k][m]) >> 15;
                const int64_t qi = (or_ * c->qIm[k][m] + oi * c->qRe[k][m]) >> 15;
                const int64_t wr = vr + ((c->ag[k][m] * qr) >> 15);
                const int64_t wi = vi + ((c->ag[k][m] * qi) >> 15);
                s->wRe[k][m][at] = Sat32(wr);
                s->wIm[k][m][at] = Sat32(wi);
                vr = qr - ((c->ag[k][m] * wr) >> 15);
                vi = qi - ((c->ag[k][m] * wi) >> 15);
            }
            yr[k] = Sat32(vr);
            yi[k] = Sat32(vi);
        }
        for (int m = 0; m < 3; ++m) s->wPos[m] = static_cast<uint8_t>((s->wPos[m] + 1) % kLinkDelay[m]);
        for (int j = 0; j < 12; ++j) {
            const int k = kPsAllPassBands + j;
            yr[k] = s->longRe[j][s->longPos];
            yi[k] = s->longIm[j][s->longPos];
            s->longRe[j][s->longPos] = xr[k];
            s->longIm[j][s->longPos] = xi[k];
        }
        s->longPos = static_cast<uint8_t>((s->longPos + 1) % kPsLongDelay);
        for (int j = 0; j < 29; ++j) {
            const int k = kPsAllPassBands + 12 + j;
            yr[k] = s->shortRe[j];
            yi[k] = s->shortIm[j];
            s->shortRe[j] = xr[k];
            s->shortIm[j] = xi[k];
        }
    }
}
