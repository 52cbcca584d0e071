/*
 * Resizes planes of 8-bit samples with separable filters, each output being a weighted sum of a
 * short run of source samples. Weights are computed in double, converted to fixed point with 22
 * fraction bits and, for the tent filter, kept in a small per-thread cache. A plane that changes
 * in both directions goes across first, into a ring of narrowed rows, and then down from that
 * ring. Outputs that match the plain 2:1 pattern take shorter kernels picked by a kernel number,
 * and what a wide kernel leaves over falls through to narrower ones and finally to scalar code.
 */
#include "engine/media/vcodec/colour/plane_resampler.h"

#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <vector>

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "engine/media/vcodec/colour/cpu_flags.h"

// Weight falls in a straight line from 1 at distance 0 to 0 at distance 1, so 0.25 gives 0.75 on
// either side.
extern "C" double ColorFormats_TentFilter(double x) {
  x = fabs(x);
  return x < 1.0 ? 1.0 - x : 0.0;
}

// WeightsFor compares both the function and the support of 1.0 with this filter before it uses its
// cache, so a change to either here must be made there too.
const ColorFormats_tFilter ColorFormats_Tent = {ColorFormats_TentFilter, 1.0};

// For each of D outputs, finds the run of source samples under the filter and their weights. On
// success it returns the taps per output; sc holds (start, count) pairs and weights holds D rows
// of that many doubles, both to be released by the caller with free. On failure it returns 0 and
// leaves both pointers unwritten.
extern "C" int ColorFormats_ComputeFilterWeights(int S, int D, const ColorFormats_tFilter* f, int32_t** sc,
                                                 double** weights) {
  if (!f || !sc || !weights || S <= 0 || D <= 0) return 0;
  double scale = double(S) / double(D);
  // When shrinking, the filter is stretched by the scale so that no source sample falls between
  // outputs; when enlarging it keeps its own width. S=4, D=2 gives c=2, radius 2 and 5 taps.
  double c = scale > 1.0 ? scale : 1.0;
  double radius = f->Support * c;
  int taps = 2 * int(ceil(radius)) + 1;
  // Done in double, so the product itself cannot overflow; it keeps the weight table below 2 GB.
  if (double(D) * taps * 8.0 > double(0x7FFFFFFF)) return 0;
  double* w = static_cast<double*>(calloc(size_t(D) * taps, sizeof(double)));
  int32_t* s = static_cast<int32_t*>(calloc(size_t(D) * 2, sizeof(int32_t)));
  if (!w || !s) {
    free(w);
    free(s);
    return 0;
  }
  for (int i = 0; i < D; ++i) {
    // Sample i covers [i, i+1), so centres sit at half positions. For a 2:1 reduction output 1 is
    // centred on 3.0, between source samples 2 and 3.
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
      // Zero weights at the start move the run forward instead of taking a slot, so k stays 0 and
      // the next sample is tried. The exact 4-tap shape that Halving looks for depends on this
      // trimming.
      if (v == 0.0 && k == 0) {
        ++left;
        --n;
        continue;
      }
      // A zero at the end only shortens the run. For S=2, D=4, output 0 is centred on 0.25: sample
      // 0 weighs 0.75 and sample 1 weighs 0, leaving one tap.
      if (v == 0.0 && k == n - 1) {
        --n;
        break;
      }
      if (k < taps) row[k] = v;
      sum += v;
      ++k;
    }
    if (n > taps) n = taps;
    // Dividing by the sum makes the weights add up to 1 even where the picture edge cuts the
    // filter off. Output 0 of a 2:1 reduction has 0.75, 0.75, 0.25, which become 3/7, 3/7, 1/7, so
    // flat areas keep their level at the border.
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

// 4194304 is 1 << 22. The half is added away from zero because the cast truncates towards zero.
// 1/8 becomes 1 << 19 and 3/8 becomes 3 << 19, both exact.
int32_t Fixed(double w) { return int32_t(w * 4194304.0 + (w < 0 ? -0.5 : 0.5)); }

// Expects the sum to hold the rounding half, 1 << 21, already; the shift then rounds to nearest.
// Filters with negative weights can leave the byte range on either side, hence both limits.
inline uint8_t Clamp(int64_t sum) {
  int64_t k = sum >> 22;
  return k < 0 ? 0 : (k > 255 ? 255 : uint8_t(k));
}

// One direction's weights in fixed point, plus the run of outputs that follow
// the plain 2:1 tent (taps 1/8, 3/8, 3/8, 1/8 from 2i-1), which the vector
// kernels compute as (a + 3b + 3c + d + 4) >> 3 with the same result.
struct Weights {
  int taps = 0;
  // sc holds a (start, count) pair per output; fixed holds taps weights per output, so those of
  // output i begin at i * taps.
  std::vector<int32_t> sc, fixed;
  // Half-open range [halfFrom, halfTo). Without any 2:1 output both equal D, and the general code
  // then handles everything.
  int halfFrom = 0, halfTo = 0;
  std::vector<uint8_t> narrow;  // per output: its sums fit 32 bits
  // Returns false when the lengths or filter are rejected or memory runs out. The raw arrays are
  // freed on each path after they were handed over.
  bool Compute(int S, int D, const ColorFormats_tFilter* f) {
    int32_t* starts = nullptr;
    double* w = nullptr;
    taps = ColorFormats_ComputeFilterWeights(S, D, f, &starts, &w);
    if (!taps) return false;
    try {
      sc.assign(starts, starts + size_t(D) * 2);
      fixed.resize(size_t(D) * taps);
      narrow.assign(size_t(D), 0);
    } catch (const std::bad_alloc&) {
      free(starts);
      free(w);
      return false;
    }
    for (size_t i = 0; i < fixed.size(); ++i) fixed[i] = Fixed(w[i]);
    free(starts);
    free(w);
    for (int o = 0; o < D; ++o) {
      const int32_t* wf = &fixed[size_t(o) * taps];
      int64_t total = 0;
      bool ok = true;
      // With no negative weight, partial sums never exceed the final one, so checking the total is
      // enough. Weights adding up to 1 << 22 give at most 255 * 4194304 + 2097152 = 1071644672,
      // well inside 32 bits.
      for (int k = 0; k < sc[2 * o + 1]; ++k) ok = ok && wf[k] >= 0, total += wf[k];
      narrow[size_t(o)] = ok && (1 << 21) + 255 * total < INT32_MAX;
    }
    // Only the first unbroken run is recorded. Matching outputs after a gap go through the general
    // taps, which give the same values.
    int i = 0;
    while (i < D && !Halving(i)) ++i;
    halfFrom = i;
    while (i < D && Halving(i)) ++i;
    halfTo = i;
    return true;
  }
  // The weights 1, 3, 3, 1 all carry a factor of 1 << 19, and the rounding half 1 << 21 is 4 <<
  // 19. Shifting the sum right by 22 is therefore the same as (a + 3b + 3c + d + 4) >> 3.
  bool Halving(int i) const {
    const int32_t* wf = &fixed[size_t(i) * taps];
    return taps >= 4 && sc[2 * i] == 2 * i - 1 && sc[2 * i + 1] == 4 && wf[0] == 1 << 19 && wf[1] == 3 << 19 &&
           wf[2] == 3 << 19 && wf[3] == 1 << 19;
  }
};

// The tent's weights depend only on the two lengths, so each thread keeps the
// last few sets; other filters are computed per call.
class WeightsFor {
 public:
  // keep: a set still in use that must not be evicted.
  WeightsFor(int S, int D, const ColorFormats_tFilter* f, const Weights* keep = nullptr) {
    // The left side of the size test is 2S + 3D, an upper bound on the weight slots: 1920 to 960
    // gives 6720, while the real table has 960 * 5 = 4800. Bad lengths and a null filter also come
    // this way, and Compute turns them down.
    if (!f || f->Weight != ColorFormats_TentFilter || f->Support != 1.0 || S <= 0 || D <= 0 ||
        double(D) * (2.0 * S / D + 3.0) > double(kMaxCached)) {
      set_ = own_.Compute(S, D, f) ? &own_ : nullptr;
      return;
    }
    thread_local Entry cache[kEntries];
    thread_local unsigned next = 0;
    for (Entry& e : cache)
      if (e.S == S && e.D == D) {
        set_ = &e.w;
        return;
      }
    // Entries are replaced in turn. A set from the cache stays valid only until a later miss on
    // the same thread reuses its entry, so a caller holding two sets must pass the first as keep.
    Entry* e = &cache[next++ % kEntries];
    if (&e->w == keep) e = &cache[next++ % kEntries];
    // The key is cleared before the weights change, so a failed Compute leaves an entry that no
    // lookup matches, as lengths here are above zero. set_ then stays null.
    e->S = e->D = 0;
    if (!e->w.Compute(S, D, f)) return;
    e->S = S, e->D = D;
    set_ = &e->w;
  }
  const Weights* get() const { return set_; }

 private:
  static constexpr int kEntries = 4;
  static constexpr double kMaxCached = 1 << 20;  // weight slots
  struct Entry {
    int S = 0, D = 0;
    Weights w;
  };
  Weights own_;
  // Points into the thread's cache or at own_; null means no weights could be made.
  const Weights* set_ = nullptr;
};

// The order matters: the code tests k >= kAvx2, so a higher value must also be able to run the
// lower kernels.
enum Kernel { kScalar, kSse2, kAvx2, kAvx512 };

// General path for outputs [from, to). The sum is 64 bits wide, so it needs no check of narrow,
// and an output without taps becomes 0.
void RowTaps(const uint8_t* s, uint8_t* d, const Weights& w, int from, int to) {
  for (int x = from; x < to; ++x) {
    int start = w.sc[2 * x], n = w.sc[2 * x + 1];
    const int32_t* wf = &w.fixed[size_t(x) * w.taps];
    int64_t sum = 1 << 21;
    for (int k = 0; k < n; ++k) sum += int64_t(s[start + k]) * wf[k];
    d[x] = n ? Clamp(sum) : 0;
  }
}

// No clamp is needed: four samples of 255 give (2040 + 4) >> 3 = 255.
inline uint8_t Half(int a, int b, int c, int d) { return uint8_t((a + 3 * (b + c) + d + 4) >> 3); }

// Outputs [from, to) of the 2:1 run; returns the first output not done.
#ifdef __SSE2__
int RowHalfSse2(const uint8_t* s, uint8_t* d, int x, int to) {
  const __m128i lo = _mm_set1_epi16(0xFF), four = _mm_set1_epi16(4);
  // Yields eight outputs as 16-bit values. Loading at p - 1 puts a and b in the low and high byte
  // of each lane, and loading at p + 1 does the same for c and d, so masks and shifts separate
  // them without a shuffle.
  auto eight = [&](const uint8_t* p) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
    __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    __m128i ad = _mm_add_epi16(_mm_and_si128(v, lo), _mm_srli_epi16(u, 8));
    __m128i bc = _mm_add_epi16(_mm_srli_epi16(v, 8), _mm_and_si128(u, lo));
    __m128i sum = _mm_add_epi16(_mm_add_epi16(ad, four), _mm_add_epi16(bc, _mm_slli_epi16(bc, 1)));
    return _mm_srli_epi16(sum, 3);
  };
  if (to - x < 16) return x;
  for (int last = to - 16;; x += 16) {
    // The last block is pulled back to end exactly at to. From 1 to 40 the blocks start at 1, 17
    // and 24. Its final load then ends at source sample 2 * to, the last tap of the last output,
    // so nothing beyond the run's own taps is read.
    if (x > last) x = last;
    const uint8_t* p = s + 2 * x;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(eight(p), eight(p + 16)));
    if (x == last) return to;
  }
}

