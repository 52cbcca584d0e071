// The tasks between the session manager and the stream: session IQs taken
// from the stream, and one send task per outgoing stanza that ends with its
// reply, or at once for an answer, which gets none.

#include <gtest/gtest.h>

#include "engine/signalling/xmpp/jingle/session_manager_task.h"
#include "tests/engine/signalling/xmpp/jingle/jingle_harness.h"
#include "tests/engine/signalling/xmpp/xmpp_harness.h"

using namespace xmpp_test;

namespace {

struct DoneCounter : sigs::has_slots {
  void On(jingle::SessionSendTask*) { ++done; }
  int done = 0;
};

std::unique_ptr<xmpp::XmlElement> Iq(const std::string& text) {
  return std::unique_ptr<xmpp::XmlElement>(xmpp::XmlElement::ForStr(text));
}

}  // namespace

TEST(SessionSendTask, EndsWithTheMatchingReplyOrAtOnceForAnAnswer) {
  struct Case {
    const char* stanza;
    const char* reply;  // fed after the send; nullptr for none
    bool ends;
  } cases[] = {
      {"<iq xmlns='jabber:client' to='bob@example.com/norvan' type='result' id='a1'/>", nullptr, true},
      {"<iq xmlns='jabber:client' to='bob@example.com/norvan' type='error' id='a2'/>", nullptr, true},
      {"<iq xmlns='jabber:client' to='bob@example.com/norvan' type='set' id='s1'/>",
       "<iq from='bob@example.com/norvan' type='result' id='s1'/>", true},
      {"<iq xmlns='jabber:client' to='bob@example.com/norvan' type='set' id='s2'/>",
       "<iq from='bob@example.com/norvan' type='error' id='s2'/>", true},
      // A reply from someone else, or with another id, is not this task's.
      {"<iq xmlns='jabber:client' to='bob@example.com/norvan' type='set' id='s3'/>",
       "<iq from='mallory@example.com/x' type='result' id='s3'/>", false},
      {"<iq xmlns='jabber:client' to='bob@example.com/norvan' type='set' id='s4'/>",
       "<iq from='bob@example.com/norvan' type='result' id='other'/>", false},
  };
  for (const Case& c : cases) {
    XmppHarness h;
    h.LoginPlain();
    jingle::SessionManager manager(h.thread());
    DoneCounter counter;
    auto* task = new jingle::SessionSendTask(h.client(), &manager);
    task->SignalDone.connect(&counter, &DoneCounter::On);
    auto stanza = Iq(c.stanza);
    task->Send(stanza.get());
    task->Start();
    h.Run();
    // The stanza keeps its own id, and the task waits for that id.
    EXPECT_NE(std::string::npos, h.socket()->Take().find("id=\"" + stanza->Attr(xmpp::QN_ID) + "\"")) << c.stanza;
    if (c.reply) h.Feed(c.reply);
    EXPECT_EQ(c.ends ? 1 : 0, counter.done) << c.stanza << " " << (c.reply ? c.reply : "");
  }
}

TEST(SessionManagerTask, TakesOnlySessionIqsAndSendsWhatTheManagerEmits) {
  XmppHarness h;
  h.LoginPlain();
  jingle::SessionManager manager(h.thread());
  auto* task = new jingle::SessionManagerTask(h.client(), &manager);
  manager.SignalOutgoingMessage.connect(task, &jingle::SessionManagerTask::OnOutgoingMessage);
  task->Start();
  h.Run();
  const std::string ns = jingle::NS_SESSION;
  // Without an initiator it is no session IQ: the stream answers it as unhandled.
  h.Feed("<iq from='bob@example.com/norvan' type='set' id='n1'><session xmlns='" + ns +
         "' type='initiate' id='1'/></iq>");
  std::string out = h.socket()->Take();
  EXPECT_NE(std::string::npos, out.find("feature-not-implemented")) << out;
  // A full one for an unknown session is answered by the manager.
  h.Feed("<iq from='bob@example.com/norvan' type='set' id='n2'><session xmlns='" + ns +
         "' type='accept' id='1' initiator='bob@example.com/norvan'/></iq>");
  out = h.socket()->Take();
  EXPECT_NE(std::string::npos, out.find("<iq to=\"bob@example.com/norvan\" id=\"n2\" type=\"error\"")) << out;
  EXPECT_NE(std::string::npos, out.find("unknown session")) << out;
}
