// HXVideoRender_ functions over the render objects of the registry, and the
// engine's renderer hooks.

#include "engine/media/core/hx_video_render.h"

#include <atomic>
#include <vector>

#include "engine/media/core/hx_video.h"

using hx::FindObject;

namespace {
std::atomic<tiRenderFactory*> g_renderFactory{nullptr};

template <class Visit>
void ForEachRenderer(tObjectRegistry* registry, Visit visit) {
  tObjectRef ref;
  while (registry->Next(&ref, HX_OBJ_RENDER)) visit(ref.As<tRenderObject>()->GetRenderer());
}
}  // namespace

void VideoRender_SetFactory(tiRenderFactory* factory) { g_renderFactory.store(factory); }
tiRenderFactory* VideoRender_GetFactory() { return g_renderFactory.load(); }

tRenderObject::tRenderObject(tiLayoutRenderer* renderer) : tRegisteredObject(HX_OBJ_RENDER), m_renderer(renderer) {}

tRenderObject::~tRenderObject() { Drop(); }

void tRenderObject::OnClose() { Drop(); }

void tRenderObject::Drop() {
  if (tiLayoutRenderer* renderer = m_renderer.exchange(nullptr)) renderer->Close();
}

HX_RESULT VoiceVideoEngine::GetRenderCaps(uint32_t* caps) {
  tiRenderFactory* factory = VideoRender_GetFactory();
  *caps = factory ? factory->GetCaps() : 0;
  return HX_OK;
}

HX_RESULT VoiceVideoEngine::CreateRender(uint64_t* handle, const _HXVideoRender_Settings* settings) {
  tiRenderFactory* factory = VideoRender_GetFactory();
  tiLayoutRenderer* renderer = factory ? factory->Create(this, *settings) : nullptr;
  if (!renderer) {
    if (!factory) GetLog()->Print(1, "Renderer: mode 0x%X not available", settings->mode);
    return HX_E_FAIL;
  }
  tObjectRef ref;
  ref.Reset(new tRenderObject(renderer));
  *handle = GetRegistry()->Add(ref.Get());
  if (!*handle) return HX_E_FAIL;
  renderer->SetHandle(hx::ToPointer(*handle));
  return HX_OK;
}

void VoiceVideoEngine::UpdateRenderersParticipants(uint64_t channel, const _HXConf_tParticipantSSInfo* entries,
                                                   uint32_t count) {
  ForEachRenderer(GetRegistry(), [&](tiLayoutRenderer* r) {
    if (r) r->SetParticipants(hx::ToPointer(channel), entries, count);
  });
}

void VoiceVideoEngine::RemoveChannelFromRenderers(uint64_t) {
  ForEachRenderer(GetRegistry(), [](tiLayoutRenderer* r) {
    if (r) r->Invalidate();
  });
}

void VoiceVideoEngine::UpdateRenderersSource(uint64_t, uint64_t, bool) {
  ForEachRenderer(GetRegistry(), [](tiLayoutRenderer* r) {
    if (r) r->Invalidate();
  });
}

