#include "engine/signalling/sip/dialogs/sip_register_dialog.h"
#include "engine/signalling/sip/engine/sip_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>

#include "engine/base/task_manager.h"
#include "engine/transport/transport.h"
#include "tests/engine/signalling/sip/kamailio_fixture.h"
#include "tests/engine/signalling/sip/run_on.h"
#include "tests/engine/signalling/sip/sipp_runner.h"

namespace {

using namespace Norvan;

// Registration reports as the sink receives them.
class RegSink : public tiSignNotify {
public:
    void OnCallNotify(tiSignallingEngine*, int32_t, uint32_t) override {}
    void OnRegNotify(tiSignallingEngine*, int32_t state, int32_t error) override {
        std::lock_guard<std::mutex> hold(mutex);
        states.emplace_back(state, error);
        changed.notify_all();
    }
    void OnUserNotify(tiSignallingEngine*, int32_t, const char*, const char*) override {}
    void OnTextMessage(tiSignallingEngine*, const char*, const char*, const char*, const char*) override {}
    void OnRemoteMediaPortsAdd(tiSignallingEngine*, const tsSignMediaPort*, uint32_t) override {}
    void OnRemoteMediaPortsRemove(tiSignallingEngine*, const tsSignMediaPort*, uint32_t) override {}

    bool WaitState(int32_t state, int ms) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, std::chrono::milliseconds(ms), [&] {
            return !states.empty() && states.back().first == state;
        });
    }
    std::vector<std::pair<int32_t, int32_t>> Snapshot() {
        std::lock_guard<std::mutex> hold(mutex);
        return states;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int32_t, int32_t>> states;
};

using sip_test::RunOn;

// The engine on its own signalling thread, as the call manager runs it.
class SipRegisterTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(kamailio.Ready()) << kamailio.Log();
        manager = CreateTaskManager("CM:signalling", kelvo::intrusive_ptr<tNorvanLog>());
        ASSERT_EQ(0, manager->Start());
        transport = CreateNorvanTransport(manager, kelvo::intrusive_ptr<tNorvanLog>(), nullptr);
        Run([&] {
            engine.reset(CreateNorvanSip(tiCallIdHelper::GetSimpleCallIdHelper(), manager,
                                         getenv("SIPLOG") ? CreateNorvanLog(getenv("SIPLOG")) : kelvo::intrusive_ptr<tNorvanLog>()));
            engine->SetNotify(&sink);
        });
    }
    void TearDown() override {
        if (!manager) return;  // the registrar never came up
        Run([&] { engine.reset(); });
        transport = nullptr;
        manager->Stop();
        manager->Release();
    }
    void Run(std::function<void()> f) { RunOn(manager, std::move(f)); }
    static bool Tls() { return std::string(GetParam()) == "Tcp-Tls"; }
    tsSipSignallingConfiguration Config(uint32_t expires) {
        tsSipSignallingConfiguration c;
        std::strcpy(c.localUser.authName, "alice");
        std::strcpy(c.localUser.authPassword, sip_test::Kamailio::kPassword);
        c.registrar.use = true;
        std::strcpy(c.registrar.domain, "127.0.0.1");
        c.registrar.port = uint16_t(Tls() ? kamailio.TlsPort() : kamailio.Port());
        c.registrar.reg_timeout = expires;
        c.sipPort = uint16_t(sip_test::FreePort());
        return c;
    }
    int32_t Start(const tsSipSignallingConfiguration& c) {
        int32_t r = -99;
        Run([&] {
            if (Tls()) transport->SetParam("tls.caFile", kamailio.CaFile().c_str());
            engine->SetTransport(transport->CreateChannel(GetParam()));
            r = engine->Start(&c);
        });
        return r;
    }

    sip_test::Kamailio kamailio{true, false, Tls()};
    tiTaskManager* manager = nullptr;
    tTransportPtr transport;
    std::unique_ptr<tSipSignallingEngine> engine;
    RegSink sink;
};

