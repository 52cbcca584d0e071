/*
 * Wraps POSIX threads, clocks and process queries in plain functions that mostly answer 1 for
 * success and 0 for failure or a null argument. Events are the involved part: each pairs a flag
 * with a mutex and a condition, and a wait on several events sleeps on the first one's condition,
 * which the others reach through their link field while the wait lasts. Intervals and time-outs
 * use the monotonic clock; calendar and NTP values use the wall clock. Created sections and events
 * belong to the caller, who destroys them when nobody uses them any more.
 */
#include "engine/base/system/system_layer.h"

#include <dlfcn.h>
#include <errno.h>
#include <pwd.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <new>

#include "engine/base/text/text_utils.h"

// Answers the value from before the addition: adding -1 to 5 returns 5 and leaves 4.
int32_t Interlocked_ExchangeAdd(volatile int32_t* target, int32_t addend) {
  return __atomic_fetch_add(target, addend, __ATOMIC_SEQ_CST);
}

// ---- Critical sections ---------------------------------------------------

struct CriticalSection_Impl {
  pthread_mutex_t mutex;
};

// Null when memory, the attributes or the mutex cannot be had; each failure path frees what was
// built before it.
CriticalSection_Handle CriticalSection_Create() {
  CriticalSection_Impl* section = new (std::nothrow) CriticalSection_Impl;
  if (!section) return nullptr;
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) {
    delete section;
    return nullptr;
  }
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  int rc = pthread_mutex_init(&section->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) {
    delete section;
    return nullptr;
  }
  return section;
}

// The section must be unlocked and out of use, as its memory is freed here.
int CriticalSection_Destroy(CriticalSection_Handle section) {
  if (!section) return 0;
  pthread_mutex_destroy(&section->mutex);
  delete section;
  return 1;
}

int CriticalSection_Lock(CriticalSection_Handle section) {
  if (!section) return 0;
  pthread_mutex_lock(&section->mutex);
  return 1;
}

int CriticalSection_Unlock(CriticalSection_Handle section) {
  if (!section) return 0;
  pthread_mutex_unlock(&section->mutex);
  return 1;
}

// Never blocks. The owning thread succeeds again because the mutex is recursive, and each success
// needs its own unlock. A 0 means held by another thread as well as null.
int CriticalSection_TryLock(CriticalSection_Handle section) {
  if (!section) return 0;
  return pthread_mutex_trylock(&section->mutex) == 0 ? 1 : 0;
}

// ---- Events --------------------------------------------------------------

struct Event_Impl {
  Event_Impl* link;  // event 0 of a multiple wait this event is part of
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  // Read and written only with the mutex held once the event is created.
  uint8_t signalled;
  int manualReset;
};

namespace {

uint64_t MonotonicNs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// Waits on the event's condition (its mutex held) until the absolute
// monotonic deadline; answers false once the deadline has passed.
bool WaitUntil(Event_Impl* event, uint64_t deadlineNs) {
  uint64_t now = MonotonicNs();
  if (now >= deadlineNs) return false;
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(deadlineNs / 1000000000ull);
  ts.tv_nsec = static_cast<long>(deadlineNs % 1000000000ull);
  int rc = pthread_cond_timedwait(&event->cond, &event->mutex, &ts);
  // True means woken, not signalled: wake-ups can be spurious, so callers look at the flag again.
  return rc != ETIMEDOUT;
}

}  // namespace

Event_Handle Event_Create(int manualReset, int initialState) {
  Event_Impl* event = new (std::nothrow) Event_Impl;
  if (!event) return nullptr;
  event->link = nullptr;
  event->signalled = initialState ? 1 : 0;
  event->manualReset = manualReset ? 1 : 0;
  if (pthread_mutex_init(&event->mutex, nullptr) != 0) {
    delete event;
    return nullptr;
  }
  pthread_condattr_t attr;
  bool ok = pthread_condattr_init(&attr) == 0;
  if (ok) {
    // Deadlines come from MonotonicNs, so the condition must count on the same clock; the default
    // would compare them with wall-clock time.
    ok = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 &&
         pthread_cond_init(&event->cond, &attr) == 0;
    pthread_condattr_destroy(&attr);
  }
  if (!ok) {
    pthread_mutex_destroy(&event->mutex);
    delete event;
    return nullptr;
  }
  return event;
}

// No thread may be waiting on the event or about to set it, and no multiple wait may still link to
// it.
int Event_Destroy(Event_Handle event) {
  if (!event) return 0;
  pthread_cond_destroy(&event->cond);
  pthread_mutex_destroy(&event->mutex);
  delete event;
  return 1;
}

