// Sign-in and sign-out through prosody a hundred times in a row: every
// round reports both, and no thread is left afterwards.

#include "tests/components/call_manager/xmpp_side.h"
#include "tests/engine/signalling/xmpp/prosody_fixture.h"
#include "tests/support/temp_folder.h"

using namespace cm_test;

TEST(CallManagerXmppRepeat, SignInAndOutAHundredTimesLeavesNoThread) {
  xmpp_test::ProsodyServer server;
  ASSERT_TRUE(server.Start({{"carol", "pw"}}));
  TempFolder logs;
  auto rounds = [&](int count) {
    Side carol("carol", logs.path(), server.ca_file());
    ASSERT_TRUE(carol.manager);
    for (int i = 0; i < count; ++i) {
      carol.events.Clear();
      ASSERT_TRUE(carol.SignIn(server.port())) << "round " << i;
      ASSERT_EQ(0, carol.manager->Logout("", Tandemo::elr_NORMAL));
      ASSERT_TRUE(carol.events.Wait("LoggedOut 0")) << "round " << i << "\n" << carol.events.All();
      EXPECT_FALSE(carol.manager->IsLoggedIn());
    }
  };
  // One round first: threads the process keeps once started (the log
  // writer, a sanitizer's own) are counted in the baseline.
  rounds(1);
  int before = ThreadCount();
  rounds(100);
  EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= before; }, 10000)) << ThreadCount() << " vs " << before;
}
