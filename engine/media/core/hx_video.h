#pragma once

// What the HXVideo_, HXVideoSource_, HXCamera_ and HXVideoRender_ files share.
// No video engine is built: engine-wide video requests answer 2 after their
// argument checks.

#include "engine/media/core/hx_frame.h"

#define HX_NO_VIDEO_ENGINE return HX_E_NOT_INITIALIZED

namespace hx {

// 0 when `handle` names a registered object of a kind in `mask`, else 3.
inline HX_RESULT FindObject(VoiceVideoEngine* engine, void* handle, uint64_t mask, tObjectRef* ref) {
  return engine->GetRegistry()->Find(Handle(handle), ref, mask) ? HX_OK : HX_E_BAD_ARGUMENT;
}

}  // namespace hx
