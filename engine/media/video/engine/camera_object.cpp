#include "engine/media/video/engine/camera_object.h"

#include <string.h>

namespace {

// The formats the caches list, in this order: RGB24, RGB32, BGR24, BGR32,
// I420, YUYV, UYVY, Motion JPEG.
const int32_t kListedFormats[] = {6, 7, 5, 8, 0, 12, 13, 21};

}  // namespace

tCameraObject::tCameraObject(tPoster poster)
    : tVideoSourceObject(kObjectCamera), m_post(std::move(poster)) {
  memset(m_formats, 0, sizeof m_formats);
  memset(m_sizes, 0, sizeof m_sizes);
  memset(m_rates, 0, sizeof m_rates);
}

tCameraObject::~tCameraObject() { OnClose(); }

uint32_t tCameraObject::Open(tObjectRegistry* registry, const tCaptureDeviceDesc& desc,
                             const tDeviceFactory& factory, tPoster poster, uint64_t* handle) {
  const char* name = desc.name ? desc.name : "";
  tObjectRef ref;
  while (registry->Next(&ref, kObjectCamera))
    if (ref.As<tCameraObject>()->GetName() == name) {
      *handle = ref.Get()->GetHandle();
      return 0;
    }
  auto* camera = new tCameraObject(std::move(poster));
  ref.Reset(camera);
  *handle = registry->Add(camera);
  if (!*handle) return 1;
  camera->m_device = factory ? factory(desc, *handle, camera) : nullptr;
  if (!camera->m_device) return 1;
  camera->m_name = name;
  if (!*name) {
    tRegisteredObject::Close(camera);
    *handle = 0;
    return 0;
  }
  camera->PostNotification(6001);
  return 0;
}

void tVideoSourceObject::PostNotificationWithText(const std::function<void(const _HX_tTextNotification&)>& post,
                                                 uint32_t kind, const std::string& name) {
  if (!post) return;
  _HX_tTextNotification record = {};
  record.header.Size = 40;
  record.header.Kind = kind;
  record.handle = GetHandle();
  record.value = 0;
  record.text = name.c_str();
  post(record);
}

void tCameraObject::PostNotification(uint32_t kind) { PostNotificationWithText(m_post, kind, m_name); }

void tCameraObject::PostCaptureNotification(uint32_t type, uint32_t) { PostNotification(type); }

void tCameraObject::OnCaptureDeviceLost() {
  if (m_onLost) m_onLost(this);
}

uint32_t tCameraObject::Start() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!m_device || !m_device->IsOpen()) return 1;
  if (m_device->IsRunning()) return 0;
  const uint32_t r = m_device->Start();
  PostNotification(r == 0 ? 6003 : 6004);
  return r;
}

uint32_t tCameraObject::Stop() {
  if (!m_device) return 1;
  const uint32_t r = m_device->Stop();
  PostNotification(6005);
  return r;
}

uint32_t tCameraObject::Close() {
  if (!m_device) return 1;
  const uint32_t stopped = m_device->Stop();
  const uint32_t closed = m_device->Close();
  return stopped ? stopped : closed;
}

bool tCameraObject::IsRunning() { return m_device && m_device->IsRunning(); }
bool tCameraObject::IsOpen() { return m_device && m_device->IsOpen(); }

// The sink's first user starts the device through the camera thread, which
// takes the camera's lock: the render has a lock of its own.
uint32_t tCameraObject::SetRender(const tRenderSinkEnv& env, const _HXVideo_tRenderParams* params) {
  std::lock_guard<std::mutex> render(m_renderLock);
  if (!params) {
    m_render.Clear();
    return 0;
  }
  tVideoSource* source = nullptr;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_device || !m_device->IsRunning()) return 1;
    source = m_device->GetVideoSource();
  }
  return uint32_t(m_render.Set(env, source, params));
}

uint32_t tCameraObject::GetRenderParams(_HXVideo_tRenderParams* out) {
  if (!out) return 3;
  std::lock_guard<std::mutex> render(m_renderLock);
  m_render.Get(out);
  return 0;
}

void tCameraObject::OnClose() {
  {
    std::lock_guard<std::mutex> render(m_renderLock);
    m_render.Clear();
  }
  std::unique_ptr<tiCapture> device;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    device.swap(m_device);
  }
  if (device) {
    device->Stop();
    device->Close();
  }
}

uint32_t tCameraObject::RefreshFrameFormats() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_formatCount = 0;
  m_sizeCount = 0;
  if (!m_device) return 1;
  tVideoFrameFormatEx found[kMaxFormats];
  uint32_t total = 0;
  for (int32_t code : kListedFormats) {
    uint32_t n = 0;
    const tVideoFrameFormatEx filter = {code, 0, 0, {0, 0, 0}};
    if (m_device->EnumFrameSizes(filter, found + total, kMaxFormats - total, &n) != 0) {
      m_formatCount = 0;
      return 1;
    }
    total += n < kMaxFormats - total ? n : kMaxFormats - total;
  }
  for (uint32_t i = 0; i < total; ++i)
    m_formats[i] = {found[i].format,
                    found[i].width,
                    found[i].height,
                    {found[i].reserved[0], found[i].reserved[1], found[i].reserved[2]}};
  m_formatCount = total;
  for (uint32_t i = 0; i < total; ++i) {
    const uint32_t w = m_formats[i].width, h = m_formats[i].height;
    if (!w || !h) continue;
    bool present = false;
    for (uint32_t j = 0; j < m_sizeCount && !present; ++j)
      present = m_sizes[j][0] == w && m_sizes[j][1] == h;
    if (present || m_sizeCount == kMaxSizes) continue;
    // Before the first pair that is no larger in both dimensions.
    uint32_t at = 0;
    while (at < m_sizeCount && !(m_sizes[at][0] <= w && m_sizes[at][1] <= h)) ++at;
    memmove(&m_sizes[at + 1], &m_sizes[at], sizeof m_sizes[0] * (m_sizeCount - at));
    m_sizes[at][0] = w, m_sizes[at][1] = h;
    ++m_sizeCount;
  }
  return 0;
}

