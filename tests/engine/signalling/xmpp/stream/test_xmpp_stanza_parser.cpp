/*
 * Checks how parsed XML reaches its handler and how XMPP tasks build and match IQ stanzas. The
 * parser announces the stream start during Parse, while stanzas and the stream end are posted to
 * an xbase::Thread and arrive when the fake task manager runs. Tests therefore call Parse, then
 * RunUntilIdle, then look at the handler. The task test needs a logged-in client from the harness,
 * since matching depends on the user's own address.
 */
#include "engine/base/fake_task_manager.h"
#include "engine/signalling/xmpp/stream/xmpp_stanza_parser.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/signalling/xmpp/xml/xmpp_constants.h"
#include "engine/signalling/xmpp/stream/xmpp_task.h"
#include "tests/engine/signalling/xmpp/xmpp_harness.h"

using namespace xmpp;

namespace {
// Flattens the callbacks into one list of strings, so the order between different kinds of event
// can be compared in one step.
struct Events : XmppStanzaParseHandler {
  void StartStream(const XmlElement* e) override { log.push_back("start " + e->ElementName().LocalPart()); }
  void Stanza(const XmlElement* e) override { log.push_back("stanza " + e->Attr(QN_ID)); }
  void EndStream() override { log.push_back("end"); }
  void XmlError() override { log.push_back("error"); }
  std::vector<std::string> log;
};

// Exposes the IQ match of a task under a logged-in client.
class Matcher : public XmppTask {
 public:
  explicit Matcher(xbase::Task* parent) : XmppTask(parent, XmppEngine::HL_NONE) {}
  using XmppTask::MatchResponseIq;

 protected:
  // Leaves the started task waiting instead of finishing, so it is still there when the stream is
  // disconnected.
  int ProcessStart() override { return STATE_BLOCKED; }
};
}  // namespace

TEST(XmppStanzaParser, StanzasArriveThroughTheThreadInOrder) {
  Norvan::FakeTaskManager tm;
  xbase::Thread thread(&tm, nullptr);
  Events events;
  XmppStanzaParser parser(&events, &thread);
  const std::string text =
      "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>"
      "<iq id='1'/> \r\n <iq id='2'>text</iq></stream:stream>";
  ASSERT_TRUE(parser.Parse(text.data(), text.size(), false));
  EXPECT_EQ((std::vector<std::string>{"start stream"}), events.log);  // stanzas not yet
  tm.RunUntilIdle();
  // The end comes after the stanzas before it: a stream error sent just
  // before the server closes the stream is still read.
  EXPECT_EQ((std::vector<std::string>{"start stream", "stanza 1", "stanza 2", "end"}), events.log);

  Events bad;
  XmppStanzaParser undeclared(&bad, &thread);
  const char root[] = "<s:stream xmlns='jabber:client'>";
  // The prefix s is never bound to a namespace, so the root is refused and reported as an error
  // without a start event.
  EXPECT_FALSE(undeclared.Parse(root, sizeof root - 1, false));
  EXPECT_EQ((std::vector<std::string>{"error"}), bad.log);
  // After the error the same parser object must accept a fresh document. Without Reset it would
  // still be in the middle of the failed one.
  undeclared.Reset();
  const char good[] = "<stream xmlns='jabber:client'><iq id='3'/>";
  EXPECT_TRUE(undeclared.Parse(good, sizeof good - 1, false));
}

TEST(XmppStanzaParser, PendingStanzasAreDroppedWithTheParser) {
  Norvan::FakeTaskManager tm;
  xbase::Thread thread(&tm, nullptr);
  Events events;
  {
    XmppStanzaParser parser(&events, &thread);
    const std::string text = "<stream xmlns='jabber:client'><iq id='1'/>";
    parser.Parse(text.data(), text.size(), false);
  }
  // The parser is gone but the thread is still alive. Running it must not deliver stanza 1 to the
  // handler, so only the start event from Parse remains.
  tm.RunUntilIdle();
  EXPECT_EQ((std::vector<std::string>{"start stream"}), events.log);
}

