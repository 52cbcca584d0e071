#include "engine/signalling/xmpp/stream/xmpp_stanza_parser.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/signalling/xmpp/xml/xmpp_constants.h"
#include "engine/signalling/xmpp/stream/xmpp_task.h"
#include "tests/engine/signalling/xmpp/fake_task_manager.h"
#include "tests/engine/signalling/xmpp/xmpp_harness.h"

using namespace xmpp;

namespace {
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
  int ProcessStart() override { return STATE_BLOCKED; }
};
}  // namespace

TEST(XmppStanzaParser, StanzasArriveThroughTheThreadInOrder) {
  xmpp_test::FakeTaskManager tm;
  xbase::Thread thread(&tm, nullptr);
  Events events;
  XmppStanzaParser parser(&events, &thread);
  const std::string text =
      "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>"
      "<iq id='1'/> \r\n <iq id='2'>text</iq></stream:stream>";
  ASSERT_TRUE(parser.Parse(text.data(), text.size(), false));
  EXPECT_EQ((std::vector<std::string>{"start stream", "end"}), events.log);  // stanzas not yet
  tm.RunUntilIdle();
  EXPECT_EQ((std::vector<std::string>{"start stream", "end", "stanza 1", "stanza 2"}), events.log);

  Events bad;
  XmppStanzaParser undeclared(&bad, &thread);
  const char root[] = "<s:stream xmlns='jabber:client'>";
  EXPECT_FALSE(undeclared.Parse(root, sizeof root - 1, false));
  EXPECT_EQ((std::vector<std::string>{"error"}), bad.log);
  undeclared.Reset();
  const char good[] = "<stream xmlns='jabber:client'><iq id='3'/>";
  EXPECT_TRUE(undeclared.Parse(good, sizeof good - 1, false));
}

TEST(XmppStanzaParser, PendingStanzasAreDroppedWithTheParser) {
  xmpp_test::FakeTaskManager tm;
  xbase::Thread thread(&tm, nullptr);
  Events events;
  {
    XmppStanzaParser parser(&events, &thread);
    const std::string text = "<stream xmlns='jabber:client'><iq id='1'/>";
    parser.Parse(text.data(), text.size(), false);
  }
  tm.RunUntilIdle();
  EXPECT_EQ((std::vector<std::string>{"start stream"}), events.log);
}

TEST(XmppTask, MakeIqAndResponseMatching) {
  EXPECT_EQ("<cli:iq xmlns:cli=\"jabber:client\"/>", std::unique_ptr<XmlElement>(XmppTask::MakeIq("", JID_EMPTY, ""))->Str());
  xmpp_test::XmppHarness h;
  h.LoginPlain();
  auto* m = new Matcher(h.client());
  auto iq = [](const std::string& attrs) { return std::unique_ptr<XmlElement>(XmlElement::ForStr("<iq xmlns='jabber:client' " + attrs + "/>")); };
  const Jid peer("b@example.com/r");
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
  EXPECT_TRUE(result->HasAttr(QN_ID));
  m->Start();
  h.pump()->DoDisconnect();  // tasks end with the stream
  h.Run();
}
