#pragma once

// Waits that must not run under a caller's lock. A thread inside a
// tOutsideLocksScope (the C interface holds its lock inside one) hands them
// over and they run when its outermost scope ends, after the lock is given
// back; elsewhere they run at once. A render closed inside a C call waits
// there for its running callback, which may itself be waiting for the lock.

#include <functional>

class tOutsideLocksScope {
 public:
  tOutsideLocksScope();
  ~tOutsideLocksScope();
  tOutsideLocksScope(const tOutsideLocksScope&) = delete;
  tOutsideLocksScope& operator=(const tOutsideLocksScope&) = delete;
};

// In order of hand-over; work handed over while the queue runs runs too.
void RunOutsideLocks(std::function<void()> work);
