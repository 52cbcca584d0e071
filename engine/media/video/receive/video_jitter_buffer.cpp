/*
 * Puts received media packets into extended sequence order, asks for or rebuilds missing ones, and
 * hands them out with a playout time. Received and rebuilt packets both enter through PushMedia,
 * which unwraps the 16-bit number with a cycle count. Pop then requests losses, tries FEC,
 * computes the target delay and unlinks the head. The caller returns a popped packet through
 * ReleaseFrame, which can keep it in the history that later FEC recovery reads. Nodes and requests
 * live in blocks of one pool, and ResetState gives them back when the stream jumps. These methods
 * take no lock, so the owner must serialise calls.
 */
#include "engine/media/video/receive/video_jitter_buffer.h"

#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "engine/base/containers/memory_pool.h"
#include "engine/base/log/engine_log.h"
#include "engine/base/system/elapsed_timer.h"
#include "engine/media/rtp/fec/fec_decoder.h"
#include "engine/media/rtp/fec/fec_format.h"
#include "engine/media/rtp/session/rtp_session.h"
#include "engine/media/rtp/stats/stat_meter.h"

bool tRtpSessionFecPostProcessor::ProcessAfterFEC(RTP_PacketDesc* packet) {
  return m_session && m_session->ProcessAfterFEC(packet);
}

// One pool block holds the node and, right behind it, the packet's bytes. The descriptor is
// embedded, so the pointer Pop hands out leads back to its node.
struct tVJB::tNode {
  tNode* next;
  uint32_t arrival;      // used for timing
  uint32_t realArrival;  // never changed
  uint32_t playout;
  // How often the 16-bit number has wrapped. Ext() puts it above the number: cycle 1 with number 5
  // is 65541 and sorts behind 65535 of cycle 0.
  uint32_t cycle;
  uint32_t nackTime;  // of the gap before this packet; 0 = never asked
  bool recovered;     // by retransmission
  RTP_PacketDesc desc;
  // the packet's bytes follow

  uint64_t Ext() const { return (static_cast<uint64_t>(cycle) << 16) | desc.sequenceNumber; }
  // Valid only for a descriptor that sits inside a node; a copied descriptor would lead to
  // unrelated memory.
  static tNode* Of(RTP_PacketDesc* d) {
    return reinterpret_cast<tNode*>(reinterpret_cast<char*>(d) - offsetof(tNode, desc));
  }
};

struct tVJB::tRequest {
  tRequest* next;
  RTCP_PacketRecord record;
};

namespace {

// The decay steps of every held figure.
uint32_t Step(uint32_t x) {
  // The step is never larger than x, so subtracting Step(x) from x can't wrap below zero. 11 gives
  // 2, 101 gives 10.
  if (x == 0) return 0;
  if (x <= 10) return 1;
  if (x <= 40) return 2;
  if (x <= 100) return 5;
  if (x <= 500) return 10;
  return 20;
}

// Video timestamps tick at 90 kHz, so 9000 ticks are 100 ms. The difference is cut to 32 bits and
// read as signed, which makes an earlier a negative.
int32_t MediaMs(uint64_t a, uint64_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a - b)) / 90; }
// Signed, so it stays right when the millisecond counter wraps, as long as the two times are less
// than 2^31 ms apart.
int32_t Age(uint32_t now, uint32_t then) { return static_cast<int32_t>(now - then); }
// Distance across the wrap: 2 against 65535 is 3.
int16_t SnDiff(uint16_t a, uint16_t b) { return static_cast<int16_t>(a - b); }
// Negates in unsigned arithmetic because the lowest int32_t has no positive counterpart.
uint32_t Abs(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }

void* BlockOf(void* data) { return tiAllocator::DataBlock(data); }

}  // namespace

#define VJB_LOG(level, ...)                                        \
  do {                                                             \
    if (m_log && m_log->IsEnabled(level)) m_log->Print(level, __VA_ARGS__); \
  } while (0)

tVJB::tVJB(tElapsedTimer* clock, tLog* log, tBlockPool* allocator, tVJBEventCallback eventCallback, void* context,
           tiVideoFecPostProcessor* fecPostProcessor, tStatMeter* statMeter, tVJBKeyFrameCallback keyFrameCallback)
    : m_clock(clock),
      m_log(log),
      m_allocator(allocator),
      m_statMeter(statMeter),
      m_eventCallback(eventCallback),
      m_context(context),
      m_keyFrameCallback(keyFrameCallback),
      m_fecPost(fecPostProcessor) {
  ResetState(false);
}

tVJB::~tVJB() { Cleanup(); }

uint32_t tVJB::GetTime() const { return m_clock ? m_clock->GetElapsedMs() : 0; }

void tVJB::Cleanup() {
  ResetState(false);
  FreeList(m_queue);
  FreeList(m_history);
  FreeList(m_fec);
  while (m_requests) {
    tRequest* r = m_requests;
    m_requests = r->next;
    tiAllocator::FreeBlock(BlockOf(r));
  }
  m_requestCount = 0;
}

void tVJB::SetMinSize(uint32_t v) {
  m_minSize = std::min<uint32_t>(v, kSizeLimit);
  VJB_LOG(3, "VJB[%p]: MinSize=%u", static_cast<void*>(this), m_minSize);
}

void tVJB::SetMaxSize(uint32_t v) {
  if (v == 0) v = kDefaultMaxSize;
  m_maxSize = std::min<uint32_t>(v, kSizeLimit);
  VJB_LOG(3, "VJB[%p]: MaxSize=%u", static_cast<void*>(this), m_maxSize);
}

// The longest time Pop holds a gap open for a retransmission. With 0, PushMedia does not start the
// requests.
void tVJB::SetRtxDelay(uint32_t v) {
  v = std::min<uint32_t>(v, kSizeLimit);
  if (v == m_rtxDelay) return;
  m_rtxDelay = v;
  VJB_LOG(3, "VJB[%p]: RtxDelay=%u", static_cast<void*>(this), m_rtxDelay);
}

