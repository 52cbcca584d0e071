#pragma once

// The engine side of the layout renderers: a render host over the engine
// object and its video engine, and the factory the registry makes its
// renderers with.

#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/media/core/channel/remote_render.h"
#include "engine/media/core/hx_video_render.h"
#include "engine/media/core/voice_video_engine.h"
#include "engine/media/video/engine/render_sink.h"
#include "engine/media/video/render/advanced_render.h"

// The participants' pictures of video channels as video sources: one
// decoded-frame hook per channel, one source per participant.
class tChannelPeerSources : public tiParticipantSources {
 public:
  tChannelPeerSources(VoiceVideoEngine* engine, tPictureQueue* pool) : m_engine(engine), m_pool(pool) {}
  // Removes the hooks (none runs once it returns), then lets the sources go.
  ~tChannelPeerSources() override;
  tVideoSource* Get(void* channel, uint64_t participant) override;

 private:
  enum : uint32_t { kDefaultQuietMs = 1000 };
  struct tHookRecord {
    tChannelPeerSources* owner;
    void* channel;
    // The default participant and when it last showed a picture.
    uint64_t followed;
    uint32_t followedMs;
  };
  static void Hook(_HX_tVideoDataHookParams* params);

  VoiceVideoEngine* m_engine;
  tPictureQueue* m_pool;
  std::mutex m_lock;
  std::map<std::pair<void*, uint64_t>, tVideoSource*> m_sources;
  std::map<void*, std::unique_ptr<tHookRecord>> m_hooks;
};

// A copy of the image into a pooled frame; false leaves `frame` empty.
bool RenderPort_CopyImage(tPictureQueue* pool, const _HX_tImage& image, tFrameRef* frame);
// The decoded frame behind a decoded-frame hook's image (see
// ChannelVideo_DecodedHookFrame), else a copy as above.
bool RenderPort_FrameOf(tPictureQueue* pool, const _HX_tImage& image, tFrameRef* frame);
// That frame, delivered by the source.
void RenderPort_DeliverImage(tPictureQueue* pool, tVideoSource* source, const _HX_tImage& image);

// The engine's clock, log and local video; channels by their handles, their
// own video the local one.
class tEngineRenderHost : public tiRenderHost {
 public:
  explicit tEngineRenderHost(VoiceVideoEngine* engine);

  tLog* GetLog() override { return m_engine->GetLog(); }
  tElapsedTimer* GetClock() override { return m_engine->GetClock(); }
  tPictureQueue* GetPicturePool() override { return &m_pool; }
  tVideoSource* GetLocalSource() override;
  uint32_t GetChannelKind(void* channel) override;
  tVideoSource* GetChannelSource(void* channel, uint64_t participant) override;
  void CollectPeerIds(void* channel, std::set<uint64_t>* ids) override;
  uint64_t FindPeerBySSRC(void* channel, uint32_t ssrc) override;
  void ReportRenderSize(void* channel, uint64_t participant, const _HX_tSize& source, const _HX_tSize& destination,
                        uint32_t now) override;
  int StartVideoEngine() override;
  void StopVideoEngine() override;
  // The channel's conference participant list as it stands (empty when
  // none came).
  std::vector<_HXConf_tParticipantSSInfo> ConfEntries(void* channel);

 private:
  VoiceVideoEngine* m_engine;
  tPictureQueue m_pool;
  tChannelPeerSources m_peers;
};

// A renderer of any mode made by a maker; software is always there.
using tLayoutRendererMaker = tAdvancedRender* (*)(tiRenderHost* host, const _HXVideoRender_Settings* settings);

class tRenderFactory : public tiRenderFactory {
 public:
  uint32_t GetCaps() override;
  tiLayoutRenderer* Create(VoiceVideoEngine* engine, const _HXVideoRender_Settings& settings) override;
  // A maker for a mode (null removes it).
  void SetMaker(uint32_t mode, tLayoutRendererMaker maker);

  // Makes every engine use this process's factory.
  static void Register();
  static tRenderFactory* Instance();

 private:
  tLayoutRendererMaker Find(uint32_t mode);
  tLayoutRendererMaker m_coreAnimation = nullptr;
  tLayoutRendererMaker m_openGL = nullptr;
};
