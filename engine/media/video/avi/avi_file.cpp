/*
 * Writes AVI files through a caller's byte writer and reads them from a file descriptor, one
 * direction at a time: m_mode is 0 when idle, 1 for reading and 2 for writing. A writer adds its
 * streams, calls BeginWrite, then writes frames; Close patches the sizes and counts left at 0 and
 * appends the index. A reader parses the headers on opening, then ReadFrame walks the chunks of
 * the "movi" lists in file order without using the index. The state is shared under m_lock, and
 * Close brings the object back to idle from either mode.
 */
#include "engine/media/video/avi/avi_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Packs the four characters with the first in the lowest byte, so on a little-endian machine the
// number is stored in the order of the text.
uint32_t Fourcc(const char* s) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
bool Is(const uint8_t* p, const char* id) { return memcmp(p, id, 4) == 0; }
// Stream numbers as chunk ids write them ("00", "01", "02"; others "00").
uint32_t StreamDigits(uint32_t n) { return n <= 2 ? uint32_t('0') | uint32_t('0' + n) << 8 : Fourcc("00\0\0"); }
// Chunks start at even offsets: a 5-byte chunk takes 6 bytes in the file, though its size field
// says 5.
uint64_t Even(uint64_t n) { return n + (n & 1); }

// The header area from "RIFF" to "movi", built in memory.
class tHeaderBuilder {
 public:
  void Put(const void* data, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), b, b + n);
  }
  // Stores the number in the machine's own byte order, which matches the file format on a
  // little-endian machine.
  void Put32(uint32_t v) { Put(&v, 4); }
  void Id(const char* id) { Put(id, 4); }
  // Opens a chunk (or list) with a zero size; Close patches it.
  size_t Open(const char* id) {
    Id(id);
    Put32(0);
    return m_bytes.size();
  }
  // Takes the offset Open returned; the size field lies in the 4 bytes before it. Offsets are used
  // because pointers would not survive the growth of m_bytes.
  void Close(size_t contentStart) {
    const uint32_t size = uint32_t(m_bytes.size() - contentStart);
    memcpy(m_bytes.data() + contentStart - 4, &size, 4);
  }
  void Chunk(const char* id, const void* data, size_t n) {
    const size_t at = Open(id);
    Put(data, n);
    Close(at);
  }
  // "LIST" "strl" and the stream header with its length 0; answers the
  // list's content start for Close, *lengthAt where dwLength lies.
  size_t StreamList(const tAviStreamHeader& header, uint64_t* lengthAt) {
    const size_t strl = Open("LIST");
    Id("strl");
    Id("strh");
    Put32(56);
    *lengthAt = Size() + offsetof(tAviStreamHeader, length);
    tAviStreamHeader s = header;
    s.length = 0;
    Put(&s, sizeof s);
    return strl;
  }
  size_t Size() const { return m_bytes.size(); }
  std::vector<uint8_t>& Bytes() { return m_bytes; }

 private:
  std::vector<uint8_t> m_bytes;
};

}  // namespace

// Finishes a file still being written, so the writer must outlive this object unless Close was
// called earlier.
tAviFile::~tAviFile() { Close(); }

// Streams can be added, or replaced by a second call, only until BeginWrite has succeeded. The
// configuration is copied, and a null or empty one clears it.
int tAviFile::AddVideoStream(const tAviStreamHeader& stream, const tBitmapInfoHeader& picture, const uint8_t* config,
                             uint32_t length) {
  tAutoLock hold(m_lock);
  if (m_mode == 1 || m_headersWritten) return kAviError;
  m_mode = 2;
  m_hasVideo = true;
  m_videoStream = stream;
  m_picture = picture;
  m_writeConfig.assign(config && length ? config : nullptr, config && length ? config + length : nullptr);
  return kAviOk;
}

