/*
 * Drives one encoder handle of the codec library for H.263, VP8 and H.264 and turns pictures into
 * RTP packet descriptors for a sink. The constructor configures and opens the encoder; later
 * changes are gathered in SetParams, which edits copies of the library's records and applies them
 * in a fixed order. EncodeRTP decides whether a picture must be a key frame and calls the library,
 * whose packet callback comes back through OnPayload to the sink of that one call. The demand for
 * a key frame passes between these methods in m_forceKey, m_outstanding and m_frameCounter, and
 * the codec-specific block is shared by the parameter steps.
 */
#include "engine/media/video/encoder/nv_venc.h"

#include <math.h>
#include <sched.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <new>
#include <string>

#include "engine/base/log/engine_log.h"
#include "engine/base/system/elapsed_timer.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/vcodec/h264/x264_encoder.h"
#include "engine/media/vcodec/vp8/vp8_codec.h"
#include "engine/media/core/log_call_scope.h"

namespace {

// The processors this process may run on: more codec threads than that
// spin-wait for each other (libvpx's row threads) and starve the call.
uint32_t ProcessorCount() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  // The call fails when the kernel's processor mask is larger than cpu_set_t, hence the fallback
  // to the count of processors online. sysconf may return -1, so the result is at least 1 and can
  // be used as a thread count.
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    return uint32_t(CPU_COUNT(&allowed));
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? uint32_t(n) : 1;
}

// libvpx's VP8 threads each take rows of macroblocks and spin-wait on the
// row above. On a busy machine a waiting thread spins while the one it waits
// for is not running: three threads on a 480-line picture lost a third of
// the pictures beside other work, one kept up (a 720p picture takes one
// thread about 7 ms). So one thread for 16 rows, and one processor is left to
// the rest of the call.
uint32_t Vp8Threads(uint32_t cpus, int32_t height) {
  // Rows are rounded up: 480 lines give 30 rows and one thread, 720 lines give 45 rows and two,
  // 1080 lines give 68 rows and four, or three when only four processors are allowed. A height of
  // zero or less counts as one row.
  const uint32_t rows = height > 0 ? (uint32_t(height) + 15) / 16 : 1;
  const uint32_t byRows = rows / 16 ? rows / 16 : 1;
  const uint32_t spare = cpus > 1 ? cpus - 1 : 1;
  return spare < byRows ? spare : byRows;
}

// Two views of the same codec-specific block. Which one applies depends on the codec kind, so test
// IsVP8() or IsH264() before using either.
uint32_t* Vp8Words(void* block) { return static_cast<uint32_t*>(block); }
NORVAN_VC_SH264EncoderParams* H264Block(void* block) { return static_cast<NORVAN_VC_SH264EncoderParams*>(block); }

}  // namespace

// A failed step returns early and leaves the object in place: without a handle the other methods
// refuse their work, and without valid settings EncodeRTP takes no pictures.
tNvVEnc::tNvVEnc(uint32_t kind, tElapsedTimer* clock, tLog* log) : m_clock(clock), m_log(log), m_kind(kind) {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_log, 3, "NvVEnc[%p]: ctor()", static_cast<void*>(this));
  // The first sequence number is the low 16 bits of the clock: 70000 ms gives 4464.
  m_packetNumber = uint16_t(m_clock ? m_clock->GetElapsedMs() : 0);
  // Goes with words[2] = 200 further down, since SetParams writes ten times the tuning into that
  // word.
  if (IsVP8()) m_tuning = 20;
  if (m_sliceGroups > 8) m_sliceGroups = 8;
  const NORVAN_VC_SCodecDescriptor* d = GetVideoEncoderDescriptor(kind);
  m_result = d ? NORVAN_VC_CreateVideoEncoder(&m_handle, d) : NORVAN_VC_ERR_NO_CODEC;
  // A codec whose own parameters would not fit in m_block is turned down here, because that block
  // is handed to the library as the place for them.
  if (m_result != NORVAN_VC_OK || !m_handle || !d->EncoderOps || d->EncoderOps->ParamsSize > sizeof m_block) {
    if (m_handle) NORVAN_VC_DestroyVideoEncoder(&m_handle);
    m_handle = nullptr;
    if (m_result == NORVAN_VC_OK) m_result = NORVAN_VC_ERR_NO_CODEC;
    Fail(m_result, "Can't create encoder (codec=%X), err=%X", kind, m_result);
    // The cause stays in the log; from here on the result says that there is no handle, as
    // EncodeRTP also reports.
    m_result = NORVAN_VC_ERR_HANDLE;
    return;
  }
  NORVAN_VC_SVideoEncoderSettings s;
  NORVAN_VC_SVideoEncoderParam p;
  p.pCodecSpecificParams = Block();
  if ((m_result = NORVAN_VC_GetVideoEncoderSettings(m_handle, &s)) != NORVAN_VC_OK) {
    Fail(m_result, "Can't get encoder settings, err=%X", m_result);
    return;
  }
  if ((m_result = NORVAN_VC_GetVideoEncoderParam(m_handle, &p)) != NORVAN_VC_OK) {
    Fail(m_result, "Can't get encoder params, err=%X", m_result);
    return;
  }
  // Set again in case the read replaced the pointer along with the rest of the record.
  p.pCodecSpecificParams = Block();
  p.FrameRate = 25000;
  p.FrameRateBase = 1000;
  p.BitRate = 300000;
  p.GOPSize = 0;
  p.eProfile = IsH264() ? 1 : 0;
  p.RTPPacketSizeBytes = 1374;
  uint32_t w = 352, h = 288;
  // The size goes in and comes back through w and h, so the settings and the area use the returned
  // values, not the 352 by 288 above.
  NORVAN_VC_GetStandardPictureSize(&w, &h, 3);
  s.FrameWidth = int32_t(w);
  s.FrameHeight = int32_t(h);
  s.RTPPacketMaxSizeBytes = 1374;
  s.PacketCallback = &tNvVEnc::PacketCallback;
  s.CallbackContext = this;
  if (m_kind == kVideoKindH263Plus) {
    s.OptionFlags = 0x82098300;
  } else if (m_kind == kVideoKindH263Rfc2190) {
    s.OptionFlags = OptionFlags();
    p.RTPPacketSizeBytes = 300;
  } else if (IsVP8()) {
    s.MaxThreadNumber = int32_t(Vp8Threads(ProcessorCount(), s.FrameHeight));
    // Half a second of bits for VP8, 150000 here, while H.264 gets two seconds, 600000.
    // PrepareParams works both out again from the scaled rate.
    m_rcBuffer = p.BitRate / 2;
    uint32_t* words = Vp8Words(Block());
    words[2] = 200, words[3] = 5, words[4] = 5;
  } else if (IsH264()) {
    s.OptionFlags = 0x37E00;
    s.MaxThreadNumber = int32_t(ProcessorCount());
    p.eRC_Type = 0;
    m_rcBuffer = p.BitRate * 2;
    p.QuantMin = 10;
  }
  m_area = w * h;
  m_keyIntervalMs = 0;
  // The configured rates are kept apart, because PrepareParams overwrites those in p with nominal
  // ones for VP8 and H.264.
  m_rateNum = p.FrameRate, m_rateDen = p.FrameRateBase, m_bitRate = p.BitRate;
  if ((m_result = NORVAN_VC_SetVideoEncoderSettings(m_handle, &s)) != NORVAN_VC_OK) {
    Fail(m_result, "Can't set encoder settings, err=%X", m_result);
    return;
  }
  m_settingsValid = true;
  // Must follow the settings call: for H.264 the slice map is worked out from the frame size read
  // back from the handle.
  PrepareParams(&p);
  if (!ApplyParams(&p)) return;
  uint32_t prefilter = 0;
  NORVAN_VC_GetVideoEncoderPrefilterSettings(m_handle, &prefilter);
  prefilter = m_motionProfile ? (prefilter | 0x10) : (prefilter & ~0x10u);
  if ((m_result = NORVAN_VC_SetVideoEncoderPrefilterSettings(m_handle, &prefilter)) != NORVAN_VC_OK) {
    Fail(m_result, "Can't set encoder prefilter settings, err=%X", m_result);
    return;
  }
  Note(2, "encoder params changed: fps=%d/%d; bps=%lu; gop=%lu; kf=%lu; pk=%lu; pf=%X prf=%X", p.FrameRate,
       p.FrameRateBase, (unsigned long)p.BitRate, (unsigned long)p.GOPSize, (unsigned long)m_keyIntervalMs,
       (unsigned long)p.RTPPacketSizeBytes, p.eProfile, prefilter);
  UpdateMaxCodedSize(s);
  Note(2, "encoder settings changed dst=%d,%d; mcd=%lu; mpk=%lu; opt=%X", s.FrameWidth, s.FrameHeight,
       (unsigned long)m_maxCoded, (unsigned long)s.RTPPacketMaxSizeBytes, s.OptionFlags);
  if ((m_result = NORVAN_VC_OpenVideoEncoder(m_handle)) != NORVAN_VC_OK) {
    m_open = false;
    Fail(m_result, "Can't open encoder, err=%X", m_result);
    return;
  }
  m_open = true;
  // The parameters are given once before opening and once more to the open encoder; SetParams
  // keeps the same order.
  ApplyParams(&p);
}

