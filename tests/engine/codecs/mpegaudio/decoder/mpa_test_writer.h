/*
 * Turns PCM into MPEG audio frames whose layout follows from the options. Each block of 1152
 * samples per channel passes through the subband filterbank and becomes one frame of 36 slots or
 * three of 12. A frame's byte length is settled first, then how many subbands and how fine a step
 * fit in it, and then the fields are written in bitstream order. The CRC is filled in last, as it
 * covers bits that follow its own field. Filter history and the padding remainder carry over
 * between calls, so a writer serves one stream, fed in time order.
 */
#pragma once
// Test-only writer of layer I and II frames with the options our encoder
// never uses: free format, CRC words, layer I. Fixed allocations, three
// scale factors per subband (layer II), plain rounding quantiser; subband
// samples from our analysis filterbank.

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/codecs/mpegaudio/common/mpa_common.h"
#include "engine/codecs/mpegaudio/layer2enc/mp2_analysis.h"

namespace mpa_test {

struct WriterOptions {
  int layer = 2;          // 1 or 2
  int rate = 48000;       // MPEG-1 rates, or 16000/22050/24000 (layer II)
  int channels = 2;
  int kbps = 192;         // 0: free format
  int freeBytes = 0;      // free format: bytes of a frame (layer I: a multiple of 4)
  bool crc = false;
};

class MpaTestWriter {
 public:
  explicit MpaTestWriter(const WriterOptions& o) : o_(o) {
    windows_ = MpaWindows_Get(nullptr);
    for (auto& h : history_)
      for (int16_t& v : h) v = 0;
    id_ = o.rate >= 32000 ? 1 : 0;
    // Half rates share the sampling index of their double: 22050 gives base 44100 and index 0,
    // with id_ 0 telling the two apart.
    const int base = id_ ? o.rate : o.rate * 2;
    sf_ = base == 44100 ? 0 : base == 48000 ? 1 : 2;
  }

  // Encodes 1152 samples per channel (interleaved) into one layer II frame or
  // three layer I frames, appended to out.
  int padded() const { return padded_; }

  void Encode(const int16_t* pcm, std::vector<uint8_t>* out) {
    std::vector<int16_t> ch(1152);
    for (int c = 0; c < o_.channels; ++c) {
      for (int i = 0; i < 1152; ++i) ch[i] = pcm[i * o_.channels + c];
      Mp2Enc_Analyse(windows_, history_[c], ch.data(), 1, subbands_[c]);
    }
    if (o_.layer == 2)
      Frame(0, 36, out);
    else
      for (int part = 0; part < 3; ++part) Frame(12 * part, 12, out);
  }

 private:
  // Most significant bit first. Bytes are appended as zeros and only the one bits are ORed in, so
  // nothing else may append to out while a frame is being written.
  struct Bits {
    std::vector<uint8_t>* out;
    size_t start;
    size_t position = 0;  // bits from start
    void Put(uint32_t v, int n) {
      for (int i = n - 1; i >= 0; --i, ++position) {
        if (start + position / 8 >= out->size()) out->push_back(0);
        if ((v >> i) & 1) (*out)[start + position / 8] |= static_cast<uint8_t>(0x80 >> (position % 8));
      }
    }
  };

  // Advances the padding accumulator, so it must run exactly once per frame. Layer II at 44100 Hz
  // and 192 kbit/s: 27648000 / 44100 is 626 remainder 41400; the first frame has 626 bytes, the
  // second reaches 82800, takes 627 and leaves 38700.
  int FrameBytes(int* padding) {
    if (o_.kbps == 0) {
      *padding = 0;
      return o_.freeBytes;
    }
    const int64_t unit = o_.layer == 1 ? 4 : 1;
    const int64_t numerator = (o_.layer == 1 ? 12000 : (id_ ? 144000 : 144000)) * int64_t(o_.kbps);
    const int64_t slots = numerator / o_.rate, remainder = numerator % o_.rate;
    accumulator_ += remainder;
    *padding = 0;
    if (accumulator_ >= o_.rate) accumulator_ -= o_.rate, *padding = 1, ++padded_;
    return static_cast<int>(unit * (slots + *padding));
  }

  static double Scale(int index) { return std::exp2(1.0 - index / 3.0); }