TEST_P(SipRegisterTest, ChallengeThenRegisteredThenUnregisteredOnStop) {
    ASSERT_EQ(kSignOk, Start(Config(3600)));
    ASSERT_TRUE(sink.WaitState(ese_REG_OK, 8000)) << kamailio.Log();
    auto seen = kamailio.WaitLines("SEEN REGISTER", 2);
    ASSERT_GE(seen.size(), 2u) << kamailio.Log();
    // One challenge, then the same Call-ID with the next CSeq.
    EXPECT_NE(std::string::npos, seen[0].find("cseq=1 ")) << seen[0];
    EXPECT_NE(std::string::npos, seen[1].find("cseq=2 ")) << seen[1];
    EXPECT_EQ(seen[0].substr(0, seen[0].find(" cseq")), seen[1].substr(0, seen[1].find(" cseq")));
    std::string proto = Tls() ? "tls" : std::string(GetParam()) == "Tcp" ? "tcp" : "udp";
    EXPECT_NE(std::string::npos, seen[1].find("proto=" + proto)) << seen[1];
    EXPECT_EQ(1u, kamailio.WaitLines("SAVED", 1).size());
    uint64_t length = 128;
    char uri[128];
    Run([&] { engine->GetLocalUri(uri, &length); });
    EXPECT_STREQ("sip:alice@127.0.0.1", uri);

    auto begin = std::chrono::steady_clock::now();
    Run([&] { engine->Stop(); });
    auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_TRUE(sink.WaitState(ese_REG_NONE, 2000));
    auto saved = kamailio.WaitLines("SAVED", 2);
    ASSERT_EQ(2u, saved.size()) << kamailio.Log();
    EXPECT_NE(std::string::npos, saved[1].find("expires=0"));
    // Reports came once per change.
    EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{ese_REG_OK, 0}, {ese_REG_NONE, 0}}), sink.Snapshot());
}

TEST_P(SipRegisterTest, RefreshesBeforeTheGrantedPeriodEnds) {
    ASSERT_EQ(kSignOk, Start(Config(4)));
    ASSERT_TRUE(sink.WaitState(ese_REG_OK, 8000)) << kamailio.Log();
    // Granted 4 s: a new registration (new Call-ID) comes well before it runs out.
    auto begin = std::chrono::steady_clock::now();
    auto saved = kamailio.WaitLines("SAVED", 2, 4000);
    ASSERT_GE(saved.size(), 2u) << kamailio.Log();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(3500));
    EXPECT_NE(saved[0].substr(0, saved[0].find(" expires")), saved[1].substr(0, saved[1].find(" expires")));
    EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{ese_REG_OK, 0}}), sink.Snapshot());  // no gap reported
}

TEST_P(SipRegisterTest, WrongPasswordFails) {
    tsSipSignallingConfiguration c = Config(3600);
    std::strcpy(c.localUser.authPassword, "wrong");
    ASSERT_EQ(kSignOk, Start(c));
    ASSERT_TRUE(sink.WaitState(ese_REG_FAIL, 8000)) << kamailio.Log();
    EXPECT_EQ(3u, kamailio.WaitLines("SEEN REGISTER", 3).size());  // answered twice, failed at the third challenge
    EXPECT_TRUE(kamailio.Lines("SAVED").empty());
}

INSTANTIATE_TEST_SUITE_P(Routes, SipRegisterTest, ::testing::Values("Udp", "Tcp", "Tcp-Tls"));

// An engine on its own started signalling thread, for the tests that bring
// their own peer.
struct EngineRig {
    EngineRig() {
        manager = CreateTaskManager("CM:signalling", kelvo::intrusive_ptr<tNorvanLog>());
        EXPECT_EQ(0, manager->Start());
        transport = CreateNorvanTransport(manager, kelvo::intrusive_ptr<tNorvanLog>(), nullptr);
    }
    ~EngineRig() {
        RunOn(manager, [&] { engine.reset(); });
        transport = nullptr;
        manager->Stop();
        manager->Release();
    }
    void Start(const char* route, const tsSipSignallingConfiguration& c) {
        RunOn(manager, [&] {
            engine.reset(
                CreateNorvanSip(tiCallIdHelper::GetSimpleCallIdHelper(), manager, kelvo::intrusive_ptr<tNorvanLog>()));
            engine->SetNotify(&sink);
            engine->SetTransport(transport->CreateChannel(route));
            EXPECT_EQ(kSignOk, engine->Start(&c));
        });
    }
    tiTaskManager* manager = nullptr;
    tTransportPtr transport;
    RegSink sink;
    std::unique_ptr<tSipSignallingEngine> engine;
};

// User alice at a loopback registrar, on a free local port.
tsSipSignallingConfiguration AliceAt(int registrarPort) {
    tsSipSignallingConfiguration c;
    std::strcpy(c.localUser.authName, "alice");
    c.registrar.use = true;
    std::strcpy(c.registrar.domain, "127.0.0.1");
    c.registrar.port = uint16_t(registrarPort);
    c.sipPort = uint16_t(sip_test::FreePort());
    return c;
}

// One header line of a message, name included.
std::string Header(const std::string& msg, const char* name) {
    size_t at = msg.find(std::string("\r\n") + name + ":");
    if (at == std::string::npos) return std::string();
    size_t end = msg.find("\r\n", at + 2);
    return msg.substr(at + 2, end - at - 2);
}

