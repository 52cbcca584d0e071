/*
 * Runs the video side of a voice engine: it keeps camera objects in step with the device list,
 * tracks the default source, and attaches renders to sources and channels. The default is whatever
 * source currently feeds m_relay, so the preview and any channel bound to the relay follow a
 * change of default without being rebound. Init builds the capture manager, fills the name table
 * and starts the refresh timer; the last matching Exit undoes this. The other methods mostly take
 * the recursive m_lock, turn a handle into a registry reference and pass the work to the manager
 * or the source object, so one may call another while holding the lock.
 */
#include "engine/media/video/engine/video_engine.h"

#include <string.h>

#include <vector>

#include "engine/media/core/log_call_scope.h"
#include "engine/media/core/hx_image.h"
#include "engine/media/core/voice_video_engine.h"
#include "engine/media/video/capture/callback_capture.h"
#include "engine/media/video/engine/channel_video_receiver.h"
#include "engine/media/video/engine/channel_video_stage.h"
#include "engine/media/video/file/play_video_object.h"

namespace {

constexpr uint32_t kSourceRemoved = 6002;
constexpr uint32_t kCameraDeleted = 6016;
constexpr uint32_t kDeviceListChanged = 3;

// Copies a device name with truncation, which still counts as success. A six-character name with
// length 4 writes three characters and the terminator and reports 3. A length of 0 writes no text
// and reports 0, while a null text returns at once and leaves *copied untouched.
HX_RESULT CopyName(const std::string& name, char* text, uint32_t length, uint32_t* copied) {
  if (!text) return HX_OK;
  uint32_t n = 0;
  if (length) {
    n = uint32_t(name.size() < tCaptureDeviceEnumerator::kNameSize - 1
                     ? name.size()
                     : tCaptureDeviceEnumerator::kNameSize - 1);
    if (n > length - 1) n = length - 1;
    memcpy(text, name.data(), n);
    text[n] = 0;
  }
  if (copied) *copied = n;
  return HX_OK;
}

}  // namespace

tVideoEngine::tVideoEngine(VoiceVideoEngine* engine, tiCameraSystem* cameras)
    : m_engine(engine),
      m_cameras(cameras),
      m_pool(engine->GetClock()),
      m_frameCallbacks(1),
      m_relay(new tVideoSource("tVideoEngine")) {
  m_codecs = CreateVideoCodecManager();
  memset(m_names, 0, sizeof m_names);
  memset(m_preprocessName, 0, sizeof m_preprocessName);
  // The record's last field points at the member buffer, so rewriting m_preprocessName later
  // changes the name seen through the record. GetImagePreprocessParam copies the record, which
  // means its caller receives a pointer into this object, not a text of its own.
  m_preprocess = {0, {1, 1, 1, 1}, 1, 1, m_preprocessName};
}

// Gives back the outstanding Init calls, so teardown happens here even when the user of the engine
// called Exit too few times.
tVideoEngine::~tVideoEngine() {
  while (m_initCount) Exit();
  // The Exit calls above still detach the relay and close sinks opened on it, so its reference is
  // dropped after them.
  m_relay->Release();
  m_codecs->Destroy();
}

HX_RESULT tVideoEngine::GetCodecsCount(uint32_t* count) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  *count = m_codecs->GetCount();
  return HX_OK;
}

HX_RESULT tVideoEngine::GetCodecParams(uint32_t index, _HXVideo_tCodecParams* params) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  tVideoCodecInfo info = {};
  const uint32_t type = m_codecs->GetByIndex(index, &info);
  // A type of 0 marks an index past the codec list, and params stays unwritten in that case.
  if (!type) return HX_E_FAIL;
  params->name = info.name;
  params->flag = uint8_t(info.payloadType);
  return HX_OK;
}

// Builds the device behind a camera for the manager, which reaches it through the factory lambda
// in DoStart. The callback flag decides the concrete class, and SetCaptureDeviceInputCallback
// relies on that choice when it casts the device. Both classes share the engine's picture pool and
// hook list, so capture hooks see frames from either.
std::unique_ptr<tiCapture> tVideoEngine::MakeDevice(const tCaptureDeviceDesc& desc,
                                                       uint64_t handle, tiCaptureEvents* events) {
  if (desc.flags & kCaptureDescCallback)
    return std::make_unique<tCaptureCallbackImpl>(m_engine->GetClock(), m_engine->GetLog(), this,
                                                  events, m_engine->GetNotifications(), &m_pool,
                                                  handle, &m_frameCallbacks);
  return std::make_unique<tCaptureImpl>(m_engine->GetClock(), m_engine->GetLog(), this, events,
                                        m_engine->GetNotifications(), &m_pool, handle,
                                        &m_frameCallbacks, m_cameras);
}

HX_RESULT tVideoEngine::Init() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  // Nested calls just raise the count. It goes up before DoStart and is taken back on failure, so
  // a failed Init needs no Exit and the next Init tries again.
  if (m_initCount++) return HX_OK;
  const HX_RESULT r = DoStart();
  if (r != HX_OK) --m_initCount;
  return r;
}