// Same arithmetic as the row version, with the four taps coming from four rows. Below 16 columns
// it does nothing and returns x for the scalar loop.
int ColumnHalfSse2(const uint8_t* const* r, uint8_t* d, int x, int columns) {
  const __m128i zero = _mm_setzero_si128(), four = _mm_set1_epi16(4);
  auto half = [&](__m128i a, __m128i b, __m128i c, __m128i e) {
    __m128i bc = _mm_add_epi16(b, c);
    __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(a, e), four), _mm_add_epi16(bc, _mm_slli_epi16(bc, 1)));
    return _mm_srli_epi16(sum, 3);
  };
  if (columns - x < 16) return x;
  for (int last = columns - 16;; x += 16) {
    if (x > last) x = last;
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r[0] + x));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r[1] + x));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r[2] + x));
    __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r[3] + x));
    __m128i l = half(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero),
                     _mm_unpacklo_epi8(e, zero));
    __m128i h = half(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero),
                     _mm_unpackhi_epi8(e, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(l, h));
    if (x == last) return columns;
  }
}

__attribute__((target("avx2"))) int RowHalfAvx2(const uint8_t* s, uint8_t* d, int x, int to) {
  // mulhrs by 2^12 is (x + 4) >> 3.
  const __m256i w13 = _mm256_set1_epi16(0x0301), w31 = _mm256_set1_epi16(0x0103), r = _mm256_set1_epi16(1 << 12);
  auto sixteen = [&](const uint8_t* p) __attribute__((target("avx2"), always_inline)) {
    __m256i ab = _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1)), w13);
    __m256i cd = _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1)), w31);
    return _mm256_mulhrs_epi16(_mm256_add_epi16(ab, cd), r);
  };
  if (to - x < 32) return x;
  for (int last = to - 32;; x += 32) {
    if (x > last) x = last;  // the last block overlaps the one before; same bytes
    const uint8_t* p = s + 2 * x;
    __m256i v = _mm256_packus_epi16(sixteen(p), sixteen(p + 32));
    // The pack works within 128-bit halves and leaves the quadwords in the order 0, 2, 1, 3; 0xD8
    // puts them back in sequence.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), _mm256_permute4x64_epi64(v, 0xD8));
    if (x == last) return to;
  }
}

