/*
 * Turns the RTP packets of a remote source into what the mixers pull: 10 ms of samples for audio,
 * a current picture for video. Audio packets are copied, fed to a jitter estimator and queued in a
 * voice jitter buffer; GetQuantum later pulls samples out, and the buffer calls back into the sink
 * for delay limits, recovered packets and play times. Video packets go to a video jitter buffer
 * that DecodeUntil drains; decoded pictures are copied, wait in m_held and become m_picture when
 * due. Both sinks read the job's shared clock and keep an NTP anchor as they present, from which
 * GetNtpTime extrapolates.
 */
#include "engine/media/record/converter/stream_sinks.h"

#include <string.h>

#include <algorithm>

#include "engine/base/sample_rate.h"
#include "engine/media/record/converter/brtp_converter.h"
#include "engine/media/video/decoder/video_decoder_object.h"
#include "engine/media/video/receive/video_jitter_buffer.h"
#include "engine/media/voice/decoder/audio_decoder.h"
#include "engine/media/voice/format/media_format.h"

namespace {

// The media class sits in bits 16 to 23 of the codec type, so 0x30005 gives 3 and counts as audio.
bool IsAudioType(uint64_t type) { return ((type >> 16) & 0xff) == 3; }
bool IsVideoType(uint64_t type) { return ((type >> 16) & 0xff) == 4; }

// Rounds up to a multiple of 16: 20 becomes 32, and 32 stays 32.
size_t Round16(size_t n) { return (n + 15) & ~size_t(15); }

}  // namespace

tiDecoderFactory* AudioSinks_CreateRegistry() { return new tAudioCodecRegistry(); }

// The cast gives delete the concrete type, so the argument must come from
// AudioSinks_CreateRegistry; null does nothing.
void AudioSinks_DestroyRegistry(tiDecoderFactory* registry) {
  delete static_cast<tAudioCodecRegistry*>(registry);
}

// The log, the receive part and the jitter buffer are chained by address, so their order of
// declaration in the class matters: m_log, then m_receive, then m_jb. The jitter buffer counts
// time in eighths of a millisecond, hence ms * 8.
tAudioJitterSink::tAudioJitterSink(tiRecordingJob* job, tJobClock* clock, tBrtpSource* reader, RTP_Handle peer,
                                   tiAllocator* allocator, tiDecoderFactory* registry, tReportLog* hub,
                                   tReportLogClient* peerLog)
    : m_job(job),
      m_clock(clock),
      m_reader(reader),
      m_peer(peer),
      m_allocator(allocator),
      m_log(hub, peerLog, "JB"),
      m_receive(static_cast<unsigned long>(reinterpret_cast<uintptr_t>(peer)), &m_log, registry, nullptr, 0),
      m_jb(clock, &m_log, peer, this, clock->ms * 8, &m_receive, true, nullptr, nullptr, 0) {
  m_receive.SetCNState(false);
}

// Members go in reverse order, so m_jb is destroyed while the m_receive and m_log it was given
// still exist.
tAudioJitterSink::~tAudioJitterSink() = default;

// Lays the descriptor and its bytes in one block, the bytes starting at the next multiple of 16.
// The optional flag tells which step failed: false for no block, true when the block was there but
// the copy did not succeed.
RTP_PacketDesc* tAudioJitterSink::Copy(const RTP_PacketDesc* p, bool* allocated) {
  const size_t head = Round16(sizeof(RTP_PacketDesc));
  const size_t room = RTP_PacketDesc_HeaderSize(p) + p->payloadSize + p->paddingSize;
  void* block = m_allocator->Alloc(head + room);
  if (allocated) *allocated = block != nullptr;
  if (!block) return nullptr;
  uint8_t* data = static_cast<uint8_t*>(tiAllocator::BlockData(block));
  auto* copy = reinterpret_cast<RTP_PacketDesc*>(data);
  memset(copy, 0, sizeof *copy);
  copy->header = data + head;
  copy->packetSize = uint32_t(room);
  if (!RTP_PacketDesc_Copy(copy, p, false)) {
    tiAllocator::FreeBlock(block);
    return nullptr;
  }
  return copy;
}

// The descriptor comes first in its block, so its address leads back to the block. This holds for
// packets made by Copy, not for those handed to Push.
void tAudioJitterSink::FreePacket(RTP_PacketDesc* packet) {
  if (packet) tiAllocator::FreeBlock(tiAllocator::DataBlock(packet));
}

