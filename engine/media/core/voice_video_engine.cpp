#include "engine/media/core/voice_video_engine.h"

#include <stdio.h>

#include "engine/media/audio/load/cpu_load_control.h"
#include "engine/media/core/log_call_scope.h"
#include "engine/media/core/hx_context.h"
#include "engine/media/core/hx_video_engine.h"
#include "engine/media/core/sound/sound_objects.h"
#ifdef LC_HAVE_MEDIA_CHANNEL
#include "engine/media/core/channel/channel_ars.h"
#endif

// ---- channel holders ----------------------------------------------------

int32_t tChannelHolder::AddRef() {
  tAutoLock hold(m_list->m_lock);
  return ++m_refs;
}

int32_t tChannelHolder::Release() {
  int32_t left;
  {
    tAutoLock hold(m_list->m_lock);
    left = --m_refs;
    if (left == 0 && m_handle != 0) m_list->Unlink(this);
  }
  if (left == 0) delete this;
  return left;
}

int32_t tChannelHolder::GetRefCount() {
  tAutoLock hold(m_list->m_lock);
  return m_refs;
}

tChannelHolder::~tChannelHolder() { delete m_channel; }

void tChannelList::Unlink(tChannelHolder* h) {
  if (h->m_prev)
    h->m_prev->m_next = h->m_next;
  else
    m_first = h->m_next;
  if (h->m_next)
    h->m_next->m_prev = h->m_prev;
  else
    m_last = h->m_prev;
  h->m_prev = h->m_next = nullptr;
  h->m_handle = 0;
  --m_count;
}

// ---- engine -------------------------------------------------------------

VoiceVideoEngine::VoiceVideoEngine(hx::tContext* context)
    : m_context(context),
      m_logObject("MediaEngine.log", "VoiceVideoEngine"),
      m_log(&m_logObject),
      m_allocator(new tSizeClassAllocator(this, 16000)),
      m_traces(false),
      m_cpuLoad(new tCPULoadControl(&m_timer)),
      m_notifications(&m_log, &m_timer, context),
      m_voice(this) {
  if (tVideoEngineFactory video = VideoEngine_GetFactory()) m_video.reset(video(this));
  SetLogLevel(context->logLevel.load());
}

VoiceVideoEngine::~VoiceVideoEngine() { Close(); }

void VoiceVideoEngine::OnPoolGrow(size_t newSize, size_t oldSize) {
  m_log.Print(3, "RawPool: grow %lu (old size %lu)", (unsigned long)newSize, (unsigned long)oldSize);
}

HX_RESULT VoiceVideoEngine::Open(uint32_t flags) {
  LogCallScope scope;
  LogCallScope_Begin(&scope, &m_log, 3, "Engine: Open(%x)", flags);
  HX_RESULT code = HX_OK;
  if (!m_timer.IsValid() || !m_traces.Start()) {
    code = HX_E_FAIL;
  } else if (flags & kOpenVoice) {
    code = m_voice.Init();
    if (code == HX_OK) m_openFlags |= kOpenVoice;
  }
  if (code == HX_OK) {
    m_notifications.Start();
    // Without video the engine stays open for voice: bit 2 only on success.
    if ((flags & kOpenVideo) && m_video && m_video->Init() == HX_OK) m_openFlags |= kOpenVideo;
    SetLogLevel(m_logLevel);
    SetSampleTrace(m_sampleTrace);
  }
  if (code != HX_OK) Close();
  return code;
}

void VoiceVideoEngine::Close() {
  LogCallScope scope;
  LogCallScope_Begin(&scope, &m_log, 3, "Engine: Close()");
  if (m_cpuLoad && m_cpuLoad->IsStarted()) m_cpuLoad->Stop();
  m_notifications.Stop();
  // Stop every started channel, then empty the list.
  tChannelHolder* cursor = nullptr;
  while (tEngineChannelPort* channel = NextChannel(&cursor))
    if (channel->HasTransport()) channel->Stop();
  for (;;) {
    tChannelHolder* h;
    {
      tAutoLock hold(m_channels.m_lock);
      h = m_channels.m_last;
      if (!h) break;
      m_channels.Unlink(h);
    }
    h->GetChannel()->Close();
    h->Release();
  }
  {
    tAutoLock hold(m_voice.GetLock());
    while (m_voice.GetStartCount()) m_voice.Stop();
  }
  if (m_sampleTrace) m_voice.SetSampleTrace(false);
  PlaySound::CloseAll(this);
  m_voice.Exit();
  if ((m_openFlags & kOpenVideo) && m_video) m_video->Exit();
  m_registry.ReleaseAll();
  m_traces.Stop();
  m_openFlags = 0;
}

HX_RESULT VoiceVideoEngine::GetVersion(char* buffer, uint32_t size) {
  if (!buffer) return HX_E_BAD_ARGUMENT;
  snprintf(buffer, size, "MediaEngine: %s", "6.1.4.249");
  return HX_OK;
}

HX_RESULT VoiceVideoEngine::SetLogLevel(uint32_t level) {
  m_log.SetLevel(int(level));
  if (m_voice.GetInitCount()) m_voice.SetLogLevel(level);
  if (tiVideoEnginePort* video = GetVideo()) video->SetLogLevel(level);
  tChannelHolder* cursor = nullptr;
  while (tEngineChannelPort* channel = NextChannel(&cursor)) channel->SetLogLevel(level);
  m_logLevel = level;
  return HX_OK;
}

