// Calls between our SIP engine and baresip, both registered at kamailio on
// loopback: the codec both agree on, a tone each way detected at the other
// end, and the hang-up from either side with one BYE on each hop of the
// wire, as tshark sees it;
// the same with SDES-SRTP, both ends keyed by their a=crypto lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/task_manager.h"
#include "engine/signalling/phone/str_attributes.h"
#include "engine/signalling/sip/engine/sip_engine.h"
#include "engine/transport/transport.h"
#include "tests/engine/signalling/sip/call_sink.h"
#include "tests/engine/signalling/sip/interop/baresip_peer.h"
#include "tests/engine/signalling/sip/interop/ogg_opus.h"
#include "tests/engine/signalling/sip/interop/rtp_tone_peer.h"
#include "tests/engine/signalling/sip/interop/sip_capture.h"
#include "tests/engine/signalling/sip/kamailio_fixture.h"
#include "tests/engine/signalling/sip/run_on.h"
#include "tests/support/sink_events.h"

namespace {

using namespace Norvan;
using sip_interop::Baresip;
using sip_interop::RtpTonePeer;
using sip_test::RunOn;

constexpr int kOurTone = 1000, kTheirTone = 440;
// Our SDES master key and salt (30 bytes, base64).
constexpr const char* kOurKey = "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";

tsSignCodecDescription Audio(const char* name, int32_t payloadType, uint32_t clockRate = 8000) {
    tsSignCodecDescription c;
    c.mediaType = 0;
    std::strcpy(c.name, name);
    c.payloadType = payloadType;
    c.clockRate = clockRate;
    return c;
}

// Our engine as alice, registered at kamailio, which is its outbound proxy.
struct OurPhone {
    OurPhone(const sip_test::Kamailio& proxy, const std::vector<tsSignCodecDescription>& codecs) {
        manager = CreateTaskManager("CM:signalling", kelvo::intrusive_ptr<tNorvanLog>());
        manager->Start();
        transport = CreateNorvanTransport(manager, kelvo::intrusive_ptr<tNorvanLog>(), nullptr);
        tsSipSignallingConfiguration c;
        std::strcpy(c.localUser.authName, "alice");
        std::strcpy(c.localUser.authPassword, sip_test::Kamailio::kPassword);
        c.registrar.use = true;
        std::strcpy(c.registrar.domain, "127.0.0.1");
        c.registrar.port = uint16_t(proxy.Port());
        c.registrar.reg_timeout = 60;
        c.proxy.host = "127.0.0.1";
        c.proxy.port = uint16_t(proxy.Port());
        c.sipPort = uint16_t(sip_test::FreePort());
        port = c.sipPort;
        RunOn(manager, [&] {
            engine.reset(CreateNorvanSip(nullptr, manager,
                                         getenv("SIPLOG") ? CreateNorvanLog(getenv("SIPLOG")) : kelvo::intrusive_ptr<tNorvanLog>()));
            engine->SetNotify(&sink);
            engine->SetTransport(transport->CreateChannel("Udp"));
            EXPECT_EQ(kSignOk, engine->Start(&c));
            engine->AddCodecs(codecs.data(), uint32_t(codecs.size()), true);
        });
    }
    ~OurPhone() {
        RunOn(manager, [&] { engine.reset(); });
        transport = nullptr;
        manager->Stop();
        manager->Release();
    }
    std::vector<std::string> Negotiated(uint32_t id) {
        std::vector<std::string> names;
        RunOn(manager, [&] {
            tsSignCodecDescription codecs[8];
            uint32_t count = 8;
            if (engine->GetCodecs(id, codecs, &count, ecg_NEGOTIATED, 0) != kSignOk) return;
            for (uint32_t i = 0; i < count; ++i) names.push_back(codecs[i].name);
        });
        return names;
    }
    // The payload number of the call's first negotiated codec: the offer's
    // number for it, whichever side offered; -1 when none.
    int NegotiatedType(uint32_t id) {
        int type = -1;
        RunOn(manager, [&] {
            tsSignCodecDescription codecs[8];
            uint32_t count = 8;
            if (engine->GetCodecs(id, codecs, &count, ecg_NEGOTIATED, 0) == kSignOk && count)
                type = codecs[0].payloadType;
        });
        return type;
    }
    bool WaitEvent(int32_t event, int ms) { return test_support::WaitForEvent(sink, event, ms); }

