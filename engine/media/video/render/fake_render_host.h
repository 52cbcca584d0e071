/*
 * Serves a renderer under test from maps the test fills, and records what the renderer reports
 * back. AddChannel creates the sources, the lookups hand out plain pointers to them, and the
 * destructor releases them, so the renderer must be gone before the host. The lock guards the
 * channels and the size reports, since drawing may happen on another thread. An unknown channel or
 * peer yields kRenderChannelUnknown, null or 0.
 */
#pragma once

// A render host for tests: the real clock and picture pool, a local source
// and channels the test declares.

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/media/video/render/render_host.h"

class tFakeRenderSource : public tVideoSource {
 public:
  explicit tFakeRenderSource(const char* name) : tVideoSource(name) {}
};

class tFakeRenderHost : public tiRenderHost {
 public:
  struct tChannel {
    uint32_t kind = kRenderChannelVideo;
    // The source for participant 0, the channel itself; null until AddChannel sets it.
    tVideoSource* own = nullptr;
    std::map<uint64_t, tVideoSource*> peers;  // id → decoder source
    std::map<uint32_t, uint64_t> ssrcs;
  };
  struct tSizeReport {
    void* channel;
    uint64_t participant;
    _HX_tSize source, destination;
  };

  tFakeRenderHost() : pool(&clock), local(new tFakeRenderSource("local")) {}
  ~tFakeRenderHost() override {
    for (auto& c : channels) {
      if (c.second.own) c.second.own->Release();
      for (auto& p : c.second.peers) p.second->Release();
    }
    local->Release();
  }

  tLog* GetLog() override { return log ? log : &quiet; }
  tElapsedTimer* GetClock() override { return &clock; }
  tPictureQueue* GetPicturePool() override { return &pool; }
  tVideoSource* GetLocalSource() override { return local; }
  uint32_t GetChannelKind(void* channel) override {
    std::lock_guard<std::mutex> hold(lock);
    auto it = channels.find(channel);
    return it == channels.end() ? kRenderChannelUnknown : it->second.kind;
  }
  tVideoSource* GetChannelSource(void* channel, uint64_t participant) override {
    std::lock_guard<std::mutex> hold(lock);
    auto it = channels.find(channel);
    if (it == channels.end()) return nullptr;
    if (!participant) return it->second.own;
    auto p = it->second.peers.find(participant);
    return p == it->second.peers.end() ? nullptr : p->second;
  }
  // Adds to the set without clearing it, so the ids of several channels can be gathered.
  void CollectPeerIds(void* channel, std::set<uint64_t>* ids) override {
    std::lock_guard<std::mutex> hold(lock);
    auto it = channels.find(channel);
    if (it != channels.end())
      for (auto& p : it->second.peers) ids->insert(p.first);
  }
  uint64_t FindPeerBySSRC(void* channel, uint32_t ssrc) override {
    std::lock_guard<std::mutex> hold(lock);
    auto it = channels.find(channel);
    if (it == channels.end()) return 0;
    auto s = it->second.ssrcs.find(ssrc);
    return s == it->second.ssrcs.end() ? 0 : s->second;
  }
  void ReportRenderSize(void* channel, uint64_t participant, const _HX_tSize& source, const _HX_tSize& destination,
                        uint32_t) override {
    // Called before the lock is taken, so the hook may itself use the host's methods; one thread
    // can't lock a std::mutex twice.
    if (beforeReport) beforeReport();
    std::lock_guard<std::mutex> hold(lock);
    sizes.push_back({channel, participant, source, destination});
  }
  int StartVideoEngine() override {
    // The attempt is counted even if startResult reports a failure.
    ++starts;
    return startResult;
  }
  void StopVideoEngine() override { ++stops; }

  // A video channel with the given peers, each with its own source.
  void AddChannel(void* channel, std::vector<std::pair<uint64_t, uint32_t>> peersAndSsrcs) {
    std::lock_guard<std::mutex> hold(lock);
    tChannel& c = channels[channel];
    c.own = new tFakeRenderSource("channel");
    // The pair (7, 100) makes a source for peer 7 and lets FindPeerBySSRC turn 100 into 7.
    for (auto& p : peersAndSsrcs) {
      c.peers[p.first] = new tFakeRenderSource("peer");
      c.ssrcs[p.second] = p.first;
    }
  }

  // Declared before pool, whose constructor takes its address: members are built in this order and
  // destroyed in reverse.
  tElapsedTimer clock;
  tPictureQueue pool;
  tVideoSource* local;
  tLog quiet;
  tLog* log = nullptr;
  std::mutex lock;
  std::map<void*, tChannel> channels;
  std::vector<tSizeReport> sizes;
  // Called on the drawing thread at each size report, as a channel's
  // locks would be taken there; set before the renderer is made.
  std::function<void()> beforeReport;
  // Atomic because they are counted without the lock.
  std::atomic<int> starts{0}, stops{0};
  int startResult = 0;
};