extern "C" {

HX_RESULT HXVideoRender_GetCaps(uint32_t* caps) {
  HX_ENGINE();
  HX_REQUIRE(caps);
  return engine->GetRenderCaps(caps);
}

HX_RESULT HXVideoRender_Create(const _HXVideoRender_Settings* settings, void** render) {
  HX_ENGINE();
  HX_REQUIRE(settings && render);
  uint64_t handle = 0;
  const HX_RESULT r = engine->CreateRender(&handle, settings);
  if (r == HX_OK) *render = hx::ToPointer(handle);
  return r;
}

// The renderer named by h, held in ref_ for the call (3 when none).
#define HX_RENDER(h, required)                                                \
  HX_ENGINE();                                                                \
  HX_REQUIRE(required);                                                       \
  tObjectRef ref_;                                                            \
  if (FindObject(engine, h, HX_OBJ_RENDER, &ref_)) return HX_E_BAD_ARGUMENT; \
  tiLayoutRenderer* R = ref_.As<tRenderObject>()->GetRenderer();              \
  if (!R) return HX_E_BAD_ARGUMENT

#define HX_R(call) ((call) ? HX_OK : HX_E_FAIL)

HX_RESULT HXVideoRender_Destroy(void* render) {
  HX_ENGINE();
  tObjectRef ref;
  if (FindObject(engine, render, HX_OBJ_RENDER, &ref)) return HX_E_BAD_ARGUMENT;
  tRegisteredObject::Close(ref.Get());
  return HX_OK;
}

HX_RESULT HXVideoRender_Find(void*) {
  HX_ENGINE();
  return HX_OK;
}

HX_RESULT HXVideoRender_GetParams(void* render, _HXVideoRender_Params* params) {
  HX_RENDER(render, params);
  return HX_R(R->GetParams(params));
}

HX_RESULT HXVideoRender_SetParams(void* render, const _HXVideoRender_Params* params) {
  HX_RENDER(render, params);
  return HX_R(R->SetParams(params));
}

HX_RESULT HXVideoRender_GetStreamsCount(void* render, uint32_t* count) {
  HX_RENDER(render, count);
  return HX_R(R->GetStreamsCount(count));
}

HX_RESULT HXVideoRender_GetStreams(void* render, _HXVideoRender_tStreamParams* streams, uint32_t* count) {
  HX_RENDER(render, streams && count);
  return HX_R(R->GetStreams(streams, count));
}

HX_RESULT HXVideoRender_AddStream(void* render, const _HXVideoRender_tStreamParams* stream) {
  HX_RENDER(render, stream);
  return HX_R(R->AddStream(stream));
}

HX_RESULT HXVideoRender_SetStream(void* render, const _HXVideoRender_tStreamParams* streams, uint32_t count) {
  HX_RENDER(render, streams || count == 0);
  return HX_R(R->SetStreams(count, streams));
}

HX_RESULT HXVideoRender_RemoveStream(void* render, void* channel, uint64_t participant) {
  HX_RENDER(render, true);
  return HX_R(R->RemoveStream(channel, participant));
}

// The stream record's participant is the custom stream's key.
HX_RESULT HXVideoRender_CustomStreamFrame(void* render, const _HXVideoRender_tStreamParams* stream,
                                          const _HX_tImage* frame) {
  HX_RENDER(render, stream && frame);
  return HX_R(R->CustomStreamFrame(stream->participant, frame));
}

HX_RESULT HXVideoRender_SetLayout(void* render, void* channel, _HXVideoRender_teLayoutType layout) {
  HX_ENGINE();
  if (channel && !engine->FindChannel(hx::Handle(channel))) return HX_E_NO_CHANNEL;
  tObjectRef ref;
  if (FindObject(engine, render, HX_OBJ_RENDER, &ref)) return HX_E_BAD_ARGUMENT;
  tiLayoutRenderer* R = ref.As<tRenderObject>()->GetRenderer();
  return HX_R(R && R->SetLayout(channel, uint32_t(layout)));
}

HX_RESULT HXVideoRender_SetCustomLayout(void*) {
  HX_ENGINE();
  return HX_OK;
}

HX_RESULT HXVideoRender_IsLayoutManagerEnabled(void* render, uint8_t* enabled) {
  HX_RENDER(render, enabled);
  bool on = false;
  if (!R->IsLayoutManagerEnabled(&on)) return HX_E_FAIL;
  *enabled = on ? 1 : 0;
  return HX_OK;
}

HX_RESULT HXVideoRender_DrawImage(void*) {
  HX_ENGINE();
  return HX_E_NOT_SUPPORTED;
}

// These two run without the engine lock: a renderer calls them from inside
// its own drawing.
static HX_RESULT DeviceContext(void* record, void** context, bool get) {
  if (!record) return HX_E_BAD_ARGUMENT;
  VoiceVideoEngine* engine = hx::Current().engine;
  if (!engine) return HX_E_NOT_INITIALIZED;
  tObjectRef ref;
  if (FindObject(engine, *static_cast<void**>(record), HX_OBJ_RENDER, &ref)) return HX_E_BAD_ARGUMENT;
  tiLayoutRenderer* R = ref.As<tRenderObject>()->GetRenderer();
  if (!R) return HX_E_BAD_ARGUMENT;
  return HX_R(get ? R->GetDeviceContext(context) : R->ReleaseDeviceContext());
}

HX_RESULT HXVideoRender_GetDeviceContext(void* record, void** context) {
  if (!context) return HX_E_BAD_ARGUMENT;
  return DeviceContext(record, context, true);
}

HX_RESULT HXVideoRender_ReleaseDeviceContext(void* record, void* context) {
  return DeviceContext(record, &context, false);
}

}  // extern "C"
