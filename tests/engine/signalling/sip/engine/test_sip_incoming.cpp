/*
 * Runs the engine's incoming-call side over real UDP on the loopback address. In the first group
 * of tests sipp plays the caller: a scenario is put together from small string builders, sipp runs
 * it on a second thread, and the test thread meanwhile answers, rejects or hangs up through RunOn
 * on the task manager. Results come from two sides: sipp's exit code and output tell what went
 * over the wire, and the sink's event list tells what the engine reported. The last tests do
 * without sipp, sending raw datagrams and reading the engine's memory log or its replies.
 */
#include "engine/signalling/sip/engine/sip_engine.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "engine/base/log/memory_log.h"
#include "engine/base/net/host_resolver.h"
#include "engine/base/task_manager.h"
#include "engine/transport/transport.h"
#include "tests/engine/signalling/sip/call_sink.h"
#include "tests/engine/signalling/sip/run_on.h"
#include "tests/engine/signalling/sip/sipp_runner.h"
#include "tests/engine/signalling/sip/udp_engine_fixture.h"

namespace {

using namespace Norvan;
using sip_test::RunOn;


// sipp as the caller; the INVITE keeps one branch so its copy and the CANCEL
// belong to its transaction.
const std::string kInvite =
    "<send><![CDATA[\nINVITE sip:alice@127.0.0.1:[remote_port] SIP/2.0\n"
    "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=z9hG4bK-inv-[call_number]\n"
    "From: \"Bob\" <sip:bob@[local_ip]:[local_port]>;tag=[pid]Bob[call_number]\n"
    "To: <sip:alice@127.0.0.1:[remote_port]>\nCall-ID: [call_id]\nCSeq: 1 INVITE\n"
    "Contact: <sip:bob@[local_ip]:[local_port]>\nMax-Forwards: 70\nContent-Type: application/sdp\n"
    "Content-Length: [len]\n\n"
    "v=0\no=bob 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio 7000 RTP/AVP 8 0\n"
    "a=rtpmap:8 PCMA/8000\na=rtpmap:0 PCMU/8000\n]]></send>\n";

// [last_To:] makes sipp repeat the To header it received last, so the request carries the tag the
// engine gave the call. The branch decides the transaction: a CANCEL, or the ACK of a refusal, has
// to reuse the INVITE's branch and number ("1 CANCEL" for "1 INVITE"), while the ACK of a 200
// takes a branch of its own.
std::string InDialog(const char* method, const char* cseq, const char* branch) {
    return std::string("<send><![CDATA[\n") + method + " sip:alice@127.0.0.1:[remote_port] SIP/2.0\n" +
           "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=" + branch + "\n" +
           "From: \"Bob\" <sip:bob@[local_ip]:[local_port]>;tag=[pid]Bob[call_number]\n[last_To:]\n"
           "Call-ID: [call_id]\nCSeq: " + cseq + "\nMax-Forwards: 70\nContent-Length: 0\n\n]]></send>\n";
}

// A plain recv is mandatory for sipp: another message arriving at that point fails the scenario.
// So the order of the Recv calls in a scenario is itself a check on the order of the engine's
// answers.
std::string Recv(const char* code) { return std::string("<recv response=\"") + code + "\"/>\n"; }

// Stands below kInvite and Recv on purpose: constants at namespace scope in one source file are
// initialised from top to bottom.
const std::string kRinging = Recv("100") + Recv("180");

std::string Scenario(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"uac\">\n" + body + "</scenario>\n";
}

class SipIncomingTest : public sip_test::UdpEngineTest {
protected:
    // Returns at once, so the test can answer the call while sipp runs. The lambda copies the
    // scenario and the options, since callers pass temporaries that are gone before sipp ends; the
    // port is read through the fixture. The pair handed back is sipp's exit code and its output.
    void Caller(const std::string& scenario, const std::string& options = "") {
        caller = std::async(std::launch::async, [=] {
            std::string out;
            int r = sip_test::RunSipp(scenario, "127.0.0.1:" + std::to_string(port), options, &out);
            return std::make_pair(r, out);
        });
    }
    // Waits for the incoming-call report and returns the call's id.
    uint32_t Incoming() {
        // Looks at the first event in the sink, so a test that places a second call has to clear
        // the events before it, or this returns at once on the old one.
        EXPECT_TRUE(sink.WaitEvents(1, 4000));
        std::lock_guard<std::mutex> hold(sink.mutex);
        // A failed EXPECT above doesn't stop the function, so an empty list is turned into -1 here
        // instead of being indexed.
        EXPECT_EQ(ece_INCOMING_CALL, sink.events.empty() ? -1 : sink.events[0]);
        return sink.lastCall;
    }
    // Accepts without video or other extras and hands over the local audio port in the same task.
    // That port comes back in the SDP of our 200: scenarios that check the answer look for
    // "m=audio 21000".
    void Accept(uint32_t id) {
        RunOn(manager, [&] {
            EXPECT_EQ(kSignOk, engine->AcceptIncomingCall(id, false, false, false, nullptr));
            sip_test::GiveAudioPort(engine.get(), id, 21000);
        });
    }
    // Blocks until sipp has exited and uses up the future, so it can be called once for each
    // Caller. An exit code of 0 means that sipp went through the whole scenario; otherwise its
    // output is printed with the failure.
    std::string ExpectCallerDone() {
        auto result = caller.get();
        EXPECT_EQ(0, result.first) << result.second;
        return result.second;
    }

