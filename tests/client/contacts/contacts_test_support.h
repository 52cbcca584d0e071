/*
 * Lets a test act on the contact windows and read what they asked for. The fakes work in two
 * directions: plain fields that a test fills in become the answers to queries, and lists of text
 * or records keep the commands that came in. ContactsTest owns the notification and communication
 * fakes and the notice and question presenters, and installs them in SetUp, whereas the agent is
 * shared by the whole process and merely borrowed. A derived fixture that overrides SetUp or
 * TearDown has to call these versions too.
 */
#pragma once
// Shared fixture of the contact tests: an agent that records every contact
// operation with its arguments, stand-ins for the notification and
// communication sides, roster feeds, and a check that no QML warning was
// logged.

#include <gtest/gtest.h>

#include <QStringList>

#include "client/app/agent/fake_agent_api.h"
#include "client/contacts/contact_hooks.h"
#include "tests/client/support/qt_test_support.h"
#include "tests/client/support/shell_fixture.h"

// One agent operation and its arguments, as text.
struct AgentCall {
  // The operation's name is that of the agent method, such as "addContact", which is also what
  // named() looks for.
  QString name;
  QStringList args;
  // Lets a test compare whole calls; the arguments must agree in number and order as well as in
  // text.
  bool operator==(const AgentCall& o) const { return name == o.name && args == o.args; }
};
void PrintTo(const AgentCall& call, std::ostream* os);
// Declared beside the types' users so that the test framework picks these printers and a failure
// shows readable text.
void PrintTo(const QString& text, std::ostream* os);

class ContactsAgent : public FakeAgentApi {
  Q_OBJECT

 public:
  using FakeAgentApi::FakeAgentApi;
  // Holds calls in the order they came, across all recorded operations, so a test can also check
  // their sequence.
  QList<AgentCall> log;
  QList<gui::SearchContactInfo> searches;
  QList<gui::UserInfo> storedInfos;

  QList<AgentCall> named(const QString& name) const;
  // Both lists have to be emptied together, because each recorded operation adds one entry to
  // either. `searches` and `storedInfos` are kept.
  void clearLog() { log.clear(); calls.clear(); }

  void renameContact(const QString& jid, const QString& nick) override;
  void removeContact(const QString& jid) override;
  void addContact(const QString& jid, const QString& group) override;
  void addContactsToGroup(const QString& group, const QStringList& jids) override;
  void answerSubscription(const QString& jid, bool allow) override;
  void setStatus(const QString& login, gui::AccountStatus status, const QString& text = QString()) override;
  void startCall(const QString& account, const gui::ContactInfo& callee) override;
  void answerCall(const QString& jid, int answer) override;
  void searchContacts(const QString& account, const gui::SearchContactInfo& query) override;
  void setOption(const QString& key, const QVariant& value) override;
  void requestUserInfo(const QString& jid) override;
  void setUserInfo(const QString& jid, const gui::UserInfo& info) override;
  void sendFile(const QString& jid, const QString& path) override;
  void startConference(const QString& account, const gui::ConferenceInfo& conference) override;
  // {account, jid, participants joined by ","}.
  void createConference(const QString& account, const gui::ConferenceInfo& conference) override;
};

// A test sets `status`, `counts` and `roster` before the code under test asks for them. A contact
// that was not set gives zero and is not added by asking. Activations are recorded and have no
// further effect.
class FakeNotifications : public ContactNotifications {
 public:
  QHash<QString, int> status;
  QHash<QString, unsigned> counts;
  int roster = 0;
  QStringList activated;
  int firstActivated = 0;
  int jidStatus(const QString& jid) override { return status.value(jid); }
  unsigned jidCount(const QString& jid) override { return counts.value(jid); }
  int rosterCount() override { return roster; }
  void activate(const QString& jid) override { activated << jid; }
  void activateFirst() override { ++firstActivated; }
  void setStatusNotification(bool) override {}
};

// The call's state is set by the test through the public fields, and commands are noted in
// `events` as a word and its subject, for example "chat:" with the account, a colon and the
// contact's jid.
class FakeCommunications : public ContactCommunications {
 public:
  // The two flags are independent: a running conference needs both, while hasConference() looks at
  // the second alone.
  bool call = false, conference = false;
  QString jid;
  QStringList events;
  QList<gui::ContactInfo> updates;
  QObject* calls = nullptr;  // what callEvents gives
  QObject* callEvents() override { return calls; }
  bool hasCall() override { return call; }
  bool isConferenceRunning() override { return call && conference; }
  bool hasConference() override { return conference; }
  QString callJid() override { return jid; }
  // The event takes the jid current at this moment. Afterwards `conference` and `jid` keep their
  // values, so hasConference() can still be true while isConferenceRunning() is false.
  void closeCall() override {
    events << "close:" + jid;
    call = false;
  }
  void showActivate() override { events << "raise"; }
  void addUserToCurrentConference(const QString& j) override { events << "invite:" + j; }
  void updateCommunications(const gui::ContactInfo& c) override { updates << c; }
  void openChat(const QString& account, const gui::ContactInfo& c) override {
    events << "chat:" + account + ":" + c.jid;
  }
  void showHistory(const QString& j) override { events << "history:" + j; }
};

namespace feed {
inline gui::ContactInfo contact(const QString& jid, const QString& name, const QString& group, int status) {
  return contactRecord(jid, name, group, status);
}
// `count` contacts spread over `groups` groups ("Group 01" ...), statuses
// cycling through online, away, busy, offline and the other numbers.
gui::RosterStruct roster(int count, int groups);
}  // namespace feed

class ContactsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Null until SetUp has run, and not owned: the agent outlives the fixture.
  ContactsAgent* agent = nullptr;
  // As members, these are destroyed after TearDown has returned, so windows that are closed there
  // can still reach them.
  RecordingNotices notices;
  ScriptedQuestion question;
  FakeNotifications notifications;
  FakeCommunications communications;
};
