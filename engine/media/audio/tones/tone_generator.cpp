/*
 * Writes DTMF digits or silence into caller buffers by stepping a small state machine held in
 * ToneGenerator. ToneGenerator_Start sets everything up for 8000 Hz, and ToneGenerator_Generate
 * rescales it when another rate index arrives, then fills samples state by state until the buffer
 * is full or the generator goes idle. Each tone is a point rotated by a fixed angle per sample, so
 * phase carries over between calls. ToneGenerator_Stop normally shortens the steady part and lets
 * the fade-out and trailer run.
 */
#include "engine/media/audio/tones/tone_generator.h"

#include <math.h>

#include "engine/base/sample_rate.h"

namespace {

// Indexed by digit, not by keypad position: 5 gives 1336 and 770 Hz, 11 ('#') gives 1477 and 941
// Hz.
const int kHigh[16] = {1336, 1209, 1336, 1477, 1209, 1336, 1477, 1209, 1336, 1477, 1209, 1477, 1633, 1633, 1633, 1633};
const int kLow[16] = {941, 697, 697, 697, 770, 770, 770, 852, 852, 852, 941, 941, 697, 770, 852, 941};

// Rates are in tenths of Hz, so 10 ms at 441000 gives 441 samples.
uint32_t MsToSamples(uint32_t rate, uint32_t ms) { return uint32_t(uint64_t(rate) * ms * 8 / 80000); }

// Lengths given in 8000 Hz samples, at the current rate.
uint32_t Convert8k(uint32_t rate, uint32_t samples) { return uint32_t(uint64_t(samples) * rate / 80000); }

void SetRotation(ToneGenerator* g) {
  if (g->tone > 15) {
    for (float& r : g->rotation) r = 0;
    return;
  }
  const double kTwoPi = 6.283185307179586;
  double wh = kTwoPi * kHigh[g->tone] * 10.0 / g->rate;
  double wl = kTwoPi * kLow[g->tone] * 10.0 / g->rate;
  g->rotation[0] = float(cos(wh));
  g->rotation[1] = float(sin(wh));
  g->rotation[2] = float(cos(wl));
  g->rotation[3] = float(sin(wl));
}

inline int16_t ToSample(float v) {
  if (v >= 1.0f) return 32767;
  if (v <= -1.0f) return -32767;
  return int16_t(v * 32767.0f);
}

inline void Rotate(float* osc, const float* rot) {
  float x = osc[0], y = osc[1];
  osc[0] = x * rot[0] - y * rot[1];
  osc[1] = y * rot[0] + x * rot[1];
}

void Enter(ToneGenerator* g, int32_t state, uint32_t length) {
  g->state = state;
  g->position = 0;
  g->length = length;
}

}  // namespace

int ToneGenerator_DigitIndex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  switch (c) {
    case '*': return 10;
    case '#': return 11;
    case 'A': case 'a': return 12;
    case 'B': case 'b': return 13;
    case 'C': case 'c': return 14;
    case 'D': case 'd': return 15;
    default: return -1;
  }
}

void ToneGenerator_Frequencies(uint32_t tone, int* high, int* low) {
  *high = tone < 16 ? kHigh[tone] : 0;
  *low = tone < 16 ? kLow[tone] : 0;
}

int ToneGenerator_Start(ToneGenerator* g, uint32_t tone, uint32_t duration, int16_t level, int fadeOutFirst) {
  if (tone > 15 && tone != kToneSilence) return 0;
  // A nonzero duration lasts at least 320 samples, 40 ms at 8000 Hz; 0 stays 0 and means until
  // stopped.
  g->duration = (duration >= 1 && duration <= 319) ? 320 : duration;
  g->level = level;
  g->tone = tone;
  g->rateIndex = 2;
  g->rate = 80000;
  g->position = 0;
  g->length = 80;
  g->fadeGain[0] = g->fadeGain[1] = 0;
  // 2621360 is 80 x 32767, so after the 80 fade-in samples the high tone reaches 5/9 of level and
  // the low tone 4/9; together they peak at level.
  g->fadeStep[0] = float(level * (5.0 / 9.0) / 2621360.0);
  g->fadeStep[1] = float(level * (4.0 / 9.0) / 2621360.0);
  g->osc[0] = 0; g->osc[1] = 1; g->osc[2] = 0; g->osc[3] = 1;
  SetRotation(g);
  g->state = fadeOutFirst ? kToneFadeOutBlock : kToneFadeIn;
  if (tone == kToneSilence && !fadeOutFirst) {
    g->state = kToneTrailer;
    g->length = g->duration > 320 ? g->duration : 320;
  }
  return 1;
}

int ToneGenerator_Stop(ToneGenerator* g, int immediately) {
  if (g->state == kToneIdle) return 1;
  // Nothing of the tone has been heard yet, so it can be dropped without a fade.
  if (immediately || g->state == kToneGap || (g->state == kToneFadeIn && g->position == 0)) {
    g->state = kToneIdle;
    return 1;
  }
  if (g->state == kToneFadeIn || g->state == kToneSteady) {
    if (g->duration >= 1 && g->duration <= 320) return 1;
    g->duration = 320;
    if (g->state == kToneSteady) {
      uint32_t l = MsToSamples(g->rate, 40);
      // The steady part still reaches 40 ms. If more has already played, length becomes the
      // current position and the next Generate call goes straight to the fade-out.
      g->length = l > g->position ? l : g->position;
    }
  }
  return 1;
}

