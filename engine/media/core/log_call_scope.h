#pragma once

// The log line and the call-trace scope every engine class writes with.
//
//   LogCallScope scope;
//   LogCallScope_Begin(&scope, m_log, 3, "VEnc[%p]: Reset()", this);
//   Log_PrintfTagged(&scope, 2, "no codec");
//
// The scope's end line is written when the record goes out of scope, on
// every way out of the block.

#include <stdarg.h>
#include <stdio.h>

#include "engine/base/log/engine_log.h"

struct LogCallScope {
  tLog* Log = nullptr;
  tLogCallRecord* CallHandle = nullptr;

  LogCallScope() = default;
  ~LogCallScope() {
    if (Log && CallHandle) Log->CallEnd(CallHandle);
  }
  LogCallScope(const LogCallScope&) = delete;
  LogCallScope& operator=(const LogCallScope&) = delete;
};

// Opens the scope on the log (which may be null: then nothing is written).
inline void LogCallScope_Begin(LogCallScope* scope, tLog* log, int level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
inline void LogCallScope_Begin(LogCallScope* scope, tLog* log, int level, const char* format, ...) {
  scope->Log = log;
  if (!log || !log->IsEnabled(level)) return;
  char text[1024];
  va_list a;
  va_start(a, format);
  vsnprintf(text, sizeof text, format, a);
  va_end(a);
  scope->CallHandle = log->CallBegin(level, "%s", text);
}

// One line on a log that is set.
inline void Log_Printf(tLog* log, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
inline void Log_Printf(tLog* log, int level, const char* format, ...) {
  va_list a;
  va_start(a, format);
  log->VPrint(level, format, a);
  va_end(a);
}

// One line inside an open scope, through its log; nothing without one.
inline void Log_PrintfTagged(LogCallScope* scope, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
inline void Log_PrintfTagged(LogCallScope* scope, int level, const char* format, ...) {
  if (!scope->Log) return;
  va_list a;
  va_start(a, format);
  scope->Log->VPrintEx(0, level, format, a);
  va_end(a);
}
