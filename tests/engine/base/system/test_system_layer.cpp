/*
 * Tests the C-style system layer: critical sections, events, threads, clocks, process information,
 * debug output and loading of modules. Calls are made through handles, and their answers are
 * checked for good input, null handles and values out of range. Success is mostly 1 and failure 0,
 * while an event wait gives the one-based position of the winner, 0 on timeout and -1 on bad
 * arguments. Where a result depends on privileges, as with real-time scheduling, either outcome is
 * accepted.
 */
#include "engine/base/system/system_layer.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Not every null answer is 0: waiting on a null event gives -1, and waiting on thread 0 counts as
// done and gives 1. The last three calls have no answer to check and only have to return.
TEST(SystemLayerNullHandles, AnswerFailureWithoutCrashing) {
  EXPECT_EQ(CriticalSection_Destroy(nullptr), 0);
  EXPECT_EQ(CriticalSection_Lock(nullptr), 0);
  EXPECT_EQ(CriticalSection_Unlock(nullptr), 0);
  EXPECT_EQ(CriticalSection_TryLock(nullptr), 0);
  EXPECT_EQ(Event_Destroy(nullptr), 0);
  EXPECT_EQ(Event_Set(nullptr), 0);
  EXPECT_EQ(Event_Reset(nullptr), 0);
  EXPECT_EQ(Event_Wait(nullptr, 0), -1);
  EXPECT_EQ(Thread_Close(0), 0);
  EXPECT_EQ(Thread_Wait(0), 1);
  EXPECT_EQ(Thread_SetPriority(0, 2), 0);
  EXPECT_EQ(Thread_GetPriority(0), 0u);
  EXPECT_EQ(Thread_SetName(nullptr), 0);
  EXPECT_EQ(Module_Unload(nullptr), 0);
  EXPECT_EQ(Module_GetPtr(nullptr, "cos"), nullptr);
  EXPECT_EQ(Module_Load(nullptr), nullptr);
  Time_GetMicrosecond(nullptr);
  Debug_OutStr(nullptr);
  Debug_OutFileFmt(nullptr, "%d", 1);
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
  CriticalSection_Handle section = CriticalSection_Create();
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(CriticalSection_Lock(section), 1);
  EXPECT_EQ(CriticalSection_Lock(section), 1);
  EXPECT_EQ(CriticalSection_TryLock(section), 1);
  int otherTook = -1;
  // Joined on the same line, so otherTook can be a plain int and is settled before it is read.
  std::thread([&] { otherTook = CriticalSection_TryLock(section); }).join();
  EXPECT_EQ(otherTook, 0);
  // Three unlocks match two locks and one successful try, since a try by the owner adds a level
  // too.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(CriticalSection_Unlock(section), 1);
  std::thread([&] {
    otherTook = CriticalSection_TryLock(section);
    // The section has to be free again before it is destroyed, and only the thread that took it
    // can release it.
    if (otherTook) CriticalSection_Unlock(section);
  }).join();
  EXPECT_EQ(otherTook, 1);
  EXPECT_EQ(CriticalSection_Destroy(section), 1);
}

// The counter is deliberately not atomic: a single lost increment would leave it below 160000.
TEST(CriticalSection, SerialisesIncrementsOfManyThreads) {
  CriticalSection_Handle section = CriticalSection_Create();
  int64_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        CriticalSection_Lock(section);
        ++counter;
        CriticalSection_Unlock(section);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 8 * 20000);
  CriticalSection_Destroy(section);
}

TEST(Interlocked, ExchangeAddAnswersOldValueAndIsAtomic) {
  volatile int32_t value = 5;
  EXPECT_EQ(Interlocked_ExchangeAdd(&value, 3), 5);
  EXPECT_EQ(value, 8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) Interlocked_ExchangeAdd(&value, 1);
    });
  }
  for (auto& thread : threads) thread.join();
  // The first call left 8, and 8 threads adding 1 ten thousand times bring it to 80008.
  EXPECT_EQ(value, 8 + 80000);
}

