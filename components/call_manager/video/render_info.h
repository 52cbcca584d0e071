#pragma once

// Views of the caller as the media side sees them: the renderer record of
// a native view, the record of a participant's own view, and the renderer
// type numbers of both sides.

#include <cstdint>

#include "components/call_manager/core/call_manager_api.h"

namespace Tandemo {

// The media side's record of a view; flag: 0 for the preview, for a call
// the first attribute of the participant layout (no cropping).
struct tCallRenderInfo {
    uint64_t window[2] = {0, 0};
    uint32_t color = 0xFF808080u;
    uint32_t type = 1;  // media renderer type
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t flag = 0;
};

// The media side's record of a participant's view: the public one as it is.
using tCallRenderInfoEx = tRenderInfoEx;

// Public renderer type -> media renderer type (0-7 alike, 8-10 -> 9-11,
// other numbers -> 1), and back (media 8 and above 11 -> 1).
uint32_t RIT_to_MRT(uint32_t type);
uint32_t MRT_to_RIT(uint32_t type);

tCallRenderInfo ToMediaRenderInfo(const tRenderInfo& info, uint8_t flag);
tRenderInfo FromMediaRenderInfo(const tCallRenderInfo& info);

inline bool HasWindow(const uint64_t (&window)[2]) { return window[0] != 0 || window[1] != 0; }

// The camera-off picture of a PNG file: rows bottom up, BGR; its byte
// count (width x height x 3), 0 when the file does not decode.
unsigned long get_image_from_pngfile(const char* path, unsigned char** pixels);

}  // namespace Tandemo