// Hands the manager its links to the engine as lambdas, then brings the engine up in a fixed
// order: manager, device names with their cameras, default source, timer. Runs under Init's lock,
// so a refresh on another thread waits until the start is complete.
HX_RESULT tVideoEngine::DoStart() {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_engine->GetLog(), 3, "tVideoEngine::Open()");
  tCaptureManager::tEngineSide side;
  side.registry = m_engine->GetRegistry();
  side.log = m_engine->GetLog();
  tNotificationControl* notifications = m_engine->GetNotifications();
  side.poster = [notifications](const _HX_tTextNotification& r) {
    notifications->PostWithText(&r);
  };
  side.factory = [this](const tCaptureDeviceDesc& d, uint64_t h, tiCaptureEvents* e) {
    return MakeDevice(d, h, e);
  };
  VoiceVideoEngine* engine = m_engine;
  side.maxCaptureSize = [engine](uint32_t* w, uint32_t* h) { engine->GetMaxCaptureSize(w, h); };
  side.captureChanged = [engine](uint32_t flags) { engine->NotifyCaptureChanged(flags); };
  tVideoSource* relay = m_relay;
  // The manager learns the current default through the relay, so there is no second record of it
  // to keep in step. 0 means that no source feeds the relay.
  side.defaultSource = [relay]() -> uint64_t {
    tVideoSource* source = relay->GetSource();
    return source ? source->GetHandle() : 0;
  };
  side.createPlayVideo = [this, notifications](uint64_t* h, const _HXPlayVideo_tParams* p) {
    return tPlayVideoObject::Create(
        m_engine->GetRegistry(), m_engine->GetClock(), &m_pool, &m_frameCallbacks,
        [notifications](const _HX_tTextNotification& r) { notifications->PostWithText(&r); }, p, h);
  };
  // One entry serves both directions: set chooses between writing and reading the parameters. The
  // static cast has no type check, so the object passed in must be a play-video object.
  side.playVideoParams = [](tRegisteredObject* source, _HXPlayVideo_tParams* p, bool set) {
    auto* play = static_cast<tPlayVideoObject*>(source);
    return set ? play->SetParams(p) : play->GetParams(p);
  };
  m_manager.reset(new tCaptureManager(std::move(side), m_cameras));
  if (m_manager->Open() != 0) {
    m_manager.reset();
    return HX_E_FAIL;
  }
  // Creates the camera objects that the choice of a default below walks through, so it has to come
  // first. Its result tells whether the names changed, which does not matter at the start.
  RefreshDeviceNames();
  // The first camera is the default one from the start; it runs only once
  // something uses the default source.
  EnsureDefaultVideoSource(false);
  m_refreshTimer = notifications->AddTimer(this, kRefreshMs, kRefreshMs);
  return HX_OK;
}

// Takes the timer and the manager out of the engine under the lock and finishes them after
// releasing it. A refresh that is running needs m_lock itself, so waiting for it with the lock
// held would deadlock.
void tVideoEngine::Exit() {
  uint64_t timer = 0;
  std::unique_ptr<tCaptureManager> manager;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // An Exit without a matching Init does nothing. After two Init calls, the first Exit lowers
    // the count to 1 and returns, and the second tears the engine down.
    if (!m_initCount || --m_initCount) return;
    DoStop(&timer, &manager);
  }
  // Outside the lock: the removal waits for a refresh that runs.
  if (timer) m_engine->GetNotifications()->RemoveTimer(timer);
  // Comes after the timer's removal, so no refresh is running when the manager closes. The manager
  // is destroyed when this function returns.
  if (manager) manager->Close();
}

// Takes the pipeline apart from its consuming end: preview and channel renders first, then the
// participant sources those renders were opened on, then the relay's link to the default source,
// and last the registered sources. Exit calls it with the lock held and an empty manager pointer.
void tVideoEngine::DoStop(uint64_t* timer, std::unique_ptr<tCaptureManager>* manager) {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_engine->GetLog(), 3, "tVideoEngine::Close()");
  m_capture.Clear();
  m_channelRenders.clear();
  m_participants.reset();
  if (tVideoSource* source = m_relay->GetSource()) source->RemoveSink(m_relay, 0);
  if (m_manager) m_manager->ClearSources();
  *timer = m_refreshTimer;
  m_refreshTimer = 0;
  // The swap leaves m_manager null, and that is the sign of a stopped engine: methods that need
  // the manager test it and return HX_E_NOT_INITIALIZED or do nothing.
  manager->swap(m_manager);
  // The texts in m_names stay, but lookups stop at the count, so none of them is listed any more.
  m_count = 0;
}

// Compares a fresh device list with the stored table slot by slot, then makes a camera for listed
// names that have none. It removes no cameras; RefreshDevices does that. True means that at least
// one slot changed and no camera creation failed.
bool tVideoEngine::RefreshDeviceNames() {
  if (!m_manager) return false;
  char names[kMaxNames][tCaptureDeviceEnumerator::kNameSize];
  memset(names, 0, sizeof names);
  uint32_t count = 0;
  if (m_manager->UpdateDevices(names, kMaxNames, &count) != 0) return false;
  bool changed = false;
  // Runs to the longer of the old and new lists so that names that dropped off the end are erased.
  // Going from A, B to just B turns slot 0 into B and slot 1 into an empty text, because the local
  // table was zeroed, and m_count then becomes 1.
  for (uint32_t i = 0; i < (count > m_count ? count : m_count) && i < kMaxNames; ++i) {
    if (strcmp(m_names[i], names[i]) == 0) continue;
    strncpy(m_names[i], names[i], tCaptureDeviceEnumerator::kNameSize - 1);
    m_names[i][tCaptureDeviceEnumerator::kNameSize - 1] = 0;
    changed = true;
  }
  m_count = count;
  for (uint32_t i = 0; i < m_count; ++i) {
    tObjectRef ref;
    bool found = false;
    // Matches by name alone and stops at the first hit, so a second device with the same name
    // finds the first one's camera and gets none of its own.
    while (!found && m_engine->GetRegistry()->Next(&ref, kObjectCamera))
      found = ref.As<tCameraObject>()->GetName() == m_names[i];
    if (found) continue;
    uint64_t handle = 0;
    const tCaptureDeviceDesc desc = {0, m_names[i]};
    if (m_manager->CreateCamera(&handle, &desc) != 0) return false;
  }
  return changed;
}

// Posts one notice about a source. Both callers post kSourceRemoved while the handle is still
// registered and kCameraDeleted once the source is deleted, so listeners get the two in that
// order.
void tVideoEngine::PostRemoved(uint32_t kind, uint64_t handle) {
  _HX_tTextNotification record = {};
  record.header.Size = 40;
  record.header.Kind = kind;
  record.handle = handle;
  m_engine->GetNotifications()->PostWithText(&record);
}

