// A window shared as video between two call managers in an XMPP video call
// through prosody on loopback, under Xvfb with openbox: the requests of
// "vcam.screensharing" with their events, bob's sharing-video stream shown
// in a window of his, and the end of alice's window stopping the share.

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "components/call_manager/core/call_manager.h"
#include "engine/media/core/hx.h"
#include "engine/media/video/render/render_port.h"
#include "platform/coreanimation/layer_host.h"
#include "tests/components/call_manager/video/video_watch.h"
#include "tests/components/call_manager/xmpp_side.h"
#include "tests/engine/media/manager/sharing_pictures.h"
#include "tests/engine/signalling/xmpp/prosody_fixture.h"
#include "tests/platform/coregraphics/x_session.h"

using namespace cm_test;
using namespace sharing_test;

namespace {

std::unique_ptr<XSession> g_display;

class VideoWindowSharingXmpp : public TwoSidesXmpp {
protected:
    static void SetUpTestSuite() {
        InstallNoiseCamera();
        if (g_display) return;
        g_display.reset(new XSession);
        if (g_display->Start(true)) setenv("DISPLAY", g_display->name().c_str(), 1);
    }
    static void TearDownTestSuite() { RemoveNoiseCamera(); }
    void SetUp() override {
        ASSERT_FALSE(x_.name().empty()) << "Xvfb and openbox are needed";
        ASSERT_TRUE(server.Start({{"alice", "pw"}, {"bob", "pw"}}));
        ASSERT_TRUE(WriteRosters(server, "alice", "bob"));
        ASSERT_NO_FATAL_FAILURE(MakeSides());
        ASSERT_TRUE(shared_.Open(x_.name(), "shared", "Shared", 40, 40, 320, 192, Blocks));
        ASSERT_TRUE(other_.Open(x_.name(), "other", "Other", 500, 40, 200, 120, Blocks));
        ASSERT_TRUE(viewer_.Open(x_.name(), "viewer", "Viewer", 400, 400, 320, 192,
                                 [](uint32_t, uint32_t) { return 0u; }));
        for (const PatternWindow* w : {&shared_, &other_, &viewer_}) ASSERT_TRUE(x_.WaitViewable(w->id()));
        ASSERT_EQ(0, alice->manager->Call("bob@localhost", true));
        out_ = alice->IdOf("CallCreated");
        in_ = bob->IdOf("CallIncoming");
        ASSERT_NE(0u, in_) << bob->events.All();
        ASSERT_EQ(0, bob->manager->Accept(in_, true, false));
        ASSERT_TRUE(alice->events.Wait("CallVideoState " + std::to_string(out_) + " 1")) << alice->events.All();
        ASSERT_TRUE(bob->events.Wait("CallVideoState " + std::to_string(in_) + " 1")) << bob->events.All();
    }
    // Alice's request and the sharing and option events it raised: up to
    // the last one expected, or, when none is, up to the event of a request
    // that follows it (the queue runs them in order).
    std::vector<std::string> Request(const std::string& value, const std::vector<std::string>& expected,
                                     const char* answer) {
        alice->events.Clear();
        EXPECT_EQ(0, alice->manager->SetOption("vcam.screensharing", out_, value.c_str()));
        if (answer) {
            EXPECT_TRUE(alice->events.Wait("SharingState 0")) << alice->events.All();
            EXPECT_TRUE(Logged("presenter activation 'alice@localhost'"));
            const std::string text = answer;
            EXPECT_EQ(0, bob->manager->SendData("alice@localhost", "party-active-presenter", text.c_str(),
                                                (unsigned long)text.size() + 1));
        }
        if (expected.empty()) {
            EXPECT_EQ(0, alice->manager->SetOption("vcam.screensharing", out_, "99"));
            EXPECT_TRUE(alice->events.Wait(Option("99", 4))) << alice->events.All();
        } else {
            EXPECT_TRUE(alice->events.Wait(Quote(expected.back()))) << alice->events.All();
        }
        std::vector<std::string> seen = alice->events.Matching("(SharingState|OptionChanged) .*");
        if (expected.empty() && !seen.empty()) seen.pop_back();
        return seen;
    }
    static std::string Quote(const std::string& text) {
        std::string out;
        for (char c : text) {
            if (std::strchr("\\^$.|?*+()[]{}", c)) out += '\\';
            out += c;
        }
        return out;
    }
    std::string Option(const std::string& value, int result) {
        return "OptionChanged " + std::to_string(out_) + " vcam.screensharing=" + value + " " + std::to_string(result);
    }
    // The log lines of the process go to one of the two files.
    ::testing::AssertionResult Logged(const std::string& what) {
        if (WaitUntil([&] {
                std::stringstream text;
                for (Side* side : {alice.get(), bob.get()}) {
                    std::ifstream in(side->logFile);
                    text << in.rdbuf();
                }
                return text.str().find(what) != std::string::npos;
            }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "not logged: " << what;
    }

    XSession& x_ = *g_display;
    PatternWindow shared_, other_, viewer_;
    unsigned out_ = 0, in_ = 0;
};

}  // namespace

// A call without a peer-to-peer announcement asks for the presenter role
// first; requests while the wait runs are only logged.
TEST_F(VideoWindowSharingXmpp, TheRequestsAndTheirEventsAroundThePresenterWait) {
    const std::string own = WindowText(shared_.id()), other = WindowText(other_.id());
    struct Step {
        const char* label;
        std::string value;
        const char* answer;  // bob's presenter answer, null: no wait
        std::vector<std::string> events;
    };
    const std::vector<Step> steps = {
        {"decimal digits without 0x", std::to_string(shared_.id()), nullptr, {Option(std::to_string(shared_.id()), 4)}},
        {"no prefix", "abc", nullptr, {Option("abc", 4)}},
        {"a window, then the presenter role granted", own, "true", {"SharingState 0", "SharingState 1", Option(own, 0)}},
        {"the same window again", own, nullptr, {}},
        {"another window while sharing", other, nullptr, {"SharingState 1"}},
        {"the first window kept", own, nullptr, {}},
        {"stop", "", nullptr, {"SharingState 3", "SharingState 4", Option("", 0)}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.label);
        EXPECT_EQ(Request(s.value, s.events, s.answer), s.events) << alice->events.All();
    }
}

TEST_F(VideoWindowSharingXmpp, StoppingDuringThePresenterWaitCancelsIt) {
    const std::string own = WindowText(shared_.id());
    alice->events.Clear();
    ASSERT_EQ(0, alice->manager->SetOption("vcam.screensharing", out_, own.c_str()));
    ASSERT_TRUE(alice->events.Wait("SharingState 0")) << alice->events.All();
    ASSERT_TRUE(Logged("presenter activation 'alice@localhost'"));
    // Asked again while waiting: only logged.
    ASSERT_EQ(0, alice->manager->SetOption("vcam.screensharing", out_, own.c_str()));
    ASSERT_TRUE(Logged("OnBeginVideoShareWindow warning: task in progress"));
    ASSERT_EQ(0, alice->manager->SetOption("vcam.screensharing", out_, ""));
    ASSERT_TRUE(alice->events.Wait(Quote(Option("", 0)))) << alice->events.All();
    EXPECT_EQ(alice->events.Matching("(SharingState|OptionChanged) .*"),
              (std::vector<std::string>{"SharingState 0", "SharingState 3", Option(own, 7), "SharingState 4",
                                        Option("", 0)}));
    // bob was told "false": with no invitation of alice's his remote window counts as closed.
    ASSERT_TRUE(bob->events.Wait("RemoteWindowClosed alice@localhost")) << bob->events.All();
    // No share began after all: the wait's time passes without a start.
    std::this_thread::sleep_for(std::chrono::milliseconds(10500));
    EXPECT_EQ(alice->events.Count("SharingState 1"), 0);
    EXPECT_EQ(alice->events.Count("SharingState 6"), 0);
}

// After bob's peer-to-peer announcement alice announces the share in her
// party attributes; bob shows the sharing-video stream in his window, and
// the end of alice's window ends the share on both sides.
TEST_F(VideoWindowSharingXmpp, AWindowSharedAsVideoIsShownAtBobAndItsClosingStopsTheShare) {
    const std::string announce = "[{\"j\":\"bob@localhost\",\"p2p\":true}]";
    ASSERT_EQ(0, bob->manager->SendData("alice@localhost", "party-attributes", announce.c_str(),
                                        (unsigned long)announce.size() + 1));
    // Alice takes the announcement (bob's own log names it at once).
    ASSERT_TRUE(Logged("for p2p ssrc reset2"));
    // Captured at alice, decoded at bob: the shared window's size tells them apart.
    tLuma captured, decoded;
    captured.only = decoded.only = {320, 192};
    std::vector<void*> channels = VideoChannels();
    ASSERT_EQ(channels.size(), 4u);
    // The hooks go before the pictures they write to, however the test ends.
    struct tHooks {
        std::vector<void*> channels;
        tLuma *captured, *decoded;
        ~tHooks() {
            for (void* ch : channels) HXVideo_VideoDataHook_Unregister(ch, 2, &tLuma::Hook, decoded);
            HXVideo_VideoDataHook_Unregister(nullptr, 1, &tLuma::Hook, captured);
        }
    } hooks{{}, &captured, &decoded};
    ASSERT_EQ(HX_OK, HXVideo_VideoDataHook_Register(nullptr, 1, &tLuma::Hook, &captured));
    for (void* ch : channels) {
        ASSERT_EQ(HX_OK, HXVideo_VideoDataHook_Register(ch, 2, &tLuma::Hook, &decoded));
        hooks.channels.push_back(ch);
    }
    const std::string own = WindowText(shared_.id());
    alice->events.Clear();
    ASSERT_EQ(0, alice->manager->SetOption("vcam.screensharing", out_, own.c_str()));
    ASSERT_TRUE(alice->events.Wait(Quote(Option(own, 0)))) << alice->events.All();
    EXPECT_EQ(alice->events.Matching("(SharingState|OptionChanged) .*"),
              (std::vector<std::string>{"SharingState 0", "SharingState 1", Option(own, 0)}));
    ASSERT_TRUE(bob->events.Wait("RemoteWindowReceived alice@localhost video")) << bob->events.All();
    bob->events.Clear();
    // Bob's sharing widget: a layer host of the picture's size.
    tRenderFactory::Register();
    ca::tVirtualLayerHost view(320, 192);
    Tandemo::tWndShared into;
    into.window = view.Layer().get();
    into.kind = 2;
    ASSERT_EQ(0, bob->manager->ShowRemoteWindow("alice@localhost", into));
    ASSERT_TRUE(bob->events.Wait("SharingState 1")) << bob->events.All();
    EXPECT_EQ(bob->events.Matching("SharingState .*"), (std::vector<std::string>{"SharingState 0", "SharingState 1"}));
    ASSERT_TRUE(WaitUntil([&] { return captured.Count() >= 3 && decoded.Count() >= 3; }, 30000))
        << "captured " << captured.Count() << ", decoded " << decoded.Count();
    // The window's still picture: the last decoded against the last captured.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    {
        std::lock_guard<std::mutex> hc(captured.lock), hd(decoded.lock);
        const double psnr = Psnr(captured.luma, decoded.luma);
        RecordProperty("psnr_db", std::to_string(psnr));
        std::printf("decoded luma PSNR %.2f dB\n", psnr);
        EXPECT_GT(psnr, 30.0);
    }
    alice->events.Clear();
    shared_.Close();
    ASSERT_TRUE(alice->events.Wait(Quote(Option("", 0)))) << alice->events.All();
    EXPECT_EQ(alice->events.Matching("(SharingState|OptionChanged) .*"),
              (std::vector<std::string>{"SharingState 3", "SharingState 4", Option("", 0)}));
    ASSERT_TRUE(bob->events.Wait("RemoteWindowClosed alice@localhost")) << bob->events.All();
}
