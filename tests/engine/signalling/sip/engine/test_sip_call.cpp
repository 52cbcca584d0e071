#include "engine/signalling/sip/engine/sip_engine.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "engine/base/net/host_resolver.h"
#include "engine/base/task_manager.h"
#include "engine/transport/transport.h"
#include "tests/engine/signalling/sip/call_sink.h"
#include "tests/engine/signalling/sip/run_on.h"
#include "tests/engine/signalling/sip/sipp_runner.h"
#include "tests/engine/signalling/sip/udp_engine_fixture.h"

namespace {

using namespace Norvan;
using CallSink = sip_test::CallSink;
using sip_test::RunOn;

const char* kReplyHeaders =
    "[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]SIPpTag01[call_number]\n[last_Call-ID:]\n[last_CSeq:]\n";

std::string Reply(const std::string& status, const std::string& extra = "") {
    return "<send><![CDATA[\nSIP/2.0 " + status + "\n" + kReplyHeaders + extra + "Content-Length: 0\n\n]]></send>\n";
}

std::string Scenario(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"uas\">\n" + body + "</scenario>\n";
}

const std::string kOkWithSdp =
    "<send><![CDATA[\nSIP/2.0 200 OK\n" + std::string(kReplyHeaders) +
    "Contact: <sip:bob@[local_ip]:[local_port]>\nContent-Type: application/sdp\nContent-Length: [len]\n\n"
    "v=0\no=bob 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio 6000 RTP/AVP 8 0\n"
    "a=rtpmap:8 PCMA/8000\na=rtpmap:0 PCMU/8000\n]]></send>\n";

// Our engine calls a sipp UAS that plays one ending; the events the phone
// framework would see are checked.
class SipCallTest : public sip_test::UdpEngineTest {
protected:
    using tUasResult = std::future<std::pair<int, std::string>>;
    // Starts sipp with the scenario (for at most `seconds`), then a call to
    // it with its audio on rtpPort; returns the call id.
    uint32_t CallUas(const std::string& scenario, const std::string& sippOptions, int seconds, uint16_t rtpPort,
                     tUasResult& result) {
        int peerPort = sip_test::FreePort();
        result = std::async(std::launch::async, [=] {
            std::string out;
            int r = sip_test::RunSipp(scenario, "", sippOptions, &out, peerPort, seconds);
            return std::make_pair(r, out);
        });
        EXPECT_TRUE(sip_test::WaitUdpPortBound(peerPort, 10000)) << "sipp did not bind";
        uasPort = peerPort;
        uint32_t id = 0;
        RunOn(manager, [&] {
            std::string uri = "sip:bob@127.0.0.1:" + std::to_string(peerPort);
            ASSERT_EQ(kSignOk, engine->InitiateCall(uri.c_str(), &id, false, false, false, nullptr));
            sip_test::GiveAudioPort(engine.get(), id, rtpPort);
        });
        return id;
    }
    // Starts sipp with the scenario, then the call; returns the call id.
    uint32_t Call(const std::string& scenario, const std::string& sippOptions = "") {
        return CallUas(scenario, sippOptions, 15, 20000, uas);
    }
    std::pair<int, std::string> UasResult() { return uas.get(); }
    // Our hang-up once sipp rings: the call ends without having been up,
    // and sipp saw its whole scenario through.
    void HangUpWhileRinging(uint32_t id) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        RunOn(manager, [&] { EXPECT_EQ(kSignOk, engine->TerminateCall(id)); });
        auto result = UasResult();
        EXPECT_EQ(0, result.first) << result.second;
        ASSERT_TRUE(sink.WaitEvents(2, 3000));
        EXPECT_EQ((std::vector<int32_t>{ece_OUTGOING_CALL, ece_TERMINATED}), sink.Events());
    }
    // The answer's one audio port (6000) was announced; our hang-up ends the
    // call as sipp expects.
    void ExpectAudioPort6000ThenHangUp(uint32_t id) {
        {
            std::lock_guard<std::mutex> hold(sink.mutex);
            EXPECT_EQ(1u, sink.added.size());
            EXPECT_EQ(6000, sink.added.empty() ? 0 : sink.added[0].rtp.port);
        }
        RunOn(manager, [&] { EXPECT_EQ(kSignOk, engine->TerminateCall(id)); });
        auto result = UasResult();
        EXPECT_EQ(0, result.first) << result.second;
    }

    int uasPort = 0;
    std::future<std::pair<int, std::string>> uas;
};

TEST_F(SipCallTest, FinalRefusalsEndTheCall) {
    struct {
        const char* status;
        int32_t event;
    } cases[] = {{"486 Busy Here", ece_TERMINATED}, {"603 Decline", ece_BUSY}, {"480 Temporarily Unavailable", ece_TERMINATED}};
    for (const auto& c : cases) {
        sink.events.clear();
        Call(Scenario("<recv request=\"INVITE\"/>\n" + Reply("100 Trying") + Reply(c.status) +
                      "<recv request=\"ACK\"/>\n"));
        auto result = UasResult();
        EXPECT_EQ(0, result.first) << c.status << "\n" << result.second;
        ASSERT_TRUE(sink.WaitEvents(2, 3000)) << c.status;
        EXPECT_EQ((std::vector<int32_t>{ece_OUTGOING_CALL, c.event}), sink.Events()) << c.status;
    }
}

