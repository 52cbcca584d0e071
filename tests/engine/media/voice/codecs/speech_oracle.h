/*
 * Gives codec tests an outside reference: it runs command-line tools, exchanges files with them
 * and scores how close two PCM signals are. Compare first aligns the signals through BestLag and
 * then measures them segment by segment. The container writers turn raw packets into complete
 * streams in memory; the Ogg ones send two header packets through OggWriter before the audio, as
 * the page sequence starts there.
 */
#pragma once

// Speech for codec tests (espeak-ng, resampled with sox), quality measures,
// and writers of the containers ffmpeg reads our streams from.

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace speech_test {

// Returns the command's exit code, or -1 if the shell could not be started or was ended by a
// signal.
inline int RunCommand(const std::string& command) {
  int status = system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed even after a short write; its own result counts
  // too, since buffered data may fail only at the flush.
  return fclose(f) == 0 && ok;
}

// A file that cannot be opened gives an empty vector, just like an empty file. Samples are taken
// in the host's byte order.
inline std::vector<int16_t> ReadPcm(const std::string& path) {
  std::vector<int16_t> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  int16_t block[4096];
  size_t n;
  while ((n = fread(block, 2, 4096, f)) > 0) out.insert(out.end(), block, block + n);
  fclose(f);
  return out;
}

// Lag of b against a (b[i + lag] ~ a[i]) in [minLag, maxLag], by the
// largest normalised cross-correlation over a window of a.
inline int BestLag(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int minLag, int maxLag,
                   size_t from, size_t count) {
  int best = 0;
  double bestScore = -2;
  for (int lag = minLag; lag <= maxLag; ++lag) {
    // The tiny start value keeps the division defined when a lag leaves no overlap or b is silent
    // there; the score is then 0.
    double ab = 0, bb = 1e-9;
    for (size_t i = from; i < from + count; ++i) {
      long j = long(i) + lag;
      if (j < 0 || size_t(j) >= b.size() || i >= a.size()) continue;
      ab += double(a[i]) * b[size_t(j)];
      bb += double(b[size_t(j)]) * b[size_t(j)];
    }
    // The energy of a is left out because the window over a is the same for each lag and would not
    // change the ranking.
    double score = ab / sqrt(bb);
    if (score > bestScore) {
      bestScore = score;
      best = lag;
    }
  }
  return best;
}

struct Quality {
  double segSnr;       // dB, mean over 20 ms segments with speech
  double correlation;  // over the whole aligned signal
  int lag;
};

inline Quality Compare(const std::vector<int16_t>& ref, const std::vector<int16_t>& test, uint32_t rate, int minLag,
                       int maxLag) {
  Quality q{};
  size_t window = rate / 2 * 3;  // 1.5 s of speech near the start
  size_t from = rate / 2;
  q.lag = BestLag(ref, test, minLag, maxLag, from, window);
  // 160 samples at 8000 Hz. A shorter remainder at the end of ref is not measured.
  size_t seg = rate / 50;
  double sum = 0, rr = 0, tt = 0, rt = 0;
  int segments = 0;
  for (size_t s = 0; s + seg <= ref.size(); s += seg) {
    double sig = 0, err = 0;
    bool inside = true;
    for (size_t i = s; i < s + seg; ++i) {
      long j = long(i) + q.lag;
      if (j < 0 || size_t(j) >= test.size()) {
        inside = false;
        break;
      }
      double r = ref[i], t = test[size_t(j)];
      sig += r * r;
      err += (r - t) * (r - t);
      rr += r * r;
      tt += t * t;
      rt += r * t;
    }
    if (!inside) continue;
    // Skips segments below an RMS of 300, where small errors would give a meaninglessly low ratio.
    // Their samples are already in rr, tt and rt, so pauses still count towards the correlation.
    if (sig / double(seg) < 300.0 * 300.0) continue;  // pauses
    double snr = 10 * log10(sig / (err + 1e-9));
    // Limits each segment to -10 to 35 dB so that a few extreme ones cannot dominate the mean.
    sum += snr < -10 ? -10 : snr > 35 ? 35 : snr;
    ++segments;
  }
  // -99 lies below the clamp's floor, so it can only mean that no segment was measured.
  q.segSnr = segments ? sum / segments : -99;
  q.correlation = rt / sqrt(rr * tt + 1e-9);
  return q;
}

// ---- Ogg pages, one packet each -------------------------------------------

class OggWriter {
 public:
  explicit OggWriter(uint32_t serial) : m_serial(serial) {}
  void Packet(const uint8_t* data, size_t size, int64_t granule, bool last = false) {
    // Flag 2 marks the first page of the stream and flag 4 the last one.
    std::vector<uint8_t> page = {'O', 'g', 'g', 'S', 0, uint8_t((m_sequence == 0 ? 2 : 0) | (last ? 4 : 0))};
    for (int i = 0; i < 8; ++i) page.push_back(uint8_t(uint64_t(granule) >> (8 * i)));
    for (int i = 0; i < 4; ++i) page.push_back(uint8_t(m_serial >> (8 * i)));
    for (int i = 0; i < 4; ++i) page.push_back(uint8_t(m_sequence >> (8 * i)));
    // The checksum covers the whole page with its own field as zeros, so space is reserved here
    // and filled in at offset 22 once the page is complete.
    for (int i = 0; i < 4; ++i) page.push_back(0);
    std::vector<uint8_t> lacing;
    size_t left = size;
    // A length is a run of 255s closed by a smaller value: 600 gives 255, 255, 90, and 510 gives
    // 255, 255, 0. The count must fit in one byte, which limits a packet to 65024 bytes.
    while (left >= 255) {
      lacing.push_back(255);
      left -= 255;
    }
    lacing.push_back(uint8_t(left));
    page.push_back(uint8_t(lacing.size()));
    page.insert(page.end(), lacing.begin(), lacing.end());
    page.insert(page.end(), data, data + size);
    uint32_t crc = Crc(page);
    for (int i = 0; i < 4; ++i) page[22 + i] = uint8_t(crc >> (8 * i));
    m_bytes.insert(m_bytes.end(), page.begin(), page.end());
    ++m_sequence;
  }
  const std::vector<uint8_t>& Bytes() const { return m_bytes; }

 private:
  // Ogg's CRC runs from the top bit down, starting at zero with no final inversion, so the common
  // zlib CRC-32 does not match it.
  static uint32_t Crc(const std::vector<uint8_t>& data) {
    uint32_t crc = 0;
    for (uint8_t byte : data) {
      crc ^= uint32_t(byte) << 24;
      for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
  }
  uint32_t m_serial, m_sequence = 0;
  std::vector<uint8_t> m_bytes;
};

inline void PutLe(std::vector<uint8_t>& v, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) v.push_back(uint8_t(value >> (8 * i)));
}

// samplesPerPacket counts at 48 kHz whatever rate was encoded, as Ogg Opus positions do: a 20 ms
// packet is 960.
inline std::vector<uint8_t> OggOpus(const std::vector<std::vector<uint8_t>>& packets, uint32_t samplesPerPacket) {
  OggWriter ogg(0x4f505553);
  std::vector<uint8_t> head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 1};
  PutLe(head, 0, 2);  // pre-skip: none, so both decoders start alike
  PutLe(head, 48000, 4);
  PutLe(head, 0, 2);
  head.push_back(0);
  ogg.Packet(head.data(), head.size(), 0);
  std::vector<uint8_t> tags = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
  PutLe(tags, 4, 4);
  tags.insert(tags.end(), {'t', 'e', 's', 't'});
  PutLe(tags, 0, 4);
  ogg.Packet(tags.data(), tags.size(), 0);
  int64_t granule = 0;
  for (size_t i = 0; i < packets.size(); ++i) {
    // Advanced before writing, because a page carries the position at the end of its packet.
    granule += samplesPerPacket;
    ogg.Packet(packets[i].data(), packets[i].size(), granule, i + 1 == packets.size());
  }
  return ogg.Bytes();
}