TEST(XmppTask, MakeIqAndResponseMatching) {
  // An empty type, address and id leave the attributes out instead of writing them empty.
  EXPECT_EQ("<cli:iq xmlns:cli=\"jabber:client\"/>", std::unique_ptr<XmlElement>(XmppTask::MakeIq("", JID_EMPTY, ""))->Str());
  xmpp_test::XmppHarness h;
  h.LoginPlain();
  // Held by a raw pointer because the task belongs to its parent, the client. It is not deleted
  // here and ends with the disconnect below.
  auto* m = new Matcher(h.client());
  auto iq = [](const std::string& attrs) { return std::unique_ptr<XmlElement>(XmlElement::ForStr("<iq xmlns='jabber:client' " + attrs + "/>")); };
  const Jid peer("b@example.com/r");
  // With an explicit peer, the sender must be that peer. With an empty address, the request went
  // to the user's own server, so a missing sender, the server's domain or the user's bare address
  // is accepted, but not another resource of the account. An error reply matches just as a result
  // does.
  struct Case {
    std::string attrs;
    Jid to;
    bool match;
  } cases[] = {
      {"id='x' from='b@example.com/r'", peer, true},
      {"id='x' from='example.com'", peer, false},  // a request to a peer is not answered by our server
      {"id='y' from='b@example.com/r'", peer, false},
      {"id='x'", JID_EMPTY, true},
      {"id='x' from='example.com'", JID_EMPTY, true},
      {"id='x' from='alice@example.com'", JID_EMPTY, true},
      {"id='x' from='alice@example.com/other'", JID_EMPTY, false},
      {"id='x' type='error' from='example.com'", JID_EMPTY, true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.match, m->MatchResponseIq(iq(c.attrs).get(), c.to, "x")) << c.attrs;
  std::unique_ptr<XmlElement> q(XmlElement::ForStr("<iq xmlns='jabber:client' type='get' from='b@example.com/r'/>"));
  std::unique_ptr<XmlElement> result(XmppTask::MakeIqResult(q.get()));
  EXPECT_EQ("b@example.com/r", result->Attr(QN_TO));
  // The query above has no id, yet the reply is still expected to carry the attribute.
  EXPECT_TRUE(result->HasAttr(QN_ID));
  m->Start();
  h.pump()->DoDisconnect();  // tasks end with the stream
  h.Run();
}

namespace {
struct AttrValues : XmppStanzaParseHandler {
  void StartStream(const XmlElement*) override {}
  void Stanza(const XmlElement* e) override {
    // Keeps the values of the latest stanza only, so each comparison sees one stanza and not a
    // running total.
    values.clear();
    for (const XmlAttribute* a = e->FirstAttr(); a; a = a->NextAttr()) values.push_back(a->Value());
  }
  void EndStream() override {}
  void XmlError() override { ++errors; }
  std::vector<std::string> values;
  int errors = 0;
};
}  // namespace

// Values measured once for the byte count reach the tree whole, however many
// attributes an element has; the count is names plus values.
TEST(XmppStanzaParser, AttributeValuesSurviveTheByteCount) {
  const char kHead[] = "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>";
  for (int count : {1, 15, 16, 17, 40}) {
    Norvan::FakeTaskManager tm;
    xbase::Thread thread(&tm, nullptr);
    AttrValues handler;
    XmppStanzaParser parser(&handler, &thread);
    std::string stanza = "<iq";
    std::vector<std::string> expected;
    for (int i = 0; i < count; ++i) {
      // Cycles through three kinds of value. For i = 0 it is empty, for i = 1 it is a&amp;b1,
      // which must be read back as a&b1, and for i = 2 it is 42 letters v. Empty, escaped and long
      // values thus sit side by side in one element.
      std::string raw = i % 3 == 0 ? "" : i % 3 == 1 ? "a&amp;b" + std::to_string(i) : std::string(40 + i, 'v');
      stanza += " a" + std::to_string(i) + "='" + raw + "'";
      expected.push_back(i % 3 == 1 ? "a&b" + std::to_string(i) : raw.empty() ? "" : raw);
    }
    stanza += "/>";
    std::string text = kHead + stanza;
    ASSERT_TRUE(parser.Parse(text.data(), text.size(), false)) << count;
    tm.RunUntilIdle();
    EXPECT_EQ(expected, handler.values) << count;
  }

  // "iq" + "id" + "abcd": 8 bytes fit a limit of 8; with one of 7 the stanza
  // is dropped and the next one ("iq" + "id" + "e") still arrives.
  for (size_t limit : {size_t{8}, size_t{7}}) {
    Norvan::FakeTaskManager tm;
    xbase::Thread thread(&tm, nullptr);
    AttrValues handler;
    XmppStanzaParser parser(&handler, &thread);
    parser.set_max_stanza_bytes(limit);
    std::string text = std::string(kHead) + "<iq id='abcd'/>";
    EXPECT_TRUE(parser.Parse(text.data(), text.size(), false)) << limit;
    tm.RunUntilIdle();
    // With a limit of 7 Stanza is never called, so values keeps its initial empty state. Parse
    // still returns true: an oversized stanza costs only itself, not the stream.
    EXPECT_EQ(limit == 8 ? std::vector<std::string>{"abcd"} : std::vector<std::string>{}, handler.values) << limit;
    // Measures 5 bytes, which fits both limits, so its arrival also shows that the count starts
    // again for each stanza.
    const char next[] = "<iq id='e'/>";
    EXPECT_TRUE(parser.Parse(next, sizeof next - 1, false)) << limit;
    tm.RunUntilIdle();
    EXPECT_EQ(std::vector<std::string>{"e"}, handler.values) << limit;
    EXPECT_EQ(0, handler.errors) << limit;
  }
}
