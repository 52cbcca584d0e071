// Two call managers in a video call over prosody on loopback, each engine
// with a virtual camera: the video content offered and answered, and the
// video options in the stream the other side decodes.

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "components/call_manager/core/call_manager.h"
#include "engine/media/core/hx.h"
#include "engine/media/manager/main_thread_call.h"
#include "tests/engine/media/manager/main_loop_thread.h"
#include "engine/media/manager/layout/overlay_text.h"
#include "engine/media/manager/layout/party_stat.h"
#include "engine/media/video/render/render_port.h"
#include "platform/coreanimation/layer_host.h"
#include "tests/components/call_manager/video/mixer_stream.h"
#include "tests/engine/media/manager/layout/label_check.h"
#include "tests/components/call_manager/video/video_watch.h"
#include "tests/components/call_manager/xmpp_side.h"
#include "tests/engine/signalling/xmpp/prosody_fixture.h"
#include "tests/support/temp_folder.h"

using namespace cm_test;

namespace {

class VideoCallXmpp : public TwoSidesXmpp {
protected:
    static void SetUpTestSuite() { InstallNoiseCamera(); }
    static void TearDownTestSuite() { RemoveNoiseCamera(); }
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(SignIn(nullptr)); }
    // 640 x 480 at 15 pictures/s and 300 kbit/s on both sides.
    void SetVideoOptions() {
        for (Side* s : {alice.get(), bob.get()}) {
            ASSERT_EQ(0, s->manager->SetOption("video.size", 0, "{640; 480}"));
            ASSERT_EQ(0, s->manager->SetOption("video.framerate", 0, "15"));
            ASSERT_EQ(0, s->manager->SetOption("video.encoder.bitrate", 0, "300"));
        }
    }
    // Both signed in, with the protection option on when one is named.
    void SignIn(const char* protection) {
        ASSERT_TRUE(server.Start({{"alice", "pw"}, {"bob", "pw"}}));
        ASSERT_TRUE(WriteRosters(server, "alice", "bob"));
        MakeSides(protection);
    }
    // The call, and the decoded pictures of its video channels watched:
    // camera video and sharing video each way, only the camera's carry pictures.
    void CallAndWatch(unsigned& out, unsigned& in, tDecoded& decoded, std::vector<void*>& channels) {
        ASSERT_NO_FATAL_FAILURE(Call(out, in));
        channels = VideoChannels();
        ASSERT_EQ(channels.size(), 4u);
        for (void* ch : channels) ASSERT_EQ(HX_OK, HXVideo_VideoDataHook_Register(ch, 2, &tDecoded::Hook, &decoded));
    }
    // Lines holding text in the log; both managers write the one log of the
    // process, in either file.
    int Logged(const std::string& text) {
        int n = 0;
        for (const std::string& path : {alice->logFile, bob->logFile}) {
            std::ifstream f(path);
            std::string line;
            while (std::getline(f, line)) n += line.find(text) != std::string::npos;
        }
        return n;
    }
    // alice calls with video, bob answers with video; the two call ids.
    // With `recentServer` each side is told a conference server version
    // above 5.0.0.30 while the call rings, so neither announces the SSRC of
    // its own video: both calls keep the conference mode.
    void Call(unsigned& out, unsigned& in, bool recentServer = false) {
        ASSERT_EQ(0, alice->manager->Call("bob@localhost", true));
        out = alice->IdOf("CallCreated");
        in = bob->IdOf("CallIncoming");
        ASSERT_NE(0u, in) << bob->events.All();
        if (recentServer) {
            const std::string version = "[{\"conf_srv_ver\":\"7.0.0.34\"}]";
            struct {
                Side* from;
                Side* to;
                const char* peer;
                unsigned call;
            } const told[] = {{alice.get(), bob.get(), "bob@localhost", in}, {bob.get(), alice.get(), "alice@localhost", out}};
            for (auto& t : told) {
                ASSERT_EQ(0, t.to->manager->SetOption("notify-about-version", 0, "on"));
                ASSERT_EQ(0, t.from->manager->SendData(t.peer, "party-attributes", version.c_str(),
                                                       (unsigned long)version.size() + 1));
                const std::string note = "CustomData \\(null\\) notify-about-version \\d+ #" +
                                         std::to_string(t.call) + ":7\\.0\\.0\\.34.*";
                ASSERT_TRUE(t.to->events.Wait(note)) << t.to->events.All();
            }
        }
        ASSERT_EQ(0, bob->manager->Accept(in, true, false));
        ASSERT_TRUE(alice->events.Wait("CallConnected " + std::to_string(out))) << alice->events.All();
        ASSERT_TRUE(alice->events.Wait("CallVideoState " + std::to_string(out) + " 1")) << alice->events.All();
        ASSERT_TRUE(bob->events.Wait("CallVideoState " + std::to_string(in) + " 1")) << bob->events.All();
    }
};

}  // namespace