__attribute__((target("avx2"))) int ColumnHalfAvx2(const uint8_t* const* r, uint8_t* d, int x, int columns) {
  const __m256i w13 = _mm256_set1_epi16(0x0301), w31 = _mm256_set1_epi16(0x0103), rnd = _mm256_set1_epi16(1 << 12);
  if (columns - x < 32) return x;
  for (int last = columns - 32;; x += 32) {
    if (x > last) x = last;
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[0] + x));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[1] + x));
    __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[2] + x));
    __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[3] + x));
    __m256i l = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), w13),
                                 _mm256_maddubs_epi16(_mm256_unpacklo_epi8(c, e), w31));
    __m256i h = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), w13),
                                 _mm256_maddubs_epi16(_mm256_unpackhi_epi8(c, e), w31));
    l = _mm256_mulhrs_epi16(l, rnd);
    h = _mm256_mulhrs_epi16(h, rnd);
    // No permute here: the unpacks and the pack all work within the same 128-bit halves, so the
    // bytes are already in column order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), _mm256_packus_epi16(l, h));
    if (x == last) return columns;
  }
}

// Any taps whose sums fit 32 bits, eight columns at a time.
__attribute__((target("avx2"))) int ColumnTapsAvx2(const uint8_t* const* r, const int32_t* wf, int n, uint8_t* d, int x,
                                                   int columns) {
  // Stops at the last whole group of eight and returns that column; Column finishes the rest.
  for (; x + 8 <= columns; x += 8) {
    __m256i acc = _mm256_set1_epi32(1 << 21);
    for (int j = 0; j < n; ++j) {
      __m256i v = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r[j] + x)));
      acc = _mm256_add_epi32(acc, _mm256_mullo_epi32(v, _mm256_set1_epi32(wf[j])));
    }
    // The two saturating packs take the place of Clamp: first to signed 16 bits, then to 0..255.
    // The permute gathers the filled quadwords 0 and 2 into the low half.
    __m256i w = _mm256_packs_epi32(_mm256_srai_epi32(acc, 22), _mm256_setzero_si256());
    __m128i b = _mm256_castsi256_si128(_mm256_permute4x64_epi64(w, 0x08));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(b, b));
  }
  return x;
}

