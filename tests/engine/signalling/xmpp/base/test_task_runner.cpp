/*
 * Drives the task runner by hand, with a clock the tests set and tasks whose only step is a
 * lambda. WakeTasks merely counts, so a test has to call RunTasks itself to move its tasks on.
 * Scripted tasks write their name to a shared log when the step runs and "~name" when they are
 * destroyed, and the tests compare that log. Tasks are made with new and deleted by the runner
 * once they end, so a test must not touch a finished one.
 */
#include "engine/signalling/xmpp/base/task_runner.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using xbase::Task;

namespace {

class Runner : public xbase::TaskRunner {
 public:
  void WakeTasks() override { ++wakes; }
  int64_t CurrentTime() override { return now; }
  int wakes = 0;
  int64_t now = 1000;
};

// Set to the current fixture's log in SetUp; a Scripted task may run or be destroyed only while
// that fixture exists.
std::vector<std::string>* g_log;

class Scripted : public Task {
 public:
  Scripted(Task* parent, std::string name, std::function<int(Scripted*)> body)
      : Task(parent), name_(std::move(name)), body_(std::move(body)) {}
  ~Scripted() override { g_log->push_back("~" + name_); }
  using Task::set_timeout_seconds;

 protected:
  int ProcessStart() override {
    g_log->push_back(name_);
    // The lambda's result is the next state: STATE_START runs this step again, STATE_BLOCKED parks
    // the task, STATE_DONE ends it.
    return body_(this);
  }

 private:
  std::string name_;
  std::function<int(Scripted*)> body_;
};

class TaskRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override { g_log = &log; }
  // Declared before the runner and so destroyed after it: a task that goes away with the runner
  // can still write here.
  std::vector<std::string> log;
  Runner runner;
};

}  // namespace

TEST_F(TaskRunnerTest, EarlierTasksRunUntilTheyBlockAndDoneTasksAreDeleted) {
  int first_runs = 0;
  // The counter gives 1 and 2 (START again), then 3 (DONE), hence three "a" lines before "~a".
  auto* a = new Scripted(&runner, "a", [&](Scripted*) { return ++first_runs < 3 ? Task::STATE_START : Task::STATE_DONE; });
  auto* b = new Scripted(&runner, "b", [](Scripted*) { return Task::STATE_BLOCKED; });
  b->Start();
  a->Start();
  runner.RunTasks();
  EXPECT_EQ((std::vector<std::string>{"b", "a", "a", "a", "~a"}), log);
  log.clear();
  runner.RunTasks();  // nothing ready: one pass
  EXPECT_TRUE(log.empty());
  b->Start();  // not INIT any more: nothing
  runner.RunTasks();
  EXPECT_TRUE(log.empty());
}

TEST_F(TaskRunnerTest, NestedRunReturnsAtOnce) {
  auto* a = new Scripted(&runner, "a", [&](Scripted*) {
    // With b already started, a nested run that did work would log "b" before "~a".
    runner.RunTasks();
    return Task::STATE_DONE;
  });
  auto* b = new Scripted(&runner, "b", [](Scripted*) { return Task::STATE_DONE; });
  a->Start();
  b->Start();
  runner.RunTasks();
  EXPECT_EQ((std::vector<std::string>{"a", "~a", "b", "~b"}), log);
}

TEST_F(TaskRunnerTest, ErrorWakesABlockedTaskWhichEndsWithoutProcessing) {
  auto* parent = new Scripted(&runner, "p", [](Scripted*) { return Task::STATE_BLOCKED; });
  auto* child = new Scripted(parent, "c", [](Scripted*) { return Task::STATE_BLOCKED; });
  parent->Start();
  child->Start();
  runner.RunTasks();
  log.clear();
  int wakes = runner.wakes;
  child->Error();
  EXPECT_EQ(wakes + 1, runner.wakes);
  runner.RunTasks();
  // No second "c": the step did not run again. The parent still knows of the error after the child
  // is gone.
  EXPECT_EQ((std::vector<std::string>{"~c"}), log);
  EXPECT_TRUE(parent->AnyChildError());
}

TEST_F(TaskRunnerTest, StoppingAParentAbortsChildrenAndGrandchildren) {
  auto* parent = new Scripted(&runner, "p", [](Scripted*) { return Task::STATE_DONE; });
  auto* child = new Scripted(parent, "c", [](Scripted*) { return Task::STATE_BLOCKED; });
  auto* grandchild = new Scripted(child, "g", [](Scripted*) { return Task::STATE_BLOCKED; });
  child->Start();
  grandchild->Start();
  runner.RunTasks();
  // Started only now, so both descendants are already blocked when the parent's single step ends
  // it.
  parent->Start();
  log.clear();
  runner.RunTasks();
  EXPECT_EQ("p", log.front());
  EXPECT_EQ(4u, log.size());  // p, then all three deleted without another step
}

TEST_F(TaskRunnerTest, TimeoutCountsSecondsOfTheRunnersClock) {
  auto* t = new Scripted(&runner, "t", [](Scripted*) { return Task::STATE_BLOCKED; });
  int timed_out = 0;
  struct Slot : sigs::has_slots {
    int* n;
    void Fire() { ++*n; }
  } slot;
  slot.n = &timed_out;
  t->SignalTimedOut.connect(&slot, &Slot::Fire);
  t->Start();
  t->set_timeout_seconds(150);
  runner.RunTasks();  // START -> blocked; the deadline is reset for START
  // The clock stands at 1000 ms, so the deadline is 151000; at exactly 151000 nothing fires, at
  // 151001 it does.
  EXPECT_EQ(runner.now + 150 * 1000, t->timeout_time());
  EXPECT_EQ(t, runner.next_timeout_task());
  runner.now += 150 * 1000;  // not past the deadline yet
  runner.PollTasks();
  runner.RunTasks();
  EXPECT_EQ(0, timed_out);
  runner.now += 1;
  runner.PollTasks();
  runner.RunTasks();
  EXPECT_EQ(1, timed_out);
  EXPECT_EQ(nullptr, runner.next_timeout_task());
  // The timeout also ended and deleted the task, so t is no longer valid here.
  EXPECT_EQ("~t", log.back());
}

TEST_F(TaskRunnerTest, NextTimeoutIsTheEarliestDeadline) {
  auto* a = new Scripted(&runner, "a", [](Scripted*) { return Task::STATE_BLOCKED; });
  auto* b = new Scripted(&runner, "b", [](Scripted*) { return Task::STATE_BLOCKED; });
  a->Start();
  b->Start();
  runner.RunTasks();
  // Set after the run, with the clock at 1000: a is due at 11000, b at 6000.
  a->set_timeout_seconds(10);
  b->set_timeout_seconds(5);
  EXPECT_EQ(b, runner.next_timeout_task());
  b->ClearTimeout();
  EXPECT_EQ(a, runner.next_timeout_task());
  a->SuspendTimeout();
  EXPECT_EQ(nullptr, runner.next_timeout_task());
  a->ResumeTimeout();
  EXPECT_EQ(a, runner.next_timeout_task());
  EXPECT_EQ("START", a->GetStateName(Task::STATE_START));
  EXPECT_EQ("??", a->GetStateName(42));
}
