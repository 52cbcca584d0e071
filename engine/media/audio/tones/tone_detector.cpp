/*
 * Finds DTMF digits by measuring 20 frequencies in each block of samples and testing the
 * magnitudes against one table-driven program per digit. ToneDetector_Process fills the block
 * buffer and tracks its level; a full block goes to AnalyseBlock, which computes the magnitudes
 * and calls Decide. Decide steps the state machine of every pattern, asking Test for a match and
 * sending events through Emit. ToneDetector_Init must run first, because it derives the block
 * length, scaling, coefficients and limits used by the rest. Partly filled blocks and pattern
 * states live in ToneDetector between calls, so samples must arrive in order.
 */
#include "engine/media/audio/tones/tone_detector.h"

#include <math.h>
#include <new>
#include <string.h>

namespace {

enum { kMaxFrequencies = 32, kMaxPatterns = 32, kMaxBlock = 512, kMaxKept = 10 };

// Bits of a program's word, read by Test, EndStep and Decide. The DTMF word 0x58E0 sets the
// row/column, level share, ceiling and pause bits; the pause word 0xE005 sets kBitAllowMiss and
// kBitConfirm.
enum : int16_t {
  kBitAllowMiss = 0x0001,
  kBitConfirm = 0x0004,
  kBitOwnRowColumn = 0x0020,
  kBitLevelShare = 0x0040,
  kBitRaiseCeiling = 0x0080,
  kBitThenPause = 0x0800,
};
// Event flags that also act as permission bits in a program's word: Decide emits a start only if
// the word has 0x1000 and a give-up only if it has 0x4000, so the positions must stay aligned.
constexpr uint32_t kEvStart = 0x1000, kEvEndPlus = 0x2000, kEvGiveUp = 0x4000, kEvEnd = 0x8000;
// Stored in tPatternState::flags above the 4-bit state, not in an event, so sharing the value
// 0x1000 with kEvStart does no harm.
constexpr uint32_t kMissUsed = 0x1000;

// ---- the DTMF set ----

const int16_t kDtmfFrequencies[20] = {697,  770,  852,  941,  1209, 1336, 1477, 1633, 1406, 1555,
                                      1711, 1279, 2418, 2672, 2954, 3266, 1134, 1266, 617,  1030};

constexpr uint16_t Pack(int a, int b, int c, int d) { return uint16_t(a | (b << 4) | (c << 8) | (d << 12)); }
#define DTMF_PROGRAM(c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14, c15, c16, c17, c18, c19) \
  {int16_t(0x58E0), 20, 32767,                                                                              \
   {Pack(c0, c1, c2, c3), Pack(c4, c5, c6, c7), Pack(c8, c9, c10, c11), Pack(c12, c13, c14, c15),              \
    Pack(c16, c17, c18, c19)}}

// Role codes follow the order of kDtmfFrequencies. For '1', code 6 makes 697 Hz the row and code 7
// makes 1209 Hz the column; the other codes set upper limits, such as 12 on 770 Hz, about 0.34 of
// the row's magnitude. Entries 12-15 are twice the column frequencies and have code 8 throughout,
// so a strong second harmonic rejects a digit.
const ToneProgram kDtmfPrograms[16] = {
    DTMF_PROGRAM(6, 12, 3, 3, 7, 3, 3, 3, 8, 8, 8, 11, 8, 8, 8, 8, 11, 9, 12, 3),    // 1
    DTMF_PROGRAM(6, 12, 3, 3, 3, 7, 3, 3, 11, 8, 8, 9, 8, 8, 8, 8, 3, 11, 12, 3),    // 2
    DTMF_PROGRAM(6, 12, 3, 3, 3, 3, 7, 3, 11, 11, 8, 3, 8, 8, 8, 8, 3, 3, 12, 3),    // 3
    DTMF_PROGRAM(6, 12, 3, 3, 3, 3, 3, 7, 8, 11, 11, 3, 8, 8, 8, 8, 3, 3, 12, 3),    // A
    DTMF_PROGRAM(12, 6, 12, 3, 7, 3, 3, 3, 8, 8, 8, 11, 8, 8, 8, 8, 11, 9, 3, 3),    // 4
    DTMF_PROGRAM(12, 6, 12, 3, 3, 7, 3, 3, 11, 8, 8, 9, 8, 8, 8, 8, 3, 11, 3, 3),    // 5
    DTMF_PROGRAM(12, 6, 12, 3, 3, 3, 7, 3, 11, 11, 8, 3, 8, 8, 8, 8, 3, 3, 3, 3),    // 6
    DTMF_PROGRAM(12, 6, 12, 3, 3, 3, 3, 7, 8, 11, 11, 3, 8, 8, 8, 8, 3, 3, 3, 3),    // B
    DTMF_PROGRAM(3, 10, 6, 10, 7, 3, 3, 3, 8, 8, 8, 11, 8, 8, 8, 8, 11, 9, 3, 3),    // 7
    DTMF_PROGRAM(3, 10, 6, 10, 3, 7, 3, 3, 11, 8, 8, 9, 8, 8, 8, 8, 3, 13, 3, 3),    // 8
    DTMF_PROGRAM(3, 10, 6, 10, 3, 3, 7, 3, 11, 11, 8, 3, 8, 8, 8, 8, 3, 3, 3, 3),    // 9
    DTMF_PROGRAM(3, 10, 6, 10, 3, 3, 3, 7, 8, 11, 11, 3, 8, 8, 8, 8, 3, 3, 3, 3),    // C
    DTMF_PROGRAM(3, 3, 10, 6, 7, 3, 3, 3, 8, 8, 8, 13, 8, 8, 8, 8, 11, 9, 3, 12),    // *
    DTMF_PROGRAM(3, 3, 10, 6, 3, 7, 3, 3, 11, 8, 8, 9, 8, 8, 8, 8, 3, 13, 3, 12),    // 0
    DTMF_PROGRAM(3, 3, 10, 6, 3, 3, 7, 3, 11, 11, 8, 3, 8, 8, 8, 8, 3, 3, 3, 10),    // #
    DTMF_PROGRAM(3, 3, 10, 6, 3, 3, 3, 7, 8, 11, 11, 3, 8, 8, 8, 8, 3, 3, 3, 10),    // D
};
#undef DTMF_PROGRAM

// Role 1 on all 20 frequencies: quiet means that no magnitude exceeds the pattern's ceiling. The
// word lacks the start bit, so entering a pause reports nothing.
const ToneProgram kDtmfPause = {int16_t(0xE005), 20, 32767, {0x1111, 0x1111, 0x1111, 0x1111, 0x1111}};

// Row 2, column 1 gives event code 0x4021 and kDtmfPrograms[9]; the upper half of the word is a
// program count of 1.
#define DTMF_PATTERN(row, col) {0x10000u | (0x4000u + 16u * (row) + (col)), &kDtmfPrograms[(row) * 4 + (col)]}
const TonePattern kDtmfPatterns[16] = {
    DTMF_PATTERN(0, 0), DTMF_PATTERN(0, 1), DTMF_PATTERN(0, 2), DTMF_PATTERN(0, 3),
    DTMF_PATTERN(1, 0), DTMF_PATTERN(1, 1), DTMF_PATTERN(1, 2), DTMF_PATTERN(1, 3),
    DTMF_PATTERN(2, 0), DTMF_PATTERN(2, 1), DTMF_PATTERN(2, 2), DTMF_PATTERN(2, 3),
    DTMF_PATTERN(3, 0), DTMF_PATTERN(3, 1), DTMF_PATTERN(3, 2), DTMF_PATTERN(3, 3),
};
#undef DTMF_PATTERN

const ToneSetConfig kDtmfSet = {
    kDtmfFrequencies, 80, {491, 262, 8192, 22937, 0, 13926, 28835, 9830, 30146, 11239, 9175, 23166},
    20,  16,          kDtmfPatterns, &kDtmfPause};

const ToneDetectorConfig kDtmfConfig = {48, nullptr, nullptr, 8000, 16384, 0, &kDtmfSet, 1, 100};

// ---- fixed-point helpers ----

uint64_t ISqrt64(uint64_t v) {
  // A double has 53 bits of precision, so the root of a larger v may be slightly off; the loops
  // move it to the exact floor.
  uint64_t r = static_cast<uint64_t>(sqrt(static_cast<double>(v)));
  while (r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r;
}

inline int32_t Q15(int32_t value, int32_t fraction) { return int32_t((int64_t(value) * fraction) >> 15); }

struct tPatternState {
  int32_t program;  // 0 the pattern's own, -1 the pause program
  int32_t duration, previous, beforePrevious, third;
  uint32_t flags;   // state in the low 4 bits, kMissUsed
  // Highest magnitude the pause program accepts as quiet. Test only raises it; ResetPattern
  // returns it to ceilingBase.
  int32_t ceiling;
};

}  // namespace

struct ToneDetector {
  ToneDetectorConfig config;
  const ToneSetConfig* set;
  int blockLength;
  int sampleFactor;  // pre-scaling of every buffered sample, Q15
  int inputShift;    // recursion input multiplier as a shift
  int32_t minLevel, ceilingBase;
  int16_t coefficient[kMaxFrequencies];  // -cos w, Q15
  int32_t s1[kMaxFrequencies], s2[kMaxFrequencies];
  int16_t magnitude[kMaxFrequencies];
  int16_t block[kMaxBlock];
  int filled;
  // About four times the RMS of the current block, comparable with the sum of its tone magnitudes;
  // 0 means no value yet.
  int32_t level;
  int ownRow[kMaxPatterns], ownColumn[kMaxPatterns];
  tPatternState pattern[kMaxPatterns];
  ToneEvent kept[kMaxKept];
  int keptCount;
  ToneEvent returned;
};

namespace {

// Each word holds four codes, lowest nibble first: j = 5 reads bits 4-7 of roles[1].
int Role(const ToneProgram* p, int j) { return (p->roles[j / 4] >> ((j % 4) * 4)) & 0xF; }

// With a callback the event is delivered at once, inside ToneDetector_Process. Without one it is
// queued, and new events are dropped while ten are waiting.
void Emit(ToneDetector* e, uint32_t code, uint32_t flags) {
  ToneEvent ev = {code, flags};
  if (e->config.callback) {
    e->config.callback(e->config.user, &ev);
    return;
  }
  if (e->keptCount < kMaxKept) e->kept[e->keptCount++] = ev;
}

void ResetPattern(ToneDetector* e, tPatternState* p) {
  p->program = 0;
  p->duration = p->previous = p->beforePrevious = p->third = 0;
  p->flags = 0;
  p->ceiling = e->ceilingBase;
}

// One program's tests on the current magnitudes.
bool Test(ToneDetector* e, int index, const ToneProgram* prog, tPatternState* ps) {
  const ToneSetConfig* set = e->set;
  const int16_t* m = e->magnitude;
  const int n = set->frequencyCount;
  // Relies on frequencies 0-3 being rows and 4-7 columns. Only the pattern owning the strongest of
  // each can pass, so two digits cannot match the same block; on a tie the lower index wins.
  if (prog->word & kBitOwnRowColumn) {
    int row = 0, col = 4;
    for (int j = 1; j < 4; ++j)
      if (m[j] > m[row]) row = j;
    for (int j = 5; j < 8; ++j)
      if (m[j] > m[col]) col = j;
    if (row != e->ownRow[index] || col != e->ownColumn[index]) return false;
  }
  int32_t M = 0, R = 0, C = 0, sum = 0;
  bool has57 = false, has4 = false, any4 = false;
  for (int j = 0; j < n; ++j) {
    int code = Role(prog, j);
    if (code < 4 || code > 7) continue;
    if (code != 4 && m[j] < e->minLevel) return false;
    if (code == 4) has4 = true;
    else has57 = true;
    if (code == 6) R = m[j];
    if (code == 7) C = m[j];
    if (m[j] > M) M = m[j];
    sum += m[j];
    if (sum > 32767) sum = 32767;
  }
  // Most of the signal must lie in the two tones. Two tones of amplitude 1000 give magnitudes near
  // 2000 each, a sum near 4000 and a level near 4000, of which 0.70 is required; added speech or
  // noise raises only the level.
  if ((prog->word & kBitLevelShare) && sum < Q15(e->level, set->thresholds[kThrLevelShare])) return false;
  const int16_t* t = set->thresholds;
  // A second pass is needed because the limits depend on M, R and C, which are complete only after
  // the first.
  for (int j = 0; j < n; ++j) {
    int32_t v = m[j];
    bool ok = true;
    switch (Role(prog, j)) {
      case 1: ok = v <= ps->ceiling; break;
      case 3: ok = v <= Q15(M, t[kThrFractionA]); break;
      case 4: if (v > e->minLevel) any4 = true; break;
      case 8: ok = v <= Q15(M, t[kThrFractionF]); break;
      case 9: ok = v <= M; break;
      case 10: ok = v <= Q15(R, t[kThrFractionC]); break;
      case 11: ok = v <= Q15(C, t[kThrFractionB]); break;
      case 12: ok = v <= Q15(R, t[kThrFractionE]); break;
      case 13: ok = v <= Q15(C, t[kThrFractionD]); break;
      default: break;
    }
    if (!ok) return false;
  }
  if (!has57 && has4 && !any4) return false;
  if (R || C) {
    // Either tone may be the stronger, but the weaker needs about 0.28 of it: against 2000 it must
    // reach 559.
    int32_t weak = R < C ? R : C, strong = R < C ? C : R;
    if (weak < Q15(strong, t[kThrTwist])) return false;
    M = strong;
  }
  // Runs only after all tests have passed. A tone of magnitude 2000 lifts the ceiling to 500, so
  // the remains of a loud digit still count as quiet in the pause that follows.
  if (prog->word & kBitRaiseCeiling) {
    int32_t c = Q15(M, t[kThrCeilingFactor]);
    if (c < e->ceilingBase) c = e->ceilingBase;
    if (c > ps->ceiling) ps->ceiling = c;
  }
  return true;
}

// The end of a program's run; true when the block is to be tested again.
bool EndStep(ToneDetector* e, uint32_t code, const ToneProgram* prog, tPatternState* ps) {
  // The tone is over, but its end is not reported yet: the pause program takes over with a fresh
  // state and is tried on this same block.
  if (prog->word & kBitThenPause) {
    ps->program = -1;
    ps->third = ps->beforePrevious;
    ps->beforePrevious = ps->previous;
    ps->previous = ps->duration;
    ps->duration = 0;
    ps->flags = 0;
    return true;
  }
  Emit(e, code, kEvEnd | ((prog->word & 0x2000) ? kEvEndPlus : 0));
  // State 2 waits for a block that misses, so a long pause reports one end only.
  if (prog->word & kBitConfirm) ps->flags = (ps->flags & ~0xFu) | 2;
  return false;
}

// Advances each pattern by one block. A digit lasting five blocks emits its start on the first;
// the sixth misses, moves the pattern to the pause program and counts as its first quiet block;
// the seventh brings the pause to 24, past the minimum of 20, and emits the end. A tone of one
// block reaches only 12 and emits a give-up instead.
void Decide(ToneDetector* e) {
  const ToneSetConfig* set = e->set;
  // Durations count units of 8 samples, so a 100-sample block adds 12 after integer division.
  const int step = 100 / 8;
  for (int p = 0; p < set->patternCount; ++p) {
    tPatternState* ps = &e->pattern[p];
    const uint32_t code = set->patterns[p].codeWord & 0xFFFF;
    // A program change tests the same block again, so no block is lost at a boundary; the bound
    // keeps the loop finite.
    for (int round = 0; round < 4; ++round) {
      const ToneProgram* prog = ps->program < 0 ? set->pause : &set->patterns[p].programs[ps->program];
      const int16_t word = prog->word;
      const bool hit = Test(e, p, prog, ps);
      const bool reportsGiveUp = (word & kEvGiveUp) && ((word & kEvStart) || ps->program != 0);
      bool again = false;
      switch (ps->flags & 0xF) {
        case 0:
          if (hit) {
            ps->duration = step;
            ps->flags = (ps->flags & ~0xFu) | 1;
            if (word & kEvStart) Emit(e, code, kEvStart);
            if ((word & kBitConfirm) && ps->duration >= prog->minDuration) again = EndStep(e, code, prog, ps);
          } else if ((word & kBitAllowMiss) && !(ps->flags & kMissUsed)) {
            // The first miss of a pause is forgiven, since the tone may have stopped partway
            // through the block; a second one gives up.
            ps->flags |= kMissUsed;
          } else if (ps->program != 0) {
            if (word & kEvGiveUp) Emit(e, code, kEvGiveUp);
            ResetPattern(e, ps);
          } else if (ps->duration > 0) {
            ResetPattern(e, ps);
          }
          break;
        case 1:
          if (hit) {
            ps->duration += step;
            if ((word & kBitConfirm) && ps->duration >= prog->minDuration) {
              again = EndStep(e, code, prog, ps);
            } else if (ps->duration > prog->maxDuration) {
              // Past the maximum, at the 2731st block for DTMF (about 34 s), the pattern gives up
              // once and then stays silent until a block misses.
              ps->flags = (ps->flags & ~0xFu) | 2;
              if (reportsGiveUp) Emit(e, code, kEvGiveUp);
            }
          } else if (ps->duration >= prog->minDuration && ps->duration <= prog->maxDuration) {
            again = EndStep(e, code, prog, ps);
          } else {
            if (reportsGiveUp) Emit(e, code, kEvGiveUp);
            ResetPattern(e, ps);
          }
          break;
        default:
          if (!hit) {
            ResetPattern(e, ps);
            again = true;
          }
          break;
      }
      if (!again) break;
    }
  }
}

void AnalyseBlock(ToneDetector* e) {
  const ToneSetConfig* set = e->set;
  const int n = set->frequencyCount;
  for (int i = 0; i < e->filled; ++i) {
    int32_t x = (int32_t(e->block[i]) * e->sampleFactor) >> 15;
    int64_t in = int64_t(x) * (int64_t(1) << e->inputShift);
    for (int f = 0; f < n; ++f) {
      // The coefficient is -cos w, so subtracting it gives the usual Goertzel step in + 2 cos w s1
      // - s2.
      int64_t s = in - ((int64_t(2) * e->coefficient[f] * e->s1[f]) >> 15) - e->s2[f];
      if (s > INT32_MAX) s = INT32_MAX;
      if (s < INT32_MIN) s = INT32_MIN;
      e->s2[f] = e->s1[f];
      e->s1[f] = int32_t(s);
    }
  }
  for (int f = 0; f < n; ++f) {
    int64_t a = e->s1[f], b = e->s2[f];
    // s1^2 + s2^2 - 2 cos w s1 s2, in Q31
    int64_t p = ((a * a) >> 31) + ((b * b) >> 31) + ((((a * b) >> 16) * e->coefficient[f]) >> 29);
    if (p < 0) p = 0;
    // The cap keeps p << 36 within 62 bits, and the result, 4 sqrt(p), then tops out at 32767.
    if (p > (int64_t(1) << 26) - 1) p = (int64_t(1) << 26) - 1;
    uint64_t r = ISqrt64(uint64_t(p) << 36) >> 16;
    e->magnitude[f] = int16_t(r > 32767 ? 32767 : r);
    e->s1[f] = e->s2[f] = 0;
  }
  Decide(e);
  // Cleared only after Decide, whose level share test reads it; the next block starts its own
  // level.
  e->level = 0;
  e->filled = 0;
}

// The first chunk of a block sets the level and each later one is averaged with it at equal
// weight. An RMS of 1000 gives 3998; from about 8192 the level stays at 32767.
void UpdateLevel(ToneDetector* e, const int16_t* x, size_t count) {
  if (count == 0) return;
  int64_t acc = 0;
  for (size_t i = 0; i < count; ++i) acc += int32_t(x[i]) * int32_t(x[i]);
  // 16 x mean square in Q15, limited, then its Q15 square root
  int64_t q = (acc / int64_t(count)) * 16 / 32768;
  if (q > 32767) q = 32767;
  int32_t L = int32_t(ISqrt64(uint64_t(q) << 15));
  e->level = e->level == 0 ? L : (L + e->level) / 2;
}

}  // namespace

const ToneDetectorConfig* ToneDetector_DtmfConfig() { return &kDtmfConfig; }

// Doubles as the configuration check: 0 means unusable, and ToneDetector_Init then returns null.
size_t ToneDetector_GetSize(const ToneDetectorConfig* config) {
  if (!config || config->setCount != 1 || !config->sets) return 0;
  const ToneSetConfig* s = config->sets;
  if (s->frequencyCount > kMaxFrequencies || s->patternCount > kMaxPatterns || s->step <= 0) return 0;
  return sizeof(ToneDetector);
}

ToneDetector* ToneDetector_Init(void* memory, const ToneDetectorConfig* config) {
  if (!memory || ToneDetector_GetSize(config) == 0) return nullptr;
  ToneDetector* e = new (memory) ToneDetector();
  e->config = *config;
  // Only the pointer is kept, so the set and its tables must outlive the detector.
  e->set = config->sets;
  const ToneSetConfig* set = e->set;
  const int rate = config->rate;
  const int perSecond = rate / set->step;
  // For DTMF, 8000 / 80 gives 100, then 103 with the added 3, limited to 100 by history; the mask
  // leaves a multiple of 4.
  int n = perSecond / (((perSecond - 1) / config->history) + 1) + 3;
  if (n > config->history) n = config->history;
  n &= ~3;
  if (n > kMaxBlock) n = kMaxBlock;
  e->blockLength = n;
  // Normalisation: h at bit 30 gives the sample factor and the input shift.
  int64_t h = 759250124LL / ((int64_t(n) * 1 * config->levelScale) / 32768);
  // With 100 samples h starts at 15185002 and needs 7 doublings, giving a sample factor of 29658
  // and an input shift of 9.
  int k = 0;
  while (h < (int64_t(1) << 30)) {
    h <<= 1;
    ++k;
  }
  e->sampleFactor = int(h >> 16);
  if (e->sampleFactor > 32767) e->sampleFactor = 32767;
  e->inputShift = 16 - k;
  // For DTMF this gives 239, and the ceiling base below becomes 127.
  e->minLevel = ((set->thresholds[kThrMinLevel] * 2 * rate) / config->levelScale) / 2;
  e->ceilingBase = ((set->thresholds[kThrCeilingBase] * 2 * rate) / config->levelScale) / 2;
  for (int f = 0; f < set->frequencyCount; ++f) {
    int32_t angle = int32_t((int64_t(set->frequencies[f]) * 65536) / rate);  // 1/65536 turn
    e->coefficient[f] = int16_t(lrint(-cos(angle * (6.283185307179586 / 65536.0)) * 32767.0));
  }
  for (int p = 0; p < set->patternCount; ++p) {
    e->ownRow[p] = e->ownColumn[p] = -1;
    const ToneProgram* prog = set->patterns[p].programs;
    for (int j = 0; j < set->frequencyCount; ++j) {
      if (Role(prog, j) == 6) e->ownRow[p] = j;
      if (Role(prog, j) == 7) e->ownColumn[p] = j;
    }
  }
  // Must follow the ceilingBase calculation, which ResetPattern copies into each pattern.
  ToneDetector_Reset(e);
  return e;
}

void ToneDetector_Reset(ToneDetector* e) {
  memset(e->s1, 0, sizeof(e->s1));
  memset(e->s2, 0, sizeof(e->s2));
  e->filled = 0;
  e->level = 0;
  e->keptCount = 0;
  for (int p = 0; p < kMaxPatterns; ++p) ResetPattern(e, &e->pattern[p]);
}

// Accepts any count: 160 samples complete one block of 100 and leave 60 for the next call. Without
// a callback each call hands out at most one event, so a call with count 0 fetches another waiting
// one.
const ToneEvent* ToneDetector_Process(ToneDetector* e, const int16_t* samples, size_t count) {
  if (!e) return nullptr;
  while (count > 0) {
    size_t take = size_t(e->blockLength - e->filled);
    if (take > count) take = count;
    memcpy(e->block + e->filled, samples, take * sizeof(int16_t));
    UpdateLevel(e, samples, take);
    e->filled += int(take);
    samples += take;
    count -= take;
    if (e->filled == e->blockLength) AnalyseBlock(e);
  }
  if (e->config.callback || e->keptCount == 0) return nullptr;
  // Copied out because the queue shifts down; the returned pointer stays valid until a later call
  // overwrites this copy.
  e->returned = e->kept[0];
  memmove(e->kept, e->kept + 1, sizeof(ToneEvent) * size_t(e->keptCount - 1));
  --e->keptCount;
  return &e->returned;
}

int ToneDetector_BlockLength(const ToneDetector* e) { return e->blockLength; }
const int16_t* ToneDetector_LastMagnitudes(const ToneDetector* e) { return e->magnitude; }
