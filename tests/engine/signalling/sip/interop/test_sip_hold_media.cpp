// baresip holds a call of ours and resumes it: our SIP engine under the
// phone framework, with the transport's own media channels, sends a G.711
// tone; tshark on loopback shows our RTP stop within 100 ms of the hold's
// re-INVITE and start again after the resume. baresip's hold offers
// sendonly only (it writes inactive only in an answer to a hold while it
// holds, and our engine does not hold), so sipp holds a call to us with
// inactive, once plainly and once with copies of its hold re-INVITE and a
// late ACK.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/task_manager.h"
#include "engine/signalling/phone/fake_phone_sinks.h"
#include "engine/signalling/phone/phone_framework.h"
#include "engine/signalling/sip/engine/sip_engine.h"
#include "engine/transport/media/media_channel.h"
#include "engine/transport/route/route_manager.h"
#include "engine/transport/transport.h"
#include "tests/engine/signalling/sip/interop/baresip_peer.h"
#include "tests/engine/signalling/sip/interop/rtp_tone_peer.h"
#include "tests/engine/signalling/sip/interop/sip_capture.h"
#include "tests/engine/signalling/sip/kamailio_fixture.h"
#include "tests/engine/signalling/sip/run_on.h"
#include "tests/engine/signalling/sip/sipp_runner.h"

