/*
 * Runs a one-process video call in which each manager's packet callback pushes straight into the
 * other manager. Connect sets the options, opens both streams, installs the callbacks and only
 * then starts streaming, so it has to succeed before a test reads the pipeline or the counters.
 * A's RTP is counted in sentA on its way to B, and what B decodes reaches decodedB through a video
 * hook. The camera system and the factories are process-wide, so SetUp installs them and TearDown
 * takes them out again for the next test.
 */
#pragma once

// Two media managers carrying camera video as the call manager does, the
// sender in the H.264 camera mode over our test camera plugin.

#include <arpa/inet.h>
#include <dlfcn.h>

#include <cstring>
#include <map>
#include <string>

#include "engine/base/log/memory_log.h"
#include "engine/media/manager/media_engine.h"
#include "engine/media/video/engine/channel_video_stage.h"
#include "engine/media/video/engine/video_engine.h"
#include "platform/avfoundation/virtual_camera_system.h"
#include "tests/engine/media/manager/engine/media_manager_fixture.h"
#include "tests/engine/media/manager/gst/gst_test_environment.h"

namespace gsttest {

using namespace mmtest;

// The RTP packets one side hands on, by SSRC (host order) and payload type.
struct tSent {
    // Tests also take this lock themselves to read the maps. It is not recursive, so Total, Of and
    // Clear must not be called while it is held.
    std::mutex lock;
    std::map<uint32_t, int> bySsrc;
    std::map<int, int> byType;
    int total = 0;
    void Add(const char* d, unsigned long n) {
        // Twelve bytes is the fixed RTP header; the SSRC read below needs bytes 8 to 11.
        if (n < 12) return;
        uint32_t ssrc;
        std::memcpy(&ssrc, d + 8, 4);
        std::lock_guard<std::mutex> hold(lock);
        ++bySsrc[ntohl(ssrc)];
        // The top bit of the second byte is the RTP marker, so 0x68 and 0xE8 both count as type
        // 104.
        ++byType[static_cast<uint8_t>(d[1]) & 0x7F];
        ++total;
    }
    int Total() {
        std::lock_guard<std::mutex> hold(lock);
        return total;
    }
    int Of(uint32_t ssrc) {
        std::lock_guard<std::mutex> hold(lock);
        // A lookup with [] would insert a zero entry and spoil the checks on the number of SSRCs
        // seen.
        auto it = bySsrc.find(ssrc);
        return it == bySsrc.end() ? 0 : it->second;
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(lock);
        bySsrc.clear();
        byType.clear();
        total = 0;
    }
};

constexpr uint8_t kPayloadType = 104;

class GstCameraTest : public MediaManagerTest {
protected:
    void SetUp() override {
        MediaManagerTest::SetUp();
        tVirtualCameraSystem::tSpec spec;
        spec.name = "Front";
        cameras.AddCamera(spec);
        CameraSystem_Set(&cameras);
        tVideoEngine::Register();
        logA = tMemoryLog::Create();
        logB = tMemoryLog::Create();
    }
    void TearDown() override {
        // hb stays null when a test never got as far as opening B's stream, and then there is no
        // hook to take off.
        if (hb) HXVideo_VideoDataHook_Unregister(hb, 2, &tDecoded::Hook, &decodedB);
        // The callbacks capture this fixture and use both managers, so they go before the base
        // class tears down.
        eventsA.SetOnPacket(nullptr);
        eventsB.SetOnPacket(nullptr);
        MediaManagerTest::TearDown();
        ChannelVideo_SetStageFactory(nullptr);
        ChannelVideo_SetReceiverFactory(nullptr);
        VideoEngine_SetFactory(nullptr);
        CameraSystem_Set(nullptr);
    }
    // A in the H.264 camera mode, B plain, every packet carried across;
    // each side's keys when given.
    void Connect(const char* size, const char* rate, const tSecurityParameter* keysA = nullptr,
                 const tSecurityParameter* keysB = nullptr) {
        a = Create(&eventsA, kelvo::intrusive_ptr<tNorvanLog>(logA.get()));
        b = Create(&eventsB, kelvo::intrusive_ptr<tNorvanLog>(logB.get()));
        // A failed assertion only leaves Connect, not the test, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a->SetOption(nullptr, "video.size", size), 0u);
        ASSERT_EQ(a->SetOption(nullptr, "video.framerate", rate), 0u);
        ASSERT_EQ(a->SetOption(nullptr, "video.encoder.bitrate", "400"), 0u);
        ASSERT_EQ(a->SetOption(nullptr, "cam.h264.enable", "true"), 0u);
        ASSERT_EQ(a->CreateStreaming(eMediaVideo, &ha), 0u);
        ASSERT_EQ(b->CreateStreaming(eMediaVideo, &hb), 0u);
        // Set after both streams exist, because the callbacks use ha and hb, and before either
        // side starts, so that no packet is missed. Packets other than RTP are carried across but
        // not counted.
        eventsA.SetOnPacket([this](void*, teMediaPacketType t, const char* d, unsigned long n) {
            if (t == eMediaPacketRtp) sentA.Add(d, n);
            return static_cast<int>(b->PushMediaPacket(hb, t, d, n));
        });
        eventsB.SetOnPacket([this](void*, teMediaPacketType t, const char* d, unsigned long n) {
            return static_cast<int>(a->PushMediaPacket(ha, t, d, n));
        });
        ASSERT_EQ(HX_OK, HXVideo_VideoDataHook_Register(hb, 2, &tDecoded::Hook, &decodedB));
        // The item with a null name ends the list.
        tsMediaRtpItem map[] = {Item("H264", kPayloadType, 90000, 0), Item(nullptr, 0, 0, 0)};
        map[0].h264Profile = 66;
        map[0].h264PacketizationMode = 0;
        tSecurityParameter none{};
        ASSERT_EQ(a->StartStreaming(ha, map, keysA ? keysA : &none), 0u);
        ASSERT_EQ(b->StartStreaming(hb, map, keysB ? keysB : &none), 0u);
    }
    // The cast relies on Create having made a tMediaEngine, and a must already be set.
    tGstAdapter& Adapter() { return static_cast<tMediaEngine*>(a)->GstAdapter(); }
    // The SSRC the running pipeline was given.
    uint32_t PipelineSsrc() {
        // The number starts 6 characters after the match, the length of " ssrc=", and stoul stops
        // at the first non-digit: " ssrc=1234 pt=104" gives 1234. Without a match the result is 0,
        // which tests treat as no SSRC.
        const std::string text = Adapter().pipeline_text();
        const size_t at = text.find(" ssrc=");
        return at == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(text.substr(at + 6)));
    }
    // B's view of the incoming stream, for failure messages.
    std::string Incoming() {
        tMediaStatistics in[4];
        unsigned count = 4;
        if (b->GetStatistics(hb, eMediaVideo, eMediaStreamIncoming, in, count) != 0) return "no statistics";
        std::string out = std::to_string(count) + " incoming:";
        for (unsigned i = 0; i < count; ++i)
            out += std::string(" [") + (in[i].codec ? in[i].codec : "-") + " pt " + std::to_string(in[i].payloadType) +
                   " packets " + std::to_string(in[i].value2) + " lost " + std::to_string(in[i].value3) + "]";
        out += "; A sent " + std::to_string(sentA.Total()) + "\nB's log:\n";
        const std::vector<std::string> lines = logB->Messages();
        // Keeps the last 60 lines: with 100 the loop starts at 40. The size is compared first
        // because the unsigned subtraction would wrap on a shorter log.
        for (size_t i = lines.size() > 60 ? lines.size() - 60 : 0; i < lines.size(); ++i) out += lines[i] + "\n";
        return out;
    }
    bool Logged(const std::string& line) {
        for (const std::string& m : logA->Messages())
            if (m.find(line) != std::string::npos) return true;
        return false;
    }

    tVirtualCameraSystem cameras;
    kelvo::intrusive_ptr<tMemoryLog> logA, logB;
    tEvents& eventsA = NewEvents();
    tEvents& eventsB = NewEvents();
    tiMediaManager* a = nullptr;
    tiMediaManager* b = nullptr;
    void* ha = nullptr;
    void* hb = nullptr;
    tDecoded decodedB;
    tSent sentA;
};

}  // namespace gsttest
