#include "engine/media/audio/voice_processing/echo/zeq_auto_mode.h"

#include "engine/media/audio/voice_processing/echo/zeq_alloc.h"

namespace zeq {

ZeqAutoMode* ZeqAutoMode::Create(const ZEQ_tAllocator* allocator, int32_t mode, int32_t window) {
  ZeqAutoMode* u = ZeqNew<ZeqAutoMode>(allocator);
  if (!u) return nullptr;
  u->alloc_ = *allocator;
  u->Reinit(mode, window);
  ZEQ_SetLastError(ZEQ_ERR_NONE);
  return u;
}

void ZeqAutoMode::Destroy(ZeqAutoMode* u) {
  if (u) ZeqDelete(u, u->alloc_);
}

void ZeqAutoMode::Reinit(int32_t mode, int32_t window) {
  const ZEQ_tAllocator a = alloc_;
  this->~ZeqAutoMode();
  new (this) ZeqAutoMode();
  alloc_ = a;
  window_ = window;
  SetMode(mode);
}

void ZeqAutoMode::SetMode(int32_t mode) {
  code_ = mode >= 1 && mode <= 3 ? mode - 1 : 3;
  answer_ = code_ < 3 ? code_ + 1 : 0;
}

int32_t ZeqAutoMode::Decide(const ZeqAutoFigures& f) {
  total_ += f.blockSize;
  if (int64_t(f.blockSize) * blocks_ > window_) {
    for (int i = 0; i < 3; ++i) {
      stats_[i] = blocks_ ? double(events_[i]) / blocks_ : 0.0;
      events_[i] = 0;
    }
    total_ = blocks_ = 0;
  } else if (f.refAboveFloor) {
    ++blocks_;
    const double k = 0.0002666667;
    smoothed_ -= k * (f.micActive ? smoothed_ - 1.0 : smoothed_);
    const int64_t a2 = 2 * int64_t(f.micLevel);
    const int64_t b = f.refLevel;
    const int32_t c = f.spare;
    const int32_t e = f.noiseLevel2;
    if (code_ == 0) {
      if ((c >= 4916 && a2 > int64_t(fractions_[0] * b)) || e > 500 || (c >= 3277 && f.micActive && a2 > int64_t(0.25 * b)))
        ++events_[1];
    } else if (c <= 3275 && e < 500 && (a2 < int64_t(fractions_[1] * b) || (b > 196608000 && !f.micActive))) {
      ++events_[0];
    }
  }
  answer_ = code_ < 3 ? code_ + 1 : 0;
  return answer_;
}

void ZeqAutoMode::GetState(ZEQ_tAutoModeState* out) const {
  out->window = window_;
  out->modeCode = code_;
  out->total = total_;
  out->blocks = blocks_;
  for (int i = 0; i < 3; ++i) {
    out->events[i] = events_[i];
    out->stats[i] = stats_[i];
  }
  out->smoothed = smoothed_;
  out->answer = answer_;
}

}  // namespace zeq
