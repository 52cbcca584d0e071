// The checks of one call on a clock the test moves: cadence, the choice of
// the port to check, the best-port election, the state thresholds, error
// answers and the smoothing of round-trip times.

#include "engine/transport/ice/connectivity_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/base/log/memory_log.h"
#include "engine/transport/ice/ping_channel.h"
#include "tests/engine/transport/fake_channel.h"

namespace {

using namespace Norvan;
using namespace Norvan::Pings;
using namespace Norvan::Stun;
using namespace transport_test;

// Installed as the engine's clock by Checks, which sets it to 100000 for each case. Starting well
// above zero lets a case write gNow - 1200 without unsigned wrap.
uint32_t gNow = 0;
uint32_t FakeNow() { return gNow; }

// One call on a Ping channel over a recording lower channel. The task
// manager never runs, so only the passes the test makes happen; the call is
// the test's own, so no timer of the channel reaches it.
struct Checks {
    Checks() {
        SetClockSource(&FakeNow);
        gNow = 100000;
        tsPingableTransportSetting settings;
        factory = CreatePingableTransportFactory(tm, &settings, log);
        lower = new FakeChannel(tm);
        lower->protocol = "Udp";
        channel = factory->CreateChannel("Ping", lower);
        call.reset(new tCall(static_cast<tPingableChannel*>(channel.get()), 1));
        call->ice = true;
    }
    // The call was built on a bare pointer to the channel, so it goes first. The task manager goes
    // after the channels and the factory, which were made with it.
    ~Checks() {
        call.reset();
        channel->Close();
        channel.reset();
        lower.reset();
        factory.reset();
        delete tm;
        SetClockSource(nullptr);
    }
    // Puts the port straight into the call's table, keyed by address, so a second use of the same
    // number replaces the first entry. The host is the same for every port, so the port number
    // alone decides the address order.
    tRemotePortPtr Port(uint16_t number, int state = PORT_CHECKING, uint32_t rtt = 0) {
        tsSockAddress at(0x0A000002u, number);
        auto p = std::make_shared<tRemotePort>(call.get(), at);
        p->remoteUser = "peeruser";
        p->state = state;
        p->rtt = rtt;
        if (state == PORT_VALID) p->validResponses = 1;
        call->ports[at] = p;
        return p;
    }
    // One pass; answers where its check went (0: none sent).
    uint16_t Pass() {
        // A pass may send nothing, so the count taken before it tells a fresh check from an old
        // entry at the back of the list.
        size_t before = lower->sent.size();
        call->OnTask();
        return lower->sent.size() > before ? lower->sentTo.back().port : 0;
    }
    // The peer's answer to the last check, `elapsed` ms after it went.
    void Answer(uint32_t elapsed, int error = 0) {
        // Takes the transaction id and user name from the bytes last sent, so a check must have
        // gone out before. A failed assertion here leaves only this method, not the case.
        StunMessage check;
        ByteBuffer in(lower->sent.back().data(), lower->sent.back().size());
        ASSERT_TRUE(check.Read(&in));
        // The clock moves before the answer is matched, so `elapsed` becomes the round-trip time
        // the call measures.
        gNow += elapsed;
        StunMessage answer;
        answer.SetType(error ? STUN_BINDING_ERROR_RESPONSE : STUN_BINDING_RESPONSE);
        answer.SetTransactionID(check.TransactionID());
        auto user = StunAttribute::CreateByteString(STUN_ATTR_USERNAME);
        const std::string& name = check.GetByteString(STUN_ATTR_USERNAME)->Bytes();
        user->CopyBytes(name.data(), name.size());
        answer.AddAttribute(std::move(user));
        if (error) {
            auto code = StunAttribute::CreateErrorCode();
            code->SetCode(error);
            answer.AddAttribute(std::move(code));
        }
        const tsSockAddress to = lower->sentTo.back();
        // An error answer must also be accepted as the match for its check.
        EXPECT_TRUE(call->requests->CheckResponse(answer, &to));
    }