RTP_PacketDesc* tAudioJitterSink::CopyOrLog(const RTP_PacketDesc* p) {
  bool allocated = false;
  RTP_PacketDesc* copy = Copy(p, &allocated);
  if (!copy)
    m_log.Print(3, allocated ? "Can't copy RTP packet: PT=%u; SN=%u; TS=%u; Size=%u"
                             : "Can't alloc RTP packet: PT=%u; SN=%u; TS=%u; Size=%u",
                unsigned(p->payloadType), unsigned(p->sequenceNumber), uint32_t(p->rtpTimestamp), p->payloadSize);
  return copy;
}

// Queues copies, so the caller keeps its packet. FEC is tested before the audio check because
// isFec counts whatever the codec type. Ignored packets still return kConvOk; a failed copy is the
// one error.
int tAudioJitterSink::Push(uint32_t timeMs, RTP_PacketDesc* p) {
  const uint64_t type = p->codecType;
  const unsigned pt = p->payloadType, sn = p->sequenceNumber, ts = uint32_t(p->rtpTimestamp), size = p->payloadSize;
  tFECRecoverer* fec = m_jb.Recoverer();
  if (type == 0) {
    m_log.Print(3, "Ignore unknown packet: PT=%u; SN=%u; TS=%u; Size=%u", pt, sn, ts, size);
  } else if (type == CT_DTMF) {
    m_log.Print(3, "Ignore DTMF packet: SN=%u; TS=%u; Size=%u", sn, ts, size);
  } else if (type == CT_REDUNDANT) {
    m_log.Print(3, "Ignore CT_REDUNDANT packet: SN=%u; TS=%u; Size=%u", sn, ts, size);
  } else if (type == NRV_STAT) {
  } else if ((p->isFec || type == NRV_FEC) && !fec) {
    m_log.Print(3, "Ignore FEC packet: SN=%u; TS=%u; Size=%u", sn, ts, size);
  } else if (p->isFec || type == NRV_FEC) {
    RTP_PacketDesc* copy = CopyOrLog(p);
    if (!copy) return kConvNoMemory;
    // On false the copy is still ours and must be freed. The same holds for the jitter buffer
    // below.
    if (!fec->PushPacket(timeMs * 8, copy)) {
      m_log.Print(3, "Recoverer skip FEC packet: SN=%u; TS=%u; Size=%u", sn, ts, size);
      FreePacket(copy);
    }
  } else if (!IsAudioType(type)) {
    m_log.Print(3, "Ignore non audio packet: PT=%u; SN=%u; TS=%u; Size=%u", pt, sn, ts, size);
  } else {
    // The first audio packet starts the estimator, later ones update it. This comes before the
    // push, so a packet that the jitter buffer refuses still counts in the measured jitter.
    if (!m_estimating) m_estimator.Start(p, timeMs * 8);
    else m_estimator.Update(p, timeMs * 8);
    m_estimating = true;
    RTP_PacketDesc* copy = CopyOrLog(p);
    if (!copy) return kConvNoMemory;
    if (!m_jb.PushPacket(timeMs * 8, copy)) FreePacket(copy);
  }
  return kConvOk;
}

// Reached through CopyPacket, when the jitter buffer asks for its own copy. A packet that the
// reader rejects is freed here, and the buffer gets null.
RTP_PacketDesc* tAudioJitterSink::Recover(const RTP_PacketDesc* p) {
  RTP_PacketDesc* copy = Copy(p);
  if (!copy) return nullptr;
  copy->source = m_peer;
  if (!m_reader->ProcessAfterFec(copy)) {
    FreePacket(copy);
    return nullptr;
  }
  m_log.Print(3, "Recover: PT=%u; SN=%u; TS=%u; SZ=%u", unsigned(copy->payloadType), unsigned(copy->sequenceNumber),
              uint32_t(copy->rtpTimestamp), copy->payloadSize);
  return copy;
}

// The least delay is 50 ms (400 ticks), the measured jitter raises it.
void tAudioJitterSink::GetLimits(uint32_t* min, uint32_t* max) {
  // Eight ticks make a millisecond. A negative delay works through unsigned wrap: -20 ms turns a
  // floor of 400 into 240. The smoothed jitter is divided by 4096, so 2457600 counts as 600 ticks,
  // or 75 ms, while the peak is used as it is.
  const uint32_t extra = uint32_t(m_delay) * 8;
  *min = std::max<uint32_t>(400, m_estimator.Smoothed() >> 12) + extra;
  *max = std::max<uint32_t>(400, m_estimator.Peak()) + extra;
}

