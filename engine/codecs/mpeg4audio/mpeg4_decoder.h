#pragma once
// MPEG-4 audio decoder entry points: the caller's state and scratch blocks,
// initialisation from a configuration record and a codec table set, and
// the decoding of one access unit into interleaved PCM.

#include <cstdint>

#include "engine/codecs/mpeg4audio/mpeg4audio.h"

class CodecTableSet;
struct Mpeg4AudioDecState;

enum : int {
    kMpeg4NoOutputChannels = 3,   // maxOutputChannels 0
    kMpeg4NoChannelConfig = 4,    // channelConfig 0
    kMpeg4BadTransport = 5,       // ADTS without a fixed header, or a fixed header without ADTS
    kMpeg4SetupRefused = 6,       // LD at a rate index outside 3-7
    kMpeg4BadEpConfig = 7,
    kMpeg4OutputTooSmall = 12,
    kMpeg4NoSamples = 13,
};

// Sizes of the two blocks; each must be at least 4-byte aligned. The state
// holds the SBR and TwinVQ states too.
uint32_t Mpeg4AudioDec_GetStateSize();
uint32_t Mpeg4AudioDec_GetScratchSize();

// Starts a stream. layerCount is the number of records config points to
// (only the first is read by the decoders built here). aacSet is the
// loaded mpeg4-aac table set, or null when it is absent: the AAC object
// types then give 9. The set must outlive the state. No SBR or TwinVQ set
// is passed: SBR streams play their core, TwinVQ gives 9. For CELP types
// the argument carries the mpeg4-celp set.
int Mpeg4AudioDec_Init(Mpeg4AudioDecState* state, const Mpeg4AudioConfig* config, uint32_t configSize,
                       int32_t layerCount, const CodecTableSet* aacSet);

// The table sets of a stream; a null member is an absent set. AAC types
// need aac; SBR runs with sbrPs (without it SBR streams play their core,
// logged once); TwinVQ needs aac and twinvq; CELP needs celp; ER BSAC
// needs aac and bsac; HVXC frames need hvxc.
struct Mpeg4AudioTableSets {
    const CodecTableSet* aac;
    const CodecTableSet* sbrPs;
    const CodecTableSet* twinvq;
    const CodecTableSet* celp;
    const CodecTableSet* bsac;  // ER BSAC, with aac
    const CodecTableSet* hvxc = nullptr;  // HVXC frames (types 9, 25; PARAmode 0, 2, 3)
};

// Init with every set; the sets must outlive the state.
int Mpeg4AudioDec_InitWithSets(Mpeg4AudioDecState* state, const Mpeg4AudioConfig* config, uint32_t configSize,
                               int32_t layerCount, const Mpeg4AudioTableSets& sets);

struct Mpeg4AudioFrameInfo {
    int32_t channelsDecoded;
    int32_t channelsWritten;
    int32_t samplesPerChannel;
    int32_t bytesConsumed;
    int64_t sampleRate;
};

// Decodes one access unit, with or without its transport header, into
// output (outputSize bytes of interleaved 16- or 24-bit samples).
int Mpeg4AudioDec_DecodeFrame(Mpeg4AudioDecState* state, void* scratch, const Mpeg4AudioHook* hook,
                              const uint8_t* input, uint32_t inputLength, void* output, uint32_t outputSize,
                              Mpeg4AudioFrameInfo* info);
