// Transaction timers against peers that stay silent: an INVITE nobody
// answers ends with 408 after 64 T1 and is never cancelled; a hang-up
// before any provisional answer sends its CANCEL only once one comes; an
// INFO nobody answers ends its call with 408. T1 has no setting, so the
// cases run side by side over one engine in the real 32 s. tshark reads
// what reached the targets that never answer.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/signalling/sip/call_sink.h"
#include "tests/engine/signalling/sip/interop/sip_capture.h"
#include "tests/engine/signalling/sip/run_on.h"
#include "tests/engine/signalling/sip/udp_engine_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace Norvan;
using sip_test::RunOn;
using Clock = std::chrono::steady_clock;

// The header's value of a SIP message ("" when absent).
std::string Header(const std::string& message, const std::string& name) {
    size_t at = message.find("\r\n" + name + ":");
    if (at == std::string::npos) return "";
    at += name.size() + 3;
    size_t end = message.find("\r\n", at);
    std::string value = message.substr(at, end - at);
    value.erase(0, value.find_first_not_of(' '));
    return value;
}

// A UDP peer on loopback that keeps every message it gets and answers the
// ones its handler answers.
class SilentPeer {
public:
    struct tsReceived {
        std::string text;
        Clock::time_point at;
        std::string Method() const { return text.substr(0, text.find(' ')); }
    };
    using tHandler = std::function<void(SilentPeer&, const std::string&, const sockaddr_in&)>;

