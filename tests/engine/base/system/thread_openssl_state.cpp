// A thread that used OpenSSL frees that state before its waiters are
// released, so a process that cleans OpenSSL up right after the wait (as at
// exit) leaks nothing; the leak check of the AddressSanitizer build sees it.

#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/err.h>

#include <chrono>
#include <thread>

#include "engine/base/kdl_events.h"
#include "engine/base/system/kdl_system.h"
#include "tests/support/thread_names.h"

namespace {

// Runs as the thread ends, after its routine and before OpenSSL's own
// end-of-thread clean-up: holds the thread back past the test's clean-up.
struct tSlowEnd {
  ~tSlowEnd() { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }
};

void Routine(KDL_HANDLE, void*) {
  thread_local tSlowEnd slow;
  (void)&slow;
  ERR_raise_data(ERR_LIB_SYS, 1, "the thread's own error state");
}

}  // namespace

TEST(ThreadOpenSslState, FreedBeforeWaitersAreReleased) {
  const int before = ThreadCount();
  KDL_HANDLE thread = nullptr;
  ASSERT_TRUE(KDL_Thread_Create(&Routine, nullptr, &thread));
  ASSERT_EQ(KDL_Event_Wait(thread, 10000), KDL_WAIT_OBJECT_0);
  KDL_Thread_Close(thread);
  OPENSSL_cleanup();
  // The thread is gone before the leak check runs at exit.
  for (int i = 0; i < 5000 && ThreadCount() > before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_LE(ThreadCount(), before);
}
