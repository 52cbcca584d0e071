#pragma once
// Records of the AAC individual channel stream shared by the element
// decoders and the spectral tools: the scale-factor band table, the ICS
// record of one channel and the M/S mask of a pair.

#include <cstdint>

enum : int {
    kAacMaxBands = 64,  // per group; the standard's tables have at most 51
    kAacMaxGroups = 8,
};

// Codebook numbers with a meaning of their own.
enum : uint8_t {
    kAacZeroCodebook = 0,
    kAacNoiseCodebook = 13,
    kAacIntensityOutOfPhase = 14,
    kAacIntensityInPhase = 15,
};

struct AacBandTable {
    uint16_t offsets[kAacMaxBands];    // end of band i (start of band i + 1)
    uint8_t widths[kAacMaxBands + 1];  // zero-terminated
    uint16_t windowLength;             // 1024 or 128; 512 or 480 for LD
    uint8_t longWindow;
    uint8_t numSwb;
    int8_t gainOffset;
};

struct AacIcsRecord {
    const AacBandTable* bands;
    uint8_t windowSequence;
    uint8_t windowShape;
    uint8_t maxSfb;
    // Short windows: scale_factor_grouping << 1 | 1; long windows 128. Bit
    // 7 - w set: window w + 1 belongs to the group of window w.
    uint8_t grouping;
    uint8_t numWindowGroups;
    uint8_t groupLength[kAacMaxGroups];
    // Per band and group, numSwb entries per group. Scale factors hold the
    // intensity position of intensity bands and the noise energy of noise
    // bands.
    uint8_t codebooks[kAacMaxGroups * kAacMaxBands];
    int16_t scaleFactors[kAacMaxGroups * kAacMaxBands];
    // Sections as (codebook, length in bands) pairs, group after group.
    uint8_t sections[2 * kAacMaxGroups * kAacMaxBands];
    uint16_t numSections;
    uint8_t noiseUsed;
    // pulse_data: the pulse count (0 for none), the start band, offsets
    // and amplitudes.
    uint8_t numPulses;
    uint8_t pulseStartSfb;
    uint8_t pulseOffset[4];
    uint8_t pulseAmp[4];
};

// ms_mask_present and ms_used: ceil(max_sfb / 16) words per group, band 0
// in the top bit of its group's first word.
struct AacMsMask {
    uint8_t present;
    uint16_t words[8];
};
