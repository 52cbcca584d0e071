/*
 * Pairs microphone frames with the playback they contain and feeds both to the controller in its
 * own block size. ZeqSync_PushPlayback resamples playback into a far-end ring; ZeqSync_Process
 * takes frames from it, delays them through a history buffer and replaces the microphone samples
 * with processed output. Processing starts in a start-up phase that waits for steady delay reports
 * and enough queued playback. After that, the delay estimate and the clock drift estimate keep the
 * two streams aligned.
 */
#include "engine/media/audio/voice_processing/echo/zeq_sync.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <new>

#include "engine/media/audio/voice_processing/echo/zeq_controller.h"

namespace zeq {

namespace {

constexpr int32_t kSkewLimit = 480;  // 0.01 x 48000
constexpr double kDriftBand = 0.000002;

// Skew figures of every instance for the periodic log lines.
struct DriftReport {
  // One report is shared by all instances, so this lock guards every field below.
  std::mutex lock;
  uint32_t calls = 0;
  double sum = 0, max = -1e10, min = 1e10;
  int32_t count = 0;
  double skewSum = 0;
  // The starting extremes lie outside the clamped skew range of -480 to 480, so the first skew
  // replaces both.
  int32_t skewMax = -100000, skewMin = 100000, skewCount = 0;
};
DriftReport& Report() {
  static DriftReport report;
  return report;
}

}  // namespace

// Steps of the synchroniser.
static void ZeqSync_Log(ZeqSync* sync, const char* format, ...) __attribute__((format(printf, 2, 3)));
static void ZeqSync_Row(ZeqSync* sync, const char* type, int32_t value, const char* extension = "");
static void ZeqSync_FarDrop(ZeqSync* sync, int n);
static void ZeqSync_FarUnread(ZeqSync* sync, int n);
static void ZeqSync_FrameStep(ZeqSync* sync, int16_t* near, const int16_t* far);
static void ZeqSync_EstimateDelay(ZeqSync* sync);
static void ZeqSync_EstimateDrift(ZeqSync* sync, int32_t skew);

ZeqSync* ZeqSync_Create(ZeqCtl* controller) {
  ZeqSync* sync = new (std::nothrow) ZeqSync();
  if (!sync) return nullptr;
  sync->ctl_ = controller;
  // Mode 1 is stored as 0 by the reset, so a new instance starts in mode 0.
  ZeqSync_Reset(sync, 16000, 1);
  return sync;
}

void ZeqSync_Destroy(ZeqSync* sync) { delete sync; }

void ZeqSync_SetTrace(ZeqSync* sync, const ZeqSyncTrace& trace) {
  sync->traceFlags_ = trace.flags;
  sync->traceUser_ = trace.user;
  sync->trace_ = trace.function;
  sync->logContext_ = trace.logContext;
  sync->log_ = trace.log;
  sync->headerWritten_ = false;
}

void ZeqSync_SetTraceFlags(ZeqSync* sync, int32_t flags) {
  // Only a change of the row bit asks for a new header; other flags leave a running table intact.
  if ((flags ^ sync->traceFlags_) & ZeqSync::kTraceRows) sync->headerWritten_ = false;
  sync->traceFlags_ = flags;
}

// Fits a line through the running sum of skews with exponentially fading weights; its slope is the
// mean skew per call. The state has to start zeroed. The first 500 points fade faster so the fit
// settles early.
void ZeqDrift_Add(ZeqDriftEstimator* e, int32_t s) {
  const double lambda = e->n <= 499 ? 0.99 : 0.999;
  const double x = e->n, y = e->y;
  const double mx = lambda * e->meanX + (1 - lambda) * x;
  const double my = lambda * e->meanY + (1 - lambda) * y;
  const double mxx = lambda * e->meanXX + (1 - lambda) * x * x;
  const double mxy = lambda * e->meanXY + (1 - lambda) * x * y;
  // The small constant keeps the division defined at the first point, where the variance is zero.
  const double d = mxx - mx * mx + 1e-10;
  const double slope = (mxy - mx * my) / d;
  const double intercept = (my * mxx - mx * mxy) / d;
  // This is how far the new sum lies from the line extended by one step.
  const double r = (y + s) - intercept - slope * (x + 1);
  // From 99 points on, a step ten times the usual error or more is rejected. The new means are
  // still in locals here, so an outlier leaves the estimator untouched.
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

// Reads the input at steps of 1 + skew with linear interpolation and returns the number of samples
// made. The output needs room for twice the input count.
int ZeqResampler_Process(ZeqLinearResampler* r, double skew, const int16_t* in, int count, int16_t* out) {
  if (!in || !out || count < 0 || count > ZeqLinearResampler::kMaxBlock) return -1;
  memcpy(r->buffer + ZeqLinearResampler::kKeep, in, sizeof(int16_t) * size_t(count));
  // y[0] is the last sample of the previous block and y[1] the first new one, so interpolation
  // runs across the block border and y[k + 1] stays inside the input.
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
  // The fraction left over starts the next block: 160 samples at skew 0.01 make 159, and 159 *
  // 1.01 - 160 leaves 0.59.
  r->position += m * b - count;
  if (r->position < 0) r->position = 0;
  memmove(r->buffer, r->buffer + count, sizeof(int16_t) * ZeqLinearResampler::kKeep);
  return m;
}

void ZeqSync_Log(ZeqSync* sync, const char* format, ...) {
  if (!sync->log_) return;
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  sync->log_(sync->logContext_, text);
}

// One CSV row of the synchronisation trace; the header goes first after
// the row bit was switched on.
void ZeqSync_Row(ZeqSync* sync, const char* type, int32_t value, const char* extension) {
  if (!sync->trace_ || !(sync->traceFlags_ & ZeqSync::kTraceRows)) return;
  if (!sync->headerWritten_) {
    static const char kHeader[] = "Type;CBSize;Val;Ext\n";
    sync->trace_(sync->traceUser_, kHeader, int32_t(sizeof(kHeader) - 1), ZeqSync::kTraceRows);
    sync->headerWritten_ = true;
  }
  char row[256];
  // The extension brings its own leading semicolon, so rows without one simply end after the
  // value.
  const int n = snprintf(row, sizeof(row), "%s;%d;%d%s\n", type, sync->farCount_, int(value), extension);
  // A row that did not fit is left out rather than written in part.
  if (n > 0 && n < int(sizeof(row))) sync->trace_(sync->traceUser_, row, n, ZeqSync::kTraceRows);
}

void ZeqSync_Reset(ZeqSync* sync, int32_t rate, int32_t delayMode) {
  // Mode 0 keeps the current mode, 2 selects mode 2 and any other value selects mode 0.
  if (delayMode == 2) sync->delayMode_ = 2;
  else if (delayMode != 0) sync->delayMode_ = 0;
  sync->rate_ = rate;
  // 8 * m_ is the number of samples per millisecond, 8 at 8000 Hz and 16 at 16000 Hz.
  sync->m_ = rate == 8000 ? 1 : 2;
  sync->farRead_ = sync->farCount_ = sync->farUnreadRoom_ = 0;
  memset(sync->history_, 0, sizeof(sync->history_));
  sync->historyWrite_ = 0;
  memset(sync->saved_, 0, sizeof(sync->saved_));
  sync->startup_ = sync->checking_ = true;
  sync->calls_ = sync->counter_ = sync->firstValue_ = sync->sum_ = sync->target_ = 0;
  sync->reported_ = 0;
  sync->knownDelay_ = sync->filtered_ = sync->lastDiff_ = sync->changeCount_ = 0;
  memset(sync->drift_, 0, sizeof(sync->drift_));
  sync->active_ = 0;
  sync->driftCalls_ = sync->skewFrames_ = sync->driftCounter_ = 0;
  // Drift counts as present from the start, but the zero estimate keeps the resampler at 1:1 until
  // a slope is known.
  sync->driftDetected_ = true;
  sync->skewEstimate_ = 0;
  memset(&sync->resampler_, 0, sizeof(sync->resampler_));
  // The microphone's side runs on through a resynchronisation: its samples
  // in the controller's blocks and the output lead stay, so the stream
  // sent on has no gap. A new rate starts it afresh.
  if (rate != sync->nearRate_) {
    sync->nearRate_ = rate;
    sync->inCount_ = 0;
    // One controller block of lead keeps a full frame of output ready.
    memset(sync->out_, 0, sizeof(sync->out_));
    sync->outCount_ = ZeqSync::kOutputLead;
  }
  ZeqSync_Row(sync, "reset", 0);
}

// Dropped samples stay in the ring behind the read position, and farUnreadRoom_ counts how many of
// them can still be taken back. That count plus farCount_ may not exceed the ring size.
void ZeqSync_FarDrop(ZeqSync* sync, int n) {
  if (n > sync->farCount_) n = sync->farCount_;
  sync->farRead_ = (sync->farRead_ + n) % ZeqSync::kFarRing;
  sync->farCount_ -= n;
  sync->farUnreadRoom_ += n;
  if (sync->farUnreadRoom_ > ZeqSync::kFarRing - sync->farCount_) sync->farUnreadRoom_ = ZeqSync::kFarRing - sync->farCount_;
}

// Steps the read position back over samples already consumed, at most as many as have not been
// overwritten.
void ZeqSync_FarUnread(ZeqSync* sync, int n) {
  if (n > sync->farUnreadRoom_) n = sync->farUnreadRoom_;
  sync->farRead_ = (sync->farRead_ - n + ZeqSync::kFarRing) % ZeqSync::kFarRing;
  sync->farCount_ += n;
  sync->farUnreadRoom_ -= n;
}

int ZeqSync_PushPlayback(ZeqSync* sync, const int16_t* samples, int count, bool inputMuted) {
  if (!samples || (count != 80 && count != 160)) return -1;
  ZeqCtl_TrackPeak(sync->ctl_, samples, count, false);
  ZeqCtl_EstimatePlaybackLevels(sync->ctl_, samples, count);
  // Muted input still updates the peak and level tracking above, but its playback is not queued.
  if (inputMuted) return 0;
  if (!sync->startup_) {
    // Far end too short for the card delay: re-read older samples.
    const int32_t card = sync->reported_ * 8 * sync->m_;
    const int32_t lookahead = card - sync->farCount_ - 1;
    if (lookahead > ZeqSync::kHistory - 80 * sync->m_) {
      // At 16000 Hz a reported 60 ms is 960 samples; with 320 queued this adds 480 - 320 = 160.
      // The limits keep one correction between 80 and 800.
      int32_t add = card / 2 - sync->farCount_;
      if (add < 80) add = 80;
      if (add > 800) add = 800;
      ZeqSync_FarUnread(sync, add);
      ZeqSync_Log(sync, "sync: %i samples added (card=%d; buf=%d; lookahead=%d; nblocks=%d)", add, card, sync->farCount_, lookahead, sync->m_);
    }
  }
  // The far end follows the estimated drift of the microphone's clock.
  int16_t resampled[2 * ZeqLinearResampler::kMaxBlock];
  // Resampling runs even without detected drift, at skew 0, so the kept samples stay current when
  // drift sets in.
  const int made = ZeqResampler_Process(&sync->resampler_, sync->driftDetected_ ? sync->skewEstimate_ : 0.0, samples, count, resampled);
  const int room = ZeqSync::kFarRing - sync->farCount_;
  // When the ring is full, the newest samples are the ones left out.
  const int n = made < room ? made : room;
  int write = (sync->farRead_ + sync->farCount_) % ZeqSync::kFarRing;
  for (int i = 0; i < n; ++i) {
    sync->far_[write] = resampled[i];
    write = (write + 1) % ZeqSync::kFarRing;
  }
  sync->farCount_ += n;
  // New samples overwrite the oldest consumed ones, so fewer remain to be re-read.
  if (sync->farUnreadRoom_ > ZeqSync::kFarRing - sync->farCount_) sync->farUnreadRoom_ = ZeqSync::kFarRing - sync->farCount_;
  ZeqSync_Row(sync, "si", made);
  return 0;
}

// Derives the far-end delay from the reported card delay less what is still queued, and moves
// knownDelay_ only after a lasting change.
void ZeqSync_EstimateDelay(ZeqSync* sync) {
  // With 60 ms reported at 16000 Hz and 320 samples queued this is 960 - 320 - 1 = 639.
  int32_t delay = sync->reported_ * 8 * sync->m_ - sync->farCount_ - 1;
  // Dropping 80 queued samples raises the delay by the same amount, which is why it is corrected
  // here too.
  if (delay < 80) {
    ZeqSync_FarDrop(sync, 80);
    ZeqSync_Log(sync, "sync: %i samples dropped(2)", 80);
    delay += 80;
    ZeqCtl_Dispatch(sync->ctl_, 0, nullptr);
  }
  // A filtered value of 500 and a new delay of 639 give 400 + 127.8, cut to 527.
  int32_t f = int32_t(0.8 * sync->filtered_ + 0.2 * delay);
  sync->filtered_ = f < 0 ? 0 : f;
  const int32_t diff = sync->filtered_ - sync->knownDelay_;
  // Differences from 96 to 224 are accepted and clear the count. Above or below that band the
  // count grows, and a direct jump from one side to the other starts it again.
  if (diff > 224) {
    sync->changeCount_ = sync->lastDiff_ < 96 ? 0 : sync->changeCount_ + 1;
  } else if (sync->knownDelay_ > 0 && diff < 96) {
    sync->changeCount_ = sync->lastDiff_ > 224 ? 0 : sync->changeCount_ + 1;
  } else {
    sync->changeCount_ = 0;
  }
  sync->lastDiff_ = diff;
  if (sync->changeCount_ > 25) {
    // Staying 160 below the filtered delay puts the next difference in the middle of the accepted
    // band, so the same value cannot trigger again at once.
    sync->knownDelay_ = sync->filtered_ - 160 > 0 ? sync->filtered_ - 160 : 0;
    // Never beyond what the history holds.
    if (sync->knownDelay_ > ZeqSync::kHistory - ZeqSync::kFrame) sync->knownDelay_ = ZeqSync::kHistory - ZeqSync::kFrame;
    sync->changeCount_ = 0;
    ZeqCtl_Dispatch(sync->ctl_, 0, nullptr);
  }
}

// Runs one frame through the controller and overwrites near with the oldest queued output. After
// every call inCount_ plus outCount_ equals the output lead again, because each step adds and
// removes one frame.
void ZeqSync_FrameStep(ZeqSync* sync, int16_t* near, const int16_t* far) {
  for (int i = 0; i < ZeqSync::kFrame; ++i) {
    sync->history_[sync->historyWrite_] = far[i];
    sync->historyWrite_ = (sync->historyWrite_ + 1) % ZeqSync::kHistory;
  }
  // With a known delay of 0 this reads the frame just written. Adding twice the history size keeps
  // the index from going negative.
  int read = (sync->historyWrite_ - ZeqSync::kFrame - sync->knownDelay_ + 2 * ZeqSync::kHistory) % ZeqSync::kHistory;
  for (int i = 0; i < ZeqSync::kFrame; ++i) {
    // Near and far go to the same index, so a pair stays aligned however the blocks are cut.
    sync->farIn_[sync->inCount_ + i] = sync->history_[read];
    sync->nearIn_[sync->inCount_ + i] = near[i];
    read = (read + 1) % ZeqSync::kHistory;
  }
  sync->inCount_ += ZeqSync::kFrame;
  const int block = ZeqCtl_CaptureBlock();
  int used = 0;
  // The frame and the controller's block may differ in size; the remainder moves to the front for
  // the next call.
  while (sync->inCount_ - used >= block) {
    int16_t* n = sync->nearIn_ + used;
    ZeqCtl_ProcessCapture(sync->ctl_, n, sync->farIn_ + used, block);
    ZeqCtl_TrackPeak(sync->ctl_, n, block, true);
    memcpy(sync->out_ + sync->outCount_, n, sizeof(int16_t) * block);
    sync->outCount_ += block;
    used += block;
  }
  memmove(sync->nearIn_, sync->nearIn_ + used, sizeof(int16_t) * (sync->inCount_ - used));
  memmove(sync->farIn_, sync->farIn_ + used, sizeof(int16_t) * (sync->inCount_ - used));
  sync->inCount_ -= used;
  memcpy(near, sync->out_, sizeof(int16_t) * ZeqSync::kFrame);
  memmove(sync->out_, sync->out_ + ZeqSync::kFrame, sizeof(int16_t) * (sync->outCount_ - ZeqSync::kFrame));
  sync->outCount_ -= ZeqSync::kFrame;
}

void ZeqSync_EstimateDrift(ZeqSync* sync, int32_t skew) {
  bool estimated = false;
  // The first 50 skews after a reset do not reach the estimators.
  if (sync->skewFrames_ < 50) {
    ++sync->skewFrames_;
  } else {
    if (++sync->driftCalls_ >= 3000) {
      sync->driftCalls_ = 0;
      sync->active_ ^= 1;
      memset(&sync->drift_[sync->active_], 0, sizeof(sync->drift_[sync->active_]));
    }
    ZeqDrift_Add(&sync->drift_[0], skew);
    ZeqDrift_Add(&sync->drift_[1], skew);
    // Samples per 10 ms times 48000 / rate: 480 at either rate.
    const double e = sync->drift_[sync->active_].slope / 480.0;
    // The lower limit keeps the resampling step at 0.5 or more, which bounds the output at twice
    // the input.
    sync->skewEstimate_ = e < -0.5 ? -0.5 : (e > 1.0 ? 1.0 : e);
    estimated = true;
    const bool inBand = fabs(sync->skewEstimate_) <= kDriftBand;
    // Losing detection takes 201 estimates in the band without a break, since any estimate outside
    // it clears the count.
    if (sync->driftDetected_) {
      if (!inBand) {
        sync->driftCounter_ = 0;
      } else if (--sync->driftCounter_ < -200) {
        sync->driftDetected_ = false;
        ZeqSync_Log(sync, "frequency drift not detected");
      }
    } else if (inBand) {
      // Quiet estimates push the counter down by two, to -2800 at the lowest, and others raise it
      // by one. After a long stable run it takes 3000 estimates outside the band to reach 200
      // again.
      sync->driftCounter_ = sync->driftCounter_ - 2 < -2800 ? -2800 : sync->driftCounter_ - 2;
    } else if (++sync->driftCounter_ >= 200) {
      sync->driftDetected_ = true;
      sync->driftCounter_ = 0;
      ZeqSync_Log(sync, "frequency drift detected");
    }
  }
  DriftReport& r = Report();
  char lines[2][128];
  bool report = false;
  {
    std::lock_guard<std::mutex> hold(r.lock);
    if (estimated) {
      r.sum += sync->skewEstimate_;
      ++r.count;
      if (sync->skewEstimate_ > r.max) r.max = sync->skewEstimate_;
      if (sync->skewEstimate_ < r.min) r.min = sync->skewEstimate_;
    }
    r.skewSum += skew;
    ++r.skewCount;
    if (skew > r.skewMax) r.skewMax = skew;
    if (skew < r.skewMin) r.skewMin = skew;
    // The count runs over all instances, so the lines go to the log of whichever one makes the
    // first call or a later thousandth one.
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
  // The log callback is called after the lock is released, so a slow one does not hold up other
  // instances.
  if (report) {
    ZeqSync_Log(sync, "%s", lines[0]);
    ZeqSync_Log(sync, "%s", lines[1]);
  }
}

// Handles exactly 10 ms in place. A wrong count returns -1 with the samples untouched, while a
// delay or skew out of range is clamped, processed and also reported as -1.
int ZeqSync_Process(ZeqSync* sync, int16_t* samples, int count, int32_t delayMs, int32_t skew) {
  if (!samples || count != sync->rate_ / 100) return -1;
  int result = 0;
  // A negative delay is taken as 0 and does not count as an error.
  if (delayMs < 0) delayMs = 0;
  if (delayMs > 500) {
    delayMs = 500;
    result = -1;
  }
  ZeqSync_Row(sync, "m", delayMs);
  sync->reported_ = delayMs + 10;
  if (skew < -kSkewLimit || skew > kSkewLimit) {
    skew = skew < 0 ? -kSkewLimit : kSkewLimit;
    result = -1;
  }
  // The estimate also runs during start-up, so drift may already be known when pairing begins.
  ZeqSync_EstimateDrift(sync, skew);
  const int frames = count / ZeqSync::kFrame;
  const int blocks = frames / sync->m_ > 0 ? frames / sync->m_ : 1;
  if (sync->startup_) {
    ZeqCtl_TrackPeak(sync->ctl_, samples, count, true);
    if (sync->checking_) {
      ++sync->calls_;
      if (sync->counter_ == 0) {
        sync->firstValue_ = sync->reported_;
        sync->sum_ = 0;
      }
      // Reports agree when they differ from the first one by less than a fifth of the current
      // value, or less than 8 when that is larger: 100 allows up to 19.
      const int32_t band = int32_t(0.2 * sync->reported_) > 8 ? int32_t(0.2 * sync->reported_) : 8;
      if (abs(sync->firstValue_ - sync->reported_) < band) {
        sync->sum_ += sync->reported_;
        ++sync->counter_;
      } else {
        // The next call then takes its own report as the new first value.
        sync->counter_ = 0;
      }
      const double F = sync->delayMode_ == 2 ? 0.6 : 0.75;
      if (sync->counter_ * blocks >= 6) {
        // The target is a number of far-end frames. Six reports of 60 at 16000 Hz give 360 * 2 *
        // 0.75 / 60 = 9, and 7 in mode 2.
        sync->target_ = int32_t(sync->sum_ * sync->m_ * F / (sync->counter_ * 10));
        sync->checking_ = false;
      }
      // Reports that never settle must not hold up start-up for good, so after enough calls the
      // latest one sets the target alone.
      if (sync->calls_ * blocks >= 51) {
        sync->target_ = int32_t(sync->m_ * sync->reported_ * F / 10);
        sync->checking_ = false;
      }
      if (sync->target_ > 50) sync->target_ = 50;
    }
    char ext[32];
    snprintf(ext, sizeof(ext), ";%d;%d", int(sync->reported_), int(sync->firstValue_));
    ZeqSync_Row(sync, "-", sync->target_, ext);
    // Without a delay there is no echo to take out, but the microphone goes
    // through the controller on a silent far end all the same: its noise
    // suppression and gain control work, and the output keeps the lag it
    // has once the far end is paired, so the end of start-up leaves no gap.
    static const int16_t kSilentFar[ZeqSync::kFrame] = {};
    for (int i = 0; i < frames; ++i) ZeqSync_FrameStep(sync, samples + i * ZeqSync::kFrame, kSilentFar);
    if (!sync->checking_) {
      const int available = sync->farCount_ / ZeqSync::kFrame;
      ZeqSync_Log(sync, "aec_top_level: Startup mode:  nframes=cb_speaker_latency/80=%d, snd_card_latency_nframes=%d", available,
          sync->target_);
      if (available >= sync->target_) {
        if (available > sync->target_) {
          // Dropping the excess leaves exactly the target number of frames queued, so pairing
          // begins with a known far-end lead.
          const int excess = sync->farCount_ - ZeqSync::kFrame * sync->target_;
          ZeqSync_FarDrop(sync, excess);
          ZeqSync_Log(sync, "sync: %i samples dropped", excess);
        }
        sync->startup_ = false;
        ZeqSync_Log(sync, "aec_top_level: --- STARTUP_MODE = %d ---\r\n\r\n", 0);
      }
    }
    return result;
  }
  for (int i = 0; i < frames; ++i) {
    int16_t far[ZeqSync::kFrame];
    // Two saved frames are kept; a third or later frame of a call would share the second slot.
    const int slot = i < 2 ? i : 1;
    if (sync->farCount_ >= ZeqSync::kFrame) {
      for (int k = 0; k < ZeqSync::kFrame; ++k) far[k] = sync->far_[(sync->farRead_ + k) % ZeqSync::kFarRing];
      ZeqSync_FarDrop(sync, ZeqSync::kFrame);
      memcpy(sync->saved_[slot], far, sizeof(far));
      ZeqSync_Row(sync, "mp", i * ZeqSync::kFrame);
    } else {
      // When playback runs short, the last frame saved for this position is repeated, so the
      // controller still gets a far-end frame.
      memcpy(far, sync->saved_[slot], sizeof(far));
      ZeqSync_Row(sync, "mr", i * ZeqSync::kFrame);
    }
    // The delay is estimated once per call, after this frame left the queue and before it is
    // paired, so a new delay applies to this frame already.
    if (i == (sync->m_ == 1 ? 0 : 1)) ZeqSync_EstimateDelay(sync);
    ZeqSync_FrameStep(sync, samples + i * ZeqSync::kFrame, far);
  }
  return result;
}

}  // namespace zeq