// Brings cameras, the default source and channel bindings in line with the current device list,
// and returns true when the list changed. An unchanged list returns early, so the periodic call is
// cheap and posts no event.
bool tVideoEngine::RefreshDevices() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!RefreshDeviceNames()) return false;
  // Read before anything is deleted, because afterwards the relay may no longer tell which camera
  // was the default.
  const uint64_t current = GetDefaultHandle();
  // Cameras whose names left the table, collected first: deleting changes
  // the registry.
  std::vector<std::pair<uint64_t, bool>> gone;
  tObjectRef ref;
  while (m_engine->GetRegistry()->Next(&ref, kObjectCamera)) {
    auto* camera = ref.As<tCameraObject>();
    // A camera without a name cannot be matched against the table, so it is kept and not taken for
    // an unplugged one.
    if (camera->GetName().empty()) continue;
    bool listed = false;
    for (uint32_t i = 0; i < m_count && !listed; ++i) listed = camera->GetName() == m_names[i];
    if (!listed)
      gone.push_back(
          {camera->GetHandle(), camera->GetDevice() && camera->GetDevice()->IsCallbackCapture()});
  }
  bool defaultGone = false;
  for (const auto& [handle, callback] : gone) {
    // The relay leaves the source before that source is closed and deleted, so it is not left
    // attached to a deleted one.
    if (handle == current && m_relay->GetSource()) {
      m_relay->GetSource()->RemoveSink(m_relay, 0);
      defaultGone = true;
    }
    if (!callback) m_manager->CloseVideoSource(handle);  // the device's close on loss
    PostRemoved(kSourceRemoved, handle);
    m_manager->DeleteVideoSource(handle);
    PostRemoved(kCameraDeleted, handle);
  }
  // The new default is chosen before the channels are moved, so they join a relay that already has
  // a source if any camera could be used. With automatic change off, the relay stays empty after
  // the default was lost and channel bindings are left alone.
  if (m_autoChange) {
    if (defaultGone) SelectDefaultVideoSource(true);
    AutoChangeSources();
  }
  // Posted after the deletions and the switch, so a listener that asks for the devices on this
  // event sees the new state.
  m_engine->GetNotifications()->PostCaptureEvent(kDeviceListChanged);
  return true;
}

bool tVideoEngine::IsListed(const std::string& name) {
  for (uint32_t i = 0; i < m_count; ++i)
    if (name == m_names[i]) return true;
  return false;
}

// The stored function walks the channels: given a visitor, it calls that visitor with each
// channel's input sink. Until one is set, AutoChangeSources returns without moving anything.
void tVideoEngine::SetChannelInputs(tChannelInputs inputs) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_channelInputs = std::move(inputs);
}

void tVideoEngine::AutoChangeSources() {
  if (!m_channelInputs) return;
  // Channels bound to a camera that left the list follow the default source.
  std::vector<std::pair<tiVideoSink*, tVideoSource*>> moving;
  // The first pass only collects, and the moves below start when the walk over the channels has
  // finished. That way no binding changes and no camera is deleted during the walk.
  m_channelInputs([&](tiVideoSink* input) {
    tVideoSource* upstream = input ? input->GetSource() : nullptr;
    // Inputs with no source, inputs already on the relay, and inputs whose source has no handle
    // are left as they are.
    if (!upstream || upstream == m_relay || !upstream->GetHandle()) return;
    tObjectRef ref;
    // A camera that is still registered keeps its channel if it is unnamed or listed. A handle
    // that is no longer found falls through and is moved too, which covers cameras that
    // RefreshDevices has just deleted.
    if (m_engine->GetRegistry()->Find(upstream->GetHandle(), &ref, kObjectCamera)) {
      const std::string& name = ref.As<tCameraObject>()->GetName();
      if (name.empty() || IsListed(name)) return;
    }
    // The reference holds the input between the two passes; the second pass releases it after the
    // move.
    input->AddRef();
    moving.push_back({input, upstream});
  });
  for (auto& [input, upstream] : moving) {
    const uint64_t handle = upstream->GetHandle();
    upstream->RemoveSink(input, 0);
    m_relay->AddSink(input, 0, true);
    tObjectRef ref;
    // A camera deleted with the list already posted its notices.
    if (m_engine->GetRegistry()->Find(handle, &ref, kObjectCamera)) {
      PostRemoved(kSourceRemoved, handle);
      m_manager->CloseVideoSource(handle);
      m_manager->DeleteVideoSource(handle);
      PostRemoved(kCameraDeleted, handle);
    }
    input->Release();
  }
}

// Returns 0 when nothing feeds the relay. The relay's upstream is the sole record of the default
// source, so changing the default means moving the relay. Callers hold m_lock.
uint64_t tVideoEngine::GetDefaultHandle() {
  tVideoSource* source = m_relay->GetSource();
  return source ? source->GetHandle() : 0;
}

// Makes a source the default in three steps: move the relay, open the camera's device if asked,
// and reopen the preview. It returns 1 for an unknown handle or a source without output, otherwise
// the failing step's code. restoreOnFailure covers just the first step: when the device fails to
// open, the relay stays on the new source.
uint32_t tVideoEngine::SetDefaultVideoSource(uint64_t handle, bool restoreOnFailure,
                                             bool openDevice) {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_engine->GetLog(), 3, "SetDefaultVideoSourceHandle(%u)", unsigned(handle));
  tObjectRef ref;
  if (!m_engine->GetRegistry()->Find(handle, &ref, kObjectVideoSource)) return 1;
  auto* camera = ref.As<tVideoSourceObject>();
  // A camera's device source, or a play-video source's file source.
  tVideoSource* next = camera->GetOutputSource();
  if (!next) return 1;
  // A play-video source has no capture device to open, so the request is dropped for anything but
  // a camera.
  openDevice &= ref.Get()->GetType() == kObjectCamera;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    tVideoSource* current = m_relay->GetSource();
    // The relay is already in place, so there is nothing to rewire. A default chosen earlier with
    // its device closed, as DoStart does, still gets opened here when the caller asks for it.
    if (current == next) {
      if (openDevice && !camera->IsOpen() && m_manager) return m_manager->SetCaptureDevice(handle);
      return 0;
    }
    if (current) current->RemoveSink(m_relay, 0);
    const int r = next->AddSink(m_relay, 0, false);
    if (r != 0) {
      if (restoreOnFailure && current) current->AddSink(m_relay, 0, true);
      return uint32_t(r);
    }
  }
  // The lock scope above has ended, so opening the device runs without m_lock when called from
  // SetDefaultSource. Callers such as StartCamera hold the recursive lock themselves, and it stays
  // held through the open.
  if (openDevice && m_manager) {
    const uint32_t r = m_manager->SetCaptureDevice(handle);
    if (r) {
      m_engine->GetLog()->Print(
          3, "tVideoEngine::SetDefaultVideoSource CaptureManager::SetCaptureDevice error = %u", r);
      return r;
    }
  }
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // The preview's sink stays bound to the relay and is opened again with the parameters last
    // accepted. A failure here removes the preview but does not turn the change of default into an
    // error.
    if (m_capture.Exists()) {
      const _HXVideo_tRenderParams params = m_captureParams;
      SetCaptureRender(&params);
    }
  }
  return 0;
}