tNvVEnc::~tNvVEnc() {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_log, 3, "NvVEnc[%p]: dtor()", static_cast<void*>(this));
  // The handle goes before the output buffer that was lent to it for encoding.
  if (m_handle) NORVAN_VC_DestroyVideoEncoder(&m_handle);
  free(m_buffer);
}

// Keeps the code in m_result, logs at level 1 and returns false, so a caller can leave with one
// return statement.
bool tNvVEnc::Fail(uint32_t code, const char* format, ...) {
  m_result = code;
  if (m_log && m_log->IsEnabled(1)) {
    va_list a;
    va_start(a, format);
    m_log->VPrint(1, format, a);
    va_end(a);
  }
  return false;
}

void tNvVEnc::Note(int level, const char* format, ...) {
  if (!m_log || !m_log->IsEnabled(level)) return;
  va_list a;
  va_start(a, format);
  m_log->VPrint(level, format, a);
  va_end(a);
}

void tNvVEnc::UpdateMaxCodedSize(const NORVAN_VC_SVideoEncoderSettings& s) {
  // A raw 4:2:0 picture takes one and a half bytes a pixel, and one byte is added: 352 by 288
  // gives 152065. Small pictures get at least 16384, as 96 by 96 would give only 13825.
  const uint32_t coded = uint32_t(s.FrameWidth) * uint32_t(s.FrameHeight) * 3 / 2 + 1;
  m_maxCoded = coded > 16384 ? coded : 16384;
}

// Size 0 frees the buffer. EncodeRTP and SetParams call this when m_bufferSize differs from
// m_maxCoded.
bool tNvVEnc::UpdateBufferSize(uint32_t size) {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_log, 3, "NvVEnc[%p]: UpdateBufferSize(%u)", static_cast<void*>(this), size);
  if (size == 0) {
    free(m_buffer);
    m_buffer = nullptr;
    m_bufferSize = 0;
    Note(3, "Free buffer");
    return true;
  }
  void* b = realloc(m_buffer, size);
  if (!b) {
    Note(1, "Can't allocate buffer");
    // The old block is still owned by m_buffer after a failed realloc and is freed later. Size 0
    // keeps EncodeRTP from using it and makes the next picture try again.
    m_bufferSize = 0;
    return false;
  }
  m_buffer = static_cast<uint8_t*>(b);
  m_bufferSize = size;
  Note(3, "New buffer size=%u", size);
  return true;
}

uint32_t tNvVEnc::OptionFlags() const {
  if (m_kind == kVideoKindH263Rfc2190) return 0x7000000;
  if (m_kind == kVideoKindH263Plus) {
    // These bits work backwards: a mode that is off sets its bit. With all five off the result is
    // 0x82098300, the value the constructor starts with.
    uint32_t f = m_modes[1] ? 0x80000100 : 0x82000100;
    if (!m_modes[2]) f |= 0x200;
    if (!m_modes[3]) f |= 0x8000;
    if (!m_modes[4]) f |= 0x10000;
    if (!m_modes[5]) f |= 0x80000;
    return f;
  }
  if (IsH264()) {
    uint32_t f = 0x37E00;
    // A profile replaces the whole value, so the bit for m_modes[0] has to be added after this
    // choice or it would be lost.
    if (m_veqProfile == 1) f = 0x200;
    else if (m_veqProfile == 2) f = 0x17E00;
    else if (m_veqProfile == 4) f = 0x2CE00;
    if (m_modes[0]) f |= 0x80000;
    return f;
  }
  return 0;
}

