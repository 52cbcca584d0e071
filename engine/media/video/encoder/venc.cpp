/*
 * Paces captured pictures, encodes them and queues the result as numbered RTP packets, with
 * optional FEC. OnFrame stores a picture and sets m_frameEvent; Encode fetches the last one, moves
 * the stream clock on and runs the codec, which hands its packets to OnPacket. m_lockA covers a
 * whole encode, m_lockB the parameters and the clock, m_keyLock the key frame record, and where
 * they nest they are taken in that order. SetParams, Reset and OnCPULoadLimits raise m_busy first,
 * so that Encode gives way to them. Codec type 0 means no codec, and pictures are then dropped.
 */
#include "engine/media/video/encoder/venc.h"

#include <cstdlib>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <new>

#include "engine/base/files/trace_file.h"
#include "engine/base/log/engine_log.h"
#include "engine/base/system/elapsed_timer.h"
#include "engine/media/audio/load/cpu_load_control.h"
#include "engine/media/core/hx_image.h"
#include "engine/media/rtp/fec/fec_encoder.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/rtp/session/rtp_session.h"
#include "engine/media/rtp/stats/stat_meter.h"
#include "engine/media/core/log_call_scope.h"
#include "engine/media/video/source/frame_source.h"

namespace {

constexpr uint32_t kMaxCaptureLagMs = 1000;

// Unlocks at the end of the scope, so early returns are covered and nested locks are given back in
// reverse order.
struct tLockHold {
  explicit tLockHold(tCriticalSection& l) : lock(l) { lock.Lock(); }
  ~tLockHold() { lock.Unlock(); }
  tCriticalSection& lock;
};

struct tLoadNotification {
  uint32_t size, kind;
  uint64_t zero;
  uint32_t changed, profile;
  float fps;
  uint32_t width, height, tail;
};
// The record leaves as a plain pointer with its size, so its layout is a contract: 4 + 4 + 8 and
// six fields of 4 make 40 with no padding.
static_assert(sizeof(tLoadNotification) == 40, "the load-control record is 40 bytes");

// Pitches count too: a picture of the same size with other line strides must still be announced to
// the codec as a new source format.
bool SameFormat(const tPictureFormat& a, const tPictureFormat& b) {
  return a.format == b.format && a.width == b.width && a.height == b.height && a.pitch[0] == b.pitch[0] &&
         a.pitch[1] == b.pitch[1] && a.pitch[2] == b.pitch[2];
}

// Tells which codec types obey the scale and limit settings. The mask ignores bits 8 to 15 and 24
// to 31, so 0x40104 passes like 0x40004, while 0x40014 differs in a kept bit and has to be named
// separately.
bool HasBudget(uint32_t type) {
  return (type & 0xFF00FF) == 0x40004 || type == CT_VIDEO_VP8 || type == CT_VIDEO_ZSVC_H264 ||
         type == CT_VIDEO_ZSVC_VP8 || type == 0x40014;
}

}  // namespace

int tRtpSessionVideoOutput::QueuePacket(RTP_PacketDesc* packet) { return m_session->QueuePacket(packet); }
bool tRtpSessionVideoOutput::PrepareBeforeFec(RTP_PacketDesc* packet) { return m_session->PrepareBeforeFEC(packet); }

tVEnc::tVEnc(tElapsedTimer* clock, tLog* log, tiVideoFecPreparation* fec, tStatMeter* stats,
             tiVideoEncoderOwner* owner, tPictureQueue* pool)
    : m_clock(clock),
      m_log(log),
      m_fecPrep(fec),
      m_stats(stats),
      m_owner(owner),
      m_pool(pool),
      m_codecs(CreateVideoCodecManager()),
      m_frameEvent(Event_Create(0, 0)),
      m_latest(pool) {
  m_latest.SetFormatCallback(&tVEnc::ChooseI420);
  // Paces at 30 frames per second until SetParams or a load limit sets another rate.
  m_pacer.SetRate(30);
}

// The codec goes before the manager that created it. The FEC encoder is released under its own
// lock, the same one that OnPacket and SetFecType use.
tVEnc::~tVEnc() {
  if (m_codec) m_codec->Destroy();
  m_codec = nullptr;
  if (m_codecs) m_codecs->Destroy();
  {
    tLockHold hold(m_fecLock);
    if (m_fec) m_fec->Release();
    m_fec = nullptr;
    m_fecType = {0, 0, 0};
  }
  if (m_trace) TraceFile_Close(&m_trace, false);
  m_latest.ReleaseSink();
  if (m_frameEvent) Event_Destroy(m_frameEvent);
}

tVEnc* CreateVideoEncoder(tElapsedTimer* clock, tLog* log, tiVideoFecPreparation* fec, tStatMeter* stats,
                          tiVideoEncoderOwner* owner, tPictureQueue* pool) {
  // A failed allocation gives null instead of an exception, so the caller has to check.
  return new (std::nothrow) tVEnc(clock, log, fec, stats, owner, pool);
}

int32_t tVEnc::Release() {
  // fetch_sub returns the count before the call, so one less is what remains; the thread that
  // reaches 0 deletes the object, and only the local n may be used after that.
  const int32_t n = m_refs.fetch_sub(1) - 1;
  if (n == 0) delete this;
  return n;
}

void tVEnc::Log(int level, const char* format, ...) {
  if (!m_log || !m_log->IsEnabled(level)) return;
  va_list a;
  va_start(a, format);
  m_log->VPrint(level, format, a);
  va_end(a);
}