// Tries cameras in registry order and stops at the first that can become the default, passing over
// cameras without a device and callback cameras. When openDevice is set and a device fails to
// open, the next one is tried; if none opens, the relay is left on the last one it could join.
// Nothing is returned, so callers check GetDefaultHandle afterwards.
void tVideoEngine::SelectDefaultVideoSource(bool openDevice) {
  tObjectRef ref;
  while (m_engine->GetRegistry()->Next(&ref, kObjectCamera)) {
    auto* camera = ref.As<tCameraObject>();
    if (!camera->GetDevice() || camera->GetDevice()->IsCallbackCapture()) continue;
    if (SetDefaultVideoSource(camera->GetHandle(), false, openDevice) == 0) return;
  }
}

// Chooses a default if there is none or if the current one is no longer registered. A valid
// default is left untouched, and openDevice then has no effect on it.
void tVideoEngine::EnsureDefaultVideoSource(bool openDevice) {
  tObjectRef ref;
  const uint64_t current = GetDefaultHandle();
  if (!current || !m_engine->GetRegistry()->Find(current, &ref, kObjectVideoSource))
    SelectDefaultVideoSource(openDevice);
}

// Switching on opens a closed source and then starts it. Switching off stops it and then closes it
// if it is a camera; a play-video source is stopped and stays open. It returns 2 without a manager
// and 1 for an unknown handle when switching on, otherwise the manager's result.
int tVideoEngine::SetSourceActive(uint64_t handle, bool on) {
  if (!m_manager) return 2;
  if (on) {
    tObjectRef ref;
    if (!m_engine->GetRegistry()->Find(handle, &ref, kObjectVideoSource)) return 1;
    if (!ref.As<tVideoSourceObject>()->IsOpen()) {
      const uint32_t r = m_manager->OpenCamera(handle);
      if (r) return int(r);
    }
    return int(m_manager->StartVideoSource(handle));
  }
  m_manager->StopVideoSource(handle);
  tObjectRef ref;
  if (m_engine->GetRegistry()->Find(handle, &ref, kObjectCamera))
    return int(m_manager->CloseVideoSource(handle));
  return 0;
}

// Moves capture from the current default to another source. The old one is stopped and closed
// before the new device is opened, so the two do not run together. If closing the old one fails,
// the method returns that code and the old source remains the default.
HX_RESULT tVideoEngine::StartCamera(uint64_t handle) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!m_manager) return HX_E_NOT_INITIALIZED;
  const uint64_t current = GetDefaultHandle();
  if (current == handle && current) return HX_OK;
  if (current) {
    tObjectRef ref;
    if (!m_engine->GetRegistry()->Find(current, &ref, kObjectVideoSource)) return HX_E_FAIL;
    auto* camera = ref.As<tVideoSourceObject>();
    if (camera->IsRunning()) m_manager->StopVideoSource(current);
    if (camera->IsOpen()) {
      const uint32_t r = m_manager->CloseVideoSource(current);
      if (r) return HX_RESULT(r);
    }
  }
  const uint32_t r = SetDefaultVideoSource(handle, false, true);
  if (r) return HX_RESULT(r);
  return HX_RESULT(m_manager->StartVideoSource(handle));
}

HX_RESULT tVideoEngine::GetDeviceCount(uint32_t* count) {
  if (!count) return HX_E_BAD_ARGUMENT;
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  *count = m_count;
  return HX_OK;
}

HX_RESULT tVideoEngine::EnumCaptureDevices(uint32_t index, char* text, uint32_t length,
                                           uint32_t* copied) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (index >= m_count) return HX_E_FAIL;
  return CopyName(m_names[index], text, length, copied);
}

HX_RESULT tVideoEngine::GetCaptureDevice(char* text, uint32_t length, uint32_t* copied) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  const uint64_t current = GetDefaultHandle();
  if (!current) return HX_E_NOT_INITIALIZED;
  tObjectRef ref;
  if (!m_engine->GetRegistry()->Find(current, &ref, kObjectVideoSource)) return HX_E_FAIL;
  return CopyName(ref.As<tVideoSourceObject>()->GetName(), text, length, copied);
}

// Chooses the default camera by name; a null or empty name takes the first registered camera.
// Without a match the result is HX_E_BAD_ARGUMENT for a given name and HX_E_FAIL for a missing
// one, which then means there are no cameras. If the relay cannot join the new source, the old
// default is put back.
HX_RESULT tVideoEngine::SetCaptureDevice(const char* name) {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_engine->GetLog(), 3, "tVideoEngine::SetCaptureDevice(%s)", name ? name : "");
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  tObjectRef ref;
  uint64_t handle = 0;
  while (!handle && m_engine->GetRegistry()->Next(&ref, kObjectCamera))
    if (!name || !*name || ref.As<tCameraObject>()->GetName() == name)
      handle = ref.Get()->GetHandle();
  if (!handle) return (!name || !*name) ? HX_E_FAIL : HX_E_BAD_ARGUMENT;
  return HX_RESULT(SetDefaultVideoSource(handle, true, true));
}

HX_RESULT tVideoEngine::GetCaptureState(uint8_t* on) {
  if (!on) return HX_E_BAD_ARGUMENT;
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  const uint64_t current = GetDefaultHandle();
  if (!current) return HX_E_NOT_INITIALIZED;
  tObjectRef ref;
  if (!m_engine->GetRegistry()->Find(current, &ref, kObjectVideoSource)) return HX_E_FAIL;
  *on = ref.As<tVideoSourceObject>()->IsRunning() ? 1 : 0;
  return HX_OK;
}

// For calls that make sense for a camera alone. No default gives HX_E_NOT_INITIALIZED, while a
// default that is a play-video source gives HX_E_FAIL because the lookup asks for a camera.
HX_RESULT tVideoEngine::DefaultCamera(tObjectRef* ref) {
  const uint64_t current = GetDefaultHandle();
  if (!current) return HX_E_NOT_INITIALIZED;
  return m_engine->GetRegistry()->Find(current, ref, kObjectCamera) ? HX_OK : HX_E_FAIL;
}