int tAviFile::AddAudioStream(const tAviStreamHeader& stream, const tWaveFormatEx& format) {
  tAutoLock hold(m_lock);
  if (m_mode == 1 || m_headersWritten) return kAviError;
  m_mode = 2;
  m_hasAudio = true;
  m_audioStream = stream;
  m_audioFormat = format;
  return kAviOk;
}

// Builds the whole header area in memory and writes it in one go. The positions to patch are
// counted from its first byte, so the writer must stand at offset 0.
int tAviFile::BeginWrite(tiByteWriter* writer) {
  tAutoLock hold(m_lock);
  if (m_mode != 2 || !writer || m_headersWritten || (!m_hasVideo && !m_hasAudio)) return kAviError;
  // M4S2 carries its codec configuration directly behind the picture header in "strf"; other
  // formats get it in a "strd" chunk of their own.
  const bool m4s2 = memcmp(m_videoStream.fccHandler, "M4S2", 4) == 0;
  tHeaderBuilder h;
  h.Id("RIFF");
  m_riffSizeAt = h.Size();
  h.Put32(0);
  h.Id("AVI ");
  const size_t list = h.Open("LIST");
  h.Id("hdrl");
  tAviMainHeader main = {};
  const double fps = m_hasVideo ? double(m_videoStream.rate) / double(m_videoStream.scale ? m_videoStream.scale : 1) : 0;
  // A rate of 30 and a scale of 1 give 33333 microseconds. Without video, or with a rate of 0, the
  // field stays 0.
  main.microSecPerFrame = fps > 0 ? uint32_t(float(1000000.0f / float(fps))) : 0;
  // The two values differ by 0x100, the interleaved flag, which is set only when both streams are
  // present.
  main.flags = m_hasVideo && m_hasAudio ? 0x10910 : 0x10810;
  main.streams = uint32_t(m_hasVideo) + uint32_t(m_hasAudio);
  if (m_hasVideo) {
    main.suggestedBufferSize = m_videoStream.suggestedBufferSize;
    main.width = uint32_t(m_videoStream.right - m_videoStream.left);
    main.height = uint32_t(m_videoStream.bottom - m_videoStream.top);
  }
  h.Id("avih");
  h.Put32(56);
  m_totalFramesAt = h.Size() + offsetof(tAviMainHeader, totalFrames);
  h.Put(&main, sizeof main);
  if (m_hasVideo) {
    const size_t strl = h.StreamList(m_videoStream, &m_videoLengthAt);
    const size_t strf = h.Open("strf");
    h.Put(&m_picture, sizeof m_picture);
    if (m4s2) h.Put(m_writeConfig.data(), m_writeConfig.size());
    h.Close(strf);
    if (!m4s2 && !m_writeConfig.empty()) h.Chunk("strd", m_writeConfig.data(), m_writeConfig.size());
    // The 18 bytes are the 17 characters and the closing zero.
    h.Chunk("strn", "BRTP Video Stream", 18);
    h.Close(strl);
  }
  if (m_hasAudio) {
    const size_t strl = h.StreamList(m_audioStream, &m_audioLengthAt);
    h.Chunk("strf", &m_audioFormat, sizeof m_audioFormat);
    h.Chunk("strn", "BRTP Audio Stream", 18);
    h.Close(strl);
  }
  h.Close(list);
  const size_t headerList = h.Size() - list;
  // "movi" stays at 2036: a larger header list has no room.
  if (headerList > kAviMaxHeaderList) return kAviError;
  // The filler takes whatever the header list leaves free, so "movi" lies at 20 +
  // kAviMaxHeaderList + 16 for any set of streams.
  const size_t junk = h.Open("JUNK");
  h.Bytes().resize(h.Size() + (kAviMaxHeaderList - headerList));
  h.Close(junk);
  h.Id("LIST");
  m_moviSizeAt = h.Size();
  h.Put32(0);
  // Both the list's size and the index offsets count from the "movi" id itself, so the first chunk
  // has offset 4.
  m_moviAt = h.Size();
  h.Id("movi");
  // The writer is kept only from here on, so a refused call has written nothing and BeginWrite can
  // be tried again. It is used but never deleted here.
  m_writer = writer;
  Put(h.Bytes().data(), uint32_t(h.Size()));
  m_headersWritten = true;
  const char* handler = m_videoStream.fccHandler;
  // The ids end in "db" for raw I420 pictures and in "dc" for compressed ones.
  m_videoId = StreamDigits(0) | (memcmp(handler, "I420", 4) == 0 ? Fourcc("\0\0db") : Fourcc("\0\0dc"));
  // Audio is stream 1 behind a video stream and stream 0 alone, in the order the stream lists were
  // written above: "01wb" or "00wb".
  m_audioId = StreamDigits(m_hasVideo ? 1 : 0) | Fourcc("\0\0wb");
  m_index.clear();
  m_videoFrames = m_audioChunks = 0;
  m_audioBytes = 0;
  return kAviOk;
}

