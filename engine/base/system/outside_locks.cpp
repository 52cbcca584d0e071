/*
 * Queues work per thread while a scope is open and drains it, oldest first, once the depth is back
 * at zero.
 */
#include "engine/base/system/outside_locks.h"

#include <deque>
#include <utility>

namespace {
thread_local int t_depth = 0;
thread_local std::deque<std::function<void()>>* t_queue = nullptr;
}  // namespace

tOutsideLocksScope::tOutsideLocksScope() { ++t_depth; }

tOutsideLocksScope::~tOutsideLocksScope() {
  if (--t_depth > 0 || !t_queue) return;
  std::deque<std::function<void()>>* queue = t_queue;
  // Cleared first, so that work opening a scope of its own starts a new queue instead of deleting
  // this one.
  t_queue = nullptr;
  for (; !queue->empty(); queue->pop_front()) {
    std::function<void()> work = std::move(queue->front());
    work();
  }
  delete queue;
}

void RunOutsideLocks(std::function<void()> work) {
  if (t_depth == 0) {
    work();
    return;
  }
  if (!t_queue) t_queue = new std::deque<std::function<void()>>;
  t_queue->push_back(std::move(work));
}