    tiTaskManager* manager = nullptr;
    int port = 0;  // where our SIP goes out and comes in
    tTransportPtr transport;
    std::unique_ptr<tSipSignallingEngine> engine;
    sip_test::CallSink sink;
};

struct Case {
    const char* name;
    std::vector<tsSignCodecDescription> ours;
    const char* theirs;  // baresip's audio_codecs, "" for its default list
    const char* agreed;
    int payloadType;
    const char* extra = "";  // more of baresip's account parameters
    bool srtp = false;       // we offer and answer with our SDES key
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> Cases() {
    std::vector<tsSignCodecDescription> ours = {Audio("PCMU", 0), Audio("PCMA", 8), Audio("G722", 9)};
    return {
        {"DefaultLists", ours, "", "PCMU", 0},
        {"PcmaOnly", ours, "PCMA", "PCMA", 8},
        {"G722Only", ours, "G722/16000/1", "G722", 9},
        {"OpusOnly", {Audio("opus", 111, 48000), Audio("PCMU", 0)}, "opus/48000/2", "opus", 111},
    };
}
std::vector<Case> SrtpCases() {
    return {{"SdesDefaultLists", Cases().front().ours, "", "PCMU", 0, ";mediaenc=srtp-mand", true},
            {"SdesPcmaOnly", Cases().front().ours, "PCMA", "PCMA", 8, ";mediaenc=srtp-mand", true}};
}

struct BaresipCall : public ::testing::TestWithParam<Case> {
    void SetUp() override {
        ASSERT_TRUE(kamailio.Ready()) << kamailio.Log();
        ASSERT_TRUE(carol.Ready()) << "baresip did not start: " << carol.Log();
        ASSERT_TRUE(alice.sink.WaitRegistered(8000)) << kamailio.Log();
        ASSERT_TRUE(carol.WaitFor("200 OK", 8000)) << carol.Log();
    }
    // Our tone is G.711, or G.722 and Opus that ffmpeg encoded; ffmpeg
    // decodes what arrives of those two.
    bool G711() const { return GetParam().payloadType == 0 || GetParam().payloadType == 8; }
    bool G722() const { return GetParam().payloadType == 9; }
    bool Opus() const { return GetParam().payloadType == 111; }
    // Runs ffmpeg quietly in baresip's folder; false when it fails.
    bool Ffmpeg(const std::string& args) {
        std::string cmd = "cd '" + carol.Dir() + "' && ffmpeg -nostdin -hide_banner -loglevel error -y " + args;
        return std::system(cmd.c_str()) == 0;
    }
    std::string ReadFile(const std::string& name) {
        std::ifstream f(carol.Dir() + "/" + name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    // Both ends send their tone; each hears the other's.
    void Talk(uint32_t call) {
        std::vector<std::string> agreed = alice.Negotiated(call);
        ASSERT_FALSE(agreed.empty());
        EXPECT_EQ(GetParam().agreed, agreed.front());
        std::vector<tsSignMediaPort> remote = alice.sink.Added();
        ASSERT_FALSE(remote.empty());
        if (GetParam().srtp) {
            std::string theirs;
            RunOn(alice.manager, [&] {
                tStrAttributes attributes;
                ASSERT_EQ(kSignOk, alice.engine->GetCallAttributes(call, &attributes));
                const char* key = attributes.Get("cs-audio-crypto");
                theirs = key ? key : "";
            });
            ASSERT_FALSE(theirs.empty()) << carol.Log();
            ASSERT_TRUE(media.Protect(kOurKey, theirs)) << theirs;
        }
        if (G722()) {
            ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=frequency=" + std::to_string(kOurTone) +
                               ":sample_rate=16000:duration=20 -c:a g722 -f g722 ours.g722"));
            std::string stream = ReadFile("ours.g722");
            ASSERT_GT(stream.size(), 16000u);
            std::vector<std::string> frames;
            for (size_t at = 0; at + 160 <= stream.size(); at += 160) frames.push_back(stream.substr(at, 160));
            media.SendFrames(frames, 160);  // 20 ms
        }
        if (Opus()) {
            ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=frequency=" + std::to_string(kOurTone) +
                               ":sample_rate=48000:duration=20 -ac 1 -c:a libopus -b:a 64k -frame_duration 20 ours.ogg"));
            std::vector<std::string> frames = sip_interop::OggPackets(ReadFile("ours.ogg"));
            ASSERT_GT(frames.size(), 500u);
            media.SendFrames(frames, 960);  // 20 ms at 48 kHz
        }
        // Our own number when we offered; baresip's when it did (an answer
        // keeps the offer's numbers), and both ends send with it.
        const int type = alice.NegotiatedType(call);
        if (GetParam().payloadType < 96) EXPECT_EQ(GetParam().payloadType, type);
        media.Start(remote.back().rtp.port, type);
        ASSERT_TRUE(media.WaitPackets(100, 10000)) << "RTP from baresip: " << media.Received() << "\n" << carol.Log();
        EXPECT_EQ(type, media.ReceivedType());
        if (GetParam().srtp) EXPECT_GE(media.Unprotected(), 100);
        // baresip names where our packets come from once they arrive.
        EXPECT_TRUE(carol.WaitFor("receiving from 127.0.0.1:" + std::to_string(media.Port()), 5000)) << carol.Log();
        if (G711()) {
            std::vector<int16_t> heard = media.Decoded();
            heard.erase(heard.begin(), heard.begin() + std::min<size_t>(heard.size(), 1600));  // its start-up
            EXPECT_TRUE(sip_interop::HasTone(heard, kTheirTone, 8000)) << heard.size() << " samples";
        }
        if (G722() || Opus()) {
            std::vector<std::string> packets = media.Packets();
            std::string name = G722() ? "theirs.g722" : "theirs.ogg";
            std::ofstream out(carol.Dir() + "/" + name, std::ios::binary);
            if (G722())
                for (const std::string& p : packets) out << p;
            else
                out << sip_interop::OggOpus(packets, 2);
            out.close();
            ASSERT_TRUE(Ffmpeg(std::string(G722() ? "-f g722 " : "") + "-i " + name + " -f s16le -ac 1 -ar 16000 theirs.raw"));
            std::string raw = ReadFile("theirs.raw");
            std::vector<int16_t> heard(raw.size() / 2);
            std::memcpy(heard.data(), raw.data(), heard.size() * 2);
            heard.erase(heard.begin(), heard.begin() + std::min<size_t>(heard.size(), 3200));  // its start-up
            EXPECT_TRUE(sip_interop::HasTone(heard, kTheirTone, 16000)) << heard.size() << " samples";
        }
    }
    // After the call: what baresip decoded holds our tone.
    void CheckTheyHeardUs() { sip_interop::ExpectBaresipHeard(carol, kOurTone); }
    // Our key for the call when it is protected.
    tStrAttributes* Keys() {
        if (!GetParam().srtp) return nullptr;
        keys.Set("cs-audio-crypto", kOurKey);
        return &keys;
    }
    // We call baresip; it answers and both talk.
    void CallCarol(uint32_t& call) {
        RunOn(alice.manager, [&] {
            ASSERT_EQ(kSignOk, alice.engine->InitiateCall("sip:carol@127.0.0.1", &call, false, false, false, Keys()));
            sip_test::GiveAudioPort(alice.engine.get(), call, media.Port());
        });
        ASSERT_TRUE(alice.WaitEvent(ece_ESTABLISHED, 10000)) << kamailio.Log() << carol.Log();
        Talk(call);
    }
    // tshark on the SIP ports of the three, before the hang-up.
    void StartCapture() {
        capture = std::make_unique<sip_interop::SipCapture>(carol.Dir(), std::vector<int>{kamailio.Port(), carol.SipPort(), alice.port});
        ASSERT_TRUE(capture->Started()) << "tshark did not start: " << capture->Log();
    }
    // Exactly one BYE on each hop of the wire, from the side that hung up
    // to the proxy and from the proxy to the other side, with time for a
    // copy to follow the first.
    void ExpectOneBye(int from, int to) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        EXPECT_EQ(1u, kamailio.Lines("IN-DIALOG BYE").size()) << kamailio.Log();
        ASSERT_TRUE(capture);
        capture->Stop();
        std::map<std::pair<int, int>, int> expected = {{{from, kamailio.Port()}, 1}, {{kamailio.Port(), to}, 1}};
        EXPECT_EQ(expected, capture->Byes()) << capture->Log();
    }

    sip_test::Kamailio kamailio{true, true, false};
    Baresip carol{"carol", kamailio.Port(), kTheirTone, GetParam().theirs, GetParam().extra};
    OurPhone alice{kamailio, GetParam().ours};
    RtpTonePeer media{kOurTone};
    tStrAttributes keys;
    std::unique_ptr<sip_interop::SipCapture> capture;
};