    // A future from std::async waits for its task when it is destroyed. A test that leaves early
    // through an ASSERT therefore still waits for sipp, and as this member goes before the base
    // fixture does, the thread can't outlive the port it reads.
    std::future<std::pair<int, std::string>> caller;
};

TEST_F(SipIncomingTest, AnEpidInTheCallersFromIsPartOfItsTag) {
    // The caller's From carries an epid beside its tag: the dialog's remote tag
    // is both, so the caller's in-dialog requests (with the epid) find the call
    // and our BYE names the caller by tag and epid.
    auto withEpid = [](std::string text) {
        // Has to match the From line of kInvite and InDialog letter for letter; if they change,
        // nothing is inserted and the scenario runs without an epid.
        const std::string tag = "tag=[pid]Bob[call_number]";
        // The search goes on one character past the last hit. The epid is inserted behind the tag,
        // so the same tag isn't found twice and the loop ends.
        for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1))
            text.insert(at + tag.size(), ";epid=E1");
        return text;
    };
    // The To of our BYE is the caller's own From. sipp fills [pid] with digits and [call_number]
    // with 1 for its first call, hence "tag=[0-9]+Bob1;epid=E1". The Reference element is needed
    // because sipp refuses a scenario with a variable that is assigned but not used.
    const std::string byeOk =
        "<recv request=\"BYE\"><action><ereg regexp=\"To: [^\\r\\n]*;tag=[0-9]+Bob1;epid=E1\" search_in=\"msg\" "
        "check_it=\"true\" assign_to=\"to\"/></action></recv>\n<send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n"
        "[last_From:]\n[last_To:]\n[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n"
        "<Reference variables=\"to\"/>\n";
    Caller(Scenario(withEpid(kInvite) + kRinging + Recv("200") +
                    withEpid(InDialog("ACK", "1 ACK", "z9hG4bK-ack-[call_number]")) + byeOk));
    uint32_t id = Incoming();
    Accept(id);
    ASSERT_TRUE(sink.WaitEvents(2, 3000));
    EXPECT_EQ(ece_ESTABLISHED, sink.Events()[1]);
    RunOn(manager, [&] { EXPECT_EQ(kSignOk, engine->TerminateCall(id)); });
    ExpectCallerDone();
}

TEST_F(SipIncomingTest, AcceptedCallAnswersWithTheCommonCodecAndEndsOnEitherSidesBye) {
    // The offer lists payloads 8 and 0; the answer has to open its list with 0, on the port given
    // in Accept.
    const std::string okWithAnswer =
        "<recv response=\"200\"><action><ereg regexp=\"m=audio 21000 RTP/AVP 0\" search_in=\"body\" check_it=\"true\" "
        "assign_to=\"m\"/></action></recv>\n<Reference variables=\"m\"/>\n";
    const std::string ack = InDialog("ACK", "1 ACK", "z9hG4bK-ack-[call_number]");
    // Both cases share the call up to the ACK. The tail decides who sends the BYE, and weHangUp
    // has to agree with it: if both sides waited for the other's BYE, the scenario would not
    // finish.
    struct {
        const char* who;
        std::string tail;
        bool weHangUp;
    } cases[] = {
        {"caller", "<pause milliseconds=\"300\"/>\n" + InDialog("BYE", "2 BYE", "z9hG4bK-bye-[call_number]") + Recv("200"),
         false},
        {"callee",
         "<recv request=\"BYE\"/>\n<send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n"
         "[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n",
         true},
    };
    // Two calls go through one engine and one sink. The lists are emptied first because the checks
    // below use fixed positions: 0 incoming, 1 established, 2 terminated.
    for (auto& c : cases) {
        sink.events.clear();
        sink.added.clear();
        Caller(Scenario(kInvite + kRinging + okWithAnswer + ack + c.tail));
        uint32_t id = Incoming();
        Accept(id);
        ASSERT_TRUE(sink.WaitEvents(2, 3000)) << c.who;
        EXPECT_EQ(ece_ESTABLISHED, sink.Events()[1]) << c.who;
        RunOn(manager, [&] {
            uint32_t count = 0;
            // Asked without a buffer, the call yields the number of codecs; the second call passes
            // that count along with room for one entry.
            EXPECT_EQ(kSignOk, engine->GetCodecs(id, nullptr, &count, ecg_NEGOTIATED, 0));
            // An ASSERT inside a lambda leaves just the lambda, here before the single codec entry
            // is filled; the test itself goes on after RunOn.
            ASSERT_EQ(1u, count) << c.who;  // PCMA is not ours
            tsSignCodecDescription codec;
            EXPECT_EQ(kSignOk, engine->GetCodecs(id, &codec, &count, ecg_NEGOTIATED, 0));
            EXPECT_STREQ("PCMU", codec.name);
            char name[16];
            // Goes in as the size of the buffer, 16, and comes back as the length of the name
            // without its end mark, 3 for "Bob".
            uint64_t length = sizeof name;
            EXPECT_EQ(kSignOk, engine->GetRemoteInfo(id, nullptr, nullptr, name, &length, nullptr, nullptr));
            EXPECT_STREQ("Bob", name);
            EXPECT_EQ(3u, length);
        });
        {
            std::lock_guard<std::mutex> hold(sink.mutex);
            ASSERT_EQ(1u, sink.added.size()) << c.who;
            // The port of the m= line in the caller's offer: the transport was added with the
            // remote address from the SDP.
            EXPECT_EQ(7000, sink.added[0].rtp.port);
        }
        if (c.weHangUp) {
            // Gives sipp time to send its ACK and to reach the step where it waits for our BYE.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            RunOn(manager, [&] { EXPECT_EQ(kSignOk, engine->TerminateCall(id)); });
        }
        ExpectCallerDone();
        ASSERT_TRUE(sink.WaitEvents(3, 3000)) << c.who;
        EXPECT_EQ(ece_TERMINATED, sink.Events()[2]) << c.who;
    }
}