// Both directions exactly 2:1 (interior outputs all on the halving taps):
// the border outputs' three taps each way.
struct HalvingPlan {
  int32_t left[3], right[3];  // across: outputs 0 and D-1
  int32_t top[3], bottom[3];  // down: rows 0 and D-1
};

// Accepts only lengths that are exactly 2:1 in both directions, where just the first and last
// output differ from the halving taps. With S=6, D=3 the runs are samples 0-2, 1-4 and 3-5. At
// least three output rows are required, so there is an interior one.
bool PlanHalving(const Weights& h, const Weights& v, int sw, int sh, int dw, int dh, HalvingPlan& p) {
  auto ends = [](const Weights& w, int S, int D, int32_t* first, int32_t* last) {
    if (S != 2 * D || w.halfFrom != 1 || w.halfTo != D - 1) return false;
    const int32_t* sc = w.sc.data();
    if (sc[0] != 0 || sc[1] != 3 || sc[2 * (D - 1)] != S - 3 || sc[2 * (D - 1) + 1] != 3) return false;
    for (int k = 0; k < 3; ++k) {
      first[k] = w.fixed[size_t(k)];
      last[k] = w.fixed[size_t(D - 1) * w.taps + k];
      if (first[k] < 0 || last[k] < 0) return false;
    }
    return true;
  };
  return dh >= 3 && ends(h, sw, dw, p.left, p.right) && ends(v, sh, dh, p.top, p.bottom);
}

