/*
 * Checks the STUN request manager and the STUN channel over a fake lower channel whose sendings
 * and reports the tests control, and then one full route against a coturn server on loopback.
 * Answers are built from the bytes of a request that was really sent, because a pending request is
 * found by its transaction id. Work on the manager and on the lower channel's traffic goes through
 * RunOn, so it happens on the task manager's thread. Sleeps are chosen against the retransmission
 * schedule, which starts at 100 ms and doubles.
 */
#include "engine/transport/stun/stun_channel.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/base/log/memory_log.h"
#include "engine/transport/route/route_manager.h"
#include "engine/transport/socket/socket_interface.h"
#include "engine/transport/transport.h"
#include "tests/engine/transport/fake_channel.h"
#include "tests/engine/transport/stun/coturn_fixture.h"
#include "tests/engine/transport/transport_test_util.h"

namespace {

using namespace Norvan;
using namespace Norvan::Stun;
using namespace transport_test;

// Counts callbacks in integers owned by the test, since the request itself may be gone by the time
// the test looks. The integers must therefore outlive the manager that holds the request.
class CountingRequest : public StunRequest {
public:
    CountingRequest(tiTaskManager* tm, const tsSockAddress& to, int* responses, int* timeouts)
        : StunRequest(tm, to), mResponses(responses), mTimeouts(timeouts) {}
    void Prepare(StunMessage* m) override { m->SetType(STUN_BINDING_REQUEST); }
    void OnResponse(const StunMessage&) override { ++*mResponses; }
    void OnTimeout() override { ++*mTimeouts; }

private:
    int* mResponses;
    int* mTimeouts;
};

// Builds the server's answer to a captured request. Bytes 4 to 19 of a STUN header are the magic
// cookie and the transaction id; copying all 16 is what makes the answer match the pending
// request.
std::string Answer(const std::string& request, uint16_t type, bool fingerprint = false) {
    StunMessage m;
    m.SetType(type);
    m.SetTransactionID(request.substr(4, 16));
    auto mapped = StunAttribute::CreateAddress(STUN_ATTR_XOR_MAPPED_ADDRESS);
    mapped->SetIp(0xC6336401u);  // 198.51.100.1
    mapped->SetPort(40000);
    m.AddAttribute(std::move(mapped));
    if (type == STUN_BINDING_ERROR_RESPONSE) {
        auto code = StunAttribute::CreateErrorCode();
        code->SetCode(420);
        m.AddAttribute(std::move(code));
    }
    // The fingerprint is a checksum over everything before it, so it has to be added after the
    // other attributes.
    if (fingerprint) m.AddFingerprint();
    ByteBuffer b;
    m.Write(&b);
    return std::string(reinterpret_cast<const char*>(b.Data()), b.Length());
}

TEST(StunRequest, RetransmitsOnItsScheduleAndStopsAtTheAnswer) {
    // The schedule itself: 100 ms doubling to 1600 ms, nine sendings.
    int responses = 0, timeouts = 0;
    // No task manager is needed here because this request is never sent. Each GetNextDelay call
    // moves the schedule on by one step, so nine calls walk through all of it.
    CountingRequest schedule(nullptr, tsSockAddress(), &responses, &timeouts);
    std::vector<unsigned> delays;
    for (int i = 0; i < 9; ++i) delays.push_back(schedule.GetNextDelay());
    EXPECT_EQ(std::vector<unsigned>({100, 200, 400, 800, 1600, 1600, 1600, 1600, 1600}), delays);

    RunningManager tm;
    kelvo::intrusive_ptr<FakeChannel> lower(new FakeChannel(tm.get()));
    kelvo::intrusive_ptr<tMemoryLog> log = tMemoryLog::Create();
    auto* manager = new StunRequestManager(lower, tm.get(), log);
    const tsSockAddress server(0x7F000001u, 3478);
    RunOn(tm.get(), [&] { manager->Send(new CountingRequest(tm.get(), server, &responses, &timeouts)); });
    size_t sent = 0;
    RunOn(tm.get(), [&] { sent = lower->sent.size(); });
    EXPECT_EQ(1u, sent);  // the first sending happens inside Send
    // Wait for the second sending (due after 100 ms; the third after 300).
    std::string request;
    // Polls for at most 200 * 5 = 1000 ms. The 5 ms step is short against the 200 ms gap between
    // the second and third sendings, so the loop normally stops with exactly two sent.
    for (int i = 0; i < 200 && sent < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        RunOn(tm.get(), [&] {
            sent = lower->sent.size();
            request = lower->sent.back();
            EXPECT_EQ(server, lower->sentTo.back());
        });
    }
    EXPECT_EQ(2u, sent);
    EXPECT_EQ(0, std::memcmp(request.data() + 4, szStunMagicCookie, 4));
    RunOn(tm.get(), [&] {
        // 19 bytes is one short of the 20-byte header, so no transaction id can be read from it.
        EXPECT_FALSE(manager->CheckResponse(request.data(), 19));
        std::string stranger = request;
        // Byte 10 lies in the transaction id (bytes 8 to 19). The cookie stays intact, so only the
        // lookup of the id can refuse this one.
        stranger[10] ^= 1;
        EXPECT_FALSE(manager->CheckResponse(stranger.data(), stranger.size()));
        std::string answer = Answer(request, STUN_BINDING_RESPONSE, true);
        // The forged answer goes in before the good one: it has the right id, and the good one
        // succeeding afterwards shows that a refused answer leaves the request pending.
        std::string forged = answer;
        forged.back() ^= 1;  // the fingerprint no longer matches
        EXPECT_FALSE(manager->CheckResponse(forged.data(), forged.size()));
        EXPECT_TRUE(manager->CheckResponse(answer.data(), answer.size()));
        EXPECT_EQ(0u, manager->PendingCount());
        // Once more: the id is no longer pending, so the bytes are not ours.
        EXPECT_FALSE(manager->CheckResponse(answer.data(), answer.size()));
    });
    // The third sending would come 200 ms after the second, so 400 ms is enough to reveal a timer
    // still running after the answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    RunOn(tm.get(), [&] { sent = lower->sent.size(); });
    EXPECT_EQ(2u, sent);
    EXPECT_EQ(1, responses);

    // Clearing pending requests takes their runs away without a time-out.
    RunOn(tm.get(), [&] {
        manager->Send(new CountingRequest(tm.get(), server, &responses, &timeouts));
        manager->Send(new CountingRequest(tm.get(), server, &responses, &timeouts));
        manager->Clear();
    });
    // Each Send sends once immediately, which takes the count from 2 to 4. Had Clear left a run
    // behind, a repeat would follow after 100 ms, inside this wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    RunOn(tm.get(), [&] {
        EXPECT_EQ(4u, lower->sent.size());
        delete manager;
    });
    EXPECT_EQ(0, timeouts);
    EXPECT_EQ(1, responses);
    tm.Stop();
}