// Applies the groups named in the mask and returns the mask with the bits of refused groups
// cleared. The codec type comes first, so one call can choose a codec and configure it.
uint32_t tVEnc::SetParams(const tVEncParams* p) {
  if (!p) return 0;
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_log, 3, "VEnc[%p]: SetParams(mask=%X)", static_cast<void*>(this), p->mask);
  const uint32_t mask = p->mask;
  uint32_t result = mask;
  // Raised before waiting for m_lockA: Encode holds that lock through a whole encode and could
  // otherwise take it again at once, keeping this call waiting.
  m_busy.fetch_add(1);
  m_lockA.Lock();
  bool typeChanged = false;
  if (mask & kVEnc_CodecType) {
    tLockHold b(m_lockB);
    const uint32_t previous = m_codecType;
    if (!SetCodecType(p->codecType)) {
      result &= ~kVEnc_CodecType;
    } else if (p->codecType != previous) {
      // Limits found for the previous codec do not carry over; the load control and the caller
      // have to set them again for the new one.
      m_limitProfile = m_limitSize = 0;
      m_scale = m_limit = 0;
      typeChanged = true;
    }
  }
  if (mask & kVEnc_EncoderParams) {
    tVideoEncoderParams c = p->encoder;
    bool rateFailed = false;
    {
      tLockHold b(m_lockB);
      Log(3, "try set codec params (CodecParams.mask=%X)", c.mask);
      // The frame rate never goes to the codec from here. It sets the pacer below and reaches the
      // codec through UpdateFrameRate, which also weighs the load limit and the measured rate.
      c.mask &= ~kVEP_FrameRate;
      if (!m_codec) {
        Log(1, "codec doesn't exist");
        result &= ~kVEnc_EncoderParams;
      } else {
        bool resize = typeChanged;
        if (c.mask & kVEP_SourceFormat) {
          m_source = c.sourceFormat;
          Log(3, "src=(%u; %u)", m_source.width, m_source.height);
          resize = true;
        }
        if ((c.mask & kVEP_Size) && (c.width != m_dstWidth || c.height != m_dstHeight)) {
          // The size is fitted to what the codec can take. A zero width or height is stored as it
          // is and makes ComputeEncodeSize follow the source instead.
          uint32_t w = c.width, h = c.height;
          if (c.width && c.height) FitFrameSizeToCodec(m_codecType, c.width, c.height, &w, &h);
          m_dstWidth = w, m_dstHeight = h;
          Log(3, "dst=(%u; %u)", w, h);
          resize = true;
        }
        if ((c.mask & kVEP_ScaleLimit) && (c.scale != m_scale || c.limit != m_limit)) {
          m_scale = c.scale, m_limit = c.limit;
          Log(3, "scale=%u; limit=%u", m_scale, m_limit);
          resize = true;
        }
        if ((c.mask & kVEP_VEQProfile) && c.veqProfile != m_params.veqProfile) {
          // The requested profile is kept even when a load limit holds it back, so that
          // OnCPULoadLimits can return to it once the limit is lifted.
          m_params.veqProfile = m_requestedProfile = c.veqProfile;
          Log(3, "VEQProfile=%u", c.veqProfile);
          if (m_limitProfile && c.veqProfile > m_limitProfile) c.mask &= ~kVEP_VEQProfile;
        }
        if ((c.mask & kVEP_VEQFactor) && c.veqFactor != m_params.veqFactor) Log(3, "VEQFactor=%u", c.veqFactor);
        if (c.mask & kVEP_PayloadSize) {
          // Zero stands for the default, and larger requests are cut: 0 and 1500 both become 1374,
          // while 1200 stays.
          if (c.maxPayloadSize == 0 || c.maxPayloadSize >= 1374) c.maxPayloadSize = 1374;
          m_maxPayload = c.maxPayloadSize;
        }
        // The codec takes a new key-frame interval as a request for a key
        // frame; the rate search repeats the same one with every decision.
        if ((c.mask & kVEP_KeyFrameInterval) && (m_params.mask & kVEP_KeyFrameInterval) &&
            c.keyFrameInterval == m_params.keyFrameInterval)
          c.mask &= ~kVEP_KeyFrameInterval;
        // The caller's size is the wanted output, not yet the coded one. The bit comes back only
        // with the result of ComputeEncodeSize, after the pixel budgets have been applied.
        c.mask &= ~kVEP_Size;
        if (resize) {
          uint32_t w = 0, h = 0;
          if (ComputeEncodeSize(m_source, &w, &h)) c.mask |= kVEP_Size, c.width = w, c.height = h;
        }
        // The load control may rewrite these flags before the codec sees them, but only when the
        // caller touches one of the bits in 0x1C00.
        if (m_loadControl && m_loadClient && (c.flagMask & 0x1C00))
          m_loadControl->AdjustEncoderParams(m_loadClient, c.flagMask, c.flags);
        if (m_codec->SetParams(&c)) {
          RefreshEncoderParams();
        } else {
          Log(1, "VEnc[%p]: fail to set encoder params, mask=0x%x", static_cast<void*>(this), c.mask);
          result &= ~kVEnc_EncoderParams;
        }
      }
      // Reads the caller's record again, because the frame rate bit was removed from the copy. A
      // zero denominator is ignored, which keeps the division below valid.
      const tVideoEncoderParams& in = p->encoder;
      if ((in.mask & kVEP_FrameRate) && in.frameRateDen &&
          (in.frameRateNum != m_rateNum || in.frameRateDen != m_rateDen)) {
        m_rateNum = in.frameRateNum, m_rateDen = in.frameRateDen;
        float rate = float(m_rateNum) / float(m_rateDen);
        if (m_limitFps > 0 && rate >= m_limitFps) rate = m_limitFps;
        if (rate != m_pacer.GetRate()) {
          m_pacer.SetRate(rate);
          Log(3, "fps=%g (%u / %u)", double(rate), m_rateNum, m_rateDen);
          // A failed update is only logged after the lock is released; the returned mask does not
          // show it.
          rateFailed = !UpdateFrameRate();
        }
      }
    }
    if (rateFailed) Log(1, "VEnc[%p]: CheckParamsChanged: Update frame rate failed", static_cast<void*>(this));
  }
  if (mask & kVEnc_SourceId) {
    tLockHold b(m_lockB);
    m_sourceId = p->sourceId;
    Log(3, "source id=%lu", (unsigned long)m_sourceId);
  }
  if (mask & kVEnc_InputPin) {
    tLockHold b(m_lockB);
    Log(3, "input pin=%p (%p)", static_cast<void*>(p->output), static_cast<void*>(m_output));
    m_output = p->output;
    m_hook = p->hook;
  }
  if (mask & kVEnc_Ntp) {
    tLockHold b(m_lockB);
    m_ntp = p->ntp != 0;
    Log(3, "ntp=%d", int(m_ntp));
  }
  m_lockA.Unlock();
  m_busy.fetch_sub(1);
  // Done after m_lockA is released: SetFecType needs only m_fecLock, so it does not have to wait
  // for a whole encode.
  if ((mask & kVEnc_Fec) && !SetFecType(p->fec)) result &= ~kVEnc_Fec;
  // Codec info can only be read, so its bit is never reported as set.
  result &= ~kVEnc_CodecInfo;
  Log(3, "finish to set params (mask=%X)", result);
  return result;
}

