// Whether our RTP may go out, as a sipp UAS's answer gives the direction:
// the peer that only sends, or sends nothing, holds our media; the call's
// RTCP is not the engine's to stop.

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "tests/engine/signalling/sip/call_sink.h"
#include "tests/engine/signalling/sip/run_on.h"
#include "tests/engine/signalling/sip/sipp_runner.h"
#include "tests/engine/signalling/sip/udp_engine_fixture.h"

namespace {

using namespace Norvan;
using sip_test::RunOn;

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
        sink.Note([&] { sink.events.clear(); });
        int peerPort = sip_test::FreePort();
        auto uas = std::async(std::launch::async, [&] {
            std::string out;
            int r = sip_test::RunSipp(Scenario(c.direction), "", "", &out, peerPort, 15);
            return std::make_pair(r, out);
        });
        ASSERT_TRUE(sip_test::WaitUdpPortBound(peerPort, 10000)) << "sipp did not bind";
        uint32_t id = 0;
        RunOn(manager, [&] {
            std::string uri = "sip:bob@127.0.0.1:" + std::to_string(peerPort);
            ASSERT_EQ(kSignOk, engine->InitiateCall(uri.c_str(), &id, false, false, false, nullptr));
            sip_test::GiveAudioPort(engine.get(), id, 20000);
        });
        ASSERT_TRUE(sink.WaitEvents(2, 5000)) << c.direction;
        ASSERT_EQ(ece_ESTABLISHED, sink.Events().back()) << c.direction;
        RunOn(manager, [&] {
            EXPECT_EQ(c.sending, engine->IsSendingMedia(id, 0)) << c.direction;
            EXPECT_TRUE(engine->IsSendingMedia(id, 1)) << "a kind the call does not have";
            EXPECT_EQ(kSignOk, engine->TerminateCall(id));
        });
        auto result = uas.get();
        EXPECT_EQ(0, result.first) << c.direction << "\n" << result.second;
    }
}

}  // namespace
