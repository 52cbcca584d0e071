/*
 * Opens a camera, runs it and turns its raw frames into pool pictures for a video source, with the
 * parameters, rate meter and freeze monitor kept in tiCapture. Frames enter at OnRawFrame, pass
 * Pace, are converted into a picture from m_pool and go through OnFrame to m_source. m_deviceLock
 * covers the parameters and the running state, m_frameLock what the frame path and the freeze
 * check touch. Code that needs both takes m_deviceLock first, and the frame path stays off it.
 * Open must come before Start, and a new size reaches the camera and the converter only at the
 * next Start.
 */
#include "engine/media/video/capture/capture_device.h"

#include <string.h>

#include <cmath>

#include "engine/base/log/engine_log.h"
#include "engine/base/system/elapsed_timer.h"
#include "engine/media/core/log_call_scope.h"
#include "engine/media/vcodec/colour/picture.h"

namespace {

// The test is since >= kFreezeMs, so a gap of exactly 3000 ms is not yet a freeze. With a check
// every 1000 ms the report can lag the limit by about a second.
constexpr uint32_t kFreezeMs = 3001;
constexpr uint32_t kFreezeCheckMs = 1000;
constexpr uint32_t kCaptureFreeze = 6018;

bool SameRate(uint32_t n1, uint32_t d1, uint32_t n2, uint32_t d2) {
  return ColorFormats_IsSameFrameRate(n1, d1, n2, d2);
}

}  // namespace

// Codes 0 to 8 index the table and anything higher becomes 1. The 5 that SetFrameRate gives for a
// zero numerator, for example, leaves SetParams as 3.
uint32_t Capture_ToEngineResult(uint32_t code) {
  static const uint32_t kTable[] = {0, 1, 2, 1, 6, 3, 18, 19, 22};
  return code < sizeof kTable / sizeof kTable[0] ? kTable[code] : 1;
}

// The object holds the m_source it makes here until Shutdown releases it; the other pointers are
// borrowed and must outlive it. The clock is used without a null test, while log, pool, events and
// timers are tested before use.
tiCapture::tiCapture(tElapsedTimer* clock, tLog* log, tiVideoSourceOwner* owner,
                           tiCaptureEvents* events, tNotificationControl* timers,
                           tPictureQueue* pool, uint64_t handle, tFrameSource* callbacks)
    : m_clock(clock),
      m_log(log),
      m_pool(pool),
      m_source(new tCaptureSource(owner, handle, callbacks)),
      m_events(events),
      m_timers(timers) {
  memset(&m_params, 0, sizeof m_params);
  m_lastFormat = {0, 320, 240, {0, 0, 0}};
}

tiCapture::~tiCapture() { Shutdown(); }

// The timer goes first, so no freeze check is left when the source is released. Both steps clear
// what they release, so the second call, from the base destructor, finds nothing to do.
void tiCapture::Shutdown() {
  StopFreezeMonitor();
  if (m_source) m_source->Release();
  m_source = nullptr;
}

void tiCapture::GetImageFormat(tVideoFrameFormatEx* format) {
  std::lock_guard<std::recursive_mutex> hold(m_deviceLock);
  *format = m_params.format;
}

void tiCapture::GetFrameRate(uint32_t* numerator, uint32_t* denominator) {
  std::lock_guard<std::recursive_mutex> hold(m_deviceLock);
  *numerator = m_params.rateNumerator;
  *denominator = m_params.rateDenominator;
}

// OnFrame clears the flag, so just the next frame is noted as a new format, even if it equals the
// last one.
void tiCapture::ResetFormat() {
  std::lock_guard<std::recursive_mutex> frames(m_frameLock);
  m_formatReset = true;
}

tCaptureImpl::tCaptureImpl(tElapsedTimer* clock, tLog* log, tiVideoSourceOwner* owner,
                           tiCaptureEvents* events, tNotificationControl* timers,
                           tPictureQueue* pool, uint64_t handle, tFrameSource* callbacks,
                           tiCameraSystem* cameras)
    : tiCapture(clock, log, owner, events, timers, pool, handle, callbacks),
      m_lostEvents(events),
      m_converter(log),
      m_camera(this, cameras) {
  LogCallScope scope;
  LogCallScope_Begin(&scope, log, 3, "tCaptureImpl::tCaptureImpl");
  // 30000 / 1000 is 30 frames a second. The fields are written directly and not through
  // SetFrameRate, so m_paceRate stays 0 and Pace lets every frame through until SetFrameRate is
  // called.
  m_params.flags = kCaptureParamFormat | kCaptureParamRate;
  m_params.rateNumerator = 30000;
  m_params.rateDenominator = 1000;
  m_params.format = {0, 320, 240, {0, 0, 0}};
  m_outputFormat = m_params.format;
}

