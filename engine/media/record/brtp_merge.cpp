/*
 * Merges recordings held in memory by always taking the earliest record among the inputs. Each
 * input has a cursor that steps over damaged records; the main loop picks the cursor with the
 * lowest time, drops the packet if it is the input's own or a recent repeat, and otherwise appends
 * it to the output. The cursors point into the input buffers, which must stay unchanged during the
 * merge. BrtpMerge wraps this with reading and writing files.
 */
#include "engine/media/record/brtp_merge.h"

#include <stdio.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <unordered_map>

namespace Norvan {

namespace {

// Each record starts with a 4-byte time and a 2-byte packet length, both big-endian.
constexpr size_t kHeader = 6;
constexpr uint32_t kMinPacket = 12, kMaxPacket = 8100;
constexpr uint32_t kRepeatTicks = 10 * 8000;  // 10 s in 1/8000 s

uint32_t Be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool IsRtcp(const uint8_t* packet) {
  const uint8_t type = packet[1];
  return (type >= 192 && type <= 195) || (type >= 200 && type <= 209);
}

// One input's next readable record.
struct tCursor {
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
  uint32_t time = 0, last = 0;
  bool any = false;
  const uint8_t* packet = nullptr;
  uint32_t length = 0;

  // Moves to the next record that passes the checks, counting the ones it skips; false at the end
  // of the input. The position moves past a record before it is judged, so a bad one cannot stall
  // the loop.
  bool Next(tBrtpMergeCounts* counts) {
    const std::vector<uint8_t>& b = *bytes;
    while (at + kHeader <= b.size()) {
      const uint32_t t = Be32(&b[at]);
      const uint32_t n = uint32_t(b[at + 4]) << 8 | b[at + 5];
      if (at + kHeader + n > b.size()) break;
      const uint8_t* p = &b[at + kHeader];
      at += kHeader + n;
      // The length test comes first, so p[0] is not looked at for an empty record. First bytes 128
      // to 191 are those whose top two bits hold RTP version 2.
      if (n < kMinPacket || n > kMaxPacket || (any && t < last) || p[0] < 128 || p[0] > 191) {
        ++counts->damaged;
        continue;
      }
      any = true;
      last = time = t;
      packet = p;
      length = n;
      return true;
    }
    if (at < b.size()) ++counts->damaged;  // a record cut short
    at = b.size();
    return false;
  }
};

// Folds the bytes in order into 64 bits, so equal packets give equal keys.
uint64_t Digest(const uint8_t* p, uint32_t n) {
  uint64_t h = 1469598103934665603ull;
  for (uint32_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

}  // namespace

void BrtpMergeBytes(const std::vector<std::vector<uint8_t>>& files,
                    const std::vector<std::set<uint32_t>>& own, std::vector<uint8_t>* out,
                    tBrtpMergeCounts* counts) {
  tBrtpMergeCounts local;
  if (!counts) counts = &local;
  std::vector<tCursor> cursors;
  std::vector<size_t> owner;
  // An input with no readable record gets no cursor, so owner maps each cursor back to its input's
  // index.
  for (size_t i = 0; i < files.size(); ++i) {
    tCursor c;
    c.bytes = &files[i];
    if (c.Next(counts)) {
      cursors.push_back(c);
      owner.push_back(i);
    }
  }
  // Packets taken, by key, with the time each was last taken.
  std::unordered_map<uint64_t, uint32_t> seen;
  std::deque<std::pair<uint32_t, uint64_t>> order;
  uint32_t written = 0;
  while (!cursors.empty()) {
    // On equal times the earlier cursor wins, so the order of the inputs decides which copy is
    // kept.
    size_t pick = 0;
    for (size_t i = 1; i < cursors.size(); ++i)
      if (cursors[i].time < cursors[pick].time) pick = i;
    tCursor& c = cursors[pick];
    const std::set<uint32_t>* mine = owner[pick] < own.size() ? &own[owner[pick]] : nullptr;
    const bool rtcp = IsRtcp(c.packet);
    const uint32_t ssrc = Be32(c.packet + (rtcp ? 4 : 8));
    if (mine && mine->count(ssrc)) {
      ++counts->own;
    } else {
      // An RTP key fills the low 48 bits: SSRC above sequence number. Bit 63 marks RTCP keys, so
      // the two kinds cannot collide.
      const uint64_t key = rtcp ? Digest(c.packet, c.length) | 1ull << 63
                                : uint64_t(ssrc) << 16 | (uint32_t(c.packet[2]) << 8 | c.packet[3]);
      // Picked times do not decrease, so the oldest entries sit at the front and the subtraction
      // cannot wrap. The time comparison keeps an entry of seen that belongs to a later taking of
      // the same key.
      while (!order.empty() && c.time - order.front().first > kRepeatTicks) {
        auto it = seen.find(order.front().second);
        if (it != seen.end() && it->second == order.front().first) seen.erase(it);
        order.pop_front();
      }
      auto it = seen.find(key);
      if (it != seen.end() && c.time - it->second <= kRepeatTicks) {
        // A repeat does not renew the stored time: a packet taken at 0 and repeated at 40000 is
        // taken again at 80001.
        ++counts->repeated;
      } else {
        seen[key] = c.time;
        order.emplace_back(c.time, key);
        // Time never goes back in the output.
        const uint32_t t = c.time < written ? written : c.time;
        written = t;
        const uint8_t head[kHeader] = {uint8_t(t >> 24), uint8_t(t >> 16),       uint8_t(t >> 8),
                                       uint8_t(t),       uint8_t(c.length >> 8), uint8_t(c.length)};
        out->insert(out->end(), head, head + kHeader);
        out->insert(out->end(), c.packet, c.packet + c.length);
        ++counts->taken;
      }
    }
    if (!c.Next(counts)) {
      // Both vectors lose the same index to stay parallel.
      cursors.erase(cursors.begin() + long(pick));
      owner.erase(owner.begin() + long(pick));
    }
  }
}

bool BrtpMerge(const std::vector<tBrtpMergeInput>& inputs, const std::string& output,
               tBrtpMergeCounts* counts) {
  std::vector<std::vector<uint8_t>> files;
  std::vector<std::set<uint32_t>> own;
  for (const tBrtpMergeInput& in : inputs) {
    std::ifstream f(in.path, std::ios::binary);
    files.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    own.push_back(in.own);
  }
  std::vector<uint8_t> merged;
  BrtpMergeBytes(files, own, &merged, counts);
  FILE* f = fopen(output.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(merged.data(), 1, merged.size(), f) == merged.size();
  // fclose runs first in the expression, so the file is closed even after a short write, and a
  // failure to flush counts as well.
  return fclose(f) == 0 && ok;
}

}  // namespace Norvan
