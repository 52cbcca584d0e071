/*
 * Drives the encoder stage of a video channel, which a process-wide factory creates when the
 * encoder is opened. Open must succeed before PrepareBeforeStart, after which ProcessEncoder runs
 * the encoding steps. The rate asked for is kept in m_bitrate apart from the one the stage runs
 * at, so remote limits can be worked out afresh from it. A dirty flag carries codec and limit
 * changes to the next encoding step. While the owner's rate search is enabled, it decides codec,
 * rate and FEC, and the settings here are cut down to match.
 */
#include "engine/media/core/channel/channel_video.h"

#include <stdarg.h>
#include <algorithm>
#include <stdio.h>
#include <strings.h>

#include "engine/base/log/engine_log.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"

namespace {

// Null until a factory is set, and Open fails until then. It is atomic because channels may be
// opened on other threads while it is replaced.
std::atomic<tChannelVideoStageFactory> g_stageFactory{nullptr};

// The codecs a new stage tries, in order.
const uint32_t kOpenOrder[] = {CT_VIDEO_N264, CT_VIDEO_H265, CT_VIDEO_ZSVC_H264, 0x40014, CT_VIDEO_N263,
                               CT_VIDEO_N263_RFC2190, 0x40001, CT_VIDEO_NMPEG4, CT_VIDEO_VP8, CT_VIDEO_ZSVC_VP8,
                               CT_VIDEO_H264_1, CT_VIDEO_H264_2, CT_VIDEO_H264_3};

}  // namespace

void ChannelVideo_SetStageFactory(tChannelVideoStageFactory factory) { g_stageFactory = factory; }

uint32_t ChannelVideo_ShownSizeRate(uint32_t width, uint32_t height, float framerate) {
  if (!width || !height) return 0;
  // A framerate of 0, below 0, above 120 or not a number becomes 30. The product is formed in
  // double, so large sizes can't overflow 32 bits. 1280x720 at 30 gives 921600 * 30 * 0.1 =
  // 2764800; 160x120 at 15 gives 28800 and is raised to 32000. The top is 999999999.
  const double fps = framerate > 0 && framerate <= 120 ? framerate : 30;
  const double rate = double(width) * height * fps * 0.1;
  return uint32_t(std::min(std::max(rate, 32000.0), 1e9 - 1));
}

namespace {
std::atomic<tChannelVideoReceiverFactory> g_receiverFactory{nullptr};
}

void ChannelVideo_SetReceiverFactory(tChannelVideoReceiverFactory factory) { g_receiverFactory = factory; }

tiChannelVideoReceiver* ChannelVideo_MakeReceiver(tLog* log, uint64_t channel, tRtpSession* session) {
  // The pointer is loaded once, so the test and the call see the same factory even if another
  // thread replaces it between them. Without a factory the result is null.
  tChannelVideoReceiverFactory f = g_receiverFactory.load();
  return f ? f(log, channel, session) : nullptr;
}

void tChannelVideoEncoder::Printf(int level, const char* format, ...) {
  if (!m_log || !m_log->IsEnabled(level)) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  // The text is formatted here and passed on through %s, so percent signs in it aren't read as a
  // format again. Anything beyond 1023 characters is cut off.
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  m_log->Print(level, "%s: %s", m_name, line);
}

bool tChannelVideoEncoder::Open(tRtpSession* session, uint64_t channel) {
  Printf(LOG_LEVEL_FULL, "Open()");
  // Opening again first deletes the previous stage, which this class owns.
  Close();
  tChannelVideoStageFactory factory = g_stageFactory.load();
  m_stage = factory ? factory(m_log, channel) : nullptr;
  if (!m_stage) {
    Printf(LOG_LEVEL_ERRORS, "Fail to create video encoder");
    return false;
  }
  // The listener holds the owner pointer and not this object, so the owner must outlive the stage.
  m_stage->SetParamsListener(
      [owner = m_owner](uint32_t mask) { owner->OnEncoderParamsChanged(mask); });
  if (!m_stage->SetOutput(session)) {
    Printf(LOG_LEVEL_ERRORS, "Can't set encoder params");
    Close();
    return false;
  }
  bool chosen = false;
  // The first type the stage accepts ends the loop. If it refuses them all, one last type is tried
  // without checking the answer, and Open still succeeds.
  for (uint32_t type : kOpenOrder) {
    m_dirty = true;
    if ((chosen = m_stage->SetCodecType(type))) break;
  }
  if (!chosen) m_stage->SetCodecType(CT_VIDEO_H264_4);
  tsVideoCodecParams p;
  p.mask = kCVP_BitRate;
  // The stage's own rate becomes the rate asked for until SetVideoEncoder brings another.
  if (m_stage->GetParams(&p)) m_bitrate = p.bitRate;
  else Printf(LOG_LEVEL_ERRORS, "Can't get encoder params");
  return true;
}

void tChannelVideoEncoder::Close() {
  delete m_stage;
  m_stage = nullptr;
}

