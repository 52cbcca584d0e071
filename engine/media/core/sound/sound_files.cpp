/*
 * Moves 16-bit mono PCM between the engine and a file or an application callback. Create checks
 * the flags word, which tells which parameter fields are filled in, and opens the file only after
 * that. A WAVE source takes its rate and data range from the header, while a WAVE sink writes its
 * header when it is destroyed, once the length is known. Release frees either kind and can call
 * the application's done function.
 */
#include "engine/media/core/sound/sound_files.h"

#include <string.h>

#include "engine/base/sample_rate.h"

namespace {

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

bool FileType(uint32_t type) { return type == kSoundPcmFile || type == kSoundWaveFile; }

}  // namespace

// Walks the chunks after the 12-byte RIFF header, skipping unknown ones; fmt must come before
// data. With a 16-byte fmt chunk at 12 the next chunk is at 36, and if that is data, dataOffset is
// 44. The data size is not held against n, since the buffer may end before the samples do.
bool Wave_ParseHeader(const uint8_t* b, uint32_t n, uint32_t* rateHz, uint32_t* dataOffset, uint32_t* dataBytes) {
  if (n < 12 || memcmp(b, "RIFF", 4) != 0 || memcmp(b + 8, "WAVE", 4) != 0) return false;
  uint32_t at = 12;
  bool haveFormat = false;
  while (at <= n - 8) {
    uint32_t size = Le32(b + at + 4);
    const uint8_t* body = b + at + 8;
    uint32_t left = n - at - 8;
    if (memcmp(b + at, "fmt ", 4) == 0) {
      if (size < 16 || left < 16) return false;
      if (Le16(body) != 1 || Le16(body + 2) != 1 || Le16(body + 14) != 16) return false;
      *rateHz = Le32(body + 4);
      haveFormat = true;
    } else if (memcmp(b + at, "data", 4) == 0) {
      if (!haveFormat) return false;
      *dataOffset = at + 8;
      *dataBytes = size;
      return true;
    }
    // Chunks are padded to even length: size 5 takes 8 + 5 + 1 bytes. The sum is 64-bit, so a huge
    // size fails the check below instead of wrapping.
    uint64_t next = uint64_t(at) + 8 + size + (size & 1);
    if (next > n) return false;
    at = uint32_t(next);
  }
  return false;
}

tSoundSource* tSoundSource::Create(const tsPlaySoundParams* p, int* error) {
  *error = 3;
  if (!p || !(p->flags & 0x40)) return nullptr;
  uint32_t type = p->sourceType;
  if (type == kSoundBinFile || type == kSoundBinMemory) return nullptr;
  if (type != kSoundPcmFile && type != kSoundPcmMemory && type != kSoundWaveFile) return nullptr;
  if ((p->flags & 0x1) && (p->freq < 1 || p->freq > 13)) return nullptr;
  if (type == kSoundPcmMemory && (!(p->flags & 0x200) || !p->read)) return nullptr;
  if (FileType(type) && (!(p->flags & 0x80) || !p->path)) return nullptr;
  tSoundSource* s = new tSoundSource;
  s->m_type = type;
  s->m_rate = (p->flags & 0x1) ? p->freq : 4;
  s->m_loop = (p->flags & 0x100) && p->loop;
  if (p->flags & 0x200) {
    s->m_user = p->user;
    s->m_done = p->done;
    s->m_read = p->read;
  }
  if (FileType(type)) {
    s->m_file = fopen(p->path, "rb");
    if (!s->m_file) {
      *error = 6;
      delete s;
      return nullptr;
    }
    if (type == kSoundWaveFile) {
      uint8_t header[4096];
      uint32_t got = uint32_t(fread(header, 1, sizeof header, s->m_file));
      uint32_t hz = 0, offset = 0, bytes = 0;
      uint32_t code = 0;
      // The data chunk's header must lie within the first 4096 bytes. A rate without an index is
      // refused like a bad header.
      if (!Wave_ParseHeader(header, got, &hz, &offset, &bytes) || (code = SampleRate_ToIndex(hz)) == 0) {
        *error = 6;
        delete s;
        return nullptr;
      }
      s->m_rate = code;
      s->m_dataStart = long(offset);
      s->m_dataBytes = bytes;
      fseek(s->m_file, s->m_dataStart, SEEK_SET);
    }
  }
  *error = 0;
  return s;
}

tSoundSource::~tSoundSource() {
  if (m_file) fclose(m_file);
}

