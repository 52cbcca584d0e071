#include "engine/media/record/avi_container.h"

#include <stdio.h>
#include <string.h>

namespace {

// wFormatTag by audio codec code.
const uint16_t kFormatTags[16] = {0x0001, 0x0006, 0x0007, 0x000A, 0x0041, 0x0045, 0x0050, 0x0055,
                                  0x0057, 0x0058, 0x0065, 0x0083, 0x00FF, 0x704F, 0xA100, 0xA109};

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
  f->channels = uint16_t(s.channels ? s.channels : 1);
  f->samplesPerSec = s.samplingRate;
  uint32_t bits = 0, block = 1;
  if (s.audioCodec == kContainerAudioPcm) bits = 16, block = 2 * f->channels;
  else if (s.audioCodec == kContainerAudioAlaw || s.audioCodec == kContainerAudioUlaw) bits = 8, block = f->channels;
  f->bitsPerSample = uint16_t(bits);
  f->blockAlign = uint16_t(block);
  f->avgBytesPerSec = bits ? s.samplingRate * block : s.audioBitRate / 8;
  a->sampleSize = bits ? block : 0;
  // A coded chunk is a frame: its samples are the stream's time unit.
  if (!bits && s.audioFrameSamples) a->scale = s.audioFrameSamples;
  a->suggestedBufferSize = bits ? (s.samplingRate / 100) * block : (s.audioBitRate / 8 / 50 + 1) * 2;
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
  return 0;
}

int tAviContainer::PutVideoFrame(const void* data, uint32_t size, double, bool key) {
  return m_file ? m_file->WriteVideoFrame(data, size, key ? 1 : 0) : -1;
}

int tAviContainer::PutAudioFrame(const void* data, uint32_t size, double) {
  return m_file ? m_file->WriteAudioFrame(data, size) : -1;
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
