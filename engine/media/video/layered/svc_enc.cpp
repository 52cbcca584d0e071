/*
 * Encodes one picture at several sizes and packs the results into common packets. SetParams plans
 * the layers and keeps one encoder for each; the constructor and Reset go through it too.
 * EncodeRTP scales the picture, runs the encoders with this object as their sink, and
 * OnLayerPacket gathers their output in m_queue. SvcPack then passes finished packets to
 * OnSvcPacket, which forwards them to the caller's sink. m_current, m_sink and m_queue carry state
 * through these callbacks without a lock, so calls must not overlap.
 */
#include "engine/media/video/layered/svc_enc.h"

#include <stdarg.h>
#include <string.h>

#include <new>

#include "engine/base/log/engine_log.h"
#include "engine/base/system/elapsed_timer.h"
#include "engine/base/system/system_layer.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/vcodec/colour/plane_resampler.h"
#include "engine/media/video/encoder/nv_venc.h"
#include "engine/media/core/log_call_scope.h"

tSVCEnc::tSVCEnc(uint32_t kind, tElapsedTimer* clock, tLog* log, uint32_t maxLayers, tSvcLayerFactory factory,
                 void* factoryContext)
    : m_clock(clock), m_log(log), m_factory(factory), m_factoryContext(factoryContext), m_kind(kind), m_codec(kind == kVideoKindVP8 ? 1 : 0) {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_log, 3, "SVCEnc[%p]: ctor(%u)", static_cast<void*>(this), kind);
  if (maxLayers == 0) maxLayers = 1;
  // Keeps later indexes into m_layers and the shift for the layer mask in range; three layers give
  // a mask of 7.
  if (maxLayers > kSvcMaxLayers) maxLayers = kSvcMaxLayers;
  m_max = m_sizeLayers = m_active = maxLayers;
  const uint32_t cpus = Info_GetCPUCount();
  m_params.mask = 0x2BC3F;
  m_params.flags = 2 * (cpus ? cpus : 1);
  m_params.flagMask = 0x5E;
  m_params.frameRateNum = 15000, m_params.frameRateDen = 1000;
  m_params.bitRate = 300000;
  m_params.width = 352, m_params.height = 288;
  m_params.maxPayloadSize = kSvcMaxPayload;
  m_params.tuning = 15;
  m_params.layerCount = maxLayers;
  m_params.layerMask = (1u << maxLayers) - 1;
  m_params.ammProfile = 1;
  m_params.veqProfile = 3;
  // A copy, because SetParams writes m_params while it still reads its argument.
  const tVideoEncoderParams initial = m_params;
  SetParams(&initial);
}

tSVCEnc::~tSVCEnc() {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_log, 3, "SVCEnc[%p]: dtor()", static_cast<void*>(this));
  for (uint32_t i = 0; i < kSvcMaxLayers; ++i) DestroyLayer(i);
  m_queue.clear();
}

void tSVCEnc::Note(int level, const char* format, ...) {
  if (!m_log || !m_log->IsEnabled(level)) return;
  va_list a;
  va_start(a, format);
  m_log->VPrint(level, format, a);
  va_end(a);
}

void tSVCEnc::DestroyLayer(uint32_t i) {
  if (m_layers[i]) m_layers[i]->Destroy();
  m_layers[i] = nullptr;
}

