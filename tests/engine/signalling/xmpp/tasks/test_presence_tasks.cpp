/*
 * Checks presence in both directions. On the way out, TranslateStatus turns a Status into an
 * element that is inspected directly, and PresenceOutTask objects are started on a logged-in
 * harness so that the text reaching its socket can be compared. On the way in, stanzas are fed to
 * a PresencePushTask whose four signals end in a recorder. The small text helpers for capability
 * lists, cutting and history times are tested by themselves.
 */
#include "engine/signalling/xmpp/tasks/presence_tasks.h"

#include <gtest/gtest.h>

#include <ctime>

#include "engine/signalling/xmpp/xml/xmpp_constants.h"
#include "tests/engine/signalling/xmpp/xmpp_harness.h"

using namespace xmpp;
using xmpp_test::XmppHarness;

// One Status is changed step by step and never reset, so each block builds on the flags set by
// those before it.
TEST(PresenceOut, TranslateStatus) {
  Status s;
  // A Status left at its defaults is unavailable and yields the type alone, without show, status
  // or priority.
  EXPECT_EQ("<cli:presence type=\"unavailable\" xmlns:cli=\"jabber:client\"/>",
            std::unique_ptr<XmlElement>(PresenceOutTask::TranslateStatus(s, 0))->Str());
  s.available = true;
  // A null text means the show element must be missing, as for 1 and 5. Both 0 and 3 give "away".
  struct Case {
    int show;
    const char* text;
  } shows[] = {{0, "away"}, {1, nullptr}, {2, "xa"}, {3, "away"}, {4, "dnd"}, {5, nullptr}, {6, "chat"}};
  for (const auto& c : shows) {
    s.show = c.show;
    std::unique_ptr<XmlElement> p(PresenceOutTask::TranslateStatus(s, 0));
    if (c.text)
      EXPECT_EQ(c.text, p->TextNamed(QN_SHOW)) << c.show;
    else
      EXPECT_FALSE(p->FirstNamed(QN_SHOW)) << c.show;
    // Status and priority are written even though the test has set neither.
    EXPECT_TRUE(p->FirstNamed(QN_STATUS));
    EXPECT_EQ("0", p->TextNamed(QN_PRIORITY));
    // The stamp is not one the test supplied, so only its length is checked: 8 digits of date, a
    // "T" and 8 characters of time make 17, as in 20240131T09:05:00.
    EXPECT_EQ(17u, p->FirstNamed(kQnDelayX)->Attr(kQnStamp).size());
  }
  s.know_capabilities = s.own_caps_node = true;
  // When both are offered, share comes before voice in the list. With neither, the capabilities
  // element is still there and its ext reads as empty.
  struct Ext {
    bool share, voice;
    const char* ext;
  } exts[] = {{true, true, "share-v1 voice-v1"}, {false, true, "voice-v1"}, {true, false, "share-v1"}, {false, false, ""}};
  for (const auto& e : exts) {
    s.share = e.share;
    s.voice = e.voice;
    std::unique_ptr<XmlElement> p(PresenceOutTask::TranslateStatus(s, 0));
    const XmlElement* c = p->FirstNamed(QN_CAPS_C);
    ASSERT_TRUE(c);
    EXPECT_EQ(kCapsNode, c->Attr(QN_NODE));
    EXPECT_EQ(e.ext, c->Attr(QN_EXT));
  }
  // Both 1 and 25 ask for ten stanzas: a positive history acts as a switch here, not as a count.
  for (int history : {1, 25}) {
    std::unique_ptr<XmlElement> p(PresenceOutTask::TranslateStatus(s, history));
    const XmlElement* x = p->FirstNamed(QName(ns_muc(), "x"));
    ASSERT_TRUE(x);
    EXPECT_EQ("10", x->FirstElement()->Attr(QName("", "maxstanzas")));
  }
  // Zero adds no room element at this level; SendDirected, tested below, does add one.
  EXPECT_FALSE(std::unique_ptr<XmlElement>(PresenceOutTask::TranslateStatus(s, 0))->FirstNamed(QName(ns_muc(), "x")));
  // A negative history asks for what was written since that many seconds
  // ago, with a bound well above the last ten.
  for (int back : {1, 90, 86400 * 3}) {
    // TranslateStatus reads the clock itself, so a second may pass during the call. Reading it on
    // both sides gives the two acceptable answers: with back at 90 and readings of 1000 and 1001,
    // since must stand for 910 or 911.
    const std::time_t before = std::time(nullptr);
    std::unique_ptr<XmlElement> p(PresenceOutTask::TranslateStatus(s, -back));
    const std::time_t after = std::time(nullptr);
    const XmlElement* x = p->FirstNamed(QName(ns_muc(), "x"));
    ASSERT_TRUE(x) << back;
    const XmlElement* h = x->FirstNamed(QName(ns_muc(), "history"));
    ASSERT_TRUE(h) << back;
    EXPECT_EQ(std::to_string(kSinceMaxStanzas), h->Attr(QName("", "maxstanzas")));
    const std::string since = h->Attr(QName("", "since"));
    EXPECT_TRUE(since == HistorySince(before - back) || since == HistorySince(after - back))
        << since;
  }
  // Calendar edges in UTC: the epoch, the last second of a year, and a leap day in a century year.
  // 951782400 is 11016 whole days, 59 past the start of 2000, hence 29 February.
  struct Stamp {
    std::time_t t;
    const char* text;
  } stamps[] = {{0, "1970-01-01T00:00:00Z"},
                {1798761599, "2026-12-31T23:59:59Z"},
                {951782400, "2000-02-29T00:00:00Z"}};
  for (const Stamp& st : stamps) EXPECT_EQ(st.text, HistorySince(st.t));
  // A name without data is not written; both elements appear once data is set too.
  s.name = "n";
  std::unique_ptr<XmlElement> only_name(PresenceOutTask::TranslateStatus(s, 0));
  EXPECT_FALSE(only_name->FirstNamed(QN_TANDEMO_INFO_NAME));
  s.data = "d";
  std::unique_ptr<XmlElement> both(PresenceOutTask::TranslateStatus(s, 0));
  EXPECT_EQ("n", both->TextNamed(QN_TANDEMO_INFO_NAME));
  EXPECT_EQ("d", both->TextNamed(QN_TANDEMO_INFO_DATA));
}

