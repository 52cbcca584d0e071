#pragma once
// AAC section_data: the sections of every window group up to max_sfb, the
// per-band codebooks, and the codebook-0 section that covers the bands
// from max_sfb to num_swb.

#include <cstdint>

#include "engine/codecs/mpeg4audio/aac_ics.h"
#include "engine/codecs/mpeg4audio/mpeg4_bit_reader.h"

enum : int {
    kAacSectionsOk = 0,
    kAacSectionsMalformed = 1,  // read past the access unit, or a length no band table has
};

// Reads section_data for ics (its band table, max_sfb and window groups
// set). With sectionResilience the codebook has 5 bits and codebooks 11
// and 16 and above give one-band sections with no length field.
int AacDec_SectionData(AacIcsRecord* ics, Mpeg4BitReader* reader, bool sectionResilience);
