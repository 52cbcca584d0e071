/*
 * Describes one camera as plain data and declares the two static calls around a shared camera
 * list: update_devices rescans it, get_devices copies it into the caller's vector.
 */
#pragma once

// The H.264 cameras GStreamer's device monitor finds.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/kelvo.h"
#include "engine/base/norvan_log.h"

namespace plv {

class tGstMonitor {
public:
    struct tResolution {
        int32_t width, height;
    };
    // Frames per second as quotients, so 15/2 is 7.5.
    struct tFps {
        float min, max;
    };
    struct tCameraH264 {
        std::string name;
        std::string path;  // "property=serialised value"
        std::vector<std::pair<tResolution, tFps>> formats;
    };
    static void get_devices(std::vector<tCameraH264>& out, const kelvo::intrusive_ptr<Norvan::tNorvanLog>& log);
    static void update_devices(const kelvo::intrusive_ptr<Norvan::tNorvanLog>& log);
};

}  // namespace plv
