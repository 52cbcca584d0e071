#include "engine/media/video/engine/video_engine.h"

#include <string.h>

#include "engine/media/audio/thread/call_scope.h"
#include "engine/media/core/voice_video_engine.h"

tVideoEngine::tVideoEngine(VoiceVideoEngine* engine, tiCameraSystem* cameras)
    : m_engine(engine), m_cameras(cameras) {
  memset(m_names, 0, sizeof m_names);
}

tVideoEngine::~tVideoEngine() {
  while (m_initCount) Exit();
}

HX_RESULT tVideoEngine::Init() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (m_initCount++) return HX_OK;
  tAudioCallScope scope(m_engine->GetLog(), 3, "tVideoEngine::Open");
  if (m_requests.Open() != 0) {
    --m_initCount;
    return HX_E_FAIL;
  }
  m_enumerator.reset(new tCaptureDeviceEnumerator(m_engine->GetLog(), m_cameras));
  RefreshDevices();
  m_refreshTimer = m_engine->GetNotifications()->AddTimer(this, kRefreshMs, kRefreshMs);
  return HX_OK;
}

void tVideoEngine::Exit() {
  uint64_t timer = 0;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_initCount || --m_initCount) return;
    timer = m_refreshTimer;
    m_refreshTimer = 0;
  }
  // Outside the lock: the removal waits for a refresh that runs.
  if (timer) m_engine->GetNotifications()->RemoveTimer(timer);
  m_requests.Close();
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_enumerator.reset();
  m_count = 0;
}

uint32_t tVideoEngine::RefreshDevices() {
  // The list is read on the camera thread without the engine's lock, which
  // is taken only to store it.
  char names[kMaxNames][tCaptureDeviceEnumerator::kNameSize];
  uint32_t count = 0;
  const uint32_t r = m_requests.Run([&] {
    return m_enumerator ? m_enumerator->UpdateDevices(names, kMaxNames, &count) : 1u;
  });
  if (r != 0) return r;
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_count = count;
  memcpy(m_names, names, sizeof names);
  return 0;
}

HX_RESULT tVideoEngine::GetDeviceCount(uint32_t* count) {
  if (!count) return HX_E_BAD_ARGUMENT;
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  *count = m_count;
  return HX_OK;
}

HX_RESULT tVideoEngine::EnumCaptureDevices(uint32_t index, char* text, uint32_t length, uint32_t* copied) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (index >= m_count) return HX_E_FAIL;
  if (!text) return HX_OK;
  uint32_t n = 0;
  if (length) {
    n = uint32_t(strnlen(m_names[index], tCaptureDeviceEnumerator::kNameSize - 1));
    if (n > length - 1) n = length - 1;
    memcpy(text, m_names[index], n);
    text[n] = 0;
  }
  if (copied) *copied = n;
  return HX_OK;
}

namespace {

tiVideoEnginePort* MakeVideoEngine(VoiceVideoEngine* engine) { return new tVideoEngine(engine); }

// Linked whole into the engine library: every engine gets its video member.
const bool g_registered = (tVideoEngine::Register(), true);

}  // namespace

void tVideoEngine::Register() { VideoEngine_SetFactory(MakeVideoEngine); }
