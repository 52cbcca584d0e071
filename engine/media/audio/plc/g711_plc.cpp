/*
 * Hides lost frames by repeating the last pitch period of the signal. Good frames pass through
 * G711Plc_AddHistory, which hands back samples kG711PlcDelay late, so the newest tail can still be
 * rewritten when a loss begins. G711Plc_Conceal finds the pitch on the first loss, then repeats,
 * lengthens and fades it, with eraseCount as the state; the next good frame is blended in and
 * resets it. G711Plc_Init must come first, and a state copied byte for byte keeps pitch pointers
 * into the old one.
 */
#include "engine/media/audio/plc/g711_plc.h"

#include <math.h>
#include <string.h>

namespace {

constexpr double kAttenuation = 0.2;
// Floor for the energy divisor: near silence can neither divide by zero nor inflate a score.
constexpr double kMinCorrPower = 250.0;
constexpr int kCoarseStep = 2;
constexpr double kJoinMargin = 0.1;

inline int16_t Clip(double v) {
  if (v > 32767.0) v = 32767.0;
  if (v < -32768.0) v = -32768.0;
  return int16_t(v);  // toward zero
}

// l fades out, r fades in, into o.
void OverlapAdd(const int16_t* l, const int16_t* r, int16_t* o, int n) {
  if (n <= 0) return;
  // For n = 4 the weights of r are 0.25, 0.5, 0.75, 1. Output may be the same buffer as r, since
  // each sample is read before it is written.
  double incr = 1.0 / n, lw = 1.0 - incr, rw = incr;
  for (int i = 0; i < n; ++i) {
    o[i] = Clip(lw * l[i] + rw * r[i]);
    lw -= incr;
    rw += incr;
  }
}

// Reads the stored periods as a loop; offset survives the call, so the next read goes on in phase.
void ReadPitch(G711Plc_State* s, int16_t* out, int n) {
  while (n > 0) {
    int cnt = s->pitchLength - s->offset;
    if (cnt > n) cnt = n;
    memcpy(out, s->pitchStart + s->offset, size_t(cnt) * 2);
    s->offset = int16_t(s->offset + cnt);
    if (s->offset == s->pitchLength) s->offset = 0;
    out += cnt;
    n -= cnt;
  }
}

void Scale(G711Plc_State* s, int16_t* out) {
  // The second lost frame falls from 1.0 to 0.8, the sixth from 0.2 to 0.
  double g = 1.0 - (s->eraseCount - 1) * kAttenuation;
  for (int i = 0; i < s->frameLength; ++i) {
    out[i] = int16_t(out[i] * g);
    g -= s->attenuationStep;
  }
}

// Shifts the history by one frame, appends frame and returns the delayed
// samples in frame.
void SaveSpeech(G711Plc_State* s, int16_t* frame) {
  const int n = s->frameLength;
  memmove(s->history, s->history + n, size_t(kG711PlcHistory - n) * 2);
  memcpy(s->history + kG711PlcHistory - n, frame, size_t(n) * 2);
  memcpy(frame, s->history + kG711PlcHistory - n - kG711PlcDelay, size_t(n) * 2);
}

// Compares the newest corrLength samples with windows sliding from the longest lag to shorter
// ones. Offset j means lag pitchMax - j, so wideband covers 240 down to 80.
int FindPitch(G711Plc_State* s) {
  const int16_t* l = s->pitchEnd - s->corrLength;
  const int16_t* r = s->pitchEnd - s->corrBufferLength;
  const int len = s->corrLength;

  double energy = 0, corr = 0;
  for (int i = 0; i < len; i += kCoarseStep) {
    energy += double(r[i]) * r[i];
    corr += double(r[i]) * l[i];
  }
  double best = corr / sqrt(energy > kMinCorrPower ? energy : kMinCorrPower);
  int bestLag = 0;
  for (int j = kCoarseStep; j <= s->pitchDiff; j += kCoarseStep) {
    // Running energy: the sample leaving the window goes out, the one entering comes in.
    energy -= double(r[0]) * r[0];
    energy += double(r[len]) * r[len];
    r += kCoarseStep;
    corr = 0;
    for (int i = 0; i < len; i += kCoarseStep) corr += double(r[i]) * l[i];
    double score = corr / sqrt(energy > kMinCorrPower ? energy : kMinCorrPower);
    // On a tie the later offset wins, which is the shorter lag.
    if (score >= best) {
      best = score;
      bestLag = j;
    }
  }

  // The coarse pass skipped odd offsets; try one sample either side at full resolution.
  int j = bestLag - (kCoarseStep - 1);
  if (j < 0) j = 0;
  int k = bestLag + (kCoarseStep - 1);
  if (k > s->pitchDiff) k = s->pitchDiff;
  r = s->pitchEnd - s->corrBufferLength + j;
  energy = corr = 0;
  for (int i = 0; i < len; ++i) {
    energy += double(r[i]) * r[i];
    corr += double(r[i]) * l[i];
  }
  best = corr / sqrt(energy > kMinCorrPower ? energy : kMinCorrPower);
  bestLag = j;
  for (++j; j <= k; ++j) {
    energy -= double(r[0]) * r[0];
    energy += double(r[len]) * r[len];
    ++r;
    corr = 0;
    for (int i = 0; i < len; ++i) corr += double(r[i]) * l[i];
    double score = corr / sqrt(energy > kMinCorrPower ? energy : kMinCorrPower);
    if (score > best) {
      best = score;
      bestLag = j;
    }
  }
  return s->pitchMax - bestLag;
}

}  // namespace