// The border weights still add up to one after rounding: 3/7, 3/7, 1/7 become 1797559, 1797559 and
// 599186, together 4194304.
inline int Taps3(int a, int b, int c, const int32_t* w) {
  return Clamp(int64_t(1 << 21) + int64_t(a) * w[0] + int64_t(b) * w[1] + int64_t(c) * w[2]);
}

// Each vector width's kernels are compiled for their own instruction set.
#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {
using Vec = __m256i;
// Counts 16-bit samples per vector. The avx512 namespace defines the same wrapper names at twice
// the width and includes the same .inc, so the two sets must be kept in step.
constexpr int kLanes = 16;
inline Vec Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline void Store(void* p, Vec v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
inline Vec Add(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
inline Vec Maddubs(Vec a, Vec b) { return _mm256_maddubs_epi16(a, b); }
inline Vec MulHrs(Vec a, Vec b) { return _mm256_mulhrs_epi16(a, b); }
inline Vec Splat(int16_t v) { return _mm256_set1_epi16(v); }
inline void StoreBytes(uint8_t* d, Vec lo, Vec hi) { Store(d, _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8)); }
inline __m256i Widen(const uint16_t* p) { return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }

// A border row down from three halved rows with its own taps.
void BorderRow(const uint16_t* a, const uint16_t* b, const uint16_t* c, uint8_t* d, int D, const int32_t* w) {
  const __m256i w0 = _mm256_set1_epi32(w[0]), w1 = _mm256_set1_epi32(w[1]), w2 = _mm256_set1_epi32(w[2]);
  for (int x = 0, last = D - 8;; x += 8) {
    if (x > last) x = last;
    __m256i sum = _mm256_add_epi32(_mm256_set1_epi32(1 << 21), _mm256_mullo_epi32(Widen(a + x), w0));
    sum = _mm256_add_epi32(sum, _mm256_add_epi32(_mm256_mullo_epi32(Widen(b + x), w1), _mm256_mullo_epi32(Widen(c + x), w2)));
    __m256i v = _mm256_packus_epi32(_mm256_srai_epi32(sum, 22), _mm256_setzero_si256());
    __m128i q = _mm256_castsi256_si128(_mm256_permute4x64_epi64(v, 0x08));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(q, q));
    if (x == last) return;
  }
}
#include "engine/media/vcodec/colour/plane_resampler_halving.inc"
}  // namespace avx2
#ifdef __clang__
#pragma clang attribute pop
#pragma clang attribute push(__attribute__((target("avx2,avx512f,avx512bw"))), apply_to = function)
#else
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw")
#endif
namespace avx512 {
using Vec = __m512i;
constexpr int kLanes = 32;
inline Vec Load(const void* p) { return _mm512_loadu_si512(p); }
inline void Store(void* p, Vec v) { _mm512_storeu_si512(p, v); }
inline Vec Add(Vec a, Vec b) { return _mm512_add_epi16(a, b); }
inline Vec Maddubs(Vec a, Vec b) { return _mm512_maddubs_epi16(a, b); }
inline Vec MulHrs(Vec a, Vec b) { return _mm512_mulhrs_epi16(a, b); }
inline Vec Splat(int16_t v) { return _mm512_set1_epi16(v); }
inline void StoreBytes(uint8_t* d, Vec lo, Vec hi) {
  // The pack interleaves its two inputs per 128-bit lane: even quadwords come from lo, odd ones
  // from hi. The index list gathers lo first and then hi; the mask keeps all eight.
  Store(d, _mm512_maskz_permutexvar_epi64(0xFF, _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), _mm512_packus_epi16(lo, hi)));
}
using avx2::BorderRow;
#include "engine/media/vcodec/colour/plane_resampler_halving.inc"
}  // namespace avx512
#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

