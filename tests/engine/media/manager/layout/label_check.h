#pragma once

// Whether a composited layout picture shows a name label.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/media/manager/layout/overlay_text.h"
#include "platform/coreanimation/layer_host.h"

namespace label_check {

inline bool Near(uint32_t rgba, Norvan::Renderer::tRGBA c, int tolerance) {
    const int r = int(rgba >> 24), g = int(rgba >> 16 & 0xff), b = int(rgba >> 8 & 0xff);
    return std::abs(r - c.r) <= tolerance && std::abs(g - c.g) <= tolerance && std::abs(b - c.b) <= tolerance;
}

inline bool Dark(uint32_t rgba) {
    return 0.299 * (rgba >> 24) + 0.587 * (rgba >> 16 & 0xff) + 0.114 * (rgba >> 8 & 0xff) < 120;
}

// Whether the picture shows `name` as a name label: the text drawn in the
// label style, its solid pixels in the label colour, found where the
// picture's label-coloured pixels on the dark backing lie.
inline bool ShowsLabel(const ca::tRGBAImage& pic, const std::string& name) {
    const Norvan::Renderer::tRGBA colour = Norvan::Renderer::tOverlayStyle::ms_FontColorName;
    int px0 = INT32_MAX, py0 = INT32_MAX, px1 = -1, py1 = -1;
    for (uint32_t y = 0; y < pic.height; ++y)
        for (uint32_t x = 5; x + 5 < pic.width; ++x) {
            if (!Near(pic.At(x, y), colour, 8)) continue;
            bool left = false, right = false;
            for (uint32_t d = 1; d <= 5; ++d) left |= Dark(pic.At(x - d, y)), right |= Dark(pic.At(x + d, y));
            if (!left || !right) continue;
            px0 = std::min(px0, int(x)), py0 = std::min(py0, int(y));
            px1 = std::max(px1, int(x)), py1 = std::max(py1, int(y));
        }
    if (px1 < 0) return false;
    const ca::tImageRef text = ca::DrawTextImage(Norvan::Renderer::OverlayStyles().label, name);
    if (!text) return false;
    std::vector<std::pair<int, int>> solid;
    int ex0 = INT32_MAX, ey0 = INT32_MAX;
    std::vector<uint8_t> row(size_t(text->Width()) * 4);
    for (uint32_t y = 0; y < text->Height(); ++y) {
        text->ReadRowPremultiplied(y, row.data());
        for (uint32_t x = 0; x < text->Width(); ++x)
            if (row[x * 4 + 3] == 255) {
                solid.push_back({int(x), int(y)});
                ex0 = std::min(ex0, int(x)), ey0 = std::min(ey0, int(y));
            }
    }
    if (solid.empty()) return false;
    double best = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const int ox = px0 - ex0 + dx, oy = py0 - ey0 + dy;
            unsigned hits = 0;
            for (auto& p : solid) {
                const int x = ox + p.first, y = oy + p.second;
                if (x >= 0 && y >= 0 && x < int(pic.width) && y < int(pic.height) && Near(pic.At(x, y), colour, 12))
                    ++hits;
            }
            best = std::max(best, double(hits) / solid.size());
        }
    return best >= 0.9;
}

}  // namespace label_check
