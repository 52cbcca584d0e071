// GMM-KLT quantiser of the line spectral frequencies and its dequantiser.

#include <cmath>
#include <cstring>

#include "engine/codecs/qxtr/qxtr_internal.h"

// Codes a vector of line spectral frequencies as one integer: a class in the low four bits and,
// above it, one scalar index per decorrelated component in mixed radix. Encoder and decoder share
// the tables in this global. QxtrBuildLsfQuantiserTables must fill it before the first use, since
// QxtrDecodeLsf divides by its level counts, which are zero until then. A separate logarithmic
// quantiser at the end needs no tables.
QxtrLsfQuantiser g_QxtrLsfq;

// Ascending; the gains of 1 or more start at index 11, and 0.95 is index 10.
const float kQxtrPitchGains[16] = {0.0f,       0.2000122f, 0.4001465f, 0.5f,       0.5999756f, 0.7000122f,
                                   0.75f,      0.7999878f, 0.8499756f, 0.9000244f, 0.9500122f, 1.0f,
                                   1.049988f,  1.099976f,  1.150024f,  1.200012f};

void QxtrBuildLsfQuantiserTables(int budget) {
    QxtrLsfQuantiser& q = g_QxtrLsfq;
    std::memset(&q, 0, sizeof(q));
    for (int L = 2; L <= 32; ++L) {
        // Only level counts 17 to 32 have their own run of b - 1 source values; smaller ones
        // double up to such a run and take every s-th value. L = 8 uses b = 32 and s = 8, with
        // points at base + 3, 11, 19, 27 and thresholds at base + 7, 15, 23.
        int b = L;
        while (b <= 16)
            b *= 2;
        const int s = 2 * b / L;
        const int base = ((b - 1) * (b - 2) - 240) / 2;
        for (int j = 0; j < (L - 1) / 2; ++j)
            q.thresholds[L][j] = kQxtrScalarSource[base + s - 1 + s * j];
        // Only half the points are stored and the rest mirrored. For odd L the middle point keeps
        // the zero from the memset.
        for (int j = 0; j < L / 2; ++j) {
            const float p = kQxtrScalarSource[base + s / 2 - 1 + s * j];
            q.points[L][j] = p;
            q.points[L][L - 1 - j] = -p;
        }
    }
    for (int m = 0; m < kQxtrLsfClasses; ++m) {
        double logSum = 0.0;
        double v[kQxtrLpcOrder];
        for (int k = 0; k < kQxtrLpcOrder; ++k) {
            // Sigma is used as a divisor and in a logarithm, so the table entries must not be
            // zero.
            const double sigma = kQxtrLsfStd[m][k] / 131072.0;
            v[k] = sigma * sigma / 6.0;
            logSum += std::log(v[k]);
            q.mean[m][k] = static_cast<float>(kQxtrLsfMean[m][k] / 32768.0);
            for (int i = 0; i < kQxtrLpcOrder; ++i) {
                const double basis = kQxtrLsfBasis[m][k][i] / 32768.0;
                q.analysis[m][k][i] = static_cast<float>(basis / sigma);
                q.synthesis[m][i][k] = static_cast<float>(basis * sigma);
            }
        }
        const double g = logSum / kQxtrLpcOrder;
        // The class mean g cancels out, so the factor depends on the budget alone; 20 more bits of
        // budget double the level counts before rounding and clamping.
        const double w = std::exp(0.5 * (g + 8.742277155717426) + budget * std::log(2.0) / 20.0) / std::sqrt(std::exp(g));
        // Starts at 16 to include the class. Level counts with a product of 1000 give 16000 codes
        // and therefore 14 bits.
        float product = 16.0f;
        for (int k = 0; k < kQxtrLpcOrder; ++k) {
            int L = static_cast<int>(std::floor(std::sqrt(v[k]) * w + 0.5));
            L = L < 1 ? 1 : (L > 32 ? 32 : L);
            q.levels[m][k] = L;
            product *= static_cast<float>(L);
        }
        q.indexBits[m] = static_cast<int32_t>(std::ceil(std::log(static_cast<double>(product)) / std::log(2.0)));
    }
}

// Thresholds exist only for the non-positive half, so a positive value is negated and its index
// mirrored: with L = 5, index 1 for -v becomes 4 - 1 = 3 for v. Zero falls into the lower half.
int QxtrScalarQuantise(int L, float v) {
    if (L <= 1)
        return 0;
    if (v > 0.0f)
        return L - 1 - QxtrScalarQuantise(L, -v);
    if (L == 2)
        return 0;
    const int n = (L - 1) / 2;
    int idx = 0;
    while (idx < n && g_QxtrLsfq.thresholds[L][idx] <= v)
        ++idx;
    return idx;
}

void QxtrDecodeLsf(uint64_t code, float* lsf) {
    const QxtrLsfQuantiser& q = g_QxtrLsfq;
    const int m = static_cast<int>(code & 15);
    uint64_t rest = code >> 4;
    float y[kQxtrLpcOrder];
    for (int k = 0; k < kQxtrLpcOrder; ++k) {
        const int L = q.levels[m][k];
        // Undoes the mixed radix, component 0 first. With level counts 3 and 5, 14 gives digit 14
        // % 3 = 2 and then 14 / 3 = 4. A component with one level takes up no code space and
        // decodes to 0.
        const int digit = static_cast<int>(rest % static_cast<uint64_t>(L));
        rest /= static_cast<uint64_t>(L);
        y[k] = L > 1 ? q.points[L][digit] : 0.0f;
    }
    for (int i = 0; i < kQxtrLpcOrder; ++i) {
        float s = q.mean[m][i];
        for (int k = 0; k < kQxtrLpcOrder; ++k)
            s += y[k] * q.synthesis[m][i][k];
        lsf[i] = s;
    }
}

