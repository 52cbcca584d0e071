#pragma once
// Layer III encoder: 16-bit PCM, one granule (576 samples a channel) per
// call, into a layer III stream without CRC (MPEG-1, MPEG-2 and MPEG-2.5
// rates; mono, or joint stereo with middle/side decided per frame). The
// caller owns the state and scratch blocks; the Huffman tables and band
// tables come from the mpeg-layer3 set given to Init, the analysis window
// from the mpeg-filterbank set when one is given (else our prototype).
//
//   std::vector<uint8_t> state(Mp3Enc_GetStateSize()), scratch(Mp3Enc_GetScratchSize());
//   Mp3Enc_Init(state.data(), 22050, 64, 1, 0, set);
//   uint32_t n = 0;
//   const uint8_t* bytes = Mp3Enc_EncodeFrame(state.data(), scratch.data(), pcm, nullptr, 1, &n);
//   // append n bytes; at the end call with pcm0 null to flush.

#include <cstdint>

class CodecTableSet;

uint32_t Mp3Enc_GetStateSize();
uint32_t Mp3Enc_GetScratchSize();

// 0 success, 1 channels not 1 or 2, 2 sample rate not supported, 3 bit rate
// too low for the rate, 4 no usable mpeg-layer3 set. The state is zeroed
// first; a failed state is refused by Mp3Enc_EncodeFrame. filterbank: the
// "mpeg-filterbank" set for the standard's analysis window, or null for
// ours; the window log line says which.
int Mp3Enc_Init(void* state, uint32_t sampleRate, uint32_t kbps, int32_t channels, uint32_t lowpassHz,
                const CodecTableSet* set, const CodecTableSet* filterbank = nullptr);

// One granule: 576 samples of each channel at element n * stride (pcm1
// unused for mono). pcm0 null flushes: the reservoir is emptied and every
// queued frame emitted. Returns the state's output area (valid until the
// next call) and its byte count in *count; null for a null or failed state.
const uint8_t* Mp3Enc_EncodeFrame(void* state, void* scratch, const int16_t* pcm0, const int16_t* pcm1, int stride,
                                  uint32_t* count);
