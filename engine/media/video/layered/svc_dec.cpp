/*
 * Turns packets that carry several layers of one picture into frames, in two steps. DecodeRTP
 * checks a packet's head, brings the set of layers up to date and decides whether decoding can go
 * on after a loss; RetrieveFrame then walks the sub-packets, joins their pieces and runs the layer
 * decoders. The packet is kept by pointer between the two, so it must stay alive until
 * RetrieveFrame is done with it. OnPacketLost belongs before the DecodeRTP of the packet after the
 * gap, since it sets the flags which that call resolves.
 */
#include "engine/media/video/layered/svc_dec.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "engine/base/log/engine_log.h"
#include "engine/media/video/decoder/nv_vdec.h"
#include "engine/media/core/log_call_scope.h"

namespace {

uint32_t Low(uint64_t v) { return uint32_t(v); }

}  // namespace

// Layer 0 gets its decoder at once so that its settings can fill m_params, which DecodeRTP hands
// to the layers it makes later.
tSVCDec::tSVCDec(uint32_t kind, tElapsedTimer* clock, tLog* log)
    : m_clock(clock), m_log(log), m_kind(kind), m_codec(kind == kVideoKindVP8 ? 1 : 0) {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_log, 3, "SVCDec[%p]: ctor(%u)", static_cast<void*>(this), kind);
  m_params.mask = 0xFFFFFFFF;
  m_params.optionMask = 0xFFFFFFFF;
  if (MakeLayer(0)) m_layers[0].decoder->GetParams(&m_params);
  // GetParams was given this struct to fill, so the mask is set to all ones again; a new layer
  // must receive all the settings.
  m_params.mask = 0xFFFFFFFF;
}

tSVCDec::~tSVCDec() {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_log, 3, "SVCDec[%p]: dtor()", static_cast<void*>(this));
  for (tLayer& l : m_layers) ClearLayer(&l);
}

void tSVCDec::Note(int level, const char* format, ...) {
  if (!m_log || !m_log->IsEnabled(level)) return;
  va_list a;
  va_start(a, format);
  m_log->VPrint(level, format, a);
  va_end(a);
}

// Leaves the slot as newly constructed, so clearing an empty layer is harmless. The buffer comes
// from malloc and the decoder ends through Destroy.
void tSVCDec::ClearLayer(tLayer* l) {
  if (l->decoder) l->decoder->Destroy();
  free(l->buffer);
  *l = tLayer();
}

bool tSVCDec::MakeLayer(uint32_t i) {
  tLayer& l = m_layers[i];
  if (l.decoder) return true;
  l.decoder = new (std::nothrow) tNvVDec(m_kind, m_clock, m_log);
  return l.decoder != nullptr;
}

void tSVCDec::NeedKeyOnEveryLayer() {
  for (tLayer& l : m_layers)
    if (l.decoder) l.needsKey = true, l.tolerate = false;
}

void tSVCDec::Resume(uint16_t sn) {
  m_resumed = true;
  Note(3, "SVCDec[%p]: DecodeRTP: continue decoding after the lost frame, RTP.SN=%u", static_cast<void*>(this), sn);
}

// Throws away pictures the decoder still holds. The limit of 64 ends the loop even if the decoder
// keeps answering true.
void tSVCDec::Drain(tiVideoDecoder* d) {
  tVideoDecoderFrame f = {};
  bool key = false;
  for (int guard = 0; guard < 64 && d->RetrieveFrame(&f, &key); ++guard) {
  }
}

bool tSVCDec::GetCodecInfo(tVideoCodecInfo* out) {
  if (!out) return false;
  const tVideoCodecInfo* row = GetDefaultVideoCodecInfo(m_codec ? kVideoKindLayeredVP8 : kVideoKindLayeredH264);
  if (!row) return false;
  *out = *row;
  return true;
}