class StunChannelTest : public ::testing::Test {
protected:
    // CreateStunTransportFactory also fills in the allocator, through which each test hands the
    // factory its servers.
    void SetUp() override {
        tsStunTransportSetting settings;
        factory = CreateStunTransportFactory(tm.get(), &settings, &allocator, log);
        ASSERT_TRUE(factory);
    }
    // Stops the thread while the factory and the log still exist; members are destroyed only after
    // TearDown.
    void TearDown() override { tm.Stop(); }

    RunningManager tm;
    kelvo::intrusive_ptr<tMemoryLog> log = tMemoryLog::Create();
    tiStunAllocator* allocator = nullptr;
    tTransportFactoryPtr factory;
};

TEST_F(StunChannelTest, FactoryNeedsAUdpLowerChannelAndAServer) {
    EXPECT_FALSE(CreateStunTransportFactory(tm.get(), nullptr, nullptr, log));
    kelvo::intrusive_ptr<FakeChannel> udp(new FakeChannel(tm.get())), tcp(new FakeChannel(tm.get()));
    udp->protocol = "UDP";
    EXPECT_FALSE(factory->CreateChannel("stun", udp));  // no server yet
    allocator->AddStunServer(tsSockAddress(0x7F000001u, 3478));
    // The same address and port again is not added twice, while another port counts as another
    // server: three calls leave two entries.
    allocator->AddStunServer(tsSockAddress(0x7F000001u, 3478));
    allocator->AddStunServer(tsSockAddress(0x7F000001u, 3479));
    EXPECT_EQ(2u, static_cast<tStunFactory*>(factory.get())->Servers().size());
    EXPECT_FALSE(factory->CreateChannel("stun", tcp));
    EXPECT_FALSE(factory->CreateChannel("Ping", udp));
    EXPECT_FALSE(factory->CreateChannel("stun", nullptr));
    // The channel name is matched without regard to case, and so is the lower channel's protocol,
    // which other tests set to "Udp". With two servers known, the channel takes the first one
    // added.
    tTransportChannelPtr c = factory->CreateChannel("STUN", udp);
    ASSERT_TRUE(c);
    EXPECT_EQ(c.get(), c->GetTransportControl(kControlStun));
    EXPECT_EQ(nullptr, c->GetTransportControl(kControlSocket));
    EXPECT_STREQ("UDP", c->GetProtocolName());
    EXPECT_EQ(tsSockAddress(0x7F000001u, 3478), static_cast<tStunChannel*>(c.get())->Server());
}

