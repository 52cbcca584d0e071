// The process-wide look of the layout renderers as media options: render
// mode, speaker frame colour, overlay fonts and colours, and the switches
// that act on every renderer at once (JSON layout, forced switch-off).

#include <cstdio>

#include "engine/media/manager/layout/overlay_text.h"
#include "engine/media/manager/media_engine.h"

namespace Norvan {

using Renderer::tOverlayStyle;
using Renderer::tRGBA;

namespace {

// Font colours hold red in the lowest byte; alpha only for the background.
uint32_t PackFontColour(const tRGBA& c, bool alpha) {
    // With r=0x11, g=0x22, b=0x33, a=0x80 this gives 0x80332211 when alpha is true and 0x00332211
    // when it is false, so a text colour reads back with an empty top byte.
    return uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 | (alpha ? uint32_t(c.a) << 24 : 0);
}
// Reverse of PackFontColour. Without alpha the top byte of the number is ignored and the colour is
// made opaque: 0x80332211 becomes r=0x11, g=0x22, b=0x33, a=255.
tRGBA UnpackFontColour(uint32_t v, bool alpha) {
    return tRGBA{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), alpha ? uint8_t(v >> 24) : uint8_t(255)};
}

}  // namespace

// Calls fn on the preview renderer first, then on the renderer of every channel that has one, with
// channelLock_ held for the whole walk. The mutex is recursive, so fn may lock it again on this
// thread, but it must not add or remove channels, since channels_ is being iterated.
void tMediaEngine::ForEachRenderer(const std::function<void(tLayoutRenderer*)>& fn) {
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    if (preview_) fn(preview_);
    for (auto& e : channels_)
        if (e.second->renderer) fn(e.second->renderer);
}

unsigned tMediaEngine::OptRendererModeSet(void*, const char* value) {
    int mode;
    // Result codes are shared by the options here: a setter returns 2 for text that does not parse
    // and leaves the old value in place, a getter returns 6 when the value could not be written to
    // the buffer.
    if (!options_set_enum(value, OPTIONS_ENUM_RENDER_MODE, mode)) return 2;
    Log("MM: tMediaEngine::OptRendererModeSet new [%d]", mode);
    tLayoutRenderer::RenderModeSet(static_cast<_HX_teVideoRenderMode>(mode));
    return 0;
}
unsigned tMediaEngine::OptRendererModeGet(void*, char* buffer, size_t length) {
    return options_get_enum(int(tLayoutRenderer::RenderModeGet()), OPTIONS_ENUM_RENDER_MODE, buffer, length) ? 0 : 6;
}

unsigned tMediaEngine::OptRendererAlphaSet(void*, const char* value) {
    bool v;
    if (!options_set(value, v)) return 2;
    Log("MM: tMediaEngine::OptRendererAlphaSet new [%d]", int(v));
    tOverlayStyle::ms_bAlpha = v;
    return 0;
}
unsigned tMediaEngine::OptRendererAlphaGet(void*, char* buffer, size_t length) {
    return options_get(tOverlayStyle::ms_bAlpha, buffer, length) ? 0 : 6;
}

// The number is read as 0xRRGGBB, with red in the highest of three bytes, unlike the font colours
// below: 0xFF0000 is red here and blue there. Bits above the lowest 24 are dropped and the stored
// colour is opaque.
unsigned tMediaEngine::OptRendererAvssColorSet(void*, const char* value) {
    uint32_t v;
    if (!options_set(value, v)) return 2;
    const tRGBA c{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 255};
    bool same = false;
    // The comparison with the old colour and the write happen in one edit; the result leaves
    // through the captured flag same.
    Renderer::EditStyles([&] {
        const tRGBA& now = tOverlayStyle::ms_avss_color;
        same = now.r == c.r && now.g == c.g && now.b == c.b;
        tOverlayStyle::ms_avss_color = c;
    });
    // An unchanged colour ends here, so the renderers are not made to apply their frame colour
    // again for nothing.
    if (same) return 0;
    Log("MM: tMediaEngine::OptRendererAvssColorSet new [%u]", v);
    // Runs after the edit has returned, so channelLock_ is not taken from inside EditStyles and
    // the renderers find the new colour already stored.
    ForEachRenderer([](tLayoutRenderer* r) { r->ApplyAVSSFrameColor(); });
    return 0;
}
unsigned tMediaEngine::OptRendererAvssColorGet(void*, char* buffer, size_t length) {
    tRGBA c;
    Renderer::ReadStyles([&] { c = tOverlayStyle::ms_avss_color; });
    return options_get(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b, buffer, length) ? 0 : 6;
}

