// HXVideo_ capture functions, HXVideoSource_ and HXCamera_. Registry handles
// of video sources and cameras name nothing (3).

#include <stdio.h>

#include <atomic>

#include "engine/media/core/channel/media_channel.h"
#include "engine/media/core/hx_image.h"
#include "engine/media/core/hx_video_capture.h"
#include "engine/media/core/hx_video.h"
#include "engine/media/core/hx_video_engine.h"

using hx::FindObject;

namespace {
// A handle that names nothing starts the walk from the first object.
HX_RESULT NextObject(void** handle, char* buffer, uint32_t size, uint64_t mask) {
  HX_ENGINE();
  HX_REQUIRE(handle && buffer);
  tObjectRef ref;
  if (*handle) engine->GetRegistry()->Find(hx::Handle(*handle), &ref, mask);
  if (!engine->GetRegistry()->Next(&ref, mask)) {
    *handle = nullptr;
    return HX_E_FAIL;
  }
  *handle = hx::ToPointer(ref.Get()->GetHandle());
  if (size) snprintf(buffer, size, "%s", ref.Get()->GetObjectName());
  return HX_OK;
}
std::atomic<tVideoEngineFactory> g_videoFactory{nullptr};

// The capture side of the engine's video member, when it has one.
tiVideoCapturePort* CapturePort(VoiceVideoEngine* engine) {
  return dynamic_cast<tiVideoCapturePort*>(engine->GetVideo());
}
}  // namespace

void VideoEngine_SetFactory(tVideoEngineFactory factory) { g_videoFactory.store(factory); }
tVideoEngineFactory VideoEngine_GetFactory() { return g_videoFactory.load(); }