// Fills in what follows from the members. The record comes from the library, so the callback and
// its context are written again each time.
bool tNvVEnc::PrepareSettings(NORVAN_VC_SVideoEncoderSettings* s) {
  s->PacketCallback = &tNvVEnc::PacketCallback;
  s->CallbackContext = this;
  s->MaxThreadNumber = 1;
  // The product is taken in 64 bits, so that a very large width and height cannot overflow and
  // slip under the limit.
  if (m_kind == kVideoKindH263Rfc2190 && int64_t(s->FrameWidth) * s->FrameHeight > 1622016) {
    m_result = NORVAN_VC_ERR_ARGUMENT;
    Note(1, "NvVEnc[%p]: Can't set encoder frame size=(%u,%u) ct=%u", static_cast<void*>(this),
         uint32_t(s->FrameWidth), uint32_t(s->FrameHeight), 8193u);
    return false;
  }
  // VP8 keeps the option flags that were read from the library.
  if (m_kind != kVideoKindVP8) s->OptionFlags = OptionFlags();
  const uint32_t cpus = ProcessorCount();
  if (IsH264()) {
    // Only 0 and 1 are passed on as the number of long-term references; a higher profile leaves
    // the count as it was read.
    if (m_ammProfile <= 1) s->MaxLongTermReferenceFrames = int32_t(m_ammProfile);
    // One thread for each slice group while there are fewer groups than processors: 4 groups on 8
    // processors use 4 threads, 8 groups on 4 processors use 4. With m_modes[0] on, or no groups,
    // the processor count decides.
    s->MaxThreadNumber =
        int32_t(m_modes[0] || m_sliceGroups == 0 || m_sliceGroups >= cpus ? cpus : m_sliceGroups);
  } else if (IsVP8()) {
    s->MaxThreadNumber = int32_t(Vp8Threads(cpus, s->FrameHeight));
  }
  return true;
}

// Turns the configured rates in p into those the library gets. For VP8 and H.264, p must hold the
// configured values on entry; a second pass over its own output would take another tenth off a VP8
// rate.
void tNvVEnc::PrepareParams(NORVAN_VC_SVideoEncoderParam* p) {
  p->pCodecSpecificParams = Block();
  if (m_kind != kVideoKindH263Rfc2190) {
    // 12 bytes, the length of a fixed RTP header, are left out of the comparison and added back.
    // With 1374 configured, 300000 bit/s gives 750 + 12 = 762 bytes, and 1000000 bit/s reaches the
    // full 1374. Low rates thus get shorter packets, but the rate alone never asks for less than
    // 300.
    const uint32_t room = m_configuredPayload > 12 ? m_configuredPayload - 12 : 0;
    const uint32_t byRate = p->BitRate / 400 > 300 ? p->BitRate / 400 : 300;
    m_payloadSize = (room < byRate ? room : byRate) + 12;
    p->RTPPacketSizeBytes = m_payloadSize;
  } else {
    // This kind keeps the size already in p, 300 from the constructor; the configured payload size
    // does not reach it.
    m_payloadSize = p->RTPPacketSizeBytes;
  }
  if (IsVP8() || IsH264()) {
    // The codec is told a fixed frame rate, and the bit rate is scaled to keep the bits per
    // picture the same. 300000 bit/s at 25 pictures a second is 12000 bits each, so VP8 at a
    // nominal 5 gets 60000 and H.264 at 30 gets 360000. A frame rate of zero counts as 1 to avoid
    // dividing by zero.
    const uint64_t nominal = IsVP8() ? 5000 : 30000;
    const uint64_t rate = p->FrameRate ? p->FrameRate : 1;
    p->BitRate = uint32_t(uint64_t(p->FrameRateBase) * p->BitRate * nominal / (rate * 1000));
    p->FrameRate = uint32_t(nominal);
    p->FrameRateBase = 1000;
    if (IsVP8()) {
      // VP8 is given a tenth less, rounded up: 60000 becomes 54000, with a buffer of 27000 bits.
      // Rates under 1000 stay as they are.
      if (p->BitRate >= 1000) p->BitRate -= (p->BitRate + 9) / 10;
      m_rcBuffer = p->BitRate / 2;
    }
  }
  if (IsH264()) {
    const uint32_t wanted = p->BitRate * 2;
    // The buffer moves only when the wanted size is more than 15 percent away, so small rate
    // changes leave it alone. A buffer of 600000 stays for wanted sizes from 510000 to 690000.
    if (m_rcBuffer == 0 || wanted > m_rcBuffer + m_rcBuffer * 15 / 100 || wanted + m_rcBuffer * 15 / 100 < m_rcBuffer)
      m_rcBuffer = wanted;
    NORVAN_VC_SH264EncoderParams* b = H264Block(Block());
    // Slices are bounded either by bytes, one packet at most, or by count, with the macroblocks
    // shared out among the slice groups.
    if (m_modes[0]) {
      b->H264_MaxSliceSize = int32_t(p->RTPPacketSizeBytes);
    } else {
      b->H264_MaxSliceSize = 0;
      NORVAN_VC_SVideoEncoderSettings s;
      NORVAN_VC_GetVideoEncoderSettings(m_handle, &s);
      const uint32_t mbs = uint32_t((s.FrameWidth + 15) / 16) * uint32_t((s.FrameHeight + 15) / 16);
      const uint32_t n = m_sliceGroups ? m_sliceGroups : 1;
      // Equal shares, with the remainder in the last group: 396 macroblocks in 8 groups give seven
      // of 49 and one of 53. The count must stay within 1 to 8, the entries this loop fills, which
      // is why SetParams clamps it.
      for (uint32_t i = 0; i < 8; ++i) m_sliceSizes[i] = i < n ? mbs / n : 0;
      m_sliceSizes[n - 1] = mbs - mbs / n * (n - 1);
      b->FMO_SliceGroupsCount = int32_t(n);
      b->FMO_SliceGroupMapType = 0;
      // The library gets a pointer, not a copy made here, so the map is a member and outlives this
      // call.
      b->FMO_SliceGroupMapData = m_sliceSizes;
      b->FMO_SliceGroupMapDataSize = int32_t(n);
    }
  }
  // With no buffer size of our own the value already in p stays.
  p->eRC_BufferSizeInBits = m_rcBuffer ? m_rcBuffer : p->eRC_BufferSizeInBits;
}

// To be called straight after the failed call, while m_result still holds its error. The text is
// gathered into one string so that the dump is a single log entry, and is logged through "%s" so
// that it is not read as a format.
void tNvVEnc::DumpParams(const NORVAN_VC_SVideoEncoderParam& p) {
  Note(1, "Can't set encoder params, err=%X", m_result);
  std::string t = std::to_string(m_frameCounter) + " NORVAN_VC_SetVideoEncoderParam((\n";
  auto field = [&](const char* name, long long v) {
    char line[96];
    snprintf(line, sizeof line, "    %-28s= %lld\n", name, v);
    t += line;
  };
  field("FrameRate", p.FrameRate);
  field("FrameRateBase", p.FrameRateBase);
  field("BitRate", p.BitRate);
  field("BitrateTolerance", p.BitrateTolerance);
  field("QuantMin", p.QuantMin);
  field("QuantMax", p.QuantMax);
  field("GOPSize", p.GOPSize);
  field("RTPPacketSizeBytes", p.RTPPacketSizeBytes);
  field("IntraBlockIntensity", p.IntraBlockIntensity);
  field("IntraInterRatio", p.IntraInterRatio);
  field("eProfile", p.eProfile);
  field("eRC_Type", p.eRC_Type);
  field("eRC_Flags", p.eRC_Flags);
  field("eRC_BufferSizeInBits", p.eRC_BufferSizeInBits);
  field("eRC_MaxFrameIntervalInMsec", p.eRC_MaxFrameIntervalInMsec);
  if (IsH264()) {
    const NORVAN_VC_SH264EncoderParams* b = H264Block(Block());
    field("FMO_SliceGroupsCount", b->FMO_SliceGroupsCount);
    field("FMO_SliceGroupMapType", b->FMO_SliceGroupMapType);
    field("FMO_SliceGroupMapDataSize", b->FMO_SliceGroupMapDataSize);
    field("PLC_KeyFrameDistance", b->PLC_KeyFrameDistance);
    field("PLC_GOPSize", b->PLC_GOPSize);
    field("H264_MaxSliceSize", b->H264_MaxSliceSize);
    field("H264_MaxBFramesAllowed", b->H264_MaxBFramesAllowed);
    field("H264_ProfileFlags", b->H264_ProfileFlags);
    field("H264_PerformancePreset", b->H264_PerformancePreset);
  }
  Note(1, "%s", t.c_str());
}

