/*
 * Cuts 16-bit PCM into 160-sample blocks and turns each into a speech code. Process fills the
 * second half of m_store; RunBlock filters that half in place, takes two spectral flags, a
 * periodicity value and levels, and feeds the histories and trackers. Step then moves the state
 * machine, and Output reduces its state to the public code. Filter memory, noise estimates,
 * histories and times carry over from block to block, so samples must arrive in stream order, with
 * Reset between unrelated streams.
 */
#include "engine/media/audio/voice_processing/speech/speech_detector.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <new>

namespace {

constexpr float kSilence = 1e-12f;
constexpr int32_t kStep = 20;

// The smallest level that Level measures is 10*log10(1.00001), about 4.3e-5, so the 1e-5 tolerance
// matches kSilence alone.
bool IsSilence(float db) { return fabsf(db - kSilence) < 1e-5f; }

tSpeechDetector* MakeDetector(int32_t onsetMs, int32_t hangoverMs) {
  return tSpeechDetectorEngine::Make(tsSpeechDetectorParams{onsetMs, hangoverMs});
}

// The engine library carries every object of this archive, so loading it
// installs the detector for the hook points.
struct tInstaller {
  tInstaller() { InstallSpeechDetector(); }
} g_installer;

}  // namespace

void InstallSpeechDetector() { tSpeechDetector::SetFactory(&MakeDetector); }

void tLevelTracker::Init(bool on, float lo, float hi, float a, float b) {
  enabled = on;
  low = lo;
  high = hi;
  rateA = a;
  rateB = b;
  first = true;
}

// The first value seeds the range and later ones move it only from outside. With rateA 0.1, a
// first 40 gives 20..40, and a following 50 lifts high to 41.
void tLevelTracker::Extremes(float x) {
  if (!enabled) return;
  if (first) {
    high = x;
    low = x * 0.5f;
    first = false;
    return;
  }
  if (x < low) low = rateA * x + (1 - rateA) * low;
  if (x > high) high = rateA * x + (1 - rateA) * high;
}

// Speech pulls high at the full rate and low at a hundredth of it, so a long spurt hardly raises
// the floor. Other input moves low alone.
void tLevelTracker::Averaging(float x, bool speech) {
  if (!enabled) return;
  float r = rateB;
  if (speech) {
    high = r * x + (1 - r) * high;
    r = r / 100;
  }
  low = r * x + (1 - r) * low;
}

// The midpoint decides which bound x belongs to. That bound follows at rateB when x lies beyond it
// and at a tenth when inside; upper values also let low creep up.
void tLevelTracker::MidSplit(float x) {
  if (!enabled) return;
  const float mid = (low + high) / 2;
  if (x > mid) {
    const float r = x > high ? rateB : rateB / 10;
    high = r * x + (1 - r) * high;
    const float s = rateB / 100;
    low = s * x + (1 - s) * low;
  } else {
    const float r = x < low ? rateB : rateB / 10;
    low = r * x + (1 - r) * low;
  }
}

float tLevelTracker::Normalise(float x) const {
  // The 2^-23 floor keeps the division defined while low equals high, as right after Init.
  const float v = (x - low) / std::max(high - low, 1.0f / 8388608.0f);
  return std::min(1.0f, std::max(0.0f, v));
}

tSpeechDetectorEngine* tSpeechDetectorEngine::Make(const tsSpeechDetectorParams& params) {
  tSpeechDetectorEngine* d = new (std::nothrow) tSpeechDetectorEngine(params);
  // The constructor has already run Reset by now, so the Reset of both features must cope with a
  // failed allocation.
  if (d && !d->IsValid()) {
    delete d;
    d = nullptr;
  }
  return d;
}

tSpeechDetectorEngine::tSpeechDetectorEngine(const tsSpeechDetectorParams& params) {
  m_params = {400, 200};
  m_params = params;
  Reset();
}

void tSpeechDetectorEngine::GetParams(tsSpeechDetectorParams* out) const {
  if (out) *out = m_params;
}