namespace {

using namespace Norvan;
using sip_interop::Baresip;
using sip_test::RunOn;

// The cases run side by side (ctest -j), each capturing all of loopback:
// each run's tone has an SSRC of its own.
uint32_t RandomSsrc() {
    // Seeded from the system's random source rather than a fixed value, so that runs started
    // together do not share a number.
    std::random_device seed;
    return uint32_t(seed());
}

// The media engine's part: once a call's audio stream starts, a 1 kHz
// PCMU tone in 20 ms packets goes out through the call, as the media
// engine sends it.
class ToneMediaControl : public tiMediaControl {
public:
    // The thread starts in the initialiser list and uses the other members at once, so m_thread
    // has to stay the last member declared.
    explicit ToneMediaControl(uint32_t ssrc) : m_ssrc(ssrc), m_thread([this] { Pump(); }) {}
    ~ToneMediaControl() override { Stop(); }
    // May be called repeatedly: the tests, TearDown and the destructor all do, and joinable() lets
    // a later call pass. After it returns no packet is sent and Handed() no longer changes.
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    int32_t CreateStreaming(tiPhoneCall* call, teMediaStreamType type, uint64_t* handle) override {
        std::lock_guard<std::mutex> hold(m_lock);
        *handle = m_next++;
        // Other stream types get a handle too, but just the audio stream is remembered. Handles
        // start at 100, so the initial m_audio of 0 matches none of them.
        if (type == esm_AUDIO) {
            m_call = call;
            m_audio = *handle;
        }
        return kSignOk;
    }
    int32_t StartStreaming(teMediaStreamType, const tsMediaControlRtpMap*, uint64_t handle, uint32_t) override {
        std::lock_guard<std::mutex> hold(m_lock);
        if (handle == m_audio) m_streaming = true;
        return kSignOk;
    }
    int32_t SyncStreams(uint64_t, uint64_t) override { return kSignOk; }
    // Compares handles, so finishing an older stream leaves a newer one running: if 101 has
    // replaced 100 as the audio stream, finishing 100 changes nothing. As Pump sends under the
    // same lock, the call is no longer used once this returns.
    int32_t FinishStreaming(teMediaStreamType, uint64_t handle) override {
        std::lock_guard<std::mutex> hold(m_lock);
        if (handle == m_audio) {
            m_streaming = false;
            m_call = nullptr;
        }
        return kSignOk;
    }
    // Media given to this side is accepted and dropped; the tests look at what we send.
    int32_t SendMedia(tiPhoneCall*, const void*, uint32_t, teMediaStreamType, bool) override { return kSignOk; }
    // Packets handed to the call so far.
    int Handed() const { return m_handed; }

private:
    // Runs from construction to Stop, building a packet every 20 ms even when no stream is active.
    // Sequence number, timestamp and phase therefore keep advancing through a pause.
    void Pump() {
        uint16_t seq = 0;
        uint32_t stamp = 0;
        double phase = 0;
        auto next = std::chrono::steady_clock::now();
        while (!m_stop) {
            // Each deadline is counted from the previous deadline and not from the present time,
            // so time spent sending does not add up to drift.
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
            // A 12 byte RTP header and 160 samples of one byte each, which is 20 ms at 8000 Hz.
            std::string packet(12 + 160, '\0');
            // RTP version 2 in the top two bits, with no padding, extension or contributing
            // sources.
            packet[0] = char(0x80);
            packet[1] = 0;  // PCMU
            // Header numbers go out highest byte first. The 16 bit sequence number wraps from
            // 65535 to 0, as RTP expects.
            packet[2] = char(seq >> 8);
            packet[3] = char(seq);
            // The shifts are 24, 16, 8 and 0: a stamp of 160 becomes the bytes 00 00 00 A0.
            for (int i = 0; i < 4; ++i) packet[4 + i] = char(stamp >> (24 - 8 * i));
            for (int i = 0; i < 4; ++i) packet[8 + i] = char(m_ssrc >> (24 - 8 * i));
            // The phase grows by a quarter of pi per sample, so a period takes 8 samples and a
            // packet holds 20 periods. It carries over between packets, which keeps the tone free
            // of clicks.
            for (int i = 0; i < 160; ++i, phase += 2 * 3.14159265358979 * 1000 / 8000)
                packet[12 + i] = char(sip_interop::UlawEncode(int(8000 * std::sin(phase))));
            ++seq;
            stamp += 160;
            // Held while sending, so FinishStreaming cannot take the call away in the middle of
            // SendMedia.
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_call && m_streaming) {
                m_call->SendMedia(packet.data(), uint32_t(packet.size()), esm_AUDIO, false);
                // Counts packets handed over, whatever SendMedia returned. It does not show that
                // RTP left the machine, which is why the tests judge a hold by the capture.
                ++m_handed;
            }
        }
    }
    const uint32_t m_ssrc;
    // Guards m_call, m_audio, m_next and m_streaming, which the framework's calls change while
    // Pump reads; the counter and the stop flag are atomic and need no lock.
    std::mutex m_lock;
    tiPhoneCall* m_call = nullptr;
    uint64_t m_audio = 0, m_next = 100;
    bool m_streaming = false;
    std::atomic<int> m_handed{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Passes the framework's requests for media channels on to the transport manager. It is a plain
// member of the fixture, so its reference counting does nothing and the fixture decides how long
// it lives.
class RouteFactory : public tiMediaTransportFactory {
public:
    tMediaChannelPtr CreateMediaChannel(tiTaskManager* tm, teSignMediaType type, unsigned short port,
                                        bool separateRtcp, bool ice) override {
        return manager->CreateMediaChannel(tm, type, port, separateRtcp, ice);
    }
    void AddRef() override {}
    void Release() override {}
    // Has to be set before a call needs a media channel; TearDown clears it on the manager's
    // thread before the transport goes.
    tTransportManagerPtr manager;
};

class SipHoldMediaTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Kamailio and baresip were started as members, before SetUp runs; here it is only checked
        // that they came up.
        ASSERT_TRUE(kamailio.Ready()) << kamailio.Log();
        ASSERT_TRUE(carol.Ready()) << "baresip did not start: " << carol.Log();
        manager = CreateTaskManager("CM:signalling", kelvo::intrusive_ptr<tNorvanLog>());
        ASSERT_EQ(0, manager->Start());
        tsSipSignallingConfiguration c;
        std::strcpy(c.localUser.authName, "alice");
        std::strcpy(c.localUser.authPassword, sip_test::Kamailio::kPassword);
        c.registrar.use = true;
        std::strcpy(c.registrar.domain, "127.0.0.1");
        c.registrar.port = uint16_t(kamailio.Port());
        c.registrar.reg_timeout = 60;
        c.proxy.host = "127.0.0.1";
        c.proxy.port = uint16_t(kamailio.Port());
        c.sipPort = uint16_t(sip_test::FreePort());
        // Kept for later: sipp calls this port, and the capture and its analysis tell our SIP by
        // it.
        sipPort = c.sipPort;
        // Transport, framework and engine are all built on the manager's thread, the same one that
        // TearDown destroys them on.
        RunOn(manager, [&] {
            transport = CreateNorvanTransport(manager, kelvo::intrusive_ptr<tNorvanLog>(), nullptr);
            // The media route of a SIP sign-in: a peer's RTP is taken as its answer.
            transport->SetParam("sockets.localIps", "127.0.0.1");
            transport->SetParam("ping.acceptRtpFromUnknown", "yes");
            // Created after the parameters above are set and given its route before a call can ask
            // the factory for a channel.
            factory.manager = transport->CreateTransportManager();
            factory.manager->AddRoute("Udp-Ping");
            // The framework's log beside the engine's, so neither overwrites the other.
            framework.reset(CreateSPF(manager, manager, &notify,
                                      getenv("SIPLOG")
                                          ? CreateNorvanLog((std::string(getenv("SIPLOG")) + ".phone").c_str())
                                          : kelvo::intrusive_ptr<tNorvanLog>()));
            framework->CreateTermination(&media);
            framework->GetTermination(0, &termination);
            engine.reset(CreateNorvanSip(tiCallIdHelper::GetSimpleCallIdHelper(), manager,
                                         getenv("SIPLOG") ? CreateNorvanLog(getenv("SIPLOG"))
                                                          : kelvo::intrusive_ptr<tNorvanLog>()));
            engine->SetTransport(transport->CreateChannel("Udp"));
            // The engine joins the termination before it starts, so that its registration state
            // reaches notify, which the wait below reads.
            termination->AddSignallingEngine(engine.get(), &factory);
            // PCMU alone, matching the one codec baresip is given and the payload the tone is
            // encoded in.
            tMediaControlCodec pcmu;
            std::snprintf(pcmu.name, sizeof pcmu.name, "PCMU");
            pcmu.clockRate = 8000;
            termination->AppendCodec(&pcmu);
            EXPECT_EQ(kSignOk, engine->Start(&c));
        });
        // Scans the whole list of engine states, so a registration that came before the first look
        // is still found.
        ASSERT_TRUE(Wait([&] {
            for (auto& s : notify.engineStates)
                if (s.first == ese_REG_OK) return true;
            return false;
        })) << kamailio.Log();
        // Baresip has to be registered as well: kamailio looks up the called user's contact and
        // answers 404 when there is none.
        ASSERT_TRUE(carol.WaitFor("200 OK", 8000)) << carol.Log();
    }
    void TearDown() override {
        // The tone thread stops first, so that it cannot send into a call while the framework is
        // being destroyed.
        media.Stop();
        // The engine is detached from the termination while both exist; then framework, engine,
        // media routes and transport go in that order. All of it needs the manager still running,
        // so Stop and Release follow.
        RunOn(manager, [&] {
            if (termination) termination->RemoveSignallingEngine(engine.get());
            framework.reset();
            engine.reset();
            factory.manager = nullptr;
            transport = nullptr;
        });
        manager->Stop();
        manager->Release();
    }
    // Polls every 20 ms and runs done on the manager's thread, so the condition can read notify
    // without a lock of its own. A result of false means the time ran out.
    bool Wait(const std::function<bool()>& done, int ms = 10000) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            bool ok = false;
            RunOn(manager, [&] { ok = done(); });
            if (ok) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Every entry in notify.calls counts, so the result is how often the state was reported and
    // not whether it holds now.
    size_t StateCount(int32_t state) {
        size_t n = 0;
        RunOn(manager, [&] {
            for (auto& c : notify.calls) n += c.state == state;
        });
        return n;
    }
    // sipp holds a call to us with inactive and resumes it; copies: the
    // hold's re-INVITE comes again and its ACK late.
    void InactiveHold(bool copies);
    // baresip's re-INVITE is a change of the call; the call manager accepts it again.
    void AcceptChange(tiPhoneCall* call, size_t changes, size_t established) {
        // Both numbers are totals since the call began, not increases. Answering the call gives
        // the first ESTABLISHED, so the hold is awaited with 1 change and 2 established, the
        // resume with 2 and 3.
        ASSERT_TRUE(Wait([&] {
            size_t n = 0;
            for (auto& c : notify.calls) n += c.state == ecs_PARAMS_CHANGED;
            return n >= changes;
        })) << carol.Log();
        RunOn(manager, [&] { EXPECT_EQ(kSignOk, call->Accept(false, false, false, nullptr, nullptr)); });
        ASSERT_TRUE(Wait([&] {
            size_t n = 0;
            for (auto& c : notify.calls) n += c.state == ecs_ESTABLISHED;
            return n >= established;
        })) << carol.Log();
    }