// Kind 1 is the statistics font and kind 0 the name font; another kind is refused with 2 before
// the styles are touched.
unsigned tMediaEngine::OptRendererFontSetInternal(int kind, const char* text) {
    tFontValue f;
    if ((kind != 0 && kind != 1) || !options_set(text, f)) return 2;
    // Name, weight and size are changed in a single edit, which keeps the three parts of one font
    // together for code that reads them through ReadStyles.
    Renderer::EditStyles([&] {
        if (kind == 1) {
            tOverlayStyle::ms_FontNameStat = f.name;
            tOverlayStyle::ms_FontWeightStat = f.weight;
            tOverlayStyle::ms_FontSizeStat = f.size;
        } else {
            tOverlayStyle::ms_FontNameName = f.name;
            tOverlayStyle::ms_FontWeightName = f.weight;
            tOverlayStyle::ms_FontSizeName = f.size;
        }
    });
    // Unlike a colour, a font is pushed to the existing renderers at once, and kind tells them
    // which of the two fonts changed.
    ForEachRenderer([kind](tLayoutRenderer* r) { r->ApplyFont(kind); });
    return 0;
}

unsigned tMediaEngine::SetFont(int kind, const char* handler, const char* value) {
    tFontValue f;
    // Parsed here so that bad text is refused before it is logged. The parsed font is then
    // dropped, because OptRendererFontSetInternal takes the text and parses it again.
    if (!options_set(value, f)) return 2;
    Log("MM: tMediaEngine::%s new [%s]", handler, value);
    return OptRendererFontSetInternal(kind, value);
}
unsigned tMediaEngine::GetFont(int kind, char* buffer, size_t length) {
    tFontValue f;
    Renderer::ReadStyles([&] {
        // The font is copied out inside ReadStyles and turned into text afterwards, so the
        // formatting works on a private copy. Any kind but 1 reads the name font; the callers here
        // pass 0 and 1.
        if (kind == 1)
            f = tFontValue{tOverlayStyle::ms_FontNameStat, tOverlayStyle::ms_FontWeightStat, tOverlayStyle::ms_FontSizeStat};
        else
            f = tFontValue{tOverlayStyle::ms_FontNameName, tOverlayStyle::ms_FontWeightName, tOverlayStyle::ms_FontSizeName};
    });
    return options_get(f, buffer, length) ? 0 : 6;
}

unsigned tMediaEngine::OptRendererFontStatSet(void*, const char* value) {
    return SetFont(1, "OptRendererFontStatSet", value);
}
unsigned tMediaEngine::OptRendererFontStatGet(void*, char* buffer, size_t length) { return GetFont(1, buffer, length); }
unsigned tMediaEngine::OptRendererFontNameSet(void*, const char* value) {
    return SetFont(0, "OptRendererFontNameSet", value);
}
unsigned tMediaEngine::OptRendererFontNameGet(void*, char* buffer, size_t length) { return GetFont(0, buffer, length); }

