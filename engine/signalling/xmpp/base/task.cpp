#include "engine/signalling/xmpp/base/task.h"

#include <atomic>
#include <vector>

#include "engine/signalling/xmpp/base/task_runner.h"

namespace xbase {
namespace {
std::atomic<int32_t> g_next_task_id{0};  // tasks are made on several engines' threads
}  // namespace

// The root task is the runner; TaskRunner's constructor points runner_ at itself.
Task::Task(Task* parent)
    : parent_(parent), runner_(parent ? parent->runner_ : nullptr), unique_id_(g_next_task_id++) {
  if (parent_) parent_->AddChild(this);
}

Task::~Task() {
  // A task deleted without having been stopped leaves its parent's set.
  if (parent_ && !done_) parent_->children_.erase(this);
}

Task* Task::GetParent(int code) { return parent_ ? parent_->GetParent(code) : nullptr; }

void Task::Start() {
  if (state_ != STATE_INIT) return;
  start_time_ = CurrentTime();
  runner_->StartTask(this);
}

void Task::Step() {
  if (done_) {
    blocked_ = true;
    return;
  }
  if (error_) {
    state_ = STATE_ERROR;
    blocked_ = true;
    done_ = true;
    Stop();
    return;
  }
  busy_ = true;
  int next = Process(state_);
  busy_ = false;
  if (aborted_) {
    blocked_ = true;
    done_ = true;
    error_ = true;
    Stop();
    return;
  }
  if (next == STATE_BLOCKED) {
    blocked_ = true;
    if (done_) Stop();
    return;
  }
  state_ = next;
  blocked_ = false;
  ResetTimeout();
  if (state_ == STATE_ERROR) {
    done_ = true;
    error_ = true;
  } else if (state_ == STATE_DONE) {
    done_ = true;
  }
  if (done_) {
    Stop();
    blocked_ = true;
  }
}

void Task::Wake() {
  if (done_ || !blocked_) return;
  blocked_ = false;
  runner_->WakeTasks();
}

void Task::Error() {
  if (error_ || done_) return;
  error_ = true;
  if (blocked_) {
    blocked_ = false;
    runner_->WakeTasks();
  }
}

void Task::AbortTask() {
  if (aborted_ || done_) return;
  aborted_ = true;
  if (busy_) return;
  blocked_ = true;
  done_ = true;
  error_ = true;
  Stop();
}

void Task::Abort(bool) { AbortTask(); }

int Task::Process(int state) {
  if (TimedOut()) {
    timeout_time_ = 0;
    runner_->UpdateTaskTimeout(this);
    int next = OnTimeout();
    SignalTimedOut();
    return next;
  }
  switch (state) {
    case STATE_INIT: return STATE_START;
    case STATE_START: return ProcessStart();
    case STATE_DONE:
    case STATE_ERROR: return STATE_BLOCKED;
    case STATE_RESPONSE: return ProcessResponse();
    default: return STATE_ERROR;
  }
}

void Task::Stop() {
  AbortAllChildren();
  if (parent_) parent_->OnChildStopped(this);
}

void Task::OnChildStopped(Task* child) {
  if (child->state_ == STATE_ERROR) child_error_ = true;
  children_.erase(child);
}

void Task::AbortAllChildren() {
  std::vector<Task*> copy(children_.begin(), children_.end());
  for (Task* child : copy) {
    if (!child->aborted_ && !child->done_) child->AbortTask();
  }
}

bool Task::AllChildrenDone() const {
  for (Task* child : children_)
    if (!child->done_) return false;
  return true;
}

void Task::set_timeout_seconds(int count) {
  timeout_seconds_ = count;
  ResetTimeout();
}

void Task::SuspendTimeout() {
  if (timeout_suspended_) return;
  timeout_suspended_ = true;
  ResetTimeout();
}

void Task::ResumeTimeout() {
  if (!timeout_suspended_) return;
  timeout_suspended_ = false;
  ResetTimeout();
}

void Task::ResetTimeout() {
  if (state_ != STATE_INIT && state_ != STATE_DONE && state_ != STATE_ERROR && timeout_seconds_ != 0 &&
      !timeout_suspended_) {
    // The count is in seconds of the runner's own clock.
    timeout_time_ = CurrentTime() + static_cast<int64_t>(timeout_seconds_) * runner_->TicksPerSecond();
  } else {
    timeout_time_ = 0;
  }
  runner_->UpdateTaskTimeout(this);
}

void Task::ClearTimeout() {
  timeout_time_ = 0;
  runner_->UpdateTaskTimeout(this);
}

bool Task::TimedOut() const {
  return timeout_seconds_ != 0 && timeout_time_ != 0 && CurrentTime() > timeout_time_;
}

int64_t Task::CurrentTime() const { return runner_->CurrentTime(); }
int64_t Task::ElapsedTime() const { return CurrentTime() - start_time_; }

std::string Task::GetStateName(int state) const {
  switch (state) {
    case STATE_BLOCKED: return "BLOCKED";
    case STATE_INIT: return "INIT";
    case STATE_START: return "START";
    case STATE_DONE: return "DONE";
    case STATE_ERROR: return "ERROR";
    case STATE_RESPONSE: return "RESPONSE";
    default: return "??";
  }
}

}  // namespace xbase
