#pragma once

// RFC 4867 payloads of AMR and AMR-WB, octet-aligned and bandwidth-efficient,
// to and from the frames of the storage format (one header byte holding the
// frame type and quality bit, then the speech bits, most significant first,
// padded to a byte) that the AMR coders read and write.

#include <stdint.h>

enum { AMR_STORAGE_MAX = 62, AMR_NO_DATA = 15 };

struct tsAmrFrame {
  uint8_t data[AMR_STORAGE_MAX];  // header byte and speech bits
};

// Speech bits of a frame type; -1 for a type the band does not carry.
int Amr_FrameBits(bool wideband, uint32_t frameType);
// Bytes of a storage frame of the type (header included); 0 when invalid.
uint32_t Amr_StorageBytes(bool wideband, uint32_t frameType);
inline uint32_t Amr_FrameType(const tsAmrFrame& f) { return (f.data[0] >> 3) & 0xF; }

enum teAmrUnpack {
  AMR_UNPACK_EMPTY = -1,
  AMR_UNPACK_TRUNCATED = -2,
  AMR_UNPACK_MALFORMED = -3,  // frame type not of this band
  AMR_UNPACK_OVERLONG = -4,   // more frames than the caller takes
};

// Splits a payload into at most maxFrames storage frames; answers the
// count or a teAmrUnpack value. The mode request goes to *cmr when given.
int AmrPayload_Unpack(bool wideband, bool octetAligned, const uint8_t* payload, uint32_t length, uint8_t* cmr,
                      tsAmrFrame* frames, uint32_t maxFrames);
// Builds a payload from count storage frames; answers its length, 0 when a
// frame type is invalid. out must hold 1 + count * (AMR_STORAGE_MAX + 1).
uint32_t AmrPayload_Pack(bool wideband, bool octetAligned, uint8_t cmr, const tsAmrFrame* frames, uint32_t count,
                         uint8_t* out);