TEST(Event, ZeroTimeoutTestsWithoutWaiting) {
  // The first argument selects manual reset and the second the starting state, so both events
  // begin signalled.
  Event_Handle autoReset = Event_Create(0, 1);
  Event_Handle manual = Event_Create(1, 1);
  ASSERT_NE(autoReset, nullptr);
  ASSERT_NE(manual, nullptr);
  EXPECT_EQ(Event_Wait(autoReset, 0), 1);
  EXPECT_EQ(Event_Wait(autoReset, 0), 0);  // cleared by the first wait
  EXPECT_EQ(Event_Wait(manual, 0), 1);
  EXPECT_EQ(Event_Wait(manual, 0), 1);  // manual reset stays set
  EXPECT_EQ(Event_Reset(manual), 1);
  EXPECT_EQ(Event_Wait(manual, 0), 0);
  Event_Destroy(autoReset);
  Event_Destroy(manual);
}

TEST(Event, FiniteWaitTimesOutAfterItsTime) {
  Event_Handle event = Event_Create(0, 0);
  uint32_t start = Time_GetMillisecond();
  EXPECT_EQ(Event_Wait(event, 60), 0);
  // Unsigned subtraction stays right if the millisecond counter wraps between the readings; one
  // millisecond of slack is allowed.
  EXPECT_GE(Time_GetMillisecond() - start, 59u);
  Event_Destroy(event);
}

TEST(Event, SetFromAnotherThreadWakesTheWaiter) {
  // Runs once without a time limit and once with one, as the two kinds of wait need not take the
  // same way through the code.
  for (uint32_t timeout : {EVENT_INFINITE, 5000u}) {
    Event_Handle event = Event_Create(0, 0);
    std::thread setter([&] {
      Thread_Sleep(20);
      Event_Set(event);
    });
    EXPECT_EQ(Event_Wait(event, timeout), 1);
    setter.join();
    EXPECT_EQ(Event_Wait(event, 0), 0);
    Event_Destroy(event);
  }
}

TEST(EventWaitMultiple, BadArgumentsAnswerMinusOne) {
  Event_Handle events[65];
  // Created signalled, so a refused call that cleared one of them anyway would be noticed below.
  for (auto& e : events) e = Event_Create(0, 1);
  EXPECT_EQ(Event_WaitMultiple(0, events, 0), -1);
  EXPECT_EQ(Event_WaitMultiple(65, events, 0), -1);
  EXPECT_EQ(Event_WaitMultiple(2, nullptr, 0), -1);
  // Nothing was touched: every event is still signalled.
  for (auto& e : events) EXPECT_EQ(Event_Wait(e, 0), 1);
  for (auto& e : events) Event_Destroy(e);
}

TEST(EventWaitMultiple, LowestSignalledIndexWinsAndOnlyItIsCleared) {
  Event_Handle events[3] = {Event_Create(0, 0), Event_Create(0, 1), Event_Create(0, 1)};
  // Events 1 and 2 are both set; the lower index wins and is answered one-based as 2. The single
  // waits then show event 1 cleared and event 2 untouched, and taking event 2's signal leaves
  // nothing, so the last call gives 0.
  EXPECT_EQ(Event_WaitMultiple(3, events, 0), 2);
  EXPECT_EQ(Event_Wait(events[1], 0), 0);
  EXPECT_EQ(Event_Wait(events[2], 0), 1);
  EXPECT_EQ(Event_WaitMultiple(3, events, 0), 0);
  for (auto& e : events) Event_Destroy(e);
}

TEST(EventWaitMultiple, WakesForAnyEventSetByAnotherThread) {
  for (int target = 0; target < 4; ++target) {
    Event_Handle events[4];
    for (auto& e : events) e = Event_Create(0, 0);
    std::thread setter([&] {
      Thread_Sleep(20);
      Event_Set(events[target]);
    });
    // Every position gets a turn as the winner; odd targets wait without limit and even ones with
    // 5 seconds.
    EXPECT_EQ(Event_WaitMultiple(4, events, target % 2 ? EVENT_INFINITE : 5000), target + 1);
    setter.join();
    // The winner was cleared by the wait and the others were never set, so no event may have a
    // signal left.
    for (auto& e : events) EXPECT_EQ(Event_Wait(e, 0), 0);
    for (auto& e : events) Event_Destroy(e);
  }
}