// An INVITE or re-INVITE from sipp carrying the given audio line.
std::string InviteWith(const char* cseq, const char* branch, bool inDialog, const std::string& audio) {
    // inDialog picks the To header: the repeated one with our tag makes it a re-INVITE, a fresh
    // one without a tag opens a new call. A re-INVITE needs a higher number in cseq than the
    // request before it. Each line in audio has to bring its own line end, as the closing mark
    // follows directly; [len] is worked out by sipp.
    return std::string("<send><![CDATA[\nINVITE sip:alice@127.0.0.1:[remote_port] SIP/2.0\n") +
           "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=" + branch + "\n" +
           "From: \"Bob\" <sip:bob@[local_ip]:[local_port]>;tag=[pid]Bob[call_number]\n" +
           (inDialog ? "[last_To:]\n" : "To: <sip:alice@127.0.0.1:[remote_port]>\n") + "Call-ID: [call_id]\nCSeq: " +
           cseq + "\nContact: <sip:bob@[local_ip]:[local_port]>\nMax-Forwards: 70\nContent-Type: application/sdp\n"
           "Content-Length: [len]\n\nv=0\no=bob 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n" +
           audio + "]]></send>\n";
}

TEST_F(SipIncomingTest, ProtectedOffersAreAnsweredProtectedOr488) {
    const std::string peerKey = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNk";
    const std::string localKey = "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";
    // Two suites are offered under the tags 1 and 7. The answer has to take the second one and
    // repeat its tag 7, but with our key in place of the peer's, which the expression in
    // okProtected checks.
    const std::string savp = "m=audio 7000 RTP/SAVP 0\na=crypto:1 AES_CM_128_HMAC_SHA1_32 inline:" + peerKey +
                             "\na=crypto:7 AES_CM_128_HMAC_SHA1_80 inline:" + peerKey + "\n";
    // The ACK of a refusal belongs to the INVITE's transaction, so it carries the INVITE's branch.
    // The second scenario below gets a 200 and uses a separate branch instead.
    const std::string ack = InDialog("ACK", "1 ACK", "z9hG4bK-inv-[call_number]");
    const std::string okProtected =
        "<recv response=\"200\"><action><ereg regexp=\"m=audio 21000 RTP/SAVP 0.*a=crypto:7 "
        "AES_CM_128_HMAC_SHA1_80 inline:" + localKey + "\" search_in=\"body\" check_it=\"true\" "
        "assign_to=\"m\"/></action></recv>\n<Reference variables=\"m\"/>\n";
    // Without a local key the protected offer is refused, not answered in clear.
    Caller(Scenario(InviteWith("1 INVITE", "z9hG4bK-inv-[call_number]", false, savp) + kRinging + Recv("488") + ack));
    uint32_t id = Incoming();
    // Accepting still returns kSignOk here. The refusal shows up as the 488 on the wire and as a
    // TERMINATED event in place of ESTABLISHED.
    Accept(id);
    ExpectCallerDone();
    ASSERT_TRUE(sink.WaitEvents(2, 3000));
    EXPECT_EQ(ece_TERMINATED, sink.Events()[1]);

    // With a key: answered SAVP with the peer's tag; a re-INVITE in clear gets
    // 488 and the call goes on until the caller's BYE.
    sink.events.clear();
    // The refused re-INVITE is acknowledged under its own branch and number 2. The test does
    // nothing for it: the engine sends this 488 without a second accept.
    const std::string reinviteClear =
        InviteWith("2 INVITE", "z9hG4bK-re-[call_number]", true, "m=audio 7000 RTP/AVP 0\n") + Recv("488") +
        InDialog("ACK", "2 ACK", "z9hG4bK-re-[call_number]");
    Caller(Scenario(InviteWith("1 INVITE", "z9hG4bK-inv-[call_number]", false, savp) + kRinging + okProtected +
                    InDialog("ACK", "1 ACK", "z9hG4bK-ack-[call_number]") + reinviteClear +
                    "<pause milliseconds=\"200\"/>\n" + InDialog("BYE", "3 BYE", "z9hG4bK-bye-[call_number]") +
                    Recv("200")));
    id = Incoming();
    tStrAttributes attributes;
    // The local key reaches the engine as a call attribute, which is why this accept is written
    // out instead of using Accept, which passes no attributes.
    attributes.Set("cs-audio-crypto", localKey.c_str());
    RunOn(manager, [&] {
        EXPECT_EQ(kSignOk, engine->AcceptIncomingCall(id, false, false, false, &attributes));
        sip_test::GiveAudioPort(engine.get(), id, 21000);
    });
    ExpectCallerDone();
    ASSERT_TRUE(sink.WaitEvents(3, 3000));
    auto events = sink.Events();
    EXPECT_EQ(ece_ESTABLISHED, events[1]);
    EXPECT_EQ(ece_TERMINATED, events[2]);  // no change of parameters in between
}

