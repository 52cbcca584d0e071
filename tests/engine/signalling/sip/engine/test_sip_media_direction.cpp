// Whether our RTP may go out, as a sipp UAS's answer gives the direction:
// the peer that only sends, or sends nothing, holds our media; the call's
// RTCP is not the engine's to stop. A held call stays held whatever copy of
// an earlier message comes.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/signalling/sip/call_sink.h"
#include "tests/engine/signalling/sip/run_on.h"
#include "tests/engine/signalling/sip/sipp_runner.h"
#include "tests/engine/signalling/sip/udp_engine_fixture.h"

namespace {

using namespace Norvan;
using sip_test::RunOn;

// The direction text goes in right after the rtpmap line, inside the CDATA block, so it must be
// empty or a complete SDP line with its own newline. Empty leaves the answer without a direction
// attribute, which SDP reads as sendrecv. sipp fills in [len] itself, so the body may vary in
// length.
std::string Scenario(const std::string& direction) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"uas\">\n"
           "<recv request=\"INVITE\"/>\n"
           "<send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]SIPpTag01[call_number]\n"
           "[last_Call-ID:]\n[last_CSeq:]\nContact: <sip:bob@[local_ip]:[local_port]>\n"
           "Content-Type: application/sdp\nContent-Length: [len]\n\n"
           "v=0\no=bob 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio 6000 RTP/AVP 0\n"
           "a=rtpmap:0 PCMU/8000\n" +
           direction + "]]></send>\n<recv request=\"ACK\"/>\n<recv request=\"BYE\"/>\n"
           "<send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n[last_CSeq:]\n"
           "Content-Length: 0\n\n]]></send>\n</scenario>\n";
}

class SipMediaDirectionTest : public sip_test::UdpEngineTest {};

TEST_F(SipMediaDirectionTest, ThePeersDirectionDecidesWhetherWeSend) {
    // The attribute speaks from the peer's side: recvonly means it listens and we send, sendonly
    // means it talks and we must be silent. Hence only sendonly and inactive expect false.
    const struct {
        const char* direction;
        bool sending;
    } cases[] = {
        {"", true},
        {"a=sendrecv\n", true},
        {"a=recvonly\n", true},
        {"a=sendonly\n", false},
        {"a=inactive\n", false},
    };
    for (const auto& c : cases) {
        // One sink serves all the cases. Without the clearing, the events of the previous call
        // would already satisfy the wait for two events below.
        sink.Note([&] { sink.events.clear(); });
        int peerPort = sip_test::FreePort();
        // RunSipp returns only when the scenario is over, so it runs on a thread of its own while
        // this one drives the engine. The lambda refers to c and peerPort, and the future is
        // collected within the same pass of the loop, while both still exist.
        auto uas = std::async(std::launch::async, [&] {
            std::string out;
            int r = sip_test::RunSipp(Scenario(c.direction), "", "", &out, peerPort, 15);
            return std::make_pair(r, out);
        });
        // The INVITE goes out over UDP, so sipp must hold its port before the call starts.
        ASSERT_TRUE(sip_test::WaitUdpPortBound(peerPort, 10000)) << "sipp did not bind";
        uint32_t id = 0;
        RunOn(manager, [&] {
            std::string uri = "sip:bob@127.0.0.1:" + std::to_string(peerPort);
            ASSERT_EQ(kSignOk, engine->InitiateCall(uri.c_str(), &id, false, false, false, nullptr));
            sip_test::GiveAudioPort(engine.get(), id, 20000);
        });
        // The two events are ece_OUTGOING_CALL and then ece_ESTABLISHED; the direction is known
        // only once the answer has been taken in.
        ASSERT_TRUE(sink.WaitEvents(2, 5000)) << c.direction;
        ASSERT_EQ(ece_ESTABLISHED, sink.Events().back()) << c.direction;
        RunOn(manager, [&] {
            // Media kind 0 is audio. Kind 1 is not in the SDP, and true is expected for it in
            // every case, even while audio is held.
            EXPECT_EQ(c.sending, engine->IsSendingMedia(id, 0)) << c.direction;
            EXPECT_TRUE(engine->IsSendingMedia(id, 1)) << "a kind the call does not have";
            // sipp's scenario ends with our BYE, so the call has to be terminated before
            // uas.get(), which blocks until sipp exits.
            EXPECT_EQ(kSignOk, engine->TerminateCall(id));
        });
        auto result = uas.get();
        EXPECT_EQ(0, result.first) << c.direction << "\n" << result.second;
    }
}

