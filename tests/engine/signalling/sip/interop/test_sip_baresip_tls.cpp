// baresip calls our SIP engine directly over TLS, with no registrar: our
// engine listens on its TLS port with a certificate of a test authority;
// the call rings, is answered and carries a tone each way. When client
// certificates are required, one the authority did not sign is refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/log/memory_log.h"
#include "engine/base/task_manager.h"
#include "engine/signalling/sip/engine/sip_engine.h"
#include "engine/transport/transport.h"
#include "tests/engine/signalling/sip/call_sink.h"
#include "tests/engine/signalling/sip/interop/baresip_peer.h"
#include "tests/engine/signalling/sip/interop/rtp_tone_peer.h"
#include "tests/engine/signalling/sip/kamailio_fixture.h"
#include "tests/engine/signalling/sip/run_on.h"
#include "tests/engine/signalling/sip/sipp_runner.h"
#include "tests/support/sink_events.h"
#include "tests/support/test_certificates.h"

namespace {

using namespace Norvan;
using sip_interop::Baresip;
using sip_interop::RtpTonePeer;
using sip_test::RunOn;

// The two tones differ so that neither check can pass on the wrong sound: 440 Hz is what baresip
// sends and what the decoded RTP must hold, 1000 Hz is what our media peer sends and what baresip
// must have heard.
constexpr int kOurTone = 1000, kTheirTone = 440;

// A folder with the test authority, our certificate for 127.0.0.1, a
// certificate for baresip the authority signed and one it did not.
struct Certificates {
    Certificates() {
        // mkdtemp writes the folder's final name over the X characters, so this has to be a
        // writable array; dir keeps a copy after the array is gone.
        char pattern[] = "/tmp/lc-baresip-tls-XXXXXX";
        dir = mkdtemp(pattern);
        // The openssl chain runs only when the first step succeeded, because it signs with the
        // authority's ca.pem and ca.key from the same folder. Its steps are joined by &&, so one
        // that fails leaves made false. Carol and the stranger share the subject CN=carol.example
        // and differ in their signer, which is what the refusal test depends on. Each .pem joins a
        // certificate with its key.
        made = test_support::MakeTestCertificates(dir, "127.0.0.1") &&
               std::system(("cd '" + dir +
                            "' && openssl req -newkey rsa:2048 -nodes -keyout carol.key -out carol.csr "
                            "-subj /CN=carol.example >/dev/null 2>&1 && openssl x509 -req -in carol.csr -CA ca.pem "
                            "-CAkey ca.key -CAcreateserial -out carol.crt -days 2 >/dev/null 2>&1 && "
                            "cat carol.crt carol.key > carol.pem && openssl req -x509 -newkey rsa:2048 -nodes "
                            "-keyout stranger.key -out stranger.crt -days 2 -subj /CN=carol.example >/dev/null 2>&1 "
                            "&& cat stranger.crt stranger.key > stranger.pem")
                               .c_str()) == 0;
    }
    ~Certificates() {
        if (std::system(("rm -rf '" + dir + "'").c_str()) != 0) {
        }
    }
    std::string dir;
    bool made = false;
};

// Our engine as alice on a "Tcp-Tls" route without registrar.
struct OurTlsPhone {
    // Takes file paths from certs, so the folder has to outlive the phone; both tests declare
    // certs first.
    OurTlsPhone(const Certificates& certs, bool requireClientCert) {
        manager = CreateTaskManager("CM:signalling", kelvo::intrusive_ptr<tNorvanLog>());
        manager->Start();
        transport = CreateNorvanTransport(manager, transportLog, nullptr);
        // The TLS settings are in place before the "Tcp-Tls" channel is created below.
        transport->SetParam("tls.caFile", (certs.dir + "/ca.pem").c_str());
        transport->SetParam("tls.certFile", (certs.dir + "/server.pem").c_str());
        transport->SetParam("tls.keyFile", (certs.dir + "/server.key").c_str());
        transport->SetParam("tls.requireClientCert", requireClientCert ? "yes" : "no");
        tsSipSignallingConfiguration c;
        std::strcpy(c.localUser.authName, "alice");
        std::strcpy(c.localUser.authDomain, "127.0.0.1");
        // The port is chosen here and kept in port, because without a registrar the caller has to
        // name it in the URI it dials.
        c.sipPort = uint16_t(sip_test::FreePort());
        port = c.sipPort;
        RunOn(manager, [&] {
            // SIPLOG in the environment names a file for the engine's log; when it is unset the
            // engine gets a null log.
            engine.reset(CreateNorvanSip(
                nullptr, manager,
                getenv("SIPLOG") ? CreateNorvanLog(getenv("SIPLOG")) : kelvo::intrusive_ptr<tNorvanLog>()));
            // The sink is attached before Start, so that events raised while starting have
            // somewhere to go.
            engine->SetNotify(&sink);
            engine->SetTransport(transport->CreateChannel("Tcp-Tls"));
            // EXPECT rather than ASSERT: gtest's fatal assertions return from the enclosing
            // function and cannot be used in a constructor.
            EXPECT_EQ(kSignOk, engine->Start(&c));
            // PCMU is the one codec given, with its static RTP payload type 0 at 8000 Hz; the call
            // test later expects type 0 in baresip's packets.
            tsSignCodecDescription pcmu;
            pcmu.mediaType = 0;
            std::strcpy(pcmu.name, "PCMU");
            pcmu.payloadType = 0;
            pcmu.clockRate = 8000;
            engine->AddCodecs(&pcmu, 1, true);
        });
    }
    // The engine is destroyed on the manager's thread, so this must come before the manager stops.
    // It also has to go before the members do: sink is declared after engine and would otherwise
    // be destroyed while the engine still pointed to it.
    ~OurTlsPhone() {
        RunOn(manager, [&] { engine.reset(); });
        transport = nullptr;
        manager->Stop();
        manager->Release();
    }
    bool WaitEvent(int32_t event, int ms) { return test_support::WaitForEvent(sink, event, ms); }

