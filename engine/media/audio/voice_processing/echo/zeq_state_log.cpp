#include "engine/media/audio/voice_processing/echo/zeq_state_log.h"

#include <stdio.h>
#include <string.h>

#include "engine/media/audio/voice_processing/echo/zeq_alloc.h"

namespace zeq {

namespace {

const char* ModuleName(int32_t module) {
  static const char* const kNames[8] = {"ZEQ_MODULE_FULL\t",     "ZEQ_MODULE_GEN\t",       "ZEQ_MODULE_PCM_TRACING\t",
                                        "ZEQ_MODULE_AEC\t",      "ZEQ_MODULE_AGC\t",       "ZEQ_MODULE_AUTO_MODE\t",
                                        "ZEQ_MODULE_REINIT\t",   "ZEQ_MODULE_MONITOR\t"};
  return module >= 0 && module < 8 ? kNames[module] : "";
}

}  // namespace

ZeqStateLog* ZeqStateLog::Create(const ZEQ_tAllocator* allocator, const ZEQ_tLogSink* sink, void* timeContext,
                                 TimeFn time) {
  ZeqStateLog* log = ZeqNew<ZeqStateLog>(allocator);
  if (!log) return nullptr;
  log->alloc_ = *allocator;
  if (sink) log->sink_ = *sink;
  log->timeContext_ = timeContext;
  log->time_ = time;
  for (int32_t& l : log->levels_) l = log->sink_.level;
  ZEQ_SetLastError(ZEQ_ERR_NONE);
  return log;
}

void ZeqStateLog::Destroy(ZeqStateLog* log) {
  if (log) ZeqDelete(log, log->alloc_);
}

void ZeqStateLog::SetLevel(int32_t level, int32_t module) {
  if (module == 0) {
    for (int32_t& l : levels_) l = level;
  } else if (module > 0 && module < kStateLogModules) {
    levels_[module] = level;
  }
}

ZeqStateLogEntry* ZeqStateLog::AddEntry(int32_t module, int32_t level, const char* name, int32_t kind) {
  void* mem = alloc_.alloc(sizeof(ZeqStateLogEntry), 0);
  if (!mem) {
    ZEQ_SetLastError(ZEQ_ERR_NO_MEMORY);
    return nullptr;
  }
  ZeqStateLogEntry* e = static_cast<ZeqStateLogEntry*>(mem);
  e->module = module;
  e->level = level;
  e->kind = kind;
  // "%d\t" when the log keeps time, the module's name, the entry's name and
  // the value; a line without any prefix is the value alone.
  char prefix[200];
  snprintf(prefix, sizeof(prefix), "%s%s%s", time_ ? "%d\t" : "", ModuleName(module), name ? name : "");
  const char* value = kind == kStateFloat ? "%f" : kind == kStateText ? "%s" : "%d";
  snprintf(e->format, sizeof(e->format), "%s%s%s", prefix, prefix[0] ? "\t" : "", value);
  ZEQ_SetLastError(ZEQ_ERR_NONE);
  return e;
}

void ZeqStateLog::RemoveEntry(ZeqStateLogEntry* entry) {
  if (entry) alloc_.free(entry);
}

bool ZeqStateLog::Wanted(const ZeqStateLogEntry* e) const { return sink_.write && e->level <= Level(e->module); }

// The formats are built by AddEntry from fixed pieces only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <class V>
void ZeqStateLog::Emit(ZeqStateLogEntry* e, int32_t kind, V value) {
  if (!Wanted(e) || e->kind != kind) return;
  char line[256];
  if (time_)
    snprintf(line, sizeof(line), e->format, int(time_(timeContext_)), value);
  else
    snprintf(line, sizeof(line), e->format, value);
  sink_.write(sink_.user, line);
}
#pragma GCC diagnostic pop

void ZeqStateLog::Write(ZeqStateLog* log, ZeqStateLogEntry* e, int32_t value) {
  if (!log || !e) return;
  if (e->kind == kStateFloat)
    log->Emit(e, kStateFloat, double(value));
  else if (e->kind != kStateText)
    log->Emit(e, e->kind, int(value));
}

void ZeqStateLog::WriteFloat(ZeqStateLog* log, ZeqStateLogEntry* e, double value) {
  if (log && e) log->Emit(e, kStateFloat, value);
}

void ZeqStateLog::WriteText(ZeqStateLog* log, ZeqStateLogEntry* e, const char* text) {
  if (log && e && text) log->Emit(e, kStateText, text);
}

}  // namespace zeq
