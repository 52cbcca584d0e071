/*
 * Keeps the agent calls of the conference tests as text and typed records, and builds and clears
 * the windows around each case. One RunningAgent serves the whole program: it is made when the Qt
 * test environment starts and is installed as the current agent, and SetUp empties its records
 * instead of making a new one. Cases drive the windows by emitting that agent's notify signals and
 * read the requests back from log, calls and the typed lists. signIn, listConference and
 * enterConference build on one another and are meant to run in that order.
 */
#include "running_conference_test_support.h"

#include <QApplication>

#include "client/app/agent/gui_metatypes.h"
#include "client/app/agent/password_scrambling.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/shell/windows/shell_windows.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/calls/p2p_window.h"
#include "client/communication/notifications/message_window.h"
#include "client/communication/windows/communication_window.h"
#include "client/communication/windows/communication_windows.h"
#include "client/conferences/conference/conference.h"
#include "client/conferences/conference_windows.h"
#include "client/conferences/conference/running_conference.h"
#include "client/conferences/list/conference_list_model.h"
#include "client/conferences/time/fake_conference_clock.h"
#include "client/contacts/contact_windows.h"
#include "client/contacts/roster_window.h"
#include "client/skin/skin_resources.h"
#include "tests/client/support/contact_fixture.h"
#include "tests/client/support/qt_test_support.h"

namespace {

RunningAgent* g_agent = nullptr;

// The agent takes qApp as its parent, so it is made in the setUp callback and not in this
// initializer; the application object then owns it.
const bool g_environment = addQtTestEnvironment([] {
  QtTestSetup setup;
  setup.programName = "client_running_conference_test";
  setup.privateHome = true;
  setup.setUp = [] {
    gui::registerMetaTypes();
    initSkinResources();
    initShellResources();
    g_agent = new RunningAgent(qApp);
    setAgentApi(g_agent);
  };
  return setup;
}());

}  // namespace

RunningAgent* runningAgent() { return g_agent; }

void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

// Matches a whole call name, alone or followed by a colon: "shareWindow" finds
// "shareWindow:anna@x:Editor:7" but would not find a longer name that merely begins the same way.
QStringList RunningAgent::named(const QString& prefix) const {
  QStringList out;
  for (const QString& line : log)
    if (line.startsWith(prefix + ":") || line == prefix) out << line;
  return out;
}

void RunningAgent::startConference(const QString& account, const gui::ConferenceInfo& conference) {
  calls << "startConference";
  log << "startConference:" + account + ":" + conference.jid;
}
// The log line holds just the jid and the new end, so the full record goes into updated, from
// where a case can check the other fields or send it back as the agent's report.
void RunningAgent::updateConference(const gui::ConferenceInfo& conference) {
  calls << "updateConference";
  updated << conference;
  log << "updateConference:" + conference.jid + ":" + conference.stop.toString(Qt::ISODate);
}
void RunningAgent::inviteToConference(const QStringList& jids, bool flag) {
  calls << "inviteToConference";
  log << QString("inviteToConference:%1:%2").arg(jids.join(',')).arg(int(flag));
}
void RunningAgent::closeCall(const QString& jid) {
  calls << "closeCall";
  log << "closeCall:" + jid;
}
void RunningAgent::hideSharedWindow(const QString& jid, bool hide) {
  calls << "hideSharedWindow";
  log << QString("hideSharedWindow:%1:%2").arg(jid).arg(int(hide));
}
void RunningAgent::shareWindow(const QString& jid, const gui::WindowInfo& window) {
  calls << "shareWindow";
  log << QString("shareWindow:%1:%2:%3").arg(jid, window.name).arg(window.windowId);
}
void RunningAgent::stopSharing(const QString& jid) {
  calls << "stopSharing";
  log << "stopSharing:" + jid;
}
void RunningAgent::requestWindowList(const QString& jid) {
  calls << "requestWindowList";
  log << "requestWindowList:" + jid;
}
void RunningAgent::requestMaterialList(const QString& jid) {
  calls << "requestMaterialList";
  log << "requestMaterialList:" + jid;
}
void RunningAgent::setOption(const QString& key, const QVariant& value) {
  FakeAgentApi::setOption(key, value);
  log << "setOption:" + key + "=" + value.toString();
}
// Leaves no line in log, so a case comparing the whole log is not disturbed; the map itself is
// compared through moderation.
void RunningAgent::setModerationAttributes(const gui::ModerationMap& attributes) {
  calls << "setModerationAttributes";
  moderation << attributes;
}

void RunningAgent::setVideoWindows(const QList<WId>& windows) {
  calls << "setVideoWindows";
  videoWindows << windows;
}

void RunningAgent::requestOption(const QString& key) {
  FakeAgentApi::requestOption(key);
  // Counted apart from log because signIn() empties log and calls but leaves this number alone.
  if (key == QLatin1String("agent.layout.name")) ++layoutRequests;
  log << "requestOption:" + key;
}

