#include "engine/media/voice/format/media_format.h"

#include <string.h>

#include "engine/media/voice/codecs/codec_infos.h"

namespace {

struct tTypeName {
  uint32_t type;
  const char* name;
};
const tTypeName kTypeNames[] = {
    {NRV_STAT, "NRV_STAT"}, {NRV_FEC, "NRV_FEC"},
    {CT_G711_ALAW, "CT_G711_ALAW"}, {CT_G711WB_ALAW, "CT_G711WB_ALAW"},
    {CT_G711_ULAW, "CT_G711_ULAW"}, {CT_G711WB_ULAW, "CT_G711WB_ULAW"},
    {CT_G722_64, "CT_G722_64"}, {CT_G722_56, "CT_G722_56"}, {CT_G722_48, "CT_G722_48"},
    {CT_G723_1, "CT_G723_1"}, {CT_G726_40, "CT_G726_40"}, {CT_G726_32, "CT_G726_32"},
    {CT_G726_24, "CT_G726_24"}, {CT_G726_16, "CT_G726_16"}, {CT_G728, "CT_G728"}, {CT_G729, "CT_G729"},
    {CT_GSM_FR, "CT_GSM_FR"}, {CT_AMR_NB, "CT_AMR_NB"}, {CT_AMR_NB_BE, "CT_AMR_NB_BE"},
    {CT_AMR_WB, "CT_AMR_WB"}, {CT_AMR_WB_BE, "CT_AMR_WB_BE"}, {CT_DTMF, "CT_DTMF"},
    {CT_REDUNDANT, "CT_REDUNDANT"}, {CT_QXTR_V2_5, "CT_QXTR_V2_5"}, {CT_ILBC, "CT_ILBC"},
    {CT_SPEEX_NB, "CT_SPEEX_NB"}, {CT_SPEEX_WB, "CT_SPEEX_WB"}, {CT_SILK_NB, "CT_SILK_NB"},
    {CT_SILK_WB, "CT_SILK_WB"}, {CT_CN, "CT_CN"}, {CT_G722_1_24, "CT_G722_1_24"},
    {CT_G722_1_32, "CT_G722_1_32"}, {CT_AAC, "CT_AAC"}, {CT_MP2, "CT_MP2"}, {CT_MP3, "CT_MP3"},
    {CT_WMA, "CT_WMA"}, {CT_OPUS, "CT_OPUS"}, {CT_USER, "CT_USER"},
    {CT_VIDEO_N263_RFC2190, "CT_VIDEO_N263_RFC2190"}, {CT_VIDEO_N263, "CT_VIDEO_N263"},
    {CT_VIDEO_N264, "CT_VIDEO_N264"}, {CT_VIDEO_H265, "CT_VIDEO_H265"}, {CT_VIDEO_NMPEG4, "CT_VIDEO_NMPEG4"},
    {CT_VIDEO_VP8, "CT_VIDEO_VP8"}, {CT_VIDEO_ZSVC_H264, "CT_VIDEO_ZSVC_H264"},
    {CT_VIDEO_ZSVC_VP8, "CT_VIDEO_ZSVC_VP8"}, {CT_VIDEO_H264_1, "CT_VIDEO_H264_1"},
    {CT_VIDEO_H264_2, "CT_VIDEO_H264_2"}, {CT_VIDEO_H264_3, "CT_VIDEO_H264_3"},
    {CT_VIDEO_H264_4, "CT_VIDEO_H264_4"},
};

#define AUDIO(type, name, pt, rate, bytes, def, max, clock, info) \
  {uint32_t(type), pt, name, rate, bytes, def, max, clock, 8000, 0, 0, &info}
#define EVENT(type, name, pt) {uint32_t(type), pt, name, 2, 0, 0, 0, 8000, 8000, MF_FLAG_NO_FRAMES, 0, nullptr}
#define VIDEO(type, name, pt) {uint32_t(type), pt, name, 0, 0, 0, 0, 90000, 90000, 0, 0, nullptr}

const tsMediaFormatDesc kFormats[MEDIA_FORMAT_COUNT] = {
    AUDIO(CT_G711_ALAW, "PCMA", 8, 2, 160, 2, 16, 8000, g_InfoG711Alaw),
    AUDIO(CT_G711_ULAW, "PCMU", 0, 2, 160, 2, 16, 8000, g_InfoG711Ulaw),
    AUDIO(CT_G722_48, "G722-48", 115, 4, 320, 2, 12, 8000, g_InfoG722_48),
    AUDIO(CT_G722_56, "G722-56", 116, 4, 320, 2, 12, 8000, g_InfoG722_56),
    AUDIO(CT_G722_64, "G722", 9, 4, 320, 2, 12, 8000, g_InfoG722_64),
    AUDIO(CT_G722_1_24, "G7221", 95, 4, 640, 1, 12, 16000, g_InfoG7221_24),
    AUDIO(CT_G722_1_32, "G7221", 96, 4, 640, 1, 12, 16000, g_InfoG7221_32),
    AUDIO(CT_G723_1, "G723", 4, 2, 480, 1, 8, 8000, g_InfoG7231),
    AUDIO(CT_G726_16, "G726-16", 105, 2, 160, 2, 12, 8000, g_InfoG726_16),
    AUDIO(CT_G726_24, "G726-24", 106, 2, 160, 2, 12, 8000, g_InfoG726_24),
    AUDIO(CT_G726_32, "G726-32", 107, 2, 160, 2, 12, 8000, g_InfoG726_32),
    AUDIO(CT_G726_40, "G726-40", 108, 2, 160, 2, 12, 8000, g_InfoG726_40),
    AUDIO(CT_G728, "G728", 15, 2, 160, 2, 12, 8000, g_InfoG728),
    AUDIO(CT_G729, "G729", 18, 2, 160, 2, 24, 8000, g_InfoG729),
    AUDIO(CT_AMR_WB, "AMR-WB", 110, 4, 640, 2, 12, 16000, g_InfoAmrWb),
    AUDIO(CT_AMR_WB_BE, "AMR-WB", 114, 4, 640, 2, 12, 16000, g_InfoAmrWbBe),
    AUDIO(CT_OPUS, "opus", 99, 9, 1920, 1, 6, 48000, g_InfoOpus),
    AUDIO(CT_AMR_NB, "AMR", 109, 2, 320, 2, 12, 8000, g_InfoAmrNb),
    AUDIO(CT_AMR_NB_BE, "AMR", 113, 2, 320, 2, 12, 8000, g_InfoAmrNbBe),
    AUDIO(CT_QXTR_V2_5, "qx-tr_v2.5", 120, 4, 640, 1, 4, 16000, g_InfoQxtr),
    AUDIO(CT_ILBC, "iLBC", 98, 2, 480, 2, 12, 8000, g_InfoIlbc),
    AUDIO(CT_SPEEX_NB, "speex", 97, 2, 320, 2, 12, 8000, g_InfoSpeexNb),
    AUDIO(CT_SPEEX_WB, "speex", 100, 4, 640, 2, 12, 16000, g_InfoSpeexWb),
    AUDIO(CT_AAC, "AAC", 117, 5, 2048, 1, 1, 22050, g_InfoAac),  // 1024 samples, as the classes code
    AUDIO(CT_MP2, "MP2", 119, 4, 2304, 1, 1, 16000, g_InfoMp2),
    AUDIO(CT_MP3, "MP3", 118, 5, 1152, 1, 1, 22050, g_InfoMp3),
    EVENT(CT_DTMF, "telephone-event", 101),
    EVENT(CT_REDUNDANT, "red", 103),
    EVENT(CT_CN, "CN", 13),
    VIDEO(CT_VIDEO_N263_RFC2190, "H263", 34),
    VIDEO(CT_VIDEO_N263, "H263-1998", 40),
    VIDEO(CT_VIDEO_N264, "H264", 35),
    VIDEO(CT_VIDEO_H264_1, "H264#1", 60),
    VIDEO(CT_VIDEO_H264_2, "H264#2", 61),
    VIDEO(CT_VIDEO_H264_3, "H264#3", 62),
    VIDEO(CT_VIDEO_H264_4, "H264#4", 63),
    VIDEO(CT_VIDEO_VP8, "VP8", 45),
    VIDEO(CT_VIDEO_ZSVC_H264, "H264-SVC", 43),
    VIDEO(CT_VIDEO_ZSVC_VP8, "VP8-SVC", 46),
    {uint32_t(NRV_FEC), 125, "norvan-fec", 0, 0, 0, 0, 8000, 8000, MF_FLAG_NO_FRAMES | MF_FLAG_FEC, 0, nullptr},
    {uint32_t(NRV_FEC), 125, "norvan-fec", 0, 0, 0, 0, 90000, 90000, MF_FLAG_NO_FRAMES | MF_FLAG_FEC, 0, nullptr},
    {uint32_t(NRV_STAT), 124, "norvan-ars", 0, 0, 0, 0, 1000, 1000, MF_FLAG_NO_FRAMES, 0, nullptr},
};

struct tFormatList {
  const tsMediaFormatDesc* entries[MEDIA_FORMAT_COUNT + 1];
  constexpr tFormatList() : entries() {
    for (int i = 0; i < MEDIA_FORMAT_COUNT; ++i) entries[i] = &kFormats[i];
    entries[MEDIA_FORMAT_COUNT] = nullptr;
  }
};
constexpr tFormatList kList;

struct tNameType {
  const char* name;
  uint32_t type;
};
const tNameType kNames[] = {
    {"PCMA", CT_G711_ALAW}, {"PCMU", CT_G711_ULAW}, {"G722-48", CT_G722_48}, {"G722-56", CT_G722_56},
    {"G722", CT_G722_64}, {"G7221", CT_G722_1_24}, {"G723", CT_G723_1}, {"G726-16", CT_G726_16},
    {"G726-24", CT_G726_24}, {"G726-32", CT_G726_32}, {"G726-40", CT_G726_40}, {"G728", CT_G728},
    {"G729", CT_G729}, {"AMR-WB", CT_AMR_WB}, {"opus", CT_OPUS}, {"AMR", CT_AMR_NB},
    {"qx-tr_v2.5", CT_QXTR_V2_5}, {"iLBC", CT_ILBC}, {"speex", CT_SPEEX_NB}, {"AAC", CT_AAC},
    {"MP2", CT_MP2}, {"MP3", CT_MP3}, {"telephone-event", CT_DTMF}, {"red", CT_REDUNDANT}, {"CN", CT_CN},
    {"H263", CT_VIDEO_N263_RFC2190}, {"H263-1998", CT_VIDEO_N263}, {"H264", CT_VIDEO_N264},
    {"H264#1", CT_VIDEO_H264_1}, {"H264#2", CT_VIDEO_H264_2}, {"H264#3", CT_VIDEO_H264_3},
    {"H264#4", CT_VIDEO_H264_4}, {"VP8", CT_VIDEO_VP8}, {"H264-SVC", CT_VIDEO_ZSVC_H264},
    {"VP8-SVC", CT_VIDEO_ZSVC_VP8}, {"norvan-fec", NRV_FEC}, {"norvan-ars", NRV_STAT},
};

const uint32_t kBytesPerSecond[9] = {11025, 16000, 22050, 32000, 44100, 48000, 64000, 88200, 96000};
const uint32_t kRateHz[9] = {5512, 8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000};

}  // namespace