    explicit SilentPeer(tHandler handler = nullptr) : m_handler(std::move(handler)) {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(0, bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~SilentPeer() {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    void Send(const std::string& text, const sockaddr_in& to) {
        sendto(m_fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    // Our answer to a request: its Via, From, To (with our tag), Call-ID, CSeq.
    void Answer(const std::string& request, const std::string& status, const sockaddr_in& to,
                const std::string& extra = "", const std::string& body = "") {
        std::string toHeader = Header(request, "To");
        if (toHeader.find(";tag=") == std::string::npos) toHeader += ";tag=peer1";
        Send("SIP/2.0 " + status + "\r\nVia: " + Header(request, "Via") + "\r\nFrom: " + Header(request, "From") +
                 "\r\nTo: " + toHeader + "\r\nCall-ID: " + Header(request, "Call-ID") +
                 "\r\nCSeq: " + Header(request, "CSeq") + "\r\n" + extra +
                 "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
             to);
    }
    std::vector<tsReceived> Received() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_received;
    }
    size_t Count(const std::string& method) {
        size_t n = 0;
        for (const auto& r : Received()) n += r.Method() == method;
        return n;
    }
    bool WaitFor(const std::string& method, int ms) {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            if (Count(method)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return Count(method) > 0;
    }
    int port = 0;

private:
    void Run() {
        char buffer[65536];
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0) continue;
            std::string text(buffer, size_t(n));
            {
                std::lock_guard<std::mutex> hold(m_lock);
                m_received.push_back({text, Clock::now()});
            }
            if (m_handler) m_handler(*this, text, from);
        }
    }
    tHandler m_handler;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<tsReceived> m_received;
};

// Events with their call and time.
class TimedSink : public sip_test::CallSink {
public:
    void OnCallNotify(tiSignallingEngine* e, int32_t event, uint32_t callId) override {
        {
            std::lock_guard<std::mutex> hold(mutex);
            timed.push_back({callId, event, Clock::now()});
        }
        CallSink::OnCallNotify(e, event, callId);
    }
    struct tsEvent {
        uint32_t call;
        int32_t event;
        Clock::time_point at;
    };
    // The time of the call's event, or none.
    bool Find(uint32_t call, int32_t event, Clock::time_point* at) {
        std::lock_guard<std::mutex> hold(mutex);
        for (const auto& e : timed)
            if (e.call == call && e.event == event) {
                if (at) *at = e.at;
                return true;
            }
        return false;
    }
    bool Wait(uint32_t call, int32_t event, int ms, Clock::time_point* at = nullptr) {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            if (Find(call, event, at)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return Find(call, event, at);
    }
    std::vector<tsEvent> timed;
};

const char* kAnswerSdp =
    "v=0\r\no=peer 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
    "m=audio 6000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";

class SipTimersTest : public sip_test::UdpEngineTest {
protected:
    uint32_t CallTo(int peerPort, uint16_t rtp) {
        uint32_t id = 0;
        RunOn(manager, [&] {
            std::string uri = "sip:bob@127.0.0.1:" + std::to_string(peerPort);
            ASSERT_EQ(kSignOk, engine->InitiateCall(uri.c_str(), &id, false, false, false, nullptr));
            sip_test::GiveAudioPort(engine.get(), id, rtp);
        });
        return id;
    }
    int32_t FailureStatus(uint32_t id) {
        int32_t status = -1;
        RunOn(manager, [&] { status = engine->GetCallFailureStatus(id); });
        return status;
    }
    TimedSink timedSink;
};

TEST_F(SipTimersTest, SilentPeersEndTheirTransactionsAfter64T1) {
    RunOn(manager, [&] { engine->SetNotify(&timedSink); });

    // A target that never answers, and a second one hung up on before it
    // could; tshark on loopback takes what reaches them.
    SilentPeer dead, dead2;
    TempFolder dir;
    sip_interop::SipCapture wire(dir.path(), {dead.port, dead2.port});
    ASSERT_TRUE(wire.Started()) << "tshark did not start: " << wire.Log();
    // A target that stays silent until 2.5 s, then rings.
    std::atomic<bool> ringNow{false};
    std::string lateInvite;
    sockaddr_in lateFrom{};
    std::mutex lateLock;
    SilentPeer late([&](SilentPeer& peer, const std::string& text, const sockaddr_in& from) {
        std::string method = text.substr(0, text.find(' '));
        if (method == "INVITE") {
            std::lock_guard<std::mutex> hold(lateLock);
            lateInvite = text;
            lateFrom = from;
        } else if (method == "CANCEL") {
            peer.Answer(text, "200 OK", from);
            std::lock_guard<std::mutex> hold(lateLock);
            peer.Answer(lateInvite, "487 Request Terminated", lateFrom);
        }
    });
    // A target that answers the call and then leaves every INFO unanswered.
    SilentPeer mute([&](SilentPeer& peer, const std::string& text, const sockaddr_in& from) {
        std::string method = text.substr(0, text.find(' '));
        if (method == "INVITE")
            peer.Answer(text, "200 OK", from,
                        "Contact: <sip:bob@127.0.0.1:" + std::to_string(peer.port) +
                            ">\r\nContent-Type: application/sdp\r\n",
                        kAnswerSdp);
        else if (method == "BYE")
            peer.Answer(text, "200 OK", from);
    });

    const auto start = Clock::now();
    uint32_t deadCall = CallTo(dead.port, 20000);
    uint32_t hungUpCall = CallTo(late.port, 20010);
    uint32_t muteCall = CallTo(mute.port, 20020);
    uint32_t earlyHangUp = CallTo(dead2.port, 20030);

    ASSERT_TRUE(timedSink.Wait(muteCall, ece_ESTABLISHED, 5000));
    ASSERT_TRUE(late.WaitFor("INVITE", 5000));
    ASSERT_TRUE(dead2.WaitFor("INVITE", 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    RunOn(manager, [&] {
        EXPECT_EQ(kSignOk, engine->TerminateCall(hungUpCall));
        EXPECT_EQ(kSignOk, engine->TerminateCall(earlyHangUp));
    });
    Clock::time_point ended;
    // A hang-up ends the call at once, whether a CANCEL could go or not.
    EXPECT_TRUE(timedSink.Wait(hungUpCall, ece_TERMINATED, 2000));
    EXPECT_TRUE(timedSink.Wait(earlyHangUp, ece_TERMINATED, 2000));
    const auto infoSent = Clock::now();
    RunOn(manager, [&] { EXPECT_EQ(kSignOk, engine->SendPictureFastUpdate(muteCall)); });

    // No CANCEL without a provisional answer; the late ring brings it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(0u, late.Count("CANCEL"));
    {
        std::lock_guard<std::mutex> hold(lateLock);
        late.Answer(lateInvite, "180 Ringing", lateFrom);
    }
    EXPECT_TRUE(late.WaitFor("CANCEL", 3000)) << "a provisional answer after the hang-up brings the CANCEL";
    EXPECT_TRUE(late.WaitFor("ACK", 3000)) << "the 487 after the CANCEL is acknowledged";

    // Timer B: 64 T1 after the INVITE, 408 for the application, no CANCEL.
    ASSERT_TRUE(timedSink.Wait(deadCall, ece_TERMINATED, 40000, &ended));
    double seconds = std::chrono::duration<double>(ended - start).count();
    std::printf("the dead target's call ended after %.2f s with %d\n", seconds, FailureStatus(deadCall));
    EXPECT_NEAR(32.0, seconds, 1.0);
    EXPECT_EQ(408, FailureStatus(deadCall));
    // Timer A: the INVITE at 0, 0.5, 1.5, 3.5, 7.5, 15.5 and 31.5 s.
    EXPECT_EQ(7u, dead.Count("INVITE"));

    // Timer F: the INFO left unanswered ends its call with 408 and a BYE.
    ASSERT_TRUE(timedSink.Wait(muteCall, ece_TERMINATED, 40000, &ended));
    EXPECT_NEAR(32.0, std::chrono::duration<double>(ended - infoSent).count(), 1.0);
    EXPECT_EQ(408, FailureStatus(muteCall));
    EXPECT_TRUE(mute.WaitFor("BYE", 3000));

    // Nothing more reaches the silent targets afterwards.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    EXPECT_EQ(0u, dead.Count("CANCEL"));
    EXPECT_EQ(7u, dead.Count("INVITE"));
    EXPECT_EQ(0u, dead2.Count("CANCEL"));
    EXPECT_EQ(1u, late.Count("CANCEL"));

    // On the wire: the dead target got its seven INVITEs over 31.5 s and
    // neither silent target a CANCEL.
    wire.Stop();
    const std::string toDead = "udp.dstport == " + std::to_string(dead.port);
    const std::string toDead2 = "udp.dstport == " + std::to_string(dead2.port);
    const auto invites = wire.Fields(toDead + " && sip.Method == \"INVITE\"", {"frame.time_relative"});
    ASSERT_EQ(7u, invites.size()) << wire.Log();
    const double spread = std::stod(invites.back()) - std::stod(invites.front());
    std::printf("tshark: %zu INVITEs to the dead target over %.2f s\n", invites.size(), spread);
    EXPECT_NEAR(31.5, spread, 0.5);
    EXPECT_FALSE(wire.Fields(toDead2 + " && sip.Method == \"INVITE\"", {"frame.number"}).empty());
    EXPECT_TRUE(wire.Fields("(" + toDead + " || " + toDead2 + ") && sip.Method == \"CANCEL\"", {"frame.number"})
                    .empty());
}

}  // namespace