int Event_Set(Event_Handle event) {
  if (!event) return 0;
  if (pthread_mutex_lock(&event->mutex) != 0) return 0;
  event->signalled = 1;
  int rc = pthread_cond_signal(&event->cond);
  // Copied under the mutex because a multiple waiter writes link while holding that same mutex.
  // The event's own mutex is released before event 0's is taken, so a setter holds one at a time.
  Event_Impl* link = event->link;
  pthread_mutex_unlock(&event->mutex);
  if (rc != 0) return 0;
  if (link) {
    // The multiple waiter sleeps on event 0's condition.
    if (pthread_mutex_lock(&link->mutex) != 0) return 0;
    rc = pthread_cond_signal(&link->cond);
    pthread_mutex_unlock(&link->mutex);
    if (rc != 0) return 0;
  }
  return 1;
}

int Event_Reset(Event_Handle event) {
  if (!event) return 0;
  if (pthread_mutex_lock(&event->mutex) != 0) return 0;
  event->signalled = 0;
  pthread_mutex_unlock(&event->mutex);
  return 1;
}

// Answers 1 when signalled, 0 on time-out and -1 on failure. A time-out of 0 skips both waiting
// branches and just polls the flag.
int Event_Wait(Event_Handle event, uint32_t timeoutMs) {
  if (!event) return -1;
  if (pthread_mutex_lock(&event->mutex) != 0) return -1;
  if (timeoutMs == EVENT_INFINITE) {
    while (!event->signalled) pthread_cond_wait(&event->cond, &event->mutex);
  } else if (timeoutMs != 0) {
    // Fixed once before the loop, so spurious wake-ups do not lengthen the wait.
    uint64_t deadline = MonotonicNs() + static_cast<uint64_t>(timeoutMs) * 1000000ull;
    while (!event->signalled) {
      if (!WaitUntil(event, deadline)) break;
    }
  }
  // The flag decides even after a time-out, so a set that got in just before the mutex was
  // regained still counts. An automatic event is then cleared, which makes one set satisfy one
  // wait.
  int result = event->signalled ? 1 : 0;
  if (!event->manualReset) event->signalled = 0;
  pthread_mutex_unlock(&event->mutex);
  return result;
}

// Answers 1 + index of the signalled event, 0 on time-out and -1 on failure. An event must not
// appear twice in the array, because its mutex is not recursive and is locked once per entry.
int Event_WaitMultiple(uint32_t count, Event_Handle* events, uint32_t timeoutMs) {
  if (!events || count < 1 || count > EVENT_MAX_WAIT_OBJECTS) return -1;
  for (uint32_t i = 0; i < count; ++i) {
    if (!events[i]) return -1;
  }
  if (count == 1) return Event_Wait(events[0], timeoutMs);

  for (uint32_t i = 0; i < count; ++i) {
    if (pthread_mutex_lock(&events[i]->mutex) != 0) {
      while (i > 0) pthread_mutex_unlock(&events[--i]->mutex);
      return -1;
    }
  }
  // A poll never sleeps and needs no link. Each event has room for one link, so it can take part
  // in one sleeping multiple wait at a time.
  const bool linked = timeoutMs != 0;
  if (linked) {
    for (uint32_t i = 1; i < count; ++i) events[i]->link = events[0];
  }
  const uint64_t deadline =
      timeoutMs == EVENT_INFINITE ? 0 : MonotonicNs() + static_cast<uint64_t>(timeoutMs) * 1000000ull;

  int winner = -1;
  for (;;) {
    // The lowest signalled index wins. With events 1 and 2 both set, event 1 is taken and the call
    // answers 2; event 2 keeps its signal for a later wait.
    for (uint32_t i = 0; i < count; ++i) {
      if (events[i]->signalled) {
        winner = static_cast<int>(i);
        if (!events[i]->manualReset) events[i]->signalled = 0;
        break;
      }
    }
    if (winner >= 0 || timeoutMs == 0) break;
    // Event 0's mutex stays held until the condition wait releases it. A setter of event i may now
    // set its flag, but must get event 0's mutex before signalling, so its wake-up cannot fall
    // between the scan above and the sleep.
    for (uint32_t i = 1; i < count; ++i) pthread_mutex_unlock(&events[i]->mutex);
    bool timedOut = false;
    if (timeoutMs == EVENT_INFINITE) {
      pthread_cond_wait(&events[0]->cond, &events[0]->mutex);
    } else {
      timedOut = !WaitUntil(events[0], deadline);
    }
    // Re-lock in index order; event 0's mutex is held again after the wait.
    // A setter of event i only holds i's mutex and then event 0's, so the
    // order 0, 1, ... cannot deadlock with it.
    for (uint32_t i = 1; i < count; ++i) pthread_mutex_lock(&events[i]->mutex);
    // Leaves without another scan: a signal that arrived around the deadline stays set for the
    // next wait.
    if (timedOut) break;
  }
  // Done while all mutexes are held, so a later setter finds no link to an event the caller may
  // have destroyed.
  if (linked) {
    for (uint32_t i = 1; i < count; ++i) events[i]->link = nullptr;
  }
  for (uint32_t i = count; i > 0; --i) pthread_mutex_unlock(&events[i - 1]->mutex);
  return winner >= 0 ? winner + 1 : 0;
}