extern "C" {

HX_RESULT HXVideo_GetDeviceCount(uint32_t* count) {
  HX_ENGINE();
  HX_REQUIRE(count);
  if (tiVideoEnginePort* video = engine->GetVideo()) return video->GetDeviceCount(count);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_EnumCaptureDevices(uint32_t index, char* buffer, uint32_t size,
                                     uint32_t* length) {
  HX_ENGINE();
  HX_REQUIRE(buffer);
  if (tiVideoEnginePort* video = engine->GetVideo())
    return video->EnumCaptureDevices(index, buffer, size, length);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_GetCaptureDevice(char* buffer, uint32_t size, uint32_t* length) {
  HX_ENGINE();
  HX_REQUIRE(buffer);
  if (tiVideoEnginePort* video = engine->GetVideo())
    return video->GetCaptureDevice(buffer, size, length);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_SetCaptureDevice(const char* name) {
  HX_ENGINE();
  HX_REQUIRE(name);
  if (tiVideoEnginePort* video = engine->GetVideo()) return video->SetCaptureDevice(name);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_SetCaptureDeviceInputCallback(const char* name,
                                                void (*callback)(void*, _HX_tImage*),
                                                void* context) {
  HX_ENGINE();
  HX_REQUIRE(name);
  if (tiVideoEnginePort* video = engine->GetVideo())
    return video->SetCaptureDeviceInputCallback(name, callback, context);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_SetCaptureState(uint8_t on) {
  HX_ENGINE();
  if (tiVideoEnginePort* video = engine->GetVideo()) return video->SetCaptureState(on);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_GetCaptureState(uint8_t* on) {
  HX_ENGINE();
  HX_REQUIRE(on);
  if (tiVideoEnginePort* video = engine->GetVideo()) return video->GetCaptureState(on);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_GetFrameSizeCount(uint32_t* count) {
  HX_ENGINE();
  HX_REQUIRE(count);
  if (tiVideoEnginePort* video = engine->GetVideo()) return video->GetFrameSizeCount(count);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_EnumFrameSize(uint32_t index, _HX_tSize* size) {
  HX_ENGINE();
  HX_REQUIRE(size);
  if (tiVideoEnginePort* video = engine->GetVideo()) return video->EnumFrameSize(index, size);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_GetFrameRateCount(const _HX_tSize* size, uint32_t* count) {
  HX_ENGINE();
  HX_REQUIRE(size && count);
  if (tiVideoEnginePort* video = engine->GetVideo()) return video->GetFrameRateCount(size, count);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_EnumFrameRate(const _HX_tSize* size, uint32_t index, float* rate) {
  HX_ENGINE();
  HX_REQUIRE(size && rate);
  if (tiVideoEnginePort* video = engine->GetVideo()) return video->EnumFrameRate(size, index, rate);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_EnumFrameFormats(uint32_t* formats, uint32_t* count) {
  HX_ENGINE();
  HX_REQUIRE(formats && count);
  tiVideoEnginePort* video = engine->GetVideo();
  if (!video) HX_NO_VIDEO_ENGINE;
  uint32_t n = 0;
  const HX_RESULT r = video->GetFrameFormatCount(&n);
  if (r != HX_OK) return r;
  // Each C image format once, in the order first met.
  uint32_t written = 0;
  for (uint32_t i = 0; i < n && written < *count; ++i) {
    int32_t code = 0;
    uint32_t value = 0;
    if (video->EnumFrameFormat(i, &code) != HX_OK || !ColorFormats_ToHXImageFormat(code, &value))
      continue;
    bool seen = false;
    for (uint32_t j = 0; j < written && !seen; ++j) seen = formats[j] == value;
    if (!seen) formats[written++] = value;
  }
  *count = written;
  return HX_OK;
}

HX_RESULT HXVideo_GetCaptureFrameFormat(uint32_t* format) {
  HX_ENGINE();
  HX_REQUIRE(format);
  if (tiVideoCapturePort* video = CapturePort(engine))
    return video->GetCaptureFrameFormat(format, 0);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_SetCaptureFrameFormat(uint32_t format) {
  HX_ENGINE();
  if (tiVideoCapturePort* video = CapturePort(engine))
    return video->SetCaptureMediaFormat(format, 0);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_GetCaptureFrameSize(_HX_tSize* size) {
  HX_ENGINE();
  HX_REQUIRE(size);
  if (tiVideoEnginePort* video = engine->GetVideo()) return video->GetCaptureFrameSize(size, 0);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_SetCaptureFrameSize(const _HX_tSize* size) {
  HX_ENGINE();
  if (tiVideoEnginePort* video = engine->GetVideo()) return video->SetCaptureFrameSize(size, 0);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_GetCaptureFrameRate(float* rate) {
  HX_ENGINE();
  HX_REQUIRE(rate);
  if (tiVideoEnginePort* video = engine->GetVideo()) return video->GetCaptureFrameRate(rate);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_SetCaptureFrameRate(float rate) {
  HX_ENGINE();
  if (tiVideoEnginePort* video = engine->GetVideo()) return video->SetCaptureFrameRate(rate);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_GetCaptureRender(_HXVideo_tPreviewRender* render) {
  HX_ENGINE();
  HX_REQUIRE(render);
  if (tiVideoCapturePort* video = CapturePort(engine)) return video->GetCaptureRender(render);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_SetCaptureRender(const _HXVideo_tPreviewRender* render) {
  HX_ENGINE();
  if (tiVideoCapturePort* video = CapturePort(engine)) return video->SetCaptureRender(render);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_SetImagePreprocessParam(const _HXVideo_tImagePreprocessParams* params) {
  HX_ENGINE();
  HX_REQUIRE(params);
  if (tiVideoCapturePort* video = CapturePort(engine))
    return video->SetImagePreprocessParam(params);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_GetImagePreprocessParam(_HXVideo_tImagePreprocessParams* params) {
  HX_ENGINE();
  HX_REQUIRE(params);
  if (tiVideoCapturePort* video = CapturePort(engine))
    return video->GetImagePreprocessParam(params);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_IsPTZSupported(void) {
  HX_ENGINE();
  if (tiVideoCapturePort* video = CapturePort(engine)) return video->IsPTZSupported();
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_UpdatePTZ(int32_t pan, int32_t tilt, int32_t zoom) {
  HX_ENGINE();
  if (tiVideoCapturePort* video = CapturePort(engine)) return video->UpdatePTZ(pan, tilt, zoom);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideo_ShowCameraConfigDlg(void* parent) {
  // The sheet is shown without the interface's lock; the reference keeps
  // the camera meanwhile.
  tObjectRef keep;
  tiCapturePropertyDialog* dialog = nullptr;
  const HX_RESULT found = [&]() -> HX_RESULT {
    HX_ENGINE();
    tiVideoCapturePort* video = CapturePort(engine);
    if (!video) HX_NO_VIDEO_ENGINE;
    dialog = video->ShowCameraConfigDlg(&keep);
    return dialog ? HX_OK : HX_E_FAIL;
  }();
  if (found != HX_OK) return found;
  return HX_RESULT(dialog->RunDialog(parent));
}

HX_RESULT HXVideo_SetDeviceListChangeCallback(HX_DeviceListCallback callback, void* user) {
  HX_ENGINE();
  engine->GetNotifications()->SetVideoDeviceListCallback(callback, user);
  return HX_OK;
}

// ---- video sources and cameras ------------------------------------------

HX_RESULT HXVideoSource_GetNext(void** handle, char* buffer, uint32_t size) {
  return NextObject(handle, buffer, size, HX_OBJ_VIDEO_SOURCE);
}

HX_RESULT HXCamera_GetNext(void** handle, char* buffer, uint32_t size) {
  return NextObject(handle, buffer, size, HX_OBJ_CAMERA);
}

HX_RESULT HXVideoSource_SetDefault(void* source) {
  HX_ENGINE();
  tObjectRef ref;
  if (FindObject(engine, source, HX_OBJ_VIDEO_SOURCE, &ref)) return HX_E_BAD_ARGUMENT;
  if (tiVideoEnginePort* video = engine->GetVideo())
    return video->SetDefaultSource(hx::Handle(source));
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideoSource_GetDefault(void** source) {
  HX_ENGINE();
  HX_REQUIRE(source);
  uint64_t handle = 0;
  tiVideoEnginePort* video = engine->GetVideo();
  if (!video || video->GetDefaultSource(&handle) != HX_OK) return HX_E_FAIL;  // no default source
  *source = hx::ToPointer(handle);
  return HX_OK;
}

HX_RESULT HXVideoSource_GetFromChannel(void* channel, void** source) {
  HX_VIDEO_CHANNEL(channel);
  HX_REQUIRE(source);
  return HX_E_FAIL;
}

HX_RESULT HXVideoSource_GetFrameSize(void* source, _HX_tSize* size) {
  HX_ENGINE();
  HX_REQUIRE(size);
  tObjectRef ref;
  if (FindObject(engine, source, HX_OBJ_VIDEO_SOURCE, &ref)) return HX_E_BAD_ARGUMENT;
  if (tiVideoEnginePort* video = engine->GetVideo())
    return video->GetCaptureFrameSize(size, hx::Handle(source));
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideoSource_SetFrameSize(void* source, const _HX_tSize* size) {
  HX_ENGINE();
  HX_REQUIRE(size);
  tObjectRef ref;
  if (FindObject(engine, source, HX_OBJ_VIDEO_SOURCE, &ref)) return HX_E_BAD_ARGUMENT;
  if (tiVideoEnginePort* video = engine->GetVideo())
    return video->SetCaptureFrameSize(size, hx::Handle(source));
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideoSource_IsRunning(void* source, uint8_t* running) {
  HX_ENGINE();
  HX_REQUIRE(running);
  *running = 0;
  tObjectRef ref;
  if (FindObject(engine, source, HX_OBJ_VIDEO_SOURCE, &ref)) return HX_E_BAD_ARGUMENT;
  if (tiVideoCapturePort* video = CapturePort(engine))
    return video->IsSourceRunning(hx::Handle(source), running);
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXVideoSource_SetAutoChange(uint8_t on) {
  HX_ENGINE();
  if (tiVideoCapturePort* video = CapturePort(engine)) return video->SetVideoSourceAutoChange(on);
  HX_NO_VIDEO_ENGINE;
}

// A channel that carries no video: said in the log, 4.
#define HX_VIDEO_SOURCE_CHANNEL(h)                          \
  HX_CHANNEL(h);                                            \
  if (!(ch->GetKind() & tEngineChannelPort::kVideo)) {      \
    engine->GetLog()->Print(1, "Invalid channel type!");    \
    return HX_E_NO_CHANNEL;                                 \
  }

HX_RESULT HXVideoSource_Link(void* source, void* channel) {
  HX_VIDEO_SOURCE_CHANNEL(channel);
  tObjectRef ref;
  if (FindObject(engine, source, HX_OBJ_VIDEO_SOURCE, &ref)) return HX_E_BAD_ARGUMENT;
  tEngineChannel* c = ch->Channel();
  if (!c) return HX_E_NO_CHANNEL;
  return HX_RESULT(c->LinkVideoSource(hx::Handle(source)));
}

HX_RESULT HXVideoSource_Unlink(void* channel) {
  HX_VIDEO_SOURCE_CHANNEL(channel);
  tEngineChannel* c = ch->Channel();
  if (!c) return HX_E_NO_CHANNEL;
  // A channel without a feed answers 0 too.
  return HX_RESULT(c->UnlinkVideoSource());
}

HX_RESULT HXVideoSource_SetChannelToDefault(void* channel) {
  HX_VIDEO_CHANNEL(channel);
  tEngineChannel* c = ch->Channel();
  if (!c) return HX_E_NO_CHANNEL;
  return HX_RESULT(c->LinkVideoSource(0));
}

HX_RESULT HXCamera_Start(void* camera) {
  HX_ENGINE();
  tObjectRef ref;
  if (FindObject(engine, camera, HX_OBJ_CAMERA, &ref)) return HX_E_BAD_ARGUMENT;
  if (tiVideoEnginePort* video = engine->GetVideo()) return video->StartCamera(hx::Handle(camera));
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXCamera_Stop(void* camera) {
  HX_ENGINE();
  tObjectRef ref;
  if (FindObject(engine, camera, HX_OBJ_CAMERA, &ref)) return HX_E_BAD_ARGUMENT;
  if (tiVideoCapturePort* video = CapturePort(engine)) return video->StopCamera(hx::Handle(camera));
  HX_NO_VIDEO_ENGINE;
}

HX_RESULT HXCamera_Delete(void* camera) {
  HX_ENGINE();
  tObjectRef ref;
  if (FindObject(engine, camera, HX_OBJ_CAMERA, &ref)) return HX_E_BAD_ARGUMENT;
  if (tiVideoCapturePort* video = CapturePort(engine))
    return video->DeleteCamera(hx::Handle(camera));
  HX_NO_VIDEO_ENGINE;
}
}  // extern "C"
