#pragma once

// The screen capturer of window and desktop sharing: pictures of a shared
// window (or the whole desktop) in 24-bit blue-green-red pixels, with the
// mouse cursor drawn in and other windows in front blanked; size changes
// and the window's disappearance are told to a notify interface.

#include <cstdint>

#include "engine/base/kelvo.h"
#include "engine/base/norvan_log.h"
#include "engine/base/task_manager.h"
#include "engine/media/core/hx.h"

namespace PLV_SS {

// A window handle: its low 32 bits are the window server's window number,
// 0 the whole desktop; (all bits set, -1) is no window.
struct tHWnd {
    uintptr_t value = ~uintptr_t(0);
    int32_t kind = -1;
    uint32_t Number() const { return uint32_t(value & 0xffffffffu); }
    bool operator==(const tHWnd& o) const { return value == o.value && kind == o.kind; }
};

class tiScreenCapturerNotify {
public:
    virtual void OnClose(tHWnd window) = 0;
    virtual void OnSize(tHWnd window, uint32_t width, uint32_t height) = 0;

protected:
    virtual ~tiScreenCapturerNotify() = default;
};

class tiScreenCapturer {
public:
    virtual void destroy() = 0;
    virtual bool Start(tHWnd window, tiScreenCapturerNotify* notify) = 0;
    // Fills image (blue, green, red bytes) with the shared picture; nothing
    // for a null or empty image, before Start, or while the size changes.
    virtual void Capture(_HX_tImage* image) = 0;
    // The shared picture's size now (0 x 0 while the window is not shown);
    // a later capture of another size is announced by OnSize.
    virtual void GetSize(_HX_tSize* size) = 0;
    virtual ~tiScreenCapturer() = default;

    virtual void AddRef() = 0;
    virtual void Release() = 0;

    // A started capturer of the window, or null; notifications run on taskManager.
    static kelvo::intrusive_ptr<tiScreenCapturer> Create(Norvan::tiTaskManager* taskManager, tHWnd window,
                                                         tiScreenCapturerNotify* notify,
                                                         kelvo::intrusive_ptr<Norvan::tNorvanLog> log);
};

}  // namespace PLV_SS
