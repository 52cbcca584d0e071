#pragma once
// The decoder's state record and the pieces that share it.

#include <cstdint>

#include "engine/codecs/mpegaudio/decoder/mpa_decoder.h"

struct MpaWindows;

// Header words: fields by the standard's bit positions.
namespace mpa_header {
inline int Version(uint32_t h) { return (h >> 19) & 3; }  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
inline int Layer(uint32_t h) { return 4 - static_cast<int>((h >> 17) & 3); }
inline bool Protected(uint32_t h) { return ((h >> 16) & 1) == 0; }
inline int BitrateIndex(uint32_t h) { return (h >> 12) & 15; }
inline int SamplingIndex(uint32_t h) { return (h >> 10) & 3; }
inline int Padding(uint32_t h) { return (h >> 9) & 1; }
inline int Mode(uint32_t h) { return (h >> 6) & 3; }
inline int ModeExtension(uint32_t h) { return (h >> 4) & 3; }
bool IsValid(uint32_t h);
bool IsCompatible(uint32_t h, uint32_t previous);
int Bitrate(uint32_t h);
int SampleRate(uint32_t h);
// Frame length in bytes; freeLength (without padding) for free format.
int FrameBytes(uint32_t h, int freeLength);
int SamplesPerFrame(uint32_t h);
}  // namespace mpa_header

constexpr int kMpaInputBytes = 4608;
constexpr int kMpaFreeFormatMax = 2017;

struct MpaDecoder {
    MpaDecReadFn read;
    MpaDecSpectrumHook hook;
    void* user;
    const MpaWindows* windows;
    // Input: bytes [start, fill) of buffer are not consumed yet.
    uint8_t buffer[kMpaInputBytes];
    int32_t start;
    int32_t fill;
    uint32_t header;      // last accepted header; 0 none
    int32_t freeLength;   // measured free-format length without padding; 0 unknown
    int32_t continuity;   // 0: the next decoded frame follows a loss of synchronisation
    // Output.
    int16_t pcm[1152][2];
    int32_t pcmFrames;
    int32_t pcmRead;
    // Subband samples of the frame, [channel][subband][slot], 2^25 = 1.0.
    int32_t subbands[2][32][36];
    // Synthesis: per channel the last 16 matrix vectors, newest at ring.
    int32_t v[2][16][64];
    int32_t ring;
};

// Decodes the layer I or II frame at data (length bytes, header h) into
// subbands; returns the slots decoded (12 or 36), or -3 when its data overran
// the frame.
int MpaDec_DecodeLayer12(MpaDecoder* d, uint32_t h, const uint8_t* data, int length);

// Synthesises slots time slots of the subband samples into d->pcm (channel 1
// only when stereo; the caller copies left to right for single channel).
void MpaDec_Synthesis(MpaDecoder* d, int slots, bool stereo);