void tSoundSource::Release(tSoundSource* source, bool notify) {
  if (!source) return;
  if (notify && source->m_done) source->m_done(source->m_user);
  delete source;
}

// Answers whole samples only. With 1000 data bytes of which 960 are read, asking for 320 gives 40,
// and the next call finds the end.
uint32_t tSoundSource::Read(void* buffer, uint32_t bytes) {
  bytes &= ~1u;
  if (bytes == 0) return 0;
  if (m_read) {
    int32_t got = m_read(m_user, buffer, bytes);
    return got > 0 ? uint32_t(got) & ~1u : 0;
  }
  if (!m_file) return 0;
  // The second pass serves looping: the first finds the end and rewinds. A loop over empty data
  // thus ends with 0 instead of spinning.
  for (int pass = 0; pass < 2; ++pass) {
    uint32_t want = bytes;
    if (m_dataBytes - m_dataRead < want) want = (m_dataBytes - m_dataRead) & ~1u;
    uint32_t got = want ? uint32_t(fread(buffer, 1, want, m_file)) & ~1u : 0;
    m_dataRead += got;
    if (got || !m_loop) return got;
    fseek(m_file, m_dataStart, SEEK_SET);  // again from the start
    m_dataRead = 0;
  }
  return 0;
}

tSoundSink* tSoundSink::Create(const tsRecordSoundParams* p, int* error) {
  *error = 3;
  if (!p || !(p->flags & 0x1)) return nullptr;
  uint32_t type = p->sinkType & ~0u;
  if (type == kSoundBinFile || type == kSoundBinMemory) return nullptr;
  if (type != kSoundPcmFile && type != kSoundPcmMemory && type != kSoundWaveFile) return nullptr;
  if ((p->flags & 0x10) && (p->rateCode < 1 || p->rateCode > 13)) return nullptr;
  if (type == kSoundPcmMemory && (!(p->flags & 0x40) || !p->write)) return nullptr;
  if (FileType(type) && (!(p->flags & 0x20) || !p->path)) return nullptr;
  tSoundSink* s = new tSoundSink;
  s->m_type = type;
  s->m_rate = (p->flags & 0x10) ? p->rateCode : 4;
  if (p->flags & 0x40) {
    s->m_user = p->user;
    s->m_done = p->done;
    s->m_write = p->write;
  }
  if (FileType(type)) {
    s->m_file = fopen(p->path, "wb");
    if (!s->m_file) {
      *error = 6;
      delete s;
      return nullptr;
    }
    if (type == kSoundWaveFile) {
      uint8_t header[44] = {};
      fwrite(header, 1, sizeof header, s->m_file);  // written in full at the end
    }
  }
  *error = 0;
  return s;
}

bool tSoundSink::Write(const int16_t* samples, uint32_t count) {
  if (m_write) return m_write(m_user, samples, count * 2) >= 0;
  if (!m_file) return false;
  if (fwrite(samples, 2, count, m_file) != count) return false;
  m_written += count * 2;
  return true;
}

void tSoundSink::FinishWave() {
  uint8_t h[44];
  uint32_t hz = SampleRate_FromIndex(m_rate) / 10;
  // The cap keeps 36 + data within 32 bits: 0xFFFFFFD0 + 36 is 0xFFFFFFF4. For 320 samples data is
  // 640 and the RIFF size 676.
  uint32_t data = m_written > 0xFFFFFFD0u ? 0xFFFFFFD0u : uint32_t(m_written);
  memcpy(h, "RIFF", 4);
  Put32(h + 4, 36 + data);
  memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);
  Put16(h + 22, 1);
  Put32(h + 24, hz);
  Put32(h + 28, hz * 2);
  Put16(h + 32, 2);
  Put16(h + 34, 16);
  memcpy(h + 36, "data", 4);
  Put32(h + 40, data);
  fseek(m_file, 0, SEEK_SET);
  fwrite(h, 1, sizeof h, m_file);
}

tSoundSink::~tSoundSink() {
  if (m_file) {
    if (m_type == kSoundWaveFile) FinishWave();
    fclose(m_file);
  }
}

void tSoundSink::Release(tSoundSink* sink, bool notify) {
  if (!sink) return;
  // Copied out because done is called after the delete, which writes the WAVE header and closes
  // the file. A source does the reverse: its done runs while the file is still open.
  HX_SoundDoneFunction done = sink->m_done;
  void* user = sink->m_user;
  delete sink;
  if (notify && done) done(user);
}
