#pragma once

// H.263 RTP payloads: RFC 2190 (modes A and B) and RFC 4629.

#include <stdint.h>

#include "engine/media/vcodec/codec/vc_types.h"

extern const NORVAN_VC_SPacketizerOps kH263Rfc2190PacketizerOps;
extern const NORVAN_VC_SPacketizerOps kH263PlusPacketizerOps;
extern const NORVAN_VC_SDepacketizerOps kH263Rfc2190DepacketizerOps;
extern const NORVAN_VC_SDepacketizerOps kH263PlusDepacketizerOps;

// RFC 2190 headers written by the encoder side.
struct H263ModeAHeader {
  uint8_t sbit, ebit, src;
  bool inter, umv, ap;
};
void vcWriteH263ModeA(uint8_t out[4], const H263ModeAHeader& h);