bool tChannelVideoEncoder::PrepareBeforeStart(uint32_t maxPacket) {
  Printf(LOG_LEVEL_FULL, "PrepareBeforeStart()");
  if (!m_stage) {
    Printf(LOG_LEVEL_ERRORS, "video encoder is null");
    return false;
  }
  // Missing capture times are only worth a warning; sending goes on without them.
  if (!m_stage->StampCaptureTime()) Printf(LOG_LEVEL_WARNINGS, "Can't set encoder time stamps");
  tsVideoCodecParams p;
  p.mask = kCVP_MaxPacket | kCVP_Flags;
  p.maxPacket = maxPacket;
  // SetParams answers with the mask it applied, so anything other than the full mask counts as a
  // failure. The same test is used at each SetParams call.
  if (m_stage->SetParams(p) != p.mask) {
    Printf(LOG_LEVEL_ERRORS, "Can't set encoder params");
    return false;
  }
  m_layered = VideoCodecIsLayered(m_stage->GetCodecType());
  m_dirty = true;
  return true;
}

// Needs a stage; both callers check for one first. The stage's current FEC figures and m_layered
// enter the result, so they must be up to date before the call. Callers take 0 as no rate to
// apply.
uint32_t tChannelVideoEncoder::Limit(uint32_t payload) {
  uint8_t k = 0, m = 0, flag = 0;
  m_stage->GetFec(&k, &m, &flag);
  return VideoRemoteLimit(payload, VideoFecTotal(payload, k, m), m_owner->RemoteRequest(), m_layered,
                          m_owner->RemoteBitrateLimit());
}

void tChannelVideoEncoder::ProcessEncoder() {
  if (!m_stage) return;
  // The flag is cleared before the update, so a MarkDirty that arrives during it is kept for the
  // next step.
  if (m_dirty.exchange(false)) UpdateEncoderParams();
  m_stage->Encode();
}

void tChannelVideoEncoder::UpdateEncoderParams() {
  if (!m_stage) return;
  tsVideoCodecParams now;
  now.mask = kCVP_BitRate;
  if (!m_stage->GetParams(&now)) {
    Printf(LOG_LEVEL_ERRORS, "Can't get encoder params");
    return;
  }
  m_layered = VideoCodecIsLayered(m_stage->GetCodecType());
  // The layered flag is refreshed even with the rate search on, but the rate is then left to the
  // search.
  if (m_owner->ArsEnabled()) return;
  const uint32_t asked = m_bitrate.load();
  // The limit starts from the rate asked for, not from the one now running, so the rate can rise
  // again. With 1000000 asked and 400000 running, a Limit answer of 1000000 restores the full
  // rate; starting from 400000 would keep it low for good.
  const uint32_t rate = Limit(asked ? asked : now.bitRate);
  if (rate == 0 || rate == now.bitRate) return;
  Printf(LOG_LEVEL_FULL, "Bitrate=%u (%u)", rate, rate);
  tsVideoCodecParams set;
  set.mask = kCVP_BitRate;
  set.bitRate = rate;
  if (m_stage->SetParams(set) != set.mask) Printf(LOG_LEVEL_ERRORS, "Can't set encoder params");
}