// Every parameter write goes through here, so the block pointer is set and a refusal is dumped
// wherever it happens.
bool tNvVEnc::ApplyParams(NORVAN_VC_SVideoEncoderParam* p) {
  p->pCodecSpecificParams = Block();
  if ((m_result = NORVAN_VC_SetVideoEncoderParam(m_handle, p)) != NORVAN_VC_OK) {
    DumpParams(*p);
    return false;
  }
  return true;
}

bool tNvVEnc::GetCodecInfo(tVideoCodecInfo* out) {
  if (!out) return false;
  // The info given to this object comes first, then the default for the kind. If there is neither,
  // the record is zeroed and the call still returns true.
  const tVideoCodecInfo* info = m_info ? m_info : GetDefaultVideoCodecInfo(m_kind);
  if (info) *out = *info;
  else memset(out, 0, sizeof *out);
  return true;
}

// Works in two stages: the current records are read and edited according to the mask, then written
// back in the order settings, prefilter, parameters, open, source format. The later steps depend
// on the earlier ones, so keep that order.
bool tNvVEnc::SetParams(const tVideoEncoderParams* params) {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_log, 3, "NvVEnc[%p]: SetParams(Mask=%X)", static_cast<void*>(this), params ? params->mask : 0);
  if (!m_handle) {
    Note(2, "Encoder doesn't exist, err=%X", m_result);
    return false;
  }
  if (!params) {
    m_result = NORVAN_VC_ERR_ARGUMENT;
    return false;
  }
  const tVideoEncoderParams& in = *params;
  const uint32_t m = in.mask;
  const uint32_t modeBits = kVEF_SingleNal | kVEF_Rcs | kVEF_AP | kVEF_AIC | kVEF_DF | kVEF_MQ;
  const bool flagsGiven = (m & kVEP_Flags) != 0;
  const bool touchSettings = (m & (kVEP_Size | kVEP_PayloadSize | kVEP_AMMProfile | kVEP_VEQProfile)) ||
                             (flagsGiven && (in.flagMask & (kVEF_SliceGroups | modeBits | 0xC0)));
  const bool touchParams = (flagsGiven && (in.flagMask & (kVEF_SliceGroups | kVEF_SingleNal))) ||
                           (m & (0x2 | 0x4 | 0x8 | 0x20 | 0x80 | 0x100 | 0x200 | 0x400 | 0x800 | 0x8000 | 0x20000));
  const bool source = (m & kVEP_SourceFormat) != 0;
  if (!touchSettings && !touchParams && !source) {
    Note(2, "Empty call");
    return true;
  }
  // After refused settings, new parameters alone cannot help; only a call that brings settings or
  // a source format goes on.
  if (!m_settingsValid && !touchSettings && !source) {
    Note(2, "Previous settings were invalid and now settings are not modified");
    return false;
  }
  NORVAN_VC_SVideoEncoderSettings s;
  uint32_t prefilter = 0;
  if ((m_result = NORVAN_VC_GetVideoEncoderSettings(m_handle, &s)) != NORVAN_VC_OK)
    return Fail(m_result, "Can't get encoder settings, err=%X", m_result);
  if ((m_result = NORVAN_VC_GetVideoEncoderPrefilterSettings(m_handle, &prefilter)) != NORVAN_VC_OK)
    return Fail(m_result, "Can't get encoder prefilter settings, err=%X", m_result);
  // restart closes the encoder and writes the settings and prefilter again; reopen closes and
  // opens it with the settings as they are. Invalid settings force a restart even if no setting
  // changes. settingsChanged only decides a log line.
  bool restart = !m_settingsValid, settingsChanged = false, paramsChanged = false, reopen = false;
  bool applySource = false;
  if ((m & kVEP_Size) && (int32_t(in.width) != s.FrameWidth || int32_t(in.height) != s.FrameHeight)) {
    s.FrameWidth = int32_t(in.width);
    s.FrameHeight = int32_t(in.height);
    m_area = in.width * in.height;
    UpdateMaxCodedSize(s);
    Note(3, "max coded size changed to mcd=%lu", (unsigned long)m_maxCoded);
    if (m_bufferSize != m_maxCoded) UpdateBufferSize(m_maxCoded);
    settingsChanged = restart = true;
  }
  if (flagsGiven) {
    static const char* const kModes[6] = {"single NAL unit mode",
                                          "RCS compatible mode",
                                          "Optional Advanced Prediction (AP) mode",
                                          "Optional Advanced INTRA Coding (AIC) mode",
                                          "Optional Deblocking Filter (DF) mode",
                                          "Optional Modified Quantization (MQ) mode"};
    // Mode i belongs to the bit kVEF_SingleNal << i, so m_modes, kModes and the six flag bits must
    // keep the same order. GetParams relies on it too.
    for (int i = 0; i < 6; ++i) {
      const uint32_t bit = kVEF_SingleNal << i;
      if (!(in.flagMask & bit)) continue;
      const uint8_t on = (in.flags & bit) ? 1 : 0;
      if (on == m_modes[i]) continue;
      m_modes[i] = on;
      Note(3, "NvVEnc[%p]: SetParams: %s %s", static_cast<void*>(this), on ? "Enable" : "Disable", kModes[i]);
      // A mode is remembered for any codec, but restarts only the one it concerns: the first
      // H.264, the other five H.263.
      if ((i == 0 && IsH264()) || (i > 0 && IsH263())) settingsChanged = restart = true;
    }
  }
  NORVAN_VC_SVideoEncoderParam p;
  p.pCodecSpecificParams = Block();
  if ((m_result = NORVAN_VC_GetVideoEncoderParam(m_handle, &p)) != NORVAN_VC_OK)
    return Fail(m_result, "Can't get encoder params, err=%X", m_result);
  // The read also fills the codec block, so changes to the block, such as the VP8 tuning, must
  // come after it.
  p.pCodecSpecificParams = Block();
  // The handle holds the nominal rates written by PrepareParams. The configured ones are put back
  // so that they are scaled once only.
  if (IsVP8() || IsH264()) {
    p.FrameRate = m_rateNum;
    p.FrameRateBase = m_rateDen;
    p.BitRate = m_bitRate;
  }
  NORVAN_VC_SImageFormat format = {};
  if ((m_result = NORVAN_VC_GetVideoEncoderSourceFormat(m_handle, &format)) != NORVAN_VC_OK)
    return Fail(m_result, "Can't get source image format, err=%X", m_result);
  if (flagsGiven && (in.flagMask & kVEF_SliceGroups)) {
    // The count sits one bit up in the flags, so a field value of 8 means 4 groups; GetParams
    // doubles it again. The result is held between 1 and 8.
    uint32_t n = (in.flags & kVEF_SliceGroups) >> 1;
    if (n == 0) n = 1;
    if (n > 8) n = 8;
    if (n != m_sliceGroups) {
      m_sliceGroups = n;
      Note(3, "FMOCount=%u", n);
      if (IsH264() && !m_modes[0]) settingsChanged = restart = true;
    }
  }
  if (flagsGiven && (in.flagMask & (kVEF_MotionProfile1 | kVEF_MotionProfile2))) {
    uint32_t profile = m_motionProfile;
    // Profile 1 wins when both bits are set. Clearing a bit ends the profile only if that one is
    // active: clearing the bit of profile 2 while 1 runs changes nothing.
    if ((in.flagMask & kVEF_MotionProfile1) && (in.flags & kVEF_MotionProfile1)) profile = 1;
    else if ((in.flagMask & kVEF_MotionProfile2) && (in.flags & kVEF_MotionProfile2)) profile = 2;
    else if ((profile == 1 && (in.flagMask & kVEF_MotionProfile1)) ||
             (profile == 2 && (in.flagMask & kVEF_MotionProfile2)))
      profile = 0;
    if (profile != m_motionProfile) {
      m_motionProfile = profile;
      Note(2, "MotionDetectionProfile=%u", profile);
      // The prefilter bit that follows the motion profile is written only in the restart branch.
      restart = true;
    }
  }
  if (m & kVEP_FrameRate) {
    const uint32_t den = in.frameRateDen ? in.frameRateDen : 1;
    p.FrameRate = in.frameRateNum;
    p.FrameRateBase = den;
    m_rateNum = in.frameRateNum, m_rateDen = den;
    // The interval in pictures depends on both rate and time, so it is worked out here and again
    // when the interval changes: 10000 ms at 25000/1000 is 250 pictures. The product is 64-bit, as
    // it soon outgrows 32 bits.
    m_keyIntervalFrames = uint32_t(uint64_t(m_keyIntervalMs) * m_rateNum / (uint64_t(m_rateDen) * 1000));
    paramsChanged = true;
  }
  if (m & kVEP_BitRate) {
    m_bitRate = in.bitRate;
    if (m & kVEP_IntraBlockIntensity) {
      // The intensity becomes a surcharge on the rate, capped at 500 percent and rounded up to a
      // multiple of five. An intensity of 12 counts as 15, so 300000 becomes 345000, and the
      // library's own intensity is set to 0. m_bitRate keeps the plain rate.
      uint32_t ibi = in.intraBlockIntensity > 500 ? 500 : in.intraBlockIntensity;
      ibi = (ibi + 4) / 5 * 5;
      const uint32_t rate = uint32_t(uint64_t(in.bitRate) * (ibi + 100) / 100);
      if (p.BitRate != rate || p.IntraBlockIntensity != 0) {
        p.BitRate = rate;
        p.IntraBlockIntensity = 0;
      }
    } else {
      // The library's intensity counts in steps of 5 percent: 4 adds 20 percent, making 360000 of
      // 300000.
      p.BitRate = uint32_t(uint64_t(in.bitRate) * (p.IntraBlockIntensity * 5 + 100) / 100);
    }
    paramsChanged = true;
  } else if (m & kVEP_IntraBlockIntensity) {
    // Takes the old surcharge off before adding the new one, so that they do not pile up. From
    // 360000 at step 4 the base is 300000, and an intensity of 50, step 10, then gives 450000.
    const uint32_t base = uint32_t(uint64_t(p.BitRate) * 100 / (p.IntraBlockIntensity * 5 + 100));
    p.IntraBlockIntensity = in.intraBlockIntensity / 5;
    p.BitRate = uint32_t(uint64_t(base) * (p.IntraBlockIntensity * 5 + 100) / 100);
    paramsChanged = true;
  }
  if (m & kVEP_KeyFrameInterval) {
    m_keyIntervalMs = in.keyFrameInterval;
    m_keyIntervalFrames = uint32_t(uint64_t(m_keyIntervalMs) * m_rateNum / (uint64_t(m_rateDen ? m_rateDen : 1) * 1000));
    // The new interval starts with a key frame at the next picture.
    m_forceKey = true;
    paramsChanged = true;
  }
  if (m & kVEP_PayloadSize) {
    // Zero asks for the default of 1374, which is also the upper limit, along with the packet size
    // in the settings.
    uint32_t size = in.maxPayloadSize ? in.maxPayloadSize : 1374;
    if (size > uint32_t(s.RTPPacketMaxSizeBytes)) size = uint32_t(s.RTPPacketMaxSizeBytes);
    if (size > 1374) size = 1374;
    m_configuredPayload = size;
    paramsChanged = true;
  }
  if (m & kVEP_IntraInterRatio) p.IntraInterRatio = in.intraInterRatio, paramsChanged = true;
  if (m & kVEP_RateControl) p.eRC_Type = in.rateControlType, paramsChanged = true;
  if ((m & kVEP_Tuning) && IsVP8() && in.tuning <= 100 && in.tuning != m_tuning) {
    m_tuning = in.tuning;
    // Ten times the tuning, except at the ends: 0 gives 5 and 100 gives 0.
    Vp8Words(Block())[2] = m_tuning == 0 ? 5 : m_tuning == 100 ? 0 : m_tuning * 10;
    reopen = paramsChanged = true;
  }
  if ((m & kVEP_VEQFactor) && IsH264() && in.veqFactor <= 100) {
    // Maps the factor onto the quantizer limit: 0 gives 51, the highest H.264 quantizer, 50 gives
    // 35 and 100 gives 20. The same formula in GetParams turns the limit back into a factor.
    const int32_t current = 100 - (int32_t(p.QuantMax) * 100 - 2000) / 31;
    if (int32_t(in.veqFactor) != current) {
      p.QuantMax = uint32_t(20 + (3100 - 31 * int32_t(in.veqFactor)) / 100);
      reopen = paramsChanged = true;
    }
  }
  if (source) {
    m_source = in.sourceFormat;
    format.Format = uint32_t(in.sourceFormat.format);
    format.Width = in.sourceFormat.width;
    format.Height = in.sourceFormat.height;
    applySource = reopen = true;
  }
  if ((m & kVEP_AMMProfile) && in.ammProfile != m_ammProfile) {
    m_ammProfile = in.ammProfile;
    Note(2, "AMMProfile=%u", m_ammProfile);
    if (IsH264()) settingsChanged = restart = true;
    paramsChanged = true;
  }
  if ((m & kVEP_VEQProfile) && in.veqProfile != m_veqProfile) {
    m_veqProfile = in.veqProfile;
    p.eProfile = m_veqProfile == 2 ? 2 : m_veqProfile == 1 ? 3 : 0;
    if (IsH264()) {
      NORVAN_VC_SH264EncoderParams* b = H264Block(Block());
      p.eProfile = 1;
      prefilter &= ~0x8u;
      b->H264_MaxBFramesAllowed = 0;
      b->H264_ProfileFlags = 0;
      if (m_veqProfile == 4) {
        p.eProfile = 0;
        b->H264_MaxBFramesAllowed = 1;
        b->H264_ProfileFlags = 0xB;
      }
      // Comes after the rate control step, so for H.264 a new profile overrides a rate control
      // type given in the same call.
      p.eRC_Type = 3;
      settingsChanged = restart = true;
    }
    paramsChanged = true;
  }
  // Apply: close what cannot take the change, set it, open again.
  if (m_open && (restart || reopen)) {
    NORVAN_VC_CloseVideoEncoder(m_handle);
    m_open = false;
  }
  if (settingsChanged) Note(3, "Restarting encoder");
  if (restart) {
    if (!PrepareSettings(&s)) return false;
    if ((m_result = NORVAN_VC_SetVideoEncoderSettings(m_handle, &s)) != NORVAN_VC_OK) {
      // While this is false EncodeRTP turns pictures away.
      m_settingsValid = false;
      return Fail(m_result, "Can't set encoder settings, err=%X", m_result);
    }
    prefilter = m_motionProfile ? (prefilter | 0x10) : (prefilter & ~0x10u);
    if ((m_result = NORVAN_VC_SetVideoEncoderPrefilterSettings(m_handle, &prefilter)) != NORVAN_VC_OK)
      return Fail(m_result, "Can't set encoder prefilter settings, err=%X", m_result);
    m_settingsValid = true;
    Note(2, "encoder settings changed dst=%u,%u; mpk=%u; opt=%X; ltrf=%u; threads=%u", uint32_t(s.FrameWidth),
         uint32_t(s.FrameHeight), uint32_t(s.RTPPacketMaxSizeBytes), s.OptionFlags,
         uint32_t(s.MaxLongTermReferenceFrames), uint32_t(s.MaxThreadNumber));
  }
  if (paramsChanged || restart || reopen) {
    // Needed after a restart even if no parameter changed, since the H.264 slice map follows the
    // frame size now held by the handle.
    PrepareParams(&p);
    if (!ApplyParams(&p)) return false;
    Note(2, "encoder params changed fps=%u/%u (%u/%u); bps=%u (%u); gop=%u; kf=%u; pk=%u; pf=%X; qmin=%u; qmax=%u; prf=%X",
         p.FrameRate, p.FrameRateBase, m_rateNum, m_rateDen, p.BitRate, m_bitRate, p.GOPSize, m_keyIntervalMs,
         p.RTPPacketSizeBytes, prefilter, p.QuantMin, p.QuantMax, p.eProfile);
  }
  // Also true when an earlier call gave up after closing, so a later call that gets this far opens
  // the encoder again.
  if (!m_open) {
    if ((m_result = NORVAN_VC_OpenVideoEncoder(m_handle)) != NORVAN_VC_OK)
      return Fail(m_result, "Can't reopen encoder, err=%X", m_result);
    m_open = true;
    // A newly opened encoder has no earlier picture to predict from, so the next one must be a key
    // frame.
    m_forceKey = true;
    if (!ApplyParams(&p)) return false;
  }
  if (applySource) {
    if ((m_result = NORVAN_VC_SetVideoEncoderSourceFormat(m_handle, &format)) != NORVAN_VC_OK)
      return Fail(m_result, "Can't set source image format, err=%X", m_result);
    Note(2, "source image format changed size=%d,%d; fmt=%d;", int(format.Width), int(format.Height),
         int(format.Format));
  }
  return true;
}