HX_RESULT tVideoEngine::GetFrameFormatCount(uint32_t* count) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  tObjectRef ref;
  const HX_RESULT r = DefaultCamera(&ref);
  return r != HX_OK ? r : HX_RESULT(ref.As<tCameraObject>()->GetFrameFormatCount(count));
}

HX_RESULT tVideoEngine::EnumFrameFormat(uint32_t index, int32_t* format) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  // Enumerating picks a default and opens its device if there is none yet, whereas
  // GetFrameFormatCount reports HX_E_NOT_INITIALIZED in that state. The size and rate enumerations
  // below differ from their counts in the same way.
  EnsureDefaultVideoSource(true);
  tObjectRef ref;
  HX_RESULT r = DefaultCamera(&ref);
  if (r != HX_OK) return r;
  tPictureFormat f;
  r = HX_RESULT(ref.As<tCameraObject>()->GetFrameFormat(index, &f));
  if (r == HX_OK) *format = f.format;
  return r;
}

HX_RESULT tVideoEngine::GetFrameSizeCount(uint32_t* count) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  tObjectRef ref;
  const HX_RESULT r = ChooseSource(0, &ref);
  return r != HX_OK ? r : HX_RESULT(ref.As<tVideoSourceObject>()->GetFrameSizeCount(count));
}

HX_RESULT tVideoEngine::EnumFrameSize(uint32_t index, _HX_tSize* size) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  EnsureDefaultVideoSource(true);
  tObjectRef ref;
  const HX_RESULT r = ChooseSource(0, &ref);
  return r != HX_OK ? r
                    : HX_RESULT(ref.As<tVideoSourceObject>()->GetFrameSize(index, &size->width,
                                                                           &size->height));
}

// Takes handle 0 as the current default and accepts any kind of video source, so play-video
// sources pass here. ChooseCamera treats 0 the same way but refuses anything that is not a camera.
HX_RESULT tVideoEngine::ChooseSource(uint64_t handle, tObjectRef* ref) {
  if (!handle) handle = GetDefaultHandle();
  if (!handle) return HX_E_NOT_INITIALIZED;
  return m_engine->GetRegistry()->Find(handle, ref, kObjectVideoSource) ? HX_OK : HX_E_FAIL;
}

HX_RESULT tVideoEngine::GetFrameRateCount(const _HX_tSize* size, uint32_t* count) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  tObjectRef ref;
  const HX_RESULT r = DefaultCamera(&ref);
  return r != HX_OK ? r
                    : HX_RESULT(ref.As<tCameraObject>()->GetFrameRateCount(size->width,
                                                                           size->height, count));
}

HX_RESULT tVideoEngine::EnumFrameRate(const _HX_tSize* size, uint32_t index, float* rate) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  EnsureDefaultVideoSource(true);
  tObjectRef ref;
  const HX_RESULT r = DefaultCamera(&ref);
  return r != HX_OK ? r
                    : HX_RESULT(ref.As<tCameraObject>()->GetFrameRate(size->width, size->height,
                                                                      index, rate));
}

// Reads the format straight from the capture device, with 0 standing for the default source. A
// play-video source has no such format and gives HX_E_NOT_SUPPORTED, so GetCaptureFrameSize
// handles files before it calls this.
HX_RESULT tVideoEngine::ReadCaptureFormat(uint64_t handle, tCaptureParams* params) {
  if (!handle) handle = GetDefaultHandle();
  if (!handle) return HX_E_NOT_INITIALIZED;
  tObjectRef ref;
  if (!m_engine->GetRegistry()->Find(handle, &ref, kObjectVideoSource)) return HX_E_FAIL;
  if (ref.Get()->GetType() == kObjectPlayVideo) return HX_E_NOT_SUPPORTED;
  tiCapture* device = ref.As<tVideoSourceObject>()->GetDevice();
  if (!device) return HX_E_FAIL;
  *params = {};
  // The flag tells the device which part of the record is wanted; GetCaptureFrameRate asks for the
  // measured rate through the same field.
  params->flags = kCaptureParamFormat;
  return HX_RESULT(device->GetParams(params));
}

HX_RESULT tVideoEngine::GetCaptureFrameSize(_HX_tSize* size, uint64_t handle) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  tObjectRef ref;
  const HX_RESULT found = ChooseSource(handle, &ref);
  if (found != HX_OK) return found;
  // A file's size comes from the file.
  if (ref.Get()->GetType() == kObjectPlayVideo)
    return HX_RESULT(ref.As<tVideoSourceObject>()->GetFrameSize(0, &size->width, &size->height));
  tCaptureParams p;
  const HX_RESULT r = ReadCaptureFormat(handle, &p);
  if (r != HX_OK) return r;
  size->width = p.format.width;
  size->height = p.format.height;
  return HX_OK;
}
HX_RESULT tVideoEngine::SetCaptureFrameSize(const _HX_tSize* size, uint64_t handle) {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_engine->GetLog(), 3, "tVideoEngine::SetCaptureFormat(%u x %u; %p; %p)", size ? size->width : 0, size ? size->height : 0, reinterpret_cast<void*>(handle), nullptr);
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!m_manager) return HX_E_NOT_INITIALIZED;
  tObjectRef ref;
  if (handle) {
    if (!m_engine->GetRegistry()->Find(handle, &ref, kObjectCamera)) return HX_E_FAIL;
  } else {
    const uint64_t current = GetDefaultHandle();
    if (!current) return HX_E_NOT_INITIALIZED;
    if (!m_engine->GetRegistry()->Find(current, &ref, kObjectCamera)) return HX_E_FAIL;
    // The manager needs a real handle, so 0 is replaced by the default camera's handle before the
    // call.
    handle = current;
  }
  return HX_RESULT(m_manager->SetCaptureFrameSize(handle, size));
}

HX_RESULT tVideoEngine::SetDefaultSource(uint64_t handle) {
  return HX_RESULT(SetDefaultVideoSource(handle, true, true));
}

HX_RESULT tVideoEngine::GetDefaultSource(uint64_t* handle) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  // Asking for the default may choose one but leaves its device closed, so this query does not
  // switch a camera on.
  EnsureDefaultVideoSource(false);
  *handle = GetDefaultHandle();
  return *handle ? HX_OK : HX_E_FAIL;
}