void tAudioJitterSink::OnPlayed(const RTP_PacketDesc* p) {
  // The anchor for GetNtpTime: session time and NTP time of the latest decoded packet, with 0 for
  // a packet that has no NTP time.
  m_playTime = m_clock->ms;
  m_playTs = uint32_t(p->rtpTimestamp);
  m_playNtp = p->hasNtpTime ? p->ntpTime : 0;
}

uint32_t tAudioJitterSink::RateCode() {
  const uint32_t code = m_receive.GetSampleRateCode();
  return code ? code : SampleRate_ToIndex(8000);
}

// Fills the quantum in order from carried samples, the jitter buffer and zeros. A failed
// allocation becomes the job's error, and a job with an error gets no more quanta.
bool tAudioJitterSink::GetQuantum(const tsMixContext* ctx, uint64_t duration, AudioQuantum** slot) {
  if (m_job->Error()) return false;
  uint32_t code = RateCode();
  int16_t* samples = AudioQuantum_Alloc(slot, ctx, code, duration);
  if (!samples) {
    m_log.Print(1, "Can't allocate audio samples");
    m_job->SetError(kConvNoMemory);
    return false;
  }
  uint32_t count = uint32_t((*slot)->count);
  // Samples left over from a pull that changed the rate come first.
  uint32_t k = code == m_carryCode ? std::min<uint32_t>(count, uint32_t(m_carry.size())) : 0;
  if (k) memcpy(samples, m_carry.data(), k * sizeof(int16_t));
  // At the same rate just the k used samples leave; carried samples of another rate do not fit
  // this quantum and are all dropped.
  m_carry.erase(m_carry.begin(), m_carry.begin() + (code == m_carryCode ? k : m_carry.size()));
  // The quantum's time is the end of its window.
  const uint32_t time = uint32_t(ctx->time - duration);
  // Asks for what the carry did not cover: with 80 wanted and 30 carried, 50 samples go in at
  // offset 30.
  uint32_t n = k + m_jb.GetSamples(time, samples + k, count - k);
  const uint32_t now = RateCode();
  if (now != code && n > k) {
    // The pull made a decoder of another rate (the first packet, a codec
    // change): what it gave is at that rate; the quantum is made again.
    std::vector<int16_t> pulled(samples + k, samples + n);
    samples = AudioQuantum_Alloc(slot, ctx, now, duration);
    if (!samples) {
      m_log.Print(1, "Can't allocate audio samples");
      m_job->SetError(kConvNoMemory);
      return false;
    }
    count = uint32_t((*slot)->count);
    n = std::min<uint32_t>(count, uint32_t(pulled.size()));
    memcpy(samples, pulled.data(), n * sizeof(int16_t));
    // Going from 8000 to 16000 Hz, 80 pulled samples fill half of the new 160 and the rest is
    // pulled below. Going from 16000 to 8000 Hz, 80 of 160 fit and the other 80 wait here for the
    // next quantum.
    m_carry.assign(pulled.begin() + n, pulled.end());
    m_carryCode = now;
    if (n < count) n += m_jb.GetSamples(time, samples + n, count - n);
  }
  // A short pull ends in silence, so the mixer still gets a full quantum.
  if (n < count) memset(samples + n, 0, (count - n) * sizeof(int16_t));
  return true;
}

tVideoJitterSink::tVideoJitterSink(tJobClock* clock, tiVideoCodecManager* codecs, tBlockPool* pool, tReportLog* hub,
                                   tReportLogClient* peerLog, bool confControl)
    : m_clock(clock),
      m_codecs(codecs),
      m_log(hub, peerLog, "JB"),
      m_confControl(confControl),
      m_control(this, clock->ms) {
  m_jb.reset(new tVJB(clock, &m_log, pool, OnEvent, this, nullptr, nullptr, nullptr));
}

// The jitter buffer and the decoder were given m_log, so both go here, before the members are
// destroyed.
tVideoJitterSink::~tVideoJitterSink() {
  if (m_jb) m_jb->Cleanup();
  m_jb.reset();
  if (m_decoder) m_decoder->Destroy();
}

// A static callback, so the object comes back through context. Events other than reset and loss
// are ignored.
void tVideoJitterSink::OnEvent(uint32_t event, void* context, uint32_t, uint32_t, uint32_t, uint32_t) {
  auto* self = static_cast<tVideoJitterSink*>(context);
  if (event == kVJBEventReset) self->m_log.Print(2, "Video JB reset, intra needed");
  else if (event == kVJBEventLoss) self->m_log.Print(2, "Video JB lost detected, intra needed");
}

