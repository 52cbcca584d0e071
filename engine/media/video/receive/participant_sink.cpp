/*
 * Queues one participant's RTP packets in a jitter buffer, decodes them on a thread of its own and
 * delivers the pictures to a video source at their playout time. PushPacket fills the buffer;
 * Process pops, feeds the decoder and leaves at most one picture pending, which ShowPending lends
 * to the sinks. Lost packets, resets and refused frames raise a key-frame request that
 * SendFeedback sends and a decoded key frame clears. m_paramLock covers decoder and settings,
 * m_queueLock the buffer and its counters, m_stateLock what GetInfo reports. They are taken in
 * that order; a thread holding a later one must not wait for an earlier one.
 */
#include "engine/media/video/receive/participant_sink.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <new>
#include <vector>

#include "engine/base/log/engine_log.h"
#include "engine/base/system/elapsed_timer.h"
#include "engine/media/audio/load/cpu_load_control.h"
#include "engine/media/rtp/stats/stat_meter.h"
#include "engine/media/vcodec/colour/picture_queue.h"
#include "engine/media/video/codec/video_codec_manager.h"
#include "engine/media/core/log_call_scope.h"
#include "engine/media/video/receive/lent_frame.h"
#include "engine/media/video/source/video_source.h"

namespace {

bool SameSize(const tPictureFormat& a, const tPictureFormat& b) {
  return a.format == b.format && a.width == b.width && a.height == b.height;
}

// Compares the pitches too, so a decoder that changes just its row length counts as a new format
// here, but not in SameSize.
bool SameFormat(const tPictureFormat& a, const tPictureFormat& b) {
  return SameSize(a, b) && a.pitch[0] == b.pitch[0] && a.pitch[1] == b.pitch[1] && a.pitch[2] == b.pitch[2];
}

}  // namespace

// The id is printed in hex: 255 gives the prefix "Part0xff.".
tNamedLog::tNamedLog(tLog* inner, uint64_t id) : m_inner(inner) {
  snprintf(m_prefix, sizeof m_prefix, "Part0x%llx.", (unsigned long long)id);
}

bool tNamedLog::IsEnabled(int level) { return m_inner && m_inner->IsEnabled(level); }

void tNamedLog::VPrint(int level, const char* format, va_list arguments) {
  if (!IsEnabled(level)) return;
  char line[kLine];
  const int n = snprintf(line, sizeof line, "%s", m_prefix);
  // The text goes in behind the n characters of the prefix, and vsnprintf cuts what does not fit
  // in kLine.
  vsnprintf(line + n, sizeof line - size_t(n), format, arguments);
  // The finished line is passed as an argument, not as the format, so a percent sign in it is not
  // expanded a second time.
  m_inner->Print(level, "%s", line);
}

void tNamedLog::Print(int level, const char* format, ...) {
  va_list a;
  va_start(a, format);
  VPrint(level, format, a);
  va_end(a);
}

// Returns null when the level is off. Otherwise the record comes from the inner log, and CallEnd
// hands it back there.
tLogCallRecord* tNamedLog::CallBegin(int level, const char* format, ...) {
  if (!IsEnabled(level)) return nullptr;
  char line[kLine];
  const int n = snprintf(line, sizeof line, "%s", m_prefix);
  va_list a;
  va_start(a, format);
  vsnprintf(line + n, sizeof line - size_t(n), format, a);
  va_end(a);
  return m_inner->CallBegin(level, "%s", line);
}

void tNamedLog::CallEnd(tLogCallRecord* record) {
  if (m_inner) m_inner->CallEnd(record);
}

tParticipantSink::tParticipantSink(uint64_t id, tVDec* owner, tStatMeter* statMeter, tiParticipantEventSink* eventSink,
                                   tPictureQueue* pictureProvider)
    : m_stop(Event_Create(1, 0)),
      m_owner(owner),
      m_clock(owner->Clock()),
      m_log(owner->Log(), id),
      m_pictures(pictureProvider),
      m_codecs(owner->GetCodecManager()),
      m_id(id),
      m_jb(owner->Clock(), &m_log, owner->Pool(), OnJitterBufferEvent, this, owner->FecPostProcessor(), statMeter,
           IsKeyFramePacket),
      m_statMeter(statMeter),
      m_events(eventSink),
      m_source(new tVideoSource("tParticipantSink")) {
  // Started in the constructor's body, when the members that ThreadProc uses have been
  // initialised.
  StartThread(THREAD_PRIORITY_NORMAL);
}

// The order matters: the thread ends before what it uses is torn down, the lent frame goes before
// the decoder whose picture it may refer to, and the packet in m_current returns to the jitter
// buffer before Cleanup.
tParticipantSink::~tParticipantSink() {
  EndThread();
  m_source->EndSource();
  m_lent.Reset(nullptr);
  if (m_decoder) m_decoder->Destroy();
  m_decoder = nullptr;
  GiveBackCurrent(false);
  m_jb.Cleanup();
  if (m_cpuClient) m_cpuClient->Release();
  m_source->Release();
  if (m_stop) Event_Destroy(m_stop);
}

void tParticipantSink::Log(int level, const char* format, ...) {
  va_list a;
  va_start(a, format);
  m_log.VPrint(level, format, a);
  va_end(a);
}