// out->mask picks the fields to fill. out->flagMask works both ways: on entry it names the mode
// bits asked for, on return the flag bits that carry an answer for this codec.
bool tNvVEnc::GetParams(tVideoEncoderParams* out) {
  if (!m_handle) {
    Note(2, "NvVEnc[%p]: GetParams: Encoder doesn't exist, err=%X", static_cast<void*>(this), m_result);
    return false;
  }
  if (!out) return false;
  const uint32_t m = out->mask;
  if (!(m & 0x7FFFF)) {
    Note(2, "NvVEnc[%p]: GetParams: Empty call", static_cast<void*>(this));
    return true;
  }
  NORVAN_VC_SVideoEncoderSettings s;
  NORVAN_VC_SVideoEncoderParam p;
  p.pCodecSpecificParams = nullptr;
  if ((m_result = NORVAN_VC_GetVideoEncoderSettings(m_handle, &s)) != NORVAN_VC_OK) {
    Note(1, "NvVEnc[%p]: GetParams: Can't get encoder settings, err=%X", static_cast<void*>(this), m_result);
    return false;
  }
  if ((m_result = NORVAN_VC_GetVideoEncoderParam(m_handle, &p)) != NORVAN_VC_OK) {
    Note(1, "NvVEnc[%p]: GetParams: Can't get encoder params, err=%X", static_cast<void*>(this), m_result);
    return false;
  }
  if (m & kVEP_VEQProfile) out->veqProfile = m_veqProfile;
  if (m & kVEP_Flags) {
    uint32_t flags = 0, fm = 0;
    if (m_sliceGroups) flags |= (m_sliceGroups * 2) & kVEF_SliceGroups, fm |= kVEF_SliceGroups;
    if (m_motionProfile == 1) flags |= kVEF_MotionProfile1;
    if (m_motionProfile == 2) flags |= kVEF_MotionProfile2;
    fm |= kVEF_MotionProfile1 | kVEF_MotionProfile2;
    for (int i = 0; i < 6; ++i) {
      const uint32_t bit = kVEF_SingleNal << i;
      if (!(out->flagMask & bit)) continue;
      if ((i == 0 && !IsH264()) || (i > 0 && !IsH263())) continue;
      if (m_modes[i]) flags |= bit;
      fm |= bit;
    }
    out->flags = flags;
    out->flagMask = fm;
  }
  // For VP8 and H.264 the library holds nominal rates, so H.264 set to 25 pictures a second would
  // read back as 30. The configured values are reported instead.
  const bool configured = IsVP8() || IsH264();
  if (m & kVEP_FrameRate) {
    out->frameRateNum = configured ? m_rateNum : p.FrameRate;
    out->frameRateDen = configured ? m_rateDen : p.FrameRateBase;
  }
  if (m & kVEP_BitRate) {
    out->bitRate = configured ? m_bitRate : uint32_t(uint64_t(p.BitRate) * 100 / (p.IntraBlockIntensity * 5 + 100));
    // The threshold grows with the square root of the area: 50000 bit/s at 19200 pixels, 114000 at
    // 352 by 288. With a motion profile on, a scene at or below it is not reported as still.
    const uint32_t threshold = uint32_t(floor(50 * sqrt(double(m_area) / 19200))) * 1000;
    out->stillScene = (m_motionProfile && p.BitRate <= threshold) ? 0 : m_still;
  }
  if (m & kVEP_KeyFrameInterval) {
    out->keyFrameInterval = m_keyIntervalMs;
    out->lastKeyFrameTime = m_lastKeyTime;
  }
  if (m & kVEP_Size) out->width = uint32_t(s.FrameWidth), out->height = uint32_t(s.FrameHeight);
  if (m & kVEP_PayloadSize) out->maxPayloadSize = m_configuredPayload;
  if (m & kVEP_SourceFormat) out->sourceFormat = m_source;
  if (m & kVEP_IntraBlockIntensity) out->intraBlockIntensity = p.IntraBlockIntensity * 5;
  if (m & kVEP_IntraInterRatio) out->intraInterRatio = p.IntraInterRatio;
  if (m & kVEP_RateControl) out->rateControlType = p.eRC_Type;
  if (m & kVEP_Tuning) out->tuning = IsH263() ? uint32_t(-1) : m_tuning;
  if (m & kVEP_VEQFactor) out->veqFactor = IsH264() ? uint32_t(100 - (int32_t(p.QuantMax) * 100 - 2000) / 31) : 0;
  if (m & kVEP_AMMProfile) out->ammProfile = m_ammProfile;
  if (m & kVEP_BaseLayerBitRate) out->baseLayerBitRate = 0;
  return true;
}