// The request is checked before anything is stored, but a layer encoder that fails later returns
// false with part of the changes made.
bool tSVCEnc::SetParams(const tVideoEncoderParams* params) {
  if (!params) return false;
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_log, 3, "SVCEnc[%p]: SetParams(Mask=%X)", static_cast<void*>(this), params->mask);
  const tVideoEncoderParams& in = *params;
  const uint32_t m = in.mask;
  if ((m & kVEP_SourceFormat) && (in.sourceFormat.width < 128 || in.sourceFormat.height < 72)) return false;
  // Below the least payload a piece that does not fit whole could never be sent.
  if ((m & kVEP_PayloadSize) && in.maxPayloadSize && in.maxPayloadSize < kSvcMinPayload) return false;
  // The payload size can only shrink: once it is 1000, a request for 1100 is ignored. Zero changes
  // nothing.
  if ((m & kVEP_PayloadSize) && in.maxPayloadSize && in.maxPayloadSize < m_params.maxPayloadSize)
    m_params.maxPayloadSize = in.maxPayloadSize;
  uint32_t tw = 0, th = 0;
  // The size asked for is kept apart from m_params, which holds the top layer's actual size. If
  // 1280x720 was asked for and 640x360 is the result, a later change of bit rate plans from
  // 1280x720 again and can get back to it.
  if (m & kVEP_Size) {
    tw = in.width, th = in.height;
    m_requestedWidth = tw, m_requestedHeight = th;
  } else if (m_requestedWidth && m_requestedHeight) {
    tw = m_requestedWidth, th = m_requestedHeight;
  } else if (m & kVEP_SourceFormat) {
    tw = in.sourceFormat.width, th = in.sourceFormat.height;
  } else if (m_params.mask & kVEP_SourceFormat) {
    tw = m_params.sourceFormat.width, th = m_params.sourceFormat.height;
  }
  const uint32_t rate = (m & kVEP_BitRate) ? in.bitRate : m_params.bitRate;
  if ((m & kVEP_BaseLayerBitRate) && in.baseLayerBitRate != m_baseBitRate) {
    Note(3, "BaseLayerBitrate=%u (%u)", in.baseLayerBitRate, m_baseBitRate);
    m_baseBitRate = in.baseLayerBitRate;
  }
  tVideoEncoderParams request = in;
  request.width = tw, request.height = th;
  request.bitRate = rate;
  // Layers get no interval of their own; EncodeRTP forces key frames on all of them together.
  request.keyFrameInterval = 0;
  // Bit rate is marked as set even when the caller left it out, because each layer's share comes
  // from the plan.
  request.mask |= kVEP_BitRate | ((m & kVEP_SourceFormat) ? uint32_t(kVEP_Size) : 0u);
  // Stored before the loop below, since a new encoder starts from m_params.
  if (m & kVEP_VEQProfile) m_params.veqProfile = in.veqProfile;

  if (m & kVEP_LayerMask) m_params.layerMask = in.layerMask;
  tSvcLayerPlan plan;
  SvcPlanLayers(m_max, tw, th, rate, m_baseBitRate, m_params.layerMask, &plan);
  if (m & kVEP_LayerMask) Note(3, "LayersMask=0x%X (layers=%u)", in.layerMask, plan.layers);
  m_params.layerMask = plan.storedMask;
  const uint32_t s = plan.sizeLayers, n = plan.layers;
  // Layers that are planned in size but not encoded give up their encoders.
  for (uint32_t i = n; i < s; ++i) DestroyLayer(i);
  memset(m_width, 0, sizeof m_width);
  memset(m_height, 0, sizeof m_height);
  bool made = false;
  for (uint32_t k = s; k-- > 0;) {
    if (!(plan.mask & (1u << k))) {
      DestroyLayer(k);
      continue;
    }
    m_width[k] = plan.width[k], m_height[k] = plan.height[k];
    if (!m_layers[k]) {
      tiVideoEncoder* e = m_factory ? m_factory(m_kind, m_clock, m_log, m_factoryContext)
                                    : new (std::nothrow) tNvVEnc(m_kind, m_clock, m_log);
      if (!e) return false;
      m_layers[k] = e;
      made = true;
      // A new encoder first receives the settings gathered so far, then the current request on
      // top, like the layers that already existed.
      tVideoEncoderParams first = m_params;
      first.width = plan.width[k], first.height = plan.height[k];
      first.bitRate = plan.bitRate[k];
      first.keyFrameInterval = 0;
      e->SetParams(&first);
    }
    tVideoEncoderParams layer = request;
    layer.width = plan.width[k], layer.height = plan.height[k];
    layer.bitRate = plan.bitRate[k];
    if (!m_layers[k]->SetParams(&layer)) return false;
  }
  const bool countChanged = n != m_active;
  if (countChanged) {
    Note(3, "ActualLayers=%u (%u); mask=0x%x", n, m_active, plan.mask);
    m_active = n;
    // The number of layers in the stream changes, so the next picture must be a key frame.
    m_keyNext = true;
  }
  m_sizeLayers = s;
  m_params.layerCount = n;
  if (m & kVEP_SourceFormat) m_params.sourceFormat = in.sourceFormat;
  if ((tw && th) || (m & (kVEP_BitRate | kVEP_Size | kVEP_LayerMask)) || made || countChanged) {
    uint32_t ow = 0, oh = 0;
    // The top encoder is asked for its size because it may differ from the plan; the plan stands
    // in when that layer is masked out. A new output size also calls for a key frame.
    if (m_layers[n - 1]) {
      tVideoEncoderParams q = {};
      q.mask = kVEP_Size;
      if (m_layers[n - 1]->GetParams(&q)) ow = q.width, oh = q.height;
    } else {
      ow = plan.outWidth, oh = plan.outHeight;
    }
    if (ow && oh && (ow != m_params.width || oh != m_params.height)) {
      m_params.width = ow, m_params.height = oh;
      m_keyNext = true;
      Note(3, "DstSize=%u x %u; (%u/%u)", ow, oh, n, s);
    }
  }
  if (m & kVEP_FrameRate) m_params.frameRateNum = in.frameRateNum, m_params.frameRateDen = in.frameRateDen;
  if (m & kVEP_BitRate) {
    if (in.bitRate != m_params.bitRate) Note(3, "FullBitrate=%u (%u); Actual=%u", in.bitRate, m_params.bitRate, plan.total);
    m_params.bitRate = in.bitRate;
  }
  if (m & kVEP_KeyFrameInterval) m_params.keyFrameInterval = in.keyFrameInterval;
  if (m & kVEP_IntraBlockIntensity) m_params.intraBlockIntensity = in.intraBlockIntensity;
  if (m & kVEP_IntraInterRatio) m_params.intraInterRatio = in.intraInterRatio;
  if (m & kVEP_RateControl) m_params.rateControlType = in.rateControlType;
  if (m & kVEP_Tuning) m_params.tuning = in.tuning;
  if (m & kVEP_VEQFactor) m_params.veqFactor = in.veqFactor;
  if (m & kVEP_Flags) {
    // Bits outside flagMask are kept: 0x0C with mask 0x06 and flags 0x02 becomes 0x0A.
    m_params.flags = (m_params.flags & ~in.flagMask) | (in.flags & in.flagMask);
    m_params.flagMask |= in.flagMask;
  }
  if (m & kVEP_AMMProfile) m_params.ammProfile = in.ammProfile;
  // Collects the fields set so far; GetParams answers no others.
  m_params.mask |= m;
  return true;
}

