#include "engine/signalling/xmpp/tasks/ping_task.h"

#include <gtest/gtest.h>

#include "engine/signalling/xmpp/tasks/disco_info_task.h"
#include "engine/signalling/xmpp/tasks/version_task.h"
#include "tests/engine/signalling/xmpp/xmpp_harness.h"

using namespace xmpp;
using xmpp_test::LastId;
using xmpp_test::XmppHarness;

namespace {
struct Counter : sigs::has_slots {
  void Fire() { ++n; }
  int n = 0;
};
}  // namespace

// The ping task reads the wall clock; these tests use short periods.
TEST(PingTask, AnsweredPingsContinueAnUnansweredOneTimesOut) {
  XmppHarness h;
  h.LoginPlain();
  Counter timeouts;
  auto* ping = new PingTask(h.client(), h.thread(), 40, 40);
  ping->SignalPingTimeout.connect(&timeouts, &Counter::Fire);
  ping->Start();
  h.Run();
  std::string first = h.socket()->Take();
  EXPECT_NE(std::string::npos, first.find("<ping xmlns=\"urn:xmpp:ping\"/>"));
  EXPECT_EQ(std::string::npos, first.find(" to="));
  std::string id1 = LastId(first);
  h.Feed("<iq type='error' id='" + id1 + "'/>");  // an error answer counts
  usleep(50 * 1000);
  h.tm().Advance(40);
  h.tm().Advance(0);
  std::string second = h.socket()->Take();
  std::string id2 = LastId(second);
  ASSERT_FALSE(id2.empty());
  EXPECT_NE(id1, id2);
  EXPECT_EQ(0, timeouts.n);
  h.Feed("<iq type='result' id='" + id1 + "'/>");  // late answer to the old ping: not ours
  usleep(50 * 1000);
  h.tm().Advance(40);
  EXPECT_EQ(1, timeouts.n);
  EXPECT_EQ("", h.socket()->Take());  // and no further ping
}

namespace {
// A ping task on a clock the test sets.
struct ClockedPing : PingTask {
  using PingTask::PingTask;
  uint32_t Now() const override { return now; }
  uint32_t now = 0;
};
}  // namespace

// The 32-bit millisecond clock spends half its cycle above 2^31 and wraps:
// the first ping still leaves at once, and the time-out still fires across the wrap.
TEST(PingTask, FirstPingLeavesAtOnceWhereverTheClockStands) {
  for (uint32_t start : {0u, 0x7FFFFFF0u, 0x80000000u, 0xF0000000u, 0xFFFFFFF0u}) {
    XmppHarness h;
    h.LoginPlain();
    Counter timeouts;
    auto* ping = new ClockedPing(h.client(), h.thread(), 40, 40);
    ping->now = start;
    ping->SignalPingTimeout.connect(&timeouts, &Counter::Fire);
    ping->Start();
    h.Run();
    EXPECT_NE(std::string::npos, h.socket()->Take().find("urn:xmpp:ping")) << std::hex << start;
    ping->now = start + 40;  // unanswered at the deadline
    h.tm().Advance(40);
    EXPECT_EQ(1, timeouts.n) << std::hex << start;
    EXPECT_EQ("", h.socket()->Take()) << std::hex << start;
  }
}

TEST(VersionAndDisco, AnswersGoToTheRequesterWithItsId) {
  XmppHarness h;
  h.LoginPlain();
  (new VersionTask(h.client(), tVersionInfo{"Parlavo Desk", "7.0.0", "Linux"}))->Start();
  (new DiscoInfoOutTask(h.client()))->Start();
  h.Run();
  h.Feed("<iq type='get' id='v1' from='b@example.com/r'><query xmlns='jabber:iq:version'/></iq>");
  EXPECT_EQ("<iq type=\"result\" to=\"b@example.com/r\" id=\"v1\" from=\"alice@example.com/norvan\">"
            "<query xmlns=\"jabber:iq:version\"><name>Parlavo Desk</name><version>7.0.0</version><os>Linux</os>"
            "</query></iq>",
            h.socket()->Take());
  h.Feed("<iq type='get' id='d1' from='b@example.com/r'><query xmlns='http://jabber.org/protocol/disco#info' node='x#y'/></iq>");
  EXPECT_EQ("<iq type=\"result\" to=\"b@example.com/r\" id=\"d1\" from=\"alice@example.com/norvan\">"
            "<query xmlns=\"http://jabber.org/protocol/disco#info\"><feature var=\"jabber:iq:version\"/></query></iq>",
            h.socket()->Take());
  h.Feed("<iq type='get' id='v2'><query xmlns='jabber:iq:version'/></iq>");  // no from: no answer
  EXPECT_EQ("", h.socket()->Take());
}

// Pings from others get a result naming the request; anything else that
// only looks like one is left to the engine's refusal.
TEST(PingAnswerTask, PingsGetAResult) {
  const struct {
    const char* request;
    const char* answer;
  } cases[] = {
      {"<iq type='get' id='p1' from='b@example.com/r'><ping xmlns='urn:xmpp:ping'/></iq>",
       "<iq type=\"result\" to=\"b@example.com/r\" id=\"p1\"/>"},
      {"<iq type='get' id='p2'><ping xmlns='urn:xmpp:ping'/></iq>", "<iq type=\"result\" id=\"p2\"/>"},
      {"<iq type='set' id='p3' from='b@example.com/r'><ping xmlns='urn:xmpp:ping'/></iq>", "type=\"error\""},
      {"<iq type='get' id='p4' from='b@example.com/r'><ping xmlns='urn:xmpp:other'/></iq>", "type=\"error\""},
  };
  for (const auto& c : cases) {
    XmppHarness h;
    h.LoginPlain();
    (new PingAnswerTask(h.client()))->Start();
    h.Run();
    h.socket()->Take();
    h.Feed(c.request);
    h.Run();
    const std::string out = h.socket()->Take();
    EXPECT_NE(std::string::npos, out.find(c.answer)) << c.request << "\n" << out;
    if (std::string(c.answer).find("result") != std::string::npos) EXPECT_EQ(c.answer, out) << c.request;
  }
}
