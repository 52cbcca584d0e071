/*
 * Adapts the library's video decoder to single RTP packets. DecodeRTP only stores the packet
 * pointer; RetrieveFrame then checks the packet against the last sequence number and time stamp,
 * decodes it and fills in the picture, so the packet must stay alive between the two calls. A
 * break in the stream resets the decoder, or in no-freeze mode merely closes the unfinished frame.
 * Pictures leave either as the decoder's own planes, which HoldPicture can keep, or through the
 * converter that SetParams switches on.
 */
#include "engine/media/video/decoder/nv_vdec.h"

#include <stdarg.h>
#include <string.h>

#include <new>

#include "engine/base/log/engine_log.h"
#include "engine/base/system/elapsed_timer.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/core/log_call_scope.h"

namespace {

constexpr uint32_t kEndOfFrame = 0x1;
// Two bits of the settings word choose the input form; SetDecodePacket clears both before it sets
// one.
constexpr uint32_t kInputMask = 0x3, kInputPackets = 0x2, kInputFrames = 0x1;
constexpr int32_t kScalerKind = 5;

uint32_t Low(uint64_t ts) { return static_cast<uint32_t>(ts); }

}  // namespace

// Switching off returns true only if a converter existed, which SetParams uses to log real
// changes. Switching on keeps an existing converter and gives it the new destination.
bool tDecoderOutputConverter::SetOutputFormat(bool on, const tPictureFormat* format) {
  if (!on) {
    if (!m_converter) return false;
    delete m_converter;
    m_converter = nullptr;
    return true;
  }
  if (!format) return false;
  if (!m_converter) m_converter = new (std::nothrow) tImageConverter;
  if (!m_converter) return false;
  m_dest = *format;
  // If either side is zero, the output takes the size of each source picture.
  m_fixedSize = format->width != 0 && format->height != 0;
  memset(m_pitch, 0, sizeof m_pitch);
  // The source is not known until the first picture.
  const tPictureFormat none = {};
  return m_converter->Setup(&none, &m_dest, false, kScalerKind, true) == 0;
}

// Sets the converter up again only when the source's format or size has changed. Null means that
// conversion is off or has failed.
const tPicture* tDecoderOutputConverter::Convert(const tPicture* picture) {
  if (!m_converter || !picture) return nullptr;
  const tImageConverter::Format& s = m_converter->SourceFormat();
  if (!m_converter->IsReady() || s.format != picture->format || s.width != picture->width ||
      s.height != picture->height) {
    // Works on a copy so that m_dest keeps its zero size. If the source goes from 640x480 to
    // 320x240, the output can then follow; a size written into m_dest would stick.
    tPictureFormat dst = m_dest;
    if (!m_fixedSize) dst.width = picture->width, dst.height = picture->height;
    dst.pitch[0] = dst.pitch[1] = dst.pitch[2] = 0;
    if (m_converter->Setup(picture, &dst, false, kScalerKind, true) != 0) {
      memset(m_pitch, 0, sizeof m_pitch);
      return nullptr;
    }
  }
  const tPicture* out = m_converter->Convert(picture);
  // Kept for GetParams, which reports the pitches of the last converted picture, or zeros after a
  // failure.
  for (int i = 0; i < 3; ++i) m_pitch[i] = out ? out->pitch[i] : 0;
  return out;
}