// The camera must be closed before Shutdown, because OnFrame reads m_source without a lock and a
// frame must not arrive while it is released.
tCaptureImpl::~tCaptureImpl() {
  Close();
  m_camera.close();
  Shutdown();
}

uint32_t tCaptureImpl::Open(const tCaptureDeviceEntry* entry) {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_log, 3, "tCaptureImpl::Open(\"%s\")", entry ? entry->localizedName : "");
  std::lock_guard<std::recursive_mutex> hold(m_deviceLock);
  if (m_camera.isOpened()) {
    if (m_log) m_log->Print(1, "Device already opened");
    return 1;
  }
  if (!entry || !m_camera.openCamera(entry->name)) {
    if (m_log) m_log->Print(1, "tCaptureImpl::Open: openCamera failed!");
    return 1;
  }
  m_camera.EnumFormats(&m_formats);
  tVideoFrameFormatEx active;
  // Start needs both a format list and an active format to fall back on, so a camera without them
  // is closed again and leaves nothing in m_formats.
  if (m_formats.empty() || !m_camera.GetActiveFormat(&active)) {
    m_camera.close();
    m_formats.clear();
    if (m_log) m_log->Print(1, "tCaptureImpl::Open: camera returned 0 supported resolutions!");
    return 1;
  }
  // The camera's active format replaces the initial 320 x 240, so a Start with no SetParams before
  // it asks for what the camera already uses.
  SetImageFormat(active);
  m_front = m_camera.isFaceCamera();
  tCaptureParams refresh = {};
  refresh.flags = kCaptureParamFormat | kCaptureParamRate;
  GetParams(&refresh);
  return 0;
}

uint32_t tCaptureImpl::Close() {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_log, 3, "tCaptureImpl::Close");
  std::lock_guard<std::recursive_mutex> hold(m_deviceLock);
  // Stop takes m_deviceLock again, which works because the mutex is recursive. If it fails, the
  // camera stays open and the caller gets the code.
  if (m_running) {
    const uint32_t r = Stop();
    if (r) {
      if (m_log) m_log->Print(1, "Can't stop capture, err = %X", r);
      return r;
    }
  }
  m_camera.close();
  m_formats.clear();
  return 0;
}

bool tCaptureImpl::InternalSetFrameSize() {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_log, 3, "tCaptureImpl::_InternalSetFrameSize");
  if (m_formats.empty()) return false;
  // Our cameras deliver their own formats: a code they do not list is
  // asked as the code of their active one.
  int32_t code = m_params.format.format;
  bool listed = false;
  for (const tVideoFrameFormatEx& f : m_formats) listed |= f.format == code;
  if (!listed) {
    tVideoFrameFormatEx active;
    code = m_camera.GetActiveFormat(&active) ? active.format : m_formats.front().format;
  }
  // The size goes in by pointer and the converter then takes whatever came back as its input, with
  // the stored size as its output. If 640 x 360 is asked and 640 x 480 comes back, pictures are
  // converted from 640 x 480 to 640 x 360.
  uint32_t width = m_params.format.width, height = m_params.format.height;
  if (!m_camera.setFrameFormat(code, &width, &height)) {
    if (m_log)
      m_log->Print(1, "Failed to set native camera resolution (%dx%d)!", int(m_params.format.width),
                   int(m_params.format.height));
    return false;
  }
  if (!m_converter.Setup({0, width, height}, {0, m_params.format.width, m_params.format.height}, 0,
                         0)) {
    if (m_log) m_log->Print(1, "Failed to setup UVC !");
    return false;
  }
  return true;
}

