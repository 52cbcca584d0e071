// Window sharing between two call managers in an XMPP call through prosody
// on loopback, under Xvfb with openbox, with libtessary.so found beside the
// engine library: alice shares a window of the test, bob receives the
// invitation and shows it in a window of his, then hides it and alice
// stops.

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>

#include "tests/components/call_manager/xmpp_side.h"
#include "tests/engine/signalling/xmpp/prosody_fixture.h"
#include "tests/platform/coregraphics/x_session.h"
#include "tests/support/temp_folder.h"

using namespace cm_test;

namespace {

// Smooth enough for JPEG to keep it close.
uint32_t Gradient(uint32_t x, uint32_t y) {
    return (x * 255 / 320) << 16 | (y * 255 / 240) << 8 | ((x + y) * 255 / 560);
}

double Psnr(const XwdPicture& a, const XwdPicture& b) {
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift : {0, 8, 16}) {
            const double d = double((a.pixels[i] >> shift) & 0xff) - double((b.pixels[i] >> shift) & 0xff);
            sum += d * d;
        }
    const double mse = sum / (a.pixels.size() * 3.0);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::string FileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// One display for the whole program: the VNC library, loaded once, keeps
// its connection.
std::unique_ptr<XSession> g_display;

class WindowSharingXmpp : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (g_display) return;
        g_display.reset(new XSession);
        if (g_display->Start(true)) setenv("DISPLAY", g_display->name().c_str(), 1);
    }
    void SetUp() override {
        ASSERT_FALSE(x_.name().empty()) << "Xvfb and openbox are needed";
        ASSERT_TRUE(server_.Start({{"alice", "pw"}, {"bob", "pw"}, {"carol", "pw"}}));
        // carol is a stranger to both.
        ASSERT_TRUE(WriteRoster("alice", {"bob"}));
        ASSERT_TRUE(WriteRoster("bob", {"alice"}));
        alice_.reset(new Side("alice", logs_.path(), server_.ca_file()));
        bob_.reset(new Side("bob", logs_.path(), server_.ca_file()));
        ASSERT_TRUE(alice_->manager && bob_->manager);
        for (Side* side : {alice_.get(), bob_.get()}) {
            side->manager->SetOption("log.vnc", 0, "true");
            side->manager->SetOption("vnc.client.bitrate", 0, "high");
        }
        ASSERT_TRUE(alice_->SignIn(server_.port()));
        ASSERT_TRUE(bob_->SignIn(server_.port()));
        ASSERT_TRUE(shared_.Open(x_.name(), "shared", "Shared", 0, 0, 320, 240, Gradient));
        ASSERT_TRUE(
            viewer_.Open(x_.name(), "viewer", "Viewer", 400, 300, 320, 240, [](uint32_t, uint32_t) { return 0u; }));
        ASSERT_TRUE(x_.WaitViewable(shared_.id()));
        ASSERT_TRUE(x_.WaitViewable(viewer_.id()));

        ASSERT_EQ(0, alice_->manager->Call("bob@localhost", false));
        out_ = alice_->IdOf("CallCreated");
        in_ = bob_->IdOf("CallIncoming");
        ASSERT_NE(0u, in_) << bob_->events.All();
        ASSERT_EQ(0, bob_->manager->Accept(in_, false, false));
        ASSERT_TRUE(alice_->events.Wait("CallConnected " + std::to_string(out_))) << alice_->events.All();
        ASSERT_TRUE(bob_->events.Wait("CallConnected " + std::to_string(in_))) << bob_->events.All();
    }
    void TearDown() override {
        carol_.reset();
        alice_.reset();
        bob_.reset();
    }
    ::testing::AssertionResult WriteRoster(const std::string& user, const std::vector<std::string>& contacts) {
        const std::string dir = server_.dir() + "/data/localhost/roster";
        if (std::system(("mkdir -p " + dir).c_str()) != 0) return ::testing::AssertionFailure() << "no " << dir;
        std::ofstream f(dir + "/" + user + ".dat");
        f << "return {\n\t[false] = { [\"version\"] = 1; };\n";
        for (const std::string& c : contacts)
            f << "\t[\"" << c << "@localhost\"] = { [\"subscription\"] = \"both\"; [\"groups\"] = {}; [\"name\"] = \""
              << c << "\"; };\n";
        f << "};\n";
        return f ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "roster of " << user;
    }
    // Moderation text from one side to the other, as the conference server
    // would send it.
    void Moderate(Side& from, const std::string& to, const std::string& text) {
        ASSERT_EQ(0, from.manager->SendData(to.c_str(), "party-attributes", text.c_str(),
                                            (unsigned long)text.size() + 1));
    }
    void Answer(Side& from, const std::string& to, const char* text) {
        ASSERT_EQ(0, from.manager->SendData(to.c_str(), "party-active-presenter", text, std::strlen(text) + 1));
    }
    // What the call managers logged (the process's log lines go to one of
    // their files).
    std::string Logs() {
        return FileText(alice_->logFile) + FileText(bob_->logFile) + (carol_ ? FileText(carol_->logFile) : "");
    }
    int LogCount(const std::string& what) { return Occurrences(Logs(), what); }
    // The log files are written behind the callers.
    ::testing::AssertionResult Logged(const std::string& what) {
        if (WaitUntil([&] { return Logs().find(what) != std::string::npos; })) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "not logged: " << what;
    }
    // The one of the two files that holds more of what.
    std::string LogWith(const std::string& what) {
        const std::string a = FileText(alice_->logFile), b = FileText(bob_->logFile);
        return Occurrences(a, what) >= Occurrences(b, what) ? a : b;
    }

    // The viewer window's picture against the shared one.
    double ViewerPsnr() {
        XwdPicture a, b;
        if (!x_.Xwd(std::to_string(shared_.id()), &a) || !x_.Xwd(std::to_string(viewer_.id()), &b)) return 0;
        if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return 0;
        return Psnr(a, b);
    }

    XSession& x_ = *g_display;
    TempFolder logs_;
    xmpp_test::ProsodyServer server_;
    std::unique_ptr<Side> alice_, bob_, carol_;
    PatternWindow shared_, viewer_;
    unsigned out_ = 0, in_ = 0;
};

}  // namespace

