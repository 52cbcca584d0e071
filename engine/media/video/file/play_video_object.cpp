/*
 * Opens a video file as a registered source and guards its tFileFrameSource with m_lock, so that
 * control calls, queries and closing may come from different threads. Create registers the object
 * first, then builds the source with the handle it got and opens it; Start, Stop and Pause drive
 * that source and post the outcome. The renderer has its own m_renderLock, taken before m_lock
 * where both are held. OnClose takes the source away for good.
 */
#include "engine/media/video/file/play_video_object.h"

#include <string.h>

tPlayVideoObject::tPlayVideoObject(tPoster poster)
    : tVideoSourceObject(kObjectPlayVideo), m_post(std::move(poster)) {}

// The source goes in the destructor body because member destruction would take m_name away before
// m_source, and Open was given a pointer into m_name. After an earlier OnClose nothing is left to
// do here.
tPlayVideoObject::~tPlayVideoObject() { OnClose(); }

uint32_t tPlayVideoObject::Create(tObjectRegistry* registry, tElapsedTimer* clock, tPictureQueue* pool,
                                  tFrameSource* callbacks, tPoster poster, const _HXPlayVideo_tParams* params,
                                  uint64_t* handle) {
  auto* object = new tPlayVideoObject(std::move(poster));
  tObjectRef ref;
  ref.Reset(object);
  *handle = registry->Add(object);
  if (!*handle) return 1;
  tPoster events = object->m_post;
  object->m_source = std::make_unique<tFileFrameSource>(clock, pool, events, *handle, callbacks);
  if (params->flags & kPlayVideoRepeat) {
    object->m_repeat = params->repeat;
    object->m_source->SetRepeat(params->repeat != 0);
  }
  if (params->flags & kPlayVideoLoop) object->m_loop = params->loop;
  if ((params->flags & kPlayVideoFileName) && params->fileName) object->m_name = params->fileName;
  // Points into m_name, not into the caller's params, so the path stays valid as long as the
  // object does; a missing or null name gives null.
  const char* path = (params->flags & kPlayVideoFileName) && params->fileName ? object->m_name.c_str() : nullptr;
  const uint32_t r = object->m_source->Open(path, params);
  if (r) {
    // Posted before the object is closed; the caller then gets handle 0 and the code from Open.
    object->PostNotification(6010);
    tRegisteredObject::Close(object);
    *handle = 0;
    return r;
  }
  object->PostNotification(6001);
  return 0;
}

void tPlayVideoObject::PostNotification(uint32_t kind) { PostNotificationWithText(m_post, kind, m_name); }

uint32_t tPlayVideoObject::Start() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!m_source) return 1;
  // On a running source Start works as resume and posts 6015, even when it was not paused.
  if (m_source->IsRunning()) {
    m_source->SetPaused(false);
    PostNotification(6015);
    return 0;
  }
  // Pause can set the flag while nothing runs, so it is cleared before the thread starts.
  m_source->SetPaused(false);
  const uint32_t r = m_source->Start();
  PostNotification(r == 0 ? 6003 : 6004);
  return r;
}

uint32_t tPlayVideoObject::Stop() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!m_source || !m_source->IsRunning()) return 1;
  const uint32_t r = m_source->Stop();
  if (r == 0) PostNotification(6005);
  return r;
}

// Closes the file but keeps the source object; OnClose is what gives that up.
uint32_t tPlayVideoObject::Close() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_source ? m_source->Close() : 1;
}

uint32_t tPlayVideoObject::Pause() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!m_source) return 1;
  m_source->SetPaused(true);
  PostNotification(6014);
  return 0;
}

bool tPlayVideoObject::IsRunning() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_source && m_source->IsRunning();
}

bool tPlayVideoObject::IsOpen() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_source && m_source->IsReady();
}

uint32_t tPlayVideoObject::GetFrameSizeCount(uint32_t* count) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!m_source) return 1;
  *count = 1;
  return 0;
}

uint32_t tPlayVideoObject::GetFrameSize(uint32_t index, uint32_t* width, uint32_t* height) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!m_source || index != 0) return 1;
  return m_source->GetFrameSize(width, height);
}

uint32_t tPlayVideoObject::GetFrameRate(float* rate) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_source ? m_source->GetFrameRate(rate) : 1;
}

tVideoSource* tPlayVideoObject::GetOutputSource() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_source ? m_source->GetVideoSource() : nullptr;
}

uint32_t tPlayVideoObject::SetRender(const tRenderSinkEnv& env, const _HXVideo_tRenderParams* params) {
  std::lock_guard<std::mutex> render(m_renderLock);
  if (!params) {
    m_render.Clear();
    return 0;
  }
  tVideoSource* source = nullptr;
  {
    // Held just long enough to fetch the pointer, so other calls do not wait while the renderer is
    // set up.
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_source) return 1;
    source = m_source->GetVideoSource();
  }
  return uint32_t(m_render.Set(env, source, params));
}

uint32_t tPlayVideoObject::GetRenderParams(_HXVideo_tRenderParams* out) {
  if (!out) return 3;
  std::lock_guard<std::mutex> render(m_renderLock);
  m_render.Get(out);
  return 0;
}

uint32_t tPlayVideoObject::GetParams(_HXPlayVideo_tParams* params) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  uint32_t answered = 0;
  // The pointer leads into m_name and must not be used after the object is gone.
  if (params->flags & kPlayVideoFileName) params->fileName = m_name.c_str(), answered |= kPlayVideoFileName;
  if (params->flags & kPlayVideoRepeat) params->repeat = m_repeat, answered |= kPlayVideoRepeat;
  if (params->flags & kPlayVideoLoop) params->loop = m_loop, answered |= kPlayVideoLoop;
  if ((params->flags & kPlayVideoCallback) && m_source) {
    void* context = nullptr;
    m_source->GetCallbackContext(&context);
    params->context = context;
    answered |= kPlayVideoCallback;
  }
  params->flags = answered;
  return 0;
}

// On return, flags hold what was applied: a request for file name and loop comes back with loop
// alone, because the name is fixed in Create. Repeat and loop are stored even when the source is
// gone.
uint32_t tPlayVideoObject::SetParams(_HXPlayVideo_tParams* params) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  uint32_t applied = 0;
  if (params->flags & kPlayVideoRepeat) {
    m_repeat = params->repeat;
    if (m_source) m_source->SetRepeat(m_repeat != 0);
    applied |= kPlayVideoRepeat;
  }
  if (params->flags & kPlayVideoLoop) {
    m_loop = params->loop;
    if (m_source) m_source->SetLoop(m_loop != 0);
    applied |= kPlayVideoLoop;
  }
  if ((params->flags & kPlayVideoCallback) && m_source) {
    if (params->onEnd)
      m_source->SetEndCallback(params->onEnd, params->context);
    else
      m_source->SetCallbackContext(params->context);
    applied |= kPlayVideoCallback;
  }
  params->flags = applied;
  return 0;
}

void tPlayVideoObject::OnClose() {
  {
    std::lock_guard<std::mutex> render(m_renderLock);
    m_render.Clear();
  }
  std::unique_ptr<tFileFrameSource> source;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    source.swap(m_source);
  }
  // Destroyed outside m_lock: the frame source has its own thread, and calls that arrive meanwhile
  // find m_source null instead of waiting.
  source.reset();
}
