#include "engine/media/video/render/render_port.h"

#include <new>
#include <vector>

#include "engine/media/video/engine/video_engine.h"
#include "engine/media/video/render/ca_render.h"
#include "engine/media/video/render/gl_render.h"
#include "engine/media/video/render/software_render.h"
#include "engine/media/video/render/video_render.h"

tEngineRenderHost::tEngineRenderHost(VoiceVideoEngine* engine) : m_engine(engine), m_pool(engine->GetClock()) {}

tVideoSource* tEngineRenderHost::GetLocalSource() {
  auto* video = dynamic_cast<tVideoEngine*>(m_engine->GetVideo());
  return video ? video->GetVideoSource() : nullptr;
}

uint32_t tEngineRenderHost::GetChannelKind(void* channel) {
  tChannelHolder* holder = m_engine->FindChannelHolder(uint64_t(uintptr_t(channel)));
  if (!holder) return kRenderChannelUnknown;
  const bool video = holder->GetChannel()->GetKind() & tEngineChannelPort::kVideo;
  holder->Release();
  return video ? kRenderChannelVideo : kRenderChannelNoVideo;
}

// Channels do not hand out their decoders' sources yet.
tVideoSource* tEngineRenderHost::GetChannelSource(void*, uint64_t) { return nullptr; }

namespace {

// One renderer as the registry holds it, with its own host.
class tLayoutRendererPort : public tiLayoutRenderer {
 public:
  tLayoutRendererPort(tEngineRenderHost* host, tAdvancedRender* render) : m_host(host), m_render(render) {}

  bool GetParams(_HXVideoRender_Params* out) override { return m_render->GetParams(out); }
  bool SetParams(const _HXVideoRender_Params* params) override { return m_render->SetParams(params); }
  bool GetDeviceContext(void** out) override { return m_render->GetDeviceContext(out); }
  bool ReleaseDeviceContext() override { return m_render->ReleaseDeviceContext(); }
  bool GetStreamsCount(uint32_t* count) override { return m_render->GetStreamsCount(count); }
  bool AddStream(const _HXVideoRender_tStreamParams* params) override { return m_render->AddStream(params); }
  bool RemoveStream(void* channel, uint64_t participant) override {
    return m_render->RemoveStream(channel, participant);
  }
  bool GetStreams(_HXVideoRender_tStreamParams* array, uint32_t* count) override {
    return m_render->GetStreams(array, count);
  }
  bool SetStreams(uint32_t count, const _HXVideoRender_tStreamParams* array) override {
    return m_render->SetStreams(count, array);
  }
  bool SetLayout(void* channel, uint32_t layout) override { return m_render->SetLayout(channel, layout); }
  bool IsLayoutManagerEnabled(bool* out) override { return m_render->IsLayoutManagerEnabled(out); }
  bool CustomStreamFrame(uint64_t key, const _HX_tImage* image) override {
    return m_render->CustomStreamFrame(key, image);
  }
  bool SetHandle(void* handle) override { return m_render->SetHandle(handle); }
  void SetParticipants(void* channel, const _HXConf_tParticipantSSInfo* entries, uint32_t count) override {
    std::vector<tConfParticipantEntry> list(entries ? count : 0);
    for (size_t i = 0; i < list.size(); ++i)
      list[i] = {uint32_t(entries[i].participant), entries[i].ssrc, entries[i].flags};
    m_render->SetParticipants(channel, list.data(), uint32_t(list.size()));
  }
  void Invalidate() override { m_render->Invalidate(); }
  // The renderer is gone when its Close returns; then the host goes.
  bool Close() override {
    const bool closed = m_render->Close();
    delete m_host;
    delete this;
    return closed;
  }

 private:
  ~tLayoutRendererPort() override = default;
  tEngineRenderHost* m_host;
  tAdvancedRender* m_render;
};

tAdvancedRender* MakeSoftware(tiRenderHost* host, const _HXVideoRender_Settings* settings) {
  return tSoftwareAdvancedRender::Create(host, settings);
}

tAdvancedRender* MakeCoreAnimation(tiRenderHost* host, const _HXVideoRender_Settings* settings) {
  return tCARender::Create(host, settings);
}

tAdvancedRender* MakeOpenGL(tiRenderHost* host, const _HXVideoRender_Settings* settings) {
  return tGLRender::Create(host, settings);
}

}  // namespace

tLayoutRendererMaker tRenderFactory::Find(uint32_t mode) {
  if (mode == kRenderModeSoftware) return MakeSoftware;
  if (mode == HX_RENDER_CORE_ANIMATION) return m_coreAnimation;
  // OpenGL views need a display with a GLX visual.
  return m_openGL && ak::GLViewMaker()->Available() ? m_openGL : nullptr;
}

uint32_t tRenderFactory::GetCaps() {
  return kRenderModeSoftware | (m_coreAnimation ? uint32_t(HX_RENDER_CORE_ANIMATION) : 0u) |
         (m_openGL && ak::GLViewMaker()->Available() ? uint32_t(HX_RENDER_OPENGL) : 0u);
}

void tRenderFactory::SetMaker(uint32_t mode, tLayoutRendererMaker maker) {
  if (mode == HX_RENDER_CORE_ANIMATION)
    m_coreAnimation = maker;
  else if (mode != kRenderModeSoftware)
    m_openGL = maker;
}

tiLayoutRenderer* tRenderFactory::Create(VoiceVideoEngine* engine, const _HXVideoRender_Settings& settings) {
  tLayoutRendererMaker maker = Find(settings.mode);
  if (!maker) {
    engine->GetLog()->Print(1, "Renderer: mode 0x%X not available", settings.mode);
    return nullptr;
  }
  auto* host = new tEngineRenderHost(engine);
  tAdvancedRender* render = maker(host, &settings);
  if (!render) {
    delete host;
    return nullptr;
  }
  return new tLayoutRendererPort(host, render);
}

tRenderFactory* tRenderFactory::Instance() {
  static tRenderFactory factory;
  return &factory;
}

namespace {

tiRenderSink* MakeSink(const tRenderSinkEnv& env, const _HXVideo_tRenderParams* params) {
  return tVideoRender::Create(env.log, env.clock, env.pool, params);
}

// Linked whole into the engine library: every engine can make renderers and
// render sinks.
const bool g_registered = (tRenderFactory::Register(), true);

}  // namespace

void tRenderFactory::Register() {
  Instance()->SetMaker(HX_RENDER_OPENGL, MakeOpenGL);
  Instance()->SetMaker(HX_RENDER_CORE_ANIMATION, MakeCoreAnimation);
  VideoRender_SetFactory(Instance());
  RenderSink_SetMaker(MakeSink);
}
