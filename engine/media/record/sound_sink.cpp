/*
 * Takes recorded 16-bit samples and delivers them to a file, a callback or a wave file, plain or
 * wrapped by a container writer. Create validates the request, opens the target and picks the sink
 * class. With a container, samples go from Write to the container writer, whose output comes back
 * through WriteRaw and WriteBytes to the file or callback. Release destroys the sink and can then
 * notify the requester.
 */
#include "engine/media/record/sound_sink.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "engine/base/files/private_file.h"
#include "engine/media/record/bin_audio_writer.h"
#include "engine/media/record/wave_file.h"

namespace record {

namespace {

// Flags of the record request as the C interface lays them out.
enum : uint32_t { kFlagKind = 0x1, kFlagRate = 0x10, kFlagPath = 0x20, kFlagCallbacks = 0x40 };

// Carries on after interrupted and partial writes; a result below n means that an error or a write
// of nothing ended the loop.
size_t WriteAll(int fd, const void* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t put = write(fd, static_cast<const uint8_t*>(data) + done, n - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += size_t(put);
  }
  return done;
}

// The container kinds hand their PCM to a container writer, which writes
// through the sink's raw output.
class tContainerSink : public tSoundSink, public tiBinAudioOutput {
 public:
  ~tContainerSink() override { delete m_writer; }
  // Runs after construction, because the container writer gets this object as its output and its
  // calls must reach the finished derived class. Plain PCM kinds keep m_writer null, which Write
  // tests to choose its path.
  bool StartContainer() {
    if (m_kind != kSoundBinFile && m_kind != kSoundBinMemory) return true;
    m_writer = tBinAudioWriter::Create(this, 0);
    return m_writer != nullptr;
  }
  // The raw flag ends the round trip: without it the file sink would pass the container's bytes to
  // Write and so back to the container writer.
  void WriteRaw(const void* data, uint32_t bytes) override { WriteBytes(data, bytes, true); }

 protected:
  tBinAudioWriter* m_writer = nullptr;
};

// Kinds 0 and 0x10000.
class tFileSink : public tContainerSink {
 public:
  tFileSink(uint32_t kind, int fd) : m_fd(fd) { m_kind = kind; }
  ~tFileSink() override { close(m_fd); }
  uint32_t Write(const int16_t* samples, uint32_t count) override {
    if (m_writer) {
      m_writer->Write(samples, count * 2);
      return count;
    }
    uint32_t done = 0;
    // Converts blocks of up to 512 samples, low byte first whatever the host's order: 0x1234 is
    // stored as 34 12.
    while (done < count) {
      uint8_t bytes[1024];
      const uint32_t n = count - done < 512 ? count - done : 512;
      for (uint32_t i = 0; i < n; ++i) {
        bytes[2 * i] = uint8_t(samples[done + i]);
        bytes[2 * i + 1] = uint8_t(uint16_t(samples[done + i]) >> 8);
      }
      const size_t put = WriteAll(m_fd, bytes, size_t(n) * 2);
      // Only whole samples count: if 301 of 1024 bytes were written, 150 samples are added and the
      // loop stops.
      done += uint32_t(put / 2);
      if (put != size_t(n) * 2) break;
    }
    return done;
  }
  void WriteBytes(const void* data, uint32_t bytes, bool raw) override {
    if (raw) WriteAll(m_fd, data, bytes);
    else Write(static_cast<const int16_t*>(data), bytes / 2);
  }

 private:
  int m_fd;
};

// Kinds 1 and 0x10001.
class tMemorySink : public tContainerSink {
 public:
  tMemorySink(uint32_t kind, HX_SoundWriteFunction write) : m_write(write) { m_kind = kind; }
  uint32_t Write(const int16_t* samples, uint32_t count) override {
    if (m_writer) m_writer->Write(samples, count * 2);
    else m_write(m_user, samples, count * 2);
    return count;
  }
  // Goes straight to the callback whatever the flag says, so container output cannot loop back
  // here.
  void WriteBytes(const void* data, uint32_t bytes, bool) override { m_write(m_user, data, bytes); }

 protected:
  HX_SoundWriteFunction GetWriter() const override { return m_write; }

