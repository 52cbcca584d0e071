// Trains the frozen LSF quantiser data of QX-TR (qxtr_lsf_data.cpp) from
// raw 16 kHz signed 16-bit mono speech files: the end-of-frame LSF of every
// voiced frame, as the encoder's own analysis finds them, are clustered into
// 16 classes (k-means, fixed seed); each class keeps its mean and the
// Karhunen-Loeve basis and deviations of its covariance. The deviations of a
// class are scaled together until its index length is the one the frame
// format fixes for that class. Output: the C++ data file on stdout.
//
// Usage: qxtr_train_lsf file.raw... > qxtr_lsf_data.cpp (see train_lsf.sh)

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

#include "engine/codecs/qxtr/qxtr_internal.h"

namespace {

constexpr int D = kQxtrLpcOrder;
constexpr int K = kQxtrLsfClasses;
using Vec = std::vector<double>;

double InverseNormal(double p) {
    double lo = -10, hi = 10;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        (0.5 * std::erfc(-mid / std::sqrt(2.0)) < p ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// Symmetric eigen decomposition by cyclic Jacobi rotations.
void Jacobi(double a[D][D], double v[D][D], double* w) {
    for (int i = 0; i < D; ++i)
        for (int j = 0; j < D; ++j)
            v[i][j] = i == j;
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0;
        for (int i = 0; i < D; ++i)
            for (int j = i + 1; j < D; ++j)
                off += a[i][j] * a[i][j];
        if (off < 1e-30)
            break;
        for (int p = 0; p < D; ++p)
            for (int q = p + 1; q < D; ++q) {
                if (std::fabs(a[p][q]) < 1e-300)
                    continue;
                const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < D; ++k) {
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < D; ++k) {
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (int k = 0; k < D; ++k) {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
    }
    for (int i = 0; i < D; ++i)
        w[i] = a[i][i];
}

// Index bits of a class for deviations sigma, as the table build counts them.
int IndexBits(const double* sigma) {
    double logSum = 0;
    double v[D];
    for (int k = 0; k < D; ++k) {
        const double s = std::round(sigma[k] * 131072.0) / 131072.0;
        v[k] = s * s / 6.0;
        logSum += std::log(v[k]);
    }
    const double g = logSum / D;
    const double w = std::exp(0.5 * (g + 8.742277155717426) + 43 * std::log(2.0) / 20.0) / std::sqrt(std::exp(g));
    float product = 16.0f;
    for (int k = 0; k < D; ++k) {
        int L = static_cast<int>(std::floor(std::sqrt(v[k]) * w + 0.5));
        L = std::clamp(L, 1, 32);
        product *= static_cast<float>(L);
    }
    return static_cast<int>(std::ceil(std::log(static_cast<double>(product)) / std::log(2.0)));
}

// LSF of the voiced frames of one raw file, as the encoder's analysis finds
// them, appended to data; reads and closes the file.
void ReadFrames(const QxtrTables* t, FILE* in, std::vector<Vec>& data) {
    std::vector<int16_t> pcm;
    int16_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 2, 4096, in)) > 0)
        pcm.insert(pcm.end(), buf, buf + n);
    std::fclose(in);
    // The encoder's 80 Hz high-pass, then 400-sample windows every 320.
    std::vector<float> x(pcm.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < pcm.size(); ++i) {
        const double v = pcm[i];
        const double y = 0.9780305028 * v - 1.956061006 * x1 + 0.9780305028 * x2 + 1.955578208 * y1 -
                         0.956543684 * y2;
        x2 = x1;
        x1 = v;
        y2 = y1;
        y1 = y;
        x[i] = static_cast<float>(y);
    }
    for (size_t start = 0; start + 400 <= x.size(); start += 320) {
        double e = 0;
        for (int i = 0; i < 400; ++i)
            e += x[start + i] * x[start + i];
        if (e / 400 < 1e4)
            continue;  // silence and near silence
        float a[D], lsf[D];
        QxtrAutocorrelationLpc(t, &x[start], false, a);
        if (!QxtrLpcToLsf(t, a, lsf))
            continue;
        data.emplace_back(lsf, lsf + D);
    }
}

// k-means with centres seeded from evenly spaced frames of the sorted set;
// returns the label of each frame and the centres.
std::vector<int> KMeans(const std::vector<Vec>& data, std::vector<Vec>& centre) {
    centre.assign(K, Vec());
    std::vector<size_t> order(data.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return data[a][0] + data[a][4] < data[b][0] + data[b][4]; });
    for (int m = 0; m < K; ++m)
        centre[m] = data[order[(2 * m + 1) * data.size() / (2 * K)]];
    std::vector<int> label(data.size());
    for (int iter = 0; iter < 60; ++iter) {
        for (size_t i = 0; i < data.size(); ++i) {
            double best = 1e300;
            for (int m = 0; m < K; ++m) {
                double d = 0;
                for (int k = 0; k < D; ++k)
                    d += (data[i][k] - centre[m][k]) * (data[i][k] - centre[m][k]);
                if (d < best) {
                    best = d;
                    label[i] = m;
                }
            }
        }
        for (int m = 0; m < K; ++m) {
            Vec s(D, 0.0);
            size_t c = 0;
            for (size_t i = 0; i < data.size(); ++i)
                if (label[i] == m) {
                    for (int k = 0; k < D; ++k)
                        s[k] += data[i][k];
                    ++c;
                }
            if (c)
                for (int k = 0; k < D; ++k)
                    centre[m][k] = s[k] / c;
        }
    }
    return label;
}

