/*
 * Each call files the reference spectrum and its shape word, then overwrites the reference with an
 * older stored spectrum. Only blocks with an active reference update the averaged mismatch of each
 * lag; after two warm-ups the best lag collects votes, and a clear winner becomes the delay. All
 * state sits in the caller's struct, so ZeqDelay_Init has to run before the first
 * ZeqDelay_Process.
 */
#include "engine/media/audio/voice_processing/echo/zeq_delay.h"

#include <math.h>
#include <string.h>

namespace zeq {

namespace {

// Active blocks after the mismatch warm-up before votes are cast.
constexpr int kDecisionWarmup = 150;

// Spectra here are float with 16-bit sample scale; powers are compared
// relative to each other only.
uint32_t ShapeWord(const std::complex<float>* s) {
  // A bit is set when a band's power is at least the mean of its two neighbours, so overall gain
  // does not matter: powers 1, 3, 4 give 6 >= 5 and a set bit.
  float p[34];
  for (int m = 0; m < 34; ++m) p[m] = std::norm(s[m]);
  uint32_t word = 0;
  for (int m = 1; m <= 32; ++m)
    if (2.0f * p[m] >= p[m - 1] + p[m + 1]) word |= 1u << (m - 1);
  return word;
}

// Q8 log2 of a positive value: (bit length) * 256 + the 8 bits after the leading one.
int16_t LogQ8(uint32_t v) {
  if (v == 0) return 0;
  // For 1000 the bit length is 10 and the next eight bits are 244, which gives 2804.
  int bits = 32 - __builtin_clz(v);
  uint32_t frac = bits > 9 ? (v >> (bits - 9)) & 0xff : (v << (9 - bits)) & 0xff;
  return int16_t(bits * 256 + int(frac));
}

}  // namespace

void ZeqDelay_Init(tZeqDelayEstimator* d) {
  memset(static_cast<void*>(d), 0, sizeof(*d));
  // 16384 is 32 differing bits times 512, the worst possible mismatch.
  for (int i = 0; i < tZeqDelayEstimator::kLags; ++i) d->mismatch[i] = 16384;
  d->threshold = 100;
  // 32767 marks a level that has not been measured yet.
  d->logFloor = 32767;
  d->logPeak = 32767;
}

int ZeqDelay_HandedBack(const tZeqDelayEstimator* d) {
  return d->delay > tZeqDelayEstimator::kMargin ? d->delay - tZeqDelayEstimator::kMargin : 0;
}

void ZeqDelay_Process(tZeqDelayEstimator* d, const std::complex<float>* mic, std::complex<float>* ref) {
  const int kLags = tZeqDelayEstimator::kLags;
  const uint32_t micShape = ShapeWord(mic);
  const uint32_t refShape = ShapeWord(ref);
  // The spectrum is stored before anything else because the end of this function overwrites ref.
  memcpy(d->spectra[d->writeIndex], ref, sizeof(d->spectra[0]));
  d->writeIndex = (d->writeIndex + 1) % kLags;
  memmove(d->shapes + 1, d->shapes, sizeof(uint32_t) * (kLags - 1));
  d->shapes[0] = refShape;

  // Reference activity from the log-magnitude sum.
  float sum = 0;
  for (int k = 0; k < kBins; ++k) sum += std::abs(ref[k]);
  double scaled = 2.0 * sum;
  // Converting a float beyond the uint32_t range is undefined, hence the clamp.
  uint32_t sumInt = scaled >= 4294967295.0 ? 0xffffffffu : uint32_t(scaled);
  const int16_t L = LogQ8(sumInt);
  if (L > 2561) {
    if (d->logFloor == 32767) d->logFloor = L;
    else if (L >= d->logFloor) d->logFloor = int16_t(d->logFloor + (L - d->logFloor) / 2048);
    else d->logFloor = int16_t(d->logFloor - (d->logFloor - L) / 8);
    if (d->logPeak == 32767) d->logPeak = L;
    else if (L >= d->logPeak) d->logPeak = int16_t(d->logPeak + (L - d->logPeak) / 16);
    else d->logPeak = int16_t(d->logPeak - (d->logPeak - L) / 2048);
    d->range = int16_t(d->logPeak - d->logFloor);
    // The margin over the floor grows for quiet references: a floor of 2562 gives 230 + 229 = 459.
    const int32_t K = d->logFloor < 3072 ? 230 + ((3072 - d->logFloor) * 29440) / 65536 : 230;
    if (d->sinceLowered > 1024) {
      d->activity = d->logFloor + K;
      d->sinceLowered = 0;
    } else if (L < d->activity) {
      d->activity += (L + K - d->activity) / 64;
      d->sinceLowered = 0;
    } else {
      ++d->sinceLowered;
    }
  }
  // A range of 511 is almost two doublings in Q8, so a steady reference without level changes does
  // not count as active.
  d->active = L > d->activity && d->range >= 511;

  if (d->resetRequest) {
    d->blocks = 0;
  } else {
    if (d->blocks < 50 || !d->valid) ++d->blocks;
    if (d->active) {
      if (d->warmup1 < 50) {
        ++d->warmup1;
      } else {
        if (d->averaged < 512) ++d->averaged;
        const int32_t averaging = d->averaged;
        int bestLag = 0;
        uint16_t bestValue = 0xffff;
        for (int l = 0; l < kLags; ++l) {
          const int bits = __builtin_popcount(micShape ^ d->shapes[l]);
          // Running mean until 512 blocks were seen, then the slow average.
          int32_t m = d->mismatch[l];
          // With an average of 5120 over one block, 12 differing bits in the second give 5120 +
          // (6144 - 5120) / 2 = 5632.
          m += (bits * 512 - m) / averaging;
          d->mismatch[l] = uint16_t(m);
          if (d->mismatch[l] < bestValue) {
            bestValue = d->mismatch[l];
            bestLag = l;
          }
        }
        if (d->warmup2 < kDecisionWarmup) {
          ++d->warmup2;
        } else {
          memmove(d->best + 1, d->best, sizeof(int32_t) * (tZeqDelayEstimator::kBestHistory - 1));
          d->best[0] = bestLag;
          if (d->bestCount < tZeqDelayEstimator::kBestHistory) ++d->bestCount;
          int32_t spread = 0;
          // The limit of 383 over 127 steps allows about three lags per step: alternating between
          // 20 and 23 sums to 381 and passes, 20 and 24 to 508 and fails.
          for (int i = 1; i < d->bestCount; ++i) spread += abs(d->best[i] - d->best[i - 1]);
          d->valid = d->blocks > 49 && spread <= 383;
          if (d->blocks > 50) d->blocks = 50;
          if (d->valid) {
            d->votes[bestLag] = uint16_t(d->votes[bestLag] + 3 > 8000 ? 8000 : d->votes[bestLag] + 3);
            int winner = 0;
            int winnerCount = -1;
            for (int l = 0; l < kLags; ++l) {
              if (d->votes[l] == 0) continue;
              // Every lag with votes loses one per round, so the current best gains two net and
              // old candidates fade out.
              --d->votes[l];
              if (int(d->votes[l]) > winnerCount) {
                winnerCount = d->votes[l];
                winner = l;
              }
            }
            if (winnerCount > d->threshold) {
              // A move up by just one block is refused while the present delay still holds more
              // than 800 votes, which stops flicker between neighbours.
              if (!(winner == d->delay + 1 && d->votes[d->delay] > 800)) {
                if (d->threshold <= 399) d->threshold += 50;
                d->delay = int16_t(winner);
              }
            }
          }
        }
      }
    }
  }

  const int D = ZeqDelay_HandedBack(d);
  // The newest spectrum is one behind writeIndex; writeIndex 3 with D 14 gives -12, wrapped to
  // slot 138.
  const int index = ((d->writeIndex - 1 - D) % kLags + kLags) % kLags;
  memcpy(ref, d->spectra[index], sizeof(d->spectra[0]));
}

}  // namespace zeq
