/*
 * Queues tasks in a list stamped with a virtual due time and a sequence number, and runs them on
 * the caller's thread. RunOne picks and runs one entry; RunUntilIdle, Advance and
 * DoThreadLoopOneStep all go through it. Start, Stop and Release change nothing here: only the
 * constructor's flag makes AddTask refuse.
 */
#pragma once

// A task manager for tests: tasks run only when the test pumps it, in due
// order, on the test's thread. Time is virtual and moves only by Advance().
// Built refusing, it turns every task away, as a stopped manager does.

#include <algorithm>
#include <cstdint>
#include <list>

#include "engine/base/task_manager.h"

namespace Norvan {

class FakeTaskManager : public Norvan::tiTaskManager {
 public:
  struct Entry {
    uint64_t due;
    uint64_t seq;
    Norvan::tiTask* task;
    bool owned;
  };

  explicit FakeTaskManager(bool refuse = false) : refuse_(refuse) {}
  ~FakeTaskManager() override {
    // Tasks still queued are dropped without being run.
    for (auto& e : entries_)
      if (e.owned) delete e.task;
  }

  bool Release() override { return true; }
  int AddTask(Norvan::tiTask* task, unsigned ms, bool own) override {
    if (!task) return Norvan::eTaskInvalid;
    if (refuse_) {
      // Ownership passes even on refusal, so the caller must not touch an owned task afterwards.
      if (own) delete task;
      return Norvan::eTaskNothingDone;
    }
    entries_.push_back({now_ + ms, seq_++, task, own});
    ++added_;
    return Norvan::eTaskOk;
  }
  int RemoveTask(Norvan::tiTask* task) override {
    bool found = false;
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->task == task) {
        // A task may be queued several times; all its entries go, but the delete happens at the
        // first match at most.
        if (it->owned && !found) delete it->task;
        found = true;
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
    return found ? Norvan::eTaskOk : Norvan::eTaskNothingDone;
  }
  int RemoveTasksByOwner(void*) override { return Norvan::eTaskNothingDone; }
  int CheckTask(Norvan::tiTask* task) override {
    for (auto& e : entries_)
      if (e.task == task) return 0;
    return 2;
  }
  int SetupSocketHandling(Norvan::tiPolledSocket*, int) override { return 0; }
  int DetachSocket(Norvan::tiPolledSocket*) override { return 0; }
  int Start() override { return 0; }
  int Stop() override { return 0; }
  int DoThreadLoopOneStep(unsigned) override { return RunOne() ? 0 : 1; }
  unsigned TimeToNextTaskInMilliseconds() override { return entries_.empty() ? Norvan::kTaskNoLimit : 0; }
  bool IsCurrentThread() override { return true; }
  bool IsStopped() override { return false; }
  int AddTaskWithCheck(Norvan::tiTask* task, unsigned ms, bool own) override {
    // A task already queued is left alone and not deleted, whatever own says, because its entry
    // still points to it.
    if (CheckTask(task) == 0) return Norvan::eTaskNothingDone;
    return AddTask(task, ms, own);
  }

  // Runs the first due task; false when none is due.
  bool RunOne() {
    auto best = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->due > now_) continue;
      // Equal due times run in the order they were added, by seq.
      if (best == entries_.end() || it->due < best->due || (it->due == best->due && it->seq < best->seq)) best = it;
    }
    if (best == entries_.end()) return false;
    Entry e = *best;
    // The entry leaves the list before OnTask, so the task can add or remove entries freely and
    // CheckTask no longer finds it.
    entries_.erase(best);
    e.task->OnTask();
    if (e.owned) delete e.task;
    ++runs_;
    return true;
  }
  // The limit ends a run in which tasks keep requeueing themselves with no delay.
  int RunUntilIdle(int limit = 100000) {
    int n = 0;
    while (n < limit && RunOne()) ++n;
    return n;
  }
  void Advance(uint64_t ms) {
    // Time jumps in one step before anything runs. After Advance(100) from 0, a task due at 10
    // that adds another with delay 50 makes it due at 150, not 60.
    now_ += ms;
    RunUntilIdle();
  }
  size_t pending() const { return entries_.size(); }
  int runs() const { return runs_; }
  int added() const { return added_; }

 private:
  bool refuse_;
  std::list<Entry> entries_;
  uint64_t now_ = 0;
  uint64_t seq_ = 0;
  int runs_ = 0;
  int added_ = 0;
};

}  // namespace Norvan