// Searches in two passes to save work: all classes are ranked by the error left with their first
// four components only, then at most seven of them are quantised in full and compared.
void QxtrQuantiseLsf(const float* lsf, const float* weights, QxtrFrameInfo* info) {
    const QxtrLsfQuantiser& q = g_QxtrLsfq;
    int idx[kQxtrLsfClasses][kQxtrLpcOrder];
    float coef[kQxtrLsfClasses][kQxtrLpcOrder];
    float cost[kQxtrLsfClasses];
    for (int m = 0; m < kQxtrLsfClasses; ++m) {
        float z[kQxtrLpcOrder];
        for (int i = 0; i < kQxtrLpcOrder; ++i)
            z[i] = lsf[i] - q.mean[m][i];
        for (int k = 0; k < kQxtrLpcOrder; ++k) {
            float c = 0.0f;
            for (int i = 0; i < kQxtrLpcOrder; ++i)
                c += z[i] * q.analysis[m][k][i];
            coef[m][k] = c;
        }
        float r[4];
        for (int k = 0; k < 4; ++k) {
            const int L = q.levels[m][k];
            idx[m][k] = QxtrScalarQuantise(L, coef[m][k]);
            r[k] = L > 1 ? q.points[L][idx[m][k]] : 0.0f;
        }
        float e = 0.0f;
        for (int i = 0; i < kQxtrLpcOrder; ++i) {
            float y = q.mean[m][i];
            for (int k = 0; k < 4; ++k)
                y += r[k] * q.synthesis[m][i][k];
            e += weights[i] * (y - lsf[i]) * (y - lsf[i]);
        }
        cost[m] = e;
    }
    bool selected[kQxtrLsfClasses] = {};
    int best = -1;
    float bestCost = 0.0f;
    for (int round = 0; round < 7; ++round) {
        int pick = -1;
        // Classes whose partial cost is exactly zero are passed over; on equal costs the lower
        // class is picked first.
        for (int m = 0; m < kQxtrLsfClasses; ++m)
            if (!selected[m] && cost[m] > 0.0f && (pick < 0 || cost[m] < cost[pick]))
                pick = m;
        if (pick < 0)
            break;
        selected[pick] = true;
    }
    if (!std::memchr(selected, 1, sizeof(selected)))
        selected[0] = true;  // every partial cost was zero
    for (int m = 0; m < kQxtrLsfClasses; ++m) {
        if (!selected[m])
            continue;
        float r[kQxtrLpcOrder];
        for (int k = 0; k < kQxtrLpcOrder; ++k) {
            const int L = q.levels[m][k];
            // The first four indices are kept from the ranking pass.
            if (k >= 4)
                idx[m][k] = QxtrScalarQuantise(L, coef[m][k]);
            r[k] = L > 1 ? q.points[L][idx[m][k]] : 0.0f;
        }
        float e = 0.0f;
        for (int i = 0; i < kQxtrLpcOrder; ++i) {
            float y = q.mean[m][i];
            for (int k = 0; k < kQxtrLpcOrder; ++k)
                y += r[k] * q.synthesis[m][i][k];
            e += weights[i] * (y - lsf[i]) * (y - lsf[i]);
        }
        if (best < 0 || e < bestCost) {
            best = m;
            bestCost = e;
        }
    }
    // Component 0 is the least significant digit, matching the order in which QxtrDecodeLsf takes
    // the digits off.
    uint64_t index = 0, radix = 1;
    for (int k = 0; k < kQxtrLpcOrder; ++k) {
        index += static_cast<uint64_t>(idx[best][k]) * radix;
        radix *= static_cast<uint64_t>(q.levels[best][k]);
    }
    info->lsfIndex = index * 16 + static_cast<uint64_t>(best);
    info->lsfIndexBits = static_cast<int16_t>(q.indexBits[best]);
    info->quantError = bestCost;
    // The frequencies are rebuilt from the code itself, so the encoder goes on with the same
    // values a decoder would get.
    QxtrDecodeLsf(info->lsfIndex, info->lsf);
}

// Picks the level nearest in the log domain by comparing with the midpoints, and replaces the
// input with that level. A value of 10 has log 2.30, which gives index 5 and comes back as about
// 9.29. Values beyond either end get index 0 or 31.
int QxtrQuantiseLogEnergy(float* value) {
    // The small addend keeps the logarithm finite for an input of zero.
    const float y = std::log(*value + 1e-10f);
    int k = 0;
    while (k < 31 && static_cast<float>(0.7f + (static_cast<float>(k) + 0.5f) * 0.30580646f) <= y)
        ++k;
    *value = QxtrLogLevel(k);
    return k;
}

// Neighbouring levels differ by a factor of about 1.36, from about 2.01 at index 0 to about 26370
// at index 31.
float QxtrLogLevel(int index) {
    return static_cast<float>(std::exp(static_cast<double>(0.7f + static_cast<float>(index) * 0.30580646f)));
}