struct Cluster {
    double mean[D], sigma[D], basis[D][D], logDet;
};

// Mean, deviations and basis of each cluster's covariance.
std::vector<Cluster> DescribeClusters(const std::vector<Vec>& data, const std::vector<Vec>& centre,
                                      const std::vector<int>& label) {
    std::vector<Cluster> cl(K);
    for (int m = 0; m < K; ++m) {
        double cov[D][D] = {};
        size_t c = 0;
        for (size_t i = 0; i < data.size(); ++i)
            if (label[i] == m) {
                for (int a = 0; a < D; ++a)
                    for (int b = 0; b < D; ++b)
                        cov[a][b] += (data[i][a] - centre[m][a]) * (data[i][b] - centre[m][b]);
                ++c;
            }
        for (int a = 0; a < D; ++a)
            for (int b = 0; b < D; ++b)
                cov[a][b] = cov[a][b] / std::max<size_t>(c, 1) + (a == b ? 1e-7 : 0.0);
        double v[D][D], w[D];
        Jacobi(cov, v, w);
        int idx[D];
        std::iota(idx, idx + D, 0);
        std::sort(idx, idx + D, [&](int a, int b) { return w[a] > w[b]; });
        cl[m].logDet = 0;
        for (int k = 0; k < D; ++k) {
            cl[m].mean[k] = centre[m][k];
            cl[m].sigma[k] = std::sqrt(std::max(w[idx[k]], 1e-8));
            cl[m].logDet += std::log(cl[m].sigma[k]);
            for (int i = 0; i < D; ++i)
                cl[m].basis[k][i] = v[i][idx[k]];
        }
    }
    return cl;
}

// The widest clusters take the classes with the longest indices.
std::vector<Cluster> AssignClasses(const std::vector<Cluster>& cl) {
    std::vector<int> byWidth(K), byBits(K);
    std::iota(byWidth.begin(), byWidth.end(), 0);
    std::iota(byBits.begin(), byBits.end(), 0);
    std::stable_sort(byWidth.begin(), byWidth.end(), [&](int a, int b) { return cl[a].logDet > cl[b].logDet; });
    std::stable_sort(byBits.begin(), byBits.end(), [](int a, int b) { return kQxtrLsfBits[a] > kQxtrLsfBits[b]; });
    std::vector<Cluster> cls(K);
    for (int r = 0; r < K; ++r)
        cls[byBits[r]] = cl[byWidth[r]];
    return cls;
}