// Configures the library decoder before opening it. Only a missing handle ends the constructor
// early; other failures are logged and the next step still runs. The object exists either way, so
// the methods that need the decoder test m_handle.
tNvVDec::tNvVDec(uint32_t kind, tElapsedTimer* clock, tLog* log)
    : m_clock(clock), m_log(log), m_kind(kind) {
  LogCallScope scope;
  LogCallScope_Begin(&scope, log, 3, "NvVDec[%p]: ctor()", static_cast<void*>(this));
  m_result = NORVAN_VC_CreateVideoDecoder(&m_handle, GetVideoDecoderDescriptor(kind));
  if (!m_handle) {
    Note(1, "Can't create decoder (codec=%X), err=%X", kind, m_result);
    return;
  }
  // Changes the same settings word that is read next, so it has to come first. The edits below
  // leave the two input bits alone.
  if (!m_packetMode) SetDecodePacket(true);
  uint32_t settings = 0;
  if ((m_result = NORVAN_VC_GetVideoDecoderSettings(m_handle, &settings)) != NORVAN_VC_OK)
    Note(1, "Can't get decoder settings, err=%X", m_result);
  // Clears bits 3 and 4, then sets what the kind needs. Starting from 0x2, H.263+ ends with
  // 0x400000A and H.264 with 0x1A, while VP8 keeps both bits clear.
  settings &= ~0x18u;
  if (kind == kVideoKindH263Plus)
    settings |= 0x4000008;
  else if (kind == kVideoKindH264)
    settings |= 0x18;
  else if (kind == kVideoKindH263Rfc2190)
    settings |= 0x1000008;
  if ((m_result = NORVAN_VC_SetVideoDecoderSettings(m_handle, &settings)) != NORVAN_VC_OK)
    Note(1, "Can't set decoder settings, err=%X", m_result);
  const NORVAN_VC_SImageFormat own = {};
  if ((m_result = NORVAN_VC_SetVideoDecoderDestFormat(m_handle, &own)) != NORVAN_VC_OK)
    Note(1, "Can't set dest image format, err=%X", m_result);
  Note(2, "dst=%d,%d; opt=%X", int(own.Width), int(own.Height), settings);
  if ((m_result = NORVAN_VC_OpenVideoDecoder(m_handle)) != NORVAN_VC_OK)
    Note(1, "Can't open decoder, err=%X", m_result);
}

tNvVDec::~tNvVDec() {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_log, 3, "NvVDec[%p]: dtor()", static_cast<void*>(this));
  if (m_handle) NORVAN_VC_DestroyVideoDecoder(&m_handle);
}

void tNvVDec::Note(int level, const char* format, ...) {
  // Tests the level before touching the arguments, so a disabled level costs no formatting. A null
  // log is accepted.
  if (!m_log || !m_log->IsEnabled(level)) return;
  va_list a;
  va_start(a, format);
  m_log->VPrint(level, format, a);
  va_end(a);
}

bool tNvVDec::SetDecodePacket(bool on) {
  uint32_t settings = 0;
  if ((m_result = NORVAN_VC_GetVideoDecoderSettings(m_handle, &settings)) != NORVAN_VC_OK) {
    Note(1, "NvVDec[%p]: SetDecodePacket: Can't get decoder settings, err=%X",
         static_cast<void*>(this), m_result);
    return false;
  }
  settings = (settings & ~kInputMask) | (on ? kInputPackets : kInputFrames);
  if ((m_result = NORVAN_VC_SetVideoDecoderSettings(m_handle, &settings)) != NORVAN_VC_OK) {
    Note(1, "NvVDec[%p]: SetDecodePacket: Can't set decoder settings, err=%X",
         static_cast<void*>(this), m_result);
    return false;
  }
  // Reads the settings back, because m_packetMode is to reflect what the library reports and not
  // what was asked for. The result is true only if the two agree.
  if ((m_result = NORVAN_VC_GetVideoDecoderSettings(m_handle, &settings)) != NORVAN_VC_OK) {
    Note(1, "NvVDec[%p]: SetDecodePacket: Can't get decoder settings, err=%X",
         static_cast<void*>(this), m_result);
    return false;
  }
  Note(2, "NvVDec[%p]: changed to opt=%X", static_cast<void*>(this), settings);
  m_packetMode = (settings & kInputPackets) != 0;
  return m_packetMode == on;
}

bool tNvVDec::GetCodecInfo(tVideoCodecInfo* out) {
  if (!out) return false;
  // The row given at creation comes first, then the default for the kind. A kind with neither
  // yields a cleared record, still with true.
  const tVideoCodecInfo* info = m_info ? m_info : GetDefaultVideoCodecInfo(m_kind);
  if (info)
    *out = *info;
  else
    memset(out, 0, sizeof *out);
  return true;
}

bool tNvVDec::IsKeyFrame(const RTP_PacketDesc* packet) {
  // The minimum size also makes the read of payload[3] below valid.
  if (m_kind != kVideoKindH264 || !packet || !packet->payload || packet->payloadSize < 11)
    return false;
  const uint8_t b = packet->payload[0];
  const uint8_t type = b & 0x1f;
  // Type 7 is a sequence parameter set; it counts if the forbidden bit is clear and the reference
  // bits are not zero, as in 0x67.
  if (type == 7) return (b & 0x80) == 0 && (b & 0x60) != 0;
  // Type 24 is an aggregation packet: one header byte and a two-byte size precede the first NAL
  // unit, so its header is at index 3. The bytes 78 00 0A 67 count as a key frame.
  if (type == 24) return (packet->payload[3] & 0x1f) == 7;
  return false;
}