    // Digest with qop and the proxy role, without TLS. Declared before carol, whose construction
    // needs its port and who has to end before it.
    sip_test::Kamailio kamailio{true, true, false};
    Baresip carol{"carol", kamailio.Port(), 440, "PCMU/8000/1"};
    tiTaskManager* manager = nullptr;
    tTransportPtr transport;
    RouteFactory factory;
    // Declared before media, whose initialiser reads it.
    const uint32_t ourSsrc = RandomSsrc();
    ToneMediaControl media{ourSsrc};
    // Declared before framework, which holds a pointer to it, and so destroyed after it.
    FakeNotify notify;
    std::unique_ptr<tiPhoneFramework> framework;
    tiPhoneTermination* termination = nullptr;
    std::unique_ptr<tSipSignallingEngine> engine;
    int sipPort = 0;
};

// One captured UDP frame, with at in seconds on the capture's own clock. The text fields are empty
// where the frame has no such part, as in an RTP packet.
struct tsFrame {
    double at = 0;
    int from = 0, to = 0;
    std::string method, status, attributes, version, cseq;
};

std::vector<tsFrame> ReadFrames(const sip_interop::SipCapture& capture) {
    std::vector<tsFrame> frames;
    for (const std::string& row :
         capture.Fields("udp", {"frame.time_relative", "udp.srcport", "udp.dstport", "sip.Method", "sip.Status-Code",
                                "sdp.media_attr", "sdp.owner.version", "sip.CSeq.seq"})) {
        std::vector<std::string> f;
        std::stringstream in(row);
        std::string field;
        while (std::getline(in, field, '\t')) f.push_back(field);
        // getline gives no field after a final tab, so a row whose last columns are empty comes
        // out short. An RTP row with three values and seven tabs splits into 7 fields; padding to
        // 8 makes every index below valid.
        f.resize(8);
        tsFrame frame;
        frame.at = std::atof(f[0].c_str());
        frame.from = std::atoi(f[1].c_str());
        frame.to = std::atoi(f[2].c_str());
        frame.method = f[3];
        frame.status = f[4];
        // Can hold several SDP attributes in one string, such as the rtpmap beside the direction,
        // so the tests search it and do not compare it whole.
        frame.attributes = f[5];
        frame.version = f[6];
        frame.cseq = f[7];
        frames.push_back(frame);
    }
    return frames;
}

