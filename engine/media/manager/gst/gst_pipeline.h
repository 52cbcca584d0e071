#pragma once

// The H.264 camera mode's choices: format, frame rate and pipeline text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/media/manager/gst/gst_camera.h"

namespace plv {

using tGstFormats = std::vector<std::pair<tGstMonitor::tResolution, tGstMonitor::tFps>>;

// Index of the format closest to width x height pixels on the side of the
// first format (an exact count wins); formats must not be empty.
size_t gst_choose_format(const tGstFormats& formats, uint32_t width, uint32_t height);
// The wanted rate within the format's range, rounded.
unsigned gst_frame_rate(const tGstMonitor::tFps& range, float wanted);
// "%.2f" whatever the process's locale.
std::string gst_zoom_text(float zoom);

struct tGstPipelineParams {
    unsigned bitrate;    // bit/s
    float zoom;
    unsigned keyPeriod;  // 0: none
    unsigned width, height, frameRate;
    int payloadType;
    uint32_t ssrc;
    unsigned mtu;
};
// The pipeline text of the mode, at most 1023 characters.
std::string gst_pipeline_text(const tGstPipelineParams& p);

}  // namespace plv