uint32_t tVJB::GetDelay() const {
  // Planned playout minus arrival of the last packet Pop took from the queue; a negative
  // difference is reported as 0.
  int32_t d = Age(m_lastReleasePlayout, m_lastReleaseArrival);
  return d > 0 ? static_cast<uint32_t>(d) : 0;
}

void tVJB::FreeNode(tNode* node) { tiAllocator::FreeBlock(BlockOf(node)); }

void tVJB::FreeList(tList& list) {
  while (tNode* n = list.head) {
    list.head = n->next;
    FreeNode(n);
  }
  list.tail = nullptr;
  list.count = 0;
}

void tVJB::ResetState(bool notify) {
  const uint32_t now = GetTime();
  m_farJumps = 0;
  m_resetTime = now;
  // A running stream leaves a guard behind, so that stragglers of the old run can't start the new
  // one. With 1000 released last and 1040 newest, numbers 700 to 1040 are suspect. A second reset
  // before any packet was accepted keeps those bounds but restarts their time.
  if (m_flags & kInitialised) {
    m_flags = kGuard;
    m_tsAtReset = m_tsBaseTs;
    m_guardLow = static_cast<uint16_t>(static_cast<uint16_t>(m_lastReleasedExt) - 300);
    m_guardHigh = m_newestSn;
  } else {
    m_flags &= kGuard;
  }
  m_est = {};
  m_heldDelay = 10;
  m_heldTime = 0;
  m_smoothedTarget = 0;
  m_cycle = 0;
  m_lastReleasedExt = 0;
  m_snAsked = -1;
  m_snAskedKey = false;
  m_currentPeak = 0;
  m_lastReleaseArrival = now;
  ++m_resets;
  FreeList(m_queue);
  m_lastReturnedSn = 0;
  m_fecGroupCount = 0;
  if (m_fecDecoder) m_fecDecoder->Release();
  m_fecDecoder = nullptr;
  FreeList(m_history);
  FreeList(m_fec);
  m_rebuilt.clear();
  m_refusedRebuilt.clear();
  m_nackActive = false;
  m_outstandingLost = 0;
  m_nextNackTime = 0;
  // Halved, not cleared: the next run starts from part of what was learned about retransmission
  // times.
  m_rtxWait /= 2;
  m_largestLateness /= 2;
  m_smoothedRtx /= 2;
  m_largestRtx /= 2;
  while (m_requests) {
    tRequest* r = m_requests;
    m_requests = r->next;
    tiAllocator::FreeBlock(BlockOf(r));
  }
  m_requestCount = 0;
  // Comes last, so the callback finds the buffer already emptied.
  if (notify && m_eventCallback) m_eventCallback(kVJBEventReset, m_context, 0, 0, 0, 0);
}

void tVJB::Refuse(uint32_t now, uint32_t& counter, const char* what, const RTP_PacketDesc* p) {
  // Every refusal is counted, but at most one line per second is logged. counter refers into
  // m_refusals, so the logged figures include this refusal. p may be null.
  ++counter;
  if (m_refusalLogged && Age(now, m_lastRefusalLog) < 1000) return;
  m_refusalLogged = true;
  m_lastRefusalLog = now;
  VJB_LOG(1, "VJB[%p]: refused %s SN=%u; SZ=%u; refused={size=%u; pool=%u; fec=%u; nack=%u}",
          static_cast<void*>(this), what, p ? p->sequenceNumber : 0u, p ? p->packetSize : 0u, m_refusals.packetSize,
          m_refusals.poolBlocks, m_refusals.fecGroup, m_refusals.nackEntries);
}

tVJB::tNode* tVJB::Store(uint32_t now, const RTP_PacketDesc* p, bool fec) {
  const uint32_t header = fec ? RTP_FEC_HEADER : RTP_PacketDesc_HeaderSize(p);
  if (p->payloadSize && !p->payload) {
    Refuse(now, m_refusals.packetSize, "packet without payload", p);
    return nullptr;
  }
  // The header bytes the descriptor names must lie before its payload.
  if (p->header && p->payload && p->payload < p->header + header) {
    Refuse(now, m_refusals.packetSize, "packet with a short header", p);
    return nullptr;
  }
  // Summed in 64 bits, so large size fields can't wrap and slip under the block size check.
  const uint64_t wire = static_cast<uint64_t>(header) + p->payloadSize + p->paddingSize;
  // Takes the larger of both sizes and rounds it up to 16: 1201 becomes 1216.
  const uint64_t bytes = (std::max<uint64_t>(wire, p->packetSize) + 15) & ~static_cast<uint64_t>(15);
  const uint64_t need = sizeof(tNode) + bytes;
  if (!m_allocator || need > m_allocator->GetBlockSize()) {
    Refuse(now, m_refusals.packetSize, "oversized packet", p);
    return nullptr;
  }
  void* block = m_allocator->Alloc(static_cast<size_t>(need));
  if (!block) {
    Refuse(now, m_refusals.poolBlocks, "packet, pool empty,", p);
    return nullptr;
  }
  tNode* n = static_cast<tNode*>(tiAllocator::BlockData(block));
  n->next = nullptr;
  n->arrival = n->realArrival = now;
  n->playout = 0;
  n->cycle = 0;
  n->nackTime = 0;
  n->recovered = false;
  memset(&n->desc, 0, sizeof(n->desc));
  n->desc.header = reinterpret_cast<uint8_t*>(n + 1);
  n->desc.packetSize = static_cast<uint32_t>(bytes);
  // A local copy, so isFec can be set to match the list the packet goes into without touching the
  // caller's descriptor.
  RTP_PacketDesc source = *p;
  source.isFec = fec ? 1 : 0;
  // A descriptor without header bytes still gets zeroed room for them.
  if (!source.header) memset(n->desc.header, 0, header);
  if (!RTP_PacketDesc_Copy(&n->desc, &source, false)) {
    FreeNode(n);
    Refuse(now, m_refusals.packetSize, "packet not copied", p);
    return nullptr;
  }
  // The queued packet may outlive the caller's buffers, so it keeps no aux pointer.
  n->desc.aux = nullptr;
  n->desc.auxLength = 0;
  n->desc.arrivalTime = now;
  return n;
}