// The first copy of each message that passes: a message sent again (the
// same method or status and CSeq) is one message.
std::vector<tsFrame> FirstCopies(const std::vector<tsFrame>& frames, const std::function<bool(const tsFrame&)>& pass) {
    // Addresses are not compared, so pass should pick one direction or hop; otherwise a request
    // relayed by the proxy would merge with its original. Capture order is kept. For one CSeq, a
    // 100 and two 200s come out as two messages.
    std::vector<tsFrame> first;
    for (const auto& f : frames) {
        if (!pass(f)) continue;
        bool seen = false;
        for (const auto& g : first) seen = seen || (g.cseq == f.cseq && g.method == f.method && g.status == f.status);
        if (!seen) first.push_back(f);
    }
    return first;
}

// sipp calls us, holds the call with inactive after 2 s and resumes it 2 s
// later; each re-INVITE raises its o= version. With copies, the hold's
// re-INVITE comes again (its branch unchanged) after our 100 and after our
// 200, and its ACK only 1.2 s after our 200, which is sent again meanwhile.
std::string InactiveHoldScenario(bool copies) {
    // The CSeq number doubles as the o= version, so the three offers carry 1, 2 and 3. A re-INVITE
    // builds its branch from the CSeq, so calling this twice with 2 gives the same transaction and
    // not a new request. The first INVITE has no peer tag, since the other side's tag is known
    // only from its answer. retrans lets sipp repeat the request itself.
    auto invite = [](int cseq, const char* direction, bool first, const char* retrans) {
        return std::string("<send") + retrans + "><![CDATA[\nINVITE sip:alice@127.0.0.1:[remote_port] SIP/2.0\n" +
               "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=" +
               (first ? "[branch]" : "z9hG4bK-[pid]-[call_number]-cseq" + std::to_string(cseq)) +
               "\nFrom: <sip:bob@127.0.0.1:[local_port]>;tag=[pid]SIPpTag00[call_number]\n"
               "To: <sip:alice@127.0.0.1:[remote_port]>" +
               (first ? "" : "[peer_tag_param]") + "\nCall-ID: [call_id]\nCSeq: " + std::to_string(cseq) +
               " INVITE\nContact: <sip:bob@[local_ip]:[local_port]>\nMax-Forwards: 70\n"
               "Content-Type: application/sdp\nContent-Length: [len]\n\n"
               "v=0\no=bob 1 " + std::to_string(cseq) + " IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
               "m=audio [media_port] RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=" + direction + "\n]]></send>\n";
    };
    // The provisional answers are optional, so the scenario goes on whether or not they come. rrs
    // on the first answer makes sipp keep the route and contact, which [next_url] needs in the
    // later requests.
    auto answered = [](bool first) {
        return std::string(
                   "<recv response=\"100\" optional=\"true\"/>\n<recv response=\"180\" optional=\"true\"/>\n"
                   "<recv response=\"200\"") +
               (first ? " rrs=\"true\"" : "") + "/>\n";
    };
    // Each request gets a new branch. An ACK for a 200 is a transaction of its own but repeats the
    // INVITE's CSeq number, hence the 1, 2 and 3 passed for the ACKs and 4 for the BYE.
    auto request = [](const char* method, int cseq) {
        return std::string("<send><![CDATA[\n") + method + " [next_url] SIP/2.0\n"
               "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch]\n"
               "From: <sip:bob@127.0.0.1:[local_port]>;tag=[pid]SIPpTag00[call_number]\n"
               "To: <sip:alice@127.0.0.1:[remote_port]>[peer_tag_param]\nCall-ID: [call_id]\nCSeq: " +
               std::to_string(cseq) + " " + method + "\nMax-Forwards: 70\nContent-Length: 0\n\n]]></send>\n";
    };
    std::string hold = invite(2, "inactive", false, " retrans=\"500\"") + answered(false);
    // The 100 is mandatory here, so that the second copy is sent only once our side has taken up
    // the first. The third copy follows the 200. The pause of 1200 ms outlasts the 500 ms after
    // which SIP by default first repeats an unacknowledged 200.
    if (copies)
        hold = invite(2, "inactive", false, " retrans=\"500\"") + "<recv response=\"100\"/>\n" +
               invite(2, "inactive", false, "") + answered(false) + invite(2, "inactive", false, "") +
               "<pause milliseconds=\"1200\"/>\n";
    // The three pauses of 2 s leave sound before the hold, silence during it and sound after the
    // resume, each about 100 packets long at 20 ms a packet.
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"inactive hold\">\n" +
           invite(1, "sendrecv", true, " retrans=\"500\"") + answered(true) + request("ACK", 1) +
           "<pause milliseconds=\"2000\"/>\n" + hold + request("ACK", 2) + "<pause milliseconds=\"2000\"/>\n" +
           invite(3, "sendrecv", false, " retrans=\"500\"") + answered(false) + request("ACK", 3) +
           "<pause milliseconds=\"2000\"/>\n" + request("BYE", 4) + "<recv response=\"200\"/>\n</scenario>\n";
}