void tNvVEnc::PacketCallback(const uint8_t* data, uint32_t length, uint32_t timestamp, uint32_t, uint32_t marker,
                             void* context) {
  static_cast<tNvVEnc*>(context)->OnPayload(data, length, timestamp, marker);
}

// Runs inside the library's encode call, once for each payload. The descriptor lives on this
// stack, so the sink must be done with it before it returns.
void tNvVEnc::OnPayload(const uint8_t* data, uint32_t length, uint32_t timestamp, uint32_t marker) {
  // The sink is set only during EncodeRTP; a payload that comes at another time is dropped and
  // uses up no sequence number.
  if (!m_sink) return;
  if (length > 4096) {
    // An oversized payload reaches the sink as a null packet, and the sequence number does not
    // move.
    m_sink->OnPacket(nullptr, 0);
    return;
  }
  RTP_PacketDesc d;
  memset(&d, 0, sizeof d);
  d.sequenceNumber = m_packetNumber++;
  d.mediaTimestamp = d.rtpTimestamp = timestamp;
  d.arrivalTime = timestamp;
  d.marker = uint8_t(marker & 1);
  d.payload = const_cast<uint8_t*>(data);
  d.payloadSize = length;
  m_frameType = 0;
  uint32_t ts = 0, key = 0, dropped = 0;
  if (NORVAN_VC_GetVideoEncoderFrameInfoEx(m_handle, &ts, &key, &dropped) == NORVAN_VC_OK) {
    // The time stamp must match too, so that information about an earlier picture does not mark
    // this packet as a key frame.
    if (key && ts == timestamp) {
      d.userData[kVideoPacketKeyFrame] = 1;
      // Only the first packet with a new key frame stamp sets this, so the log names the sequence
      // number where the key frame began.
      if (timestamp != m_lastKeyStamp) m_keyFirstPacket = d.sequenceNumber;
      m_lastKeyStamp = timestamp;
      m_frameType = 1;
      m_sawKey = true;
    } else {
      m_frameType = dropped ? 6 : 2;
    }
  }
  d.userData[kVideoPacketFrameType] = m_frameType;
  m_sink->OnPacket(&d, 0);
}

