#pragma once

// Base of the engine's worker threads: Start() runs ThreadProc() on a new
// thread of priority class 2; the running flag is set before the thread is
// made and cleared when ThreadProc() returns.

#include "engine/base/system/system_layer.h"

// Marks the calling thread as real-time (audio paths): code that would
// otherwise wait for another thread drops its work there instead.
void Thread_SetRealTime(bool realTime);
bool Thread_IsRealTime();

class tThread {
 public:
  tThread();
  virtual ~tThread();
  virtual unsigned int ThreadProc() = 0;

  // Starts the thread; false when it cannot be made (the handle stays empty).
  bool StartThread(uint32_t priorityClass = THREAD_PRIORITY_NORMAL);
  // Joins and forgets the thread; nothing when none was started.
  void WaitThread();
  // Forgets a thread handle left from an earlier run (it must have ended).
  void CloseThread();

  bool HasThread() const { return m_hasThread; }
  bool IsThreadRunning() const;

  tThread(const tThread&) = delete;
  tThread& operator=(const tThread&) = delete;

 protected:
  Thread_Handle m_thread;
  Thread_Id m_threadId;
  bool m_hasThread;
  volatile int32_t m_running;

 private:
  static void* Thread_Trampoline(void* self);
};