TEST(EventWaitMultiple, FiniteWaitTimesOut) {
  Event_Handle events[2] = {Event_Create(1, 0), Event_Create(1, 0)};
  uint32_t start = Time_GetMillisecond();
  EXPECT_EQ(Event_WaitMultiple(2, events, 50), 0);
  EXPECT_GE(Time_GetMillisecond() - start, 49u);
  // A manual-reset winner stays set.
  Event_Set(events[1]);
  EXPECT_EQ(Event_WaitMultiple(2, events, 50), 2);
  EXPECT_EQ(Event_Wait(events[1], 0), 1);
  for (auto& e : events) Event_Destroy(e);
}

void* StoreArgument(void* argument) {
  *static_cast<int*>(argument) = 42;
  return nullptr;
}

TEST(Thread, CreateRunsTheRoutineAndWaitJoinsIt) {
  int value = 0;
  Thread_Handle handle = 0;
  Thread_Id id = 0;
  ASSERT_EQ(Thread_Create(&StoreArgument, &value, 2, &handle, &id), 1);
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(id, handle);
  // The wait joins the thread, which makes it correct to read value afterwards and ends the use of
  // the handle.
  EXPECT_EQ(Thread_Wait(handle), 1);
  EXPECT_EQ(value, 42);
}

TEST(Thread, CreateWithoutRoutineOrHandleFails) {
  // Preset to 7 so that the zeros checked below prove that the failed call cleared both outputs.
  Thread_Handle handle = 7;
  Thread_Id id = 7;
  EXPECT_EQ(Thread_Create(nullptr, nullptr, 2, &handle, &id), 0);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(Thread_Create(&StoreArgument, nullptr, 2, nullptr, &id), 0);
}

TEST(Thread, CloseDetaches) {
  std::atomic<int> ran{0};
  Thread_Handle handle = 0;
  ASSERT_EQ(Thread_Create(
                [](void* flag) -> void* {
                  static_cast<std::atomic<int>*>(flag)->store(1);
                  return nullptr;
                },
                &ran, 2, &handle, nullptr),
            1);
  EXPECT_EQ(Thread_Close(handle), 1);
  // After Close the thread can no longer be joined, so the test polls the flag for about a second;
  // ran has to stay alive until the thread has written it.
  for (int i = 0; i < 200 && !ran.load(); ++i) Thread_Sleep(5);
  EXPECT_EQ(ran.load(), 1);
}

TEST(Thread, NamesAreCutToWhatThePlatformHolds) {
  std::string seen;
  // Uses a thread of its own so that the name of the test runner's thread stays as it is.
  std::thread([&] {
    EXPECT_EQ(Thread_SetName("HX:A:M"), 1);
    char name[64];
    seen = Thread_GetName(name, sizeof(name));
    EXPECT_EQ(seen, "HX:A:M");
    EXPECT_EQ(Thread_SetName("a-very-long-thread-name-indeed"), 1);
    seen = Thread_GetName(name, sizeof(name));
    EXPECT_EQ(seen, "a-very-long-thr");
    Thread_SetNameFmt("HX:VD:%lu", 12ul);
    seen = Thread_GetName(name, sizeof(name));
    EXPECT_EQ(seen, "HX:VD:12");
    char small[4];
    // A buffer of 4 holds three characters and the terminator, so "HX:VD:12" comes back as "HX:".
    EXPECT_STREQ(Thread_GetName(small, sizeof(small)), "HX:");
  }).join();
}

TEST(ThreadPriority, ClassesMapToSchedulingAndBack) {
  // A class of 8 is out of range and is refused without a change.
  EXPECT_EQ(Thread_SetCurrentPriority(8), 0);
  // The classes are tried on a short-lived thread, so a granted real-time class never applies to
  // the test runner.
  std::thread([] {
    EXPECT_EQ(Thread_SetCurrentPriority(3), 1);
    EXPECT_EQ(Thread_GetCurrentPriority(), 2u);  // time-sharing reads back as 2
    // Real-time classes need privileges; a refusal answers 0 and leaves 2.
    struct Row {
      uint32_t set;
      uint32_t readBack;
    } rows[] = {{5, 5}, {6, 6}, {7, 7}};
    for (const Row& row : rows) {
      if (Thread_SetCurrentPriority(row.set)) {
        EXPECT_EQ(Thread_GetCurrentPriority(), row.readBack) << row.set;
      } else {
        EXPECT_EQ(Thread_GetCurrentPriority(), 2u) << row.set;
      }
    }
    Thread_SetCurrentPriority(2);
  }).join();
}

