// Two XMPP engines under the phone framework, signed in to prosody: calls
// ring, are answered with media ports on 127.0.0.1 and codec lists, and end
// from either side. The media channels are the phone tests' fakes, played
// by the test as the transport would.

#include <gtest/gtest.h>

#include "engine/transport/media/fake_media_transport.h"
#include "tests/engine/signalling/xmpp/engine/phone_side.h"
#include "tests/engine/signalling/xmpp/prosody_fixture.h"

using namespace xmpp_test;
using namespace Norvan;

namespace {

// The fakes outlive the side that uses them.
struct FakeParts {
  FakeMediaControl media;
  FakeMediaTransportFactory factory;
};

class FakePhoneSide : public FakeParts, public PhoneSide {
 public:
  FakePhoneSide(tiTaskManager* tm, const std::string& ca) : PhoneSide(tm, ca, &factory, &media) {}
  // The audio channel's local port is ready and the routes are done.
  bool OfferAudioPort(uint16_t port) {
    bool ok = false;
    RunOn(tm_, [&] {
      FakeMediaChannel* audio = factory.Latest(esm_AUDIO);
      if (!audio || !audio->owner) return;
      tsSignMediaPort p;
      p.mediaType = esm_AUDIO;
      p.rtp = tsSockAddress(0x7F000001, port);
      tsSignMediaPort::CopyText(p.protocol, "udp");
      tsSignMediaPort::CopyText(p.candidateType, "host");
      audio->owner->OnMediaReady(tMediaChannelPtr(audio), p);
      audio->owner->OnMediaEnumerationComplete(tMediaChannelPtr(audio));
      ok = true;
    });
    return ok;
  }
  // On the manager's thread only.
  uint16_t RemoteAudioPort() {
    FakeMediaChannel* audio = factory.Latest(esm_AUDIO);
    return audio && !audio->remote.empty() ? audio->remote.back().rtp.port : 0;
  }
};

}  // namespace

TEST(EnginePhoneTest, CallRingsIsAnsweredReportsPortsAndCodecsAndEndsFromEitherSide) {
  RunningManager tm;
  ProsodyServer server;
  ASSERT_TRUE(server.Start({{"alice", "pw"}, {"bob", "pw"}}));
  FakePhoneSide alice(tm.get(), server.ca_file()), bob(tm.get(), server.ca_file());
  ASSERT_TRUE(alice.SignIn("alice", server.port()));
  ASSERT_TRUE(bob.SignIn("bob", server.port()));
  for (int ender = 0; ender < 2; ++ender) {
    tiPhoneCall* out = nullptr;
    RunOn(tm.get(), [&] {
      alice.notify.calls.clear();
      bob.notify.calls.clear();
      EXPECT_EQ(kSignOk, alice.termination->InitiateCall("xmpp:bob@localhost", &out, false, false, false, nullptr,
                                                         nullptr));
    });
    ASSERT_NE(nullptr, out);
    ASSERT_TRUE(alice.WaitCallState(ecs_OUTGOING)) << alice.States();
    ASSERT_TRUE(WaitFor(tm.get(), [&] { return alice.factory.Latest(esm_AUDIO) != nullptr; }));
    ASSERT_TRUE(alice.OfferAudioPort(8000));
    ASSERT_TRUE(bob.WaitCallState(ecs_INCOMING)) << bob.States();
    tiPhoneCall* in = bob.LastCall();
    RunOn(tm.get(), [&] { EXPECT_EQ(kSignOk, in->Accept(false, false, false, nullptr, nullptr)); });
    ASSERT_TRUE(WaitFor(tm.get(), [&] { return bob.factory.Latest(esm_AUDIO) != nullptr; }));
    ASSERT_TRUE(bob.OfferAudioPort(8002));
    ASSERT_TRUE(alice.WaitCallState(ecs_ESTABLISHED)) << alice.States();
    ASSERT_TRUE(bob.WaitCallState(ecs_ESTABLISHED)) << bob.States();
    // Each side's channel was given the other's port on 127.0.0.1.
    ASSERT_TRUE(WaitFor(tm.get(), [&] { return bob.RemoteAudioPort() == 8000; }));
    ASSERT_TRUE(WaitFor(tm.get(), [&] { return alice.RemoteAudioPort() == 8002; }));
    // The negotiated codecs as the engine reports them.
    uint32_t count = 0;
    RunOn(tm.get(), [&] {
      alice.peer.engine()->GetCodecs(out->GetCallId(), nullptr, &count, ecg_NEGOTIATED, esm_AUDIO);
    });
    EXPECT_EQ(2u, count);
    RunOn(tm.get(), [&] { (ender == 0 ? out : in)->Terminate(); });
    ASSERT_TRUE(alice.WaitCallState(ecs_TERMINATED)) << alice.States();
    ASSERT_TRUE(bob.WaitCallState(ecs_TERMINATED)) << bob.States();
  }
}

TEST(EnginePhoneTest, RejectedCallReportsTheReject) {
  RunningManager tm;
  ProsodyServer server;
  ASSERT_TRUE(server.Start({{"alice", "pw"}, {"bob", "pw"}}));
  FakePhoneSide alice(tm.get(), server.ca_file()), bob(tm.get(), server.ca_file());
  ASSERT_TRUE(alice.SignIn("alice", server.port()));
  ASSERT_TRUE(bob.SignIn("bob", server.port()));
  tiPhoneCall* out = nullptr;
  RunOn(tm.get(), [&] {
    alice.termination->InitiateCall("bob@localhost", &out, false, false, false, nullptr, nullptr);
  });
  ASSERT_TRUE(WaitFor(tm.get(), [&] { return alice.factory.Latest(esm_AUDIO) != nullptr; }));
  ASSERT_TRUE(alice.OfferAudioPort(8000));
  ASSERT_TRUE(bob.WaitCallState(ecs_INCOMING)) << bob.States();
  tiPhoneCall* in = bob.LastCall();
  RunOn(tm.get(), [&] { in->Terminate(); });
  ASSERT_TRUE(alice.WaitCallState(ecs_BUSY)) << alice.States();
}
