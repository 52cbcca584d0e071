/*
 * Changes the rate of a sample stream by weighting 48 recent samples per output, after a 200-tap
 * low-pass when the rate falls. A converter reduces its rate pair by the common divisor, takes the
 * coefficient table for that pair from a reference-counted list shared by the process, and lends
 * it to a resampler. The resampler pushes input into doubled delay lines and steps a phase that
 * picks the table row for each output. Lines and phase carry over between calls, so a stream may
 * be cut into blocks freely.
 */
#include "engine/media/audio/resample/sample_rate_converter.h"

#include <immintrin.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "engine/base/system/cpu_info.h"
#include "engine/base/system/lock_object.h"
#include "engine/base/system/shared_instance.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kBeta = 2.5 * kPi;

// The caller frees *raw, never the returned address, which is raw rounded up to a multiple of 32;
// the 32 spare bytes make room for that. The memory is zeroed.
void* AlignedAlloc(size_t bytes, void** raw) {
  *raw = calloc(1, bytes + 32);
  if (!*raw) return nullptr;
  uintptr_t p = reinterpret_cast<uintptr_t>(*raw);
  return reinterpret_cast<void*>((p + 31) & ~uintptr_t(31));
}

// ---- kernels ----

float AntiAliasScalar(const float* c, const float* d) {
  float y = 0;
  // The filter is symmetric, so d[0] and d[199] share c[0], and 100 products cover 200 taps.
  for (int k = 0; k < 100; ++k) y += c[k] * (d[k] + d[199 - k]);
  return y;
}

float PolyScalar(const float* table, int phase, int phases, const float* d) {
  const float* a = table + phase * 24;
  // The table stores half of a symmetric prototype; the other 24 taps of a phase are the mirrored
  // phase read backwards. With 3 phases, phase 0 reads a from element 0 upwards and b from element
  // 71, the end of phase 2, downwards.
  const float* b = table + (phases - phase) * 24 - 1;
  float y = 0;
  for (int i = 0; i < 24; ++i) y += a[i] * d[i];
  for (int i = 0; i < 24; ++i) y += b[-i] * d[24 + i];
  return y;
}

inline float HorizontalSum(__m128 v) {
  __m128 s = _mm_add_ps(v, _mm_movehl_ps(v, v));
  s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
  return _mm_cvtss_f32(s);
}

float AntiAliasSse2(const float* c, const float* d) {
  __m128 acc = _mm_setzero_ps();
  for (int k = 0; k < 100; k += 4) {
    // d[199-k-3 .. 199-k], reversed
    __m128 tail = _mm_loadu_ps(d + 196 - k);
    tail = _mm_shuffle_ps(tail, tail, _MM_SHUFFLE(0, 1, 2, 3));
    __m128 sum = _mm_add_ps(_mm_loadu_ps(d + k), tail);
    acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(c + k), sum));
  }
  return HorizontalSum(acc);
}

float PolySse2(const float* table, int phase, int phases, const float* d) {
  const float* a = table + phase * 24;
  const float* b = table + (phases - phase) * 24 - 24;  // b[23 - i] pairs with d[24 + i]
  __m128 acc = _mm_setzero_ps();
  for (int i = 0; i < 24; i += 4) {
    acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(d + i)));
    __m128 t = _mm_loadu_ps(b + 20 - i);
    t = _mm_shuffle_ps(t, t, _MM_SHUFFLE(0, 1, 2, 3));
    acc = _mm_add_ps(acc, _mm_mul_ps(t, _mm_loadu_ps(d + 24 + i)));
  }
  return HorizontalSum(acc);
}

