#pragma once
// The decoder state and scratch records behind the MPEG-4 audio decoder
// entry points, and the AAC element decoders that fill them.

#include <cstdint>

#include "engine/codecs/mpeg4audio/aac_filterbank.h"
#include "engine/codecs/mpeg4audio/aac_hcr.h"
#include "engine/codecs/mpeg4audio/aac_huffman.h"
#include "engine/codecs/mpeg4audio/aac_ics.h"
#include "engine/codecs/mpeg4audio/aac_ltp.h"
#include "engine/codecs/mpeg4audio/aac_ssr.h"
#include "engine/codecs/mpeg4audio/aac_tables.h"
#include "engine/codecs/mpeg4audio/aac_tns.h"
#include "engine/codecs/mpeg4audio/celp/celp_decoder.h"
#include "engine/codecs/mpeg4audio/mpeg4_bit_reader.h"
#include "engine/codecs/mpeg4audio/mpeg4_transport.h"
#include "engine/codecs/mpeg4audio/mpeg4audio.h"
#include "engine/codecs/mpeg4audio/param/param_decoder.h"
#include "engine/codecs/mpeg4audio/sbr/mpeg4_sbr.h"
#include "engine/codecs/mpeg4audio/twinvq/twinvq_decoder.h"

class CodecTableSet;

enum : int {
    kAacOutputSlots = 6,
    kAacCouplingSlot = 6,
    kAacDiscardSlot = 7,  // elements without a slot are parsed into it; nothing reads it
    kAacSlots = 8,
    kAacMaxFrame = 1024,
    kAacPredictors = 672,
    kAacMaxCouplingEntries = 16,
};

// Element ids of raw_data_block.
enum : int {
    kAacIdSce = 0,
    kAacIdCpe = 1,
    kAacIdCce = 2,
    kAacIdLfe = 3,
    kAacIdDse = 4,
    kAacIdPce = 5,
    kAacIdFil = 6,
    kAacIdEnd = 7,
};

// What ics_info and the ICS read besides the shared ICS record: prediction
// and LTP data, TNS and gain control presence.
struct AacIcsExtra {
    uint8_t predictorDataPresent;
    uint8_t predictorResetGroup;  // 0 for none
    uint8_t predictionUsed[6];    // most significant bit first
    uint8_t ltpCoef;              // 255: no LTP data
    uint8_t ltpUsed[5];
    uint8_t tnsPresent;
    uint8_t pulsePresent;
};

struct AacChannelSlot {
    int32_t spectrum[kAacMaxFrame];  // rewritten every access unit, then the time signal
    int32_t overlap[kAacMaxFrame / 2];
    union {
        int16_t ltpHistory[2 * kAacMaxFrame];
        uint16_t predictor[6 * kAacPredictors];  // r0, r1, COR0, COR1, VAR0, VAR1 per line
        AacSsrSlot ssr;                          // object type 3
    };
    AacWindowRecord window;
    uint8_t key;
    uint8_t present;  // holds a channel decoded in this access unit
    uint8_t maxSfb;
    uint8_t shortBands;  // the frame used the short band table
    uint8_t tns[kAacTnsRecordSize];
    AacIcsExtra extra;
};

// The coupling channel of the current access unit.
struct AacCoupling {
    uint8_t active;
    uint8_t next;  // entry to apply next
    uint8_t independent;
    uint8_t domain;
    uint8_t numEntries;
    uint8_t target[kAacMaxCouplingEntries];
    int32_t gains[kAacOutputSlots][128];  // Q16, per band and window (one value when independent)
};

struct Mpeg4AudioDecState {
    Mpeg4BitReader reader;
    Mpeg4AudioConfig config;
    uint32_t objectMask;  // 1 << object type
    uint8_t samplingIndex;
    uint16_t frameLength;
    uint8_t channelsDecoded;
    uint8_t elementError;
    uint8_t mapFixed;
    uint8_t sbrUsable;    // SBR payloads are parsed: object type 1, 2 or 5 at a core rate SBR takes
    uint8_t sbrPresent;   // signalled, or an SBR payload was accepted; kept until Init
    uint8_t sbrDoubling;  // output at twice the core rate
    uint32_t random;
    Mpeg4TransportState transport;
    AacBandTable longBands;
    AacBandTable shortBands;
    AacTableView tables;
    uint8_t hasTables;
    AacHuffmanTree scaleFactorTree;
    union {  // CELP streams use no Huffman trees
        AacHuffmanTree spectrumTree[kAacSpectrumCodebooks];
        CelpDecState celp;  // object types 8 and 24
    };
    AacHuffmanTree rvlcTree;
    AacHuffmanTree rvlcEscapeTree;
    AacHuffmanLookup scaleFactorLookup;
    AacHuffmanLookup spectrumLookup[kAacSpectrumCodebooks];  // built with the trees; unused by CELP
    AacCoupling coupling;
    AacChannelSlot slots[kAacSlots];
    // The sets Init was given, for a re-initialisation by the transport.
    const CodecTableSet* aacSet;
    const CodecTableSet* sbrSet;
    const CodecTableSet* twinvqSet;
    const CodecTableSet* celpSet;
    const CodecTableSet* bsacSet;
    const CodecTableSet* hvxcSet;
    union {  // TwinVQ and parametric streams run no SBR
        Mpeg4SbrState sbr;
        TwinVqState twinvq;   // object type 7
        ParamDecGlobals param;  // object types 9, 25, 26, 27
    };
};

