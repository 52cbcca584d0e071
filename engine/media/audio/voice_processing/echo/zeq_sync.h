#pragma once

// Delay synchronisation of the echo canceller: buffers the far-end signal,
// waits in a start-up phase until the reported delay is stable, then pairs
// each 80-sample microphone frame with the far-end frame lying the known echo
// delay in the past and feeds both to the controller in 32-sample blocks.

#include <stdint.h>

namespace zeq {

class ZeqCtl;

// Weighted linear fit of the running skew sum against the call count; the
// slope is the mean skew per call.
struct ZeqDriftEstimator {
  double slope, intercept, residualSum, squaredSum, meanSquared;
  double meanX, meanY, meanXX, meanXY;
  int32_t y;
  int32_t n;
};
// Adds the point (n + 1, y + s) unless it lies more than ten deviations off
// the fit (the first 99 points always count).
void ZeqDrift_Add(ZeqDriftEstimator* e, int32_t s);

// Linear resampler of far-end blocks of at most 160 samples: each output
// sample advances 1 + skew input samples; one frame and one sample of
// look-ahead stay behind.
struct ZeqLinearResampler {
  enum { kBuffer = 320, kKeep = 81, kMaxBlock = 160 };
  int16_t buffer[kBuffer];
  double position;
};
// out holds 2 x count samples; answers the samples made, -1 for a bad block.
int ZeqResampler_Process(ZeqLinearResampler* r, double skew, const int16_t* in, int count, int16_t* out);

struct ZeqSync {
  enum {
    kFarRing = 4000,
    // Far-end history: the largest delay (500 ms reported + 10 ms at 16 kHz)
    // with room for a frame, so any delay the rules accept is readable.
    kHistory = 8192 + 1024,
    kFrame = 80,
    kOutputLead = 32,
  };
  typedef void (*LogFn)(void* context, const char* text);
  typedef void (*TraceFn)(void* user, const void* data, int32_t count, int32_t flag);
  enum : int32_t { kTraceRows = 0x1000 };

  bool StartingUp() const { return startup_; }
  // The output kept ahead of the controller's blocks, in samples.
  static int OutputLead() { return kOutputLead; }
  double SkewEstimate() const { return skewEstimate_; }
  bool DriftDetected() const { return driftDetected_; }
  int32_t DriftCounter() const { return driftCounter_; }
  int32_t KnownDelay() const { return knownDelay_; }
  int32_t Rate() const { return rate_; }

  ZeqCtl* ctl_ = nullptr;
  void* logContext_ = nullptr;
  LogFn log_ = nullptr;
  int32_t traceFlags_ = 0;
  void* traceUser_ = nullptr;
  TraceFn trace_ = nullptr;
  bool headerWritten_ = false;
  int32_t rate_ = 16000;
  int32_t nearRate_ = 0;  // rate of the microphone side's samples
  int32_t delayMode_ = 0;
  int32_t m_ = 2;  // 1 at 8000 Hz

  int16_t far_[kFarRing];
  int farRead_ = 0, farCount_ = 0, farUnreadRoom_ = 0;
  int16_t history_[kHistory];
  int historyWrite_ = 0;
  int16_t saved_[2][kFrame];

  bool startup_ = true, checking_ = true;
  int32_t calls_ = 0, counter_ = 0, firstValue_ = 0, sum_ = 0, target_ = 0;
  int32_t reported_ = 0;
  int32_t knownDelay_ = 0, filtered_ = 0, lastDiff_ = 0, changeCount_ = 0;

  // Clock drift: two estimators restarting 3000 calls apart.
  ZeqDriftEstimator drift_[2];
  int active_ = 0;
  int32_t driftCalls_ = 0, skewFrames_ = 0, driftCounter_ = 0;
  bool driftDetected_ = true;
  double skewEstimate_ = 0;
  ZeqLinearResampler resampler_;

  // Blocks of the controller: near and far in, processed out.
  int16_t nearIn_[96], farIn_[96];
  int inCount_ = 0;
  int16_t out_[160];
  int outCount_ = 0;
};

// Trace rows (bit 0x1000 of flags) and log lines of a synchroniser.
struct ZeqSyncTrace {
  int32_t flags;
  void* user;
  ZeqSync::TraceFn function;
  void* logContext;
  ZeqSync::LogFn log;
};

// Process heap; starts reset at 16000 Hz, delay mode 1. Null without memory.
ZeqSync* ZeqSync_Create(ZeqCtl* controller);
void ZeqSync_Destroy(ZeqSync* sync);
void ZeqSync_SetTrace(ZeqSync* sync, const ZeqSyncTrace& trace);
// A change of the row bit writes the header again before the next row.
void ZeqSync_SetTraceFlags(ZeqSync* sync, int32_t flags);
// Delay mode 0 keeps the stored one; 2 is remembered as such, 1 clears it.
void ZeqSync_Reset(ZeqSync* sync, int32_t rate, int32_t delayMode);
int ZeqSync_PushPlayback(ZeqSync* sync, const int16_t* samples, int count, bool inputMuted);
int ZeqSync_Process(ZeqSync* sync, int16_t* samples, int count, int32_t delayMs, int32_t skew);


}  // namespace zeq