// ---- Threads -------------------------------------------------------------

namespace {

// Scheduling of a priority class; false for a class above 7.
bool ClassToScheduling(uint32_t priorityClass, int* policy, int* priority) {
  switch (priorityClass) {
    case 0: case 1: case 2: case 3: case 4:
      *policy = SCHED_OTHER;
      *priority = 0;
      return true;
    case 5:
      *policy = SCHED_FIFO;
      *priority = 1;
      return true;
    case 6:
      *policy = SCHED_FIFO;
      *priority = 31;
      return true;
    case 7:
      *policy = SCHED_RR;
      *priority = 31;
      return true;
    default:
      return false;
  }
}

// Not an exact inverse: time-sharing reads back as 2 whichever of the classes 0 to 4 was set, and
// any first-in first-out priority other than 1 reads back as 6.
uint32_t SchedulingToClass(int policy, int priority) {
  if (policy == SCHED_RR) return 7;
  if (policy != SCHED_FIFO) return 2;
  return priority == 1 ? 5 : 6;
}

}  // namespace

// On success the caller owns the handle and must pass it once to either Thread_Wait or
// Thread_Close. On failure the handle and the optional id are zeroed.
int Thread_Create(Thread_StartRoutine routine, void* argument, uint32_t priorityClass,
                  Thread_Handle* handle, Thread_Id* id) {
  if (!routine || !handle) {
    if (handle) *handle = 0;
    if (id) *id = 0;
    return 0;
  }
  pthread_t thread;
  if (pthread_create(&thread, nullptr, routine, argument) != 0) {
    *handle = 0;
    if (id) *id = 0;
    return 0;
  }
  *handle = thread;
  if (id) *id = thread;
  // Applied after the start, so the routine may already be running at the default priority. A
  // refused priority does not change the answer.
  if (priorityClass != THREAD_PRIORITY_NORMAL) Thread_SetPriority(thread, priorityClass);
  return 1;
}

// Detaches: the thread runs on and its resources are freed when it ends, so the handle can no
// longer be waited for.
int Thread_Close(Thread_Handle handle) {
  if (!handle) return 0;
  pthread_detach(handle);
  return 1;
}

// Blocks until the thread ends and uses up the handle. A null handle counts as already finished.
int Thread_Wait(Thread_Handle handle) {
  if (!handle) return 1;
  return pthread_join(handle, nullptr) == 0 ? 1 : 0;
}

int Thread_SetName(const char* name) {
  if (!name) return 0;
  // Linux keeps 15 characters and the terminator.
  char cut[16];
  // pthread_setname_np rejects a longer name outright, so it is cut beforehand.
  String_CopyLen(cut, name, sizeof(cut));
  return pthread_setname_np(pthread_self(), cut) == 0 ? 1 : 0;
}

void Thread_SetNameFmt(const char* format, ...) {
  if (!format) return;
  char name[128];
  va_list args;
  va_start(args, format);
  String_VFormatLen(name, sizeof(name), format, args);
  va_end(args);
  Thread_SetName(name);
}

char* Thread_GetName(char* buffer, size_t size) {
  if (!buffer || size == 0) return buffer;
  char name[64];
  // A name that cannot be read comes out as an empty string.
  if (pthread_getname_np(pthread_self(), name, sizeof(name)) != 0) name[0] = 0;
  String_CopyLen(buffer, name, size);
  return buffer;
}