__attribute__((target("avx"))) float AntiAliasAvx(const float* c, const float* d) {
  __m256 acc = _mm256_setzero_ps();
  int k = 0;
  for (; k + 8 <= 96; k += 8) {
    __m256 t = _mm256_loadu_ps(d + 192 - k);
    // AVX shuffles work within 128-bit halves, so reversing eight floats means swapping the halves
    // and then reversing each.
    __m256 tail = _mm256_permute_ps(_mm256_permute2f128_ps(t, t, 1), _MM_SHUFFLE(0, 1, 2, 3));
    __m256 sum = _mm256_add_ps(_mm256_loadu_ps(d + k), tail);
    acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_loadu_ps(c + k), sum));
  }
  __m128 lo = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
  float y = HorizontalSum(lo);
  for (; k < 100; ++k) y += c[k] * (d[k] + d[199 - k]);
  return y;
}

// Vector kernels change the order of the sums; results agree within float
// rounding with the scalar ones.
tResampler::AntiAliasKernel BestAntiAlias() {
  if (IsAVXSupported()) return AntiAliasAvx;
  if (IsSSE2Supported()) return AntiAliasSse2;
  return AntiAliasScalar;
}

tResampler::PolyKernel BestPoly() { return IsSSE2Supported() ? PolySse2 : PolyScalar; }

// ---- shared prototype tables ----

}  // namespace

struct tPolyphaseEntry {
  tPolyphaseEntry* prev;
  tPolyphaseEntry* next;
  int32_t refs;
  uint32_t inRate, outRate;
  float* table;
  void* raw;
};

