/*
 * Tests the custom data exchange and roster changes, both carried by IQ stanzas through a
 * logged-in harness client. For custom data, one task answers incoming requests and signals their
 * content, and another sends an item and waits for its peer's confirmation. For the roster, a
 * contact task sends its change and then waits for a roster push. Much of the checking concerns
 * the sender address, which decides whether a stanza is taken.
 */
#include "engine/signalling/xmpp/tasks/custom_data_tasks.h"

#include <gtest/gtest.h>

#include "engine/signalling/xmpp/xml/xmpp_constants.h"
#include "tests/engine/signalling/xmpp/xmpp_harness.h"

using namespace xmpp;
using xmpp_test::LastId;
using xmpp_test::XmppHarness;

namespace {
// Joins the fields with bars so that an empty or swapped field is visible in the comparison.
struct Recorder : sigs::has_slots {
  void Data(const CustomDataSend& item) { events.push_back("data " + item.jid.Str() + "|" + item.name + "|" + item.data); }
  void Accepted(const Jid& j) { events.push_back("accepted " + j.Str()); }
  std::vector<std::string> events;
};
}  // namespace

TEST(CustomData, IncomingItemsAreSignalledAndAnswered) {
  XmppHarness h;
  h.LoginPlain();
  Recorder r;
  auto* in = new CustomDataInTask(h.client());
  in->SignalCustomData.connect(&r, &Recorder::Data);
  in->Start();
  h.Run();
  h.Feed("<iq type='set' id='c1' from='b@example.com/norvan'><query xmlns='jabber:iq:tandemo-client-customdata'>"
         "<name>N</name><data>D</data></query></iq>");
  EXPECT_EQ((std::vector<std::string>{"data b@example.com/norvan|N|D"}), r.events);
  // The reply returns the request's id and swaps the addresses. It repeats the name but not the
  // data, which is enough for the sender to know which item was accepted.
  EXPECT_EQ("<iq type=\"result\" to=\"b@example.com/norvan\" id=\"c1\" from=\"alice@example.com/norvan\">"
            "<query xmlns=\"jabber:iq:tandemo-client-customdata\">"
            "<name xmlns=\"jabber:iq:tandemo-client-customdata\">N</name></query></iq>",
            h.socket()->Take());
  // Without a sender: neither signalled nor answered.
  h.Feed("<iq type='set' id='c2'><query xmlns='jabber:iq:tandemo-client-customdata'><name>N</name><data>D</data></query></iq>");
  EXPECT_EQ(1u, r.events.size());
  EXPECT_EQ("", h.socket()->Take());
  // Without data: answered with an empty name, not signalled.
  h.Feed("<iq type='set' id='c3' from='b@example.com/norvan'><query xmlns='jabber:iq:tandemo-client-customdata'><name>N</name></query></iq>");
  EXPECT_EQ(1u, r.events.size());
  // The name N is not echoed here, so the sender can tell this reply from an acceptance.
  EXPECT_NE(std::string::npos, h.socket()->Take().find("<name xmlns=\"jabber:iq:tandemo-client-customdata\"/>"));
}

TEST(CustomData, OnlyAResultFromThePeerAskedCompletesTheExchange) {
  XmppHarness h;
  h.LoginPlain();
  Recorder r;
  auto* out = new CustomDataOutTask(h.client());
  out->SignalCustomDataAccepted.connect(&r, &Recorder::Accepted);
  // The item must be set before Start, since the request is built from it when the task runs.
  out->SendData(CustomDataSend{Jid("b@example.com/norvan"), "n", "d"});
  out->Start();
  h.Run();
  std::string sent = h.socket()->Take();
  EXPECT_NE(std::string::npos, sent.find("<iq type=\"set\" to=\"b@example.com/norvan\""));
  EXPECT_NE(std::string::npos, sent.find("<name xmlns=\"jabber:iq:tandemo-client-customdata\">n</name>"
                                         "<data xmlns=\"jabber:iq:tandemo-client-customdata\">d</data>"));
  // The id is made up by the task, so it is read from the sent stanza to build replies that differ
  // from the right one only in type or sender.
  std::string id = LastId(sent);
  const std::string query = "<query xmlns='jabber:iq:tandemo-client-customdata'><name>n</name></query>";
  h.Feed("<iq type='result' id='" + id + "' from='mallory@example.com/x'>" + query + "</iq>");  // forged sender
  h.Feed("<iq type='error' id='" + id + "' from='b@example.com/norvan'>" + query + "</iq>");
  EXPECT_TRUE(r.events.empty());
  // Neither earlier reply used up the exchange, so the genuine result must still complete it.
  h.Feed("<iq type='result' id='" + id + "' from='b@example.com/norvan'>" + query + "</iq>");
  EXPECT_EQ((std::vector<std::string>{"accepted b@example.com/norvan"}), r.events);
}

TEST(ContactTask, RosterStanzasAndPushesFromTheOwnAccountOnly) {
  XmppHarness h;
  h.LoginPlain();
  struct Case {
    std::function<void(ContactTask*)> prepare;
    const char* item;
  } cases[] = {
      {[](ContactTask* t) { t->AddContact(Jid("c@example.com")); }, "<item jid=\"c@example.com\"/>"},
      {[](ContactTask* t) { t->RemoveContact(Jid("c@example.com")); }, "<item jid=\"c@example.com\" subscription=\"remove\"/>"},
      {[](ContactTask* t) { t->SetContactInfo(Jid("c@example.com"), "Cee", "Work"); },
       "<item jid=\"c@example.com\" name=\"Cee\"><group>Work</group></item>"},
  };
  for (const auto& c : cases) {
    auto* t = new ContactTask(h.client());
    c.prepare(t);
    t->Start();
    h.Run();
    std::string sent = h.socket()->Take();
    EXPECT_NE(std::string::npos, sent.find(std::string("<query xmlns=\"jabber:iq:roster\">") + c.item)) << sent;
  }
  auto* t = new ContactTask(h.client());
  t->AddContact(Jid("d@example.com"));
  t->Start();
  h.Run();
  // Discards the request so that the next Take returns only the reply to the forged push.
  h.socket()->Take();
  const std::string push = "<query xmlns='jabber:iq:roster'><item jid='zzz@example.com'/></query>";
  // Pushes from anyone but the own account are not taken (and get an error reply).
  h.Feed("<iq type='set' id='p1' from='mallory@example.com/x'>" + push + "</iq>");
  EXPECT_NE(std::string::npos, h.socket()->Take().find("feature-not-implemented"));
  // Four tasks wait; each genuine push (no sender, the bare JID, the
  // user's server) completes one, whatever item it concerns.
  for (const char* from : {"", " from='alice@example.com'", " from='example.com'", ""}) {
    h.Feed(std::string("<iq type='set' id='p2'") + from + ">" + push + "</iq>");
    // Silence means a waiting task took the push. An unclaimed one would have drawn an error
    // reply, as p1 did.
    EXPECT_EQ("", h.socket()->Take()) << from;
  }
  // None is left to take the next one.
  h.Feed("<iq type='set' id='p3'>" + push + "</iq>");
  // The reply naming p3 shows that each push above completed exactly one task: had one task taken
  // several, another would still be waiting here.
  EXPECT_NE(std::string::npos, h.socket()->Take().find("p3"));
}