uint32_t tCaptureImpl::Start() {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_log, 3, "tCaptureImpl::Start");
  std::lock_guard<std::recursive_mutex> hold(m_deviceLock);
  if (m_running) {
    if (m_log) m_log->Print(2, "Capture is already running");
    return 0;
  }
  // Camera format and converter must be ready before the camera starts, since frames can arrive
  // from that moment on.
  if (!InternalSetFrameSize() || !m_camera.start()) {
    if (m_log) m_log->Print(1, "Capture start failed");
    return 1;
  }
  m_running = true;
  // Read before the frame lock: the camera delivers under its own lock and
  // then takes the frame lock.
  const double cameraRate = m_camera.activeRate();
  std::lock_guard<std::recursive_mutex> frames(m_frameLock);
  m_cameraRate = cameraRate;
  // Times from an earlier run must not shape this one: the next paced frame sets a new schedule,
  // and the meter counts from empty.
  m_paceStarted = false;
  m_meter.Reset();
  StartFreezeMonitor();
  return 0;
}

uint32_t tCaptureImpl::Stop() {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_log, 3, "tCaptureImpl::Stop");
  std::lock_guard<std::recursive_mutex> hold(m_deviceLock);
  if (!m_running) {
    if (m_log) m_log->Print(2, "Capture is already stopped");
    return 0;
  }
  // m_frameLock must not be held here, because a frame still in delivery needs it to finish.
  m_camera.stop();
  m_running = false;
  StopFreezeMonitor();
  return 0;
}

bool tCaptureImpl::IsRunning() {
  std::lock_guard<std::recursive_mutex> hold(m_deviceLock);
  return m_running;
}

// On entry p->flags names the fields wanted, on return the fields filled; the others keep the
// caller's values. A null p gives 3, and a capture that is not valid gives 2.
uint32_t tiCapture::GetParams(tCaptureParams* p) {
  std::lock_guard<std::recursive_mutex> hold(m_deviceLock);
  if (!p) {
    if (m_log) m_log->Print(2, "tCaptureImpl::GetParams: Can't retrieve params");
    return 3;
  }
  uint32_t handled = 0;
  if (!IsValid()) {
    if (m_log) m_log->Print(1, "tCaptureImpl::GetParams: Graph Manager is not defined");
    return 2;
  }
  if (p->flags & kCaptureParamRate) {
    GetFrameRate(&p->rateNumerator, &p->rateDenominator);
    handled |= kCaptureParamRate;
  }
  // The measured rate uses the same two fields as the set rate, so with both flags given the
  // measured one wins. 12.5 frames a second become 12500 / 1000.
  if (p->flags & kCaptureParamMeasuredRate) {
    float rate = 0;
    GetMeasuredFrameRate(&rate);
    p->rateNumerator = uint32_t(rate * 1000);
    p->rateDenominator = 1000;
    handled |= kCaptureParamMeasuredRate;
  }
  if (p->flags & kCaptureParamFormat) {
    GetImageFormat(&p->format);
    handled |= kCaptureParamFormat;
  }
  if (p->flags & kCaptureParamCrop) {
    p->crop = m_params.crop;
    handled |= kCaptureParamCrop;
  }
  if (p->flags & kCaptureParamOption) {
    p->option = m_params.option;
    handled |= kCaptureParamOption;
  }
  p->flags = handled;
  return 0;
}