TEST(ThreadPriority, CreateAppliesTheClass) {
  // Neither accepted answer is 99, so a thread that never wrote its reading would fail the check.
  uint32_t seen = 99;
  Thread_Handle handle = 0;
  ASSERT_EQ(Thread_Create(
                [](void* out) -> void* {
                  Thread_Sleep(20);  // the creator applies the class after creation
                  *static_cast<uint32_t*>(out) = Thread_GetCurrentPriority();
                  return nullptr;
                },
                &seen, 5, &handle, nullptr),
            1);
  Thread_Wait(handle);
  EXPECT_TRUE(seen == 5 || seen == 2) << seen;  // 2 when real-time is refused
}

// The fraction counts in units of 1/2^32 second: 500000 microseconds are one half, or 2147483648,
// and 250000 are one quarter, or 1073741824. In the last row 2085978496 + 2208988800 is exactly
// 2^32, which wraps to 0 in 32 bits.
TEST(Time, NtpConversion) {
  struct Row {
    uint64_t microseconds;
    uint32_t seconds;
    uint32_t fraction;
  } rows[] = {
      {0, 2208988800u, 0},
      {500000, 2208988800u, 2147483648u},
      {1000000, 2208988801u, 0},
      {250000, 2208988800u, 1073741824u},
      // 2036-02-07 06:28:16 UTC: the NTP era wraps to 0.
      {2085978496ull * 1000000ull, 0u, 0},
  };
  for (const Row& row : rows) {
    // Starting at 1 makes sure that an expected 0 was really written.
    uint32_t seconds = 1, fraction = 1;
    Time_MicrosecondToNTP(&seconds, &fraction, row.microseconds);
    EXPECT_EQ(seconds, row.seconds) << row.microseconds;
    EXPECT_EQ(fraction, row.fraction) << row.microseconds;
  }
}

TEST(Time, CalendarConversionRoundTripsInLocalTime) {
  // Fixes the zone so the expected numbers hold on any machine; tzset makes the C library read the
  // variable again.
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  // 2020-05-29 14:03:07.123 local time (summer time, UTC+2).
  Time_tSystemTime in = {2020, 5, 0, 29, 14, 3, 7, 123};
  uint64_t us = 0;
  ASSERT_EQ(Time_SystemToMicrosecond(&in, &us), 1);
  // 14:03:07 at UTC+2 is 12:03:07 UTC, and the .123 is kept as 123000 microseconds.
  EXPECT_EQ(us, 1590753787123000ull);
  Time_tSystemTime out;
  ASSERT_EQ(Time_MicrosecondToSystem(us, &out), 1);
  EXPECT_EQ(out.year, 2020);
  EXPECT_EQ(out.month, 5);
  EXPECT_EQ(out.dayOfWeek, 5);  // Friday
  EXPECT_EQ(out.day, 29);
  EXPECT_EQ(out.hour, 14);
  EXPECT_EQ(out.minute, 3);
  EXPECT_EQ(out.second, 7);
  EXPECT_EQ(out.millisecond, 123);
  // Winter time: UTC+1.
  Time_tSystemTime winter = {2020, 1, 3, 15, 12, 0, 0, 0};
  ASSERT_EQ(Time_SystemToMicrosecond(&winter, &us), 1);
  EXPECT_EQ(us, 1579086000000000ull);
  // The variable belongs to the whole process, so it is removed again before other tests run.
  unsetenv("TZ");
  tzset();
}

TEST(Time, ClocksMove) {
  uint32_t ms = Time_GetMillisecond();
  uint64_t us = 0;
  Time_GetMicrosecond(&us);
  Thread_Sleep(30);
  EXPECT_GE(Time_GetMillisecond() - ms, 29u);
  // The tick count and the millisecond clock have to share a starting point, or their difference
  // would not be this small.
  EXPECT_LT(Time_GetTickCount() - ms, 5000u);
  uint64_t later = 0;
  Time_GetMicrosecond(&later);
  EXPECT_GE(later - us, 29000u);
  Time_tSystemTime now;
  Time_GetSystem(&now);
  EXPECT_GE(now.year, 2024);
  uint32_t seconds = 0, fraction = 0;
  Time_GetNTP(&seconds, &fraction);
  EXPECT_GT(seconds, 3900000000u);  // after 2023
}