HX_RESULT tVideoEngine::GetCaptureFrameRate(float* rate) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  tObjectRef ref;
  const HX_RESULT r = ChooseSource(0, &ref);
  if (r != HX_OK) return r;
  // A file plays at its own rate.
  if (ref.Get()->GetType() == kObjectPlayVideo)
    return HX_RESULT(ref.As<tVideoSourceObject>()->GetFrameRate(rate));
  // The measured rate comes back as a fraction: 29970 over 1000 gives 29.97. A denominator of 0 is
  // taken as 1, so the division below cannot divide by zero.
  tCaptureParams p = {};
  p.flags = kCaptureParamMeasuredRate;
  const uint32_t got = m_manager->GetCameraParams(ref.Get()->GetHandle(), &p);
  if (got) return HX_RESULT(got);
  *rate = float(p.rateNumerator) / float(p.rateDenominator ? p.rateDenominator : 1);
  return HX_OK;
}

HX_RESULT tVideoEngine::SetCaptureFrameRate(float rate) {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_engine->GetLog(), 3, "tVideoEngine::SetCaptureFrameRate(%f)", double(rate));
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  tObjectRef ref;
  const HX_RESULT r = DefaultCamera(&ref);
  if (r != HX_OK) return r;
  tCaptureParams p = {};
  p.flags = kCaptureParamRate;
  // The rate is passed on in thousandths and cut, not rounded: 12.5 becomes 12500 over 1000, and
  // 7.0625 becomes 7062 over 1000.
  p.rateNumerator = uint32_t(rate * 1000);
  p.rateDenominator = 1000;
  return HX_RESULT(m_manager->SetCameraParams(ref.Get()->GetHandle(), &p));
}

// Adds, updates or removes a camera whose pictures come from the application. A callback creates
// the camera if no callback camera has that name, or replaces the callback of the existing one; a
// null callback deletes it. Removing an unknown name still refreshes the list and returns HX_OK.
HX_RESULT tVideoEngine::SetCaptureDeviceInputCallback(const char* name,
                                                      void (*callback)(void*, _HX_tImage*),
                                                      void* context) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!m_manager || !name) return HX_E_NOT_INITIALIZED;
  tObjectRef ref;
  tCameraObject* camera = nullptr;
  // Callback cameras alone are considered, so a physical device with the same name is not touched.
  // The loop stops on a match with ref still on that camera, which keeps the camera pointer valid
  // below.
  while (!camera && m_engine->GetRegistry()->Next(&ref, kObjectCamera)) {
    auto* c = ref.As<tCameraObject>();
    if (c->GetDevice() && c->GetDevice()->IsCallbackCapture() && c->GetName() == name) camera = c;
  }
  if (!callback) {
    // The default source going away is left by the engine's own source
    // first, and the next camera is chosen as an unplug would.
    const bool wasDefault = camera && camera->GetHandle() == GetDefaultHandle();
    if (wasDefault) m_relay->GetSource()->RemoveSink(m_relay, 0);
    if (camera) m_manager->DeleteVideoSource(camera->GetHandle());
    RefreshDevices();
    // The relay has already left the deleted camera, so RefreshDevices does not see a lost default
    // and would not choose another. The choice is made here for that reason.
    if (wasDefault && m_autoChange) SelectDefaultVideoSource(true);
    return HX_OK;
  }
  if (!camera) {
    uint64_t handle = 0;
    // The flag makes MakeDevice build a tCaptureCallbackImpl, which the cast further down depends
    // on.
    const tCaptureDeviceDesc desc = {kCaptureDescCallback, name};
    const uint32_t r = m_manager->CreateCamera(&handle, &desc);
    if (r) return HX_RESULT(r);
    if (!m_engine->GetRegistry()->Find(handle, &ref, kObjectCamera)) return HX_E_FAIL;
    camera = ref.As<tCameraObject>();
  }
  auto* device = static_cast<tCaptureCallbackImpl*>(camera->GetDevice());
  const uint32_t r = device->SetInputCallback(context, callback);
  if (r) return HX_RESULT(r);
  // Runs after the callback is in place, so a list change it announces concerns a camera that can
  // already deliver.
  RefreshDevices();
  return HX_OK;
}

HX_RESULT tVideoEngine::ChooseCamera(uint64_t handle, tObjectRef* ref) {
  if (!handle) {
    handle = GetDefaultHandle();
    if (!handle) return HX_E_NOT_INITIALIZED;
  }
  return m_engine->GetRegistry()->Find(handle, ref, kObjectCamera) ? HX_OK : HX_E_FAIL;
}

HX_RESULT tVideoEngine::GetCaptureFrameFormat(uint32_t* format, uint64_t handle) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  tCaptureParams p;
  const HX_RESULT r = ReadCaptureFormat(handle, &p);
  if (r != HX_OK) return r;
  // A device format without a public counterpart gives HX_E_NOT_INITIALIZED, the same code as
  // having no default source.
  return ColorFormats_ToHXImageFormat(p.format.format, format) ? HX_OK : HX_E_NOT_INITIALIZED;
}
HX_RESULT tVideoEngine::SetCaptureMediaFormat(uint32_t format, uint64_t handle) {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_engine->GetLog(), 3, "tVideoEngine::SetCaptureMediaFormat(%u ; %p; %p)", format, reinterpret_cast<void*>(handle), nullptr);
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!m_manager) return HX_E_NOT_INITIALIZED;
  tObjectRef ref;
  const HX_RESULT found = ChooseCamera(handle, &ref);
  if (found != HX_OK) return found;
  uint32_t code = 0;
  if (!ColorFormats_FromHXImageFormat(&format, &code)) return HX_E_FAIL;
  return HX_RESULT(m_manager->SetCaptureFrameFormat(ref.Get()->GetHandle(), int32_t(code)));
}

