#pragma once

// The pictures the engine's video channels decode, watched through the
// engine's data hooks, and the virtual camera the call managers' engine
// takes when linked statically.

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/media/core/hx.h"
#include "engine/media/video/engine/video_engine.h"
#include "platform/avfoundation/virtual_camera_system.h"

namespace cm_test {

// The pictures the engine's video channels decode, by channel.
struct tDecoded {
    std::mutex lock;
    std::map<uint64_t, std::vector<std::pair<uint32_t, uint32_t>>> sizes;
    std::map<uint64_t, std::vector<std::chrono::steady_clock::time_point>> times;
    std::map<uint64_t, uint64_t> participant;
    static void Hook(_HX_tVideoDataHookParams* p) {
        if (p->kind != 2) return;
        auto* self = static_cast<tDecoded*>(p->user);
        std::lock_guard<std::mutex> hold(self->lock);
        self->sizes[p->channel].push_back({p->image.size.width, p->image.size.height});
        self->times[p->channel].push_back(std::chrono::steady_clock::now());
        self->participant[p->channel] = p->value;
    }
};

// The engine names its channels by small numbers: the video ones answer
// for their participants.
inline std::vector<void*> VideoChannels() {
    std::vector<void*> out;
    for (uintptr_t h = 1; h < 64; ++h) {
        uint32_t count = 0;
        if (HXVideo_GetParticipantCount(reinterpret_cast<void*>(h), &count) == HX_OK) out.push_back(reinterpret_cast<void*>(h));
    }
    return out;
}

// A channel's video encrypted, every one of more than minPackets received
// packets through SRTP, none failing.
inline void ExpectProtected(void* channel, uint64_t participant, uint64_t minPackets) {
    uint8_t on = 0;
    ASSERT_EQ(HX_OK, HXVideo_GetEncryption(channel, &on));
    EXPECT_EQ(on, 1);
    _HX_tIncomingStatistics st{};
    ASSERT_EQ(HX_OK, HXVideo_GetIncomingStatistics(channel, participant, &st));
    EXPECT_GE(st.srtpRtpCalls, st.packetsReceived);
    EXPECT_GT(st.packetsReceived, minPackets);
    EXPECT_EQ(st.srtpRtpFailures, 0u);
}

inline tVirtualCameraSystem& NoiseCameras() {
    static tVirtualCameraSystem system;
    return system;
}

// The engine learns of its video member and its camera here: fine noise on
// the picture fills any bit rate.
inline void InstallNoiseCamera() {
    setenv("PARLAVO_AUDIO", "virtual", 1);
    tVirtualCameraSystem::tSpec spec;
    spec.name = "Front";
    spec.noise = true;
    NoiseCameras().AddCamera(spec);
    CameraSystem_Set(&NoiseCameras());
    tVideoEngine::Register();
}

inline void RemoveNoiseCamera() { CameraSystem_Set(nullptr); }

}  // namespace cm_test