void SipHoldMediaTest::InactiveHold(bool copies) {
    // Chosen here rather than by sipp, because the capture needs it before sipp starts.
    const int sippPort = sip_test::FreePort();
    std::ostringstream ssrc;
    // The offset counts from the UDP header: 8 bytes of that header and 8 into the RTP header give
    // 16, where the 4 byte SSRC lies. This keeps other runs' RTP on loopback out of the count.
    ssrc << "udp[16:4] = 0x" << std::hex << ourSsrc;
    sip_interop::SipCapture capture(carol.Dir(), {sipPort, sippPort}, "(" + ssrc.str() + ")");
    ASSERT_TRUE(capture.Started()) << "tshark did not start: " << capture.Log();
    // RunSipp returns when the scenario ends, so it runs on a thread of its own while this one
    // accepts the call and its changes.
    auto uac = std::async(std::launch::async, [&] {
        std::string out;
        int r = sip_test::RunSipp(InactiveHoldScenario(copies), "127.0.0.1:" + std::to_string(sipPort), "", &out,
                                  sippPort, 30);
        return std::make_pair(r, out);
    });
    tiPhoneCall* call = nullptr;
    if (!Wait([&] {
            for (auto& c : notify.calls)
                if (c.state == ecs_INCOMING) call = c.call;
            return call != nullptr;
        })) {
        // Waits for sipp to end, so that its result and output can explain the missing call.
        auto result = uac.get();
        FAIL() << "no incoming call; sipp ended " << result.first << ":\n" << result.second;
    }
    RunOn(manager, [&] { EXPECT_EQ(kSignOk, call->Accept(false, false, false, nullptr, nullptr)); });
    ASSERT_TRUE(Wait([&] {
        for (auto& c : notify.calls)
            if (c.state == ecs_ESTABLISHED) return true;
        return false;
    }));
    AcceptChange(call, 1, 2);
    AcceptChange(call, 2, 3);
    // Sipp's end comes before the capture stops, so the sound after the resume and the BYE are in
    // it.
    auto result = uac.get();
    EXPECT_EQ(0, result.first) << result.second;
    capture.Stop();
    media.Stop();
    // One change for the hold and one for the resume, with or without copies; a copy taken for a
    // new offer would raise this.
    EXPECT_EQ(2u, StateCount(ecs_PARAMS_CHANGED)) << "a copy is no new offer";

    const std::vector<tsFrame> frames = ReadFrames(capture);
    // The first copy of each of sipp's offers.
    std::vector<tsFrame> offers =
        FirstCopies(frames, [&](const tsFrame& f) { return f.method == "INVITE" && f.to == sipPort; });
    ASSERT_EQ(3u, offers.size()) << result.second;
    ASSERT_NE(std::string::npos, offers[1].attributes.find("inactive")) << offers[1].attributes;
    const double hold = offers[1].at, resume = offers[2].at;
    // SIP frames have sipp's port at one end; what remains passed the capture by its SSRC and is
    // our RTP. The start is excluded and the end included, so adjoining spans count no frame
    // twice.
    auto rtpBetween = [&](double from, double to) {
        int n = 0;
        for (const auto& f : frames)
            if (f.from != sippPort && f.to != sippPort && f.at > from && f.at <= to) ++n;
        return n;
    };
    std::printf("our RTP: %d before the hold, %d in its first 100 ms, %d while held, %d after the resume\n",
                rtpBetween(offers[0].at, hold), rtpBetween(hold, hold + 0.1), rtpBetween(hold + 0.1, resume),
                rtpBetween(resume, 1e9));
    // About 100 packets fit into the 2 s before the hold; asking for 50 leaves room for a slow
    // machine.
    EXPECT_GE(rtpBetween(offers[0].at, hold), 50);
    // The first 100 ms after the hold's re-INVITE are printed above but not judged, which allows
    // for packets already on their way.
    EXPECT_EQ(0, rtpBetween(hold + 0.1, resume));
    EXPECT_GE(rtpBetween(resume, 1e9), 50);
    // Asking for SDP leaves out a 200 without a body, such as the one to the BYE. In capture order
    // the answers are to the call, the hold and the resume.
    std::vector<tsFrame> answers = FirstCopies(
        frames, [&](const tsFrame& f) { return f.status == "200" && f.from == sipPort && !f.attributes.empty(); });
    ASSERT_GE(answers.size(), 3u);
    EXPECT_NE(std::string::npos, answers[1].attributes.find("inactive")) << answers[1].attributes;
    EXPECT_EQ(std::string::npos, answers[2].attributes.find("inactive")) << answers[2].attributes;
    if (!copies) return;
    // The copies came, our 200 went again for want of its ACK, and only
    // 100 and 200 answered the hold.
    int holds = 0, okays = 0;
    // Goes through all frames and not the first copies, because here the repeats themselves are
    // counted.
    for (const auto& f : frames) {
        if (f.cseq != offers[1].cseq) continue;
        holds += f.method == "INVITE" && f.to == sipPort;
        okays += f.status == "200" && f.from == sipPort;
        if (f.from == sipPort && !f.status.empty()) {
            EXPECT_TRUE(f.status == "100" || f.status == "200") << f.status << " to a copy of the hold";
        }
    }
    // The scenario sends the hold three times, and sipp may add repeats of its own, so this is a
    // lower bound.
    EXPECT_GE(holds, 3) << result.second;
    EXPECT_GE(okays, 2) << result.second;
}

