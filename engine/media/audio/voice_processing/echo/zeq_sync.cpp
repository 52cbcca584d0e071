#include "engine/media/audio/voice_processing/echo/zeq_sync.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "engine/media/audio/voice_processing/echo/zeq_controller.h"

namespace zeq {

namespace {

constexpr int32_t kSkewLimit = 480;  // 0.01 x 48000
constexpr double kDriftBand = 0.000002;

// Skew figures of every instance for the periodic log lines.
struct DriftReport {
  std::mutex lock;
  uint32_t calls = 0;
  double sum = 0, max = -1e10, min = 1e10;
  int32_t count = 0;
  double skewSum = 0;
  int32_t skewMax = -100000, skewMin = 100000, skewCount = 0;
};
DriftReport& Report() {
  static DriftReport report;
  return report;
}

}  // namespace

void ZeqDrift_Add(ZeqDriftEstimator* e, int32_t s) {
  const double lambda = e->n <= 499 ? 0.99 : 0.999;
  const double x = e->n, y = e->y;
  const double mx = lambda * e->meanX + (1 - lambda) * x;
  const double my = lambda * e->meanY + (1 - lambda) * y;
  const double mxx = lambda * e->meanXX + (1 - lambda) * x * x;
  const double mxy = lambda * e->meanXY + (1 - lambda) * x * y;
  const double d = mxx - mx * mx + 1e-10;
  const double slope = (mxy - mx * my) / d;
  const double intercept = (my * mxx - mx * mxy) / d;
  const double r = (y + s) - intercept - slope * (x + 1);
  if (e->n >= 99 && !(fabs(r) < 10 * sqrt(e->meanSquared))) return;
  e->meanX = mx;
  e->meanY = my;
  e->meanXX = mxx;
  e->meanXY = mxy;
  e->slope = slope;
  e->intercept = intercept;
  e->n += 1;
  e->y += s;
  e->residualSum += r;
  const double r2 = r - e->residualSum / e->n;
  if (r2 > 0) e->squaredSum += r2 * r2;
  e->meanSquared = e->squaredSum / e->n;
}

int ZeqResampler_Process(ZeqLinearResampler* r, double skew, const int16_t* in, int count, int16_t* out) {
  if (!in || !out || count < 0 || count > ZeqLinearResampler::kMaxBlock) return -1;
  memcpy(r->buffer + ZeqLinearResampler::kKeep, in, sizeof(int16_t) * size_t(count));
  const int16_t* y = r->buffer + ZeqLinearResampler::kKeep - 1;
  const double b = 1.0 + skew;
  int m = 0;
  for (;; ++m) {
    const double t = b * m + r->position;
    const int k = int(floor(t));
    if (k >= count || m >= 2 * count) break;
    double v = y[k] + (t - k) * (y[k + 1] - y[k]);
    v = v > 32767 ? 32767 : (v < -32768 ? -32768 : v);
    out[m] = int16_t(v);
  }
  r->position += m * b - count;
  if (r->position < 0) r->position = 0;
  memmove(r->buffer, r->buffer + count, sizeof(int16_t) * ZeqLinearResampler::kKeep);
  return m;
}

void ZeqSync::Log(const char* format, ...) {
  if (!log_) return;
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  log_(logContext_, text);
}

// One CSV row of the synchronisation trace; the header goes first after
// the row bit was switched on.
void ZeqSync::Row(const char* type, int32_t value, const char* extension) {
  if (!trace_ || !(traceFlags_ & kTraceRows)) return;
  if (!headerWritten_) {
    static const char kHeader[] = "Type;CBSize;Val;Ext\n";
    trace_(traceUser_, kHeader, int32_t(sizeof(kHeader) - 1), kTraceRows);
    headerWritten_ = true;
  }
  char row[256];
  const int n = snprintf(row, sizeof(row), "%s;%d;%d%s\n", type, farCount_, int(value), extension);
  if (n > 0 && n < int(sizeof(row))) trace_(traceUser_, row, n, kTraceRows);
}

void ZeqSync::Reset(int32_t rate, int32_t delayMode) {
  if (delayMode == 2) delayMode_ = 2;
  else if (delayMode != 0) delayMode_ = 0;
  rate_ = rate;
  m_ = rate == 8000 ? 1 : 2;
  farRead_ = farCount_ = farUnreadRoom_ = 0;
  memset(history_, 0, sizeof(history_));
  historyWrite_ = 0;
  memset(saved_, 0, sizeof(saved_));
  startup_ = checking_ = true;
  calls_ = counter_ = firstValue_ = sum_ = target_ = 0;
  reported_ = 0;
  knownDelay_ = filtered_ = lastDiff_ = changeCount_ = 0;
  inCount_ = 0;
  memset(drift_, 0, sizeof(drift_));
  active_ = 0;
  driftCalls_ = skewFrames_ = driftCounter_ = 0;
  driftDetected_ = true;
  skewEstimate_ = 0;
  memset(&resampler_, 0, sizeof(resampler_));
  // One controller block of lead keeps a full frame of output ready.
  memset(out_, 0, sizeof(out_));
  outCount_ = kOutputLead;
  Row("reset", 0);
}

void ZeqSync::FarDrop(int n) {
  if (n > farCount_) n = farCount_;
  farRead_ = (farRead_ + n) % kFarRing;
  farCount_ -= n;
  farUnreadRoom_ += n;
  if (farUnreadRoom_ > kFarRing - farCount_) farUnreadRoom_ = kFarRing - farCount_;
}

void ZeqSync::FarUnread(int n) {
  if (n > farUnreadRoom_) n = farUnreadRoom_;
  farRead_ = (farRead_ - n + kFarRing) % kFarRing;
  farCount_ += n;
  farUnreadRoom_ -= n;
}

int ZeqSync::PushPlayback(const int16_t* samples, int count, bool inputMuted) {
  if (!samples || (count != 80 && count != 160)) return -1;
  ctl_->TrackPeak(samples, count, false);
  ctl_->EstimatePlaybackLevels(samples, count);
  if (inputMuted) return 0;
  if (!startup_) {
    // Far end too short for the card delay: re-read older samples.
    const int32_t card = reported_ * 8 * m_;
    const int32_t lookahead = card - farCount_ - 1;
    if (lookahead > kHistory - 80 * m_) {
      int32_t add = card / 2 - farCount_;
      if (add < 80) add = 80;
      if (add > 800) add = 800;
      FarUnread(add);
      Log("sync: %i samples added (card=%d; buf=%d; lookahead=%d; nblocks=%d)", add, card, farCount_, lookahead, m_);
    }
  }
  // The far end follows the estimated drift of the microphone's clock.
  int16_t resampled[2 * ZeqLinearResampler::kMaxBlock];
  const int made = ZeqResampler_Process(&resampler_, driftDetected_ ? skewEstimate_ : 0.0, samples, count, resampled);
  const int room = kFarRing - farCount_;
  const int n = made < room ? made : room;
  int write = (farRead_ + farCount_) % kFarRing;
  for (int i = 0; i < n; ++i) {
    far_[write] = resampled[i];
    write = (write + 1) % kFarRing;
  }
  farCount_ += n;
  if (farUnreadRoom_ > kFarRing - farCount_) farUnreadRoom_ = kFarRing - farCount_;
  Row("si", made);
  return 0;
}

void ZeqSync::EstimateDelay() {
  int32_t delay = reported_ * 8 * m_ - farCount_ - 1;
  if (delay < 80) {
    FarDrop(80);
    Log("sync: %i samples dropped(2)", 80);
    delay += 80;
    ctl_->Dispatch(0, nullptr);
  }
  int32_t f = int32_t(0.8 * filtered_ + 0.2 * delay);
  filtered_ = f < 0 ? 0 : f;
  const int32_t diff = filtered_ - knownDelay_;
  if (diff > 224) {
    changeCount_ = lastDiff_ < 96 ? 0 : changeCount_ + 1;
  } else if (knownDelay_ > 0 && diff < 96) {
    changeCount_ = lastDiff_ > 224 ? 0 : changeCount_ + 1;
  } else {
    changeCount_ = 0;
  }
  lastDiff_ = diff;
  if (changeCount_ > 25) {
    knownDelay_ = filtered_ - 160 > 0 ? filtered_ - 160 : 0;
    // Never beyond what the history holds.
    if (knownDelay_ > kHistory - kFrame) knownDelay_ = kHistory - kFrame;
    changeCount_ = 0;
    ctl_->Dispatch(0, nullptr);
  }
}

void ZeqSync::FrameStep(int16_t* near, const int16_t* far) {
  for (int i = 0; i < kFrame; ++i) {
    history_[historyWrite_] = far[i];
    historyWrite_ = (historyWrite_ + 1) % kHistory;
  }
  int read = (historyWrite_ - kFrame - knownDelay_ + 2 * kHistory) % kHistory;
  for (int i = 0; i < kFrame; ++i) {
    farIn_[inCount_ + i] = history_[read];
    nearIn_[inCount_ + i] = near[i];
    read = (read + 1) % kHistory;
  }
  inCount_ += kFrame;
  const int block = ZeqCtl::CaptureBlock();
  int used = 0;
  while (inCount_ - used >= block) {
    int16_t* n = nearIn_ + used;
    ctl_->ProcessCapture(n, farIn_ + used, block);
    ctl_->TrackPeak(n, block, true);
    memcpy(out_ + outCount_, n, sizeof(int16_t) * block);
    outCount_ += block;
    used += block;
  }
  memmove(nearIn_, nearIn_ + used, sizeof(int16_t) * (inCount_ - used));
  memmove(farIn_, farIn_ + used, sizeof(int16_t) * (inCount_ - used));
  inCount_ -= used;
  memcpy(near, out_, sizeof(int16_t) * kFrame);
  memmove(out_, out_ + kFrame, sizeof(int16_t) * (outCount_ - kFrame));
  outCount_ -= kFrame;
}

void ZeqSync::EstimateDrift(int32_t skew) {
  bool estimated = false;
  if (skewFrames_ < 50) {
    ++skewFrames_;
  } else {
    if (++driftCalls_ >= 3000) {
      driftCalls_ = 0;
      active_ ^= 1;
      memset(&drift_[active_], 0, sizeof(drift_[active_]));
    }
    ZeqDrift_Add(&drift_[0], skew);
    ZeqDrift_Add(&drift_[1], skew);
    // Samples per 10 ms times 48000 / rate: 480 at either rate.
    const double e = drift_[active_].slope / 480.0;
    skewEstimate_ = e < -0.5 ? -0.5 : (e > 1.0 ? 1.0 : e);
    estimated = true;
    const bool inBand = fabs(skewEstimate_) <= kDriftBand;
    if (driftDetected_) {
      if (!inBand) {
        driftCounter_ = 0;
      } else if (--driftCounter_ < -200) {
        driftDetected_ = false;
        Log("frequency drift not detected");
      }
    } else if (inBand) {
      driftCounter_ = driftCounter_ - 2 < -2800 ? -2800 : driftCounter_ - 2;
    } else if (++driftCounter_ >= 200) {
      driftDetected_ = true;
      driftCounter_ = 0;
      Log("frequency drift detected");
    }
  }
  DriftReport& r = Report();
  char lines[2][128];
  bool report = false;
  {
    std::lock_guard<std::mutex> hold(r.lock);
    if (estimated) {
      r.sum += skewEstimate_;
      ++r.count;
      if (skewEstimate_ > r.max) r.max = skewEstimate_;
      if (skewEstimate_ < r.min) r.min = skewEstimate_;
    }
    r.skewSum += skew;
    ++r.skewCount;
    if (skew > r.skewMax) r.skewMax = skew;
    if (skew < r.skewMin) r.skewMin = skew;
    if (r.calls++ % 1000 == 0) {
      report = true;
      snprintf(lines[0], sizeof(lines[0]), "frequeny drift: mid=%.7f max=%.7f min=%.7f", r.count ? r.sum / r.count : 0.0,
               r.max, r.min);
      snprintf(lines[1], sizeof(lines[1]), "positon diff: mid=%.2f max=%i min=%i",
               r.skewCount ? r.skewSum / r.skewCount : 0.0, int(r.skewMax), int(r.skewMin));
      r.sum = r.skewSum = 0;
      r.count = r.skewCount = 0;
      r.max = -1e10;
      r.min = 1e10;
      r.skewMax = -100000;
      r.skewMin = 100000;
    }
  }
  if (report) {
    Log("%s", lines[0]);
    Log("%s", lines[1]);
  }
}

int ZeqSync::Process(int16_t* samples, int count, int32_t delayMs, int32_t skew) {
  if (!samples || count != rate_ / 100) return -1;
  int result = 0;
  if (delayMs < 0) delayMs = 0;
  if (delayMs > 500) {
    delayMs = 500;
    result = -1;
  }
  Row("m", delayMs);
  reported_ = delayMs + 10;
  if (skew < -kSkewLimit || skew > kSkewLimit) {
    skew = skew < 0 ? -kSkewLimit : kSkewLimit;
    result = -1;
  }
  EstimateDrift(skew);
  const int frames = count / kFrame;
  const int blocks = frames / m_ > 0 ? frames / m_ : 1;
  if (startup_) {
    ctl_->TrackPeak(samples, count, true);
    if (checking_) {
      ++calls_;
      if (counter_ == 0) {
        firstValue_ = reported_;
        sum_ = 0;
      }
      const int32_t band = int32_t(0.2 * reported_) > 8 ? int32_t(0.2 * reported_) : 8;
      if (abs(firstValue_ - reported_) < band) {
        sum_ += reported_;
        ++counter_;
      } else {
        counter_ = 0;
      }
      const double F = delayMode_ == 2 ? 0.6 : 0.75;
      if (counter_ * blocks >= 6) {
        target_ = int32_t(sum_ * m_ * F / (counter_ * 10));
        checking_ = false;
      }
      if (calls_ * blocks >= 51) {
        target_ = int32_t(m_ * reported_ * F / 10);
        checking_ = false;
      }
      if (target_ > 50) target_ = 50;
    }
    char ext[32];
    snprintf(ext, sizeof(ext), ";%d;%d", int(reported_), int(firstValue_));
    Row("-", target_, ext);
    if (!checking_) {
      const int available = farCount_ / kFrame;
      Log("aec_top_level: Startup mode:  nframes=cb_speaker_latency/80=%d, snd_card_latency_nframes=%d", available,
          target_);
      if (available >= target_) {
        if (available > target_) {
          const int excess = farCount_ - kFrame * target_;
          FarDrop(excess);
          Log("sync: %i samples dropped", excess);
        }
        startup_ = false;
        Log("aec_top_level: --- STARTUP_MODE = %d ---\r\n\r\n", 0);
      }
    }
    return result;
  }
  for (int i = 0; i < frames; ++i) {
    int16_t far[kFrame];
    const int slot = i < 2 ? i : 1;
    if (farCount_ >= kFrame) {
      for (int k = 0; k < kFrame; ++k) far[k] = far_[(farRead_ + k) % kFarRing];
      FarDrop(kFrame);
      memcpy(saved_[slot], far, sizeof(far));
      Row("mp", i * kFrame);
    } else {
      memcpy(far, saved_[slot], sizeof(far));
      Row("mr", i * kFrame);
    }
    if (i == (m_ == 1 ? 0 : 1)) EstimateDelay();
    FrameStep(samples + i * kFrame, far);
  }
  return result;
}

}  // namespace zeq