int tVideoJitterSink::Push(uint32_t, RTP_PacketDesc* p) {
  const uint64_t type = p->codecType;
  const unsigned pt = p->payloadType, sn = p->sequenceNumber, ts = uint32_t(p->rtpTimestamp), size = p->payloadSize;
  // Conference control returns here whether or not it is enabled, so it does not reach the video
  // jitter buffer. The record borrows the packet's payload.
  if (type == NRV_STAT) {
    if (m_confControl) {
      const tConfControlRecord r = {p->payload, p->payloadSize, uint32_t(p->rtpTimestamp), p->sequenceNumber, p->ssrc};
      m_control.OnReceive(this, m_clock->ms, r);
    }
    return kConvOk;
  }
  if (type == 0) {
    m_log.Print(3, "Ignore unknown packet: PT=%u; SN=%u; TS=%u; Size=%u", pt, sn, ts, size);
  } else if (p->isFec) {
    if (!m_jb->PushFec(p)) m_log.Print(1, "Can't push packet PT=%u; SN=%u; TS=%u; SZ=%u", pt, sn, ts, size);
  } else if (IsVideoType(type)) {
    if (m_jb->Push(p)) m_ssrc = p->ssrc;
    else m_log.Print(1, "Can't push packet PT=%u; SN=%u; TS=%u; SZ=%u", pt, sn, ts, size);
  } else {
    m_log.Print(3, "Ignore non video packet: PT=%u; SN=%u; TS=%u; Size=%u", pt, sn, ts, size);
  }
  return kConvOk;
}

void tVideoJitterSink::SetCodec(uint32_t type, uint32_t pt) {
  m_log.Print(3, "Change video codec %u (old %u) PT=%u", type, m_codecType, pt);
  if (m_decoder) m_decoder->Destroy();
  m_decoder = nullptr;
  // Set before the decoder exists, so a type that cannot be created is tried once and not again
  // for every packet. DecodeUntil then releases its packets undecoded until the type changes.
  m_codecType = type;
  if (!m_codecs->CreateDecoder(type, m_clock, &m_log, &m_decoder) || !m_decoder) {
    m_log.Print(1, "Can't create video decoder %u", type);
    m_decoder = nullptr;
    return;
  }
  tVideoDecoderParams params = {};
  params.mask = kVDP_DestFormat;
  params.destFormat.format = 0;  // I420
  // CopyPicture reads three I420 planes, so a decoder that refuses this output is given up.
  if (!m_decoder->SetParams(&params)) {
    m_log.Print(1, "Can't set params to video decoder");
    m_decoder->Destroy();
    m_decoder = nullptr;
  }
}

namespace {

// Milliseconds as a 32.32 NTP difference.
int64_t MsToNtp(int64_t ms) { return ((ms << 16) / 1000) << 16; }

// Copies an I420 picture into buffer (grown in steps of 16 KiB).
bool CopyPicture(const tPicture& from, std::vector<uint8_t>* buffer, tPicture* to) {
  const uint32_t w = from.width, h = from.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
  size_t need = size_t(w) * h + 2 * size_t(cw) * ch;
  // For 175 x 143 the chroma planes are 88 x 72, which makes 25025 + 2 * 6336 = 37697 bytes,
  // rounded up to 49152.
  need = (need + 16383) / 16384 * 16384;
  if (buffer->size() < need) {
    try {
      buffer->resize(need);
    } catch (...) {
      return false;
    }
  }
  *to = {};
  to->format = 0;
  to->width = w;
  to->height = h;
  to->pitch[0] = w;
  to->pitch[1] = to->pitch[2] = cw;
  // The planes point into the vector's storage. Moving or swapping the vector keeps them valid;
  // resizing it does not.
  to->plane[0] = buffer->data();
  to->plane[1] = to->plane[0] + size_t(w) * h;
  to->plane[2] = to->plane[1] + size_t(cw) * ch;
  for (int p = 0; p < 3; ++p) {
    const uint32_t rows = p ? ch : h, bytes = p ? cw : w;
    // Copied by rows, since the source pitch may be wider than the picture.
    for (uint32_t y = 0; y < rows; ++y)
      memcpy(to->plane[p] + size_t(y) * to->pitch[p], from.plane[p] + size_t(y) * from.pitch[p], bytes);
  }
  return true;
}

}  // namespace

bool tAudioJitterSink::GetNtpTime(uint32_t t, uint64_t* ntp) const {
  // Valid up to one second after the last decoded packet; an earlier t wraps to a large number and
  // fails too. For 500 ms MsToNtp gives 32768 << 16 = 0x80000000, half a second in 32.32.
  if (!m_playNtp || t - m_playTime > 1000) return false;
  *ntp = m_playNtp + uint64_t(MsToNtp(int64_t(t - m_playTime)));
  return true;
}

