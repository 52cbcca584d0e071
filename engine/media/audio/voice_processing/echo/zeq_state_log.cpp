/*
 * Turns typed values into text lines for a sink. Adding an entry builds its printf format once,
 * and each write only checks level and kind, fills that format in and passes the line on. Entries
 * are separate allocations that the log does not track, so they have to be removed through the log
 * before it is destroyed.
 */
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
  // The names carry their own trailing tab; an unknown module adds nothing to the prefix.
  return module >= 0 && module < 8 ? kNames[module] : "";
}

}  // namespace

ZeqStateLog* ZeqStateLog_Create(const ZEQ_tAllocator* allocator, const ZEQ_tLogSink* sink, void* timeContext,
                                ZeqStateLog::TimeFn time) {
  ZeqStateLog* log = ZeqNew<ZeqStateLog>(allocator);
  if (!log) return nullptr;
  // The allocator is copied into the log because entries and the final release use it later.
  log->alloc = *allocator;
  log->sink = sink ? *sink : ZEQ_tLogSink{nullptr, nullptr, 0};
  log->timeContext = timeContext;
  log->time = time;
  for (int32_t& l : log->levels) l = log->sink.level;
  ZEQ_SetLastError(ZEQ_ERR_NONE);
  return log;
}

void ZeqStateLog_Destroy(ZeqStateLog* log) {
  if (log) ZeqDelete(log, log->alloc);
}

void ZeqStateLog_SetLevel(ZeqStateLog* log, int32_t level, int32_t module) {
  if (module == 0) {
    for (int32_t& l : log->levels) l = level;
  } else if (module > 0 && module < kStateLogModules) {
    log->levels[module] = level;
  }
}

int32_t ZeqStateLog_Level(const ZeqStateLog* log, int32_t module) {
  // A module outside the table falls back to the level of module 0.
  return log->levels[module >= 0 && module < kStateLogModules ? module : 0];
}

ZeqStateLogEntry* ZeqStateLog_AddEntry(ZeqStateLog* log, int32_t module, int32_t level, const char* name,
                                       int32_t kind) {
  void* mem = log->alloc.alloc(sizeof(ZeqStateLogEntry), 0);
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
  // With time, module 3 and the name "gain", an integer entry gets the time conversion,
  // ZEQ_MODULE_AEC, gain and %d, separated by tabs. Cutting the prefix at 199 characters leaves
  // room for the last tab and the conversion.
  snprintf(prefix, sizeof(prefix), "%s%s%s", log->time ? "%d\t" : "", ModuleName(module), name ? name : "");
  const char* value = kind == kStateFloat ? "%f" : kind == kStateText ? "%s" : "%d";
  snprintf(e->format, sizeof(e->format), "%s%s%s", prefix, prefix[0] ? "\t" : "", value);
  ZEQ_SetLastError(ZEQ_ERR_NONE);
  return e;
}

void ZeqStateLog_RemoveEntry(ZeqStateLog* log, ZeqStateLogEntry* entry) {
  if (entry) log->alloc.free(entry);
}

namespace {

bool Wanted(const ZeqStateLog* log, const ZeqStateLogEntry* e) {
  return log->sink.write && e->level <= ZeqStateLog_Level(log, e->module);
}

// The formats are built by ZeqStateLog_AddEntry from fixed pieces only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <class V>
void Emit(ZeqStateLog* log, ZeqStateLogEntry* e, int32_t kind, V value) {
  // The kind has to match because the format's conversion was fixed when the entry was added; a
  // mismatched write is dropped.
  if (!Wanted(log, e) || e->kind != kind) return;
  char line[256];
  // This test must agree with the one made when the format was built, so time may not change
  // between null and set while entries exist.
  if (log->time)
    snprintf(line, sizeof(line), e->format, int(log->time(log->timeContext)), value);
  else
    snprintf(line, sizeof(line), e->format, value);
  log->sink.write(log->sink.user, line);
}
#pragma GCC diagnostic pop

}  // namespace

void ZeqStateLog_Write(ZeqStateLog* log, ZeqStateLogEntry* e, int32_t value) {
  if (!log || !e) return;
  // Integers written to a float entry are widened, since %f reads a double; text entries ignore
  // them.
  if (e->kind == kStateFloat)
    Emit(log, e, kStateFloat, double(value));
  else if (e->kind != kStateText)
    Emit(log, e, e->kind, int(value));
}

void ZeqStateLog_WriteFloat(ZeqStateLog* log, ZeqStateLogEntry* e, double value) {
  if (log && e) Emit(log, e, kStateFloat, value);
}

void ZeqStateLog_WriteText(ZeqStateLog* log, ZeqStateLogEntry* e, const char* text) {
  if (log && e && text) Emit(log, e, kStateText, text);
}

}  // namespace zeq