bool tVJB::InsertOrdered(tNode* node) {
  const uint64_t e = node->Ext();
  tNode* prev = nullptr;
  tNode* cur = m_queue.head;
  // Packets mostly arrive in order, so the tail is tried first and the walk from the head is left
  // for late ones.
  if (m_queue.tail && m_queue.tail->Ext() < e) {
    prev = m_queue.tail;
    cur = nullptr;
  } else {
    while (cur && cur->Ext() < e) {
      prev = cur;
      cur = cur->next;
    }
    // A duplicate is refused and the node stays with the caller, which has to free it.
    if (cur && cur->Ext() == e) return false;
  }
  node->next = cur;
  if (prev) prev->next = node;
  else m_queue.head = node;
  if (!cur) m_queue.tail = node;
  ++m_queue.count;
  return true;
}

// Stored and queued in order; null for a full queue or a duplicate.
tVJB::tNode* tVJB::Enqueue(uint32_t now, const RTP_PacketDesc* p, uint32_t cycle) {
  // Checked before Store, so a full queue takes no block from the shared pool.
  if (m_queue.count >= kMaxQueuedPackets) {
    Refuse(now, m_refusals.poolBlocks, "packet, queue full,", p);
    return nullptr;
  }
  tNode* n = Store(now, p, false);
  if (!n) return nullptr;
  n->cycle = cycle;
  if (!InsertOrdered(n)) {
    FreeNode(n);
    return nullptr;
  }
  return n;
}

bool tVJB::Push(const RTP_PacketDesc* packet) {
  if (!packet || packet->isFec) return false;
  return PushMedia(GetTime(), packet) != nullptr;
}

// Sorts a packet by its distance from the newest number: 0 to 299 ahead goes forward, 1 to 299
// behind may fill a gap, and anything farther counts as a jump. Answers the queued node, or null
// when the packet was not taken.
tVJB::tNode* tVJB::PushMedia(uint32_t now, const RTP_PacketDesc* p) {
  const uint16_t sn = p->sequenceNumber;
  const uint32_t ts = static_cast<uint32_t>(p->rtpTimestamp);
  if (m_flags & kGuard) {
    if (Age(now, m_resetTime) >= 8001) {
      // The guard ends about 8 seconds after the reset. Until then a packet is dropped if its
      // number is in the range and its timestamp is at most 720000 ticks, or 8 seconds, behind the
      // one at the reset; a newer timestamp wraps to a large value and passes.
      m_flags &= ~kGuard;
    } else if (SnDiff(sn, m_guardLow) >= 0 && SnDiff(m_guardHigh, sn) >= 0 && m_tsAtReset - ts <= 720000) {
      return nullptr;
    }
  }

  if (!(m_flags & kInitialised)) {
    tNode* n = Enqueue(now, p, m_cycle);
    if (!n) return nullptr;
    m_lost = m_lastLoss = m_fecRecovered = 0;
    m_newestSn = sn;
    // The first packet counts as released already. Older ones are therefore dropped, and Pop sees
    // no loss in front of it.
    m_lastReleasedExt = n->Ext();
    m_flags |= kInitialised;
    m_tsBaseArrival = now;
    m_tsBaseTs = ts;
    m_nackActive = false;
    m_outstandingLost = 0;
    m_nextNackTime = now;
    m_rtxReceived = 0;
    m_status.mask |= kRecvStatusSsrc | kRecvStatusResetSn | kRecvStatusFirSn;
    m_status.time = now;
    m_status.ssrc = p->ssrc;
    m_status.resetSn = m_status.firSn = sn;
    return n;
  }

  // Time passed on the clock minus time passed in the media since the last forward packet. If 100
  // ms pass while the timestamp moves 450000 ticks, or 5000 ms, the skew is -4900 and the buffer
  // starts over.
  const int32_t skew = Age(now, m_tsBaseArrival) - static_cast<int32_t>(ts - m_tsBaseTs) / 90;
  if (Abs(skew) > 4000) {
    ResetSoon();
    return nullptr;
  }

  const uint16_t step = static_cast<uint16_t>(sn - m_newestSn);
  if (step <= 299) {
    // A small step forward to a lower number is a wrap: from 65534 to 1 the step is 3. If the
    // cycle count itself wraps, Ext() would no longer sort, hence the reset.
    if (sn < m_newestSn && ++m_cycle == 0) {
      ResetSoon();
      return nullptr;
    }
    m_newestSn = sn;
    m_tsBaseArrival = now;
    m_tsBaseTs = ts;
    const uint64_t e = (static_cast<uint64_t>(m_cycle) << 16) | sn;
    // Also catches a repeat of the newest packet once it has been released; while it is still
    // queued, Enqueue refuses the duplicate.
    if (e <= m_lastReleasedExt) return nullptr;
    m_farJumps = 0;
    tNode* n = Enqueue(now, p, m_cycle);
    if (!n) return nullptr;
    UpdateDelay(n);
    if (step >= 2) {
      if (m_rtxDelay) m_nackActive = true;
      m_nextNackTime = now;
      // A step from 100 to 105 leaves four numbers open, and setting the request time to now lets
      // the next Pop ask for them.
      m_outstandingLost += step - 1u;
    }
    return n;
  }

  if (step >= 65237) {
    uint32_t cycle = m_cycle;
    // A late number above the newest belongs before the wrap: with newest 3 in cycle 1, number
    // 65530 is of cycle 0. In cycle 0 nothing comes before.
    if (sn > m_newestSn) {
      if (cycle == 0) return nullptr;
      --cycle;
    }
    const uint64_t e = (static_cast<uint64_t>(cycle) << 16) | sn;
    if (e <= m_lastReleasedExt) return nullptr;
    m_farJumps = 0;
    tNode* n = Enqueue(now, p, cycle);
    if (!n) return nullptr;
    if (m_outstandingLost && --m_outstandingLost == 0) m_nextNackTime = now + 4000;
    // The request time is kept on the packet behind a gap. If it is set, the gap was asked for,
    // and this arrival counts as the answer.
    if (n->next && n->next->nackTime) NoteRetransmission(now, n, n->next);
    UpdateDelay(n);
    return n;
  }

  // One or two stray packets are dropped; the third without a usable nearby packet in between is
  // taken as a new stream position.
  if (++m_farJumps >= 3) ResetSoon();
  return nullptr;
}

