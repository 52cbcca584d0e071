/*
 * Turns PCM into a layer III stream whose features a test picks one by one. Write first runs the
 * filterbank over the whole input, then walks it frame by frame: Spectrum makes the lines,
 * MakeScalefactors a fixed pattern, and Quantise searches for a gain, calling Code to count and
 * emit the bits. Side information is kept per frame while main data goes into one continuous byte
 * stream, and a last pass cuts that stream into the frames' slots, which is how the bit reservoir
 * arises. Granules must be processed in order, because the MDCT overlap and the reused scale
 * factors carry over from one to the next.
 */
#pragma once
// Test-only writer of layer III frames on a table set: our analysis
// filterbank, the forward MDCT with the block types asked for, the inverse
// alias butterflies, one global gain per granule found by bisection for the
// bits at hand (scale factors 0), Huffman tables chosen per region by bit
// count, and the bit reservoir (main data may begin in earlier frames).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/codecs/mpeg4audio/tables/codec_tables.h"
#include "engine/codecs/mpegaudio/common/mpa_common.h"
#include "engine/codecs/mpegaudio/layer2enc/mp2_analysis.h"

namespace mpa_test {

// The rate alone selects the version: from 32000 up MPEG-1, up to 12000 MPEG-2.5, between them
// MPEG-2. midSide and intensity act on two channels, and mixed matters for granules of block type
// 2.
struct Layer3Options {
  int rate = 44100;  // MPEG-1, MPEG-2 or MPEG-2.5 rates
  int channels = 1;
  int kbps = 64;
  bool midSide = false;
  bool intensity = false;  // channel 1 sent empty, intensity position 0 everywhere
  bool mixed = false;      // short granules as mixed blocks (the lowest subbands long)
  // Scale factors of a fixed pattern (the rate loop's gain makes up for
  // them), with scfsi reuse, preflag, scalefac_scale and subblock gains.
  bool scalefactors = false;
  // Intensity: channel 1's scale factors, the position of every band
  // (MPEG-1), or of the bands of the first three partition groups (lower
  // rates, slen 2 each; the fourth group has slen 0, position 0).
  int intensityPosition = 0;
  int intensityScale = 0;  // lower rates: bit 0 of channel 1's scalefac_compress
  // Block type of a granule (0..3), by granule number; null: all long.
  std::function<int(int)> blockType;
  // Share of a granule's mean bits the rate loop may spend (more than 1
  // draws on the reservoir).
  double spend = 1.3;
};

// Keeps a pointer to the table set, which must outlive the writer and hold the band offset,
// linbits and layer III Huffman tables. The counters behind the two getters are not reset by
// Write.
class Layer3TestWriter {
 public:
  Layer3TestWriter(const CodecTableSet* set, const Layer3Options& o) : set_(set), o_(o) {
    windows_ = MpaWindows_Get(nullptr);
    mpeg1_ = o.rate >= 32000;
    mpeg25_ = o.rate <= 12000;
    // Scales a lower rate to its MPEG-1 relative, so that one comparison gives the header's rate
    // field: 22050 becomes 44100 (0), 8000 becomes 32000 (2).
    const int base = mpeg1_ ? o.rate : mpeg25_ ? o.rate * 4 : o.rate * 2;
    sf_ = base == 44100 ? 0 : base == 48000 ? 1 : 2;
    // Band tables are numbered 0 to 2 for MPEG-2.5, 3 to 5 for MPEG-2 and 6 to 8 for MPEG-1: 8000
    // Hz uses 2, 22050 uses 3, 44100 uses 6.
    bandIndex_ = (mpeg1_ ? 6 : mpeg25_ ? 0 : 3) + sf_;
    const int* rates = mpeg1_ ? kRates1 : kRates2;
    // kbps has to be a value of the version's table; otherwise the index stays 0, which stands for
    // no fixed rate here.
    for (int i = 1; i < 15; ++i)
      if (rates[i] == o.kbps) bitrateIndex_ = i;
    granules_ = mpeg1_ ? 2 : 1;
    const CodecTableArray* l = set->array("sfb_offset_long_" + std::to_string(bandIndex_));
    const CodecTableArray* s = set->array("sfb_offset_short_" + std::to_string(bandIndex_));
    // One more offset than bands: 22 long bands have 23 bounds, 13 short ones have 14.
    for (int b = 0; b <= 22; ++b) longOffsets_[b] = l->Int(b);
    for (int b = 0; b <= 13; ++b) shortOffsets_[b] = s->Int(b);
    for (int t = 0; t < 32; ++t) linbits_[t] = set->array("linbits")->Int(t);
  }

