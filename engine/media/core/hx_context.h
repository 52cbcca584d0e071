#pragma once

// The state behind the C interface: the engine lock, the engine, the SRTP
// flag and the log level. The process has one; a thread may select another
// for a scope, so that two engines can live in one process (each engine's
// own threads select the engine's context before they call back).

#include <stdint.h>

#include <atomic>

#include "engine/base/system/lock_object.h"

class VoiceVideoEngine;

namespace hx {

struct tContext {
  tCriticalSection initLock;  // HX_Init and HX_Exit, taken before lock
  tCriticalSection lock;      // recursive
  VoiceVideoEngine* engine = nullptr;
  bool srtpReady = false;
  std::atomic<uint32_t> logLevel{0};
};

// The calling thread's context: the one selected, else the process's.
tContext& Current();
tContext& Process();

class tContextScope {
 public:
  explicit tContextScope(tContext* context);
  ~tContextScope();
  tContextScope(const tContextScope&) = delete;
  tContextScope& operator=(const tContextScope&) = delete;

 private:
  tContext* m_previous;
};

}  // namespace hx