// Both sides share one engine and its camera, so both take the same options.
TEST_F(VideoCallXmpp, VideoCallCarriesTheVideoOptions) {
    ASSERT_NO_FATAL_FAILURE(SetVideoOptions());
    unsigned out = 0, in = 0;
    tDecoded decoded;
    std::vector<void*> channels;
    ASSERT_NO_FATAL_FAILURE(CallAndWatch(out, in, decoded, channels));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // The bytes each camera channel received over 10 s.
    auto received = [&](std::map<uint64_t, uint64_t>& bytes) {
        std::lock_guard<std::mutex> hold(decoded.lock);
        for (auto& p : decoded.participant) {
            _HX_tIncomingStatistics st{};
            if (HXVideo_GetIncomingStatistics(reinterpret_cast<void*>(p.first), p.second, &st) == HX_OK)
                bytes[p.first] = st.bytesReceived;
        }
    };
    std::map<uint64_t, uint64_t> first, last;
    received(first);
    const auto began = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    received(last);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    for (void* ch : channels) HXVideo_VideoDataHook_Unregister(ch, 2, &tDecoded::Hook, &decoded);
    ASSERT_EQ(0, alice->manager->Close(out));
    ASSERT_TRUE(bob->events.Wait("CallEnded " + std::to_string(in))) << bob->events.All();
    std::lock_guard<std::mutex> hold(decoded.lock);
    ASSERT_EQ(decoded.sizes.size(), 2u);
    for (auto& entry : decoded.sizes) {
        SCOPED_TRACE("channel " + std::to_string(entry.first));
        EXPECT_GE(entry.second.size(), 60u);
        for (auto& s : entry.second) EXPECT_EQ(s, std::make_pair(640u, 480u));
        const auto& t = decoded.times[entry.first];
        const double span = std::chrono::duration<double>(t.back() - t.front()).count();
        // 15 pictures a second at most (20 by default), fewer only when the
        // machine is short of time.
        const double rate = (t.size() - 1) / span;
        EXPECT_LE(rate, 16.5);
        EXPECT_GE(rate, 10);
        ASSERT_EQ(first.count(entry.first), 1u);
        ASSERT_EQ(last.count(entry.first), 1u);
        const double kbps = (last[entry.first] - first[entry.first]) * 8 / seconds / 1000;
        RecordProperty("received_kbps_" + std::to_string(entry.first), std::to_string(kbps));
        RecordProperty("pictures_per_s_" + std::to_string(entry.first), std::to_string(rate));
        EXPECT_NEAR(kbps, 300, 45) << "received " << kbps << " kbit/s";
    }
}