TEST_F(SipCallTest, AnsweredCallNegotiatesAndHangsUpWithBye) {
    uint32_t id = Call(Scenario("<recv request=\"INVITE\"/>\n" + Reply("180 Ringing") + kOkWithSdp +
                                "<recv request=\"ACK\"/>\n<recv request=\"BYE\"/>\n" + Reply("200 OK")));
    ASSERT_TRUE(sink.WaitEvents(2, 4000));
    EXPECT_EQ((std::vector<int32_t>{ece_OUTGOING_CALL, ece_ESTABLISHED}), sink.Events());
    RunOn(manager, [&] {
        uint32_t count = 0;
        EXPECT_EQ(kSignOk, engine->GetCodecs(id, nullptr, &count, ecg_NEGOTIATED, 0));
        ASSERT_EQ(1u, count);  // PCMA is not ours
        tsSignCodecDescription codec;
        EXPECT_EQ(kSignOk, engine->GetCodecs(id, &codec, &count, ecg_NEGOTIATED, 0));
        EXPECT_STREQ("PCMU", codec.name);
    });
    ExpectAudioPort6000ThenHangUp(id);
    ASSERT_TRUE(sink.WaitEvents(3, 3000));
    EXPECT_EQ(ece_TERMINATED, sink.Events().back());
    std::lock_guard<std::mutex> hold(sink.mutex);
    EXPECT_EQ(1, sink.removed);
}

TEST_F(SipCallTest, HangingUpWhileRingingSendsCancel) {
    // The CANCEL carries the INVITE's Request-URI (not the 180's Contact); the
    // 487 that ends the INVITE comes after the dialog is gone and is still
    // acknowledged, with the INVITE's Request-URI, or sipp would time out.
    const std::string inviteUri = "<action><ereg regexp=\"^[A-Z]+ sip:bob@127\\.0\\.0\\.1:[0-9]+ \" "
                                  "search_in=\"msg\" check_it=\"true\" assign_to=\"uri\"/></action>";
    uint32_t id = Call(Scenario(
        "<recv request=\"INVITE\"><action><ereg regexp=\"CSeq: *([0-9]+)\" search_in=\"msg\" "
        "check_it=\"true\" assign_to=\"all,cseq\"/></action></recv>\n" +
        Reply("180 Ringing", "Contact: <sip:ringing@127.0.0.1:[local_port]>\n") + "<recv request=\"CANCEL\">" +
        inviteUri + "</recv>\n" + Reply("200 OK") +
        "<send><![CDATA[\nSIP/2.0 487 Request Terminated\n[last_Via:]\n[last_From:]\n"
        "[last_To:];tag=[pid]SIPpTag01[call_number]\n[last_Call-ID:]\nCSeq: [$cseq] INVITE\n"
        "Content-Length: 0\n\n]]></send>\n"
        "<recv request=\"ACK\" timeout=\"5000\">" + inviteUri + "</recv>\n<Reference variables=\"all,uri\"/>\n"));
    HangUpWhileRinging(id);
}

TEST_F(SipCallTest, AUasThatDropsTheFirstInviteStillGetsTheCall) {
    // sipp sits on the first INVITE past T1 and answers after the copy came.
    Call(Scenario("<recv request=\"INVITE\"/>\n<pause milliseconds=\"1200\"/>\n" + kOkWithSdp +
                  "<recv request=\"ACK\"/>\n<recv request=\"BYE\"/>\n" + Reply("200 OK")),
         "-trace_screen");
    ASSERT_TRUE(sink.WaitEvents(2, 4000));
    EXPECT_EQ((std::vector<int32_t>{ece_OUTGOING_CALL, ece_ESTABLISHED}), sink.Events());
    RunOn(manager, [&] { engine.reset(); });  // hangs up with BYE
    auto result = UasResult();
    EXPECT_EQ(0, result.first) << result.second;
    // sipp's own count: the INVITE arrived more than once, a copy of the first.
    unsigned messages = 0, retrans = 0;
    ASSERT_TRUE(sip_test::SippRowCounts(result.second, "----------> INVITE", 1, messages, retrans)) << result.second;
    EXPECT_EQ(1u, messages);
    EXPECT_GE(retrans, 1u);
    EXPECT_LE(retrans, 2u);  // T1 and 2 T1 fit in the pause, 4 T1 does not
}

