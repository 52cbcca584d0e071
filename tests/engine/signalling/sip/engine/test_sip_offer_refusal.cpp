// Offers no keys of ours could meet, or none of the keys the application
// answers with, are refused with 488 before they ring: sipp as the caller
// sees no 180, and the application never hears of them. A plain offer to
// an engine that answers with DTLS-SRTP rings and is answered in clear.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "tests/engine/signalling/sip/call_sink.h"
#include "tests/engine/signalling/sip/run_on.h"
#include "tests/engine/signalling/sip/sipp_runner.h"
#include "tests/engine/signalling/sip/udp_engine_fixture.h"

namespace {

using namespace Norvan;

std::string Caller(const std::string& audio) {
    // The audio text is the m= line with its attributes, each ended by a newline. The ACK reuses
    // the INVITE's branch, as SIP asks for a final answer other than 2xx, and takes the To with
    // our tag from the 488. Other code here cuts this text at the 488 line and at the start of the
    // ACK block, so those two strings must stay in step with the find calls.
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"uac\">\n"
           "<send><![CDATA[\nINVITE sip:alice@127.0.0.1:[remote_port] SIP/2.0\n"
           "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=z9hG4bK-inv-[call_number]\n"
           "From: \"Bob\" <sip:bob@[local_ip]:[local_port]>;tag=[pid]Bob[call_number]\n"
           "To: <sip:alice@127.0.0.1:[remote_port]>\nCall-ID: [call_id]\nCSeq: 1 INVITE\n"
           "Contact: <sip:bob@[local_ip]:[local_port]>\nMax-Forwards: 70\nContent-Type: application/sdp\n"
           "Content-Length: [len]\n\nv=0\no=bob 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n" +
           audio +
           "]]></send>\n<recv response=\"100\" optional=\"true\"/>\n<recv response=\"488\"/>\n"
           "<send><![CDATA[\nACK sip:alice@127.0.0.1:[remote_port] SIP/2.0\n"
           "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=z9hG4bK-inv-[call_number]\n"
           "From: \"Bob\" <sip:bob@[local_ip]:[local_port]>;tag=[pid]Bob[call_number]\n[last_To:]\n"
           "Call-ID: [call_id]\nCSeq: 1 ACK\nMax-Forwards: 70\nContent-Length: 0\n\n]]></send>\n"
           // A 180, or the 488 again for want of the ACK, would fail the scenario.
           "<pause milliseconds=\"1000\"/>\n</scenario>\n";
}

class SipOfferRefusalTest : public sip_test::UdpEngineTest {};

// An engine told which keys its application's answers carry.
class SipAnswerKeysTest : public sip_test::UdpEngineTest {
protected:
    // The callback reads the members each time it is asked, so a test can change the keys between
    // calls without building a new engine.
    void Configure(tsSipSignallingConfiguration& c) override {
        c.answerKeys = [this](bool& s, bool& d) {
            s = sdes;
            d = dtls;
            ++asked;
        };
    }
    // Atomic because the test's thread sets these while the engine may ask from its signalling
    // thread.
    std::atomic<bool> sdes{false}, dtls{false};
    std::atomic<int> asked{0};
};

// sipp's INVITE with the audio line, answered 180 (rings) or 488 (refused).
int Offer(int port, const std::string& audio, bool rings) {
    std::string scenario = Caller(audio);
    // For a ringing call the awaited 488 becomes 180, and everything from the ACK on is cut off.
    // sipp then leaves as soon as it sees the 180, without a final answer, so the call stays open
    // in the engine until someone ends it.
    if (rings) {
        // 22 is the length of the text being replaced, the whole 488 element.
        scenario.replace(scenario.find("<recv response=\"488\"/>"), 22, "<recv response=\"180\"/>");
        scenario = scenario.substr(0, scenario.find("<send><![CDATA[\nACK")) + "</scenario>\n";
    }
    std::string out;
    int r = sip_test::RunSipp(scenario, "127.0.0.1:" + std::to_string(port), "", &out);
    if (r != 0) ADD_FAILURE() << out;
    return r;
}

TEST_F(SipOfferRefusalTest, UnkeyableOffersGet488WithoutRinging) {
    const std::string key = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNk";
    // The last case differs from the SRTP offer that rings in the next test only in its suite:
    // AES_CM_128_HMAC_SHA1_32 here, AES_CM_128_HMAC_SHA1_80 there.
    const struct {
        const char* what;
        std::string audio;
    } cases[] = {
        {"DTLS-SRTP without a fingerprint", "m=audio 7000 UDP/TLS/RTP/SAVPF 0\na=setup:actpass\n"},
        {"SRTP without a crypto line", "m=audio 7000 RTP/SAVP 0\n"},
        {"SRTP with only a suite we lack", "m=audio 7000 RTP/SAVP 0\na=crypto:1 AES_CM_128_HMAC_SHA1_32 inline:" + key + "\n"},
    };
    for (const auto& c : cases) {
        std::string out;
        int r = sip_test::RunSipp(Caller(c.audio), "127.0.0.1:" + std::to_string(port), "", &out);
        EXPECT_EQ(0, r) << c.what << "\n" << out;
        // There is nothing to wait for when no event is expected, so a late one gets 200 ms to
        // show up. The sink is not cleared between the cases; it has to stay empty through all of
        // them.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(sink.Events().empty()) << c.what << ": the application heard of the call";
    }
    // An offer we can meet still rings.
    auto ringing = std::async(std::launch::async, [&] {
        // The counter-check: without it, an engine that refused every offer would pass the cases
        // above.
        std::string scenario = Caller("m=audio 7000 RTP/AVP 0\n");
        scenario.replace(scenario.find("<recv response=\"488\"/>"), 22, "<recv response=\"180\"/>");
        std::string out;
        return sip_test::RunSipp(scenario.substr(0, scenario.find("<send><![CDATA[\nACK")) + "</scenario>\n",
                                 "127.0.0.1:" + std::to_string(port), "", &out);
    });
    EXPECT_EQ(0, ringing.get());
    EXPECT_TRUE(sink.WaitEvents(1, 3000));
}

TEST_F(SipAnswerKeysTest, OffersTheAnswerCouldNotKeyGet488WithoutRinging) {
    const std::string key = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNk";
    // 32 hex pairs, the size of a SHA-256 digest. sipp only sends it as text and starts no DTLS
    // handshake.
    const std::string fingerprint =
        "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89";
    const std::string srtp = "m=audio 7000 RTP/SAVP 0\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + key + "\n";
    const std::string dtlsOffer =
        "m=audio 7000 UDP/TLS/RTP/SAVPF 0\na=setup:actpass\na=fingerprint:sha-256 " + fingerprint + "\n";
    const std::string plain = "m=audio 7000 RTP/AVP 0\n";
    // An offer with keys rings only when the matching flag is on, while a plain one rings with
    // DTLS on or off. The audio member is a reference, so the strings above must outlive the
    // table.
    const struct {
        const char* what;
        bool sdes, dtls;
        const std::string& audio;
        bool rings;
    } cases[] = {
        {"SRTP offer, SRTP off", false, false, srtp, false},
        {"SRTP offer, DTLS only", false, true, srtp, false},
        {"DTLS offer, nothing on", false, false, dtlsOffer, false},
        {"DTLS offer, SRTP only", true, false, dtlsOffer, false},
        {"SRTP offer, SRTP on", true, false, srtp, true},
        {"DTLS offer, DTLS on", false, true, dtlsOffer, true},
        {"plain offer, nothing on", false, false, plain, true},
        {"plain offer, DTLS on", false, true, plain, true},
    };
    // Only incoming calls are counted, because ending a rung call may add other events to the same
    // sink and a plain total would mislead.
    auto incoming = [&] {
        size_t n = 0;
        for (int32_t e : sink.Events()) n += e == ece_INCOMING_CALL;
        return n;
    };
    // A running total, as the sink keeps its events: it is still 0 after the four refused offers,
    // 1 after the first that rings and 4 at the end.
    size_t rung = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both flags must be set before the INVITE leaves, since the engine asks for them while it
        // handles the offer.
        sdes = c.sdes;
        dtls = c.dtls;
        // Comparing the counter shows that the decision followed a question to the application; a
        // 488 given for some other reason would not raise it. More than one question per offer is
        // allowed.
        const int before = asked;
        EXPECT_EQ(0, Offer(port, c.audio, c.rings));
        EXPECT_GT(asked, before) << "the application was not asked";
        if (c.rings) {
            ++rung;
            // sipp is gone once it has the 180, which may be before the event reaches the sink, so
            // the count is polled every 20 ms for up to 3 s.
            for (int waited = 0; incoming() < rung && waited < 3000; waited += 20)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // sipp left without a final answer: the call ends from here.
            sip_test::RunOn(manager, [&] { engine->RejectIncomingCall(sink.LastCall(), nullptr); });
        } else {
            // Gives an event that should not come the time to arrive before the count is compared.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        EXPECT_EQ(rung, incoming()) << "the application heard of a refused call, or not of a rung one";
    }
}

// A plain offer to an engine whose answers carry DTLS-SRTP: it rings, the
// user accepts, and sipp gets a 200 answering in clear (RTP/AVP, no
// fingerprint, no key); the call lasts until sipp hangs up.
TEST_F(SipAnswerKeysTest, APlainOfferWithDtlsOnIsAnsweredInClearAfterAccept) {
    dtls = true;
    std::string scenario = Caller("m=audio 7000 RTP/AVP 0\n");
    // Only the INVITE and the optional 100 are kept from the common text. The ACK to a 200 is a
    // transaction of its own, so it has a new branch but still CSeq 1; the BYE is the next request
    // and takes CSeq 2. The 1500 ms pause between them lets the call stand for a while before sipp
    // ends it.
    scenario = scenario.substr(0, scenario.find("<recv response=\"488\"/>")) +
               "<recv response=\"180\"/>\n<recv response=\"200\" rrs=\"true\"/>\n"
               "<send><![CDATA[\nACK sip:alice@127.0.0.1:[remote_port] SIP/2.0\n"
               "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=z9hG4bK-ack-[call_number]\n"
               "From: \"Bob\" <sip:bob@[local_ip]:[local_port]>;tag=[pid]Bob[call_number]\n[last_To:]\n"
               "Call-ID: [call_id]\nCSeq: 1 ACK\nMax-Forwards: 70\nContent-Length: 0\n\n]]></send>\n"
               "<pause milliseconds=\"1500\"/>\n"
               "<send><![CDATA[\nBYE sip:alice@127.0.0.1:[remote_port] SIP/2.0\n"
               "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=z9hG4bK-bye-[call_number]\n"
               "From: \"Bob\" <sip:bob@[local_ip]:[local_port]>;tag=[pid]Bob[call_number]\n[last_To:]\n"
               "Call-ID: [call_id]\nCSeq: 2 BYE\nMax-Forwards: 70\nContent-Length: 0\n\n]]></send>\n"
               "<recv response=\"200\"/>\n</scenario>\n";
    auto caller = std::async(std::launch::async, [&] {
        std::string out;
        // -trace_msg has sipp log its messages; the SDP checks below read them from the output.
        int r = sip_test::RunSipp(scenario, "127.0.0.1:" + std::to_string(port), "-trace_msg", &out);
        return std::make_pair(r, out);
    });
    ASSERT_TRUE(sink.WaitEvents(1, 5000)) << "it did not ring";
    EXPECT_EQ(ece_INCOMING_CALL, sink.Events()[0]);
    const uint32_t call = sink.LastCall();
    sip_test::RunOn(manager, [&] {
        sip_test::GiveAudioPort(engine.get(), call, 20040);
        EXPECT_EQ(kSignOk, engine->AcceptIncomingCall(call, false, false, false, nullptr));
    });
    // Blocks until sipp has had the 200 to its BYE, so the log covers the whole call.
    const auto result = caller.get();
    EXPECT_EQ(0, result.first) << result.second;
    // Our 200's answer, from sipp's log of the messages it got.
    const std::string& log = result.second;
    // The first 200 in the log answers the INVITE; the one for the BYE comes later. Searching for
    // v=0 from there skips the SDP of sipp's own offer, and the dashes between log entries mark
    // the end. With no dashes, the rest of the log is taken.
    const size_t ok = log.find("SIP/2.0 200 OK");
    ASSERT_NE(std::string::npos, ok) << log;
    const size_t body = log.find("v=0", ok), end = log.find("-----", ok);
    ASSERT_NE(std::string::npos, body) << log;
    const std::string answer = log.substr(body, end == std::string::npos ? std::string::npos : end - body);
    // The spaces on both sides matter: they make the match exact, so RTP/SAVP, RTP/SAVPF and
    // RTP/AVPF do not pass.
    EXPECT_NE(std::string::npos, answer.find(" RTP/AVP ")) << answer;
    EXPECT_EQ(std::string::npos, answer.find("fingerprint")) << answer;
    EXPECT_EQ(std::string::npos, answer.find("crypto")) << answer;
    // This looks through the whole log, not just the answer, so a decline at any point of the call
    // is found.
    EXPECT_EQ(std::string::npos, log.find("SIP/2.0 603")) << log;
    // Established, and ended only by sipp's BYE.
    ASSERT_TRUE(sink.WaitEvents(3, 3000));
    // Three events are awaited: the ring, the establishment and the end. The last must be the
    // termination.
    const std::vector<int32_t> events = sink.Events();
    EXPECT_NE(events.end(), std::find(events.begin(), events.end(), ece_ESTABLISHED));
    EXPECT_EQ(ece_TERMINATED, events.back());
}

}  // namespace
