/*
 * Runs a media engine that keeps its channels in a linked list and, when that list is full for a
 * kind, places new ones in member engines it makes itself. CreateChannel picks the engine and the
 * number, CreateOwnChannel builds and links the channel, and lookups and walks cover the first
 * engine, then its members. Channels sit in counted holders: the list owns one reference, a lookup
 * or a walk's cursor takes another, and the last Release unlinks and deletes. Open has to come
 * before CreateChannel, which checks the kind against the open flags.
 */
#include "engine/media/core/voice_video_engine.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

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
    // The count falls and the holder leaves the list under one lock, so a lookup cannot pick up a
    // holder that is about to be deleted. A zero handle means Close has unlinked it already; a
    // second Unlink would spoil m_count and the list ends.
    if (left == 0 && m_handle != 0) m_list->Unlink(this);
  }
  // Deleted only after the lock is released, so the channel's destructor does not run under it.
  if (left == 0) delete this;
  return left;
}

int32_t tChannelHolder::GetRefCount() {
  tAutoLock hold(m_list->m_lock);
  return m_refs;
}

tChannelHolder::~tChannelHolder() { delete m_channel; }

// Leaves the reference count alone: the list's own reference is still to be dropped by whoever
// unlinks. Clearing m_next ends a walk of this list whose cursor stands on the holder, and the
// zero handle tells Release that it is out.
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

namespace {
uint32_t SpreadFromEnvironment() {
  const char* text = getenv("PARLAVO_ENGINES");
  const long n = text ? strtol(text, nullptr, 10) : 1;
  // Text without digits parses as 0 and is raised to 1. So "abc" and "-3" give 1, "4" gives 4 and
  // "40" gives 16.
  return uint32_t(std::max<long>(1, std::min<long>(VoiceVideoEngine::kMostEngines, n)));
}
}  // namespace

VoiceVideoEngine::VoiceVideoEngine(hx::tContext* context, VoiceVideoEngine* owner)
    : m_context(context),
      m_owner(owner),
      m_logObject("MediaEngine.log", "VoiceVideoEngine"),
      m_log(&m_logObject),
      m_allocator(new tSizeClassAllocator(this, 16000)),
      m_traces(false),
      m_cpuLoad(new tCPULoadControl(&m_timer)),
      m_notifications(&m_log, &m_timer, context),
      m_voice(this) {
  if (tVideoEngineFactory video = VideoEngine_GetFactory()) m_video.reset(video(this));
  // Only the first engine spreads. A member keeps m_spread at 1 and passes CreateChannel on to its
  // owner.
  if (!owner) m_spread = SpreadFromEnvironment();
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
    // A member's channels speak through the first engine's voice.
    code = m_owner ? HX_OK : m_voice.Init();
    if (code == HX_OK) m_openFlags |= kOpenVoice;
  }
  if (code == HX_OK) {
    // Members use the first engine's notification control, so theirs is not started.
    if (!m_owner) m_notifications.Start();
    // Without video the engine stays open for voice: bit 2 only on success.
    if ((flags & kOpenVideo) && m_video && m_video->Init() == HX_OK) m_openFlags |= kOpenVideo;
    // Levels set before Open were only stored for voice and video, because both setters skip a
    // voice that is not initialised and GetVideo answers null until its flag is set. They are
    // handed on here.
    SetLogLevel(m_logLevel);
    SetSampleTrace(m_sampleTrace);
  }
  if (code != HX_OK) Close();
  return code;
}