void tCameraObject::ClearFormatCache() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_formatCount = 0;
  m_sizeCount = 0;
}

void tCameraObject::ClearRateCache() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_rateValid = false;
  m_rateCount = 0;
}

uint32_t tCameraObject::GetFrameFormatCount(uint32_t* count) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!IsOpen()) return 1;
  *count = m_formatCount;
  return 0;
}

uint32_t tCameraObject::GetFrameFormat(uint32_t index, tPictureFormat* out) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!IsOpen() || index >= m_formatCount) return 1;
  *out = m_formats[index];
  return 0;
}

uint32_t tCameraObject::GetFrameSizeCount(uint32_t* count) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!IsOpen()) return 1;
  *count = m_sizeCount;
  return 0;
}

uint32_t tCameraObject::GetFrameSize(uint32_t index, uint32_t* width, uint32_t* height) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!IsOpen() || index >= m_sizeCount) return 1;
  *width = m_sizes[index][0];
  *height = m_sizes[index][1];
  return 0;
}

void tCameraObject::RebuildRates(uint32_t width, uint32_t height) {
  if (m_rateValid && m_rateWidth == width && m_rateHeight == height) return;
  m_rateValid = true;
  m_rateWidth = width, m_rateHeight = height;
  m_rateCount = 0;
  for (int32_t code : kListedFormats) {
    float found[kMaxRates];
    uint32_t n = 0;
    m_device->EnumFrameRates({code, width, height, {0, 0, 0}}, found, kMaxRates, &n);
    for (uint32_t i = 0; i < n && i < kMaxRates; ++i) {
      bool present = false;
      for (uint32_t j = 0; j < m_rateCount && !present; ++j) present = m_rates[j] == found[i];
      if (present || m_rateCount == kMaxRates) continue;
      uint32_t at = 0;
      while (at < m_rateCount && m_rates[at] > found[i]) ++at;
      memmove(&m_rates[at + 1], &m_rates[at], sizeof m_rates[0] * (m_rateCount - at));
      m_rates[at] = found[i];
      ++m_rateCount;
    }
  }
}

uint32_t tCameraObject::GetFrameRateCount(uint32_t width, uint32_t height, uint32_t* count) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!IsOpen()) return 1;
  RebuildRates(width, height);
  *count = m_rateCount;
  return 0;
}

uint32_t tCameraObject::GetFrameRate(uint32_t width, uint32_t height, uint32_t index, float* rate) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!IsOpen()) return 1;
  RebuildRates(width, height);
  if (index >= m_rateCount) return 1;
  *rate = m_rates[index];
  return 0;
}

uint32_t tCameraObject::WriteSize(uint32_t width, uint32_t height, int32_t format,
                                  bool withFormat) {
  tCaptureParams p = {};
  p.flags = kCaptureParamFormat;
  uint32_t r = m_device->GetParams(&p);
  if (r) return r;
  p.flags = kCaptureParamFormat;
  p.format.width = width;
  p.format.height = height;
  if (withFormat) p.format.format = format;
  return m_device->SetParams(&p);
}

uint32_t tCameraObject::SetCaptureFrameSize(const _HX_tSize* size) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!IsOpen()) return 1;
  m_askedWidth = size ? size->width : 0;
  m_askedHeight = size ? size->height : 0;
  tCaptureParams p = {};
  p.flags = kCaptureParamFormat;
  uint32_t r = m_device->GetParams(&p);
  if (r) return r;
  return WriteSize(m_askedWidth, m_askedHeight, p.format.format, false);
}

uint32_t tCameraObject::SetCaptureFrameFormat(int32_t format) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!IsOpen()) return 1;
  tCaptureParams p = {};
  p.flags = kCaptureParamFormat;
  const uint32_t r = m_device->GetParams(&p);
  if (r) return r;
  return WriteSize(p.format.width, p.format.height, format, true);
}

uint32_t tCameraObject::UpdateCaptureSize(uint32_t* width, uint32_t* height,
                                          tPictureFormat* format) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!IsOpen()) {
    if (!*width || !*height) {
      *width = 352, *height = 288;
      *format = {0, 352, 288, {352, 176, 176}};
    }
    return 0;
  }
  tCaptureParams p = {};
  p.flags = kCaptureParamFormat;
  uint32_t r = m_device->GetParams(&p);
  if (r) return r;
  const int32_t code = p.format.format;
  if (m_askedWidth && m_askedHeight) {
    r = WriteSize(m_askedWidth, m_askedHeight, code, false);
  } else if (*width && *height) {
    r = WriteSize(*width, *height, code, false);
  } else {
    r = WriteSize(352, 288, code, false);
    for (uint32_t i = 0; r != 0 && i < m_formatCount; ++i)
      r = WriteSize(m_formats[i].width, m_formats[i].height, m_formats[i].format, true);
  }
  tCaptureParams back = {};
  back.flags = kCaptureParamFormat;
  if (m_device->GetParams(&back) == 0) {
    *width = back.format.width;
    *height = back.format.height;
    *format = {back.format.format,
               back.format.width,
               back.format.height,
               {back.format.reserved[0], back.format.reserved[1], back.format.reserved[2]}};
  }
  return r;
}