// Acts only on fields that are flagged and differ from the stored ones, so repeating a setting
// does not interrupt the capture. A new format or rate stops a running capture, is set, and starts
// it again, while crop and option are just stored. m_deviceLock is held throughout to keep other
// threads from starting or stopping in between.
uint32_t tiCapture::SetParams(const tCaptureParams* next) {
  std::lock_guard<std::recursive_mutex> hold(m_deviceLock);
  if (!next) {
    if (m_log) m_log->Print(1, "tCaptureImpl::SetParams(): New params not defined");
    return 3;
  }
  if (!IsValid()) {
    if (m_log) m_log->Print(1, "tCaptureImpl::SetParams(): Graph Manager not defined");
    return 2;
  }
  tCaptureParams stored = {};
  stored.flags = kCaptureParamFormat | kCaptureParamRate | kCaptureParamCrop | kCaptureParamOption;
  GetParams(&stored);
  const tCaptureParams old = stored;
  // A rate flagged as measured is taken as a rate to set, just like one flagged as the plain rate.
  const bool rate = (next->flags & (kCaptureParamRate | kCaptureParamMeasuredRate)) &&
                    !SameRate(next->rateNumerator, next->rateDenominator, stored.rateNumerator,
                              stored.rateDenominator);
  const bool format =
      (next->flags & kCaptureParamFormat) &&
      (next->format.width != stored.format.width || next->format.height != stored.format.height ||
       next->format.format != stored.format.format);
  const bool crop = (next->flags & kCaptureParamCrop) && next->crop != stored.crop;
  const bool option = (next->flags & kCaptureParamOption) && next->option != stored.option;
  if (!rate && !format && !crop && !option) return 0;
  if (rate)
    stored.rateNumerator = next->rateNumerator, stored.rateDenominator = next->rateDenominator;
  if (format) stored.format = next->format;
  if (crop) m_params.crop = next->crop;
  if (option) m_params.option = next->option;

  LogCallScope scope;
  LogCallScope_Begin(&scope, m_log, 3, "tCaptureImpl::SetParams() change params");
  const bool wasRunning = IsRunning();
  if ((format || rate) && wasRunning) {
    const uint32_t r = Stop();
    if (r) {
      if (m_log) m_log->Print(1, "Can't stop capture, err = %X", r);
      return Capture_ToEngineResult(r);
    }
  }
  if (m_log) {
    m_log->Print(2, "tCaptureImpl::SetParams: new params (size=(%d,%d);fmt=%d;rate=%d/%d)",
                 int(stored.format.width), int(stored.format.height), int(stored.format.format),
                 int(stored.rateNumerator), int(stored.rateDenominator));
    m_log->Print(2, "tCaptureImpl::SetParams: old params (size=(%d,%d);fmt=%d;rate=%d/%d)",
                 int(old.format.width), int(old.format.height), int(old.format.format),
                 int(old.rateNumerator), int(old.rateDenominator));
  }
  // A setter that fails does not end the call: a capture stopped above is still restarted and the
  // code is returned at the end. If both setters fail, the rate's code replaces the format's.
  uint32_t failure = 0;
  if (format) {
    ResetFormat();
    const uint32_t r = SetImageFormat(stored.format);
    if (r) {
      if (m_log) m_log->Print(1, "Can't set new capture image format, err = %X", r);
      failure = r;
    }
  }
  if (rate) {
    const uint32_t r = SetFrameRate(stored.rateNumerator, stored.rateDenominator);
    if (r) {
      if (m_log) m_log->Print(1, "Can't set new capture frame rate, err = %X", r);
      failure = r;
    }
  }
  // Reading the values back makes the log line and m_lastFormat show what is stored now, which
  // after a failed setter is not what was asked.
  tCaptureParams back = {};
  back.flags =
      (format ? kCaptureParamFormat : 0) | (rate ? kCaptureParamRate : 0) | kCaptureParamCrop;
  GetParams(&back);
  if (m_log)
    m_log->Print(
        2, "tCaptureImpl::SetParams: params has been set (size=(%d,%d);fmt=%d;rate=%d/%d;crop=%d;)",
        int(back.format.width), int(back.format.height), int(back.format.format),
        int(back.rateNumerator), int(back.rateDenominator), int(back.crop));
  if (format) {
    std::lock_guard<std::recursive_mutex> frames(m_frameLock);
    m_lastFormat = {back.format.format, back.format.width, back.format.height, {0, 0, 0}};
  }
  // Only a capture that this call stopped is restarted. Start runs InternalSetFrameSize, which is
  // what brings the new size to the camera. If it fails, its code is returned in place of an
  // earlier setter failure.
  if ((format || rate) && wasRunning) {
    const uint32_t r = Start();
    if (r) {
      if (m_log) m_log->Print(1, "Can't start capture, err = %X", r);
      return Capture_ToEngineResult(r);
    }
  }
  return Capture_ToEngineResult(failure);
}

// count is input as well as output: entries go in after the first *count, and a null count starts
// at 0. Only the format code of filter is compared, and a size listed twice is given twice.
uint32_t tCaptureImpl::EnumFrameSizes(const tVideoFrameFormatEx& filter, tVideoFrameFormatEx* list,
                                      uint32_t capacity, uint32_t* count) {
  std::lock_guard<std::recursive_mutex> hold(m_deviceLock);
  uint32_t n = count ? *count : 0;
  // At most capacity sizes (not the first capacity formats, which would
  // leave out sizes of formats listed late).
  for (uint32_t i = 0; i < m_formats.size() && n < capacity; ++i)
    if (m_formats[i].format == filter.format && list)
      list[n++] = {m_formats[i].format, m_formats[i].width, m_formats[i].height, {0, 0, 0}};
  if (count) *count = n;
  return 0;
}