// Stores the numbers on each call but notifies the cameras' sources only when the name differs
// from the stored one. A null name is refused before anything is written.
HX_RESULT tVideoEngine::SetImagePreprocessParam(const _HXVideo_tImagePreprocessParams* params) {
  if (!params->name) return HX_E_BAD_ARGUMENT;
  m_preprocess.enable = params->enable;
  memcpy(m_preprocess.values, params->values, sizeof m_preprocess.values);
  m_preprocess.fifth = params->fifth;
  m_preprocess.sixth = params->sixth;
  if (strcmp(params->name, m_preprocessName) == 0) return HX_OK;
  // The buffer is cleared and filled up to its last byte, so a long name is cut and stays
  // terminated. A name that was cut does not compare equal to its full text, so passing it again
  // notifies the sources again.
  memset(m_preprocessName, 0, sizeof m_preprocessName);
  strncpy(m_preprocessName, params->name, sizeof m_preprocessName - 1);
  tObjectRef ref;
  while (m_engine->GetRegistry()->Next(&ref, kObjectCamera))
    if (tiCapture* device = ref.As<tCameraObject>()->GetDevice())
      device->GetVideoSource()->OnPreprocessChanged();
  return HX_OK;
}

HX_RESULT tVideoEngine::GetImagePreprocessParam(_HXVideo_tImagePreprocessParams* params) {
  *params = m_preprocess;
  return HX_OK;
}

HX_RESULT tVideoEngine::IsPTZSupported() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  tObjectRef ref;
  const HX_RESULT r = DefaultCamera(&ref);
  return r != HX_OK ? r : HX_RESULT(ref.As<tCameraObject>()->IsPTZSupported());
}

HX_RESULT tVideoEngine::UpdatePTZ(int32_t pan, int32_t tilt, int32_t zoom) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  tObjectRef ref;
  const HX_RESULT r = DefaultCamera(&ref);
  return r != HX_OK ? r : HX_RESULT(ref.As<tCameraObject>()->UpdatePTZ(pan, tilt, zoom));
}

// The sinks borrow these pointers, m_pool among them, so they must be closed before the engine is
// destroyed. DoStop does this for the preview and the channel renders.
tRenderSinkEnv tVideoEngine::SinkEnv() { return {m_engine->GetLog(), m_engine->GetClock(), &m_pool}; }

HX_RESULT tVideoEngine::GetCaptureRender(_HXVideo_tPreviewRender* render) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  // Reading the preview settings can choose a default source and open its device when there is
  // none. With a default but no preview, the caller gets an all-zero record and HX_OK.
  EnsureDefaultVideoSource(true);
  if (!GetDefaultHandle()) return HX_E_NOT_INITIALIZED;
  m_capture.Get(render);
  return HX_OK;
}

HX_RESULT tVideoEngine::SetCaptureRender(const _HXVideo_tPreviewRender* render) {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_engine->GetLog(), 3, "tVideoEngine::SetCaptureRender(0x%p)", static_cast<const void*>(render));
  if (render) Log_PrintfTagged(&scope, 3, "Type= %u", render->kind);
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  // Removing a preview that does not exist succeeds even when there is no default source.
  if (!render && !m_capture.Exists()) return HX_OK;
  if (!GetDefaultHandle()) return HX_E_NOT_INITIALIZED;
  // The sink binds to the engine's own source, so it follows the default.
  const int r = m_capture.Set(SinkEnv(), m_relay, render);
  // Kept so that SetDefaultVideoSource can reopen the preview after a switch. A failed call leaves
  // the old record in place, but it goes unused because the sink is then gone.
  if (render && !r) m_captureParams = *render;
  return HX_RESULT(r);
}

bool tVideoEngine::IsVideoChannel(uint64_t handle) {
  tEngineChannelPort* channel = m_engine->FindChannel(handle);
  return channel && (channel->GetKind() & tEngineChannelPort::kVideo);
}

// One handle parameter covers two cases: a registered source keeps its own render, and a video
// channel's render lives in m_channelRenders. The registry is asked first, and a handle that is
// neither gives HX_E_FAIL. A null render removes the existing one.
HX_RESULT tVideoEngine::SetVideoRender(const _HXVideo_tRenderParams* render, uint64_t handle) {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_engine->GetLog(), 3, "tVideoEngine::SetVideoRender(%p, %u)", static_cast<const void*>(render), unsigned(handle));
  if (!handle) return HX_E_BAD_ARGUMENT;
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  tObjectRef ref;
  if (m_engine->GetRegistry()->Find(handle, &ref, kObjectVideoSource))
    return HX_RESULT(ref.As<tVideoSourceObject>()->SetRender(SinkEnv(), render));
  if (!IsVideoChannel(handle)) return HX_E_FAIL;
  // Renders of channels deleted since.
  for (auto it = m_channelRenders.begin(); it != m_channelRenders.end();)
    it = IsVideoChannel(it->first) ? std::next(it) : m_channelRenders.erase(it);
  if (!render) {
    // Erasing the entry is enough, because the tSourceRender destructor closes and releases the
    // sink. The sweep over deleted channels above relies on the same thing.
    m_channelRenders.erase(handle);
    return HX_OK;
  }
  // Made on first use and kept until DoStop. Without an installed maker it stays null, and the
  // call ends in HX_E_FAIL below.
  if (!m_participants) m_participants.reset(RenderSink_MakeParticipantSources(m_engine, &m_pool));
  void* channel = reinterpret_cast<void*>(uintptr_t(handle));
  tVideoSource* source = m_participants ? m_participants->Get(channel, 0) : nullptr;
  if (!source) return HX_E_FAIL;
  // Indexing creates the entry for a channel that has none yet. On failure the entry is erased,
  // including one that was rendering before, so GetVideoRender then reports zeros.
  const int r = m_channelRenders[handle].Set(SinkEnv(), source, render, channel);
  if (r) m_channelRenders.erase(handle);
  return HX_RESULT(r);
}

HX_RESULT tVideoEngine::GetVideoRender(_HXVideo_tRenderParams* render, uint64_t handle) {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_engine->GetLog(), 3, "tVideoEngine::SetVideoRender(%p, %u)", static_cast<const void*>(render), unsigned(handle));
  if (!handle || !render) return HX_E_BAD_ARGUMENT;
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  tObjectRef ref;
  if (m_engine->GetRegistry()->Find(handle, &ref, kObjectVideoSource))
    return HX_RESULT(ref.As<tVideoSourceObject>()->GetRenderParams(render));
  if (!IsVideoChannel(handle)) return HX_E_FAIL;
  // Uses find so that a query does not add an entry. A video channel without a render is not an
  // error: it yields an all-zero record and HX_OK.
  const auto found = m_channelRenders.find(handle);
  if (found == m_channelRenders.end())
    memset(render, 0, sizeof *render);
  else
    found->second.Get(render);
  return HX_OK;
}