void tSpeechDetectorEngine::SetParams(const tsSpeechDetectorParams* in) {
  if (in) m_params = *in;
}

void tSpeechDetectorEngine::Reset() {
  memset(m_store, 0, sizeof(m_store));
  m_fill = 0;
  m_last = 0;
  m_warmUp = 0;
  m_spectral.Reset();
  m_periodicity.Reset();
  m_decision.state = m_decision.resume = 0;
  m_decision.flag = false;
  m_decision.level = 0;
  m_decision.stateTime = m_decision.spurt = m_decision.hangover = m_decision.pause = m_decision.credit = 0;
  for (int i = 0; i < kHistory; ++i) {
    m_levelHistory.levels[i] = 0;
    m_levelHistory.flags[i] = false;
    m_periodHistory.values[i] = 0;
  }
  m_levelHistory.activity = 0;
  m_levelHistory.blockTracker.Init(true, 0, 0, 0.1f, 0.01f);
  m_levelHistory.spurtTracker.Init(true, 0, 0, 0.5f, 0.3f);
  m_periodHistory.tracker.Init(true, 0, 0, 0.1f, 0.01f);
  m_x1 = m_x2 = m_y1 = m_y2 = 0;
  m_seed = 0;
}

// Returns the code of the last completed block, or -1 for null input. Two calls of 100 samples
// complete one block with the first 60 of the second call and leave 40 waiting; the first call
// just repeats the earlier code.
int32_t tSpeechDetectorEngine::Process(const int16_t* samples, uint32_t count) {
  if (!samples) return -1;
  while (count > 0) {
    // A new block starts: the finished one becomes the history half.
    if (m_fill == 0) memcpy(m_store, m_store + kBlock, kBlock * sizeof(float));
    const uint32_t take = std::min<uint32_t>(kBlock - m_fill, count);
    float* dst = m_store + kBlock + m_fill;
    for (uint32_t i = 0; i < take; ++i) dst[i] = float(samples[i]);
    samples += take;
    count -= take;
    m_fill += take;
    if (m_fill == kBlock) {
      m_last = RunBlock();
      m_fill = 0;
    }
  }
  return m_last;
}

void tSpeechDetectorEngine::PreFilter(float* x) {
  for (int n = 0; n < kBlock; ++n) {
    const double in = x[n];
    // The feed-forward weights sum to zero, so a constant offset is removed. The input is kept in
    // a local because x is overwritten, while m_x1 and m_x2 need unfiltered samples.
    float y = float(0.8948586061225732 * in - 1.7897172122451463 * m_x1 + 0.8948586061225732 * m_x2 +
                    1.778631777824585 * m_y1 - 0.8008026466657077 * m_y2);
    m_seed = m_seed * 214013u + 2531011u;
    const uint32_t r = (m_seed >> 16) & 0x7FFF;
    // Adds dither within ±0.0005. It also enters the feedback through m_y1, and since Reset zeroes
    // the seed, equal input gives equal output.
    y += (float(r) / 32767.0f - 0.5f) * 0.001f;
    m_x2 = m_x1;
    m_x1 = float(in);
    m_y2 = m_y1;
    m_y1 = y;
    x[n] = y;
  }
}

float tSpeechDetectorEngine::Level(const float* x) {
  float sum = 0;
  for (int i = 0; i < kBlock; ++i) sum += x[i] * x[i];
  const float m = sum / kBlock;
  return m >= 1.00001f ? 10 * log10f(m) : kSilence;
}

