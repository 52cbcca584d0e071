/*
 * Sample-by-sample detectors and a level-steadying gain, with all their state in structs the
 * caller owns. An Init function zero-fills its struct and derives rates and coefficients, so it
 * must run before the matching Process, which carries filters, histories and averages from one
 * call to the next. The two detectors decide once at the end of a call, so the call length shapes
 * their timing, while the limiter moves its gain inside the call. That gain is a loop: the peak
 * measured after the gain decides where the gain goes next.
 */
#include "engine/media/audio/voice_processing/detectors/level_vad.h"

#include <math.h>
#include <string.h>

void LevelVad_Init(LevelVad* vad, int32_t rate, float ratio, float minimumLevel) {
  memset(vad, 0, sizeof(*vad));
  vad->ratio = ratio;
  vad->minPower = minimumLevel * minimumLevel;
  // Any rate other than 8000 takes the second set. Both sets keep the same times: averaging over
  // 256 / 8000 = 512 / 16000 = 32 ms, and a hangover of 50 ms.
  if (rate == 8000) {
    vad->alpha = 1.0f / 256;
    vad->hangover = 400;
    const double a[5] = {1, -3.73394775390625, 5.2564697265625, -3.30511474609375, 0.7830042839050293};
    const double b[5] = {0.050238609313964844, -0.18932723999023438, 0.2785797119140625, -0.18932723999023438,
                         0.05023917555809021};
    memcpy(vad->a, a, sizeof(a));
    memcpy(vad->b, b, sizeof(b));
  } else {
    vad->alpha = 1.0f / 512;
    vad->hangover = 800;
    const double a[5] = {1, -2.93017578125, 2.8665771484375, -0.9361977577209473, 0};
    const double b[5] = {0.00869131088256836, -0.008588552474975586, -0.008588552474975586, 0.00869146641343832, 0};
    memcpy(vad->a, a, sizeof(a));
    memcpy(vad->b, b, sizeof(b));
  }
}

int LevelVad_Process(LevelVad* vad, const int16_t* samples, int count) {
  for (int n = 0; n < count; ++n) {
    const double x = samples[n];
    vad->power += vad->alpha * (float(x * x) - vad->power);
    memmove(vad->x + 1, vad->x, sizeof(double) * 4);
    vad->x[0] = x;
    double y = 0;
    for (int i = 0; i < 5; ++i) y += vad->b[i] * vad->x[i];
    for (int i = 1; i < 5; ++i) y -= vad->a[i] * vad->y[i - 1];
    // The clamped value goes into the feedback history, so an overshoot of the recursive filter
    // cannot grow without bound.
    if (y > 32767) y = 32767;
    if (y < -32768) y = -32768;
    memmove(vad->y + 1, vad->y, sizeof(double) * 3);
    vad->y[0] = y;
    vad->filteredPower += vad->alpha * (float(y * y) - vad->filteredPower);
  }
  // Denormal guard for long silence.
  if (vad->filteredPower < 1e-20f) vad->filteredPower = 0;
  if (vad->power < 1e-20f) vad->power = 0;
  // With ratio 0.3 and minimumLevel 20, a power of 1000 counts as active while filteredPower is
  // below 300, because 1000 is also above 20 * 20 = 400.
  if (vad->filteredPower < vad->ratio * vad->power && vad->power > vad->minPower) {
    vad->remaining = vad->hangover;
    vad->active = true;
  } else if (vad->active) {
    // The hangover counts samples: 800 with calls of 160 ends at the fifth inactive call.
    vad->remaining -= count;
    if (vad->remaining <= 0) vad->active = false;
  }
  return vad->active ? 1 : 0;
}

void Periodicity_Init(Periodicity* p, int32_t rate, float maxLevel, float factor) {
  memset(p, 0, sizeof(*p));
  // At 16000 l0 is 40, giving the even lags 80, 82 up to 238; at 8000 they run from 40 to 118. The
  // longest lag must stay below kLine.
  const int l0 = (80 * rate / 16000) / 2;
  p->firstLag = 2 * l0;
  p->lags = (240 * rate / 16000) / 2 - l0;
  if (p->lags > Periodicity::kMaxLags) p->lags = Periodicity::kMaxLags;
  p->corrRate = 1.0f / (0.04f * float(rate));
  p->floorRate = 1.0f / float(rate);
  p->maxLevel = maxLevel;
  p->factor = factor;
}

