#pragma once

// Lock object over a recursive critical section of the system layer.

#include "engine/base/system/system_layer.h"

class tCriticalSection {
 public:
  tCriticalSection();
  virtual ~tCriticalSection();
  virtual int Lock();
  virtual int TryLock();
  virtual int Unlock();

  // False when the platform refused the mutex; Lock/Unlock then do nothing.
  bool IsValid() const { return m_handle != nullptr; }

  tCriticalSection(const tCriticalSection&) = delete;
  tCriticalSection& operator=(const tCriticalSection&) = delete;

 private:
  CriticalSection_Handle m_handle;
};

// Holds a lock for the life of a scope; a null lock is accepted.
class tAutoLock {
 public:
  explicit tAutoLock(tCriticalSection* lock) : m_lock(lock) {
    if (m_lock) m_lock->Lock();
  }
  explicit tAutoLock(tCriticalSection& lock) : tAutoLock(&lock) {}
  ~tAutoLock() {
    if (m_lock) m_lock->Unlock();
  }
  tAutoLock(const tAutoLock&) = delete;
  tAutoLock& operator=(const tAutoLock&) = delete;

 private:
  tCriticalSection* m_lock;
};