TEST(PresenceOut, TypedPresencesAreSentOnce) {
  XmppHarness h;
  h.LoginPlain();
  auto* t = new PresenceOutTask(h.client());
  // The stanza is prepared before Start, and the exact comparison below shows that running the
  // task writes it a single time.
  EXPECT_EQ(XMPP_RETURN_OK, t->SendProbe(Jid("b@example.com")));
  t->Start();
  h.Run();
  EXPECT_EQ("<presence to=\"b@example.com\" type=\"probe\"/>", h.socket()->Take());
  auto* s = new PresenceOutTask(h.client());
  s->SubscribePresence(Jid("c@example.com"));
  s->AuthorizeContact(Jid("b@example.com"), false);  // replaces the earlier stanza
  s->Start();
  h.Run();
  EXPECT_EQ("<presence to=\"b@example.com\" type=\"unsubscribed\"/>", h.socket()->Take());
  auto* d = new PresenceOutTask(h.client());
  Status online;
  online.available = true;
  online.show = Status::SHOW_ONLINE;
  d->SendDirected(Jid("room@muc.example.com/nick"), online, 1);
  // The stanza is read before Start because a task that has finished is deleted by its runner.
  EXPECT_EQ("room@muc.example.com/nick", d->stanza()->Attr(QN_TO));
  EXPECT_EQ(QN_TO, d->stanza()->FirstAttr()->Name());  // "to" after the others: it is the only one
  // Every room join carries the MUC element; only a history request fills it.
  for (int history : {0, 3}) {
    // This task lives on the stack and must not be started, since the runner would delete it; only
    // its prepared stanza is looked at.
    PresenceOutTask join(h.client());
    join.SendDirected(Jid("room@muc.example.com/nick"), online, history);
    const XmlElement* x = join.stanza()->FirstNamed(QName(true, ns_muc(), "x"));
    ASSERT_NE(nullptr, x) << history;
    EXPECT_EQ(history > 0, x->FirstElement() != nullptr) << history;
  }
  d->Start();
  h.Run();
  h.pump()->DoDisconnect();
  auto* late = new PresenceOutTask(h.client());  // the stream is closed: the send fails
  late->SendProbe(Jid("b@example.com"));
  late->Start();
  h.Run();
  EXPECT_EQ(std::string::npos, h.wire().written.find("probe\"/></stream"));
}

TEST(PresenceOut, ExtListTokensAndUtf8Cut) {
  // Space and tab both separate tokens, and a token must match whole. An empty token is never
  // found.
  EXPECT_TRUE(ListContainsToken("share-v1 voice-v1", "voice-v1"));
  EXPECT_TRUE(ListContainsToken("voice-v1\tshare-v1", "voice-v1"));
  EXPECT_FALSE(ListContainsToken("xvoice-v1 voice-v1", "voice-v1"));  // only the first occurrence counts
  EXPECT_FALSE(ListContainsToken("voice-v1x", "voice-v1"));
  EXPECT_FALSE(ListContainsToken("a", ""));
  EXPECT_FALSE(ListContainsToken("v", "voice-v1"));
  std::string exact(300, 'a');
  EXPECT_EQ(exact, CutUtf8(exact, 300));
  // A plain cut at 300 would keep the first byte of the two-byte character, so the cut steps back
  // to 299.
  std::string split = std::string(299, 'a') + "\xC3\xA9";  // 301 bytes, the last character cut in two
  EXPECT_EQ(std::string(299, 'a'), CutUtf8(split, 300));
}