TEST_F(WindowSharingXmpp, ShareShowHideAndStopWithTheirStatesAndTheKeyInNoLog) {
    ASSERT_EQ(0, alice_->manager->ShareWindow(out_, reinterpret_cast<void*>(uintptr_t(shared_.id()))));
    ASSERT_TRUE(alice_->events.Wait("SharingState 1")) << alice_->events.All();
    ASSERT_TRUE(bob_->events.Wait("RemoteWindowReceived alice@localhost vnc")) << bob_->events.All();

    Tandemo::tWndShared into;
    into.window = reinterpret_cast<void*>(uintptr_t(viewer_.id()));
    into.kind = 0;
    ASSERT_EQ(0, bob_->manager->ShowRemoteWindow("alice@localhost", into));
    ASSERT_TRUE(bob_->events.Wait("SharingState 1")) << bob_->events.All();
    double psnr = 0;
    EXPECT_TRUE(WaitUntil([&] { return (psnr = ViewerPsnr()) > 30; }, 30000)) << psnr;

    ASSERT_EQ(0, bob_->manager->HideRemoteWindow("alice@localhost"));
    ASSERT_TRUE(bob_->events.Wait("SharingState 4")) << bob_->events.All();
    EXPECT_EQ((std::vector<std::string>{"SharingState 0", "SharingState 1", "SharingState 4"}),
              bob_->events.Matching("SharingState .*"));

    ASSERT_EQ(0, alice_->manager->StopSharing(out_));
    ASSERT_TRUE(alice_->events.Wait("SharingState 4")) << alice_->events.All();
    EXPECT_EQ((std::vector<std::string>{"SharingState 0", "SharingState 1", "SharingState 3", "SharingState 4"}),
              alice_->events.Matching("SharingState .*"));
    // Stopping tells bob that alice no longer presents.
    ASSERT_TRUE(bob_->events.Wait("RemoteWindowClosed alice@localhost")) << bob_->events.All();

    // The key travelled in the invitation (bob's log shows it masked) and
    // reached no log.
    const std::string bobLog = FileText(bob_->logFile), aliceLog = FileText(alice_->logFile);
    EXPECT_TRUE(Logged("key=***"));
    for (const std::string* log : {&aliceLog, &bobLog}) {
        const std::regex key("key=\\[?[A-Za-z0-9+/]{7}");
        EXPECT_FALSE(std::regex_search(*log, key)) << *log;
    }
}