HX_RESULT VoiceVideoEngine::SetSampleTrace(bool on) {
  if (m_voice.GetInitCount()) m_voice.SetSampleTrace(on);
  tChannelHolder* cursor = nullptr;
  while (tEngineChannelPort* channel = NextChannel(&cursor)) channel->SetSampleTrace(on);
  m_sampleTrace = on;
#ifdef LC_HAVE_MEDIA_CHANNEL
  ChannelArs_SetTrace(this, on);  // after the flag: a registry made meanwhile reads it
#endif
  return HX_OK;
}

HX_RESULT VoiceVideoEngine::CreateChannel(uint64_t* handle, uint32_t kind, bool sharing) {
  if (!(kind & m_openFlags)) return HX_E_FAIL;
  {
    tAutoLock hold(m_channels.m_lock);
    uint32_t same = 0;
    // Sharing-video channels are counted apart from the cameras.
    for (tChannelHolder* h = m_channels.m_first; h; h = h->m_next)
      if (kind == 0 || ((h->GetChannel()->GetKind() & kind) && h->GetChannel()->IsSharing() == sharing)) ++same;
    if (same >= HX_MAX_CHANNELS_PER_KIND) return HX_E_NOT_ALLOWED;
  }
  uint64_t number = ++m_channelCounter;
  tEngineChannelFactory factory = m_factory ? m_factory : EngineChannel_DefaultFactory();
  tEngineChannelPort* channel = factory ? factory(this, number) : new (std::nothrow) tEngineChannelPort(this, number);
  if (!channel) return HX_E_OUT_OF_MEMORY;
  channel->SetSharing(sharing);
  tChannelHolder* holder = new (std::nothrow) tChannelHolder(&m_channels, channel);
  if (!holder) {
    delete channel;
    return HX_E_OUT_OF_MEMORY;
  }
  *handle = number;
  {
    tAutoLock hold(m_channels.m_lock);
    for (tChannelHolder* h = m_channels.m_first; h; h = h->m_next) {
      if (h->m_handle == number) {
        delete holder;
        return HX_E_FAIL;
      }
    }
    holder->m_prev = m_channels.m_last;
    if (m_channels.m_last)
      m_channels.m_last->m_next = holder;
    else
      m_channels.m_first = holder;
    m_channels.m_last = holder;
    holder->m_handle = number;
    ++m_channels.m_count;
    ++holder->m_refs;
  }
  HX_RESULT code = channel->SetLogLevel(m_logLevel);
  bool opened = false;
  if (code == HX_OK) {
    code = channel->Open(kind);
    opened = true;
  }
  if (code != HX_OK) {
    if (opened) channel->Close();
    holder->Release();
  }
  return code;
}

void VoiceVideoEngine::RemoveChannel(uint64_t handle) {
  if (!handle) return;
  tChannelHolder* found = nullptr;
  {
    tAutoLock hold(m_channels.m_lock);
    for (tChannelHolder* h = m_channels.m_first; h; h = h->m_next)
      if (h->m_handle == handle) {
        found = h;
        ++h->m_refs;
        break;
      }
  }
  if (!found) return;
  found->Release();
  found->Release();
}

tChannelHolder* VoiceVideoEngine::FindChannelHolder(uint64_t handle) {
  if (!handle) return nullptr;
  tAutoLock hold(m_channels.m_lock);
  for (tChannelHolder* h = m_channels.m_first; h; h = h->m_next)
    if (h->m_handle == handle) {
      ++h->m_refs;
      return h;
    }
  return nullptr;
}

tEngineChannelPort* VoiceVideoEngine::FindChannel(uint64_t handle) {
  tChannelHolder* h = FindChannelHolder(handle);
  if (!h) return nullptr;
  tEngineChannelPort* channel = h->GetChannel();
  h->Release();
  return channel;
}

tEngineChannelPort* VoiceVideoEngine::NextChannel(tChannelHolder** cursor) {
  tChannelHolder* next;
  tChannelHolder* old = *cursor;
  {
    tAutoLock hold(m_channels.m_lock);
    next = old ? old->m_next : m_channels.m_first;
    if (next) ++next->m_refs;
  }
  if (old) old->Release();
  *cursor = next;
  return next ? next->GetChannel() : nullptr;
}

void VoiceVideoEngine::DetachSyncChannel(tEngineChannelPort* channel) {
  tChannelHolder* cursor = nullptr;
  while (tEngineChannelPort* other = NextChannel(&cursor)) {
    uint64_t partner = 0;
    if (other != channel && other->GetSyncAudioChannel(&partner) == HX_OK && partner == channel->GetId())
      other->SetSyncAudioChannel(0);
  }
}

void VoiceVideoEngine::GetMaxCaptureSize(uint32_t* width, uint32_t* height) {
  tChannelHolder* cursor = nullptr;
  while (tEngineChannelPort* channel = NextChannel(&cursor)) {
    uint32_t w = 0, h = 0;
    channel->GetCaptureSize(&w, &h);
    if (w && h && w >= *width && h >= *height) {
      *width = w;
      *height = h;
    }
  }
}

void VoiceVideoEngine::NotifyCaptureChanged(uint32_t flags) {
  tChannelHolder* cursor = nullptr;
  while (tEngineChannelPort* channel = NextChannel(&cursor))
    if (channel->GetKind() & tEngineChannelPort::kVideo) channel->NotifyCaptureChanged(flags);
}

uint32_t VoiceVideoEngine::GetChannelCount() {
  tAutoLock hold(m_channels.m_lock);
  return m_channels.m_count;
}