// Hold stops the video both ways; resuming brings it back.
TEST_F(VideoCallXmpp, HoldAndResumeBringVideoBack) {
    unsigned out = 0, in = 0;
    tDecoded decoded;
    std::vector<void*> channels;
    ASSERT_NO_FATAL_FAILURE(CallAndWatch(out, in, decoded, channels));
    // Pictures decoded on each side so far.
    auto counts = [&] {
        std::lock_guard<std::mutex> hold(decoded.lock);
        std::vector<size_t> n;
        for (auto& e : decoded.sizes) n.push_back(e.second.size());
        return n;
    };
    auto grows = [&](std::vector<size_t> from, size_t by) {
        return WaitUntil([&] {
            std::vector<size_t> now = counts();
            if (now.size() != 2 || from.size() > 2) return false;
            from.resize(2, 0);
            return now[0] >= from[0] + by && now[1] >= from[1] + by;
        });
    };
    ASSERT_TRUE(grows({}, 10));
    ASSERT_EQ(0, alice->manager->Hold(out, true));
    ASSERT_TRUE(alice->events.Wait("HoldResult " + std::to_string(out) + " 1 0")) << alice->events.All();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const std::vector<size_t> held = counts();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::vector<size_t> later = counts();
    for (size_t i = 0; i < held.size(); ++i) EXPECT_LE(later[i], held[i] + 1) << "pictures while on hold";
    ASSERT_EQ(0, alice->manager->Hold(out, false));
    ASSERT_TRUE(alice->events.Wait("HoldResult " + std::to_string(out) + " 0 0")) << alice->events.All();
    EXPECT_TRUE(grows(later, 10));
    for (void* ch : channels) HXVideo_VideoDataHook_Unregister(ch, 2, &tDecoded::Hook, &decoded);
    ASSERT_EQ(0, alice->manager->Close(out));
}

// A view given while the call rings waits for it; once established the
// view goes to the call's video stream, whose refusal by the media side
// (4660 is no window of a display) comes back as the view's state; a view
// of an established call goes at once.
TEST_F(VideoCallXmpp, RemoteViewWaitsForTheCallAndGoesToItsVideoStream) {
    ASSERT_EQ(0, alice->manager->Call("bob@localhost", true));
    const unsigned out = alice->IdOf("CallCreated");
    const unsigned in = bob->IdOf("CallIncoming");
    ASSERT_NE(0u, in) << bob->events.All();
    Tandemo::tRenderInfo view;
    view.window[0] = 4660;
    view.type = 1;
    ASSERT_EQ(0, bob->manager->ShowRemoteVideo(in, &view));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(0, bob->events.Count("RemoteVideoState .*")) << bob->events.All();
    ASSERT_EQ(0, bob->manager->Accept(in, true, false));
    EXPECT_TRUE(bob->events.Wait("RemoteVideoState " + std::to_string(in) + " 1 4660 4")) << bob->events.All();
    ASSERT_TRUE(alice->events.Wait("CallConnected " + std::to_string(out))) << alice->events.All();
    view.window[0] = 4661;
    view.type = 9;
    ASSERT_EQ(0, alice->manager->ShowRemoteVideo(out, &view));
    EXPECT_TRUE(alice->events.Wait("RemoteVideoState " + std::to_string(out) + " 9 4661 4")) << alice->events.All();
    Tandemo::tRenderInfo read;
    EXPECT_EQ(8, alice->manager->GetRemoteVideo(out, &read));
    EXPECT_EQ(8, alice->manager->ShowRemoteVideo(out + 100, &view));
    ASSERT_EQ(0, alice->manager->Close(out));
}