  // The largest distance, in bytes, that a frame's main data began before its own slot; a test can
  // tell from it whether the reservoir was used.
  int maxMainDataBegin() const { return maxBegin_; }
  int shortGranules() const { return shortGranules_; }

  // Interleaved PCM (a whole number of 1152-sample blocks) to frames.
  std::vector<uint8_t> Write(const std::vector<int16_t>& pcm) {
    const int channels = o_.channels;
    const size_t frames = pcm.size() / channels;
    std::vector<std::vector<int32_t>> sub(channels);  // [ch][slot * 32 + sb]
    std::vector<int16_t> history[2] = {std::vector<int16_t>(512, 0), std::vector<int16_t>(512, 0)};
    for (int ch = 0; ch < channels; ++ch) {
      std::vector<int16_t> one(1152);
      int32_t block[32][36];
      // Samples after the last whole 1152 block are not coded.
      for (size_t at = 0; at + 1152 <= frames; at += 1152) {
        for (int i = 0; i < 1152; ++i) one[i] = pcm[(at + i) * channels + ch];
        Mp2Enc_Analyse(windows_, history[ch].data(), one.data(), 1, block);
        // The analysis returns samples by subband; they are stored slot by slot, so granule g
        // starts at slot 18 * g.
        for (int slot = 0; slot < 36; ++slot)
          for (int sb = 0; sb < 32; ++sb) sub[ch].push_back(block[sb][slot]);
      }
    }
    const int totalGranules = static_cast<int>(sub[0].size() / (32 * 18));
    const int samplesPerFrame = 576 * granules_;
    const int* rates = mpeg1_ ? kRates1 : kRates2;
    const int sideBytes = mpeg1_ ? (channels == 1 ? 17 : 32) : (channels == 1 ? 9 : 17);
    // The largest value of the 9-bit (MPEG-1) or 8-bit back pointer.
    const int maxBegin = mpeg1_ ? 511 : 255;
    // Headers and side information are not part of this stream. slotTotal is where the current
    // frame's slot starts in it, and written is where the next main data goes, at or before that
    // point.
    std::vector<uint8_t> main;        // the main-data stream
    std::vector<int> slotStart, slotBytes;
    std::vector<std::vector<uint8_t>> sides;
    std::vector<int> padding;
    std::vector<std::vector<double>> prev(channels, std::vector<double>(32 * 18, 0.0));
    int64_t slotTotal = 0, rest = 0;
    size_t written = 0;  // main-data bytes used
    for (int first = 0; first + granules_ <= totalGranules; first += granules_) {
      // Frame length with padding spread over the frames.
      const int64_t numerator = int64_t(samplesPerFrame / 8) * rates[bitrateIndex_] * 1000;
      int bytes = static_cast<int>(numerator / o_.rate);
      // The remainder of the division is carried along and paid out as padding bytes. At 44100 Hz
      // and 64 kbit/s a frame is 9216000 / 44100 = 208 rest 43200: the first has 208 bytes, the
      // second reaches 86400 and gets 209.
      rest += numerator % o_.rate;
      int pad = 0;
      if (rest >= o_.rate) rest -= o_.rate, pad = 1;
      bytes += pad;
      padding.push_back(pad);
      const int capacity = bytes - 4 - sideBytes;
      slotStart.push_back(static_cast<int>(slotTotal));
      slotBytes.push_back(capacity);
      // When more room has piled up than the back pointer can express, the surplus is skipped and
      // stays zero. With a slot at 2000 and written at 1300, MPEG-1 moves written to 1489, so
      // begin is 511.
      if (static_cast<int64_t>(written) < slotTotal - maxBegin) written = static_cast<size_t>(slotTotal - maxBegin);
      const int begin = static_cast<int>(slotTotal - static_cast<int64_t>(written));
      maxBegin_ = std::max(maxBegin_, begin);
      // Everything from the write position to the end of this frame's slot, in bits; main data may
      // start early but never runs into a later slot's budget.
      const int64_t budget = 8 * (slotTotal + capacity - static_cast<int64_t>(written));
      slotTotal += capacity;
      // Granules.
      Bits side;
      if (mpeg1_) {
        side.Put(begin, 9);
        side.Put(0, channels == 1 ? 5 : 3);
        const bool longFrame = !o_.blockType || (o_.blockType(first) != 2 && o_.blockType(first + 1) != 2);
        // Scale factors can be shared when neither granule of the frame is short. 0xA is binary
        // 1010, which makes granule 1 reuse groups 0 and 2.
        scfsi_ = o_.scalefactors && longFrame ? 0xA : 0;
        for (int ch = 0; ch < channels; ++ch) side.Put(scfsi_, 4);
      } else {
        side.Put(begin, 8);
        // The private bits, one for mono and two for stereo, so the channel count serves as the
        // width.
        side.Put(0, channels);
      }
      Bits data;
      int64_t left = budget;
      const double mean = 8.0 * capacity / granules_;
      for (int g = 0; g < granules_; ++g) {
        const int granule = first + g;
        const int type = o_.blockType ? o_.blockType(granule) : 0;
        if (type == 2) ++shortGranules_;
        std::vector<std::vector<int>> q(channels);
        std::vector<std::vector<double>> xr(channels);
        // Must run for each granule and channel, in order, because it replaces prev with this
        // granule's samples.
        for (int ch = 0; ch < channels; ++ch) xr[ch] = Spectrum(sub[ch], granule, type, prev[ch]);
        if (o_.midSide && channels == 2)
          for (int i = 0; i < 576; ++i) {
            const double m = (xr[0][i] + xr[1][i]) / std::sqrt(2.0), s = (xr[0][i] - xr[1][i]) / std::sqrt(2.0);
            xr[0][i] = m, xr[1][i] = s;
          }
        if (o_.intensity && channels == 2) std::fill(xr[1].begin(), xr[1].end(), 0.0);
        // Holds back half a mean share for each granule still to come and caps the rest by spend.
        // With a capacity of 187 bytes and two granules the mean is 748: the first may use
        // min(1496 - 374, 972) = 972 bits.
        const int64_t allowed = std::min<int64_t>(left - static_cast<int64_t>(0.5 * mean * (granules_ - 1 - g)),
                                                  static_cast<int64_t>(o_.spend * mean));
        for (int ch = 0; ch < channels; ++ch) {
          // The side information has 12 bits for the length, hence 4095.
          const int64_t mine = std::min<int64_t>(4095, std::max<int64_t>(0, allowed / channels));
          const Scalefactors sf = MakeScalefactors(type, granule, g, ch);
          Coded c = Quantise(xr[ch], type, mine, sf);
          left -= c.bits.size;
          side.Put(static_cast<uint32_t>(c.bits.size), 12);
          side.Put(c.bigValues, 9);
          side.Put(c.gain, 8);
          side.Put(sf.compress, mpeg1_ ? 4 : 9);
          // A windowed granule sends two table numbers and three subblock gains, and its region
          // borders are implied; a plain one sends three tables and both region counts.
          if (type) {
            side.Put(1, 1);
            side.Put(type, 2);
            side.Put(type == 2 && o_.mixed ? 1 : 0, 1);
            side.Put(c.tables[0], 5);
            side.Put(c.tables[1], 5);
            side.Put(sf.subblock[0] << 6 | sf.subblock[1] << 3 | sf.subblock[2], 9);
          } else {
            side.Put(0, 1);
            for (int r = 0; r < 3; ++r) side.Put(c.tables[r], 5);
            side.Put(kRegion0, 4);
            side.Put(kRegion1, 3);
          }
          if (mpeg1_) side.Put(sf.preflag, 1);
          side.Put(sf.scale, 1);
          side.Put(c.count1Table, 1);
          // Appended in the order in which the side information lists granules and channels, since
          // a reader takes the lengths one after another.
          data.Append(c.bits);
        }
      }
      sides.push_back(side.bytes);
      // Byte-align the frame's main data and place it.
      data.bytes.resize((data.size + 7) / 8);
      // New bytes are zero, so skipped room turns into zero filler.
      if (main.size() < written + data.bytes.size()) main.resize(written + data.bytes.size(), 0);
      std::copy(data.bytes.begin(), data.bytes.end(), main.begin() + static_cast<long>(written));
      written += data.bytes.size();
    }
    // The last frames may not fill their slots; the stream is stretched so that each slot can be
    // cut out in full.
    main.resize(std::max<size_t>(main.size(), static_cast<size_t>(slotTotal)), 0);
    std::vector<uint8_t> out;
    const int mode = o_.channels == 1 ? 3 : o_.midSide || o_.intensity ? 1 : 0;
    const int extension = (o_.midSide ? 2 : 0) | (o_.intensity ? 1 : 0);
    for (size_t f = 0; f < sides.size(); ++f) {
      const uint32_t version = mpeg1_ ? 3 : mpeg25_ ? 0 : 2;
      // Sync, version, layer III, no CRC, then the variable fields. MPEG-1 mono at 44100 Hz and 64
      // kbit/s without padding gives FF FB 50 C0.
      const uint32_t h = 0xFFE00000u | version << 19 | 1u << 17 | 1u << 16 | uint32_t(bitrateIndex_) << 12 |
                         uint32_t(sf_) << 10 | uint32_t(padding[f]) << 9 | uint32_t(mode) << 6 | uint32_t(extension) << 4;
      for (int k = 3; k >= 0; --k) out.push_back(static_cast<uint8_t>(h >> (8 * k)));
      std::vector<uint8_t> side = sides[f];
      side.resize(sideBytes, 0);
      out.insert(out.end(), side.begin(), side.end());
      // The frame carries its slot of the stream, which can hold the end of its own main data and
      // the start of that of later frames.
      out.insert(out.end(), main.begin() + slotStart[f], main.begin() + slotStart[f] + slotBytes[f]);
    }
    return out;
  }