TEST_F(SipIncomingTest, CancelGets487ThenOkAndNoDecline) {
    // A 603 after the 200 would be unexpected by sipp during the pause.
    Caller(Scenario(kInvite + kRinging + InDialog("CANCEL", "1 CANCEL", "z9hG4bK-inv-[call_number]") +
                    Recv("487") + Recv("200") + InDialog("ACK", "1 ACK", "z9hG4bK-inv-[call_number]") +
                    "<pause milliseconds=\"500\"/>\n"));
    Incoming();
    ExpectCallerDone();
    ASSERT_TRUE(sink.WaitEvents(2, 3000));
    EXPECT_EQ((std::vector<int32_t>{ece_INCOMING_CALL, ece_TERMINATED}), sink.Events());
}

TEST_F(SipIncomingTest, ACopyOfTheInviteGetsTheRingingAgainAndARejectDeclines) {
    // The copy gets our 180 again (no new 100 and no 482); the refusal is a
    // 603 with the reason.
    // sipp without its own resending (-nr) takes the second 180 as the answer
    // it waits for, not as a copy to answer by resending the INVITE.
    Caller(Scenario(kInvite + kRinging + kInvite + Recv("180") + "<pause milliseconds=\"400\"/>\n" +
                    "<recv response=\"603\"><action><ereg regexp=\"busy elsewhere\" search_in=\"msg\" "
                    "check_it=\"true\" assign_to=\"r\"/></action></recv>\n<Reference variables=\"r\"/>\n" +
                    InDialog("ACK", "1 ACK", "z9hG4bK-inv-[call_number]")),
           "-trace_msg -nr");
    uint32_t id = Incoming();
    // The refusal must not reach sipp while it is still in its 400 ms pause, where a 603 would be
    // unexpected. 700 ms covers the pause and the exchange of the copy before it.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    RunOn(manager, [&] { EXPECT_EQ(kSignOk, engine->RejectIncomingCall(id, "busy elsewhere")); });
    std::string out = ExpectCallerDone();
    // The counts are taken from sipp's message log, which is why the scenario runs with
    // -trace_msg: one 180 for the INVITE and one for its copy, but a single 100.
    EXPECT_EQ(2, sip_test::SippLoggedMessages(out, "SIP/2.0 180")) << out;
    EXPECT_EQ(1, sip_test::SippLoggedMessages(out, "SIP/2.0 100")) << out;
    ASSERT_TRUE(sink.WaitEvents(2, 3000));
    EXPECT_EQ((std::vector<int32_t>{ece_INCOMING_CALL, ece_TERMINATED}), sink.Events());
    // Once rejected, the id no longer names a call, so a late accept gets an error instead of
    // reviving it.
    RunOn(manager, [&] { EXPECT_EQ(kSignBadArgument, engine->AcceptIncomingCall(id, false, false, false, nullptr)); });
}

TEST_F(SipIncomingTest, OurOkIsSentAgainUntilTheAckAndACopiedByeIsAnsweredOnce) {
    // The ACK is held past T1; the BYE goes twice with one branch and its
    // copy gets the same 200 again, which sipp takes for a copy of the first
    // (a 481 would be an unexpected message); the call ends once.
    const std::string bye = InDialog("BYE", "2 BYE", "z9hG4bK-bye-[call_number]");
    // With SIP's usual T1 of 500 ms, copies of an unacknowledged 200 are due after 500 ms and
    // again after 1500 ms. An ACK at 1200 ms falls between the two, so at least one copy has to be
    // seen.
    Caller(Scenario(kInvite + kRinging + Recv("200") + "<pause milliseconds=\"1200\"/>\n" +
                        InDialog("ACK", "1 ACK", "z9hG4bK-ack-[call_number]") + "<pause milliseconds=\"1500\"/>\n" +
                        bye + Recv("200") + bye + "<pause milliseconds=\"500\"/>\n"),
           "-trace_screen");
    Accept(Incoming());
    std::string screen = ExpectCallerDone();
    unsigned messages = 0, retrans = 0;
    ASSERT_TRUE(sip_test::SippRowCounts(screen, "200 <----------", 1, messages, retrans)) << screen;
    EXPECT_EQ(1u, messages);
    EXPECT_GE(retrans, 1u);
    EXPECT_LE(retrans, 2u);  // none after the ACK
    ASSERT_TRUE(sink.WaitEvents(3, 3000));
    // WaitEvents is content once three events are there. The extra wait lets a wrong fourth one,
    // such as a second TERMINATED for the copied BYE, arrive before the exact comparison.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ((std::vector<int32_t>{ece_INCOMING_CALL, ece_ESTABLISHED, ece_TERMINATED}), sink.Events());
}

