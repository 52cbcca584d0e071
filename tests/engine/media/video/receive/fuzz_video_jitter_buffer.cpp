// Peer packets (media and FEC, any SN, timestamp, size, group word) and the
// owner's calls in any order, against one jitter buffer.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/base/containers/memory_pool.h"
#include "engine/base/system/elapsed_timer.h"
#include "engine/media/video/receive/video_jitter_buffer.h"
#include "tests/engine/media/video/receive/fuzz_reader.h"

namespace {

class tFuzzClock : public tElapsedTimer {
 public:
  uint32_t GetElapsedMs() override { return now; }
  uint32_t now = 1000;
};

// Media payloads are filled with their op byte, so a non-empty packet from op 1 is a key frame and
// those from ops 0 and 2 are not. An empty payload is not read and leaves the result as it was.
void KeyFrame(void*, const RTP_PacketDesc* p, uint32_t* result, uint16_t) {
  if (p->payloadSize && p->payload[0] & 1) *result = 1;
}

struct tNoPost : tiVideoFecPostProcessor {
  // Turns down sizes such as 3, 10 and 17, so both answers can occur.
  bool ProcessAfterFEC(RTP_PacketDesc* p) override { return p->payloadSize % 7 != 3; }
};

}  // namespace

// Records: an op byte, then its fields (see below).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tFuzzClock clock;
  tBlockPool pool(nullptr, nullptr, 8593, 16);
  tNoPost post;
  // Declared after the clock, pool and post-processor it is given, so it is destroyed before them.
  tVJB jb(&clock, nullptr, &pool, nullptr, nullptr, &post, nullptr, KeyFrame);
  tFuzzReader in{data, size};
  uint16_t sn = 0;
  uint32_t ts = 0;
  std::vector<uint8_t> bytes;
  // Popped packets not yet given back, which may stay out across pushes, resets and further pops.
  std::vector<RTP_PacketDesc*> held;
  int steps = 0;
  while (in.More() && steps++ < 4096) {
    const uint32_t op = in.Take(1);
    switch (op & 7) {
      case 0:
      case 1:
      case 2: {  // media: SN step, TS step (ms), flags, payload length
        sn = static_cast<uint16_t>(sn + static_cast<int8_t>(in.Take(1)));
        // 90 ticks make a millisecond at 90 kHz. The step is signed: byte 0xFF moves the timestamp
        // back by 90, wrapping below zero.
        ts += static_cast<uint32_t>(static_cast<int8_t>(in.Take(1))) * 90u;
        const uint32_t flags = in.Take(1);
        const uint32_t length = (op & 0x80) ? in.Take(2) : in.Take(1);
        // The parser's descriptors: the payload follows the CSRCs, unless
        // flag 0x80 claims CSRCs the bytes do not hold.
        const uint8_t csrcs = static_cast<uint8_t>((flags >> 1) & 3);
        // Flags 0x06 give 3 CSRCs and a 24-byte header; 0x86 still claims 3 but leaves 12 bytes.
        const uint32_t header = (flags & 0x80) ? 12 : 12 + 4u * csrcs;
        // The next packet record overwrites this buffer, so the descriptor's pointers hold only
        // until then.
        bytes.assign(header + length, static_cast<uint8_t>(op));
        RTP_PacketDesc d;
        memset(&d, 0, sizeof(d));
        d.header = bytes.data();
        d.payload = bytes.data() + header;
        d.payloadSize = length;
        d.packetSize = static_cast<uint32_t>(bytes.size());
        d.sequenceNumber = sn;
        d.rtpTimestamp = d.mediaTimestamp = ts;
        d.marker = flags & 1;
        d.payloadType = 96;
        d.csrcCount = csrcs;
        jb.Push(&d);
        break;
      }
      case 3: {  // FEC: SN, base SN, group word, payload length
        RTP_PacketDesc d;
        memset(&d, 0, sizeof(d));
        d.sequenceNumber = static_cast<uint16_t>(in.Take(2));
        d.fecSnBase = static_cast<uint16_t>(in.Take(2));
        d.fecGroupWord = in.Take(3) & 0x3FFFFF;
        // Whole 32-bit words, from 0 to 1020 bytes.
        const uint32_t length = in.Take(1) * 4;
        bytes.assign(24 + length, static_cast<uint8_t>(op));
        d.header = bytes.data();
        d.payload = bytes.data() + 24;
        d.payloadSize = length;
        d.packetSize = static_cast<uint32_t>(bytes.size());
        d.isFec = 1;
        memcpy(d.fecRecovery, bytes.data(), 4);
        jb.PushFec(&d);
        break;
      }
      case 4:  // time passes
        // At most 255 ms, or 16320 ms with the top bit set, so that both small and long gaps
        // occur.
        clock.now += in.Take(1) * ((op & 0x80) ? 64u : 1u);
        break;
      case 5: {  // the decode step
        uint32_t playout = 0;
        // Pops until nothing is ready. Each packet is either kept for later or released at once,
        // never both.
        while (RTP_PacketDesc* p = jb.Pop(&playout)) {
          if (op & 0x10) held.push_back(p);
          else jb.ReleaseFrame(p, (op & 0x20) != 0);
        }
        if (op & 0x40) {
          // Runs after the pop loop, so op 0x55 keeps this step's packets and then releases them
          // together with the older ones.
          for (RTP_PacketDesc* p : held) jb.ReleaseFrame(p, true);
          held.clear();
        }
        break;
      }
      case 6: {  // the feedback step
        RTCP_PacketRecord* r = nullptr;
        // Each call takes the previous record and returns the next; the first gets null, and r is
        // not read again once passed back.
        while ((r = jb.PopFeedbackRequest(r)) != nullptr) {
          // A NACK request must name at least one entry and no more than the limit; anything else
          // stops the run as a finding.
          if (r->u.fb.u.nack.count == 0 || r->u.fb.u.nack.count > tVJB::kMaxNackEntries) __builtin_trap();
        }
        (void)jb.GetDelay();
        break;
      }
      case 7: {  // the owner's settings
        const uint32_t v = in.Take(2);
        // One value goes to each setting whose bit is set. Op 0x67 makes minimum and maximum
        // equal, while 0x27 sets the minimum alone, perhaps above an earlier maximum.
        if (op & 0x10) jb.SetRtxDelay(v);
        if (op & 0x20) jb.SetMinSize(v);
        if (op & 0x40) jb.SetMaxSize(v);
        if (op & 0x80) jb.Reset();
        // Written on each settings record, after a possible Reset; without bit 3 it goes back to
        // zero.
        jb.adaptedDelayTarget = (op & 0x08) ? v : 0;
        break;
      }
    }
    // Checked after each record, so a trap points at the operation that broke a bound.
    if (jb.GetQueuedCount() > tVJB::kMaxQueuedPackets || jb.GetHistoryCount() > tVJB::kHistoryPackets ||
        jb.GetFecCount() > tVJB::kMaxFecPackets)
      __builtin_trap();
  }
  // What is still out goes back while the jitter buffer exists; its destructor runs at the return.
  for (RTP_PacketDesc* p : held) jb.ReleaseFrame(p, false);
  return 0;
}
