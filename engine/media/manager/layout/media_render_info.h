#pragma once

// The window description exchanged with the call manager.

#include <stdint.h>

namespace Norvan {

enum teMediaRendererType : uint32_t {
    eRendererNone = 0,
    eRendererGL = 1,
    eRendererLayer = 7,
    eRendererAuto = 8,
};

struct tMediaRenderInfoBase {
    struct tHWnd {
        void* view;
        uint64_t second;  // not 0: SetRenderer builds a new renderer even for the same view
    };
};

struct tMediaRenderInfo {
    tMediaRenderInfoBase::tHWnd window;
    uint32_t color;  // red | green << 8 | blue << 16
    uint32_t type;   // teMediaRendererType
    uint32_t width, height;
    bool extra;
};

}  // namespace Norvan
