#pragma once

// The media engine's system layer: locks, events, threads, clocks, process
// information, debugging aids and run-time loading of shared libraries.
// Functions answer non-zero for success and 0 for failure unless noted.
// Handles of this family never mix with the KDL_ family.

#include <pthread.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

// Atomically adds (full barrier); answers the value before the addition.
int32_t Interlocked_ExchangeAdd(volatile int32_t* target, int32_t addend);

// ---- Critical sections (recursive mutexes) ------------------------------
typedef struct CriticalSection_Impl* CriticalSection_Handle;

CriticalSection_Handle CriticalSection_Create();
int CriticalSection_Destroy(CriticalSection_Handle section);
int CriticalSection_Lock(CriticalSection_Handle section);
int CriticalSection_Unlock(CriticalSection_Handle section);
int CriticalSection_TryLock(CriticalSection_Handle section);

// ---- Events --------------------------------------------------------------
typedef struct Event_Impl* Event_Handle;

// Infinite time-out of Event_Wait and Event_WaitMultiple.
#define EVENT_INFINITE 0xFFFFFFFFu
// Largest number of events of one Event_WaitMultiple.
#define EVENT_MAX_WAIT_OBJECTS 64

Event_Handle Event_Create(int manualReset, int initialState);
int Event_Destroy(Event_Handle event);
int Event_Set(Event_Handle event);
int Event_Reset(Event_Handle event);
// 1 signalled, 0 timed out, -1 for a null event or a lock failure.
int Event_Wait(Event_Handle event, uint32_t timeoutMs);
// 1 + index of the signalled event, 0 timed out, -1 on error.
int Event_WaitMultiple(uint32_t count, Event_Handle* events, uint32_t timeoutMs);

// ---- Threads -------------------------------------------------------------
typedef pthread_t Thread_Handle;
typedef pthread_t Thread_Id;
typedef void* (*Thread_StartRoutine)(void* argument);

// Priority classes 0-7; 2 is the normal class.
#define THREAD_PRIORITY_NORMAL 2u
#define THREAD_PRIORITY_MAX 7u

int Thread_Create(Thread_StartRoutine routine, void* argument, uint32_t priorityClass,
                  Thread_Handle* handle, Thread_Id* id);
int Thread_Close(Thread_Handle handle);
int Thread_Wait(Thread_Handle handle);
// Names the calling thread; names longer than the platform allows are cut.
int Thread_SetName(const char* name);
// Formats into at most 128 bytes and names the calling thread.
void Thread_SetNameFmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
char* Thread_GetName(char* buffer, size_t size);
void Thread_Sleep(uint32_t ms);
void Thread_Yield();
Thread_Handle Thread_CurrentId();
Thread_Handle Thread_GetCurrentHandle();
int Thread_SetPriority(Thread_Handle handle, uint32_t priorityClass);
int Thread_SetCurrentPriority(uint32_t priorityClass);
uint32_t Thread_GetPriority(Thread_Handle handle);
uint32_t Thread_GetCurrentPriority();

// ---- Time ----------------------------------------------------------------
// Local calendar time.
typedef struct Time_tSystemTime {
  uint16_t year;         // full year, e.g. 2020
  uint16_t month;        // 1-12
  uint16_t dayOfWeek;    // 0 = Sunday .. 6
  uint16_t day;          // 1-31
  uint16_t hour;         // 0-23
  uint16_t minute;
  uint16_t second;
  uint16_t millisecond;  // 0-999
} Time_tSystemTime;

// Monotonic milliseconds since the machine started (wraps after ~49.7 days).
uint32_t Time_GetMillisecond();
uint32_t Time_GetTickCount();
// Wall-clock microseconds since 1970-01-01 UTC.
void Time_GetMicrosecond(uint64_t* out);
void Time_MicrosecondToNTP(uint32_t* seconds, uint32_t* fraction, uint64_t microseconds);
void Time_GetNTP(uint32_t* seconds, uint32_t* fraction);
void Time_GetSystem(Time_tSystemTime* out);
int Time_MicrosecondToSystem(uint64_t microseconds, Time_tSystemTime* out);
int Time_SystemToMicrosecond(const Time_tSystemTime* in, uint64_t* microseconds);

// ---- Process information -------------------------------------------------
uint32_t Info_GetCPUCount();
size_t Info_GetComputerName(char* buffer, size_t size);
size_t Info_GetUserName(char* buffer, size_t size);
uint32_t Info_GetProcessId();
int Info_GetProcessTimes(uint64_t* now, uint64_t* systemTime, uint64_t* userTime);
int Info_GetLastError();

// ---- Debugging -----------------------------------------------------------
int Debug_Assert(int condition, const char* expression, const char* file, int line);
void Debug_OutStr(const char* text);
void Debug_OutStrFmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Debug_OutFileFmt(const char* path, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void Debug_Interrupt();

// ---- Shared libraries ----------------------------------------------------
typedef void* Module_Handle;

Module_Handle Module_Load(const char* path);
int Module_Unload(Module_Handle module);
void* Module_GetPtr(Module_Handle module, const char* symbol);
