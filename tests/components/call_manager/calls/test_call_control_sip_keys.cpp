// A plain SIP offer to a client with DTLS-SRTP on: two call managers
// through kamailio, only the callee with DTLS. The callee answers in clear
// (the offer asks for no keys) and the call stays up with sound flowing,
// rather than ringing, being accepted and then declined.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/components/call_manager/sip_side.h"
#include "tests/support/temp_folder.h"

using namespace cm_test;

namespace {

void Options(Tandemo::tiCallManager* m, bool dtls) {
  m->SetOption("log.level", 0, "full");
  m->SetOption("voice.codec", 0, "G.711 uLaw");
  if (dtls) m->SetOption("transport.dtls.enabled", 0, "on");
}

}  // namespace

TEST(CallControlSipKeys, APlainOfferToADtlsClientIsAnsweredAndStaysUp) {
  sip_test::Kamailio kamailio(true, true);
  ASSERT_TRUE(kamailio.Ready()) << kamailio.Log();
  TempFolder dir;
  SipSide alice("alice", dir.path(), kamailio.Port(), [](Tandemo::tiCallManager* m) { Options(m, false); });
  SipSide bob("bob", dir.path(), kamailio.Port(), [](Tandemo::tiCallManager* m) { Options(m, true); });
  ASSERT_TRUE(alice.manager && bob.manager);
  ASSERT_TRUE(alice.events.Wait("LoggedIn")) << alice.events.All() << kamailio.Log();
  ASSERT_TRUE(bob.events.Wait("LoggedIn")) << bob.events.All() << kamailio.Log();
  ASSERT_EQ(0, alice.manager->Call("bob@127.0.0.1", false));
  unsigned out = alice.IdOf("CallCreated"), in = bob.IdOf("CallIncoming");
  ASSERT_NE(0u, in) << bob.events.All() << kamailio.Log();
  ASSERT_EQ(0, bob.manager->Accept(in, false, false));
  ASSERT_TRUE(alice.events.Wait("CallConnected " + std::to_string(out))) << alice.events.All() << bob.events.All();
  ASSERT_TRUE(bob.events.Wait("CallConnected " + std::to_string(in))) << bob.events.All();
  // Sound starts at both ends, and neither ends the call by itself.
  EXPECT_TRUE(alice.events.Wait("CallAudioState " + std::to_string(out) + " 1")) << alice.events.All();
  EXPECT_TRUE(bob.events.Wait("CallAudioState " + std::to_string(in) + " 1")) << bob.events.All();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_FALSE(alice.events.Wait("CallEnded " + std::to_string(out), nullptr, 10)) << alice.events.All();
  EXPECT_FALSE(bob.events.Wait("CallEnded " + std::to_string(in), nullptr, 10)) << bob.events.All();
  EXPECT_FALSE(alice.events.Wait("CallFailed .*", nullptr, 10)) << alice.events.All();
  ASSERT_EQ(0, bob.manager->Close(in));
  EXPECT_TRUE(alice.events.Wait("CallEnded " + std::to_string(out))) << alice.events.All();
}

// Offers whose keys the callee's answer could not meet (SDES to a client
// with SRTP off, DTLS-SRTP to one with DTLS off) are refused before they
// ring: the caller's call fails with 488 and the callee never shows it.
TEST(CallControlSipKeys, AProtectedOfferTheCalleeCannotKeyIsRefusedBeforeItRings) {
  sip_test::Kamailio kamailio(true, true);
  ASSERT_TRUE(kamailio.Ready()) << kamailio.Log();
  const struct {
    const char* caller;  // the option the caller has on
    const char* callee;  // the callee's, or null for none
  } cases[] = {
      {"transport.srtp.enabled", nullptr},
      {"transport.srtp.enabled", "transport.dtls.enabled"},
      {"transport.dtls.enabled", nullptr},
      {"transport.dtls.enabled", "transport.srtp.enabled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.caller) + " to " + (c.callee ? c.callee : "nothing on"));
    TempFolder dir;
    auto options = [](const char* option) {
      return [option](Tandemo::tiCallManager* m) {
        Options(m, false);
        if (option) m->SetOption(option, 0, "on");
      };
    };
    SipSide alice("alice", dir.path(), kamailio.Port(), options(c.caller));
    SipSide bob("bob", dir.path(), kamailio.Port(), options(c.callee));
    ASSERT_TRUE(alice.manager && bob.manager);
    ASSERT_TRUE(alice.events.Wait("LoggedIn")) << alice.events.All() << kamailio.Log();
    ASSERT_TRUE(bob.events.Wait("LoggedIn")) << bob.events.All() << kamailio.Log();
    ASSERT_EQ(0, alice.manager->Call("bob@127.0.0.1", false));
    unsigned out = alice.IdOf("CallCreated");
    ASSERT_NE(0u, out) << alice.events.All();
    EXPECT_TRUE(alice.events.Wait("CallFailed " + std::to_string(out) + " .* status 488")) << alice.events.All();
    EXPECT_FALSE(bob.events.Wait("CallIncoming .*", nullptr, 500)) << bob.events.All();
  }
}
