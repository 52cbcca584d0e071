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

// Takes the channel out of its group; the sources it gave the group end
// at the others' peers with a BYE, as the sources' own would.
void Remove(tEngineChannel* channel) {
  const std::vector<uint32_t> ended = channel->TakeForwardedSsrcs();
  auto& groups = Groups();
  for (auto it = groups.begin(); it != groups.end();) {
    auto& members = it->second;
    const auto was = std::remove(members.begin(), members.end(), channel);
    const bool member = was != members.end();
    members.erase(was, members.end());
    if (member && !ended.empty()) {
      const std::vector<uint8_t> bye = ByeOf(ended);
      for (tEngineChannel* m : members) m->SendForwardedRtcp(bye.data(), uint32_t(bye.size()));
    }
    it = members.empty() ? groups.erase(it) : std::next(it);
  }
}

}  // namespace

std::vector<uint8_t> ByeOf(const std::vector<uint32_t>& ssrcs) {
  // An empty receiver report of the first source opens the compound.
  const size_t count = std::min(ssrcs.size(), kMaxByeSsrcs);
  std::vector<uint8_t> out;
  if (!count) return out;
  auto put32 = [&](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
  };
  out = {0x80, RTCP_RR, 0, 1};
  put32(ssrcs[0]);
  out.insert(out.end(), {uint8_t(0x80 | count), RTCP_BYE, 0, uint8_t(count)});
  for (size_t i = 0; i < count; ++i) put32(ssrcs[i]);
  return out;
}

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