void RunningConferenceTest::SetUp() {
  clearQmlWarnings();
  // The agent outlives a case, so whatever the previous one recorded would otherwise be counted in
  // this one.
  g_agent->calls.clear();
  g_agent->log.clear();
  g_agent->updated.clear();
  g_agent->moderation.clear();
  g_agent->videoWindows.clear();
  g_agent->values.clear();
  g_agent->values.insert("agent.layout.name", "click");
  g_agent->layoutRequests = 0;
  // The static's initializer runs on the first case alone, while the registrations below are
  // repeated for each case.
  static const bool conferences = [] {
    installConferenceWindows();
    return true;
  }();
  ASSERT_TRUE(conferences);
  AgentOptions::instance()->updateOption("options.conference.jid_suffix", QString());
  AgentOptions::instance()->updateOption("options.ui.sharing.auto-popup", false);
  // Starts at 11:00, the start the conference cases list theirs with; a case moves the time with
  // clock->set().
  clock = new FakeConferenceClock(QDateTime(QDate(2026, 5, 4), QTime(11, 0)));
  registerContactWindows();
  registerCommunicationWindows();
  NoticePresenter::install(&notices);
  // sharingWindow() and whiteBoard() cast to these fakes, so both factories must be in place
  // before something asks the controller for the windows.
  WindowsController::setFactory(WindowsController::Sharing, [] { return new FakeSharingWindow; });
  WindowsController::setFactory(WindowsController::WhiteBoard, [] { return new FakeWhiteBoard; });
  installRunningConference();
  // Called for its effect: the call router has to exist before a case emits call signals, or
  // nobody would take them up.
  router();
}

// The order matters: conferences and windows go first, then the singletons, then the clock they
// may still read. QML warnings are checked last, so those raised while closing count too.
void RunningConferenceTest::TearDown() {
  ConferenceListModel::instance()->clearAll();
  closeWindows({WindowsController::Communication, WindowsController::P2P, WindowsController::Sharing,
                WindowsController::WhiteBoard,
                WindowsController::History, WindowsController::EventDispatcher, WindowsController::Roster,
                WindowsController::Login});
  // topLevelWindows() returns a list of its own, so deleting a window does not upset the loop.
  for (QWindow* w : QGuiApplication::topLevelWindows())
    if (auto* m = qobject_cast<MessageWindow*>(w)) delete m;
  settleDeletions();
  resetContactState();
  dropSingletons();
  // Deferred deletions normally wait for the event loop; this delivers them while the clock still
  // exists.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  delete clock;
  clock = nullptr;
  expectNoQmlWarnings();
}

CommunicationWindow* RunningConferenceTest::window() {
  return qobject_cast<CommunicationWindow*>(
      WindowsController::instance()->getWindow(WindowsController::Communication));
}

P2PWindow* RunningConferenceTest::router() {
  return qobject_cast<P2PWindow*>(WindowsController::instance()->getWindow(WindowsController::P2P));
}

// Looks the window up without making it, unlike getWindow() in window() and router(), so a case
// can tell whether the code under test made it.
FakeSharingWindow* RunningConferenceTest::sharingWindow() {
  return qobject_cast<FakeSharingWindow*>(WindowsController::instance()->window(WindowsController::Sharing));
}

FakeWhiteBoard* RunningConferenceTest::whiteBoard() {
  return qobject_cast<FakeWhiteBoard*>(WindowsController::instance()->window(WindowsController::WhiteBoard));
}

void RunningConferenceTest::signIn() {
  // The contact list shows itself 2 s after its roster and takes the focus
  // from whatever window a test has activated by then: it waits past the test.
  qobject_cast<RosterWindow*>(WindowsController::instance()->getWindow(WindowsController::Roster))
      ->setShowDelayMs(60000);
  emit g_agent->notifyRoster("me@example.org", {contactRecord("anna@x", "Anna Berg", "Work", 1),
                                                contactRecord("ben@x", "Ben Ott", "Work", 2),
                                                contactRecord("me@example.org", "Mia Sol", "Work", 1)});
  emit g_agent->notifyStatusChanged("me@example.org", gui::StatusOnline);
  window();
  // The layout's answer, asked for by the scene.
  spin(20);
  // Drops the requests that signing in caused, so a case sees its own from here on.
  g_agent->log.clear();
  g_agent->calls.clear();
}

Conference* RunningConferenceTest::listConference(const QDateTime& start, const QDateTime& stop,
                                                  const QString& creator) {
  gui::ConferenceInfo info;
  info.jid = kJid;
  // Scrambled with the jid as the key, since the window's password() has to give the plain digits
  // back.
  info.password = encodePassword("12345678", kJid);
  info.topic = "Weekly";
  info.creatorJid = creator;
  info.start = start;
  info.stop = stop;
  ConferenceListModel::instance()->update({info});
  return ConferenceListModel::instance()->getConference(kJid);
}

// Needs signIn() first, because the contact list is looked up here and not made. The tab appears
// with the last signal, the talking status.
void RunningConferenceTest::enterConference() {
  QMetaObject::invokeMethod(WindowsController::instance()->window(WindowsController::Roster), "startConference",
                            Q_ARG(QString, kJid));
  emit g_agent->notifyConferenceStarted(true, kJid, QString());
  emit g_agent->notifyCallStatus(kJid, gui::CallCalling);
  emit g_agent->notifyCallStatus(kJid, gui::CallTalking);
}

void RunningConferenceTest::talkWithAnna() {
  emit g_agent->notifyCallInfo("anna@x", contactRecord("anna@x", "Anna Berg", "Work", 1));
  emit g_agent->notifyCallStatus("anna@x", gui::CallTalking);
}