 private:
  static constexpr int kRates1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static constexpr int kRates2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  // Region counts as sent, one less than the number of bands: 7 and 7 give regions of 8 bands
  // each.
  static constexpr int kRegion0 = 7, kRegion1 = 7;

  struct Bits {
    std::vector<uint8_t> bytes;
    int64_t size = 0;
    // Writes the low n bits of v, highest first. Put(5, 3) on an empty buffer gives the byte A0
    // and size 3.
    void Put(uint32_t v, int n) {
      for (int i = n - 1; i >= 0; --i, ++size) {
        if (static_cast<size_t>(size / 8) >= bytes.size()) bytes.push_back(0);
        if ((v >> i) & 1) bytes[size / 8] |= static_cast<uint8_t>(0x80 >> (size % 8));
      }
    }
    // Goes bit by bit because the destination usually does not end on a byte border.
    void Append(const Bits& o) {
      for (int64_t i = 0; i < o.size; ++i) Put((o.bytes[i / 8] >> (7 - i % 8)) & 1, 1);
    }
  };

  // One coded granule of one channel; bits holds the scale factors followed by the Huffman data,
  // so its size is the length sent.
  struct Coded {
    Bits bits;
    int gain = 0;
    int bigValues = 0;
    int tables[3] = {0, 0, 0};
    int count1Table = 0;
  };