void tVJB::ResetSoon() {
  // The FEC decoder still reads the lists while it hands rebuilt packets over.
  if (m_recovering) m_resetPending = true;
  else ResetState(true);
}

void tVJB::NoteRetransmission(uint32_t now, tNode* n, tNode* following) {
  // The packet takes over request time and arrival from the one behind it. If part of the gap is
  // still open before it, Pop's wait goes on from the earlier arrival, and RequestLost does not
  // ask again at once.
  n->nackTime = following->nackTime;
  n->arrival = following->arrival;
  n->desc.arrivalTime = following->arrival;
  n->recovered = true;
  ++m_rtxReceived;
  const int32_t r = Age(now, n->nackTime);
  if (r >= 0) {
    const uint32_t ur = static_cast<uint32_t>(r);
    // The average follows a new maximum by a quarter of the difference, other rises by a sixteenth
    // and falls by a thirty-second. At 80 with a maximum of 120, a sample of 160 gives 100.
    const int32_t diff = r - static_cast<int32_t>(m_smoothedRtx);
    if (ur >= m_largestRtx) {
      m_largestRtx = ur;
      m_largestRtxTime = now;
      m_smoothedRtx = static_cast<uint32_t>(static_cast<int32_t>(m_smoothedRtx) + diff / 4);
    } else if (diff > 0) {
      m_smoothedRtx = static_cast<uint32_t>(static_cast<int32_t>(m_smoothedRtx) + diff / 16);
    } else {
      m_smoothedRtx = static_cast<uint32_t>(static_cast<int32_t>(m_smoothedRtx) + diff / 32);
    }
  }
  // How long after the packet behind the gap the answer came. A new maximum can lengthen
  // m_rtxWait, but not beyond m_rtxDelay.
  const int32_t l = Age(now, following->arrival);
  if (l > 0 && static_cast<uint32_t>(l) > m_largestLateness) {
    m_largestLateness = static_cast<uint32_t>(l);
    m_latenessTime = now;
    if (static_cast<uint32_t>(l) >= m_rtxWait) m_rtxWait = std::min<uint32_t>(m_rtxDelay, static_cast<uint32_t>(l));
  }
  if (m_statMeter) {
    m_statMeter->AddResendDelay(now, m_smoothedRtx);
    m_statMeter->AddResent(now, n->desc.packetSize);
  }
}

// Estimates clock drift and jitter from packets with the marker bit. Retransmitted ones are left
// out because their arrival was replaced and says nothing about the network's delay.
void tVJB::UpdateDelay(tNode* node) {
  const RTP_PacketDesc& d = node->desc;
  if (!d.marker || node->recovered) return;
  const uint32_t arrival = node->arrival;
  if (m_est.initialised && Age(arrival, m_est.baseArrival) < 0) return;
  const int32_t sample = Age(arrival, m_est.baseArrival) - MediaMs(d.rtpTimestamp, m_est.baseTs);
  const int32_t drift = m_est.drift8 >> 8;
  const int32_t dev = sample - drift;
  // Starts over when the sample is more than 3 seconds off the drift, when timestamps or arrivals
  // jump by more than about 3 seconds, or when the drift itself has become huge.
  const bool reset = !m_est.initialised || Abs(dev) > 3000 ||
                     Abs(static_cast<int32_t>(static_cast<uint32_t>(d.rtpTimestamp - m_est.lastTs))) > 270089 ||
                     Abs(Age(arrival, m_est.lastArrival)) > 3000 || Abs(drift) > (1u << 20);
  if (reset) {
    if (!m_est.initialised) {
      VJB_LOG(3, "VJB[%p]: init delay PT=%u; SN=%u; TS=%u; TC=%u", static_cast<void*>(this), d.payloadType,
              d.sequenceNumber, static_cast<uint32_t>(d.rtpTimestamp), arrival);
    } else {
      VJB_LOG(3,
              "VJB[%p]: reset delay PT=%u; SN=%u; TS=%u; TC=%u; base={TC=%u; TS=%llu}; last={TC=%u; TS=%llu; "
              "peak=%u; delay=%u; drift=%d}",
              static_cast<void*>(this), d.payloadType, d.sequenceNumber, static_cast<uint32_t>(d.rtpTimestamp),
              arrival, m_est.baseArrival, static_cast<unsigned long long>(m_est.baseTs), m_est.lastArrival,
              static_cast<unsigned long long>(m_est.lastTs), m_est.peak, m_smoothedTarget, drift);
    }
    m_est.initialised = true;
    m_est.baseTs = m_est.lastTs = d.rtpTimestamp;
    m_est.baseArrival = m_est.lastArrival = arrival;
    m_est.drift8 = 0;
    m_est.secondPeak = m_est.peak = 40;
    m_est.secondPeakTime = m_est.peakTime = arrival;
    m_heldDelay = 0;
    m_heldTime = arrival;
    m_smoothedTarget = 40;
    return;
  }
  m_est.lastTs = d.rtpTimestamp;
  m_est.lastArrival = arrival;
  // drift8 is in 1/256 ms and moves by a fiftieth of the deviation: 100 ms off adds 512, which is
  // 2 ms.
  m_est.drift8 += static_cast<int32_t>((static_cast<int64_t>(dev) * 256) / 50);
  const int32_t j = sample - (m_est.drift8 >> 8);
  if (j > 0) {
    const uint32_t uj = static_cast<uint32_t>(j);
    if (uj >= m_est.peak) {
      m_est.peak = uj;
      m_est.peakTime = m_est.secondPeakTime = arrival;
    } else if (uj >= m_est.secondPeak) {
      m_est.secondPeak = uj;
      m_est.secondPeakTime = arrival;
    }
  }
  // A peak that has not been reached again for 1.2 seconds decays by one step, then again about
  // every 200 ms because its time is set only 1000 ms back. It stops at 10 or at the second peak:
  // 100 with a second peak of 30 becomes 95.
  if (Age(arrival, m_est.peakTime) >= 1201) {
    m_est.peak = std::max({m_est.peak - Step(m_est.peak), 10u, m_est.secondPeak});
    m_est.peakTime = arrival - 1000;
    m_est.secondPeak = std::max(m_est.secondPeak - m_est.secondPeak / 16, j > 0 ? static_cast<uint32_t>(j) : 0u);
    m_est.secondPeakTime = arrival;
  }
  m_currentPeak = m_est.peak;
}

