/*
 * Drives the SIP engine through whole calls over plain TCP, with sipp as the other party. Each
 * test builds a sipp scenario as text and starts it through Sipp() on a second thread, which hands
 * back sipp's exit code and output as a future. Meanwhile the test thread gives its orders to the
 * engine through RunOn on the manager and follows the call by the events collected in the sink.
 * The two halves meet at the end: the events tell what the engine saw, the exit code whether every
 * message sipp received fitted the scenario.
 */
#include "engine/signalling/sip/engine/sip_engine.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "tests/engine/signalling/sip/call_sink.h"
#include "tests/engine/signalling/sip/run_on.h"
#include "tests/engine/signalling/sip/sipp_runner.h"
#include "tests/engine/signalling/sip/udp_engine_fixture.h"

namespace {

using namespace Norvan;
using sip_test::RunOn;

// The body must be complete scenario elements; the XML declaration and the root element sipp needs
// are put around it here.
std::string Scenario(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"tcp\">\n" + body + "</scenario>\n";
}

// sipp replaces each keyword with that header line of the last message it received, so the answer
// matches the request's transaction. It adds no To tag, so it suits a BYE, whose To already has
// one; the 200 to an INVITE writes its own.
const char* kEcho = "[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n[last_CSeq:]\n";

// Our engine listens on TCP without registrar: each call has a connection of
// its own, ours when we call, the peer's when it calls.
class SipTcpCallTest : public sip_test::UdpEngineTest {
protected:
    const char* Protocol() const override { return "Tcp"; }

