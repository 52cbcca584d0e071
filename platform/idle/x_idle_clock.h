#pragma once
// The X server's idle time, through its screen-saver extension, on a
// connection of our own.

#include <memory>
#include <string>

#include "platform/idle/idle_clock.h"

class XIdleClock : public IdleClock {
 public:
  // `display` empty: $DISPLAY.
  explicit XIdleClock(const std::string& display = std::string());
  ~XIdleClock() override;
  // False without a display or without the extension; idleMs() is then -1.
  bool available() const { return display_ != nullptr; }
  int64_t idleMs() override;

 private:
  struct _XDisplay* display_ = nullptr;
  void* info_ = nullptr;
};

// The X clock when it works, null otherwise.
std::unique_ptr<IdleClock> makeSystemIdleClock();
