#pragma once

// The media engine object: owns the log, the trace writer, CPU load
// control, the object registry, the notification control, the voice side
// and the list of media channels.

#include <stdint.h>

#include <memory>
#include <vector>

#include "engine/base/system/elapsed_timer.h"
#include "engine/base/log/engine_log.h"
#include "engine/base/containers/memory_pool.h"
#include "engine/base/system/lock_object.h"
#include "engine/base/files/trace_file.h"
#include "engine/media/core/engine_channel_port.h"
#include "engine/media/core/hx.h"
#include "engine/media/core/notification_control.h"
#include "engine/media/core/object_registry.h"
#include "engine/media/core/voice_engine.h"

class tCPULoadControl;
class tiVideoEnginePort;

namespace hx {
struct tContext;
}

class tChannelList;

class tChannelHolder {
 public:
  tChannelHolder(tChannelList* list, tEngineChannelPort* channel) : m_list(list), m_channel(channel) {}
  virtual int32_t AddRef();
  virtual int32_t Release();
  virtual int32_t GetRefCount();
  virtual ~tChannelHolder();

  tEngineChannelPort* GetChannel() const { return m_channel; }
  uint64_t GetHandle() const { return m_handle; }

  tChannelHolder(const tChannelHolder&) = delete;
  tChannelHolder& operator=(const tChannelHolder&) = delete;

 private:
  friend class tChannelList;
  friend class VoiceVideoEngine;
  int32_t m_refs = 0;
  tChannelList* m_list;
  uint64_t m_handle = 0;
  tChannelHolder* m_prev = nullptr;
  tChannelHolder* m_next = nullptr;
  tEngineChannelPort* m_channel;
};

class tChannelList {
 public:
  tCriticalSection& GetLock() { return m_lock; }

 private:
  friend class tChannelHolder;
  friend class VoiceVideoEngine;
  void Unlink(tChannelHolder* holder);  // under the lock
  tCriticalSection m_lock;
  uint32_t m_count = 0;
  tChannelHolder* m_first = nullptr;
  tChannelHolder* m_last = nullptr;
};

// An engine may spread its channels over a family of engines (at most
// PARLAVO_ENGINES, 1 when unset): a channel finding no room of its kind
// here goes to the first member with room, a new member made when all are
// full. The members share the first engine's context, registry,
// notifications and voice (the process's sound device and its mixer, so
// a mixer group spans them); handles and lookups are the family's.
class VoiceVideoEngine : public tiGrowthListener {
 public:
  enum : uint32_t { kOpenVoice = 1, kOpenVideo = 2 };
  enum : uint32_t { kMostEngines = 16 };

  explicit VoiceVideoEngine(hx::tContext* context, VoiceVideoEngine* owner = nullptr);
  virtual ~VoiceVideoEngine();

  void OnPoolGrow(size_t newSize, size_t oldSize);
  void OnPeakGrowth(void*, size_t oldSize, size_t newSize) override { OnPoolGrow(newSize, oldSize); }

  HX_RESULT Open(uint32_t flags);
  void Close();
  HX_RESULT GetVersion(char* buffer, uint32_t size);
  HX_RESULT SetLogPath(const char*) { return HX_OK; }
  HX_RESULT SetLogLevel(uint32_t level);
  HX_RESULT SetSampleTrace(bool on);
  bool GetSampleTrace() const { return m_sampleTrace; }
  uint32_t GetOpenFlags() const { return m_openFlags; }
  uint32_t GetLogLevel() const { return m_logLevel; }

  HX_RESULT CreateChannel(uint64_t* handle, uint32_t kind, bool sharing = false);
  void RemoveChannel(uint64_t handle);
  tEngineChannelPort* FindChannel(uint64_t handle);
  // The holder with a reference taken; the caller releases it.
  tChannelHolder* FindChannelHolder(uint64_t handle);
  tEngineChannelPort* NextChannel(tChannelHolder** cursor);
  void DetachSyncChannel(tEngineChannelPort* channel);
  void GetMaxCaptureSize(uint32_t* width, uint32_t* height);
  // Tells every video channel that the capture changed.
  void NotifyCaptureChanged(uint32_t flags);
  uint32_t GetChannelCount();
  uint64_t GetChannelCounter() const {
    return m_owner ? m_owner->m_channelCounter : m_channelCounter;
  }
  // This engine and its members.
  uint32_t GetEngineCount();

