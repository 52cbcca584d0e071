#include "engine/media/vcodec/colour/plane_resampler.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

extern "C" double ColorFormats_TentFilter(double x) {
  x = fabs(x);
  return x < 1.0 ? 1.0 - x : 0.0;
}

const ColorFormats_tFilter ColorFormats_Tent = {ColorFormats_TentFilter, 1.0};

extern "C" int ColorFormats_ComputeFilterWeights(int S, int D, const ColorFormats_tFilter* f, int32_t** sc,
                                                 double** weights) {
  if (!f || !sc || !weights || S <= 0 || D <= 0) return 0;
  double scale = double(S) / double(D);
  double c = scale > 1.0 ? scale : 1.0;
  double radius = f->Support * c;
  int taps = 2 * int(ceil(radius)) + 1;
  if (double(D) * taps * 8.0 > double(0x7FFFFFFF)) return 0;
  double* w = static_cast<double*>(calloc(size_t(D) * taps, sizeof(double)));
  int32_t* s = static_cast<int32_t*>(calloc(size_t(D) * 2, sizeof(int32_t)));
  if (!w || !s) {
    free(w);
    free(s);
    return 0;
  }
  for (int i = 0; i < D; ++i) {
    double centre = (i + 0.5) * scale;
    int left = int(floor(centre - radius));
    if (left < 0) left = 0;
    int right = int(ceil(centre + radius));
    if (right > S) right = S;
    int n = right - left;
    double* row = w + size_t(i) * taps;
    double sum = 0;
    int k = 0;
    while (k < n) {
      double v = f->Weight((left + k - centre + 0.5) / c);
      if (v == 0.0 && k == 0) {
        ++left;
        --n;
        continue;
      }
      if (v == 0.0 && k == n - 1) {
        --n;
        break;
      }
      if (k < taps) row[k] = v;
      sum += v;
      ++k;
    }
    if (n > taps) n = taps;
    if (n > 0 && sum != 0.0) {
      for (int j = 0; j < n; ++j) row[j] /= sum;
    } else {
      n = n < 0 ? 0 : n;
      if (n == 0) memset(row, 0, sizeof(double) * taps);
    }
    for (int j = n; j < taps; ++j) row[j] = 0;
    s[2 * i] = left;
    s[2 * i + 1] = n;
  }
  *sc = s;
  *weights = w;
  return taps;
}

namespace {

int32_t Fixed(double w) { return int32_t(w * 4194304.0 + (w < 0 ? -0.5 : 0.5)); }

inline uint8_t Clamp(int64_t sum) {
  int64_t k = sum >> 22;
  return k < 0 ? 0 : (k > 255 ? 255 : uint8_t(k));
}

struct Weights {
  int taps = 0;
  int32_t* sc = nullptr;
  std::vector<int32_t> fixed;
  ~Weights() { free(sc); }
  bool Compute(int S, int D, const ColorFormats_tFilter* f) {
    double* w = nullptr;
    taps = ColorFormats_ComputeFilterWeights(S, D, f, &sc, &w);
    if (!taps) return false;
    fixed.resize(size_t(D) * taps);
    for (size_t i = 0; i < fixed.size(); ++i) fixed[i] = Fixed(w[i]);
    free(w);
    return true;
  }
};

}  // namespace

extern "C" bool ColorFormats_ResampleRows(const uint8_t* src, uint8_t* dst, int srcWidth, int rows, int srcPitch,
                                          int dstWidth, int dstPitch, const ColorFormats_tFilter* filter) {
  Weights w;
  if (!src || !dst || !w.Compute(srcWidth, dstWidth, filter)) return false;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* s = src + size_t(r) * srcPitch;
    uint8_t* d = dst + size_t(r) * dstPitch;
    for (int x = 0; x < dstWidth; ++x) {
      int start = w.sc[2 * x], n = w.sc[2 * x + 1];
      const int32_t* wf = &w.fixed[size_t(x) * w.taps];
      int64_t sum = 1 << 21;
      for (int k = 0; k < n; ++k) sum += int64_t(s[start + k]) * wf[k];
      d[x] = n ? Clamp(sum) : 0;
    }
  }
  return true;
}

extern "C" bool ColorFormats_ResampleColumns(const uint8_t* src, uint8_t* dst, int srcHeight, int srcPitch,
                                             int columns, int dstHeight, int dstPitch,
                                             const ColorFormats_tFilter* filter) {
  Weights w;
  if (!src || !dst || !w.Compute(srcHeight, dstHeight, filter)) return false;
  std::vector<int64_t> acc(size_t(columns > 0 ? columns : 0));
  for (int y = 0; y < dstHeight; ++y) {
    int start = w.sc[2 * y], n = w.sc[2 * y + 1];
    const int32_t* wf = &w.fixed[size_t(y) * w.taps];
    uint8_t* d = dst + size_t(y) * dstPitch;
    if (n == 0) {
      memset(d, 0, size_t(columns));
      continue;
    }
    for (int x = 0; x < columns; ++x) acc[x] = 1 << 21;
    for (int k = 0; k < n; ++k) {
      const uint8_t* s = src + size_t(start + k) * srcPitch;
      int64_t wk = wf[k];
      for (int x = 0; x < columns; ++x) acc[x] += s[x] * wk;
    }
    for (int x = 0; x < columns; ++x) d[x] = Clamp(acc[x]);
  }
  return true;
}

extern "C" bool ColorFormats_ScaleYUV420Planes(const uint8_t* src, uint8_t* dst, int srcWidth, int srcHeight,
                                               int srcPitch, int dstWidth, int dstHeight, int dstPitch) {
  if (srcWidth == dstWidth && srcHeight == dstHeight) return true;
  const ColorFormats_tFilter* f = &ColorFormats_Tent;
  if (srcWidth != dstWidth && srcHeight == dstHeight)
    return ColorFormats_ResampleRows(src, dst, srcWidth, srcHeight, srcPitch, dstWidth, dstPitch, f);
  if (srcWidth == dstWidth)
    return ColorFormats_ResampleColumns(src, dst, srcHeight, srcPitch, dstWidth, dstHeight, dstPitch, f);
  size_t tempSize = size_t(srcHeight) * size_t(dstPitch) * 3 / 2;
  uint8_t* temp = static_cast<uint8_t*>(malloc(tempSize ? tempSize : 1));
  if (!temp) return false;
  bool ok = ColorFormats_ResampleRows(src, temp, srcWidth, srcHeight, srcPitch, dstWidth, dstPitch, f) &&
            ColorFormats_ResampleColumns(temp, dst, srcHeight, dstPitch, dstWidth, dstHeight, dstPitch, f);
  free(temp);
  return ok;
}