    // Looks at the log before the clock, so text that is already there counts even with a wait of
    // 0 ms. Between looks it sleeps 50 ms, so it may return slightly after the limit.
    bool WaitLogged(const std::string& text, int ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!transportLog->Contains(text)) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    tiTaskManager* manager = nullptr;
    int port = 0;
    kelvo::intrusive_ptr<tMemoryLog> transportLog = tMemoryLog::Create();
    tTransportPtr transport;
    std::unique_ptr<tSipSignallingEngine> engine;
    sip_test::CallSink sink;
};

TEST(BaresipTls, ADirectTlsCallRingsIsAnsweredAndCarriesSoundBothWays) {
    struct {
        const char* name;
        bool requireClientCert;
        const char* baresipCert;
    } cases[] = {
        {"no client certificate asked for", false, "carol.pem"},
        {"client certificate required and trusted", true, "carol.pem"},
    };
    Certificates certs;
    ASSERT_TRUE(certs.made) << certs.dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new phone for each case, since the client certificate rule is set when the transport
        // is set up. Carol and the media peer are declared later and so end before it.
        OurTlsPhone alice(certs, c.requireClientCert);
        ASSERT_TRUE(alice.sink.WaitRegistered(5000));
        ASSERT_TRUE(sip_test::WaitTcpPortListening(alice.port, 5000));
        Baresip carol("carol", kTheirTone, Baresip::Tls{certs.dir + "/" + c.baresipCert, certs.dir + "/ca.pem"});
        ASSERT_TRUE(carol.Ready()) << "baresip did not start: " << carol.Log();
        RtpTonePeer media{kOurTone};

        std::string reply =
            carol.Command("dial", "sip:alice@127.0.0.1:" + std::to_string(alice.port) + ";transport=tls");
        ASSERT_TRUE(alice.WaitEvent(ece_INCOMING_CALL, 10000)) << reply << carol.Log();
        EXPECT_TRUE(carol.WaitFor("180 Ringing", 5000)) << carol.Log();
        const uint32_t call = alice.sink.LastCall();
        // Accepting and naming the audio port happen in one task on the manager's thread. The port
        // is the media peer's, so baresip's RTP goes straight to it and not through our transport.
        RunOn(alice.manager, [&] {
            EXPECT_EQ(kSignOk, alice.engine->AcceptIncomingCall(call, false, false, false, nullptr));
            sip_test::GiveAudioPort(alice.engine.get(), call, media.Port());
        });
        ASSERT_TRUE(alice.WaitEvent(ece_ESTABLISHED, 10000)) << carol.Log();
        std::vector<tsSignMediaPort> remote = alice.sink.Added();
        ASSERT_FALSE(remote.empty());
        // The last media port added is baresip's; our tone is sent there.
        media.Start(remote.back().rtp.port, 0);
        ASSERT_TRUE(media.WaitPackets(100, 10000)) << "RTP from baresip: " << media.Received() << "\n" << carol.Log();
        EXPECT_EQ(0, media.ReceivedType());
        EXPECT_TRUE(carol.WaitFor("receiving from 127.0.0.1:" + std::to_string(media.Port()), 5000)) << carol.Log();
        std::vector<int16_t> heard = media.Decoded();
        // Drops the first 1600 samples, 0.2 s at 8000 Hz, so the start of the stream does not blur
        // the tone check. The min keeps the erase within a shorter recording.
        heard.erase(heard.begin(), heard.begin() + std::min<size_t>(heard.size(), 1600));
        EXPECT_TRUE(sip_interop::HasTone(heard, kTheirTone, 8000)) << heard.size() << " samples";

        // Baresip ends the call, so this also checks that its BYE reaches us over the TLS
        // connection. What it heard is judged after the call is over.
        carol.Command("hangup");
        EXPECT_TRUE(alice.WaitEvent(ece_TERMINATED, 10000)) << carol.Log();
        media.Stop();
        sip_interop::ExpectBaresipHeard(carol, kOurTone);
    }
}