// sipp answers our INVITE, holds the call with inactive and, while its hold
// is open, sends its 200 to our INVITE again (as if our ACK were lost).
std::string AnswerCopyDuringHoldScenario() {
    // The INVITE's headers, for the copy of the 200 and for sipp's requests.
    std::string keep;
    // The headers are saved because sipp's [last_...] keywords quote the message received last.
    // When the 200 goes out a second time, that is our 100 to the hold and no longer the INVITE.
    // Call-ID is saved as callid, the name the templates below use.
    for (const char* header : {"Via", "From", "To", "Call-ID", "CSeq"}) {
        std::string var = header == std::string("Call-ID") ? "callid" : header;
        keep += "<ereg regexp=\".*\" search_in=\"hdr\" header=\"" + std::string(header) +
                ":\" check_it=\"true\" assign_to=\"" + var + "\"/>";
    }
    // The same text is sent twice, so the second sending has the CSeq, tag and SDP version of the
    // first and is a true copy. Its a=sendrecv is what would lift the hold if the engine took it
    // for a new answer.
    const std::string answer =
        "<send><![CDATA[\nSIP/2.0 200 OK\nVia:[$Via]\nFrom:[$From]\nTo:[$To];tag=[pid]SIPpTag01[call_number]\n"
        "Call-ID:[$callid]\nCSeq:[$CSeq]\nContact: <sip:bob@[local_ip]:[local_port]>\n"
        "Content-Type: application/sdp\nContent-Length: [len]\n\n"
        "v=0\no=bob 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio 6000 RTP/AVP 0\n"
        "a=rtpmap:0 PCMU/8000\na=sendrecv\n]]></send>\n";
    // Here sipp is the requester, so From and To change places: its own address is the INVITE's To
    // plus the tag from its 200. A body makes a retransmitted request with SDP; an empty one gives
    // the bare form used for the ACK. Both carry CSeq 1, since an ACK repeats the number of its
    // INVITE.
    auto request = [](const char* method, const std::string& body) {
        return std::string("<send") + (body.empty() ? "" : " retrans=\"500\"") + "><![CDATA[\n" + method +
               " [next_url] SIP/2.0\nVia: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch]\n"
               "From:[$To];tag=[pid]SIPpTag01[call_number]\nTo:[$From]\nCall-ID:[$callid]\nCSeq: 1 " +
               method + "\nContact: <sip:bob@[local_ip]:[local_port]>\nMax-Forwards: 70\n" +
               (body.empty() ? "Content-Length: 0\n\n"
                             : "Content-Type: application/sdp\nContent-Length: [len]\n\n" + body) +
               "]]></send>\n";
    };
    // The session version in the o= line rises from 1 to 2, marking this as a changed description
    // against the one in the answer.
    const std::string hold =
        "v=0\no=bob 1 2 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio 6000 RTP/AVP 0\n"
        "a=rtpmap:0 PCMU/8000\na=inactive\n";
    // The second ACK is a mandatory step, so sipp itself checks that the copy of the 200 is
    // acknowledged. The 8000 ms for the 200 to the hold leave room for the test to wait before it
    // accepts.
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"answer copy during hold\">\n"
           "<recv request=\"INVITE\" rrs=\"true\"><action>" +
           keep + "</action></recv>\n" + answer + "<recv request=\"ACK\"/>\n" + request("INVITE", hold) +
           "<recv response=\"100\"/>\n" + answer +
           "<recv request=\"ACK\"/>\n<recv response=\"200\" timeout=\"8000\"/>\n" + request("ACK", "") +
           "<recv request=\"BYE\"/>\n"
           "<send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n[last_CSeq:]\n"
           "Content-Length: 0\n\n]]></send>\n</scenario>\n";
}

TEST_F(SipMediaDirectionTest, ACopyOfTheirAnswerWhileTheyHoldKeepsUsHeld) {
    int peerPort = sip_test::FreePort();
    auto uas = std::async(std::launch::async, [&] {
        std::string out;
        int r = sip_test::RunSipp(AnswerCopyDuringHoldScenario(), "", "", &out, peerPort, 20);
        return std::make_pair(r, out);
    });
    ASSERT_TRUE(sip_test::WaitUdpPortBound(peerPort, 10000)) << "sipp did not bind";
    uint32_t id = 0;
    RunOn(manager, [&] {
        std::string uri = "sip:bob@127.0.0.1:" + std::to_string(peerPort);
        ASSERT_EQ(kSignOk, engine->InitiateCall(uri.c_str(), &id, false, false, false, nullptr));
        sip_test::GiveAudioPort(engine.get(), id, 20000);
    });
    ASSERT_TRUE(sink.WaitEvents(3, 8000));
    const std::vector<int32_t> held = {ece_OUTGOING_CALL, ece_ESTABLISHED, ece_PARAMS_CHANGED};
    EXPECT_EQ(held, sink.Events());
    // The copy of the 200 comes right after our 100; it is only acknowledged.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The hold is accepted only now, after the pause, so its transaction was still open when the
    // copy came. An unchanged event list shows the copy raised nothing towards the application.
    RunOn(manager, [&] {
        EXPECT_EQ(held, sink.Events()) << "a copy of the old answer is no new one";
        EXPECT_FALSE(engine->IsSendingMedia(id, 0));
        EXPECT_EQ(kSignOk, engine->AcceptIncomingCall(id, false, false, false, nullptr));
        sip_test::GiveAudioPort(engine.get(), id, 20002);
    });
    ASSERT_TRUE(sink.WaitEvents(4, 5000));
    EXPECT_EQ(ece_ESTABLISHED, sink.Events().back());
    // Accepting the hold brings ece_ESTABLISHED again, yet audio must stay stopped: the peer's
    // latest word is inactive, not the sendrecv of the copy.
    RunOn(manager, [&] {
        EXPECT_FALSE(engine->IsSendingMedia(id, 0)) << "the hold stands";
        EXPECT_EQ(kSignOk, engine->TerminateCall(id));
    });
    auto result = uas.get();
    EXPECT_EQ(0, result.first) << result.second;
}

}  // namespace
