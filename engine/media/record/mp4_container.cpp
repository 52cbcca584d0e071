/*
 * Streams coded frames into a movie file while holding only the tables about them in memory. Init
 * checks the settings, builds the tracks and writes the file type box. Each accepted put appends
 * its bytes to the media data and notes offset, sizes and duration in its track. Close fills in
 * the size of the media data and writes the movie box from those notes. Close has to be called,
 * because the index that makes the samples findable is written nowhere else. Both tracks share one
 * writer, so their chunks lie in the file in call order.
 */
#include "engine/media/record/mp4_container.h"

#include <math.h>
#include <string.h>

namespace {

enum : uint32_t { kKindH263 = 1, kKindMpeg4Visual = 2, kKindAac = 4, kKindAmrNb = 5, kKindAmrWb = 6 };

// Storage sizes of AMR-NB frames by frame type, the table-of-contents byte
// counted; types 9 to 15 are 1 byte.
const uint8_t kAmrNbFrameBytes[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 1, 1, 1, 1, 1, 1, 1};

// The identity transform: 0x00010000 is 1.0 in 16.16 fixed point, and 0x40000000 is 1.0 in the
// 2.30 form used for the last column.
const uint32_t kMatrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
const char kVendor[4] = {'Z', 'w', 'c', 'x'};

// Samples in one AAC access unit as an AudioSpecificConfig gives them: the
// frame length flag of the general audio object types picks 1024 or 960,
// of ER AAC LD 512 or 480; 0 for any other config or one cut short.
uint32_t AacUnitSamples(const std::vector<uint8_t>& config) {
  // The lambda takes the high bit of each byte first. A read past the end clears ok and gives 0,
  // so the fields can be read straight through and checked once afterwards.
  size_t bit = 0;
  bool ok = true;
  auto get = [&](int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++bit) {
      if (bit >= 8 * config.size()) {
        ok = false;
        return 0u;
      }
      v = v << 1 | ((config[bit >> 3] >> (7 - (bit & 7))) & 1);
    }
    return v;
  };
  // Config bytes 0x12 0x10 read as type 2, rate index 4, channels 2 and flag 0, which gives 1024
  // samples.
  uint32_t type = get(5);
  // Type 31 is an escape: the real type is 32 plus the next six bits.
  if (type == 31) type = 32 + get(6);
  // Rate index 15 means the rate itself follows in 24 bits, which must be skipped to reach the
  // flag.
  if (get(4) == 15) get(24);
  get(4);  // channel configuration
  const uint32_t flag = get(1);
  if (!ok) return 0;
  switch (type) {
    case 1: case 2: case 3: case 4: case 6: case 7: case 17: case 19: case 20: case 21: case 22:
      return flag ? 960 : 1024;
    case 23:
      return flag ? 480 : 512;
    default:
      return 0;
  }
}

// The header of a box of a known size.
void Head(tByteWriter& w, uint32_t size, const char* type) {
  // The size includes these 8 header bytes, so a constant passed here must match what the caller
  // then writes: the 20 of "ftyp" is 8 plus three 4-byte fields.
  w.PutBE32(size);
  w.PutBuffer(type, 4);
}

}  // namespace

// What the movie box needs to know about one track. The tables grow with the recording and are
// read when Close writes the file's index.
struct tMp4Track {
  uint32_t kind = 0;
  bool video = false;
  uint32_t timescale = 0;
  uint32_t width = 0, height = 0, rateBase = 10000;
  uint32_t channels = 1, samplingRate = 0;
  double firstDuration = 0;  // seconds of a sample when a put gives 0
  uint32_t tickDelta = 0;     // ticks a sample, when fixed (video, AAC)
  std::vector<uint8_t> config;
  // One put makes one chunk, and the offset is the writer's position where its payload begins.
  struct tMp4Chunk {
    uint64_t offset;
    uint32_t samples;
  };
  std::vector<tMp4Chunk> chunks;
  std::vector<uint32_t> sizes;  // per sample
  std::vector<uint64_t> keys;   // sample numbers from 1
  // Consecutive samples of equal duration share a run, so a steady recording keeps a single entry
  // however long it lasts.
  struct tMp4DurationRun {
    uint32_t count;
    double seconds;  // of one sample
    uint32_t delta;
  };
  std::vector<tMp4DurationRun> runs;
  // The sum of the durations as the caller gave them, while ticks sums the deltas written to the
  // file; the two can differ for video, whose delta is fixed.
  double seconds = 0;
  uint64_t ticks = 0;
  uint64_t samples = 0;
};