// A 200 for a REGISTER; body bytes make its Content-Length.
std::string RegisterOk(const std::string& msg, const std::string& body = "") {
    return "SIP/2.0 200 OK\r\n" + Header(msg, "Via") + "\r\n" + Header(msg, "From") + "\r\n" + Header(msg, "To") +
           ";tag=reg1\r\n" + Header(msg, "Call-ID") + "\r\n" + Header(msg, "CSeq") + "\r\n" + Header(msg, "Contact") +
           ";expires=3600\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A registrar on a UDP socket that ignores the first REGISTER it gets and
// answers every later one with 200, as a lossy path would make it.
class LossyRegistrar {
public:
    LossyRegistrar() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        timeval tv{0, 100000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LossyRegistrar() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    int Port() const { return port_; }
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> Received() {
        std::lock_guard<std::mutex> hold(mutex_);
        return received_;
    }

private:
    void Serve() {
        char buffer[65536];
        while (!stop_) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 4) continue;  // time-out or keep-alive
            std::string msg(buffer, size_t(n));
            size_t count;
            {
                std::lock_guard<std::mutex> hold(mutex_);
                received_.emplace_back(msg, std::chrono::steady_clock::now());
                count = received_.size();
            }
            if (count == 1) continue;
            std::string reply = RegisterOk(msg);
            sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> received_;
    std::thread thread_;
};

TEST(SipRegisterRetransmission, ALostRegisterIsSentAgainAfterT1) {
    LossyRegistrar registrar;
    EngineRig rig;
    RegSink& sink = rig.sink;
    tsSipSignallingConfiguration c = AliceAt(registrar.Port());
    rig.Start("Udp", c);
    EXPECT_TRUE(sink.WaitState(ese_REG_OK, 4000));
    auto got = registrar.Received();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0].first, got[1].first);  // the same request, byte for byte
    auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(got[1].second - got[0].second).count();
    EXPECT_GE(gap, 400);
    EXPECT_LE(gap, 1500);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(2u, registrar.Received().size());  // answered: no further copies
}

// Over TCP, a 100 and a 200 in one segment, the 200's body cut across two
// segments: both messages are handled, the 200 once it is whole.
TEST(SipTcpStream, MessagesShareAndSplitSegments) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a));
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    listen(listener, 1);
    std::promise<std::string> request;
    std::promise<void> firstPartSent, secondPartGo;
    std::thread server([&] {
        int fd = accept(listener, nullptr, nullptr);
        std::string got;
        char buffer[4096];
        while (got.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got.append(buffer, size_t(n));
        }
        request.set_value(got);
        std::string trying = "SIP/2.0 100 Trying\r\n" + Header(got, "Via") + "\r\n" + Header(got, "From") + "\r\n" +
                             Header(got, "To") + "\r\n" + Header(got, "Call-ID") + "\r\n" + Header(got, "CSeq") +
                             "\r\nContent-Length: 0\r\n\r\n";
        std::string ok = RegisterOk(got, "hello");
        std::string first = trying + ok.substr(0, ok.size() - 3);
        send(fd, first.data(), first.size(), 0);
        firstPartSent.set_value();
        secondPartGo.get_future().wait();
        send(fd, ok.data() + ok.size() - 3, 3, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        close(fd);
    });
    EngineRig rig;
    RegSink& sink = rig.sink;
    tsSipSignallingConfiguration c = AliceAt(ntohs(a.sin_port));
    rig.Start("Tcp", c);
    std::string got = request.get_future().get();
    EXPECT_NE(std::string::npos, got.find("REGISTER sip:127.0.0.1:" + std::to_string(c.registrar.port) +
                                          ";transport=tcp SIP/2.0\r\n"));
    firstPartSent.get_future().wait();
    EXPECT_FALSE(sink.WaitState(ese_REG_OK, 500));  // the 200 is not whole yet
    secondPartGo.set_value();
    EXPECT_TRUE(sink.WaitState(ese_REG_OK, 3000));
    server.join();
    close(listener);
}

// A sipp check that the answer's Warning header matches the pattern.
std::string WarningCheck(const char* pattern) {
    if (!pattern) return std::string();
    return std::string("<action><ereg regexp=\"") + pattern +
           "\" search_in=\"hdr\" header=\"Warning:\" check_it=\"true\" assign_to=\"w\"/></action>";
}

