/*
 * Sets up one receiving manager and several senders in one process, and carries camera pictures
 * from the senders to a composited layer that a test can read back. Connect wires the senders'
 * packets into the receiver's channel and waits until their SSRCs are known; Parties and Bind then
 * choose who is shown and where, in that order in ShowOnePeer. Reports from the receiver are
 * collected in the event object under its lock, because the managers' threads write them while the
 * test polls. Teardown runs the other way, from packets to streams to the global factories.
 */
#pragma once

// Media managers that send camera video into one receiving channel, whose
// renderer is bound through SetRenderer to a layer: the fixture of the
// renderer-binding tests.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "engine/media/manager/layout/layout_renderer.h"
#include "engine/media/manager/layout/participant_layout.h"
#include "engine/media/manager/layout/media_render_info.h"
#include "engine/media/manager/layout/party_stat.h"
#include "engine/media/manager/media_engine.h"
#include "engine/media/video/engine/channel_video_stage.h"
#include "engine/media/video/engine/video_engine.h"
#include "engine/media/video/engine/render_sink.h"
#include "engine/media/video/render/render_port.h"
#include "platform/avfoundation/camera_pattern.h"
#include "platform/avfoundation/virtual_camera_system.h"
#include "platform/coreanimation/layer_host.h"
#include "tests/engine/media/manager/engine/media_manager_fixture.h"

namespace mmtest {

// The layer's size until Bind gives it another.
constexpr uint32_t kW = 1024, kH = 768;

// Compared field by field in the order left, top, right, bottom, so that rectangles can be sorted,
// kept in sets and checked for equality.
struct tRect4 {
    int left, top, right, bottom;
    bool operator<(const tRect4& o) const {
        return std::tie(left, top, right, bottom) < std::tie(o.left, o.top, o.right, o.bottom);
    }
    bool operator==(const tRect4& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// Google Test uses this to print rectangles in its failure messages.
inline std::ostream& operator<<(std::ostream& os, const tRect4& r) {
    return os << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}

// What the receiver's manager reports about its renderer.
class tRenderEvents : public tEvents {
public:
    struct tLayout {
        std::vector<unsigned> ssrcs;
        std::vector<tRect4> rects;
    };
    // The report is copied into values of its own before the lock is taken, so the lock is held
    // just for the append.
    void OnLayoutChanged(void*, unsigned int count, const tPartyRect* rects) override {
        tLayout l;
        for (unsigned i = 0; i < count; ++i) {
            l.ssrcs.push_back(rects[i].ssrc);
            l.rects.push_back({rects[i].left, rects[i].top, rects[i].right, rects[i].bottom});
        }
        std::lock_guard<std::mutex> hold(lock);
        layouts.push_back(l);
    }
    // Places asked for layout type 2, y downward.
    void OnGetLayoutPosition(int count, tRect* rects, int, int) override {
        std::lock_guard<std::mutex> hold(lock);
        // Stops at the shorter of the two lists: with one place set and three asked for, the last
        // two rectangles stay as they came.
        for (int i = 0; i < count && i < int(places.size()); ++i) rects[i] = places[i];
    }
    // Every drawing pass is reported: the layer renderer's with its
    // rectangle, the OpenGL renderer's without.
    void OnFrameUpdate(void*, void*) override { ++frameUpdates; }
    void OnRendererState(void*, const tMediaRenderInfo& info, teMediaError) override {
        std::lock_guard<std::mutex> hold(lock);
        states.push_back(info.type);
    }
    void OnNewPartyStream(void*, const char*, const char*, unsigned int ssrc) override {
        std::lock_guard<std::mutex> hold(lock);
        newStreams.push_back(ssrc);
    }
    std::vector<tLayout> layouts;
    std::vector<unsigned> newStreams;
    std::vector<tRect> places;
    std::vector<uint32_t> states;
    // Atomic because the drawing callback counts without taking the lock.
    std::atomic<int> frameUpdates{0};
};

// The luma of a composited picture's region, BT.601 video range.
inline std::vector<uint8_t> Luma(const ca::tRGBAImage& pic, uint32_t w, uint32_t h) {
    std::vector<uint8_t> y(size_t(w) * h);
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t x = 0; x < w; ++x) {
            // A pixel is packed with red in the top byte, then green, then blue; the lowest byte
            // is not used here.
            const uint32_t p = pic.At(x, r);
            const double R = p >> 24, G = (p >> 16) & 0xff, B = (p >> 8) & 0xff;
            // Black gives 16 and white 16 + 0.859 * 255 + 0.5 = 235.5, stored as 235, the two ends
            // of the video range.
            y[size_t(r) * w + x] = uint8_t(std::min(255.0, 16 + 0.257 * R + 0.504 * G + 0.098 * B + 0.5));
        }
    return y;
}

class VideoRenderTest : public MediaManagerTest {
protected:
    // The camera and the factories are registered before a test creates managers, and TearDown
    // clears them after the managers are gone.
    void SetUp() override {
        MediaManagerTest::SetUp();
        tVirtualCameraSystem::tSpec spec;
        spec.name = "Front";
        cameras.AddCamera(spec);
        CameraSystem_Set(&cameras);
        tVideoEngine::Register();
        tRenderFactory::Register();
    }
    void TearDown() override {
        // Packets are cut off first, since the callbacks push into b. The senders finish next, and
        // the receiver then loses its renderer before its stream ends.
        for (auto* e : senderEvents) e->SetOnPacket(nullptr);
        for (size_t i = 0; i < senders.size(); ++i) senders[i]->FinishStreaming(senderHandles[i]);
        // b is still null when a test never connected or the receiver could not be created.
        if (b) {
            b->SetRenderer(hb, nullptr);
            b->FinishStreaming(hb);
        }
        MediaManagerTest::TearDown();
        ChannelVideo_SetStageFactory(nullptr);
        ChannelVideo_SetReceiverFactory(nullptr);
        VideoRender_SetFactory(nullptr);
        RenderSink_SetMaker(nullptr);
        VideoEngine_SetFactory(nullptr);
        CameraSystem_Set(nullptr);
    }