int32_t tSpeechDetectorEngine::RunBlock() {
  float* current = m_store + kBlock;
  PreFilter(current);
  // This window straddles the previous block and the current one. Both calls must run, older
  // window first, because each updates the analyser's noise estimate.
  const bool a = m_spectral.Likelihood(current - 80) > 0.1f;
  const bool b = m_spectral.Likelihood(current) > 0.1f;
  const float v = m_periodicity.Measure(current);
  const float db = Level(current - 40);

  memmove(m_periodHistory.values + 1, m_periodHistory.values, (kHistory - 1) * sizeof(float));
  m_periodHistory.values[0] = v;
  memmove(m_levelHistory.levels + 1, m_levelHistory.levels, (kHistory - 1) * sizeof(float));
  memmove(m_levelHistory.flags + 1, m_levelHistory.flags, (kHistory - 1) * sizeof(bool));
  m_levelHistory.levels[0] = db;
  m_levelHistory.flags[0] = a || b;
  // Until ten blocks above silence have been seen, the trackers only look for their range;
  // afterwards they follow it slowly.
  if (m_warmUp < 10) {
    if (db > kSilence) ++m_warmUp;
    m_periodHistory.tracker.Extremes(v);
    if (!IsSilence(db)) m_levelHistory.blockTracker.Extremes(db);
  } else {
    m_periodHistory.tracker.MidSplit(v);
    if (!IsSilence(db)) m_levelHistory.blockTracker.Averaging(db, a || b);
  }

  m_decision.level = Level(current);
  Step(a, b);
  return Output(m_decision.state);
}

int32_t tSpeechDetectorEngine::Output(int32_t state) const {
  // A hangover reports the state it would resume: state 8 entered from 2 still gives 2, and 9
  // entered from 7 gives 4.
  if (state == 8 || state == 9) state = m_decision.resume;
  return state >= 1 && state <= 3 ? state : (state == 0 ? 0 : 4);
}

float tSpeechDetectorEngine::ReferenceLevel() const {
  if (m_levelHistory.activity > 0.1f) return std::max(m_levelHistory.blockTracker.high, m_levelHistory.spurtTracker.high);
  return m_levelHistory.blockTracker.high;
}

// Looks for two neighbouring smoothed periodicity values above half the tracked range, newest
// first. The newest smoothed value counts as the first of a pair if it passes the stricter 0.6.
// Fewer than three blocks are never voiced.
bool tSpeechDetectorEngine::Voiced(int32_t blocks) const {
  const int k = std::min<int32_t>(blocks, kHistory);
  const float* p = m_periodHistory.values;
  float s = 0.25f * p[0] + 0.5f * p[1] + 0.25f * p[2];
  int count = m_periodHistory.tracker.Normalise(s) > 0.6f ? 1 : 0;
  if (k < 3) return false;
  // The bound of 97 keeps p[j + 2] within the 100 stored values.
  for (int j = 2; j <= k - 1 && j <= 97; ++j) {
    s = (p[j - 2] + 2 * p[j - 1] + 3 * p[j] + 2 * p[j + 1] + p[j + 2]) / 9.0f;
    if (m_periodHistory.tracker.Normalise(s) > 0.5f) {
      if (++count >= 2) return true;
    } else {
      count = 0;
    }
  }
  return false;
}

// Averages the levels of the spurt's flagged, audible blocks, so the silent tail of the hangover
// does not pull the speech level down.
void tSpeechDetectorEngine::UpdateSpeechLevel(int32_t blocks) {
  if (blocks <= 0) return;
  const int k = std::min<int32_t>(blocks, kHistory);
  float sum = 0;
  int n = 0;
  for (int i = 0; i < k; ++i) {
    if (m_levelHistory.levels[i] > kSilence && m_levelHistory.flags[i]) {
      sum += m_levelHistory.levels[i];
      ++n;
    }
  }
  if (n == 0) return;
  const float average = sum / float(n);
  if (m_levelHistory.activity > 0.1f) m_levelHistory.spurtTracker.Averaging(average, true);
  else m_levelHistory.spurtTracker.Extremes(average);
}

