#include "engine/media/record/converter/stream_sinks.h"

#include <string.h>

#include "engine/base/sample_rate.h"
#include "engine/media/record/converter/brtp_converter.h"
#include "engine/media/video/decoder/video_decoder_object.h"
#include "engine/media/video/receive/video_jitter_buffer.h"
#include "engine/media/voice/format/media_format.h"
#include "engine/media/voice/decoder/audio_decoder.h"

namespace {

bool IsAudioType(uint64_t type) { return ((type >> 16) & 0xff) == 3; }
bool IsVideoType(uint64_t type) { return ((type >> 16) & 0xff) == 4; }

}  // namespace

tAudioDecoder* AudioSinks_CreateDecoder(tiEngineClock* clock, tLog* log) { return new tAudioDecoder(clock, log); }

void AudioSinks_DestroyDecoder(tAudioDecoder* decoder) { delete decoder; }

namespace {

void OnPlayout(void* user, void*, RTP_Handle source, uint32_t, uint32_t, uint32_t ntpHigh, uint32_t ntpLow) {
  auto* w = static_cast<tAudioPlayoutWatch*>(user);
  if (tAudioJitterSink* sink = w->find(w->user, source))
    sink->OnPlayed(w->clock->ms, (uint64_t(ntpHigh) << 32) | ntpLow);
}

}  // namespace

void AudioSinks_WatchPlayout(tAudioDecoder* decoder, tAudioPlayoutWatch* watch) {
  tsPlayoutCallback cb = {OnPlayout, watch, nullptr, 0};
  decoder->SetPlayoutCallback(&cb);
}

tAudioJitterSink::tAudioJitterSink(tAudioDecoder* decoder, RTP_Handle peer, tReportLog* hub, tReportLogClient* peerLog)
    : m_decoder(decoder), m_peer(peer), m_log(hub, peerLog, "JB") {
  m_attached = m_decoder->AddPart(peer, nullptr, nullptr, 0) == DEC_OK;
  if (!m_attached) return;
  // A recording plays on the job's clock without jitter: no minimum fill to
  // stretch towards, and no comfort noise in place of speech.
  tsDecoderPartParams p = {};
  p.size = sizeof p;
  p.flags = PART_ADDRESSED | PART_MIN_SIZE | PART_COMFORT_NOISE;
  p.source = peer;
  p.minSize = 0;
  p.comfortNoise = 0;
  m_decoder->SetPartParams(&p);
}

tAudioJitterSink::~tAudioJitterSink() {
  if (m_attached) m_decoder->RemovePart(m_peer);
}

int tAudioJitterSink::Push(uint32_t, RTP_PacketDesc* p) {
  const uint64_t type = p->codecType;
  const unsigned pt = p->payloadType, sn = p->sequenceNumber, ts = uint32_t(p->rtpTimestamp), size = p->payloadSize;
  if (type == 0) {
    m_log.Print(3, "Ignore unknown packet: PT=%u; SN=%u; TS=%u; Size=%u", pt, sn, ts, size);
  } else if (type == CT_DTMF) {
    m_log.Print(3, "Ignore DTMF packet: SN=%u; TS=%u; Size=%u", sn, ts, size);
  } else if (type == CT_REDUNDANT) {
    m_log.Print(3, "Ignore CT_REDUNDANT packet: SN=%u; TS=%u; Size=%u", sn, ts, size);
  } else if (type == NRV_STAT) {
  } else if (p->isFec || type == NRV_FEC) {
    m_log.Print(3, "Ignore FEC packet: SN=%u; TS=%u; Size=%u", sn, ts, size);
  } else if (!IsAudioType(type)) {
    m_log.Print(3, "Ignore non audio packet: PT=%u; SN=%u; TS=%u; Size=%u", pt, sn, ts, size);
  } else {
    p->source = m_peer;
    m_codecType = type;
    const int r = m_decoder->OnPacket(p);
    if (r == DEC_NO_BUFFER) {
      m_log.Print(3, "Can't alloc RTP packet: PT=%u; SN=%u; TS=%u; Size=%u", pt, sn, ts, size);
      return kConvNoMemory;
    }
  }
  return kConvOk;
}