const char* CodecType_GetName(uint32_t type) {
  for (const tTypeName& n : kTypeNames)
    if (n.type == type) return n.name;
  return "CT_INVALID";
}

uint32_t RateCode_BytesPerSecond(uint32_t rateCode) {
  return rateCode >= 1 && rateCode <= 9 ? kBytesPerSecond[rateCode - 1] : 0;
}

uint32_t RateCode_Hz(uint32_t rateCode) { return rateCode >= 1 && rateCode <= 9 ? kRateHz[rateCode - 1] : 0; }

const tsMediaFormatDesc* const* MediaFormat_List() { return kList.entries; }

const tsMediaFormatDesc* MediaFormat_Find(uint32_t codecType) {
  for (const tsMediaFormatDesc& f : kFormats)
    if (f.codecType == codecType) return &f;
  return nullptr;
}

bool MediaFormat_GetClockParams(uint32_t codecType, uint32_t* rtpClock, uint32_t* mediaClock, uint32_t* flags) {
  const tsMediaFormatDesc* f = MediaFormat_Find(codecType);
  if (!f) return false;
  if (rtpClock) *rtpClock = f->rtpClock;
  if (mediaClock) *mediaClock = f->mediaClock;
  if (flags) *flags = f->flags;
  return true;
}

uint8_t MediaFormat_GetDefaultPayloadType(uint32_t codecType) {
  const tsMediaFormatDesc* f = MediaFormat_Find(codecType);
  return f ? uint8_t(f->payloadType) : 255;
}

