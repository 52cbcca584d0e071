#pragma once

// Macroblock map of a baseline H.263 picture (ITU-T H.263 without the
// PLUSPTYPE annexes; the advanced prediction mode and four-vector
// macroblocks are read): where each macroblock begins in the bitstream,
// the quantiser in force before it and its motion-vector predictors.

#include <stdint.h>

enum : uint8_t {
  H263_MB_SKIPPED = 0,
  H263_MB_INTER = 1,
  H263_MB_INTER4V = 2,
  H263_MB_INTRA = 3,
};

struct H263PictureInfo {
  uint32_t source;  // source format code 1..5
  uint32_t mbWidth, mbHeight, gobRows;
  uint32_t bits;  // size of the data in bits
  bool intra, umv, ap;
};

struct H263MacroblockSpot {
  uint32_t start;     // bit where its piece begins (a GOB header before it included)
  uint8_t quant;      // quantiser in force before its DQUANT
  uint8_t startCode;  // the piece begins with the picture or a GOB start code
  uint8_t type;       // H263_MB_*
  int8_t pred[4];     // predictors of block 1 (x, y) and of block 3 (x, y), half pixels
  int8_t mv[4][2];    // vector of each luminance block, half pixels (0 unless inter)
};

// Macroblocks of a picture of the given source format (0 for formats the
// parser does not read).
uint32_t vcH263MacroblockCount(uint32_t source);

// Parses one coded picture into spots[mbWidth * mbHeight] (raster order).
// False when the data is not a picture this parser reads, a code word is
// not in its table, a block overruns or the data ends early; spots are
// then undefined.
bool vcParseH263Picture(const uint8_t* data, uint32_t size, H263PictureInfo* picture, H263MacroblockSpot* spots,
                        uint32_t capacity);