uint32_t ToneGenerator_Generate(ToneGenerator* g, int32_t rateIndex, int16_t* samples, uint32_t count) {
  if (count == 0 || g->state == kToneIdle) return 0;
  if (rateIndex != g->rateIndex) {
    uint32_t rate = rateIndex > 0 ? SampleRate_FromIndex(uint32_t(rateIndex)) : 0;
    if (rate == 0) return 0;
    // Position and length scale together, so the state keeps its elapsed share: 80 samples at 8000
    // Hz become 480 at 48000 Hz.
    g->position = uint32_t(uint64_t(g->position) * rate / g->rate);
    g->length = uint32_t(uint64_t(g->length) * rate / g->rate);
    // More samples need smaller steps to reach the same gain. The steady state is left out because
    // its steps are set anew when the fade-out begins.
    if (g->state == kToneFadeOutBlock || g->state == kToneGap || g->state == kToneFadeIn || g->state == kToneFadeOut) {
      g->fadeStep[0] = g->fadeStep[0] * g->rate / rate;
      g->fadeStep[1] = g->fadeStep[1] * g->rate / rate;
    }
    g->rateIndex = rateIndex;
    g->rate = rate;
    SetRotation(g);
  }

  uint32_t done = 0;
  while (done < count && g->state != kToneIdle) {
    uint32_t n = count - done;
    const bool endless = g->state == kToneSteady && g->duration == 0;
    // The unsigned difference relies on position not exceeding length, which an endless tone does
    // not keep, hence the test before it.
    if (!endless && g->length - g->position < n) n = g->length - g->position;
    int16_t* out = samples + done;
    switch (g->state) {
      case kToneFadeOutBlock:
        for (uint32_t i = 0; i < n; ++i) {
          int32_t s = out[i];
          // Fades what the caller already has in the buffer: with length 80 a value of 8000 stays
          // 8000 at first and is 100 at the last sample.
          out[i] = int16_t(s - int32_t((int64_t(g->position + i) * s) / int64_t(g->length)));
        }
        break;
      case kToneGap:
      case kToneTrailer:
        for (uint32_t i = 0; i < n; ++i) out[i] = 0;
        break;
      case kToneFadeIn:
        for (uint32_t i = 0; i < n; ++i) {
          g->fadeGain[0] += g->fadeStep[0];
          g->fadeGain[1] += g->fadeStep[1];
          Rotate(g->osc, g->rotation);
          Rotate(g->osc + 2, g->rotation + 2);
          out[i] = ToSample(g->fadeGain[0] * g->osc[0] + g->fadeGain[1] * g->osc[2]);
        }
        break;
      case kToneSteady:
        for (uint32_t i = 0; i < n; ++i) {
          Rotate(g->osc, g->rotation);
          Rotate(g->osc + 2, g->rotation + 2);
          out[i] = ToSample(g->osc[0] + g->osc[2]);
        }
        break;
      case kToneFadeOut:
        for (uint32_t i = 0; i < n; ++i) {
          g->fadeGain[0] -= g->fadeStep[0];
          g->fadeGain[1] -= g->fadeStep[1];
          Rotate(g->osc, g->rotation);
          Rotate(g->osc + 2, g->rotation + 2);
          out[i] = ToSample(g->fadeGain[0] * g->osc[0] + g->fadeGain[1] * g->osc[2]);
        }
        break;
    }
    g->position += n;
    done += n;
    if (endless || g->position < g->length) continue;
    switch (g->state) {
      case kToneFadeOutBlock:
        Enter(g, kToneGap, MsToSamples(g->rate, 40));
        break;
      case kToneGap:
        if (g->tone == kToneSilence) Enter(g, kToneTrailer, Convert8k(g->rate, g->duration > 320 ? g->duration : 320));
        else Enter(g, kToneFadeIn, MsToSamples(g->rate, 10));
        break;
      case kToneFadeIn:
        // Moves the final gain into the oscillator itself, so the steady state needs no gain and
        // the fade-out can run from 1 to 0.
        g->osc[0] *= g->fadeGain[0]; g->osc[1] *= g->fadeGain[0];
        g->osc[2] *= g->fadeGain[1]; g->osc[3] *= g->fadeGain[1];
        Enter(g, kToneSteady, Convert8k(g->rate, g->duration));
        break;
      case kToneSteady: {
        uint32_t l = MsToSamples(g->rate, 10);
        Enter(g, kToneFadeOut, l);
        g->fadeGain[0] = g->fadeGain[1] = 1.0f;
        g->fadeStep[0] = g->fadeStep[1] = 1.0f / float(l);
        break;
      }
      case kToneFadeOut:
        Enter(g, kToneTrailer, MsToSamples(g->rate, 40));
        break;
      case kToneTrailer:
        g->state = kToneIdle;
        break;
    }
  }
  // May be less than count when the tone ends; the rest of the buffer is left untouched.
  return done;
}