bool tSVCDec::IsKeyFrame(const RTP_PacketDesc* packet) {
  return packet && SvcIsKeyPacket(packet->payload, packet->payloadSize);
}

// Returns false for a packet it cannot use and then leaves m_lastSn alone, so the next accepted
// packet sees the rejected one as a gap.
bool tSVCDec::DecodeRTP(RTP_PacketDesc* packet) {
  tSvcPacketHead h;
  if (!packet || !SvcReadHead(packet->payload, packet->payloadSize, &h) || h.layerCount == 0) return false;
  const uint32_t count = SvcUsableLayers(h);
  // Bits above the usable layers do not count: with count 2 and a mask of 101 binary, 001 is left.
  const uint32_t mask = h.layerMask & ((1u << count) - 1);
  if (!mask) return false;
  const uint16_t sn = packet->sequenceNumber;
  // The signed 16-bit distance survives wrapping: from 65535 to 1 gives 2, so one packet is
  // missing. A late packet gives a negative value.
  const int32_t dSn = m_lastSn < 0 ? 0 : int16_t(uint16_t(sn - uint16_t(m_lastSn)));
  if (h.codec != m_codec) {
    Note(3, "SVCDec[%p]: DecodeRTP: Codec mismatch %u!=%u; SN=%u; TS=%u; SZ=%u; M=%u; dSN=%d",
         static_cast<void*>(this), h.codec, m_codec, sn, Low(packet->rtpTimestamp), packet->payloadSize,
         packet->marker, dSn);
    return false;
  }
  // Layers that left the picture lose their decoder and assembly state; new ones start from
  // m_params.
  if (count != m_layerCount || h.layerMask != m_layerMask) {
    for (uint32_t i = 0; i < kSvcMaxLayers; ++i) {
      tLayer& l = m_layers[i];
      if (i < count && (h.layerMask & (1u << i))) {
        if (!l.decoder && MakeLayer(i)) {
          l.decoder->SetParams(&m_params);
          l.tolerate = l.needsKey = false;
        }
      } else {
        ClearLayer(&l);
      }
    }
    m_layerCount = count;
    m_layerMask = h.layerMask;
    uint8_t active = 0;
    // Takes the highest layer present that is not above the current one: from layer 2 with 0 and 1
    // left, layer 1. Moving up is left to RetrieveFrame, which needs a key picture for it.
    for (int i = m_active; i >= 0; --i)
      if (uint32_t(i) < count && (h.layerMask & (1u << i))) {
        active = uint8_t(i);
        break;
      }
    if (active != m_active) {
      m_active = active;
      Note(3, "SVCDec[%p]: DecodeRTP: ActiveLayer=%u; SN=%u", static_cast<void*>(this), m_active, sn);
    }
  }
  m_discontinuity = m_lastSn >= 0 && uint16_t(uint16_t(m_lastSn) + 1) != sn;
  if (m_discontinuity)
    Note(3, "SVCDec[%p]: DecodeRTP: Discontinuous, SN=%u; TS=%u; SZ=%u; M=%u; dSN=%d", static_cast<void*>(this),
         sn, Low(packet->rtpTimestamp), packet->payloadSize, packet->marker, dSn);
  const int32_t counter = h.flags >> 5;
  // The picture counter has three bits, so the difference is taken modulo 8: from 7 to 0 is 1.
  // Without an earlier packet it is -1, which matches none of the cases below.
  const int32_t d = m_lastCounter < 0 ? -1 : (counter - m_lastCounter) & 7;
  const bool droppable = h.flags & kSvcDroppable;
  const bool first = h.flags & kSvcFirst;
  const bool afterDroppable = h.flags & kSvcPreviousDroppable;
  const uint32_t stamp = Low(packet->rtpTimestamp);
  if ((m_lost || m_dropping) && IsKeyFrame(packet)) {
    Note(3, "SVCDec[%p]: DecodeRTP: got a key frame after the lost frame, RTP.SN=%u", static_cast<void*>(this), sn);
    m_lost = m_dropping = m_inDroppable = false;
    Resume(sn);
  }
  // The gap came after a finished picture. With dSn at most 4, no more than three packets are
  // missing, too few for the counter to go round unnoticed.
  if (m_lost) {
    m_lost = false;
    // The next picture has lost its start, but it is droppable, so the rest of it is skipped.
    if (dSn <= 4 && d >= 0 && droppable && d == 1) {
      Note(3, "SVCDec[%p]: DecodeRTP: got the continuation of the lost droppable frame, RTP.SN=%u",
           static_cast<void*>(this), sn);
      m_dropping = true;
      m_droppableStamp = stamp;
      m_inDroppable = true;
    } else if (dSn <= 4 && d == 2 && first && afterDroppable) {
      Note(3, "SVCDec[%p]: DecodeRTP: got the start of the next frame after the lost droppable frame, RTP.SN=%u",
           static_cast<void*>(this), sn);
      m_inDroppable = false;
      Resume(sn);
    } else {
      Note(3, "SVCDec[%p]: DecodeRTP: unable to continue decoding, RTP.SN=%u", static_cast<void*>(this), sn);
      m_keyNeeded = true;
      NeedKeyOnEveryLayer();
    }
  }
  if (m_dropping) {
    // The rest of the damaged picture has the same timestamp and is skipped up to its marker.
    if (stamp == m_droppableStamp) {
      if (packet->marker) {
        m_droppableStamp = 0;
        m_inDroppable = false;
        if (!m_keyNeeded) {
          Note(3, "SVCDec[%p]: DecodeRTP: got the end of the lost frame, RTP.SN=%u", static_cast<void*>(this), sn);
          // This packet is still part of the dropped picture, so RetrieveFrame must turn tolerance
          // on and then let the packet go unread.
          m_endsDropped = true;
          m_dropping = false;
          Resume(sn);
        } else {
          m_dropping = false;
        }
      }
    } else {
      Note(3, "SVCDec[%p]: DecodeRTP: got into another frame, RTP.SN=%u", static_cast<void*>(this), sn);
      // The end of the dropped picture was lost too. Going on is possible just when this packet
      // starts the very next picture; otherwise references may be missing and a key frame is
      // needed.
      if (dSn <= 4 && d == 1 && first && afterDroppable) {
        Note(3, "SVCDec[%p]: DecodeRTP: got the start of the next frame, RTP.SN=%u", static_cast<void*>(this), sn);
        m_inDroppable = droppable;
        m_droppableStamp = stamp;
        m_dropping = false;
        Resume(sn);
      } else {
        m_keyNeeded = true;
        NeedKeyOnEveryLayer();
        m_inDroppable = droppable;
        m_droppableStamp = stamp;
        m_dropping = false;
      }
    }
  } else if (droppable) {
    m_inDroppable = true;
    m_droppableStamp = stamp;
  }
  // Comes after the droppable state is set, so that a droppable picture of a single packet does
  // not stay open. m_lastEnded tells OnPacketLost that a following loss starts at a picture
  // boundary.
  if (packet->marker) {
    m_inDroppable = false;
    m_droppableStamp = 0;
    m_lastEnded = true;
  } else {
    m_lastEnded = false;
  }
  m_packet = packet;
  m_offset = kSvcPacketHead;
  m_lastCounter = counter;
  m_lastSn = sn;
  return true;
}