// The thread ends here, not at the last reference: what it uses (the
// stage's clock, pool and feedback) may go as soon as this returns.
void tParticipantSink::Delete() {
  m_owner->DeleteParticipant(m_id);
  EndThread();
  // Other references can keep the object alive after this call, so it lets go of the meter before
  // giving up its own reference.
  DetachStatMeter();
  Release();
}

// The calls into m_statMeter are made under the queue lock after a null test, so once this returns
// none of them is running and none will start.
void tParticipantSink::DetachStatMeter() {
  tAutoLock q(m_queueLock);
  m_statMeter = nullptr;
  m_jb.SetStatMeter(nullptr);
}

void tParticipantSink::EndThread() {
  // Nothing to do without a thread. On the thread itself it returns too, since a thread that waits
  // for its own end would wait forever.
  if (!HasThread() || pthread_equal(m_threadId, pthread_self())) return;
  Event_Set(m_stop);
  WaitThread();
}

void tParticipantSink::Release() {
  // fetch_sub returns the count from before the subtraction, so 1 means this was the last
  // reference.
  if (m_refs.fetch_sub(1) == 1) delete this;
}

unsigned int tParticipantSink::ThreadProc() {
  LogCallScope scope;
  LogCallScope_Begin(&scope, &m_log, 3, "VPart[%lu]: VideoDecodeThreadProc()", (unsigned long)m_id);
  Thread_SetNameFmt("HX:VD:%lu", (unsigned long)m_id);
  // A wait that times out returns 0 and gives one decoding step about every 10 ms; setting m_stop
  // ends the loop.
  while (Event_Wait(m_stop, 10) == 0) {
    Process();
    // A second pass takes up what FEC rebuilt at once instead of one wait later.
    if (CheckRebuilt()) Process();
  }
  return 0;
}

// The session's check of what FEC rebuilt takes the session's lock, which
// the receive thread holds while it waits for the participant's locks: it
// runs here with none of them held.
bool tParticipantSink::CheckRebuilt() {
  std::vector<tVJB::tRebuilt> rebuilt;
  {
    tAutoLock q(m_queueLock);
    // Takes the whole list out under the lock, so the packets can be checked after it is released.
    rebuilt = m_jb.TakeRebuilt();
  }
  if (rebuilt.empty()) return false;
  tiVideoFecPostProcessor* post = m_owner->FecPostProcessor();
  for (tVJB::tRebuilt& r : rebuilt) {
    const bool accepted = post->ProcessAfterFEC(&r.desc);
    // Locked again for each packet, so PushPacket can get in between. Refused packets are passed
    // on as well, with accepted false, and the jitter buffer settles what becomes of them.
    tAutoLock q(m_queueLock);
    m_jb.StoreRebuilt(r, accepted);
  }
  return true;
}

uint32_t tParticipantSink::GetQueuedCount() {
  tAutoLock q(m_queueLock);
  return m_jb.GetQueuedCount();
}

// Returns 0 when the packet was stored and 1 when it was refused. Statistics count the packet in
// both cases, as they are updated before the push.
int tParticipantSink::PushPacket(const RTP_PacketDesc* packet) {
  const uint32_t now = m_clock->GetElapsedMs();
  bool stored;
  {
    tAutoLock q(m_queueLock);
    m_stats.Advance(now);
    m_stats.AddPacket(now, packet);
    // The count from before the push is kept, because a changed count afterwards is what tells a
    // lack of pool blocks from the other reasons for a refusal.
    const uint32_t poolRefusals = m_jb.Refusals().poolBlocks;
    if (packet->isFec) {
      stored = m_jb.PushFec(packet);
    } else {
      stored = m_jb.Push(packet);
      if (m_statMeter) {
        if (stored) {
          m_statMeter->OnIdle(now);
          // Video RTP timestamps run at 90 kHz, so dividing by 90 gives milliseconds: 90000
          // becomes 1000.
          m_statMeter->OnTransit(now, uint32_t(packet->rtpTimestamp / 90), m_jb.GetCurrentPeak());
        } else {
          m_statMeter->OnRepaired(now, packet);
        }
      }
    }
    if (stored) return 0;
    // A full pool or queue would hold a frame that can never complete: start over.
    if (m_jb.Refusals().poolBlocks != poolRefusals) m_jb.Reset();
    // Peer input: the line at most once a second.
    if (m_refusalLogged && now - m_lastRefusalLog < 1000) return 1;
    // The flag is needed because a time alone cannot say that no line was written yet. RefuseFrame
    // uses the same pair, so a line from either one silences both for a second.
    m_refusalLogged = true;
    m_lastRefusalLog = now;
  }
  Log(1, "VPart[%lu]: can't push packet PT=%u; SN=%u; TS=%u; SZ=%u", (unsigned long)m_id,
      uint32_t(packet->payloadType), uint32_t(packet->sequenceNumber), uint32_t(packet->rtpTimestamp),
      packet->payloadSize);
  return 1;
}

// Returns the packet that Process popped last; keep says whether the buffer may put it in its
// history. A second call finds m_current null and does nothing.
void tParticipantSink::GiveBackCurrent(bool keep) {
  tAutoLock q(m_queueLock);
  if (m_current) m_jb.ReleaseFrame(m_current, keep);
  m_current = nullptr;
}