  // Render objects (type 8): 0 and the handle, or 1 when no renderer could
  // be made (the mode is not available here, or the renderer refused).
  HX_RESULT CreateRender(uint64_t* handle, const _HXVideoRender_Settings* settings);
  HX_RESULT GetRenderCaps(uint32_t* caps);
  // Every renderer gets the channel's screen-sharing list.
  void UpdateRenderersParticipants(uint64_t channel, const _HXConf_tParticipantSSInfo* entries, uint32_t count);
  // Every renderer is told the channel's streams are gone.
  void RemoveChannelFromRenderers(uint64_t channel);
  void UpdateRenderersSource(uint64_t channel, uint64_t source, bool added);

  // Channels made from now on come from this factory (null: the default).
  void SetChannelFactory(tEngineChannelFactory factory) { m_factory = factory; }

  tLog* GetLog() { return &m_log; }
  tElapsedTimer* GetClock() { return &m_timer; }
  tNotificationControl* GetNotifications() {
    return m_owner ? m_owner->GetNotifications() : &m_notifications;
  }
  tObjectRegistry* GetRegistry() { return m_owner ? m_owner->GetRegistry() : &m_registry; }
  tVoiceEngine* GetVoice() { return m_owner ? m_owner->GetVoice() : &m_voice; }
  // The video member; null when the video library is not linked. Its
  // functions work only while OpenFlags has bit 2.
  tiVideoEnginePort* GetVideo() { return (m_openFlags & kOpenVideo) ? m_video.get() : nullptr; }
  tTraceFileManager* GetTraceManager() { return &m_traces; }
  tCPULoadControl* GetCPULoadControl() { return m_cpuLoad.get(); }
  tSizeClassAllocator* GetAllocator() { return m_allocator.get(); }
  hx::tContext* GetContext() { return m_context; }
  // The limits last given to CPU load control (fractions).
  float cpuProcessLimit = 0.85f, cpuSystemLimit = 0.85f;

  VoiceVideoEngine(const VoiceVideoEngine&) = delete;
  VoiceVideoEngine& operator=(const VoiceVideoEngine&) = delete;

 private:
  // This engine's own channels, without the members'.
  tEngineChannelPort* NextOwnChannel(tChannelHolder** cursor);
  tChannelHolder* FindOwnHolder(uint64_t handle);
  uint32_t CountOwn(uint32_t kind, bool sharing);
  HX_RESULT CreateOwnChannel(uint64_t number, uint32_t kind, bool sharing);
  // The family's engines: this one, then its members.
  std::vector<VoiceVideoEngine*> Family();

  hx::tContext* m_context;
  VoiceVideoEngine* m_owner;
  uint32_t m_spread = 1;
  tCriticalSection m_membersLock;
  std::vector<std::unique_ptr<VoiceVideoEngine>> m_members;
  tElapsedTimer m_timer;
  uint64_t m_channelCounter = 0;
  uint32_t m_logLevel = 0;
  tLogObject m_logObject;
  tLog m_log;
  std::unique_ptr<tSizeClassAllocator> m_allocator;
  tTraceFileManager m_traces;
  std::unique_ptr<tCPULoadControl> m_cpuLoad;
  tObjectRegistry m_registry;
  tNotificationControl m_notifications;
  bool m_sampleTrace = false;
  uint32_t m_openFlags = 0;
  tChannelList m_channels;
  tVoiceEngine m_voice;
  tEngineChannelFactory m_factory = nullptr;
  std::unique_ptr<tiVideoEnginePort> m_video;
};

// The channel factory of the media channel library when it is linked.
tEngineChannelFactory EngineChannel_DefaultFactory();