// The overlays take a new colour when they next make their text or background.
unsigned tMediaEngine::SetFontColour(const char* handler, tRGBA& colour, bool alpha, const char* value) {
    uint32_t v;
    if (!options_set(value, v)) return 2;
    Log("MM: tMediaEngine::%s new [%u]", handler, v);
    // colour refers to one of the static colours in tOverlayStyle, so the assignment has to stay
    // inside EditStyles.
    Renderer::EditStyles([&] { colour = UnpackFontColour(v, alpha); });
    return 0;
}
unsigned tMediaEngine::GetFontColour(const tRGBA& colour, bool alpha, char* buffer, size_t length) {
    tRGBA c;
    Renderer::ReadStyles([&] { c = colour; });
    return options_get(PackFontColour(c, alpha), buffer, length) ? 0 : 6;
}

// The "Val" option is kept in ms_FontColorStatName and the "Txt" option in ms_FontColorStatText;
// setter and getter of a pair must go on naming the same field.
unsigned tMediaEngine::OptRendererFontStatValColorSet(void*, const char* value) {
    return SetFontColour("OptRendererFontStatValColorSet", tOverlayStyle::ms_FontColorStatName, false, value);
}
unsigned tMediaEngine::OptRendererFontStatValColorGet(void*, char* buffer, size_t length) {
    return GetFontColour(tOverlayStyle::ms_FontColorStatName, false, buffer, length);
}
unsigned tMediaEngine::OptRendererFontStatTxtColorSet(void*, const char* value) {
    return SetFontColour("OptRendererFontStatTxtColorSet", tOverlayStyle::ms_FontColorStatText, false, value);
}
unsigned tMediaEngine::OptRendererFontStatTxtColorGet(void*, char* buffer, size_t length) {
    return GetFontColour(tOverlayStyle::ms_FontColorStatText, false, buffer, length);
}
unsigned tMediaEngine::OptRendererFontNameColorSet(void*, const char* value) {
    return SetFontColour("OptRendererFontNameColorSet", tOverlayStyle::ms_FontColorName, false, value);
}
unsigned tMediaEngine::OptRendererFontNameColorGet(void*, char* buffer, size_t length) {
    return GetFontColour(tOverlayStyle::ms_FontColorName, false, buffer, length);
}
// The one colour handled with alpha: its top byte is the opacity, so 0x80000000 is a
// half-transparent black, and a number without a top byte gives a fully transparent background.
unsigned tMediaEngine::OptRendererFontBackColorSet(void*, const char* value) {
    return SetFontColour("OptRendererFontBackColorSet", tOverlayStyle::ms_FontColorBackground, true, value);
}
unsigned tMediaEngine::OptRendererFontBackColorGet(void*, char* buffer, size_t length) {
    return GetFontColour(tOverlayStyle::ms_FontColorBackground, true, buffer, length);
}

// The call manager keeps the JSON layout itself; here it only asks for
// places of the handler.
unsigned tMediaEngine::OptRendererJsonLayoutSet(void*, const char*) {
    Log("MM: %s new json layout", "OptRendererJsonLayoutSet");
    // Same as setting the layout type option to "2"; its result code is passed on, and the JSON
    // text is not looked at.
    return OptRendererLayoutTypeSet(nullptr, "2");
}
// Returns 7 without writing to the buffer, so a caller must check the code before reading it.
unsigned tMediaEngine::OptRendererJsonLayoutGet(void*, char*, size_t) { return 7; }

// "{window; display}": the engine render objects drawing into that window
// go, so that a blocked call shows nothing in it.
unsigned tMediaEngine::OptRendererForceOffSet(void*, const char* value) {
    void *window = nullptr, *display = nullptr;
    if (!options_set_pair(value, window, display)) return 2;
    Log("MM: %s new %s", "OptRendererForceOffSet", value);
    // With a display given the call succeeds and does nothing; render objects are destroyed only
    // for a pair whose display is null.
    if (display != nullptr) return 0;
    // Several renderers may draw into the same window, so the walk goes on after the first match.
    // Renderers with another view keep their render objects.
    ForEachRenderer([window](tLayoutRenderer* r) {
        if (r->View() == window) r->DestroyRenderObject();
    });
    return 0;
}
unsigned tMediaEngine::OptRendererForceOffGet(void*, char*, size_t) { return 5; }

}  // namespace Norvan
