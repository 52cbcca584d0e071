#pragma once
// The generator of the mpeg4-twinvq test table set (kind test): our own
// codebooks with the TwinVQ names and shapes, never the standard's values.
// The output is a function of the seed only; a test compares it byte for
// byte with engine/codecs/mpeg4audio/tables/test-sets/mpeg4-twinvq.test.txt.
//
// How the tables are made (also written into the file's comments):
// - Corpus: 16 kHz signals from the seed, 24 frames of 1024 samples each:
//   four tones (three partials), four linear chirps, four noises through a
//   seeded two-pole resonator, four pulse trains. Per frame a 2048-sample
//   segment: sine-windowed MDCT of 1024 lines, eight MDCTs of 128 lines
//   (segments at 448 + 128 w), and an order-20 LPC (Hann window,
//   autocorrelation with lag 0 times 1 + 1e-4, Levinson, bandwidth factor
//   0.994^k) turned into 20 LSPs (sign changes of the sum and difference
//   polynomials on a 2048-point grid, refined by 40 bisections).
// - Flattening: each line divided by the RMS of its Bark band (the low-rate
//   Bark table; short windows: bands of 8 lines), then the frame scaled to
//   RMS 1.
// - LBG: from the centroid, every codeword split into c + e and c - e
//   (e: 0.01 times a seeded uniform in -1..1 per element), 12 Lloyd
//   iterations after each split; an empty cell takes the training vector
//   farthest from its codeword. Codebook 1 of a pair is trained on
//   2 x - c0(x), so (c0 + c1) / 2 approximates x.
// - Shape codebooks: long vectors are 20 lines at a stride of 48 over the
//   first 960 flattened lines; short vectors 17 positions at a stride of 56
//   over the 968 positions of the eight interleaved windows (position q is
//   window q mod 8, line q div 8).
// - LSP: stage 1 LBG of 64 on the LSP vectors, stage 2 LBG of 16 on the
//   residuals. Prediction rows: row 0 = 0.5 (1 - j / 40), row 1 =
//   0.25 (1 - j / 40), j = 0..19.
// - Bark: per long frame the 42 band RMS values over the geometric mean of
//   their five neighbours, minus 1, limited to -0.9..3; seven vectors of 6;
//   LBG of 64.
// - PPC: the 20 largest flattened lines of the first 480, in line order;
//   vector 0 the even, vector 1 the odd ones; LBG of 64 for codebook 0,
//   codebook 1 on 2 x - c0(x).

#include <cstdint>
#include <string>

uint64_t TwinVqTableGenerator_DefaultSeed();
std::string TwinVqTableGenerator_Generate(uint64_t seed);