TEST(BaresipTls, AClientCertificateTheSettingsDoNotTrustIsRefused) {
    Certificates certs;
    ASSERT_TRUE(certs.made) << certs.dir;
    OurTlsPhone alice(certs, true);
    ASSERT_TRUE(alice.sink.WaitRegistered(5000));
    ASSERT_TRUE(sip_test::WaitTcpPortListening(alice.port, 5000));
    Baresip carol("carol", kTheirTone, Baresip::Tls{certs.dir + "/stranger.pem", certs.dir + "/ca.pem"});
    ASSERT_TRUE(carol.Ready()) << "baresip did not start: " << carol.Log();
    std::string reply = carol.Command("dial", "sip:alice@127.0.0.1:" + std::to_string(alice.port) + ";transport=tls");
    // Our side refuses the handshake for that certificate; no call reaches
    // us and baresip hears no answer.
    ASSERT_TRUE(alice.WaitLogged("is not trusted", 15000)) << reply << alice.transportLog->Text() << carol.Log();
    // OpenSSL prints a subject with or without spaces around the equals sign depending on its
    // version, so either form will do.
    EXPECT_TRUE(alice.transportLog->Contains("CN = carol.example") || alice.transportLog->Contains("CN=carol.example"))
        << alice.transportLog->Text();
    // The refusal is already logged here; one more second shows that no call follows it.
    EXPECT_FALSE(alice.WaitEvent(ece_INCOMING_CALL, 1000)) << carol.Log();
    // WaitRegistered has already succeeded, so being registered does not count among these events.
    EXPECT_TRUE(alice.sink.Events().empty());
    EXPECT_EQ(std::string::npos, carol.Log().find("180 Ringing")) << carol.Log();
}

}  // namespace
