/*
 * Builds the overlays' text styles once from the style statics, fits a name to a width, and
 * measures and draws the statistics block. The cached styles are guarded by g_stylesLock and
 * handed out as copies, so a caller can go on using its own while EditStyles resets them.
 * MeasureStat must run before DrawStat, which places its rows from the block it returns.
 */
#include "engine/media/manager/layout/overlay_text.h"

#include <algorithm>
#include <mutex>

namespace Norvan {
namespace Renderer {

namespace {
std::mutex g_stylesLock;
tTextStyles g_styles;
bool g_made = false;

ca::tTextStyle makeTextAttrib(const std::string& family, int weight, int size, const tRGBA& colour) {
    ca::tTextStyle s;
    // Scales the weight by 1.6 and rounds to the nearest whole number: 7 gives 11.2 and then 11, 8
    // gives 12.8 and then 13.
    s.font = ca::tFont::FindOrFallback(family, int(weight * 16 / 10.0 + 0.5), size);
    s.foreground = ca::tColor{colour.r / 255.0, colour.g / 255.0, colour.b / 255.0, 1};
    s.background = ca::tColor{0, 0, 0, 0};
    return s;
}
}  // namespace

tTextStyles OverlayStyles() {
    std::lock_guard<std::mutex> hold(g_stylesLock);
    if (!g_made) {
        using S = tOverlayStyle;
        g_styles.label = makeTextAttrib(S::ms_FontNameName, S::ms_FontWeightName, S::ms_FontSizeName, S::ms_FontColorName);
        g_styles.statName = makeTextAttrib(S::ms_FontNameStat, S::ms_FontWeightStat, S::ms_FontSizeStat, S::ms_FontColorStatName);
        g_styles.statValue = makeTextAttrib(S::ms_FontNameStat, S::ms_FontWeightStat, S::ms_FontSizeStat, S::ms_FontColorStatText);
        g_made = true;
    }
    return g_styles;
}

ca::tTextStyle GetLabelAttribs() { return OverlayStyles().label; }

void ReleaseTextAttribs() {
    EditStyles([] {});
}

// The lock is not recursive, so change must not call OverlayStyles, ReadStyles or anything else
// that takes it. Pictures already drawn keep the old look until they are drawn again.
void EditStyles(const std::function<void()>& change) {
    std::lock_guard<std::mutex> hold(g_stylesLock);
    change();
    g_styles = tTextStyles();
    g_made = false;
}

void ReadStyles(const std::function<void()>& read) {
    std::lock_guard<std::mutex> hold(g_stylesLock);
    read();
}

bool FitLabel(const ca::tTextStyle& style, std::string& text, int w, ca::tSize& size) {
    size = ca::MeasureText(style, text);
    if (size.width < 1 || size.height < 1) return false;
    const double room = w - 72;
    if (size.width <= room) return true;
    if (text.size() < 2 || ca::MeasureText(style, text.substr(0, 1) + "...").width > room) return false;
    size_t low = 1, high = text.size();
    // low is a length that fits with the dots, high one taken as too long. For 10 characters of
    // which 6 fit, the pair goes 1 and 10, 5 and 10, 5 and 7, 6 and 7, and stops with 6.
    while (low + 1 < high) {
        const size_t mid = (low + high) / 2;
        if (ca::MeasureText(style, text.substr(0, mid) + "...").width <= room)
            low = mid;
        else
            high = mid;
    }
    text = text.substr(0, low) + "...";
    size = ca::MeasureText(style, text);
    return true;
}

tStatBlock MeasureStat(const tTextStyles& st, const tPartStatTextInfo* lines, unsigned count) {
    tStatBlock b;
    b.rowHeight.resize(count);
    double valueWidth = 0;
    for (unsigned i = 0; i < count; ++i) {
        ca::tSize l = ca::MeasureText(st.statName, lines[i].label), v = ca::MeasureText(st.statValue, lines[i].value);
        if (l.width < 1 || l.height < 1) l = {0, 0};
        if (v.width < 1 || v.height < 1) v = {0, 0};
        b.rowHeight[i] = std::max(l.height, v.height);
        b.labelWidth = std::max(b.labelWidth, l.width);
        valueWidth = std::max(valueWidth, v.width);
        b.height = int(b.height + b.rowHeight[i] + STAT_TEXT_INTERVAL_H);
    }
    b.height += 2;
    // The two widths are separate maxima, so the columns line up: labels of 40 and 55 with values
    // of 30 and 20 give 55 + STAT_TEXT_INTERVAL_W + 30.
    b.width = b.labelWidth + STAT_TEXT_INTERVAL_W + valueWidth;
    return b;
}

ca::tImageRef DrawStat(const tTextStyles& st, const tStatBlock& b, const tPartStatTextInfo* lines, unsigned count) {
    auto canvas = ca::tTextCanvas::Create(uint32_t(b.width + 0.999), uint32_t(b.height));
    if (!canvas) return nullptr;
    // y counts down from the block's height, so the first line lands at the top.
    double y = b.height;
    for (unsigned i = 0; i < count; ++i) {
        y = int(y - b.rowHeight[i]);
        canvas->DrawText(st.statName, lines[i].label, 0, y);
        canvas->DrawText(st.statValue, lines[i].value, b.labelWidth + STAT_TEXT_INTERVAL_W, y);
        y += 2;
    }
    return canvas->Image();
}

}  // namespace Renderer
}  // namespace Norvan