// A second share re-sends the same invitation from the same server; bob,
// viewing, keeps it until he hides the window and then takes it; closing the
// shared window stops alice's share and bob's view.
TEST_F(WindowSharingXmpp, ASecondShareResendsTheInvitationWhichWaitsForTheHideAndClosingTheWindowStopsBothSides) {
    void* window = reinterpret_cast<void*>(uintptr_t(shared_.id()));
    ASSERT_EQ(0, alice_->manager->ShareWindow(out_, window));
    ASSERT_TRUE(bob_->events.Wait("RemoteWindowReceived alice@localhost vnc")) << bob_->events.All();
    Tandemo::tWndShared into;
    into.window = reinterpret_cast<void*>(uintptr_t(viewer_.id()));
    ASSERT_EQ(0, bob_->manager->ShowRemoteWindow("alice@localhost", into));
    ASSERT_TRUE(bob_->events.Wait("SharingState 1")) << bob_->events.All();

    ASSERT_EQ(0, alice_->manager->ShareWindow(out_, window));
    ASSERT_TRUE(WaitUntil([&] { return alice_->events.Count("SharingState 1") == 2; })) << alice_->events.All();
    EXPECT_EQ((std::vector<std::string>{"SharingState 0", "SharingState 1", "SharingState 0", "SharingState 1"}),
              alice_->events.Matching("SharingState .*"));
    const std::string later = "process_vnc_invitation warn: request from [alice@localhost] process later";
    ASSERT_TRUE(Logged(later));
    EXPECT_EQ(1, bob_->events.Count("RemoteWindowReceived.*"));
    // A party list tries the kept invitation again; still viewing, bob keeps it.
    Moderate(*alice_, "bob@localhost", "[{\"conf_srv_ver\":\"5.0.0.31\"},{\"j\":\"dave@localhost\",\"a\":96}]");
    ASSERT_TRUE(bob_->events.Wait("PartiesListReady " + std::to_string(in_))) << bob_->events.All();
    ASSERT_TRUE(WaitUntil([&] { return LogCount(later) == 2; })) << Logs();
    EXPECT_EQ(1, bob_->events.Count("RemoteWindowReceived.*"));
    // One server, the same invitation twice.
    const std::string log = LogWith("CM: tCallManager::OnVncServerReady: uri = xmpp:bob@localhost");
    std::vector<std::string> sent;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("CM: tCallManager::OnVncServerReady: uri = xmpp:bob@localhost, data = ");
        if (at != std::string::npos) sent.push_back(line.substr(at));
    }
    ASSERT_EQ(2u, sent.size()) << log;
    EXPECT_EQ(sent[0], sent[1]);
    EXPECT_EQ(1, Occurrences(log, "CM: Creating VNC server with params:")) << log;

    // Hidden: the kept invitation is taken at once.
    ASSERT_EQ(0, bob_->manager->HideRemoteWindow("alice@localhost"));
    ASSERT_TRUE(bob_->events.Wait("SharingState 4")) << bob_->events.All();
    ASSERT_TRUE(WaitUntil([&] { return bob_->events.Count("RemoteWindowReceived alice@localhost vnc") == 2; }))
        << bob_->events.All();
    auto order = bob_->events.Matching("(SharingState|RemoteWindowReceived) .*");
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ("SharingState 4", order[order.size() - 2]);
    EXPECT_EQ("RemoteWindowReceived alice@localhost vnc", order.back());

    // Shown again, then the shared window goes.
    bob_->events.Clear();
    alice_->events.Clear();
    ASSERT_EQ(0, bob_->manager->ShowRemoteWindow("alice@localhost", into));
    ASSERT_TRUE(bob_->events.Wait("SharingState 1")) << bob_->events.All();
    shared_.Close();
    ASSERT_TRUE(alice_->events.Wait("SharingState 4", nullptr, 30000)) << alice_->events.All();
    EXPECT_EQ((std::vector<std::string>{"SharingState 3", "SharingState 4"}),
              alice_->events.Matching("SharingState .*"));
    ASSERT_TRUE(bob_->events.Wait("SharingState 4", nullptr, 30000)) << bob_->events.All();
    EXPECT_EQ((std::vector<std::string>{"SharingState 0", "SharingState 1", "SharingState 3", "SharingState 4"}),
              bob_->events.Matching("SharingState .*"));

    // Stopping a call that shares nothing still reports the stop.
    alice_->events.Clear();
    ASSERT_EQ(0, alice_->manager->StopSharing(out_));
    ASSERT_TRUE(alice_->events.Wait("SharingState 4")) << alice_->events.All();
    EXPECT_EQ((std::vector<std::string>{"SharingState 3", "SharingState 4"}),
              alice_->events.Matching("SharingState .*"));
}

