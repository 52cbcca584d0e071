#pragma once

// What the I/O mixer needs of the audio thread, and lines it logs later:
// nothing is written to the log while the capture-read lock is held.

#include <stdarg.h>
#include <stdint.h>

#include "engine/base/log/engine_log.h"
#include "engine/base/system/lock_object.h"
#include "engine/base/system/system_layer.h"

class tiTimerCallback;

class tiMixerHost {
 public:
  // Re-entrant; shared with the capture ring of the audio thread.
  virtual tCriticalSection& CaptureReadLock() = 0;
  virtual tCriticalSection& AudioLock() = 0;
  // Engine-rate 16-bit capture bytes (made even); voice may be null;
  // captureUs gets the first sample's capture time (0: unknown).
  virtual uint32_t ReadCapture(void* buffer, uint32_t bytes, bool* voice, uint64_t* captureUs) = 0;
  virtual bool IsCaptureSignalled() = 0;
  virtual int StartEx(bool render, bool capture) = 0;
  virtual void StopEx(bool render, bool capture) = 0;
  // One-shot timer of the notification thread; 0 when none.
  virtual uint32_t Schedule(uint32_t delayMs, tiTimerCallback* callback) = 0;
  virtual void Cancel(uint32_t id) = 0;

 protected:
  ~tiMixerHost() {}
};

// Lines kept under the capture-read lock and written once it is released.
class tDeferredLog {
 public:
  enum { kLines = 16, kLineSize = 160 };
  void Add(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Moves the lines kept into out.
  void Take(tDeferredLog* out);
  void Flush(tLog* log);

 private:
  int m_levels[kLines];
  char m_lines[kLines][kLineSize];
  uint32_t m_count = 0;
  uint32_t m_dropped = 0;
};