bool tVideoJitterSink::GetNtpTime(uint32_t t, uint64_t* ntp) const {
  // The difference below is signed, unlike the audio one, so a t 40 ms before the shown time gives
  // an NTP time 40 ms earlier.
  if (!m_shownNtp) return false;
  *ntp = m_shownNtp + uint64_t(MsToNtp(int64_t(int32_t(t - m_shownTime))));
  return true;
}

int tVideoJitterSink::Hold(const tPicture& pic, uint32_t time, uint64_t ntp) {
  // Four seconds of pictures at most (the largest lip-sync delay); past
  // that the oldest goes.
  if (m_held.size() >= 128) {
    // This picture is dropped unseen, but its buffer is kept for reuse.
    m_spare.push_back(std::move(m_held.front().buffer));
    m_held.pop_front();
  }
  tHeld held;
  if (!m_spare.empty()) {
    held.buffer = std::move(m_spare.back());
    m_spare.pop_back();
  }
  if (!CopyPicture(pic, &held.buffer, &held.picture)) {
    m_log.Print(1, "Can't allocate video buffer for decoded frame (size=%u)", unsigned(pic.width * pic.height * 3 / 2));
    return kConvNoMemory;
  }
  held.time = time;
  held.ntp = ntp;
  m_held.push_back(std::move(held));
  return kConvOk;
}

void tVideoJitterSink::Present(uint32_t timeMs) {
  tHeld& h = m_held.front();
  if (h.picture.width != m_picture.width || h.picture.height != m_picture.height)
    m_log.Print(3, "Video frame size changed from (%u; %u) to (%u; %u)", m_picture.width, m_picture.height,
                h.picture.width, h.picture.height);
  // m_buffer takes the storage that h.picture points into, and the old picture's storage goes to
  // m_spare. What Picture() returns therefore holds until the next Present.
  m_buffer.swap(h.buffer);
  m_picture = h.picture;
  m_shownNtp = h.ntp;
  m_shownTime = h.time + uint32_t(m_delay);
  m_spare.push_back(std::move(h.buffer));
  m_held.pop_front();
  frameReady = true;
  lastFrameTime = timeMs;
  ++m_decoded;
}

int tVideoJitterSink::DecodeUntil(uint32_t timeMs, bool* ready) {
  *ready = false;
  // The jitter buffer is emptied on its own time; the pictures wait here.
  for (;;) {
    uint32_t playout = 0;
    RTP_PacketDesc* packet = m_jb->Pop(&playout);
    if (!packet) break;
    const uint32_t type = uint32_t(packet->codecType);
    if (type != m_codecType) SetCodec(type, packet->payloadType);
    m_lastTs = uint32_t(packet->rtpTimestamp);
    int code = kConvOk;
    if (m_decoder && m_decoder->DecodeRTP(packet)) {
      tVideoDecoderFrame frame = {};
      bool key = false;
      if (m_decoder->RetrieveFrame(&frame, &key) && frame.picture.plane[0] && frame.picture.width &&
          frame.picture.height) {
        if (key) m_log.Print(3, "Intra arrived SN=%u; TS=%u\n", unsigned(packet->sequenceNumber), m_lastTs);
        // The picture's own time: its RTP time stamp against the packet's
        // (a decoder may finish a picture at the next one's first packet).
        const int32_t ms = int32_t(frame.rtpTimestamp - uint32_t(packet->rtpTimestamp)) / 90;
        // At 90 ticks a millisecond, a picture stamped 3000 ticks before its packet gives -33 ms:
        // with a playout of 1000 it is due at 967, and its NTP time moves back as much.
        code = Hold(frame.picture, playout + uint32_t(ms),
                    packet->hasNtpTime ? packet->ntpTime + uint64_t(MsToNtp(ms)) : 0);
      }
    }
    // Released before the error check, so a failed Hold does not keep the packet.
    m_jb->ReleaseFrame(packet, true);
    if (code) return code;
  }
  // The newest picture whose time (with the lip-sync delay) has come shows.
  while (!m_held.empty() && uint32_t(timeMs - m_held.front().time - uint32_t(m_delay)) <= 1000000u) {
    // The unsigned test waits for early pictures: time 1000 with delay 40 wraps to a huge value at
    // 1030 and gives 0 at 1040. If several are due, each replaces the one before and the last
    // stays.
    Present(timeMs);
    *ready = true;
  }
  return kConvOk;
}