// Tells whether a key frame has arrived since the last reset, not whether the latest picture is
// one.
bool tNvVDec::GetFrameState(tVideoDecoderFrameState* out) {
  if (!out) return false;
  out->valid = 1;
  out->keyFrame = m_keyFrameReceived ? 1 : 0;
  return true;
}

void tNvVDec::Reset() {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_log, 3, "NvVDec[%p]: Reset()", static_cast<void*>(this));
  if (!m_handle) {
    m_result = NORVAN_VC_ERR_HANDLE;
    Note(2, "Decoder doesn't exist, err = %X", m_result);
    return;
  }
  m_result = NORVAN_VC_ResetVideoDecoder(m_handle);
  // The plane of the last picture no longer counts as shown, so HoldPicture refuses it from here
  // on.
  m_shownPlane = nullptr;
  m_packet = nullptr;
  m_consumed = 0;
  m_keyFrameReceived = false;
  // RetrieveFrame logs the next five decoded pictures, then falls silent.
  m_framesToLog = 5;
  // Makes the next packet the new starting point, whatever its sequence number and time stamp.
  m_resync = true;
  m_dropPending = false;
}

bool tNvVDec::DecodeRTP(RTP_PacketDesc* packet) {
  // The library must be in packet mode before a packet is stored. A packet still pending from an
  // earlier call is replaced.
  if (!m_packetMode && !SetDecodePacket(true)) {
    Note(1, "NvVDec[%p]: DecodeRTP: Can't set decode packet", static_cast<void*>(this));
    return false;
  }
  m_packet = packet;
  m_consumed = 0;
  return true;
}

// H.264 goes through the library's packet path, which rebuilds whole access
// units from the NAL units that arrived and drops only a damaged one.
uint32_t tNvVDec::Decode(const NORVAN_VC_SPicture** picture, uint32_t* outTime, uint32_t* flags,
                         const uint8_t* data, uint32_t size, uint32_t inTime, uint32_t* consumed,
                         uint16_t sequence) {
  // A new decode call may end the life of the picture shown last, so HoldPicture answers empty
  // until RetrieveFrame shows another.
  m_shownPlane = nullptr;
  if (m_kind != kVideoKindH264)
    return NORVAN_VC_DecodeVideoFrame(m_handle, picture, outTime, flags, data, size, &inTime,
                                      consumed);
  const uint64_t now = m_clock ? m_clock->GetElapsedMs() : 0;
  *flags &= kEndOfFrame;
  // Bit 0 of flags has two meanings: going in it marks the end of a frame, coming out it marks a
  // key frame. The packet path takes its input whole, so *consumed becomes the full size whatever
  // the result.
  const uint32_t r = NORVAN_VC_DecodeVideoPacket(m_handle, picture, outTime, flags, data, size,
                                                 inTime, sequence, now);
  *consumed = size;
  return r;
}

