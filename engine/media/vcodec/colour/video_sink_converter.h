#pragma once

// Keeps the latest frame a producer posts and hands it to one consumer,
// as it is or converted into a pooled frame of the format the consumer
// wants. Only the newest frame is held: a slow consumer skips frames.

#include <stdint.h>

#include <atomic>

#include "engine/base/system/lock_object.h"
#include "engine/media/vcodec/colour/image_converter.h"
#include "engine/media/vcodec/colour/picture_queue.h"

class tVideoSinkConverter {
 public:
  typedef void (*FormatCallback)(int32_t* format);

  explicit tVideoSinkConverter(tPictureQueue* queue) : queue_(queue) {}
  virtual ~tVideoSinkConverter();
  tVideoSinkConverter(const tVideoSinkConverter&) = delete;
  tVideoSinkConverter& operator=(const tVideoSinkConverter&) = delete;

  void SetFormatCallback(FormatCallback callback) { callback_.store(callback); }
  bool SetSink(const tFrameRef& frame);
  void ReleaseSink();
  // The latest frame, kept held; false when nothing is held or the
  // conversion fails.
  bool PushFrame(tFrameRef* frame) { return Take(frame, false); }
  // The same, and the frame is no longer held.
  bool PushLastFrame(tFrameRef* frame) { return Take(frame, true); }
  virtual void ChooseFormat(int32_t* format);

  // Set by every post, cleared by every take and drop; may be read as a hint.
  std::atomic<bool> newFrame{false};

 private:
  bool Take(tFrameRef* out, bool detach);

  tCriticalSection lock_;
  std::atomic<FormatCallback> callback_{nullptr};
  tImageConverter converter_;
  tPictureQueue* queue_;
  tFrameRef held_;
};