// Replaces the codec object; type 0 just removes it. The caller holds m_lockA and m_lockB, so no
// encode can be using the old object. If creation fails, the old codec is already gone and the
// type is left at 0.
bool tVEnc::SetCodecType(uint32_t type) {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_log, 3, "VEnc[%p]: SetCodecType(%x=%s)", static_cast<void*>(this), type, VideoCodec_TypeName(type));
  if (m_info.codecType == type && (type == 0 || m_codec)) {
    Log(2, "this codec is already set");
    return true;
  }
  if (m_codec) {
    // Cleared before the object is destroyed: RequestIntra and OnFIR look at this flag under
    // m_keyLock alone and never touch m_codec.
    m_haveCodec = false;
    m_codec->Destroy();
    m_codec = nullptr;
    memset(&m_info, 0, sizeof m_info);
    Log(2, "previous codec is deleted");
  }
  if (type == 0) {
    m_codecType = 0;
    Log(2, "codec type changed");
    return true;
  }
  tiVideoEncoder* e = nullptr;
  if (!m_codecs->CreateEncoder(type, m_clock, m_log, &e) || !e) {
    Log(1, "codec creation failed");
    m_codecType = 0;
    return false;
  }
  m_codec = e;
  m_haveCodec = true;
  Log(2, "encoder created: %p", static_cast<void*>(e));
  if (!e->GetCodecInfo(&m_info)) {
    memset(&m_info, 0, sizeof m_info);
    Log(2, "can't get codec info");
  }
  // The wanted size was fitted to the previous codec and is fitted again for the rules of this
  // one.
  if (m_dstWidth && m_dstHeight) FitFrameSizeToCodec(type, m_dstWidth, m_dstHeight, &m_dstWidth, &m_dstHeight);
  // The new object learns the picture format from the next picture.
  m_source.format = kPictureNoFormat;
  RefreshEncoderParams();
  m_codecType = type;
  Log(2, "codec type changed");
  return true;
}

// Chooses the size to encode at: the wanted size, else the given source, else the last coded size,
// else the stored source. It then shrinks the picture to the pixel budget with its proportions
// kept. Returns false only when no size is known yet.
bool tVEnc::ComputeEncodeSize(const tPictureFormat& source, uint32_t* width, uint32_t* height) {
  uint32_t w = 0, h = 0;
  if (m_dstWidth && m_dstHeight) {
    w = m_dstWidth, h = m_dstHeight;
  } else if (source.width && source.height) {
    w = source.width, h = source.height;
  } else if (m_params.codedWidth && m_params.codedHeight) {
    w = m_params.codedWidth, h = m_params.codedHeight;
  } else {
    w = m_source.width, h = m_source.height;
  }
  if (!w || !h) return false;
  uint64_t budget = 0;
  if (HasBudget(m_codecType)) {
    // Budgets are pixel counts and 0 means none; the smallest one that is set wins. A scale of 50
    // on 1280x720 allows 460800 pixels, and a limit of 300000 would lower that to 300000.
    budget = m_scale ? uint64_t(m_scale) * w * h / 100 : 0;
    if (m_limit) budget = budget ? (budget < m_limit ? budget : m_limit) : m_limit;
  }
  if (m_limitSize) budget = budget ? (budget < m_limitSize ? budget : m_limitSize) : m_limitSize;
  *width = w, *height = h;
  if (!budget || uint64_t(w) * h <= budget) return true;
  // The area shrinks by the budget ratio, so each side shrinks by its square root. For 1280x720
  // and 460800 pixels r is about 0.707: the height 509 is rounded down to 508, the width 903 to
  // 902. Rounding down keeps the product, 458216, inside the budget.
  const double r = sqrt(double(budget) / (double(w) * double(h)));
  uint32_t nw, nh;
  if (w > h) {
    nh = uint32_t(floor(r * h)) & ~3u;
    nw = uint32_t(uint64_t(w) * nh / h) & ~1u;
  } else {
    nw = uint32_t(floor(r * w)) & ~3u;
    nh = uint32_t(uint64_t(h) * nw / w) & ~1u;
  }
  // A result under 32 on either side is dropped, and the full size is used even though it exceeds
  // the budget.
  if (nw >= 32 && nh >= 32) *width = nw, *height = nh;
  return true;
}