// Just the flag is cleared. m_pendingFrame still names planes of the decoder, so it must not be
// read while m_pending is false.
void tParticipantSink::DropPending() { m_pending = false; }

// Called with m_paramLock held. The decoder object and codec type stay; what goes is the current
// packet, the pending picture, the decoder's state and the shown time, so GetShown fails until
// another picture is shown.
void tParticipantSink::ResetDecoding() {
  GiveBackCurrent(false);
  {
    tAutoLock s(m_stateLock);
    m_shownTimestamp = m_shownTime = 0;
  }
  DropPending();
  if (m_decoder) m_decoder->Reset();
  // Makes Process ask for a key frame if the next frame passes without giving a picture.
  m_decodedSinceReset = false;
  m_framePackets = m_frameBytes = 0;
  m_frameRefused = false;
}

// One decoding step: runs until the buffer has no packet due or a picture must wait, and returns
// whether a packet was popped. m_paramLock is held throughout, so SetParams and Reset wait for the
// step to end.
bool tParticipantSink::Process() {
  tAutoLock p(m_paramLock);
  bool reset;
  {
    tAutoLock q(m_queueLock);
    // The jitter buffer's callback sets this flag under the same lock. It is read and cleared
    // together, so a reset that arrives later is kept for the next step.
    reset = m_resetPending;
    m_resetPending = false;
  }
  if (reset) ResetDecoding();
  bool popped = false;
  for (;;) {
    // While a picture waits for its time no packet is popped: its planes are the decoder's, and
    // decoding on could overwrite them.
    if (m_pending && !ShowPending(m_clock->GetElapsedMs())) break;
    uint32_t playout = 0;
    RTP_PacketDesc* packet;
    {
      tAutoLock q(m_queueLock);
      // A packet from before a reset the receive thread just made goes back
      // unkept: kept, it would enter the new history and its number would
      // become the last returned one.
      if (m_current) m_jb.ReleaseFrame(m_current, !m_resetPending);
      // Assigned even when Pop gives null, so that m_current never keeps the packet just released.
      // A popped packet stays out of the buffer's hands until the next round, while the decoder
      // reads it.
      m_current = packet = m_jb.Pop(&playout);
    }
    if (!packet) break;
    popped = true;
    m_sourceValue = packet->userValue;
    {
      tAutoLock s(m_stateLock);
      m_payloadType = packet->payloadType;
    }
    if (!m_firstPacketLogged) {
      m_firstPacketLogged = true;
      Log(2, "VPart[%lu]: first packet received SN=%u; TS=%u", (unsigned long)m_id, uint32_t(packet->sequenceNumber),
          uint32_t(packet->rtpTimestamp));
    }
    // An m_lastTs of 0 means no packet yet. With timestamps 3000, 3000, 6000 the first two packets
    // give false and the third gives true.
    const bool newFrame = packet->rtpTimestamp != m_lastTs && m_lastTs != 0;
    if (packet->rtpTimestamp != m_lastTs) m_frameRefused = false, m_boundPackets = m_boundBytes = 0;
    m_lastTs = packet->rtpTimestamp;
    const uint32_t type = uint32_t(packet->codecType);
    if (type != m_codecType) {
      Log(2, "VPart[%lu]: first packet with CT=0x%X; SN=%u; TS=%u", (unsigned long)m_id, type,
          uint32_t(packet->sequenceNumber), uint32_t(packet->rtpTimestamp));
      SetCodecType(type);
    }
    if (m_decoder && !m_frameRefused) {
      // The bounds count all packets of one timestamp and are tested before the decoder sees the
      // packet, so a frame that never ends cannot grow without limit. After a refusal the rest of
      // that timestamp is skipped, and the next timestamp clears m_frameRefused.
      ++m_boundPackets;
      m_boundBytes += packet->payloadSize;
      if (m_boundPackets > kMaxFramePackets || m_boundBytes > kMaxFrameBytes) {
        m_decoder->DropCurrentFrame();
        m_frameRefused = true;
        m_framePackets = m_frameBytes = 0;
        RefuseFrame(m_refusedFrames, "frame too large");
        RequestIntra();
      } else if (m_decoder->DecodeRTP(packet)) {
        // Called after every packet the decoder accepts, as RetrieveFrame is what tells whether a
        // picture is complete.
        DecodeFrame(packet, playout);
      }
    }
    // A whole timestamp has gone by since the reset or codec change without a picture, so decoding
    // needs a key frame to start from.
    if (newFrame && !m_decodedSinceReset) SetIntraRequest();
    if (m_decoder && m_decoder->NeedsKeyFrame()) RequestIntra();
  }
  return popped;
}

// Adds to the given counter every time, but logs at most once a second. Returns true when the line
// was written.
bool tParticipantSink::RefuseFrame(uint32_t& counter, const char* what) {
  ++counter;
  const uint32_t now = m_clock->GetElapsedMs();
  {
    tAutoLock q(m_queueLock);
    if (m_refusalLogged && now - m_lastRefusalLog < 1000) return false;
    m_refusalLogged = true;
    m_lastRefusalLog = now;
  }
  Log(1, "VPart[%lu]: %s, refused (%u frames, %u pictures so far)", (unsigned long)m_id, what, m_refusedFrames,
      m_refusedPictures);
  return true;
}