namespace {

struct tPolyphaseFilterCache {
  tCriticalSection lock;
  tPolyphaseEntry* head = nullptr;
  tPolyphaseEntry* tail = nullptr;
};

volatile int32_t g_cacheUsers = 0;
// Made by the first counted user and deleted by the last. g_cacheUsers guards those two moments,
// the lock inside guards the list.
tPolyphaseFilterCache* g_cache = nullptr;

uint32_t Gcd(uint32_t a, uint32_t b) {
  if (a == 0 && b == 0) return 1;
  while (b) {
    uint32_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

tPolyphaseEntry* Acquire(uint32_t in, uint32_t out) {
  tAutoLock hold(g_cache->lock);
  tPolyphaseEntry* e = g_cache->head;
  while (e && !(e->inRate == in && e->outRate == out)) e = e->next;
  if (!e) {
    e = static_cast<tPolyphaseEntry*>(calloc(1, sizeof(tPolyphaseEntry)));
    if (!e) return nullptr;
    e->inRate = in;
    e->outRate = out;
    e->prev = g_cache->tail;
    if (g_cache->tail) g_cache->tail->next = e;
    else g_cache->head = e;
    g_cache->tail = e;
  }
  // A count of zero means the entry is new, as Drop removes an entry at zero. The table is filled
  // with the list lock held, so a second converter for the pair cannot see it half done. 44100 to
  // 48000 reduces to 147 and 160 and takes 24 * 160 = 3840 floats.
  if (e->refs++ == 0) {
    e->table = static_cast<float*>(AlignedAlloc(sizeof(float) * 24 * size_t(out), &e->raw));
    if (e->table) Resampler_DesignKaiserLowpass(e->table, 48, int(out), int(in));
  }
  return e;
}

// The caller holds the cache lock or is the last user. The table points into raw, so raw is what
// gets freed.
void Unlink(tPolyphaseEntry* e) {
  if (e->prev) e->prev->next = e->next;
  else g_cache->head = e->next;
  if (e->next) e->next->prev = e->prev;
  else g_cache->tail = e->prev;
  free(e->raw);
  free(e);
}

void Drop(tPolyphaseEntry* e) {
  {
    tAutoLock hold(g_cache->lock);
    if (--e->refs == 0) Unlink(e);
  }
}

class tConverter : public tSampleRateConverter {
 public:
  tConverter(uint32_t in, uint32_t out) {
    if (in == out) return;
    if (SharedInstance_AddRef(&g_cacheUsers)) {
      g_cache = new tPolyphaseFilterCache();
      SharedInstance_Unlock(&g_cacheUsers);
    }
    m_usesCache = true;
    uint32_t g = Gcd(in, out);
    m_entry = Acquire(in / g, out / g);
    // A table that could not be had leaves a pass-through copy.
    if (m_entry && m_entry->table) {
      m_resampler = new tResampler();
      if (!m_resampler->Init(int32_t(in / g), int32_t(out / g), m_entry->table)) {
        delete m_resampler;
        m_resampler = nullptr;
      }
    }
  }

  ~tConverter() override {
    // The resampler reads the entry's table and the entry lives in the cache, so they go in this
    // order.
    delete m_resampler;
    if (m_entry) Drop(m_entry);
    if (m_usesCache && SharedInstance_Release(&g_cacheUsers)) {
      while (g_cache->head) Unlink(g_cache->head);
      delete g_cache;
      g_cache = nullptr;
      SharedInstance_Unlock(&g_cacheUsers);
    }
  }

  uint32_t ProcessInt16(const int16_t* src, int16_t* dst, uint32_t count) override {
    if (m_resampler) return m_resampler->ProcessInt16(src, dst, count);
    if (count) memmove(dst, src, count * sizeof(int16_t));
    return count;
  }
  uint32_t ProcessFloat(const float* src, float* dst, uint32_t count) override {
    if (m_resampler) return m_resampler->ProcessFloat(src, dst, count);
    if (count) memmove(dst, src, count * sizeof(float));
    return count;
  }
  void Reset() override {
    if (m_resampler) m_resampler->Reset();
  }
  void CopyState(const tSampleRateConverter* other) override {
    if (other == this) return;
    // The cast holds because CreateSampleRateConverter makes no other kind of object. Rates are
    // not compared here: both converters must have the same pair for the copied phase to fit.
    const tConverter* o = static_cast<const tConverter*>(other);
    if (o && o->m_resampler) {
      if (m_resampler) m_resampler->CopyState(o->m_resampler);
    } else {
      Reset();
    }
  }

 private:
  tPolyphaseEntry* m_entry = nullptr;
  tResampler* m_resampler = nullptr;
  bool m_usesCache = false;
};

}  // namespace

tSampleRateConverter* CreateSampleRateConverter(uint32_t inRate, uint32_t outRate) {
  return new tConverter(inRate, outRate);
}

uint32_t SampleRateConverter_DelayUs(uint32_t inHz, uint32_t outHz) {
  if (inHz == outHz || inHz == 0 || outHz == 0) return 0;
  const uint32_t g = Gcd(inHz, outHz);
  const double in = double(inHz / g), out = double(outHz / g);
  // In input samples: half of the 48 interpolator taps, and going down the
  // 200-tap anti-alias filter's half as well; less the first output's
  // phase.
  const double samples = out < in ? 124.5 - (in + 0.5) / out : 24.0 - 0.5 / out;
  // 48000 to 16000 reduces to 3 and 1: 124.5 - 3.5 = 121 input samples, or 2521 us. 16000 to 48000
  // gives 24 - 0.5 / 3 = 23.83 samples, or 1490 us.
  return uint32_t(samples * 1e6 / double(inHz) + 0.5);
}

int SampleRateConverter_CacheEntries() {
  if (!SharedInstance_AddRef(&g_cacheUsers)) {
    int n = 0;
    {
      tAutoLock hold(g_cache->lock);
      for (tPolyphaseEntry* e = g_cache->head; e; e = e->next) ++n;
    }
    if (SharedInstance_Release(&g_cacheUsers)) SharedInstance_Unlock(&g_cacheUsers);
    return n;
  }
  // No cache: undo the count that just made us its first user.
  SharedInstance_Unlock(&g_cacheUsers);
  if (SharedInstance_Release(&g_cacheUsers)) SharedInstance_Unlock(&g_cacheUsers);
  return 0;
}

// ---- designs ----

double Resampler_BesselI0(double y) {
  // Sums the squares of (y / 2)^k / k!, building each term from the last. For y = 2 the loop ends
  // at k = 7, the first square not above 1e-6, with about 2.2796.
  double half = y / 2;
  double q = half * half;
  if (q <= 1e-6) return 1 + q;
  double sum = 1, term = 1;
  for (int k = 1;; ++k) {
    term *= half / k;
    double add = term * term;
    sum += add;
    if (!(add > 1e-6)) break;
  }
  return sum;
}

void Resampler_DesignKaiserLowpass(float* table, int T, int a, int b) {
  if (T < 2 || T * a < 2) return;
  const int P = T / 2;
  const double N = double(T) * a / 2;
  const double w = kPi / (a > b ? a : b);
  const double G = a > b ? 1.0 : double(a) / b;
  const double i0b = Resampler_BesselI0(kBeta);
  // The half-sample start keeps x off zero, so sin(wx) / wx needs no special case. x ends at -0.5,
  // which covers the first half of the prototype.
  double x = -N + 0.5;
  for (int i = 0; i < P; ++i) {
    for (int k = 0; k < a; ++k) {
      double wx = w * x;
      double r = 1 - x * x / (N * N);
      double v = G * sin(wx) / wx * Resampler_BesselI0(kBeta * sqrt(r > 0 ? r : 0)) / i0b;
      // Neighbouring prototype samples belong to neighbouring phases: with a = 3, sample 7 is tap
      // 2 of phase 1 and lands in table[26].
      table[k * P + i] = float(v);
      x += 1;
    }
  }
}

void Resampler_DesignAntiAliasFilter(float* c, int taps, int smallerRate, int largerRate) {
  double r = double(float(largerRate) / float(smallerRate));
  // s stretches the ratio a little, which puts the cutoff below half the smaller rate: for 3 to 1,
  // s = 3 * 1.0825 = 3.2475 instead of 3.
  double s = r * (0.0315 * r + 0.988);
  double w = kPi / s;
  double i0b = Resampler_BesselI0(kBeta);
  double half = taps / 2.0;
  for (int i = 0; i < taps; ++i) {
    double t = i - half + 0.5;
    double u = 1 - 4 * t * t / (double(taps) * taps);
    c[i] = float((1 / s) * sin(w * t) / (w * t) * Resampler_BesselI0(kBeta * sqrt(u > 0 ? u : 0)) / i0b);
  }
}

// ---- resampler ----

bool tDelayLine::Init() {
  base = static_cast<float*>(AlignedAlloc(sizeof(float) * 2 * kLength, &raw));
  // Starting in the middle leaves 200 slots for Push to walk down. Each sample is stored again 200
  // higher, so cur[0] to cur[199] is one unbroken run for the kernels.
  cur = base ? base + kLength : nullptr;
  return base != nullptr;
}

void tDelayLine::Free() {
  free(raw);
  raw = base = cur = nullptr;
}

void tDelayLine::Clear() {
  memset(base, 0, sizeof(float) * 2 * kLength);
  cur = base + kLength;
}

tResampler::tResampler()
    : m_inRate(0), m_outRate(0), m_larger(0), m_smaller(0), m_table(nullptr), m_coeffs(m_coeffStore),
      m_phase(0), m_step(0), m_poly{nullptr, nullptr, nullptr}, m_antiAlias{nullptr, nullptr, nullptr},
      m_antiAliasKernel(AntiAliasScalar), m_polyKernel(PolyScalar) {
  memset(m_coeffStore, 0, sizeof(m_coeffStore));
}

tResampler::~tResampler() {
  m_poly.Free();
  m_antiAlias.Free();
}

bool tResampler::Init(int32_t inRate, int32_t outRate, const float* table) {
  m_poly.Free();
  m_antiAlias.Free();
  if (!m_poly.Init() || !m_antiAlias.Init()) return false;
  m_antiAliasKernel = BestAntiAlias();
  m_polyKernel = BestPoly();
  m_inRate = inRate;
  m_outRate = outRate;
  m_larger = inRate > outRate ? inRate : outRate;
  m_smaller = inRate > outRate ? outRate : inRate;
  // Borrowed: the table must outlive this object.
  m_table = table;
  memset(m_coeffStore, 0, sizeof(m_coeffStore));
  if (outRate < inRate && m_smaller > 0) {
    Resampler_DesignAntiAliasFilter(m_coeffs, kAntiAliasTaps, m_smaller, m_larger);
    m_phase = m_step = m_larger;
  } else {
    m_phase = 0;
    m_step = m_smaller;
  }
  return true;
}

template <typename Load, typename StoreFn>
uint32_t tResampler::Run(uint32_t count, Load load, StoreFn store) {
  uint32_t in = 0, out = 0;
  if (m_outRate >= m_inRate) {
    for (;;) {
      bool need = m_phase < m_smaller;
      // Going up, an input is due whenever the phase is below m_smaller. For 2 to 3 the phases run
      // 0, 2, 1: the first input serves phases 0 and 2, the second serves 1. When input runs out,
      // the phase waits for the next call.
      if (need) {
        if (in >= count) break;
        m_poly.Push(load(in++));
      }
      store(out++, m_polyKernel(m_table, m_phase, m_outRate, m_poly.cur));
      m_phase += m_step;
      if (m_phase >= m_larger) m_phase -= m_larger;
    }
  } else {
    for (; in < count; ++in) {
      m_antiAlias.Push(load(in));
      m_poly.Push(m_antiAliasKernel(m_coeffs, m_antiAlias.cur));
      // For 3 to 2 the phase starts at 3. The first input brings it to 1, below 2, so there is an
      // output and the step makes 4; the second gives 2, no output; the third gives 0, an output.
      // Three inputs make two outputs.
      m_phase -= m_outRate;
      if (m_phase < m_outRate) {
        store(out++, m_polyKernel(m_table, m_phase, m_outRate, m_poly.cur));
        m_phase += m_step;
      }
    }
  }
  return out;
}

// Going up, output runs ahead of input, so src and dst must not overlap.
uint32_t tResampler::ProcessInt16(const int16_t* src, int16_t* dst, uint32_t count) {
  if (!m_table || !m_poly.base) return 0;
  return Run(
      count, [src](uint32_t i) { return src[i] * (1.0f / 32767.0f); },
      [dst](uint32_t i, float y) {
        // Both ends are held to 32767 in size, so -32768 is never written. A NaN fails both
        // comparisons and becomes -32767.
        if (y > 1.0f) dst[i] = 32767;
        else dst[i] = int16_t((y > -1.0f ? y : -1.0f) * 32767.0f);
      });
}

uint32_t tResampler::ProcessFloat(const float* src, float* dst, uint32_t count) {
  if (!m_table || !m_poly.base) return 0;
  return Run(
      count, [src](uint32_t i) { return src[i]; },
      [dst](uint32_t i, float y) { dst[i] = y > 1.0f ? 1.0f : (y < -1.0f ? -1.0f : y); });
}

void tResampler::Reset() {
  if (m_poly.base) m_poly.Clear();
  if (m_antiAlias.base) m_antiAlias.Clear();
  if (m_outRate < m_inRate && m_smaller > 0) m_phase = m_step = m_larger;
  else {
    m_phase = 0;
    m_step = m_smaller;
  }
}

void tResampler::CopyState(const tResampler* other) {
  if (!other || !other->m_poly.base || !m_poly.base) {
    Reset();
    return;
  }
  if (other == this) return;
  memcpy(m_poly.base, other->m_poly.base, sizeof(float) * 2 * tDelayLine::kLength);
  memcpy(m_antiAlias.base, other->m_antiAlias.base, sizeof(float) * 2 * tDelayLine::kLength);
  // cur points into the other object's buffer, so its offset is copied rather than its address.
  m_poly.cur = m_poly.base + (other->m_poly.cur - other->m_poly.base);
  m_antiAlias.cur = m_antiAlias.base + (other->m_antiAlias.cur - other->m_antiAlias.base);
  m_phase = other->m_phase;
  m_step = other->m_step;
}
