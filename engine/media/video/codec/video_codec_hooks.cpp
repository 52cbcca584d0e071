/*
 * Lets an application's registered codec serve as an encoder and a decoder object. A row made here
 * carries the registration record and the two factories, and each object keeps its own copy of the
 * record. The encode callback receives a picture and returns payloads through PushPacket to the
 * current sink. The decode callback receives a packet, and RetrieveFrame then gives out the planes
 * it left. Encoder parameter changes gather in the object and reach the callback with the next
 * picture.
 */
#include "engine/media/video/codec/video_codec_hooks.h"

#include <string.h>

#include "engine/media/core/conversions.h"
#include "engine/media/core/hx_image.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"

namespace {

constexpr uint32_t kDefaultMaxPayload = 1374;
// The groups the C interface's parameter record carries.
constexpr uint32_t kApiGroups = kVEP_Flags | kVEP_FrameRate | kVEP_BitRate | kVEP_KeyFrameInterval | kVEP_Size |
                                kVEP_IntraBlockIntensity | kVEP_VEQFactor | kVEP_VEQProfile;

const _HXVideo_tCodecRegistration* Registration(const tVideoCodecInfo& info) {
  return static_cast<const _HXVideo_tCodecRegistration*>(info.application);
}

}  // namespace

// The record is read straight away, so registration must not be null.
tVideoCodecInfo VideoCodecHooks_MakeInfo(uint32_t type, const _HXVideo_tCodecRegistration* registration) {
  tVideoCodecInfo info = {};
  info.codecType = type;
  info.payloadType = registration->payloadType;
  info.name = registration->name;
  info.encoderFactory = &VideoSendHook_Create;
  info.decoderFactory = &VideoRecvHook_Create;
  info.application = registration;
  return info;
}

bool VideoCodecHooks_Register(tiVideoCodecManager* codecs, uint32_t type,
                              const _HXVideo_tCodecRegistration* registration) {
  const tVideoCodecInfo info = VideoCodecHooks_MakeInfo(type, registration);
  return codecs && codecs->Register(&info);
}

// True does not mean that an object was made: with a missing address, row or record, *object stays
// as it was. The record is tested here because the constructor copies from it.
bool VideoSendHook_Create(tiVideoEncoder** object, const tVideoCodecInfo* info, tElapsedTimer*, tLog*) {
  if (object && info && info->application) *object = new tVideoSendHook(*info);
  return true;
}

bool VideoRecvHook_Create(tiVideoDecoder** object, const tVideoCodecInfo* info, tElapsedTimer*, tLog*) {
  if (object && info && info->application) *object = new tVideoRecvHook(*info);
  return true;
}

tVideoHookBase::tVideoHookBase(const tVideoCodecInfo& info, uint32_t side)
    : m_info(info), m_registration(*Registration(info)), m_side(side) {}

tVideoHookBase::~tVideoHookBase() {
  // By now the encoder or decoder part is already destroyed, so the close callback must not use
  // its data record or push packets.
  if (m_registration.close) m_registration.close(m_registration.user, m_side);
}

bool tVideoHookBase::CopyInfo(tVideoCodecInfo* out) const {
  if (!out) return false;
  *out = m_info;
  return true;
}

// ---- encoder ------------------------------------------------------------------------

tVideoSendHook::tVideoSendHook(const tVideoCodecInfo& info) : tVideoHookBase(info, 0) {
  memset(&m_data, 0, sizeof m_data);
  memset(&m_source, 0, sizeof m_source);
  memset(&m_params, 0, sizeof m_params);
  m_source.format = 0;
  m_source.size.width = 352, m_source.size.height = 288;
  // The record points back into this object, through the push context and through params and
  // source, so the object must stay where it was created.
  m_data.push = &tVideoSendHook::PushPacket;
  m_data.pushContext = this;
  m_data.maxPayloadSize = kDefaultMaxPayload;
  // The first call tells the application both.
  m_data.params = &m_params;
  m_data.source = &m_source;
}

void tVideoSendHook::Reset() {
  // A null record is the signal to reset, so the application's callback has to accept one.
  if (m_registration.encode) m_registration.encode(m_registration.user, nullptr);
}

bool tVideoSendHook::SetParams(const tVideoEncoderParams* params) {
  if (!params) return false;
  tsVideoEncoderParams e = {};
  // Source format and payload size are masked out here because they live outside the parameter
  // record and are handled further down.
  e.mask = params->mask & kApiGroups;
  e.bitrate = params->bitRate;
  e.rateNum = params->frameRateNum, e.rateDen = params->frameRateDen;
  e.keyInterval = params->keyFrameInterval;
  e.width = params->width, e.height = params->height;
  e.quantiser = int32_t(params->intraBlockIntensity);
  e.VEQProfile = int32_t(params->veqProfile), e.VEQFactor = int32_t(params->veqFactor);
  e.flags = params->flags, e.flagMask = params->flagMask;
  const uint32_t before = m_params.mask;
  if (VideoEncoderParams_ToApi(&e, &m_params)) m_data.params = &m_params;
  // Groups set earlier stay marked. If one call sets the bit rate and another the size before the
  // next picture, the callback finds both groups in the mask, not just the last.
  m_params.mask |= before;
  if (params->mask & kVEP_SourceFormat) {
    _HX_tImage image = m_source;
    if (!ColorFormats_PictureFormatToHXImage(&params->sourceFormat, &image)) return false;
    m_source = image;
    m_data.source = &m_source;
  }
  if (params->mask & kVEP_PayloadSize) m_data.maxPayloadSize = params->maxPayloadSize;
  return true;
}

