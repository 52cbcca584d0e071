// A DTLS-SRTP call from our call manager to baresip through kamailio: what
// baresip decoded (its sndfile recording, which starts with its stream)
// holds our microphone's tone from the call's first moments, so no sound is
// lost to the handshake at the call's start.

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/components/call_manager/sip_side.h"
#include "tests/engine/signalling/sip/interop/baresip_peer.h"
#include "tests/engine/signalling/sip/interop/rtp_tone_peer.h"
#include "tests/support/temp_folder.h"

using namespace cm_test;

namespace {

constexpr int kOurTone = 1000, kTheirTone = 440;

const bool kVirtualAudio = [] {
    setenv("PARLAVO_AUDIO", "virtual", 1);
    setenv("PARLAVO_AUDIO_TONE", std::to_string(kOurTone).c_str(), 1);
    return true;
}();

// The time of the first 20 ms of the recording from which the tone holds
// in every 100 ms; -1 when it never does.
double ToneOnset(const std::vector<int16_t>& pcm, int rate) {
    const size_t step = size_t(rate) / 50, window = size_t(rate) / 10;
    for (size_t at = 0; at + 5 * window <= pcm.size(); at += step) {
        bool holds = true;
        for (size_t w = 0; w < 5 && holds; ++w) {
            std::vector<int16_t> piece(pcm.begin() + long(at + w * window), pcm.begin() + long(at + (w + 1) * window));
            holds = sip_interop::HasTone(piece, kOurTone, rate);
        }
        if (holds) return double(at) / rate;
    }
    return -1;
}

}  // namespace

TEST(CallManagerBaresipDtls, TheFirstSecondOfEitherCallCarriesOurSound) {
    sip_test::Kamailio kamailio(true, true);
    ASSERT_TRUE(kamailio.Ready()) << kamailio.Log();
    TempFolder logs;
    SipSide alice("alice", logs.path(), kamailio.Port(), [](Tandemo::tiCallManager* m) {
        m->SetOption("log.level", 0, "full");
        m->SetOption("transport.dtls.enabled", 0, "on");
        m->SetOption("voice.codec", 0, "G.711 uLaw");
    });
    ASSERT_TRUE(alice.manager);
    ASSERT_TRUE(alice.events.Wait("LoggedIn")) << alice.events.All() << kamailio.Log();
    for (const bool weCall : {true, false}) {
        SCOPED_TRACE(weCall ? "our call to baresip" : "baresip's call to us");
        alice.events.Clear();
        sip_interop::Baresip carol("carol", kamailio.Port(), kTheirTone, "PCMU/8000/1", ";mediaenc=dtls_srtp");
        ASSERT_TRUE(carol.Ready()) << "baresip did not start: " << carol.Log();
        ASSERT_TRUE(carol.WaitFor("200 OK", 8000)) << carol.Log();
        unsigned call = 0;
        if (weCall) {
            ASSERT_EQ(0, alice.manager->Call("carol@127.0.0.1", false));
            call = alice.IdOf("CallCreated");
        } else {
            const std::string reply = carol.Command("dial", "sip:alice@127.0.0.1:" + std::to_string(kamailio.Port()));
            call = alice.IdOf("CallIncoming");
            ASSERT_NE(0u, call) << reply << alice.events.All() << carol.Log();
            ASSERT_EQ(0, alice.manager->Accept(call, false, false));
        }
        ASSERT_NE(0u, call) << alice.events.All();
        ASSERT_TRUE(alice.events.Wait("CallConnected " + std::to_string(call), nullptr, 30000))
            << alice.events.All() << carol.Log();
        // Three seconds of call; baresip hangs up and closes its recording.
        const auto connected = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        carol.Command("hangup");
        const double callSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - connected).count();
        ASSERT_TRUE(alice.events.Wait("CallEnded " + std::to_string(call))) << alice.events.All();
        const std::string log = carol.Log();
        EXPECT_NE(log.find("DTLS-SRTP complete (audio/RTP)"), std::string::npos) << log;
        std::vector<std::string> files;
        int rate = 8000;
        std::vector<int16_t> heard;
        // The file is whole once baresip has closed it: its length stays.
        size_t last = 1;
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             (heard.empty() || heard.size() != last) && std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(std::chrono::milliseconds(300))) {
            last = heard.size();
            if (!(files = carol.DecodedFiles()).empty()) heard = sip_interop::ReadWave(files.front(), &rate);
        }
        ASSERT_GT(heard.size(), size_t(rate)) << log;
        const double onset = ToneOnset(heard, rate), recorded = double(heard.size()) / rate;
        std::printf("%s: %.2f s of call, baresip decoded %.2f s at %d Hz, our tone from %.2f s\n",
                    weCall ? "our call" : "their call", callSeconds, recorded, rate, onset);
        // baresip's recording holds what it decoded: a second lost to the
        // handshake is a second missing from it.
        EXPECT_GT(recorded, callSeconds - 0.4) << log;
        ASSERT_GE(onset, 0) << "our tone never reached baresip\n" << log;
        // The handshake on loopback takes milliseconds: the first second is ours.
        EXPECT_LT(onset, 0.3) << log;
        const std::vector<int16_t> first(heard.begin() + rate / 5, heard.begin() + rate);
        EXPECT_TRUE(sip_interop::HasTone(first, kOurTone, rate)) << "0.2 s to 1 s of the call";
    }
    ASSERT_EQ(0, alice.manager->Logout("", Tandemo::elr_NORMAL));
    ASSERT_TRUE(alice.events.Wait("LoggedOut 0")) << alice.events.All();
}
