#pragma once
// Shared by the MPEG audio encoders and the decoder: bit-rate and sampling
// tables, the layer II allocation row groups, and the 512-tap analysis and
// synthesis windows (the standard's from the "mpeg-filterbank" table set when
// it is given, else our own prototype, make_prototype.py).

#include <cstdint>

class CodecTableSet;

// Bit rate in kbit/s for a header's version (1 MPEG-1, 0 lower sampling
// frequencies), layer (1..3) and bit-rate index 0..14; 0 is free format.
int MpaTable_Bitrate(int id, int layer, int index);
// Index of kbps in the row, or -1.
int MpaTable_BitrateIndex(int id, int layer, int kbps);
// Sampling rate in Hz: version 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5; index 0..2.
int MpaTable_SampleRate(int version, int index);

// One row group of a layer II allocation table: nbal bits, then the number
// of quantisation levels of allocation values 1 .. 2^nbal - 1.
struct Mp2AllocTable {
    uint8_t nbal;
    uint8_t maxAlloc;  // the encoder's largest allocation value
    uint32_t levels[15];
};

enum MpaAllocTableId : uint8_t {
    kMpaAllocHigh = 0,  // MPEG-1, sblimit 27 or 30
    kMpaAllocLow = 1,   // MPEG-1, sblimit 8 or 12
    kMpaAllocLsf = 2,   // lower sampling frequencies, sblimit 30
};

// The row group that covers subband sb (0..29) of a table.
const Mp2AllocTable* MpaTable_AllocRow(MpaAllocTableId table, int sb);

// Layer II table choice of a decoder: per-channel rate (192 for free
// format) and sampling index of an MPEG-1 stream.
void MpaTable_Layer2Choice(int id, int samplingIndex, int perChannelKbps, MpaAllocTableId* table,
                           int* sblimit);

// The filterbank windows in the integer forms the codecs use.
struct MpaWindows {
    int16_t analysis[512];       // C[i] * 2^20 rounded, or * 2^19 where large[i]
    uint8_t analysisLarge[512];  // taps too large for 2^20 in 16 bits
    int16_t analysisSmallOnly[512];  // analysis with the large taps zeroed
    int16_t analysisLargeOnly[512];  // analysis with the other taps zeroed
    int32_t synthesis[512];      // D[i] * 2^16 rounded
    // The same taps as floats for the window loops: (small + 2 large) / 32
    // of tap 511 - t at t, a sum of samples oldest first on the 2^30 scale of
    // the subband samples; synthesis / 2^26, a sum of 2^25-scale values in
    // output samples.
    float analysisReversed[512];
    float synthesisSum[512];
    double analysisReal[512];    // C[i]
    bool standard;               // true: from a standard mpeg-filterbank set
};

// The windows for a set: its "analysis_window" and "synthesis_window"
// (512 values each) when filterbank holds them, else ours (D = 32 C). The
// first call for each set, and the first without one, logs which windows
// are in use (a test set's are named as such). Never null; valid for the
// life of the process.
const MpaWindows* MpaWindows_Get(const CodecTableSet* filterbank);

// The standard's synthesis tap D[i] in the form our synthesis takes
// (32 C[i] signs): D changes sign against 32 C in every odd 32-tap block.
// Q16, rounded.
int32_t MpaWindows_SynthesisTap(double d, int i);

// Where the window log line goes (default: standard error).
using MpaLogSink = void (*)(const char* line, void* context);
void MpaWindows_SetLogSink(MpaLogSink sink, void* context);