namespace {

// Statuses are kept whole for field checks, while the three subscription signals share one list so
// that their order is checked too.
struct PushRecorder : sigs::has_slots {
  // The method's name hides the type inside this struct, so the type has to be written with its
  // namespace.
  void Status(const xmpp::Status& s) { statuses.push_back(s); }
  void Request(const Jid& j) { events.push_back("request " + j.Str()); }
  void Accept(const Jid& j) { events.push_back("accept " + j.Str()); }
  void Reject(const Jid& j) { events.push_back("reject " + j.Str()); }
  std::vector<xmpp::Status> statuses;
  std::vector<std::string> events;
};

}  // namespace

TEST(PresencePush, IncomingPresenceTable) {
  XmppHarness h;
  h.LoginPlain();
  PushRecorder r;
  auto* push = new PresencePushTask(h.client());
  push->SignalStatusUpdate.connect(&r, &PushRecorder::Status);
  push->SignalSubscribeRequest.connect(&r, &PushRecorder::Request);
  push->SignalSubscribeAccept.connect(&r, &PushRecorder::Accept);
  push->SignalSubscribeReject.connect(&r, &PushRecorder::Reject);
  push->Start();
  h.Run();
  // None of these three may raise a signal: one has no sender, one is an available presence
  // carrying a vCard update, and one is an error other than 403.
  h.Feed("<presence/>");  // no from
  h.Feed("<presence from='b@example.com/r'><x xmlns='vcard-temp:x:update'/></presence>");
  h.Feed("<presence from='b@example.com/r' type='error'><error code='404'/></presence>");
  EXPECT_TRUE(r.statuses.empty());
  EXPECT_TRUE(r.events.empty());
  // Error 403 counts as a rejection, and the sender's address is passed on with its resource.
  h.Feed("<presence from='b@example.com/r' type='error'><error code='403'/></presence>");
  h.Feed("<presence from='b@example.com' type='subscribe'/>");
  h.Feed("<presence from='b@example.com' type='subscribed'/>");
  h.Feed("<presence from='b@example.com' type='unsubscribed'/>");
  EXPECT_EQ((std::vector<std::string>{"reject b@example.com/r", "request b@example.com", "accept b@example.com",
                                      "reject b@example.com"}),
            r.events);
  // The vCard update that silenced the available presence above does not silence an unavailable
  // one, so a contact's going offline still gets through.
  h.Feed("<presence from='b@example.com/r' type='unavailable'><x xmlns='vcard-temp:x:update'/></presence>");
  ASSERT_EQ(1u, r.statuses.size());
  EXPECT_FALSE(r.statuses[0].available);
  // A stanza with every field filled. Its status text is 301 bytes, and it carries two delay
  // stamps that disagree.
  h.Feed(std::string("<presence from='b@example.com/r'><show>dnd</show><status>") + std::string(299, 's') +
         "\xC3\xA9</status><priority>-5</priority>"
         "<c xmlns='http://jabber.org/protocol/caps' node='" + kCapsNode + "' ver='9' ext='share-v1 voice-v1'/>"
         "<x xmlns='jabber:x:delay' stamp='20240131T09:05:00'/><delay xmlns='urn:xmpp:delay' stamp='other'/>"
         "<name xmlns='jabber:iq:tandemo-client-customdata'>N</name>"
         "<data xmlns='jabber:iq:tandemo-client-customdata'>D</data></presence>");
  ASSERT_EQ(2u, r.statuses.size());
  const Status& s = r.statuses[1];
  EXPECT_TRUE(s.available);
  EXPECT_EQ(Status::SHOW_DND, s.show);
  // The two-byte character straddles the 300-byte bound, so it goes entirely and 299 bytes stay.
  EXPECT_EQ(299u, s.status.size());
  EXPECT_EQ(-5, s.priority);
  EXPECT_TRUE(s.know_capabilities && s.own_caps_node && s.voice && s.share);
  EXPECT_EQ("9", s.caps_version);
  // With both delay forms present, the jabber:x:delay stamp wins; the next stanza shows the
  // urn:xmpp:delay one used when it stands alone.
  EXPECT_EQ("20240131T09:05:00", s.time_stamp);
  EXPECT_EQ("N", s.name);
  EXPECT_EQ("D", s.data);
  // Values that are not understood fall back instead of dropping the stanza: "Away" with a capital
  // reads as online, and the priority "x1" as 0.
  h.Feed("<presence from='c@example.com/r'><show>Away</show><priority>x1</priority>"
         "<c xmlns='http://jabber.org/protocol/caps' node='http://other/caps' ext='voice-v1'/>"
         "<delay xmlns='urn:xmpp:delay' stamp='urn-stamp'/></presence>");
  ASSERT_EQ(3u, r.statuses.size());
  EXPECT_EQ(Status::SHOW_ONLINE, r.statuses[2].show);  // compared exactly
  EXPECT_EQ(0, r.statuses[2].priority);
  EXPECT_TRUE(r.statuses[2].know_capabilities);
  // Under another client's node the capabilities count as known, but the ext list is not applied:
  // voice stays false although voice-v1 is listed.
  EXPECT_FALSE(r.statuses[2].own_caps_node || r.statuses[2].voice);
  EXPECT_EQ("urn-stamp", r.statuses[2].time_stamp);
}
