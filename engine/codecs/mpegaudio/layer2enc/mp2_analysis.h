#pragma once
// Analysis filterbank of the layer II encoder: 36 blocks of 32 samples into
// 32 subbands of 36 int32 samples (2^30 = 1.0).

#include <cstdint>

struct MpaWindows;

// history: the channel's last 512 input samples, oldest first; updated.
// subbands: [subband][sample], subband-major.
void Mp2Enc_Analyse(const MpaWindows* windows, int16_t* history, const int16_t* pcm, int stride,
                    int32_t subbands[32][36]);