    tiTaskManager* tm = CreateTaskManager("checks-clock", nullptr);
    kelvo::intrusive_ptr<tMemoryLog> log = tMemoryLog::Create();
    tTransportFactoryPtr factory;
    kelvo::intrusive_ptr<FakeChannel> lower;
    tTransportChannelPtr channel;
    std::unique_ptr<tCall> call;
};

struct TimedCase {
    const char* name;
    std::function<void(Checks&)> run;
};

const TimedCase kCases[] = {
    {"one pass per 48 ms until the best port is valid, then per 480 ms",
     [](Checks& c) {
         c.call->best = c.Port(6000);
         EXPECT_EQ(6000, c.Pass());
         // The clock has not moved yet and the counter already reads 48: a pass adds the length of
         // its interval, not the time that went by.
         EXPECT_EQ(48, c.call->noValidTime);
         gNow += 48;
         EXPECT_EQ(6000, c.Pass());
         EXPECT_EQ(96, c.call->noValidTime);
         c.Answer(20);
         EXPECT_EQ(PORT_VALID, c.call->best->state);
         EXPECT_EQ(0, c.call->noValidTime);
         gNow += 480;
         c.Pass();
         EXPECT_EQ(480, c.call->noValidTime);
     }},
    {"the best port once 900 ms passed since its check, else the one checked longest ago",
     [](Checks& c) {
         tRemotePortPtr best = c.Port(6000, PORT_VALID, 30), old = c.Port(6002), fresh = c.Port(6004);
         c.call->best = best;
         // At 899 ms the best port is not due, so 6002, idle for 1200 ms, goes before 6004 with
         // 100. One ms later the best port reaches 900 and is checked.
         best->lastSent = gNow - 899;
         old->lastSent = gNow - 1200;
         fresh->lastSent = gNow - 100;
         EXPECT_EQ(6002, c.Pass());
         gNow += 1;
         EXPECT_EQ(6000, c.Pass());
         // A port never checked comes first; failed ports are never checked.
         tRemotePortPtr never = c.Port(6006);
         c.Port(6008, PORT_FAILED);
         EXPECT_EQ(6006, c.Pass());
         never->state = PORT_FAILED;
         // 6000 and 6002 have just been checked, so 6004, last checked 101 ms ago, is the oldest
         // one left.
         EXPECT_EQ(6004, c.Pass());
     }},
    {"a better round-trip time wins only by more than 50 ms; the peer's flag always",
     [](Checks& c) {
         // 120 - 70 is exactly 50, which is not enough; at 69 the gain is 51 and the best port
         // moves.
         tRemotePortPtr best = c.Port(6000, PORT_VALID, 120), close = c.Port(6002, PORT_VALID, 70);
         c.call->best = best;
         c.call->DetectBestPorts();
         EXPECT_EQ(best, c.call->best);
         close->rtt = 69;
         c.call->DetectBestPorts();
         EXPECT_EQ(close, c.call->best);
         // Checking ports never become best; of two flagged valid ports the
         // first in address order wins, whatever its round-trip time.
         tRemotePortPtr flaggedChecking = c.Port(5990, PORT_CHECKING, 1);
         // This port is first in address order and has the lowest time, so it would win if its
         // state were not taken into account.
         flaggedChecking->useCandidate = true;
         tRemotePortPtr slowFlagged = c.Port(6004, PORT_VALID, 900), otherFlagged = c.Port(6006, PORT_VALID, 5);
         slowFlagged->useCandidate = otherFlagged->useCandidate = true;
         c.call->DetectBestPorts();
         EXPECT_EQ(slowFlagged, c.call->best);
     }},
    {"a valid port turns checking after five unanswered checks past its threshold",
     [](Checks& c) {
         struct Threshold {
             uint32_t rtt;
             uint32_t threshold;
         } thresholds[] = {{40, 100}, {300, 600}, {2000, 3000}};
         // The rows fit twice the round-trip time held between 100 and 3000: 80 is raised to 100,
         // 600 stays, and 4000 is cut to 3000.
         for (const Threshold& t : thresholds) {
             tRemotePortPtr p = c.Port(6000, PORT_VALID, t.rtt);
             // The oldest long ago, the fifth oldest 5 s later: the threshold
             // after the fifth decides.
             const uint32_t start = gNow;
             p->Ping(start);
             // These four land at start + 4997 to start + 5000. At rtt 40 the port must hold at
             // start + 5100 and turn at 5101; counted from the oldest check it would have turned
             // long before.
             for (uint32_t i = 0; i < 4; ++i) p->Ping(start + 4997 + i);
             const uint32_t fifth = start + 5000;
             uint32_t due = fifth + t.threshold + 1;
             p->UpdateState(due - 1);
             EXPECT_EQ(PORT_VALID, p->state) << t.rtt;
             p->UpdateState(due);
             EXPECT_EQ(PORT_CHECKING, p->state) << t.rtt;
         }
         // Four unanswered checks never do it.
         tRemotePortPtr p = c.Port(6002, PORT_VALID, 40);
         for (int i = 0; i < 4; ++i) p->Ping(gNow);
         // 14 s is below the 15 s after which a port fails, so this case tests the number of
         // checks alone.
         p->UpdateState(gNow + 14000);
         EXPECT_EQ(PORT_VALID, p->state);
     }},
    {"a port fails 15 s after its oldest unanswered check, and media or a check revives it",
     [](Checks& c) {
         tRemotePortPtr p = c.Port(6000);
         p->Ping(gNow);
         p->UpdateState(gNow + 15000);
         EXPECT_EQ(PORT_CHECKING, p->state);
         p->UpdateState(gNow + 15001);
         EXPECT_EQ(PORT_FAILED, p->state);
         p->OnMediaReaded(10);
         EXPECT_EQ(PORT_CHECKING, p->state);
         // Reviving the port does not forget its old check, which is still unanswered, so the next
         // update fails it again.
         p->UpdateState(gNow + 15002);
         EXPECT_EQ(PORT_FAILED, p->state);
         p->OnBindingRequest();
         EXPECT_EQ(PORT_CHECKING, p->state);
     }},
    {"401 leaves the port to be checked again; 487 fails it at once",
     [](Checks& c) {
         c.call->best = c.Port(6000);
         c.Pass();
         c.Answer(10, 401);
         EXPECT_EQ(PORT_CHECKING, c.call->best->state);
         gNow += 48;
         // Sends a new check, because Answer replies to the last one sent.
         c.Pass();
         c.Answer(10, 487);
         EXPECT_EQ(PORT_FAILED, c.call->best->state);
     }},
    {"round-trip times are smoothed by a quarter of each sample",
     [](Checks& c) {
         c.call->best = c.Port(6000);
         // The average starts from 0, so the first sample is not taken whole: (0 + 100) / 4 = 25,
         // (75 + 100) / 4 = 43, (129 + 100) / 4 = 57, (171 + 100) / 4 = 67.
         const uint32_t expected[] = {25, 43, 57, 67};  // (3 rtt + 100) / 4, rounded down
         for (uint32_t rtt : expected) {
             // This is past the 900 ms after which the best port is due, so each round sends a
             // fresh check for Answer to use.
             gNow += 1000;
             ASSERT_EQ(6000, c.Pass());
             c.Answer(100);
             EXPECT_EQ(rtt, c.call->best->rtt);
         }
         EXPECT_EQ(4, c.call->best->validResponses);
     }},
};

TEST(ConnectivityChecks, TimedRulesOnAFakeClock) {
    for (const TimedCase& timed : kCases) {
        SCOPED_TRACE(timed.name);
        // Built anew for each case, so clock, ports and counters do not carry over.
        Checks checks;
        timed.run(checks);
    }
}

}  // namespace