  // Window of a block type at sample i of 36.
  static double Window(int type, int i) {
    // The plain sine serves type 0 and the outer half of types 1 and 3, whose other half is flat,
    // then a short slope, then zero (mirrored for type 3). Short blocks do not come through here.
    const double sine = std::sin(M_PI / 36 * (i + 0.5));
    if (type == 1 && i >= 18) return i < 24 ? 1.0 : i < 30 ? std::sin(M_PI / 12 * (i - 18 + 0.5)) : 0.0;
    if (type == 3 && i < 18) return i < 6 ? 0.0 : i < 12 ? std::sin(M_PI / 12 * (i - 6 + 0.5)) : 1.0;
    return sine;
  }

  // The granule's 576 lines (standard scale) in transmission order.
  std::vector<double> Spectrum(const std::vector<int32_t>& sub, int granule, int type, std::vector<double>& prev) {
    std::vector<double> x(576, 0.0), cur(32 * 18);
    for (int slot = 0; slot < 18; ++slot)
      for (int sb = 0; sb < 32; ++sb) {
        // The analysis delivers fixed-point samples at 2^30.
        double v = sub[(static_cast<size_t>(granule) * 18 + slot) * 32 + sb] / 1073741824.0;
        if ((sb & 1) && (slot & 1)) v = -v;  // frequency inversion
        cur[sb * 18 + slot] = v;
      }
    std::vector<double> shortLines(3 * 192, 0.0);  // [window][line]
    const int longSubbands = type == 2 && o_.mixed ? MixedSubbands() : type == 2 ? 0 : 32;
    for (int sb = 0; sb < 32; ++sb) {
      double z[36];
      // The previous granule's 18 samples followed by the current ones. The lines therefore trail
      // the input by one granule, and the first granule's earlier half is zero.
      for (int i = 0; i < 18; ++i) z[i] = prev[sb * 18 + i], z[18 + i] = cur[sb * 18 + i];
      if (sb < longSubbands) {
        for (int k = 0; k < 18; ++k) {
          // The long subbands of a mixed block take the type 0 window, although the granule is of
          // type 2.
          double sum = 0;
          for (int i = 0; i < 36; ++i)
            sum += z[i] * Window(type == 2 ? 0 : type, i) * std::cos(M_PI / 72 * (2 * i + 19) * (2 * k + 1));
          x[sb * 18 + k] = sum / 9;
        }
      } else {
        for (int w = 0; w < 3; ++w)
          for (int m = 0; m < 6; ++m) {
            double sum = 0;
            // The three short windows start at samples 6, 12 and 18 of the 36 and overlap by half;
            // the last ends at 30.
            for (int i = 0; i < 12; ++i)
              sum += z[6 + 6 * w + i] * std::sin(M_PI / 12 * (i + 0.5)) * std::cos(M_PI / 24 * (2 * i + 7) * (2 * m + 1));
            shortLines[w * 192 + sb * 6 + m] = sum / 3;
          }
      }
    }
    for (int i = 0; i < 32 * 18; ++i) prev[i] = cur[i];
    if (longSubbands) {
      // Inverse alias butterflies between the long subbands.
      const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
      // Just the borders between long subbands are treated, so a mixed block with two of them has
      // a single border.
      for (int b = 1; b < longSubbands; ++b)
        for (int i = 0; i < 8; ++i) {
          // cs and ca are the cosine and sine of one rotation, so each butterfly keeps the energy
          // of its pair.
          const double cs = 1 / std::sqrt(1 + c[i] * c[i]), ca = c[i] * cs;
          const double lo = x[18 * b - 1 - i], up = x[18 * b + i];
          x[18 * b - 1 - i] = lo * cs + up * ca;
          x[18 * b + i] = up * cs - lo * ca;
        }
      if (longSubbands == 32) return x;
    }
    // Short lines go out by band, then window, then frequency. In a mixed block n starts behind
    // the long part: two long subbands fill 36 lines, which must match three windows of the 12
    // lines below short band 3.
    int n = 18 * longSubbands;
    for (int b = longSubbands ? 3 : 0; b < 13; ++b)
      for (int w = 0; w < 3; ++w)
        for (int f = shortOffsets_[b]; f < shortOffsets_[b + 1]; ++f) x[n++] = shortLines[w * 192 + f];
    return x;
  }

