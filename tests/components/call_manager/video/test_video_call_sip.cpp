// Two call managers in a video call through kamailio on loopback, their
// engine with a virtual camera, SDES keys on the media: each side decodes
// the other's pictures, every one through SRTP. A show-all video stream's
// key-frame period sends SIP INFO picture fast updates, seen by tshark.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/components/call_manager/sip_side.h"
#include "tests/components/call_manager/video/video_watch.h"
#include "tests/engine/signalling/sip/interop/sip_capture.h"
#include "tests/support/temp_folder.h"

using namespace cm_test;

namespace {

// The camera is installed once for the suite, before any manager exists, and serves both sides,
// which run in this one process.
class VideoCallSip : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InstallNoiseCamera(); }
    static void TearDownTestSuite() { RemoveNoiseCamera(); }
};

// Both signed in, alice calls bob with video and bob answers: the call's
// ids at each side once both send pictures.
void StartVideoCall(SipSide& alice, SipSide& bob, const sip_test::Kamailio& kamailio, unsigned* out, unsigned* in) {
    ASSERT_TRUE(alice.manager && bob.manager);
    // Both must be registered before the call, or the proxy would have no contact to pass bob's
    // call to.
    ASSERT_TRUE(alice.events.Wait("LoggedIn")) << alice.events.All() << kamailio.Log();
    ASSERT_TRUE(bob.events.Wait("LoggedIn")) << bob.events.All() << kamailio.Log();
    ASSERT_EQ(0, alice.manager->Call("bob@127.0.0.1", true));
    *out = alice.IdOf("CallCreated");
    *in = bob.IdOf("CallIncoming");
    // IdOf gives 0 when its event never came, so a zero id means that the call was not created or
    // did not reach bob.
    ASSERT_NE(0u, *out) << alice.events.All();
    ASSERT_NE(0u, *in) << bob.events.All() << kamailio.Log();
    ASSERT_EQ(0, bob.manager->Accept(*in, true, false));
    ASSERT_TRUE(alice.events.Wait("CallConnected " + std::to_string(*out))) << alice.events.All();
    ASSERT_TRUE(alice.events.Wait("CallVideoState " + std::to_string(*out) + " 1")) << alice.events.All();
    ASSERT_TRUE(bob.events.Wait("CallVideoState " + std::to_string(*in) + " 1")) << bob.events.All();
}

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
    unsigned out = 0, in = 0;
    // An ASSERT inside the helper only leaves the helper; this wrapper makes the test stop as
    // well, so it never goes on with ids of 0.
    ASSERT_NO_FATAL_FAILURE(StartVideoCall(alice, bob, kamailio, &out, &in));

    tDecoded decoded;
    const std::vector<void*> channels = VideoChannels();
    ASSERT_GE(channels.size(), 2u);
    for (void* ch : channels) ASSERT_EQ(HX_OK, HXVideo_VideoDataHook_Register(ch, 2, &tDecoded::Hook, &decoded));
    // Serves as a scope guard: a shared_ptr runs its deleter even for a null pointer. Declared
    // after decoded and channels, it is destroyed before them, so a failed ASSERT cannot leave
    // hooks pointing at a dead object.
    std::shared_ptr<void> unhook(nullptr, [&](void*) {
        for (void* ch : channels) HXVideo_VideoDataHook_Unregister(ch, 2, &tDecoded::Hook, &decoded);
    });
    // Pictures on two channels, each named for its own side.
    ASSERT_TRUE(WaitUntil([&] {
        // Taken anew for each poll and released in between, so that pictures can be recorded while
        // the test waits.
        std::lock_guard<std::mutex> hold(decoded.lock);
        if (decoded.sizes.size() < 2) return false;
        // Each channel seen must have 30 pictures, about two seconds at 15 frames per second.
        for (auto& e : decoded.sizes)
            if (e.second.size() < 30) return false;
        return true;
    })) << "pictures decoded on " << decoded.sizes.size() << " channels";
    // Unhooked before the lock is held to the end of the test, so the checks below work on a
    // finished record.
    unhook.reset();
    std::lock_guard<std::mutex> hold(decoded.lock);
    std::vector<std::string> names;
    for (auto& p : decoded.participant) {
        SCOPED_TRACE("channel " + std::to_string(p.first));
        void* ch = reinterpret_cast<void*>(p.first);
        for (auto& s : decoded.sizes[p.first]) EXPECT_EQ(s, std::make_pair(640u, 480u));
        // Asks for protection of at least the 30 pictures' worth that the wait above required.
        ExpectProtected(ch, p.second, 30);
        _HX_tChannelInfo info{};
        info.mask = 0x20;
        ASSERT_EQ(HX_OK, HX_RTP_GetChannelInfo(ch, &info));
        names.push_back(info.sdes[1]);
    }
    std::sort(names.begin(), names.end());
    // Two different names show that the channels carry the two sides' streams and not one side's
    // twice.
    EXPECT_EQ(2u, names.size());
    // EXPECT_EQ does not stop the test, so the size is tested again before indexing.
    if (names.size() == 2) EXPECT_NE(names[0], names[1]) << names[0];
    // The two managers number calls on their own: alice closes by her id, and bob's end is awaited
    // under his.
    ASSERT_EQ(0, alice.manager->Close(out));
    ASSERT_TRUE(bob.events.Wait("CallEnded " + std::to_string(in))) << bob.events.All();
}

