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

// Where the picture shows `text` drawn in `style` best, the text's image
// placed at (*atX, *atY), and how well (*score): every place where a pixel
// near `colour` could be the text's first solid pixel (three quarters
// covered) is tried; a place scores the share of the text's solid pixels
// near the colour there less the share (of as many) of its clear pixels (a
// quarter covered at most) near it too, so that "F" is not found in "B" nor
// "9" in "8". A place is found when 90% of the solid pixels match.
// Only images placed from row top to row bottom are tried. For overlay
// lines that share their colour.
inline bool FindText(const ca::tRGBAImage& pic, const ca::tTextStyle& style, Norvan::Renderer::tRGBA colour,
                     const std::string& text, int* atX = nullptr, int* atY = nullptr, int top = INT32_MIN,
                     int bottom = INT32_MAX, double* score = nullptr) {
    const ca::tImageRef image = ca::DrawTextImage(style, text);
    if (!image) return false;
    std::vector<std::pair<int, int>> solid, clear;
    std::vector<uint8_t> row(size_t(image->Width()) * 4);
    for (uint32_t y = 0; y < image->Height(); ++y) {
        image->ReadRowPremultiplied(y, row.data());
        for (uint32_t x = 0; x < image->Width(); ++x) {
            if (row[x * 4 + 3] >= 192) solid.push_back({int(x), int(y)});
            if (row[x * 4 + 3] <= 64) clear.push_back({int(x), int(y)});
        }
    }
    if (solid.empty()) return false;
    const std::pair<int, int> first = solid.front();
    // Three quarters covered or more reads near the colour; a quarter or
    // less does not.
    auto count = [&](const std::vector<std::pair<int, int>>& points, int ox, int oy) {
        unsigned n = 0;
        for (auto& p : points) {
            const int px = ox + p.first, py = oy + p.second;
            if (px >= 0 && py >= 0 && px < int(pic.width) && py < int(pic.height) && Near(pic.At(px, py), colour, 60))
                ++n;
        }
        return n;
    };
    double best = -1;
    for (uint32_t y = 0; y < pic.height; ++y)
        for (uint32_t x = 0; x < pic.width; ++x) {
            const int ox = int(x) - first.first, oy = int(y) - first.second;
            if (oy < top || oy > bottom || !Near(pic.At(x, y), colour, 60)) continue;
            const unsigned hits = count(solid, ox, oy);
            if (hits < solid.size() * 9 / 10) continue;
            const double s = (double(hits) - count(clear, ox, oy)) / solid.size();
            if (s <= best) continue;
            best = s;
            if (atX) *atX = ox;
            if (atY) *atY = oy;
        }
    if (score) *score = best;
    return best > -1;
}

// The value the statistics overlay shows on the row of `label` ("Dm:"),
// from the candidates: the best found there (of two as good, the longer,
// so that "0.5" is not taken for "10.5"); "" when none is.
inline std::string StatValueOf(const ca::tRGBAImage& pic, const std::string& label,
                               const std::vector<std::string>& candidates) {
    const Norvan::Renderer::tTextStyles styles = Norvan::Renderer::OverlayStyles();
    int lx = 0, ly = 0;
    if (!FindText(pic, styles.statName, Norvan::Renderer::tOverlayStyle::ms_FontColorStatName, label, &lx, &ly))
        return std::string();
    std::string best;
    double bestScore = -1;
    for (const std::string& c : candidates) {
        int vx = 0, vy = 0;
        double score = -1;
        if (!FindText(pic, styles.statValue, Norvan::Renderer::tOverlayStyle::ms_FontColorStatText, c, &vx, &vy,
                      ly - 2, ly + 2, &score) ||
            vx <= lx)
            continue;
        if (score > bestScore + 0.02 || (score > bestScore - 0.02 && c.size() > best.size()))
            best = c, bestScore = std::max(bestScore, score);
    }
    return best;
}

}  // namespace label_check
