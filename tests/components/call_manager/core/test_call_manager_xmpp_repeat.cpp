// Sign-in and sign-out through prosody a hundred times in a row: every
// round reports both, and no thread is left afterwards.

#include "tests/components/call_manager/xmpp_side.h"
#include "tests/engine/signalling/xmpp/prosody_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/thread_names.h"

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
  // writer, a sanitizer's own) are counted in the baseline. GStreamer's
  // device monitor starts with the first camera-list change, whenever that
  // comes, and keeps its threads: they are not counted.
  auto threads = [] { return ThreadCount() - ThreadsNamed("GH:monitor"); };
  rounds(1);
  int before = threads();
  const std::vector<std::string> baseline = ThreadNamesOfThisProcess();
  rounds(100);
  auto names = [](const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& n : v) s += " " + n;
    return s;
  };
  EXPECT_TRUE(WaitUntil([&] { return threads() <= before; }, 10000))
      << threads() << " vs " << before << ":" << names(ThreadNamesOfThisProcess()) << " vs"
      << names(baseline) << "\nthe threads' stacks:\n" << ThreadStacksOfThisProcess();
}