// A one-to-one call's remote view shows the peer by name, never by the name
// the peer's stream gives itself. When the sides announce their video SSRCs
// the calls leave the conference mode and the party record of each peer,
// under the display name it announced, labels its stream. When neither
// announces (a recent conference server version known on both sides) the
// calls keep the conference mode with no parties, and the stream is
// registered under the name of the call's user.
TEST_F(VideoCallXmpp, RemoteViewLabelsThePeerByName) {
    tRenderFactory::Register();
    ASSERT_EQ(0, alice->manager->SetOption("displayname", 0, "Alicia"));
    ASSERT_EQ(0, bob->manager->SetOption("displayname", 0, "Bobby"));
    struct Mode {
        const char* what;
        bool recentServer;
        // The label alice's and bob's views show, and the one they do not.
        const char *aliceShows, *aliceHides, *bobShows, *bobHides;
    } const modes[] = {
        {"both announce", false, "bob display", "Bobby", "alice display", "Alicia"},
        {"neither announces", true, "xmpp:bob@localhost", "Bobby", "xmpp:alice@localhost", "Alicia"},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.what);
        unsigned out = 0, in = 0;
        ASSERT_NO_FATAL_FAILURE(Call(out, in, m.recentServer));
        ca::tVirtualLayerHost aliceView(640, 480), bobView(640, 480);
        struct Case {
            Side* side;
            unsigned call;
            ca::tVirtualLayerHost* host;
            std::string shows, hides;
        } const cases[] = {
            {alice.get(), out, &aliceView, m.aliceShows, m.aliceHides},
            {bob.get(), in, &bobView, m.bobShows, m.bobHides},
        };
        for (const Case& c : cases) {
            Tandemo::tRenderInfo view;
            view.window[0] = reinterpret_cast<uintptr_t>(c.host->Layer().get());
            view.type = 7;  // a layer
            view.width = 640;
            view.height = 480;
            ASSERT_EQ(0, c.side->manager->ShowRemoteVideo(c.call, &view));
        }
        // Announcing: each side lists the other's party, after the views
        // are given, so that a label drawn before the party's record
        // arrived must follow it.
        auto lists = [](Side* side, unsigned call, const char* jid) {
            unsigned ids[8];
            unsigned long count = 8;
            if (side->manager->ListParticipants(call, ids, &count) != 0) return false;
            for (unsigned long i = 0; i < count; ++i) {
                Tandemo::tPartyInfo p;
                if (side->manager->GetParticipant(call, ids[i], &p) == 0 && std::string(p.jid) == jid) return true;
            }
            return false;
        };
        if (!m.recentServer) {
            ASSERT_TRUE(WaitUntil([&] { return lists(alice.get(), out, "bob@localhost"); }, 5000)) << alice->events.All();
            ASSERT_TRUE(WaitUntil([&] { return lists(bob.get(), in, "alice@localhost"); }, 5000)) << bob->events.All();
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.side->user);
            bool shown = false;
            ca::tRGBAImage pic;
            for (int i = 0; i < 100 && !shown; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                c.host->Repaint();
                pic = c.host->Picture();
                shown = label_check::ShowsLabel(pic, c.shows);
            }
            EXPECT_TRUE(shown) << c.side->events.All();
            EXPECT_FALSE(label_check::ShowsLabel(pic, c.hides));
        }
        for (const Case& c : cases) ASSERT_EQ(0, c.side->manager->ShowRemoteVideo(c.call, nullptr));
        ASSERT_EQ(0, alice->manager->Close(out));
        ASSERT_TRUE(bob->events.Wait("CallEnded " + std::to_string(in))) << bob->events.All();
        ASSERT_TRUE(alice->events.Wait("CallEnded " + std::to_string(out))) << alice->events.All();
        // The next call's events, ids among them, from a clean record.
        for (Side* s : {alice.get(), bob.get()}) s->events.Clear();
    }
}