// Fills just the fields both requested and known, and leaves out->mask as it was, so the caller
// cannot tell from it which were answered.
bool tSVCEnc::GetParams(tVideoEncoderParams* out) {
  if (!out) return false;
  const uint32_t m = out->mask & m_params.mask;
  if (m & (kVEP_BitRate | kVEP_KeyFrameInterval)) {
    // The first layer that answers, from the lowest up, supplies stillScene; rate and interval are
    // reported as requested, not as the layer's share.
    for (uint32_t i = 0; i < m_active; ++i) {
      if (!m_layers[i]) continue;
      tVideoEncoderParams q = {};
      q.mask = m & (kVEP_BitRate | kVEP_KeyFrameInterval);
      if (m_layers[i]->GetParams(&q)) {
        m_params.stillScene = q.stillScene;
        break;
      }
    }
  }
  if (m & kVEP_SourceFormat) out->sourceFormat = m_params.sourceFormat;
  if (m & kVEP_Size) out->width = m_params.width, out->height = m_params.height;
  if (m & kVEP_FrameRate) out->frameRateNum = m_params.frameRateNum, out->frameRateDen = m_params.frameRateDen;
  if (m & kVEP_BitRate) out->bitRate = m_params.bitRate, out->stillScene = m_params.stillScene;
  if (m & kVEP_KeyFrameInterval)
    out->keyFrameInterval = m_params.keyFrameInterval, out->lastKeyFrameTime = m_params.lastKeyFrameTime;
  if (m & kVEP_PayloadSize) out->maxPayloadSize = m_params.maxPayloadSize;
  if (m & kVEP_IntraBlockIntensity) out->intraBlockIntensity = m_params.intraBlockIntensity;
  if (m & kVEP_IntraInterRatio) out->intraInterRatio = m_params.intraInterRatio;
  if (m & kVEP_RateControl) out->rateControlType = m_params.rateControlType;
  if (m & kVEP_Tuning) out->tuning = m_params.tuning;
  if (m & kVEP_VEQFactor) out->veqFactor = m_params.veqFactor;
  if (m & kVEP_LayerCount) out->layerCount = m_active;
  if (m & kVEP_LayerMask) out->layerMask = m_params.layerMask;
  if (m & kVEP_AMMProfile) out->ammProfile = m_params.ammProfile;
  if (m & kVEP_VEQProfile) out->veqProfile = m_params.veqProfile;
  if (m & kVEP_BaseLayerBitRate) out->baseLayerBitRate = m_baseBitRate;
  if (m & kVEP_Flags) {
    // Narrowed to the flags that are known; the caller's other flag bits stay as they were.
    out->flagMask &= m_params.flagMask;
    out->flags = (out->flags & ~out->flagMask) | (m_params.flags & out->flagMask);
  }
  return true;
}