namespace {

double EpochSeconds() {
    // Wall-clock time, not a steady clock, because it is compared with the capture's epoch
    // timestamps.
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Capture times (epoch seconds) of the picture fast updates in rows of
// "time srcport dstport" that went from port `from` or to port `to`.
std::vector<double> FastUpdates(const std::vector<std::string>& rows, int from, int to) {
    std::vector<double> times;
    for (const std::string& row : rows) {
        double at = 0;
        int src = 0, dst = 0;
        // Rows that do not yield all three numbers are skipped. A port of -1 matches no packet, so
        // passing it for one argument filters by the other alone.
        if (std::sscanf(row.c_str(), "%lf %d %d", &at, &src, &dst) == 3 && (src == from || dst == to))
            times.push_back(at);
    }
    // Sorted, so that the difference of neighbours is the gap between two requests.
    std::sort(times.begin(), times.end());
    return times;
}

}  // namespace

// With the period 0 on alice's show-all video stream no INFO goes out; at
// 2000 ms a picture fast update goes to bob every 2 s, each answered; back
// at 0 the run already due sends its last one and the requests stop.
TEST_F(VideoCallSip, KeyPeriodSendsPictureFastUpdatesEveryPeriodAndNoneAtZero) {
    sip_test::Kamailio kamailio(true, true);
    ASSERT_TRUE(kamailio.Ready()) << kamailio.Log();
    TempFolder logs;
    const int alicePort = sip_test::FreePort();
    // A free port is not reserved until it is bound, so a second request may return the same one.
    // The ports must differ, since the capture tells the sides apart by port.
    int bobPort = sip_test::FreePort();
    while (bobPort == alicePort || bobPort == kamailio.Port()) bobPort = sip_test::FreePort();
    // Needs the ports beforehand and starts before the sides exist, so sign-in and the whole call
    // fall within the capture.
    sip_interop::SipCapture capture(logs.path(), {kamailio.Port(), alicePort, bobPort});
    ASSERT_TRUE(capture.Started()) << capture.Log();
    auto options = [](int port) {
        return [port](Tandemo::tiCallManager* m) {
            // Replaces the random port that SipSide set, so that the side uses the one being
            // captured.
            m->SetOption("signalling.sip.port", 0, std::to_string(port).c_str());
            m->SetOption("video.size", 0, "{320; 240}");
            m->SetOption("video.framerate", 0, "15");
        };
    };
    SipSide alice("alice", logs.path(), kamailio.Port(), options(alicePort)),
        bob("bob", logs.path(), kamailio.Port(), options(bobPort));
    unsigned out = 0, in = 0;
    ASSERT_NO_FATAL_FAILURE(StartVideoCall(alice, bob, kamailio, &out, &in));

    const std::string call = std::to_string(out);
    // Returns only after the manager has reported the change for this call with result 0, so times
    // taken afterwards lie behind the change.
    auto set = [&](const char* key, const char* value) {
        alice.manager->SetOption(key, out, value);
        return alice.events.Wait("OptionChanged " + call + " " + key + "=" + value + " 0");
    };
    ASSERT_TRUE(set("renderer.show_all", "1")) << alice.events.All();
    ASSERT_TRUE(set("video.decoder.keyperiod", "0")) << alice.events.All();
    const double zeroFrom = EpochSeconds();
    // Longer than three periods of 2 s, so a timer still running would show.
    std::this_thread::sleep_for(std::chrono::seconds(7));
    // Taken before the option is set, so the first interval includes the time the change takes to
    // apply.
    const double periodFrom = EpochSeconds();
    ASSERT_TRUE(set("video.decoder.keyperiod", "2000")) << alice.events.All();
    // Updates are due about 2, 4 and 6 s after the change. The wait ends at 7.5 s, between the
    // third and the one due at 8 s, so small delays do not alter the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(7500));
    const double periodTo = EpochSeconds();
    ASSERT_TRUE(set("video.decoder.keyperiod", "0")) << alice.events.All();
    // Leaves room for the update due half a second later and for two more periods in which none
    // may follow.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double stopTo = EpochSeconds();
    ASSERT_EQ(0, alice.manager->Close(out));
    ASSERT_TRUE(bob.events.Wait("CallEnded " + std::to_string(in))) << bob.events.All();
    capture.Stop();

    const std::vector<std::string> fields = {"frame.time_epoch", "udp.srcport", "udp.dstport"};
    const std::vector<std::string> infos = capture.Fields("sip.Method == \"INFO\"", fields);
    const std::vector<std::string> updates = capture.Fields(
        "sip.Method == \"INFO\" && sip.Content-Type == \"application/media_control+xml\" && "
        "frame contains \"<picture_fast_update></picture_fast_update>\"",
        fields);
    // A response has no method of its own; CSeq names the request it answers, which keeps the 200s
    // for other requests out.
    const std::vector<std::string> answers =
        capture.Fields("sip.Status-Code == 200 && sip.CSeq.method == \"INFO\"", fields);
    EXPECT_EQ(infos.size(), updates.size()) << "INFO requests that are not picture fast updates";
    // A relayed request is captured once on each hop. Filtering by alice's source port counts what
    // she sent, and by bob's destination port what reached him.
    const std::vector<double> sent = FastUpdates(updates, alicePort, -1);
    const std::vector<double> received = FastUpdates(updates, -1, bobPort);
    const std::vector<double> answered = FastUpdates(answers, bobPort, -1);
    EXPECT_EQ(0u, FastUpdates(updates, bobPort, -1).size()) << "bob asks for key frames";
    std::string times;
    for (double t : sent) times += " " + std::to_string(t - zeroFrom);
    SCOPED_TRACE("alice's picture fast updates at" + times + " s; period from " +
                 std::to_string(periodFrom - zeroFrom) + " s to " + std::to_string(periodTo - zeroFrom) + " s");

    // The range excludes periodFrom, which belongs to the next window.
    EXPECT_EQ(0, std::count_if(sent.begin(), sent.end(), [&](double t) { return t >= zeroFrom && t < periodFrom; }));
    std::vector<double> period;
    for (double t : sent)
        if (t >= periodFrom && t <= periodTo) period.push_back(t);
    // Stops here when there are too few, since period[0] and period.back() are read below; the
    // exact count is a separate check.
    ASSERT_GE(period.size(), 3u);
    EXPECT_EQ(period.size(), 3u);
    std::printf("picture fast update 0: %.3f s after the period was set\n", period[0] - periodFrom);
    EXPECT_NEAR(period[0] - periodFrom, 2.0, 0.05);
    for (size_t i = 1; i < period.size(); ++i) {
        std::printf("picture fast update %zu: %.3f s after the one before\n", i, period[i] - period[i - 1]);
        EXPECT_NEAR(period[i] - period[i - 1], 2.0, 0.05) << "update " << i;
    }
    std::vector<double> last;
    for (double t : sent)
        if (t > periodTo) last.push_back(t);
    // Exactly one: the run already scheduled when the period went back to 0. It must keep the 2 s
    // distance from the third update, so it falls near 8 s, and no other may follow.
    ASSERT_EQ(last.size(), 1u);
    EXPECT_NEAR(last[0] - period.back(), 2.0, 0.05);
    EXPECT_LT(last[0], stopTo);
    EXPECT_EQ(sent.size(), received.size()) << "updates that did not reach bob";
    EXPECT_EQ(received.size(), answered.size()) << "updates bob did not answer";
}
