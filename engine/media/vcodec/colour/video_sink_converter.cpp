/*
 * Swaps the held reference under the lock when a frame is posted, and copies it under the same
 * lock when one is taken. Conversion runs after the lock is released, so a post never waits for
 * it. The converter is shared state used outside the lock, so takes must not overlap.
 */
#include "engine/media/vcodec/colour/video_sink_converter.h"

tVideoSinkConverter::~tVideoSinkConverter() { held_.Reset(nullptr); }

bool tVideoSinkConverter::SetSink(const tFrameRef& frame) {
  tFrameRef previous;  // released after the lock
  {
    tAutoLock l(lock_);
    if (held_.get() != frame.get()) {
      previous = held_;
      held_ = frame;
    }
    // Raised even when the held frame is posted again.
    newFrame = true;
  }
  return true;
}

void tVideoSinkConverter::ReleaseSink() {
  tFrameRef previous;
  {
    tAutoLock l(lock_);
    previous = held_;
    held_.Reset(nullptr);
    newFrame = false;
  }
}

void tVideoSinkConverter::ChooseFormat(int32_t* format) {
  if (FormatCallback cb = callback_.load()) {
    cb(format);
    return;
  }
  // Without a callback, 19 becomes 12, 7 stays 7 and an unlisted 3 becomes 6.
  switch (*format) {
    case 0:
    case 1:
    case 2:
    case 13:
    case 19:
    case 21: *format = 12; break;
    case 5:
    case 6:
    case 7:
    case 8:
    case 12: break;
    default: *format = 6; break;
  }
}

bool tVideoSinkConverter::Take(tFrameRef* out, bool detach) {
  tFrameRef frame;
  {
    tAutoLock l(lock_);
    if (!held_) return false;
    frame = held_;
    newFrame = false;
    if (detach) held_.Reset(nullptr);
  }
  const tPicture* pic = frame->GetPicture();
  int32_t wanted = pic->format;
  if (queue_) ChooseFormat(&wanted);
  // With no queue the format is unchanged, so this return keeps the null queue from being used
  // below.
  if (wanted == pic->format) {
    *out = frame;
    return true;
  }
  if (!queue_->Obtain(wanted, pic->width, pic->height, pic->captureTime, pic->timestamp, out)) {
    out->Reset(nullptr);
    return false;
  }
  tPicture* dst = (*out)->GetPicture();
  if ((converter_.NeedsSetup(pic, wanted) && converter_.Setup(pic, dst, false, 5, true) != 0) ||
      !converter_.ConvertTo(pic, dst)) {
    out->Reset(nullptr);  // the pooled frame goes back to the queue
    return false;
  }
  return true;
}