void VoiceVideoEngine::Close() {
  LogCallScope scope;
  LogCallScope_Begin(&scope, &m_log, 3, "Engine: Close()");
  // The members first: their channels go before the shared registry.
  std::vector<std::unique_ptr<VoiceVideoEngine>> members;
  {
    // Swapping the members out lets them close without this lock held, and from here on family
    // lookups no longer reach them.
    tAutoLock hold(m_membersLock);
    members.swap(m_members);
  }
  for (auto& m : members) m->Close();
  if (m_cpuLoad && m_cpuLoad->IsStarted()) m_cpuLoad->Stop();
  m_notifications.Stop();
  // Stop every started channel, then empty the list.
  tChannelHolder* cursor = nullptr;
  // The cursor holds a reference to the channel being stopped. The walk runs to its end, where
  // NextOwnChannel drops the last reference itself.
  while (tEngineChannelPort* channel = NextOwnChannel(&cursor))
    if (channel->HasTransport()) channel->Stop();
  for (;;) {
    tChannelHolder* h;
    {
      tAutoLock hold(m_channels.m_lock);
      h = m_channels.m_last;
      if (!h) break;
      // Unlinked under the lock but closed outside it. The Release below gives back the list's
      // reference, so the channel object outlives this loop if someone else still holds one.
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
  // The member objects were closed above but stay alive until the registry has released its
  // objects.
  members.clear();
  m_traces.Stop();
  // With no flag set, CreateChannel refuses every kind until the next Open.
  m_openFlags = 0;
}

HX_RESULT VoiceVideoEngine::GetVersion(char* buffer, uint32_t size) {
  if (!buffer) return HX_E_BAD_ARGUMENT;
  // A short buffer gets cut, terminated text and still HX_OK: size 8 yields "MediaEn". Size 0
  // writes nothing.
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

// Kind is a bit mask, and 0 counts all channels whatever their sharing state. With two camera
// channels and one sharing channel, video with sharing gives 1, video without gives 2, and kind 0
// gives 3.
uint32_t VoiceVideoEngine::CountOwn(uint32_t kind, bool sharing) {
  tAutoLock hold(m_channels.m_lock);
  uint32_t same = 0;
  // Sharing-video channels are counted apart from the cameras.
  for (tChannelHolder* h = m_channels.m_first; h; h = h->m_next)
    if (kind == 0 ||
        ((h->GetChannel()->GetKind() & kind) && h->GetChannel()->IsSharing() == sharing))
      ++same;
  return same;
}

HX_RESULT VoiceVideoEngine::CreateChannel(uint64_t* handle, uint32_t kind, bool sharing) {
  if (!(kind & m_openFlags)) return HX_E_FAIL;
  if (m_owner) return m_owner->CreateChannel(handle, kind, sharing);
  VoiceVideoEngine* target = nullptr;
  if (CountOwn(kind, sharing) < HX_MAX_CHANNELS_PER_KIND) {
    target = this;
  } else {
    tAutoLock hold(m_membersLock);
    for (auto& m : m_members)
      if (m->CountOwn(kind, sharing) < HX_MAX_CHANNELS_PER_KIND) {
        target = m.get();
        break;
      }
    // The first engine counts towards the spread: with m_spread 3, at most two members are made.
    // The member's constructor and Open walk the family and so take m_membersLock again on this
    // thread, which means the lock must be re-entrant.
    if (!target && m_members.size() + 1 < m_spread) {
      std::unique_ptr<VoiceVideoEngine> member(new (std::nothrow)
                                                   VoiceVideoEngine(m_context, this));
      if (!member) return HX_E_OUT_OF_MEMORY;
      // Set before Open, which passes the stored level on.
      member->m_logLevel = m_logLevel;
      if (member->Open(m_openFlags) != HX_OK) return HX_E_NOT_ALLOWED;
      member->SetSampleTrace(m_sampleTrace);
      m_log.Print(3, "Engine: member %u made", unsigned(m_members.size() + 1));
      target = member.get();
      m_members.push_back(std::move(member));
    }
  }
  if (!target) return HX_E_NOT_ALLOWED;
  // The first engine numbers the whole family's channels, so a handle is unique across members.
  // Counting starts at 1, which leaves 0 free for "no channel". A failed creation uses up its
  // number.
  const uint64_t number = ++m_channelCounter;
  HX_RESULT code = target->CreateOwnChannel(number, kind, sharing);
  if (code == HX_OK) *handle = number;
  return code;
}

HX_RESULT VoiceVideoEngine::CreateOwnChannel(uint64_t number, uint32_t kind, bool sharing) {
  tEngineChannelFactory factory = m_factory ? m_factory : EngineChannel_DefaultFactory();
  // The owner's factory wins over this engine's own, and that over the default. With none of them
  // a plain port is made.
  if (m_owner && m_owner->m_factory) factory = m_owner->m_factory;
  tEngineChannelPort* channel = factory ? factory(this, number) : new (std::nothrow) tEngineChannelPort(this, number);
  if (!channel) return HX_E_OUT_OF_MEMORY;
  channel->SetSharing(sharing);
  tChannelHolder* holder = new (std::nothrow) tChannelHolder(&m_channels, channel);
  if (!holder) {
    delete channel;
    return HX_E_OUT_OF_MEMORY;
  }
  {
    tAutoLock hold(m_channels.m_lock);
    for (tChannelHolder* h = m_channels.m_first; h; h = h->m_next) {
      if (h->m_handle == number) {
        // Not linked and holding no reference yet, so it is deleted directly; its destructor takes
        // the channel with it.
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
    // This is the list's reference, given back by RemoveChannel, by Close or by the failure path
    // below.
    ++holder->m_refs;
  }
  // The channel is already linked here, so a lookup by its number during Open finds it.
  HX_RESULT code = channel->SetLogLevel(m_logLevel);
  bool opened = false;
  if (code == HX_OK) {
    code = channel->Open(kind);
    opened = true;
  }
  if (code != HX_OK) {
    // A failed Open is still followed by Close to undo what it had begun; a channel that failed
    // before Open is only released.
    if (opened) channel->Close();
    holder->Release();
  }
  return code;
}

void VoiceVideoEngine::RemoveChannel(uint64_t handle) {
  tChannelHolder* found = FindChannelHolder(handle);
  if (!found) return;
  // One Release gives back the lookup's reference, the other the list's. The holder leaves the
  // list when the count reaches zero, so another reference delays that.
  found->Release();
  found->Release();
}

tChannelHolder* VoiceVideoEngine::FindOwnHolder(uint64_t handle) {
  tAutoLock hold(m_channels.m_lock);
  for (tChannelHolder* h = m_channels.m_first; h; h = h->m_next)
    if (h->m_handle == handle) {
      ++h->m_refs;
      return h;
    }
  return nullptr;
}

tChannelHolder* VoiceVideoEngine::FindChannelHolder(uint64_t handle) {
  if (!handle) return nullptr;
  // The search starts at the first engine even when a member is asked, so any engine of the family
  // resolves any handle.
  VoiceVideoEngine* root = m_owner ? m_owner : this;
  if (tChannelHolder* h = root->FindOwnHolder(handle)) return h;
  tAutoLock hold(root->m_membersLock);
  for (auto& m : root->m_members)
    if (tChannelHolder* h = m->FindOwnHolder(handle)) return h;
  return nullptr;
}

tEngineChannelPort* VoiceVideoEngine::FindChannel(uint64_t handle) {
  tChannelHolder* h = FindChannelHolder(handle);
  if (!h) return nullptr;
  tEngineChannelPort* channel = h->GetChannel();
  // The pointer goes out without a reference. A caller that must keep the channel alive uses
  // FindChannelHolder and releases it afterwards.
  h->Release();
  return channel;
}

// Steps the cursor and moves its reference along. The next holder is referenced before the old one
// is released, so neither can vanish in between. A caller that leaves its loop early has to
// release the cursor itself.
tEngineChannelPort* VoiceVideoEngine::NextOwnChannel(tChannelHolder** cursor) {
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

std::vector<VoiceVideoEngine*> VoiceVideoEngine::Family() {
  VoiceVideoEngine* root = m_owner ? m_owner : this;
  std::vector<VoiceVideoEngine*> out{root};
  tAutoLock hold(root->m_membersLock);
  for (auto& m : root->m_members) out.push_back(m.get());
  return out;
}

tEngineChannelPort* VoiceVideoEngine::NextChannel(tChannelHolder** cursor) {
  const std::vector<VoiceVideoEngine*> family = Family();
  size_t at = 0;
  // The cursor's list address tells which engine the walk has reached.
  if (*cursor)
    while (at < family.size() && &family[at]->m_channels != (*cursor)->m_list) ++at;
  // At an engine's end the cursor is empty: the next one from its start.
  for (; at < family.size(); ++at)
    if (tEngineChannelPort* channel = family[at]->NextOwnChannel(cursor)) return channel;
  // A cursor is left here only if its engine was not found in the family; its reference is dropped
  // so that the walk ends cleanly.
  if (*cursor) (*cursor)->Release();
  *cursor = nullptr;
  return nullptr;
}

uint32_t VoiceVideoEngine::GetEngineCount() { return uint32_t(Family().size()); }

void VoiceVideoEngine::DetachSyncChannel(tEngineChannelPort* channel) {
  tChannelHolder* cursor = nullptr;
  while (tEngineChannelPort* other = NextChannel(&cursor)) {
    uint64_t partner = 0;
    // Clears the pairing on channels that name this one as their audio partner, so none keeps the
    // id of a departed channel.
    if (other != channel && other->GetSyncAudioChannel(&partner) == HX_OK && partner == channel->GetId())
      other->SetSyncAudioChannel(0);
  }
}

void VoiceVideoEngine::GetMaxCaptureSize(uint32_t* width, uint32_t* height) {
  tChannelHolder* cursor = nullptr;
  while (tEngineChannelPort* channel = NextChannel(&cursor)) {
    uint32_t w = 0, h = 0;
    channel->GetCaptureSize(&w, &h);
    // Width and height are also inputs: a size replaces them only if neither side is smaller. From
    // 640x480, a 1280x720 channel is taken, and a later 720x1280 is not, since 720 is below 1280.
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
  uint32_t count = 0;
  for (VoiceVideoEngine* e : Family()) {
    // Each list is locked in turn, so the sum is not a snapshot of one moment across the family.
    tAutoLock hold(e->m_channels.m_lock);
    count += e->m_channels.m_count;
  }
  return count;
}
