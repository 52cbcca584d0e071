/*
 * Walks one coded H.263 picture bit by bit and records, for each macroblock, where its piece
 * starts, the quantiser in force, and its motion predictors and vectors. vcParseH263Picture checks
 * the picture header, then goes through the macroblocks in raster order, trying a group-of-blocks
 * header at the start of each later group and leaving the rest to Parser::Macroblock. Coefficients
 * are read just far enough to find where they end. The parts share one BitReader with a sticky
 * error flag, and the spots array, which is both the output and the source of neighbouring vectors
 * for prediction, so raster order is required.
 */
#include "engine/media/vcodec/h263/h263_bitstream.h"

#include <string.h>

namespace {

// Reads bits from the most significant; reading past the end marks the
// reader bad and yields zeros.
struct BitReader {
  const uint8_t* data;
  uint32_t bits;
  uint32_t pos;
  // Sticky: Skip sets it and nothing clears it, so a caller may do several reads and test it once.
  bool bad;

  // n <= 24.
  uint32_t Peek(int n) const {
    // Loads eight bytes from the one holding pos, first byte on top, then shifts the wanted bits
    // down. With pos 10 and n 5, byte is 1 and the shift is 64 - 2 - 5 = 57, which leaves bits 10
    // to 14. n must be at least 1, since 0 at a byte boundary would shift by 64.
    const uint32_t byte = pos >> 3, size = bits >> 3;
    uint64_t w = 0;
    if (byte + 8 <= size) {
      memcpy(&w, data + byte, 8);
      w = __builtin_bswap64(w);
    } else {
      // Near the end the word is built byte by byte, with zeros for bytes beyond the data, so no
      // memory past it is read.
      for (uint32_t i = 0; i < 8; ++i) w = (w << 8) | (byte + i < size ? data[byte + i] : 0u);
    }
    return uint32_t(w >> (64 - (pos & 7) - uint32_t(n))) & ((1u << n) - 1);
  }
  uint32_t Read(int n) {
    uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  void Skip(int n) {
    // The sum cannot wrap, because vcParseH263Picture limits the data to 2^31 bits.
    if (pos + uint32_t(n) > bits) {
      bad = true;
      pos = bits;
    } else {
      pos += uint32_t(n);
    }
  }
};

// One code word as a string of '0' and '1', first bit leftmost, and the symbol it stands for.
struct Code {
  const char* bits;
  uint16_t value;
};

// Prefix code looked up by its longest code word; a miss gives length 0.
template <int MaxLen>
struct Vlc {
  // Indexed by the next MaxLen bits. Entries with length 0 have no defined value, so length is
  // tested first.
  uint16_t value[1 << MaxLen];
  uint8_t length[1 << MaxLen];

