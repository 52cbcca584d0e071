/*
 * Runs two complete engines, alice and bob, against a Kamailio proxy on the local host, once for
 * each transport. Each test first sets up the same call, then compares what the sinks recorded,
 * which codec was agreed and what the proxy logged. Engine calls are posted to the signalling
 * thread of the phone concerned, while the test's thread waits on the sinks. Call ids belong to
 * one engine: the same call has one id at alice and another variable for bob's.
 */
#include "engine/signalling/sip/engine/sip_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/task_manager.h"
#include "engine/transport/transport.h"
#include "tests/engine/signalling/sip/call_sink.h"
#include "tests/engine/signalling/sip/kamailio_fixture.h"
#include "tests/engine/signalling/sip/run_on.h"

namespace {

using namespace Norvan;
using sip_test::RunOn;

// Media type 0 is audio, the same 0 that GetCodecs is asked for below. The name is copied into an
// array inside the description and has to fit there.
tsSignCodecDescription Audio(const char* name, int32_t payloadType, uint32_t clockRate) {
    tsSignCodecDescription c;
    c.mediaType = 0;
    std::strcpy(c.name, name);
    c.payloadType = payloadType;
    c.clockRate = clockRate;
    return c;
}

// One of our engines on its own signalling thread, registered at the proxy,
// which is also its outbound proxy.
struct Phone {
    // The manager must run before anything is posted to it. The engine is created, given its sink
    // and its channel and then started within one task on that thread, so the start finds both in
    // place.
    Phone(const char* user, const sip_test::Kamailio& proxy, const std::vector<tsSignCodecDescription>& codecs,
          const char* protocol) {
        bool tls = std::string(protocol) == "Tcp-Tls";
        int proxyPort = tls ? proxy.TlsPort() : proxy.Port();
        manager = CreateTaskManager("CM:signalling", kelvo::intrusive_ptr<tNorvanLog>());
        manager->Start();
        transport = CreateNorvanTransport(manager, kelvo::intrusive_ptr<tNorvanLog>(), nullptr);
        // Set before the channel is created, so that the TLS connection can check the proxy's
        // certificate against the test's own CA.
        if (tls) transport->SetParam("tls.caFile", proxy.CaFile().c_str());
        tsSipSignallingConfiguration c;
        std::strcpy(c.localUser.authName, user);
        std::strcpy(c.localUser.authPassword, sip_test::Kamailio::kPassword);
        c.registrar.use = true;
        std::strcpy(c.registrar.domain, "127.0.0.1");
        c.registrar.port = uint16_t(proxyPort);
        c.registrar.reg_timeout = 60;
        c.proxy.host = "127.0.0.1";
        c.proxy.port = uint16_t(proxyPort);
        c.sipPort = uint16_t(sip_test::FreePort());
        RunOn(manager, [&] {
            // SIPLOG, when set, is a prefix to which the user is added: "run-" gives "run-alice"
            // and "run-bob", so the two engines do not share a log name. Unset, the engine gets a
            // null log.
            engine.reset(CreateNorvanSip(nullptr, manager,  // own call ids: the shared helper is for one thread
                                         getenv("SIPLOG") ? CreateNorvanLog((std::string(getenv("SIPLOG")) + user).c_str())
                                                          : kelvo::intrusive_ptr<tNorvanLog>()));
            engine->SetNotify(&sink);
            engine->SetTransport(transport->CreateChannel(protocol));
            EXPECT_EQ(kSignOk, engine->Start(&c));
            engine->AddCodecs(codecs.data(), uint32_t(codecs.size()), true);
        });
    }
    // The engine is destroyed on its own thread, which needs the manager still running; the
    // transport goes next and the manager last. The sink is a member, so it is still there if the
    // engine reports something on its way out.
    ~Phone() {
        RunOn(manager, [&] { engine.reset(); });
        transport = nullptr;
        manager->Stop();
        manager->Release();
    }
    void GivePorts(uint32_t id, uint16_t rtp) {
        RunOn(manager, [&] {
            sip_test::GiveAudioPort(engine.get(), id, rtp);
        });
    }
    // count goes in as the room in the array and comes back as the number filled in. If the call
    // fails, the list stays empty and the caller's comparison fails.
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

