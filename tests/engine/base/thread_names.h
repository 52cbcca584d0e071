/*
 * Takes a fresh snapshot of the thread names on each call, and looks one up in it by exact match.
 */
#pragma once

// Names of the threads of this process, from /proc.

#include <dirent.h>

#include <fstream>
#include <string>
#include <vector>

inline std::vector<std::string> ThreadNamesOfThisProcess() {
  std::vector<std::string> names;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return names;
  while (struct dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    // A thread that exits after readdir leaves no name to read and is skipped.
    if (std::getline(comm, name)) names.push_back(name);
  }
  closedir(dir);
  return names;
}

inline bool ThreadNamed(const std::string& name) {
  for (const std::string& n : ThreadNamesOfThisProcess()) {
    if (n == name) return true;
  }
  return false;
}
