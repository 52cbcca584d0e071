/*
 * Tasks enter through StartTask, which asks for a wake-up, and RunTasks then steps the first
 * unblocked one until none is left. PollTasks handles only the task with the earliest deadline.
 * lock_ guards the list and that pointer, and Step runs outside it. StartTask holds lock_ while
 * UpdateTaskTimeout takes it again, so it must allow re-entry.
 */
#include "engine/signalling/xmpp/base/task_runner.h"

#include <algorithm>

namespace xbase {

// The root has no parent to take a runner from, so it is its own.
TaskRunner::TaskRunner() : Task(nullptr) { runner_ = this; }

TaskRunner::~TaskRunner() {
  AbortAllChildren();
  RunTasks();
}

void TaskRunner::StartTask(Task* task) {
  CritScope lock(&lock_);
  tasks_.push_back(task);
  UpdateTaskTimeout(task);
  WakeTasks();
}

void TaskRunner::RunTasks() {
  // A call made from inside a Step returns here, and the outer loop picks up what became ready.
  if (tasks_running_) return;
  tasks_running_ = true;
  bool stepped;
  do {
    stepped = false;
    Task* ready = nullptr;
    {
      CritScope lock(&lock_);
      for (Task* t : tasks_) {
        if (t && !t->IsBlocked()) {
          ready = t;
          break;
        }
      }
    }
    if (ready) {
      ready->Step();
      stepped = true;
    }
    CritScope lock(&lock_);
    bool recalc = false;
    for (size_t i = 0; i < tasks_.size(); ++i) {
      Task* t = tasks_[i];
      if (!t || !t->IsDone()) continue;
      // Forget the task before it is deleted, or the pointer would dangle.
      if (next_timeout_task_ && next_timeout_task_->unique_id() == t->unique_id()) {
        next_timeout_task_ = nullptr;
        recalc = true;
      }
      // The slot is emptied, not erased, so the indexes hold during the sweep.
      tasks_[i] = nullptr;
      delete t;
    }
    tasks_.erase(std::remove(tasks_.begin(), tasks_.end(), nullptr), tasks_.end());
    if (recalc) RecalcNextTimeout(nullptr);
  } while (stepped);
  tasks_running_ = false;
}

void TaskRunner::PollTasks() {
  Task* t = nullptr;
  {
    CritScope lock(&lock_);
    t = next_timeout_task_;
  }
  if (t && t->TimedOut()) {
    t->Wake();
    WakeTasks();
  }
}

void TaskRunner::UpdateTaskTimeout(Task* task) {
  CritScope lock(&lock_);
  if (task->timeout_time() != 0) {
    // On equal deadlines the task updated last wins.
    if (!next_timeout_task_ || task->timeout_time() <= next_timeout_task_->timeout_time())
      next_timeout_task_ = task;
  } else if (next_timeout_task_ && next_timeout_task_->unique_id() == task->unique_id()) {
    RecalcNextTimeout(task);
  }
}

void TaskRunner::RecalcNextTimeout(Task* exclude) {
  CritScope lock(&lock_);
  next_timeout_task_ = nullptr;
  int64_t best = 0;
  for (Task* t : tasks_) {
    if (!t || t->IsDone() || t->timeout_time() <= 0) continue;
    if (exclude && t->unique_id() == exclude->unique_id()) continue;
    if (!next_timeout_task_ || t->timeout_time() <= best) {
      next_timeout_task_ = t;
      best = t->timeout_time();
    }
  }
}

int64_t TaskRunner::next_task_timeout() const {
  CritScope lock(&lock_);
  return next_timeout_task_ ? next_timeout_task_->timeout_time() : 0;
}

}  // namespace xbase
