/*
 * Carries each camera and play-video request to the camera thread and runs its handler there.
 * Handlers that take a handle log the call, resolve the handle through the registry and act on the
 * object found. Waiting requests may capture by reference because the caller stays until Run
 * answers; the two posted ones capture copies. Device names resolve through the list the
 * enumerator built last. A newly set device or frame size ends in OnUpdateCaptureSize, which works
 * on the default source.
 */
#include "engine/media/video/capture/capture_manager.h"

#include <string.h>

#include "engine/media/core/log_call_scope.h"

// The enumerator is given m_engine.log, so m_engine must stay declared before m_enumerator in the
// class.
tCaptureManager::tCaptureManager(tEngineSide engine, tiCameraSystem* cameras)
    : m_engine(std::move(engine)), m_enumerator(m_engine.log, cameras) {}

// Closing here, before any member goes, lets queued handlers finish while the engine side and the
// enumerator they use still exist.
tCaptureManager::~tCaptureManager() { Close(); }

// Until this succeeds there is no thread: waiting requests answer 2, and posted ones are dropped
// while still answering 0.
uint32_t tCaptureManager::Open() { return m_requests.Open(); }
void tCaptureManager::Close() { m_requests.Close(); }

// A missing registry counts as not found. The mask limits which kinds of object the handle may
// name, and callers use ref only after a true answer.
bool tCaptureManager::FindCamera(uint64_t handle, tObjectRef* ref, uint64_t mask) {
  return m_engine.registry && m_engine.registry->Find(handle, ref, mask);
}

uint32_t tCaptureManager::CreateCamera(uint64_t* handle, const tCaptureDeviceDesc* desc) {
  return m_requests.Run([&] { return OnCreateCamera(handle, desc); });
}

uint32_t tCaptureManager::OnCreateCamera(uint64_t* handle, const tCaptureDeviceDesc* desc) {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_engine.log, 3, "tCaptureManager::OnCreateCamera()");
  if (!handle || !desc) return 3;
  const bool named = desc->name && desc->name[0];
  // A callback camera or a named one is opened from the caller's description as it stands, without
  // enumerating, so the name is not compared with the device list here.
  if ((desc->flags & kCaptureDescCallback) || named)
    return tCameraObject::Open(m_engine.registry, *desc, m_engine.factory, m_engine.poster, handle);
  char names[tCaptureDeviceEnumerator::kMaxDevices][tCaptureDeviceEnumerator::kNameSize];
  uint32_t count = 0;
  // Without a name the first listed camera is taken, under the caller's flags. If A and B are
  // listed, names[0] is A; if none is, the answer is 1 and nothing is opened.
  m_enumerator.UpdateDevices(names, tCaptureDeviceEnumerator::kMaxDevices, &count);
  if (!count) return 1;
  const tCaptureDeviceDesc first = {desc->flags, names[0]};
  return tCameraObject::Open(m_engine.registry, first, m_engine.factory, m_engine.poster, handle);
}

uint32_t tCaptureManager::OpenCamera(uint64_t handle) {
  return m_requests.Run([&] { return OnOpenCamera(handle); });
}

uint32_t tCaptureManager::OnOpenCamera(uint64_t handle) {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_engine.log, 3, "tCaptureManager::OnOpenCamera(%p)", reinterpret_cast<void*>(handle));
  tObjectRef ref;
  if (!FindCamera(handle, &ref)) return 1;
  auto* camera = ref.As<tCameraObject>();
  // The lookup uses the list of the last enumeration and does not refresh it. A name missing there
  // is no error: the device step is skipped and only the formats are read. SetCaptureDevice is
  // stricter and answers 1.
  if (const tCaptureDeviceEntry* entry =
          m_enumerator.FindByDisplayName(camera->GetName().c_str())) {
    if (!camera->GetDevice()) return 1;
    const uint32_t r = camera->GetDevice()->Open(entry);
    if (r) return r;
  }
  const uint32_t r = camera->RefreshFrameFormats();
  if (r) return r;
  camera->ClearRateCache();
  return 0;
}

uint32_t tCaptureManager::CreatePlayVideo(uint64_t* handle, const _HXPlayVideo_tParams* params) {
  return m_requests.Run([&]() -> uint32_t {
    LogCallScope scope;
    LogCallScope_Begin(&scope, m_engine.log, 3, "tCaptureManager::OnCreatePlayVideo(%p)", static_cast<const void*>(params));
    if (!handle) return 1;
    if (!params) return 3;
    return m_engine.createPlayVideo ? m_engine.createPlayVideo(handle, params) : 1;
  });
}