// Rereads the codec's real settings into m_params, since it may have changed what it was given.
// Called after each successful SetParams on the codec; GetParams, UpdateFrameRate and the trace
// rely on this copy.
void tVEnc::RefreshEncoderParams() {
  memset(&m_params, 0, sizeof m_params);
  if (!m_codec) return;
  m_params.mask = 0xFFFFFFFF;
  m_params.flagMask = 0xFFFFFFFF;
  if (!m_codec->GetParams(&m_params)) Log(1, "VEnc[%p]: fail to get encoder params", static_cast<void*>(this));
  if (m_params.mask & kVEP_Size) {
    // The codec reports the size it encodes at. That moves to the coded fields, and width and
    // height then hold the wanted size, or the source size when none was asked for.
    m_params.mask |= kVEP_CodedSize;
    m_params.codedWidth = m_params.width, m_params.codedHeight = m_params.height;
    m_params.width = m_dstWidth ? m_dstWidth : m_source.width;
    m_params.height = m_dstHeight ? m_dstHeight : m_source.height;
  }
  if ((!m_params.codedWidth || !m_params.codedHeight) && m_source.width) {
    m_params.mask |= kVEP_CodedSize;
    m_params.codedWidth = m_source.width, m_params.codedHeight = m_source.height;
  }
  if (m_stats) {
    const uint32_t pair[2] = {m_params.codedWidth, m_params.codedHeight};
    m_stats->SetCodecInfo(pair);
  }
  if (m_loadControl && m_loadClient) {
    uint32_t restricted = 0;
    if (m_loadControl->GetEncoderRestrictions(m_loadClient, 0x1C00, &restricted)) {
      // Takes over the load control's view of these flags, but only for bits that the codec itself
      // reports as valid.
      const uint32_t bits = 0x1C00 & m_params.flagMask;
      m_params.flags = (m_params.flags & ~bits) | (restricted & bits);
    }
  }
}

// Gives the codec the lowest of the requested rate, the load limit and, from the sixth picture
// received, the measured rate. A codec that expects more pictures than arrive would plan its bits
// for the wrong rate. The caller holds m_lockB.
bool tVEnc::UpdateFrameRate() {
  if (!m_codec) return false;
  // Noted even when nothing changes, because Encode counts its 501 ms until the next check from
  // here.
  m_lastRateUpdate = uint32_t(m_frameTime);
  if (!m_rateNum || !m_rateDen) return true;
  uint32_t target = m_rateNum;
  if (m_limitFps > 0 && double(target) > double(m_limitFps) * m_rateDen)
    target = uint32_t(floor(double(m_limitFps) * m_rateDen));
  if (m_received.load() >= 6) {
    const uint32_t measured = uint32_t(floor(double(m_pacer.GetMeasuredRate()) * m_rateDen));
    if (measured < target) target = measured;
  }
  if (m_params.frameRateDen == m_rateDen) {
    // Counts the drop in tenths of a frame per second and ignores less than one frame, so that
    // small swings do not reconfigure the codec. From 25000 / 1000 to 24500 gives 5, and 14 is
    // below 19, so nothing is sent; to 24000 gives 10, and 19 is not below 19, so it is.
    const uint32_t drop = (m_params.frameRateNum - target) * 10u / m_rateDen;
    if (drop + 9u < 19u) return true;
  }
  Log(2, "VEnc[%p]: UpdateFrameRate: encoder=%d/%d", static_cast<void*>(this), int(target), int(m_rateDen));
  tVideoEncoderParams r = {};
  r.mask = kVEP_FrameRate;
  r.frameRateNum = target, r.frameRateDen = m_rateDen;
  if (!m_codec->SetParams(&r)) {
    Log(1, "VEnc[%p]: fail to set encoder params, mask=0x%x", static_cast<void*>(this), r.mask);
    return false;
  }
  RefreshEncoderParams();
  return true;
}

// Entry for captured pictures. It holds m_lockB only for short steps and never m_lockA, so a
// running encode does not hold up the capture side.
void tVEnc::OnFrame(tFrameRef* frame) {
  if (!frame || !*frame) return;
  const uint32_t now = m_clock->GetElapsedMs();
  const tPicture* pic = (*frame)->GetPicture();
  {
    tLockHold b(m_lockB);
    m_inMeter.AddFrame(now);
    m_received.fetch_add(1);
    // The pacer judges by capture time, not arrival. A refused picture still counts in m_received
    // and the incoming meter, and goes into the statistics as dropped.
    if (!m_pacer.Check(pic->captureTime)) {
      if (m_stats) m_stats->AddBytesB(now, 1);
      return;
    }
  }
  if (m_stats) {
    m_stats->AddBytesA(now, 1);
    m_stats->OnIdle(now);
  }
  m_latest.SetSink(*frame);
  {
    tLockHold b(m_lockB);
    if (m_ntp) {
      uint64_t us = 0;
      Time_GetMicrosecond(&us);
      // The picture was captured that long before it came; a capture time
      // off this clock (ahead, or more than a second back) leaves the arrival.
      const uint32_t late = now - pic->captureTime;
      if (late <= kMaxCaptureLagMs && us > uint64_t(late) * 1000) us -= uint64_t(late) * 1000;
      // NTP counts from 1900, which is 2208988800 seconds before the Unix epoch, and keeps the
      // fraction in units of 2^-32 second: 500000 microseconds become 0x80000000.
      const uint64_t sec = us / 1000000 + 2208988800ull, frac = (us % 1000000) * (1ull << 32) / 1000000;
      m_ntpTime = (sec << 32) | frac;
    } else {
      m_ntpTime = 0;
    }
    // The first picture starts the stream clock from its own timestamp. It is also entered as the
    // last key frame, at the number the next packet will get, so that later requests have
    // something to compare with.
    if (m_firstPicture) {
      m_firstPicture = false;
      m_prevTs90 = pic->timestamp, m_prevTsMs = pic->captureTime;
      m_rtpTs = pic->timestamp;
      m_frameTime = m_rtpTs / 90;
      tLockHold k(m_keyLock);
      m_lastKey.rtpTs = pic->timestamp;
      m_lastKey.frameTime = pic->captureTime;
      m_lastKey.clock = now;
      m_lastKey.firstPacket = m_packetCounter + 1;
    }
  }
  Event_Set(m_frameEvent);
}

// Swaps a picture that others still hold for a private copy when hook callbacks are present, so
// the callbacks work on pixels nobody else shares. If the pool or the copy fails, the shared
// picture stays in use.
void tVEnc::PrepareFrame(tFrameRef* frame) {
  if (!m_codec || !m_pool || !m_hook || !m_hook->HasCallbacks() || (*frame)->GetRefCount() < 2) return;
  const tPicture* p = (*frame)->GetPicture();
  tFrameRef copy;
  if (m_pool->Obtain(p->format, p->width, p->height, p->captureTime, p->timestamp, &copy) &&
      ColorFormats_CopyPicture(copy->GetPicture(), p))
    *frame = copy;
}