  // Finds the smallest scale factor not below the peak, with 2^30 as full scale 1.0. A peak of 0.9
  // gives index 3 (1.0), since index 4 is about 0.79. Silence keeps 62.
  static int ScaleIndex(const int32_t* x, int n) {
    double peak = 0;
    for (int i = 0; i < n; ++i) peak = std::max(peak, std::fabs(x[i] / 1073741824.0));
    int index = 62;
    while (index > 0 && Scale(index) < peak) --index;
    return index;
  }

  void Frame(int firstSlot, int slots, std::vector<uint8_t>* out) {
    int padding = 0;
    const int bytes = FrameBytes(&padding);
    // Free format has no bit rate to choose a layer II table by, so 192 per channel is passed.
    const int kbpsPerChannel = o_.kbps == 0 ? 192 : (o_.channels == 2 ? o_.kbps / 2 : o_.kbps);
    int sblimit = 32;
    MpaAllocTableId table = kMpaAllocHigh;
    if (o_.layer == 2) MpaTable_Layer2Choice(id_, sf_, kbpsPerChannel, &table, &sblimit);
    const int channels = o_.channels;
    // Fixed allocation: the same step in the lowest `limit` subbands, the
    // largest step that fits, with as many subbands as step 1 allows.
    int alloc[2][32] = {};
    const int fixedBits = 32 + (o_.crc ? 16 : 0);
    // Must count exactly the bits written further down, or the final resize would cut the frame. A
    // used layer II subband costs 2 bits of scfsi and three 6-bit scale factors; SampleBits covers
    // three samples there, hence the division by 3.
    auto cost = [&](int limit, int s) {
      int bits = fixedBits;
      for (int sb = 0; sb < sblimit; ++sb) {
        bits += channels * (o_.layer == 1 ? 4 : MpaTable_AllocRow(table, sb)->nbal);
        if (sb >= limit) continue;
        const int a = Allowed(table, sb, s);
        bits += channels * (o_.layer == 1 ? 6 : 2 + 18) + channels * SampleBits(table, sb, a) * slots / (o_.layer == 1 ? 1 : 3);
      }
      return bits;
    };
    int limit = sblimit;
    while (limit > 0 && cost(limit, 1) > 8 * bytes) --limit;
    // The band limit is fixed before the step grows, so spare bits go into finer steps, not more
    // subbands.
    int step = 1;
    while (step < 15 && cost(limit, step + 1) <= 8 * bytes) ++step;
    for (int c = 0; c < channels; ++c)
      for (int sb = 0; sb < limit; ++sb) alloc[c][sb] = Allowed(table, sb, step);
    const size_t start = out->size();
    Bits w{out, start};
    w.Put(0xFFF, 12);
    w.Put(id_, 1);
    w.Put(o_.layer == 1 ? 3 : 2, 2);
    // The header bit is inverted: 0 announces a CRC.
    w.Put(o_.crc ? 0 : 1, 1);
    // Index 0 marks free format.
    w.Put(o_.kbps ? MpaTable_BitrateIndex(id_, o_.layer, o_.kbps) : 0, 4);
    w.Put(sf_, 2);
    w.Put(padding, 1);
    w.Put(0, 1);
    w.Put(channels == 1 ? 3 : 0, 2);
    w.Put(0, 2);
    w.Put(0, 4);
    const size_t crcAt = w.position;
    if (o_.crc) w.Put(0, 16);
    // The CRC covers the allocations and scfsi, but not its own field or the scale factors.
    const size_t protectedFrom = w.position;
    for (int sb = 0; sb < sblimit; ++sb)
      for (int c = 0; c < channels; ++c) w.Put(alloc[c][sb], o_.layer == 1 ? 4 : MpaTable_AllocRow(table, sb)->nbal);
    if (o_.layer == 2)
      for (int sb = 0; sb < sblimit; ++sb)
        for (int c = 0; c < channels; ++c)
          if (alloc[c][sb]) w.Put(0, 2);  // scfsi 0: three scale factors
    const size_t protectedTo = w.position;
    int index[2][32][3] = {};
    for (int sb = 0; sb < sblimit; ++sb)
      for (int c = 0; c < channels; ++c) {
        if (!alloc[c][sb]) continue;
        const int parts = o_.layer == 1 ? 1 : 3;
        for (int p = 0; p < parts; ++p) {
          index[c][sb][p] = ScaleIndex(subbands_[c][sb] + firstSlot + 12 * p, 12);
          w.Put(index[c][sb][p], 6);
        }
      }
    const int per = o_.layer == 1 ? 1 : 3;
    for (int g = 0; g < 12; ++g)
      for (int sb = 0; sb < sblimit; ++sb)
        for (int c = 0; c < channels; ++c) {
          const int a = alloc[c][sb];
          if (!a) continue;
          const uint32_t levels = Levels(table, sb, a);
          // Each g spans three layer II slots, so g / 4 selects the scale factor of the 12 slots
          // it lies in.
          const double sf = Scale(index[c][sb][o_.layer == 1 ? 0 : g / 4]);
          uint32_t codes[3];
          for (int i = 0; i < per; ++i) {
            const double x = subbands_[c][sb][firstSlot + per * g + i] / 1073741824.0 / sf;
            // Maps -1..1 onto codes 0..levels - 1. With 3 levels, 0 gives 1, while 1.0 gives 2.5,
            // rounds to 3 and needs the clamp to 2.
            long q = std::lround(x * levels / 2.0 + (levels - 1) / 2.0);
            codes[i] = static_cast<uint32_t>(std::min<long>(levels - 1, std::max<long>(0, q)));
          }
          // Three samples share one code here: with 3 levels the largest is 2 + 6 + 18 = 26, which
          // fits 5 bits where separate codes would take 6.
          if (o_.layer == 2 && (levels == 3 || levels == 5 || levels == 9))
            w.Put(codes[0] + codes[1] * levels + codes[2] * levels * levels, levels == 3 ? 5 : levels == 5 ? 7 : 10);
          else
            for (int i = 0; i < per; ++i) w.Put(codes[i], Width(levels));
        }
    // Zero-fills up to the length the header implies; the next frame starts right after.
    out->resize(start + bytes, 0);
    if (o_.crc) {
      uint16_t crc = 0xFFFF;
      auto bit = [&](size_t p) { return ((*out)[start + p / 8] >> (7 - p % 8)) & 1; };
      auto feed = [&](size_t from, size_t to) {
        for (size_t p = from; p < to; ++p) {
          const bool top = ((crc >> 15) & 1) ^ bit(p);
          crc = static_cast<uint16_t>(crc << 1);
          if (top) crc ^= 0x8005;
        }
      };
      // The last two header bytes come first; sync, version and layer bits are left out.
      feed(16, 32);
      feed(protectedFrom, protectedTo);
      (*out)[start + crcAt / 8] = static_cast<uint8_t>(crc >> 8);
      (*out)[start + crcAt / 8 + 1] = static_cast<uint8_t>(crc);
    }
  }