// The media side's layout and frame events reach the call's parties and the
// caller: each layout record's rectangle goes to the parties of its SSRC,
// every other party's is cleared.
TEST_F(VideoCallXmpp, LayoutRecordsPlaceThePartiesOfTheirSsrc) {
    unsigned out = 0, in = 0;
    ASSERT_NO_FATAL_FAILURE(Call(out, in));
    const std::string text = "[{\"j\":\"carol@localhost\",\"n\":\"Carol\",\"a\":3296,\"s\":1111},"
                             "{\"j\":\"dave@localhost\",\"n\":\"Dave\",\"a\":3296,\"s\":2222}]";
    ASSERT_EQ(0, alice->manager->SendData("bob@localhost", "party-attributes", text.c_str(),
                                          (unsigned long)text.size() + 1));
    ASSERT_TRUE(bob->events.Wait("PartiesListReady " + std::to_string(in))) << bob->events.All();
    auto party = [&](const char* jid) {
        unsigned ids[16];
        unsigned long count = 16;
        EXPECT_EQ(0, bob->manager->ListParticipants(in, ids, &count));
        for (unsigned long i = 0; i < count; ++i) {
            Tandemo::tPartyInfo p;
            if (bob->manager->GetParticipant(in, ids[i], &p) == 0 && std::string(p.jid) == jid) return ids[i];
        }
        return 0u;
    };
    const unsigned carol = party("carol@localhost"), dave = party("dave@localhost");
    ASSERT_NE(0u, carol);
    ASSERT_NE(0u, dave);
    // bob's channels name him in their SDES; only his camera stream's
    // layout counts.
    std::vector<uint64_t> bobs;
    for (void* ch : VideoChannels()) {
        _HX_tChannelInfo info{};
        info.mask = 0x20;
        if (HX_RTP_GetChannelInfo(ch, &info) == HX_OK && std::string(info.sdes[1]) == "xmpp:bob@localhost")
            bobs.push_back(reinterpret_cast<uint64_t>(ch));
    }
    ASSERT_EQ(2u, bobs.size());
    auto* media = dynamic_cast<Tandemo::tCallManager*>(bob->manager);
    ASSERT_NE(nullptr, media);
    using Rect = Norvan::tiMediaEvents::tPartyRect;
    struct Case {
        const char* what;
        std::vector<Rect> records;
        std::vector<int> carol, dave;  // left, top, right, bottom
    } const cases[] = {
        {"one party placed", {{1111, 1, 2, 3, 4}}, {1, 2, 3, 4}, {0, 0, 0, 0}},
        {"both placed", {{2222, 5, 6, 7, 8}, {1111, 9, 10, 11, 12}}, {9, 10, 11, 12}, {5, 6, 7, 8}},
        {"an SSRC of no party", {{9999, 1, 1, 1, 1}}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"no records", {}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    auto rect = [&](unsigned id) {
        Tandemo::tRect r;
        EXPECT_EQ(0, bob->manager->GetParticipantRect(in, id, r));
        return std::vector<int>{r.left, r.top, r.right, r.bottom};
    };
    const std::string changed = "LayoutChanged " + std::to_string(in);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = bob->events.Count(changed);
        for (uint64_t h : bobs) media->OnLayoutChanged(h, unsigned(c.records.size()), c.records.data());
        EXPECT_EQ(before + 1, bob->events.Count(changed)) << bob->events.All();
        EXPECT_EQ(c.carol, rect(carol));
        EXPECT_EQ(c.dave, rect(dave));
    }
    // Frame updates: the preview as call 0, a call's stream as its call,
    // a stream of no call not at all.
    const Tandemo::tRect area{1, 2, 3, 4};
    media->OnFrameUpdate(0, &area);
    for (uint64_t h : bobs) media->OnFrameUpdate(h, nullptr);
    media->OnFrameUpdate(63, &area);
    EXPECT_EQ(1, bob->events.Count("FrameUpdate 0 1 2 3 4")) << bob->events.All();
    EXPECT_EQ(2, bob->events.Count("FrameUpdate " + std::to_string(in) + " null")) << bob->events.All();
    EXPECT_EQ(3, bob->events.Count("FrameUpdate .*")) << bob->events.All();
    ASSERT_EQ(0, alice->manager->Close(out));
}

// Party records reach the media side's layout: a visible party with an
// SSRC is registered under its name, renamed, dropped when it turns
// invisible, moved to its new SSRC and dropped when it leaves, its stream
// ended then (not while it was only hidden); a hidden party is never
// registered. alice plays the conference server.
TEST_F(VideoCallXmpp, PartyRecordsRegisterTheirVideoWithTheMediaSide) {
    unsigned out = 0, in = 0;
    ASSERT_NO_FATAL_FAILURE(Call(out, in, true));
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> lines;  // each logged once more
        const char* never;               // logged no more, or null
    } const cases[] = {
        // 3296: speaker, visible, presenter, writer, reader; 3312 also hidden.
        {"listed", "[{\"conf_srv_ver\":\"7.0.0.34\"},{\"j\":\"carol@localhost\",\"n\":\"Carol\",\"a\":3296,\"s\":1111},"
                   "{\"j\":\"dave@localhost\",\"n\":\"Dave\",\"a\":3312,\"s\":2222}]",
         {"AddVParty(1111, Carol)"}, "AddVParty(2222"},
        {"renamed", "[{\"j\":\"carol@localhost\",\"n\":\"Carol B\"}]", {"AddVParty(1111, Carol B)"}, nullptr},
        {"not visible", "[{\"j\":\"carol@localhost\",\"a\":3232}]", {"DelVParty(1111)"}, "AddVParty(1111"},
        {"visible on a new SSRC", "[{\"j\":\"carol@localhost\",\"a\":3296,\"s\":3333}]",
         {"DelVParty(1111)", "AddVParty(3333, Carol B)"}, nullptr},
        {"left", "[{\"j\":\"carol@localhost\",\"r\":true}]", {"DelVParty(3333)", "EndVPartyStream(3333)"},
         "AddVParty(3333"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> before;
        for (const std::string& l : c.lines) before.push_back(Logged("MM: tMediaEngine::" + l));
        const int never = c.never ? Logged(std::string("MM: tMediaEngine::") + c.never) : 0;
        ASSERT_EQ(0, alice->manager->SendData("bob@localhost", "party-attributes", c.text.c_str(),
                                              (unsigned long)c.text.size() + 1));
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_TRUE(WaitUntil([&] { return Logged("MM: tMediaEngine::" + c.lines[i]) > before[i]; }, 5000))
                << c.lines[i];
        if (c.never) {
            EXPECT_EQ(never, Logged(std::string("MM: tMediaEngine::") + c.never));
        }
    }
    // The stream was ended once: when the party left, not when it turned invisible.
    EXPECT_EQ(1, Logged("MM: tMediaEngine::EndVPartyStream(")) << "streams ended";
    ASSERT_EQ(0, alice->manager->Close(out));
}

namespace {

// A main loop of the test's own that, at each call posted to it, tells
// whether the poster holds the call manager's calls lock: a second thread
// asks the manager for a call's status, which takes that lock, and waits a
// second for the answer.
class tLockProbingLoop : public tMainLoopThread {
public:
    tLockProbingLoop(Tandemo::tiCallManager* manager, unsigned call) : manager_(manager), call_(call) {}
    ~tLockProbingLoop() override {
        std::lock_guard<std::mutex> hold(lock_);
        for (auto& p : probes_) p.join();
    }
    void Post(Norvan::tMainThreadFunction f, void* a) override {
        auto answered = std::make_shared<std::promise<void>>();
        std::future<void> answer = answered->get_future();
        std::thread probe([this, answered] {
            manager_->GetCallStatus(call_);
            answered->set_value();
        });
        const bool free = answer.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
        {
            std::lock_guard<std::mutex> hold(lock_);
            probes_.push_back(std::move(probe));
        }
        ++posted;
        if (!free) ++postedUnderTheLock;
        Queue(f, a);
    }
    std::atomic<int> posted{0}, postedUnderTheLock{0};

private:
    Tandemo::tiCallManager* manager_;
    unsigned call_;
    std::mutex lock_;
    std::vector<std::thread> probes_;
};

}  // namespace

// A party list that takes bob's own picture and voice away mutes his
// streams, and puts them back: each video control reaches the main thread
// with the calls lock free, since a client's main thread asks the call
// manager for its calls and would wait for that lock for ever.
TEST_F(VideoCallXmpp, OwnRestrictionsReachTheMainThreadWithTheCallsLockFree) {
    unsigned out = 0, in = 0;
    ASSERT_NO_FATAL_FAILURE(Call(out, in, true));
    auto loop = std::make_unique<tLockProbingLoop>(bob->manager, in);
    Norvan::SetMainThreadDispatcher(loop.get());
    // 3296: speaker, visible, presenter, writer, reader; 3200 neither
    // speaker nor visible.
    for (const char* attributes : {"3200", "3296"}) {
        SCOPED_TRACE(attributes);
        const int posted = loop->posted, muted = Logged("MM: tMediaEngine::MuteStream success");
        const std::string text = std::string("[{\"j\":\"bob@localhost\",\"a\":") + attributes + "}]";
        ASSERT_EQ(0, alice->manager->SendData("bob@localhost", "party-attributes", text.c_str(),
                                              (unsigned long)text.size() + 1));
        EXPECT_TRUE(WaitUntil([&] { return Logged("MM: tMediaEngine::MuteStream success") >= muted + 2; }, 10000));
        EXPECT_GT(loop->posted, posted) << "no video control went to the main thread";
    }
    EXPECT_EQ(0, loop->postedUnderTheLock.load());
    ASSERT_EQ(0, alice->manager->Close(out));
    ASSERT_TRUE(bob->events.Wait("CallEnded " + std::to_string(in))) << bob->events.All();
    Norvan::SetMainThreadDispatcher(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    loop.reset();
}

// The conference's mixed stream, played by the test from alice's video
// socket: bob's video stream takes the mixer's options when alice names its
// SSRC in "set_vmix", measures it, and asks alice for a lower mixer rate
// when the stream is lossier than the threshold and slower than the rate
// announced. Every fourth sequence number is missing while lossy, and no
// resend fills the gaps.
TEST_F(VideoCallXmpp, ConferenceMixerIsMeasuredAndLossAsksForALowerRate) {
    ASSERT_NO_FATAL_FAILURE(SetVideoOptions());
    unsigned out = 0, in = 0;
    // alice plays the conference server: neither side announces itself as
    // a one-to-one peer, so bob's call keeps the conference mode.
    ASSERT_NO_FATAL_FAILURE(Call(out, in, true));
    // The log lines may come a little after the call is up.
    std::pair<uint16_t, uint16_t> ports;
    ASSERT_TRUE(WaitUntil([&] {
        ports = VideoPortsOfCall({alice->logFile, bob->logFile});
        return ports.first && ports.second;
    }, 5000)) << "video ports " << ports.first << " " << ports.second;
    const int socket = UdpSocketOn(ports.first);
    ASSERT_GE(socket, 0) << "no socket on alice's video port " << ports.first;
    const uint32_t mixer = 0x6D697830;
    MixerStream stream(socket, ports.second, mixer);
    auto option = [&](const char* key) {
        char text[128] = {};
        return bob->manager->GetOption(key, in, text, sizeof text) == 0 ? std::string(text) : std::string("<failed>");
    };
    auto moderate = [&](const std::string& items) {
        const std::string text = "[{\"conf_srv_ver\":\"7.0.0.34\"}," + items + "]";
        return alice->manager->SendData("bob@localhost", "party-attributes", text.c_str(),
                                        (unsigned long)text.size() + 1);
    };
    const std::string request = "CustomData bob@localhost[^ ]* call-attributes \\d+ cs-video-mixer-bitrate-max=(\\d+).*";
    const std::string mime = "\"codec_mime\":\"video/H264; br=%u; fr=15; width=640; height=480\"";
    struct Case {
        const char* what;
        const char* threshold;  // the member before codec_mime, or none
        unsigned announced;     // kbit/s; 0: no codec_mime
        bool loss;
        bool downgrade;
    } const cases[] = {
        {"lossy and slower than announced", "\"threshold\":5,", 100000, true, true},
        {"no loss", "\"threshold\":5,", 100000, false, false},
        {"loss below the threshold", "\"threshold\":50,", 100000, true, false},
        {"faster than announced", "\"threshold\":5,", 20, true, false},
        {"no rate announced", "\"threshold\":5", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stream.SetLossy(c.loss);
        char members[256];
        std::snprintf(members, sizeof members, mime.c_str(), c.announced);
        const std::string item = "{\"set_vmix\":" + std::to_string(mixer) + "," + c.threshold +
                                 (c.announced ? members : "") + "}";
        // A request of the case before still under way arrives first.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const int before = alice->events.Count(request);
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(0, moderate(item));
        // The mixer reaches bob's video stream: the encoder rate of an older
        // server (640 x 480 x 15 x 2.2 x 0.07 / 1000).
        EXPECT_TRUE(WaitUntil([&] { return option("video.encoder.bitrate") == "709"; }, 5000))
            << option("video.encoder.bitrate");
        // Two seconds of samples, then a check every second: within a
        // pause of the stream one of them sees a full two seconds.
        const int bound = 2 * int(MixerStream::kSpurtMs + MixerStream::kPauseMs) + 2000;
        const bool asked = WaitUntil([&] { return alice->events.Count(request) > before; }, bound);
        EXPECT_EQ(c.downgrade, asked) << alice->events.All();
        if (asked) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
            RecordProperty("downgrade_after_ms", std::to_string(ms.count()));
            // 85 % of what bob measured over two seconds: three quarters of
            // the 300 kbit/s, less when the check fell in a pause.
            std::smatch m;
            const std::string line = alice->events.Matching(request).back();
            ASSERT_TRUE(std::regex_match(line, m, std::regex(request)));
            const unsigned kbps = unsigned(std::stoul(m[1]));
            RecordProperty("downgrade_kbps", std::to_string(kbps));
            EXPECT_GT(kbps, 0.85 * 300 * 0.3);
            EXPECT_LT(kbps, 0.85 * 300 * 1.5);
        }
        // The mixer ends: bob's stream gets its options back.
        ASSERT_EQ(0, moderate("{\"set_vmix\":0}"));
        EXPECT_TRUE(WaitUntil([&] { return option("video.encoder.bitrate") == "300"; }, 5000))
            << option("video.encoder.bitrate");
    }
    EXPECT_GT(stream.Sent(), 0u);
    EXPECT_GT(stream.Missing(), 0u);
    ASSERT_EQ(0, alice->manager->Close(out));
}

namespace {
class ProtectedVideoCall : public VideoCallXmpp, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(SignIn(GetParam())); }
};
}  // namespace

