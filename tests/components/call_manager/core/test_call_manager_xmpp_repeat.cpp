// Sign-in and sign-out through prosody a hundred times in a row: every
// round reports both, and no thread is left afterwards.

#include <algorithm>
#include <chrono>
#include <thread>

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
  // writer, the virtual sound devices' pump, a sanitizer's own) are counted
  // in the baseline, read once their number has settled. GStreamer's device
  // monitor starts with the first camera-list change, whenever that comes,
  // and keeps its threads: they are not counted. Count and names come from
  // one reading of /proc.
  auto counted = [](const std::vector<std::string>& names) {
    return int(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n != "GH:monitor"; }));
  };
  auto threads = [&] { return counted(ThreadNamesOfThisProcess()); };
  rounds(1);
  std::vector<std::string> baseline = ThreadNamesOfThisProcess();
  WaitUntil(
      [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::vector<std::string> now = ThreadNamesOfThisProcess();
        const bool settled = counted(now) == counted(baseline);
        baseline = std::move(now);
        return settled;
      },
      5000);
  const int before = counted(baseline);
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