TEST_F(SipCallTest, ByeCancelAndReinviteAreSentAgainUntilAnswered) {
    // sipp sits on each request past T1 before it answers; the copies it
    // counts show the retransmission, and the answer stops it.
    const std::string hold = "<pause milliseconds=\"1200\"/>\n";
    const std::string established = "<recv request=\"INVITE\"/>\n" + kOkWithSdp + "<recv request=\"ACK\"/>\n";
    struct {
        const char* request;
        std::string scenario;
        int row;
    } cases[] = {
        {"BYE", established + "<recv request=\"BYE\"/>\n" + hold + Reply("200 OK"), 1},
        {"CANCEL", "<recv request=\"INVITE\"/>\n" + Reply("180 Ringing") + "<recv request=\"CANCEL\"/>\n" + hold +
                       Reply("200 OK"),
         1},
        {"INVITE", established + "<recv request=\"INVITE\"/>\n" + hold + kOkWithSdp + "<recv request=\"ACK\"/>\n" +
                       "<recv request=\"BYE\"/>\n" + Reply("200 OK"),
         2},
    };
    for (const auto& c : cases) {
        sink.Note([&] { sink.events.clear(); });
        uint32_t id = Call(Scenario(c.scenario), "-trace_screen");
        std::string request = c.request;
        if (request == "CANCEL") {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        } else {
            ASSERT_TRUE(sink.WaitEvents(2, 4000)) << request;
        }
        if (request == "INVITE") {
            RunOn(manager, [&] {
                EXPECT_EQ(kSignOk, engine->ReinviteCall(id, false, false, false));
                sip_test::GiveAudioPort(engine.get(), id, 20100);
            });
            ASSERT_TRUE(sink.WaitEvents(3, 6000)) << request;
            EXPECT_EQ(ece_ESTABLISHED, sink.Events()[2]);
        }
        RunOn(manager, [&] { EXPECT_EQ(kSignOk, engine->TerminateCall(id)); });
        auto result = UasResult();
        EXPECT_EQ(0, result.first) << request << "\n" << result.second;
        unsigned messages = 0, retrans = 0;
        ASSERT_TRUE(sip_test::SippRowCounts(result.second, "----------> " + request, c.row, messages, retrans))
            << result.second;
        EXPECT_EQ(1u, messages) << request;
        EXPECT_GE(retrans, 1u) << request;
        EXPECT_LE(retrans, 2u) << request;  // T1 and 2 T1 fit in the pause, 4 T1 does not
        EXPECT_EQ(ece_TERMINATED, sink.Events().back()) << request;
    }
}

