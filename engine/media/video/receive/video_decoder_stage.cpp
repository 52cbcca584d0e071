/*
 * Routes received video and FEC packets to per-participant sinks and runs the steps that go over
 * the registered participants. A participant is registered under an id; PushPacket then finds its
 * sink by the packet's source value, and ProcessFeedback has the sinks send their RTCP requests.
 * One lock guards the participant map, and a second one guards the CSV trace with its failure
 * flag. Sinks can outlive a map lookup through their reference count, which ProcessFeedback uses
 * to work outside the lock. The destructor ends the sinks before it destroys the codec manager.
 */
#include "engine/media/video/receive/video_decoder_stage.h"

#include <stdio.h>

#include <memory>
#include <new>
#include <vector>

#include "engine/base/files/trace_file.h"
#include "engine/base/log/engine_log.h"
#include "engine/base/system/elapsed_timer.h"
#include "engine/media/rtp/session/rtp_session.h"
#include "engine/media/video/codec/video_codec_manager.h"
#include "engine/media/core/log_call_scope.h"
#include "engine/media/video/receive/participant_sink.h"

uint32_t tVideoDecodeSettings::Merge(tVideoDecodeSettings* dst, const tVideoDecodeSettings* src, uint32_t mask) {
  if (!dst || !src) return 0;
  // The caller's mask is cut down to the fields src really carries, so a field src has not set
  // can't overwrite one in dst.
  const uint32_t applied = (mask ? mask : 0xFFFFFFFFu) & src->mask;
  if (applied & kVDS_Flags) {
    if (dst->mask & kVDS_Flags) {
      // Only the flag bits named by src->flagMask change. With dst flags 0101 and src flags 0010
      // under flagMask 0011, the low two bits are replaced and the result is 0110.
      dst->flagMask |= src->flagMask;
      dst->flags = (dst->flags & ~src->flagMask) | (src->flags & src->flagMask);
    } else {
      // Without the mask bit dst holds no valid flags yet, so both words are taken whole instead
      // of merged.
      dst->mask |= kVDS_Flags;
      dst->flags = src->flags;
      dst->flagMask = src->flagMask;
    }
  }
  if (applied & kVDS_JBMinSize) dst->JBMinSize = src->JBMinSize;
  if (applied & kVDS_JBMaxSize) dst->JBMaxSize = src->JBMaxSize;
  if (applied & kVDS_RtxJBDelay) dst->RtxJBDelay = src->RtxJBDelay;
  if (applied & kVDS_RtxTime) dst->RtxTime = src->RtxTime;
  // The flags bit is left out because the branch above has already seen to it.
  dst->mask |= applied & (kVDS_JBMinSize | kVDS_JBMaxSize | kVDS_RtxJBDelay | kVDS_RtxTime);
  return applied;
}

bool tRtpSessionFeedbackSender::SendFeedback(uint64_t participant, RTCP_PacketRecord* requests, uint32_t count) {
  return m_session && m_session->SendFeedback(participant, requests, count);
}

bool tRtpSessionFeedbackSender::IsFeedbackEnabled() { return m_session && m_session->IsFeedbackEnabled(); }

// The pool is given the address of m_poolLock and this object as its growth listener. m_poolLock
// is declared before m_pool, so it is built first and destroyed last.
tVDec::tVDec(tElapsedTimer* clock, tLog* log, tiVideoFecPostProcessor* fecPostProcessor,
             tiVideoFeedbackSender* feedbackSender, tCriticalSection* statisticsLock,
             tiVideoRecvStatusSink* statisticsSink, size_t chunkLimit)
    : m_clock(clock),
      m_log(log),
      m_fecPost(fecPostProcessor),
      m_feedback(feedbackSender),
      m_statsLock(statisticsLock),
      m_statsSink(statisticsSink),
      m_pool(&m_poolLock, this, kBlockSize, kBlocksPerChunk, chunkLimit),
      m_codecs(CreateVideoCodecManager()) {}

tVDec::~tVDec() {
  // Must come first: the sinks use the pool, clock and codec manager of this object.
  Reset(false);
  if (m_codecs) m_codecs->Destroy();
  SetStatisticsFile(nullptr, nullptr);
}

tVDec* CreateVideoDecoder(tElapsedTimer* clock, tLog* log, tiVideoFecPostProcessor* fecPostProcessor,
                          tiVideoFeedbackSender* feedbackSender, tCriticalSection* statisticsLock,
                          tiVideoRecvStatusSink* statisticsSink) {
  return new (std::nothrow) tVDec(clock, log, fecPostProcessor, feedbackSender, statisticsLock, statisticsSink);
}

