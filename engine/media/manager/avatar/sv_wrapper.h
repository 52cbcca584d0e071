#pragma once

// The 3D avatar wrapper: loads the avatar library at run time, feeds it the
// local camera frames and microphone audio through the engine's data hooks
// and writes its rendered picture back into each frame.

#include <stdint.h>

#include <string>

#include "engine/base/kelvo.h"
#include "engine/base/norvan_log.h"

namespace Norvan {

class tSVWrapper {
public:
    struct SInitParam {
        std::string avatar;      // "3d.frf"
        std::string background;  // "3d.img"
        bool useColour = true;
        uint32_t colour = 0;  // three low bytes, least significant first
        int32_t quality = 0;
        int32_t debug = 0;
        bool lsFast = false;
    };
    // Results.
    enum { kOk = 0, kRefused = 2, kNotFound = 3, kNotAvailable = 4, kStartFailed = 6 };

    static tSVWrapper* Create(kelvo::intrusive_ptr<tNorvanLog> log);
    // The library's version text; empty when it or its entry is missing.
    static std::string get_version();
    // Resolves an avatar ("avatars") or background ("backgrounds") name: an
    // absolute name as it is, else inside $HOME/Zentrova/Content/<folder>;
    // canonical, inside that folder, a regular file of at most 64 MiB.
    static int ResolveContentFile(const std::string& name, const char* folder, std::string* path);
    static constexpr uint64_t kMaxContentFile = 64ull << 20;
    static constexpr int kWaitMs = 5000;  // start, stop and done give up after it

    virtual ~tSVWrapper() = default;
    virtual int init(const SInitParam& params) = 0;
    virtual int done() = 0;
    virtual int update(const SInitParam& params) = 0;
    virtual int load_avatar(const char* path) = 0;
    virtual int load_background(const char* path) = 0;
    virtual int load_background(uint32_t colour) = 0;
    virtual int start() = 0;
    virtual int stop() = 0;
    virtual int set_3d_value(const char* text) = 0;
};

}  // namespace Norvan
