#pragma once

// Procedures that must run on the application's main thread at a fixed
// interval (the engine's timers: device and capture work). Two forms: the
// client installs one that queues to its Qt main loop; without one, a plain
// pump thread "HX:MT" stands in (tests, the engine alone).

#include <stdint.h>

#include <memory>

#include "engine/base/export.h"

class tiMainLoopTimer {
 public:
  typedef void (*tProc)(void* user);
  // Runs proc(user) every intervalMs on the main thread from now on; 0 when
  // it could not be installed.
  virtual uint64_t Install(tProc proc, void* user, uint32_t intervalMs) = 0;
  // After it returns the procedure is not running and will not run again;
  // called from inside the procedure it only stops later runs.
  virtual void Remove(uint64_t token) = 0;
  // Whether the calling thread is the one the procedures run on.
  virtual bool IsMainThread() = 0;

 protected:
  virtual ~tiMainLoopTimer() = default;
};

// The form in force: the one installed, else the process's pump thread.
tiMainLoopTimer* MainLoopTimer_Get();
// Installs a form (null: back to the pump); answers the previous one. Timers
// already installed stay with the form that took them.
tiMainLoopTimer* MainLoopTimer_Set(tiMainLoopTimer* timer);

// MainLoopTimer_Set of the engine library: a program sets the form the
// engine inside liblinkcore.so uses through this (the library keeps its own
// copy of the setting). The form must last as long as the engine runs.
extern "C" LC_EXPORT tiMainLoopTimer* HX_SetMainLoopTimer(tiMainLoopTimer* timer);

// A thread of its own that runs the procedures; started with the first one
// and ended with the last. An Install while it is ending keeps it instead of
// starting a second, so one thread at a time is the main thread.
class tPumpMainLoopTimer : public tiMainLoopTimer {
 public:
  tPumpMainLoopTimer();
  ~tPumpMainLoopTimer() override;
  uint64_t Install(tProc proc, void* user, uint32_t intervalMs) override;
  void Remove(uint64_t token) override;
  bool IsMainThread() override;
  // Whether a pump thread takes procedures (false once the last is removed).
  bool IsRunning();

  tPumpMainLoopTimer(const tPumpMainLoopTimer&) = delete;
  tPumpMainLoopTimer& operator=(const tPumpMainLoopTimer&) = delete;

 private:
  struct tImpl;
  std::shared_ptr<tImpl> m;  // shared with the pump thread, which may outlive this
};
