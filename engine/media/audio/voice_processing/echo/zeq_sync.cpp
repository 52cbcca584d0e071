#include "engine/media/audio/voice_processing/echo/zeq_sync.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "engine/media/audio/voice_processing/echo/zeq_controller.h"

namespace zeq {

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
  // One controller block of lead keeps a full frame of output ready.
  memset(out_, 0, sizeof(out_));
  outCount_ = 32;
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
  const int room = kFarRing - farCount_;
  const int n = count < room ? count : room;
  int write = (farRead_ + farCount_) % kFarRing;
  for (int i = 0; i < n; ++i) {
    far_[write] = samples[i];
    write = (write + 1) % kFarRing;
  }
  farCount_ += n;
  if (farUnreadRoom_ > kFarRing - farCount_) farUnreadRoom_ = kFarRing - farCount_;
  Row("s", count);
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
  // Clock skew: limited; the delay estimator of the processor follows drift.
  if (skew < -480 || skew > 480) result = -1;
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