// Works left to right in three stretches: general taps up to halfFrom, the 2:1 run, then general
// taps again. In the middle each kernel continues from the x the previous one returned, so a run
// too short for AVX2 may still use SSE2.
void Row(const uint8_t* s, uint8_t* d, const Weights& w, int dstWidth, Kernel k) {
  int x = w.halfFrom;
  RowTaps(s, d, w, 0, x);
#ifdef __SSE2__
  if (k >= kAvx2) x = RowHalfAvx2(s, d, x, w.halfTo);
  if (k != kScalar) x = RowHalfSse2(s, d, x, w.halfTo);
#else
  (void)k;
#endif
  for (; x < w.halfTo; ++x) d[x] = Half(s[2 * x - 1], s[2 * x], s[2 * x + 1], s[2 * x + 2]);
  RowTaps(s, d, w, x, dstWidth);
}

// One destination row from the source rows its taps cover (r[k] is row start + k).
void Column(const uint8_t* const* r, uint8_t* d, const Weights& w, int y, int columns, Kernel k) {
  int n = w.sc[2 * y + 1];
  if (n == 0) {
    memset(d, 0, size_t(columns));
    return;
  }
  int x = 0;
  if (y >= w.halfFrom && y < w.halfTo) {
#ifdef __SSE2__
    // An AVX2 pass that covers the row returns columns, and the SSE2 call then has nothing left to
    // do.
    if (k >= kAvx2) x = ColumnHalfAvx2(r, d, x, columns);
    if (k != kScalar) x = ColumnHalfSse2(r, d, x, columns);
#endif
    for (; x < columns; ++x) d[x] = Half(r[0][x], r[1][x], r[2][x], r[3][x]);
    return;
  }
  const int32_t* wf = &w.fixed[size_t(y) * w.taps];
#ifdef __SSE2__
  // Its lanes are 32 bits wide, so rows not marked narrow stay with the 64-bit loop below.
  if (k >= kAvx2 && w.narrow[size_t(y)]) x = ColumnTapsAvx2(r, wf, n, d, x, columns);
#endif
  for (; x < columns; ++x) {
    int64_t sum = 1 << 21;
    for (int j = 0; j < n; ++j) sum += int64_t(r[j][x]) * wf[j];
    d[x] = Clamp(sum);
  }
}