uint32_t tCaptureManager::StartVideoSource(uint64_t handle) {
  return m_requests.Run([&]() -> uint32_t {
    LogCallScope scope;
    LogCallScope_Begin(&scope, m_engine.log, 3, "tCaptureManager::OnStartVideoSource(%p)", reinterpret_cast<void*>(handle));
    tObjectRef ref;
    if (!FindCamera(handle, &ref, kObjectVideoSource)) return 3;
    return ref.As<tVideoSourceObject>()->Start();
  });
}

uint32_t tCaptureManager::StopVideoSource(uint64_t handle) {
  // The caller does not wait, so the handle is copied and looked up only when the handler runs. A
  // source deleted or stopped by then is passed over silently.
  return m_requests.Post([this, handle] {
    LogCallScope scope;
    LogCallScope_Begin(&scope, m_engine.log, 3, "tCaptureManager::OnStopVideoSource(%p)", reinterpret_cast<void*>(handle));
    tObjectRef ref;
    if (FindCamera(handle, &ref, kObjectVideoSource) && ref.As<tVideoSourceObject>()->IsRunning())
      ref.As<tVideoSourceObject>()->Stop();
  });
}

uint32_t tCaptureManager::CloseVideoSource(uint64_t handle) {
  return m_requests.Run([&]() -> uint32_t {
    LogCallScope scope;
    LogCallScope_Begin(&scope, m_engine.log, 3, "tCaptureManager::OnCloseVideoSource(%p)", reinterpret_cast<void*>(handle));
    tObjectRef ref;
    if (!FindCamera(handle, &ref, kObjectVideoSource)) return 3;
    return ref.As<tVideoSourceObject>()->Close();
  });
}

uint32_t tCaptureManager::DeleteVideoSource(uint64_t handle) {
  return m_requests.Run([&]() -> uint32_t {
    LogCallScope scope;
    LogCallScope_Begin(&scope, m_engine.log, 3, "tCaptureManager::OnDeleteVideoSource(%p)", reinterpret_cast<void*>(handle));
    tObjectRef ref;
    if (!FindCamera(handle, &ref, kObjectVideoSource)) return 3;
    auto* camera = ref.As<tVideoSourceObject>();
    camera->PostNotification(6002);
    tRegisteredObject::Close(camera);
    return 0;
  });
}

uint32_t tCaptureManager::UpdateDevices(char (*names)[tCaptureDeviceEnumerator::kNameSize],
                                        uint32_t maximum, uint32_t* count) {
  return m_requests.Run([&]() -> uint32_t {
    LogCallScope scope;
    LogCallScope_Begin(&scope, m_engine.log, 3, "tCaptureManager::OnUpdateDevices()");
    if (!names || !count) return 1;
    // Physical cameras come first and set *count, which then serves as the next free index. With
    // maximum 4, three physical cameras and two callback cameras, the first callback camera lands
    // in names[3], *count becomes 4 and the second is left out.
    m_enumerator.UpdateDevices(names, maximum, count);
    // The application's cameras follow the physical ones.
    tObjectRef ref;
    // Next moves on from the object that ref holds, which lets continue skip a camera without a
    // callback device.
    while (*count < maximum && m_engine.registry && m_engine.registry->Next(&ref, kObjectCamera)) {
      auto* camera = ref.As<tCameraObject>();
      if (!camera->GetDevice() || !camera->GetDevice()->IsCallbackCapture()) continue;
      // strncpy writes no terminator when the name fills the space, so the last byte is set by
      // hand: a 300-character name is cut to 254.
      strncpy(names[*count], camera->GetName().c_str(), tCaptureDeviceEnumerator::kNameSize - 1);
      names[*count][tCaptureDeviceEnumerator::kNameSize - 1] = 0;
      ++*count;
    }
    return 0;
  });
}