bool tVJB::PushFec(const RTP_PacketDesc* p) {
  if (!p) return false;
  const uint32_t now = GetTime();
  tFECParams params;
  if (!tFECParams::Decode(&params, p->fecGroupWord, nullptr)) {
    Refuse(now, m_refusals.fecGroup, "FEC packet with a bad group", p);
    return false;
  }
  tNode* prev = nullptr;
  tNode* cur = m_fec.head;
  // Compared by signed distance, so the list stays ordered when the numbers wrap.
  while (cur && SnDiff(cur->desc.sequenceNumber, p->sequenceNumber) < 0) {
    prev = cur;
    cur = cur->next;
  }
  if (cur && cur->desc.sequenceNumber == p->sequenceNumber) return false;
  if (m_fec.count >= kMaxFecPackets) {
    Refuse(now, m_refusals.poolBlocks, "FEC packet, list full,", p);
    return false;
  }
  tNode* n = Store(now, p, true);
  if (!n) return false;
  n->next = cur;
  if (prev) prev->next = n;
  else m_fec.head = n;
  if (!cur) m_fec.tail = n;
  ++m_fec.count;
  m_fecGroupCount = tFECParams::GetPacketCount(params);
  return true;
}

bool tVJB::AddNackEntry(uint32_t now, tRequest*& request, uint16_t sn) {
  if (request) {
    RTCP_FeedbackBody& fb = request->record.u.fb;
    RTCP_NackEntry& last = fb.u.nack.entries[fb.u.nack.count - 1];
    // One entry names a number and, in blp, the 16 after it. With pid 100, number 103 sets bit 2;
    // 117 is too far and needs a new entry, or a new request once this one is full.
    const uint16_t off = static_cast<uint16_t>(sn - last.pid);
    if (off >= 1 && off <= 16) {
      last.blp = static_cast<uint16_t>(last.blp | (1u << (off - 1)));
      return true;
    }
    if (fb.u.nack.count < kMaxNackEntries) {
      fb.u.nack.entries[fb.u.nack.count++] = RTCP_NackEntry{sn, 0};
      return true;
    }
  }
  // Without a block, the false answer stops the asking for this round, and the gaps wait for a
  // later one.
  void* block = m_requestCount < kMaxRequestBlocks && m_allocator ? m_allocator->Alloc(sizeof(tRequest)) : nullptr;
  if (!block) {
    Refuse(now, m_refusals.nackEntries, "retransmission request", nullptr);
    request = nullptr;
    return false;
  }
  tRequest* r = static_cast<tRequest*>(tiAllocator::BlockData(block));
  // Clears everything in front of the storage area; the entries there are written one by one as
  // the count grows.
  memset(static_cast<void*>(r), 0, offsetof(tRequest, record) + offsetof(RTCP_PacketRecord, storage));
  r->record.type = RTCP_RTPFB;
  r->record.u.fb.fmt = RTCP_FB_NACK;
  r->record.u.fb.u.nack.entries = reinterpret_cast<RTCP_NackEntry*>(r->record.storage);
  r->record.u.fb.u.nack.entries[0] = RTCP_NackEntry{sn, 0};
  r->record.u.fb.u.nack.count = 1;
  // Appended at the end, so PopFeedbackRequest hands requests out in the order they were made.
  tRequest** tail = &m_requests;
  while (*tail) tail = &(*tail)->next;
  *tail = r;
  ++m_requestCount;
  request = r;
  return true;
}

void tVJB::RequestLost(uint32_t now) {
  // With no new maximum for 4 seconds, the remembered lateness is halved, so that one slow answer
  // does not count forever.
  if (Age(now, m_latenessTime) >= 4001) {
    m_rtxWait = (m_rtxWait + m_largestLateness) / 2;
    m_largestLateness /= 2;
    m_latenessTime = now;
  }
  if (Age(now, m_largestRtxTime) >= 4001) {
    m_largestRtx = (m_largestRtx + m_smoothedRtx) / 2;
    m_largestRtxTime = now;
  }
  uint32_t missing = 0;
  uint32_t retryIn = 20;
  tRequest* request = nullptr;
  bool room = true;
  uint64_t prev = m_lastReleasedExt;
  for (tNode* n = m_queue.head; n; n = n->next) {
    const uint64_t e = n->Ext();
    if (e > prev + 1) {
      // With 10 before and 14 here, 11 to 13 are missing and the gap is 3.
      const uint64_t gap = e - prev - 1;
      missing += static_cast<uint32_t>(gap);
      const uint16_t first = static_cast<uint16_t>(prev + 1);
      if (SnDiff(m_newestSn, first) > 300) {
        // too old to ask for
      } else if (n->nackTime && Age(now, n->nackTime) < 10) {
        // A gap asked for less than 10 ms ago is left alone, and the next round is moved up to
        // when it is due: asked 4 ms ago, it is tried again in 6.
        retryIn = std::min<uint32_t>(retryIn, static_cast<uint32_t>(10 - Age(now, n->nackTime)));
      } else if (room) {
        // Set on the packet behind the gap, where PushMedia looks when a missing number arrives.
        n->nackTime = now;
        for (uint64_t k = 0; k < gap && room; ++k)
          room = AddNackEntry(now, request, static_cast<uint16_t>(first + k));
      }
    }
    if (e > prev) prev = e;
  }
  // The exact count from the queue replaces the running one kept by PushMedia; gaps too old to ask
  // for are included.
  m_outstandingLost = missing;
  m_nextNackTime = now + retryIn;
}