// The answer is a single rate of 15 whatever the size. *count grows by one even when list is null
// or full, so it can exceed the number of entries written.
uint32_t tCaptureImpl::EnumFrameRates(const tVideoFrameFormatEx&, float* list, uint32_t capacity,
                                      uint32_t* count) {
  if (!count) return 3;
  if (list && *count < capacity) list[*count] = 15.0f;
  ++*count;
  return 0;
}

uint32_t tiCapture::GetMeasuredFrameRate(float* rate) {
  if (!rate) return 3;
  std::lock_guard<std::recursive_mutex> frames(m_frameLock);
  // When the meter has no rate to give, the caller gets 0 and still a result of 0.
  if (!m_meter.GetFrameRate(m_clock->GetElapsedMs(), rate)) *rate = 0;
  return 0;
}

// The size is kept twice: m_params for callers under the device lock, and m_outputFormat under the
// frame lock so that OnRawFrame can read it during a Stop.
uint32_t tCaptureImpl::SetImageFormat(const tVideoFrameFormatEx& format) {
  std::lock_guard<std::recursive_mutex> hold(m_deviceLock);
  m_params.format = format;
  std::lock_guard<std::recursive_mutex> frames(m_frameLock);
  m_outputFormat = format;
  return 0;
}

// The camera itself is not told the rate; Pace reaches it by dropping frames. Both parts must be
// nonzero, as Pace divides by the rate. Clearing m_paceStarted drops due times worked out for the
// old period.
uint32_t tCaptureImpl::SetFrameRate(uint32_t numerator, uint32_t denominator) {
  if (!numerator || !denominator) {
    if (m_log)
      m_log->Print(1, "tCaptureImpl::SetParams: invalid frame rate: %u / %u", numerator,
                   denominator);
    return 5;
  }
  std::lock_guard<std::recursive_mutex> hold(m_deviceLock);
  m_params.rateNumerator = numerator;
  m_params.rateDenominator = denominator;
  std::lock_guard<std::recursive_mutex> frames(m_frameLock);
  m_paceRate = double(numerator) / denominator;
  m_paceStarted = false;
  return 0;
}

uint32_t tCaptureImpl::RunDialog(void*) {
  if (m_log) m_log->Print(1, "tCaptureImpl::RunDialog(): Not supported for ios/macos");
  return 19;
}

void tiCapture::StartFreezeMonitor() {
  // Counting from now gives the camera the full limit for its first frame, and a camera that
  // delivers none at all is reported too.
  m_lastFrameTime = m_clock->GetElapsedMs();
  m_frozen = false;
  // m_freezeTimer is 0 when no timer exists, so a repeated call does not add a second one.
  if (m_timers && !m_freezeTimer)
    m_freezeTimer = m_timers->AddTimer(this, kFreezeCheckMs, kFreezeCheckMs);
}

void tiCapture::StopFreezeMonitor() {
  uint64_t timer;
  {
    // Taking the id and zeroing it in one locked step means that of two concurrent calls only one
    // removes the timer.
    std::lock_guard<std::recursive_mutex> frames(m_frameLock);
    timer = m_freezeTimer;
    m_freezeTimer = 0;
  }
  // Outside the frame lock: the removal waits for a check that runs.
  if (timer && m_timers) m_timers->RemoveTimer(timer);
}

bool tiCapture::CheckFreeze() {
  const uint32_t now = m_clock->GetElapsedMs();
  bool froze = false;
  uint32_t since = 0;
  {
    std::lock_guard<std::recursive_mutex> frames(m_frameLock);
    since = now - m_lastFrameTime;
    // m_frozen stays set until OnFrame clears it, so a long freeze is reported once and not at
    // every check.
    if (!m_frozen && since >= kFreezeMs) m_frozen = froze = true;
  }
  // Log and event come after the frame lock is released, so a slow receiver does not hold up frame
  // delivery.
  if (froze) {
    if (m_log) m_log->Print(2, "Capture freeze: %u ms", since);
    if (m_events) m_events->PostCaptureNotification(kCaptureFreeze, 16);
  }
  return true;
}