// The writer exists from a successful Init until Close, and its presence bars another Init in
// between. After Close the object can take a new stream.
class tMp4Muxer {
 public:
  int Init(tiOutputStream* stream, const tContainerSettings& settings);
  int PutVideoFrame(const void* data, uint32_t size, double seconds, bool key);
  int PutAudioFrame(const void* data, uint32_t size, double seconds);
  void Close();

 private:
  int Put(tMp4Track* track, const void* data, uint32_t size, double seconds, bool key);
  void WriteTrack(const tMp4Track& track, uint32_t id);
  void WriteSampleEntry(const tMp4Track& track);
  void WriteEsds(const tMp4Track& track);
  uint64_t Begin(const char* type);
  void End(uint64_t start);

  std::unique_ptr<tByteWriter> m_writer;
  std::unique_ptr<tMp4Track> m_video, m_audio;
  // Position of the 16-byte header placeholder, meaningful once m_mdatWritten is set.
  uint64_t m_mdatAt = 0;
  bool m_mdatWritten = false;
  bool m_open = false;
};

tMp4Container::tMp4Container() : m_muxer(new tMp4Muxer) {}

// Defined here because destroying the unique_ptr needs the complete tMp4Muxer, which the header
// only declares. Destruction does not write the movie box.
tMp4Container::~tMp4Container() = default;

int tMp4Container::Init(tiOutputStream* stream, const tContainerSettings& settings) {
  return m_muxer->Init(stream, settings);
}

int tMp4Container::PutVideoFrame(const void* data, uint32_t size, double seconds, bool key) {
  return m_muxer->PutVideoFrame(data, size, seconds, key);
}

int tMp4Container::PutAudioFrame(const void* data, uint32_t size, double seconds) {
  return m_muxer->PutAudioFrame(data, size, seconds);
}

void tMp4Container::Close() { m_muxer->Close(); }

int tMp4Muxer::Init(tiOutputStream* stream, const tContainerSettings& s) {
  if (!stream || m_open || m_writer) return kMp4Failed;
  // The tracks are built in locals and moved to the members after the last check, so a refused
  // Init has written nothing and leaves the object as it was.
  std::unique_ptr<tMp4Track> video, audio;
  if (s.videoCodec != 0) {
    // H.264 and VP8 have no sample entry here.
    if ((s.videoCodec != kContainerVideoH263 && s.videoCodec != kContainerVideoMpeg4) || s.frameRate == 0)
      return kMp4Failed;
    video.reset(new tMp4Track);
    video->kind = s.videoCodec == kContainerVideoH263 ? kKindH263 : kKindMpeg4Visual;
    video->video = true;
    // At 25 frames a second the settings hold 250000 over a base of 10000: the timescale is
    // 250000, a frame lasts 10000 ticks and the default duration is 0.04 s.
    video->timescale = s.frameRate;
    video->width = s.width;
    video->height = s.height;
    video->rateBase = s.frameRateBase ? s.frameRateBase : 10000;
    video->firstDuration = double(video->rateBase) / double(s.frameRate);
    video->tickDelta = video->rateBase;
    // A length outside 1 to 128, the size of the settings array, leaves the config empty.
    if (s.videoConfigLength >= 1 && s.videoConfigLength <= 128)
      video->config.assign(s.videoConfig, s.videoConfig + s.videoConfigLength);
  }
  // Uncompressed sound has no track here: refused rather than dropped.
  if (s.audioCodec == kContainerAudioPcm && s.samplingRate) return kMp4Failed;
  if (s.audioCodec != 0) {
    audio.reset(new tMp4Track);
    switch (s.audioCodec) {
      case kContainerAudioAmrNb:
        audio->kind = kKindAmrNb, audio->timescale = 8000, audio->firstDuration = 0.02;
        break;
      case kContainerAudioAmrWb:
        audio->kind = kKindAmrWb, audio->timescale = 16000, audio->firstDuration = 0.02;
        break;
      case kContainerAudioAac:
        // The rate later goes into the upper 16 bits of a 32-bit field, so one such as 96000 could
        // not be stored.
        if (s.samplingRate == 0 || s.samplingRate > 0xFFFF) return kMp4Failed;
        audio->kind = kKindAac, audio->timescale = s.samplingRate;
        break;
      default:
        return kMp4Failed;
    }
    audio->channels = s.channels ? s.channels : 1;
    audio->samplingRate = audio->timescale;
    if (s.audioConfigLength >= 1 && s.audioConfigLength <= 128)
      audio->config.assign(s.audioConfig, s.audioConfig + s.audioConfigLength);
    if (audio->kind == kKindAac) {
      // An access unit lasts its samples at the sampling rate: as the config
      // says, else the encoder's frame, else 1024.
      uint32_t samples = AacUnitSamples(audio->config);
      if (!samples) samples = s.audioFrameSamples ? s.audioFrameSamples : 1024;
      audio->tickDelta = samples;
      // For example, 1024 samples at 16000 Hz last 0.064 s.
      audio->firstDuration = double(samples) / s.samplingRate;
    }
  }
  m_video = std::move(video);
  m_audio = std::move(audio);
  m_writer.reset(new tByteWriter);
  m_writer->Open(stream);
  Head(*m_writer, 20, "ftyp");
  m_writer->PutBuffer("3gp4", 4);
  m_writer->PutBE32(0x200);
  m_writer->PutBuffer("3gp4", 4);
  m_writer->Flush();
  m_mdatWritten = false;
  m_open = true;
  return kMp4Ok;
}