bool tNvVDec::RetrieveFrame(tVideoDecoderFrame* frame, bool* keyFlag) {
  RTP_PacketDesc* const p = m_packet;
  if (!p || !frame) return false;
  // Read and cleared at once, so a pending drop applies to a single packet.
  const bool drop = m_dropPending;
  m_dropPending = false;
  uint32_t flags = 0, consumed = 0, outTime = 0;
  const uint32_t inTime = Low(p->rtpTimestamp);
  if (drop)
    Note(2, "NvVDec[%p]: RetrieveFrame: current frame is dropped", static_cast<void*>(this));
  if (m_resync) {
    m_resync = false;
    // Builds a past that this packet continues: with sequence number 100, m_lastSn becomes 99 and
    // the time stamps match, so no reset follows. The marker stamp is set to a different value,
    // meaning that the frame has not ended yet.
    m_lastTs = p->rtpTimestamp;
    m_markerTs = m_lastTs - 1;
    // The first packet sets the boundary; it is not tested against the last.
    m_lastSn = uint16_t(p->sequenceNumber - 1);
  }
  bool flushed = false;
  if (!m_noFreeze && !drop) {
    // The cast makes the number wrap, so 0 follows 65535.
    const bool next = uint16_t(m_lastSn + 1) == p->sequenceNumber;
    // The time stamp may change only after a packet with the marker. If number 10 at 3000 had the
    // marker, number 11 at 6000 continues the stream; without the marker it counts as a break.
    const bool continues = next && (p->rtpTimestamp == m_lastTs || m_markerTs == m_lastTs);
    if (!continues) {
      if (!m_handle) {
        m_result = NORVAN_VC_ERR_HANDLE;
        Note(2, "NvVDec[%p]: RetrieveFrame: Decoder doesn't exist, err=%X",
             static_cast<void*>(this), m_result);
        return false;
      }
      Note(2, "NvVDec[%p]: RetrieveFrame: Reset decoder: SN=%u; TS=%u; LastTS=%u; MarkerTS=%u",
           static_cast<void*>(this), m_lastSn, Low(p->rtpTimestamp), Low(m_lastTs),
           Low(m_markerTs));
      // Resets the library decoder directly. The member Reset() would also forget m_packet, while
      // the current packet is still to be decoded below.
      NORVAN_VC_ResetVideoDecoder(m_handle);
      m_keyFrameReceived = false;
      m_resync = false;
      flushed = true;
    }
  }
  // In no-freeze mode a new time stamp without a preceding marker does not reset anything. The old
  // frame is closed with empty input and the end-of-frame flag, under its own time stamp and
  // number, and any picture that results is not shown.
  if (!flushed && m_noFreeze && !drop && p->rtpTimestamp != m_lastTs && m_markerTs != m_lastTs &&
      m_handle) {
    Note(2, "NvVDec[%p]: RetrieveFrame: marker is absent", static_cast<void*>(this));
    const NORVAN_VC_SPicture* unused = nullptr;
    uint32_t f = kEndOfFrame, t = 0, c = 0;
    const uint32_t r = Decode(&unused, &t, &f, nullptr, 0, Low(m_lastTs), &c, m_lastSn);
    m_markerTs = m_lastTs;
    if (r == NORVAN_VC_OK)
      Note(2, "NvVDec[%p]: RetrieveFrame: A frame was decoded and dropped.",
           static_cast<void*>(this));
  }
  // Updated only now, because the checks and the closing call above need the previous packet's
  // values.
  m_lastTs = p->rtpTimestamp;
  m_lastSn = p->sequenceNumber;
  if (p->marker) {
    flags |= kEndOfFrame;
    m_markerTs = p->rtpTimestamp;
  }
  if (!m_handle) {
    m_result = NORVAN_VC_ERR_HANDLE;
    m_packet = nullptr;
    return false;
  }
  if (drop) NORVAN_VC_DiscardVideoDecoderInput(m_handle);
  const NORVAN_VC_SPicture* pic = nullptr;
  // Guards the unsigned subtraction; with 1200 bytes of payload and 500 consumed, 700 are left.
  const uint32_t rest = p->payloadSize > m_consumed ? p->payloadSize - m_consumed : 0;
  m_result = Decode(&pic, &outTime, &flags, p->payload ? p->payload + m_consumed : nullptr, rest,
                    inTime, &consumed, p->sequenceNumber);
  const bool key = m_result == NORVAN_VC_OK && (flags & 1);
  if (key) {
    m_keyFrameReceived = true;
    Note(1,
         "NvVDec[%p]: RetrieveFrame: key frame is received, intra Time=%u; SN=%u; RTS=%lu; SSRC=%u",
         static_cast<void*>(this), outTime, p->sequenceNumber,
         static_cast<unsigned long>(p->rtpTimestamp), p->ssrc);
  }
  if (keyFlag) *keyFlag = key;
  if (m_result != NORVAN_VC_OK) {
    // Needing more data is the normal answer to a packet that completes no picture, so it is not
    // logged when nothing or everything was consumed. The call still returns false and the packet
    // is finished.
    const bool whole = consumed >= rest;
    if (!(m_result == NORVAN_VC_ERR_NEED_DATA && !pic && (consumed == 0 || whole)))
      Note(1, "NvVDec[%p]: RetrieveFrame: Can't decode bitstream,%s%s err=%X; SN=%u; RTS=%lu",
           static_cast<void*>(this), pic ? " destination image is set," : "",
           consumed && !whole ? " size is modified," : "", m_result, p->sequenceNumber,
           static_cast<unsigned long>(p->rtpTimestamp));
    m_packet = nullptr;
    m_consumed = 0;
    return false;
  }
  if (m_framesToLog) {
    --m_framesToLog;
    Note(3,
         "NvVDec[%p]: RetrieveFrame: a frame after dropping(reset) was decoded, Time=%u; SN=%u; "
         "RTS=%lu",
         static_cast<void*>(this), outTime, p->sequenceNumber,
         static_cast<unsigned long>(p->rtpTimestamp));
  }
  m_consumed += consumed;
  // The packet is kept while payload bytes remain, with m_consumed marking how far decoding has
  // come.
  if (m_consumed >= p->payloadSize) {
    m_packet = nullptr;
    m_consumed = 0;
  }
  // Asked after each decoded picture, since the size can change within a stream.
  NORVAN_VC_SImageFormat f = {};
  if ((m_result = NORVAN_VC_GetVideoDecoderDestFormat(m_handle, &f)) != NORVAN_VC_OK) {
    Note(1, "NvVDec[%p]: RetrieveFrame: Can't get dest image format, err=%X",
         static_cast<void*>(this), m_result);
    return false;
  }
  m_outFormat = f.Format, m_outWidth = f.Width, m_outHeight = f.Height;
  tPicture src = {};
  src.format = int32_t(m_outFormat);
  src.width = m_outWidth, src.height = m_outHeight;
  // Copies pointers and pitches only; the pixels stay in the decoder's buffers.
  for (int i = 0; i < 3; ++i) {
    src.pitch[i] = uint32_t(pic->Pitch[i]);
    src.plane[i] = pic->Plane[i];
  }
  tPicture& out = frame->picture;
  // A converted picture lives in the converter, so m_shownPlane stays null and HoldPicture answers
  // empty for it. If conversion fails, the packet has still been advanced.
  if (m_converter.IsOn()) {
    const tPicture* c = m_converter.Convert(&src);
    if (!c) return false;
    out = *c;
  } else {
    out = src;
    m_shownPlane = src.plane[0];
  }
  // The picture's own time stamp: an H.264 unit may end with a later packet.
  frame->decoderTimestamp = outTime;
  frame->rtpTimestamp = outTime;
  return true;
}