  // Long subbands of a mixed block: 4 at 8000 Hz, else 2.
  int MixedSubbands() const { return bandIndex_ == 2 ? 4 : 2; }

  // Band-list widths in lines for a block type.
  std::vector<int> Entries(int type) const {
    // The order matches Spectrum's: for short bands one entry per window. Scale factors and region
    // borders are both counted in these entries.
    std::vector<int> e;
    if (type == 2) {
      if (o_.mixed)
        for (int b = 0; b < (mpeg1_ ? 8 : 6); ++b) e.push_back(longOffsets_[b + 1] - longOffsets_[b]);
      for (int b = o_.mixed ? 3 : 0; b < 13; ++b)
        for (int w = 0; w < 3; ++w) e.push_back(shortOffsets_[b + 1] - shortOffsets_[b]);
    } else {
      for (int b = 0; b < 22; ++b) e.push_back(longOffsets_[b + 1] - longOffsets_[b]);
    }
    return e;
  }

  const CodecHuffmanCodebook* Book(int t) const {
    // Tables 16 to 23 share one codebook and 24 to 31 another; within a group they differ in their
    // linbits.
    const int codes = t < 16 ? t : t < 24 ? 16 : 24;
    return set_->huffman("hcod_l3_" + std::to_string(codes));
  }

  static int Size(int t) {
    // Values a coordinate can take, which is also the row length of the codebook. The zeros belong
    // to tables 4 and 14, which BestTable skips.
    const int sizes[16] = {1, 2, 3, 3, 0, 4, 4, 6, 6, 6, 8, 8, 8, 16, 0, 16};
    return t < 16 ? sizes[t] : 16;
  }

