#pragma once

// One rate group and one rate search per group key; channels attach their
// streams' profiles and step the search through their entry. Every call is
// made under the engine's rate-search lock.

#include <stdint.h>

#include <list>
#include <memory>

#include "engine/media/core/ars/ars_group.h"
#include "engine/media/core/ars/ars_search.h"

class tLog;
class tTraceFileManager;

class tArsRegistry {
 public:
  struct tEntry {
    tEntry(tArsRegistry* owner, uintptr_t key, tLog* log) : registry(owner), key(key), search(&group, log) {}
    tArsRegistry* registry;
    uintptr_t key;
    tArsGroup group;
    tArsSearch search;
    uint32_t lastStep = 0;
  };

  tArsRegistry(tTraceFileManager* traces, tLog* log) : m_traces(traces), m_log(log) {}
  ~tArsRegistry() = default;

  tEntry* Attach(uint32_t tc, uintptr_t key, tiArsTarget* member, uint32_t weight, uint32_t startRate);
  bool Detach(uint32_t tc, tEntry* entry, tiArsTarget* member);
  int Step(tEntry* entry, uint32_t tc);
  bool SetTrace(bool on);
  bool GetTrace() const { return m_trace; }
  size_t GetEntryCount() const { return m_entries.size(); }
  tEntry* Find(uintptr_t key);

 private:
  void SwitchTimeline(tEntry& entry, bool on);

  tTraceFileManager* m_traces;
  tLog* m_log;
  bool m_trace = false;
  std::list<std::unique_ptr<tEntry>> m_entries;
};
