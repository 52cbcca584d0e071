#include "engine/media/record/avi_container.h"

#include <stdio.h>
#include <string.h>

namespace {

// wFormatTag by audio codec code, as players read them. G.722 is 0x028F
// (0x0065 reads as G.726); G.728 and Opus have no tag a player decodes.
const uint16_t kFormatTags[16] = {0x0001, 0x0006, 0x0007, 0x000A, 0, 0x0045, 0x0050, 0x0055,
                                  0x0057, 0x0058, 0x028F, 0x0083, 0x00FF, 0, 0xA100, 0xA109};

// G.726 codes packed from the least significant bit (as RTP carries them)
// repacked from the most significant one, as tag 0x0045 is read.
void PackMsbFirst(const uint8_t* in, uint32_t size, uint32_t bits, uint8_t* out) {
  const uint32_t codes = size * 8 / bits, mask = (1u << bits) - 1;
  memset(out, 0, size);
  for (uint32_t i = 0; i < codes; ++i) {
    uint32_t code = 0;
    for (uint32_t b = 0; b < bits; ++b) {
      const uint32_t at = i * bits + b;
      code |= uint32_t((in[at >> 3] >> (at & 7)) & 1) << b;
    }
    code &= mask;
    for (uint32_t b = 0; b < bits; ++b) {
      const uint32_t at = i * bits + b;
      if (code >> (bits - 1 - b) & 1) out[at >> 3] |= uint8_t(0x80 >> (at & 7));
    }
  }
}

const char* Handler(uint32_t videoCodec) {
  switch (videoCodec) {
    case kContainerVideoI420: return "I420";
    case kContainerVideoH263: return "H263";
    case kContainerVideoH264: return "H264";
    case kContainerVideoVP8: return "VP80";
    default: return nullptr;
  }
}

}  // namespace

bool tAviContainer::MakeHeaders(const tContainerSettings& s, tAviStreamHeader* v, tBitmapInfoHeader* b,
                                tAviStreamHeader* a, tWaveFormatEx* f) {
  const char* handler = Handler(s.videoCodec);
  if (!handler) return false;
  *v = tAviStreamHeader{};
  memcpy(v->fccType, "vids", 4);
  memcpy(v->fccHandler, handler, 4);
  v->scale = s.frameRateBase ? s.frameRateBase : 1;
  v->rate = s.frameRate;
  v->suggestedBufferSize = s.width * s.height * 3;
  v->quality = 0xFFFFFFFFu;
  v->right = int16_t(s.width);
  v->bottom = int16_t(s.height);
  *b = tBitmapInfoHeader{};
  b->size = 40;
  b->width = int32_t(s.width);
  b->height = int32_t(s.height);
  b->planes = 1;
  b->bitCount = s.videoCodec == kContainerVideoI420 ? 12 : 24;
  memcpy(&b->compression, handler, 4);
  b->sizeImage = s.videoCodec == kContainerVideoI420 ? s.width * s.height * 3 / 2 : s.width * s.height * 24 / 8;

  // Sample size, block align, bits and byte rate of the codec.
  *a = tAviStreamHeader{};
  *f = tWaveFormatEx{};
  memcpy(a->fccType, "auds", 4);
  a->scale = 1;
  a->rate = s.samplingRate;
  a->quality = 0xFFFFFFFFu;
  f->formatTag = s.audioCodec < 16 ? kFormatTags[s.audioCodec] : 0;
  if (s.samplingRate && !f->formatTag) return false;
  f->channels = uint16_t(s.channels ? s.channels : 1);
  f->samplesPerSec = s.samplingRate;
  uint32_t bits = 0, block = 1;
  if (s.audioCodec == kContainerAudioPcm) bits = 16, block = 2 * f->channels;
  else if (s.audioCodec == kContainerAudioAlaw || s.audioCodec == kContainerAudioUlaw) bits = 8, block = f->channels;
  // Bits a code: what tells a G.726 reader its rate.
  if (s.audioCodec == kContainerAudioG726 && s.samplingRate)
    f->bitsPerSample = uint16_t(s.audioBitRate ? s.audioBitRate / s.samplingRate : 5);
  if (bits) f->bitsPerSample = uint16_t(bits);
  f->blockAlign = uint16_t(block);
  f->avgBytesPerSec = bits ? s.samplingRate * block : s.audioBitRate / 8;
  a->sampleSize = bits ? block : 0;
  a->suggestedBufferSize = bits ? (s.samplingRate / 100) * block : (s.audioBitRate / 8 / 50 + 1) * 2;
  if (bits) return true;
  const uint32_t frameBytes =
      s.samplingRate ? uint32_t(uint64_t(f->avgBytesPerSec) * s.audioFrameSamples / s.samplingRate) : 0;
  const bool constant = s.audioCodec == kContainerAudioG726 || s.audioCodec == kContainerAudioG722 ||
                        s.audioCodec == kContainerAudioG729;
  if (constant && frameBytes && f->avgBytesPerSec) {
    // Frames of one size: the stream's time unit is a frame's bytes, as
    // players time a stream with a sample size.
    f->blockAlign = uint16_t(frameBytes);
    a->sampleSize = frameBytes;
    a->scale = frameBytes;
    a->rate = f->avgBytesPerSec;
  } else if (s.audioFrameSamples) {
    // A chunk is a frame of its own size: the frame's samples are the
    // stream's time unit and the block.
    a->scale = s.audioFrameSamples;
    f->blockAlign = uint16_t(s.audioFrameSamples);
  }
  return true;
}

tAviContainer::~tAviContainer() { Close(); }

int tAviContainer::Init(tiOutputStream* stream, const tContainerSettings& s) {
  if (!stream || m_file) return -1;
  tAviStreamHeader video, audio;
  tBitmapInfoHeader picture;
  tWaveFormatEx format;
  if (!MakeHeaders(s, &video, &picture, &audio, &format)) return -1;
  if (s.frameRate == 0) return -1;
  m_stream = stream;
  m_file = new tAviFile;
  if (m_file->AddVideoStream(video, picture, nullptr, 0) != 0 ||
      (s.samplingRate && m_file->AddAudioStream(audio, format) != 0) || m_file->BeginWrite(this) != 0) {
    delete m_file;
    m_file = nullptr;
    return -1;
  }
  m_file->SetKeyFrameInterval(s.keyFrameInterval);
  m_codeBits = s.audioCodec == kContainerAudioG726 ? format.bitsPerSample : 0;
  return 0;
}

int tAviContainer::PutVideoFrame(const void* data, uint32_t size, double, bool key) {
  return m_file ? m_file->WriteVideoFrame(data, size, key ? 1 : 0) : -1;
}

int tAviContainer::PutAudioFrame(const void* data, uint32_t size, double) {
  if (!m_file) return -1;
  if (m_codeBits >= 2 && m_codeBits <= 5 && data) {
    m_packed.resize(size);
    PackMsbFirst(static_cast<const uint8_t*>(data), size, m_codeBits, m_packed.data());
    return m_file->WriteAudioFrame(m_packed.data(), size);
  }
  return m_file->WriteAudioFrame(data, size);
}

void tAviContainer::Close() {
  if (!m_file) return;
  m_file->Close();
  delete m_file;
  m_file = nullptr;
}

int tAviContainer::Write(const void* data, uint32_t length, uint32_t* written) {
  return m_stream->Write(data, length, written);
}

int tAviContainer::Seek(uint64_t position) {
  uint64_t at = 0;
  return m_stream->Seek(int64_t(position), SEEK_SET, &at);
}

uint64_t tAviContainer::Tell() { return m_stream->Tell(); }