// Call it until it returns false. A picture still waiting in the active decoder is handed out
// first, and m_packet then stays set, so the packet itself is read on a later call.
bool tSVCDec::RetrieveFrame(tVideoDecoderFrame* frame, bool* keyFlag) {
  RTP_PacketDesc* const p = m_packet;
  if (!p || !frame) return false;
  const uint16_t sn = p->sequenceNumber;
  tLayer& top = m_layers[m_active];
  if (top.decoder) {
    bool key = false;
    if (top.decoder->RetrieveFrame(frame, &key)) {
      if (keyFlag) *keyFlag = key;
      if (key) top.keyReceived = true;
      frame->rtpTimestamp = Low(p->rtpTimestamp);
      return true;
    }
  }
  if (m_dropping) {
    Note(3, "SVCDec[%p]: RetrieveFrame: skipping droppable packet, RTP.SN=%u", static_cast<void*>(this), sn);
    m_packet = nullptr;
    return false;
  }
  // The dropped picture used up layer sequence numbers, so the next mismatch is expected. Layers
  // that need a key frame get no such tolerance, and half-joined payloads are discarded.
  if (m_resumed) {
    Note(3, "SVCDec[%p]: RetrieveFrame: WaitingForFrameSucceeded, RTP.SN=%u", static_cast<void*>(this), sn);
    for (tLayer& l : m_layers) {
      l.length = 0;
      l.frameKey = false;
      if (!l.decoder) continue;
      if (l.needsKey)
        Note(3, "SVCDec[%p]: RetrieveFrame: do not enable sn skip, RTP.SN=%u", static_cast<void*>(this), sn);
      else
        l.tolerate = true;
    }
    m_resumed = false;
    if (m_endsDropped) {
      m_endsDropped = false;
      m_packet = nullptr;
      return false;
    }
  }
  tSvcPacketHead h;
  SvcReadHead(p->payload, p->payloadSize, &h);
  const bool droppable = h.flags & kSvcDroppable;
  bool got = false;
  tSvcSubPacketReader reader(p->payload, p->payloadSize);
  tSvcSubPacket s;
  while (reader.Next(&s)) {
    m_offset = uint32_t(reader.Offset());
    const uint32_t n = s.head & kSvcLayerBits;
    if ((s.head & kSvcSubKey) && droppable && s.head != kSvcPadding)
      Note(3, "SVCDec[%p:%u]: RetrieveFrame: A key frame is droppable, SN: %u; I: %u; D=%u; RTP.SN=%u",
           static_cast<void*>(this), n, s.sequence, s.piece, s.lastPiece, sn);
    // Padding and layers without a decoder are passed over; the reader has already moved on.
    if (s.head == kSvcPadding || n >= m_layerCount || n >= kSvcMaxLayers || !m_layers[n].decoder) continue;
    tLayer& l = m_layers[n];
    l.frameKey = s.head & kSvcSubKey;
    // Pieces must follow each other exactly. A tolerated jump, say from expected sequence 10 to
    // 12, just drops the decoder's current picture; any other marks the layer 0x3 and, unless
    // kVDO_NoFreeze is set, resets its decoder.
    if (s.piece != l.expectedPiece || s.sequence != l.expectedSequence) {
      if (!l.tolerate) {
        Note(3, "SVCDec[%p:%u]: RetrieveFrame: Sub discontinuous, SN: %u!=%u; I: %u!=%u; D=%u; RTP.SN=%u",
             static_cast<void*>(this), n, s.sequence, l.expectedSequence, s.piece, l.expectedPiece, s.lastPiece, sn);
        l.state |= 0x3;
        if (!(m_params.options & kVDO_NoFreeze)) l.decoder->Reset();
      } else {
        Note(3, "SVCDec[%p:%u]: RetrieveFrame: enable sn skip, RTP.SN=%u", static_cast<void*>(this), n, sn);
        l.decoder->DropCurrentFrame();
      }
    }
    // Tolerance covers a single sub-packet; the next jump counts as a real loss.
    l.tolerate = false;
    if (l.needsKey) {
      Note(3, "SVCDec[%p:%u]: RetrieveFrame: the first packet after fatal errors, RTP.SN=%u",
           static_cast<void*>(this), n, sn);
      l.needsKey = false;
    }
    if (s.piece > 0 && (l.state & 0x1)) continue;
    // Must follow the order check: a jump that lands on piece 0 sets 0x1 above, and clearing it
    // here lets the new payload be joined. 0x2 stays until a picture of the layer is shown.
    if (s.piece == 0) {
      l.length = 0;
      l.state &= uint8_t(~0x1);
    }
    if (!l.buffer) l.buffer = static_cast<uint8_t*>(malloc(kAssembly));
    // A payload that outgrows the buffer is given up: 8000 bytes held and a piece of 300 would
    // pass 8201. Its remaining pieces are skipped.
    if (!l.buffer || l.length + s.pieceLength > kAssembly) {
      l.state |= 0x3;
      continue;
    }
    memcpy(l.buffer + l.length, s.data, s.pieceLength);
    l.length += s.pieceLength;
    // For sequence 7 in three pieces, 7/1 is expected after the first and 8/0 after the last;
    // 65535 is followed by 0.
    if (s.piece != s.lastPiece) {
      l.expectedPiece = uint8_t(s.piece + 1);
      l.expectedSequence = s.sequence;
      continue;
    }
    l.expectedPiece = 0;
    l.expectedSequence = uint16_t(s.sequence + 1);
    // Old pictures go first, so that the one retrieved below belongs to this payload.
    Drain(l.decoder);
    // The layer's decoder sees an ordinary RTP stream: sequence number and marker come from the
    // sub-packet, times and source from the outer packet. The descriptor lives in the layer, so it
    // and the buffer outlast this loop.
    RTP_PacketDesc& dsc = l.desc;
    memset(&dsc, 0, sizeof dsc);
    dsc.codecType = p->codecType;
    dsc.source = p->source;
    dsc.rtpTimestamp = p->rtpTimestamp;
    dsc.mediaTimestamp = p->mediaTimestamp;
    dsc.ssrc = p->ssrc;
    dsc.payloadType = p->payloadType;
    dsc.arrivalTime = p->arrivalTime;
    dsc.payload = l.buffer;
    dsc.payloadSize = l.length;
    dsc.sequenceNumber = s.sequence;
    dsc.marker = (s.head & kSvcSubMarker) ? 1 : 0;
    if (!l.decoder->DecodeRTP(&dsc)) continue;
    tVideoDecoderFrame f = {};
    bool key = false;
    if (!l.decoder->RetrieveFrame(&f, &key)) continue;
    // A higher layer takes over with a key picture, and any layer may step in while the active one
    // is out of step: if layer 1 is damaged, layer 0 is shown until layer 1 delivers a key
    // picture. Pictures not used are discarded.
    const bool use = n == m_active || (n > m_active && key) || (m_layers[m_active].state & 0x2);
    if (!use) {
      Drain(l.decoder);
      continue;
    }
    if (n != m_active) {
      m_active = uint8_t(n);
      Note(3, "SVCDec[%p]: RetrieveFrame: ActiveLayer=%u; SN=%u", static_cast<void*>(this), m_active, sn);
    }
    l.state &= uint8_t(~0x2);
    l.keyReceived = key;
    if (keyFlag) *keyFlag = key;
    *frame = f;
    frame->rtpTimestamp = Low(p->rtpTimestamp);
    got = true;
  }
  m_packet = nullptr;
  return got;
}