 private:
  HX_SoundWriteFunction m_write;
};

// Owns the wave writer and leaves the file format to it.
class tWaveFileSink : public tSoundSink {
 public:
  explicit tWaveFileSink(tWaveSink* wave) : m_wave(wave) { m_kind = kSoundWaveFile; }
  ~tWaveFileSink() override { delete m_wave; }
  uint32_t Write(const int16_t* samples, uint32_t count) override { return m_wave->Write(samples, count); }
  // Whole 16-bit samples only: the file's data stay samples.
  void WriteBytes(const void* data, uint32_t bytes, bool) override {
    m_wave->Write(static_cast<const int16_t*>(data), bytes / 2);
  }

 private:
  tWaveSink* m_wave;
};

}  // namespace

// Gives a sink that the caller must later release, or null with the reason in error, which must
// not be a null pointer.
tSoundSink* tSoundSink::Create(const tsRecordSoundParams* p, int* error) {
  *error = kSoundBadRequest;
  if (!p || !(p->flags & kFlagKind)) return nullptr;
  const bool rateGiven = (p->flags & kFlagRate) != 0;
  if (rateGiven && (p->rateCode < 1 || p->rateCode > 13)) return nullptr;
  const uint32_t rate = rateGiven ? p->rateCode : 4;
  tSoundSink* sink = nullptr;
  tContainerSink* container = nullptr;
  switch (p->sinkType) {
    case kSoundPcmFile:
    case kSoundBinFile:
    case kSoundWaveFile: {
      // A path that is not flagged is a bad request, while one that is flagged but null or empty
      // is a file error.
      if (!(p->flags & kFlagPath)) return nullptr;
      *error = kSoundFileError;
      if (!p->path || !p->path[0]) return nullptr;
      if (p->sinkType == kSoundWaveFile) {
        tWaveSink* wave = tWaveSink::Create(p->path, rate, error);
        if (!wave) return nullptr;
        sink = new tWaveFileSink(wave);
      } else {
        const int fd = kelvo::fileio::OpenPrivateForWriting(p->path, O_RDWR | O_CREAT | O_TRUNC);
        if (fd < 0) return nullptr;
        sink = container = new tFileSink(p->sinkType, fd);
      }
      break;
    }
    case kSoundPcmMemory:
    case kSoundBinMemory:
      if (!(p->flags & kFlagCallbacks) || !p->write) return nullptr;
      sink = container = new tMemorySink(p->sinkType, p->write);
      break;
    default:
      return nullptr;
  }
  // QX-TR is coded at 16 kHz: a container records at code 4 whatever the request says.
  sink->m_rateCode = p->sinkType == kSoundBinFile || p->sinkType == kSoundBinMemory ? 4 : rate;
  // The user value must be set before the container starts, because a memory sink passes it to the
  // write callback along with the container's first bytes.
  if (p->flags & kFlagCallbacks) {
    sink->m_user = p->user;
    sink->m_done = p->done;
  }
  // The container header is the sink's first output.
  if (container && !container->StartContainer()) {
    // Deleted directly and not through Release, so the done callback is not called for a sink the
    // caller never received.
    delete sink;
    *error = kSoundNotMade;
    return nullptr;
  }
  *error = kSoundOk;
  return sink;
}

void tSoundSink::Release(tSoundSink* sink, bool notify) {
  if (!sink) return;
  // The callback and its argument are copied first because the sink no longer exists when they are
  // used. Calling last means a file sink's descriptor is closed by then.
  HX_SoundDoneFunction done = sink->m_done;
  void* user = sink->m_user;
  delete sink;
  if (notify && done) done(user);
}

int tSoundSink::GetParams(tsRecordSoundParams* p) const {
  // The incoming flags choose the fields to fill and are replaced by those that were filled: 0x31
  // comes back as 0x11, since the path is not reported.
  const uint32_t asked = p->flags;
  uint32_t filled = 0;
  if (asked & kFlagKind) p->sinkType = m_kind, filled |= kFlagKind;
  if (asked & kFlagRate) p->rateCode = m_rateCode, filled |= kFlagRate;
  if (asked & kFlagCallbacks) {
    p->user = m_user;
    p->done = m_done;
    p->write = GetWriter();
    filled |= kFlagCallbacks;
  }
  p->flags = filled;
  return 0;
}

int tSoundSink::SetParams(tsRecordSoundParams* p) {
  // No setting is changed here, and the cleared flags say so.
  p->flags = 0;
  return 0;
}

}  // namespace record