inline std::vector<uint8_t> OggSpeex(const std::vector<std::vector<uint8_t>>& packets, bool wide,
                                     uint32_t framesPerPacket) {
  OggWriter ogg(0x53504558);
  std::vector<uint8_t> head = {'S', 'p', 'e', 'e', 'x', ' ', ' ', ' '};
  const char version[20] = "1.2.1";
  head.insert(head.end(), version, version + 20);
  // The header must come to the 80 bytes stated in its second field: 8 + 20 + 13 × 4.
  uint32_t fields[] = {1, 80, wide ? 16000u : 8000u, wide ? 1u : 0u, 4, 1, uint32_t(-1), wide ? 320u : 160u,
                       0, framesPerPacket, 0, 0, 0};
  for (uint32_t f : fields) PutLe(head, f, 4);
  ogg.Packet(head.data(), head.size(), 0);
  std::vector<uint8_t> tags;
  PutLe(tags, 4, 4);
  tags.insert(tags.end(), {'t', 'e', 's', 't'});
  PutLe(tags, 0, 4);
  ogg.Packet(tags.data(), tags.size(), 0);
  int64_t granule = 0;
  for (size_t i = 0; i < packets.size(); ++i) {
    granule += int64_t(framesPerPacket) * (wide ? 320 : 160);
    ogg.Packet(packets[i].data(), packets[i].size(), granule, i + 1 == packets.size());
  }
  return ogg.Bytes();
}