Kernel Probe() {
#ifdef __SSE2__
  if (!ColorFormats_HasAvx2()) return kSse2;
  // Row and Column treat kAvx512 like kAvx2; the wider kernels serve only the both-ways halving in
  // ColorFormats_ScalePlaneWith.
  return ColorFormats_HasAvx512Bw() ? kAvx512 : kAvx2;
#else
  return kScalar;
#endif
}

}  // namespace

// The kernel number is cast unchecked, so it must be one this CPU can run. Zero rows succeed
// without writing.
bool ColorFormats_ResampleRowsWith(int kernel, const uint8_t* src, uint8_t* dst, int srcWidth, int rows, int srcPitch,
                                   int dstWidth, int dstPitch, const ColorFormats_tFilter* filter) {
  if (!src || !dst) return false;
  WeightsFor set(srcWidth, dstWidth, filter);
  if (!set.get()) return false;
  const Weights& w = *set.get();
  Kernel k = Kernel(kernel);
  for (int r = 0; r < rows; ++r) Row(src + size_t(r) * srcPitch, dst + size_t(r) * dstPitch, w, dstWidth, k);
  return true;
}

bool ColorFormats_ResampleColumnsWith(int kernel, const uint8_t* src, uint8_t* dst, int srcHeight, int srcPitch,
                                      int columns, int dstHeight, int dstPitch, const ColorFormats_tFilter* filter) {
  if (!src || !dst || columns < 0) return false;
  WeightsFor set(srcHeight, dstHeight, filter);
  if (!set.get()) return false;
  const Weights& w = *set.get();
  Kernel k = Kernel(kernel);
  std::vector<const uint8_t*> r(size_t(w.taps));
  for (int y = 0; y < dstHeight; ++y) {
    int start = w.sc[2 * y], n = w.sc[2 * y + 1];
    // The count never exceeds taps, so one pointer array of that size serves every row.
    for (int j = 0; j < n; ++j) r[size_t(j)] = src + size_t(start + j) * srcPitch;
    Column(r.data(), dst + size_t(y) * dstPitch, w, y, columns, k);
  }
  return true;
}