// Recognises the picture by the address of its first plane, so only the one shown last without
// conversion can be held.
tHeldPicture tNvVDec::HoldPicture(const tPicture& picture) {
  if (!m_handle || !m_shownPlane || picture.plane[0] != m_shownPlane) return {};
  return NORVAN_VC_HoldDecodedPicture(m_handle);
}

bool tNvVDec::GetParams(tVideoDecoderParams* params) {
  if (!m_handle) {
    m_result = NORVAN_VC_ERR_HANDLE;
    Note(2, "NvVDec[%p]: GetParams: Decoder doesn't exist, err=%X", static_cast<void*>(this),
         m_result);
    return false;
  }
  if (!params) {
    m_result = NORVAN_VC_ERR_ARGUMENT;
    return false;
  }
  // The mask selects the fields to fill in; all others keep the caller's values.
  if (params->mask & kVDP_DestFormat) {
    tPictureFormat& d = params->destFormat;
    if (m_converter.IsOn()) {
      const tPictureFormat* f = m_converter.GetDestFormat();
      d.format = f->format;
      d.width = f->width, d.height = f->height;
      d.pitch[0] = m_converter.GetPitch(0);
      // Only format 0 reports the second and third pitch; the other formats get zero there.
      const bool planar = f->format == 0;
      d.pitch[1] = planar ? m_converter.GetPitch(1) : 0;
      d.pitch[2] = planar ? m_converter.GetPitch(2) : 0;
    } else {
      NORVAN_VC_SImageFormat f = {};
      if ((m_result = NORVAN_VC_GetVideoDecoderDestFormat(m_handle, &f)) != NORVAN_VC_OK) {
        Note(1, "NvVDec[%p]: GetParams: Can't get dest image format, err=%X",
             static_cast<void*>(this), m_result);
        return false;
      }
      d.format = int32_t(f.Format);
      d.width = f.Width, d.height = f.Height;
    }
  }
  if (params->mask & kVDP_Options) {
    NORVAN_VC_SPostfilterSettings s = {};
    if ((m_result = NORVAN_VC_GetVideoDecoderPostfilterSettings(m_handle, &s)) != NORVAN_VC_OK) {
      Note(1, "NvVDec[%p]: GetParams: Can't get decoder flags, err=%X", static_cast<void*>(this),
           m_result);
      return false;
    }
    // Writes just the options named in optionMask. If the caller asks for deblocking alone, the
    // other bits of options stay as they were.
    auto put = [&](uint32_t bit, bool on) {
      if (params->optionMask & bit)
        params->options = on ? params->options | bit : params->options & ~bit;
    };
    put(kVDO_Deblocking, s.Flags & 1);
    put(kVDO_Deringing, s.Flags & 2);
    put(kVDO_NoFreeze, m_noFreeze);
  }
  // This decoder has a single layer, so the layer fields have fixed answers.
  if (params->mask & kVDP_LayerCount) params->layerCount = 1;
  if (params->mask & kVDP_ActiveLayer) params->activeLayer = 0;
  return true;
}

