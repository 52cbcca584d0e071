#pragma once
// AAC encoder (AAC LC, AAC LTP, ER AAC LD): 16-bit PCM frames in, access
// units out, optionally behind an ADTS header. Integer-only in the frame
// path; the caller owns the state and scratch blocks. The band widths and
// the Huffman codebooks come from an mpeg4-aac table set given at Init,
// which must outlive the state.
//
//   AacEncConfig c{};  c.objectType = 2; c.transport = 1; c.bitRate = 64000;
//   c.channels = 1; c.sampleRate = 22050;
//   std::vector<uint64_t> state(AacEnc_GetStateSize(&c) / 8 + 1);
//   std::vector<uint64_t> scratch(AacEnc_GetScratchSize(&c) / 8 + 1);
//   int n = AacEnc_Init(state.data(), &c, set);            // samples per frame, or < 0
//   int32_t bytes;
//   const uint8_t* au = AacEnc_EncodeFrame(state.data(), scratch.data(), pcm, 0x1F, &bytes);

#include <cstdint>

class CodecTableSet;

struct AacEncConfig {
    int32_t objectType;        // 2 AAC LC, 4 AAC LTP, 23 ER AAC LD
    uint32_t frameLengthFlag;  // LD: 0 512 samples, else 480
    int32_t transport;         // 0 raw, 1 ADTS; 2..4 raw (3 reserves 72 header bits)
    uint64_t bitRate;
    uint32_t channels;
    uint64_t sampleRate;
    uint32_t ltpEnabled;
    uint32_t tnsEnabled;
    uint32_t pnsEnabled;
    uint32_t sbrEnabled;  // must be 0
    uint32_t psEnabled;   // must be 0
};

// Per-frame option bits of AacEnc_EncodeFrame.
enum AacEncFrameFlags : uint32_t {
    kAacEncFlagLtp = 0x01,
    kAacEncFlagTns = 0x02,
    kAacEncFlagPns = 0x04,
    kAacEncFlagMidSide = 0x08,
    kAacEncFlagReservoir = 0x10,
};

enum : int32_t {
    kAacEncErrNoConfig = -1,
    kAacEncErrObjectType = -2,
    kAacEncErrFrameLength = -3,
    kAacEncErrSbr = -5,
    kAacEncErrPs = -6,
    kAacEncErrTransport = -7,
    kAacEncErrChannels = -8,
    kAacEncErrSampleRate = -9,
    kAacEncErrBitRate = -10,
    kAacEncErrLtp = -11,
    kAacEncErrInit = -14,  // table set missing or without the tables of the rate
};

// The frame length (1024, 512 or 480) or an error code.
int32_t AacEnc_CheckConfig(const AacEncConfig* config);
int32_t AacEnc_GetStateSize(const AacEncConfig* config);
int32_t AacEnc_GetScratchSize(const AacEncConfig* config);
// Returns the samples per channel of a frame, or an error code.
int32_t AacEnc_Init(void* state, const AacEncConfig* config, const CodecTableSet* aacSet);
// pcm: one frame, interleaved when stereo. The bytes stay valid until the
// next call on the state.
const uint8_t* AacEnc_EncodeFrame(void* state, void* scratch, const int16_t* pcm, uint32_t flags,
                                  int32_t* outLength);

// The AudioSpecificConfig of the stream (2 bytes; LD 4 with the ER fields).
int32_t AacEnc_AudioSpecificConfig(const void* state, uint8_t* out, int32_t capacity);