void G711Plc_Init(G711Plc_State* s, int frameSize, int wideband) {
  memset(s, 0, sizeof(*s));
  // frameSize is the wideband length: 160 gives 80 when narrowband.
  s->frameLength = int16_t(wideband ? frameSize : frameSize / 2);
  const bool wide = wideband != 0;
  s->corrLength = wide ? 320 : 160;
  s->corrBufferLength = wide ? 560 : 280;
  s->pitchDiff = wide ? 160 : 80;
  s->pitchMax = wide ? 240 : 120;
  s->overlapGrowth = wide ? 64 : 32;
  s->attenuationStep = kAttenuation / s->frameLength;
  s->pitchEnd = s->pitchBuffer + kG711PlcHistory;
  s->pitchStart = s->pitchEnd;
}

void G711Plc_AddHistory(G711Plc_State* s, int16_t* frame) {
  if (s->eraseCount) {
    int16_t synth[kG711PlcHistory];
    // Longer losses get a longer blend: wideband overlap 50 after three losses gives 50 + 2 * 64 =
    // 178, cut to a 160-sample frame.
    int n = s->overlap + (s->eraseCount - 1) * s->overlapGrowth;
    if (n > s->frameLength) n = s->frameLength;
    ReadPitch(s, synth, n);
    double incr = 1.0 / n;
    // The synthetic side starts at the level where concealment stopped, so the blend has no jump.
    double gain = 1.0 - (s->eraseCount - 1) * kAttenuation;
    if (gain < 0) gain = 0;
    double incrg = incr * gain, lw = (1.0 - incr) * gain, rw = incr;
    for (int i = 0; i < n; ++i) {
      frame[i] = Clip(lw * synth[i] + rw * frame[i]);
      lw -= incrg;
      rw += incr;
    }
    s->eraseCount = 0;
  }
  SaveSpeech(s, frame);
}