TEST_P(BaresipCall, WeCallAndHangUp) {
    uint32_t call = 0;
    CallCarol(call);
    if (HasFatalFailure()) return;
    StartCapture();
    if (HasFatalFailure()) return;
    RunOn(alice.manager, [&] { EXPECT_EQ(kSignOk, alice.engine->TerminateCall(call)); });
    EXPECT_TRUE(carol.WaitFor("terminated", 5000)) << carol.Log();
    media.Stop();
    ExpectOneBye(alice.port, carol.SipPort());
    CheckTheyHeardUs();
}

TEST_P(BaresipCall, TheyCallAndHangUp) {
    std::string reply = carol.Command("dial", "sip:alice@127.0.0.1:" + std::to_string(kamailio.Port()));
    ASSERT_TRUE(alice.WaitEvent(ece_INCOMING_CALL, 10000)) << reply << kamailio.Log() << carol.Log();
    uint32_t call = alice.sink.LastCall();
    RunOn(alice.manager, [&] {
        EXPECT_EQ(kSignOk, alice.engine->AcceptIncomingCall(call, false, false, false, Keys()));
        sip_test::GiveAudioPort(alice.engine.get(), call, media.Port());
    });
    ASSERT_TRUE(alice.WaitEvent(ece_ESTABLISHED, 10000)) << kamailio.Log() << carol.Log();
    Talk(call);
    if (HasFatalFailure()) return;
    StartCapture();
    if (HasFatalFailure()) return;
    carol.Command("hangup");
    EXPECT_TRUE(alice.WaitEvent(ece_TERMINATED, 10000)) << carol.Log();
    media.Stop();
    ExpectOneBye(carol.SipPort(), alice.port);
    CheckTheyHeardUs();
}