  Vlc(const Code* codes, size_t n) {
    memset(length, 0, sizeof(length));
    for (size_t c = 0; c < n; ++c) {
      int len = int(strlen(codes[c].bits));
      uint32_t word = 0;
      for (int i = 0; i < len; ++i) word = (word << 1) | uint32_t(codes[c].bits[i] == '1');
      // A short code owns each index that begins with its bits. In the 9-bit table "001" gives
      // word 1, first 64 and count 64, so indexes 64 to 127 decode to it with length 3. MaxLen
      // must not be less than the longest code word, or the shift count turns negative.
      uint32_t first = word << (MaxLen - len), count = 1u << (MaxLen - len);
      for (uint32_t k = 0; k < count; ++k) {
        value[first + k] = codes[c].value;
        length[first + k] = uint8_t(len);
      }
    }
  }
  // Returns false on a code word not in the table.
  bool Read(BitReader& r, uint32_t* out) const {
    // Peeking past the end pads with zeros, so a short last code is still found; Skip then moves
    // by the real length and flags a code that ran off the data.
    uint32_t w = r.Peek(MaxLen);
    if (!length[w]) return false;
    *out = value[w];
    r.Skip(length[w]);
    return !r.bad;
  }
};

// Lies outside the real MCBPC values, which end at 5 << 2 | 3 = 23.
constexpr uint16_t kStuffing = 0xFF;

// MCBPC: macroblock type << 2 | CBPC (types 0 inter, 1 inter+Q, 2 inter 4V,
// 3 intra, 4 intra+Q, 5 inter 4V+Q; libavcodec codes type 5 in baseline
// pictures too when the quantiser changes at a four-vector macroblock).
const Code kMcbpcIntra[] = {{"1", 3 << 2 | 0},      {"001", 3 << 2 | 1},    {"010", 3 << 2 | 2},
                            {"011", 3 << 2 | 3},    {"0001", 4 << 2 | 0},   {"000001", 4 << 2 | 1},
                            {"000010", 4 << 2 | 2}, {"000011", 4 << 2 | 3}, {"000000001", kStuffing}};
const Code kMcbpcInter[] = {
    {"1", 0 << 2 | 0},         {"0011", 0 << 2 | 1},      {"0010", 0 << 2 | 2},      {"000101", 0 << 2 | 3},
    {"011", 1 << 2 | 0},       {"0000111", 1 << 2 | 1},   {"0000110", 1 << 2 | 2},   {"000000101", 1 << 2 | 3},
    {"010", 2 << 2 | 0},       {"0000101", 2 << 2 | 1},   {"0000100", 2 << 2 | 2},   {"00000101", 2 << 2 | 3},
    {"00011", 3 << 2 | 0},     {"00000100", 3 << 2 | 1},  {"00000011", 3 << 2 | 2},  {"0000011", 3 << 2 | 3},
    {"000100", 4 << 2 | 0},    {"000000100", 4 << 2 | 1}, {"000000011", 4 << 2 | 2}, {"000000010", 4 << 2 | 3},
    {"000000001", kStuffing},  {"00000000010", 5 << 2 | 0}, {"0000000001100", 5 << 2 | 1},
    {"0000000001110", 5 << 2 | 2}, {"0000000001111", 5 << 2 | 3}};
// CBPY as coded for intra macroblocks (block 1 in the top bit).
const Code kCbpy[] = {{"0011", 0}, {"00101", 1}, {"00100", 2},  {"1001", 3},   {"00011", 4}, {"0111", 5},
                      {"000010", 6}, {"1011", 7}, {"00010", 8}, {"000011", 9}, {"0101", 10}, {"1010", 11},
                      {"0100", 12}, {"1000", 13}, {"0110", 14}, {"11", 15}};
// Motion vector difference magnitude in half pixels; a sign bit follows
// every non-zero magnitude.
const Code kMvd[] = {{"1", 0},           {"01", 1},           {"001", 2},          {"0001", 3},
                     {"000011", 4},      {"0000101", 5},      {"0000100", 6},      {"0000011", 7},
                     {"000001011", 8},   {"000001010", 9},    {"000001001", 10},   {"0000010001", 11},
                     {"0000010000", 12}, {"0000001111", 13},  {"0000001110", 14},  {"0000001101", 15},
                     {"0000001100", 16}, {"0000001011", 17},  {"0000001010", 18},  {"0000001001", 19},
                     {"0000001000", 20}, {"0000000111", 21},  {"0000000110", 22},  {"0000000101", 23},
                     {"0000000100", 24}, {"00000000111", 25}, {"00000000110", 26}, {"00000000101", 27},
                     {"00000000100", 28}, {"00000000011", 29}, {"00000000010", 30}, {"000000000011", 31},
                     {"000000000010", 32}};

// Packs last into bit 11, run into bits 5 to 10 and level into bits 0 to 4; ReadBlock unpacks with
// the same shifts. Coef(1, 2, 1) is 2048 + 64 + 1 = 2113. The fields reach 4095 at most, so
// kEscape cannot collide.
constexpr uint16_t Coef(int last, int run, int level) { return uint16_t(last << 11 | run << 5 | level); }
constexpr uint16_t kEscape = 0xFFFF;
// Transform coefficients (LAST, RUN, |LEVEL|); a sign bit follows each
// code word except the escape.
const Code kTcoef[] = {
    {"10", Coef(0, 0, 1)},            {"1111", Coef(0, 0, 2)},          {"010101", Coef(0, 0, 3)},
    {"0010111", Coef(0, 0, 4)},       {"00011111", Coef(0, 0, 5)},      {"000100101", Coef(0, 0, 6)},
    {"000100100", Coef(0, 0, 7)},     {"0000100001", Coef(0, 0, 8)},    {"0000100000", Coef(0, 0, 9)},
    {"00000000111", Coef(0, 0, 10)},  {"00000000110", Coef(0, 0, 11)},  {"00000100000", Coef(0, 0, 12)},
    {"110", Coef(0, 1, 1)},           {"010100", Coef(0, 1, 2)},        {"00011110", Coef(0, 1, 3)},
    {"0000001111", Coef(0, 1, 4)},    {"00000100001", Coef(0, 1, 5)},   {"000001010000", Coef(0, 1, 6)},
    {"1110", Coef(0, 2, 1)},          {"00011101", Coef(0, 2, 2)},      {"0000001110", Coef(0, 2, 3)},
    {"000001010001", Coef(0, 2, 4)},  {"01101", Coef(0, 3, 1)},         {"000100011", Coef(0, 3, 2)},
    {"0000001101", Coef(0, 3, 3)},    {"01100", Coef(0, 4, 1)},         {"000100010", Coef(0, 4, 2)},
    {"000001010010", Coef(0, 4, 3)},  {"01011", Coef(0, 5, 1)},         {"0000001100", Coef(0, 5, 2)},
    {"000001010011", Coef(0, 5, 3)},  {"010011", Coef(0, 6, 1)},        {"0000001011", Coef(0, 6, 2)},
    {"000001010100", Coef(0, 6, 3)},  {"010010", Coef(0, 7, 1)},        {"0000001010", Coef(0, 7, 2)},
    {"010001", Coef(0, 8, 1)},        {"0000001001", Coef(0, 8, 2)},    {"010000", Coef(0, 9, 1)},
    {"0000001000", Coef(0, 9, 2)},    {"0010110", Coef(0, 10, 1)},      {"000001010101", Coef(0, 10, 2)},
    {"0010101", Coef(0, 11, 1)},      {"0010100", Coef(0, 12, 1)},      {"00011100", Coef(0, 13, 1)},
    {"00011011", Coef(0, 14, 1)},     {"000100001", Coef(0, 15, 1)},    {"000100000", Coef(0, 16, 1)},
    {"000011111", Coef(0, 17, 1)},    {"000011110", Coef(0, 18, 1)},    {"000011101", Coef(0, 19, 1)},
    {"000011100", Coef(0, 20, 1)},    {"000011011", Coef(0, 21, 1)},    {"000011010", Coef(0, 22, 1)},
    {"00000100010", Coef(0, 23, 1)},  {"00000100011", Coef(0, 24, 1)},  {"000001010110", Coef(0, 25, 1)},
    {"000001010111", Coef(0, 26, 1)}, {"0111", Coef(1, 0, 1)},          {"000011001", Coef(1, 0, 2)},
    {"00000000101", Coef(1, 0, 3)},   {"001111", Coef(1, 1, 1)},        {"00000000100", Coef(1, 1, 2)},
    {"001110", Coef(1, 2, 1)},        {"001101", Coef(1, 3, 1)},        {"001100", Coef(1, 4, 1)},
    {"0010011", Coef(1, 5, 1)},       {"0010010", Coef(1, 6, 1)},       {"0010001", Coef(1, 7, 1)},
    {"0010000", Coef(1, 8, 1)},       {"00011010", Coef(1, 9, 1)},      {"00011001", Coef(1, 10, 1)},
    {"00011000", Coef(1, 11, 1)},     {"00010111", Coef(1, 12, 1)},     {"00010110", Coef(1, 13, 1)},
    {"00010101", Coef(1, 14, 1)},     {"00010100", Coef(1, 15, 1)},     {"00010011", Coef(1, 16, 1)},
    {"000011000", Coef(1, 17, 1)},    {"000010111", Coef(1, 18, 1)},    {"000010110", Coef(1, 19, 1)},
    {"000010101", Coef(1, 20, 1)},    {"000010100", Coef(1, 21, 1)},    {"000010011", Coef(1, 22, 1)},
    {"000010010", Coef(1, 23, 1)},    {"000010001", Coef(1, 24, 1)},    {"0000000111", Coef(1, 25, 1)},
    {"0000000110", Coef(1, 26, 1)},   {"0000000101", Coef(1, 27, 1)},   {"0000000100", Coef(1, 28, 1)},
    {"00000100100", Coef(1, 29, 1)},  {"00000100101", Coef(1, 30, 1)},  {"00000100110", Coef(1, 31, 1)},
    {"00000100111", Coef(1, 32, 1)},  {"000001011000", Coef(1, 33, 1)}, {"000001011001", Coef(1, 34, 1)},
    {"000001011010", Coef(1, 35, 1)}, {"000001011011", Coef(1, 36, 1)}, {"000001011100", Coef(1, 37, 1)},
    {"000001011101", Coef(1, 38, 1)}, {"000001011110", Coef(1, 39, 1)}, {"000001011111", Coef(1, 40, 1)},
    {"0000011", kEscape}};

template <size_t N>
constexpr size_t Count(const Code (&)[N]) {
  return N;
}

// Each width equals the longest code word of its table.
struct Tables {
  Vlc<9> mcbpcIntra{kMcbpcIntra, Count(kMcbpcIntra)};
  Vlc<13> mcbpcInter{kMcbpcInter, Count(kMcbpcInter)};
  Vlc<6> cbpy{kCbpy, Count(kCbpy)};
  Vlc<12> mvd{kMvd, Count(kMvd)};
  Vlc<12> tcoef{kTcoef, Count(kTcoef)};
};

const Tables& GetTables() {
  // Built on the first call and shared afterwards; C++ makes this initialisation thread-safe, and
  // the tables are read-only from then on.
  static const Tables t;
  return t;
}

// Picture size in macroblocks and macroblock rows per group of blocks, indexed by source format
// code. Entry 0 is empty, and both users test for a code from 1 to 5 first.
struct Format {
  uint32_t mbWidth, mbHeight, gobRows;
};
const Format kFormats[6] = {{0, 0, 0}, {8, 6, 1}, {11, 9, 1}, {22, 18, 1}, {44, 36, 2}, {88, 72, 4}};

// Orders a and b, then clamps c between them: 3, 9 and 5 give 5.
int Median(int a, int b, int c) {
  int lo = a < b ? a : b, hi = a < b ? b : a;
  return c < lo ? lo : (c > hi ? hi : c);
}

struct Parser {
  BitReader r;
  const Tables& t;
  H263PictureInfo* pic;
  H263MacroblockSpot* spots;
  // Prediction does not look above this row. A group without a header leaves it unchanged, so its
  // vectors may still be predicted from the group before.
  uint32_t topRow;  // first row of the current GOB with a header