void tVJB::KeepInHistory(tNode* node) {
  // Moves even if the node turns out to be a duplicate below. TryFecRecovery and Pop take the
  // number after this one as the next expected.
  m_lastReturnedSn = node->desc.sequenceNumber;
  while (m_history.count >= kHistoryPackets && m_history.head) {
    tNode* old = m_history.head;
    m_history.head = old->next;
    if (!m_history.head) m_history.tail = nullptr;
    --m_history.count;
    FreeNode(old);
  }
  const uint16_t sn = node->desc.sequenceNumber;
  tNode* prev = nullptr;
  tNode* cur = m_history.head;
  if (m_history.tail && SnDiff(m_history.tail->desc.sequenceNumber, sn) < 0) {
    prev = m_history.tail;
    cur = nullptr;
  } else {
    while (cur && SnDiff(cur->desc.sequenceNumber, sn) < 0) {
      prev = cur;
      cur = cur->next;
    }
    if (cur && cur->desc.sequenceNumber == sn) {
      // The history owns the node from the call on, so a number it already holds means freeing the
      // new node.
      FreeNode(node);
      return;
    }
  }
  node->next = cur;
  if (prev) prev->next = node;
  else m_history.head = node;
  if (!cur) m_history.tail = node;
  ++m_history.count;
}

// Takes back a descriptor that Pop returned; the caller must not touch it afterwards, even with
// keep. Without keep, m_lastReturnedSn does not move.
void tVJB::ReleaseFrame(RTP_PacketDesc* packet, bool keep) {
  if (!packet) return;
  tNode* n = tNode::Of(packet);
  n->next = nullptr;
  if (keep) KeepInHistory(n);
  else FreeNode(n);
}

RTCP_PacketRecord* tVJB::PopFeedbackRequest(RTCP_PacketRecord* previous) {
  // Passing the previous record back frees its block, so a caller loops until null and thereby
  // returns the last one too.
  if (previous) {
    tRequest* r = reinterpret_cast<tRequest*>(reinterpret_cast<char*>(previous) - offsetof(tRequest, record));
    tiAllocator::FreeBlock(BlockOf(r));
  }
  tRequest* r = m_requests;
  if (!r) return nullptr;
  m_requests = r->next;
  --m_requestCount;
  return &r->record;
}

void tVJB::OnFecRecovered(RTP_PacketDesc* packet) {
  if (m_fecPost && m_fecPost->ChecksOutsideBuffer()) {
    // A number refused earlier is skipped, otherwise the same packet would be rebuilt and checked
    // again on later calls.
    if (std::find(m_refusedRebuilt.begin(), m_refusedRebuilt.end(), packet->sequenceNumber) !=
        m_refusedRebuilt.end())
      return;
    // A copy: the decoder's buffer is gone once it returns.
    tRebuilt r;
    r.recoverTs = m_recoverTs;
    r.arrival = m_fecArrival;
    const uint64_t wire = uint64_t(RTP_PacketDesc_HeaderSize(packet)) + packet->payloadSize + packet->paddingSize;
    r.bytes.resize(size_t(std::max<uint64_t>(wire, packet->packetSize) + 16));
    memset(&r.desc, 0, sizeof(r.desc));
    r.desc.header = r.bytes.data();
    r.desc.packetSize = uint32_t(r.bytes.size());
    if (!packet->header) memset(r.desc.header, 0, RTP_PacketDesc_HeaderSize(packet));
    if (!RTP_PacketDesc_Copy(&r.desc, packet, false)) return;
    r.desc.aux = nullptr;
    r.desc.auxLength = 0;
    // The descriptor points into r.bytes. Moving a vector keeps its storage in place, so those
    // pointers stay valid in the list.
    m_rebuilt.push_back(std::move(r));
    return;
  }
  if (m_fecPost && !m_fecPost->ProcessAfterFEC(packet)) return;
  StoreChecked(packet, m_recoverTs, m_fecArrival);
}

std::vector<tVJB::tRebuilt> tVJB::TakeRebuilt() {
  std::vector<tRebuilt> out;
  // Leaves m_rebuilt empty; until that happens, Pop hands out nothing.
  out.swap(m_rebuilt);
  return out;
}

void tVJB::StoreRebuilt(tRebuilt& packet, bool accepted) {
  // One the buffer itself refuses (behind the last released, in the guard)
  // is not rebuilt again either: Pop would wait for it on every call.
  if (accepted && StoreChecked(&packet.desc, packet.recoverTs, packet.arrival)) return;
  // Numbers far from the newest come round again as other packets.
  const uint16_t newest = m_newestSn;
  m_refusedRebuilt.erase(std::remove_if(m_refusedRebuilt.begin(), m_refusedRebuilt.end(),
                                        [newest](uint16_t sn) { return Abs(SnDiff(newest, sn)) > 1000; }),
                         m_refusedRebuilt.end());
  if (m_refusedRebuilt.size() >= kMaxRefusedRebuilt) m_refusedRebuilt.erase(m_refusedRebuilt.begin());
  m_refusedRebuilt.push_back(packet.desc.sequenceNumber);
}

bool tVJB::StoreChecked(RTP_PacketDesc* packet, uint64_t recoverTs, uint32_t arrival) {
  // The rebuilt header carries 32 bits of timestamp: extend it from the stream's.
  const uint32_t low = static_cast<uint32_t>(packet->rtpTimestamp);
  // The signed 32-bit distance is added to the full timestamp. With recoverTs 0x100000010 and low
  // 0xFFFFFFF0 the distance is -32, giving 0xFFFFFFF0, just before the wrap.
  packet->rtpTimestamp = recoverTs + static_cast<int64_t>(static_cast<int32_t>(low - static_cast<uint32_t>(recoverTs)));
  packet->arrivalTime = arrival;
  const uint32_t now = GetTime();
  tNode* n = PushMedia(now, packet);
  if (!n) return false;
  // Store has put in the current time. The FEC packet's arrival replaces it for timing, while
  // realArrival keeps the moment of rebuilding.
  n->arrival = arrival;
  n->desc.arrivalTime = arrival;
  ++m_fecRecovered;
  VJB_LOG(3, "VJB[%p]: recover PT=%u; SN=%u; TS=%u; SZ=%u", static_cast<void*>(this), n->desc.payloadType,
          n->desc.sequenceNumber, static_cast<uint32_t>(n->desc.rtpTimestamp), n->desc.packetSize);
  if (m_fecPost) m_fecPost->OnFecPacketStored(&n->desc);
  return true;
}

