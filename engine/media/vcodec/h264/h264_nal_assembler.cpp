#include "engine/media/vcodec/h264/h264_nal_assembler.h"

void H264NalAssembler::Emit(const uint8_t* nal, size_t n, uint32_t ts) {
  if (n > 0) sink_(nal, n, ts);
}

void H264NalAssembler::DropFragment() {
  if (inFragment_) ++dropped_;
  inFragment_ = false;
  fragment_.clear();
}

void H264NalAssembler::Push(uint16_t sequence, uint32_t timestamp, const uint8_t* payload, size_t length,
                            uint64_t nowMs) {
  if (inFragment_ && nowMs - fragmentStart_ > limits_.fragmentTimeoutMs) DropFragment();
  if (!payload || length == 0) return;
  if (!started_) {
    started_ = true;
    next_ = sequence;
  }
  // Extend the 16-bit number around the next expected one.
  int16_t delta = int16_t(uint16_t(sequence - uint16_t(next_)));
  int64_t ext = next_ + delta;
  if (ext < next_) return;  // late: its place was already given up
  Held& h = held_[ext];
  h.timestamp = timestamp;
  h.payload.assign(payload, payload + length);
  bool gap = false;
  for (;;) {
    auto it = held_.begin();
    if (it == held_.end()) break;
    if (it->first != next_) {
      if (held_.size() <= limits_.reorderWindow) break;
      gap = true;  // the missing packets are taken as lost
    }
    next_ = it->first + 1;
    Release(it->first, it->second, gap, nowMs);
    held_.erase(it);
    gap = false;
  }
}

void H264NalAssembler::Flush(uint64_t nowMs) {
  while (!held_.empty()) {
    auto it = held_.begin();
    bool gap = it->first != next_;
    next_ = it->first + 1;
    Release(it->first, it->second, gap, nowMs);
    held_.erase(it);
  }
}

void H264NalAssembler::Release(int64_t, Held& p, bool gap, uint64_t nowMs) {
  const uint8_t* d = p.payload.data();
  size_t n = p.payload.size();
  if (gap) DropFragment();
  uint8_t type = d[0] & 0x1F;
  if (type == 28) {
    if (n < 2) return;
    uint8_t fu = d[1];
    if (fu & 0x80) {
      DropFragment();
      inFragment_ = true;
      fragmentTs_ = p.timestamp;
      fragmentStart_ = nowMs;
      fragment_.push_back(uint8_t((d[0] & 0xE0) | (fu & 0x1F)));
    } else if (!inFragment_ || p.timestamp != fragmentTs_) {
      DropFragment();
      return;
    }
    if (fragment_.size() + (n - 2) > limits_.maxNalBytes) {
      DropFragment();
      return;
    }
    fragment_.insert(fragment_.end(), d + 2, d + n);
    if (fu & 0x40) {
      Emit(fragment_.data(), fragment_.size(), fragmentTs_);
      inFragment_ = false;
      fragment_.clear();
    }
    return;
  }
  // Any other packet means the fragmented unit lost its end.
  DropFragment();
  if (type == 24) {
    size_t off = 1;
    while (off + 2 <= n) {
      size_t len = (size_t(d[off]) << 8) | d[off + 1];
      off += 2;
      if (len > n - off) return;  // malformed: the rest is unusable
      Emit(d + off, len, p.timestamp);
      off += len;
    }
    return;
  }
  if (type >= 1 && type <= 23) Emit(d, n, p.timestamp);
}
