#include "engine/media/audio/voice_processing/detectors/level_vad.h"

#include <math.h>
#include <string.h>

void LevelVad_Init(LevelVad* vad, int32_t rate, float ratio, float minimumLevel) {
  memset(vad, 0, sizeof(*vad));
  vad->ratio = ratio;
  vad->minPower = minimumLevel * minimumLevel;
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
    if (y > 32767) y = 32767;
    if (y < -32768) y = -32768;
    memmove(vad->y + 1, vad->y, sizeof(double) * 3);
    vad->y[0] = y;
    vad->filteredPower += vad->alpha * (float(y * y) - vad->filteredPower);
  }
  // Denormal guard for long silence.
  if (vad->filteredPower < 1e-20f) vad->filteredPower = 0;
  if (vad->power < 1e-20f) vad->power = 0;
  if (vad->filteredPower < vad->ratio * vad->power && vad->power > vad->minPower) {
    vad->remaining = vad->hangover;
    vad->active = true;
  } else if (vad->active) {
    vad->remaining -= count;
    if (vad->remaining <= 0) vad->active = false;
  }
  return vad->active ? 1 : 0;
}

void Periodicity_Init(Periodicity* p, int32_t rate, float maxLevel, float factor) {
  memset(p, 0, sizeof(*p));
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
    const float* now = p->line + p->pos + Periodicity::kLine;
    p->pos = (p->pos + 1) % Periodicity::kLine;
    if (p->fill < Periodicity::kLine) ++p->fill;
    if (p->fill > maxLag) {
      for (int i = 0; i < p->lags; ++i) {
        const int l = p->firstLag + 2 * i;
        p->corr[i] -= (p->corr[i] - x * now[-l]) * p->corrRate;
      }
    }
    const float x2 = x * x;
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
  c /= p->e1 > 250 ? p->e1 : 250;
  p->peak = c;
  p->voicedFraction -= 0.1f * (p->voicedFraction - (c > 0.65f ? 1.0f : 0.0f));
  const float floorLevel = p->factor * p->e0 < p->maxLevel * p->maxLevel ? p->factor * p->e0 : p->maxLevel * p->maxLevel;
  p->voiced = p->voicedFraction > 0.2f && p->e1 > floorLevel;
  return true;
}