TEST_F(SipIncomingTest, UnknownDialogAndWrongUserAreRefused) {
    // Each case spoils one thing: carol is a user the engine doesn't serve, and the tag claims a
    // dialog that doesn't exist. Both are refused at once, with no 100 or 180 before.
    struct {
        const char* to;
        const char* toTag;
        const char* code;
    } cases[] = {{"sip:carol@127.0.0.1", "", "404"}, {"sip:alice@127.0.0.1", ";tag=nosuch", "481"}};
    for (const auto& c : cases) {
        std::string invite = kInvite;
        std::string to = "To: <sip:alice@127.0.0.1:[remote_port]>";
        // The text in "to" has to occur in kInvite exactly; otherwise find returns npos and
        // replace throws.
        invite.replace(invite.find(to), to.size(), std::string("To: <") + c.to + ">" + c.toTag);
        Caller(Scenario(invite + Recv(c.code)));
        ExpectCallerDone();
    }
    // Neither refusal may reach the application: no call was reported, so there is none to end
    // either.
    EXPECT_TRUE(sink.Events().empty());
}

TEST_F(SipIncomingTest, The487OfACancelIsSentAgainUntilItsAckAndALateCopyGetsIt) {
    const std::string cancel = InDialog("CANCEL", "1 CANCEL", "z9hG4bK-inv-[call_number]") + Recv("487") + Recv("200");
    const std::string ack = InDialog("ACK", "1 ACK", "z9hG4bK-inv-[call_number]");
    struct {
        const char* what;
        std::string tail;
    } cases[] = {
        // Sent again at T1 (the second 487), then acknowledged: no third one,
        // though it would be due at 3 T1.
        {"ACK after a copy", Recv("487") + ack + "<pause milliseconds=\"4500\"/>\n"},
        // Acknowledged at once: only a late copy of the INVITE gets it again,
        // and that copy starts no new call.
        {"late copy",
         ack + "<pause milliseconds=\"300\"/>\n" + kInvite + Recv("487") + "<pause milliseconds=\"1000\"/>\n"},
    };
    for (const auto& c : cases) {
        sink.events.clear();
        Caller(Scenario(kInvite + kRinging + cancel + c.tail), "-trace_msg");
        Incoming();
        std::string out = ExpectCallerDone();
        // Both cases end with two 487s for different reasons: in the first the second one is sent
        // by the timer, in the second it answers the late copy. The pauses at the end of the tails
        // leave time for a surplus one to show.
        EXPECT_EQ(2, sip_test::SippLoggedMessages(out, "SIP/2.0 487")) << c.what << "\n" << out;
        // A single 100 and a single 180 prove that the late INVITE was matched to the old
        // transaction and did not ring again.
        EXPECT_EQ(1, sip_test::SippLoggedMessages(out, "SIP/2.0 100")) << c.what;
        EXPECT_EQ(1, sip_test::SippLoggedMessages(out, "SIP/2.0 180")) << c.what;
        ASSERT_TRUE(sink.WaitEvents(2, 3000)) << c.what;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ((std::vector<int32_t>{ece_INCOMING_CALL, ece_TERMINATED}), sink.Events()) << c.what;
    }
}

TEST_F(SipIncomingTest, InACallOptionsAndCancelAreAnsweredAndUnservedMethodsRefusedWithAllow) {
    // Begins inside a recv element that recvWithAllow opens and closes it at the end, so the two
    // are of use just together. Answers of three kinds, 200, 501 and 405, have to carry the same
    // list of methods.
    const std::string allow =
        "<action><ereg regexp=\"Allow: INVITE, ACK, CANCEL, BYE, OPTIONS, INFO\" search_in=\"msg\" check_it=\"true\" "
        "assign_to=\"a\"/></action></recv>\n<Reference variables=\"a\"/>\n";
    auto recvWithAllow = [&](const char* code) { return std::string("<recv response=\"") + code + "\">" + allow; };
    // New requests in the dialog count up from 2 to 5, with the ACK and the CANCELs outside that
    // count: an ACK or CANCEL repeats the number of the INVITE it is meant for. That is why "1
    // CANCEL" finds the INVITE and "9 CANCEL" finds none.
    Caller(Scenario(kInvite + kRinging + Recv("200") + InDialog("ACK", "1 ACK", "z9hG4bK-ack-[call_number]") +
                    InDialog("OPTIONS", "2 OPTIONS", "z9hG4bK-opt-[call_number]") + recvWithAllow("200") +
                    InDialog("UPDATE", "3 UPDATE", "z9hG4bK-upd-[call_number]") + recvWithAllow("501") +
                    InDialog("MESSAGE", "4 MESSAGE", "z9hG4bK-msg-[call_number]") + recvWithAllow("405") +
                    // The INVITE had its 200: its CANCEL changes nothing; one
                    // for no INVITE of the call matches no transaction.
                    InDialog("CANCEL", "1 CANCEL", "z9hG4bK-inv-[call_number]") + Recv("200") +
                    InDialog("CANCEL", "9 CANCEL", "z9hG4bK-c9-[call_number]") + Recv("481") +
                    InDialog("BYE", "5 BYE", "z9hG4bK-bye-[call_number]") + Recv("200")));
    Accept(Incoming());
    ExpectCallerDone();
    ASSERT_TRUE(sink.WaitEvents(3, 3000));
    EXPECT_EQ((std::vector<int32_t>{ece_INCOMING_CALL, ece_ESTABLISHED, ece_TERMINATED}), sink.Events());
}