  // Bits of pairs [from, to) in table t; -1 when the table cannot hold them.
  int64_t PairBits(const std::vector<int>& q, int from, int to, int t, Bits* out) const {
    // Table 0 codes nothing and fits when the whole region is zero.
    if (t == 0) {
      for (int i = from; i < to; ++i)
        if (q[i]) return -1;
      return 0;
    }
    const CodecHuffmanCodebook* cb = Book(t);
    const int size = Size(t), lin = linbits_[t];
    int64_t bits = 0;
    for (int i = from; i < to; i += 2) {
      int v[2] = {std::abs(q[i]), std::abs(q[i + 1])};
      int code[2];
      for (int k = 0; k < 2; ++k) {
        if (lin) {
          // The code reaches 15 and linbits carry the excess: with 4 linbits, 30 fits and 31 does
          // not.
          if (v[k] - 15 >= (1 << lin)) return -1;
          code[k] = std::min(v[k], 15);
        } else {
          if (v[k] >= size) return -1;
          code[k] = v[k];
        }
      }
      const CodecHuffmanEntry& e = cb->entries[code[0] * size + code[1]];
      bits += e.length;
      if (out) out->Put(e.code, e.length);
      for (int k = 0; k < 2; ++k) {
        // For each value the excess comes before the sign, and a zero has no sign bit.
        if (lin && code[k] == 15) {
          bits += lin;
          if (out) out->Put(static_cast<uint32_t>(v[k] - 15), lin);
        }
        if (v[k]) {
          ++bits;
          if (out) out->Put(q[i + k] < 0 ? 1 : 0, 1);
        }
      }
    }
    return bits;
  }

  // Tries the tables by exact cost. An empty or all-zero region takes table 0 at 0 bits, a tie
  // keeps the lower number, and -1 means that no table can hold the values.
  int BestTable(const std::vector<int>& q, int from, int to) const {
    int best = 0;
    int64_t bestBits = -1;
    for (int t = 0; t < 32; ++t) {
      if (t == 4 || t == 14) continue;
      const int64_t b = PairBits(q, from, to, t, nullptr);
      if (b >= 0 && (bestBits < 0 || b < bestBits)) best = t, bestBits = b;
    }
    return bestBits < 0 ? -1 : best;
  }

  // Codes the lines at gain; bits.size is part2_3_length.
  bool Code(const std::vector<int>& q, int type, Coded* c) const {
    // Trailing zeros are not coded; a reader takes the lines after the coded part as zero.
    int last = 576;
    while (last > 0 && q[last - 1] == 0) --last;
    int big = last;
    // The count1 region: quadruples of magnitudes at most 1 from the top.
    int count1End = (last + 3) / 4 * 4;
    if (count1End > 576) count1End = 576;
    big = count1End;
    while (big >= 4 && std::abs(q[big - 1]) <= 1 && std::abs(q[big - 2]) <= 1 && std::abs(q[big - 3]) <= 1 &&
           std::abs(q[big - 4]) <= 1)
      big -= 4;
    c->bigValues = big / 2;
    if (c->bigValues > 288) return false;
    const std::vector<int> entries = Entries(type);
    const int r0 = type ? (type == 2 && !o_.mixed ? 9 : 8) : kRegion0 + 1;
    // 64 is more than any band list has, so in a windowed granule region 1 runs to the end and
    // region 2 stays empty, as its table is not sent.
    const int r1 = type ? 64 : kRegion1 + 1;
    int b0 = 0, b1 = 0;
    for (int e = 0; e < r0 && e < static_cast<int>(entries.size()); ++e) b0 += entries[e];
    b1 = b0;
    for (int e = r0; e < r0 + r1 && e < static_cast<int>(entries.size()); ++e) b1 += entries[e];
    // Region borders come from the band list but must not pass the end of the pairs.
    b0 = std::min(b0, big), b1 = std::min(b1, big);
    const int bounds[4] = {0, b0, b1, big};
    for (int r = 0; r < 3; ++r) {
      const int t = BestTable(q, bounds[r], bounds[r + 1]);
      if (t < 0) return false;
      c->tables[r] = t;
    }
    if (type && (c->tables[2] != 0 && b1 < big)) return false;  // no third region
    Bits& out = c->bits;
    for (int r = 0; r < 3; ++r) PairBits(q, bounds[r], bounds[r + 1], c->tables[r], &out);
    // Count1 with the cheaper table.
    int64_t cost[2] = {0, 0};
    for (int k = 0; k < 2; ++k)
      for (int i = big; i < count1End; i += 4) {
        int s = 0;
        // One bit per line, the first highest: 1, 0, -1, 0 is entry 10. Signs cost the same in
        // either table and are left out of the comparison.
        for (int j = 0; j < 4; ++j) s = s * 2 + (q[i + j] != 0);
        cost[k] += set_->huffman(k ? "hcod_l3_count1_b" : "hcod_l3_count1_a")->entries[s].length;
      }
    c->count1Table = cost[1] < cost[0] ? 1 : 0;
    const CodecHuffmanCodebook* quad = set_->huffman(c->count1Table ? "hcod_l3_count1_b" : "hcod_l3_count1_a");
    for (int i = big; i < count1End; i += 4) {
      int s = 0;
      for (int j = 0; j < 4; ++j) s = s * 2 + (q[i + j] != 0);
      out.Put(quad->entries[s].code, quad->entries[s].length);
      for (int j = 0; j < 4; ++j)
        if (q[i + j]) out.Put(q[i + j] < 0 ? 1 : 0, 1);
    }
    // Longer data would not fit the 12-bit length field, so the gain counts as failed.
    return out.size <= 4095;
  }

