/*
 * Counts, over windows of capture blocks, how often the echo levels pass set limits, and reports
 * the mode the unit was last given. ZeqAuto_Decide takes one block's figures, updates the open
 * window and, once that is full, turns the counts into rates and starts afresh. The rates are read
 * out through ZeqAuto_GetState and do not change the answer, which follows from code_ alone: the
 * mode less one, or 3 for a mode outside 1 to 3.
 */
#include "engine/media/audio/voice_processing/echo/zeq_auto_mode.h"

#include "engine/media/audio/voice_processing/echo/zeq_alloc.h"

namespace zeq {

tZeqAutoMode* ZeqAuto_Create(const ZEQ_tAllocator* allocator, int32_t mode, int32_t window) {
  tZeqAutoMode* u = ZeqNew<tZeqAutoMode>(allocator);
  if (!u) return nullptr;
  u->alloc_ = *allocator;
  ZeqAuto_Reinit(u, mode, window);
  ZEQ_SetLastError(ZEQ_ERR_NONE);
  return u;
}

void ZeqAuto_Destroy(tZeqAutoMode* u) {
  if (u) ZeqDelete(u, u->alloc_);
}

void ZeqAuto_Reinit(tZeqAutoMode* unit, int32_t mode, int32_t window) {
  // The allocator lives in the object about to be destroyed, so it is saved first and put back
  // after construction.
  const ZEQ_tAllocator a = unit->alloc_;
  unit->~tZeqAutoMode();
  new (unit) tZeqAutoMode();
  unit->alloc_ = a;
  unit->window_ = window;
  ZeqAuto_SetMode(unit, mode);
}

void ZeqAuto_SetMode(tZeqAutoMode* unit, int32_t mode) {
  unit->code_ = mode >= 1 && mode <= 3 ? mode - 1 : 3;
  unit->answer_ = unit->code_ < 3 ? unit->code_ + 1 : 0;
}

int32_t ZeqAuto_Decide(tZeqAutoMode* unit, const ZeqAutoFigures& f) {
  unit->total_ += f.blockSize;
  // With a window of 80000 and blocks of 32, 2501 counted blocks make 80032, so the next call
  // closes the window without counting its own figures.
  if (int64_t(f.blockSize) * unit->blocks_ > unit->window_) {
    for (int i = 0; i < 3; ++i) {
      unit->stats_[i] = unit->blocks_ ? double(unit->events_[i]) / unit->blocks_ : 0.0;
      unit->events_[i] = 0;
    }
    unit->total_ = unit->blocks_ = 0;
  } else if (f.refAboveFloor) {
    ++unit->blocks_;
    const double k = 0.0002666667;
    unit->smoothed_ -= k * (f.micActive ? unit->smoothed_ - 1.0 : unit->smoothed_);
    const int64_t a2 = 2 * int64_t(f.micLevel);
    const int64_t b = f.refLevel;
    const int32_t c = f.spare;
    const int32_t e = f.noiseLevel2;
    if (unit->code_ == 0) {
      if ((c >= 4916 && a2 > int64_t(unit->fractions_[0] * b)) || e > 500 || (c >= 3277 && f.micActive && a2 > int64_t(0.25 * b)))
        ++unit->events_[1];
    } else if (c <= 3275 && e < 500 && (a2 < int64_t(unit->fractions_[1] * b) || (b > 196608000 && !f.micActive))) {
      ++unit->events_[0];
    }
  }
  unit->answer_ = unit->code_ < 3 ? unit->code_ + 1 : 0;
  return unit->answer_;
}

void ZeqAuto_GetState(const tZeqAutoMode* unit, ZEQ_tAutoModeState* out) {
  out->window = unit->window_;
  out->modeCode = unit->code_;
  out->total = unit->total_;
  out->blocks = unit->blocks_;
  for (int i = 0; i < 3; ++i) {
    out->events[i] = unit->events_[i];
    out->stats[i] = unit->stats_[i];
  }
  out->smoothed = unit->smoothed_;
  out->answer = unit->answer_;
}

}  // namespace zeq