TEST_F(SipCallTest, AnsweredByeAndCancelAreNeverSentAgain) {
    // Two calls at once, each to its own sipp: one ended with BYE, one
    // cancelled while ringing. Each request is answered at once; sipp then
    // listens for 33 s (past 64 T1) and counts any copy of it.
    const std::string quiet = "<pause milliseconds=\"33000\"/>\n";
    struct {
        const char* request;
        std::string scenario;
    } cases[] = {
        {"BYE", "<recv request=\"INVITE\"/>\n" + kOkWithSdp + "<recv request=\"ACK\"/>\n<recv request=\"BYE\"/>\n" +
                    Reply("200 OK") + quiet},
        {"CANCEL",
         "<recv request=\"INVITE\"><action><ereg regexp=\"CSeq: *([0-9]+)\" search_in=\"msg\" "
         "check_it=\"true\" assign_to=\"all,cseq\"/></action></recv>\n" +
             Reply("180 Ringing") + "<recv request=\"CANCEL\"/>\n" + Reply("200 OK") +
             "<send><![CDATA[\nSIP/2.0 487 Request Terminated\n[last_Via:]\n[last_From:]\n"
             "[last_To:];tag=[pid]SIPpTag01[call_number]\n[last_Call-ID:]\nCSeq: [$cseq] INVITE\n"
             "Content-Length: 0\n\n]]></send>\n<recv request=\"ACK\"/>\n<Reference variables=\"all\"/>\n" +
             quiet},
    };
    std::vector<tUasResult> peers(2);
    std::vector<uint32_t> ids;
    for (size_t i = 0; i < 2; ++i)
        ids.push_back(CallUas(Scenario(cases[i].scenario), "-trace_screen", 45, uint16_t(20000 + 100 * i), peers[i]));
    // Both rang, one of them was answered.
    ASSERT_TRUE(sink.WaitEvents(3, 6000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (uint32_t id : ids) RunOn(manager, [&] { EXPECT_EQ(kSignOk, engine->TerminateCall(id)); });
    for (size_t i = 0; i < peers.size(); ++i) {
        auto result = peers[i].get();
        std::string request = cases[i].request;
        EXPECT_EQ(0, result.first) << request << "\n" << result.second;
        unsigned messages = 0, retrans = 0;
        ASSERT_TRUE(sip_test::SippRowCounts(result.second, "----------> " + request, 1, messages, retrans))
            << result.second;
        EXPECT_EQ(1u, messages) << request;
        EXPECT_EQ(0u, retrans) << request << " sent again after its 200\n" << result.second;
    }
    RunOn(manager, [&] { EXPECT_EQ(0u, engine->TrackedRequestCount()); });
}

TEST_F(SipCallTest, RedirectionIsFollowedWithANewCallToTheContact) {
    // The 302 is acknowledged; the new INVITE (a second call for sipp: new
    // Call-ID) asks for the Contact and gets the answer; an INVITE that
    // does not would get the 302 again and never be answered.
    uint32_t id = Call(Scenario("<recv request=\"INVITE\"><action><ereg regexp=\"^INVITE sip:carol@127\\.0\\.0\\.1:[0-9]+ \" "
                  "search_in=\"msg\" check_it=\"false\" assign_to=\"moved\"/></action></recv>\n"
                  "<nop next=\"1\" test=\"moved\"/>\n" +
                  Reply("302 Moved Temporarily", "Contact: <sip:carol@127.0.0.1:[local_port]>\n") +
                  // The ACK keeps the Request-URI of the INVITE it answers.
                  "<recv request=\"ACK\" next=\"2\"><action><ereg regexp=\"^ACK sip:bob@\" search_in=\"msg\" "
                  "check_it=\"true\" assign_to=\"acked\"/></action></recv>\n<label id=\"1\"/>\n" + kOkWithSdp +
                  "<recv request=\"ACK\"/>\n<recv request=\"BYE\"/>\n" + Reply("200 OK") + "<label id=\"2\"/>\n"
                  "<Reference variables=\"acked\"/>\n"),
         "-m 2");
    ASSERT_TRUE(sink.WaitEvents(2, 4000));
    EXPECT_EQ((std::vector<int32_t>{ece_OUTGOING_CALL, ece_ESTABLISHED}), sink.Events());
    RunOn(manager, [&] { EXPECT_EQ(kSignOk, engine->TerminateCall(id)); });
    auto result = UasResult();
    EXPECT_EQ(0, result.first) << result.second;
    ASSERT_TRUE(sink.WaitEvents(3, 3000));
    EXPECT_EQ(ece_TERMINATED, sink.Events()[2]);
}

TEST_F(SipCallTest, ASecondForkThatAnswersIsAcknowledgedAndEnded) {
    // Two 2xx with different To tags for one INVITE (a forking proxy): the
    // first makes the call; the second is acknowledged and gets a BYE with its
    // own tag; our hang-up later ends the first with the first's tag.
    auto checkTag = [](const std::string& var, const std::string& tag) {
        return "<action><ereg regexp=\"To:[^\\r\\n]*tag=" + tag + "\" search_in=\"msg\" check_it=\"true\" "
               "assign_to=\"" + var + "\"/></action>";
    };
    // The INVITE's headers are kept for the second fork's answer, which goes
    // after the first ACK came.
    std::string keep;
    for (const char* header : {"Via", "From", "To", "Call-ID", "CSeq"}) {
        std::string var = header == std::string("Call-ID") ? "callid" : header;
        keep += "<ereg regexp=\".*\" search_in=\"hdr\" header=\"" + std::string(header) + ":\" check_it=\"true\" "
                "assign_to=\"" + var + "\"/>";
    }
    std::string forkB =
        "<send><![CDATA[\nSIP/2.0 200 OK\nVia:[$Via]\nFrom:[$From]\nTo:[$To];tag=forkB\nCall-ID:[$callid]\n"
        "CSeq:[$CSeq]\nContact: <sip:forkb@[local_ip]:[local_port]>\nContent-Length: 0\n\n]]></send>\n";
    std::string byeOk = "<send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n"
                        "[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n";
    uint32_t id = Call(Scenario(
        "<recv request=\"INVITE\"><action>" + keep + "</action></recv>\n" + kOkWithSdp + "<recv request=\"ACK\">" +
        checkTag("a1", "[0-9]+SIPpTag01") + "</recv>\n" + forkB + "<recv request=\"ACK\">" + checkTag("a2", "forkB") +
        "</recv>\n<recv request=\"BYE\">" + checkTag("b1", "forkB") + "</recv>\n" + byeOk +
        "<recv request=\"BYE\" timeout=\"10000\">" + checkTag("b2", "[0-9]+SIPpTag01") + "</recv>\n" + byeOk +
        "<Reference variables=\"a1,a2,b1,b2\"/>\n"));
    ASSERT_TRUE(sink.WaitEvents(2, 4000));
    EXPECT_EQ((std::vector<int32_t>{ece_OUTGOING_CALL, ece_ESTABLISHED}), sink.Events());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the fork's BYE goes first
    RunOn(manager, [&] { EXPECT_EQ(kSignOk, engine->TerminateCall(id)); });
    auto result = UasResult();
    EXPECT_EQ(0, result.first) << result.second;
}

TEST_F(SipCallTest, KeyFrameRequestAndTheNegotiatedAttributes) {
    std::string ok = kOkWithSdp;
    ok.replace(ok.find("t=0 0"), 0, "b=AS:512\n");
    uint32_t id = Call(Scenario(
        "<recv request=\"INVITE\"/>\n" + ok + "<recv request=\"ACK\"/>\n" +
        // '.' stands for '<', which XML attributes cannot hold
        "<recv request=\"INFO\"><action><ereg regexp=\"^.\\?xml version=.1\\.0. encoding=.utf-8. \\?>.media_control>"
        ".vc_primitive>.to_encoder>.picture_fast_update>./picture_fast_update>./to_encoder>./vc_primitive>"
        "./media_control>$\" search_in=\"body\" check_it=\"true\" assign_to=\"body\"/>"
        "<ereg regexp=\"application/media_control\\+xml\" search_in=\"hdr\" header=\"Content-Type:\" "
        "check_it=\"true\" assign_to=\"type\"/></action></recv>\n<Reference variables=\"body,type\"/>\n" +
        Reply("200 OK") + "<recv request=\"BYE\"/>\n" + Reply("200 OK")));
    ASSERT_TRUE(sink.WaitEvents(2, 4000));
    RunOn(manager, [&] {
        tStrAttributes attributes;
        attributes.Set("cs-audio-crypto", "stale");
        EXPECT_EQ(kSignOk, engine->GetCallAttributes(id, &attributes));
        EXPECT_EQ(nullptr, attributes.Get("cs-audio-crypto"));
        EXPECT_EQ(nullptr, attributes.Get("cs-video-fingerprint"));
        EXPECT_STREQ("512", attributes.Get("cs-session-bw"));
        EXPECT_STREQ("0", attributes.Get("cs-use-ice"));
        EXPECT_STREQ("0", attributes.Get("cs-audio-rtcpmix"));
        EXPECT_NE(nullptr, attributes.Get("cs-sharing-rfc4585"));
        EXPECT_EQ(kSignBadArgument, engine->GetCallAttributes(id + 100, &attributes));
        EXPECT_EQ(kSignBadArgument, engine->SendPictureFastUpdate(id + 100));
        EXPECT_EQ(kSignOk, engine->SendPictureFastUpdate(id));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    RunOn(manager, [&] { EXPECT_EQ(kSignOk, engine->TerminateCall(id)); });
    auto result = UasResult();
    EXPECT_EQ(0, result.first) << result.second;
}

TEST_F(SipCallTest, ProxyChallengeIsAnsweredOnce) {
    // 407, then the INVITE again with Proxy-Authorization, then 486. The 407
    // also tells us how the peer saw us (received and rport of our Via): the
    // second INVITE carries that address as Contact.
    Call(Scenario("<recv request=\"INVITE\"><action><ereg regexp=\"Via: (SIP/2.0/UDP [^;\\r\\n]*;branch=[^;\\r\\n]*)\" "
                  "search_in=\"msg\" check_it=\"true\" assign_to=\"v,via\"/><ereg regexp=\"Contact: .sip:alice@[0-9.]+:"
                  "[0-9]+>\" search_in=\"msg\" check_it=\"true\" assign_to=\"c1\"/></action></recv>\n"
                  "<send><![CDATA[\nSIP/2.0 407 Proxy Authentication Required\n"
                  "Via: [$via];received=10.1.2.3;rport=4242\n[last_From:]\n[last_To:];tag=[pid]SIPpTag01[call_number]\n"
                  "[last_Call-ID:]\n[last_CSeq:]\n"
                  "Proxy-Authenticate: Digest realm=\"127.0.0.1\", nonce=\"abc123\", qop=\"auth,auth-int\"\n"
                  "Content-Length: 0\n\n]]></send>\n"
                  "<recv request=\"ACK\"/>\n"
                  "<recv request=\"INVITE\"><action><ereg regexp=\"Digest username=.alice.,realm=.127.0.0.1.,qop=auth,"
                  "cnonce=\" search_in=\"hdr\" header=\"Proxy-Authorization:\" check_it=\"true\" assign_to=\"a\"/>"
                  "<ereg regexp=\"Contact: .sip:alice@10\\.1\\.2\\.3:4242>\" search_in=\"msg\" check_it=\"true\" "
                  "assign_to=\"c2\"/></action></recv>\n<Reference variables=\"a,v,c1,c2\"/>\n" +
                  Reply("486 Busy Here") + "<recv request=\"ACK\"/>\n"));
    auto result = UasResult();
    EXPECT_EQ(0, result.first) << result.second;
    ASSERT_TRUE(sink.WaitEvents(2, 3000));
    EXPECT_EQ((std::vector<int32_t>{ece_OUTGOING_CALL, ece_TERMINATED}), sink.Events());
}

TEST_F(SipCallTest, EveryFinalRefusalIsAcknowledgedNeverCancelledAndItsStatusKept) {
    // After the ACK sipp listens 1.5 s more: a CANCEL for the answered
    // INVITE would be a message it does not expect, failing the scenario.
    const std::string noCancel = "<pause milliseconds=\"1500\"/>\n";
    struct {
        const char* status;
        int32_t event;
        int32_t code;
    } cases[] = {
        {"305 Use Proxy", ece_TERMINATED, 305},  // no Contact: nowhere to go
        {"380 Alternative Service", ece_TERMINATED, 380},
        {"399 Unknown Redirection", ece_TERMINATED, 399},
        {"404 Not Found", ece_TERMINATED, 404},
        {"408 Request Timeout", ece_TERMINATED, 408},
        {"480 Temporarily Unavailable\nWarning: 399 127.0.0.1 \"SIPS Required\"", ece_TERMINATED, 480},
        {"486 Busy Here", ece_TERMINATED, 486},
        {"488 Not Acceptable Here", ece_TERMINATED, 488},
        {"500 Server Internal Error", ece_TERMINATED, 500},
        {"603 Decline", ece_BUSY, 603},
        {"604 Does Not Exist Anywhere", ece_BUSY, 604},
    };
    for (const auto& c : cases) {
        sink.Note([&] { sink.events.clear(); });
        uint32_t id = Call(Scenario("<recv request=\"INVITE\"/>\n" + Reply("100 Trying") + Reply(c.status) +
                                    "<recv request=\"ACK\"/>\n" + noCancel));
        auto result = UasResult();
        EXPECT_EQ(0, result.first) << c.status << "\n" << result.second;
        ASSERT_TRUE(sink.WaitEvents(2, 3000)) << c.status;
        EXPECT_EQ((std::vector<int32_t>{ece_OUTGOING_CALL, c.event}), sink.Events()) << c.status;
        RunOn(manager, [&] { EXPECT_EQ(c.code, engine->GetCallFailureStatus(id)) << c.status; });
    }
}

TEST_F(SipCallTest, ARedirectionLoopStopsAfterFiveRedirections) {
    // Every INVITE (each a new call for sipp: new Call-ID) gets a 302 back
    // to sipp itself. Five are followed; the sixth is acknowledged and ends
    // the call, and no seventh INVITE comes.
    uint32_t id = Call(Scenario("<recv request=\"INVITE\"/>\n" +
                                Reply("302 Moved Temporarily", "Contact: <sip:bob@127.0.0.1:[local_port]>\n") +
                                "<recv request=\"ACK\"/>\n"),
                       "-m 6");
    auto result = UasResult();
    EXPECT_EQ(0, result.first) << result.second;
    ASSERT_TRUE(sink.WaitEvents(2, 5000));
    EXPECT_EQ((std::vector<int32_t>{ece_OUTGOING_CALL, ece_TERMINATED}), sink.Events());
    RunOn(manager, [&] { EXPECT_EQ(302, engine->GetCallFailureStatus(id)); });
}

TEST_F(SipCallTest, AUseProxyNamingAHostGoesThereOnceTheNameIsLookedUp) {
    // A stand-in name server knows proxy.example as 127.0.0.1 (sipp itself),
    // answering only after a while, and no other name.
    AsyncResolver::SetLookup([](const char* host, unsigned long& address) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (std::strcmp(host, "proxy.example") != 0) return false;
        address = 0x7F000001;
        return true;
    });
    struct {
        const char* host;
        int calls;  // INVITEs that reach sipp: five redirections followed, or none
    } cases[] = {{"proxy.example", 6}, {"nowhere.example", 1}};
    for (const auto& c : cases) {
        sink.Note([&] { sink.events.clear(); });
        uint32_t id = Call(Scenario("<recv request=\"INVITE\"/>\n" +
                                    Reply("305 Use Proxy", std::string("Contact: <sip:") + c.host + ":[local_port]>\n") +
                                    "<recv request=\"ACK\"/>\n"),
                           "-m " + std::to_string(c.calls));
        auto result = UasResult();
        EXPECT_EQ(0, result.first) << c.host << "\n" << result.second;
        ASSERT_TRUE(sink.WaitEvents(2, 5000)) << c.host;
        EXPECT_EQ((std::vector<int32_t>{ece_OUTGOING_CALL, ece_TERMINATED}), sink.Events()) << c.host;
        RunOn(manager, [&] { EXPECT_EQ(305, engine->GetCallFailureStatus(id)) << c.host; });
    }
    AsyncResolver::SetLookup(nullptr);
}

TEST_F(SipCallTest, AProxyChallengeThenAUasChallengeAreBothAnswered) {
    // 407 from the proxy's realm, then 401 from the callee's realm: the third
    // INVITE carries both answers. A second 401 of the same realm ends the
    // call with its status.
    auto challenge = [](const char* status, const char* header, const char* realm, const char* nonce) {
        return "<send><![CDATA[\nSIP/2.0 " + std::string(status) + "\n" + kReplyHeaders + header + ": Digest realm=\"" +
               realm + "\", nonce=\"" + nonce +
               "\"\nContent-Length: 0\n\n]]></send>\n"
               "<recv request=\"ACK\"/>\n";
    };
    auto answers = [](const char* var, const char* header, const char* realm) {
        // The whole header name: "Authorization" is also the end of
        // "Proxy-Authorization".
        return "<ereg regexp=\"[^-]" + std::string(header) + ": *Digest username=.alice.,realm=." + realm +
               ".\" search_in=\"msg\" check_it=\"true\" assign_to=\"" + var + "\"/>";
    };
    Call(Scenario("<recv request=\"INVITE\"/>\n" +
                  challenge("407 Proxy Authentication Required", "Proxy-Authenticate", "proxy.test", "n1") +
                  "<recv request=\"INVITE\"><action>" + answers("p1", "Proxy-Authorization", "proxy.test") +
                  "</action></recv>\n" + challenge("401 Unauthorized", "WWW-Authenticate", "bob.test", "n2") +
                  "<recv request=\"INVITE\"><action>" + answers("p2", "Proxy-Authorization", "proxy.test") +
                  answers("w2", "Authorization", "bob.test") + "</action></recv>\n" +
                  challenge("401 Unauthorized", "WWW-Authenticate", "bob.test", "n3") +
                  "<Reference variables=\"p1,p2,w2\"/>\n"));
    auto result = UasResult();
    EXPECT_EQ(0, result.first) << result.second;
    ASSERT_TRUE(sink.WaitEvents(2, 3000));
    EXPECT_EQ((std::vector<int32_t>{ece_OUTGOING_CALL, ece_TERMINATED}), sink.Events());
    RunOn(manager, [&] { EXPECT_EQ(401, engine->GetCallFailureStatus(sink.LastCall())); });
}

TEST_F(SipCallTest, AnAnswerWithAnotherBranchOrFromTagIsIgnored) {
    // Two 200s with the call's Call-ID, one with a top-Via branch we never
    // sent, one with another From tag: neither is acknowledged (an ACK in
    // the pause would be unexpected for sipp) nor makes the call; the right
    // 200 then does.
    auto ok = [](const std::string& via, const std::string& from) {
        return "<send><![CDATA[\nSIP/2.0 200 OK\n" + via + "\n" + from +
               "\n[last_To:];tag=[pid]SIPpTag01[call_number]\n[last_Call-ID:]\n[last_CSeq:]\n"
               "Contact: <sip:bob@[local_ip]:[local_port]>\nContent-Type: application/sdp\nContent-Length: [len]\n\n"
               "v=0\no=bob 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio 6000 RTP/AVP 0\n"
               "a=rtpmap:0 PCMU/8000\n]]></send>\n";
    };
    uint32_t id =
        Call(Scenario("<recv request=\"INVITE\"/>\n" +
                      ok("Via: SIP/2.0/UDP 127.0.0.1:[remote_port];branch=z9hG4bK.notours", "[last_From:]") +
                      ok("[last_Via:]", "From: <sip:alice@127.0.0.1>;tag=notours") + "<pause milliseconds=\"300\"/>\n" +
                      kOkWithSdp + "<recv request=\"ACK\"/>\n<recv request=\"BYE\"/>\n" + Reply("200 OK")));
    ASSERT_TRUE(sink.WaitEvents(2, 4000));
    EXPECT_EQ((std::vector<int32_t>{ece_OUTGOING_CALL, ece_ESTABLISHED}), sink.Events());
    ExpectAudioPort6000ThenHangUp(id);
}

TEST_F(SipCallTest, RefusedReinviteKeepsTheCallExceptFor481And408) {
    struct {
        const char* status;
        bool kept;
    } cases[] = {{"488 Not Acceptable Here", true}, {"481 Call/Transaction Does Not Exist", false},
                 {"408 Request Timeout", false}};
    for (const auto& c : cases) {
        sink.Note([&] { sink.events.clear(); });
        const std::string hangUp = c.kept ? "<recv request=\"BYE\"/>\n" + Reply("200 OK") : std::string();
        uint32_t id = Call(Scenario("<recv request=\"INVITE\"/>\n" + kOkWithSdp + "<recv request=\"ACK\"/>\n" +
                                    "<recv request=\"INVITE\"/>\n" + Reply(c.status) + "<recv request=\"ACK\"/>\n" +
                                    hangUp));
        ASSERT_TRUE(sink.WaitEvents(2, 4000)) << c.status;
        RunOn(manager, [&] {
            EXPECT_EQ(kSignOk, engine->ReinviteCall(id, false, false, false));
            sip_test::GiveAudioPort(engine.get(), id, 20100);
        });
        ASSERT_TRUE(sink.WaitEvents(3, 4000)) << c.status;
        EXPECT_EQ(c.kept ? ece_ESTABLISHED : ece_TERMINATED, sink.Events()[2]) << c.status;
        if (c.kept) {
            RunOn(manager, [&] {
                uint32_t count = 0;  // the earlier negotiation stands
                EXPECT_EQ(kSignOk, engine->GetCodecs(id, nullptr, &count, ecg_NEGOTIATED, 0));
                EXPECT_EQ(1u, count);
                EXPECT_EQ(kSignOk, engine->TerminateCall(id));
            });
            ASSERT_TRUE(sink.WaitEvents(4, 3000)) << c.status;
            EXPECT_EQ(ece_TERMINATED, sink.Events()[3]);
        }
        auto result = UasResult();
        EXPECT_EQ(0, result.first) << c.status << "\n" << result.second;
    }
}

TEST_F(SipCallTest, AnOkThatCrossesOurCancelIsAcknowledgedAndEndedWithBye) {
    // sipp answers the CANCEL, then the INVITE with 200 (as if that 200 had
    // crossed our CANCEL on the wire). Our dialog is
    // gone by then; the 200 must still get its ACK (to its Contact, with its
    // tag) and a BYE with the next CSeq (our INVITE had 1), or sipp times out.
    const std::string tagged = "To:[^\\r\\n]*tag=[0-9]+SIPpTag01";
    uint32_t id = Call(Scenario(
        "<recv request=\"INVITE\"><action><ereg regexp=\"CSeq: *([0-9]+)\" search_in=\"msg\" "
        "check_it=\"true\" assign_to=\"all,cseq\"/></action></recv>\n" +
        Reply("180 Ringing") + "<recv request=\"CANCEL\"/>\n" + Reply("200 OK") +
        "<send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]SIPpTag01[call_number]\n"
        "[last_Call-ID:]\nCSeq: [$cseq] INVITE\nContact: <sip:late@[local_ip]:[local_port]>\n"
        "Content-Type: application/sdp\nContent-Length: [len]\n\n"
        "v=0\no=bob 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio 6000 RTP/AVP 0\n"
        "a=rtpmap:0 PCMU/8000\n]]></send>\n" +
        "<recv request=\"ACK\" timeout=\"5000\"><action><ereg regexp=\"^ACK sip:late@127\\.0\\.0\\.1:[0-9]+ \" "
        "search_in=\"msg\" check_it=\"true\" assign_to=\"ackUri\"/><ereg regexp=\"" + tagged +
        "\" search_in=\"msg\" check_it=\"true\" assign_to=\"ackTag\"/></action></recv>\n"
        "<recv request=\"BYE\" timeout=\"5000\"><action><ereg regexp=\"^BYE sip:late@127\\.0\\.0\\.1:[0-9]+ \" "
        "search_in=\"msg\" check_it=\"true\" assign_to=\"byeUri\"/><ereg regexp=\"" + tagged +
        "\" search_in=\"msg\" check_it=\"true\" assign_to=\"byeTag\"/><ereg regexp=\"CSeq: *2 BYE\" "
        "search_in=\"msg\" check_it=\"true\" assign_to=\"byeCseq\"/></action></recv>\n" +
        "<send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n[last_CSeq:]\n"
        "Content-Length: 0\n\n]]></send>\n"
        "<Reference variables=\"all,ackUri,ackTag,byeUri,byeTag,byeCseq\"/>\n"));
    HangUpWhileRinging(id);
    std::lock_guard<std::mutex> hold(sink.mutex);
    EXPECT_TRUE(sink.added.empty());  // the late answer starts no media
}

TEST_F(SipCallTest, AnAnswerWithMoreMediaLinesGetsOneFollowUpOffer) {
    // Our offer has audio only; the answer adds a video line. The call is
    // not reported up yet: an in-dialog INVITE with a new offer (the video
    // line refused, the SDP version one higher) follows, and its answer
    // makes the call. The audio port is announced once.
    const std::string answer2 =
        "<send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n[last_CSeq:]\n"
        "Contact: <sip:bob@[local_ip]:[local_port]>\nContent-Type: application/sdp\nContent-Length: [len]\n\n"
        "v=0\no=bob 1 2 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio 6000 RTP/AVP 0\n"
        "a=rtpmap:0 PCMU/8000\nm=video 0 RTP/AVP 96\n]]></send>\n";
    std::string answer1 = kOkWithSdp;
    answer1.replace(answer1.find("]]>"), 0, "m=video 6002 RTP/AVP 96\na=rtpmap:96 H264/90000\n");
    uint32_t id = Call(Scenario(
        "<recv request=\"INVITE\"><action><ereg regexp=\"m=video\" search_in=\"body\" check_it=\"false\" "
        "assign_to=\"video1\"/><ereg regexp=\"o=alice [0-9]+ ([0-9]+) \" search_in=\"body\" check_it=\"true\" "
        "assign_to=\"o1,v1\"/></action></recv>\n"
        "<nop condexec=\"video1\"><action><error message=\"video in the first offer\"/></action></nop>\n" +
        answer1 + "<recv request=\"ACK\"/>\n"
        "<recv request=\"INVITE\" timeout=\"5000\"><action>"
        "<ereg regexp=\"To:[^\\r\\n]*tag=[0-9]+SIPpTag01\" search_in=\"msg\" check_it=\"true\" assign_to=\"tag\"/>"
        "<ereg regexp=\"m=audio 20000 RTP/AVP 0\" search_in=\"body\" check_it=\"true\" assign_to=\"audio\"/>"
        "<ereg regexp=\"m=video 0 \" search_in=\"body\" check_it=\"true\" assign_to=\"video\"/>"
        "<ereg regexp=\"o=alice [0-9]+ ([0-9]+) \" search_in=\"body\" check_it=\"true\" assign_to=\"o2,v2\"/>"
        "</action></recv>\n"
        "<nop><action><todouble assign_to=\"n1\" variable=\"v1\"/><todouble assign_to=\"n2\" variable=\"v2\"/>"
        "<add assign_to=\"n1\" value=\"1\"/><test assign_to=\"raised\" variable=\"n2\" compare=\"equal\" "
        "variable2=\"n1\"/></action></nop>\n"
        "<nop condexec=\"raised\" condexec_inverse=\"true\"><action><error message=\"SDP version not raised\"/>"
        "</action></nop>\n" +
        answer2 + "<recv request=\"ACK\"/>\n<recv request=\"BYE\"/>\n" + Reply("200 OK") +
        "<Reference variables=\"video1,o1,tag,audio,video,o2\"/>\n"));
    if (!sink.WaitEvents(2, 6000)) FAIL() << UasResult().second;
    EXPECT_EQ((std::vector<int32_t>{ece_OUTGOING_CALL, ece_ESTABLISHED}), sink.Events());
    ExpectAudioPort6000ThenHangUp(id);
}

}  // namespace
