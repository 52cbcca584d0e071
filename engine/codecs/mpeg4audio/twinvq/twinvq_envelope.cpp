// TwinVQ envelopes: gains, LSP decoding with prediction, the LPC envelope,
// the Bark envelope and the periodic peak components.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/codecs/mpeg4audio/tables/codec_tables.h"
#include "engine/codecs/mpeg4audio/twinvq/twinvq_decoder.h"

namespace {

// The smallest LPC denominator used; below it (or NaN) the envelope is 1e30.
constexpr double kMinDenominator = 1e-30;

void Space(double* r, double d) {
    for (int j = 0; j + 1 < kTwinVqLsp; ++j)
        if (r[j] > r[j + 1] - d) {
            const double h = (r[j] - r[j + 1] + d) / 2;
            r[j] -= h;
            r[j + 1] += h;
        }
}

double Cosine(const TwinVqState* s, int k, int blockLength) {
    const int n = kTwinVqFrame;
    const int index = (4 * k + 2) * n / blockLength;
    return index <= 2 * n ? s->cosTable[index] : -s->cosTable[4 * n - index];
}

double Evaluate(const TwinVqState* s, const double* twoCos, int k, int blockLength) {
    const double p = Cosine(s, k, blockLength);
    double odd = 1, even = 1;
    for (int j = 0; j < kTwinVqLsp; j += 2) {
        const double a = 2 * p - twoCos[j], b = 2 * p - twoCos[j + 1];
        odd *= a * a;
        even *= b * b;
    }
    double den = (1 + p) * odd + (1 - p) * even;
    if (!(den > kMinDenominator)) den = kMinDenominator;
    return 1.0 / den;
}

void Interpolate(double* e, int from, int to) {
    for (int k = from + 1; k < to; ++k) e[k] = e[from] + (e[to] - e[from]) * (k - from) / (to - from);
}

}  // namespace

double TwinVqDec_Expand(double x, double xMax, double mu) {
    const double a = std::min(std::fabs(x), xMax);
    const double v = xMax * (std::pow(10.0, a * std::log10(1 + mu) / xMax) - 1) / mu;
    return x < 0 ? -v : v;
}

void TwinVqDec_Gains(const TwinVqFrame& f, int channel, double* gains) {
    const double x = (f.gain[channel] + 0.5) * 16000 / 511;
    const double g = TwinVqDec_Expand(x, 16000, 100) / 1024;
    if (f.windowSequence != 2) {
        gains[0] = g;
        return;
    }
    for (int w = 0; w < 8; ++w) {
        const double y = (f.subGain[channel][w] + 0.5) * 4700 / 15;
        gains[w] = TwinVqDec_Expand(y, 4700, 100) * g / 1024;
    }
}

void TwinVqDec_DecodeLsp(const TwinVqState* s, const TwinVqLspRecord& rec, const double* w, const double* o,
                         double* omega, double* residual) {
    double r[kTwinVqLsp];
    const uint32_t e = rec.first & 63u;
    for (int j = 0; j < kTwinVqLsp; ++j) {
        const int part = j < 5 ? 0 : j < 14 ? 1 : 2;
        r[j] = s->lsp1->Real(e, j) + s->lsp2->Real(rec.second[part] & 15u, j);
    }
    if (r[0] < -10) r[0] += 1.2 * (-10 - r[0]);
    if (r[19] > 10) r[19] -= 1.2 * (r[19] - 10);
    Space(r, 0.0001);
    std::memcpy(residual, r, sizeof r);
    for (int j = 0; j < kTwinVqLsp; ++j) omega[j] = r[j] * w[j] + o[j];
    Space(omega, 0.0001);
    Space(omega, 0.000095);
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int j = 0; j + 1 < kTwinVqLsp; ++j)
            if (omega[j] > omega[j + 1]) {
                std::swap(omega[j], omega[j + 1]);
                swapped = true;
            }
    }
}

void TwinVqDec_ChannelLsp(const TwinVqState* s, int channel, const TwinVqLspRecord& rec, double* omega) {
    double w[kTwinVqLsp], o[kTwinVqLsp], residual[kTwinVqLsp];
    for (int j = 0; j < kTwinVqLsp; ++j) {
        w[j] = 1;
        o[j] = 0;
    }
    if (s->lspPredictionActive) {
        double previous[kTwinVqLsp];
        TwinVqDec_DecodeLsp(s, s->prevLsp[channel], w, o, previous, residual);
        const double* alpha = s->lspPredict[rec.predictor & 1];
        for (int j = 0; j < kTwinVqLsp; ++j) {
            w[j] = 1 - alpha[j];
            o[j] = alpha[j] * residual[j];
        }
    }
    TwinVqDec_DecodeLsp(s, rec, w, o, omega, residual);
}