void tParticipantSink::DecodeFrame(RTP_PacketDesc* packet, uint32_t playout) {
  const uint32_t start = m_clock->GetElapsedMs();
  // These two count accepted packets since the last picture and go to the statistics file. The
  // bounds in Process are separate and count per timestamp.
  ++m_framePackets;
  m_frameBytes += packet->payloadSize;
  // The thread's own CPU time, not elapsed time, so waiting and other threads do not enter the
  // sample taken from it below.
  const uint64_t cpu0 = m_cpuControl ? m_cpuControl->GetThreadCPUTime() : 0;
  tVideoDecoderFrame frame = {};
  bool key = false;
  const bool got = m_decoder->RetrieveFrame(&frame, &key);
  const uint32_t now = m_clock->GetElapsedMs();
  // The decoder reports key and got separately, so the key-frame work below is done even if no
  // picture came; got is tested after it.
  if (!key) {
    if (got && m_cpuClient && m_cpuControl) {
      tVideoDecoderParams layer = {};
      layer.mask = kVDP_ActiveLayer;
      if (!m_decoder->GetParams(&layer)) layer.activeLayer = 0;
      m_cpuControl->PushFrameSample(m_cpuClient, layer.activeLayer);
      m_cpuControl->PushDecodeSample(m_cpuClient, m_cpuControl->GetThreadCPUTime() - cpu0);
    }
  } else {
    {
      tAutoLock s(m_stateLock);
      if (m_intraState == 2) Log(3, "VPart[%lu]: intra request reset", (unsigned long)m_id);
      // A key frame answers whatever request is open. State 0 also stops the repeats in
      // SendIntraRequest.
      if (m_intraState) {
        PostEvent(kParticipantEventKeyFrame);
        m_intraState = 0;
      }
    }
    {
      tAutoLock q(m_queueLock);
      m_jb.Status().mask |= kRecvStatusIntraSn;
      m_jb.Status().intraSn = packet->sequenceNumber;
    }
    if ((m_decoderParams.options & m_decoderParams.optionMask & kVDO_SkipToKeyFrames) != 0) {
      tAutoLock q(m_queueLock);
      m_stats.Advance(now);
      m_stats.AddFrame(now, true);
      return;
    }
    tAutoLock q(m_queueLock);
    if (m_statMeter) m_statMeter->CountA();
  }
  if (!got) return;
  const tPicture& picture = frame.picture;
  // The area is computed in 64 bits because 32 could wrap: 65536 x 65536 would come out as 0 and
  // pass.
  if (picture.width > kMaxPictureSide || picture.height > kMaxPictureSide ||
      uint64_t(picture.width) * picture.height > kMaxPictureArea) {
    RefuseFrame(m_refusedPictures, "picture too large");
    m_framePackets = m_frameBytes = 0;
    return;
  }
  m_decodedSinceReset = true;
  // One slot is enough, since Process pops nothing while a picture is pending. The planes still
  // belong to the decoder.
  m_pendingFrame = frame;
  m_pendingPlayout = playout;
  m_pending = true;
  uint32_t delay;
  {
    tAutoLock q(m_queueLock);
    m_pendingRtpTs = uint32_t(packet->rtpTimestamp);
    delay = m_jb.GetDelay();
    m_stats.Advance(now);
    m_stats.AddFrame(now, key);
    if (m_statMeter) {
      const uint32_t size[2] = {picture.width, picture.height};
      m_statMeter->SetCodecInfo(size);
      m_statMeter->AddBytesA(now, 1);
      m_statMeter->AddDelay(now, delay);
    }
  }
  // Runs on the decoding thread with m_paramLock held, before the picture is shown, and once per
  // SetFirstFrameCallback.
  if (m_firstFrame && !m_firstFrameCalled) {
    m_firstFrameCalled = true;
    m_firstFrame(m_firstFrameContext, picture.width, picture.height);
  }
  if (m_owner->StatisticsFileOpen()) {
    m_owner->WriteFrameLine(start, picture, packet, m_framePackets, m_frameBytes, key);
  }
  m_framePackets = m_frameBytes = 0;
}

// Returns true when the slot is free again and decoding may go on, false when the picture has to
// stay pending.
bool tParticipantSink::ShowPending(uint32_t now) {
  // The unsigned difference wraps for a time still to come: now 1000 and playout 1040 give
  // 4294967256, so it waits; at 1050 the result is 10 and it is shown. A late picture is shown
  // too, up to 1000000 ms behind.
  if (now - m_pendingPlayout > 1000000u) return false;  // ahead of its playout time
  // May drop the pending picture when the decoder's size has changed, hence the test that follows.
  UpdateOutputFormat(false);
  if (!m_pending) return true;
  // The decoder's picture is lent to the sinks; one that keeps it gets the
  // decoder's hold on it, or a copy.
  if (m_pictures) {
    if (!m_lent) m_lent.Reset(new (std::nothrow) tLentFrame(m_pictures));
    if (!m_lent) return false;  // no memory now: try again next step
    tLentFrame* lent = static_cast<tLentFrame*>(m_lent.get());
    // Works on a copy of the record, so the sinks get the playout time and RTP timestamp while
    // m_pendingFrame is left alone.
    tPicture picture = m_pendingFrame.picture;
    picture.captureTime = m_pendingPlayout;
    picture.timestamp = m_pendingRtpTs;
    lent->Lend(picture, m_decoder);
    m_source->DeliverFrame(&m_lent);
    // If a sink kept the frame, it lives on by that sink's reference and the next picture gets a
    // new tLentFrame; otherwise the same object is lent again.
    if (!lent->Return()) m_lent.Reset(nullptr);
  }
  DropPending();
  tAutoLock s(m_stateLock);
  m_shownTimestamp = m_pendingRtpTs;
  m_shownTime = m_clock->GetElapsedMs();
  return true;
}