  struct Scalefactors {
    uint32_t compress = 0;
    uint32_t scale = 0, preflag = 0;
    uint32_t subblock[3] = {0, 0, 0};
    std::vector<int> values, slen;  // per transmitted entry; slen 0: not sent
    std::vector<int> extra;         // per band-list entry: quarter steps below the global gain
  };

  // The pattern: MPEG-1 scalefac_compress 14 (slen 4, 4, 2, 2), the lower
  // rates 285 (3, 2, 3, 1 in the set's first partition row); values cycle
  // through 0..3 (or the slen's smaller range: steps far apart would leave
  // the rate loop no gain that fits); granule 1 of MPEG-1 reuses groups 0 and 2;
  // preflag on even long granules of MPEG-1, scalefac_scale on odd ones,
  // subblock gains 1, 0, 2.
  Scalefactors MakeScalefactors(int type, int granule, int g, int ch) {
    Scalefactors f;
    const std::vector<int> entries = Entries(type);
    f.extra.assign(entries.size(), 0);
    // Channel 1 carries no lines under intensity, so its scale factor slots hold the position
    // alone and extra stays 0.
    if (o_.intensity && ch == 1 && mpeg1_ && o_.intensityPosition) {
      f.compress = 14;  // slen 4, 4, 2, 2
      const int groups[4] = {6, 5, 5, 5}, slens[4] = {4, 4, 2, 2};
      for (int k = 0; k < 4; ++k)
        for (int i = 0; i < groups[k]; ++i) {
          f.values.push_back(o_.intensityPosition);
          f.slen.push_back(g == 1 && ((scfsi_ >> (3 - k)) & 1) ? 0 : slens[k]);
        }
      return f;
    }
    if (o_.intensity && ch == 1 && !mpeg1_ && o_.intensityPosition) {
      // Undone by a reader as 172 / 2 = 86, then 86 / 36 = 2, and 14 left over gives 14 / 6 = 2
      // and 2; bit 0 stays free for the intensity scale.
      f.compress = static_cast<uint32_t>(2 * (2 * 36 + 2 * 6 + 2) + o_.intensityScale);  // slen 2, 2, 2, 0
      const CodecTableArray* blocks = set_->array("nr_of_sfb_block");
      const int column = type != 2 ? 0 : o_.mixed ? 2 : 1;
      for (int k = 0; k < 4; ++k)
        for (int i = 0; i < blocks->Int(3, static_cast<uint32_t>(column), static_cast<uint32_t>(k)); ++i) {
          f.values.push_back(k < 3 ? o_.intensityPosition : 0);
          f.slen.push_back(k < 3 ? 2 : 0);
        }
      return f;
    }
    if (!o_.scalefactors) return f;
    const int column = type != 2 ? 0 : o_.mixed ? 2 : 1;
    int groups[4], slens[4];
    if (mpeg1_) {
      const int partitions[3][4] = {{6, 5, 5, 5}, {9, 9, 6, 12}, {8, 9, 6, 12}};
      f.compress = 14;
      const int sl[4] = {4, 4, 2, 2};
      for (int k = 0; k < 4; ++k) groups[k] = partitions[column][k], slens[k] = sl[k];
      f.preflag = type != 2 && granule % 2 == 0;
    } else {
      // 285 is 17 * 16 + 13: 17 gives the lengths 3 and 2 (17 = 3 * 5 + 2), and 13 gives 3 and 1
      // (13 = 3 * 4 + 1).
      f.compress = 285;
      const int sl[4] = {3, 2, 3, 1};
      const CodecTableArray* blocks = set_->array("nr_of_sfb_block");
      for (int k = 0; k < 4; ++k) groups[k] = blocks->Int(0, static_cast<uint32_t>(column), static_cast<uint32_t>(k)), slens[k] = sl[k];
    }
    f.scale = granule % 2;
    if (type == 2) f.subblock[0] = 1, f.subblock[1] = 0, f.subblock[2] = 2;
    std::vector<int>& keep = kept_[ch];
    int n = 0;
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i < groups[k]; ++i, ++n) {
        // The highest of the four scfsi bits belongs to group 0.
        const bool reuse = mpeg1_ && g == 1 && ((scfsi_ >> (3 - k)) & 1);
        // For n 3, granule 2, channel 1 and slen 2 this is 22 % 4 = 2; with slen 1 the values
        // alternate within 0 and 1.
        const int v = reuse ? keep[n] : (n * 5 + granule * 3 + ch) % std::min(4, 1 << slens[k]);
        f.values.push_back(v);
        // A reused value is kept with length 0: it is not sent, yet still shapes the step sizes
        // below.
        f.slen.push_back(reuse ? 0 : slens[k]);
      }
    // Stored after the loop and just for granule 0, so granule 1 finds the values it refers to.
    if (g == 0) keep = f.values;
    const int pretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
    const int longBands = type != 2 ? 22 : o_.mixed ? (mpeg1_ ? 8 : 6) : 0;
    for (size_t e = 0; e < entries.size(); ++e) {
      // The last long band has no transmitted factor and counts as 0.
      int v = e < f.values.size() ? f.values[e] : 0;
      if (f.preflag) v += pretab[e];
      // A factor is worth two quarter steps, or four with scale set: 3 becomes 6 or 12. A subblock
      // gain adds eight per unit to its window.
      f.extra[e] = v << (f.scale + 1);
      if (static_cast<int>(e) >= longBands && type == 2) f.extra[e] += 8 * static_cast<int>(f.subblock[(e - longBands) % 3]);
    }
    return f;
  }

