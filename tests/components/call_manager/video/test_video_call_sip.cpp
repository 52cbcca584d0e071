// Two call managers in a video call through kamailio on loopback, their
// engine with a virtual camera, SDES keys on the media: each side decodes
// the other's pictures, every one through SRTP.

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/components/call_manager/sip_side.h"
#include "tests/components/call_manager/video/video_watch.h"
#include "tests/support/temp_folder.h"

using namespace cm_test;

namespace {

class VideoCallSip : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InstallNoiseCamera(); }
    static void TearDownTestSuite() { RemoveNoiseCamera(); }
};

}  // namespace

TEST_F(VideoCallSip, BothSidesDecodeTheOthersProtectedPictures) {
    sip_test::Kamailio kamailio(true, true);
    ASSERT_TRUE(kamailio.Ready()) << kamailio.Log();
    TempFolder logs;
    auto options = [](Tandemo::tiCallManager* m) {
        m->SetOption("transport.srtp.enabled", 0, "on");
        m->SetOption("video.size", 0, "{640; 480}");
        m->SetOption("video.framerate", 0, "15");
    };
    SipSide alice("alice", logs.path(), kamailio.Port(), options), bob("bob", logs.path(), kamailio.Port(), options);
    ASSERT_TRUE(alice.manager && bob.manager);
    ASSERT_TRUE(alice.events.Wait("LoggedIn")) << alice.events.All() << kamailio.Log();
    ASSERT_TRUE(bob.events.Wait("LoggedIn")) << bob.events.All() << kamailio.Log();
    ASSERT_EQ(0, alice.manager->Call("bob@127.0.0.1", true));
    const unsigned out = alice.IdOf("CallCreated");
    const unsigned in = bob.IdOf("CallIncoming");
    ASSERT_NE(0u, out) << alice.events.All();
    ASSERT_NE(0u, in) << bob.events.All() << kamailio.Log();
    ASSERT_EQ(0, bob.manager->Accept(in, true, false));
    ASSERT_TRUE(alice.events.Wait("CallConnected " + std::to_string(out))) << alice.events.All();
    ASSERT_TRUE(alice.events.Wait("CallVideoState " + std::to_string(out) + " 1")) << alice.events.All();
    ASSERT_TRUE(bob.events.Wait("CallVideoState " + std::to_string(in) + " 1")) << bob.events.All();

    tDecoded decoded;
    const std::vector<void*> channels = VideoChannels();
    ASSERT_GE(channels.size(), 2u);
    for (void* ch : channels) ASSERT_EQ(HX_OK, HXVideo_VideoDataHook_Register(ch, 2, &tDecoded::Hook, &decoded));
    std::shared_ptr<void> unhook(nullptr, [&](void*) {
        for (void* ch : channels) HXVideo_VideoDataHook_Unregister(ch, 2, &tDecoded::Hook, &decoded);
    });
    // Pictures on two channels, each named for its own side.
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> hold(decoded.lock);
        if (decoded.sizes.size() < 2) return false;
        for (auto& e : decoded.sizes)
            if (e.second.size() < 30) return false;
        return true;
    })) << "pictures decoded on " << decoded.sizes.size() << " channels";
    unhook.reset();
    std::lock_guard<std::mutex> hold(decoded.lock);
    std::vector<std::string> names;
    for (auto& p : decoded.participant) {
        SCOPED_TRACE("channel " + std::to_string(p.first));
        void* ch = reinterpret_cast<void*>(p.first);
        for (auto& s : decoded.sizes[p.first]) EXPECT_EQ(s, std::make_pair(640u, 480u));
        ExpectProtected(ch, p.second, 30);
        _HX_tChannelInfo info{};
        info.mask = 0x20;
        ASSERT_EQ(HX_OK, HX_RTP_GetChannelInfo(ch, &info));
        names.push_back(info.sdes[1]);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(2u, names.size());
    if (names.size() == 2) EXPECT_NE(names[0], names[1]) << names[0];
    ASSERT_EQ(0, alice.manager->Close(out));
    ASSERT_TRUE(bob.events.Wait("CallEnded " + std::to_string(in))) << bob.events.All();
}
