/*
 * Tests the user count that guards creation and destruction of a shared object. AddRef answers
 * true to the first user and Release answers true to the last; both then hold the init lock until
 * that user calls Unlock. The other answers are false and must not be followed by an Unlock.
 */
#include "engine/base/system/shared_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/base/system/system_layer.h"

namespace {

TEST(SharedInstance, FirstUserCreatesLastUserDestroys) {
  volatile int32_t users = 0;
  EXPECT_TRUE(SharedInstance_AddRef(&users));
  SharedInstance_Unlock(&users);
  EXPECT_FALSE(SharedInstance_AddRef(&users));
  EXPECT_EQ(users, 2);
  EXPECT_FALSE(SharedInstance_Release(&users));
  EXPECT_TRUE(SharedInstance_Release(&users));
  SharedInstance_Unlock(&users);
  EXPECT_EQ(users, 0);
  // And again from the start: the init mutex is made anew.
  EXPECT_TRUE(SharedInstance_AddRef(&users));
  SharedInstance_Unlock(&users);
  EXPECT_TRUE(SharedInstance_Release(&users));
  SharedInstance_Unlock(&users);
  EXPECT_FALSE(SharedInstance_AddRef(nullptr));
}

TEST(SharedInstance, LaterUsersWaitUntilTheCreatorUnlocks) {
  volatile int32_t users = 0;
  std::atomic<int> created{0};
  std::atomic<int> firsts{0};
  // Counts users that were let in before the creator had finished; it has to stay at 0.
  std::atomic<int> sawUncreated{0};
  const int kThreads = 8;
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      ready.fetch_add(1);
      // Spins until all threads have started, so that their first calls fall as close together as
      // possible.
      while (ready.load() < kThreads) {
      }
      if (SharedInstance_AddRef(&users)) {
        firsts.fetch_add(1);
        // Holding the lock this long gives the other seven time to run into it.
        Thread_Sleep(30);  // a slow creation
        created.store(1);
        SharedInstance_Unlock(&users);
      } else if (created.load() == 0) {
        sawUncreated.fetch_add(1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(firsts.load(), 1);
  EXPECT_EQ(sawUncreated.load(), 0);
  EXPECT_EQ(users, kThreads);
  int lasts = 0;
  for (int t = 0; t < kThreads; ++t) {
    if (SharedInstance_Release(&users)) {
      ++lasts;
      SharedInstance_Unlock(&users);
    }
  }
  EXPECT_EQ(lasts, 1);
}

TEST(SharedInstance, TwoObjectsShareTheInitMutexSafely) {
  volatile int32_t a = 0, b = 0;
  std::vector<std::thread> threads;
  std::atomic<int> liveA{0}, liveB{0}, errors{0};
  for (int t = 0; t < 6; ++t) {
    // Odd threads use a and even threads use b, three each. live is 1 while the object of that
    // counter exists.
    threads.emplace_back([&, t] {
      volatile int32_t* counter = t % 2 ? &a : &b;
      std::atomic<int>& live = t % 2 ? liveA : liveB;
      for (int i = 0; i < 300; ++i) {
        if (SharedInstance_AddRef(counter)) {
          if (live.exchange(1) != 0) errors.fetch_add(1);
          SharedInstance_Unlock(counter);
        }
        // This thread's own use is counted here, so nobody can be the last user and the object
        // must exist.
        if (live.load() != 1) errors.fetch_add(1);
        if (SharedInstance_Release(counter)) {
          // Runs before Unlock, so a new first user cannot set live to 1 until the old object is
          // marked as gone.
          if (live.exchange(0) != 1) errors.fetch_add(1);
          SharedInstance_Unlock(counter);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(errors.load(), 0);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
}

}  // namespace