bool Periodicity_Process(Periodicity* p, const int16_t* samples, int count) {
  const int maxLag = p->firstLag + 2 * (p->lags - 1);
  for (int n = 0; n < count; ++n) {
    const float x = samples[n];
    p->line[p->pos] = x;
    p->line[p->pos + Periodicity::kLine] = x;
    // Reading back from the upper copy keeps now[-l] contiguous when pos has wrapped.
    const float* now = p->line + p->pos + Periodicity::kLine;
    p->pos = (p->pos + 1) % Periodicity::kLine;
    if (p->fill < Periodicity::kLine) ++p->fill;
    // Correlations wait until the longest lag reaches a real sample instead of the zero fill.
    if (p->fill > maxLag) {
      for (int i = 0; i < p->lags; ++i) {
        const int l = p->firstLag + 2 * i;
        p->corr[i] -= (p->corr[i] - x * now[-l]) * p->corrRate;
      }
    }
    const float x2 = x * x;
    // e0 rises over about a second and falls twice as fast, so it leans toward the quiet level; e1
    // follows the energy over 40 ms.
    p->e0 -= (p->e0 - x2) * (x2 > p->e0 ? p->floorRate : 2 * p->floorRate);
    p->e1 -= (p->e1 - x2) * p->corrRate;
  }
  float c = 0;
  for (int i = 0; i < p->lags; ++i) {
    if (fabsf(p->corr[i]) < 1e-10f) p->corr[i] = 0;
    if (fabsf(p->corr[i]) > c) c = fabsf(p->corr[i]);
  }
  if (p->e0 < 1e-10f) p->e0 = 0;
  if (p->e1 < 1e-10f) p->e1 = 0;
  // The lower limit of 250 avoids a division by zero and keeps near-silence from looking periodic.
  c /= p->e1 > 250 ? p->e1 : 250;
  p->peak = c;
  // Smoothed per call: from 0, periodic calls give 0.1, 0.19 and 0.271, so voiced can first become
  // true on the third.
  p->voicedFraction -= 0.1f * (p->voicedFraction - (c > 0.65f ? 1.0f : 0.0f));
  const float floorLevel = p->factor * p->e0 < p->maxLevel * p->maxLevel ? p->factor * p->e0 : p->maxLevel * p->maxLevel;
  p->voiced = p->voicedFraction > 0.2f && p->e1 > floorLevel;
  return true;
}

namespace {

// Gain curve: entry n = 255 / (n + 0.05).
struct tLimiterCurve {
  float v[256];
  tLimiterCurve() {
    // The 0.05 keeps entry 0 finite, at 5100.
    for (int n = 0; n < 256; ++n) v[n] = float(255.0 / (n + 0.05));
  }
};
const tLimiterCurve kCurve;

// Symmetric high-pass of the limiter's peak detector.
const float kLimiterTaps[Limiter::kTaps] = {
    -0.0020004979f, -0.0080513498f, -0.021396667f, -0.042951088f, -0.070156574f,
    -0.097329982f,  -0.11748988f,   0.87457758f,   -0.11748988f,  -0.097329982f,
    -0.070156574f,  -0.042951088f,  -0.021396667f, -0.0080513498f, -0.0020004979f};

inline int CurveIndex(double x) {
  const double i = floor(255.0 * x + 0.5);
  return i < 0 ? 0 : (i > 255 ? 255 : int(i));
}

}  // namespace

