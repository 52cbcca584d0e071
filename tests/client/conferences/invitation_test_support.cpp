/*
 * Drives the invitation controller with signals from a recording agent and lets tests read what
 * came of them. A registered set-up step installs the agent and creates the contact list and
 * communication window through registry factories and, where the program asks for it, the
 * controller as well. The agent's answers and the contact list's enter action land in one shared
 * log, so a test can check their order. The fixture resets these long-lived objects before each
 * test and clears invitations, pop-ups and contacts after it.
 */
#include "tests/client/conferences/invitation_test_support.h"

#include "client/app/agent/gui_metatypes.h"
#include "client/app/agent/password_scrambling.h"
#include "client/app/agent_options.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/app/shell/windows/shell_windows.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/notifications/notification_controller.h"
#include "client/communication/notifications/pop_up_controller.h"
#include "client/communication/notifications/ringer.h"
#include "client/conferences/invitations/invitation_controller.h"
#include "client/conferences/invitations/invitation_window.h"
#include "client/conferences/list/conference_list_model.h"
#include "client/contacts/meta_information.h"
#include "client/contacts/roster_model.h"
#include "client/skin/skin_resources.h"
#include "tests/client/support/contact_fixture.h"
#include "tests/client/support/qt_test_support.h"

namespace {

InvitationAgent* g_agent = nullptr;
EnteringRoster* g_roster = nullptr;
RunningWindow* g_communication = nullptr;

const bool g_environment = addQtTestEnvironment([] {
  QtTestSetup setup;
  setup.programName = "client_invitation_test";
  setup.privateHome = true;
  setup.setUp = [] {
    gui::registerMetaTypes();
    initSkinResources();
    initShellResources();
    g_agent = new InvitationAgent(qApp);
    setAgentApi(g_agent);
    WindowsController::setFactory(WindowsController::Roster, [] { return g_roster = new EnteringRoster; });
    WindowsController::setFactory(WindowsController::Communication,
                                  [] { return g_communication = new RunningWindow; });
    WindowsController::instance()->createWindow(WindowsController::Roster);
    WindowsController::instance()->createWindow(WindowsController::Communication);
    // The controller comes last, when the agent and both windows are in place.
    if (kInvitationControllerAtStart) InvitationController::instance();
  };
  return setup;
}());

}  // namespace

// Makes GoogleTest show a QString as quoted text in failures.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

void InvitationAgent::acceptConferenceInvitation(const QString& jid, bool flag) {
  log << QString("accept:%1:%2").arg(jid, flag ? "true" : "false");
}
void InvitationAgent::declineConferenceInvitation(const QString& jid) { log << "decline:" + jid; }
void InvitationAgent::requestMaterialList(const QString& jid) { log << "materials:" + jid; }
void InvitationAgent::playSound(const QString& option) {
  // Other sounds are ignored, so rings counts just the incoming-call one.
  if (option == "options.ui.notifications.sounds.incoming-call") ++rings;
}

EnteringRoster::EnteringRoster() {
  connect(AgentActions::instance()->enterConf, &QAction::triggered, this, [this] {
    // log is null until a fixture's SetUp sets it; the contact list is created earlier, in the
    // program's set-up.
    if (log) *log << "enter:" + AgentActions::instance()->enterConf->data().toString();
  });
}

InvitationAgent* invitationAgent() { return g_agent; }
RunningWindow* runningWindow() { return g_communication; }

void InvitationTest::SetUp() {
  clearQmlWarnings();
  g_agent->log.clear();
  g_agent->rings = 0;
  g_roster->log = &g_agent->log;
  g_communication->running = nullptr;
  MetaInformation::instance()->setAccount("me@example.org");
  AgentOptions* options = AgentOptions::instance();
  options->updateOption("connection.domain", "example.org");
  options->updateOption("options.conference.jid_suffix", "");
  RosterModel::instance()->updateModel("me@example.org",
                                       {contactRecord("boss@example.org", "Boris Boss", "Work", 2),
                                        contactRecord("me@example.org", "Ann Smith", "Work", 1)});
  controller = InvitationController::instance();
  // The controller is one object for all tests, so an interval changed by one must be put back for
  // the next.
  controller->ringer()->setIntervalMs(Ringer::kIntervalMs);
}

void InvitationTest::TearDown() {
  // Invitations close while the contacts and the conference list still exist; QML warnings are
  // checked last, so that those raised while closing count too.
  controller->closeAll();
  ConferenceListModel::instance()->clearAll();
  PopUpController::instance()->removeAll(true);
  PopUpController::instance()->removeAll(false);
  spin(20);
  resetContactState();
  expectNoQmlWarnings();
}

gui::ConferenceInfo InvitationTest::invitation(const QString& jid, const QString& topic, int startsInSecs) {
  gui::ConferenceInfo info;
  info.jid = jid;
  info.password = encodePassword("12345678", jid);
  info.topic = topic;
  info.creatorJid = "boss@example.org";
  info.creatorName = "Boris Boss";
  const QDateTime now = QDateTime::currentDateTime();
  // Seconds are dropped from the current time before the offset: at 10:15:42 the default of -60
  // gives a start of 10:14:00 and a stop of 11:14:00.
  info.start = QDateTime(now.date(), QTime(now.time().hour(), now.time().minute())).addSecs(startsInSecs);
  info.stop = info.start.addSecs(3600);
  return info;
}

void InvitationTest::invite(const gui::ConferenceInfo& info) {
  gui::ContactInfo inviter = contactRecord(info.creatorJid, info.creatorName, "", 1);
  emit g_agent->notifyIncomingConference(info, inviter);
}

int InvitationTest::notices(const QString& jid) { return NotificationController::instance()->getJidCount(jid); }

QString InvitationTest::text(InvitationWindow* w, const char* name) {
  QQuickItem* item = find(w->view(), name);
  return item ? item->property("text").toString() : QStringLiteral("<none>");
}
