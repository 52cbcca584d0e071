#include "engine/media/core/channel/video_forwarding.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "engine/media/core/channel/media_channel.h"

namespace video_forwarding {

namespace {

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

std::map<uint64_t, std::vector<tEngineChannel*>>& Groups() {
  static std::map<uint64_t, std::vector<tEngineChannel*>> groups;
  return groups;
}

void Remove(tEngineChannel* channel) {
  auto& groups = Groups();
  for (auto it = groups.begin(); it != groups.end();) {
    auto& members = it->second;
    members.erase(std::remove(members.begin(), members.end(), channel), members.end());
    it = members.empty() ? groups.erase(it) : std::next(it);
  }
}

}  // namespace

void Join(uint64_t group, tEngineChannel* channel) {
  std::lock_guard<std::mutex> hold(Lock());
  Remove(channel);
  if (!group) return;
  auto& members = Groups()[group];
  members.push_back(channel);
  for (tEngineChannel* m : members) m->RequestPeerKeyFrame();
}

void Leave(tEngineChannel* channel) {
  std::lock_guard<std::mutex> hold(Lock());
  Remove(channel);
}

void Forward(uint64_t group, tEngineChannel* from, const uint8_t* packet, uint32_t length) {
  std::lock_guard<std::mutex> hold(Lock());
  auto it = Groups().find(group);
  if (it == Groups().end()) return;
  for (tEngineChannel* m : it->second)
    if (m != from) m->SendForwarded(packet, length);
}

void ForwardReport(uint64_t group, tEngineChannel* from, const uint8_t* packet, uint32_t length) {
  std::lock_guard<std::mutex> hold(Lock());
  auto it = Groups().find(group);
  if (it == Groups().end()) return;
  for (tEngineChannel* m : it->second)
    if (m != from) m->SendForwardedRtcp(packet, length);
}

void Relay(uint64_t group, tEngineChannel* from, const tsForwardFeedback& request) {
  std::lock_guard<std::mutex> hold(Lock());
  auto it = Groups().find(group);
  if (it == Groups().end()) return;
  for (tEngineChannel* m : it->second)
    if (m != from && m->RelayFeedback(request)) return;
}

uint32_t ReceiversTmmbr(uint64_t group, tEngineChannel* origin) {
  std::lock_guard<std::mutex> hold(Lock());
  auto it = Groups().find(group);
  if (it == Groups().end()) return 0;
  uint32_t most = 0;
  for (tEngineChannel* m : it->second) {
    if (m == origin) continue;
    const uint32_t asked = m->TmmbrAskedOf(origin);
    if (!asked) return 0;
    most = std::max(most, asked);
  }
  return most;
}

uint32_t Count(uint64_t group) {
  std::lock_guard<std::mutex> hold(Lock());
  auto it = Groups().find(group);
  return it == Groups().end() ? 0 : uint32_t(it->second.size());
}

}  // namespace video_forwarding
