#pragma once

// CPU seconds of this process's threads and the times each was put on a
// core: the scheduler's run time in ns (clock ticks would round each to
// 10 ms), per thread or summed by thread name.

#include <dirent.h>

#include <fstream>
#include <map>
#include <string>

struct tThreadUse {
  double seconds = 0, runs = 0;
};

// Each thread by its id, with its name.
struct tThreadSample {
  std::string name;
  tThreadUse use;
};
inline std::map<std::string, tThreadSample> EachThreadCpu() {
  std::map<std::string, tThreadSample> out;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const std::string dir = std::string("/proc/self/task/") + e->d_name;
      std::ifstream comm(dir + "/comm"), stat(dir + "/schedstat");
      std::string name;
      double ns = 0, waitNs = 0, runs = 0;
      if (!std::getline(comm, name) || !(stat >> ns >> waitNs >> runs)) continue;
      out[e->d_name] = {name, {ns * 1e-9, runs}};
    }
    closedir(d);
  }
  return out;
}

inline std::map<std::string, tThreadUse> ThreadCpu() {
  std::map<std::string, tThreadUse> out;
  for (const auto& [tid, t] : EachThreadCpu()) {
    out[t.name].seconds += t.use.seconds;
    out[t.name].runs += t.use.runs;
  }
  return out;
}
