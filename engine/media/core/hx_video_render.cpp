// HXVideoRender_ functions. No renderer can be made without the video
// engine; registry handles of renders name nothing (3).

#include "engine/media/core/hx_video.h"

using hx::FindObject;

extern "C" {

HX_RESULT HXVideoRender_GetCaps(uint32_t* caps) {
  HX_ENGINE();
  HX_REQUIRE(caps);
  *caps = 0x300000;
  return HX_OK;
}

HX_RESULT HXVideoRender_Create(const _HXVideoRender_Settings* settings, void** render) {
  HX_ENGINE();
  HX_REQUIRE(settings && render);
  return HX_E_FAIL;  // no renderer can be made without the video engine
}

#define HX_RENDER(h)                                                         \
  HX_ENGINE();                                                               \
  tObjectRef ref_;                                                           \
  if (FindObject(engine, h, HX_OBJ_RENDER, &ref_)) return HX_E_BAD_ARGUMENT

HX_RESULT HXVideoRender_Destroy(void* render) {
  HX_RENDER(render);
  tRegisteredObject::Close(ref_.Get());
  return HX_OK;
}

HX_RESULT HXVideoRender_Find(void*) {
  HX_ENGINE();
  return HX_OK;
}

HX_RESULT HXVideoRender_GetParams(void* render, _HXVideoRender_Params* params) {
  HX_ENGINE();
  HX_REQUIRE(params);
  tObjectRef ref;
  if (FindObject(engine, render, HX_OBJ_RENDER, &ref)) return HX_E_BAD_ARGUMENT;
  return HX_E_FAIL;
}

HX_RESULT HXVideoRender_SetParams(void* render, const _HXVideoRender_Params* params) {
  HX_ENGINE();
  HX_REQUIRE(params);
  tObjectRef ref;
  if (FindObject(engine, render, HX_OBJ_RENDER, &ref)) return HX_E_BAD_ARGUMENT;
  return HX_E_FAIL;
}

HX_RESULT HXVideoRender_GetStreamsCount(void* render, uint32_t* count) {
  HX_ENGINE();
  HX_REQUIRE(count);
  tObjectRef ref;
  if (FindObject(engine, render, HX_OBJ_RENDER, &ref)) return HX_E_BAD_ARGUMENT;
  return HX_E_FAIL;
}

HX_RESULT HXVideoRender_GetStreams(void* render, _HXVideoRender_tStreamParams* streams, uint32_t* count) {
  HX_ENGINE();
  HX_REQUIRE(streams && count);
  tObjectRef ref;
  if (FindObject(engine, render, HX_OBJ_RENDER, &ref)) return HX_E_BAD_ARGUMENT;
  return HX_E_FAIL;
}

HX_RESULT HXVideoRender_AddStream(void* render, const _HXVideoRender_tStreamParams* stream) {
  HX_ENGINE();
  HX_REQUIRE(stream);
  tObjectRef ref;
  if (FindObject(engine, render, HX_OBJ_RENDER, &ref)) return HX_E_BAD_ARGUMENT;
  return HX_E_FAIL;
}

HX_RESULT HXVideoRender_SetStream(void* render, const _HXVideoRender_tStreamParams* stream, uint32_t) {
  HX_ENGINE();
  HX_REQUIRE(stream);
  tObjectRef ref;
  if (FindObject(engine, render, HX_OBJ_RENDER, &ref)) return HX_E_BAD_ARGUMENT;
  return HX_E_FAIL;
}

HX_RESULT HXVideoRender_RemoveStream(void* render, void*, uint64_t) {
  HX_RENDER(render);
  return HX_E_FAIL;
}

HX_RESULT HXVideoRender_CustomStreamFrame(void* render, const _HXVideoRender_tStreamParams* stream,
                                          const _HX_tImage* frame) {
  HX_ENGINE();
  HX_REQUIRE(stream && frame);
  tObjectRef ref;
  if (FindObject(engine, render, HX_OBJ_RENDER, &ref)) return HX_E_BAD_ARGUMENT;
  return HX_E_FAIL;
}

HX_RESULT HXVideoRender_SetLayout(void* render, void* channel, _HXVideoRender_teLayoutType) {
  HX_RENDER(render);
  if (channel && !engine->FindChannel(hx::Handle(channel))) return HX_E_NO_CHANNEL;
  return HX_E_FAIL;
}

HX_RESULT HXVideoRender_SetCustomLayout(void*) {
  HX_ENGINE();
  return HX_OK;
}

HX_RESULT HXVideoRender_IsLayoutManagerEnabled(void* render, uint8_t* enabled) {
  HX_ENGINE();
  HX_REQUIRE(enabled);
  tObjectRef ref;
  if (FindObject(engine, render, HX_OBJ_RENDER, &ref)) return HX_E_BAD_ARGUMENT;
  return HX_E_FAIL;
}

HX_RESULT HXVideoRender_DrawImage(void*) {
  HX_ENGINE();
  return HX_E_NOT_SUPPORTED;
}

HX_RESULT HXVideoRender_GetDeviceContext(void* record, void** context) {
  HX_ENGINE();
  HX_REQUIRE(record && context);
  tObjectRef ref;
  if (FindObject(engine, *static_cast<void**>(record), HX_OBJ_RENDER, &ref)) return HX_E_BAD_ARGUMENT;
  return HX_E_FAIL;
}

HX_RESULT HXVideoRender_ReleaseDeviceContext(void* record, void*) {
  HX_ENGINE();
  HX_REQUIRE(record);
  tObjectRef ref;
  if (FindObject(engine, *static_cast<void**>(record), HX_OBJ_RENDER, &ref)) return HX_E_BAD_ARGUMENT;
  return HX_E_FAIL;
}

}  // extern "C"