void Thread_Sleep(uint32_t ms) {
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  // nanosleep writes the remaining time back into ts, so a sleep broken by a signal resumes with
  // the rest only.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void Thread_Yield() { sched_yield(); }

Thread_Handle Thread_CurrentId() { return pthread_self(); }

Thread_Handle Thread_GetCurrentHandle() { return pthread_self(); }

// Besides a null handle or a class above 7, 0 can mean that the system refused the change;
// real-time policies usually need a privilege.
int Thread_SetPriority(Thread_Handle handle, uint32_t priorityClass) {
  if (!handle) return 0;
  int policy = 0, priority = 0;
  if (!ClassToScheduling(priorityClass, &policy, &priority)) return 0;
  struct sched_param param;
  memset(&param, 0, sizeof(param));
  param.sched_priority = priority;
  return pthread_setschedparam(handle, policy, &param) == 0 ? 1 : 0;
}

int Thread_SetCurrentPriority(uint32_t priorityClass) {
  return Thread_SetPriority(pthread_self(), priorityClass);
}

// Answers 0 for a null handle but 2, the time-sharing class, when the scheduling cannot be read.
uint32_t Thread_GetPriority(Thread_Handle handle) {
  if (!handle) return 0;
  int policy = 0;
  struct sched_param param;
  if (pthread_getschedparam(handle, &policy, &param) != 0) return 2;
  return SchedulingToClass(policy, param.sched_priority);
}

uint32_t Thread_GetCurrentPriority() { return Thread_GetPriority(pthread_self()); }

// ---- Time ----------------------------------------------------------------

uint32_t Time_GetMillisecond() { return static_cast<uint32_t>(MonotonicNs() / 1000000ull); }

// Milliseconds cut to 32 bits, wrapping after about 49.7 days. Unsigned subtraction still measures
// across the wrap: 5 minus 4294967290 gives 11 ms.
uint32_t Time_GetTickCount() { return Time_GetMillisecond(); }

// Unlike the millisecond clock this one is wall-clock time since 1970, so it can jump when the
// clock is set.
void Time_GetMicrosecond(uint64_t* out) {
  if (!out) return;
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  *out = static_cast<uint64_t>(ts.tv_sec) * 1000000ull + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

void Time_MicrosecondToNTP(uint32_t* seconds, uint32_t* fraction, uint64_t microseconds) {
  const uint64_t kNtpOffset = 2208988800ull;  // 1900-01-01 to 1970-01-01
  if (seconds) *seconds = static_cast<uint32_t>(microseconds / 1000000ull + kNtpOffset);
  // Scales the part below a second to units of 1/2^32 second. For 1500000 microseconds the
  // remainder 500000 gives 2147483648, one half, beside 2208988801 seconds. The remainder is below
  // 2^20, so the shift fits in 64 bits.
  if (fraction) *fraction = static_cast<uint32_t>(((microseconds % 1000000ull) << 32) / 1000000ull);
}

void Time_GetNTP(uint32_t* seconds, uint32_t* fraction) {
  uint64_t now = 0;
  // One reading feeds both halves, so they cannot straddle a second.
  Time_GetMicrosecond(&now);
  Time_MicrosecondToNTP(seconds, fraction, now);
}

// Breaks the time down in the local time zone. Months count from 1 and weekdays from 0 for Sunday;
// what is below a millisecond is dropped, so 1234567 microseconds gives second part 1 and
// millisecond 234.
int Time_MicrosecondToSystem(uint64_t microseconds, Time_tSystemTime* out) {
  if (!out) return 0;
  time_t seconds = static_cast<time_t>(microseconds / 1000000ull);
  struct tm local;
  if (!localtime_r(&seconds, &local)) return 0;
  out->year = static_cast<uint16_t>(local.tm_year + 1900);
  out->month = static_cast<uint16_t>(local.tm_mon + 1);
  out->dayOfWeek = static_cast<uint16_t>(local.tm_wday);
  out->day = static_cast<uint16_t>(local.tm_mday);
  out->hour = static_cast<uint16_t>(local.tm_hour);
  out->minute = static_cast<uint16_t>(local.tm_min);
  out->second = static_cast<uint16_t>(local.tm_sec);
  out->millisecond = static_cast<uint16_t>((microseconds / 1000u) % 1000u);
  return 1;
}

void Time_GetSystem(Time_tSystemTime* out) {
  if (!out) return;
  uint64_t now = 0;
  Time_GetMicrosecond(&now);
  Time_MicrosecondToSystem(now, out);
}

// Reads the fields as local time and ignores dayOfWeek. mktime normalises days out of range, so 30
// February becomes a day in early March.
int Time_SystemToMicrosecond(const Time_tSystemTime* in, uint64_t* microseconds) {
  if (!in || !microseconds) return 0;
  struct tm local;
  memset(&local, 0, sizeof(local));
  local.tm_year = in->year - 1900;
  local.tm_mon = in->month - 1;
  local.tm_mday = in->day;
  local.tm_hour = in->hour;
  local.tm_min = in->minute;
  local.tm_sec = in->second;
  local.tm_isdst = -1;  // the platform decides
  time_t seconds = mktime(&local);
  *microseconds = static_cast<uint64_t>(static_cast<int64_t>(seconds)) * 1000000ull +
                  static_cast<uint64_t>(in->millisecond) * 1000u;
  return 1;
}

// ---- Process information -------------------------------------------------

uint32_t Info_GetCPUCount() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  // An unreadable count is answered as one processor.
  return n > 0 ? static_cast<uint32_t>(n) : 1u;
}

size_t Info_GetComputerName(char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  char name[256];
  if (gethostname(name, sizeof(name)) != 0) {
    buffer[0] = 0;
    return 0;
  }
  // gethostname may leave a cut name without a terminator.
  name[sizeof(name) - 1] = 0;
  return String_CopyLen(buffer, name, size);
}

// Looks up the effective user. A user without an entry makes getpwuid_r return 0 with found null,
// hence the separate test. The name points into storage and must be copied before returning.
size_t Info_GetUserName(char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = 0;
  struct passwd entry;
  struct passwd* found = nullptr;
  char storage[4096];
  if (getpwuid_r(geteuid(), &entry, storage, sizeof(storage), &found) != 0 || !found ||
      !found->pw_name) {
    return 0;
  }
  return String_CopyLen(buffer, found->pw_name, size);
}

uint32_t Info_GetProcessId() { return static_cast<uint32_t>(getpid()); }

// All values are microseconds and each output is optional: now is wall-clock time, the other two
// are processor time of the whole process. If getrusage fails, now has already been written.
int Info_GetProcessTimes(uint64_t* now, uint64_t* systemTime, uint64_t* userTime) {
  if (now) {
    struct timeval tv;
    if (gettimeofday(&tv, nullptr) != 0) return 0;
    *now = static_cast<uint64_t>(tv.tv_sec) * 1000000ull + static_cast<uint64_t>(tv.tv_usec);
  }
  if (systemTime || userTime) {
    struct rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    if (systemTime) {
      *systemTime = static_cast<uint64_t>(usage.ru_stime.tv_sec) * 1000000ull +
                    static_cast<uint64_t>(usage.ru_stime.tv_usec);
    }
    if (userTime) {
      *userTime = static_cast<uint64_t>(usage.ru_utime.tv_sec) * 1000000ull +
                  static_cast<uint64_t>(usage.ru_utime.tv_usec);
    }
  }
  return 1;
}

// errno belongs to the calling thread and later calls may overwrite it, so ask right after the
// failure.
int Info_GetLastError() { return errno; }

// ---- Debugging -----------------------------------------------------------

int Debug_Assert(int condition, const char* expression, const char* file, int line) {
  if (condition) return 1;
  fprintf(stderr, "%s(%d): Assertion failed: '%s'\n", file ? file : "", line,
          expression ? expression : "");
  return 0;
}

void Debug_OutStr(const char* text) {
  if (text) fputs(text, stderr);
}

void Debug_OutStrFmt(const char* format, ...) {
  if (!format) return;
  char text[2048];
  va_list args;
  va_start(args, format);
  String_VFormatLen(text, sizeof(text), format, args);
  va_end(args);
  // Goes out as plain text, so percent signs in the formatted result are not interpreted again.
  fputs(text, stderr);
}

void Debug_OutFileFmt(const char* path, const char* format, ...) {
  if (!path || !format) return;
  // Opened for appending and closed on each call, so earlier text is kept and this text leaves the
  // stdio buffer at once. A file that cannot be opened drops the message silently.
  FILE* file = fopen(path, "a");
  if (!file) return;
  va_list args;
  va_start(args, format);
  vfprintf(file, format, args);
  va_end(args);
  fclose(file);
}

void Debug_Interrupt() {
#if defined(__x86_64__) || defined(__i386__)
  // Raises a trap from which a debugger can continue, whereas the other branch does not return.
  __asm__ volatile("int3");
#else
  __builtin_trap();
#endif
}

// ---- Shared libraries ----------------------------------------------------

Module_Handle Module_Load(const char* path) {
  if (!path) return nullptr;
  // RTLD_NOW makes unresolved functions fail here rather than at their first call; RTLD_GLOBAL
  // offers the library's symbols to libraries loaded later.
  return dlopen(path, RTLD_NOW | RTLD_GLOBAL);
}

// The loader counts loads of the same library. Pointers got from Module_GetPtr must not be used
// once it is really unloaded.
int Module_Unload(Module_Handle module) {
  if (!module) return 0;
  return dlclose(module) == 0 ? 1 : 0;
}

void* Module_GetPtr(Module_Handle module, const char* symbol) {
  if (!module || !symbol) return nullptr;
  return dlsym(module, symbol);
}