// Finds how many more synthetic samples to play so that the good frame starts in phase. Call it
// before G711Plc_AddHistory, which clears eraseCount; extra needs room for pitch - 1 samples.
int G711Plc_JoinExtra(G711Plc_State* s, const int16_t* frame, int16_t* extra) {
  // Only while the concealed signal is still near full level.
  if (!s->eraseCount || s->eraseCount > 2 || s->pitch <= 0) return 0;
  const int w = s->frameLength / 2;
  const int most = s->pitch - 1;
  int16_t synth[kG711PlcHistory];
  const int16_t saved = s->offset;
  ReadPitch(s, synth, most + w);
  // The search only looks ahead; the read position moves once a start is chosen.
  s->offset = saved;
  double frameEnergy = 0;
  for (int i = 0; i < w; ++i) frameEnergy += double(frame[i]) * frame[i];
  if (frameEnergy <= 0) return 0;
  // The frame as it stands unless a later start matches clearly better.
  int best = 0;
  double bestScore = -2, atZero = -2;
  for (int e = 0; e <= most; ++e) {
    double corr = 0, energy = 0;
    for (int i = 0; i < w; ++i) {
      corr += double(frame[i]) * synth[e + i];
      energy += double(synth[e + i]) * synth[e + i];
    }
    const double score = energy > 0 ? corr / sqrt(energy * frameEnergy) : -1;
    if (e == 0) atZero = score;
    // The small margin lets the earliest of equal matches win, keeping the insertion short.
    if (score > bestScore + 1e-9) {
      bestScore = score;
      best = e;
    }
  }
  // A score of 0.85 against 0.80 at zero is not enough; it must gain 0.1.
  if (best == 0 || bestScore < 0.5 || bestScore < atZero + kJoinMargin) return 0;
  // Advances offset, so the later blend continues right after these samples.
  ReadPitch(s, extra, best);
  double g = 1.0 - (s->eraseCount - 1) * kAttenuation;
  if (g < 0) g = 0;
  for (int i = 0; i < best; ++i) extra[i] = int16_t(extra[i] * g);
  // Into the history like a short frame: it comes back as delayed.
  memmove(s->history, s->history + best, size_t(kG711PlcHistory - best) * 2);
  memcpy(s->history + kG711PlcHistory - best, extra, size_t(best) * 2);
  memcpy(extra, s->history + kG711PlcHistory - best - kG711PlcDelay, size_t(best) * 2);
  return best;
}

void G711Plc_Conceal(G711Plc_State* s, int16_t* out) {
  const int n = s->frameLength;
  if (s->eraseCount == 0) {
    memcpy(s->pitchBuffer, s->history, sizeof(s->history));
    s->pitch = int16_t(FindPitch(s));
    s->overlap = int16_t(s->pitch >> 2);
    // Keep the untouched tail: the join below overwrites it, and each lengthening blends from it
    // again.
    memcpy(s->lastQuarter, s->pitchEnd - s->overlap, size_t(s->overlap) * 2);
    s->offset = 0;
    s->pitchLength = s->pitch;
    s->pitchStart = s->pitchEnd - s->pitchLength;
    // Blends the tail into what precedes pitchStart, so the loop wraps without a click.
    OverlapAdd(s->lastQuarter, s->pitchStart - s->overlap, s->pitchEnd - s->overlap, s->overlap);
    // The smoothed tail replaces samples still held back by the delay, so it is what gets heard.
    memcpy(s->history + kG711PlcHistory - s->overlap, s->pitchEnd - s->overlap, size_t(s->overlap) * 2);
    ReadPitch(s, out, n);
  } else if (s->eraseCount == 1 || s->eraseCount == 2) {
    int16_t tail[kG711PlcDelay];
    int16_t saved = s->offset;
    // Peek at how the old loop would go on, to cross-fade it into the longer one.
    ReadPitch(s, tail, s->overlap);
    s->offset = saved;
    while (s->offset > s->pitch) s->offset = int16_t(s->offset - s->pitch);
    // Pitch 100 loops over 100, then 200, then 300 samples, which sounds less like a steady tone.
    s->pitchLength = int16_t(s->pitchLength + s->pitch);
    s->pitchStart = s->pitchEnd - s->pitchLength;
    OverlapAdd(s->lastQuarter, s->pitchStart - s->overlap, s->pitchEnd - s->overlap, s->overlap);
    ReadPitch(s, out, n);
    OverlapAdd(tail, out, out, s->overlap);
    Scale(s, out);
  } else if (s->eraseCount > 5) {
    memset(out, 0, size_t(n) * 2);
  } else {
    ReadPitch(s, out, n);
    Scale(s, out);
  }
  // Stops at 6, which keeps selecting silence until a good frame arrives.
  if (s->eraseCount < 6) ++s->eraseCount;
  // Concealed frames take the same delay as good ones, keeping the output continuous.
  SaveSpeech(s, out);
}
