#pragma once

// Two media managers over one engine with a virtual camera and microphone:
// A sends voice and video to B, whose decoded pictures are read for the
// camera's code strip, the colour of the picture's right half and the height
// of the test avatar library's bar.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "engine/media/manager/media_engine.h"
#include "engine/media/video/engine/channel_video_stage.h"
#include "engine/media/video/engine/video_engine.h"
#include "platform/avfoundation/camera_pattern.h"
#include "platform/avfoundation/virtual_camera_system.h"
#include "tests/engine/media/manager/avatar/content_home.h"
#include "tests/engine/media/manager/engine/media_manager_fixture.h"

namespace avtest {

using namespace mmtest;

// What B's latest decoded picture shows.
struct tLook {
    bool camera = false;     // the camera's pattern
    double y = 0, u = 0, v = 0;  // mean of the right half's middle rows
    double bar = 0;          // white rows at the bar's column, over the height
    int frames = 0;
};

struct tDecodedLook {
    std::mutex lock;
    tLook last;
    int cameraFrames = 0, otherFrames = 0;
    static void Hook(_HX_tVideoDataHookParams* p) {
        if (p->kind != 2 || p->image.format != 0 || !p->image.planes[0]) return;
        auto* self = static_cast<tDecodedLook*>(p->user);
        const _HX_tImage& im = p->image;
        const uint32_t w = im.size.width, h = im.size.height;
        tLook look;
        uint32_t camera = 0, frame = 0;
        // The camera's picture: its code reads and the pattern drawn again
        // from the code matches the luma (within the codec's loss).
        if (CameraPattern_ReadCode(im.planes[0], im.pitches[0], w, h, &camera, &frame)) {
            tCameraPatternPicture pattern;
            CameraPattern_Draw(camera, frame, w, h, &pattern);
            double diff = 0;
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    diff += std::abs(int(im.planes[0][size_t(y) * im.pitches[0] + x]) - int(pattern.y[size_t(y) * w + x]));
            look.camera = diff / (double(w) * h) < 8;
        }
        double sy = 0, su = 0, sv = 0;
        int n = 0;
        for (uint32_t y = h / 3; y < 2 * h / 3; y += 2)
            for (uint32_t x = w / 2; x < w - 8; x += 2) {
                sy += im.planes[0][size_t(y) * im.pitches[0] + x];
                su += im.planes[1][size_t(y / 2) * im.pitches[1] + x / 2];
                sv += im.planes[2][size_t(y / 2) * im.pitches[2] + x / 2];
                ++n;
            }
        look.y = sy / n, look.u = su / n, look.v = sv / n;
        const uint32_t column = 3 * w / 16;
        uint32_t white = 0;
        for (uint32_t y = 0; y < h; ++y)
            if (im.planes[0][size_t(y) * im.pitches[0] + column] > 200) ++white;
        look.bar = double(white) / h;
        std::lock_guard<std::mutex> hold(self->lock);
        look.frames = self->last.frames + 1;
        self->last = look;
        ++(look.camera ? self->cameraFrames : self->otherFrames);
    }
    tLook Last() {
        std::lock_guard<std::mutex> hold(lock);
        return last;
    }
    void ResetCounts() {
        std::lock_guard<std::mutex> hold(lock);
        cameraFrames = otherFrames = 0;
    }
};

// BT.601 video range, as the test library paints.
inline void Yuv(uint32_t colour, double* y, double* u, double* v) {
    const double r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    *y = 16 + 0.257 * r + 0.504 * g + 0.098 * b;
    *u = 128 - 0.148 * r - 0.291 * g + 0.439 * b;
    *v = 128 + 0.439 * r - 0.368 * g - 0.071 * b;
}

inline std::ostream& operator<<(std::ostream& out, const tLook& l) {
    return out << (l.camera ? "camera" : "avatar") << " yuv " << l.y << " " << l.u << " " << l.v << " bar " << l.bar;
}

inline bool Near(const tLook& l, uint32_t colour, double tolerance = 14) {
    double y, u, v;
    Yuv(colour, &y, &u, &v);
    return !l.camera && std::fabs(l.y - y) < tolerance && std::fabs(l.u - u) < tolerance &&
           std::fabs(l.v - v) < tolerance;
}

class AvatarTest : public MediaManagerTest {
protected:
    void SetUp() override {
        MediaManagerTest::SetUp();
        ASSERT_TRUE(home.Ok());
        std::ofstream(home.Avatars() + "/face.frf") << "avatar";
        tVirtualCameraSystem::tSpec front;
        front.name = "Front";
        cameras.AddCamera(front);
        CameraSystem_Set(&cameras);
        tVideoEngine::Register();
        hw.SetSource(micId, [this](uint64_t frame, uint32_t) {
            return float(amplitude.load() * std::sin(2 * M_PI * 1000 * double(frame) / 48000));
        });
    }
    void TearDown() override {
        Finish();
        clock.reset();
        MediaManagerTest::TearDown();
        ChannelVideo_SetStageFactory(nullptr);
        ChannelVideo_SetReceiverFactory(nullptr);
        VideoEngine_SetFactory(nullptr);
        CameraSystem_Set(nullptr);
        unsetenv("VIZMORA_TEST_REFUSE");
        unsetenv("VIZMORA_TEST_STALL");
    }

