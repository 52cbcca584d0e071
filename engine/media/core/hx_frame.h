#pragma once

// The shape every HX function follows: the engine lock for the whole call,
// the engine check (2), the channel lookup (4), required pointers (3).
// Waits handed to RunOutsideLocks during the call (a closed render's
// running callback) run after the lock is given back, before the return.

#include <stdint.h>

#include "engine/base/system/outside_locks.h"
#include "engine/media/core/engine_channel_port.h"
#include "engine/media/core/hx.h"
#include "engine/media/core/hx_context.h"
#include "engine/media/core/voice_video_engine.h"

namespace hx {

struct tFrame {
  tContext& context;
  tOutsideLocksScope outside;  // ends after hold
  tAutoLock hold;
  VoiceVideoEngine* engine;
  tFrame() : context(Current()), hold(context.lock), engine(context.engine) {}
};

inline uint64_t Handle(const void* h) { return uint64_t(uintptr_t(h)); }
inline void* ToPointer(uint64_t h) { return reinterpret_cast<void*>(uintptr_t(h)); }

}  // namespace hx

#define HX_ENGINE()                                \
  hx::tFrame frame_;                               \
  if (!frame_.engine) return HX_E_NOT_INITIALIZED; \
  VoiceVideoEngine* engine = frame_.engine;        \
  (void)engine

#define HX_CHANNEL(h)                                                   \
  HX_ENGINE();                                                          \
  tEngineChannelPort* ch = engine->FindChannel(hx::Handle(h));          \
  if (!ch) return HX_E_NO_CHANNEL

#define HX_AUDIO_CHANNEL(h)   \
  HX_CHANNEL(h);              \
  if (!(ch->GetKind() & tEngineChannelPort::kAudio)) return HX_E_NO_CHANNEL

#define HX_VIDEO_CHANNEL(h)   \
  HX_CHANNEL(h);              \
  if (!(ch->GetKind() & tEngineChannelPort::kVideo)) return HX_E_NO_CHANNEL

#define HX_REQUIRE(p) \
  if (!(p)) return HX_E_BAD_ARGUMENT