TEST_F(SipHoldMediaTest, AnInactiveHoldStopsOurRtpAndItsResumeStartsIt) { InactiveHold(false); }

// A copy of the hold's re-INVITE (before and after our 200) is absorbed,
// and a late ACK only has our 200 sent again: the held stream stays stopped.
TEST_F(SipHoldMediaTest, CopiesOfAnInactiveHoldAndItsLateAckKeepOurRtpStopped) { InactiveHold(true); }

TEST_F(SipHoldMediaTest, TheirHoldStopsOurRtpAndTheirResumeStartsIt) {
    // Our RTP (its SSRC at UDP payload offset 8) and the SIP through kamailio.
    std::ostringstream ssrc;
    ssrc << "udp[16:4] = 0x" << std::hex << ourSsrc;
    // Kamailio's port is enough for the SIP: it records its route, so the re-INVITEs and their
    // answers pass through it too.
    sip_interop::SipCapture capture(carol.Dir(), {kamailio.Port()}, "(" + ssrc.str() + ")");
    ASSERT_TRUE(capture.Started()) << "tshark did not start: " << capture.Log();

    tiPhoneCall* call = nullptr;
    // An ASSERT inside the lambda leaves the lambda alone, so the call pointer is checked again
    // after it.
    RunOn(manager, [&] {
        ASSERT_EQ(kSignOk, termination->InitiateCall("sip:carol@127.0.0.1", &call, false, false, false, nullptr,
                                                     nullptr));
    });
    ASSERT_NE(nullptr, call);
    ASSERT_TRUE(Wait([&] {
        for (auto& c : notify.calls)
            if (c.state == ecs_ESTABLISHED) return true;
        return false;
    })) << carol.Log();
    // Sound flows before the hold.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         media.Handed() < 50 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // 50 packets are one second of tone, handed over before the hold is asked for.
    ASSERT_GE(media.Handed(), 50) << "our audio stream never started";

    std::string reply = carol.Command("hold");
    AcceptChange(call, 1, 2);
    EXPECT_TRUE(carol.WaitFor("call: hold", 5000)) << reply << carol.Log();
    // Holds for 2 s, long enough for about 100 packets to show in the capture if our RTP had not
    // stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    int handedWhileHeld = media.Handed();
    reply = carol.Command("resume");
    AcceptChange(call, 2, 3);
    EXPECT_TRUE(carol.WaitFor("call: resume", 5000)) << reply << carol.Log();
    // Waits for 100 more packets, 2 s of tone, and the half second below lets the last of them
    // reach the capture.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         media.Handed() < handedWhileHeld + 100 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    capture.Stop();
    media.Stop();
    // Ended after the capture has stopped, so the frames hold no BYE or other closing messages.
    RunOn(manager, [&] { call->Terminate(); });

    const std::vector<tsFrame> frames = ReadFrames(capture);
    // The hold and the resume: the re-INVITEs kamailio brings us, each
    // once however often it is sent.
    std::vector<tsFrame> reinvites =
        FirstCopies(frames, [&](const tsFrame& f) { return f.method == "INVITE" && f.to == sipPort; });
    // Our own INVITE goes the other way, to kamailio, so just baresip's hold and resume are left.
    ASSERT_EQ(2u, reinvites.size()) << capture.Log();
    const double hold = reinvites[0].at, resume = reinvites[1].at;
    // Both ends of our SIP dialogue talk to kamailio's port, so leaving that port out leaves the
    // RTP.
    auto rtpBetween = [&](double from, double to) {
        int n = 0;
        for (const auto& f : frames)
            if (f.from != kamailio.Port() && f.to != kamailio.Port() && f.at > from && f.at <= to) ++n;
        return n;
    };
    std::string what = "hold offer: " + reinvites[0].attributes + "; resume offer: " + reinvites[1].attributes;
    EXPECT_GE(rtpBetween(0, hold), 50) << what;
    EXPECT_EQ(0, rtpBetween(hold + 0.1, resume)) << what;
    EXPECT_GE(rtpBetween(resume, 1e9), 50) << what;
    // Our answers: the hold answered in kind, the resume without a direction.
    std::vector<tsFrame> answers = FirstCopies(
        frames, [&](const tsFrame& f) { return f.status == "200" && f.from == sipPort && !f.attributes.empty(); });
    // Carol answered the call itself, so our 200s with SDP are the two to her re-INVITEs.
    ASSERT_EQ(2u, answers.size()) << what;
    std::string heldAnswer = answers[0].attributes, resumedAnswer = answers[1].attributes;
    // The offer is sendonly, and an answer to that may be recvonly or inactive; in either case we
    // do not send.
    EXPECT_TRUE(heldAnswer.find("recvonly") != std::string::npos || heldAnswer.find("inactive") != std::string::npos)
        << heldAnswer << "\n" << what;
    // SDP without a direction means sendrecv, so it is enough that neither restriction remains.
    EXPECT_EQ(std::string::npos, resumedAnswer.find("recvonly")) << resumedAnswer;
    EXPECT_EQ(std::string::npos, resumedAnswer.find("inactive")) << resumedAnswer;
    // Our offer (the same again after the proxy's challenge), then each
    // changed answer with the next o= version.
    std::vector<long long> offers, answered;
    // The INVITE repeated with credentials has a new CSeq, so it stays a separate entry and its
    // version can be compared with the first. Messages without SDP, such as our ACK, have no
    // version and are left out.
    for (const auto& f : FirstCopies(frames, [&](const tsFrame& f) { return f.from == sipPort && !f.version.empty(); }))
        (f.method == "INVITE" ? offers : answered).push_back(std::atoll(f.version.c_str()));
    ASSERT_FALSE(offers.empty()) << what;
    for (long long v : offers) EXPECT_EQ(offers[0], v) << "an unchanged offer keeps its version";
    ASSERT_EQ(2u, answered.size()) << what;
    // If our offer had version 5, the answer to the hold must carry 6 and the answer to the resume
    // 7, since the session description changes both times.
    EXPECT_EQ(offers[0] + 1, answered[0]);
    EXPECT_EQ(offers[0] + 2, answered[1]);
}

}  // namespace
