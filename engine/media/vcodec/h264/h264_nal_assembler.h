#pragma once

// Receive side of H.264 over RTP for callers that see the RTP header:
// puts packets back in sequence order within a window, and hands on each
// NAL unit that arrived whole. A fragmented unit that lost a fragment, or
// that does not complete within its time-out, is dropped alone. Packets
// older than the first one received are dropped.

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <vector>

class H264NalAssembler {
 public:
  struct Limits {
    uint32_t reorderWindow = 32;       // packets held while waiting for a gap
    uint32_t fragmentTimeoutMs = 500;  // longest time to complete a unit
    uint32_t maxNalBytes = 4u << 20;   // a longer fragmented unit is dropped
  };
  using NalSink = std::function<void(const uint8_t* nal, size_t length, uint32_t timestamp)>;

  explicit H264NalAssembler(NalSink sink) : H264NalAssembler(std::move(sink), Limits()) {}
  H264NalAssembler(NalSink sink, Limits limits) : sink_(std::move(sink)), limits_(limits) {}

  void Push(uint16_t sequence, uint32_t timestamp, const uint8_t* payload, size_t length, uint64_t nowMs);
  // Hands on everything still held, treating the gaps as lost.
  void Flush(uint64_t nowMs);

  uint64_t DroppedUnits() const { return dropped_; }

 private:
  struct Held {
    uint32_t timestamp;
    std::vector<uint8_t> payload;
  };
  void Release(int64_t ext, Held& p, bool gap, uint64_t nowMs);
  void DropFragment();
  void Emit(const uint8_t* nal, size_t n, uint32_t ts);

  NalSink sink_;
  Limits limits_;
  std::map<int64_t, Held> held_;
  bool started_ = false;
  int64_t next_ = 0;
  bool inFragment_ = false;
  std::vector<uint8_t> fragment_;
  uint32_t fragmentTs_ = 0;
  uint64_t fragmentStart_ = 0;
  uint64_t dropped_ = 0;
};