int tMp4Muxer::PutVideoFrame(const void* data, uint32_t size, double seconds, bool key) {
  // This is also the answer before Init, when there is no track yet.
  if (!m_open || !m_video) return kMp4NoTrack;
  return Put(m_video.get(), data, size, seconds, key);
}

int tMp4Muxer::PutAudioFrame(const void* data, uint32_t size, double seconds) {
  if (!m_open || !m_audio) return kMp4NoTrack;
  return Put(m_audio.get(), data, size, seconds, false);
}

// Appends one put as one chunk and updates the tables. An empty put is accepted and still counts
// as a sample, of size 0.
int tMp4Muxer::Put(tMp4Track* t, const void* data, uint32_t size, double seconds, bool key) {
  if (size && !data) return kMp4Failed;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // The samples of the put: each AMR-NB frame is one, of its own size.
  std::vector<uint32_t> sizes;
  if (t->kind == kKindAmrNb && size) {
    for (uint32_t at = 0; at < size;) {
      // The frame type sits in bits 3 to 6 of the first byte: 0x3C gives type 7, a frame of 32
      // bytes.
      const uint32_t n = kAmrNbFrameBytes[(bytes[at] >> 3) & 0x0F];
      // A last frame that is cut short is recorded with the bytes present, so the sizes add up to
      // what is written.
      sizes.push_back(at + n <= size ? n : size - at);
      at += n;
    }
  } else {
    sizes.push_back(size);
  }
  const uint32_t frames = uint32_t(sizes.size());
  if (!m_mdatWritten) {
    // "free" and an "mdat" header: a file past 4 GiB turns the 16 bytes
    // into one "mdat" header with a 64-bit size.
    m_mdatAt = m_writer->Tell();
    m_writer->PutBE32(8);
    m_writer->PutBuffer("free", 4);
    m_writer->PutBE32(0);
    m_writer->PutBuffer("mdat", 4);
    m_mdatWritten = true;
  }
  // The offset has to be taken after the header and before the payload, or the chunk would not
  // point at its data.
  t->chunks.push_back({m_writer->Tell(), frames});
  // samples has not been advanced yet, so a key frame that comes first gets number 1.
  if (t->video && key) t->keys.push_back(t->samples + 1);
  t->sizes.insert(t->sizes.end(), sizes.begin(), sizes.end());
  t->samples += frames;
  m_writer->PutBuffer(data, size);

  // An AMR-NB packet of three frames given as 0.06 s makes three samples of 0.02 s, each 160 ticks
  // at 8000 Hz.
  double d = frames > 1 ? seconds / frames : seconds;
  if (d == 0.0) d = t->firstDuration;
  // Video samples last the rate base, AAC units their samples; AMR as given,
  // rounded to the nearest tick.
  const uint32_t delta = t->tickDelta ? t->tickDelta : uint32_t(llround(double(t->timescale) * d));
  // Within a track equal durations give equal deltas, so comparing the seconds is enough to extend
  // a run.
  if (!t->runs.empty() && t->runs.back().seconds == d) t->runs.back().count += frames;
  else t->runs.push_back({frames, d, delta});
  t->seconds += frames * d;
  t->ticks += uint64_t(frames) * delta;
  return kMp4Ok;
}

