#pragma once
// An idle clock the test moves by hand.

#include "platform/idle/idle_clock.h"

class FakeIdleClock : public IdleClock {
 public:
  int64_t idleMs() override { return idle_; }
  void setIdleMs(int64_t ms) { idle_ = ms; }
  // Input from the user: the clock starts again at 0.
  void touch() { idle_ = 0; }
  void advance(int64_t ms) { idle_ += ms; }

 private:
  int64_t idle_ = 0;
};