    // The receiver and n senders, each sender's packets into the receiver's channel.
    void Connect(unsigned n, kelvo::intrusive_ptr<tNorvanLog> log = nullptr) {
        b = Create(&eventsB, log);
        ASSERT_TRUE(b);
        ASSERT_EQ(b->CreateStreaming(eMediaVideo, &hb), 0u);
        for (unsigned i = 0; i < n; ++i) {
            tEvents& e = NewEvents();
            tiMediaManager* s = Create(&e);
            ASSERT_TRUE(s);
            void* h = nullptr;
            ASSERT_EQ(s->CreateStreaming(eMediaVideo, &h), 0u);
            ASSERT_EQ(s->SetOption(nullptr, "video.size", "{320; 240}"), 0u);
            // The callback reads b and hb from the fixture at each packet, so both must stay valid
            // until TearDown removes it.
            e.SetOnPacket([this](void*, teMediaPacketType t, const char* d, unsigned long len) {
                return static_cast<int>(b->PushMediaPacket(hb, t, d, len));
            });
            senders.push_back(s);
            senderHandles.push_back(h);
            senderEvents.push_back(&e);
        }
        tsMediaRtpItem map[] = {Item("VP8", 107, 90000, 0), Item(nullptr, 0, 0, 0)};
        tSecurityParameter none{};
        // The receiver starts before the senders, so its channel is already running when their
        // first packets arrive.
        ASSERT_EQ(b->StartStreaming(hb, map, &none), 0u);
        for (size_t i = 0; i < senders.size(); ++i) ASSERT_EQ(senders[i]->StartStreaming(senderHandles[i], map, &none), 0u);
        // Every sender is a participant of the receiving channel, known by its SSRC.
        ASSERT_TRUE(WaitFor([&] { return ReceivedSsrcs().size() == n; }, 15000)) << ReceivedSsrcs().size();
        ssrcs = ReceivedSsrcs();
    }
    std::vector<unsigned> ReceivedSsrcs() {
        uint64_t ids[32];
        // Goes in as the capacity of ids and comes back as the number of participants.
        uint32_t count = 32;
        std::vector<unsigned> out;
        // A failed call gives an empty list, which Connect's wait treats as not there yet and asks
        // again.
        if (HXVideo_EnumParticipants(hb, &count, ids, 0) != HX_OK) return out;
        for (uint32_t i = 0; i < count && i < 32; ++i) {
            _HX_tParticipantInfo pi{};
            pi.mask = 1;
            // A participant whose SSRC is still 0 is left out, so it does not count as arrived.
            if (HX_RTP_GetParticipantInfo(hb, ids[i], &pi) == HX_OK && pi.ssrc) out.push_back(pi.ssrc);
        }
        // Sorted by number, so the order does not depend on the enumeration; ssrcs[i] need not
        // belong to senders[i].
        std::sort(out.begin(), out.end());
        return out;
    }
    // A new layer renderer on the receiver's channel.
    void Bind(uint32_t w, uint32_t h, uint64_t second) {
        // The old renderer is released before the layer it draws on changes size.
        ASSERT_EQ(b->SetRenderer(hb, nullptr), 0u);
        layerHost.Resize(w, h);
        tMediaRenderInfo info{};
        info.window.view = layerHost.Layer().get();
        info.window.second = second;
        // Red is in the low byte and blue in the third: 0x10 is 16 and 0x20 is 32, with green 0.
        info.color = 0x200010;  // red 16, blue 32
        info.type = eRendererLayer;
        info.width = w;
        info.height = h;
        {
            // Old reports are dropped before the new renderer is set, so that LayoutOf cannot
            // answer with a layout of the previous one.
            std::lock_guard<std::mutex> hold(eventsB.lock);
            eventsB.layouts.clear();
        }
        ASSERT_EQ(b->SetRenderer(hb, &info), 0u);
    }
    // Sets the shown parties to the first n SSRCs: with three known and n = 1, the first is added
    // and the other two are removed.
    void Parties(unsigned n) {
        for (unsigned i = 0; i < ssrcs.size(); ++i) {
            if (i < n) {
                tiMediaManager::tVideoPartyInfo p{0, ssrcs[i], "Party"};
                ASSERT_EQ(b->AddVParty(hb, p), 0u);
            } else {
                ASSERT_EQ(b->DelVParty(hb, ssrcs[i]), 0u);
            }
        }
    }
    // One sender's picture over the whole 320 x 240 window of a bound renderer.
    void ShowOnePeer() {
        // A failed ASSERT leaves just the function it stands in, so each helper call is wrapped to
        // end this one too.
        ASSERT_NO_FATAL_FAILURE(Connect(1));
        ASSERT_EQ(b->SetOption(nullptr, "renderer.layout_type", "2"), 0u);
        ASSERT_NO_FATAL_FAILURE(Parties(1));
        {
            std::lock_guard<std::mutex> hold(eventsB.lock);
            // The place is set before Bind, because the new renderer may ask for positions as soon
            // as it is set.
            eventsB.places = {{0, 0, 320, 240}};
        }
        ASSERT_NO_FATAL_FAILURE(Bind(320, 240, 1));
    }
    // The latest layout report that holds n participants.
    bool LayoutOf(unsigned n, tRenderEvents::tLayout* out) {
        // Searches from the newest report back, for up to 10 seconds. out is written only when a
        // match is found.
        return WaitFor(
            [&] {
                std::lock_guard<std::mutex> hold(eventsB.lock);
                for (auto it = eventsB.layouts.rbegin(); it != eventsB.layouts.rend(); ++it)
                    if (it->ssrcs.size() == n) {
                        *out = *it;
                        return true;
                    }
                return false;
            },
            10000);
    }
    ca::tRGBAImage Grab() {
        // The layer is repainted first, so the picture returned includes what has been drawn up to
        // now.
        layerHost.Repaint();
        return layerHost.Picture();
    }
    // The camera pattern's code read from a 320 x 240 composite: camera 0.
    bool ReadsCode(uint32_t* frame) {
        // Starts at a number the check below refuses, so camera 0 has to come from the picture.
        uint32_t camera = 99;
        const ca::tRGBAImage pic = Grab();
        // A picture of another size gives false and not a test failure, so a test can poll this
        // until the layer is ready.
        if (pic.width != 320 || pic.height != 240) return false;
        const std::vector<uint8_t> y = Luma(pic, 320, 240);
        return CameraPattern_ReadCode(y.data(), 320, 320, 240, &camera, frame) && camera == 0;
    }

    tVirtualCameraSystem cameras;
    tRenderEvents eventsB;
    tiMediaManager* b = nullptr;
    void* hb = nullptr;
    std::vector<tiMediaManager*> senders;
    std::vector<void*> senderHandles;
    std::vector<tEvents*> senderEvents;
    std::vector<unsigned> ssrcs;
    ca::tVirtualLayerHost layerHost{kW, kH};
};

}  // namespace mmtest