    tiTaskManager* manager = nullptr;
    tTransportPtr transport;
    std::unique_ptr<tSipSignallingEngine> engine;
    sip_test::CallSink sink;
};

// alice (PCMU, G722) calls bob (PCMA, G722) through the proxy; bob accepts.
// Both reach the proxy over the route of the parameter.
struct ProxyCall : public ::testing::TestWithParam<const char*> {
    // Both registrations are awaited before the call: the proxy can relay to bob only when it
    // knows his contact.
    void Establish() {
        ASSERT_TRUE(kamailio.Ready()) << kamailio.Log();
        ASSERT_TRUE(alice.sink.WaitRegistered(4000)) << kamailio.Log();
        ASSERT_TRUE(bob.sink.WaitRegistered(4000)) << kamailio.Log();
        RunOn(alice.manager, [&] {
            ASSERT_EQ(kSignOk, alice.engine->InitiateCall("sip:bob@127.0.0.1", &call, false, false, false, nullptr));
        });
        // The port can be given only now, as it needs the id that InitiateCall has just filled in.
        alice.GivePorts(call, 22000);
        ASSERT_TRUE(bob.sink.WaitEvents(1, 4000)) << kamailio.Log();
        EXPECT_EQ(ece_INCOMING_CALL, bob.sink.Events()[0]);
        incoming = bob.sink.LastCall();
        RunOn(bob.manager, [&] {
            EXPECT_EQ(kSignOk, bob.engine->AcceptIncomingCall(incoming, false, false, false, nullptr));
        });
        bob.GivePorts(incoming, 23000);
        ASSERT_TRUE(alice.sink.WaitEvents(2, 4000)) << kamailio.Log();
        ASSERT_TRUE(bob.sink.WaitEvents(2, 4000));
    }
    // The offerer re-invites with a new audio port; the answerer gets event 3,
    // gives its new port and accepts again; both end in event 2.
    void Reinvite(Phone& offerer, uint32_t offererCall, uint16_t offerPort, Phone& answerer, uint32_t answererCall,
                  uint16_t answerPort) {
        // Waits count from what each side has already seen, so this works at any stage of the
        // call. The answerer gains two events, the change and the new establishment, the offerer
        // only one.
        size_t offererSeen = offerer.sink.Events().size(), answererSeen = answerer.sink.Events().size();
        RunOn(offerer.manager, [&] {
            EXPECT_EQ(kSignOk, offerer.engine->ReinviteCall(offererCall, false, false, false));
        });
        offerer.GivePorts(offererCall, offerPort);
        ASSERT_TRUE(answerer.sink.WaitEvents(answererSeen + 1, 4000)) << kamailio.Log();
        EXPECT_EQ(ece_PARAMS_CHANGED, answerer.sink.Events().back());
        answerer.GivePorts(answererCall, answerPort);
        RunOn(answerer.manager, [&] {
            EXPECT_EQ(kSignOk, answerer.engine->AcceptIncomingCall(answererCall, false, false, false, nullptr));
        });
        ASSERT_TRUE(answerer.sink.WaitEvents(answererSeen + 2, 4000));
        ASSERT_TRUE(offerer.sink.WaitEvents(offererSeen + 1, 4000));
        EXPECT_EQ(ece_ESTABLISHED, answerer.sink.Events().back());
        EXPECT_EQ(ece_ESTABLISHED, offerer.sink.Events().back());
        // Added() still holds the ports from before, so the last entry is the one to compare: each
        // side must have received the other's new port.
        std::vector<tsSignMediaPort> offererGot = offerer.sink.Added(), answererGot = answerer.sink.Added();
        ASSERT_FALSE(offererGot.empty());
        EXPECT_EQ(answerPort, offererGot.back().rtp.port);
        ASSERT_FALSE(answererGot.empty());
        EXPECT_EQ(offerPort, answererGot.back().rtp.port);
    }

