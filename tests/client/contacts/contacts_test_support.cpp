#include "contacts_test_support.h"

#include <QApplication>
#include <ostream>

#include "client/app/agent/gui_metatypes.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/agent_proxy_options.h"
#include "client/app/shell/windows/agent_window.h"
#include "client/app/shell/windows/shell_windows.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/contacts/contact_windows.h"
#include "client/skin/skin_resources.h"
#include "tests/client/support/contact_fixture.h"

namespace {

ContactsAgent* g_agent = nullptr;

// Initialising this constant registers the environment before main. The agent waits for the setUp
// callback because it needs qApp as its parent.
const bool g_environment = addQtTestEnvironment([] {
  QtTestSetup setup;
  setup.programName = "contacts_tests";
  setup.privateHome = true;
  setup.setUp = [] {
    gui::registerMetaTypes();
    initShellResources();
    initSkinResources();
    // One agent for the whole run: the shell's singletons keep their
    // connections to it.
    g_agent = new ContactsAgent(qApp);
    setAgentApi(g_agent);
  };
  return setup;
}());

QString boolText(bool b) { return b ? "true" : "false"; }

}  // namespace

// The quotes make an empty text or a trailing space visible in a failure message.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

void PrintTo(const AgentCall& call, std::ostream* os) {
  *os << call.name.toStdString() << "(" << call.args.join(", ").toStdString() << ")";
}

// Matches the exact name and keeps the order of the calls; an operation that never happened gives
// an empty list.
QList<AgentCall> ContactsAgent::named(const QString& name) const {
  QList<AgentCall> out;
  for (const AgentCall& c : log)
    if (c.name == name) out << c;
  return out;
}

void ContactsAgent::renameContact(const QString& jid, const QString& nick) {
  calls << "renameContact";
  log << AgentCall{"renameContact", {jid, nick}};
}
void ContactsAgent::removeContact(const QString& jid) {
  calls << "removeContact";
  log << AgentCall{"removeContact", {jid}}; }
void ContactsAgent::addContact(const QString& jid, const QString& group) {
  calls << "addContact";
  log << AgentCall{"addContact", {jid, group}};
}
// The group comes first and the contacts follow in the same flat list: group "Work" with a and b
// is logged as {"Work", "a", "b"}.
void ContactsAgent::addContactsToGroup(const QString& group, const QStringList& jids) {
  calls << "addContactsToGroup";
  log << AgentCall{"addContactsToGroup", QStringList{group} + jids};
}
void ContactsAgent::answerSubscription(const QString& jid, bool allow) {
  calls << "answerSubscription";
  log << AgentCall{"answerSubscription", {jid, boolText(allow)}};
}
// The status is logged as its number. An empty text is left out, so a test has to expect two
// arguments without a text and three with one.
void ContactsAgent::setStatus(const QString& login, gui::AccountStatus status, const QString& text) {
  calls << "setStatus";
  QStringList args{login, QString::number(status)};
  if (!text.isEmpty()) args << text;
  log << AgentCall{"setStatus", args};
}
void ContactsAgent::startCall(const QString& account, const gui::ContactInfo& callee) {
  calls << "startCall";
  log << AgentCall{"startCall", {account, callee.jid, QString::number(callee.contactType)}};
}
void ContactsAgent::startConference(const QString& account, const gui::ConferenceInfo& conference) {
  calls << "startConference";
  log << AgentCall{"startConference", {account, conference.jid, conference.password}};
}

void ContactsAgent::createConference(const QString& account, const gui::ConferenceInfo& conference) {
  calls << "createConference";
  log << AgentCall{"createConference", {account, conference.jid, conference.participants.join(',')}};
}
void ContactsAgent::answerCall(const QString& jid, int answer) {
  calls << "answerCall";
  log << AgentCall{"answerCall", {jid, QString::number(answer)}};
}
// The log holds just the account, the full name and the origin of the search; a test that cares
// about other fields finds the whole query in `searches`.
void ContactsAgent::searchContacts(const QString& account, const gui::SearchContactInfo& query) {
  calls << "searchContacts";
  log << AgentCall{"searchContacts", {account, query.fullName, boolText(query.fromSearchWindow)}};
  searches << query;
}
void ContactsAgent::setOption(const QString& key, const QVariant& value) {
  calls << "setOption";
  log << AgentCall{"setOption", {key, value.toString()}};
}
void ContactsAgent::requestUserInfo(const QString& jid) {
  calls << "requestUserInfo";
  log << AgentCall{"requestUserInfo", {jid}}; }
// The log names the contact alone, and the record itself goes to `storedInfos` at the same moment,
// so the two lists keep the same order.
void ContactsAgent::setUserInfo(const QString& jid, const gui::UserInfo& info) {
  calls << "setUserInfo";
  log << AgentCall{"setUserInfo", {jid}};
  storedInfos << info;
}
void ContactsAgent::sendFile(const QString& jid, const QString& path) {
  calls << "sendFile";
  log << AgentCall{"sendFile", {jid, path}};
}

namespace feed {

// The result depends on the arguments alone, so tests can predict each row. With four groups, i =
// 13 gives "Boris 013" in "Group 02" with status 6: 13 % 4 + 1 is 2, 13 % 12 is 1, and (13 + 13 /
// 4) % 10 is 6. `groups` must not be zero, as it divides; a count of zero gives an empty roster.
gui::RosterStruct roster(int count, int groups) {
  static const int statuses[] = {1, 2, 0, 4, 0, 3, 6, 7, 1, 0};
  static const char* first[] = {"Anna", "Boris", "Clara", "Dmitri", "Elena", "Felix", "Galina",
                                "Hugo", "Irina", "Jonas", "Katya", "Lev"};
  gui::RosterStruct out;
  for (int i = 0; i < count; ++i) {
    const QString group = QString("Group %1").arg(i % groups + 1, 2, 10, QChar('0'));
    const QString name = QString("%1 %2").arg(first[i % 12]).arg(i, 3, 10, QChar('0'));
    // Adding i / groups shifts the statuses by one with every round of the groups. With ten
    // groups, i % 10 alone would give all contacts of a group the same status.
    out << contact(QString("user%1@example.org").arg(i), name, group, statuses[(i + i / groups) % 10]);
  }
  return out;
}

}  // namespace feed

void ContactsTest::SetUp() {
  agent = g_agent;
  // clearLog leaves `searches` and `storedInfos` alone, so they are emptied separately.
  agent->clearLog();
  agent->searches.clear();
  agent->storedInfos.clear();
  NoticePresenter::install(&notices);
  QuestionPresenter::install(&question);
  ContactNotifications::install(&notifications);
  ContactCommunications::install(&communications);
  registerContactWindows();
  clearWarningLines();
}

void ContactsTest::TearDown() {
  closeWindows({WindowsController::UserProfile, WindowsController::AddContactToGroup,
                WindowsController::SearchContactResult, WindowsController::SearchContact,
                WindowsController::Roster, WindowsController::Login});
  settleDeletions();
  resetContactState();
  // Objects given to deleteLater up to this point are destroyed here, so that warnings from their
  // destruction still count in the check below.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  expectNoQmlWarnings();
  // Clearing after the check keeps one failing test from making the next one fail as well.
  clearQmlWarnings();
}