TEST_F(StunChannelTest, HoldsBackTheBoundReportUntilMappedAndPassesOtherData) {
    const tsSockAddress server(0x7F000001u, 3478);
    allocator->AddStunServer(server);
    kelvo::intrusive_ptr<FakeChannel> lower(new FakeChannel(tm.get()));
    lower->protocol = "Udp";
    tTransportChannelPtr c = factory->CreateChannel("Stun", lower);
    RecordingClient client(tm.get());
    c->SetClient(&client);
    ASSERT_TRUE(c->Bind(5000));
    RunOn(tm.get(), [&] {
        lower->Report(nullptr, CS_BOUND);
        lower->Report(nullptr, CS_BOUND);  // a second bound report sends a second request
        EXPECT_EQ(2u, lower->sent.size());
        lower->Receive(server, std::string(19, 'x'));
        lower->Receive(server, "media that is not STUN at all");
    });
    // Both reads passed through untouched, and neither bound report did: the client must not hear
    // of a bound channel whose public address is still unknown.
    EXPECT_TRUE(client.Events().size() == 2 && client.Events()[0].read && client.Events()[0].data.size() == 19);
    EXPECT_FALSE(client.Has(CS_BOUND, false));
    EXPECT_EQ(tsSockAddress(), *c->GetAddress());
    RunOn(tm.get(), [&] {
        // The first answer sets the mapping and releases a single bound report; the second must
        // not produce another, hence one state in all.
        lower->Receive(server, Answer(lower->sent[0], STUN_BINDING_RESPONSE));
        lower->Receive(server, Answer(lower->sent[1], STUN_BINDING_RESPONSE));  // only logged
    });
    EXPECT_EQ(1u, client.States().size());
    EXPECT_TRUE(client.Has(CS_BOUND, false));
    EXPECT_EQ(tsSockAddress(0xC6336401u, 40000), *c->GetAddress());
    EXPECT_TRUE(log->Contains("Transport: STUN mapped 10.0.0.1:4000->198.51.100.1:40000"));
    EXPECT_FALSE(c->Bind(0));
    EXPECT_FALSE(c->Connect(tsSockAddress(0x0A000002u, 0)));

    // The lower channel closes: the mapping goes and the route closes.
    RunOn(tm.get(), [&] { lower->Report(nullptr, CS_CLOSED); });
    EXPECT_TRUE(client.Has(CS_CLOSED, false));
    EXPECT_EQ(tsSockAddress(), *c->GetAddress());
    // The client is declared after the channel and so is destroyed first; detaching it keeps the
    // channel from holding a dead pointer.
    c->SetClient(nullptr);
}

TEST_F(StunChannelTest, AnErrorAnswerClosesTheRoute) {
    allocator->AddStunServer(tsSockAddress(0x7F000001u, 3478));
    kelvo::intrusive_ptr<FakeChannel> lower(new FakeChannel(tm.get()));
    lower->protocol = "Udp";
    tTransportChannelPtr c = factory->CreateChannel("Stun", lower);
    RecordingClient client(tm.get());
    c->SetClient(&client);
    ASSERT_TRUE(c->Connect(tsSockAddress(0x0A000009u, 7078)));
    RunOn(tm.get(), [&] {
        // Connect binds the lower channel first, since the mapping has to be learned before the
        // route can be reported as connected.
        EXPECT_EQ(1, lower->binds);
        lower->Report(nullptr, CS_BOUND);
        lower->Receive(tsSockAddress(0x7F000001u, 3478), Answer(lower->sent[0], STUN_BINDING_ERROR_RESPONSE));
        EXPECT_EQ(1, lower->closes);
    });
    // Code 420 is split as STUN carries it: class 420 / 100 = 4 and number 420 % 100 = 20.
    EXPECT_TRUE(log->Contains("Transport: Binding error response: class=4 number=20"));
    EXPECT_FALSE(client.Has(CS_CONNECTED, true));
    c->SetClient(nullptr);
}

TEST(StunRoute, LearnsItsPublicAddressFromARealServer) {
    Coturn coturn;
    ASSERT_TRUE(coturn.Ready()) << "coturn (turnserver) did not start";
    RunningManager tm;
    kelvo::intrusive_ptr<tMemoryLog> log = tMemoryLog::Create();
    tTransportPtr transport = CreateNorvanTransport(tm.get(), log, nullptr);
    ASSERT_TRUE(transport->SetParam("stun.servers", ("127.0.0.1:" + std::to_string(coturn.Port())).c_str()));
    tTransportManagerPtr routes = transport->CreateTransportManager();
    routes->AddRoute("Udp-Stun");
    tTransportChannelPtr c = routes->CreateSerialChannel();
    RecordingClient client(tm.get());
    c->SetClient(&client);
    // Port 0 lets the system choose, so the expected port is read from the socket once the bound
    // report, and with it the mapping, has arrived.
    ASSERT_TRUE(c->Bind(0));
    ASSERT_TRUE(client.WaitState(CS_BOUND, false));
    auto* socket = static_cast<tiSocket*>(c->GetTransportControl(kControlSocket));
    ASSERT_TRUE(socket);
    // On loopback the server sees the socket's own port from 127.0.0.1.
    EXPECT_EQ(tsSockAddress(0x7F000001u, socket->GetAddress()->port), *c->GetAddress());
    EXPECT_NE(nullptr, c->GetTransportControl(kControlStun));
    c->Close();
    ASSERT_TRUE(client.WaitState(CS_CLOSED, false));
    c->SetClient(nullptr);
    tm.Stop();
}

}  // namespace
