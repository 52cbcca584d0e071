/*
 * Keeps one entry per key, each pairing a group with the search that drives it. Attach creates the
 * entry with its first member, Step runs its search, and Detach destroys it with its last member,
 * so a caller's entry pointer is valid only while the group has members.
 */
#include "engine/media/core/ars/ars_registry.h"

#include <stdio.h>

#include <new>

#include "engine/base/files/trace_file.h"
#include "engine/base/log/engine_log.h"

tArsRegistry::tEntry* tArsRegistry::Find(uintptr_t key) {
  for (auto& e : m_entries)
    if (e->key == key) return e.get();
  return nullptr;
}

void tArsRegistry::SwitchTimeline(tEntry& entry, bool on) {
  if (!on) {
    entry.search.GetStatistics().OpenTrace(nullptr, nullptr);
    return;
  }
  // Group keys are the callers' own: the engine's folder keeps two engines'
  // timelines of one key apart.
  char name[64];
  snprintf(name, sizeof name, "ars-%lu-rate-tl.csv", static_cast<unsigned long>(entry.key));
  char path[tLogObjects::kMaxPath];
  if (TraceFile_MakePath(m_traces, name, path, sizeof path))
    entry.search.GetStatistics().OpenTrace(m_traces, path);
}

tArsRegistry::tEntry* tArsRegistry::Attach(uint32_t tc, uintptr_t key, tiArsTarget* member, uint32_t weight,
                                           uint32_t startRate) {
  tEntry* entry = Find(key);
  std::unique_ptr<tEntry> fresh;
  if (!entry) {
    fresh.reset(new (std::nothrow) tEntry(this, key, m_log));
    if (!fresh) return nullptr;
    // One tick back, so a Step at this same tc still runs.
    fresh->lastStep = tc - 1;
    entry = fresh.get();
  }
  // A refused member leaves a new entry unlisted, and fresh destroys it on return.
  if (!entry->group.AddMember(member, weight, startRate)) return nullptr;
  if (fresh) {
    m_entries.push_back(std::move(fresh));
    if (m_trace) SwitchTimeline(*entry, true);
  }
  entry->search.Reset(tc);
  return entry;
}

bool tArsRegistry::Detach(uint32_t tc, tEntry* entry, tiArsTarget* member) {
  if (!entry || !entry->group.RemoveMember(member)) return false;
  if (entry->group.GetMemberCount() > 0) {
    entry->group.Refresh(tc);
    return true;
  }
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if (it->get() == entry) {
      m_entries.erase(it);
      break;
    }
  }
  return true;
}

int tArsRegistry::Step(tEntry* entry, uint32_t tc) {
  if (!entry) return 0;
  // Members sharing an entry may each call in one tick; only the first call advances the search.
  // The signed difference holds across clock wrap.
  if (entry->lastStep != 0 && int32_t(tc - entry->lastStep) <= 0) return 0;
  entry->lastStep = tc;
  return entry->search.Step(tc);
}

bool tArsRegistry::SetTrace(bool on) {
  // Open timelines are left alone when nothing changes; entries created later take the stored flag
  // in Attach.
  if (on == m_trace) return true;
  m_trace = on;
  for (auto& e : m_entries) SwitchTimeline(*e, on);
  return true;
}
