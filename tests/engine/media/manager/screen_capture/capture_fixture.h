#pragma once

// What the capturer tests share: a notify that records, frames with guard
// bytes around them, and the capturer made over a fake task manager.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/fake_task_manager.h"
#include "engine/base/log/memory_log.h"
#include "engine/media/manager/screen_capture/screen_capturer.h"

struct RecordingNotify : PLV_SS::tiScreenCapturerNotify {
    void OnClose(PLV_SS::tHWnd window) override { events.push_back("close " + std::to_string(window.Number())); }
    void OnSize(PLV_SS::tHWnd window, uint32_t width, uint32_t height) override {
        events.push_back("size " + std::to_string(window.Number()) + " " + std::to_string(width) + "x" +
                         std::to_string(height));
    }
    std::vector<std::string> events;
};

// A BGR frame of width x height inside rows of pitch bytes, with guard rows
// after it; every byte starts as the guard value.
struct Frame {
    static constexpr uint8_t kGuard = 0x5a;
    Frame(uint32_t width, uint32_t height, uint32_t pitch = 0)
        : bytes(size_t(pitch ? pitch : width * 3) * (height + 2), kGuard) {
        image.format = 3;
        image.size = {width, height};
        image.pitches[0] = pitch ? pitch : width * 3;
        image.planes[0] = bytes.data();
    }
    uint32_t At(uint32_t x, uint32_t y) const {  // 0xRRGGBB
        const uint8_t* p = bytes.data() + size_t(y) * image.pitches[0] + size_t(x) * 3;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    // No byte outside the frame's width x height was written.
    bool GuardsKept() const {
        for (size_t i = 0; i < bytes.size(); ++i) {
            const size_t row = i / image.pitches[0], column = i % image.pitches[0];
            if ((row >= image.size.height || column >= image.size.width * 3) && bytes[i] != kGuard) return false;
        }
        return true;
    }
    std::vector<uint8_t> bytes;
    _HX_tImage image = {};
};

inline PLV_SS::tHWnd Handle(uint32_t number) {
    PLV_SS::tHWnd h;
    h.value = number;
    h.kind = 0;
    return h;
}