// Runs one round: waits until no setter is pending, takes the last picture, encodes it and now and
// then logs the rates. m_lockA is held throughout; m_lockB is released before the codec runs, so
// OnFrame can go on storing pictures.
void tVEnc::Encode() {
  while (m_busy.load() > 0) usleep(1000);
  tLockHold a(m_lockA);
  tFrameRef frame;
  const bool have = m_latest.PushLastFrame(&frame) && frame;
  if (have) {
    PrepareFrame(&frame);
    tPicture* pic = frame->GetPicture();
    const tPictureFormat format = *pic;
    bool encode = true;
    {
      tLockHold b(m_lockB);
      // A changed source must reach the codec before its first picture does. m_source is updated
      // only on success, so after a failure this picture is skipped and the next one tries again.
      if (!SameFormat(format, m_source)) {
        if (!m_codec) {
          encode = false;
        } else {
          tVideoEncoderParams c = {};
          c.mask = kVEP_SourceFormat;
          c.sourceFormat = format;
          uint32_t w = 0, h = 0;
          if (ComputeEncodeSize(format, &w, &h)) c.mask |= kVEP_Size, c.width = w, c.height = h;
          if (m_codec->SetParams(&c)) {
            m_source = format;
            RefreshEncoderParams();
            // The owner is called with m_lockA and m_lockB held, so it must not wait here for
            // another thread that needs either of them.
            if (m_owner) m_owner->OnEncoderParamsChanged(c.mask);
          } else {
            Log(1, "VEnc[%p]: fail to set encoder params, mask=0x%x", static_cast<void*>(this), c.mask);
            encode = false;
          }
        }
      } else if (!m_codec) {
        encode = false;
      }
    }
    if (encode) {
      const uint32_t start = m_clock->GetElapsedMs();
      const uint32_t profile = m_params.veqProfile;
      m_frameBytes = 0;
      bool force = false;
      {
        tLockHold b(m_lockB);
        if (m_frameTime >= uint64_t(m_lastRateUpdate) + 501) UpdateFrameRate();
        // Timestamps run at 90 kHz and capture times in milliseconds. The signed 32-bit
        // differences stay right when the counters wrap.
        int32_t dTS = int32_t(pic->timestamp - m_prevTs90);
        const int32_t dTC = int32_t(pic->captureTime - m_prevTsMs);
        m_prevTs90 = pic->timestamp, m_prevTsMs = pic->captureTime;
        // Steps that disagree by more than 500 ms mean one clock jumped, and the capture step is
        // used if it is plausible. With dTS = 90000 (1000 ms) and dTC = 33 the gap is 967, so dTS
        // becomes 2970. If the capture step is negative or over 10 seconds, the stream moves on by
        // 90 ticks, or 1 ms.
        if (dTS < 0 || std::llabs(int64_t(dTS) / 90 - dTC) > 500) {
          Log(3, "VEnc[%p]: big clock difference (dTS=%d; dTC=%d)", static_cast<void*>(this), dTS, dTC);
          // A new source's capture clock can stand anywhere: the stream's
          // time still moves forward.
          dTS = dTC >= 0 && dTC <= 10000 ? dTC * 90 : 90;
        }
        // Two pictures must not share a timestamp, or a receiver would take them for one frame.
        // The first picture has a step of 0 by design, since OnFrame stored its own times as the
        // previous ones.
        if (dTS == 0 && m_received.load() >= 2) {
          dTS = 90;
          Log(3, "VEnc[%p]: null frame delta, override TS", static_cast<void*>(this));
        }
        m_rtpTs += int64_t(dTS);
        m_frameTime = m_rtpTs / 90;
        tLockHold k(m_keyLock);
        // A pending request waits until 1000 ms after the last key frame, so a burst of requests
        // cannot fill the stream with key frames. It stays pending until then.
        if (m_intraPending && m_frameTime >= uint64_t(m_lastKey.frameTime) + 1000) {
          m_intraPending = false;
          Log(3, "VEnc[%p]: intra-encoding (frame=%lu)", static_cast<void*>(this), (unsigned long)m_frameTime);
          force = true;
        }
      }
      // The hook runs before the encoder and gets the stream's own time, so its records match the
      // packets that follow.
      if (m_hook) {
        _HX_tVideoDataHookParams record = {};
        record.kind = 3;
        if (ColorFormats_PictureToHXImage(pic, &record.image)) {
          record.image.timeMs = uint32_t(m_frameTime);
          record.image.timestamp = uint32_t(m_rtpTs);
          record.value = m_rtpTs;
          m_hook->DeliverFrame(reinterpret_cast<tFrameRecordHead*>(&record));
        }
      }
      // Makes OnPacket note the number of this frame's first packet. It must be cleared before the
      // codec runs, because the test after the call tells whether the frame gave any output.
      m_frameHasPackets = false;
      const uint32_t identity = m_lastKey.identity;
      m_codec->EncodeRTP(pic, uint32_t(m_frameTime), this, force);
      m_outMeter.AddFrame(m_clock->GetElapsedMs());
      char type = force ? 'x' : 'p';
      tVideoEncoderStats st = {};
      if (m_frameHasPackets && m_codec->GetStats(&st)) {
        if (m_loadControl && m_loadClient)
          m_loadControl->ReportEncodeTime(m_loadClient, m_codecType, m_params.codedWidth, m_params.codedHeight,
                                          int32_t(profile), st.encodeSeconds);
        if (st.flags & 1) {
          tLockHold b(m_lockB);
          tLockHold k(m_keyLock);
          // A new identity means the codec has produced another key frame, whether forced here or
          // scheduled by itself. Either one satisfies a pending request, and its first packet
          // number becomes the mark that OnFIR compares with.
          if (st.lastKeyFrame != m_lastKey.identity) {
            m_lastKey.identity = st.lastKeyFrame;
            m_lastKey.rtpTs = uint32_t(m_rtpTs);
            m_lastKey.frameTime = uint32_t(m_frameTime);
            m_lastKey.clock = m_clock->GetElapsedMs();
            m_lastKey.firstPacket = m_framePacket;
            if (m_intraPending) {
              m_intraPending = false;
              Log(3, "VEnc[%p]: intra needed reset (last intra=%lu; sn=%u)", static_cast<void*>(this),
                  (unsigned long)m_frameTime, m_framePacket);
            }
          }
        }
      }
      // The trace letter is 'i' for a new key frame, 'x' if one was forced but no new one was
      // reported, and 'p' otherwise.
      if (m_lastKey.identity != identity) type = 'i';
      if (m_trace && !m_traceFailed) WriteTrace(start, m_clock->GetElapsedMs() - start, *pic, type);
    }
  }
  const uint32_t now = m_clock->GetElapsedMs();
  if (m_logPeriod == 0) {
    // Zero means the period has not started, so a clock reading of 0 is stored as 1.
    m_logPeriod = now ? now : 1;
  } else if (now - m_logPeriod >= 5001) {
    m_logPeriod = now ? now : 1;
    float in = 0, out = 0;
    {
      // Needs the lock because OnFrame feeds this meter; the outgoing meter is used only in this
      // method, under m_lockA.
      tLockHold b(m_lockB);
      m_inMeter.GetFrameRate(now, &in);
    }
    m_outMeter.GetFrameRate(now, &out);
    Log(3, "VEnc[%p]: Incoming FPS=%.2f, Encoded FPS=%.2f", static_cast<void*>(this), double(in), double(out));
  }
}