TEST_F(SipIncomingTest, HoldAndResumeAreAnsweredWithTheirDirectionAndACancelledReinviteKeepsTheCall) {
    // With inverse set, sipp fails the scenario when the pattern does match. The resumed call uses
    // this to show that the answer has no direction line at all.
    auto okWith = [](const char* pattern, bool inverse) {
        return std::string("<recv response=\"200\"><action><ereg regexp=\"") + pattern + "\" search_in=\"body\" " +
               (inverse ? "check_it_inverse" : "check_it") +
               "=\"true\" assign_to=\"d\"/></action></recv>\n<Reference variables=\"d\"/>\n";
    };
    // The number goes into both the CSeq and the branch: "4" gives "4 INVITE" and
    // "z9hG4bK-re4-[call_number]", which the CANCEL and the ACK further down repeat by hand. The
    // 100 is awaited here, so the caller knows the engine has the request before it goes on.
    auto reinvite = [](const char* number, const char* audio) {
        std::string cseq = std::string(number) + " INVITE";
        std::string branch = std::string("z9hG4bK-re") + number + "-[call_number]";
        return InviteWith(cseq.c_str(), branch.c_str(), true, std::string("m=audio 7000 RTP/AVP 0\n") + audio) +
               Recv("100");
    };
    auto ack = [](const char* number) {
        std::string cseq = std::string(number) + " ACK";
        std::string branch = std::string("z9hG4bK-ack") + number + "-[call_number]";
        return InDialog("ACK", cseq.c_str(), branch.c_str());
    };
    Caller(Scenario(kInvite + kRinging + Recv("200") + ack("1") +
                    // Held: we only receive. Resumed: no direction at all.
                    reinvite("2", "a=sendonly\n") + okWith("a=recvonly", false) + ack("2") + reinvite("3", "") +
                    okWith("a=(sendonly|recvonly|inactive)", true) + ack("3") +
                    // Withdrawn before we answer: 487, 200, and the call goes on.
                    reinvite("4", "a=inactive\n") + InDialog("CANCEL", "4 CANCEL", "z9hG4bK-re4-[call_number]") +
                    Recv("487") + Recv("200") + InDialog("ACK", "4 ACK", "z9hG4bK-re4-[call_number]") +
                    "<pause milliseconds=\"300\"/>\n" + InDialog("BYE", "5 BYE", "z9hG4bK-bye-[call_number]") +
                    Recv("200")));
    uint32_t id = Incoming();
    Accept(id);
    // These are counts of events: the hold is the third (after incoming and established), its
    // acceptance brings the fourth, and the resume is the fifth. The seventh, for the re-INVITE
    // that gets cancelled, is left unanswered on purpose; accepting it would race with the CANCEL.
    for (size_t changed : {3u, 5u}) {
        ASSERT_TRUE(sink.WaitEvents(changed, 4000)) << changed;
        EXPECT_EQ(ece_PARAMS_CHANGED, sink.Events()[changed - 1]);
        RunOn(manager, [&] {
            // A changed offer is accepted with the same call as a new one, and the audio port has
            // to be given again for each answer.
            EXPECT_EQ(kSignOk, engine->AcceptIncomingCall(id, false, false, false, nullptr));
            sip_test::GiveAudioPort(engine.get(), id, 21000);
        });
    }
    ExpectCallerDone();
    // Nine events in all: two for the start, a pair for each of the three re-INVITEs, and the end.
    // The cancelled one also closes with ESTABLISHED, which tells the application that the old
    // parameters stand.
    ASSERT_TRUE(sink.WaitEvents(9, 3000));
    EXPECT_EQ((std::vector<int32_t>{ece_INCOMING_CALL, ece_ESTABLISHED, ece_PARAMS_CHANGED, ece_ESTABLISHED,
                                    ece_PARAMS_CHANGED, ece_ESTABLISHED, ece_PARAMS_CHANGED, ece_ESTABLISHED,
                                    ece_TERMINATED}),
              sink.Events());
}

TEST_F(SipIncomingTest, ACopyOfAReinviteGetsItsTryingAgain) {
    // sipp without its own resending (-nr) waits for the second 100 as an answer.
    const std::string reinvite = InviteWith("2 INVITE", "z9hG4bK-re2-[call_number]", true, "m=audio 7000 RTP/AVP 0\n");
    Caller(
        Scenario(kInvite + kRinging + Recv("200") + InDialog("ACK", "1 ACK", "z9hG4bK-ack-[call_number]") + reinvite +
                 Recv("100") + reinvite + Recv("100") + InDialog("CANCEL", "2 CANCEL", "z9hG4bK-re2-[call_number]") +
                 Recv("487") + Recv("200") + InDialog("ACK", "2 ACK", "z9hG4bK-re2-[call_number]") +
                 InDialog("BYE", "3 BYE", "z9hG4bK-bye-[call_number]") + Recv("200")),
        "-trace_msg -nr");
    Accept(Incoming());
    std::string out = ExpectCallerDone();
    // One 100 for the first INVITE and two for the re-INVITE and its copy. The event list below
    // holds a single PARAMS_CHANGED, so the copy was not reported again.
    EXPECT_EQ(3, sip_test::SippLoggedMessages(out, "SIP/2.0 100")) << out;
    ASSERT_TRUE(sink.WaitEvents(5, 3000));
    EXPECT_EQ(
        (std::vector<int32_t>{ece_INCOMING_CALL, ece_ESTABLISHED, ece_PARAMS_CHANGED, ece_ESTABLISHED, ece_TERMINATED}),
        sink.Events());
}