bool ColorFormats_ScalePlaneWith(int kernel, const uint8_t* src, uint8_t* dst, int srcWidth, int srcHeight,
                                 int srcPitch, int dstWidth, int dstHeight, int dstPitch) {
  // Equal sizes count as success with nothing written to dst, and the pointers are not looked at.
  if (srcWidth == dstWidth && srcHeight == dstHeight) return true;
  const ColorFormats_tFilter* f = &ColorFormats_Tent;
  if (srcHeight == dstHeight)
    return ColorFormats_ResampleRowsWith(kernel, src, dst, srcWidth, srcHeight, srcPitch, dstWidth, dstPitch, f);
  if (srcWidth == dstWidth)
    return ColorFormats_ResampleColumnsWith(kernel, src, dst, srcHeight, srcPitch, dstWidth, dstHeight, dstPitch, f);
  if (!src || !dst) return false;
  // hs is built first and passed as keep, so that a miss for the vertical set cannot overwrite the
  // horizontal weights still in use.
  WeightsFor hs(srcWidth, dstWidth, f), vs(srcHeight, dstHeight, f, hs.get());
  if (!hs.get() || !vs.get()) return false;
  const Weights &h = *hs.get(), &v = *vs.get();
  Kernel k = Kernel(kernel);
#ifdef __SSE2__
  HalvingPlan plan;
  if (k >= kAvx2 && dstWidth >= avx2::kBlock + 2 && srcPitch >= srcWidth && dstPitch >= dstWidth &&
      PlanHalving(h, v, srcWidth, srcHeight, dstWidth, dstHeight, plan)) {
    // Four rows of 16-bit samples, each a whole number of 128-byte lines,
    // with room to start on a line and to be shifted to the blocks.
    constexpr size_t kLine = 64;  // samples
    const size_t stride = (size_t(dstWidth) + kLine - 1) / kLine * kLine;
    // Kept between calls and only ever grown, so repeated scaling on one thread does not allocate
    // each time.
    thread_local std::vector<uint16_t> ring;
    try {
      if (ring.size() < stride * 4 + 2 * kLine) ring.resize(stride * 4 + 2 * kLine);
    } catch (const std::bad_alloc&) {
      return false;
    }
    // Skips to the next 128-byte line, counted in samples. An address 32 bytes past a line is 16
    // samples in, so 48 are skipped. At most 63 are lost, which one of the two spare lines covers.
    uint16_t* base = ring.data() + (kLine - uintptr_t(ring.data()) / 2 % kLine) % kLine;
    if (k == kAvx512 && dstWidth >= avx512::kBlock + 2)
      avx512::HalvePlane(src, dst, srcPitch, dstWidth, dstHeight, dstPitch, plan, base, stride);
    else
      avx2::HalvePlane(src, dst, srcPitch, dstWidth, dstHeight, dstPitch, plan, base, stride);
    return true;
  }
#endif
  // Rows reduced to the destination width, kept only while a destination row
  // still needs them: every window of taps is consecutive and at most taps long.
  size_t slots = 1;
  while (slots <= size_t(v.taps)) slots <<= 1;
  const size_t width = size_t(dstWidth);
  uint8_t* ring = static_cast<uint8_t*>(malloc(slots * width));
  if (!ring) return false;
  // Source row held by each slot; -1 matches no row.
  std::vector<int> held(slots, -1);
  std::vector<const uint8_t*> r(size_t(v.taps));
  for (int y = 0; y < dstHeight; ++y) {
    int start = v.sc[2 * y], n = v.sc[2 * y + 1];
    for (int j = 0; j < n; ++j) {
      int row = start + j;
      // slots is a power of two above taps, so the mask acts as a modulo and the rows of one
      // window never share a slot. For 9 rows to 3, taps is 7 and slots 8: the windows are 0-3,
      // 2-6 and 5-8, so rows 2, 3, 5 and 6 are narrowed once and used twice, and row 8 replaces
      // row 0.
      size_t slot = size_t(row) & (slots - 1);
      uint8_t* p = ring + slot * width;
      if (held[slot] != row) {
        // The narrowed row is stored as bytes, so values on this path are rounded once across and
        // again down.
        Row(src + size_t(row) * srcPitch, p, h, dstWidth, k);
        held[slot] = row;
      }
      r[size_t(j)] = p;
    }
    Column(r.data(), dst + size_t(y) * dstPitch, v, y, dstWidth, k);
  }
  free(ring);
  return true;
}

int ColorFormats_BestPlaneKernel() {
  // The CPU is probed on the first call only; initialisation of a local static is thread-safe in
  // C++.
  static const int best = Probe();
  return best;
}

extern "C" bool ColorFormats_ResampleRows(const uint8_t* src, uint8_t* dst, int srcWidth, int rows, int srcPitch,
                                          int dstWidth, int dstPitch, const ColorFormats_tFilter* filter) {
  return ColorFormats_ResampleRowsWith(ColorFormats_BestPlaneKernel(), src, dst, srcWidth, rows, srcPitch, dstWidth,
                                       dstPitch, filter);
}

extern "C" bool ColorFormats_ResampleColumns(const uint8_t* src, uint8_t* dst, int srcHeight, int srcPitch,
                                             int columns, int dstHeight, int dstPitch,
                                             const ColorFormats_tFilter* filter) {
  return ColorFormats_ResampleColumnsWith(ColorFormats_BestPlaneKernel(), src, dst, srcHeight, srcPitch, columns,
                                          dstHeight, dstPitch, filter);
}

// Handles a single plane of bytes with the tent filter and knows nothing of chroma layout, so each
// plane needs its own call with its own size and pitch.
extern "C" bool ColorFormats_ScaleYUV420Planes(const uint8_t* src, uint8_t* dst, int srcWidth, int srcHeight,
                                               int srcPitch, int dstWidth, int dstHeight, int dstPitch) {
  return ColorFormats_ScalePlaneWith(ColorFormats_BestPlaneKernel(), src, dst, srcWidth, srcHeight, srcPitch,
                                     dstWidth, dstHeight, dstPitch);
}