void tAviFile::Put(const void* data, uint32_t n) {
  uint32_t written = 0;
  m_writer->Write(data, n, &written);
}

// Overwrites four bytes of the header and returns to the end, so the next chunk is still appended.
// The writer must be able to seek.
void tAviFile::PatchAt(uint64_t at, uint32_t value) {
  const uint64_t end = m_writer->Tell();
  m_writer->Seek(at);
  Put(&value, 4);
  m_writer->Seek(end);
}

// The caller holds m_lock and has checked the mode. A 5-byte frame at offset 4 from "movi" takes 8
// bytes of head, 5 of data and 1 of padding, so the next chunk gets offset 18. The index entry
// keeps the size without the padding.
void tAviFile::WriteChunk(uint32_t id, const void* data, uint32_t size, uint32_t flags) {
  const uint64_t start = m_writer->Tell();
  const uint32_t head[2] = {id, size};
  Put(head, 8);
  Put(data, size);
  if (size & 1) Put("", 1);
  m_index.push_back({id, flags, uint32_t(start - m_moviAt), size});
}

// A frame of size 0 is allowed, also with null data: it writes an empty chunk and still counts,
// which keeps the later frames at their times.
int tAviFile::WriteVideoFrame(const void* data, uint32_t size, int key) {
  tAutoLock hold(m_lock);
  if (m_mode != 2 || !m_headersWritten || !m_hasVideo || (size && !data)) return kAviError;
  // A negative key leaves the choice to the frame number, so an interval of 1 marks each frame.
  // The interval must not be 0.
  const bool isKey = key < 0 ? m_videoFrames % m_keyInterval == 0 : key > 0;
  WriteChunk(m_videoId, data, size, isKey ? uint32_t(kAviIndexKeyFrame) : 0u);
  ++m_videoFrames;
  return kAviOk;
}

int tAviFile::WriteAudioFrame(const void* data, uint32_t size) {
  tAutoLock hold(m_lock);
  if (m_mode != 2 || !m_headersWritten || !m_hasAudio || (size && !data)) return kAviError;
  WriteChunk(m_audioId, data, size, 0);
  // Chunks and bytes are both counted because Finish needs one or the other, depending on the
  // stream's sample size.
  ++m_audioChunks;
  m_audioBytes += size;
  return kAviOk;
}

// Needs m_lock held and the headers written. The end of "movi" must be taken before the index is
// appended, since the index lies outside that list.
void tAviFile::Finish() {
  const uint64_t moviEnd = m_writer->Tell();
  PatchAt(m_moviSizeAt, uint32_t(moviEnd - m_moviAt));
  if (m_hasVideo) {
    PatchAt(m_totalFramesAt, m_videoFrames);
    PatchAt(m_videoLengthAt, m_videoFrames);
  }
  if (m_hasAudio) {
    const uint32_t block = m_audioFormat.blockAlign ? m_audioFormat.blockAlign : 1;
    // With a sample size the length is in blocks: 16000 bytes at a blockAlign of 2 give 8000.
    // Without one it is the number of chunks.
    PatchAt(m_audioLengthAt, m_audioStream.sampleSize ? uint32_t(m_audioBytes / block) : m_audioChunks);
  }
  const uint32_t head[2] = {Fourcc("idx1"), uint32_t(m_index.size() * sizeof(tIndexEntry))};
  Put(head, 8);
  if (!m_index.empty()) Put(m_index.data(), uint32_t(m_index.size() * sizeof(tIndexEntry)));
  const uint64_t end = m_writer->Tell();
  // The RIFF size leaves out its own 8-byte head and is capped at what 32 bits can hold.
  PatchAt(m_riffSizeAt, uint32_t(end - 8 > 0xFFFFFFFFull ? 0xFFFFFFFFull : end - 8));
  // The swap also gives back the index's memory, which clear() would keep for reuse.
  std::vector<tIndexEntry>().swap(m_index);
}