// A name server that takes 5 s for "slow.example" (127.0.0.1) and knows no other name.
std::atomic<int> g_slowLookups{0};
// Stands in for the system's name look-up and blocks the thread that calls it, which is the point
// of the test. The counter is atomic because it is raised on that thread and read by the test. The
// address is a number with 127 in its top byte.
bool SlowLookup(const char* host, unsigned long& address) {
    if (std::strcmp(host, "slow.example") != 0) return false;
    ++g_slowLookups;
    std::this_thread::sleep_for(std::chrono::seconds(5));
    address = 0x7F000001;
    return true;
}

TEST_F(SipIncomingTest, ASlowNameInAContactDoesNotDelayAnotherCall) {
    // The look-up is set through a static function, so it isn't tied to this engine. Up to the
    // reset near the end the test uses EXPECT, not ASSERT, so a failed check can't leave the slow
    // look-up behind for later tests.
    AsyncResolver::SetLookup(SlowLookup);
    std::string slow = kInvite;
    const std::string contact = "Contact: <sip:bob@[local_ip]:[local_port]>";
    slow.replace(slow.find(contact), contact.size(), "Contact: <sip:bob@slow.example:[local_port]>");
    const std::string cancel = InDialog("CANCEL", "1 CANCEL", "z9hG4bK-inv-[call_number]") + Recv("487") + Recv("200") +
                               InDialog("ACK", "1 ACK", "z9hG4bK-inv-[call_number]");
    // The first call rings past the look-up of its Contact, then is cancelled.
    Caller(Scenario(slow + kRinging + "<pause milliseconds=\"5500\"/>\n" + cancel));
    // Lets the slow call arrive first, so that its look-up is already under way when the second
    // call starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto started = std::chrono::steady_clock::now();
    std::string out;
    // Runs on the test thread and not through Caller, because its duration is what gets measured.
    // If the engine waited for the name, the second call would take more than 4 s and miss the
    // limit of 2.5 s.
    EXPECT_EQ(0,
              sip_test::RunSipp(Scenario(kInvite + kRinging + cancel), "127.0.0.1:" + std::to_string(port), "", &out))
        << out;
    auto took = std::chrono::steady_clock::now() - started;
    // sipp itself starts in well under a second; the look-up takes 5.
    EXPECT_LT(took, std::chrono::milliseconds(2500));
    ExpectCallerDone();
    EXPECT_EQ(1, g_slowLookups.load());
    // The first call rang for 5.5 s, longer than the look-up takes, so by now its result has come
    // in and nothing may be left pending. The count is read in a task because it belongs to the
    // engine.
    RunOn(manager, [&] { EXPECT_EQ(0u, engine->LookupsUnderWay()); });
    AsyncResolver::SetLookup(nullptr);
    ASSERT_TRUE(sink.WaitEvents(4, 3000));
    // Both calls come in before either ends: the quick one is over long before the slow one sends
    // its CANCEL after 5.5 s.
    EXPECT_EQ((std::vector<int32_t>{ece_INCOMING_CALL, ece_INCOMING_CALL, ece_TERMINATED, ece_TERMINATED}),
              sink.Events());
}