  // Allocation value for step s in subband sb: layer I s + 1 bits (up to
  // 15 bits); layer II the s-th entry of the row, capped at its length.
  int Allowed(MpaAllocTableId table, int sb, int s) const {
    if (o_.layer == 1) return std::min(s, 14);
    const int count = (1 << MpaTable_AllocRow(table, sb)->nbal) - 1;
    return std::min(s, count);
  }
  // Here a must be at least 1: allocation 0 means no samples and has no entry in levels.
  uint32_t Levels(MpaAllocTableId table, int sb, int a) const {
    if (o_.layer == 1) return (1u << (a + 1)) - 1;
    return MpaTable_AllocRow(table, sb)->levels[a - 1];
  }
  // Smallest b with 2^b - 1 >= levels, so 3 levels take 2 bits and 7 take 3.
  static int Width(uint32_t levels) {
    int b = 0;
    while ((1u << b) - 1 < levels) ++b;
    return b;
  }
  // Bits for one sample in layer I, but for a group of three in layer II.
  int SampleBits(MpaAllocTableId table, int sb, int a) const {
    const uint32_t levels = Levels(table, sb, a);
    if (o_.layer == 2 && (levels == 3 || levels == 5 || levels == 9)) return levels == 3 ? 5 : levels == 5 ? 7 : 10;
    return 3 * Width(levels) / (o_.layer == 1 ? 3 : 1);
  }

  WriterOptions o_;
  const MpaWindows* windows_;
  int16_t history_[2][512];
  int32_t subbands_[2][32][36];
  int id_, sf_;
  int64_t accumulator_ = 0;
  int padded_ = 0;
};

}  // namespace mpa_test
