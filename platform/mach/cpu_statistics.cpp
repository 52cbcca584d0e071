#include "platform/mach/cpu_statistics.h"

#include <stdio.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace {

class tSystemCpuStatistics : public tiCpuStatistics {
 public:
  uint32_t GetCpuCount() override {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? uint32_t(n) : 0;
  }
  uint64_t GetProcessTimeUs() override {
    struct rusage ru;
    if (getrusage(RUSAGE_SELF, &ru) != 0) return 0;
    return uint64_t(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000u + uint64_t(ru.ru_utime.tv_usec) +
           uint64_t(ru.ru_stime.tv_usec);
  }
  uint64_t GetThreadTimeUs() override {
    struct timespec ts;
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0;
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
  }
  bool GetHostTicks(uint64_t* idle, uint64_t* total) override {
    FILE* f = fopen("/proc/stat", "r");
    if (!f) return false;
    unsigned long long user = 0, nice = 0, system = 0, idl = 0;
    int got = fscanf(f, "cpu %llu %llu %llu %llu", &user, &nice, &system, &idl);
    fclose(f);
    if (got != 4) return false;
    *idle = idl;
    *total = user + nice + system + idl;
    return true;
  }
};

}  // namespace

tiCpuStatistics* CpuStatistics_System() {
  static tSystemCpuStatistics system;
  return &system;
}
