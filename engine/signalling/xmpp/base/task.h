/*
 * A subclass puts its work in ProcessStart and, if it needs one, ProcessResponse. TaskRunner calls
 * Step on a task that is not blocked and deletes it once IsDone() is true, so a pointer to a task
 * is good only until then. A task with a deadline is also tracked by the runner, which wakes it
 * when TimedOut() holds.
 */
#pragma once

// Cooperative tasks arranged in a tree under one task runner.

#include <cstdint>
#include <set>
#include <string>

#include "engine/signalling/xmpp/base/sigs.h"

namespace xbase {

class TaskRunner;

class Task {
 public:
  enum {
    STATE_BLOCKED = -1,
    STATE_INIT = 0,
    STATE_START = 1,
    STATE_DONE = 2,
    STATE_ERROR = 3,
    STATE_RESPONSE = 4,
    STATE_NEXT = 5,
  };

  explicit Task(Task* parent);
  virtual ~Task();

  sigs::signal0 SignalTimedOut;

  int32_t unique_id() const { return unique_id_; }
  int GetState() const { return state_; }
  bool IsDone() const { return done_; }
  bool IsBlocked() const { return blocked_; }
  bool IsAborted() const { return aborted_; }
  bool HasError() const { return error_; }
  Task* parent() const { return parent_; }
  TaskRunner* GetRunner() const { return runner_; }
  virtual Task* GetParent(int code);

  void Start();
  void Step();
  void Wake();
  void Error();
  void Abort(bool nowake = false);

  bool AllChildrenDone() const;
  bool AnyChildError() const { return child_error_; }

  void set_timeout_seconds(int count);
  int timeout_seconds() const { return timeout_seconds_; }
  void SuspendTimeout();
  void ResumeTimeout();
  void ClearTimeout();
  bool TimedOut() const;
  int64_t timeout_time() const { return timeout_time_; }

  int64_t CurrentTime() const;
  int64_t ElapsedTime() const;

  virtual std::string GetStateName(int state) const;

 protected:
  virtual int Process(int state);
  virtual void Stop();
  virtual int ProcessStart() = 0;
  // A subclass that doesn't override this counts as finished when it gets here.
  virtual int ProcessResponse() { return STATE_DONE; }
  virtual int OnTimeout() { return STATE_DONE; }

  void AbortAllChildren();
  void ResetTimeout();

 private:
  // TaskRunner's constructor sets runner_ directly.
  friend class TaskRunner;
  void AddChild(Task* child) { children_.insert(child); }
  void OnChildStopped(Task* child);
  void AbortTask();

  int state_ = STATE_INIT;
  Task* parent_;
  TaskRunner* runner_;
  bool blocked_ = false;
  bool done_ = false;
  bool aborted_ = false;
  bool busy_ = false;
  bool error_ = false;
  bool child_error_ = false;
  int64_t start_time_ = 0;
  // 0 means no deadline, and the runner then leaves the task out of its search for the earliest
  // one.
  int64_t timeout_time_ = 0;
  int timeout_seconds_ = 0;
  bool timeout_suspended_ = false;
  // The runner compares tasks by this id when it excludes or forgets one.
  int32_t unique_id_;
  // Plain pointers: destroying the set deletes no child.
  std::set<Task*> children_;
};

}  // namespace xbase
