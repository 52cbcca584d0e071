#include "engine/media/video/capture/callback_capture.h"

#include <pthread.h>
#include <string.h>

#include <chrono>

#include "engine/base/log/engine_log.h"
#include "engine/base/system/elapsed_timer.h"
#include "engine/media/core/log_call_scope.h"
#include "engine/media/core/hx_image.h"
#include "engine/media/vcodec/colour/picture.h"

tCaptureCallbackImpl::tCaptureCallbackImpl(tElapsedTimer* clock, tLog* log,
                                           tiVideoSourceOwner* owner, tiCaptureEvents* events,
                                           tNotificationControl* timers, tPictureQueue* pool,
                                           uint64_t handle, tFrameSource* callbacks)
    : tiCapture(clock, log, owner, events, timers, pool, handle, callbacks) {
  if (log) Log_Printf(log, 3, "tCaptureCallbackImpl::tCaptureCallbackImpl(...)");
  m_params.flags = kCaptureParamFormat | kCaptureParamRate;
  m_params.rateNumerator = 15;
  m_params.rateDenominator = 1;
  m_params.format = {5, 352, 288, {0, 0, 0}};
}

tCaptureCallbackImpl::~tCaptureCallbackImpl() {
  Stop();
  // A loop stopped from its own callback has not been joined yet.
  if (m_thread.joinable()) {
    if (m_thread.get_id() == std::this_thread::get_id())
      m_thread.detach();
    else
      m_thread.join();
  }
  Shutdown();
}

uint32_t tCaptureCallbackImpl::Open(const tCaptureDeviceEntry* entry) {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_log, 3, "tCaptureCallbackImpl::Open(\"%s\")", entry ? entry->name : "");
  if (m_log) Log_Printf(m_log, 1, "Callback capture already opened!");
  return 1;
}

uint32_t tCaptureCallbackImpl::Close() {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_log, 3, "tCaptureCallbackImpl::Close");
  if (IsRunning()) {
    const uint32_t r = Stop();
    if (r) {
      if (m_log) Log_Printf(m_log, 1, "Can't stop capture, err = %X", r);
      return r;
    }
  }
  return 0;
}

bool tCaptureCallbackImpl::IsRunning() {
  std::lock_guard<std::recursive_mutex> state(m_stateLock);
  return m_capturing;
}

bool tCaptureCallbackImpl::IsValid() {
  std::lock_guard<std::recursive_mutex> state(m_stateLock);
  return m_callback != nullptr;
}

uint32_t tCaptureCallbackImpl::Start() {
  if (m_log) Log_Printf(m_log, 3, "tCaptureCallbackImpl::Start()");
  std::lock_guard<std::recursive_mutex> open(m_openLock);
  std::lock_guard<std::recursive_mutex> state(m_stateLock);
  if (!m_callback) {
    if (m_log) Log_Printf(m_log, 1, "Input callback is not valid");
    return 2;
  }
  if (m_capturing) {
    if (m_log) Log_Printf(m_log, 2, "Capture callback is already running");
    return 0;
  }
  {
    std::lock_guard<std::mutex> hold(m_stopLock);
    m_stop = false;
  }
  if (m_thread.joinable()) m_thread.join();  // one that ended by itself
  try {
    // The clock is read here, so that the first frames fall due from the
    // start however late the thread runs.
    const uint32_t start = m_clock->GetElapsedMs();
    m_thread = std::thread([this, start] { Loop(start); });
  } catch (...) {
    if (m_log) Log_Printf(m_log, 1, "Can't start capture callback thread");
    return 1;
  }
  m_capturing = true;
  std::lock_guard<std::recursive_mutex> frames(m_frameLock);
  m_meter.Reset();
  StartFreezeMonitor();
  return 0;
}

uint32_t tCaptureCallbackImpl::Stop() {
  if (m_log) Log_Printf(m_log, 3, "tCaptureCallbackImpl::Stop()");
  std::lock_guard<std::recursive_mutex> open(m_openLock);
  {
    std::lock_guard<std::recursive_mutex> state(m_stateLock);
    if (!m_capturing) {
      if (m_log) Log_Printf(m_log, 2, "Capture callback isn't running");
      return 0;
    }
  }
  StopFreezeMonitor();
  {
    std::lock_guard<std::mutex> hold(m_stopLock);
    m_stop = true;
    m_stopWake.notify_all();
  }
  // Outside the state lock: the loop reads the rate under it.
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
  std::lock_guard<std::recursive_mutex> state(m_stateLock);
  m_capturing = false;
  return 0;
}