// Answers true when Pop may go on, and false when it should wait or when a reset has emptied the
// queue.
bool tVJB::TryFecRecovery(uint32_t now, tNode* head) {
  // FEC packets of groups long behind go.
  tNode* prev = nullptr;
  for (tNode* f = m_fec.head; f;) {
    tNode* next = f->next;
    if (SnDiff(m_lastReturnedSn, f->desc.fecSnBase) >= 18) {
      if (prev) prev->next = next;
      else m_fec.head = next;
      if (m_fec.tail == f) m_fec.tail = prev;
      --m_fec.count;
      FreeNode(f);
    } else {
      prev = f;
    }
    f = next;
  }
  // Nothing to rebuild if the head directly follows the last returned packet, and nothing to
  // rebuild from without FEC packets or history.
  if (!m_fec.head || !m_history.head || SnDiff(head->desc.sequenceNumber, m_lastReturnedSn) < 2) return true;
  const uint32_t headArrival = head->arrival;

  const uint16_t wanted = static_cast<uint16_t>(m_lastReturnedSn + 1);
  const RTP_PacketDesc* fec[FEC_MAX_DATA];
  uint32_t fecCount = 0;
  for (tNode* f = m_fec.head; f && fecCount < FEC_MAX_DATA; f = f->next) {
    const uint16_t off = static_cast<uint16_t>(wanted - f->desc.fecSnBase);
    // Bit n of the group word stands for fecSnBase + n: with base 200, a wanted 203 is covered if
    // bit 3 is set.
    if (off < FEC_MAX_DATA && ((f->desc.fecGroupWord >> off) & 1)) {
      fec[fecCount++] = &f->desc;
      m_fecArrival = f->arrival;
    }
  }
  uint32_t recovered = 0;
  bool made = true;
  if (fecCount) {
    const uint16_t base = fec[0]->fecSnBase;
    const uint32_t mask = fec[0]->fecGroupWord & 0x7FFF;
    const RTP_PacketDesc* media[FEC_MAX_DATA];
    uint32_t mediaCount = 0;
    auto collect = [&](tNode* from) {
      for (tNode* m = from; m && mediaCount < FEC_MAX_DATA; m = m->next) {
        const uint16_t off = static_cast<uint16_t>(m->desc.sequenceNumber - base);
        if (off < FEC_MAX_DATA && ((mask >> off) & 1)) {
          // The history is collected first, then the queue. Skipping numbers not above the last
          // one keeps the list ascending and free of repeats.
          if (mediaCount && SnDiff(m->desc.sequenceNumber, media[mediaCount - 1]->sequenceNumber) <= 0) continue;
          media[mediaCount++] = &m->desc;
        }
      }
    };
    collect(m_history.head);
    collect(m_queue.head);
    if (!m_fecDecoder) m_fecDecoder = CreateFECDecoder();
    made = m_fecDecoder != nullptr;
    if (made) {
      m_recoverTs = head->desc.rtpTimestamp;
      // media and fec point into the lists, so a reset during Recover would free what the decoder
      // reads. The flag makes ResetSoon put it off.
      m_recovering = true;
      recovered = m_fecDecoder->Recover(media, mediaCount, fec, fecCount, this, nullptr);
      m_recovering = false;
    }
  }
  // The postponed reset is done now. It frees the head as well, so Pop has to stop.
  if (m_resetPending) {
    m_resetPending = false;
    ResetState(true);
    return false;
  }
  // If nothing was rebuilt, the head is held until m_fecWait after its arrival, as a matching FEC
  // packet may still come.
  if ((!fecCount || !made || !recovered) && Age(now, headArrival) < static_cast<int32_t>(m_fecWait)) return false;
  return true;
}

