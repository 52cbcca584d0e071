// Two XMPP engines under the phone framework, calling each other through
// prosody over the transport's own media channels: candidates on 127.0.0.1
// (the transport's local-address option), carried in Jingle transport-info,
// checked until a route is chosen, then RTP-sized datagrams both ways.

#include <gtest/gtest.h>

#include "tests/engine/signalling/xmpp/engine/media_phone_side.h"
#include "tests/engine/signalling/xmpp/prosody_fixture.h"
#include "tests/engine/transport/stun/coturn_fixture.h"

using namespace xmpp_test;
using namespace Norvan;

TEST(EngineMediaTest, CallOverTheTransportsMediaChannelsCarriesRtpBothWaysAndEndsFromEitherSide) {
  transport_test::Coturn coturn;
  ASSERT_TRUE(coturn.Ready()) << "coturn (turnserver) did not start";
  RunningManager tm;
  ProsodyServer server;
  ASSERT_TRUE(server.Start({{"alice", "pw"}, {"bob", "pw"}}));
  MediaPhoneSide alice(tm.get(), server.ca_file(), coturn.Port()), bob(tm.get(), server.ca_file(), coturn.Port());
  // One side names the server by host name.
  alice.peer.server = "localhost";
  ASSERT_TRUE(alice.SignIn("alice", server.port()));
  ASSERT_TRUE(bob.SignIn("bob", server.port()));
  const int kPackets = 200;
  for (int ender = 0; ender < 2; ++ender) {
    SCOPED_TRACE(ender == 0 ? "caller ends" : "callee ends");
    tiPhoneCall* out = nullptr;
    RunOn(tm.get(), [&] {
      alice.notify.calls.clear();
      bob.notify.calls.clear();
      EXPECT_EQ(kSignOk, alice.termination->InitiateCall("xmpp:bob@localhost", &out, false, false, false, nullptr,
                                                         nullptr));
    });
    ASSERT_NE(nullptr, out);
    ASSERT_TRUE(alice.WaitCallState(ecs_OUTGOING)) << alice.States();
    ASSERT_TRUE(bob.WaitCallState(ecs_INCOMING)) << bob.States();
    tiPhoneCall* in = bob.LastCall();
    RunOn(tm.get(), [&] { EXPECT_EQ(kSignOk, in->Accept(false, false, false, nullptr, nullptr)); });
    ASSERT_TRUE(alice.WaitCallState(ecs_ESTABLISHED)) << alice.States();
    ASSERT_TRUE(bob.WaitCallState(ecs_ESTABLISHED)) << bob.States();
    // The checks settle on a route bound to 127.0.0.1 at both ends.
    for (MediaPhoneSide* side : {&alice, &bob})
      ASSERT_TRUE(WaitFor(tm.get(), [&] { return side->ChosenRouteIp() != 0; }, 30000));
    RunOn(tm.get(), [&] {
      EXPECT_EQ(0x7F000001u, alice.ChosenRouteIp());
      EXPECT_EQ(0x7F000001u, bob.ChosenRouteIp());
    });
    int tagOut = 2 * ender + 1, tagIn = 2 * ender + 2;
    ASSERT_TRUE(Send(tm.get(), out, kPackets, tagOut));
    ASSERT_TRUE(bob.media.WaitReceived(tagOut, kPackets)) << bob.media.Received(tagOut);
    ASSERT_TRUE(Send(tm.get(), in, kPackets, tagIn));
    ASSERT_TRUE(alice.media.WaitReceived(tagIn, kPackets)) << alice.media.Received(tagIn);
    EXPECT_EQ(kPackets, bob.media.Received(tagOut));
    EXPECT_EQ(kPackets, alice.media.Received(tagIn));
    RunOn(tm.get(), [&] { (ender == 0 ? out : in)->Terminate(); });
    ASSERT_TRUE(alice.WaitCallState(ecs_TERMINATED)) << alice.States();
    ASSERT_TRUE(bob.WaitCallState(ecs_TERMINATED)) << bob.States();
    alice.ForgetChannels();
    bob.ForgetChannels();
  }
}