// Hold and resume from baresip's command interface: each re-INVITE is
// answered and the call stays up; audio flows again after the resume.
class BaresipHold : public BaresipCall {
protected:
    // baresip's re-INVITE reaches us as a change; we answer it.
    void AnswerChange(uint32_t call, size_t seen) {
        ASSERT_TRUE(alice.sink.WaitEvents(seen + 1, 10000)) << carol.Log();
        ASSERT_EQ(ece_PARAMS_CHANGED, alice.sink.Events()[seen]);
        RunOn(alice.manager, [&] {
            sip_test::GiveAudioPort(alice.engine.get(), call, media.Port());
            EXPECT_EQ(kSignOk, alice.engine->AcceptIncomingCall(call, false, false, false, nullptr));
        });
        ASSERT_TRUE(alice.sink.WaitEvents(seen + 2, 10000)) << carol.Log();
        EXPECT_EQ(ece_ESTABLISHED, alice.sink.Events().back());
    }
};

TEST_P(BaresipHold, TheyHoldAndResume) {
    uint32_t call = 0;
    CallCarol(call);
    if (HasFatalFailure()) return;
    size_t seen = alice.sink.Events().size();
    std::string reply = carol.Command("hold");
    AnswerChange(call, seen);
    EXPECT_TRUE(carol.WaitFor("call: hold", 5000)) << reply << carol.Log();
    seen = alice.sink.Events().size();
    reply = carol.Command("resume");
    AnswerChange(call, seen);
    EXPECT_TRUE(carol.WaitFor("call: resume", 5000)) << reply << carol.Log();
    int before = media.Received();
    EXPECT_TRUE(media.WaitPackets(before + 50, 10000)) << carol.Log();
    EXPECT_EQ(2u, kamailio.Lines("IN-DIALOG INVITE").size()) << kamailio.Log();
    RunOn(alice.manager, [&] { EXPECT_EQ(kSignOk, alice.engine->TerminateCall(call)); });
    EXPECT_TRUE(carol.WaitFor("terminated", 5000)) << carol.Log();
}