// Needs m_paramLock. Any difference, pitch included, updates m_outputFormat, but a pending picture
// is dropped just for another format or size, or when the decoder cannot tell its format.
void tParticipantSink::UpdateOutputFormat(bool forceChange) {
  bool changed = false, failed = false;
  if (forceChange) {
    m_outputFormat = tPictureFormat{};
    changed = true;
  }
  if (m_decoder) {
    tVideoDecoderParams p = {};
    p.mask = kVDP_DestFormat;
    if (!m_decoder->GetParams(&p)) {
      Log(1, "VPart[%lu]: can't get decoder dst image format", (unsigned long)m_id);
      failed = true;
    } else if (!SameFormat(p.destFormat, m_outputFormat)) {
      m_outputFormat = p.destFormat;
      changed = true;
    }
  }
  // A pending picture already in the new format is still good; its rows
  // are copied out, so the decoder's own pitch does not matter.
  if (failed || (changed && m_pending && !SameSize(m_pendingFrame.picture, m_outputFormat))) DropPending();
  if (changed) {
    Log(2, "VPart[%lu]: frame format changed to {f=%u; w=%u; h=%u}", (unsigned long)m_id,
        uint32_t(m_outputFormat.format), m_outputFormat.width, m_outputFormat.height);
  }
}

bool tParticipantSink::SetCodecType(uint32_t type) {
  const char* name = VideoCodec_TypeName(type);
  LogCallScope scope;
  LogCallScope_Begin(&scope, &m_log, 3, "VPart[%lu]: SetCodecType(%x=%s)", (unsigned long)m_id, type, name ? name : "CT_INVALID");
  if (!m_codecs) {
    Log(1, "codec manager is not defined");
    return false;
  }
  if (type == m_codecType) {
    Log(2, "the same codec type");
    return true;
  }
  {
    // The type reads 0 for GetInfo while the decoders are being exchanged; the new one is set at
    // the end.
    tAutoLock s(m_stateLock);
    m_codecType = 0;
  }
  // The pending picture's planes go with the old decoder, so it is dropped along with it.
  if (m_decoder) m_decoder->Destroy();
  m_decoder = nullptr;
  DropPending();
  if (type == 0) {
    Log(2, "codec type is changed to ct=%x", type);
    return true;
  }
  // A type without a decoder is kept, so that its packets pass without a line each.
  bool made = false;
  if (!m_codecs->CreateDecoder(type, m_clock, &m_log, &m_decoder) || !m_decoder) {
    m_decoder = nullptr;
    Log(1, "codec creation failed");
  } else {
    made = true;
  }
  if (!made) {
    tAutoLock s(m_stateLock);
    m_codecType = type;
    return false;
  }
  // m_decoderParams collects what SetParams was given, also before any decoder existed, and is
  // replayed to each new one. A refusal is logged and the decoder is used all the same.
  if (m_decoderParams.mask && !m_decoder->SetParams(&m_decoderParams)) Log(1, "can't set decoder params");
  tVideoCodecInfo info = {};
  if (m_codecs->GetByType(type, &info)) {
    tAutoLock q(m_queueLock);
    if (m_statMeter) m_statMeter->SetSourceInfo(reinterpret_cast<uint64_t>(info.name));
  }
  UpdateOutputFormat(false);
  {
    tAutoLock s(m_stateLock);
    m_codecType = type;
  }
  m_decodedSinceReset = false;
  Log(2, "codec type is changed to ct=%x", type);
  return true;
}

