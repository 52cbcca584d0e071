#pragma once

// What the window-sharing tests share: a picture of flat blocks that the
// sharing stream's low rate keeps well, the luma of the pictures an engine
// hook sees, and their PSNR.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "engine/media/core/hx.h"

namespace sharing_test {

inline uint32_t Blocks(uint32_t x, uint32_t y) {
    const uint32_t bx = x / 32, by = y / 32;
    return ((bx * 53 + 40) & 0xff) << 16 | ((by * 71 + 30) & 0xff) << 8 | (((bx + by) * 37 + 20) & 0xff);
}

// The last picture of the given size a video hook saw, as luma (planar
// pictures' own, blue-green-red ones to studio range).
struct tLuma {
    std::mutex lock;
    int count = 0;
    uint32_t width = 0, height = 0, format = 99;
    _HX_tSize only{0, 0};  // 0 x 0: any size
    std::vector<uint8_t> luma;
    static void Hook(_HX_tVideoDataHookParams* p) {
        auto* self = static_cast<tLuma*>(p->user);
        std::lock_guard<std::mutex> hold(self->lock);
        const _HX_tImage& i = p->image;
        self->format = i.format;
        if (!i.planes[0] || (self->only.width && (i.size.width != self->only.width || i.size.height != self->only.height)))
            return;
        if (i.format != 0 && i.format != 3) return;
        self->width = i.size.width, self->height = i.size.height;
        self->luma.resize(size_t(i.size.width) * i.size.height);
        for (uint32_t y = 0; y < i.size.height; ++y) {
            const uint8_t* row = i.planes[0] + size_t(y) * i.pitches[0];
            uint8_t* out = &self->luma[size_t(y) * i.size.width];
            if (i.format == 0) {
                std::memcpy(out, row, i.size.width);
                continue;
            }
            for (uint32_t x = 0; x < i.size.width; ++x) {
                const int b = row[x * 3], g = row[x * 3 + 1], r = row[x * 3 + 2];
                out[x] = uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
            }
        }
        ++self->count;
    }
    int Count() {
        std::lock_guard<std::mutex> hold(lock);
        return count;
    }
};

inline double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += double(a[i] - b[i]) * double(a[i] - b[i]);
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

// A window handle as "0x%p" writes it.
inline std::string WindowText(uint32_t window) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", reinterpret_cast<void*>(uintptr_t(window)));
    return text;
}

}  // namespace sharing_test