// baresip demands SRTP and we offer and accept none: each side refuses the
// other's call with 488, and our application learns the status.
struct BaresipRequiresSrtp : public ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(kamailio.Ready()) << kamailio.Log();
        ASSERT_TRUE(carol.Ready()) << "baresip did not start: " << carol.Log();
        ASSERT_TRUE(alice.sink.WaitRegistered(8000)) << kamailio.Log();
        ASSERT_TRUE(carol.WaitFor("200 OK", 8000)) << carol.Log();
    }
    sip_test::Kamailio kamailio{true, true, false};
    Baresip carol{"carol", kamailio.Port(), kTheirTone, "", ";mediaenc=srtp-mand"};
    OurPhone alice{kamailio, Cases().front().ours};
    RtpTonePeer media{kOurTone};
};

TEST_F(BaresipRequiresSrtp, OurPlainCallIsRefused) {
    uint32_t call = 0;
    RunOn(alice.manager, [&] {
        ASSERT_EQ(kSignOk, alice.engine->InitiateCall("sip:carol@127.0.0.1", &call, false, false, false, nullptr));
        sip_test::GiveAudioPort(alice.engine.get(), call, media.Port());
    });
    ASSERT_TRUE(alice.WaitEvent(ece_TERMINATED, 10000)) << kamailio.Log() << carol.Log();
    int32_t status = 0;
    RunOn(alice.manager, [&] { status = alice.engine->GetCallFailureStatus(call); });
    EXPECT_EQ(488, status) << carol.Log();
    std::vector<int32_t> events = alice.sink.Events();
    EXPECT_EQ(events.end(), std::find(events.begin(), events.end(), ece_ESTABLISHED));
}

TEST_F(BaresipRequiresSrtp, TheirSecureCallIsRefused) {
    carol.Command("dial", "sip:alice@127.0.0.1:" + std::to_string(kamailio.Port()));
    // Offered, it rings; the application's accept cannot make a plain call of it.
    if (alice.WaitEvent(ece_INCOMING_CALL, 10000)) {
        uint32_t call = alice.sink.LastCall();
        RunOn(alice.manager, [&] {
            alice.engine->AcceptIncomingCall(call, false, false, false, nullptr);
            sip_test::GiveAudioPort(alice.engine.get(), call, media.Port());
        });
    }
    EXPECT_TRUE(carol.WaitFor("488 Not Acceptable Here", 10000)) << carol.Log() << kamailio.Log();
    std::vector<int32_t> events = alice.sink.Events();
    EXPECT_EQ(events.end(), std::find(events.begin(), events.end(), ece_ESTABLISHED));
}

INSTANTIATE_TEST_SUITE_P(G711, BaresipHold, ::testing::Values(Cases().front()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Codecs, BaresipCall, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Srtp, BaresipCall, ::testing::ValuesIn(SrtpCases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
