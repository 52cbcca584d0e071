// HXPlayVideo_: play-video sources (registry type 16), made and driven by
// the video engine's capture manager.

#include "engine/media/core/hx_play_video.h"

#include "engine/media/core/hx_video.h"
#include "engine/media/core/hx_video_engine.h"

namespace {

// Serves play-video sources by resolving a handle in the registry and passing the call to the
// video engine's play port. The registry reference and the engine lock are both held while the
// port works, except that deletion drops the reference first.
constexpr uint64_t kPlayVideoType = 16;

// Gives null when the video object does not implement the play port, so callers must test the
// result.
tiPlayVideoPort* PlayPort(VoiceVideoEngine* engine) {
  return dynamic_cast<tiPlayVideoPort*>(engine->GetVideo());
}

}  // namespace

// A bad handle answers 3 before the port is looked for. ref_ is declared after the frame, so it is
// released while the lock is still held.
#define HX_PLAY_VIDEO(h)                                                              \
  HX_ENGINE();                                                                        \
  tObjectRef ref_;                                                                    \
  if (hx::FindObject(engine, h, kPlayVideoType, &ref_) != HX_OK) return HX_E_BAD_ARGUMENT; \
  tiPlayVideoPort* port = PlayPort(engine);                                           \
  if (!port) HX_NO_VIDEO_ENGINE

extern "C" {

HX_RESULT HXPlayVideo_Create(const char* path, void** handle) {
  HX_ENGINE();
  HX_REQUIRE(path && handle);
  tiPlayVideoPort* port = PlayPort(engine);
  if (!port) HX_NO_VIDEO_ENGINE;
  _HXPlayVideo_tParams params = {};
  params.flags = kPlayVideoFileName;
  params.fileName = path;
  uint64_t h = 0;
  const HX_RESULT r = port->CreatePlayVideo(&h, &params);
  *handle = hx::ToPointer(r == HX_OK ? h : 0);
  return r;
}

HX_RESULT HXPlayVideo_Play(void* source) {
  HX_PLAY_VIDEO(source);
  return port->PlayVideo(hx::Handle(source));
}

HX_RESULT HXPlayVideo_Stop(void* source) {
  HX_PLAY_VIDEO(source);
  return port->StopVideo(hx::Handle(source));
}

HX_RESULT HXPlayVideo_Delete(void* source) {
  HX_PLAY_VIDEO(source);
  // Drops this call's own reference before the deletion; the port gets the handle, so ref_ is not
  // needed again.
  ref_.Reset(nullptr);
  return port->DeleteVideo(hx::Handle(source));
}

HX_RESULT HXPlayVideo_Pause(void* source) {
  HX_PLAY_VIDEO(source);
  return port->PauseVideo(hx::Handle(source));
}

HX_RESULT HXPlayVideo_IsPlaying(void* source, uint8_t* playing) {
  // Tested ahead of the engine, so *playing can be cleared and reads 0 even when a later check
  // fails.
  HX_REQUIRE(playing);
  *playing = 0;
  HX_PLAY_VIDEO(source);
  return port->IsVideoPlaying(hx::Handle(source), playing);
}

HX_RESULT HXPlayVideo_GetParams(void* source, _HXPlayVideo_tParams* params) {
  HX_REQUIRE(source && params);
  HX_PLAY_VIDEO(source);
  return port->GetPlayVideoParams(hx::Handle(source), params);
}

HX_RESULT HXPlayVideo_SetParams(void* source, const _HXPlayVideo_tParams* params) {
  HX_REQUIRE(source && params);
  HX_PLAY_VIDEO(source);
  return port->SetPlayVideoParams(hx::Handle(source), params);
}

HX_RESULT HXPlayVideo_GetNext(void** handle, char* buffer, uint32_t) {
  HX_ENGINE();
  HX_REQUIRE(handle && buffer);
  tObjectRef ref;
  // A null *handle skips the lookup and leaves ref empty for Next; any other value must name a
  // play-video source.
  if (*handle && hx::FindObject(engine, *handle, kPlayVideoType, &ref) != HX_OK) return HX_E_BAD_ARGUMENT;
  if (!engine->GetRegistry()->Next(&ref, kPlayVideoType)) {
    *handle = nullptr;
    return HX_E_FAIL;
  }
  *handle = hx::ToPointer(ref.Get()->GetHandle());
  // The name is answered as an empty string, so buffer needs room for one byte.
  buffer[0] = 0;
  return HX_OK;
}

}  // extern "C"