enum : int {
    kTwinVqUnitCopy = 8192,  // a unit not ending on a byte boundary is copied (cut to this)
};

// One access unit's working memory, laid out again at every call.
struct Mpeg4AudioScratch {
    union {  // the channel tools' work runs after the element's spectral data
        int32_t work[2 * kAacMaxFrame];
        AacHcrScratch hcr;
    };
    int16_t quantised[kAacMaxFrame];
    int16_t grouped[kAacMaxFrame];
    AacIcsRecord ics[2];
    AacMsMask mask;
    Mpeg4ProgramConfig pce;
    AacLtpScratch ltp;
    union {
        struct {
            TwinVqOutput output;
            uint8_t unit[kTwinVqUnitCopy];
        } twinvq;
        struct {
            int16_t core[kAacMaxFrame];
            int16_t out[kAacOutputSlots][2 * kAacMaxFrame];  // SBR output per slot
        } sbr;
        uint64_t bsacWork[3072];  // ER BSAC's frame work (bsac/bsac_decoder.cpp)
    };
};

// Object-type groups of the element decoders.
inline bool AacIsMain(const Mpeg4AudioDecState* s) { return s->config.objectType == 1; }
inline bool AacIsSsr(const Mpeg4AudioDecState* s) { return s->config.objectType == 3; }
inline bool AacIsLtpGroup(const Mpeg4AudioDecState* s) { return (s->objectMask & (1u << 4 | 1u << 7 | 1u << 19 | 1u << 21 | 1u << 23)) != 0; }
inline bool AacIsErGroup(const Mpeg4AudioDecState* s) { return (s->objectMask & (1u << 17 | 1u << 19 | 1u << 20 | 1u << 23)) != 0; }
inline bool AacIsLowDelay(const Mpeg4AudioDecState* s) { return s->config.objectType == 23; }

// Element decoders; each returns the slot it filled (0-5) or 6 when the
// element has no slot. A malformed element sets elementError.
int AacDec_SingleChannelElement(Mpeg4AudioDecState* s, Mpeg4AudioScratch* scratch, int id);
int AacDec_ChannelPairElement(Mpeg4AudioDecState* s, Mpeg4AudioScratch* scratch);
int AacDec_CouplingChannelElement(Mpeg4AudioDecState* s, Mpeg4AudioScratch* scratch);
// The base layer of the scalable object types; reads nothing above two
// channels. Returns the first slot.
int AacDec_ScalableMainElement(Mpeg4AudioDecState* s, Mpeg4AudioScratch* scratch);

// Reads ics_info into ics and extra; returns 1 when an ER pair's LTP data
// follow for the caller to read, else 0.
int AacDec_IcsInfo(Mpeg4AudioDecState* s, AacIcsRecord* ics, AacIcsExtra* extra, bool commonWindow,
                   AacWindowRecord* window, bool scaleFlag);

// Reads one individual_channel_stream and dequantises it into the slot's
// spectrum (slot kAacDiscardSlot for an element without slot). false when
// the stream is malformed.
bool AacDec_IndividualChannelStream(Mpeg4AudioDecState* s, Mpeg4AudioScratch* scratch, bool commonWindow, int slot,
                                    AacIcsRecord* ics, bool scaleFlag);

// Per-channel stage of an output slot: coupling, TNS, filterbank, LTP history.
void AacDec_ChannelStage(Mpeg4AudioDecState* s, Mpeg4AudioScratch* scratch, const Mpeg4AudioHook* hook, int slot);

// Init from the decoder's view of the mpeg4-aac set (null: set absent).
int Mpeg4AudioDec_InitWithTables(Mpeg4AudioDecState* state, const Mpeg4AudioConfig* config, uint32_t configSize,
                                 int32_t layerCount, const AacTableView* aacTables);
