// The entry point of every test program: fills in the environment the tests
// expect (when the caller has not set it) and runs GoogleTest.
#include <cxxabi.h>
#include <execinfo.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

// A terminate (a joinable thread destroyed, an exception out of a thread)
// says on which thread and where, so that a rare one in a long run can be
// traced from its log alone.
[[noreturn]] void TerminateWithStack() {
  char name[32] = "?";
  pthread_getname_np(pthread_self(), name, sizeof name);
  char line[128];
  const int n = std::snprintf(line, sizeof line, "terminate on thread \"%s\"; its stack:\n", name);
  if (n > 0) (void)!write(STDERR_FILENO, line, size_t(n));
  void* frames[64];
  backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
  // The runtime's own words on it (the exception, if there is one).
  __gnu_cxx::__verbose_terminate_handler();
  std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QT_QUICK_BACKEND", "software", 0);
  setenv("LC_SOURCE_DIR", LC_SOURCE_DIR, 0);
  setenv("LC_BINARY_DIR", LC_BINARY_DIR, 0);
  // An engine started without a back-end of the test's own gets virtual
  // sound devices, not the machine's.
  setenv("PARLAVO_AUDIO", "virtual", 0);
  std::set_terminate(TerminateWithStack);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