void tAudioJitterSink::MixInto(int32_t* mix, uint32_t samples, uint32_t) {
  if (!m_attached || !m_codecType) return;
  // The part plays at its codec's rate; 10 ms of it per step.
  const tsMediaFormatDesc* f = MediaFormat_Find(uint32_t(m_codecType));
  uint32_t rate = f ? RateCode_Hz(f->rateCode) : 0;
  if (rate < 8000 || rate > 48000) rate = 8000;
  const uint32_t in = rate / 100;
  m_pcm.resize(in);
  uint32_t code = 0;
  const uint32_t n = m_decoder->GetSamples(m_peer, m_pcm.data(), in, &code);
  // What the jitter buffer could not fill is silence.
  if (n < in) memset(m_pcm.data() + n, 0, (in - n) * 2);
  // Linear interpolation between the part's samples, continued across
  // steps: output i lies at (i + 1) in / samples - 1, so the last one falls
  // on the step's last sample and the first ones between the previous
  // step's last and this step's first (equal rates copy).
  for (uint32_t i = 0; i < samples; ++i) {
    const uint64_t pos = uint64_t(i + 1) * in * 65536 / samples;  // one sample ahead
    const uint32_t k = uint32_t(pos >> 16), frac = uint32_t(pos & 0xFFFF);
    const int32_t a = k ? m_pcm[k - 1] : m_last, b = frac ? m_pcm[k] : a;
    mix[i] += a + int32_t((int64_t(b - a) * frac) >> 16);
  }
  m_last = m_pcm[in - 1];
}

tVideoJitterSink::tVideoJitterSink(tJobClock* clock, tiVideoCodecManager* codecs, tBlockPool* pool, tReportLog* hub,
                                   tReportLogClient* peerLog)
    : m_clock(clock), m_codecs(codecs), m_log(hub, peerLog, "JB") {
  m_jb.reset(new tVJB(clock, &m_log, pool, OnEvent, this, nullptr, nullptr, nullptr));
}

tVideoJitterSink::~tVideoJitterSink() {
  if (m_jb) m_jb->Cleanup();
  m_jb.reset();
  if (m_decoder) m_decoder->Destroy();
}

void tVideoJitterSink::OnEvent(uint32_t event, void* context, uint32_t, uint32_t, uint32_t, uint32_t) {
  auto* self = static_cast<tVideoJitterSink*>(context);
  if (event == kVJBEventReset) self->m_log.Print(2, "Video JB reset, intra needed");
  else if (event == kVJBEventLoss) self->m_log.Print(2, "Video JB lost detected, intra needed");
}

int tVideoJitterSink::Push(uint32_t, RTP_PacketDesc* p) {
  const uint64_t type = p->codecType;
  const unsigned pt = p->payloadType, sn = p->sequenceNumber, ts = uint32_t(p->rtpTimestamp), size = p->payloadSize;
  if (type == NRV_STAT) return kConvOk;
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
  m_codecType = type;
  if (!m_codecs->CreateDecoder(type, m_clock, &m_log, &m_decoder) || !m_decoder) {
    m_log.Print(1, "Can't create video decoder %u", type);
    m_decoder = nullptr;
    return;
  }
  tVideoDecoderParams params = {};
  params.mask = kVDP_DestFormat;
  params.destFormat.format = 0;  // I420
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
  to->plane[0] = buffer->data();
  to->plane[1] = to->plane[0] + size_t(w) * h;
  to->plane[2] = to->plane[1] + size_t(cw) * ch;
  for (int p = 0; p < 3; ++p) {
    const uint32_t rows = p ? ch : h, bytes = p ? cw : w;
    for (uint32_t y = 0; y < rows; ++y)
      memcpy(to->plane[p] + size_t(y) * to->pitch[p], from.plane[p] + size_t(y) * from.pitch[p], bytes);
  }
  return true;
}

}  // namespace

bool tAudioJitterSink::GetNtpTime(uint32_t t, uint64_t* ntp) const {
  if (!m_playNtp || t - m_playTime > 1000) return false;
  *ntp = m_playNtp + uint64_t(MsToNtp(int64_t(t - m_playTime)));
  return true;
}

bool tVideoJitterSink::GetNtpTime(uint32_t t, uint64_t* ntp) const {
  if (!m_shownNtp) return false;
  *ntp = m_shownNtp + uint64_t(MsToNtp(int64_t(int32_t(t - m_shownTime))));
  return true;
}

int tVideoJitterSink::Hold(const tPicture& pic, uint32_t time, uint64_t ntp) {
  // Four seconds of pictures at most (the largest lip-sync delay); past
  // that the oldest goes.
  if (m_held.size() >= 128) {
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
        code = Hold(frame.picture, playout + uint32_t(ms),
                    packet->hasNtpTime ? packet->ntpTime + uint64_t(MsToNtp(ms)) : 0);
      }
    }
    m_jb->ReleaseFrame(packet, true);
    if (code) return code;
  }
  // The newest picture whose time (with the lip-sync delay) has come shows.
  while (!m_held.empty() && uint32_t(timeMs - m_held.front().time - uint32_t(m_delay)) <= 1000000u) {
    Present(timeMs);
    *ready = true;
  }
  return kConvOk;
}
