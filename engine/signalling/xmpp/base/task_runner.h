#pragma once

// Root of a task tree: steps ready tasks one at a time and deletes finished ones.

#include <cstdint>
#include <vector>

#include "engine/signalling/xmpp/base/critical_section.h"
#include "engine/signalling/xmpp/base/sigs.h"
#include "engine/signalling/xmpp/base/task.h"

namespace xbase {

class TaskRunner : public Task, public sigs::has_slots {
 public:
  TaskRunner();
  ~TaskRunner() override;

  virtual void WakeTasks() = 0;
  virtual int64_t CurrentTime() = 0;
  // Units of CurrentTime() per second; task time-outs are counted in seconds.
  virtual int64_t TicksPerSecond() const { return 1000; }

  void StartTask(Task* task);
  void RunTasks();
  void PollTasks();
  void UpdateTaskTimeout(Task* task);

  Task* next_timeout_task() const { return next_timeout_task_; }
  // Deadline of the earliest task time-out, 0 when none.
  int64_t next_task_timeout() const;

 protected:
  int ProcessStart() override { return STATE_BLOCKED; }

 private:
  void RecalcNextTimeout(Task* exclude);

  std::vector<Task*> tasks_;
  Task* next_timeout_task_ = nullptr;
  bool tasks_running_ = false;
  mutable CriticalSection lock_;
};

}  // namespace xbase
