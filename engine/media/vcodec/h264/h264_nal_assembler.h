#pragma once

// Receive side of H.264 over RTP for callers that see the RTP header:
// puts packets back in sequence order within a window, and hands on each
// NAL unit that arrived whole. A fragmented unit that lost a fragment, or
// that does not complete within its time-out, is dropped alone. Packets
// older than the first one received are dropped. A gap that holds packets
// back longer than the time-out is taken as lost.

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <functional>
#include <map>
#include <vector>

class H264NalAssembler {
 public:
  struct Limits {
    uint32_t reorderWindow = 32;       // packets held while waiting for a gap
    uint32_t fragmentTimeoutMs = 500;  // longest time to complete a unit or wait for a gap
    uint32_t maxNalBytes = 4u << 20;   // a longer fragmented unit is dropped
  };
  using NalSink = std::function<void(const uint8_t* nal, size_t length, uint32_t timestamp)>;
  // Told after the units of a packet that carried the RTP marker.
  using FrameEndSink = std::function<void(uint32_t timestamp)>;

  explicit H264NalAssembler(NalSink sink) : H264NalAssembler(std::move(sink), Limits()) {}
  H264NalAssembler(NalSink sink, Limits limits) : sink_(std::move(sink)), limits_(limits) {}
  void SetFrameEndSink(FrameEndSink sink) { frameEnd_ = std::move(sink); }

  void Push(uint16_t sequence, uint32_t timestamp, const uint8_t* payload, size_t length, uint64_t nowMs,
            bool marker = false);
  // Hands on everything still held, treating the gaps as lost.
  void Flush(uint64_t nowMs);
  // Forgets everything held, as after a seek or a new stream.
  void Reset();

  uint64_t DroppedUnits() const { return dropped_; }

 private:
  struct Held {
    uint32_t timestamp;
    bool marker;
    uint64_t arrivalMs;
    std::vector<uint8_t> payload;
  };
  void Release(Held& p, bool gap);
  void DropFragment();
  void Emit(const uint8_t* nal, size_t n, uint32_t ts);

  NalSink sink_;
  FrameEndSink frameEnd_;
  Limits limits_;
  std::map<int64_t, Held> held_;
  bool started_ = false;
  int64_t next_ = 0;
  bool inFragment_ = false;
  bool orphan_ = false;  // pieces of a unit whose start never came
  std::vector<uint8_t> fragment_;
  uint32_t fragmentTs_ = 0;
  uint64_t fragmentStart_ = 0;
  uint64_t dropped_ = 0;
};

// Whole access units in Annex B form (4-byte start codes) from RTP packets
// through the assembler above: a unit ends at the RTP marker or when a
// unit of a later timestamp begins. Only coded slices and parameter sets
// are kept, as the depacketizer keeps them.
class H264FrameAssembler {
 public:
  H264FrameAssembler();
  void Push(uint16_t sequence, uint32_t timestamp, bool marker, const uint8_t* payload, size_t length,
            uint64_t nowMs);
  // The oldest finished access unit; false when none is ready.
  bool Pop(std::vector<uint8_t>* annexB, uint32_t* timestamp);
  void Reset();
  uint64_t DroppedUnits() const { return nal_.DroppedUnits(); }

 private:
  struct Frame {
    uint32_t timestamp;
    std::vector<uint8_t> bytes;
  };
  void OnNal(const uint8_t* nal, size_t n, uint32_t ts);
  void Close();

  H264NalAssembler nal_;
  std::vector<uint8_t> open_;
  uint32_t openTs_ = 0;
  std::deque<Frame> ready_;
};