uint32_t tCaptureManager::ClearSources() {
  return m_requests.Run([&]() -> uint32_t {
    LogCallScope scope;
    LogCallScope_Begin(&scope, m_engine.log, 3, "tCaptureManager::OnClearSources()");
    tObjectRef ref;
    while (m_engine.registry && m_engine.registry->Next(&ref, kObjectVideoSource)) {
      auto* camera = ref.As<tVideoSourceObject>();
      if (camera->GetDevice()) {
        const uint32_t r = camera->Close();
        // A failed close ends the clearing only if the device is still open; this source and those
        // not yet reached then stay registered. If the device is shut despite the error, the
        // source is removed all the same.
        if (r && camera->GetDevice()->IsOpen()) return r;
      }
      tRegisteredObject::Close(camera);
      ref.Reset(nullptr);  // from the first again: the list changed
    }
    return 0;
  });
}

uint32_t tCaptureManager::SetCaptureDevice(uint64_t handle) {
  return m_requests.Run([&]() -> uint32_t {
    LogCallScope scope;
    LogCallScope_Begin(&scope, m_engine.log, 3, "tCaptureManager::OnSetCaptureDevice(%p)", reinterpret_cast<void*>(handle));
    tObjectRef ref;
    if (!FindCamera(handle, &ref)) return 1;
    auto* camera = ref.As<tCameraObject>();
    if (!camera->IsOpen()) {
      const tCaptureDeviceEntry* entry = m_enumerator.FindByDisplayName(camera->GetName().c_str());
      if (!entry || !camera->GetDevice()) return 1;
      const uint32_t r = camera->GetDevice()->Open(entry);
      if (r) {
        if (m_engine.log)
          m_engine.log->Print(3, "tCaptureManager::OnSetCaptureDevice open capture error = %u", r);
        return r;
      }
      const uint32_t f = camera->RefreshFrameFormats();
      if (f) return f;
      camera->ClearRateCache();
    }
    // The size goes to the default source, which need not be this handle. Without a default source
    // the answer is 2, even if this camera was opened just above.
    return OnUpdateCaptureSize();
  });
}

uint32_t tCaptureManager::SetCaptureFrameSize(uint64_t handle, const _HX_tSize* size) {
  return m_requests.Run([&]() -> uint32_t {
    LogCallScope scope;
    LogCallScope_Begin(&scope, m_engine.log, 3, "tCaptureManager::OnSetCaptureFormat(%p)", reinterpret_cast<void*>(handle));
    tObjectRef ref;
    if (!FindCamera(handle, &ref)) return 1;
    const uint32_t r = ref.As<tCameraObject>()->SetCaptureFrameSize(size);
    return r ? r : OnUpdateCaptureSize();
  });
}

// Runs directly inside the handler that calls it, so it belongs on the camera thread only;
// UpdateCaptureSize is the way in from elsewhere.
uint32_t tCaptureManager::OnUpdateCaptureSize() {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_engine.log, 3, "tCaptureManager::OnUpdateCaptureSize()");
  uint32_t width = 0, height = 0;
  if (m_engine.maxCaptureSize) m_engine.maxCaptureSize(&width, &height);
  const uint64_t source = m_engine.defaultSource ? m_engine.defaultSource() : 0;
  if (!source) return 2;
  tObjectRef ref;
  if (!FindCamera(source, &ref)) return 1;
  tPictureFormat format;
  // No channel asked for a size: the channels learn the one the camera took.
  const bool noneAsked = !width || !height;
  // Width and height go in by address and may come back filled, so noneAsked has to be taken
  // before the call. If 0 by 0 came back as 640 by 480, a later test would miss that the channels
  // need telling. One zero side is enough: 640 by 0 counts as not asked.
  const uint32_t r = ref.As<tCameraObject>()->UpdateCaptureSize(&width, &height, &format);
  if (r == 0 && noneAsked && m_engine.captureChanged) m_engine.captureChanged(16);
  return r;
}

uint32_t tCaptureManager::GetCameraParams(uint64_t handle, tCaptureParams* params) {
  return m_requests.Run([&]() -> uint32_t {
    LogCallScope scope;
    LogCallScope_Begin(&scope, m_engine.log, 3, "tCaptureManager::OnGetCameraParams(%p)", reinterpret_cast<void*>(handle));
    tObjectRef ref;
    if (!params || !FindCamera(handle, &ref) || !ref.As<tCameraObject>()->GetDevice()) return 3;
    return ref.As<tCameraObject>()->GetDevice()->GetParams(params);
  });
}