    // Declared ahead of the phones, so the proxy is up before they register and is destroyed after
    // them. Its third flag is true only on the TLS route.
    sip_test::Kamailio kamailio{true, true, std::string(GetParam()) == "Tcp-Tls"};
    // G722 is the only codec the two lists share, so it is the only possible result. Its clock
    // rate is 8000 because RTP fixes that value for G722, though it samples at 16 kHz.
    Phone alice{"alice", kamailio, {Audio("PCMU", 0, 8000), Audio("G722", 9, 8000)}, GetParam()};
    Phone bob{"bob", kamailio, {Audio("PCMA", 8, 8000), Audio("G722", 9, 8000)}, GetParam()};
    uint32_t call = 0, incoming = 0;
};

TEST_P(ProxyCall, TwoEnginesCallThroughTheProxyWithTheCommonCodec) {
    Establish();
    EXPECT_EQ((std::vector<int32_t>{ece_OUTGOING_CALL, ece_ESTABLISHED}), alice.sink.Events());
    EXPECT_EQ((std::vector<int32_t>{ece_INCOMING_CALL, ece_ESTABLISHED}), bob.sink.Events());
    // The INVITE was challenged once, then relayed to bob's contact.
    EXPECT_EQ(1u, kamailio.WaitLines("CHALLENGED INVITE from alice", 1).size());
    EXPECT_EQ(1u, kamailio.WaitLines("ROUTED INVITE from alice", 1).size());
    EXPECT_EQ((std::vector<std::string>{"G722"}), alice.Negotiated(call));
    EXPECT_EQ((std::vector<std::string>{"G722"}), bob.Negotiated(incoming));
    // Crossed on purpose: alice must have been told bob's 23000 and bob alice's 22000, once each.
    std::vector<tsSignMediaPort> aliceGot = alice.sink.Added(), bobGot = bob.sink.Added();
    ASSERT_EQ(1u, aliceGot.size());
    EXPECT_EQ(23000, aliceGot[0].rtp.port);
    ASSERT_EQ(1u, bobGot.size());
    EXPECT_EQ(22000, bobGot[0].rtp.port);
    // alice's ACK and BYE go through the proxy on the recorded route.
    RunOn(alice.manager, [&] { EXPECT_EQ(kSignOk, alice.engine->TerminateCall(call)); });
    ASSERT_TRUE(bob.sink.WaitEvents(3, 4000)) << kamailio.Log();
    EXPECT_EQ(ece_TERMINATED, bob.sink.Events()[2]);
    EXPECT_EQ(1u, kamailio.WaitLines("IN-DIALOG ACK", 1).size());
    EXPECT_EQ(1u, kamailio.WaitLines("IN-DIALOG BYE", 1).size());
}

TEST_P(ProxyCall, EitherSideReinvitesAndTheCallGoesOn) {
    Establish();
    Reinvite(alice, call, 22100, bob, incoming, 23100);
    Reinvite(bob, incoming, 23200, alice, call, 22200);
    EXPECT_EQ((std::vector<std::string>{"G722"}), alice.Negotiated(call));
    EXPECT_EQ((std::vector<std::string>{"G722"}), bob.Negotiated(incoming));
    RunOn(bob.manager, [&] { EXPECT_EQ(kSignOk, bob.engine->TerminateCall(incoming)); });
    // alice has two events from the setup, one as the offerer and two as the answerer, which makes
    // five; the termination is the sixth.
    ASSERT_TRUE(alice.sink.WaitEvents(6, 4000)) << kamailio.Log();
    EXPECT_EQ(ece_TERMINATED, alice.sink.Events().back());
}

// The strings serve both as the channel's protocol and in the comparisons with "Tcp-Tls", so their
// spelling must match exactly.
INSTANTIATE_TEST_SUITE_P(Routes, ProxyCall, ::testing::Values("Udp", "Tcp", "Tcp-Tls"));

}  // namespace