// Receives each packet from the codec while Encode is inside EncodeRTP, so m_lockA is already
// held. It gives the packet its stream identity, queues it and passes it on to FEC.
int tVEnc::OnPacket(RTP_PacketDesc* packet, uintptr_t extra) {
  (void)extra;
  if (!m_output) return 0;
  // Counts in 32 bits, of which the packet carries the low 16. A null packet uses up a number too,
  // so receivers see it as a loss.
  ++m_packetCounter;
  if (!m_frameHasPackets) {
    m_framePacket = m_packetCounter;
    m_frameHasPackets = true;
  }
  if (!packet) {
    Log(1, "VEnc[%p]: null-packet, SN=%u", static_cast<void*>(this), m_packetCounter & 0xFFFF);
    return 0;
  }
  packet->codecType = m_codecType;
  if (m_sourceId) packet->source = reinterpret_cast<RTP_Handle>(uintptr_t(m_sourceId));
  packet->sequenceNumber = uint16_t(m_packetCounter);
  packet->hasNtpTime = m_ntp ? 1 : 0;
  packet->ntpTime = m_ntpTime.load(std::memory_order_relaxed);
  // The codec returns the millisecond time that came with the picture, which may belong to an
  // earlier one. The difference from the current frame is scaled to 90 kHz and added to the 64-bit
  // clock: a packet 40 ms old gets a timestamp 3600 ticks back.
  const int32_t late = int32_t(uint32_t(packet->mediaTimestamp) - uint32_t(m_frameTime));
  const uint64_t ts = m_rtpTs + uint64_t(int64_t(late) * 90);
  packet->mediaTimestamp = packet->rtpTimestamp = ts;
  packet->arrivalTime = m_clock->GetElapsedMs();
  m_frameBytes += packet->payloadSize;
  const int r = m_output->QueuePacket(packet);
  if (r != 0) {
    Log(1, "VEnc[%p]: push media packet (SN=%u) failed, err = %X", static_cast<void*>(this), packet->sequenceNumber,
        r);
  } else if (!m_firstPacketLogged) {
    m_firstPacketLogged = true;
    Log(2, "VEnc[%p]: first media packet (SN=%u) push in outgoing queue (TS=%lu)", static_cast<void*>(this),
        packet->sequenceNumber, (unsigned long)ts);
  }
  {
    // SetFecType can release the FEC encoder from another thread, hence the lock around its use.
    // The packet is pushed after numbering and stamping, so the FEC data covers the final values,
    // and it is pushed even if queuing failed.
    tLockHold f(m_fecLock);
    if (m_fec && m_fecPrep && m_fecPrep->PrepareBeforeFec(packet)) m_fec->PushPacket(packet, this, nullptr);
  }
  // The marker is set on the last packet of a frame, so a key frame is counted once and not per
  // packet.
  if (packet->marker && packet->userData[kVideoPacketKeyFrame] && m_stats) m_stats->CountA();
  return r;
}

// FEC packets do not advance m_packetCounter and keep the number the FEC encoder gave them, so
// media numbering has no gaps from them.
void tVEnc::OnFecPacket(RTP_PacketDesc* packet) {
  if (!packet || !m_output) return;
  packet->codecType = NRV_FEC;
  // The session picks the payload type by codec type; it refuses the FEC
  // encoder's "none" (128).
  packet->payloadType = 0;
  const int r = m_output->QueuePacket(packet);
  if (r != 0)
    Log(1, "VEnc[%p]: push FEC packet (SN=%u) failed, err = %X", static_cast<void*>(this), packet->sequenceNumber, r);
}

// Sets how many FEC packets protect how many media packets; 0 for either turns FEC off. Groups
// above 15 media or 8 FEC packets are refused and the current setting stays.
bool tVEnc::SetFecType(const tVEncFecType& type) {
  tLockHold f(m_fecLock);
  if (type.media == 0 || type.fec == 0) {
    if (m_fec) {
      m_fec->Release();
      m_fec = nullptr;
      m_fecType = {0, 0, 0};
      Log(2, "VEnc[%p]: set FEC type (%u+%u%s)", static_cast<void*>(this), 0u, 0u, "");
    }
    return true;
  }
  if (type.media > 15 || type.fec > 8) return false;
  // Repeating the current setting leaves the encoder alone, so a group it has begun is not
  // disturbed.
  if (m_fec && type.media == m_fecType.media && type.fec == m_fecType.fec &&
      (type.interleaved != 0) == (m_fecType.interleaved != 0))
    return true;
  if (!m_fec) m_fec = CreateFECEncoder();
  if (!m_fec) return false;
  const tFECParams params = {type.media, type.fec, uint8_t(type.interleaved ? 1 : 0)};
  if (!m_fec->SetParams(params)) return false;
  m_fecType = {type.media, type.fec, uint8_t(type.interleaved ? 1 : 0)};
  Log(2, "VEnc[%p]: set FEC type (%u+%u%s)", static_cast<void*>(this), uint32_t(type.media), uint32_t(type.fec),
      type.interleaved ? ",i" : "");
  return true;
}