// Starts a box whose size is not known yet. The returned position goes to End, which must be
// called after the contents, nested boxes included, and before the next sibling box starts.
uint64_t tMp4Muxer::Begin(const char* type) {
  const uint64_t start = m_writer->Tell();
  m_writer->PutBE32(0);
  m_writer->PutBuffer(type, 4);
  return start;
}

// Goes back to fill in the size, then returns to the end so that writing carries on there.
void tMp4Muxer::End(uint64_t start) {
  const uint64_t end = m_writer->Tell();
  m_writer->Seek(start);
  m_writer->PutBE32(uint32_t(end - start));
  m_writer->Seek(end);
}

void tMp4Muxer::WriteEsds(const tMp4Track& t) {
  tByteWriter& w = *m_writer;
  const uint32_t l = uint32_t(t.config.size());
  // Spreads a length over four bytes of seven bits, with the top bit set on all but the last: 34
  // becomes 80 80 80 22 in hex. The fixed width makes every descriptor header 5 bytes, so the
  // enclosing lengths can be computed in advance.
  auto length = [&w](uint32_t n) {
    w.PutByte(uint8_t(0x80 | ((n >> 21) & 0x7F)));
    w.PutByte(uint8_t(0x80 | ((n >> 14) & 0x7F)));
    w.PutByte(uint8_t(0x80 | ((n >> 7) & 0x7F)));
    w.PutByte(uint8_t(n & 0x7F));
  };
  const uint64_t esds = Begin("esds");
  w.PutBE32(0);
  w.PutByte(0x03);
  // Counts 3 bytes of its own, 5 + 18 + l for the descriptor tagged 0x04 and 6 for the one tagged
  // 0x06; a 2-byte config gives 34.
  length(l + 32);
  w.PutBE16(1);
  w.PutByte(0);
  w.PutByte(0x04);
  // Counts 13 fixed bytes, then 5 + l for the config descriptor nested inside.
  length(l + 18);
  w.PutByte(t.video ? 0x20 : 0x40);
  w.PutByte(t.video ? 0x11 : 0x15);
  w.PutByte(0x00);
  w.PutBE16(0x0DD2);
  w.PutBE32(0x0002E918);
  w.PutBE32(0x00017E6B);
  w.PutByte(0x05);
  length(l);
  w.PutBuffer(t.config.data(), l);
  w.PutByte(0x06);
  length(1);
  w.PutByte(0x02);
  End(esds);
}

// Writes the single description that all samples of a track refer to: a common start, the video or
// audio fields, then a codec box that lies inside the entry, which is why the entry is ended last.
void tMp4Muxer::WriteSampleEntry(const tMp4Track& t) {
  tByteWriter& w = *m_writer;
  const char* type = t.kind == kKindH263          ? "s263"
                     : t.kind == kKindMpeg4Visual ? "mp4v"
                     : t.kind == kKindAmrNb       ? "samr"
                     : t.kind == kKindAmrWb       ? "sawb"
                                                  : "mp4a";
  const uint64_t entry = Begin(type);
  for (int i = 0; i < 6; ++i) w.PutByte(0);
  // Index of the data reference, the one entry that WriteTrack puts in "dref".
  w.PutBE16(1);
  if (t.video) {
    w.PutBE16(0);
    w.PutBE16(0);
    for (int i = 0; i < 3; ++i) w.PutBE32(0);
    w.PutBE16(uint16_t(t.width));
    w.PutBE16(uint16_t(t.height));
    // Horizontal and vertical resolution, 72 dots per inch in 16.16 fixed point.
    w.PutBE32(0x00480000);
    w.PutBE32(0x00480000);
    w.PutBE32(0);
    w.PutBE16(1);
    // The compressor name, a field of fixed length left blank.
    for (int i = 0; i < 32; ++i) w.PutByte(0);
    w.PutBE16(0x0018);
    w.PutBE16(0xFFFF);
    if (t.kind == kKindMpeg4Visual) {
      WriteEsds(t);
    } else {
      const uint64_t d263 = Begin("d263");
      w.PutBuffer(kVendor, 4);
      w.PutByte(0);
      w.PutByte(10);
      w.PutByte(0);
      End(d263);
    }
  } else {
    w.PutBE32(0);
    w.PutBE32(0);
    // The AMR entries' channel count is fixed at 2 (3GPP); readers take mono.
    w.PutBE16(uint16_t(t.kind == kKindAac ? t.channels : 2));
    w.PutBE16(16);
    w.PutBE16(0);
    w.PutBE16(0);
    // 16.16 fixed point: 8000 Hz is stored as 0x1F400000.
    w.PutBE32(uint32_t(t.samplingRate) << 16);
    if (t.kind == kKindAac) {
      WriteEsds(t);
    } else {
      const uint64_t damr = Begin("damr");
      w.PutBuffer(kVendor, 4);
      w.PutByte(0);
      w.PutBE16(0x81FF);
      w.PutByte(0);
      w.PutByte(1);
      End(damr);
    }
  }
  End(entry);
}