bool tNvVDec::SetParams(const tVideoDecoderParams* params) {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_log, 3, "NvVDec[%p]: SetParams(Mask=%X)", static_cast<void*>(this), params ? params->mask : 0);
  if (!m_handle) {
    m_result = NORVAN_VC_ERR_HANDLE;
    Note(2, "Decoder doesn't exist, err=%X", m_result);
    return false;
  }
  if (!params) {
    m_result = NORVAN_VC_ERR_ARGUMENT;
    return false;
  }
  // Must come before the format test below, where an empty mask would switch the converter off.
  if (!params->mask) return true;
  // A nonzero mask without kVDP_DestFormat turns conversion off. A caller that changes only
  // options has to pass the format again to keep it.
  if (params->mask & kVDP_DestFormat) {
    const tPictureFormat& d = params->destFormat;
    if (m_converter.SetOutputFormat(true, &d))
      Note(3, "NvVDec[%p]: dest image format changed to fmt=%u size=%ux%u",
           static_cast<void*>(this), uint32_t(d.format), d.width, d.height);
  } else if (m_converter.SetOutputFormat(false, nullptr)) {
    Note(3, "NvVDec[%p]: disable dest image format", static_cast<void*>(this));
  }
  if (params->mask & kVDP_Options) {
    NORVAN_VC_SPostfilterSettings s = {};
    if ((m_result = NORVAN_VC_GetVideoDecoderPostfilterSettings(m_handle, &s)) != NORVAN_VC_OK) {
      Note(1, "Can't get postfilter settings, err=%X", m_result);
      return false;
    }
    // Starts from the library's current flags and changes only the bits named in optionMask. With
    // flags 3 and deblocking switched off the result is 2; unchanged flags are not written back.
    uint32_t flags = s.Flags;
    if (params->optionMask & kVDO_Deblocking)
      flags = (flags & ~1u) | ((params->options & kVDO_Deblocking) ? 1 : 0);
    if (params->optionMask & kVDO_Deringing)
      flags = (flags & ~2u) | ((params->options & kVDO_Deringing) ? 2 : 0);
    if (flags != s.Flags) {
      s.Flags = flags;
      if ((m_result = NORVAN_VC_SetVideoDecoderPostfilterSettings(m_handle, &s)) != NORVAN_VC_OK) {
        Note(1, "Can't set postfilter settings, err=%X", m_result);
        return false;
      }
      Note(2, "postfilter flags changed to opt=%X", flags);
    }
    // Kept in this object and not in the library; it decides how RetrieveFrame treats a break in
    // the stream.
    if (params->optionMask & kVDO_NoFreeze) m_noFreeze = (params->options & kVDO_NoFreeze) != 0;
  }
  return true;
}

// Fails only for a null object pointer or when the object cannot be allocated, and then leaves
// *object untouched. A decoder whose library handle could not be made still counts as created, and
// its RetrieveFrame, GetParams and SetParams return false.
bool NvVDec_Create(tiVideoDecoder** object, const tVideoCodecInfo* info, tElapsedTimer* clock,
                   tLog* log, uint32_t kind) {
  if (!object) return false;
  tNvVDec* d = new (std::nothrow) tNvVDec(kind, clock, log);
  if (!d) return false;
  d->SetCodecInfo(info);
  *object = d;
  return true;
}
