#pragma once

// H.264 RTP payloads: single NAL unit, STAP-A and FU-A packets (RFC 6184).

#include <stdint.h>

#include "engine/media/vcodec/codec/vc_types.h"

extern const NORVAN_VC_SPacketizerOps kH264PacketizerOps;
extern const NORVAN_VC_SDepacketizerOps kH264DepacketizerOps;

// NAL unit types handed to the decoder: coded slices and parameter sets.
bool vcH264NalPasses(uint8_t type);

// Reads the cropped picture size from the first sequence parameter set in
// an Annex B stream; reports 0 x 0 when the set does not crop.
int vcProbeH264CroppedSize(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height);
// Reads the bits of frame_num (log2_max_frame_num) from the first sequence
// parameter set in an Annex B stream.
int vcProbeH264FrameNumBits(const uint8_t* data, uint32_t length, uint32_t* bits);

// Largest picture a parameter set may announce before any buffer is sized.
constexpr uint32_t kH264MaxPictureWidth = 8192;
constexpr uint32_t kH264MaxPictureHeight = 8192;
