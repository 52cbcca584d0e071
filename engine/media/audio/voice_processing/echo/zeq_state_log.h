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

class ZeqStateLog {
 public:
  typedef int32_t (*TimeFn)(void* context);

  // sink may be null (writes are then dropped); no allocator: last error 2.
  static ZeqStateLog* Create(const ZEQ_tAllocator* allocator, const ZEQ_tLogSink* sink, void* timeContext,
                             TimeFn time);
  static void Destroy(ZeqStateLog* log);

  // Module 0 sets all seven levels, 1-6 their own; others are ignored.
  void SetLevel(int32_t level, int32_t module);
  int32_t Level(int32_t module) const { return levels_[module >= 0 && module < kStateLogModules ? module : 0]; }
  ZeqStateLogEntry* AddEntry(int32_t module, int32_t level, const char* name, int32_t kind);
  void RemoveEntry(ZeqStateLogEntry* entry);

  // Null logs and entries are accepted and do nothing.
  static void Write(ZeqStateLog* log, ZeqStateLogEntry* entry, int32_t value);
  static void WriteFloat(ZeqStateLog* log, ZeqStateLogEntry* entry, double value);
  static void WriteText(ZeqStateLog* log, ZeqStateLogEntry* entry, const char* text);

 private:
  template <class T>
  friend T* ZeqNew(const ZEQ_tAllocator*);
  template <class T>
  friend void ZeqDelete(T*, ZEQ_tAllocator);
  ZeqStateLog() {}
  bool Wanted(const ZeqStateLogEntry* entry) const;
  template <class V>
  void Emit(ZeqStateLogEntry* entry, int32_t kind, V value);

  ZEQ_tAllocator alloc_;
  ZEQ_tLogSink sink_ = {nullptr, nullptr, 0};
  void* timeContext_ = nullptr;
  TimeFn time_ = nullptr;
  int32_t levels_[kStateLogModules];
};

}  // namespace zeq
