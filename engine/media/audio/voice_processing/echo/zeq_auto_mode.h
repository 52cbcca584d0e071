#pragma once

// Automatic mode unit of the canceller: keeps activity statistics over
// windows of capture blocks and answers the mode it holds (the mode last
// set when it is 1, 2 or 3, else 0).

#include <stdint.h>

#include "engine/media/audio/voice_processing/echo/zeq.h"

namespace zeq {

struct ZeqAutoFigures {
  int32_t micLevel, refLevel, residualLevel, spare;
  int16_t blockSize, refAboveFloor, micActive, residualAboveNoise, noiseLevel2, converged;
};

struct tZeqAutoMode {
  ZEQ_tAllocator alloc_;
  int32_t window_ = 0;
  double fractions_[6] = {0.2, 0.2, 0.3, 0.2, 0.8, 0.8};
  double factor_ = 1.0;
  int32_t code_ = 3;
  int32_t total_ = 0, blocks_ = 0;
  int32_t events_[3] = {0, 0, 0};
  double stats_[3] = {0, 0, 0};
  double smoothed_ = 0;
  int32_t answer_ = 0;
};

// No allocator: last error 2; allocation failure: 1.
tZeqAutoMode* ZeqAuto_Create(const ZEQ_tAllocator* allocator, int32_t mode, int32_t window);
void ZeqAuto_Destroy(tZeqAutoMode* unit);
void ZeqAuto_Reinit(tZeqAutoMode* unit, int32_t mode, int32_t window);
int32_t ZeqAuto_Decide(tZeqAutoMode* unit, const ZeqAutoFigures& f);
inline int32_t ZeqAuto_GetMode(const tZeqAutoMode* unit) { return unit->answer_; }
void ZeqAuto_SetMode(tZeqAutoMode* unit, int32_t mode);
void ZeqAuto_GetState(const tZeqAutoMode* unit, ZEQ_tAutoModeState* out);

}  // namespace zeq
