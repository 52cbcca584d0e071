#pragma once
// MPEG audio decoder (layers I, II and III of MPEG-1, of the lower sampling
// frequencies and MPEG-2.5 for layer III; layer III needs its table set): a pull decoder that takes
// its input through a read callback and gives interleaved 16-bit stereo PCM.
// Single-channel streams come out with left = right.
//
//   std::vector<uint8_t> state(MpaDec_GetStateSize());
//   MpaDec_Init(state.data(), ReadBytes, nullptr, &source);
//   uint32_t frames = MpaDec_DecodeFrame(state.data(), pcm, 4096, &info);

#include <cstdint>

class CodecTableSet;

// Copies up to maxBytes bytes of the stream to destination and returns how
// many; 0 means no more input for now (a later call asks again).
using MpaDecReadFn = int (*)(uint8_t* destination, int maxBytes, void* user);
// Layer III spectrum hook: a granule's 576 lines of a channel before alias
// reduction (short blocks reordered).
using MpaDecSpectrumHook = void (*)(int32_t* spectrum, int isShort, int channel, void* user);

struct MpaDecInfo {
    int32_t layer;  // 1..3; 0 before any header was accepted (nothing else is written then)
    int32_t sample_rate;
    int32_t bitrate;  // kbit/s, 0 for free format
    int32_t channels;
    int32_t continuity;  // 0 when a frame of this call followed a loss of synchronisation
    int32_t nz_left;
    int32_t nz_right;
    int32_t buffered_bits;
    int32_t samples_per_frame;
    int32_t samples_left;
};

uint32_t MpaDec_GetStateSize();

// filterbank: the "mpeg-filterbank" set for the standard's synthesis
// window, or null for 32 times our prototype. layer3: the "mpeg-layer3"
// set; without it (or with one whose tables do not fit together) layer III
// frames are passed over.
void MpaDec_Init(void* state, MpaDecReadFn read, MpaDecSpectrumHook hook, void* user,
                 const CodecTableSet* filterbank = nullptr, const CodecTableSet* layer3 = nullptr);

// Writes up to count sample frames (left, right int16 pairs) to out and
// returns how many.
uint32_t MpaDec_DecodeFrame(void* state, int16_t* out, uint32_t count, MpaDecInfo* info);
