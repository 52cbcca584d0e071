/*
 * Builds the source of a play-sound request and hands its bytes out through one Read call, whether
 * they come from a file, a caller's callback or a WAVE reader. Create checks the request, opens
 * what it needs and stores the user pointer and completion callback; Release calls that callback
 * and deletes. In requests a field counts when its bit in the flags word is set, and GetParams and
 * SetParams rewrite that word to show what was handled. Looping belongs to the file kinds, which
 * rewind inside Read, so the caller sees one unbroken stream.
 */
#include "engine/media/record/sound_source.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "engine/media/record/wave_file.h"

namespace record {

namespace {

// Retries while a signal interrupts the call; 0 at the end of the file and other errors go back to
// the caller.
ssize_t ReadSome(int fd, void* buffer, size_t n) {
  for (;;) {
    const ssize_t got = read(fd, buffer, n);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// Kinds 0 and 0x10000: a file read from its start, again and again with loop.
class tFileSource : public tSoundSource {
 public:
  // Takes over fd, which the destructor closes.
  tFileSource(uint32_t kind, int fd, bool loop) : m_fd(fd), m_loop(loop) { m_kind = kind; }
  ~tFileSource() override { close(m_fd); }
  bool IsPcm() const override { return m_kind == kSoundPcmFile; }
  uint32_t Read(void* buffer, uint32_t bytes) override {
    // An odd byte count is rounded down, so PCM leaves in whole 16-bit samples.
    return m_kind == kSoundPcmFile ? ReadPcm(static_cast<int16_t*>(buffer), bytes / 2) * 2
                                   : ReadBytes(static_cast<uint8_t*>(buffer), bytes);
  }

 protected:
  bool HasLoop() const override { return true; }
  bool GetLoop() const override { return m_loop; }
  void SetLoop(bool loop) override { m_loop = loop; }

 private:
  // With loop, a file of 3 samples and a want of 8 gives 3, 3 and 2 samples over two rewinds. The
  // file offset stays where the last read ended, and the next call goes on from there.
  uint32_t ReadPcm(int16_t* out, uint32_t want) {
    uint32_t done = 0;
    bool fromStart = false;
    uint32_t pass = 0;  // samples since the last rewind
    while (done < want) {
      uint8_t bytes[1024];
      const uint32_t n = want - done < 512 ? want - done : 512;
      const ssize_t got = ReadSome(m_fd, bytes, size_t(n) * 2);
      const uint32_t samples = got > 0 ? uint32_t(got) / 2 : 0;
      // Joins the bytes low first, so the file is little-endian whatever the host order is.
      for (uint32_t i = 0; i < samples; ++i) out[done + i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
      done += samples;
      pass += samples;
      if (samples == n) continue;
      // An empty file would spin here forever with loop set; a pass from the start that gave no
      // sample ends the read.
      if (got < 0 || !m_loop || (fromStart && pass == 0)) break;
      if (lseek(m_fd, 0, SEEK_SET) != 0) break;
      fromStart = true;
      pass = 0;
    }
    return done;
  }
  uint32_t ReadBytes(uint8_t* out, uint32_t want) {
    uint32_t done = 0;
    bool rewound = false;
    while (done < want) {
      const ssize_t got = ReadSome(m_fd, out + done, want - done);
      if (got > 0) {
        done += uint32_t(got);
        rewound = false;
        continue;
      }
      // Two fruitless reads in a row, with a rewind between them, end the loop; delivered data
      // clear the mark.
      if (!m_loop || rewound || lseek(m_fd, 0, SEEK_SET) != 0) break;
      rewound = true;
    }
    return done;
  }

  int m_fd;
  bool m_loop;
};

// Kinds 1 and 0x10001: whatever the caller's read callback delivers.
class tMemorySource : public tSoundSource {
 public:
  tMemorySource(uint32_t kind, HX_SoundReadFunction read) : m_read(read) { m_kind = kind; }
  bool IsPcm() const override { return m_kind == kSoundPcmMemory; }
  uint32_t Read(void* buffer, uint32_t bytes) override {
    const int32_t got = m_read(m_user, buffer, bytes);
    // A negative answer is the end; more than was asked cannot be true.
    if (got <= 0) return 0;
    return uint32_t(got) > bytes ? bytes : uint32_t(got);
  }

 protected:
  HX_SoundReadFunction GetReader() const override { return m_read; }

 private:
  HX_SoundReadFunction m_read;
};

// Owns the wave reader and deletes it. The loop flag lives in the reader alone, while the rate
// code is held in both objects.
class tWaveFileSource : public tSoundSource {
 public:
  explicit tWaveFileSource(tWaveSource* wave) : m_wave(wave) {
    m_kind = kSoundWaveFile;
    m_rateCode = wave->GetRateCode();
  }
  ~tWaveFileSource() override { delete m_wave; }
  bool IsPcm() const override { return true; }
  uint32_t Read(void* buffer, uint32_t bytes) override { return m_wave->Read(buffer, bytes); }
  int SetParams(tsPlaySoundParams* params) override {
    const int result = tSoundSource::SetParams(params);
    // The base class may have changed the rate code; copying it keeps the reader's in step, and is
    // harmless when nothing changed.
    m_wave->SetRateCode(m_rateCode);
    return result;
  }

 protected:
  bool HasLoop() const override { return true; }
  bool GetLoop() const override { return m_wave->GetLoop(); }
  void SetLoop(bool loop) override { m_wave->SetLoop(loop); }

 private:
  tWaveSource* m_wave;
};

bool HasPath(const tsPlaySoundParams* p) { return (p->flags & 0x80) && p->path && p->path[0]; }

}  // namespace

tSoundSource* tSoundSource::Create(const tsPlaySoundParams* p, int* error) {
  *error = kSoundBadRequest;
  if (!p || !(p->flags & 0x40)) return nullptr;
  const bool rateGiven = (p->flags & 0x1) != 0;
  // Checked before a file is opened, so this return has no descriptor to close.
  if (rateGiven && (p->freq < 1 || p->freq > 13)) return nullptr;
  const bool loop = (p->flags & 0x100) && p->loop;
  tSoundSource* source = nullptr;
  switch (p->sourceType) {
    case kSoundPcmFile:
    case kSoundBinFile: {
      if (!HasPath(p)) return nullptr;
      const int fd = open(p->path, O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        *error = kSoundFileError;
        return nullptr;
      }
      source = new tFileSource(p->sourceType, fd, loop);
      break;
    }
    case kSoundPcmMemory:
    case kSoundBinMemory:
      if (!(p->flags & 0x200) || !p->read) return nullptr;
      source = new tMemorySource(p->sourceType, p->read);
      break;
    case kSoundWaveFile: {
      if (!HasPath(p)) return nullptr;
      // Rate 0 asks the reader to take the rate from the file's header. The reader sets the error
      // itself on failure.
      tWaveSource* wave = tWaveSource::Open(p->path, rateGiven ? p->freq : 0, error);
      if (!wave) return nullptr;
      wave->SetLoop(loop);
      source = new tWaveFileSource(wave);
      break;
    }
    default:
      return nullptr;
  }
  // Without a given rate, a WAVE source keeps the code of its reader and the other kinds keep the
  // default 4.
  if (rateGiven) source->m_rateCode = p->freq;
  if (p->flags & 0x200) {
    source->m_user = p->user;
    source->m_done = p->done;
  }
  *error = kSoundOk;
  return source;
}

void tSoundSource::Release(tSoundSource* source, bool notify) {
  if (!source) return;
  HX_SoundDoneFunction done = source->m_done;
  // Cleared before the call, so the callback is no longer stored while it runs; the source itself
  // still exists until the callback returns.
  source->m_done = nullptr;
  if (notify && done) done(source->m_user);
  delete source;
}

// Asking a memory source for 0x140 brings back 0x40: it has no loop to report, so that field stays
// untouched.
int tSoundSource::GetParams(tsPlaySoundParams* p) const {
  const uint32_t asked = p->flags;
  uint32_t filled = 0;
  if (asked & 0x40) p->sourceType = m_kind, filled |= 0x40;
  if (asked & 0x1) p->freq = m_rateCode, filled |= 0x1;
  if (asked & 0x200) {
    p->user = m_user;
    p->done = m_done;
    p->read = GetReader();
    filled |= 0x200;
  }
  if ((asked & 0x100) && HasLoop()) p->loop = GetLoop(), filled |= 0x100;
  p->flags = filled;
  return 0;
}

int tSoundSource::SetParams(tsPlaySoundParams* p) {
  const uint32_t asked = p->flags;
  uint32_t applied = 0;
  // A rate outside 1..13 is not applied and its bit stays clear, which is how the caller learns of
  // it.
  if ((asked & 0x1) && p->freq >= 1 && p->freq <= 13) m_rateCode = p->freq, applied |= 0x1;
  if ((asked & 0x100) && HasLoop()) SetLoop(p->loop != 0), applied |= 0x100;
  p->flags = applied;
  return 0;
}

}  // namespace record
