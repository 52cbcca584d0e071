#pragma once

// The threads of this process, from /proc: their names and their number.

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/shell_output.h"

// Calls `each` with the id of every thread; false when /proc cannot be read.
template <class F>
bool ForEachThreadOfThisProcess(F each) {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return false;
  while (struct dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') each(std::string(entry->d_name));
  }
  closedir(dir);
  return true;
}

inline int ThreadCount() {
  int n = 0;
  ForEachThreadOfThisProcess([&](const std::string&) { ++n; });
  return n;
}

// The name of thread `id`; false when it has none (or has ended).
inline bool ThreadName(const std::string& id, std::string* name) {
  std::ifstream comm("/proc/self/task/" + id + "/comm");
  return static_cast<bool>(std::getline(comm, *name));
}

inline std::vector<std::string> ThreadNamesOfThisProcess() {
  std::vector<std::string> names;
  ForEachThreadOfThisProcess([&](const std::string& id) {
    std::string name;
    if (ThreadName(id, &name)) names.push_back(name);
  });
  return names;
}

inline bool ThreadNamed(const std::string& name) {
  for (const std::string& n : ThreadNamesOfThisProcess()) {
    if (n == name) return true;
  }
  return false;
}

// How many threads carry `name`; -1 when /proc cannot be read.
inline int ThreadsNamed(const std::string& name) {
  int count = 0;
  const bool read = ForEachThreadOfThisProcess([&](const std::string& id) {
    std::string n;
    if (ThreadName(id, &n) && n == name) ++count;
  });
  return read ? count : -1;
}

// Every thread's stack, from gdb attached to this process: what a thread
// left behind is doing, for a failure's message.
inline std::string ThreadStacksOfThisProcess() {
  return ShellOutput("gdb -nx -batch -p " + std::to_string(::getpid()) +
                     " -ex 'thread apply all bt 30' 2>&1");
}
