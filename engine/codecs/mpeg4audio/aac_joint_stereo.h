#pragma once
// AAC perceptual noise substitution (codebook 13), M/S stereo and
// intensity stereo (codebooks 14 and 15) on fixed-point spectra. The
// random state is the decoder's one 32-bit value shared by all channels.

#include <cstdint>

#include "engine/codecs/mpeg4audio/aac_ics.h"

// Fills every codebook-13 band of one channel. widths is the band table's
// zero-terminated width list; codebooks and scale factors hold one entry
// per band and group.
void AacDec_NoiseSubstitution(uint8_t grouping, const uint8_t* widths, const uint8_t* codebooks,
                              const int16_t* scaleFactors, int32_t* spectrum, uint32_t* random);

// Noise, M/S and intensity for a pair: ics[0] is the first channel's record,
// ics[1] the second's. With no second spectrum only the first channel's
// noise bands are filled.
void AacDec_JointStereo(const AacIcsRecord* ics, const AacMsMask* mask, int32_t* first, int32_t* second,
                        uint32_t* random);

// One intensity band of the second channel from the first channel's
// values: position p scales by 2^(-p/4), codebook 14 negates, invert (M/S
// mask 1 with the band's bit set) negates once more.
void AacDec_IntensityBand(const int32_t* first, int32_t* second, int width, int codebook, int position,
                          bool invert);