void Limiter_Init(Limiter* l, const LimiterConfig& c) {
  memset(l, 0, sizeof(*l));
  l->config = c;
  const float fs = float(c.rate > 0 ? c.rate : 16000);
  l->gain = c.initialGain;
  l->ceiling = float(c.ceiling);
  l->target = c.maxGain;
  // riseTime and fallTime are divisors and must not be zero. Of the decays below, slowDecay halves
  // a peak in 10 s and fastDecay in 20 ms.
  l->riseRate = 2.0f / (c.riseTime * fs);
  l->fallRate = 2.0f / (c.fallTime * fs);
  l->slowDecay = float(pow(2.0, -1.0 / (10.0 * fs)));
  l->fastDecay = float(pow(2.0, -1.0 / (0.02 * fs)));
  l->targetScale = float(c.ceiling) * 0.70710677f / 32767.0f;
  l->levelScale = float(c.threshold) / 32767.0f;
  l->background = 0.3f;
  l->backgroundRise = 1.0f / (10.0f * fs);
  l->backgroundFall = 1.0f / (0.01f * fs);
  l->hangover = int32_t(0.05 * fs);
  l->bound = 1.0f;
  l->countdown = 0;
  l->reload = 2;
}

void Limiter_Process(Limiter* l, const int16_t* in, int16_t* out, int count) {
  const float fs = float(l->config.rate > 0 ? l->config.rate : 16000);
  const float c = l->ceiling;
  for (int n = 0; n < count; ++n) {
    const float x = float(in[n]);
    float y = l->gain * x;
    if (y > c) y = c;
    if (y < -c) y = -c;
    out[n] = int16_t(y);  // truncated toward zero
    const float xn = x / 32767.0f, yn = y / 32767.0f;
    l->line[l->pos] = yn;
    l->line[l->pos + Limiter::kTaps] = yn;
    // line[pos .. pos+14] holds the newest sample first when read backwards.
    float f = 0;
    for (int k = 0; k < Limiter::kTaps; ++k) f += kLimiterTaps[k] * l->line[l->pos + Limiter::kTaps - k];
    l->pos = (l->pos + 1) % Limiter::kTaps;
    l->filteredPeak = fmaxf(fabsf(f), l->fastDecay * l->filteredPeak);
    l->inPeak = fmaxf(fabsf(xn), l->fastDecay * l->inPeak);
    // Rising over 10 s but falling over 10 ms, the background hugs the low points of the filtered
    // peak, and a sudden onset stands out above it.
    const float rho = l->filteredPeak > l->background ? l->backgroundRise : l->backgroundFall;
    l->background += rho * (l->filteredPeak - l->background);
    bool transient = false;
    if (l->filteredPeak > 4.0f * l->background) {
      l->transient = true;
      l->hangoverCount = l->hangover;
      transient = true;
    } else if (l->hangoverCount > 0) {
      --l->hangoverCount;
      transient = l->transient;
    } else {
      l->transient = false;
    }
    l->outPeak = fmaxf(fabsf(yn), l->slowDecay * l->outPeak);
    if (!transient) {
      double w = 1.0 / (1.0 + double(l->inPeak) / (double(l->background) + 0.01));
      // Input well above the background freezes slowLevel: with a background of 0.05, an inPeak
      // over 0.04 gives a weight below 0.6.
      if (w < 0.6) w = 0;
      const double u = w / (10.0 * fs);
      l->slowLevel = float(u * l->inPeak + (1.0 - u) * l->slowLevel);
    }
    if (l->countdown > 0) {
      --l->countdown;
      continue;
    }
    l->countdown = l->reload;
    if (l->outPeak != 0) {
      // The target is a factor on the present gain, as outPeak is measured after it. With ceiling
      // 30000 and outPeak 0.5, the index is 128 and the target about 1.29, so the gain should
      // rise.
      l->target = fminf(l->config.maxGain, kCurve.v[CurveIndex(l->outPeak)] * l->targetScale);
      l->bound = kCurve.v[CurveIndex(l->slowLevel)] * l->levelScale;
    } else {
      l->target = l->config.maxGain;
    }
    const float d = (l->target - 1.0f) * l->gain;
    // Raising needs a transient, so background noise is not pumped up; lowering is allowed at any
    // time. The step is proportional to the gain, so a gain of 0 would stay 0.
    if (d > 0) {
      if (transient) l->gain += l->riseRate * d;
    } else {
      l->gain += l->fallRate * d;
    }
    l->gain = fminf(l->gain, fminf(l->config.maxGain, l->bound));
  }
}