// Scales each class's deviations until its index has the fixed length.
bool ScaleDeviations(std::vector<Cluster>& cls) {
    for (int m = 0; m < K; ++m) {
        double lo = 0.05, hi = 20.0, s[D];
        for (int it = 0; it < 200; ++it) {
            const double mid = std::sqrt(lo * hi);
            for (int k = 0; k < D; ++k)
                s[k] = std::min(cls[m].sigma[k] * mid, 0.249);
            (IndexBits(s) < kQxtrLsfBits[m] ? lo : hi) = mid;
        }
        for (int k = 0; k < D; ++k)
            s[k] = std::min(cls[m].sigma[k] * hi, 0.249);
        if (IndexBits(s) != kQxtrLsfBits[m]) {
            std::fprintf(stderr, "class %d: %d bits, wanted %d\n", m, IndexBits(s), kQxtrLsfBits[m]);
            return false;
        }
        std::memcpy(cls[m].sigma, s, sizeof(s));
    }
    return true;
}

// The C++ data file on stdout.
void PrintData(const std::vector<Cluster>& cls, size_t frames) {
    std::printf("// Frozen LSF quantiser data of QX-TR, made by engine/codecs/qxtr/tools/train_lsf.sh\n");
    std::printf("// from %zu frames of synthetic speech. Do not edit: encoder, decoder and stored\n", frames);
    std::printf("// files depend on these values.\n\n#include \"engine/codecs/qxtr/qxtr_internal.h\"\n\n");
    std::printf("// Negative halves of the b-level quantisers, b = 17..32: point, threshold, point...\n");
    std::printf("const float kQxtrScalarSource[376] = {");
    int count = 0;
    for (int b = 17; b <= 32; ++b)
        for (int i = 0; i < b - 1; ++i)
            std::printf("%s%.7ef", count == 0 ? "\n    " : (count % 6 ? ", " : ",\n    "), InverseNormal((i + 1) / (2.0 * b))), ++count;
    std::printf("};\n\nconst int16_t kQxtrLsfStd[16][20] = {\n");
    for (int m = 0; m < K; ++m) {
        std::printf("    {");
        for (int k = 0; k < D; ++k)
            std::printf("%s%d", k ? ", " : "", static_cast<int>(std::lround(cls[m].sigma[k] * 131072.0)));
        std::printf("},\n");
    }
    std::printf("};\n\nconst int16_t kQxtrLsfMean[16][20] = {\n");
    for (int m = 0; m < K; ++m) {
        std::printf("    {");
        for (int k = 0; k < D; ++k)
            std::printf("%s%d", k ? ", " : "", static_cast<int>(std::lround(std::clamp(cls[m].mean[k], 0.0, 0.99996) * 32768.0)));
        std::printf("},\n");
    }
    std::printf("};\n\nconst int16_t kQxtrLsfBasis[16][20][20] = {\n");
    for (int m = 0; m < K; ++m) {
        std::printf("    {\n");
        for (int k = 0; k < D; ++k) {
            std::printf("        {");
            for (int i = 0; i < D; ++i)
                std::printf("%s%d", i ? ", " : "",
                            static_cast<int>(std::lround(std::clamp(cls[m].basis[k][i], -0.99996, 0.99996) * 32768.0)));
            std::printf("},\n");
        }
        std::printf("    },\n");
    }
    std::printf("};\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<unsigned char> block(kQxtrTablesAllocBytes);
    QXTR_ResetState(block.data());
    const QxtrTables* t = QxtrTablesIn(block.data());
    std::vector<Vec> data;
    for (int f = 1; f < argc; ++f) {
        FILE* in = std::fopen(argv[f], "rb");
        if (!in) {
            std::fprintf(stderr, "cannot open %s\n", argv[f]);
            return 1;
        }
        ReadFrames(t, in, data);
    }
    if (data.size() < 50 * K) {
        std::fprintf(stderr, "too little speech: %zu frames\n", data.size());
        return 1;
    }
    std::vector<Vec> centre;
    const std::vector<int> label = KMeans(data, centre);
    std::vector<Cluster> cls = AssignClasses(DescribeClusters(data, centre, label));
    if (!ScaleDeviations(cls))
        return 1;
    PrintData(cls, data.size());
    return 0;
}
