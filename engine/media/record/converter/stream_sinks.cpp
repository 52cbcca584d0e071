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
  for (uint32_t i = 0; i < samples; ++i) {
    // Linear interpolation between the part's samples.
    const uint64_t pos = uint64_t(i) * in * 65536 / samples;
    const uint32_t k = uint32_t(pos >> 16), frac = uint32_t(pos & 0xFFFF);
    const int32_t a = m_pcm[k], b = k + 1 < in ? m_pcm[k + 1] : m_pcm[k];
    mix[i] += a + int32_t((int64_t(b - a) * frac) >> 16);
  }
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

int tVideoJitterSink::Present(const tPicture& pic, uint32_t timeMs) {
  const uint32_t w = pic.width, h = pic.height;
  if (w != m_picture.width || h != m_picture.height)
    m_log.Print(3, "Video frame size changed from (%u; %u) to (%u; %u)", m_picture.width, m_picture.height, w, h);
  const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  size_t need = size_t(w) * h + 2 * size_t(cw) * ch;
  need = (need + 16383) / 16384 * 16384;
  if (m_buffer.size() < need) {
    try {
      m_buffer.resize(need);
    } catch (...) {
      m_log.Print(1, "Can't allocate video buffer for decoded frame (size=%u)", unsigned(need));
      return kConvNoMemory;
    }
  }
  m_picture.format = 0;
  m_picture.width = w;
  m_picture.height = h;
  m_picture.pitch[0] = w;
  m_picture.pitch[1] = m_picture.pitch[2] = cw;
  m_picture.plane[0] = m_buffer.data();
  m_picture.plane[1] = m_picture.plane[0] + size_t(w) * h;
  m_picture.plane[2] = m_picture.plane[1] + size_t(cw) * ch;
  for (int p = 0; p < 3; ++p) {
    const uint32_t rows = p ? ch : h, bytes = p ? cw : w;
    for (uint32_t y = 0; y < rows; ++y)
      memcpy(m_picture.plane[p] + size_t(y) * m_picture.pitch[p], pic.plane[p] + size_t(y) * pic.pitch[p], bytes);
  }
  frameReady = true;
  lastFrameTime = timeMs;
  ++m_decoded;
  return kConvOk;
}

int tVideoJitterSink::DecodeUntil(uint32_t timeMs, bool* ready) {
  *ready = false;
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
        code = Present(frame.picture, timeMs);
        *ready = *ready || code == kConvOk;
      }
    }
    m_jb->ReleaseFrame(packet, true);
    if (code) return code;
  }
  return kConvOk;
}