// Fills the groups asked for and returns the mask of those that hold a value; codec info is left
// out while no codec is set.
uint32_t tVEnc::GetParams(tVEncParams* p) {
  if (!p) return 0;
  const uint32_t mask = p->mask;
  uint32_t result = 0;
  {
    tLockHold b(m_lockB);
    if (mask & kVEnc_CodecType) p->codecType = m_codecType, result |= kVEnc_CodecType;
    if (mask & kVEnc_SourceId) p->sourceId = m_sourceId, result |= kVEnc_SourceId;
    if (mask & kVEnc_InputPin) p->output = m_output, result |= kVEnc_InputPin;
    if (mask & kVEnc_Ntp) p->ntp = m_ntp, result |= kVEnc_Ntp;
    if ((mask & kVEnc_CodecInfo) && m_codecType) p->codecInfo = m_info, result |= kVEnc_CodecInfo;
    if (mask & kVEnc_EncoderParams) {
      // Saved first, since the memset wipes the caller's mask along with the rest of the record.
      const uint32_t wanted = p->encoder.mask;
      memset(&p->encoder, 0, sizeof p->encoder);
      uint32_t filled = 0;
      if (m_codec && (wanted & m_params.mask)) {
        p->encoder = m_params;
        filled = wanted & m_params.mask;
      }
      if (wanted & kVEP_FrameRate) {
        // Reports the rate that was requested, not the lower one UpdateFrameRate may have given
        // the codec.
        p->encoder.frameRateNum = m_rateNum, p->encoder.frameRateDen = m_rateDen;
        filled |= kVEP_FrameRate;
      }
      if (wanted & kVEP_KeyFrameInterval) {
        // Each write to m_lastKey holds both m_lockB and m_keyLock, so holding m_lockB is enough
        // to read it.
        p->encoder.lastKeyFrameTime = m_lastKey.clock;
        filled |= kVEP_KeyFrameInterval;
      }
      p->encoder.mask = filled;
      if (filled) result |= kVEnc_EncoderParams;
    }
  }
  if (mask & kVEnc_Fec) {
    tLockHold f(m_fecLock);
    p->fec = m_fecType;
    result |= kVEnc_Fec;
  }
  return result;
}

// Resets the codec and drops a pending key frame request. The stream clock and the packet counter
// run on, so receivers see no jump in timestamps or sequence numbers.
void tVEnc::Reset() {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_log, 3, "VEnc[%p]: Reset()", static_cast<void*>(this));
  m_busy.fetch_add(1);
  {
    tLockHold a(m_lockA);
    tLockHold b(m_lockB);
    if (m_codec) m_codec->Reset();
    tLockHold k(m_keyLock);
    m_intraPending = false;
  }
  m_busy.fetch_sub(1);
  if (m_stats) m_stats->CountB();
}

uint32_t tVEnc::GetTimestamp() {
  tLockHold b(m_lockB);
  return uint32_t(m_rtpTs);
}

// Only records the wish; Encode acts on it with a later picture. The caller holds m_keyLock.
void tVEnc::MarkIntraPending(uint32_t reason) {
  m_intraPending = true;
  Log(3, "VEnc[%p]: intra needed (%u), last intra {ts=%lu, sn=%u}", static_cast<void*>(this), reason,
      (unsigned long)m_lastKey.rtpTs, m_lastKey.firstPacket);
}

uint32_t tVEnc::RequestIntra(const tVEncIntraRequest& request) {
  tLockHold k(m_keyLock);
  if (request.kind != 1) return 7;
  // A forced request skips the age test here, though Encode still keeps key frames 1000 ms apart.
  // With the last one at 5000, a plain request at 5400 is dropped, while a forced one waits for
  // the first picture at 6000 or later. Both return 0.
  if (request.force) {
    if (m_haveCodec && !m_intraPending) MarkIntraPending(0);
    return 0;
  }
  if (!m_haveCodec) return 1;
  if (!m_intraPending && m_frameTime >= uint64_t(m_lastKey.frameTime) + 1000) MarkIntraPending(1);
  return 0;
}

void tVEnc::OnFIR(uint64_t, uint32_t reporterSsrc, const tVEncReceiverReport* report, uint32_t flags) {
  if (!report || !(flags & (kVEncReportFir | kVEncReportReset))) return;
  const uint16_t remote = (flags & kVEncReportFir) ? report->jb.fir_sn : report->jb.reset_sn;
  tLockHold k(m_keyLock);
  // Accepts a report only if its number lies after the first packet of the last key frame, as an
  // older one was answered by that frame. The signed 16-bit difference survives the wrap: 4
  // against 65530 gives 10. Beyond 32766 packets the sign says nothing any more, so the report is
  // accepted.
  const bool accept = m_packetCounter - m_lastKey.firstPacket > 32766 ||
                      int16_t(uint16_t(remote - uint16_t(m_lastKey.firstPacket))) > 0;
  if (!accept) return;
  Log(3, "VEnc[%p] accept FIR: reporter_ssrc=%u; fir_sn=%u; intra_sn=%u", static_cast<void*>(this), reporterSsrc,
      uint32_t(remote), m_lastKey.firstPacket);
  if (m_haveCodec && !m_intraPending) MarkIntraPending(0);
}

void tVEnc::SetCPULoadControl(tCPULoadEncoder* client, tCPULoadControl* controller) {
  // Both pointers change under one lock, so code holding m_lockB never sees a client paired with
  // the wrong controller. Neither is owned here.
  tLockHold b(m_lockB);
  m_loadClient = client;
  m_loadControl = controller;
}

