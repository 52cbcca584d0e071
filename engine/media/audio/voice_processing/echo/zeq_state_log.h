#pragma once

// The canceller's state log: modules register named entries and write
// values or texts into them. A write becomes one line for the log's sink
// when the entry's level does not exceed its module's level; a log without
// a sink function drops every write.

#include <stdint.h>

#include "engine/media/audio/voice_processing/echo/zeq.h"

namespace zeq {

enum { kStateInt = 1, kStateFloat = 3, kStateText = 4 };
enum { kStateLogModules = 7, kStateLogLevel = 3 };

struct ZeqStateLogEntry {
  int32_t module;
  int32_t level;
  int32_t kind;
  char format[256];
};

struct ZeqStateLog {
  typedef int32_t (*TimeFn)(void* context);

  ZEQ_tAllocator alloc;
  ZEQ_tLogSink sink;
  void* timeContext;
  TimeFn time;
  int32_t levels[kStateLogModules];
};

// sink may be null (writes are then dropped); no allocator: last error 2.
ZeqStateLog* ZeqStateLog_Create(const ZEQ_tAllocator* allocator, const ZEQ_tLogSink* sink, void* timeContext,
                                ZeqStateLog::TimeFn time);
void ZeqStateLog_Destroy(ZeqStateLog* log);

// Module 0 sets all seven levels, 1-6 their own; others are ignored.
void ZeqStateLog_SetLevel(ZeqStateLog* log, int32_t level, int32_t module);
int32_t ZeqStateLog_Level(const ZeqStateLog* log, int32_t module);
ZeqStateLogEntry* ZeqStateLog_AddEntry(ZeqStateLog* log, int32_t module, int32_t level, const char* name,
                                       int32_t kind);
void ZeqStateLog_RemoveEntry(ZeqStateLog* log, ZeqStateLogEntry* entry);

// Null logs and entries are accepted and do nothing.
void ZeqStateLog_Write(ZeqStateLog* log, ZeqStateLogEntry* entry, int32_t value);
void ZeqStateLog_WriteFloat(ZeqStateLog* log, ZeqStateLogEntry* entry, double value);
void ZeqStateLog_WriteText(ZeqStateLog* log, ZeqStateLogEntry* entry, const char* text);

}  // namespace zeq