// Requests outside any dialog, sent by sipp to an engine without registrar.
TEST(SipIncoming, RequestsOutsideDialogsAreAnswered) {
    EngineRig rig;
    RegSink& sink = rig.sink;
    tsSipSignallingConfiguration c;
    std::strcpy(c.localUser.authName, "alice");
    std::strcpy(c.localUser.authDomain, "127.0.0.1");
    c.sipPort = uint16_t(sip_test::FreePort());
    rig.Start("Udp", c);
    ASSERT_TRUE(sink.WaitState(ese_REG_OK, 3000));  // bound without registrar
    struct {
        const char* method;
        const char* to;
        const char* expect;  // response code, and a header the answer must carry
        const char* header;
    } cases[] = {
        {"OPTIONS", "sip:alice@127.0.0.1", "200", "SIP Ping probably"},
        {"BYE", "sip:alice@127.0.0.1", "481", nullptr},
        {"INFO", "<sip:alice@127.0.0.1;transport=udp>", "481", nullptr},
        {"BYE", "sip:bob@127.0.0.1", "404", nullptr},
        {"BYE", "sip:xalice@127.0.0.1", "404", nullptr},    // the whole user part counts
        {"BYE", "sip:alic@127.0.0.1", "404", nullptr},
        {"BYE", "sip:alice@127.0.0.10", "404", nullptr},    // and the whole domain
        {"BYE", "sips:alice@127.0.0.1", "480", "380 .SIPS Not Allowed."},
    };
    for (const auto& k : cases) {
        std::string scenario =
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"probe\">\n<send><![CDATA[\n" +
            std::string(k.method) + " sip:alice@[remote_ip]:[remote_port] SIP/2.0\n"
            "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
            "From: <sip:probe@[local_ip]:[local_port]>;tag=[pid]probe[call_number]\n"
            "To: " + k.to + "\n"
            "Call-ID: [call_id]\n"
            "CSeq: 1 " + k.method + "\n"
            "Max-Forwards: 70\n"
            "Content-Length: 0\n\n]]></send>\n"
            "<recv response=\"" + k.expect + "\">" + WarningCheck(k.header) + "</recv>\n" +
            (k.header ? "<Reference variables=\"w\"/>\n" : "") + "</scenario>\n";
        std::string out;
        EXPECT_EQ(0, sip_test::RunSipp(scenario, "127.0.0.1:" + std::to_string(c.sipPort), "", &out))
            << k.method << " " << k.to << "\n" << out;
    }
}

TEST(SipEngine, UserPartComparison) {
    struct {
        const char* to;
        bool match;
    } cases[] = {
        {"sip:alice@example.com", true},     {"<sip:alice@EXAMPLE.com>;tag=1", true},
        {"\"A\" <sip:alice@example.com:5070;transport=tcp>", true},
        {"sip:malice@example.com", false},   {"sip:alice2@example.com", false},
        {"sip:ALICE@example.com", false},    {"sip:alice@example.com.evil", false},
        {"tel:alice@example.com", false},    {"sip:example.com", false},
    };
    for (const auto& k : cases) EXPECT_EQ(k.match, SipUserPartsMatch(k.to, "sip:alice@example.com")) << k.to;
}

TEST(SipEngine, StartRules) {
    std::unique_ptr<tSipSignallingEngine> engine(
        CreateNorvanSip(tiCallIdHelper::GetSimpleCallIdHelper(), nullptr, kelvo::intrusive_ptr<tNorvanLog>()));
    tsSipSignallingConfiguration c;
    EXPECT_EQ(kSignBadArgument, engine->Start(&c));  // no transport
    EXPECT_EQ(kSignBadArgument, engine->SetTransport(tTransportChannelPtr()));
    EXPECT_EQ(kSignFailed, engine->SendDtmf(1, "1", 100));
    EXPECT_EQ(kSignWrongState, engine->HoldCall(1, true));
    EXPECT_EQ(kSignBadArgument, engine->SetMyPresence(0, ""));
    void* control = nullptr;
    EXPECT_EQ(kSignOk, engine->GetSignalingControl(kSignControlDtmf, &control));
    EXPECT_EQ(kSignWrongState, engine->GetSignalingControl(kSignControlChatRoom, &control));
    const char* type = nullptr;
    engine->GetSignallingType(&type);
    EXPECT_STREQ("sip", type);
}

TEST(SipRegisterDialog, RefreshLeadsTheExpiry) {
    struct {
        uint32_t granted, delay;
    } cases[] = {{3600, 3568}, {65, 33}, {64, 32}, {4, 2}, {1, 1}};
    for (const auto& c : cases) EXPECT_EQ(c.delay, tSipRegisterDialog::RefreshDelay(c.granted)) << c.granted;
}

}  // namespace

namespace {

// A TLS registrar whose certificate chains to no trusted root is refused
// before any SIP is sent.
TEST(SipTls, ARegistrarOutsideTheTrustedRootsIsRefused) {
    sip_test::Kamailio kamailio(true, false, true);
    ASSERT_TRUE(kamailio.Ready()) << kamailio.Log();
    EngineRig rig;
    tsSipSignallingConfiguration c = AliceAt(kamailio.TlsPort());
    std::strcpy(c.localUser.authPassword, sip_test::Kamailio::kPassword);
    rig.Start("Tcp-Tls", c);  // no tls.caFile: the test authority is unknown
    EXPECT_TRUE(rig.sink.WaitState(ese_REG_FAIL, 8000));
    EXPECT_TRUE(kamailio.Lines("SEEN REGISTER").empty()) << kamailio.Log();
}

}  // namespace