bool MediaFormat_FindTypeByEncodingName(const char* name, uint32_t* codecType) {
  if (!name) return false;
  for (const tNameType& n : kNames) {
    if (strcmp(n.name, name) == 0) {
      if (codecType) *codecType = n.type;
      return true;
    }
  }
  return false;
}

uint32_t MediaFormat_FramesToMs(uint32_t codecType, uint32_t frames) {
  const tsMediaFormatDesc* f = MediaFormat_Find(codecType);
  uint32_t bps = f ? RateCode_BytesPerSecond(f->rateCode) : 0;
  if (!bps || !f->frameBytes) return 0;
  return uint32_t(uint64_t(frames) * f->frameBytes * 1000 / bps);
}

uint32_t MediaFormat_MsToFrames(uint32_t codecType, uint32_t ms) {
  const tsMediaFormatDesc* f = MediaFormat_Find(codecType);
  uint32_t bps = f ? RateCode_BytesPerSecond(f->rateCode) : 0;
  if (!bps || !f->frameBytes) return 0;
  return uint32_t(uint64_t(ms) * bps / (uint64_t(f->frameBytes) * 1000));
}

void RTPMap_Clear(tsRtpMapEntry* map) {
  for (uint32_t i = 0; i < RTP_MAP_SIZE; ++i) RTPMap_ClearEntry(map, i);
}

void RTPMap_ClearEntry(tsRtpMapEntry* map, uint32_t payloadType) {
  if (!map || payloadType >= RTP_MAP_SIZE) return;
  map[payloadType] = tsRtpMapEntry{0, 0, 0, MF_FLAG_UNUSED};
}

void RTPMap_SetDefaults(tsRtpMapEntry* map, bool audio, bool video) {
  if (!map) return;
  RTPMap_Clear(map);
  for (const tsMediaFormatDesc& f : kFormats) {
    uint32_t kind = CodecType_Kind(f.codecType);
    if ((kind == CT_KIND_AUDIO && !audio) || (kind == CT_KIND_VIDEO && !video)) continue;
    if (f.payloadType >= RTP_MAP_SIZE) continue;
    map[f.payloadType] = tsRtpMapEntry{f.codecType, f.rtpClock, f.mediaClock, f.flags};
  }
}

uint8_t RTPMap_FindPayloadType(const tsRtpMapEntry* map, uint32_t codecType) {
  if (!map || codecType == 0) return 255;
  for (uint32_t i = 0; i < RTP_MAP_SIZE; ++i)
    if (map[i].codecType == codecType) return uint8_t(i);
  return 255;
}
