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

class RunTask : public tiTask {
public:
    explicit RunTask(std::function<void()> f) : tiTask("RunTask"), m_f(std::move(f)) {}
    void OnTask() override { m_f(); }

private:
    std::function<void()> m_f;
};

// Runs f on the manager's thread and waits for it.
void RunOn(tiTaskManager* manager, std::function<void()> f) {
    std::promise<void> done;
    manager->AddTask(new RunTask([&] {
                         f();
                         done.set_value();
                     }),
                     0, true);
    done.get_future().wait();
}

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
        Run([&] { engine.reset(); });
        transport = nullptr;
        manager->Stop();
        manager->Release();
    }
    void Run(std::function<void()> f) { RunOn(manager, std::move(f)); }
    tsSipSignallingConfiguration Config(uint32_t expires) {
        tsSipSignallingConfiguration c;
        std::strcpy(c.localUser.authName, "alice");
        std::strcpy(c.localUser.authPassword, sip_test::Kamailio::kPassword);
        c.registrar.use = true;
        std::strcpy(c.registrar.domain, "127.0.0.1");
        c.registrar.port = uint16_t(kamailio.Port());
        c.registrar.reg_timeout = expires;
        c.sipPort = uint16_t(sip_test::FreePort());
        return c;
    }
    int32_t Start(const tsSipSignallingConfiguration& c) {
        int32_t r = -99;
        Run([&] {
            engine->SetTransport(transport->CreateChannel(GetParam()));
            r = engine->Start(&c);
        });
        return r;
    }

    sip_test::Kamailio kamailio;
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

INSTANTIATE_TEST_SUITE_P(Routes, SipRegisterTest, ::testing::Values("Udp", "Tcp"));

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
    static std::string Header(const std::string& msg, const char* name) {
        size_t at = msg.find(std::string("\r\n") + name + ":");
        if (at == std::string::npos) return std::string();
        size_t end = msg.find("\r\n", at + 2);
        return msg.substr(at + 2, end - at - 2);
    }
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
            std::string reply = "SIP/2.0 200 OK\r\n" + Header(msg, "Via") + "\r\n" + Header(msg, "From") + "\r\n" +
                                Header(msg, "To") + ";tag=reg1\r\n" + Header(msg, "Call-ID") + "\r\n" +
                                Header(msg, "CSeq") + "\r\n" + Header(msg, "Contact") +
                                ";expires=3600\r\nContent-Length: 0\r\n\r\n";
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
    tiTaskManager* manager = CreateTaskManager("CM:signalling", kelvo::intrusive_ptr<tNorvanLog>());
    ASSERT_EQ(0, manager->Start());
    tTransportPtr transport = CreateNorvanTransport(manager, kelvo::intrusive_ptr<tNorvanLog>(), nullptr);
    RegSink sink;
    std::unique_ptr<tSipSignallingEngine> engine;
    auto run = [&](std::function<void()> f) { RunOn(manager, std::move(f)); };
    tsSipSignallingConfiguration c;
    std::strcpy(c.localUser.authName, "alice");
    c.registrar.use = true;
    std::strcpy(c.registrar.domain, "127.0.0.1");
    c.registrar.port = uint16_t(registrar.Port());
    c.sipPort = uint16_t(sip_test::FreePort());
    run([&] {
        engine.reset(CreateNorvanSip(tiCallIdHelper::GetSimpleCallIdHelper(), manager, kelvo::intrusive_ptr<tNorvanLog>()));
        engine->SetNotify(&sink);
        engine->SetTransport(transport->CreateChannel("Udp"));
        EXPECT_EQ(kSignOk, engine->Start(&c));
    });
    EXPECT_TRUE(sink.WaitState(ese_REG_OK, 4000));
    auto got = registrar.Received();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0].first, got[1].first);  // the same request, byte for byte
    auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(got[1].second - got[0].second).count();
    EXPECT_GE(gap, 400);
    EXPECT_LE(gap, 1500);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(2u, registrar.Received().size());  // answered: no further copies
    run([&] { engine.reset(); });
    transport = nullptr;
    manager->Stop();
    manager->Release();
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
