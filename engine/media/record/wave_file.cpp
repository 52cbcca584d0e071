/*
 * Reads WAVE files as 16-bit mono samples and writes such samples back as WAVE files. The reader
 * checks the header once, finds the data chunk and then reads by absolute offset, with m_position
 * counting samples of all channels. Read gathers converted samples through Convert, rewinds when
 * looping and averages the channels of a frame into one sample. The writer puts down an empty
 * header first, appends samples behind it, and writes the true sizes in its destructor, so the
 * file is complete once the sink is deleted.
 */
#include "engine/media/record/wave_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/base/files/private_file.h"

namespace {

// Indexed by rate code minus one: code 4 is 16000 Hz.
const uint32_t kRates[13] = {5512, 8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400, 192000};

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// Reads up to n bytes at offset; answers the count read.
size_t ReadAt(int fd, void* buffer, size_t n, uint64_t offset) {
  size_t done = 0;
  while (done < n) {
    // pread leaves the descriptor's own offset alone, so the position is wholly the caller's
    // affair.
    ssize_t got = pread(fd, static_cast<uint8_t*>(buffer) + done, n - done, off_t(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += size_t(got);
  }
  return done;
}

// Goes on after partial writes; a count below n means that a write failed.
size_t WriteAt(int fd, const void* data, size_t n, uint64_t offset) {
  size_t done = 0;
  while (done < n) {
    ssize_t put = pwrite(fd, static_cast<const uint8_t*>(data) + done, n - done, off_t(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += size_t(put);
  }
  return done;
}

// Scales by 32767 on both sides, so -32768 is never produced: 0.5 gives 16383 and -0.5 gives
// -16383.
int16_t FromFloat(float v) {
  if (v >= 1.0f) return 32767;
  if (v <= -1.0f) return -32767;
  return int16_t(double(v) * 32767.0);  // toward zero
}

}  // namespace

uint32_t Wave_RateOfCode(uint32_t code) { return code >= 1 && code <= 13 ? kRates[code - 1] : 0; }

uint32_t Wave_CodeOfRate(uint32_t hz) {
  // Half of 11025 is 5512.5, so headers carry it rounded either way.
  if (hz == 5513) return 1;
  for (uint32_t i = 0; i < 13; ++i)
    if (kRates[i] == hz) return i + 1;
  return 0;
}

void Wave_BuildHeader(uint8_t* h, uint32_t rateCode, uint32_t dataBytes) {
  const uint32_t hz = Wave_RateOfCode(rateCode);
  memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data. The sum must fit
  // in 32 bits, which the sink's destructor sees to.
  Put32(h + 4, 36 + dataBytes);
  memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);
  Put16(h + 22, 1);
  Put32(h + 24, hz);
  // Bytes per second at two bytes a sample: 32000 for code 4.
  Put32(h + 28, hz * 2);
  Put16(h + 32, 2);
  Put16(h + 34, 16);
  memcpy(h + 36, "data", 4);
  Put32(h + 40, dataBytes);
}

// ---------------------------------------------------------------- source

tWaveSource* tWaveSource::Open(const char* path, uint32_t rateCode, int* error) {
  *error = kWaveFileError;
  if (!path || !*path) return nullptr;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return OpenDescriptor(fd, rateCode, error);
}

tWaveSource* tWaveSource::OpenDescriptor(int fd, uint32_t rateCode, int* error) {
  *error = kWaveFileError;
  if (fd < 0) return nullptr;
  tWaveSource* s = new tWaveSource;
  s->m_fd = fd;
  if (!s->Check(rateCode)) {
    // The descriptor is already stored in the source, so deleting it also closes the file.
    delete s;
    return nullptr;
  }
  *error = kWaveOk;
  return s;
}

// Expects the format chunk directly behind "WAVE", then walks the chunks until "data". Fields are
// set along the way, so a source is usable only after true.
bool tWaveSource::Check(uint32_t rateCode) {
  uint8_t h[36];
  if (ReadAt(m_fd, h, sizeof h, 0) != sizeof h) return false;
  if (memcmp(h, "RIFF", 4) != 0 || memcmp(h + 8, "WAVE", 4) != 0 || memcmp(h + 12, "fmt ", 4) != 0) return false;
  const uint32_t formatSize = Le32(h + 16);
  const uint32_t tag = Le16(h + 20), channels = Le16(h + 22), bits = Le16(h + 34);
  if (formatSize < 16 || channels < 1 || channels > 16) return false;
  if (tag == 1 && bits == 8) m_format = kUnsigned8;
  else if (tag == 1 && bits == 16) m_format = kSigned16;
  else if (tag == 1 && bits == 24) m_format = kSigned24;
  else if (tag == 1 && bits == 32) m_format = kSigned32;
  else if (tag == 3 && bits == 32) m_format = kFloat32;
  else return false;
  if (rateCode == 0) {
    // Only here does the header's rate matter; a code given by the caller overrides it unchecked
    // against the file.
    rateCode = Wave_CodeOfRate(Le32(h + 24));
    if (rateCode == 0) return false;
  }
  m_rateCode = rateCode;
  m_channels = channels;
  m_bytesPerSample = bits / 8;

  // Chunks must lie inside the file as the RIFF header gives it and as it is.
  const uint64_t riffEnd = uint64_t(Le32(h + 4)) + 8;
  // Three ends are kept: riffEnd as the header claims, held as the file really is, and fileSize as
  // the smaller. For something other than a regular file, the claim stands for all three.
  uint64_t fileSize = riffEnd, held = riffEnd;
  struct stat st;
  if (fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode)) held = uint64_t(st.st_size);
  if (held < fileSize) fileSize = held;
  // The format data start at byte 20, so a 16-byte format chunk puts the next chunk at 36.
  uint64_t at = 20 + uint64_t(formatSize);
  for (;;) {
    uint8_t chunk[8];
    if (ReadAt(m_fd, chunk, sizeof chunk, at) != sizeof chunk) return false;
    const uint32_t size = Le32(chunk + 4);
    const uint64_t start = at + 8;
    if (memcmp(chunk, "data", 4) == 0) {
      // The data chunk must fit the claimed size, yet may run past the real end. As start is below
      // fileSize, the subtractions from riffEnd and held cannot wrap.
      if (start >= fileSize || size > riffEnd - start) return false;
      // A file cut short plays its whole sample frames up to the cut.
      const uint64_t bytes = size < held - start ? size : held - start;
      m_samples = uint32_t(bytes / m_bytesPerSample);
      // Drops a partial frame: 7 bytes left of 16-bit stereo make 3 samples, cut to 2. Looping
      // relies on this count being a multiple of the channels.
      m_samples -= m_samples % m_channels;
      if (m_samples < m_channels) return false;
      m_dataStart = start;
      m_position = 0;
      return true;
    }
    if (start >= fileSize || size > fileSize - start) return false;
    // RIFF chunks are padded to an even length, so a size of 5 moves on by 6.
    at = start + size + (size & 1);
  }
}

tWaveSource::~tWaveSource() {
  if (m_fd >= 0) close(m_fd);
}

uint32_t tWaveSource::Convert(int16_t* out, uint32_t count) {
  // The most whole samples that fit the 1024-byte buffer; at 3 bytes each, 341 take 1023.
  const uint32_t piece = m_bytesPerSample == 1 ? 1024 : m_bytesPerSample == 2 ? 512 : m_bytesPerSample == 3 ? 341 : 256;
  uint8_t bytes[1024];
  uint32_t done = 0;
  while (done < count) {
    const uint32_t want = count - done < piece ? count - done : piece;
    const uint64_t offset = m_dataStart + uint64_t(m_position) * m_bytesPerSample;
    const uint32_t got = uint32_t(ReadAt(m_fd, bytes, size_t(want) * m_bytesPerSample, offset)) / m_bytesPerSample;
    for (uint32_t i = 0; i < got; ++i) {
      const uint8_t* b = bytes + size_t(i) * m_bytesPerSample;
      switch (m_format) {
        // Unsigned 8-bit has its silence at 128: 0 becomes -32768 and 255 becomes 32512.
        case kUnsigned8: out[done + i] = int16_t((int(b[0]) - 128) * 256); break;
        case kSigned16: out[done + i] = int16_t(Le16(b)); break;
        // Wider integers keep their two top bytes; the low ones are dropped without rounding.
        case kSigned24: out[done + i] = int16_t(Le16(b + 1)); break;
        case kSigned32: out[done + i] = int16_t(Le16(b + 2)); break;
        case kFloat32: {
          const uint32_t raw = Le32(b);
          float v;
          memcpy(&v, &raw, 4);
          out[done + i] = FromFloat(v);
          break;
        }
      }
    }
    done += got;
    m_position += got;
    if (got < want) break;
  }
  return done;
}

uint32_t tWaveSource::Read(void* buffer, uint32_t bytes) {
  const uint32_t outSamples = bytes / 2;
  if (outSamples == 0) return 0;
  const uint64_t need64 = uint64_t(outSamples) * m_channels;
  // Up to 16 channels can push the product past 32 bits. The cap is itself rounded down to whole
  // frames.
  const uint32_t need = need64 > 0x7FFFFFFFu ? 0x7FFFFFFFu - 0x7FFFFFFFu % m_channels : uint32_t(need64);
  int16_t* gather = static_cast<int16_t*>(buffer);
  // Mono is converted straight into the caller's buffer; more channels need room for all their
  // samples before mixing.
  if (m_channels > 1) {
    m_scratch.resize(need);
    gather = m_scratch.data();
  }
  uint32_t gathered = 0;
  for (;;) {
    const uint32_t left = m_samples - m_position;
    const uint32_t take = need - gathered < left ? need - gathered : left;
    gathered += Convert(gather + gathered, take);
    // A position still at 0 means that this pass delivered nothing, and another would do the same.
    // A position at the end from an earlier call simply rewinds.
    if (gathered >= need || m_position == 0 || !m_loop) break;
    m_position = 0;  // again from the data start
  }
  if (m_channels == 1) return gathered * 2;
  const uint32_t frames = gathered / m_channels;
  int16_t* out = static_cast<int16_t*>(buffer);
  const int32_t ch = int32_t(m_channels);
  for (uint32_t f = 0; f < frames; ++f) {
    // Sixteen 16-bit samples fit easily in 32 bits. Samples 1 and -4 sum to -3 and give -2, not
    // -1.
    int32_t sum = 0;
    for (int32_t c = 0; c < ch; ++c) sum += m_scratch[size_t(f) * ch + c];
    // Floor division: the quotient toward minus infinity.
    out[f] = int16_t(sum >= 0 ? sum / ch : -((-sum + ch - 1) / ch));
  }
  return frames * 2;
}

// ---------------------------------------------------------------- sink

tWaveSink* tWaveSink::Create(const char* path, uint32_t rateCode, int* error) {
  *error = kWaveFileError;
  if (!path || !*path) return nullptr;
  const int fd = kelvo::fileio::OpenPrivateForWriting(path, O_RDWR | O_CREAT | O_TRUNC);
  if (fd < 0) return nullptr;
  uint8_t h[kWaveHeaderBytes];
  // Reserves the first 44 bytes with a data size of 0 until the destructor knows the real one.
  Wave_BuildHeader(h, rateCode, 0);
  if (WriteAt(fd, h, sizeof h, 0) != sizeof h) {
    close(fd);
    return nullptr;
  }
  tWaveSink* s = new tWaveSink;
  s->m_fd = fd;
  s->m_rateCode = rateCode;
  *error = kWaveOk;
  return s;
}

uint32_t tWaveSink::Write(const int16_t* samples, uint32_t count) {
  if (m_fd < 0) return 0;
  uint8_t bytes[1024];
  uint32_t done = 0;
  while (done < count) {
    const uint32_t n = count - done < 512 ? count - done : 512;
    for (uint32_t i = 0; i < n; ++i) Put16(bytes + 2 * i, uint16_t(samples[done + i]));
    // Placed by the count of whole samples written: after 100 samples the next goes to byte 244.
    // Half a sample left by a failed write is not counted, so a later write covers it.
    const size_t put = WriteAt(m_fd, bytes, size_t(n) * 2, kWaveHeaderBytes + m_written * 2);
    done += uint32_t(put / 2);
    m_written += put / 2;
    if (put != size_t(n) * 2) break;
  }
  return done;
}

tWaveSink::~tWaveSink() {
  if (m_fd < 0) return;
  // The sizes are 32-bit: a longer recording keeps the largest count that fits.
  const uint64_t data = m_written * 2;
  // The cap is 4294967258, an even number that keeps whole samples, and adding 36 still fits in 32
  // bits.
  const uint32_t dataBytes = data > 0xFFFFFFFFull - 36 - 1 ? uint32_t(0xFFFFFFFFull - 36 - 1) : uint32_t(data);
  uint8_t h[kWaveHeaderBytes];
  Wave_BuildHeader(h, m_rateCode, dataBytes);
  WriteAt(m_fd, h, sizeof h, 0);
  close(m_fd);
}