// False means the loss may be harmless, and the next DecodeRTP decides. True means a picture that
// others may refer to was hit.
bool tSVCDec::OnPacketLost() {
  if (m_inDroppable) {
    m_dropping = true;
    m_resumed = false;
    Note(3, "SVCDec[%p]: OnPacketLost: inside of a droppable frame, RTP.SN=%d", static_cast<void*>(this),
         int(m_lastSn));
    return false;
  }
  if (m_lastEnded) {
    m_lost = true;
    Note(3, "SVCDec[%p]: OnPacketLost: after the end of a frame, RTP.SN=%d", static_cast<void*>(this),
         int(m_lastSn));
    return false;
  }
  Note(3, "SVCDec[%p]: OnPacketLost: outside of a droppable frame, RTP.SN=%d", static_cast<void*>(this),
       int(m_lastSn));
  return true;
}

// Reading clears the request, so each need for a key frame is reported once.
bool tSVCDec::NeedsKeyFrame() {
  const bool r = m_keyNeeded;
  m_keyNeeded = false;
  return r;
}

// Keeps the layers, their decoders and m_lastSn. With m_lastCounter at -1, a loss before the next
// packet cannot be bridged by the counter.
void tSVCDec::Reset() {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_log, 3, "SVCDec[%p]: Reset()", static_cast<void*>(this));
  for (tLayer& l : m_layers) {
    if (l.decoder) l.decoder->Reset();
    l.length = 0;
    l.expectedPiece = 0;
    l.expectedSequence = 0;
    l.state = 0;
    l.frameKey = l.keyReceived = l.tolerate = l.needsKey = false;
  }
  m_discontinuity = m_inDroppable = m_dropping = m_resumed = m_endsDropped = m_keyNeeded = m_lastEnded = m_lost =
      false;
  m_droppableStamp = 0;
  m_lastCounter = -1;
}