  // Median predictor of luminance block b (0..3) of the macroblock at
  // (col, row); candidates inside the macroblock must already be set.
  void Predict(uint32_t col, uint32_t row, int b, int out[2]) const {
    // Works on a grid of luminance blocks, two per macroblock each way; at() turns grid
    // coordinates back into a macroblock and a block index.
    const int w = int(pic->mbWidth) * 2;
    const int bx = int(col) * 2 + (b & 1), by = int(row) * 2 + (b >> 1);
    auto at = [&](int x, int y) { return spots[uint32_t(y / 2) * pic->mbWidth + uint32_t(x / 2)].mv[(y & 1) * 2 + (x & 1)]; };
    // Column offset of the third candidate in the block row above. Blocks 0 and 1 reach into the
    // macroblock above and to the right, block 2 uses block 1, and block 3 uses block 0.
    static const int kRight[4] = {2, 1, 1, -1};
    for (int k = 0; k < 2; ++k) {
      int mv1 = bx > 0 ? at(bx - 1, by)[k] : 0;
      int mv2 = mv1, mv3 = mv1;
      // In the top block row both upper candidates keep the left one's value, so the median is the
      // left vector. For blocks 2 and 3 the row above is still inside the macroblock, so they pass
      // this test even in topRow.
      if (by - 1 >= int(topRow) * 2) {
        mv2 = at(bx, by - 1)[k];
        int cx = bx + kRight[b];
        mv3 = cx < w ? at(cx, by - 1)[k] : 0;
      }
      out[k] = Median(mv1, mv2, mv3);
    }
  }