bool tNvVEnc::EncodeRTP(const tPicture* picture, uint32_t timeMs, tiVideoPacketSink* sink, bool forceKeyFrame) {
  if (!m_handle) {
    m_result = NORVAN_VC_ERR_HANDLE;
    return false;
  }
  if (!sink || !picture || !m_settingsValid) return false;
  if (m_bufferSize != m_maxCoded) UpdateBufferSize(m_maxCoded);
  if (!m_buffer || m_bufferSize == 0) {
    Note(1, "NvVEnc[%p]: EncodeRTP: Can't update buffer size", static_cast<void*>(this));
    return true;
  }
  bool force = forceKeyFrame;
  // A key frame is already asked for and has not come out yet, so the caller's repeated requests
  // are not passed on. m_forceKey is tested afterwards and gets through regardless.
  if (force && m_outstanding) {
    Note(3, "NvVEnc[%p]: EncodeRTP: skip requesting for intra", static_cast<void*>(this));
    force = false;
  }
  if (m_forceKey) {
    force = true;
    m_forceKey = false;
  }
  // A stamp that goes back, or jumps by more than 10 seconds, restarts the encoder. The first
  // comparison must come before the subtraction, which is unsigned and would wrap. A forced key
  // frame skips the check.
  if (!force && m_frameCounter && (timeMs < m_previousStamp || timeMs - m_previousStamp > 10000)) {
    Note(1, "NvVEnc[%p]: EncodeRTP: TS=%u; LastTS=%u; invalid delta timestamp", static_cast<void*>(this), timeMs,
         m_previousStamp);
    Reset();
    force = true;
  }
  m_previousStamp = timeMs;
  // The counter is 1 at a key frame and grows with each picture, so with an interval of 250 the
  // picture numbered 251 is the next key frame. Reset sets it to 0, which also asks for one.
  const bool key = force || m_frameCounter == 0 || (m_keyIntervalFrames && m_frameCounter > m_keyIntervalFrames);
  if (key) {
    m_frameCounter = 1;
    Note(3, "NvVEnc[%p]: EncodeRTP: requesting for intra", static_cast<void*>(this));
  }
  int32_t request = 0, reference = 0;
  // With ammProfile 1 on H.264, pictures alternate: an even count passes 1 and 1, an odd count the
  // stored reference and -1, and a key frame -1 and 1. Only the Ex call takes these two values.
  const bool amm = IsH264() && m_ammProfile == 1;
  if (key) {
    request = -1, reference = 1, m_reference = 1;
    ++m_outstanding;
  } else if (amm) {
    if (m_frameCounter % 2 == 0) request = 1, reference = 1, m_reference = 1;
    else request = m_reference, reference = -1;
  }
  NORVAN_VC_SImageFormat format = {uint32_t(picture->format), picture->width, picture->height, {0, 0}};
  // Set for each picture from the picture itself, so its format and size may change between calls.
  NORVAN_VC_SetVideoEncoderSourceFormat(m_handle, &format);
  NORVAN_VC_SPicture pic = {};
  for (int i = 0; i < 3; ++i) pic.Plane[i] = picture->plane[i], pic.Pitch[i] = int32_t(picture->pitch[i]);
  m_sink = sink;
  m_sawKey = false;
  m_frameType = 0;
  uint32_t size = 0;
  const uint32_t r = amm ? NORVAN_VC_EncodeVideoFrameEx(m_handle, m_buffer, m_bufferSize, &size, &pic, request,
                                                        reference, &timeMs)
                         : NORVAN_VC_EncodeVideoFrame(m_handle, m_buffer, m_bufferSize, &size, &pic, key ? 1 : 0,
                                                      &timeMs);
  // The sink belongs to the caller and is used for this one call only.
  m_sink = nullptr;
  if (!m_sawKey && r == NORVAN_VC_OK) {
    // Codecs that packetize while they encode report the frame's kind after.
    uint32_t ts = 0, isKey = 0, dropped = 0;
    if (NORVAN_VC_GetVideoEncoderFrameInfoEx(m_handle, &ts, &isKey, &dropped) == NORVAN_VC_OK && isKey &&
        ts == timeMs) {
      m_lastKeyStamp = timeMs;
      m_sawKey = true;
    }
  }
  if (m_sawKey) {
    m_lastKeyTime = m_clock ? m_clock->GetElapsedMs() : 0;
    Note(3, "NvVEnc[%p]: EncodeRTP: intra encoded, sn=%u", static_cast<void*>(this), m_keyFirstPacket);
    // The key frame has come, so the caller's next request counts again.
    m_outstanding = m_waited = 0;
  }
  if (IsH264() && m_outstanding) {
    ++m_waited;
    // Pictures are counted while an H.264 key frame is awaited. Past the interval, or past 10
    // pictures without one, the request is dropped and made again; with no interval that happens
    // at the eleventh.
    const uint32_t limit = m_keyIntervalFrames ? m_keyIntervalFrames : 10;
    if (m_waited > limit) {
      Note(1, "NvVEnc[%p]: EncodeRTP: waiting for intra for %u frames, requesting another", static_cast<void*>(this),
           m_waited);
      m_outstanding = m_waited = 0;
      m_forceKey = true;
    }
  }
  if (r == NORVAN_VC_ERR_FAIL) {
    m_forceKey = true;
    Note(1, "NvVEnc[%p]: EncodeRTP: TS=%u; failure; force key frame", static_cast<void*>(this), timeMs);
  } else if (r != NORVAN_VC_OK) {
    Note(1, "NvVEnc[%p]: EncodeRTP: Can't encode frame N=%u; TS=%u, Force intra=%u, err=%X", static_cast<void*>(this),
         m_frameCounter, timeMs, key ? 1u : 0u, r);
  }
  // Failed pictures count as well, so the key frame interval runs on through errors.
  ++m_frameCounter;
  m_result = r;
  return r == NORVAN_VC_OK;
}