bool tiCapture::OnFrame(tFrameRef* frame) {
  const uint32_t now = m_clock->GetElapsedMs();
  const tPicture* p = (*frame)->GetPicture();
  {
    std::lock_guard<std::recursive_mutex> frames(m_frameLock);
    m_meter.AddFrame(now);
    if (m_frozen) {
      if (m_log) m_log->Print(2, "Capture unfreeze: %u ms", now - m_lastFrameTime);
      m_frozen = false;
    }
    // This must follow the unfreeze message, which works out the length of the gap from the old
    // value.
    m_lastFrameTime = now;
    if (m_formatReset || !ColorFormats_IsSamePictureFormat(p, &m_lastFormat)) {
      m_formatReset = false;
      m_lastFormat = *p;
      if (m_log)
        m_log->Print(3, "Capturer: new format = %u; %u x %u {%u; %u; %u}", uint32_t(p->format),
                     p->width, p->height, p->pitch[0], p->pitch[1], p->pitch[2]);
    }
  }
  // Delivery runs outside the frame lock, so the time the source takes does not block the freeze
  // check or the parameter setters.
  if (m_source) m_source->DeliverFrame(frame);
  return true;
}

void tCaptureImpl::OnRawFrame(const tCameraPicture* camera) {
  // The camera layer's picture has the engine picture's layout.
  tPicture picture;
  static_assert(sizeof(tCameraPicture) == sizeof(tPicture), "camera pictures are engine pictures");
  memcpy(&picture, camera, sizeof picture);
  // Not the device lock: a stop holds it while it waits for this delivery.
  tVideoFrameFormatEx format;
  {
    std::lock_guard<std::recursive_mutex> frames(m_frameLock);
    format = m_outputFormat;
  }
  // Pacing comes before the pool and the converter, so a dropped frame costs neither a picture nor
  // a conversion.
  if (!Pace(&picture)) return;
  tFrameRef ref;
  if (!m_pool ||
      !m_pool->Obtain(0, format.width, format.height, picture.captureTime, picture.timestamp, &ref))
    return;
  // Only converted frames reach OnFrame, so the meter shows the delivered rate, and a pool that
  // stays empty past the limit is reported as a freeze although the camera runs.
  if (m_converter.Convert(&picture, ref->GetPicture())) OnFrame(&ref);
}

// Returns true with the camera's own timestamp untouched when no pacing applies. With a camera at
// 30 and 15 asked, the period is 66.7 ms: the frame at 0 is kept, the one at 33.3 dropped and the
// one at 66.7 kept with a stamp 6000 ticks later.
bool tCaptureImpl::Pace(tPicture* picture) {
  std::lock_guard<std::recursive_mutex> frames(m_frameLock);
  // A camera that runs faster than asked gives every frame that is due, and
  // those are stamped a period apart while they keep within a period of
  // their capture.
  if (!(m_paceRate > 0) || !(m_cameraRate > m_paceRate + 0.5)) return true;
  const double period = 1000.0 / m_paceRate;
  const double now = picture->captureTime;
  if (!m_paceStarted) {
    m_paceStarted = true;
    m_nextDue = now + period;
    m_stamp = now * 90;
  } else {
    // 500 / m_cameraRate is half a camera interval, 16.7 ms at 30, so a frame slightly ahead of
    // its due time is kept and the next one is not awaited. At 33.3 the sum is 50, below 66.7, and
    // the frame goes.
    if (now + 500.0 / m_cameraRate < m_nextDue) return false;
    m_stamp += period * 90;
    // A frame more than a period off its stamp (a stalled camera) starts afresh.
    if (std::fabs(m_stamp - now * 90) > period * 90) m_stamp = now * 90;
    m_nextDue += period;
    // After a gap the schedule moves on from the present frame; otherwise old due times would let
    // a burst of frames through. With 133.3 due and a frame at 500, the due time becomes 200, then
    // 566.7.
    if (m_nextDue + period < now) m_nextDue = now + period;
  }
  // The stamp is a growing double, and going through 64 bits makes it wrap modulo 2^32, about
  // every 13 hours at 90 kHz; converting an out-of-range double straight to 32 bits is undefined.
  picture->timestamp = uint32_t(uint64_t(std::llround(m_stamp)));
  return true;
}

// The base class keeps its events pointer private, hence the second copy in m_lostEvents.
void tCaptureImpl::OnCameraLost() {
  if (m_lostEvents) m_lostEvents->OnCaptureDeviceLost();
}