  // Adds a coded difference to the predictor for x, then y, and wraps the sum into -32 to 31. A
  // predictor of 20 with a difference of 15 gives 35, stored as -29.
  bool ReadVector(const int pred[2], int8_t mv[2]) {
    for (int k = 0; k < 2; ++k) {
      uint32_t m;
      if (!t.mvd.Read(r, &m)) return false;
      int d = int(m);
      // Zero has no sign bit; reading one would put the rest of the stream off by a bit.
      if (m && r.Read(1)) d = -d;
      int v = pred[k] + d;
      if (v < -32) v += 64;
      if (v > 31) v -= 64;
      if (v < -32 || v > 31) return false;
      mv[k] = int8_t(v);
    }
    return true;
  }

  // Steps over one coded block without keeping its coefficients. index counts the positions used:
  // an intra block starts at 1 because the DC value takes the first, and each event adds its run
  // of zeros plus the coefficient itself. A run of 3 at the start of an inter block moves it from
  // 0 to 4. Passing 64 fails, which also bounds the loop.
  bool ReadBlock(bool intra) {
    if (intra) {
      uint32_t dc = r.Read(8);
      if (dc == 0 || dc == 128) return false;
    }
    uint32_t index = intra ? 1 : 0;
    for (;;) {
      uint32_t c;
      if (!t.tcoef.Read(r, &c)) return false;
      uint32_t last, run;
      if (c == kEscape) {
        // An escape spells out last, run and a signed 8-bit level, so no separate sign bit
        // follows.
        last = r.Read(1);
        run = r.Read(6);
        uint32_t level = r.Read(8);
        if (level == 0 || level == 128) return false;
      } else {
        last = c >> 11;
        run = (c >> 5) & 63;
        r.Skip(1);
      }
      if (r.bad) return false;
      index += run + 1;
      if (index > 64) return false;
      if (last) return true;
    }
  }