bool tSVCEnc::EncodeRTP(const tPicture* picture, uint32_t timeMs, tiVideoPacketSink* sink, bool forceKeyFrame) {
  if (!picture) return true;
  bool force = forceKeyFrame;
  if (m_keyNext) {
    m_keyNext = false;
    // With an interval of 2000 and the last forced frame at 5000, 7000 does not force one and 7001
    // does. An interval of 0 turns this off.
    force = true;
  } else if (m_params.keyFrameInterval && timeMs - m_lastForced > m_params.keyFrameInterval) {
    force = true;
  }
  const tPicture* pictures[kSvcMaxLayers] = {};
  tPicture* made[kSvcMaxLayers] = {};
  const tPicture* larger = nullptr;
  // Runs from the top down, so a smaller layer can be scaled from the one just made, which means
  // fewer pixels to read: 1280x720 gives 640x360, and that gives 320x180.
  for (uint32_t k = m_active; k-- > 0;) {
    if (!m_layers[k]) continue;
    pictures[k] = picture;
    // Pictures of another format, layers without a known size and exact matches go to the encoder
    // unscaled.
    if (picture->format != 0 || !m_width[k] || !m_height[k] ||
        (m_width[k] == picture->width && m_height[k] == picture->height))
      continue;
    tPicture* p = ColorFormats_CreatePicture(0, m_width[k], m_height[k], 4);
    if (!p) {
      // No picture for this layer this time: the layer sits it out.
      pictures[k] = nullptr;
      continue;
    }
    const tPicture* from =
        (larger && larger->width > p->width && larger->height > p->height) ? larger : picture;
    for (int i = 0; i < 3; ++i) {
      // The chroma planes have half the width and height: 320x180 for a 640x360 picture.
      const int d = i ? 2 : 1;
      ColorFormats_ScaleYUV420Planes(from->plane[i], p->plane[i], int(from->width / d), int(from->height / d),
                                     int(from->pitch[i]), int(p->width / d), int(p->height / d), int(p->pitch[i]));
    }
    made[k] = p;
    pictures[k] = p;
    larger = p;
  }
  uint8_t encodedMask = 0;
  // A layer that delivers nothing this time must not keep its type from the previous picture.
  memset(m_frameType, 0, sizeof m_frameType);
  // Runs from the bottom up, so the lower layers come first in the queue. m_current tells
  // OnLayerPacket whose packet it receives.
  for (uint32_t k = 0; k < m_active; ++k) {
    if (!m_layers[k] || !pictures[k]) continue;
    m_current = k;
    encodedMask = uint8_t(encodedMask | (1u << k));
    m_layers[k]->EncodeRTP(pictures[k], timeMs, this, force);
  }
  // Freed after the last encoder has run, since each layer reads its own scaled copy.
  for (tPicture*& p : made)
    if (p) ColorFormats_DestroyPicture(&p);
  bool key = false, referenced = false;
  // Bit 1 marks a key frame and bit 4 a frame nothing refers to. Types 4, 4 and 0 make the picture
  // droppable; a single 1 among them does not.
  for (uint8_t t : m_frameType) {
    key |= (t & 1) != 0;
    referenced |= t && !(t & 4);
  }
  const bool droppable = !referenced;
  if (force) {
    m_lastForced = timeMs;
    // Clock time for the caller's information; the interval check uses m_lastForced, which is in
    // the time of timeMs.
    m_params.lastKeyFrameTime = m_clock ? m_clock->GetElapsedMs() : 0;
  }
  // Without output the counter stays put, so the receiver does not take the skipped picture for a
  // lost one.
  if (m_queue.empty()) return true;
  tSvcPictureHead head;
  head.layerCount = uint8_t(m_active);
  head.layerMask = encodedMask;
  // The low three bits of the counter go on top: 9 gives 0x20, which tSVCDec reads back as 1. The
  // flag for the previous picture lets it go on when that picture was lost and droppable.
  head.flags = uint8_t((key ? kSvcKey : kSvcOther) | (droppable ? kSvcDroppable : 0) |
                       (m_previousDroppable ? kSvcPreviousDroppable : 0) | ((m_frameCounter & 7) << 5));
  head.codec = m_codec;
  head.description = key && (m_params.mask & kVEP_Size) && m_active && m_params.maxPayloadSize - 4 >= kSvcDescription;
  head.outWidth = uint16_t(m_params.width), head.outHeight = uint16_t(m_params.height);
  ++m_frameCounter;
  m_previousDroppable = droppable;
  // Set just while packing; at other times OnSvcPacket ignores what it gets.
  m_sink = sink;
  m_stamp = timeMs;
  SvcPack(head, m_queue, m_params.maxPayloadSize, this);
  m_sink = nullptr;
  m_queue.clear();
  return true;
}