bool tVideoSendHook::GetParams(tVideoEncoderParams* params) {
  if (!params) return false;
  tsVideoEncoderParams e = {};
  e.mask = params->mask;
  VideoEncoderParams_FromApi(&m_params, &e);
  params->mask = e.mask;
  const uint32_t m = e.mask;
  if (m & kVEP_BitRate) params->bitRate = e.bitrate;
  if (m & kVEP_IntraBlockIntensity) params->intraBlockIntensity = uint32_t(e.quantiser);
  if (m & kVEP_FrameRate) params->frameRateNum = e.rateNum, params->frameRateDen = e.rateDen;
  if (m & kVEP_KeyFrameInterval) params->keyFrameInterval = e.keyInterval;
  if (m & kVEP_Size) params->width = e.width, params->height = e.height;
  if (m & kVEP_VEQProfile) params->veqProfile = uint32_t(e.VEQProfile);
  if (m & kVEP_VEQFactor) params->veqFactor = uint32_t(e.VEQFactor);
  if (m & kVEP_Flags) params->flags = e.flags, params->flagMask = e.flagMask;
  if (params->mask & kVEP_SourceFormat) {
    if (m_source.size.width == 0 || m_source.size.height == 0) params->mask &= ~kVEP_SourceFormat;
    if (!ColorFormats_PictureFormatFromHXImage(&m_source, &params->sourceFormat)) return false;
  }
  if (params->mask & kVEP_PayloadSize) params->maxPayloadSize = m_data.maxPayloadSize;
  return true;
}

bool tVideoSendHook::EncodeRTP(const tPicture* picture, uint32_t timeMs, tiVideoPacketSink* sink, bool) {
  m_data.picture = picture;
  // Sink and time are stored before the callback because PushPacket reads them while the callback
  // runs.
  m_sink = sink;
  m_timeMs = timeMs;
  if (m_registration.encode) m_registration.encode(m_registration.user, &m_data);
  // A null pointer tells the callback that nothing changed since the last picture. The first
  // picture brings both records; the second brings neither unless SetParams renewed one in
  // between.
  m_data.params = nullptr;
  m_data.source = nullptr;
  return true;
}

// With the initial limit of 1374, a payload of 1374 bytes is passed on and one of 1375 becomes a
// null packet. Before the first picture there is no sink, and the answer is 1.
uint32_t tVideoSendHook::PushPacket(void* context, const uint8_t* payload, uint32_t length, uint8_t marker) {
  auto* self = static_cast<tVideoSendHook*>(context);
  if (!self || !self->m_sink) return 1;
  // Too long: the stage counts a lost packet number.
  if (length > self->m_data.maxPayloadSize) return uint32_t(self->m_sink->OnPacket(nullptr, 0));
  RTP_PacketDesc d;
  memset(&d, 0, sizeof d);
  d.payload = const_cast<uint8_t*>(payload);
  d.payloadSize = length;
  d.marker = marker;
  d.mediaTimestamp = d.rtpTimestamp = self->m_timeMs;
  d.arrivalTime = self->m_timeMs;
  return uint32_t(self->m_sink->OnPacket(&d, 0));
}

bool tVideoSendHook::GetStats(tVideoEncoderStats* out) {
  if (out) memset(out, 0, sizeof *out);
  return true;
}

// ---- decoder ------------------------------------------------------------------------

tVideoRecvHook::tVideoRecvHook(const tVideoCodecInfo& info) : tVideoHookBase(info, 1) {
  memset(&m_data, 0, sizeof m_data);
  memset(&m_template, 0, sizeof m_template);
}

void tVideoRecvHook::Reset() {
  if (m_registration.decode) m_registration.decode(m_registration.user, nullptr);
}

bool tVideoRecvHook::SetParams(const tVideoDecoderParams* params) {
  if (!params) return false;
  if (params->mask & kVDP_DestFormat) {
    _HX_tImage image = m_template;
    if (!ColorFormats_PictureFormatToHXImage(&params->destFormat, &image)) return false;
    m_template = image;
    // The working image follows at once, since GetParams reads the format from there.
    m_data.image = m_template;
  }
  return true;
}

bool tVideoRecvHook::GetParams(tVideoDecoderParams* params) {
  if (!params) return false;
  if ((params->mask & kVDP_DestFormat) && !ColorFormats_PictureFormatFromHXImage(&m_data.image, &params->destFormat))
    return false;
  return true;
}

bool tVideoRecvHook::DecodeRTP(RTP_PacketDesc* packet) {
  if (!packet) return true;
  m_data.payload = packet->payload;
  m_data.length = packet->payloadSize;
  m_data.marker = packet->marker;
  // Each packet starts from the template, which discards what the callback wrote for the one
  // before. If the template has no planes and the callback sets them only on a picture's third
  // packet, RetrieveFrame answers false after the first two.
  m_data.image = m_template;
  m_timestamp = uint32_t(packet->rtpTimestamp);
  m_data.image.timeMs = m_timestamp;
  if (m_registration.decode) m_registration.decode(m_registration.user, &m_data);
  return true;
}

bool tVideoRecvHook::RetrieveFrame(tVideoDecoderFrame* frame, bool* keyFrame) {
  if (!frame) return false;
  if (!ColorFormats_PictureFormatFromHXImage(&m_data.image, &frame->picture)) return false;
  // Planes are handed over once: they are cleared here, so a second call without a new packet
  // answers false.
  for (int p = 0; p < 3; ++p) {
    frame->picture.plane[p] = m_data.image.planes[p];
    m_data.image.planes[p] = nullptr;
  }
  frame->decoderTimestamp = frame->rtpTimestamp = m_timestamp;
  if (keyFrame) *keyFrame = false;
  return frame->picture.plane[0] != nullptr;
}

bool tVideoRecvHook::GetFrameState(tVideoDecoderFrameState* out) {
  if (out) *out = {0, 0};
  return true;
}