  bool Macroblock(uint32_t col, uint32_t row, uint32_t* quant) {
    H263MacroblockSpot& s = spots[row * pic->mbWidth + col];
    // Skipped and intra macroblocks keep this zero vector, which later neighbours read as a
    // candidate.
    memset(s.mv, 0, sizeof(s.mv));
    int p1[2], p3[2] = {0, 0};
    // Stored before the type is known, so even a skipped macroblock has its first predictor.
    Predict(col, row, 0, p1);
    s.pred[0] = int8_t(p1[0]), s.pred[1] = int8_t(p1[1]);
    s.pred[2] = s.pred[3] = 0;
    uint32_t mcbpc = kStuffing;
    for (int stuffing = 0; mcbpc == kStuffing; ++stuffing) {
      // Up to 64 stuffing codes are passed over. In an inter picture each pass reads the skip bit
      // again.
      if (stuffing > 64) return false;
      if (!pic->intra && r.Read(1)) {
        s.type = H263_MB_SKIPPED;
        return !r.bad;
      }
      if (!(pic->intra ? t.mcbpcIntra.Read(r, &mcbpc) : t.mcbpcInter.Read(r, &mcbpc))) return false;
    }
    const uint32_t type = mcbpc >> 2, cbpc = mcbpc & 3;
    const bool intra = type == 3 || type == 4;
    uint32_t cbpy;
    if (!t.cbpy.Read(r, &cbpy)) return false;
    // Inter macroblocks use the complement of the pattern: "11" means 15, all four blocks coded,
    // for intra, and becomes 0 here.
    if (!intra) cbpy ^= 15;
    if (type == 1 || type == 4 || type == 5) {
      static const int kDquant[4] = {-1, -2, 1, 2};
      // Clamped to 1 to 31, so 31 with code 3 (+2) stays 31. The caller has already saved the
      // earlier value in s.quant.
      int q = int(*quant) + kDquant[r.Read(2)];
      *quant = uint32_t(q < 1 ? 1 : (q > 31 ? 31 : q));
    }
    if (intra) {
      s.type = H263_MB_INTRA;
    } else if (type == 2 || type == 5) {
      s.type = H263_MB_INTER4V;
      for (int b = 0; b < 4; ++b) {
        int p[2];
        // Each vector must be stored before the next prediction, because blocks 1 to 3 use earlier
        // blocks of this macroblock as candidates.
        Predict(col, row, b, p);
        // Index 2 is block 3 in the header's numbering from 1, the lower left one.
        if (b == 2) p3[0] = p[0], p3[1] = p[1];
        if (!ReadVector(p, s.mv[b])) return false;
      }
      s.pred[2] = int8_t(p3[0]), s.pred[3] = int8_t(p3[1]);
    } else {
      s.type = H263_MB_INTER;
      if (!ReadVector(p1, s.mv[0])) return false;
      // One vector is copied to all four blocks so that Predict need not look at the type.
      for (int b = 1; b < 4; ++b) memcpy(s.mv[b], s.mv[0], 2);
    }
    for (int b = 0; b < 6; ++b) {
      // Blocks 0 to 3 use cbpy bits 3 down to 0; chroma blocks 4 and 5 use cbpc bits 1 and 0.
      bool coded = b < 4 ? (cbpy >> (3 - b)) & 1 : (cbpc >> (5 - b)) & 1;
      if (intra) {
        if (!coded) {
          // An intra block without coefficients still carries its DC byte.
          uint32_t dc = r.Read(8);
          if (dc == 0 || dc == 128) return false;
        } else if (!ReadBlock(true)) {
          return false;
        }
      } else if (coded && !ReadBlock(false)) {
        return false;
      }
    }
    return !r.bad;
  }

