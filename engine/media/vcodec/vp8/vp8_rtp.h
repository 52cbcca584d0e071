#pragma once

// VP8 RTP payload descriptor with a 15-bit picture identifier.

#include "engine/media/vcodec/codec/vc_types.h"

extern const NORVAN_VC_SPacketizerOps kVp8PacketizerOps;
extern const NORVAN_VC_SDepacketizerOps kVp8DepacketizerOps;

// Bytes of the payload descriptor at the start of a payload, 0 when the
// payload is too short to hold it.
uint32_t vcVp8DescriptorLength(const uint8_t* payload, uint32_t length);