    // Voice and video from A to B (and back), at 320x240 and 15 frames/s;
    // beforeStreams runs once both managers exist, before any stream (B's
    // camera picture is then not awaited).
    void Connect(const std::function<void()>& beforeStreams = nullptr) {
        a = Create(&eventsA);
        b = Create(&eventsB);
        ASSERT_TRUE(a && b);
        for (tiMediaManager* m : {a, b}) {
            // The bar follows the microphone's level as the canceller would leave it.
            for (const char* key : {"voice.wx.agc", "voice.wx.ns", "voice.wx.enabled"})
                ASSERT_EQ(m->SetOption(nullptr, key, "0"), 0u) << key;
            ASSERT_EQ(m->SetOption(nullptr, "video.size", "{320; 240}"), 0u);
            ASSERT_EQ(m->SetOption(nullptr, "video.framerate", "15"), 0u);
        }
        if (beforeStreams) {
            ASSERT_NO_FATAL_FAILURE(beforeStreams());
        }
        eventsA.SetOnPacket([this](void* h, teMediaPacketType t, const char* d, unsigned long n) {
            return static_cast<int>(b->PushMediaPacket(h == va ? vb : sb, t, d, n));
        });
        eventsB.SetOnPacket([this](void* h, teMediaPacketType t, const char* d, unsigned long n) {
            return static_cast<int>(a->PushMediaPacket(h == vb ? va : sa, t, d, n));
        });
        ASSERT_NO_FATAL_FAILURE(StartVideo());
        ASSERT_EQ(a->CreateStreaming(eMediaVoice, &sa), 0u);
        ASSERT_EQ(b->CreateStreaming(eMediaVoice, &sb), 0u);
        tsMediaRtpItem voice[] = {Item("PCMU", 0, 8000, 64000), Item(nullptr, 0, 0, 0)};
        tSecurityParameter none{};
        ASSERT_EQ(a->StartStreaming(sa, voice, &none), 0u);
        ASSERT_EQ(b->StartStreaming(sb, voice, &none), 0u);
        clock.reset(new tClock(hw));
        if (!beforeStreams) {
            ASSERT_TRUE(WaitFor([&] { return decodedB.Last().camera; }, 10000)) << "no camera picture at B";
        }
    }
    // A new video stream each way, B's decoded pictures read.
    void StartVideo() {
        ASSERT_EQ(a->CreateStreaming(eMediaVideo, &va), 0u);
        ASSERT_EQ(b->CreateStreaming(eMediaVideo, &vb), 0u);
        ASSERT_EQ(HX_OK, HXVideo_VideoDataHook_Register(vb, 2, &tDecodedLook::Hook, &decodedB));
        tsMediaRtpItem video[] = {Item("VP8", 107, 90000, 0), Item(nullptr, 0, 0, 0)};
        tSecurityParameter none{};
        ASSERT_EQ(a->StartStreaming(va, video, &none), 0u);
        ASSERT_EQ(b->StartStreaming(vb, video, &none), 0u);
    }
    void FinishVideo() {
        if (vb) HXVideo_VideoDataHook_Unregister(vb, 2, &tDecodedLook::Hook, &decodedB);
        if (va) a->FinishStreaming(va);
        if (vb) b->FinishStreaming(vb);
        va = vb = nullptr;
    }
    void Finish() {
        if (vb) HXVideo_VideoDataHook_Unregister(vb, 2, &tDecodedLook::Hook, &decodedB);
        eventsA.SetOnPacket(nullptr);
        eventsB.SetOnPacket(nullptr);
        for (auto& pair : {std::make_pair(a, va), std::make_pair(a, sa), std::make_pair(b, vb), std::make_pair(b, sb)})
            if (pair.first && pair.second) pair.first->FinishStreaming(pair.second);
        va = vb = sa = sb = nullptr;
    }
    // B's pictures satisfy test within the time.
    bool BSees(const std::function<bool(const tLook&)>& test, int ms = 8000) {
        return WaitFor([&] { return test(decodedB.Last()); }, ms);
    }

    tContentHome home;
    std::atomic<double> amplitude{0.6};
    tVirtualCameraSystem cameras;
    std::unique_ptr<tClock> clock;
    tEvents& eventsA = NewEvents();
    tEvents& eventsB = NewEvents();
    tiMediaManager* a = nullptr;
    tiMediaManager* b = nullptr;
    void *va = nullptr, *vb = nullptr, *sa = nullptr, *sb = nullptr;
    tDecodedLook decodedB;
};

}  // namespace avtest