// Writes one track box from the notes the puts left. Boxes whose length can be computed get it
// through Head; adding a field to one of them means changing its size and that of any such box
// around it.
void tMp4Muxer::WriteTrack(const tMp4Track& t, uint32_t id) {
  tByteWriter& w = *m_writer;
  // Milliseconds, to match the timescale of 1000 in the movie header; the media header below
  // counts in the track's own timescale.
  const uint32_t trackMs = uint32_t(t.seconds * 1000.0);
  const uint64_t trak = Begin("trak");
  Head(w, 92, "tkhd");
  w.PutBE32(0x00000F);
  w.PutBE32(0);
  w.PutBE32(0);
  w.PutBE32(id);
  w.PutBE32(0);
  w.PutBE32(trackMs);
  w.PutBE32(0);
  w.PutBE32(0);
  w.PutBE16(0);
  w.PutBE16(0);
  // The volume in 8.8 fixed point: 1.0 for sound, 0 for pictures.
  w.PutBE16(t.video ? 0 : 0x0100);
  w.PutBE16(0);
  for (uint32_t m : kMatrix) w.PutBE32(m);
  w.PutBE32(t.video ? t.width << 16 : 0);
  w.PutBE32(t.video ? t.height << 16 : 0);

  const uint64_t mdia = Begin("mdia");
  Head(w, 32, "mdhd");
  w.PutBE32(0);
  w.PutBE32(0);
  w.PutBE32(0);
  w.PutBE32(t.timescale);
  // Audio: the sum of the sample deltas, exact; video as its durations say.
  w.PutBE32(t.video ? uint32_t(double(t.timescale) * t.seconds) : uint32_t(t.ticks));
  w.PutBE16(0);
  w.PutBE16(0);
  const uint64_t hdlr = Begin("hdlr");
  w.PutBE32(0);
  w.PutBE32(0);
  w.PutBuffer(t.video ? "vide" : "soun", 4);
  for (int i = 0; i < 3; ++i) w.PutBE32(0);
  // The name has a length byte before it and its terminator after it: 12 letters and the
  // terminator make 13.
  w.PutByte(13);
  w.PutBuffer(t.video ? "VideoHandler" : "SoundHandler", 13);
  End(hdlr);

  const uint64_t minf = Begin("minf");
  if (t.video) {
    Head(w, 20, "vmhd");
    w.PutBE32(1);
    w.PutBE32(0);
    w.PutBE32(0);
  } else {
    Head(w, 16, "smhd");
    w.PutBE32(0);
    w.PutBE32(0);
  }
  Head(w, 36, "dinf");
  Head(w, 28, "dref");
  w.PutBE32(0);
  w.PutBE32(1);
  Head(w, 12, "url ");
  // Flag 1 says that the media lie in this same file, so no location follows.
  w.PutBE32(1);

  const uint64_t stbl = Begin("stbl");
  const uint64_t stsd = Begin("stsd");
  w.PutBE32(0);
  w.PutBE32(1);
  WriteSampleEntry(t);
  End(stsd);

  const uint64_t stts = Begin("stts");
  w.PutBE32(0);
  w.PutBE32(uint32_t(t.runs.size()));
  for (const tMp4Track::tMp4DurationRun& r : t.runs) {
    w.PutBE32(r.count);
    w.PutBE32(r.delta);
  }
  End(stts);

  if (t.video) {
    // Every key frame the encoder made is a sync sample.
    Head(w, uint32_t(16 + 4 * t.keys.size()), "stss");
    w.PutBE32(0);
    w.PutBE32(uint32_t(t.keys.size()));
    for (uint64_t k : t.keys) w.PutBE32(uint32_t(k));
  }

  // Each chunk gets its own entry with its number from 1, its sample count and description 1, so
  // packets with differing frame counts need no special case.
  Head(w, uint32_t(16 + 12 * t.chunks.size()), "stsc");
  w.PutBE32(0);
  w.PutBE32(uint32_t(t.chunks.size()));
  for (size_t i = 0; i < t.chunks.size(); ++i) {
    w.PutBE32(uint32_t(i + 1));
    w.PutBE32(t.chunks[i].samples);
    w.PutBE32(1);
  }

  const uint64_t stsz = Begin("stsz");
  w.PutBE32(0);
  bool same = true;
  // When all samples have one size, it is stored once and the list is left out: 50 samples of 32
  // bytes take just the numbers 32 and 50.
  for (uint32_t s : t.sizes) same = same && s == t.sizes[0];
  w.PutBE32(same && !t.sizes.empty() ? t.sizes[0] : 0);
  w.PutBE32(uint32_t(t.samples));
  if (!same)
    for (uint32_t s : t.sizes) w.PutBE32(s);
  End(stsz);

  // 64-bit offsets once one passes 4 GiB.
  const bool wide = !t.chunks.empty() && t.chunks.back().offset > 0xFFFFFFFFull;
  // Chunks are kept in the order written, so the last offset is the largest and testing it covers
  // them all.
  Head(w, uint32_t(16 + (wide ? 8 : 4) * t.chunks.size()), wide ? "co64" : "stco");
  w.PutBE32(0);
  w.PutBE32(uint32_t(t.chunks.size()));
  for (const tMp4Track::tMp4Chunk& c : t.chunks) {
    if (wide) w.PutBE64(c.offset);
    else w.PutBE32(uint32_t(c.offset));
  }
  End(stbl);
  End(minf);
  End(mdia);
  End(trak);
}

