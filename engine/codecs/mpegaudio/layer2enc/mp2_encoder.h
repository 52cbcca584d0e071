#pragma once
// Layer II encoder: 16-bit PCM in, one MPEG audio layer II frame of 1152
// samples per channel per call out (32, 44.1, 48 kHz and the lower 16,
// 22.05, 24 kHz). The caller owns the state block; nothing is allocated.
//
//   std::vector<uint8_t> block(Mp2Enc_GetStateSize());
//   if (Mp2Enc_Init(block.data(), 16000, 64, 1) <= 0) ...;   // -1 channels, -2 rate, -3 bit rate
//   int32_t length;
//   const uint8_t* frame = Mp2Enc_EncodeFrame(block.data(), pcm, nullptr, 1, &length);

#include <cstdint>

class CodecTableSet;

// Bytes of state the caller provides (any alignment).
uint32_t Mp2Enc_GetStateSize();

// Starts (or restarts) the encoder. Returns the longest frame in bytes plus
// one, or -1 (channel count not 1 or 2), -2 (sampling frequency), -3 (bit
// rate; two channels at 8 kbit/s at the lower frequencies included).
// filterbank: the "mpeg-filterbank" set for the standard's analysis window,
// or null for ours.
int32_t Mp2Enc_Init(void* block, uint16_t sampleRate, uint16_t kbps, uint16_t channels,
                    const CodecTableSet* filterbank = nullptr);

// Encodes 1152 samples of each channel (pcmB ignored with one channel);
// successive samples are stride elements apart. Returns the frame, valid
// until the next call, and its length in *length.
const uint8_t* Mp2Enc_EncodeFrame(void* block, const int16_t* pcmA, const int16_t* pcmB, uint16_t stride,
                                  int32_t* length);