// Releases the descriptor, which this object owns, but only forgets the writer. Called with m_lock
// held.
void tAviFile::Clear() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  m_mode = 0;
  m_loop = false;
  m_keyInterval = 1;
  m_hasVideo = m_hasAudio = false;
  m_videoStream = m_audioStream = tAviStreamHeader{};
  m_picture = tBitmapInfoHeader{};
  m_audioFormat = tWaveFormatEx{};
  m_main = tAviMainHeader{};
  m_codecBytes.clear();
  m_videoConfig.clear();
  m_audioConfig.clear();
  memset(m_videoName, 0, sizeof m_videoName);
  memset(m_audioName, 0, sizeof m_audioName);
  m_videoNumber = m_audioNumber = 0;
  m_firstChunk = m_moviEnd = m_readAt = m_fileEnd = 0;
  m_firstMoviEnd = m_riffEnd = m_firstRiffEnd = 0;
  m_framesRead = 0;
  m_writer = nullptr;
  m_headersWritten = false;
  m_writeConfig.clear();
  m_videoFrames = m_audioChunks = 0;
  m_audioBytes = 0;
  m_index.clear();
}

int tAviFile::Close() {
  tAutoLock hold(m_lock);
  // Finish has to come before Clear, which drops the writer, the index and the patch positions.
  // Streams added without a successful BeginWrite leave nothing to finish.
  if (m_mode == 2 && m_headersWritten) Finish();
  Clear();
  return kAviOk;
}

// ---------------------------------------------------------------- reader

