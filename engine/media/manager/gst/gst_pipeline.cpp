// The H.264 camera mode's format, frame rate and pipeline text.
#include "engine/media/manager/gst/gst_pipeline.h"

#include <algorithm>
#include <charconv>

namespace plv {

// The first format fixes the side searched. For 640x480 (307200 pixels) and formats 1280x720,
// 800x600, 320x240, the first lies above the target, so 800x600 (480000) wins and 320x240 is
// passed over.
size_t gst_choose_format(const tGstFormats& formats, uint32_t width, uint32_t height) {
    // 64 bits, so large sizes do not wrap.
    const uint64_t target = uint64_t(width) * height;
    auto pixels = [&](size_t i) {
        return uint64_t(uint32_t(formats[i].first.width)) * uint32_t(formats[i].first.height);
    };
    size_t best = 0;
    for (size_t i = 0; i < formats.size(); ++i) {
        const uint64_t p = pixels(i);
        if (p == target) return i;
        if (i == 0) continue;
        const uint64_t b = pixels(best);
        if (b > target ? (p > target && p < b) : (p < target && p > b)) best = i;
    }
    return best;
}

unsigned gst_frame_rate(const tGstMonitor::tFps& range, float wanted) {
    const float rate = std::max(range.min, std::min(range.max, wanted));
    // Adding a half before the cut rounds to nearest: 7.5 gives 8, 7.4 gives 7.
    return static_cast<unsigned>(rate + 0.5f);
}

std::string gst_zoom_text(float zoom) {
    char text[64];
    auto r = std::to_chars(text, text + sizeof text, zoom, std::chars_format::fixed, 2);
    // A failed conversion gives an empty string.
    std::string out(text, r.ec == std::errc() ? r.ptr : text);
    std::replace(out.begin(), out.end(), ',', '.');
    return out;
}

std::string gst_pipeline_text(const tGstPipelineParams& p) {
    const std::string n = std::to_string(p.bitrate);
    std::string text = "uvch264src name=src average-bitrate=" + n + " initial-bitrate=" + n + " peak-bitrate=" + n +
                       " zoom=" + gst_zoom_text(p.zoom);
    // Zero leaves the property out; other values are held to the limits, so 500 becomes 1000.
    if (p.keyPeriod != 0) text += " iframe-period=" + std::to_string(std::clamp(p.keyPeriod, 1000u, 10000u));
    text += " rate-control=vbr auto-start=true src.vidsrc ! video/x-h264,width=" + std::to_string(p.width) +
            ",height=" + std::to_string(p.height) + ",framerate=" + std::to_string(p.frameRate) +
            "/1 ! h264parse ! rtph264pay pt=" + std::to_string(p.payloadType) + " ssrc=" + std::to_string(p.ssrc) +
            " mtu=" + std::to_string(p.mtu);
    // Cuts from the end, where the mtu stands.
    if (text.size() > 1023) text.resize(1023);
    return text;
}

}  // namespace plv
