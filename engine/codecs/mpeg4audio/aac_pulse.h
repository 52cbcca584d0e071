#pragma once
// AAC pulse_data: reading it into the ICS record and adding the pulses to
// a long window's quantised values.

#include <cstdint>

#include "engine/codecs/mpeg4audio/aac_ics.h"
#include "engine/codecs/mpeg4audio/mpeg4_bit_reader.h"

void AacDec_PulseData(AacIcsRecord* ics, Mpeg4BitReader* reader);

// Adds the record's pulses to the quantised values of a long window of
// frameLength values. A pulse in a band of codebook 0, 14 or 15 is
// skipped; any other band it lands in becomes an escape-codebook band.
// Pulses from a position at or past the frame's end are dropped.
void AacDec_ApplyPulses(AacIcsRecord* ics, int16_t* quantised, int frameLength);
