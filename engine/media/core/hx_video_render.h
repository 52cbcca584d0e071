#pragma once

// Layout renderers as the registry holds them. The render library supplies
// the factory; without it no renderer can be made and the caps are 0.

#include <stdint.h>

#include <atomic>

#include "engine/media/core/hx.h"
#include "engine/media/core/object_registry.h"

class VoiceVideoEngine;

// The renderer operations the C interface and the engine call; true is
// success.
class tiLayoutRenderer {
 public:
  virtual bool GetParams(_HXVideoRender_Params* out) = 0;
  virtual bool SetParams(const _HXVideoRender_Params* params) = 0;
  virtual bool GetDeviceContext(void** out) = 0;
  virtual bool ReleaseDeviceContext() = 0;
  virtual bool GetStreamsCount(uint32_t* count) = 0;
  virtual bool AddStream(const _HXVideoRender_tStreamParams* params) = 0;
  virtual bool RemoveStream(void* channel, uint64_t participant) = 0;
  virtual bool GetStreams(_HXVideoRender_tStreamParams* array, uint32_t* count) = 0;
  virtual bool SetStreams(uint32_t count, const _HXVideoRender_tStreamParams* array) = 0;
  virtual bool SetLayout(void* channel, uint32_t layout) = 0;
  virtual bool IsLayoutManagerEnabled(bool* out) = 0;
  virtual bool CustomStreamFrame(uint64_t key, const _HX_tImage* image) = 0;
  virtual bool SetHandle(void* handle) = 0;
  // The channel's screen-sharing list.
  virtual void SetParticipants(void* channel, const _HXConf_tParticipantSSInfo* entries, uint32_t count) = 0;
  // The channel's streams changed or a source of it came or went.
  virtual void Invalidate() = 0;
  // Ends the renderer; it destroys itself once its thread or view is done.
  virtual bool Close() = 0;

 protected:
  virtual ~tiLayoutRenderer() = default;
};

class tiRenderFactory {
 public:
  // The render modes this process can make (mode bits).
  virtual uint32_t GetCaps() = 0;
  // Null when the mode cannot be made here or the renderer refuses the settings.
  virtual tiLayoutRenderer* Create(VoiceVideoEngine* engine, const _HXVideoRender_Settings& settings) = 0;

 protected:
  virtual ~tiRenderFactory() = default;
};

void VideoRender_SetFactory(tiRenderFactory* factory);
tiRenderFactory* VideoRender_GetFactory();

enum : uint32_t { kRenderModeSoftware = 2 };

// A registry object (type 8) owning one renderer.
class tRenderObject : public tRegisteredObject {
 public:
  explicit tRenderObject(tiLayoutRenderer* renderer);
  // Null once the object is closed.
  tiLayoutRenderer* GetRenderer() const { return m_renderer.load(); }

 ~tRenderObject() override;
  void OnClose() override;

 private:
  void Drop();
  std::atomic<tiLayoutRenderer*> m_renderer;
};
