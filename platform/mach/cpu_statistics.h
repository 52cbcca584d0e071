#pragma once

// Host, task and thread CPU figures as the load controller reads them.

#include <stdint.h>

class tiCpuStatistics {
 public:
  virtual ~tiCpuStatistics() {}
  // Available CPUs; 0 when unknown.
  virtual uint32_t GetCpuCount() = 0;
  // User plus system time of the whole process (ended and live threads), us.
  virtual uint64_t GetProcessTimeUs() = 0;
  // User plus system time of the calling thread, us.
  virtual uint64_t GetThreadTimeUs() = 0;
  // Host CPU ticks: idle and the sum of user, system, idle and nice.
  virtual bool GetHostTicks(uint64_t* idle, uint64_t* total) = 0;
};

// The machine's own figures: sysconf, getrusage, CLOCK_THREAD_CPUTIME_ID and
// the first line of /proc/stat.
tiCpuStatistics* CpuStatistics_System();

// Figures a test sets by hand.
class tVirtualCpuStatistics : public tiCpuStatistics {
 public:
  uint32_t GetCpuCount() override { return cpus; }
  uint64_t GetProcessTimeUs() override { return processUs; }
  uint64_t GetThreadTimeUs() override { return threadUs; }
  bool GetHostTicks(uint64_t* i, uint64_t* t) override {
    *i = idle;
    *t = total;
    return true;
  }
  uint32_t cpus = 1;
  uint64_t processUs = 0, threadUs = 0, idle = 0, total = 0;
};
