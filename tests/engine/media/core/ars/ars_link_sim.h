/*
 * Closes a loop in memory between a rate search and a modelled link, in steps of 10 ms. A packet
 * is shown to the tracker first and then dropped, queued or delayed by the link; due packets go to
 * the reporter, whose reports come back through SendArs after the phase's delay. Only then do the
 * tracker and the search run, so a step sees the feedback due in that tick. A caller closes the
 * loop by pointing rateSource at the rate the target applies, and can swap the phase between runs.
 */
#pragma once

// A simulated path for the rate search: a sender of RTP packets at the
// decided rate, a shaped link (bottleneck, delay, random and burst loss,
// reordering, duplicates), a receiver with its reporter, and a clean
// feedback path back to the tracker. Time is the test's own clock.

#include <stdint.h>
#include <string.h>

#include <deque>
#include <random>
#include <vector>

#include "engine/media/core/ars/ars_reporter.h"
#include "engine/media/core/ars/ars_search.h"
#include "engine/media/core/ars/ars_target.h"
#include "engine/media/core/ars/ars_tracker.h"

// A target that runs at any rate between its limits.
class tFakeTarget : public tiArsTarget {
 public:
  tFakeTarget(uint32_t start, uint32_t top) : rate(start), top(top) {}
  void GetState(uint32_t* tc, tsArsDecision* decision, uint32_t* requested, uint32_t* applied) override {
    if (tc) *tc = 0;
    if (decision) *decision = tsArsDecision();
    if (requested) *requested = rate;
    if (applied) *applied = rate;
  }
  // The request comes in through *lo; the incoming *hi is ignored, and both ends get the same
  // clamped rate because there are no steps to choose between.
  bool Fit(uint32_t, const tsArsDecision&, uint32_t* lo, uint32_t* hi) override {
    *lo = *hi = Clamp(*lo);
    return true;
  }
  bool Apply(uint32_t, const tsArsDecision& d, uint32_t* r) override {
    rate = Clamp(*r);
    *r = rate;
    applies++;
    if (d.dir < 0) lowers++;
    return true;
  }
  uint32_t Clamp(uint32_t r) const { return r < 8000 ? 8000 : r > top ? top : r; }
  uint32_t rate;
  uint32_t top;
  uint32_t applies = 0, lowers = 0;
};

struct tLinkPhase {
  uint32_t bottleneck = 0;  // bit/s, 0: unlimited
  uint32_t delay = 40;      // one-way ms
  double randomLoss = 0;    // probability per packet
  uint32_t burstEvery = 0;  // a burst starts every n packets (0: none)
  uint32_t burstLength = 0;
  uint32_t reorderEvery = 0;    // every n-th packet is held back by 30 ms
  uint32_t duplicateEvery = 0;  // every n-th packet arrives twice
  uint32_t delayGrowth = 0;     // ms of queueing delay added per second
};

class tLinkSim : public tiArsSender {
 public:
  explicit tLinkSim(tiArsTarget* target, uint32_t seed = 7)
      : search(target, nullptr), tracker(&search), reporter(this), random(seed) {}

  struct tInFlight {
    uint32_t at;
    std::vector<uint8_t> packet;
    uint32_t payloadOffset;
  };
  struct tFeedback {
    uint32_t at;
    uint32_t type;
    std::vector<uint8_t> data;
    uint32_t reportTime;
  };

  uint32_t GetMaxArsPayload() override { return 1200; }
  bool SendArs(void*, uint32_t tc, uint32_t type, const uint8_t* data, size_t length) override {
    // The bytes are copied, as they must outlive this call, and the sending time is kept apart
    // from the arrival time.
    feedback.push_back({tc + phase.delay, type, std::vector<uint8_t>(data, data + length), tc});
    return true;
  }