size_t tAviFile::ReadAt(void* out, size_t n, uint64_t at) const {
  // Reads are cut at the file size taken on opening, so a short count means the end or an error,
  // and callers compare it with what they asked for.
  if (at >= m_fileEnd) return 0;
  if (n > m_fileEnd - at) n = size_t(m_fileEnd - at);
  size_t done = 0;
  while (done < n) {
    // pread does not move the descriptor's own position; m_readAt is the only reading position.
    const ssize_t got = pread(m_fd, static_cast<uint8_t*>(out) + done, n - done, off_t(at + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += size_t(got);
  }
  return done;
}

int tAviFile::OpenRead(int stream, const char* path, bool loop) {
  tAutoLock hold(m_lock);
  if (m_mode != 0) return kAviError;
  // Set before the checks so that a failed open leaves the object in mode 1, refusing other use
  // until Close.
  m_mode = 1;
  if (!path) return kAviError;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kAviError;
  // OpenReadDescriptor accepts only an idle object, so the mode goes back to 0 for it. It also
  // takes m_lock again on this thread, so the lock has to allow nesting.
  m_mode = 0;
  return OpenReadDescriptor(stream, fd, loop);
}

// Takes over the descriptor: the failing paths close it as well, so the caller must not close it
// after this call.
int tAviFile::OpenReadDescriptor(int stream, int fd, bool loop) {
  tAutoLock hold(m_lock);
  if (m_mode != 0) {
    if (fd >= 0) close(fd);
    return kAviError;
  }
  m_mode = 1;
  if (fd < 0) return kAviError;
  m_fd = fd;
  struct stat st;
  // Only a regular file has the fixed size and the reads at arbitrary offsets that the parser
  // depends on.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(m_fd);
    m_fd = -1;
    return kAviError;
  }
  m_fileEnd = uint64_t(st.st_size);
  if (!ParseHeaders()) {
    // A failed reader stays in mode 1 until it is closed.
    close(m_fd);
    m_fd = -1;
    return kAviError;
  }
  m_stream = stream;
  m_loop = loop;
  // Reading starts at the first chunk behind "movi", found by ParseHeaders.
  m_readAt = m_firstChunk;
  return kAviOk;
}

// Walks what follows "strf" in a stream's list. Chunks of other kinds are stepped over, and one
// that runs past the list makes the file invalid.
bool tAviFile::ParseSubChunks(uint64_t at, uint64_t end, std::vector<uint8_t>* config, char* name) {
  while (at + 8 <= end) {
    uint8_t c[8];
    if (ReadAt(c, 8, at) != 8) return false;
    const uint64_t size = Le32(c + 4), data = at + 8;
    if (size > end - data) return false;
    if (Is(c, "strd")) {
      // Replaces a configuration already taken from "strf", keeping at most 64 bytes.
      config->resize(size_t(size < 64 ? size : 64));
      if (ReadAt(config->data(), config->size(), data) != config->size()) return false;
    } else if (Is(c, "strn")) {
      // Up to 32 characters and a closing zero are stored, so name needs room for 33 bytes.
      const size_t n = size_t(size < 32 ? size : 32);
      if (ReadAt(name, n, data) != n) return false;
      name[n] = 0;
    }
    at = data + Even(size);
  }
  return true;
}

// number is the stream's place in the header, kept because the chunk ids in "movi" are built from
// it.
bool tAviFile::ParseStreamList(uint64_t at, uint64_t end, uint32_t number) {
  uint8_t c[8];
  // "strh" and its 56-byte header, followed by its size.
  if (ReadAt(c, 8, at) != 8 || !Is(c, "strh")) return false;
  const uint64_t strhSize = Le32(c + 4);
  if (strhSize < sizeof(tAviStreamHeader) || strhSize > end - (at + 8)) return false;
  tAviStreamHeader s;
  if (ReadAt(&s, sizeof s, at + 8) != sizeof s) return false;
  at += 8 + Even(strhSize);
  // The first video and the first audio stream are taken; further ones and other types are passed
  // over without failing the file.
  const bool video = memcmp(s.fccType, "vids", 4) == 0 && !m_hasVideo;
  const bool audio = memcmp(s.fccType, "auds", 4) == 0 && !m_hasAudio;
  if (!video && !audio) return true;
  if (at + 8 > end || ReadAt(c, 8, at) != 8 || !Is(c, "strf")) return false;
  const uint64_t strfSize = Le32(c + 4), data = at + 8;
  if (strfSize > end - data) return false;
  if (video) {
    // A video length of 0 is refused. BeginWrite leaves it at 0, so a file whose writing was never
    // finished does not open.
    if (s.length == 0 || strfSize < sizeof(tBitmapInfoHeader)) return false;
    if (ReadAt(&m_picture, sizeof m_picture, data) != sizeof m_picture) return false;
    // The codec bytes follow the picture header as its size gives it.
    if (m_picture.size < sizeof(tBitmapInfoHeader) || m_picture.size > strfSize) return false;
    const uint64_t extra = strfSize - m_picture.size;
    // Everything after the 40-byte header: writers that count the codec
    // configuration in biSize put it there too.
    const uint64_t after = strfSize - sizeof(tBitmapInfoHeader);
    m_codecBytes.resize(size_t(after < 255 ? after : 255));
    if (ReadAt(m_codecBytes.data(), m_codecBytes.size(), data + sizeof(tBitmapInfoHeader)) != m_codecBytes.size())
      return false;
    // With a "strf" of 87 bytes and a picture size of 40, skip is 0 and the 47 bytes behind become
    // the configuration. With a picture size of 87, skip is 47 and m_videoConfig stays empty,
    // while m_codecBytes holds the 47 bytes in both cases.
    const size_t skip = size_t(m_picture.size - sizeof(tBitmapInfoHeader));
    m_videoConfig.clear();
    // m_codecBytes may have been cut at 255 bytes, so skip can lie beyond it; the inner minimum
    // keeps the end of the range inside as well.
    if (skip < m_codecBytes.size())
      m_videoConfig.assign(m_codecBytes.begin() + long(skip),
                           m_codecBytes.begin() + long(skip + std::min<size_t>(size_t(extra < 64 ? extra : 64),
                                                                               m_codecBytes.size() - skip)));
    m_videoStream = s;
    m_videoNumber = number;
    m_hasVideo = true;
    return ParseSubChunks(data + Even(strfSize), end, &m_videoConfig, m_videoName);
  }
  // A format of 16 bytes (WAVEFORMAT) has no cbSize.
  if (strfSize < 16) return false;
  // Cleared first, so the fields a short format lacks read as 0.
  m_audioFormat = tWaveFormatEx{};
  const size_t n = size_t(strfSize < sizeof(tWaveFormatEx) ? strfSize : sizeof(tWaveFormatEx));
  if (ReadAt(&m_audioFormat, n, data) != n) return false;
  // Bytes behind the format structure are the audio codec's configuration, also kept up to 64.
  const uint64_t extra = strfSize - n;
  m_audioConfig.resize(size_t(extra < 64 ? extra : 64));
  if (ReadAt(m_audioConfig.data(), m_audioConfig.size(), data + n) != m_audioConfig.size()) return false;
  m_audioStream = s;
  m_audioNumber = number;
  m_hasAudio = true;
  return ParseSubChunks(data + Even(strfSize), end, &m_audioConfig, m_audioName);
}

// Accepts a fixed order: RIFF head, header list, main header, stream lists, then "movi". Sizes
// from the file are compared with the room left before the position moves on by them.
bool tAviFile::ParseHeaders() {
  uint8_t h[24];
  if (ReadAt(h, sizeof h, 0) != sizeof h) return false;
  if (!Is(h, "RIFF") || !Is(h + 8, "AVI ") || !Is(h + 12, "LIST") || !Is(h + 20, "hdrl")) return false;
  // Chunks must lie inside the RIFF chunk and the file; "AVIX" chunks may follow it.
  const uint64_t riffEnd = 8 + uint64_t(Le32(h + 4));
  const uint64_t limit = riffEnd < m_fileEnd ? riffEnd : m_fileEnd;
  m_firstRiffEnd = m_riffEnd = limit;
  const uint64_t hdrlSize = Le32(h + 16);
  if (hdrlSize < 4 || hdrlSize > limit - 20) return false;
  // The header list's content starts at byte 20 with "hdrl", followed by the "avih" head at 24 and
  // its structure at 32.
  const uint64_t hdrlEnd = 20 + hdrlSize;
  uint8_t c[12];
  if (ReadAt(c, 8, 24) != 8 || !Is(c, "avih")) return false;
  const uint64_t avihSize = Le32(c + 4);
  if (avihSize < sizeof(tAviMainHeader) || avihSize > hdrlEnd - 32) return false;
  if (ReadAt(&m_main, sizeof m_main, 32) != sizeof m_main) return false;
  // Such a file can be played only in the order of its index, and this reader goes by file order.
  if (m_main.flags & kAviMustUseIndex) return false;
  uint64_t at = 32 + Even(avihSize);
  // The streams' lists, as many as the header list holds.
  for (uint32_t i = 0; i < m_main.streams; ++i) {
    if (at + 12 > hdrlEnd || ReadAt(c, 12, at) != 12 || !Is(c, "LIST") || !Is(c + 8, "strl")) return false;
    const uint64_t size = Le32(c + 4);
    if (size < 4 || size > hdrlEnd - (at + 8)) return false;
    const uint64_t end = at + 8 + size;
    if (!ParseStreamList(at + 12, end, i)) return false;
    at = end + (size & 1);
  }
  if (!m_hasVideo && !m_hasAudio) return false;
  // Past the rest of the header list to "movi".
  at = hdrlEnd + (hdrlSize & 1);
  // Up to two chunks that are not lists, such as the JUNK filler BeginWrite writes, may stand
  // before "movi". INFO and odml lists do not count towards that.
  int others = 0;
  for (;;) {
    if (at + 8 > limit) return false;
    // Fewer than 12 bytes may be left for a small last chunk; 8 are enough for its head, and the
    // list type is looked at only when it was read.
    const size_t got = ReadAt(c, 12, at);
    if (got < 8) return false;
    const uint64_t size = Le32(c + 4), data = at + 8;
    if (Is(c, "LIST") && got == 12 && size >= 4 && Is(c + 8, "movi")) {
      // A file cut short holds its data up to the cut: the chunks are
      // read as far as they are whole.
      m_firstChunk = data + 4;
      // The first list's end is kept apart because NextMovi overwrites m_moviEnd and a looping
      // reader has to come back to it.
      m_firstMoviEnd = m_moviEnd = size < limit - data ? data + size : limit;
      return true;
    }
    if (size > limit - data) return false;
    if (Is(c, "LIST")) {
      if (got < 12 || size < 4) return false;
      if (!Is(c + 8, "INFO") && !Is(c + 8, "odml")) return false;
    } else if (++others > 2) {
      return false;
    }
    at = data + Even(size);
  }
}

// On success m_readAt and m_moviEnd describe the new list; on failure both stay as they were. Only
// the first "movi" of an "AVIX" chunk is used.
bool tAviFile::NextMovi() {
  // Each "RIFF" "AVIX" after the first RIFF holds a further "movi" list; a
  // chunk cut short by the file's end is read as far as it goes.
  uint64_t at = Even(m_riffEnd);
  uint8_t c[12];
  while (at + 12 <= m_fileEnd && ReadAt(c, 12, at) == 12 && Is(c, "RIFF") && Is(c + 8, "AVIX")) {
    const uint64_t riffData = at + 8, riffSize = Le32(c + 4);
    const uint64_t riffEnd = riffSize < m_fileEnd - riffData ? riffData + riffSize : m_fileEnd;
    // Steps over the "AVIX" type to the first chunk inside.
    uint64_t chunk = riffData + 4;
    while (chunk + 12 <= riffEnd && ReadAt(c, 12, chunk) == 12) {
      const uint64_t size = Le32(c + 4), data = chunk + 8;
      if (Is(c, "LIST") && Is(c + 8, "movi") && size >= 4) {
        m_readAt = data + 4;
        m_moviEnd = size < riffEnd - data ? data + size : riffEnd;
        // Remembered so the next call searches behind this RIFF chunk.
        m_riffEnd = riffEnd;
        return true;
      }
      chunk = data + Even(size);
    }
    at = Even(riffEnd);
    // An "AVIX" chunk without a "movi" list is passed, and a later call does not search it again.
    m_riffEnd = riffEnd;
  }
  return false;
}

// Answers for an open reader and for a writer after BeginWrite. Each output may be null; config64
// needs room for 64 bytes, and *length is the number of bytes available for it.
int tAviFile::GetVideoFormat(tAviStreamHeader* stream, tBitmapInfoHeader* picture, uint8_t* config64,
                             uint32_t* length) {
  tAutoLock hold(m_lock);
  if (!(m_mode == 1 && m_fd >= 0) && !m_headersWritten) return kAviError;
  if (!m_hasVideo) return kAviError;
  if (stream) *stream = m_videoStream;
  if (picture) *picture = m_picture;
  const std::vector<uint8_t>& config = m_mode == 1 ? m_videoConfig : m_writeConfig;
  const uint32_t n = uint32_t(config.size() < 64 ? config.size() : 64);
  if (config64 && n) memcpy(config64, config.data(), n);
  if (length) *length = n;
  return kAviOk;
}

// Works for readers only, unlike GetVideoFormat.
int tAviFile::GetAudioFormat(tWaveFormatEx* format) {
  tAutoLock hold(m_lock);
  if (m_mode != 1 || m_fd < 0 || !m_hasAudio) return kAviError;
  if (format) *format = m_audioFormat;
  return kAviOk;
}

// Takes effect when reading next reaches the end of the data.
void tAviFile::SetLoop(bool on) {
  tAutoLock hold(m_lock);
  m_loop = on;
}

int tAviFile::ReadVideoFrame(void* buffer, uint32_t* size) { return ReadFrame(true, buffer, size); }
int tAviFile::ReadAudioFrame(void* buffer, uint32_t* size) { return ReadFrame(false, buffer, size); }

// *size is the buffer's capacity on entry and the frame's length on return, 0 at the end or on
// most failures. Chunks of other streams met on the way are skipped.
int tAviFile::ReadFrame(bool video, void* buffer, uint32_t* size) {
  tAutoLock hold(m_lock);
  if (!size) return kAviError;
  if (m_mode != 1 || m_fd < 0) return kAviError;
  // A reader serves the one stream chosen when it was opened: 1 is video, other values are audio.
  if (video != (m_stream == 1) || (video ? !m_hasVideo : !m_hasAudio)) {
    *size = 0;
    return kAviError;
  }
  const uint32_t digits = StreamDigits(video ? m_videoNumber : m_audioNumber);
  bool rewound = false;
  for (;;) {
    const uint64_t end = m_moviEnd < m_fileEnd ? m_moviEnd : m_fileEnd;
    uint8_t c[8];
    if (m_readAt + 8 > end || ReadAt(c, 8, m_readAt) != 8) {
      if (NextMovi()) continue;
      // The end of the data: again from the first chunk, unless a whole
      // pass found nothing of this stream.
      if (!m_loop || rewound || m_readAt == m_firstChunk) {
        *size = 0;
        return kAviEnd;
      }
      // The bounds go back together with the position, since NextMovi may have moved them to a
      // later list.
      m_readAt = m_firstChunk;
      m_moviEnd = m_firstMoviEnd;
      m_riffEnd = m_firstRiffEnd;
      m_framesRead = 0;
      rewound = true;
      continue;
    }
    const uint32_t id = Le32(c), length = Le32(c + 4);
    const uint64_t data = m_readAt + 8;
    // The head was found to fit before end, so the subtraction cannot wrap.
    if (length > end - data) {
      m_readAt = end;  // a chunk past the list ends the data
      continue;
    }
    // A last chunk of odd size may lack its padding byte, so the next position is held at the end.
    const uint64_t next = data + Even(length) > end ? end : data + Even(length);
    // The low half of the id holds the stream digits and the high half the kind: "00dc" reads as
    // 0x63643030, so the digits are 0x3030 and the kind is 0x63640000.
    const uint32_t kind = id & 0xFFFF0000u;
    const bool wanted = (id & 0xFFFF) == digits &&
                        (video ? kind == (Fourcc("\0\0dc") & 0xFFFF0000u) || kind == (Fourcc("\0\0db") & 0xFFFF0000u)
                               : kind == (Fourcc("\0\0wb") & 0xFFFF0000u));
    if (!wanted) {
      m_readAt = next;
      continue;
    }
    // The position moves on before the buffer is checked, so a frame too large for it is passed
    // over and the next call continues with the following chunk.
    m_readAt = next;
    if (length > *size || (length && !buffer)) {
      *size = 0;
      return kAviError;
    }
    // The chunk fitted the size taken on opening, so a short read means the file has shrunk since
    // or failed to read; it is reported as the end.
    if (ReadAt(buffer, length, data) != length) {
      *size = 0;
      return kAviEnd;
    }
    *size = length;
    ++m_framesRead;
    return kAviOk;
  }
}