// Reading the statistics also moves the still-scene counter on by one step, so m_still depends on
// how often this is called.
bool tNvVEnc::GetStats(tVideoEncoderStats* out) {
  if (!m_handle || !out) return false;
  NORVAN_VC_SStatistics st;
  if ((m_result = NORVAN_VC_GetVideoEncoderStatistics(m_handle, &st)) != NORVAN_VC_OK) {
    Note(3, "NvVEnc[%p]: GetStats: Can't get encoder statistics, err=%X", static_cast<void*>(this), m_result);
    return false;
  }
  out->lastKeyFrame = m_lastKeyStamp;
  out->flags = 1;
  out->encodeSeconds = st.CpuTimeUnitsPerSecond ? double(st.CpuTimeLast) / double(st.CpuTimeUnitsPerSecond) : 0;
  if (m_motionProfile) {
    const uint32_t f = m_rateDen ? m_rateNum / m_rateDen : 0;
    bool motion = false, update = true;
    // Profile 1 takes motion from the upper half of the library's KeyFrameInfo. Otherwise it comes
    // from a hint that counts once: without a new one the counter stands still.
    if (m_motionProfile == 1) {
      motion = (uint64_t(st.KeyFrameInfo) >> 32) != 0;
    } else {
      update = m_motionHintGiven;
      motion = m_motionHint != 0;
      m_motionHintGiven = false;
    }
    if (update) {
      // Stillness builds up slowly and ends at once. At 25 pictures a second the scene is still
      // from 126 quiet calls on and the counter stops at 150; one call with motion takes off 25,
      // and 125 is no longer enough.
      if (motion) m_stillCounter = m_stillCounter > f ? m_stillCounter - f : 0;
      else if (m_stillCounter < 6 * f) ++m_stillCounter;
    }
    m_still = m_stillCounter > 5 * f ? 1 : 0;
  }
  return true;
}

void tNvVEnc::Reset() {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_log, 3, "NvVEnc[%p]: Reset()", static_cast<void*>(this));
  if (!m_handle) {
    Note(2, "Encoder doesn't exist");
    return;
  }
  if (!m_open) {
    Note(2, "Encoder doesn't open");
    return;
  }
  NORVAN_VC_SVideoEncoderParam p;
  p.pCodecSpecificParams = Block();
  // Read before closing, so that the reopened encoder can be given the same parameters.
  const bool read = (m_result = NORVAN_VC_GetVideoEncoderParam(m_handle, &p)) == NORVAN_VC_OK;
  if (!read) Note(1, "Can't get encoder params, err=%X", m_result);
  NORVAN_VC_CloseVideoEncoder(m_handle);
  if ((m_result = NORVAN_VC_OpenVideoEncoder(m_handle)) != NORVAN_VC_OK) {
    m_open = false;
    Note(1, "Can't open encoder, err=%X", m_result);
    return;
  }
  // Makes the next picture a key frame.
  m_frameCounter = 0;
  // These values came from the library and are already scaled, so they go back without
  // PrepareParams, which would lower a VP8 rate again.
  if (read) ApplyParams(&p);
}

// True says only that the object exists, not that its encoder opened; the constructor reports that
// through the log. False means a null target or no memory, and *object is then left alone.
bool NvVEnc_Create(tiVideoEncoder** object, const tVideoCodecInfo* info, tElapsedTimer* clock, tLog* log,
                   uint32_t kind) {
  if (!object) return false;
  tNvVEnc* e = new (std::nothrow) tNvVEnc(kind, clock, log);
  if (!e) return false;
  e->SetCodecInfo(info);
  *object = e;
  return true;
}
