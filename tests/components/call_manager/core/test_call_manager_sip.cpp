// Two call managers registered at kamailio over SIP through the exported
// library: registration, what SIP cannot carry, and a call through the
// proxy from ringing to hang-up.

#include <functional>
#include <memory>
#include <string>

#include "tests/components/call_manager/sip_side.h"
#include "tests/support/temp_folder.h"

using namespace cm_test;

// Runs two managers against a proxy started anew for each test and checks them through return
// codes and recorded events. A manager call returns its immediate result, and what follows from it
// arrives later as an event line, so each step waits for its event before the next one relies on
// it. Both sides must report LoggedIn before a call is placed, because the proxy finds the callee
// by its registration. Each call has two ids, one from alice's CallCreated and one from bob's
// CallIncoming, and each id is used only with its own manager.
TEST(CallManagerSip, RegistersAndCallsThroughTheProxy) {
  sip_test::Kamailio kamailio(true, true);
  ASSERT_TRUE(kamailio.Ready()) << kamailio.Log();
  TempFolder logs;
  SipSide alice("alice", logs.path(), kamailio.Port()), bob("bob", logs.path(), kamailio.Port());
  ASSERT_TRUE(alice.manager && bob.manager);
  ASSERT_TRUE(alice.events.Wait("LoggedIn")) << alice.events.All() << kamailio.Log();
  ASSERT_TRUE(bob.events.Wait("LoggedIn")) << bob.events.All() << kamailio.Log();
  char name[128] = {};
  ASSERT_EQ(0, alice.manager->GetLoginName(name, sizeof name));
  EXPECT_STREQ("alice@127.0.0.1", name);

  // SIP carries no custom data and no presence.
  EXPECT_EQ(1, alice.manager->SendData("bob@127.0.0.1", "n", "x", 1));
  // The 0 here says only that the request was taken; the refusal comes in the event's trailing 1,
  // and the status read back is still "online".
  ASSERT_EQ(0, alice.manager->SetSelfStatus("busy:away"));
  ASSERT_TRUE(alice.events.Wait("SelfStatus busy:away 1")) << alice.events.All();
  char status[64] = {};
  ASSERT_EQ(0, alice.manager->GetSelfStatus(status, sizeof status));
  EXPECT_STREQ("online", status);

  ASSERT_EQ(0, alice.manager->Call("bob@127.0.0.1", false));
  unsigned out = alice.IdOf("CallCreated");
  unsigned in = bob.IdOf("CallIncoming");
  // An id of 0 means that no such event was found, so it must not reach the calls below.
  ASSERT_NE(0u, out) << alice.events.All();
  ASSERT_NE(0u, in) << bob.events.All() << kamailio.Log();
  Tandemo::tCallInfo info;
  ASSERT_EQ(1, bob.manager->GetCallInfoById(in, info));
  EXPECT_STREQ("alice@127.0.0.1", info.peerId);
  ASSERT_EQ(0, bob.manager->Accept(in, false, false));
  ASSERT_TRUE(alice.events.Wait("CallConnected " + std::to_string(out))) << alice.events.All();
  ASSERT_TRUE(bob.events.Wait("CallConnected " + std::to_string(in))) << bob.events.All();
  // Read only after bob's own CallConnected, since Accept returning 0 does not yet mean the call
  // is up.
  EXPECT_EQ(3u, bob.manager->GetCallStatus(in));
  ASSERT_EQ(0, bob.manager->Close(in));
  ASSERT_TRUE(alice.events.Wait("CallEnded " + std::to_string(out))) << alice.events.All();
  ASSERT_TRUE(bob.events.Wait("CallEnded " + std::to_string(in))) << bob.events.All();

  ASSERT_EQ(0, alice.manager->Logout("", Tandemo::elr_NORMAL));
  ASSERT_TRUE(alice.events.Wait("LoggedOut 0")) << alice.events.All();
}

TEST(CallManagerSip, ACallTheProxyRefusesIsAFailureNotACancel) {
    // kamailio answers 404 for a user with no registration: the application
    // sees a failure (6) with that status, not the cancel (0) of a call the
    // user ended; a callee's refusal is a 603 and reads as busy (2).
    sip_test::Kamailio kamailio(true, true);
    ASSERT_TRUE(kamailio.Ready()) << kamailio.Log();
    TempFolder logs;
    SipSide alice("alice", logs.path(), kamailio.Port()), bob("bob", logs.path(), kamailio.Port());
    ASSERT_TRUE(alice.manager && bob.manager);
    ASSERT_TRUE(alice.events.Wait("LoggedIn")) << alice.events.All() << kamailio.Log();
    // The second call below needs bob registered; without that it would end in 404 like the first.
    ASSERT_TRUE(bob.events.Wait("LoggedIn")) << bob.events.All() << kamailio.Log();
    ASSERT_EQ(0, alice.manager->Call("nobody@127.0.0.1", false));
    unsigned out = alice.IdOf("CallCreated");
    ASSERT_NE(0u, out) << alice.events.All();
    ASSERT_TRUE(alice.events.Wait("CallFailed " + std::to_string(out) + " 6 status 404"))
        << alice.events.All() << kamailio.Log();
    ASSERT_EQ(0, alice.manager->Call("bob@127.0.0.1", false));
    // The first call's CallCreated is still in the list, so the second call is known to be there
    // once the count is 2.
    ASSERT_TRUE(WaitUntil([&] { return alice.events.Count("CallCreated .*") == 2; })) << alice.events.All();
    // "CallCreated " is 12 characters long, so "CallCreated 7" gives 7; index 1 skips the failed
    // first call.
    unsigned refused = unsigned(std::stoul(alice.events.Matching("CallCreated .*")[1].substr(12)));
    unsigned in = bob.IdOf("CallIncoming");
    ASSERT_NE(0u, in) << bob.events.All() << kamailio.Log();
    // Closing a call that was never accepted is what makes bob's side refuse it.
    ASSERT_EQ(0, bob.manager->Close(in));
    ASSERT_TRUE(alice.events.Wait("CallFailed " + std::to_string(refused) + " 2 status 603")) << alice.events.All();
    ASSERT_EQ(0, alice.manager->Logout("", Tandemo::elr_NORMAL));
    ASSERT_TRUE(alice.events.Wait("LoggedOut 0")) << alice.events.All();
}