// SDES keys and DTLS-SRTP protect the camera video as they do the voice:
// every video packet goes through SRTP, none fails, and the pictures show.
TEST_P(ProtectedVideoCall, CameraVideoIsProtected) {
    unsigned out = 0, in = 0;
    tDecoded decoded;
    std::vector<void*> channels;
    ASSERT_NO_FATAL_FAILURE(CallAndWatch(out, in, decoded, channels));
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> hold(decoded.lock);
        if (decoded.sizes.size() < 2) return false;
        for (auto& e : decoded.sizes)
            if (e.second.size() < 20) return false;
        return true;
    }));
    for (void* ch : channels) HXVideo_VideoDataHook_Unregister(ch, 2, &tDecoded::Hook, &decoded);
    std::lock_guard<std::mutex> hold(decoded.lock);
    for (auto& p : decoded.participant) {
        SCOPED_TRACE("channel " + std::to_string(p.first));
        ExpectProtected(reinterpret_cast<void*>(p.first), p.second, 20);
    }
    ASSERT_EQ(0, alice->manager->Close(out));
}

INSTANTIATE_TEST_SUITE_P(Keys, ProtectedVideoCall,
                         ::testing::Values("transport.srtp.enabled", "transport.dtls.enabled"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(std::strstr(i.param, "srtp") ? "Sdes" : "Dtls");
                         });