RTP_PacketDesc* tVJB::Pop(uint32_t* playoutTime) {
  // Set again further down once a playout time is computed, so it tells whether this call got that
  // far.
  m_flags &= ~kReady;
  if (!(m_flags & kInitialised)) return nullptr;
  const uint32_t now = GetTime();
  if (!m_queue.head) {
    if (Age(now, m_tsBaseArrival) >= 60001) ResetState(true);
    return nullptr;
  }

  if (m_nackActive && Age(now, m_nextNackTime) >= 0) {
    if (m_outstandingLost && m_rtxDelay) {
      RequestLost(now);
    } else {
      // With nothing outstanding, the wait shrinks by 50 ms every half second. At zero, gap
      // handling is off until the next gap.
      m_nextNackTime = now + 500;
      m_rtxWait -= std::min<uint32_t>(m_rtxWait, 50);
      if (m_rtxWait == 0) {
        m_nackActive = false;
        m_largestLateness = 0;
      }
    }
  }

  if (m_nackActive) {
    tNode* head = m_queue.head;
    const int32_t w = Age(now, head->arrival);
    // A head at least two beyond the last released has a gap before it and is held until
    // m_rtxDelay after its arrival.
    if (head->Ext() >= m_lastReleasedExt + 2 && w < static_cast<int32_t>(m_rtxDelay)) {
      bool key = false;
      if (m_keyFrameCallback && w > static_cast<int32_t>(m_rtxDelay / 10)) {
        // The callback is asked once per head number, after a tenth of m_rtxDelay. If it answers
        // 1, the gap is not waited for.
        if (m_snAsked != head->desc.sequenceNumber) {
          m_snAsked = head->desc.sequenceNumber;
          uint32_t result = 0;
          m_keyFrameCallback(m_context, &head->desc, &result, head->desc.sequenceNumber);
          m_snAskedKey = result == 1;
        }
        key = m_snAskedKey;
      }
      if (!key) {
        // The time waited so far plus a margin: 100 ms waited with an m_rtxDelay of 400 gives 100
        // + 50 + 20 = 170.
        m_rtxWait = std::min<uint32_t>(m_rtxDelay, static_cast<uint32_t>(w > 0 ? w : 0) + m_rtxDelay / 8 + 20);
        return nullptr;
      }
    }
  }

  if (m_fec.head && !TryFecRecovery(now, m_queue.head)) return nullptr;
  if (!m_rebuilt.empty()) return nullptr;  // the owner checks them first
  tNode* head = m_queue.head;  // a rebuilt packet may now lead
  if (!head) return nullptr;

  if (!(m_flags & kPrimed)) {
    // Output starts once three consecutive numbers lead the queue. The count check also guarantees
    // that b and c exist.
    if (m_queue.count < 3) return nullptr;
    const tNode* a = head;
    const tNode* b = a->next;
    const tNode* c = b->next;
    if (b->Ext() == a->Ext() + 1 && c->Ext() == b->Ext() + 1) m_flags |= kPrimed;
  }
  if (!m_est.initialised) return nullptr;

  // When the head would arrive without jitter. With base arrival 5000, drift8 512 and a timestamp
  // 9000 ticks on, that is 5000 + 2 + 100 = 5102.
  const uint32_t expected = m_est.baseArrival + static_cast<uint32_t>(m_est.drift8 >> 8) +
                            static_cast<uint32_t>(MediaMs(head->desc.rtpTimestamp, m_est.baseTs));
  if (Age(now, expected) < 0) return nullptr;
  const uint32_t delay = now - expected;
  const int32_t adelay = Age(head->realArrival, expected);
  if (delay >= 3001) {
    VJB_LOG(3, "VJB[%p]: big delay=%u; adelay=%d; drift=%d; PT=%u; SN=%u; TS=%u; TC=%u; base={TC=%u; TS=%llu}",
            static_cast<void*>(this), delay, adelay, m_est.drift8 >> 8, head->desc.payloadType,
            head->desc.sequenceNumber, static_cast<uint32_t>(head->desc.rtpTimestamp), head->arrival,
            m_est.baseArrival, static_cast<unsigned long long>(m_est.baseTs));
    ResetState(true);
    return nullptr;
  }

  const bool next = head->desc.sequenceNumber == static_cast<uint16_t>(m_lastReturnedSn + 1);
  // A packet out of sequence or retransmitted shows how much delay repairs need. Its lateness is
  // held, up to the larger of m_fecWait and m_rtxDelay, and decays after 1.2 seconds.
  if ((!next || head->recovered) && adelay >= 0) {
    const uint32_t c = std::min<uint32_t>(std::max(m_fecWait, m_rtxDelay), static_cast<uint32_t>(adelay));
    if (c >= m_heldDelay) {
      m_heldDelay = c;
      m_heldTime = now;
    }
  }
  if (m_heldDelay && Age(now, m_heldTime) >= 1201) {
    m_heldDelay -= Step(m_heldDelay);
    m_heldTime = now - 1000;
  }

  // The target is no less than the head's present lateness, the held repair delay and the jitter
  // peak.
  const uint32_t floor = std::max({delay, m_heldDelay, m_est.peak});
  uint32_t t = floor;
  if (Age(now, m_adaptedStepTime) >= 100) {
    if (adaptedDelayTarget > m_adaptedDelay) m_adaptedDelay += Step(adaptedDelayTarget - m_adaptedDelay);
    else m_adaptedDelay -= Step(m_adaptedDelay - adaptedDelayTarget);
    m_adaptedStepTime = now;
  }
  if (m_adaptedDelay > 0) t = std::max(t, m_adaptedDelay);
  // The minimum is applied first: a t below m_minSize becomes m_minSize without being compared
  // with m_maxSize.
  t = t < m_minSize ? m_minSize : std::min(t, m_maxSize);
  // Rises take effect at once, but a drop of more than 20 ms is spread out: from 200 towards 100
  // the next target is 188.
  if (m_smoothedTarget >= t + 21) t = m_smoothedTarget - (m_smoothedTarget - t) / 8;
  m_smoothedTarget = t;
  head->playout = expected + t;
  if (m_flags & kPrimed) m_flags |= kReady;

  const uint64_t e = head->Ext();
  if (e != m_lastReleasedExt) {
    // A head of 14 after 10 means 3 lost. From here on PushMedia refuses those numbers, because
    // m_lastReleasedExt moves past them.
    const uint16_t lost =
        static_cast<uint16_t>(head->desc.sequenceNumber - static_cast<uint16_t>(m_lastReleasedExt) - 1);
    if (lost) {
      m_lost += lost;
      m_lastLoss = lost;
      if (m_outstandingLost) {
        m_outstandingLost -= std::min<uint32_t>(m_outstandingLost, lost);
        if (!m_outstandingLost) m_nextNackTime = now + 4000;
      }
      m_status.mask |= kRecvStatusLoss;
      m_status.loss = static_cast<uint16_t>(m_status.loss + lost);
      if (m_eventCallback) m_eventCallback(kVJBEventLoss, m_context, head->playout, lost, floor, now);
    }
  }
  m_lastReleasedExt = e;
  m_lastReleasePlayout = head->playout;
  m_lastReleaseArrival = head->arrival;
  m_status.mask |= kRecvStatusProcessed | kRecvStatusSsrc;
  m_status.time = now;
  m_status.ssrc = head->desc.ssrc;
  m_status.processed.payloadType = head->desc.payloadType;
  m_status.processed.sn = head->desc.sequenceNumber;
  m_status.processed.time = now;

  m_queue.head = head->next;
  if (!m_queue.head) m_queue.tail = nullptr;
  --m_queue.count;
  head->next = nullptr;
  // Ownership goes to the caller, who gives the packet back through ReleaseFrame. Before the
  // stream is primed, the packet goes to the history and the caller gets null.
  if (m_flags & kPrimed) {
    if (playoutTime) *playoutTime = head->playout;
    return &head->desc;
  }
  KeepInHistory(head);
  return nullptr;
}