int tChannelVideoEncoder::SetVideoEncoder(const tsSettings& in, uint32_t maxPacket, uint32_t* codecType,
                                          uint8_t* payloadType) {
  Printf(LOG_LEVEL_FULL, "SetVideoEncoder()");
  *codecType = 0;
  if (!m_stage) {
    Printf(LOG_LEVEL_ERRORS, "video encoder is null");
    return 1;
  }
  tsVideoCodecParams now;
  now.mask = kCVP_Flags | kCVP_FrameRate | kCVP_BitRate | kCVP_KeyInterval | kCVP_Size | kCVP_MaxPacket |
             kCVP_Quantiser | kCVP_VEQFactor | kCVP_VEQProfile;
  if (!m_stage->GetParams(&now)) {
    Printf(LOG_LEVEL_ERRORS, "Can't get encoder params");
    return 1;
  }
  const bool ars = m_owner->ArsEnabled();
  uint32_t type = m_stage->GetCodecType();
  bool setType = false;
  if (in.codecName) {
    const char* name = in.codecName;
    tsVideoCodecVariant variant{nullptr, 0};
    const bool replaced = VideoCodecVariant(name, in.params.veqProfile, in.params.flags, in.params.flagMask, &variant);
    if (replaced) {
      Printf(LOG_LEVEL_WARNINGS, "Encoder> Codec was changed by parameters: %s -> %s", name, variant.name);
      name = variant.name;
    }
    const uint32_t t = m_stage->CodecTypeByName(name);
    // Bits 16 to 23 of a type must be 4: 0x40014 passes, while 0x20014 would be refused. 0 means
    // the stage doesn't know the name.
    if (t == 0 || ((t >> 16) & 0xff) != 4) {
      Printf(LOG_LEVEL_ERRORS, "Invalid codec: %s (ct=%u)", name, t);
      return 1;
    }
    if (replaced) {
      // A replaced codec can't keep the payload type chosen for the old name, so the stage's own
      // is handed back if it fits RTP's 7 bits. Otherwise *payloadType stays as the caller set it.
      const uint8_t own = m_stage->PayloadType(t);
      if (own < 128) *payloadType = own;
      else Printf(LOG_LEVEL_ERRORS, "Encoder> Error: failed get PT for replaced CT=ox%X", t);
      const int rc = m_owner->SetArsProfile(variant.arsProfile);
      if (rc != 0) return rc;
    }
    *codecType = t;
    setType = t != type;
    type = t;
  }
  tsVideoCodecParams p = in.params;
  // Profile and packet size are dropped from the caller's mask here and come back below only if
  // they differ from what the stage has.
  p.mask &= kCVP_Flags | kCVP_FrameRate | kCVP_BitRate | kCVP_KeyInterval | kCVP_Size | kCVP_Quantiser |
            kCVP_VEQFactor;
  // Zero rates or sizes and a negative quantiser mean not given, and their bits are cleared so the
  // stage keeps its values.
  if (p.bitRate == 0) p.mask &= ~kCVP_BitRate;
  if (p.quantiser < 0) p.mask &= ~kCVP_Quantiser;
  if (p.frameRateNum == 0) p.mask &= ~kCVP_FrameRate;
  if (p.width == 0 || p.height == 0) p.mask &= ~kCVP_Size;
  // A k of 16 or more, or an m of 9 or more, leaves the stage's FEC alone; 0 is a real setting and
  // turns it off.
  bool setFec = in.fecK < 16 && in.fecM < 9;
  if (ars) {
    setType = setFec = false;
    p.mask &= kCVP_Flags | kCVP_Size | kCVP_VEQFactor | kCVP_VEQProfile;
  } else {
    // Scale and limit are also written by the rate search, so its last values are reset when it is
    // off.
    p.mask |= kCVP_Scale;
    p.scale = 0, p.limit = 0;
  }
  if ((in.params.mask & kCVP_VEQProfile) && in.params.veqProfile != now.veqProfile) {
    p.mask |= kCVP_VEQProfile;
    p.veqProfile = in.params.veqProfile;
  }
  if (maxPacket != now.maxPacket) {
    p.mask |= kCVP_MaxPacket;
    p.maxPacket = maxPacket;
  }
  // Codec, layered flag and FEC are set before the bitrate, because Limit below depends on all
  // three.
  if (setType && !m_stage->SetCodecType(type)) {
    Printf(LOG_LEVEL_ERRORS, "Can't set encoder params");
    return 1;
  }
  if (setType) m_layered = VideoCodecIsLayered(type);
  if (setFec && !m_stage->SetFec(in.fecK, in.fecM, in.fecFlag)) {
    Printf(LOG_LEVEL_ERRORS, "Can't set encoder params");
    return 1;
  }
  // A new codec keeps the rate asked for.
  if (setType && !(p.mask & kCVP_BitRate) && m_bitrate) {
    p.mask |= kCVP_BitRate;
    p.bitRate = m_bitrate;
  }
  if (p.mask & kCVP_BitRate) {
    // The full rate is stored before it is limited. For 2000000 asked and a limit of 1500000,
    // m_bitrate keeps 2000000 and the stage gets 1500000.
    m_bitrate = p.bitRate;
    const uint32_t limited = Limit(p.bitRate);
    if (limited && limited < p.bitRate) {
      Printf(LOG_LEVEL_WARNINGS, "Limit video encoder bitrate by remote request %u -> %u", p.bitRate, limited);
      p.bitRate = limited;
    }
  }
  if (p.mask && m_stage->SetParams(p) != p.mask) {
    Printf(LOG_LEVEL_ERRORS, "Can't set encoder params");
    return 1;
  }
  if (p.mask & kCVP_Size) m_width = p.width, m_height = p.height;
  else if (!p.mask && !setType && !setFec) m_width = m_height = 0;
  return 0;
}

bool tChannelVideoEncoder::GetEncoder(tsVideoCodecParams* params, const char** name, uint32_t* codecType,
                                      uint8_t* fecK, uint8_t* fecM, uint8_t* fecFlag) {
  if (!m_stage) return false;
  params->mask = kCVP_Flags | kCVP_FrameRate | kCVP_BitRate | kCVP_KeyInterval | kCVP_Size | kCVP_MaxPacket |
                 kCVP_Quantiser | kCVP_VEQFactor | kCVP_VEQProfile;
  // All flag bits are asked for, and the mask the caller passed in is overwritten.
  params->flagMask = 0xffffffff;
  if (!m_stage->GetParams(params)) return false;
  *codecType = m_stage->GetCodecType();
  *name = m_stage->CodecName(*codecType);
  m_stage->GetFec(fecK, fecM, fecFlag);
  return true;
}