void tSpeechDetectorEngine::Step(bool a, bool b) {
  // The numeric order of states matters here: above 2 both windows must show speech, while up to 2
  // one is enough.
  m_decision.flag = m_decision.state > 2 ? (a && b) : (a || b);
  const bool flag = m_decision.flag;
  const float d = m_decision.level - ReferenceLevel();
  const bool voiced = Voiced(m_decision.spurt / kStep);
  const int32_t onset = m_params.OnsetMs, hangover = m_params.HangoverMs;
  auto enterHangover = [&](int32_t from, bool toVoiced) {
    // Credit is left as it is, so the speech heard so far decides how long the hangover may last.
    m_decision.resume = from;
    m_decision.hangover = 0;
    m_decision.state = toVoiced ? 9 : 8;
  };

  switch (m_decision.state) {
    case 0:
      if (flag) {
        m_decision.stateTime = 0;
        // The level over the reference grades the onset: below 0 dB is weak, 0 to 6 normal, above
        // 6 strong.
        m_decision.state = d < 0 ? 1 : (d > 6 ? 3 : 2);
      }
      m_decision.credit = 0;
      break;
    case 1:
      m_decision.stateTime += kStep;
      if (!flag) {
        m_decision.state = 0;
      } else if (d >= 0) {
        m_decision.stateTime = 0;
        m_decision.state = d > 6 ? 3 : 2;
      }
      break;
    case 2:
    case 3:
      m_decision.stateTime += kStep;
      if (!flag) {
        enterHangover(m_decision.state, voiced);
      } else if (m_decision.stateTime >= onset) {
        if (voiced) {
          m_decision.state = 7;
        } else {
          m_decision.stateTime = 0;
          m_decision.state = 1;
        }
      } else if (m_decision.state == 2 && d > 6) {
        m_decision.state = 3;
      }
      break;
    case 7:
      m_decision.stateTime += kStep;
      if (!flag) enterHangover(7, voiced);
      else if (m_decision.stateTime >= 865) m_decision.state = 4;
      break;
    case 4:
      if (!flag) enterHangover(4, true);
      break;
    case 8:
    case 9: {
      const bool voicedHangover = m_decision.state == 9;
      m_decision.stateTime += kStep;
      m_decision.hangover += kStep;
      // Each flagged block earned 20 ms, spent here. Three flagged blocks leave 60, so an unvoiced
      // hangover ends on its third block after entry, unless the limit comes first.
      m_decision.credit -= kStep;
      if (flag) {
        m_decision.state = m_decision.resume;
        m_decision.credit = 0;
      } else if (!voicedHangover) {
        if (m_decision.credit <= 0 || m_decision.hangover >= hangover) m_decision.state = 0;
      } else {
        if (m_decision.hangover >= hangover) {
          m_decision.state = 0;
          // Must run before spurt is cleared below, since spurt gives the number of blocks to
          // average.
          if (m_decision.resume == 4 || m_decision.resume == 7) UpdateSpeechLevel(m_decision.spurt / kStep);
        }
        // Zero means no pause is running. It starts once credit is spent and can end the hangover
        // early when the last ten blocks show no voicing.
        if (m_decision.credit <= 0 && m_decision.pause == 0) m_decision.pause = m_decision.hangover;
        if (m_decision.pause >= 200 && !Voiced(10)) m_decision.state = 0;
      }
      break;
    }
    default:
      m_decision.state = 0;
      break;
  }

  m_decision.spurt = m_decision.state == 0 ? 0 : m_decision.spurt + kStep;
  if (flag) m_decision.credit += kStep;
  // A short return of speech does not stop a running pause: credit restarts at zero on resuming,
  // and only the fourth flagged block brings it to 80.
  if (m_decision.state == 0 || m_decision.credit > 79) m_decision.pause = 0;
  else if (m_decision.pause != 0) m_decision.pause += kStep;
  // A slow average of time spent in speech. From zero it takes 106 such blocks, about 2.1 s, to
  // pass the 0.1 at which ReferenceLevel starts using the spurt tracker.
  m_levelHistory.activity = 0.999f * m_levelHistory.activity + (m_decision.state == 4 || m_decision.state == 7 || m_decision.state == 9 ? 0.001f : 0.0f);
}