int tVDec::PushPacket(const RTP_PacketDesc* packet) {
  tAutoLock hold(m_participantLock);
  // FEC packets pass whatever their codec type; a media packet needs bit 0x40000. A null packet
  // gets the same answer as one that is not video.
  if (!packet || (!packet->isFec && !(packet->codecType & 0x40000))) {
    if (m_log) m_log->Print(1, "VDec[%p]: check media packet failed", static_cast<void*>(this));
    return kVDecNotVideo;
  }
  // The source value, widened to 64 bits, is the map key, so it has to equal the id given to
  // RegisterParticipant.
  auto it = m_participants.find(reinterpret_cast<uint64_t>(packet->source));
  if (it == m_participants.end()) {
    if (m_log) m_log->Print(1, "VDec[%p]: can't find participant to push packet", static_cast<void*>(this));
    return kVDecUnknownParticipant;
  }
  // Runs with the participant lock held, so the sink can't be unlisted by another thread in the
  // middle of the push.
  return it->second->PushPacket(packet);
}

tParticipantSink* tVDec::RegisterParticipant(uint64_t id, tStatMeter* peerStatMeter, tiParticipantEventSink* eventSink,
                                            tPictureQueue* pictureProvider) {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_log, 3, "VDec[%p]: RegisterParticipant(%lu)", static_cast<void*>(this), (unsigned long)id);
  tAutoLock hold(m_participantLock);
  auto it = m_participants.find(id);
  // Registering an id twice gives back the existing sink; the meter, event sink and picture queue
  // of the second call are not used.
  if (it != m_participants.end()) {
    if (m_log) m_log->Print(2, "participant is already registered");
    return it->second;
  }
  tParticipantSink* sink = new (std::nothrow) tParticipantSink(id, this, peerStatMeter, eventSink, pictureProvider);
  if (!sink) {
    if (m_log) m_log->Print(1, "can't register participant");
    return nullptr;
  }
  // Inserting into the map may throw when memory runs out; the new sink is then released here,
  // since nothing else refers to it.
  try {
    m_participants.emplace(id, sink);
  } catch (...) {
    sink->Release();
    if (m_log) m_log->Print(1, "can't register participant");
    return nullptr;
  }
  if (m_log) m_log->Print(2, "new participant is registered");
  return sink;
}

tParticipantSink* tVDec::GetParticipant(uint64_t id) {
  tAutoLock hold(m_participantLock);
  auto it = m_participants.find(id);
  return it == m_participants.end() ? nullptr : it->second;
}

uint32_t tVDec::GetParticipantCount() {
  tAutoLock hold(m_participantLock);
  return uint32_t(m_participants.size());
}

// Copies a page of ids in ascending order. With five participants, start 3 and count 4, two ids
// are copied. Positions shift when participants come or go between two calls.
uint32_t tVDec::EnumParticipants(uint64_t* ids, uint32_t count, uint32_t start) {
  if (!ids) return 0;
  tAutoLock hold(m_participantLock);
  if (start >= m_participants.size()) {
    if (m_log) m_log->Print(2, "VDec[%p]: start index %u is out of the array of sinks", static_cast<void*>(this), start);
    return 0;
  }
  uint32_t index = 0, copied = 0;
  for (const auto& p : m_participants) {
    if (copied >= count) break;
    if (index++ < start) continue;
    ids[copied++] = p.first;
  }
  return copied;
}

void tVDec::DeleteParticipant(uint64_t id) {
  tAutoLock hold(m_participantLock);
  // Only unlists the pointer: neither Release nor Delete is called on the sink here.
  m_participants.erase(id);
  if (m_log) m_log->Print(2, "VDec[%p]: part=%lu is deleted", static_cast<void*>(this), (unsigned long)id);
}

bool tVDec::ProcessFeedback() {
  tParticipantSink* onStack[kStackSinks];
  std::unique_ptr<tParticipantSink*[]> onHeap;
  tParticipantSink** sinks = onStack;
  size_t count = 0;
  {
    tAutoLock hold(m_participantLock);
    // Up to 50 sinks fit on the stack. If the larger array can't be allocated, this step sends no
    // feedback at all and answers false.
    if (m_participants.size() > kStackSinks) {
      onHeap.reset(new (std::nothrow) tParticipantSink*[m_participants.size()]);
      if (!onHeap) {
        if (m_log) m_log->Print(1, "VDec[%p]: can't allocate memory for array of sinks", static_cast<void*>(this));
        return false;
      }
      sinks = onHeap.get();
    }
    for (const auto& p : m_participants) {
      // The reference keeps the sink alive after the lock is dropped, so that SendFeedback can run
      // without blocking PushPacket on the map.
      p.second->AddRef();
      sinks[count++] = p.second;
    }
  }
  bool queued = false;
  for (size_t i = 0; i < count; ++i) {
    sinks[i]->SendFeedback();
    // Read before Release, which may give up the last reference.
    queued |= sinks[i]->GetQueuedCount() != 0;
    sinks[i]->Release();
  }
  return queued;
}