bool tSVCDec::GetParams(tVideoDecoderParams* params) {
  if (!params) return false;
  tiVideoDecoder* top = nullptr;
  // The highest layer that has a decoder answers in general, but the destination format comes from
  // the active layer, whose pictures are shown.
  for (int i = kSvcMaxLayers - 1; i >= 0 && !top; --i) top = m_layers[i].decoder;
  if (!top) {
    Note(1, "SVCDec[%p]: GetParams: no layers. (%u, %u, %u)", static_cast<void*>(this), m_active, m_layerCount,
         m_layerMask);
    return false;
  }
  if (!top->GetParams(params)) return false;
  if (params->mask & kVDP_DestFormat) {
    tiVideoDecoder* active = m_layers[m_active].decoder;
    if (!active) {
      Note(1, "SVCDec[%p]: GetParams: no decoder for active layer. (%u, %u, %u)", static_cast<void*>(this),
           m_active, m_layerCount, m_layerMask);
      return false;
    }
    tVideoDecoderParams q = {};
    q.mask = kVDP_DestFormat;
    if (!active->GetParams(&q)) return false;
    params->destFormat = q.destFormat;
  }
  if (params->mask & kVDP_LayerCount) params->layerCount = m_layerCount;
  if (params->mask & kVDP_ActiveLayer) params->activeLayer = m_active;
  return true;
}