  // One 10-ms tick of the send thread.
  void Tick() {
    tc += 10;
    // With lastSend at 0 and tc starting at 100000, the first tick sends at once; after that every
    // second tick does, which gives 50 packets per second.
    if (tc - lastSend >= 20) {
      lastSend = tc;
      SendOne(rateSource ? *rateSource : 64000);
    }
    Deliver();
    reporter.OnTick(nullptr, tc);
    // The signed difference keeps the comparison right when the 32-bit clock wraps. The queue is
    // first in, first out, so an entry that is not due holds back those behind it.
    while (!feedback.empty() && int32_t(tc - feedback.front().at) >= 0) {
      tFeedback& f = feedback.front();
      tracker.OnArsPacket(tc, f.type, f.data.data(), f.data.size(), 0x5EED, f.reportTime, 0);
      feedback.pop_front();
    }
    tracker.OnTick(tc);
    search.Step(tc);
    uint32_t queued = QueueMs();
    if (queued > maxQueueMs) maxQueueMs = queued;
  }
  void Run(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) Tick();
  }

  uint32_t QueueMs() const {
    if (phase.bottleneck == 0 || int32_t(linkFree - tc) <= 0) return 0;
    return linkFree - tc;
  }

  void SendOne(uint32_t rate) {
    // The rate covers the 12-byte header too: 64000 bit/s gives 160 bytes per 20 ms, of which 148
    // are payload. Very low rates still send one payload byte.
    const uint32_t payload = rate * 20 / 8000 > 12 ? rate * 20 / 8000 - 12 : 1;
    std::vector<uint8_t> p(12 + payload, 0x55);
    p[0] = 0x80;
    p[1] = 96;
    p[2] = uint8_t(sn >> 8);
    p[3] = uint8_t(sn);
    p[8] = 0x12;
    p[9] = 0x34;
    p[10] = 0x56;
    p[11] = 0x78;
    ++id;
    tsArsPacketEvent ev;
    ev.time = tc;
    ev.flags = (ARS_KIND_RTP << ARS_KIND_SHIFT) | ARS_FLAG_MAIN;
    ev.packet = p.data();
    ev.packetLength = p.size();
    ev.payload = p.data() + 12;
    ev.payloadLength = payload;
    ev.mediaLength = payload;
    tracker.OnPacketSent(tc, id, ev);
    sentPackets++;
    sentBytes += p.size();
    ++sn;
    // The link.
    bool lost = false;
    // The counter stands still during a burst. With burstEvery 50 and burstLength 4, packets 50 to
    // 53 are lost and the next burst starts at packet 103.
    if (phase.burstEvery && burstLeft == 0 && (++burstCounter % phase.burstEvery) == 0) burstLeft = phase.burstLength;
    if (burstLeft) {
      --burstLeft;
      lost = true;
    } else if (phase.randomLoss > 0 && std::uniform_real_distribution<double>(0, 1)(random) < phase.randomLoss) {
      lost = true;
    }
    // While there is no growth the start follows the clock, so a phase that turns growth on begins
    // with no added delay.
    if (phase.delayGrowth == 0) growthStart = tc;
    uint32_t at = tc + phase.delay + (tc - growthStart) * phase.delayGrowth / 1000;
    if (phase.bottleneck) {
      uint32_t start = int32_t(linkFree - tc) > 0 ? linkFree : tc;
      if (start - tc > 300) lost = true;  // drop-tail at 300 ms of queue
      if (!lost) {
        // A 160-byte packet counts as 188 bytes and holds a 64000 bit/s link for 23 ms, longer
        // than the 20 ms between packets, so the queue grows. Lost packets take no link time.
        linkFree = start + uint32_t(uint64_t(p.size() + 28) * 8000 / phase.bottleneck);
        at = linkFree + phase.delay;
      }
    }
    if (lost) {
      droppedPackets++;
      return;
    }
    // Packets are 20 ms apart, so on an unlimited link the next one overtakes a held packet by 10
    // ms.
    if (phase.reorderEvery && (sn % phase.reorderEvery) == 0) at += 30;
    inFlight.push_back({at, p, 12});
    if (phase.duplicateEvery && (sn % phase.duplicateEvery) == 0) {
      inFlight.push_back({at + 5, p, 12});
      duplicates++;
    }
  }

  void Deliver() {
    // Holding back and duplicating leave the list unsorted by arrival time, so the scan covers all
    // of it instead of stopping at the first packet not yet due.
    for (auto it = inFlight.begin(); it != inFlight.end();) {
      if (int32_t(tc - it->at) < 0) {
        ++it;
        continue;
      }
      tsArsPacketEvent ev;
      ev.time = tc;
      ev.flags = ARS_KIND_RTP << ARS_KIND_SHIFT;
      ev.packet = it->packet.data();
      ev.packetLength = it->packet.size();
      ev.payload = it->packet.data() + it->payloadOffset;
      ev.payloadLength = it->packet.size() - it->payloadOffset;
      reporter.OnPacketReceived(tc, ev);
      receivedPackets++;
      it = inFlight.erase(it);
    }
  }

  // Members are built in this order, and the tracker is given the address of the search, so the
  // search stays first.
  tArsSearch search;
  tArsTracker tracker;
  tArsReporter reporter;
  std::mt19937 random;
  tLinkPhase phase;
  // Not owned: it is read at each send and must outlive the runs. Null means 64000 bit/s.
  const uint32_t* rateSource = nullptr;
  uint32_t tc = 100000;
  uint32_t lastSend = 0;
  uint32_t id = 0;
  uint16_t sn = 1000;
  uint32_t linkFree = 0;
  uint32_t growthStart = 0;
  uint32_t burstLeft = 0, burstCounter = 0;
  uint64_t sentPackets = 0, sentBytes = 0, droppedPackets = 0, receivedPackets = 0, duplicates = 0;
  uint32_t maxQueueMs = 0;
  std::vector<tInFlight> inFlight;
  std::deque<tFeedback> feedback;
};
