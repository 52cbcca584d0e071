/*
 * Tests plain text and moderation messages in both directions through a logged-in harness client.
 * Outgoing tasks get their content from SendTextMessage before Start, and the stanza is then
 * compared as a whole string, including the order of its elements. Incoming stanzas all go to one
 * push task, which can raise a text signal, a moderation signal, both or neither, depending on
 * which child elements are present.
 */
#include "engine/signalling/xmpp/tasks/message_tasks.h"

#include <gtest/gtest.h>

#include "engine/signalling/xmpp/tasks/custom_data_names.h"
#include "engine/signalling/xmpp/xml/xmpp_constants.h"
#include "tests/engine/signalling/xmpp/xmpp_harness.h"

using namespace xmpp;
using xmpp_test::XmppHarness;

namespace {
// Records both signals in one list to show their relative order. The arguments are appended as C
// strings, so absent parts have to arrive as empty strings and never as null.
struct Recorder : sigs::has_slots {
  void Text(const Jid& from, const char* nick, const char* stamp, const char* body, const char* type) {
    events.push_back(std::string("text ") + from.Str() + "|" + nick + "|" + stamp + "|" + body + "|" + type);
  }
  void Moderation(const Jid& from, const char* nick, const char* stamp, const char* name, const char* data,
                  const char* type) {
    events.push_back(std::string("mod ") + from.Str() + "|" + nick + "|" + stamp + "|" + name + "|" + data + "|" + type);
  }
  std::vector<std::string> events;
};
}  // namespace

// Each message carries its own task's id, so replies and bounces name it.
TEST(MessageTasks, OutgoingStanzas) {
  XmppHarness h;
  h.LoginPlain();
  auto* chat = new MessageOutTask(h.client());
  // Copied before the task is started, because a finished task may already be deleted when the
  // stanza is compared.
  const std::string chat_id = chat->task_id();
  chat->SendTextMessage(Jid("b@example.com/norvan"), "Al", "", "");
  chat->Start();
  h.Run();
  ASSERT_FALSE(chat_id.empty());
  // An empty type adds no attribute; an empty body is an empty element.
  EXPECT_EQ("<message xmlns=\"jabber:client\" to=\"b@example.com/norvan\" id=\"" + chat_id +
                "\"><body xmlns=\"jabber:client\"/>"
                "<nick xmlns=\"http://jabber.org/protocol/nick\">Al</nick></message>",
            h.socket()->Take());
  auto* mod = new ModerationMessageOutTask(h.client());
  const std::string mod_id = mod->task_id();
  // The third and fourth arguments become the name and data elements. No body is written, so a
  // receiver sees a command and not text to display.
  mod->SendTextMessage(Jid("room@muc.example.com"), "Al", "mute", "all", "groupchat");
  mod->Start();
  h.Run();
  EXPECT_NE(chat_id, mod_id);
  EXPECT_EQ("<message to=\"room@muc.example.com\" type=\"groupchat\" id=\"" + mod_id +
                "\">"
                "<cus:name xmlns:cus=\"jabber:iq:tandemo-client-customdata\">mute</cus:name>"
                "<cus:data xmlns:cus=\"jabber:iq:tandemo-client-customdata\">all</cus:data>"
                "<nick:nick xmlns:nick=\"http://jabber.org/protocol/nick\">Al</nick:nick></message>",
            h.socket()->Take());
}

TEST(MessageTasks, IncomingMessagesRaiseTextAndModerationSignals) {
  XmppHarness h;
  h.LoginPlain();
  Recorder r;
  auto* push = new MessagePushTask(h.client());
  push->SignalTextMessage.connect(&r, &Recorder::Text);
  push->SignalModerationMessage.connect(&r, &Recorder::Moderation);
  push->Start();
  h.Run();
  // Holds a body as well as a name with data, so it raises both signals, text first. It also has
  // two delay stamps, and the one in the older jabber:x:delay form wins although it comes second.
  h.Feed("<message from='room@muc.example.com/bob' type='groupchat'><body>hi</body>"
         "<name xmlns='jabber:iq:tandemo-client-customdata'>N</name>"
         "<data xmlns='jabber:iq:tandemo-client-customdata'>D</data>"
         "<nick xmlns='http://jabber.org/protocol/nick'>Bob</nick>"
         "<delay xmlns='urn:xmpp:delay' stamp='new'/><x xmlns='jabber:x:delay' stamp='legacy'/></message>");
  // A name without data is not a moderation message, and without a body there is no text either,
  // so this stanza leaves no entry.
  h.Feed("<message from='b@example.com/r'><name xmlns='jabber:iq:tandemo-client-customdata'>only</name></message>");
  // The body mixes text with a child element and is reported as empty, not as "x" or "xy", but the
  // text signal is still raised. With no older stamp present, the urn:xmpp:delay one is used.
  h.Feed("<message from='b@example.com/r'><delay xmlns='urn:xmpp:delay' stamp='s2'/><body>x<b/>y</body></message>");
  // A bounce of our own message, with its body and an error, is no message.
  h.Feed("<message from='b@example.com/r' type='error'><body>ours</body>"
         "<name xmlns='jabber:iq:tandemo-client-customdata'>N</name>"
         "<data xmlns='jabber:iq:tandemo-client-customdata'>D</data>"
         "<error type='cancel'><service-unavailable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></message>");
  // Four stanzas give three entries: two from the first, none from the second, one from the third
  // and none from the bounce. Missing nick and type show as empty fields between the bars.
  EXPECT_EQ((std::vector<std::string>{"text room@muc.example.com/bob|Bob|legacy|hi|groupchat",
                                      "mod room@muc.example.com/bob|Bob|legacy|N|D|groupchat",
                                      "text b@example.com/r||s2||"}),
            r.events);
}