uint32_t tCaptureManager::SetCameraParams(uint64_t handle, const tCaptureParams* params) {
  return m_requests.Run([&]() -> uint32_t {
    LogCallScope scope;
    LogCallScope_Begin(&scope, m_engine.log, 3, "tCaptureManager::OnSetCameraParams(%p)", reinterpret_cast<void*>(handle));
    tObjectRef ref;
    if (!params || !FindCamera(handle, &ref) || !ref.As<tCameraObject>()->GetDevice()) return 3;
    tCameraObject* camera = ref.As<tCameraObject>();
    if (!camera->IsOpen()) return 1;
    const uint32_t r = camera->GetDevice()->SetParams(params);
    if (r) return r;
    // The application's frames may come in another size from now on.
    if (camera->GetDevice()->IsCallbackCapture()) camera->ClearFormatCache();
    return 0;
  });
}

uint32_t tCaptureManager::SetCameraOrientation(uint64_t handle, uint32_t value) {
  return m_requests.Post([this, handle, value] {
    LogCallScope scope;
    LogCallScope_Begin(&scope, m_engine.log, 3, "tCaptureManager::OnSetCameraOrientation(%p)", reinterpret_cast<void*>(handle));
    tObjectRef ref;
    if (FindCamera(handle, &ref) && ref.As<tCameraObject>()->GetDevice())
      ref.As<tCameraObject>()->GetDevice()->SetOrientation(value);
  });
}

// Only a play-video source is accepted here, so null parameters or a handle the mask does not
// match answer 3; a missing hook answers 1.
uint32_t tCaptureManager::OnPlayVideoParams(uint64_t handle, _HXPlayVideo_tParams* params,
                                            bool set) {
  tObjectRef ref;
  if (!params || !FindCamera(handle, &ref, kObjectPlayVideo)) return 3;
  return m_engine.playVideoParams ? m_engine.playVideoParams(ref.Get(), params, set) : 1;
}

uint32_t tCaptureManager::SetPlayVideoParams(uint64_t handle, const _HXPlayVideo_tParams* params) {
  return m_requests.Run([&]() -> uint32_t {
    LogCallScope scope;
    LogCallScope_Begin(&scope, m_engine.log, 3, "tCaptureManager::OnSetPlayVideoParams(%p)", reinterpret_cast<void*>(handle));
    // One hook serves reading and writing and therefore takes a non-const pointer. With set true
    // it must only read params, since the caller's record is const.
    return OnPlayVideoParams(handle, const_cast<_HXPlayVideo_tParams*>(params), true);
  });
}

uint32_t tCaptureManager::GetPlayVideoParams(uint64_t handle, _HXPlayVideo_tParams* params) {
  return m_requests.Run([&]() -> uint32_t {
    LogCallScope scope;
    LogCallScope_Begin(&scope, m_engine.log, 3, "tCaptureManager::OnGetPlayVideoParams(%p)", reinterpret_cast<void*>(handle));
    return OnPlayVideoParams(handle, params, false);
  });
}

uint32_t tCaptureManager::GetPropertyDialogCallback(uint64_t handle,
                                                    tiCapturePropertyDialog** dialog) {
  return m_requests.Run([&]() -> uint32_t {
    LogCallScope scope;
    LogCallScope_Begin(&scope, m_engine.log, 3, "tCaptureManager::OnGetPropertyDialogCallback(%p)", reinterpret_cast<void*>(handle));
    tObjectRef ref;
    // A null address, an unknown handle or a camera without a device answers 3, while a camera
    // that is not open answers 1. In all these cases *dialog is left untouched.
    if (!dialog || !FindCamera(handle, &ref) || !ref.As<tCameraObject>()->GetDevice()) return 3;
    tCameraObject* camera = ref.As<tCameraObject>();
    if (!camera->IsOpen()) return 1;
    *dialog = camera->GetDevice()->GetDialogInterface();
    return 0;
  });
}

uint32_t tCaptureManager::SetCaptureFrameFormat(uint64_t handle, int32_t format) {
  return m_requests.Run([&]() -> uint32_t {
    LogCallScope scope;
    LogCallScope_Begin(&scope, m_engine.log, 3, "tCaptureManager::OnSetCaptureFormat(%p)", reinterpret_cast<void*>(handle));
    tObjectRef ref;
    if (!FindCamera(handle, &ref)) return 1;
    return ref.As<tCameraObject>()->SetCaptureFrameFormat(format);
  });
}

uint32_t tCaptureManager::UpdateCaptureSize() {
  return m_requests.Run([&] { return OnUpdateCaptureSize(); });
}