  Coded Quantise(const std::vector<double>& xr, int type, int64_t allowed, const Scalefactors& f) const {
    const std::vector<int> entries = Entries(type);
    std::vector<int> extra(576, 0);
    // Spreads the offsets from band entries to single lines, in transmission order.
    for (size_t e = 0, line = 0; e < entries.size(); ++e)
      for (int k = 0; k < entries[e] && line < 576; ++k) extra[line++] = f.extra[e];
    auto attempt = [&](int gain, Coded* c) {
      std::vector<int> q(576);
      for (int i = 0; i < 576; ++i) {
        // Each 4 units of gain double the step, and extra makes it finer, so bands with larger
        // scale factors get larger integers.
        const double step = std::pow(2.0, (gain - 210 - extra[i]) / 4.0);
        // Power-law quantiser with a rounding offset: a ratio of 8 gives 4.757 + 0.405, so 5. The
        // limit 8206 is 15 plus the largest 13-bit excess.
        const double a = std::pow(std::fabs(xr[i]) / step, 0.75) + 0.4054;
        if (a > 8206) return false;
        q[i] = static_cast<int>(a) * (xr[i] < 0 ? -1 : 1);
      }
      *c = Coded{};
      c->gain = gain;
      // Scale factors come first in the granule's data and count against the allowance.
      for (size_t n = 0; n < f.values.size(); ++n)
        if (f.slen[n]) c->bits.Put(static_cast<uint32_t>(f.values[n]), f.slen[n]);
      return Code(q, type, c) && c->bits.size <= allowed;
    };
    int lo = 0, hi = 255;
    Coded best;
    // The search never tests 255 itself, so this attempt stands as the result if no lower gain
    // fits.
    attempt(255, &best);
    // Looks for the smallest gain, and so the finest step, that fits, on the premise that a larger
    // gain needs no more bits. best changes together with hi.
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      Coded c;
      if (attempt(mid, &c)) {
        hi = mid;
        best = c;
      } else {
        lo = mid + 1;
      }
    }
    if (best.gain != lo) attempt(lo, &best);
    return best;
  }

  const CodecTableSet* set_;
  Layer3Options o_;
  const MpaWindows* windows_;
  bool mpeg1_, mpeg25_;
  int sf_ = 0, bandIndex_ = 0, bitrateIndex_ = 0, granules_ = 1;
  int longOffsets_[23], shortOffsets_[14], linbits_[32];
  int maxBegin_ = 0, shortGranules_ = 0;
  // Set by Write for each MPEG-1 frame, before MakeScalefactors reads it.
  int scfsi_ = 0;
  std::vector<int> kept_[2];  // granule 0's scale factors, for scfsi
};

}  // namespace mpa_test