  // A group-of-blocks header at the reader: stuffing zeros, GBSC, GN,
  // GSBI, GFID and GQUANT. Leaves the reader untouched when there is none.
  int GobHeader(uint32_t gob, bool cpm, uint32_t* quant, uint32_t* start) {
    // Returns 1 for a header, 0 for none and -1 for a malformed one. Zeros are counted by widening
    // peeks, so nothing is consumed yet. Fewer than 16 cannot be a start code; 16 to 23 allow for
    // up to seven stuffing bits.
    uint32_t zeros = 0;
    while (zeros < 24 && r.pos + zeros < r.bits && !r.Peek(int(zeros) + 1)) ++zeros;
    if (zeros < 16) return 0;
    if (zeros > 23 || r.pos + zeros >= r.bits) return -1;
    *start = r.pos + zeros - 16;
    // With 19 zeros at bit 100, *start is 103, past the three stuffing zeros, and the reader moves
    // to 120, just behind the one bit.
    r.Skip(int(zeros) + 1);
    if (r.Read(5) != gob) return -1;
    if (cpm) r.Skip(2);
    r.Skip(2);
    uint32_t q = r.Read(5);
    if (r.bad || q == 0) return -1;
    *quant = q;
    return 1;
  }
};

}  // namespace

uint32_t vcH263MacroblockCount(uint32_t source) {
  return source >= 1 && source <= 5 ? kFormats[source].mbWidth * kFormats[source].mbHeight : 0;
}

bool vcParseH263Picture(const uint8_t* data, uint32_t size, H263PictureInfo* picture, H263MacroblockSpot* spots,
                        uint32_t capacity) {
  // At 2^28 bytes the bit count is 2^31, so size * 8 still fits in 32 bits.
  if (!data || !picture || !spots || size > (1u << 28)) return false;
  Parser p = {{data, size * 8, 0, false}, GetTables(), picture, spots, 0};
  BitReader& r = p.r;
  // The start code is sixteen zeros, a one and five zeros, which read as 22 bits is 0x20.
  if (r.Read(22) != 0x20) return false;
  r.Skip(8);                        // TR
  if (r.Read(2) != 2) return false;  // marker 1, H.261 distinction 0
  r.Skip(3);                        // split screen, document camera, freeze release
  const uint32_t source = r.Read(3);
  picture->intra = r.Read(1) == 0;
  picture->umv = r.Read(1);
  const bool sac = r.Read(1);
  picture->ap = r.Read(1);
  const bool pb = r.Read(1);
  if (source < 1 || source > 5 || picture->umv || sac || pb) return false;
  uint32_t quant = r.Read(5);
  const bool cpm = r.Read(1);
  if (cpm) r.Skip(2);
  while (!r.bad && r.Read(1)) r.Skip(8);  // PEI and PSPARE
  if (r.bad || quant == 0) return false;
  const Format& f = kFormats[source];
  picture->source = source;
  picture->mbWidth = f.mbWidth;
  picture->mbHeight = f.mbHeight;
  picture->gobRows = f.gobRows;
  picture->bits = size * 8;
  // The picture fields are already filled in, so a caller refused for capacity still finds the
  // dimensions.
  if (capacity < f.mbWidth * f.mbHeight) return false;
  for (uint32_t row = 0; row < f.mbHeight; ++row) {
    for (uint32_t col = 0; col < f.mbWidth; ++col) {
      H263MacroblockSpot& s = spots[row * f.mbWidth + col];
      // A piece starts where the previous macroblock ended. The first is moved back to bit 0 to
      // take in the picture header, and GobHeader moves the start of a group to its start code.
      s.start = r.pos;
      s.startCode = row == 0 && col == 0;
      if (row == 0 && col == 0) s.start = 0;
      if (col == 0 && row > 0 && row % f.gobRows == 0) {
        int header = p.GobHeader(row / f.gobRows, cpm, &quant, &s.start);
        if (header < 0) return false;
        if (header > 0) {
          s.startCode = 1;
          p.topRow = row;
        }
      }
      // Saved after a group header may have replaced quant and before Macroblock can change it.
      s.quant = uint8_t(quant);
      if (!p.Macroblock(col, row, &quant)) return false;
    }
  }
  // Only stuffing zeros may follow the last macroblock.
  while (r.pos < r.bits)
    if (r.Read(1)) return false;
  return true;
}