class SipEngineLogTest : public sip_test::UdpEngineTest {
protected:
    // The base fixture has to ask for the log after construction: during its constructor a virtual
    // call wouldn't reach this override, and the log member wouldn't exist yet.
    kelvo::intrusive_ptr<tNorvanLog> EngineLog() override { return log; }
    // Compares the beginning of each line, so ids or details after the given text don't matter.
    // The log is read at least once even with no wait; with 3000 it is read up to 151 times, 20 ms
    // apart.
    bool Logged(const std::string& start, int waitMs = 0) {
        for (int waited = 0;; waited += 20) {
            for (const auto& line : log->Messages())
                if (line.rfind(start, 0) == 0) return true;
            if (waited >= waitMs) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    kelvo::intrusive_ptr<tMemoryLog> log = tMemoryLog::Create();
};

TEST_F(SipEngineLogTest, UnknownCallsAndUnreadableDatagramsAreLogged) {
    RunOn(manager, [&] {
        EXPECT_EQ(kSignBadArgument, engine->AcceptIncomingCall(77, false, false, false, nullptr));
        EXPECT_EQ(kSignBadArgument, engine->ReinviteCall(77, false, false, false));
        EXPECT_EQ(kSignBadArgument, engine->RejectIncomingCall(77, "no"));
    });
    // These lines are written while the calls above run, and RunOn has finished by then, so no
    // wait is needed. The datagram further down arrives through the transport at some later moment
    // and gets up to 3 s.
    EXPECT_TRUE(Logged("tSipSignallingEngine::AcceptIncomingCal(): can't find call dialog by call id 77"));
    EXPECT_TRUE(Logged("tSipSignallingEngine::ReinviteCall(): can't find call dialog by call id"));
    EXPECT_TRUE(Logged("tSipSignallingEngine::RejectIncomingCall(): can't find call dialog by call id"));
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const char garbage[] = "this is no SIP message\r\n\r\n";
    // The size is lowered by one to leave out the end mark of the string literal.
    EXPECT_GT(sendto(s, garbage, sizeof garbage - 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    close(s);
    EXPECT_TRUE(Logged("tSipSignallingEngine::OnTransportRead() - ERROR - failed to parse message", 3000))
        << log->Text();
}

// Raw datagrams to the engine and its answers: what a receiver must refuse
// gets a 400 (505 for another version) that carries the request's own
// headers; an ACK never gets one; a datagram past 10 KiB is read whole.
TEST_F(SipEngineLogTest, RefusedRequestsAreAnsweredWithTheirOwnHeaders) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding with port 0 lets the system choose a free port; getsockname then tells which one, as
    // the Via below has to name it.
    ASSERT_EQ(0, bind(s, reinterpret_cast<sockaddr*>(&self), sizeof self));
    socklen_t selfLength = sizeof self;
    ASSERT_EQ(0, getsockname(s, reinterpret_cast<sockaddr*>(&self), &selfLength));
    // Limits each recv to 1.5 s. For the refused ACK, running into this limit is the expected
    // outcome; for the other cases it keeps a missing answer from hanging the test.
    timeval wait{1, 500000};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Ends in the middle of the branch on purpose: message adds the rest, so "lf" becomes
    // "branch=z9hG4bKlf". Each case has a different ending and thus its own transaction and
    // Call-ID.
    const std::string via = "SIP/2.0/UDP 127.0.0.1:" + std::to_string(ntohs(self.sin_port)) + ";branch=z9hG4bK";
    auto message = [&](const std::string& start, const std::string& branch, const std::string& cseq,
                       const std::string& extra, const char* eol) {
        // The line end is a parameter so that one case can use bare LF. Text in extra isn't given
        // one and has to bring its own.
        std::string m = start + eol;
        for (const std::string& line :
             {"Via: " + via + branch, std::string("From: <sip:bob@127.0.0.1>;tag=b1"), std::string("To: <sip:alice@127.0.0.1>"),
              "Call-ID: raw-" + branch + "@127.0.0.1", "CSeq: " + cseq, std::string("Max-Forwards: 70")})
            m += line + eol;
        m += extra;
        m += std::string("Content-Length: 0") + eol + eol;
        return m;
    };
    struct tCase {
        const char* what;
        std::string text;
        const char* answer;  // status line start, or null for none
    };
    // Twice the 10 KiB mark, but still within one UDP datagram. Content-Length comes after this
    // header, so an ordinary 200 shows that the end of the message was read too.
    const std::string big(20000, 'x');
    const tCase cases[] = {
        {"CSeq method differs, LF line ends", message("OPTIONS sip:alice@127.0.0.1 SIP/2.0", "lf", "1 INVITE", "", "\n"),
         "SIP/2.0 400"},
        {"another SIP version", message("OPTIONS sip:alice@127.0.0.1 SIP/7.0", "ver", "1 OPTIONS", "", "\r\n"),
         "SIP/2.0 505"},
        {"a method nobody knows", message("FROB sip:alice@127.0.0.1 SIP/2.0", "frob", "1 FROB", "", "\r\n"),
         "SIP/2.0 501"},
        {"a 20,000-byte header", message("OPTIONS sip:alice@127.0.0.1 SIP/2.0", "big", "1 OPTIONS",
                                         "Subject: " + big + "\r\n", "\r\n"),
         "SIP/2.0 200"},
        {"a refused ACK", message("ACK sip:alice@127.0.0.1 SIP/2.0", "ack", "1 INVITE", "", "\r\n"), nullptr},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ssize_t(c.text.size()),
                  sendto(s, c.text.data(), c.text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to));
        // Larger than any UDP payload, so an answer can't be cut short.
        char buffer[65536];
        const ssize_t n = recv(s, buffer, sizeof buffer, 0);
        if (!c.answer) {
            EXPECT_LT(n, 0) << std::string(buffer, size_t(std::max<ssize_t>(n, 0)));
            continue;
        }
        ASSERT_GT(n, 0) << log->Text();
        const std::string answer(buffer, size_t(n));
        EXPECT_EQ(0u, answer.rfind(c.answer, 0)) << answer;
        // Takes what stands between "branch=" (7 characters) and the end of the line, for instance
        // "z9hG4bKlf". This works because the branch is the last parameter of the Via.
        const std::string branch = c.text.substr(c.text.find("branch=") + 7, c.text.find_first_of("\r\n", c.text.find("branch=")) - c.text.find("branch=") - 7);
        EXPECT_NE(std::string::npos, answer.find("branch=" + branch)) << answer;
        EXPECT_NE(std::string::npos, answer.find("Call-ID: raw-")) << answer;
        EXPECT_NE(std::string::npos, answer.find("tag=b1")) << answer;
        // The request's To has no tag, so one found here was added by the engine, as a final
        // answer requires.
        EXPECT_NE(std::string::npos, answer.find("<sip:alice@127.0.0.1>;tag=")) << answer;
        // Stops before the method, because in the first case the CSeq names INVITE while the
        // request line says OPTIONS.
        EXPECT_NE(std::string::npos, answer.find("CSeq: 1 ")) << answer;
    }
    close(s);
}

}  // namespace
