#pragma once

// Luma pre-filters of encoder sources and post-filters of decoded pictures.

#include <stdint.h>

#include "engine/media/vcodec/codec/vc_types.h"

int vcLineBlend(uint32_t width, uint32_t height, int32_t pitch, uint8_t* luma);
int vcAdaptiveVerticalFilter(uint32_t width, uint32_t height, int32_t pitch, uint8_t* luma, uint8_t* rowBuffer);

struct vcWorkPicture {
  uint8_t* block;
  NORVAN_VC_SPicture pic;
};

struct vcPostfilterState {
  uint32_t width, height;
  int valid;
  uint32_t flags;
  vcWorkPicture work[3];
  vcWorkPicture* current;
  vcWorkPicture* next;
};

int vcPostfilterCreate(vcPostfilterState* s, uint32_t width, uint32_t height, uint32_t flags);
void vcPostfilterFree(vcPostfilterState* s);
// Each writes into the current target, points the record at it and swaps
// the targets.
int vcPostfilterColour(vcPostfilterState* s, NORVAN_VC_SPicture* pic, const NORVAN_VC_SPostfilterSettings* set);
int vcPostfilterMirror(vcPostfilterState* s, NORVAN_VC_SPicture* pic);
int vcPostfilterFlip(vcPostfilterState* s, NORVAN_VC_SPicture* pic);

// I420 buffer with 32-byte pitches; false when the allocation fails.
bool vcAllocI420(vcWorkPicture* w, uint32_t width, uint32_t height);
void vcFreeI420(vcWorkPicture* w);
