/*
 * Tests sending and receiving typing states such as composing or paused, through a logged-in
 * harness client. Outgoing tasks are prepared with Send, started, and run, after which the stanza
 * is taken from the fake socket. Incoming stanzas are fed in, and one recorder connected to both
 * the state task and the message task shows which of them reported what, and in which order.
 */
#include "engine/signalling/xmpp/tasks/chat_state_tasks.h"

#include <gtest/gtest.h>

#include "engine/signalling/xmpp/tasks/message_tasks.h"
#include "tests/engine/signalling/xmpp/xmpp_harness.h"

using namespace xmpp;
using xmpp_test::XmppHarness;

namespace {
// Both slots write to one list, so a message wrongly reported as a state, or reported twice, would
// show up as an extra entry. The has_slots base disconnects the signals when the recorder goes
// away.
struct Recorder : sigs::has_slots {
  void State(const Jid& from, int state) {
    events.push_back(from.Str() + " " + std::to_string(state));
  }
  void Text(const Jid& from, const char*, const char*, const char* body, const char*) {
    events.push_back("text " + from.Str() + " " + body);
  }
  std::vector<std::string> events;
};
}  // namespace

TEST(ChatStateTasks, EachStateGoesAloneInAChatMessage) {
  XmppHarness h;
  h.LoginPlain();
  const struct {
    ChatState state;
    const char* element;
  } cases[] = {{CHAT_STATE_ACTIVE, "active"},
               {CHAT_STATE_COMPOSING, "composing"},
               {CHAT_STATE_PAUSED, "paused"},
               {CHAT_STATE_INACTIVE, "inactive"},
               {CHAT_STATE_GONE, "gone"}};
  for (const auto& c : cases) {
    auto* t = new ChatStateOutTask(h.client());
    ASSERT_EQ(XMPP_RETURN_OK, t->Send(Jid("b@example.com"), c.state));
    // Read before Start, because the task is owned by the client and may be gone once it has run.
    const std::string id = t->task_id();
    t->Start();
    h.Run();
    EXPECT_EQ("<message xmlns=\"jabber:client\" to=\"b@example.com\" type=\"chat\" id=\"" + id +
                  "\"><" + c.element +
                  " xmlns=\"http://jabber.org/protocol/chatstates\"/></message>",
              h.socket()->Take());
  }
  // No state, or no address: nothing goes out and the task ends.
  auto* none = new ChatStateOutTask(h.client());
  EXPECT_EQ(XMPP_RETURN_BADARGUMENT, none->Send(Jid("b@example.com"), CHAT_STATE_NONE));
  // Started even though Send refused it: an unstarted task would stay under the client, and
  // starting it shows that a refused task sends nothing.
  none->Start();
  auto* nowhere = new ChatStateOutTask(h.client());
  EXPECT_EQ(XMPP_RETURN_BADARGUMENT, nowhere->Send(Jid(""), CHAT_STATE_COMPOSING));
  nowhere->Start();
  h.Run();
  EXPECT_EQ("", h.socket()->Take());
}

// Only the states of one-to-one chats without a body are reported; every
// message still reaches the message task.
TEST(ChatStateTasks, IncomingStatesWithoutBodyAreReportedAndMessagesGoOn) {
  XmppHarness h;
  h.LoginPlain();
  Recorder r;
  auto* states = new ChatStatePushTask(h.client());
  states->SignalChatState.connect(&r, &Recorder::State);
  states->Start();
  auto* messages = new MessagePushTask(h.client());
  messages->SignalTextMessage.connect(&r, &Recorder::Text);
  messages->Start();
  // Lets both tasks start before stanzas arrive, since the fed text is meant for tasks that are
  // already listening.
  h.Run();
  const char* ns = "xmlns='http://jabber.org/protocol/chatstates'";
  h.Feed(std::string("<message from='b@example.com/r' type='chat'><composing ") + ns +
         "/></message>");
  // Has no type attribute, which counts as a one-to-one message just like type chat.
  h.Feed(std::string("<message from='b@example.com/r'><paused ") + ns + "/></message>");
  h.Feed(std::string("<message from='c@example.com/r' type='chat'><gone ") + ns + "/></message>");
  // A content message with its state: the message, not a state.
  h.Feed(std::string("<message from='b@example.com/r' type='chat'><body>hi</body><active ") + ns +
         "/></message>");
  // Rooms, bounces, servers, other namespaces and unknown states: nothing.
  h.Feed(std::string("<message from='room@muc.example.com/b' type='groupchat'><composing ") + ns +
         "/></message>");
  h.Feed(std::string("<message from='b@example.com/r' type='error'><composing ") + ns +
         "/></message>");
  // The sender has a domain but no user part, so it is a server and not a chat partner.
  h.Feed(std::string("<message from='example.com'><composing ") + ns + "/></message>");
  h.Feed("<message from='b@example.com/r'><composing xmlns='urn:other'/></message>");
  h.Feed(std::string("<message from='b@example.com/r'><typing ") + ns + "/></message>");
  // The numbers are the ChatState values: composing is 2, paused 3 and gone 5. The active state
  // sent along with "hi" leaves no entry of its own, and the five stanzas after it leave none at
  // all.
  EXPECT_EQ((std::vector<std::string>{"b@example.com/r 2", "b@example.com/r 3", "c@example.com/r 5",
                                      "text b@example.com/r hi"}),
            r.events);
}