void tMp4Muxer::Close() {
  if (!m_open) return;
  m_open = false;
  tByteWriter& w = *m_writer;
  const uint64_t end = w.Tell();
  if (m_mdatWritten) {
    // With the placeholder at 20 and 1000 payload bytes the file ends at 1036 and size is 1008,
    // the payload plus the 8-byte "mdat" header.
    const uint64_t size = end - (m_mdatAt + 8);
    w.Seek(m_mdatAt);
    // A size of 1 announces a 64-bit size after the type. Either form fills the same 16 bytes, so
    // the payload stays in place and the recorded chunk offsets hold.
    if (size + 8 > 0xFFFFFFFFull) {
      Head(w, 1, "mdat");
      w.PutBE64(end - m_mdatAt);
    } else {
      Head(w, 8, "free");
      Head(w, uint32_t(size), "mdat");
    }
    w.Seek(end);
  }
  // Slot 0 is the video track when there is one; tracks without samples are left out.
  std::vector<const tMp4Track*> tracks;
  for (const tMp4Track* t : {m_video.get(), m_audio.get()})
    if (t) tracks.push_back(t);
  // The movie lasts as long as its longest track.
  uint32_t duration = 0, lastId = 0;
  for (size_t i = 0; i < tracks.size(); ++i)
    if (!tracks[i]->chunks.empty()) {
      const uint32_t ms = uint32_t(1000.0 * tracks[i]->seconds);
      if (ms > duration) duration = ms;
      // The id follows the slot, not the number of tracks written: sound keeps id 2 beside a video
      // track that got no frames.
      lastId = uint32_t(i + 1);
    }
  const uint64_t moov = Begin("moov");
  Head(w, 108, "mvhd");
  w.PutBE32(0);
  w.PutBE32(0);
  w.PutBE32(0);
  w.PutBE32(1000);
  w.PutBE32(duration);
  w.PutBE32(0x00010000);
  w.PutBE16(0x0100);
  w.PutBE16(0);
  w.PutBE32(0);
  w.PutBE32(0);
  for (uint32_t m : kMatrix) w.PutBE32(m);
  for (int i = 0; i < 6; ++i) w.PutBE32(0);
  // The next free track id, above those in use: 3 when the sound track in slot 1 has samples.
  w.PutBE32((lastId ? lastId : 1) + 1);
  for (size_t i = 0; i < tracks.size(); ++i)
    if (!tracks[i]->chunks.empty()) WriteTrack(*tracks[i], uint32_t(i + 1));
  End(moov);
  w.FlushAndReset();
  m_writer.reset();
  m_video.reset();
  m_audio.reset();
}