uint32_t tCaptureCallbackImpl::SetInputCallback(void* context, tCaptureInputCallback callback) {
  {
    std::lock_guard<std::recursive_mutex> state(m_stateLock);
    if (!m_capturing) {
      m_context = context, m_callback = callback;
      return 0;
    }
  }
  // Not under the state lock: the stop waits for the loop, which takes it.
  const uint32_t stopped = Stop();
  if (stopped) {
    if (m_log) Log_Printf(m_log, 1, "Can't stop capture");
    return stopped;
  }
  {
    std::lock_guard<std::recursive_mutex> state(m_stateLock);
    m_context = context, m_callback = callback;
  }
  if (callback) {
    const uint32_t started = Start();
    if (started) {
      if (m_log) Log_Printf(m_log, 1, "Can't start capture");
      return started;
    }
  }
  return 0;
}

uint32_t tCaptureCallbackImpl::SetImageFormat(const tVideoFrameFormatEx& format) {
  if (m_log) Log_Printf(m_log, 3, "tCaptureCallbackImpl::SetImageFormat");
  std::lock_guard<std::recursive_mutex> state(m_stateLock);
  if (m_capturing) {
    if (m_log) Log_Printf(m_log, 1, "Can't set image format due to capture is started");
    return 1;
  }
  m_format = format.format, m_width = format.width, m_height = format.height;
  return 0;
}

uint32_t tCaptureCallbackImpl::SetFrameRate(uint32_t numerator, uint32_t denominator) {
  if (m_log) Log_Printf(m_log, 3, "tCaptureCallbackImpl::SetFrameRate");
  if (!numerator) {
    if (m_log) Log_Printf(m_log, 1, "Frame rate is 0");
    return 5;
  }
  std::lock_guard<std::recursive_mutex> state(m_stateLock);
  m_rateNumerator = numerator;
  m_rateDenominator = denominator ? denominator : 1;
  std::lock_guard<std::recursive_mutex> hold(m_deviceLock);
  m_params.rateNumerator = m_rateNumerator;
  m_params.rateDenominator = m_rateDenominator;
  return 0;
}

void tCaptureCallbackImpl::GetImageFormat(tVideoFrameFormatEx* format) {
  std::lock_guard<std::recursive_mutex> state(m_stateLock);
  *format = {m_format,
             m_width,
             m_height,
             {ColorFormats_GetPlanePitch(m_format, m_width, 0, 4),
              ColorFormats_GetPlanePitch(m_format, m_width, 1, 4),
              ColorFormats_GetPlanePitch(m_format, m_width, 2, 4)}};
}

uint32_t tCaptureCallbackImpl::EnumFrameSizes(const tVideoFrameFormatEx& filter,
                                              tVideoFrameFormatEx* list, uint32_t capacity,
                                              uint32_t* count) {
  if (!count) return 3;
  *count = 0;
  std::lock_guard<std::recursive_mutex> state(m_stateLock);
  if (!capacity || !list) return 0;
  if ((filter.width == 0 || filter.width == m_width) &&
      (filter.height == 0 || filter.height == m_height) &&
      (filter.format == 0xFFFF || filter.format == m_format)) {
    list[0] = {m_format, m_width, m_height, {0, 0, 0}};
    *count = 1;
  }
  return 0;
}

uint32_t tCaptureCallbackImpl::EnumFrameRates(const tVideoFrameFormatEx& size, float* list,
                                              uint32_t capacity, uint32_t* count) {
  if (!count) return 3;
  *count = 0;
  std::lock_guard<std::recursive_mutex> state(m_stateLock);
  if (capacity && list && size.format == m_format && size.width == m_width &&
      size.height == m_height) {
    list[0] = float(m_rateNumerator) / float(m_rateDenominator ? m_rateDenominator : 1);
    *count = 1;
  }
  return 0;
}

uint32_t tCaptureCallbackImpl::GetCameraProperty() {
  if (m_log) Log_Printf(m_log, 1, "tCaptureImpl::GetCameraProperty(): Not supported for Input Callback");
  return 19;
}