// Returns the mask of what was taken over, 0 for null. Only a destination format that the decoder
// refuses loses its bit.
uint32_t tParticipantSink::SetParams(const tParticipantParams* params) {
  if (!params) return 0;
  uint32_t result = params->mask;
  tAutoLock p(m_paramLock);
  if (params->mask & kPP_DestFormat) {
    const tPictureFormat& f = params->destFormat;
    // Remembered before the decoder is asked, so a later decoder gets the format even if the
    // present one refuses it.
    m_decoderParams.mask |= kVDP_DestFormat;
    m_decoderParams.destFormat = f;
    if (m_decoder) {
      tVideoDecoderParams d = {};
      d.mask = kVDP_DestFormat;
      d.destFormat = f;
      if (m_decoder->SetParams(&d)) {
        Log(3, "VPart[%lu]: set decoder image format {f=%u; w=%u; h=%u}", (unsigned long)m_id, uint32_t(f.format),
            f.width, f.height);
      } else {
        Log(1, "VPart[%lu]: can't set decoder image format {f=%u; w=%u; h=%u}", (unsigned long)m_id,
            uint32_t(f.format), f.width, f.height);
        result &= ~kPP_DestFormat;
      }
    }
    UpdateOutputFormat(false);
  }
  if (params->mask & kPP_DecodeSettings) {
    const tVideoDecodeSettings& s = params->settings;
    if (s.mask & kVDS_Flags) {
      m_decoderParams.mask |= kVDP_Options;
      m_decoderParams.options = s.flags;
      m_decoderParams.optionMask = s.flagMask;
      if (m_decoder) {
        tVideoDecoderParams d = {};
        d.mask = kVDP_Options;
        d.options = s.flags;
        d.optionMask = s.flagMask;
        if (!m_decoder->SetParams(&d)) {
          Log(1, "VPart[%lu]: can't set decoder flags=%x; mask=%x", (unsigned long)m_id, s.flags, s.flagMask);
        }
      }
    }
    // The buffer is shared with PushPacket, so its sizes and delay are changed under the queue
    // lock, held to the end of this block.
    tAutoLock q(m_queueLock);
    if (s.mask & kVDS_JBMinSize) {
      m_jb.SetMinSize(s.JBMinSize);
      Log(3, "VPart[%lu]: JBMinSize=%u", (unsigned long)m_id, m_jb.MinSize());
    }
    if (s.mask & kVDS_JBMaxSize) {
      m_jb.SetMaxSize(s.JBMaxSize);
      Log(3, "VPart[%lu]: JBMaxSize=%u", (unsigned long)m_id, m_jb.MaxSize());
    }
    if (s.mask & kVDS_RtxJBDelay) {
      m_jb.SetRtxDelay(s.RtxJBDelay);
      Log(3, "VPart[%lu]: RtxJBDelay=%u", (unsigned long)m_id, m_jb.RtxDelay());
    }
  }
  if (params->mask & kPP_DelayTarget) {
    tAutoLock q(m_queueLock);
    m_jb.adaptedDelayTarget = params->delayTarget;
  }
  return result;
}

uint32_t tParticipantSink::GetParams(tParticipantParams* params) {
  if (!params) return 0;
  uint32_t result = params->mask;
  tAutoLock p(m_paramLock);
  if (params->mask & kPP_DestFormat) {
    // Without a decoder the answer is the format last asked for; with one, the format it really
    // uses replaces this.
    params->destFormat = m_decoderParams.destFormat;
    if (m_decoder) {
      tVideoDecoderParams d = {};
      d.mask = kVDP_DestFormat;
      if (m_decoder->GetParams(&d)) {
        params->destFormat = d.destFormat;
      } else {
        Log(1, "VPart[%lu]: can't get decoder image format", (unsigned long)m_id);
        result &= ~kPP_DestFormat;
      }
    }
  }
  if (params->mask & kPP_DecodeSettings) {
    tVideoDecodeSettings& s = params->settings;
    if (s.mask & kVDS_Flags) {
      const uint32_t own = m_decoderParams.optionMask & kVDO_SkipToKeyFrames;
      s.flags = m_decoderParams.options;
      s.flagMask = m_decoderParams.optionMask;
      if (m_decoder) {
        tVideoDecoderParams d = {};
        d.mask = kVDP_Options;
        d.optionMask = 15;
        if (m_decoder->GetParams(&d)) {
          s.flagMask = d.optionMask | kVDO_SkipToKeyFrames;
          // kVDO_SkipToKeyFrames is handled in DecodeFrame, so the decoder's bit for it is masked
          // out and the stored one is used, and that only if its mask bit was set. The other flags
          // are the decoder's.
          s.flags = (d.options & ~kVDO_SkipToKeyFrames) | (own ? (m_decoderParams.options & kVDO_SkipToKeyFrames) : 0);
        } else {
          Log(1, "VPart[%lu]: can't get decoder flags", (unsigned long)m_id);
          // The failure shows in the caller's settings mask; the returned mask keeps
          // kPP_DecodeSettings.
          s.mask &= ~kVDS_Flags;
        }
      }
    }
    tAutoLock q(m_queueLock);
    if (s.mask & kVDS_JBMinSize) s.JBMinSize = m_jb.MinSize();
    if (s.mask & kVDS_JBMaxSize) s.JBMaxSize = m_jb.MaxSize();
    if (s.mask & kVDS_RtxJBDelay) s.RtxJBDelay = m_jb.RtxDelay();
  }
  if (params->mask & kPP_DelayTarget) {
    tAutoLock q(m_queueLock);
    // This is the smoothed target, which can differ from the value that SetParams stored in
    // adaptedDelayTarget.
    params->delayTarget = m_jb.GetSmoothedTarget();
  }
  return result;
}

bool tParticipantSink::GetInfo(tParticipantInfo* info) {
  if (!info) return false;
  // The state lock alone is enough here, so the caller does not wait for a decoding step, which
  // holds m_paramLock.
  tAutoLock s(m_stateLock);
  info->codecType = m_codecType;
  info->payloadType = m_payloadType;
  info->id = m_id;
  info->shownTimestamp = m_shownTimestamp;
  info->shownTime = m_shownTime;
  info->flags = m_intraState == 2 ? 1 : 0;
  return true;
}