// Applies limits from the load control; a null record gives zeros, which lift them. Changes to
// profile and size are gathered in c and sent to the codec in one call at the end.
void tVEnc::OnCPULoadLimits(uint32_t changed, const tCPULoadEncoder* limits) {
  m_busy.fetch_add(1);
  const float fps = limits ? float(limits->frameRateLimit) : 0;
  const uint32_t profile = limits ? limits->profileLimit : 0;
  const uint32_t size = limits ? uint32_t(limits->frameSizeLimit) : 0;
  // A flag that is both valid and set pins its parameter: 0x1000 the frame rate, 0x800 the profile
  // and 0x400 the size. The matching limit is then ignored.
  const auto held = [&](uint32_t bit) { return (m_params.flags & m_params.flagMask & bit) != 0; };
  tLoadNotification note = {40, 20, 0, 0, 0, 0, 0, 0, 0};
  tVideoEncoderParams c = {};
  if ((changed & 1) && !held(0x1000)) {
    tLockHold a(m_lockA);
    if (fps != m_limitFps) {
      m_limitFps = fps;
      Log(3, "VEnc[%p]: CPULC: limit fps=%g", static_cast<void*>(this), double(fps));
      float rate = m_rateDen ? float(m_rateNum) / float(m_rateDen) : 30;
      if (fps > 0 && fps < rate) rate = fps;
      if (rate != m_pacer.GetRate()) {
        tLockHold b(m_lockB);
        // Only the pacer changes at once; the codec learns the new rate from the periodic
        // UpdateFrameRate in Encode.
        m_pacer.SetRate(rate);
        Log(3, "VEnc[%p]: CPULC: fps=%g", static_cast<void*>(this), double(rate));
      }
      note.changed |= 1;
      note.fps = fps;
    }
  }
  if ((changed & 2) && !held(0x800)) {
    tLockHold b(m_lockB);
    if (profile != m_limitProfile) {
      m_limitProfile = profile;
      // The lower of limit and request applies: a request of 3 under a limit of 2 gives 2, and a
      // limit of 0 gives 3 again.
      const uint32_t effective = profile && profile < m_requestedProfile ? profile : m_requestedProfile;
      if (effective != m_params.veqProfile) {
        c.mask |= kVEP_VEQProfile;
        c.veqProfile = effective;
        note.changed |= 2;
        note.profile = effective;
        Log(3, "VEnc[%p]: CPULC: limit profile=%u", static_cast<void*>(this), effective);
      }
    }
  }
  if ((changed & 4) && !held(0x400)) {
    tLockHold b(m_lockB);
    if (size != m_limitSize) {
      m_limitSize = size;
      tPictureFormat source = m_source;
      uint32_t w = 0, h = 0;
      if (ComputeEncodeSize(source, &w, &h)) {
        c.mask |= kVEP_Size;
        c.width = w, c.height = h;
        note.changed |= 4;
        note.width = w, note.height = h;
        Log(3, "VEnc[%p]: CPULC: limit size=%u (%u; %u)", static_cast<void*>(this), size, w, h);
      }
    }
  }
  if (c.mask) {
    // The blocks above have released their locks, so both can be taken here in the usual order,
    // m_lockA first.
    tLockHold a(m_lockA);
    tLockHold b(m_lockB);
    if (m_loadControl && m_loadClient && (c.flagMask & 0x1C00))
      m_loadControl->AdjustEncoderParams(m_loadClient, c.flagMask, c.flags);
    if (m_codec && m_codec->SetParams(&c))
      RefreshEncoderParams();
    else
      Log(1, "VEnc[%p]: fail to set encoder params, mask=0x%x", static_cast<void*>(this), c.mask);
  }
  // Posted with no lock held, so the owner may take its own locks. The record is on the stack and
  // is gone once this method returns.
  if (note.changed && m_owner) m_owner->PostNotification(&note, sizeof note);
  m_busy.fetch_sub(1);
}

// Starts the trace, or closes it when the manager or path is missing. An open trace has to be
// closed before another can start.
bool tVEnc::OpenTrace(tTraceFileManager* manager, const char* path) {
  tLockHold a(m_lockA);
  if (!manager || !path || !*path) {
    if (m_trace) TraceFile_Close(&m_trace, false);
    m_trace = nullptr;
    m_traceFailed = false;
    return true;
  }
  if (m_trace) return false;
  if (!TraceFile_Open(&m_trace, manager, path) || !m_trace) {
    m_trace = nullptr;
    return false;
  }
  static const char kHeader[] = "T;dT;CT;VEQP;Sf;Sw;Sh;Dw;Dh;Bitrate;Fps;SN;TS;Size;Type\n";
  // A header that cannot be written still leaves the trace open, but the flag keeps Encode from
  // adding rows. The terminating zero is not written.
  m_traceFailed = TraceFile_Write(m_trace, kHeader, sizeof kHeader - 1) != sizeof kHeader - 1;
  return true;
}

// Adds one row in the column order of the header, so the two must change together. Called under
// m_lockA.
void tVEnc::WriteTrace(uint32_t start, uint32_t duration, const tPicture& source, char type) {
  char line[256];
  const double fps = m_params.frameRateDen ? double(m_params.frameRateNum) / m_params.frameRateDen : 0;
  // snprintf returns the full length even when it cuts the text, and that length is then written,
  // so a new column must keep the row below 256. The longest row now takes 173 characters.
  const int n = snprintf(line, sizeof line, "%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%f;%u;%lu;%u;%c\n", start, duration,
                         m_codecType, m_params.veqProfile, uint32_t(source.format), source.width, source.height,
                         m_params.codedWidth, m_params.codedHeight, m_params.bitRate, fps, m_framePacket,
                         (unsigned long)m_rtpTs, m_frameBytes, type);
  if (n <= 0 || TraceFile_Write(m_trace, line, size_t(n)) != size_t(n)) m_traceFailed = true;
}