uint32_t tCaptureCallbackImpl::SetCameraProperty() {
  if (m_log) Log_Printf(m_log, 1, "tCaptureImpl::SetCameraProperty(): Not supported for Input Callback");
  return 19;
}

uint32_t tCaptureCallbackImpl::RunDialog(void*) {
  if (m_log) Log_Printf(m_log, 1, "tCaptureImpl::RunDialog(): Not supported for Input Callback");
  return 19;
}

bool tCaptureCallbackImpl::WaitStop(uint32_t ms) {
  std::unique_lock<std::mutex> hold(m_stopLock);
  return m_stopWake.wait_for(hold, std::chrono::milliseconds(ms), [&] { return m_stop; });
}

bool tCaptureCallbackImpl::Deliver(uint32_t now, uint32_t* start, uint32_t* carry, uint32_t n,
                                   uint32_t d) {
  const uint32_t x = (now - *start) * n - *carry;
  const uint32_t period = d * 1000;
  if (x < period) return true;
  const uint32_t k = x / period;
  int32_t format;
  uint32_t width, height;
  void* context;
  tCaptureInputCallback callback;
  {
    std::lock_guard<std::recursive_mutex> state(m_stateLock);
    format = m_format, width = m_width, height = m_height, context = m_context,
    callback = m_callback;
  }
  for (uint32_t i = 0; i < k && i < kMaxFramesPerWake; ++i) {
    uint32_t index = 3;
    if (!ColorFormats_ToHXImageFormat(format, &index)) index = 3;
    _HX_tImage image = {};
    image.format = index;
    image.size.width = width;
    image.size.height = height;
    for (uint32_t p = 0; p < 3; ++p)
      image.pitches[p] = ColorFormats_GetPlanePitch(format, width, p, 4);
    // A frame is made when it falls due, at the end of its period: a
    // picture stamped with its period's start would claim to be a period
    // older than it is, and lip sync would show it that much early.
    image.timeMs = *start + uint32_t((uint64_t(i + 1) * d * 1000 + *carry) / n);
    image.timestamp = image.timeMs * 90;
    if (callback) callback(context, &image);
    if (image.size.width != width || image.size.height != height) {
      if (m_log)
        m_log->Print(1, "Reject frame: type=%u; size=(%u, %u);", image.format, image.size.width,
                     image.size.height);
      continue;
    }
    if (image.format != index) {
      if (m_log) Log_Printf(m_log, 1, "Frame format changed: %u -> %u", index, image.format);
      uint32_t code = 0;
      if (!ColorFormats_FromHXImageFormat(&image.format, &code)) {
        if (m_log)
          m_log->Print(1, "Reject frame: type=%u; size=(%u, %u);", image.format, image.size.width,
                       image.size.height);
        continue;
      }
      format = int32_t(code);
      std::lock_guard<std::recursive_mutex> state(m_stateLock);
      m_format = format;
    }
    tFrameRef frame;
    if (!m_pool || !m_pool->Obtain(format, width, height, image.timeMs, image.timestamp, &frame))
      return false;
    tPicture source = {};
    source.format = format, source.width = width, source.height = height;
    for (uint32_t p = 0; p < 3; ++p)
      source.pitch[p] = image.pitches[p], source.plane[p] = image.planes[p];
    if (source.plane[0] && ColorFormats_CopyPicture(frame->GetPicture(), &source)) OnFrame(&frame);
  }
  const uint64_t advance = uint64_t(k) * d * 1000;
  *start += uint32_t(advance / n);
  *carry = uint32_t(advance % n);
  return true;
}

void tCaptureCallbackImpl::Loop(uint32_t start) {
  pthread_setname_np(pthread_self(), "HX:V:CC");
  uint32_t n, d;
  {
    std::lock_guard<std::recursive_mutex> state(m_stateLock);
    n = m_rateNumerator, d = m_rateDenominator;
  }
  uint32_t carry = 0;
  while (!WaitStop(kWakeMs)) {
    if (!Deliver(m_clock->GetElapsedMs(), &start, &carry, n, d)) return;
    std::lock_guard<std::recursive_mutex> state(m_stateLock);
    if (m_rateNumerator != n || m_rateDenominator != d) {
      n = m_rateNumerator, d = m_rateDenominator;
      carry = 0;
    }
  }
}
