/*
 * Turns mixed audio and pictures into an MP4 or AVI recording. Open picks the encoders from the
 * two name tables, fills m_settings from what they report, then creates the file and the container
 * that uses those settings. After that PutSamples and PutVideoFrame encode and pass frames to the
 * container, which writes its bytes back through Write, Seek and Tell of the same object. The
 * job's error code, reached through m_jobError, ties it together: the first failure is kept there,
 * and later frames and writes are refused. Close has to drain and release the encoders before it
 * finishes the container, and the container before the file.
 */
#include "engine/media/record/converter/recording_encoder.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>

#include "engine/base/sample_rate.h"
#include "engine/media/record/avi_container.h"
#include "engine/media/record/converter/brtp_converter.h"
#include "engine/media/record/mp4_container.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/vcodec/codec/video_codec.h"
#include "engine/media/video/codec/video_codec_manager.h"
#include "engine/media/voice/codecs/audio_codec.h"
#include "engine/media/voice/table/audio_codec_table.h"

namespace {

// Shared by the whole process and read once in each constructor; 0 leaves the encoder's own
// default in m_limit.
std::atomic<uint64_t> g_sizeLimit{0};

// One accepted audio codec name. The type selects the encoder class, while the code is what the
// container gets in its settings.
struct tAudioChoice {
  const char* name;
  uint64_t type;
  uint32_t code;
  bool built;  // false: the codec has no encoder here
};

// Names are compared without regard to case. An entry with built false makes a known name fail
// with kConvNotImplemented, where an unlisted one fails with kConvInvalidValue.
const tAudioChoice kAudioChoices[] = {
    {"G.711-A", CT_G711_ALAW, 1, true}, {"G.711-U", CT_G711_ULAW, 2, true}, {"G.728", CT_G728, 4, true},
    {"G.726", CT_G726_40, 5, true},     {"MPEG", CT_MP2, 6, true},          {"MP3", CT_MP3, 7, true},
    {"AMR-NB", CT_AMR_NB, 8, true},     {"AMR-WB", CT_AMR_WB, 9, true},     {"G.722", CT_G722_64, 10, true},
    {"G.729", CT_G729, 11, true},       {"AAC", CT_AAC, 12, true},         {"OPUS", CT_OPUS, 13, true},
    {"G.723", CT_G723_1, 14, true},     {"SPEEX", CT_SPEEX_WB, 15, true},   {"WMA", 0x30023, 0, false},
};

// One accepted video codec name; several names may lead to the same encoder kind and container
// code.
struct tVideoChoice {
  const char* name;
  uint32_t kind;  // 0: uncompressed
  uint32_t code;
};

const tVideoChoice kVideoChoices[] = {
    {"NORVAN H.263+", kVideoKindH263Plus, kContainerVideoH263}, {"NORVAN H.263", kVideoKindH263Plus, kContainerVideoH263},
    {"H.263", kVideoKindH263Plus, kContainerVideoH263},         {"H263", kVideoKindH263Plus, kContainerVideoH263},
    {"NORVAN H.264", kVideoKindH264, kContainerVideoH264},      {"H.264", kVideoKindH264, kContainerVideoH264},
    {"H264", kVideoKindH264, kContainerVideoH264},              {"VP8", kVideoKindVP8, kContainerVideoVP8},
    {"NORVAN VP8", kVideoKindVP8, kContainerVideoVP8},          {"NONE", 0, kContainerVideoI420},
};

// Bytes of the ADTS header at the front of an AAC frame (7, or 9 with its
// CRC); 0 when the frame does not start with one.
uint32_t AdtsHeaderBytes(const uint8_t* frame, uint32_t size) {
  // The mask 0xF6 tests the sync bits and the two layer bits but lets the MPEG version and the CRC
  // flag vary: second bytes 0xF1 and 0xF9 both give 7, 0xF0 gives 9.
  if (size < 7 || frame[0] != 0xFF || (frame[1] & 0xF6) != 0xF0) return 0;
  return (frame[1] & 1) ? 7 : 9;
}

// Must equal the code of the "MP3" row in kAudioChoices, since OpenAudio compares the two to turn
// on frame cutting.
enum : uint32_t { kChoiceMp3 = 7 };

// Bytes of the layer III frame whose header starts at frame; 0 when it
// does not start with one or its bit rate is free or invalid.
uint32_t Mp3FrameBytes(const uint8_t* frame, uint32_t size) {
  // The mask 0xE6 keeps three sync bits and the layer bits, so 0xFB (MPEG-1 layer III without CRC)
  // passes and any other layer fails.
  if (size < 4 || frame[0] != 0xFF || (frame[1] & 0xE6) != 0xE2) return 0;
  static const uint16_t kKbps[2][15] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
                                        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
  static const uint32_t kRates[3] = {44100, 48000, 32000};
  const uint32_t version = (frame[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  const uint32_t bitrateIndex = frame[2] >> 4, rateIndex = (frame[2] >> 2) & 3, padding = (frame[2] >> 1) & 1;
  // Version 1 and rate index 3 are reserved, bit rate index 15 is invalid, and index 0 means a
  // free bit rate, from which no length can be worked out.
  if (version == 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return 0;
  const bool mpeg1 = version == 3;
  // The table holds the MPEG-1 rates; MPEG-2 runs at half and MPEG-2.5 at a quarter of them.
  const uint32_t rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  // An MPEG-1 frame holds 1152 samples and the others 576, hence 144000 and 72000 per kbps. At 128
  // kbps and 44100 Hz that is 144000 * 128 / 44100 = 417 bytes, or 418 with the padding bit set.
  return (mpeg1 ? 144000u : 72000u) * kKbps[mpeg1 ? 0 : 1][bitrateIndex] / rate + padding;
}

bool HasAudio(const _HX_tBRTPConverterParams& p) { return p.audio && *p.audio; }
// Either picture source is enough: a recording with only a sharing input still has a video side.
bool HasVideo(const _HX_tBRTPConverterParams& p) { return (p.video && *p.video) || (p.sharing && *p.sharing); }

}  // namespace

// Affects encoders constructed afterwards; those that exist keep the limit they copied.
void BrtpConverter_SetFileSizeLimit(uint64_t bytes) { g_sizeLimit = bytes; }

// The job's error variable is shared by pointer, so it must stay valid until the destructor is
// done: the Close it runs reads and writes it.
tRecordingEncoder::tRecordingEncoder(tReportLog* hub, tReportLogClient* parent, int* jobError)
    : m_log(hub, parent, "Encoder"), m_jobError(jobError) {
  if (g_sizeLimit) m_limit = g_sizeLimit;
}

tRecordingEncoder::~tRecordingEncoder() { Close(); }

// Both encoders are set up before the file is created, so a refused codec or size leaves nothing
// on disk and an existing file of that name untouched. Encoders made before a failure stay in the
// members until Close or the destructor releases them.
int tRecordingEncoder::Open(const _HX_tBRTPConverterParams& p) {
  LogCallScope scope;
  LogCallScope_Begin(&scope, &m_log, 0, "%s", "Open()");
  // Format 1 is MP4 and 2 is AVI; OpenAudio and OpenVideo rely on these two values as well.
  if (p.format != 1 && p.format != 2) {
    m_log.Print(1, "Unknown output format: %u", p.format);
    return kConvInvalidValue;
  }
  m_format = p.format;
  if (HasVideo(p)) {
    // Multiples of 4 keep the chroma planes, half as wide and half as high, at whole and even
    // sizes. Without a video side the sizes are not looked at.
    if (p.width == 0 || p.width % 4) {
      m_log.Print(1, "Invalid output width: %u", p.width);
      return kConvInvalidValue;
    }
    if (p.height == 0 || p.height % 4) {
      m_log.Print(1, "Invalid output height: %u", p.height);
      return kConvInvalidValue;
    }
  }
  memset(&m_settings, 0, sizeof m_settings);
  int r = 0;
  if (HasAudio(p) && (r = OpenAudio(p)) != 0) return r;
  if (HasVideo(p) && (r = OpenVideo(p)) != 0) return r;
  // An audio-only recording still has the zero from memset here, so it is raised to 1.
  if (m_settings.keyFrameInterval < 1) m_settings.keyFrameInterval = 1;
  m_avi = p.format == 2;
  if ((r = OpenFile(p.output ? p.output : "")) != 0) return r;
  // Names of follow-up files are built from this first path, as m_path moves on with each file.
  m_base = m_path;
  r = MakeContainer();
  if (r) {
    // Settings the container refuses leave no empty file behind.
    m_file.reset();
    RemoveFiles();
    m_path.clear();
  }
  return r;
}

// A null codec name selects raw 16-bit PCM; any other string, even an empty one, has to be in the
// table. The fields are filled in order of need: the rate and frame size must be known before
// AacConfig and the frame duration can be worked out.
int tRecordingEncoder::OpenAudio(const _HX_tBRTPConverterParams& p) {
  if (p.audioCodec) {
    const tAudioChoice* c = nullptr;
    for (const tAudioChoice& e : kAudioChoices)
      if (strcasecmp(e.name, p.audioCodec) == 0) c = &e;
    if (!c) {
      m_log.Print(1, "Undefined audio codec: '%s'", p.audioCodec);
      return kConvInvalidValue;
    }
    if (!c->built) {
      m_log.Print(1, "Can`t create: not implemented codec type 0x%X", unsigned(c->type));
      return kConvNotImplemented;
    }
    const tiAudioEncoderClass* cls = AudioCodec_GetEncoderClass(uint32_t(c->type));
    m_audioEncoder = cls ? cls->Create() : nullptr;
    if (!m_audioEncoder) {
      m_log.Print(1, "Can't create audio encoder");
      return kConvNoMemory;
    }
    // From here on the class comes from the created encoder itself, so bit rates are listed for
    // the object in use.
    cls = m_audioEncoder->GetClass();
    if (!cls) {
      m_log.Print(1, "Can't get audio encoder factory");
      return kConvFailed;
    }
    m_log.Print(3, "Audio codec created: Name=%s; CT=%u", cls->GetName(), unsigned(c->type));
    uint32_t rates[64];
    const uint32_t n = cls->GetBitrates(rates, 64, 0);
    uint32_t index = 0;
    bool chosen = false;
    if (n) {
      // The last listed rate serves when none is requested or all are below the request; otherwise
      // the first one not below it wins. With a list of 8000, 16000, 32000, a request for 12000
      // gives 16000 (index 1) and one for 48000 gives 32000 (index 2).
      index = n - 1;
      if (p.audioBitRate)
        for (uint32_t i = 0; i < n; ++i)
          if (rates[i] >= p.audioBitRate) {
            index = i;
            break;
          }
      chosen = true;
      m_log.Print(3, "Audio codec bitrate: %u (index=%u)", rates[index], index);
      m_settings.audioBitRate = rates[index];
    } else {
      m_log.Print(2, "Can't select audio encoder bitrate");
    }
    tsAudioCodecParams params = {};
    params.size = 20;
    // The bit rate flag is set only when a list was there to choose from; otherwise index 0 would
    // pass for a choice. What is handed over is the position in the list, not the rate.
    params.flags = PARAM_OPTIONS | (chosen ? PARAM_BITRATE : 0);
    params.bitrateIndex = index;
    params.optionMask = 3;
    params.optionValues = 0;
    if (!m_audioEncoder->SetParams(&params)) {
      m_log.Print(1, "Can't set audio encoder parameters");
      return kConvFailed;
    }
    const uint32_t code = m_audioEncoder->GetSampleRateCode();
    m_sampleRate = code ? SampleRate_FromIndex(code) / 10 : 0;
    m_rateCode = code;
    // A zero rate has to stop here, since m_frameSeconds is computed below by dividing by it.
    if (!m_sampleRate) {
      m_log.Print(1, "Invalid sampling rate of audio encoder");
      return kConvFailed;
    }
    // PCM bytes that one Encode call takes. Samples are 16-bit mono, so half of this is the
    // frame's sample count.
    m_frameBytes = m_audioEncoder->GetPcmSize(1);
    m_settings.audioCodec = c->code;
    // Only MP4 needs the separate configuration and bare access units; in AVI the AAC frames keep
    // their ADTS headers.
    if (c->code == kContainerAudioAac && p.format == 1) {
      const int r = AacConfig(cls);
      if (r) return r;
    }
    m_mp3Frames = c->code == kChoiceMp3;
    m_settings.audioFrameSamples = m_frameBytes / 2;
  } else {
    m_log.Print(3, "Using uncompressed audio");
    m_audioRaw = true;
    m_sampleRate = 16000;
    m_rateCode = SampleRate_ToIndex(16000);
    // 320 bytes are 160 samples, 10 ms at 16000 Hz, so one mixing step fills exactly one raw
    // frame.
    m_frameBytes = 320;
    m_settings.audioCodec = kContainerAudioPcm;
  }
  if (!m_frameBytes) {
    m_log.Print(1, "Can't allocate audio encoder buffer");
    return kConvNoMemory;
  }
  // Its being non-empty also tells PutSamples that audio is open; Close clears it for that reason.
  m_audioFrame.assign(m_frameBytes, 0);
  m_audioOut.assign(15 * 1024, 0);
  // Two bytes a sample: 320 bytes at 16000 Hz last 320 / 32000 = 0.01 s.
  m_frameSeconds = double(m_frameBytes) / (2.0 * m_sampleRate);
  m_settings.samplingRate = m_sampleRate;
  m_settings.channels = 1;
  // Set last, so PutSamples takes nothing after a set-up that failed halfway.
  m_hasAudio = true;
  return kConvOk;
}

// The "mp4a" entry's AudioSpecificConfig: object type, rate index and
// channels of the ADTS header a second encoder of the class puts on a frame
// of silence.
int tRecordingEncoder::AacConfig(const tiAudioEncoderClass* cls) {
  // The silence goes to a separate instance so that the recording encoder's state and its first
  // real frame are not affected.
  tiAudioEncoder* probe = cls->Create();
  std::vector<uint8_t> frame(15 * 1024);
  uint32_t size = 0;
  if (probe) {
    const std::vector<int16_t> silence(m_frameBytes / 2, 0);
    size = probe->Encode(frame.data(), silence.data(), m_frameBytes, 1);
    probe->Release();
  }
  const uint8_t* h = frame.data();
  // Also catches a probe that could not be created or gave no output: size is then 0 and no header
  // is found.
  if (!AdtsHeaderBytes(h, size)) {
    m_log.Print(1, "Can't get audio encoder configuration");
    return kConvFailed;
  }
  // Third byte 0x60 and fourth 0x40 give object type 2 (AAC-LC), rate index 8 (16000 Hz) and 1
  // channel, packed below as 5, 4 and 4 bits into 0x14 0x08. ADTS stores the object type less one,
  // hence the added 1.
  const uint32_t objectType = (h[2] >> 6) + 1u, rateIndex = (h[2] >> 2) & 15u;
  const uint32_t channels = (h[2] & 1u) << 2 | h[3] >> 6;
  m_settings.audioConfig[0] = uint8_t(objectType << 3 | rateIndex >> 1);
  m_settings.audioConfig[1] = uint8_t((rateIndex & 1u) << 7 | channels << 3);
  m_settings.audioConfigLength = 2;
  m_stripAdts = true;
  return kConvOk;
}

// Null or empty names fall back to H.263. On success m_video holds room for the source picture and
// the encoded frame, and m_settings describes what the encoder will really produce, which may
// differ from the request.
int tRecordingEncoder::OpenVideo(const _HX_tBRTPConverterParams& p) {
  const char* name = p.videoCodec && *p.videoCodec ? p.videoCodec : "H.263";
  const tVideoChoice* c = nullptr;
  for (const tVideoChoice& e : kVideoChoices)
    if (strcasecmp(e.name, name) == 0) c = &e;
  // For MP4, H.264 and uncompressed video are treated like unknown names, which leaves H.263 and
  // VP8.
  if (c && p.format == 1 && (c->code == kContainerVideoH264 || c->code == kContainerVideoI420)) c = nullptr;
  if (!c) {
    m_log.Print(1, "Can't find video encoder: %s", name);
    return kConvFailed;
  }
  m_width = p.width;
  m_height = p.height;
  // One I420 picture: a full luma plane and two chroma planes of a quarter each.
  const uint32_t picture = m_width * m_height * 3 / 2;
  // Room for one encoded frame: the width rounded up to 16 times the height, then up to a multiple
  // of 4096, at least 16384. For 176x144 that is 25344, rounded to 28672.
  uint32_t half = ((m_width + 15) / 16 * 16) * m_height;
  half = (half + 4095) / 4096 * 4096;
  if (half < 16384) half = 16384;
  m_half = half;
  try {
    // The picture comes first, where FrameBuffer points, and the encoder's output area follows it
    // in the same block.
    m_video.assign(size_t(picture) + half, 0);
  } catch (...) {
    return kConvNoMemory;
  }
  m_settings.videoCodec = c->code;
  // Kept as a fraction so that rates like 12.5 survive: 125000 over 10000 here, and 12500 over
  // 1000 for the encoder below.
  m_settings.frameRate = uint32_t(double(p.frameRate) * 10000.0);
  m_settings.frameRateBase = 10000;
  m_settings.videoBitRate = p.videoBitRate;
  m_settings.width = m_width;
  m_settings.height = m_height;
  if (!c->kind) {
    m_log.Print(3, "Using uncompressed video");
    m_videoRaw = true;
    m_settings.keyFrameInterval = 1;
    m_hasVideo = true;
    return kConvOk;
  }
  const NORVAN_VC_SCodecDescriptor* d = GetVideoEncoderDescriptor(c->kind);
  // With no descriptor, r becomes 1 so that the check below reports both failures alike.
  uint32_t r = d ? NORVAN_VC_CreateVideoEncoder(&m_videoEncoder, d) : 1;
  if (r || !m_videoEncoder) {
    m_log.Print(1, "Can't create video encoder: %u", r);
    m_videoEncoder = nullptr;
    return kConvFailed;
  }
  m_log.Print(3, "Video codec created: Name=%s; CT=%u", c->name, c->kind);
  NORVAN_VC_SVideoEncoderSettings s = {};
  NORVAN_VC_SVideoEncoderParam vp = {};
  // The block is a member, so the pointer stays good for as long as the encoder lives. It is set
  // again after each use where the call may have filled the struct.
  vp.pCodecSpecificParams = m_codecBlock;
  if ((r = NORVAN_VC_GetVideoEncoderSettings(m_videoEncoder, &s)) != 0) {
    m_log.Print(1, "Can't get video encoder settings: %u", r);
    return kConvFailed;
  }
  if ((r = NORVAN_VC_GetVideoEncoderParam(m_videoEncoder, &vp)) != 0) {
    m_log.Print(1, "Can't get video encoder params: %u", r);
    return kConvFailed;
  }
  vp.pCodecSpecificParams = m_codecBlock;
  vp.FrameRate = uint32_t(double(p.frameRate) * 1000.0);
  vp.FrameRateBase = 1000;
  vp.BitRate = p.videoBitRate;
  // Thousandths of a frame per second times milliseconds, over a million, is frames: 15 fps and
  // 2000 ms give 15000 * 2000 / 1000000 = 30. The product is taken in 64 bits as long periods
  // would overflow 32.
  vp.GOPSize = uint32_t(uint64_t(vp.FrameRate) * p.keyPeriod / 1000000ull);
  vp.RTPPacketSizeBytes = 0;
  vp.eProfile = 0;
  // VP8 adds one bit to the flags the encoder reported, while the other kinds replace them all.
  // Its parameter block is cleared first, so nothing read back by the get above remains in it.
  if (c->kind == kVideoKindVP8) {
    memset(m_codecBlock, 0, sizeof m_codecBlock);
    reinterpret_cast<uint32_t*>(m_codecBlock)[2] = 1000;
    s.OptionFlags |= 1;
  } else {
    s.OptionFlags = c->kind == kVideoKindH264 ? 0x00000C01u : 0x80010501u;
  }
  s.FrameWidth = int32_t(m_width);
  s.FrameHeight = int32_t(m_height);
  // No callback and no packet size: each frame is read whole from the buffer that PutVideoFrame
  // passes in.
  s.PacketCallback = nullptr;
  s.CallbackContext = nullptr;
  s.RTPPacketMaxSizeBytes = 0;
  // At least 1, because PutVideoFrame takes a remainder by it; a key period of 0 thus asks for a
  // key frame every time.
  m_keyInterval = vp.GOPSize >= 1 ? vp.GOPSize : 1;
  m_settings.keyFrameInterval = m_keyInterval;
  if ((r = NORVAN_VC_SetVideoEncoderSettings(m_videoEncoder, &s)) != 0) {
    m_log.Print(1, "Can't set video encoder settings: %u", r);
    return kConvFailed;
  }
  if ((r = NORVAN_VC_SetVideoEncoderParam(m_videoEncoder, &vp)) != 0) {
    m_log.Print(1, "Can't set video encoder params: %u", r);
    return kConvFailed;
  }
  if ((r = NORVAN_VC_OpenVideoEncoder(m_videoEncoder)) != 0) {
    m_log.Print(1, "Can't open video encoder: %u", r);
    return kConvFailed;
  }
  NORVAN_VC_SImageFormat f = {0, m_width, m_height, {0, 0}};
  if ((r = NORVAN_VC_SetVideoEncoderSourceFormat(m_videoEncoder, &f)) != 0) {
    m_log.Print(1, "Can't set video source image format: %u", r);
    return kConvFailed;
  }
  // PutVideoFrame lays out its planes from m_width and m_height, so an encoder that settled on
  // another source format or size would misread them; that ends the set-up.
  NORVAN_VC_SImageFormat back = {};
  if ((r = NORVAN_VC_GetVideoEncoderSourceFormat(m_videoEncoder, &back)) != 0) {
    m_log.Print(1, "Can't get video source image format: %u", r);
    return kConvFailed;
  }
  if (back.Format != f.Format) {
    m_log.Print(1, "Video source image format mismatch: %u != %u", back.Format, f.Format);
    return kConvFailed;
  }
  if (back.Width != m_width || back.Height != m_height) {
    m_log.Print(1, "Video source image size mismatch: (%u, %u) != (%u, %u)", back.Width, back.Height, m_width,
                m_height);
    return kConvFailed;
  }
  // A different output size is accepted: only the container's settings follow it, while m_width
  // and m_height go on describing the source picture.
  if (NORVAN_VC_GetVideoEncoderSettings(m_videoEncoder, &s) == 0 &&
      (uint32_t(s.FrameWidth) != m_width || uint32_t(s.FrameHeight) != m_height)) {
    m_log.Print(2, "Different encoder output size: (%u, %u) != (%u, %u)", unsigned(s.FrameWidth),
                unsigned(s.FrameHeight), m_width, m_height);
    m_settings.width = uint32_t(s.FrameWidth);
    m_settings.height = uint32_t(s.FrameHeight);
  }
  vp.pCodecSpecificParams = m_codecBlock;
  if (NORVAN_VC_GetVideoEncoderParam(m_videoEncoder, &vp) == 0 && vp.BitRate != p.videoBitRate) {
    m_log.Print(2, "Different encoder output bitrate: %u != %u", vp.BitRate, p.videoBitRate);
    m_settings.videoBitRate = vp.BitRate;
  }
  m_log.Print(3, "Video size: %ux%u", m_settings.width, m_settings.height);
  m_log.Print(3, "Video codec bitrate: %u kbps", m_settings.videoBitRate / 1000);
  m_log.Print(3, "Video codec framerate: %u fps", m_settings.frameRate / m_settings.frameRateBase);
  m_log.Print(3, "Video codec KeyPeriod: %u ms", p.keyPeriod);
  m_hasVideo = true;
  return kConvOk;
}

// On success the path joins m_made, the list RemoveFiles works from, so a file that could not be
// created is never unlinked.
int tRecordingEncoder::OpenFile(const std::string& path) {
  // Truncated, created for the user only, no planted link followed.
  m_file.reset(tFileOutputStream::Create(path.c_str()));
  if (!m_file) {
    m_log.Print(1, "Can't create file: %s; error=%d", path.c_str(), errno ? errno : EINVAL);
    return kConvFileError;
  }
  m_log.Print(3, "File created: %s", path.c_str());
  m_path = path;
  m_made.push_back(path);
  return kConvOk;
}

// Needs an open m_file, since the container writes through this object. After a refusal
// m_container is null, which makes PutSamples and PutVideoFrame turn frames away.
int tRecordingEncoder::MakeContainer() {
  if (m_avi) m_container.reset(new tAviContainer());
  else m_container.reset(new tMp4Container());
  const int r = m_container->Init(this, m_settings);
  if (r) {
    m_log.Print(1, "Failed to init media container: %u", unsigned(r));
    m_container.reset();
    return kConvFailed;
  }
  return kConvOk;
}

// The container closes first because finishing it may still write and seek in the file.
void tRecordingEncoder::CloseFile() {
  if (m_container) m_container->Close();
  m_container.reset();
  if (m_file) {
    m_file.reset();
    m_log.Print(3, "File closed: %s", m_path.c_str());
  }
}

// Encoders, settings and frame counts carry over; only the file and the container are new.
int tRecordingEncoder::OpenNextFile() {
  LogCallScope scope;
  LogCallScope_Begin(&scope, &m_log, 0, "%s", "OpenNextFile()");
  CloseFile();
  ++m_counter;
  std::string next = m_base;
  const size_t dot = next.rfind('.');
  const size_t slash = next.rfind('/');
  const std::string tag = "." + std::to_string(m_counter);
  // The number goes before the extension: "/rec/out.avi" becomes "/rec/out.1.avi". A dot in a
  // directory name does not count, so "/rec.d/out" becomes "/rec.d/out.1".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) next += tag;
  else next.insert(dot, tag);
  int r = OpenFile(next);
  if (r) return r;
  return MakeContainer();
}

// Each call advances the audio by one 10 ms step even when the mix is missing or short, so sound
// keeps pace with the pictures. Failures show up in the job's error code, not here.
void tRecordingEncoder::Deliver(const tsMixContext* ctx, AudioQuantum** slot, const uint64_t*, uint32_t) {
  const int16_t* mix = AudioQuantum_GetInt16Data(slot, ctx);
  const uint32_t have = mix ? uint32_t((*slot)->count) : 0;
  // The step's share of the whole, so that fractions add up.
  const uint64_t total = (m_mixSteps + 1) * m_sampleRate / 100;
  const uint32_t n = uint32_t(total - m_mixSamples);
  ++m_mixSteps;
  m_mixSamples = total;
  if (m_mixBuffer.size() < n) m_mixBuffer.resize(n);
  const uint32_t k = have < n ? have : n;
  if (k) memcpy(m_mixBuffer.data(), mix, k * sizeof(int16_t));
  // A short mix is stretched by repeating its last sample, which avoids a jump to zero; with no
  // samples at all the step is silence. Surplus samples are dropped.
  for (uint32_t i = k; i < n; ++i) m_mixBuffer[i] = k ? m_mixBuffer[k - 1] : 0;
  PutSamples(m_mixBuffer.data(), n);
}

// Collects samples into encoder frames, with m_fill carrying an unfinished frame over to the next
// call. With 640-byte frames, the first 320-byte step only fills half and the second triggers the
// encoding.
bool tRecordingEncoder::PutSamples(const int16_t* samples, uint32_t count) {
  if (*m_jobError || !m_hasAudio || !m_container || m_audioFrame.empty()) return false;
  const uint8_t* in = reinterpret_cast<const uint8_t*>(samples);
  uint32_t bytes = count * 2;
  while (bytes) {
    uint32_t take = m_frameBytes - m_fill;
    if (take > bytes) take = bytes;
    memcpy(m_audioFrame.data() + m_fill, in, take);
    m_fill += take;
    in += take;
    bytes -= take;
    if (m_fill < m_frameBytes) break;
    m_fill = 0;
    ++m_audioFrames;
    m_audioSamples += m_frameBytes / 2;
    const uint8_t* out = m_audioFrame.data();
    uint32_t size = m_frameBytes;
    if (!m_audioRaw) {
      size = m_audioEncoder->Encode(m_audioOut.data(), reinterpret_cast<const int16_t*>(m_audioFrame.data()),
                                    m_frameBytes, 1);
      out = m_audioOut.data();
      // AMR goes into files in its storage format: the frame's table entry
      // and its bits, without the payload's mode request byte.
      if ((m_settings.audioCodec == kContainerAudioAmrNb || m_settings.audioCodec == kContainerAudioAmrWb) && size) {
        ++out;
        --size;
      }
      if (m_stripAdts) {
        // A frame without a header gives 0 here and goes out unchanged.
        const uint32_t header = AdtsHeaderBytes(out, size);
        out += header;
        size -= header;
      }
    }
    if (m_mp3Frames) {
      if (!PutMp3Frames(out, size)) return false;
      continue;
    }
    // An encoder may hold a frame back; there is then nothing to store, though the input has been
    // counted.
    if (!size) continue;
    const int r = m_container->PutAudioFrame(out, size, m_frameSeconds);
    if (r) {
      m_log.Print(1, "Can't put audio frame (size=%u; duration=%f) to media target; error=%d", size, m_frameSeconds,
                  r);
      SetError(kConvFailed);
      return false;
    }
  }
  return true;
}

// The encoder's bytes do not keep to frames: each whole frame goes out as
// a chunk of its own, the rest waits.
bool tRecordingEncoder::PutMp3Frames(const uint8_t* bytes, uint32_t size) {
  // Leftovers from earlier calls stay in front, so a frame split between two outputs is joined
  // again.
  m_mp3Pending.insert(m_mp3Pending.end(), bytes, bytes + size);
  size_t at = 0;
  while (m_mp3Pending.size() - at >= 4) {
    const uint32_t n = Mp3FrameBytes(m_mp3Pending.data() + at, uint32_t(m_mp3Pending.size() - at));
    if (!n) {
      ++at;  // not on a header: look further
      continue;
    }
    // Waits for the rest of the frame. With 500 bytes pending and frames of 418, one goes out and
    // 82 stay for the next call.
    if (m_mp3Pending.size() - at < n) break;
    const int r = m_container->PutAudioFrame(m_mp3Pending.data() + at, n, m_frameSeconds);
    if (r) {
      m_log.Print(1, "Can't put audio frame (size=%u; duration=%f) to media target; error=%d", n, m_frameSeconds, r);
      SetError(kConvFailed);
      return false;
    }
    at += n;
  }
  m_mp3Pending.erase(m_mp3Pending.begin(), m_mp3Pending.begin() + long(at));
  return true;
}

// An encoding failure only skips the picture, while a failing container or file ends the job. In
// the skipped cases m_videoFrames stays as it was, so a key frame that was due is asked for again
// with the next picture.
int tRecordingEncoder::PutVideoFrame(uint32_t timeMs, double seconds) {
  if (*m_jobError || !m_hasVideo || !m_container) return *m_jobError;
  const uint32_t picture = m_width * m_height * 3 / 2;
  const uint8_t* data = m_video.data();
  uint32_t size = picture;
  bool key = true;
  if (!m_videoRaw) {
    // With an interval of 30, pictures 0, 30 and 60 are requested as key frames.
    key = m_videoFrames % m_keyInterval == 0;
    NORVAN_VC_SPicture pic = {};
    pic.Plane[0] = m_video.data();
    pic.Plane[1] = pic.Plane[0] + m_width * m_height;
    pic.Plane[2] = pic.Plane[1] + (m_width / 2) * (m_height / 2);
    pic.Pitch[0] = int32_t(m_width);
    pic.Pitch[1] = pic.Pitch[2] = int32_t(m_width / 2);
    uint32_t out = 0, ts = timeMs;
    const uint32_t r = NORVAN_VC_EncodeVideoFrame(m_videoEncoder, m_video.data() + picture, m_half, &out, &pic,
                                                  key ? 1 : 0, &ts);
    if (r) {
      m_log.Print(1, "Can't encode video frame TS=%u: error=%u", timeMs, r);
      return *m_jobError;
    }
    uint32_t infoTs = 0, isKey = 0, dropped = 0;
    // The encoder may choose a key frame by itself. Its report can only add the mark, so a
    // requested key frame keeps it.
    if (NORVAN_VC_GetVideoEncoderFrameInfoEx(m_videoEncoder, &infoTs, &isKey, &dropped) == 0 && isKey) key = true;
    if (!out) return *m_jobError;
    data = m_video.data() + picture;
    size = out;
  }
  // Every file starts with a key frame; raw pictures are all key frames.
  if (m_avi && key && m_videoFrames > 0 && Tell() > m_limit) {
    const int r = OpenNextFile();
    if (r) {
      m_log.Print(1, "Failed to reinit media container: %u", unsigned(r));
      SetError(kConvFailed);
      return *m_jobError;
    }
  }
  ++m_videoFrames;
  const int r = m_container->PutVideoFrame(data, size, seconds, key);
  if (r) {
    m_log.Print(1, "Can't put video frame (size=%u; duration=%f) to media target; error=%d", size, seconds, r);
    SetError(kConvFailed);
  }
  return *m_jobError;
}

// Any job error blocks the container's output, not just a file error; Close has to lift the code
// for that reason.
int tRecordingEncoder::Write(const void* data, uint32_t length, uint32_t* written) {
  if (!m_file || *m_jobError) return -1;
  if (m_file->Write(data, length, written) != 0) {
    m_log.Print(1, "write(%u); error=%d", length, errno);
    SetError(kConvFileError);
    return -1;
  }
  return 0;
}

int tRecordingEncoder::Seek(int64_t offset, int origin, uint64_t* position) {
  if (!m_file || *m_jobError) return -1;
  if (m_file->Seek(offset, origin, position) != 0) {
    m_log.Print(1, "seek(offset=%d; origin=%d); error=%d", int(offset), origin, errno);
    SetError(kConvFileError);
    return -1;
  }
  return 0;
}

// Without a file the position is 0, which is never above the limit.
uint64_t tRecordingEncoder::Tell() { return m_file ? m_file->Tell() : 0; }

// Does nothing once everything is released, so the destructor may follow an explicit call.
void tRecordingEncoder::Close() {
  if (!m_file && !m_container && !m_audioEncoder && !m_videoEncoder) return;
  LogCallScope scope;
  LogCallScope_Begin(&scope, &m_log, 0, "%s", "Close()");
  // Stops further input to PutSamples; samples short of a full frame are not encoded.
  m_audioFrame.clear();
  // The MP3 encoder's held frames end the stream.
  if (m_audioEncoder && m_mp3Frames && m_container && !*m_jobError)
    PutMp3Frames(m_audioOut.data(), m_audioEncoder->Encode(m_audioOut.data(), nullptr, 0, 1));
  if (m_audioEncoder) m_audioEncoder->Release();
  m_audioEncoder = nullptr;
  m_log.Print(0, "Encoded audio frames: %lu", m_audioFrames);
  m_log.Print(0, "Encoded audio samples: %llu", m_audioSamples);
  if (m_videoEncoder) NORVAN_VC_DestroyVideoEncoder(&m_videoEncoder);
  m_videoEncoder = nullptr;
  m_video.clear();
  m_log.Print(0, "Encoded video frames: %lu", (unsigned long)m_videoFrames);
  // The container finishes what was written unless the file itself failed.
  const int saved = *m_jobError;
  if (saved != kConvFileError) *m_jobError = 0;
  CloseFile();
  *m_jobError = saved;
  // m_made is kept, so RemoveFiles still knows the names.
  m_path.clear();
}

// Names that cannot be unlinked are passed over, and the list is emptied either way, so a second
// call does nothing.
void tRecordingEncoder::RemoveFiles() {
  for (const std::string& path : m_made)
    if (unlink(path.c_str()) == 0) m_log.Print(3, "File removed: %s", path.c_str());
  m_made.clear();
}