// Numbers run on from picture to picture, which lets the receiver spot gaps. The descriptor is
// local, so the sink must not keep a pointer to it.
void tSVCEnc::OnSvcPacket(const uint8_t* data, uint32_t length, bool last) {
  if (!m_sink) return;
  RTP_PacketDesc d;
  memset(&d, 0, sizeof d);
  d.sequenceNumber = m_packetNumber++;
  d.mediaTimestamp = d.rtpTimestamp = m_stamp;
  d.arrivalTime = m_stamp;
  d.marker = last ? 1 : 0;
  d.payload = const_cast<uint8_t*>(data);
  d.payloadSize = length;
  m_sink->OnPacket(&d, 0);
}

// Copies the payload because it waits in m_queue until all layers are encoded. Running out of
// memory becomes -1 here, so the exception does not pass through the encoder that called.
int tSVCEnc::OnLayerPacket(RTP_PacketDesc* packet, uintptr_t) {
  if (!packet) return -1;
  try {
    tSvcLayerPacket p;
    p.head = uint8_t((m_current & kSvcLayerBits) | (packet->userData[kVideoPacketKeyFrame] ? kSvcSubKey : 0) |
                     (packet->marker ? kSvcSubMarker : 0));
    // The layer's own number, which tSVCDec compares with expectedSequence.
    p.sequence = packet->sequenceNumber;
    p.payload.assign(packet->payload, packet->payload + packet->payloadSize);
    m_queue.push_back(std::move(p));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  // Later packets overwrite the type, so the layer's last one counts.
  if (m_current < kSvcMaxLayers) m_frameType[m_current] = packet->userData[kVideoPacketFrameType];
  return 0;
}

bool tSVCEnc::GetStats(tVideoEncoderStats* out) {
  if (!out) return false;
  out->flags = 1;
  // Time of the last forced key frame; one that an encoder places by itself does not show here.
  out->lastKeyFrame = m_lastForced;
  out->encodeSeconds = 0;
  for (uint32_t i = 0; i < m_active; ++i) {
    tVideoEncoderStats s = {};
    if (m_layers[i] && m_layers[i]->GetStats(&s)) out->encodeSeconds += s.encodeSeconds;
  }
  return true;
}

bool tSVCEnc::GetCodecInfo(tVideoCodecInfo* out) {
  if (!out) return false;
  const tVideoCodecInfo* row = GetDefaultVideoCodecInfo(m_codec ? kVideoKindLayeredVP8 : kVideoKindLayeredH264);
  if (!row) return false;
  *out = *row;
  return true;
}

// Restarts the encoders and plans the layers again from the kept settings. m_frameCounter and
// m_packetNumber run on, so the receiver sees no jump in the numbering.
void tSVCEnc::Reset() {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_log, 3, "SVCEnc[%p]: Reset()", static_cast<void*>(this));
  for (uint32_t i = 0; i < m_max; ++i)
    if (m_layers[i]) m_layers[i]->Reset();
  m_keyNext = true;
  m_lastForced = 0;
  m_previousDroppable = false;
  tVideoEncoderParams again = m_params;
  // The plan starts again from the size asked for, not the top layer's.
  if (m_requestedWidth && m_requestedHeight) again.width = m_requestedWidth, again.height = m_requestedHeight;
  SetParams(&again);
}

void tSVCEnc::SetMotionHint(uint8_t motion) {
  for (uint32_t i = 0; i < m_active; ++i)
    if (m_layers[i]) m_layers[i]->SetMotionHint(motion);
}

void tSVCEnc::SetLayerContext(void* context) {
  for (uint32_t i = 0; i < m_active; ++i)
    if (m_layers[i]) m_layers[i]->SetLayerContext(context);
}

// Allows the full number of layers; how many are used is up to the plan in SetParams. False means
// a null object or no memory for the encoder itself.
bool SVCEnc_Create(tiVideoEncoder** object, uint32_t kind, tElapsedTimer* clock, tLog* log) {
  if (!object) return false;
  *object = new (std::nothrow) tSVCEnc(kind, clock, log, kSvcMaxLayers);
  return *object != nullptr;
}
