#pragma once

// H.264 in AVI files of length-prefixed frames: the parameter sets of the
// decoder configuration record (ISO/IEC 14496-15) in the video format chunk,
// and frames turned into start-code form. Counts and lengths are checked
// against the bytes.

#include <stddef.h>
#include <stdint.h>

#include <vector>

// Sequence then picture parameter sets, in record order; false (no sets)
// when the record is shorter than its counts and lengths say.
bool H264Config_ReadParameterSets(const uint8_t* record, size_t length, std::vector<std::vector<uint8_t>>* sets);

// True when the frame begins with 00 00 00 01 or 00 00 01.
bool H264_HasStartCode(const uint8_t* frame, size_t size);

// Overwrites each 4-byte big-endian length with 00 00 00 01. False, with
// the frame left as it was, when a length runs past the frame or the
// lengths leave bytes over.
bool H264_LengthsToStartCodes(uint8_t* frame, size_t size);