    // The lambda copies its arguments, as callers pass temporaries that are gone while sipp still
    // runs. launch::async starts sipp right away; a deferred start would wait for get(), and the
    // waits before it would run out. The future's destructor also blocks until sipp has ended, so
    // a failed ASSERT does not leave the thread behind.
    std::future<std::pair<int, std::string>> Sipp(const std::string& scenario, const std::string& target, int port) {
        return std::async(std::launch::async, [=] {
            std::string out;
            int r = sip_test::RunSipp(scenario, target, "-t t1", &out, port);
            return std::make_pair(r, out);
        });
    }
};

TEST_F(SipTcpCallTest, AnOutgoingCallConnectsToThePeerAndKeepsThatConnection) {
    // The ports are given before the connection is up; the INVITE follows
    // once it is. Everything of the call, our BYE included, goes over it, and
    // our Contact names our listening port.
    int uasPort = sip_test::FreePort();
    const std::string contact = "Contact: .sip:alice@[0-9.]+:" + std::to_string(port) + ";transport=tcp>";
    // With check_it a pattern that does not match fails sipp's call, and so its exit code below.
    // The Reference element at the end names the variables because sipp rejects a scenario whose
    // variables are assigned but never used.
    auto uas = Sipp(
        Scenario("<recv request=\"INVITE\"><action><ereg regexp=\"Via: SIP/2.0/TCP \" search_in=\"msg\" "
                 "check_it=\"true\" assign_to=\"via\"/><ereg regexp=\"" + contact + "\" search_in=\"msg\" "
                 "check_it=\"true\" assign_to=\"contact\"/></action></recv>\n"
                 "<send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]Tcp[call_number]\n"
                 "[last_Call-ID:]\n[last_CSeq:]\nContact: <sip:bob@[local_ip]:[local_port];transport=tcp>\n"
                 "Content-Type: application/sdp\nContent-Length: [len]\n\n"
                 "v=0\no=bob 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio 6000 RTP/AVP 0\n"
                 "a=rtpmap:0 PCMU/8000\n]]></send>\n<recv request=\"ACK\"/>\n"
                 "<recv request=\"BYE\"><action><ereg regexp=\"^BYE sip:bob@127\\.0\\.0\\.1:[0-9]+;transport=tcp \" "
                 "search_in=\"msg\" check_it=\"true\" assign_to=\"bye\"/></action></recv>\n"
                 "<send><![CDATA[\nSIP/2.0 200 OK\n" + std::string(kEcho) + "Content-Length: 0\n\n]]></send>\n"
                 "<Reference variables=\"via,contact,bye\"/>\n"),
        "", uasPort);
    // The engine connects as soon as the call starts, so sipp must be listening by then; otherwise
    // the connect is refused and the call ends.
    ASSERT_TRUE(sip_test::WaitTcpPortListening(uasPort, 10000)) << "sipp does not listen";
    uint32_t id = 0;
    // An ASSERT in the lambda leaves only the lambda. If the call is refused, the wait for events
    // after it is what stops the test.
    RunOn(manager, [&] {
        std::string uri = "sip:bob@127.0.0.1:" + std::to_string(uasPort);
        ASSERT_EQ(kSignOk, engine->InitiateCall(uri.c_str(), &id, false, false, false, nullptr));
        sip_test::GiveAudioPort(engine.get(), id, 20000);
    });
    if (!sink.WaitEvents(2, 6000)) FAIL() << uas.get().second;
    EXPECT_EQ((std::vector<int32_t>{ece_OUTGOING_CALL, ece_ESTABLISHED}), sink.Events());
    RunOn(manager, [&] { EXPECT_EQ(kSignOk, engine->TerminateCall(id)); });
    // Blocks until sipp has played its scenario to the end, the 200 to our BYE included.
    auto result = uas.get();
    EXPECT_EQ(0, result.first) << result.second;
    ASSERT_TRUE(sink.WaitEvents(3, 3000));
    EXPECT_EQ(ece_TERMINATED, sink.Events()[2]);
}

TEST_F(SipTcpCallTest, ACallToAPeerThatDoesNotListenEnds) {
    int closed = sip_test::FreePort();
    // Both locals are written in the lambda on the manager and read right after it, which holds
    // only because RunOn returns once the lambda has run.
    int32_t result = kSignOk;
    uint32_t id = 0;
    RunOn(manager, [&] {
        std::string uri = "sip:bob@127.0.0.1:" + std::to_string(closed);
        result = engine->InitiateCall(uri.c_str(), &id, false, false, false, nullptr);
        if (result == kSignOk) sip_test::GiveAudioPort(engine.get(), id, 20000);
    });
    if (result == kSignOk) {
        // The refusal came after the connect started: the call ends, never
        // having been outgoing.
        ASSERT_TRUE(sink.WaitEvents(1, 5000));
        EXPECT_EQ((std::vector<int32_t>{ece_TERMINATED}), sink.Events());
        // The ended call's id is no longer accepted.
        RunOn(manager, [&] { EXPECT_EQ(kSignBadArgument, engine->TerminateCall(id)); });
    } else {
        EXPECT_EQ(kSignBadArgument, result);  // refused at once: no call
        // Gives a stray event time to show up before its absence is checked.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(sink.Events().empty());
    }
}

TEST_F(SipTcpCallTest, AnIncomingCallAnswersOnThePeersConnectionAndEndsWithIt) {
    // sipp calls over TCP and gets our answer on its connection. Then either
    // it goes away, and the closed connection names the call, which ends and
    // withdraws its remote port; or we hang up, and the BYE takes the same
    // connection.
    const std::string invite =
        "<send><![CDATA[\nINVITE sip:alice@127.0.0.1:[remote_port] SIP/2.0\n"
        "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=z9hG4bK-inv-[call_number]\n"
        "From: \"Bob\" <sip:bob@[local_ip]:[local_port]>;tag=[pid]Bob[call_number]\n"
        "To: <sip:alice@127.0.0.1:[remote_port]>\nCall-ID: [call_id]\nCSeq: 1 INVITE\n"
        "Contact: <sip:bob@[local_ip]:[local_port];transport=tcp>\nMax-Forwards: 70\n"
        "Content-Type: application/sdp\nContent-Length: [len]\n\n"
        "v=0\no=bob 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio 7000 RTP/AVP 0\n"
        "a=rtpmap:0 PCMU/8000\n]]></send>\n"
        "<recv response=\"100\"/>\n<recv response=\"180\"/>\n"
        "<recv response=\"200\"><action><ereg regexp=\"Contact: .sip:alice@[0-9.]+:[0-9]+;transport=tcp>\" "
        "search_in=\"msg\" check_it=\"true\" assign_to=\"contact\"/></action></recv>\n"
        "<send><![CDATA[\nACK sip:alice@127.0.0.1:[remote_port] SIP/2.0\n"
        "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=z9hG4bK-ack-[call_number]\n"
        "From: \"Bob\" <sip:bob@[local_ip]:[local_port]>;tag=[pid]Bob[call_number]\n[last_To:]\n"
        "Call-ID: [call_id]\nCSeq: 1 ACK\nMax-Forwards: 70\nContent-Length: 0\n\n]]></send>\n"
        "<Reference variables=\"contact\"/>\n";
    // The tail is appended to the common scenario. An empty one lets sipp finish right after its
    // ACK and exit, which closes the connection; the other keeps it waiting for our BYE.
    struct {
        const char* who;
        std::string tail;
        bool weHangUp;
    } cases[] = {
        {"peer goes away", "", false},
        {"we hang up",
         "<recv request=\"BYE\"/>\n<send><![CDATA[\nSIP/2.0 200 OK\n" + std::string(kEcho) +
             "Content-Length: 0\n\n]]></send>\n",
         true},
    };
    for (const auto& c : cases) {
        // The sink serves both rounds and the counts below are totals. Without the reset the
        // second round would find the first one's three events and go on before its call had
        // arrived.
        sink.Note([&] {
            sink.events.clear();
            sink.added.clear();
            sink.removed = 0;
        });
        auto uac = Sipp(Scenario(invite + c.tail), "127.0.0.1:" + std::to_string(port), sip_test::FreePort());
        if (!sink.WaitEvents(1, 6000)) FAIL() << c.who << "\n" << uac.get().second;
        uint32_t id = sink.LastCall();
        RunOn(manager, [&] {
            EXPECT_EQ(kSignOk, engine->AcceptIncomingCall(id, false, false, false, nullptr));
            sip_test::GiveAudioPort(engine.get(), id, 21000);
        });
        // Our hang-up must wait for ESTABLISHED, which follows sipp's ACK. In the other case sipp
        // leaves by itself, and the full event list is checked at the end.
        if (c.weHangUp) {
            ASSERT_TRUE(sink.WaitEvents(2, 6000)) << c.who;
            RunOn(manager, [&] { EXPECT_EQ(kSignOk, engine->TerminateCall(id)); });
        }
        auto result = uac.get();
        EXPECT_EQ(0, result.first) << c.who << "\n" << result.second;
        ASSERT_TRUE(sink.WaitEvents(3, 6000)) << c.who;
        EXPECT_EQ((std::vector<int32_t>{ece_INCOMING_CALL, ece_ESTABLISHED, ece_TERMINATED}), sink.Events()) << c.who;
        // The fields are read directly here, so the lock is needed; it is taken only after the
        // last call that waits on the sink.
        std::lock_guard<std::mutex> hold(sink.mutex);
        ASSERT_EQ(1u, sink.added.size()) << c.who;
        // The port of the m=audio line in sipp's offer.
        EXPECT_EQ(7000, sink.added[0].rtp.port);
        EXPECT_EQ(1, sink.removed) << c.who;
    }
}

}  // namespace