// Fetches the default camera's property dialog and leaves showing it to the caller. The lock ends
// on return, so the reference placed in keep must be held for as long as the dialog is in use.
tiCapturePropertyDialog* tVideoEngine::ShowCameraConfigDlg(tObjectRef* keep) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  const uint64_t current = GetDefaultHandle();
  if (!current || !m_manager || !m_engine->GetRegistry()->Find(current, keep, kObjectCamera))
    return nullptr;
  tiCapturePropertyDialog* dialog = nullptr;
  return m_manager->GetPropertyDialogCallback(current, &dialog) == 0 ? dialog : nullptr;
}

HX_RESULT tVideoEngine::SetVideoSourceAutoChange(bool on) {
  LogCallScope scope;
  LogCallScope_Begin(&scope, m_engine->GetLog(), 3, "tVideoEngine::SetVideoSourceAutoChange(%s)", on ? "Enable" : "Disable");
  // Moves nothing by itself; the setting is read the next time the device list changes or a
  // callback camera is removed.
  m_autoChange = on;
  return HX_OK;
}

HX_RESULT tVideoEngine::IsSourceRunning(uint64_t handle, uint8_t* running) {
  *running = 0;
  tObjectRef ref;
  // An unknown handle returns an error with *running already cleared, so a caller that ignores the
  // result reads "not running".
  if (!m_engine->GetRegistry()->Find(handle, &ref, kObjectVideoSource)) return HX_E_BAD_ARGUMENT;
  *running = ref.As<tVideoSourceObject>()->IsRunning() ? 1 : 0;
  return HX_OK;
}

// StopCamera and StopVideo end in the same manager call, as do DeleteCamera and DeleteVideo. The
// kind of the handle is not checked at this level.
HX_RESULT tVideoEngine::StopCamera(uint64_t handle) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_manager ? HX_RESULT(m_manager->StopVideoSource(handle)) : HX_E_NOT_INITIALIZED;
}

HX_RESULT tVideoEngine::DeleteCamera(uint64_t handle) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_manager ? HX_RESULT(m_manager->DeleteVideoSource(handle)) : HX_E_NOT_INITIALIZED;
}

HX_RESULT tVideoEngine::CreatePlayVideo(uint64_t* handle, const _HXPlayVideo_tParams* params) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  // The object is built by the createPlayVideo lambda from DoStart, which supplies the pool, clock
  // and hook list.
  return m_manager ? HX_RESULT(m_manager->CreatePlayVideo(handle, params)) : HX_E_NOT_INITIALIZED;
}

HX_RESULT tVideoEngine::PlayVideo(uint64_t handle) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_manager ? HX_RESULT(m_manager->StartVideoSource(handle)) : HX_E_NOT_INITIALIZED;
}

HX_RESULT tVideoEngine::StopVideo(uint64_t handle) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_manager ? HX_RESULT(m_manager->StopVideoSource(handle)) : HX_E_NOT_INITIALIZED;
}

HX_RESULT tVideoEngine::DeleteVideo(uint64_t handle) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_manager ? HX_RESULT(m_manager->DeleteVideoSource(handle)) : HX_E_NOT_INITIALIZED;
}

HX_RESULT tVideoEngine::PauseVideo(uint64_t handle) {
  tObjectRef ref;
  // Asking the registry for kObjectPlayVideo is what makes the cast below valid; a camera's handle
  // gives HX_E_BAD_ARGUMENT.
  if (!m_engine->GetRegistry()->Find(handle, &ref, kObjectPlayVideo)) return HX_E_BAD_ARGUMENT;
  return HX_RESULT(ref.As<tPlayVideoObject>()->Pause());
}

HX_RESULT tVideoEngine::IsVideoPlaying(uint64_t handle, uint8_t* playing) {
  *playing = 0;
  tObjectRef ref;
  if (!m_engine->GetRegistry()->Find(handle, &ref, kObjectPlayVideo)) return HX_E_BAD_ARGUMENT;
  *playing = ref.As<tPlayVideoObject>()->IsRunning() ? 1 : 0;
  return HX_OK;
}

HX_RESULT tVideoEngine::GetPlayVideoParams(uint64_t handle, _HXPlayVideo_tParams* params) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_manager ? HX_RESULT(m_manager->GetPlayVideoParams(handle, params)) : HX_E_NOT_INITIALIZED;
}

HX_RESULT tVideoEngine::SetPlayVideoParams(uint64_t handle, const _HXPlayVideo_tParams* params) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_manager ? HX_RESULT(m_manager->SetPlayVideoParams(handle, params)) : HX_E_NOT_INITIALIZED;
}

// The capture callback record is the hook's parameter record.
static_assert(sizeof(_HX_tVideoDataHookParams) == 8 + 8 + 8 + 8 + sizeof(_HX_tImage),
              "hook record layout");

// The cast to the frame callback type depends on the two records having the same layout, which the
// assertion above guards by size. Hooks are kept in the engine's own list, so they can be added
// before Init and stay through Exit. Removal takes the same pair of hook and user.
HX_RESULT tVideoEngine::AddCaptureHook(HX_VideoDataHook hook, void* user) {
  return m_frameCallbacks.AddCallback(reinterpret_cast<tFrameSource::tCallback>(hook), user)
             ? HX_OK
             : HX_E_BAD_ARGUMENT;
}

HX_RESULT tVideoEngine::RemoveCaptureHook(HX_VideoDataHook hook, void* user) {
  return m_frameCallbacks.RemoveCallback(reinterpret_cast<tFrameSource::tCallback>(hook), user)
             ? HX_OK
             : HX_E_BAD_ARGUMENT;
}

namespace {

tiVideoEnginePort* MakeVideoEngine(VoiceVideoEngine* engine) { return new tVideoEngine(engine); }

// Linked whole into the engine library: every engine gets its video member.
const bool g_registered = (tVideoEngine::Register(), true);

}  // namespace

// Runs during static initialisation through g_registered, so the three setters must work before
// the dynamic initialisers of other files have run.
void tVideoEngine::Register() {
  VideoEngine_SetFactory(MakeVideoEngine);
  ChannelVideo_SetStageFactory(&tVideoEncoderControl::Make);
  ChannelVideo_SetReceiverFactory(&tParticipantDecoders::Make);
}
