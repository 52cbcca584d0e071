#include "engine/base/tasks/thread_base.h"

namespace {
thread_local bool t_realTime = false;
}  // namespace

void Thread_SetRealTime(bool realTime) { t_realTime = realTime; }

bool Thread_IsRealTime() { return t_realTime; }

tThread::tThread() : m_thread(0), m_threadId(0), m_hasThread(false), m_running(0) {}

tThread::~tThread() {
  // A derived class stops its thread in its own destructor; one still
  // running here would call a destroyed ThreadProc, so wait for it.
  WaitThread();
}

void* tThread::Thread_Trampoline(void* self) {
  tThread* thread = static_cast<tThread*>(self);
  thread->ThreadProc();
  __atomic_store_n(&thread->m_running, 0, __ATOMIC_RELEASE);
  return nullptr;
}

bool tThread::StartThread(uint32_t priorityClass) {
  CloseThread();
  __atomic_store_n(&m_running, 1, __ATOMIC_RELEASE);
  if (!Thread_Create(&tThread::Thread_Trampoline, this, priorityClass, &m_thread, &m_threadId)) {
    __atomic_store_n(&m_running, 0, __ATOMIC_RELEASE);
    m_hasThread = false;
    return false;
  }
  m_hasThread = true;
  return true;
}

void tThread::WaitThread() {
  if (!m_hasThread) return;
  Thread_Wait(m_thread);
  m_hasThread = false;
  m_thread = 0;
  m_threadId = 0;
}

void tThread::CloseThread() { WaitThread(); }

bool tThread::IsThreadRunning() const {
  return m_hasThread && __atomic_load_n(&m_running, __ATOMIC_ACQUIRE) != 0;
}