void tVDec::Reset(bool soft) {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_log, 3, "VDec[%p]: Reset(soft=%d)", static_cast<void*>(this), int(soft));
  // Unlisted under the lock, ended outside it: a participant's thread may
  // wait for this lock (a hook enumerating participants) before it can end.
  std::vector<tParticipantSink*> all;
  {
    tAutoLock hold(m_participantLock);
    // A soft reset keeps the sinks registered, so pointers held by callers stay in use.
    if (soft) {
      for (const auto& p : m_participants) p.second->Reset();
      return;
    }
    if (m_participants.empty()) return;
    if (m_log) m_log->Print(2, "VDec[%p]: delete all participants", static_cast<void*>(this));
    // Reserved before the map is cleared: if this throws, the participants are still listed.
    all.reserve(m_participants.size());
    for (const auto& p : m_participants) all.push_back(p.second);
    m_participants.clear();
  }
  for (tParticipantSink* p : all) p->Delete();
}

uint32_t tVDec::GetParticipantInfo(uint64_t id, tParticipantInfo* info) {
  tAutoLock hold(m_participantLock);
  auto it = m_participants.find(id);
  if (it == m_participants.end()) {
    if (m_log) m_log->Print(1, "VDec[%p]: unknown part=%lu", static_cast<void*>(this), (unsigned long)id);
    return 1;
  }
  if (!it->second->GetInfo(info)) {
    if (m_log) m_log->Print(1, "VDec[%p]: can't get info for part=%lu", static_cast<void*>(this), (unsigned long)id);
    return 1;
  }
  return 0;
}

bool tVDec::SetStatisticsFile(tTraceFileManager* manager, const char* path) {
  tAutoLock hold(m_traceLock);
  if (!manager || !path || !*path) {
    if (m_trace) TraceFile_Close(&m_trace, false);
    m_trace = nullptr;
    m_traceFailed = false;
    return true;
  }
  // An open trace has to be closed with a null or empty path before another can be opened.
  if (m_trace) return false;
  m_traceFailed = false;
  if (!TraceFile_Open(&m_trace, manager, path) || !m_trace) {
    m_trace = nullptr;
    return false;
  }
  static const char kHeader[] = "T;dT;Delay;SSRC;CT;F;W;H;SN;TS;PCount;Size;Type\n";
  // The size without the terminating zero. A failed header write still answers true, but the flag
  // then suppresses the rows until the file is closed and opened again.
  m_traceFailed = TraceFile_Write(m_trace, kHeader, sizeof kHeader - 1) != sizeof kHeader - 1;
  return true;
}

bool tVDec::StatisticsFileOpen() {
  tAutoLock hold(m_traceLock);
  return m_trace != nullptr;
}

void tVDec::WriteFrameLine(uint32_t start, const tPictureFormat& picture, const RTP_PacketDesc* packet,
                           uint32_t packets, uint32_t bytes, bool keyFrame) {
  tAutoLock hold(m_traceLock);
  if (!m_trace || m_traceFailed) return;
  const uint32_t now = m_clock->GetElapsedMs();
  char line[256];
  const int n = snprintf(line, sizeof line, "%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%c\n", start, now - start,
                         now - packet->arrivalTime, packet->ssrc, uint32_t(packet->codecType), uint32_t(picture.format),
                         picture.width, picture.height, uint32_t(packet->sequenceNumber),
                         uint32_t(packet->rtpTimestamp), packets, bytes, keyFrame ? 'i' : 'p');
  // snprintf answers the length it needed, so a value at or above the buffer size means a cut row.
  // Such a row is not written, and the trace takes no more rows.
  if (n <= 0 || size_t(n) >= sizeof line || TraceFile_Write(m_trace, line, size_t(n)) != size_t(n)) {
    m_traceFailed = true;
  }
}

void tVDec::OnPeakGrowth(void*, size_t oldBytes, size_t newBytes) {
  // The XOR reaches 0x100000 when the sizes differ in bit 20 or above, that is, when growth
  // crosses a 1 MiB boundary. Going from 0xFFFFF to 0x100000 is logged; from 0x100000 to 0x1FFFFF
  // is not.
  if ((oldBytes ^ newBytes) >= 0x100000 && m_log) m_log->Print(2, "[VEDec] Pool grow to %lu", (unsigned long)newBytes);
}