// Bad show requests, the viewer options while a client runs, and signing
// out while sharing and viewing.
TEST_F(WindowSharingXmpp, ShowFailuresViewerOptionsWhileViewingAndSignOutStopsEverything) {
    Tandemo::tWndShared none;
    ASSERT_EQ(0, bob_->manager->ShowRemoteWindow("alice@localhost", none));
    ASSERT_TRUE(bob_->events.Wait("SharingState 2")) << bob_->events.All();
    Tandemo::tWndShared into;
    into.window = reinterpret_cast<void*>(uintptr_t(viewer_.id()));
    // No invitation from alice yet: her record has no key.
    ASSERT_EQ(0, bob_->manager->ShowRemoteWindow("alice@localhost", into));
    ASSERT_TRUE(WaitUntil([&] { return bob_->events.Count("SharingState 2") == 2; })) << bob_->events.All();
    EXPECT_TRUE(Logged("CM: cannot show remote window (vnc key is empty)"));
    ASSERT_EQ(0, bob_->manager->ShowRemoteWindow("nobody@localhost", into));
    ASSERT_TRUE(WaitUntil([&] { return bob_->events.Count("SharingState 2") == 3; })) << bob_->events.All();
    EXPECT_TRUE(Logged("CM: cannot show remote window (cannot find peer nobody@localhost behind peers)"));
    EXPECT_EQ(4, bob_->manager->HideRemoteWindow(nullptr));

    // Texts the option hooks refuse, and those they take.
    struct Case {
        const char* key;
        const char* value;
        int result;
    } cases[] = {
        {"vnc.client.position", "10;20", 1},       {"vnc.client.position", "{10;20", 1},
        {"vnc.client.position", "{ x ; 20 }", 1},  {"vnc.client.scaling", "abc", 1},
        {"vnc.client.scaling", "-5", 1},           {"vnc.client.scaling", "fit", 0},
        {"vnc.client.position", " { 0 ; 0 } ", 0}, {"vnc.client.scaling", "100", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, bob_->manager->SetOption(c.key, 0, c.value)) << c.key << " " << c.value;

    bob_->events.Clear();
    ASSERT_EQ(0, alice_->manager->ShareWindow(out_, reinterpret_cast<void*>(uintptr_t(shared_.id()))));
    ASSERT_TRUE(bob_->events.Wait("RemoteWindowReceived alice@localhost vnc")) << bob_->events.All();
    ASSERT_EQ(0, bob_->manager->ShowRemoteWindow("alice@localhost", into));
    ASSERT_TRUE(bob_->events.Wait("SharingState 1")) << bob_->events.All();
    XwdPicture shared;
    ASSERT_TRUE(x_.Xwd(std::to_string(shared_.id()), &shared));
    auto shows = [&](const std::function<uint32_t(uint32_t, uint32_t)>& expected) {
        double psnr = 0;
        const bool ok = WaitUntil(
            [&] {
                XwdPicture view;
                if (!x_.Xwd(std::to_string(viewer_.id()), &view) || view.width != 320 || view.height != 240)
                    return false;
                XwdPicture want = view;
                for (uint32_t y = 0; y < 240; ++y)
                    for (uint32_t x = 0; x < 320; ++x) want.pixels[size_t(y) * 320 + x] = expected(x, y);
                return (psnr = Psnr(view, want)) > 30;
            },
            30000);
        return ok ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "PSNR " << psnr;
    };
    EXPECT_TRUE(shows([&](uint32_t x, uint32_t y) { return shared.At(x, y); }));

    // Half size, centred on the white background; then scrolled at twice the size.
    ASSERT_EQ(0, bob_->manager->SetOption("vnc.client.scaling", 0, "50"));
    EXPECT_TRUE(shows([&](uint32_t x, uint32_t y) {
        if (x < 80 || x >= 240 || y < 60 || y >= 180) return 0xffffffu;
        return shared.At((x - 80) * 2, (y - 60) * 2);
    }));
    ASSERT_EQ(0, bob_->manager->SetOption("vnc.client.scaling", 0, "2.0"));
    ASSERT_EQ(0, bob_->manager->SetOption("vnc.client.position", 0, "{ 100 ; 50 }"));
    EXPECT_TRUE(shows([&](uint32_t x, uint32_t y) { return shared.At((x + 100) / 2, (y + 50) / 2); }));
    char scaling[64] = {};
    ASSERT_EQ(0, bob_->manager->GetOption("vnc.client.scaling", 0, scaling, sizeof scaling));
    EXPECT_STREQ("2.000000", scaling);

    // Signing out ends the share on alice's side and the view on bob's.
    alice_->events.Clear();
    bob_->events.Clear();
    ASSERT_EQ(0, alice_->manager->Logout("", Tandemo::elr_NORMAL));
    ASSERT_TRUE(alice_->events.Wait("SharingState 4")) << alice_->events.All();
    ASSERT_EQ(0, bob_->manager->Logout("", Tandemo::elr_NORMAL));
    ASSERT_TRUE(bob_->events.Wait("LoggedOut.*")) << bob_->events.All();
    EXPECT_EQ(1, alice_->events.Count("SharingState 3"));
}

// A call that ends while its window is shared stops the share.
TEST_F(WindowSharingXmpp, HangingUpStopsTheShare) {
    ASSERT_EQ(0, alice_->manager->ShareWindow(out_, reinterpret_cast<void*>(uintptr_t(shared_.id()))));
    ASSERT_TRUE(alice_->events.Wait("SharingState 1")) << alice_->events.All();
    ASSERT_EQ(0, bob_->manager->Close(in_));
    ASSERT_TRUE(alice_->events.Wait("CallEnded " + std::to_string(out_))) << alice_->events.All();
    ASSERT_TRUE(alice_->events.Wait("SharingState 4")) << alice_->events.All();
    EXPECT_EQ((std::vector<std::string>{"SharingState 0", "SharingState 1", "SharingState 3", "SharingState 4"}),
              alice_->events.Matching("SharingState .*"));
    EXPECT_TRUE(Logged("CM: tCallManager::OnStopSharing: success"));
}

// In a conference the share waits for the server's presenter answer: bob
// plays the server. A grant starts the share; a second share while waiting
// is dropped; a refusal rejects it, tells the server "false" and closes any
// remote window of the refusing side.
TEST_F(WindowSharingXmpp, PresenterWaitGrantedStartsTheShareAndARefusalRejectsIt) {
    Moderate(*bob_, "alice@localhost", "[{\"conf_srv_ver\":\"5.0.0.31\"}]");
    ASSERT_TRUE(alice_->events.Wait("PartiesListReady " + std::to_string(out_))) << alice_->events.All();
    void* window = reinterpret_cast<void*>(uintptr_t(shared_.id()));
    const std::string asked = "CM: VNC presenter activation 'alice@localhost' timeout";

    ASSERT_EQ(0, alice_->manager->ShareWindow(out_, window));
    // bob, no wait of his own, logs alice's request as an answer he had no use for.
    ASSERT_TRUE(Logged(asked));
    ASSERT_EQ(0, alice_->manager->ShareWindow(out_, window));
    ASSERT_TRUE(Logged("CM: tCallManager::::OnBeginShareWindow() WaitForServerTask exists"));
    EXPECT_EQ((std::vector<std::string>{"SharingState 0"}), alice_->events.Matching("SharingState .*"));
    EXPECT_EQ(0, LogCount("CM: Creating VNC server with params:"));

    Answer(*bob_, "alice@localhost", "true");
    ASSERT_TRUE(bob_->events.Wait("RemoteWindowReceived alice@localhost vnc")) << bob_->events.All();
    ASSERT_TRUE(alice_->events.Wait("SharingState 1")) << alice_->events.All();
    EXPECT_EQ((std::vector<std::string>{"SharingState 0", "SharingState 1"}),
              alice_->events.Matching("SharingState .*"));
    ASSERT_EQ(0, alice_->manager->StopSharing(out_));
    ASSERT_TRUE(bob_->events.Wait("RemoteWindowClosed alice@localhost")) << bob_->events.All();

    alice_->events.Clear();
    bob_->events.Clear();
    ASSERT_EQ(0, alice_->manager->ShareWindow(out_, window));
    ASSERT_TRUE(WaitUntil([&] { return LogCount(asked) == 2; })) << Logs();
    Answer(*bob_, "alice@localhost", "false");
    ASSERT_TRUE(alice_->events.Wait("SharingState 5")) << alice_->events.All();
    EXPECT_TRUE(Logged("CM: VNC presenter activation 'bob@localhost' rejected"));
    EXPECT_EQ((std::vector<std::string>{"SharingState 0", "SharingState 5"}),
              alice_->events.Matching("SharingState .*"));
    // alice kept no invitation of bob's: his remote window counts as closed.
    ASSERT_TRUE(alice_->events.Wait("RemoteWindowClosed bob@localhost")) << alice_->events.All();
    // The cancelled wait told bob "false".
    ASSERT_TRUE(bob_->events.Wait("RemoteWindowClosed alice@localhost")) << bob_->events.All();
    EXPECT_EQ(0, bob_->events.Count("RemoteWindowReceived.*"));
    EXPECT_EQ(1, LogCount("CM: Creating VNC server with params:"));
}

// An invitation kept while its sender is in no call is taken once the
// sender joins as a party (her invitation reaches bob before her presence
// makes her known); an own party's remote-access attribute sets the viewer's
// view-only option.
TEST_F(WindowSharingXmpp, AKeptInvitationIsTakenWhenTheSenderJoinsAndRemoteAccessLiftsViewOnly) {
    // The first list of a call is taken silently; parties after it join.
    const std::string call = std::to_string(in_);
    Moderate(*alice_, "bob@localhost", "[{\"j\":\"dave@localhost\",\"a\":96}]");
    ASSERT_TRUE(bob_->events.Wait("PartiesListReady " + call)) << bob_->events.All();
    carol_.reset(new Side("carol", logs_.path(), server_.ca_file()));
    ASSERT_TRUE(carol_->SignIn(server_.port()));
    const std::string invitation = "ip=7f000001, port=5901, key=Qz8xW2v, local_ip0=7f000001, local_port0=5901";
    ASSERT_EQ(0, carol_->manager->SendData("bob@localhost", "vnc.server", invitation.data(), invitation.size()));
    const std::string later = "process_vnc_invitation warn: request from [carol@localhost] process later";
    ASSERT_TRUE(Logged(later));
    EXPECT_EQ(0, bob_->events.Count("RemoteWindowReceived.*"));

    // carol joins: her invitation is taken, after the join.
    Moderate(*alice_, "bob@localhost", "[{\"j\":\"carol@localhost\",\"n\":\"Carol\",\"a\":96}]");
    ASSERT_TRUE(bob_->events.Wait("RemoteWindowReceived carol@localhost vnc")) << bob_->events.All();
    auto order = bob_->events.Matching("(PartyJoin|RemoteWindowReceived) .*");
    ASSERT_EQ(2u, order.size()) << bob_->events.All();
    EXPECT_EQ(0u, order[0].find("PartyJoin " + call));
    EXPECT_TRUE(Logged("process_vnc_invitation info from [carol@localhost]: ip=[7f000001], port=[5901], key=[***]"));

    // bob's own party: remote access granted, then withdrawn.
    auto viewOnly = [&] {
        char value[16] = {};
        EXPECT_EQ(0, bob_->manager->GetOption("vnc.client.viewonly", 0, value, sizeof value));
        return std::string(value);
    };
    EXPECT_EQ("yes", viewOnly());
    Moderate(*alice_, "bob@localhost", "[{\"j\":\"bob@localhost\",\"a\":96}]");
    Moderate(*alice_, "bob@localhost", "[{\"j\":\"bob@localhost\",\"a\":4192}]");
    ASSERT_TRUE(bob_->events.Wait("ParticipantAttribute " + call + " \\d+ ra=1")) << bob_->events.All();
    EXPECT_EQ("no", viewOnly());
    Moderate(*alice_, "bob@localhost", "[{\"j\":\"bob@localhost\",\"a\":96}]");
    ASSERT_TRUE(bob_->events.Wait("ParticipantAttribute " + call + " \\d+ ra=0")) << bob_->events.All();
    EXPECT_EQ("yes", viewOnly());
}

// A party that joins while alice shares gets the invitation the others got
// (local addresses, those of address 0 expanded to the interfaces); alice's
// presenter attribute withdrawn stops her share on both sides.
TEST_F(WindowSharingXmpp, APartyJoiningDuringAShareIsInvitedAndWithdrawingThePresenterStopsTheShare) {
    carol_.reset(new Side("carol", logs_.path(), server_.ca_file()));
    ASSERT_TRUE(carol_->SignIn(server_.port()));
    ASSERT_EQ(0, alice_->manager->ShareWindow(out_, reinterpret_cast<void*>(uintptr_t(shared_.id()))));
    ASSERT_TRUE(bob_->events.Wait("RemoteWindowReceived alice@localhost vnc")) << bob_->events.All();
    const std::string received = "INCOMMING_DATA, uri = xmpp:alice@localhost, data = ip=";
    ASSERT_TRUE(WaitUntil([&] { return LogCount(received) == 1; })) << Logs();

    Moderate(*bob_, "alice@localhost", "[{\"j\":\"carol@localhost\",\"n\":\"Carol\",\"a\":96}]");
    ASSERT_TRUE(WaitUntil([&] { return LogCount(received) == 2; })) << Logs();
    auto sent = [&](const std::string& head) {
        const std::string log = Logs();
        const size_t at = log.find(head);
        return at == std::string::npos ? std::string() : log.substr(at + head.size(), log.find('\n', at) - at - head.size());
    };
    const std::string toBob = sent("CM: tCallManager::OnVncServerReady: uri = xmpp:bob@localhost, data = ");
    const std::string toCarol = sent("CM: tCallManager::AddParty: uri = xmpp:carol@localhost, data = ");
    EXPECT_EQ(toBob, toCarol);
    // The server listens on every interface: its address-0 entry went out as
    // one item per interface of the machine, none of them 0.
    const std::regex format("ip=[0-9a-f]+, port=([0-9]+), key=\\*\\*\\*(, local_ip([0-9])=[0-9a-f]+, local_port\\3=\\1)*");
    EXPECT_TRUE(std::regex_match(toCarol, format)) << toCarol;
    EXPECT_EQ(std::string::npos, toCarol.find("=0,")) << toCarol;

    // alice's own party, presenter first, then not.
    Moderate(*bob_, "alice@localhost", "[{\"j\":\"alice@localhost\",\"a\":224}]");
    ASSERT_TRUE(WaitUntil([&] { return LogCount("CM: tCallManager::AddParty(alice@localhost") == 1; })) << Logs();
    EXPECT_EQ(0, alice_->events.Count("SharingState [34]"));
    Moderate(*bob_, "alice@localhost", "[{\"j\":\"alice@localhost\",\"a\":96}]");
    ASSERT_TRUE(alice_->events.Wait("SharingState 4")) << alice_->events.All();
    EXPECT_EQ((std::vector<std::string>{"SharingState 0", "SharingState 1", "SharingState 3", "SharingState 4"}),
              alice_->events.Matching("SharingState .*"));
    ASSERT_TRUE(bob_->events.Wait("RemoteWindowClosed alice@localhost")) << bob_->events.All();
}

// The sharer listed as a party of bob's call leaves it while bob views her
// window: the viewer goes and her remote window is closed.
TEST_F(WindowSharingXmpp, ASharerWhoLeavesAsAPartyTakesTheViewWithHer) {
    ASSERT_EQ(0, alice_->manager->ShareWindow(out_, reinterpret_cast<void*>(uintptr_t(shared_.id()))));
    ASSERT_TRUE(bob_->events.Wait("RemoteWindowReceived alice@localhost vnc")) << bob_->events.All();
    Tandemo::tWndShared into;
    into.window = reinterpret_cast<void*>(uintptr_t(viewer_.id()));
    ASSERT_EQ(0, bob_->manager->ShowRemoteWindow("alice@localhost", into));
    ASSERT_TRUE(bob_->events.Wait("SharingState 1")) << bob_->events.All();

    const std::string call = std::to_string(in_);
    Moderate(*alice_, "bob@localhost", "[{\"j\":\"alice@localhost\",\"a\":224}]");
    ASSERT_TRUE(bob_->events.Wait("PartiesListReady " + call)) << bob_->events.All();
    EXPECT_EQ(0, bob_->events.Count("RemoteWindowClosed.*"));
    Moderate(*alice_, "bob@localhost", "[{\"j\":\"alice@localhost\",\"r\":true}]");
    ASSERT_TRUE(bob_->events.Wait("PartyLeave " + call + " .*")) << bob_->events.All();
    auto order = bob_->events.Matching("(RemoteWindowClosed|PartyLeave) .*");
    ASSERT_EQ(2u, order.size()) << bob_->events.All();
    EXPECT_EQ("RemoteWindowClosed alice@localhost", order[0]);
    // No viewer is left to hide; a new show starts one.
    ASSERT_EQ(0, bob_->manager->HideRemoteWindow("alice@localhost"));
    EXPECT_FALSE(bob_->events.Wait("SharingState 4", nullptr, 500)) << bob_->events.All();
    bob_->events.Clear();
    ASSERT_EQ(0, bob_->manager->ShowRemoteWindow("alice@localhost", into));
    ASSERT_TRUE(bob_->events.Wait("SharingState 1")) << bob_->events.All();
}