// ---- AMR storage files from RTP payloads (RFC 4867), written here apart
// from the engine's own unpacker ---------------------------------------------

inline std::vector<uint8_t> AmrFile(const std::vector<std::vector<uint8_t>>& payloads, bool wide, bool octet) {
  // Bits per frame, indexed by frame type. Types with 0 bits put only their header byte in the
  // file.
  static const int kNb[16] = {95, 103, 118, 134, 148, 159, 204, 244, 39, 0, 0, 0, 0, 0, 0, 0};
  static const int kWb[16] = {132, 177, 253, 285, 317, 365, 397, 461, 477, 40, 0, 0, 0, 0, 0, 0};
  const int* bits = wide ? kWb : kNb;
  std::string magic = wide ? "#!AMR-WB\n" : "#!AMR\n";
  std::vector<uint8_t> out(magic.begin(), magic.end());
  for (const auto& p : payloads) {
    size_t pos = 0;  // bit position
    auto get = [&](int n) {
      uint32_t v = 0;
      // Reads the top bit first and across byte borders. There is no length check, so each payload
      // must hold all the frames its table announces.
      for (int i = 0; i < n; ++i, ++pos) v = (v << 1) | ((p[pos / 8] >> (7 - pos % 8)) & 1);
      return v;
    };
    get(octet ? 8 : 4);
    // All table entries precede the first frame's data, so they are collected before any frame is
    // read.
    std::vector<std::pair<uint32_t, uint32_t>> toc;
    for (bool more = true; more;) {
      more = get(1);
      uint32_t ft = get(4), q = get(1);
      if (octet) get(2);
      toc.push_back({ft, q});
    }
    for (auto [ft, q] : toc) {
      out.push_back(uint8_t(ft << 3 | q << 2));
      int n = bits[ft];
      // Bits are packed from the top and the tail stays zero: 244 bits fill 31 bytes.
      std::vector<uint8_t> frame((n + 7) / 8, 0);
      for (int i = 0; i < n; ++i)
        if (get(1)) frame[i / 8] |= uint8_t(0x80 >> (i % 8));
      out.insert(out.end(), frame.begin(), frame.end());
      // Octet-aligned frames start on a byte border: one 244-bit frame after 16 header bits ends
      // at 260 and moves on to 264. In the other mode the next frame follows directly.
      if (octet) pos = (pos + 7) / 8 * 8;
    }
  }
  return out;
}

}  // namespace speech_test