bool tParticipantSink::GetShown(uint32_t* timestamp, uint32_t* ageMs) {
  const uint32_t now = m_clock->GetElapsedMs();
  tAutoLock s(m_stateLock);
  // A time of 0 stands for no picture shown since the start or the last reset; the outputs are
  // then left untouched.
  if (!m_shownTime) return false;
  *timestamp = m_shownTimestamp;
  *ageMs = now - m_shownTime;
  return true;
}

uint32_t tParticipantSink::PlayoutDelay() {
  tAutoLock q(m_queueLock);
  return m_jb.GetSmoothedTarget();
}

// Same effect as kPP_DelayTarget in SetParams, but without waiting for m_paramLock.
void tParticipantSink::SetPlayoutDelay(uint32_t ms) {
  tAutoLock q(m_queueLock);
  m_jb.adaptedDelayTarget = ms;
}

void tParticipantSink::Reset() {
  LogCallScope scope;
  LogCallScope_Begin(&scope, &m_log, 3, "VPart[%lu]: Reset()", (unsigned long)m_id);
  tAutoLock p(m_paramLock);
  // The popped packet goes back unkept before the buffer is reset, so it cannot enter the new
  // history. ResetDecoding then finds m_current already null.
  GiveBackCurrent(false);
  {
    tAutoLock q(m_queueLock);
    m_jb.Reset();
  }
  ResetDecoding();
}

void tParticipantSink::SetFirstFrameCallback(tFirstFrameCallback callback, void* context) {
  tAutoLock p(m_paramLock);
  m_firstFrame = callback;
  m_firstFrameContext = context;
  // Setting a callback arms it again, so it runs for the next picture even if others came before.
  m_firstFrameCalled = false;
}

uint32_t tParticipantSink::GetStatistics(tParticipantStatistics* out) {
  if (!out) return 0;
  const uint32_t now = m_clock->GetElapsedMs();
  tAutoLock q(m_queueLock);
  *out = tParticipantStatistics{};
  // Brings the counters up to the present before they are read, as is done before each packet or
  // frame is added.
  m_stats.Advance(now);
  tReceiveStatisticsRecord r = {};
  m_stats.GetStatistics(&r);
  out->packets = r.packets;
  out->lost = m_jb.GetLostCount();
  out->fecRecovered = m_jb.GetFecRecoveredCount();
  out->retransmitted = m_jb.GetRetransmittedCount();
  out->payloadBytes = r.payloadBytes;
  out->bytes = r.bytes;
  out->frames = r.frames;
  out->keyFrames = r.keyFrames;
  out->payloadBytesPerSecond = r.payloadBytesPerSecond;
  out->bytesPerSecond = r.bytesPerSecond;
  out->framesPer1000s = r.framesPer1000s;
  out->packetsPer1000s = r.packetsPer1000s;
  out->jitterMs = r.jitterMs;
  out->rtxWait = m_jb.RtxDelay();
  out->delay = m_jb.GetDelay();
  out->resets = m_jb.GetResetCount();
  const tVJBRefusals& refused = m_jb.Refusals();
  // Adds up three reasons for refusal: the packet's size, no pool blocks and the FEC group.
  out->refusedPackets = refused.packetSize + refused.poolBlocks + refused.fecGroup;
  out->refusedFrames = m_refusedFrames;
  out->refusedPictures = m_refusedPictures;
  return 0;
}

// Clears the receive counters and the buffer's loss counters; m_refusedFrames and
// m_refusedPictures run on.
void tParticipantSink::ResetStatistics() {
  tAutoLock q(m_queueLock);
  m_stats.Reset();
  m_jb.ClearLossCounters();
}

void tParticipantSink::SetCpuLoadClient(tCPULoadClient* client, tCPULoadControl* control) {
  tAutoLock p(m_paramLock);
  // The new client is referenced before the old one is released, so passing the same client again
  // cannot drop its last reference. The control is kept as a plain pointer and must outlive its
  // use here.
  if (client) client->AddRef();
  if (m_cpuClient) m_cpuClient->Release();
  m_cpuClient = client;
  m_cpuControl = control;
}

// ---- Key-frame requests ------------------------------------------------------

void tParticipantSink::PostEvent(uint32_t code) {
  // Both callers hold m_stateLock, so the event sink runs under it and must not wait for another
  // thread that needs this participant.
  if (!m_events) return;
  tParticipantEvent e = {};
  e.size = sizeof e;
  e.code = code;
  e.source = m_sourceValue;
  e.participant = m_id;
  m_events->OnParticipantEvent(e);
}

void tParticipantSink::SetIntraRequest() {
  tAutoLock s(m_stateLock);
  // State 2 means a request is open. Further calls change nothing until a key frame sets the state
  // back to 0.
  if (m_intraState == 2) return;
  tiVideoFeedbackSender* feedback = m_owner->FeedbackSender();
  if (feedback && feedback->IsFeedbackEnabled()) {
    // A new request gets a new number, and a send count of 0 lets SendIntraRequest send it without
    // waiting for the repeat interval.
    ++m_firSn;
    m_intraSendCount = 0;
  }
  Log(3, "VPart[%lu]: set intra request", (unsigned long)m_id);
  PostEvent(kParticipantEventIntraRequest);
  m_intraState = 2;
}

