#pragma once

// What a shell command printed on its standard output, and its exit status.

#include <stdio.h>
#include <sys/wait.h>

#include <string>

// The command's output; *status gets its exit code (-1 when it did not exit
// by itself, or could not be started).
inline std::string ShellOutput(const std::string& command, int* status = nullptr) {
  std::string out;
  if (status) *status = -1;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  const int s = pclose(p);
  if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return out;
}
