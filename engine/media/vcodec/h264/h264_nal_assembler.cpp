/*
 * Turns RTP packets that may arrive out of order into whole NAL units, and those into Annex B
 * access units. Push stores a packet in held_ under its extended sequence number, then releases
 * packets from the front while they follow next_ or the gap before them is given up. Release
 * unpacks one packet and keeps the state of the fragmented unit being rebuilt. The frame assembler
 * gathers the units that pass its filter in open_ and moves them to ready_ at a marker or a new
 * timestamp, where Pop takes them.
 */
#include "engine/media/vcodec/h264/h264_nal_assembler.h"

#include "engine/media/vcodec/h264/h264_rtp.h"

void H264NalAssembler::Emit(const uint8_t* nal, size_t n, uint32_t ts) {
  if (n > 0) sink_(nal, n, ts);
}

void H264NalAssembler::DropFragment() {
  if (inFragment_) {
    ++dropped_;
    orphan_ = true;  // its later pieces are not counted again
  }
  inFragment_ = false;
  fragment_.clear();
}

// The drop count survives a reset. next_ needs no clearing, as the first Push afterwards sets it
// again from its own sequence number.
void H264NalAssembler::Reset() {
  held_.clear();
  started_ = false;
  inFragment_ = false;
  orphan_ = false;
  fragment_.clear();
}

void H264NalAssembler::Push(uint16_t sequence, uint32_t timestamp, const uint8_t* payload, size_t length,
                            uint64_t nowMs, bool marker) {
  if (inFragment_ && int64_t(nowMs - fragmentStart_) > int64_t(limits_.fragmentTimeoutMs)) DropFragment();
  if (!payload || length == 0) return;
  if (!started_) {
    started_ = true;
    next_ = sequence;
  }
  // Extend the 16-bit number around the next expected one.
  int16_t delta = int16_t(uint16_t(sequence - uint16_t(next_)));
  // With next_ at 65535, sequence 2 gives a delta of 3 and ext 65538, so the map order survives
  // the 16-bit wrap.
  int64_t ext = next_ + delta;
  if (ext < next_) return;  // late: its place was already given up
  // A repeat of a packet that is still held overwrites it and restarts its wait.
  Held& h = held_[ext];
  h.timestamp = timestamp;
  h.marker = marker;
  h.arrivalMs = nowMs;
  h.payload.assign(payload, payload + length);
  for (;;) {
    auto it = held_.begin();
    if (it == held_.end()) break;
    bool gap = false;
    if (it->first != next_) {
      const bool waitedOut = nowMs - it->second.arrivalMs > limits_.fragmentTimeoutMs;
      // At the default window of 32, the 33rd held packet forces the gap open.
      if (held_.size() <= limits_.reorderWindow && !waitedOut) break;
      gap = true;  // the missing packets are taken as lost
    }
    next_ = it->first + 1;
    Release(it->second, gap);
    held_.erase(it);
  }
}

void H264NalAssembler::Flush(uint64_t) {
  while (!held_.empty()) {
    auto it = held_.begin();
    bool gap = it->first != next_;
    next_ = it->first + 1;
    Release(it->second, gap);
    held_.erase(it);
  }
}

void H264NalAssembler::Release(Held& p, bool gap) {
  const uint8_t* d = p.payload.data();
  size_t n = p.payload.size();
  if (gap) {
    // A gap outside a fragment starts a new loss, so the next stray piece counts; a gap inside one
    // is counted by DropFragment.
    if (!inFragment_) orphan_ = false;
    DropFragment();
  }
  uint8_t type = d[0] & 0x1F;
  if (type == 28) {
    if (n < 2) return;
    uint8_t fu = d[1];
    if (fu & 0x80) {
      DropFragment();
      orphan_ = false;
      inFragment_ = true;
      fragmentTs_ = p.timestamp;
      fragmentStart_ = p.arrivalMs;
      // Rebuilds the NAL header: top three bits from the first byte, type from the second. 0x7C
      // 0x85 gives 0x65.
      fragment_.push_back(uint8_t((d[0] & 0xE0) | (fu & 0x1F)));
    } else if (inFragment_ && int64_t(p.arrivalMs - fragmentStart_) > int64_t(limits_.fragmentTimeoutMs)) {
      DropFragment();  // its pieces came too far apart: timed out
    } else if (!inFragment_ || p.timestamp != fragmentTs_) {
      // A unit whose start was lost counts once, at its first piece seen.
      if (!inFragment_ && !orphan_) ++dropped_;
      DropFragment();
      orphan_ = true;
    }
    if (inFragment_ && fragment_.size() + (n - 2) > limits_.maxNalBytes) DropFragment();
    if (inFragment_) {
      fragment_.insert(fragment_.end(), d + 2, d + n);
      if (fu & 0x40) {
        Emit(fragment_.data(), fragment_.size(), fragmentTs_);
        inFragment_ = false;
        fragment_.clear();
      }
    }
  } else {
    // Any other packet means the fragmented unit lost its end.
    DropFragment();
    orphan_ = false;
    if (type == 24) {
      size_t off = 1;
      while (off + 2 <= n) {
        size_t len = (size_t(d[off]) << 8) | d[off + 1];
        off += 2;
        if (len > n - off) break;  // malformed: the rest is unusable
        Emit(d + off, len, p.timestamp);
        off += len;
      }
    } else if (type >= 1 && type <= 23) {
      Emit(d, n, p.timestamp);
    }
  }
  if (p.marker && frameEnd_) frameEnd_(p.timestamp);
}

// Both callbacks hold this, so the object must stay at the address where it was built.
H264FrameAssembler::H264FrameAssembler()
    : nal_([this](const uint8_t* nal, size_t n, uint32_t ts) { OnNal(nal, n, ts); }) {
  nal_.SetFrameEndSink([this](uint32_t) { Close(); });
}

void H264FrameAssembler::OnNal(const uint8_t* nal, size_t n, uint32_t ts) {
  if (!vcH264NalPasses(nal[0] & 0x1F)) return;
  if (!open_.empty() && ts != openTs_) Close();
  openTs_ = ts;
  open_.insert(open_.end(), {0, 0, 0, 1});
  open_.insert(open_.end(), nal, nal + n);
}

void H264FrameAssembler::Close() {
  if (open_.empty()) return;
  ready_.push_back({openTs_, std::move(open_)});
  // A moved-from vector has no promised content, so it is emptied before the next unit is
  // appended.
  open_.clear();
}

void H264FrameAssembler::Push(uint16_t sequence, uint32_t timestamp, bool marker, const uint8_t* payload,
                              size_t length, uint64_t nowMs) {
  nal_.Push(sequence, timestamp, payload, length, nowMs, marker);
}

bool H264FrameAssembler::Pop(std::vector<uint8_t>* annexB, uint32_t* timestamp) {
  if (ready_.empty()) return false;
  *annexB = std::move(ready_.front().bytes);
  *timestamp = ready_.front().timestamp;
  ready_.pop_front();
  return true;
}

void H264FrameAssembler::Reset() {
  nal_.Reset();
  open_.clear();
  ready_.clear();
}