bool tSVCDec::SetParams(const tVideoDecoderParams* params) {
  if (!params) return false;
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_log, 3, "SVCDec[%p]: SetParams(Mask=%X)", static_cast<void*>(this), params->mask);
  // Stops at the first layer that refuses; earlier layers then have the new settings while
  // m_params keeps the old ones.
  for (uint32_t i = 0; i < m_layerCount && i < kSvcMaxLayers; ++i)
    if (m_layers[i].decoder && !m_layers[i].decoder->SetParams(params)) return false;
  if (params->mask & kVDP_DestFormat) m_params.destFormat = params->destFormat;
  // Bits outside optionMask are kept: 0101 with mask 0011 and options 0010 becomes 0110. Stored
  // for layers made later.
  if (params->mask & kVDP_Options)
    m_params.options = (m_params.options & ~params->optionMask) | (params->options & params->optionMask);
  return true;
}

bool tSVCDec::GetFrameState(tVideoDecoderFrameState* out) {
  if (!out) return false;
  out->valid = 1;
  out->keyFrame = m_layers[m_active].decoder ? m_layers[m_active].keyReceived : 0;
  return true;
}

bool SVCDec_Create(tiVideoDecoder** object, uint32_t kind, tElapsedTimer* clock, tLog* log) {
  if (!object) return false;
  *object = new (std::nothrow) tSVCDec(kind, clock, log);
  return *object != nullptr;
}