void tParticipantSink::RequestIntra() {
  {
    tAutoLock q(m_queueLock);
    tVideoRecvStatus& st = m_jb.Status();
    if (st.mask & kRecvStatusProcessed) {
      st.mask |= kRecvStatusFirSn;
      // Picks a value that differs from the last one on every call. With processed number 500, a
      // firSn of 400 becomes 500, the next call makes it 501 and the one after 500 again. The cast
      // wraps 65535 + 1 to 0.
      st.firSn = st.firSn == st.processed.sn ? uint16_t(st.firSn + 1) : st.processed.sn;
    }
  }
  SetIntraRequest();
}

// The request goes out after the state lock: the session's lock comes
// before the participant's locks on the receive thread.
void tParticipantSink::SendIntraRequest() {
  uint16_t firSn;
  {
    tAutoLock s(m_stateLock);
    if (m_intraState != 2) return;
    const uint32_t now = m_clock->GetElapsedMs();
    // The first send is immediate, later ones are kIntraRepeatMs apart. Each number goes out twice
    // before the next is taken: starting from 5, the sends carry 5, 5, 6, 6.
    if (m_intraSendCount == 0) {
      m_intraSendCount = 1;
    } else if (now - m_intraSendTime >= kIntraRepeatMs) {
      if (++m_intraSendCount == 3) {
        m_intraSendCount = 1;
        ++m_firSn;
      }
    } else {
      return;
    }
    m_intraSendTime = now;
    firSn = m_firSn;
  }
  tiVideoFeedbackSender* feedback = m_owner->FeedbackSender();
  if (!feedback) return;
  RTCP_PacketRecord requests[2];
  memset(static_cast<void*>(requests), 0, sizeof requests);
  requests[0].type = RTCP_PSFB;
  requests[0].u.fb.fmt = RTCP_FB_PLI;
  requests[1].type = RTCP_PSFB;
  requests[1].u.fb.fmt = RTCP_FB_FIR;
  // The entry sits in the record's own storage on this stack, so it is valid just for the
  // SendFeedback call below.
  RTCP_FirEntry* entry = reinterpret_cast<RTCP_FirEntry*>(requests[1].storage);
  entry->sequence = firSn;
  requests[1].u.fb.u.fir.entries = entry;
  requests[1].u.fb.u.fir.count = 1;
  feedback->SendFeedback(m_id, requests, 2);
  Log(3, "VPart[%lu]: send intra request SN=%u", (unsigned long)m_id, uint32_t(firSn));
}

void tParticipantSink::SendFeedback() {
  const uint32_t now = m_clock->GetElapsedMs();
  if (tiVideoRecvStatusSink* sink = m_owner->StatisticsSink()) {
    tVideoRecvStatus status;
    {
      tAutoLock q(m_queueLock);
      // Copied under the queue lock and reported after it is released; the sink runs under the
      // owner's statistics lock instead.
      status = m_jb.Status();
    }
    if (status.mask & kRecvStatusSsrc) {
      tAutoLock l(m_owner->StatisticsLock());
      sink->OnRecvStatus(now, status);
    }
  }
  tiVideoFeedbackSender* feedback = m_owner->FeedbackSender();
  if (feedback && feedback->IsFeedbackEnabled()) {
    RTCP_PacketRecord* request = nullptr;
    for (;;) {
      {
        tAutoLock q(m_queueLock);
        // The request just sent is passed in when the next is asked for, null the first time.
        // Sending happens outside the queue lock, as it may need the session's lock.
        request = m_jb.PopFeedbackRequest(request);
      }
      if (!request) break;
      feedback->SendFeedback(m_id, request, 1);
    }
  }
  SendIntraRequest();
}

// ---- Jitter-buffer callbacks (under the queue lock) --------------------------

void tParticipantSink::OnJitterBufferEvent(uint32_t event, void* context, uint32_t, uint32_t, uint32_t, uint32_t now) {
  tParticipantSink* self = static_cast<tParticipantSink*>(context);
  if (event == kVJBEventReset) {
    // Only marks the reset. The decoder and m_current are Process's to reset under m_paramLock,
    // which this callback does not take.
    self->m_resetPending = true;
    self->SetIntraRequest();
    if (self->m_statMeter) self->m_statMeter->CountB();
  } else if (event == kVJBEventLoss) {
    if (self->m_statMeter) self->m_statMeter->AddLost(now, self->m_jb.GetLastLoss());
    // Without a decoder a loss always asks for a key frame; with one, the decoder decides.
    // RequestIntra takes the queue lock that is already held here, so that lock must allow being
    // taken again by its owner.
    if (!self->m_decoder || self->m_decoder->OnPacketLost()) self->RequestIntra();
  }
}

void tParticipantSink::IsKeyFramePacket(void* context, const RTP_PacketDesc* packet, uint32_t* result, uint16_t sn) {
  tParticipantSink* self = static_cast<tParticipantSink*>(context);
  self->Log(3, "VPart[%lu]: checking if a packet is a key frame sn=%u", (unsigned long)self->m_id, uint32_t(sn));
  // The result is written only for a key frame, so the caller must set it beforehand. Without a
  // decoder no packet counts as one.
  if (self->m_decoder && self->m_decoder->IsKeyFrame(packet)) {
    *result = 1;
    self->Log(3, "VPart[%lu]: decided that a packet is a key frame sn=%u", (unsigned long)self->m_id, uint32_t(sn));
  }
}