void TwinVqDec_LpcEnvelope(const TwinVqState* s, const double* twoCos, int l, double* e) {
    if (l != kTwinVqFrame) {
        for (int k = 0; k < l; ++k) e[k] = Evaluate(s, twoCos, k, l);
        return;
    }
    // Grid of step 4 below L/2, step 8 above; a point whose neighbourhood
    // peaks gets its half-way point evaluated too.
    bool exact[kTwinVqFrame] = {};
    auto at = [&](int k) {
        if (!exact[k]) {
            e[k] = Evaluate(s, twoCos, k, l);
            exact[k] = true;
        }
        return e[k];
    };
    at(0);
    int previous = 0;
    for (int i = 4; i <= l - 8; i += i < l / 2 ? 4 : 8) {
        const int step = i - previous;
        const double here = at(i), before = at(previous);
        const double after = i + step < l ? at(i + step) : here;
        if (before > after && 1.95 * here > before + after && step >= 2) {
            const int half = i - step / 2;
            at(half);
            Interpolate(e, previous, half);
            Interpolate(e, half, i);
        } else {
            Interpolate(e, previous, i);
        }
        previous = i;
    }
    at(l - 1);
    Interpolate(e, previous, l - 1);
}

void TwinVqDec_CompressEnvelope(double bandwidth, const double* e, int l, double* out) {
    std::fill(out, out + l, 0.0);
    const int32_t width = static_cast<int32_t>(bandwidth * 16384);
    if (width <= 0) return;  // no band: nothing coded
    const int32_t n = std::min<int32_t>(static_cast<int32_t>(static_cast<float>(bandwidth) * static_cast<float>(l)), l);
    const int64_t q = (int64_t{1} << 28) / width;
    for (int32_t j = 0; j < n; ++j) out[j] = e[std::min<int64_t>((j * q) >> 14, l - 1)];
}

void TwinVqDec_BarkEnvelope(const TwinVqState* s, const uint8_t* cur, const uint8_t* prev, int predictorSwitch,
                            int square, double* out) {
    const double p = 0.5 * predictorSwitch;
    int start = 0;
    for (int n = 0; n < 42; ++n) {
        const double c = s->barkBook->Real(cur[n / 6] & 63u, n % 6);
        const double pv = s->barkBook->Real(prev[n / 6] & 63u, n % 6);
        double v = std::max(pv * p + c + 1.0, 0.1);
        if (square && v < 1.0) v *= v;
        const int end = s->barkBands[n];
        for (int k = start; k < end; ++k) out[k] = v;
        start = end;
    }
}

void TwinVqDec_PpcSpectrum(const TwinVqState* s, int channel, double* y, double* gain) {
    const TwinVqFrame& f = s->frame;
    const int c = s->channels, n = kTwinVqFrame;
    double components[40] = {};
    for (int i = 0; i < 2 * c; ++i) {
        const uint8_t a = f.ppcIndex[i][0], b = f.ppcIndex[i][1];
        const float sa = (a & 64) ? -1.0f : 1.0f, sb = (b & 64) ? -1.0f : 1.0f;
        for (int k = 0; k < 10; ++k) {
            const float sum = static_cast<float>(s->ppcBook[0]->Real(a & 63u, k)) * sa +
                              static_cast<float>(s->ppcBook[1]->Real(b & 63u, k)) * sb;
            components[s->ppcInterleave[i * 10 + k]] = static_cast<double>(sum) * 0.5;
        }
    }
    const double* comp = components + 20 * channel;
    *gain = TwinVqDec_Expand((f.ppcGain[channel] + 0.5) * 20000 / 127, 20000, 200);
    std::fill(y, y + n, 0.0);
    const int64_t k0 = static_cast<int64_t>(static_cast<double>(static_cast<float>(n) / static_cast<float>(s->fsKhz)) * 0.2 * 1024 + 0.5);
    const int64_t fundamental =
        (static_cast<int64_t>(std::pow(1.009792, f.fundamental[channel]) * 4096 + 0.5) * k0) >> 8;
    const int kHz = s->fsKhz;
    const int64_t rateClass = kHz == 8 ? 3 : kHz <= 10 ? 8 : kHz <= 21 ? 4 : 8;
    const int64_t bq = static_cast<int64_t>(s->bandwidth * 16384 + 0.1);
    if (bq <= 0) return;  // no band
    int64_t count, width;
    if (rateClass * bq <= 32767) {
        const int64_t p = ((fundamental << 14) / bq) * 20 / n;
        count = p >> 15;
        width = p >> 14;
    } else {
        const int64_t p = 20 * rateClass * fundamental / n;
        count = p >> 16;
        width = p >> 15;
    }
    const int64_t half = (width - 1) / 2;
    int placed = 0;
    for (; placed < std::min<int64_t>(count, 20); ++placed) y[placed] = comp[placed];
    if (count >= 20) return;
    for (int h = 1; h <= 20 && placed < 20; ++h) {
        const int64_t centre = (h * fundamental + 8192) >> 14;
        if (centre + half + 1 >= n) continue;
        for (int64_t pos = centre - count; pos <= centre + half && placed < 20; ++pos)
            if (pos >= 0) y[pos] = comp[placed++];
    }
}