TEST(Info, ProcessFacts) {
  EXPECT_GE(Info_GetCPUCount(), 1u);
  EXPECT_EQ(Info_GetProcessId(), static_cast<uint32_t>(getpid()));
  char host[256];
  size_t length = Info_GetComputerName(host, sizeof(host));
  EXPECT_EQ(length, strlen(host));
  EXPECT_GT(length, 0u);
  char cut[3];
  // Three bytes leave room for two characters and the terminator; the answer is the length
  // written, not the full length of the name.
  EXPECT_EQ(Info_GetComputerName(cut, sizeof(cut)), length < 2 ? length : 2u);
  char user[64];
  EXPECT_GT(Info_GetUserName(user, sizeof(user)), 0u);
  EXPECT_STREQ(user, getpwuid(geteuid())->pw_name);
  EXPECT_EQ(Info_GetUserName(nullptr, 10), 0u);
  uint64_t now = 0, sys = 0, usr = 0;
  EXPECT_EQ(Info_GetProcessTimes(&now, &sys, &usr), 1);
  EXPECT_GT(now, 1700000000ull * 1000000ull);
  // Each output is optional, and leaving out all three is still a success.
  EXPECT_EQ(Info_GetProcessTimes(nullptr, nullptr, nullptr), 1);
  // Set directly before the call, because the library calls in between could change errno.
  errno = ENOENT;
  EXPECT_EQ(Info_GetLastError(), ENOENT);
}

// A failed assertion prints its place and gives back 0 instead of stopping the process; a missing
// expression text is printed as empty.
TEST(Debug, AssertReportsAndGoesOn) {
  EXPECT_EQ(Debug_Assert(1, "x", "f.cpp", 1), 1);
  // Standard error is redirected until GetCapturedStderr below, so the four calls between them
  // must appear in exactly this order.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Debug_Assert(0, "a == b", "engine.cpp", 42), 0);
  EXPECT_EQ(Debug_Assert(0, nullptr, "engine.cpp", 7), 0);
  Debug_OutStr("plain\n");
  Debug_OutStrFmt("%s=%d\n", "n", 3);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "engine.cpp(42): Assertion failed: 'a == b'\n"
            "engine.cpp(7): Assertion failed: ''\n"
            "plain\n"
            "n=3\n");
}

TEST(Debug, OutFileFmtAppends) {
  // mkstemp writes the chosen name over the X characters, so this has to be a writable array. The
  // descriptor is closed right away because only the path is needed.
  char path[] = "/tmp/lc_debug_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  Debug_OutFileFmt(path, "a%d\n", 1);
  Debug_OutFileFmt(path, "b%d\n", 2);
  // A path that cannot be opened must simply be passed over, as the call gives no answer.
  Debug_OutFileFmt("/nonexistent-folder/x.txt", "c");
  FILE* file = fopen(path, "r");
  char text[32] = {0};
  // Two appended lines of 3 bytes make 6. Reading one byte less than the zeroed buffer holds keeps
  // a terminator for the comparison below.
  ASSERT_EQ(fread(text, 1, sizeof(text) - 1, file), 6u);
  fclose(file);
  unlink(path);
  EXPECT_STREQ(text, "a1\nb2\n");
}

TEST(Module, LoadsASharedLibraryAndFindsSymbols) {
  Module_Handle libm = Module_Load("libm.so.6");
  ASSERT_NE(libm, nullptr);
  typedef double (*Cos)(double);
  // The symbol arrives as an untyped pointer and has to be cast to its true signature; it may be
  // called only while the library is loaded.
  Cos cosine = reinterpret_cast<Cos>(Module_GetPtr(libm, "cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(Module_GetPtr(libm, "no_such_symbol_here"), nullptr);
  EXPECT_EQ(Module_Unload(libm), 1);
  EXPECT_EQ(Module_Load("/nonexistent/libnothing.so"), nullptr);
}

}  // namespace
