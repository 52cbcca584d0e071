/*
 * Runs the conference tests against recording doubles: an agent and two windows that note calls
 * they get instead of carrying them out. A static initializer registers a set-up step that
 * installs the agent, then puts window factories in the registry and creates both windows through
 * them. Those three objects serve the whole program, so the fixture empties their records before
 * each test. Accessors hand the same objects to the tests.
 */
#include "tests/client/conferences/conference_test_support.h"

#include "client/app/agent/gui_metatypes.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/shell/windows/shell_windows.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/notifications/pop_up_controller.h"
#include "client/contacts/meta_information.h"
#include "client/skin/skin_resources.h"
#include "tests/client/support/contact_fixture.h"
#include "tests/client/support/qt_test_support.h"

namespace {

ConferenceAgent* g_agent = nullptr;
SignedInRoster* g_roster = nullptr;
RunningConferenceWindow* g_communication = nullptr;

// Initializing this constant is what registers the environment while the program loads; the set-up
// lambda itself is kept for later, since it uses qApp and needs the application to exist.
const bool g_environment = addQtTestEnvironment([] {
  QtTestSetup setup;
  setup.programName = "client_conference_test";
  setup.privateHome = true;
  setup.setUp = [] {
    gui::registerMetaTypes();
    initSkinResources();
    initShellResources();
    g_agent = new ConferenceAgent(qApp);
    setAgentApi(g_agent);
    // The assignment inside the factory is what fills g_roster, so the pointer stays null until
    // createWindow runs it below.
    WindowsController::setFactory(WindowsController::Roster, [] { return g_roster = new SignedInRoster; });
    WindowsController::setFactory(WindowsController::Communication,
                                  [] { return g_communication = new RunningConferenceWindow; });
    WindowsController::instance()->createWindow(WindowsController::Roster);
    WindowsController::instance()->createWindow(WindowsController::Communication);
  };
  return setup;
}());

}  // namespace

void ConferenceAgent::updateConference(const gui::ConferenceInfo& conference) {
  calls << "updateConference";
  log << "update:" + conference.jid;
  updated << conference;
}
void ConferenceAgent::createConference(const QString&, const gui::ConferenceInfo& conference) {
  calls << "createConference";
  created << conference;
}
void ConferenceAgent::uploadMaterial(const QString& confJid, const QString& filePath) {
  log << "upload:" + confJid + ":" + filePath;
}
void ConferenceAgent::deleteMaterial(const QString& confJid, const QString& link) {
  log << "delete:" + confJid + ":" + link;
}
void ConferenceAgent::closeCall(const QString& jid) { log << "closeCall:" + jid; }
void ConferenceAgent::setActiveSpeaker(const QString& confJid, const QString& speakerJid) {
  log << "speaker:" + confJid + ":" + speakerJid;
}

void ConferenceAgent::inviteToConference(const QStringList& jids, bool flag) {
  // The flag is written as a number: a@x and b@x with true give "invite:a@x,b@x:1".
  log << QString("invite:%1:%2").arg(jids.join(",")).arg(flag);
}

ConferenceAgent* conferenceAgent() { return g_agent; }
SignedInRoster* testRoster() { return g_roster; }
RunningConferenceWindow* testCommunicationWindow() { return g_communication; }

void ConferenceTest::SetUp() {
  g_agent->calls.clear();
  g_agent->log.clear();
  g_agent->updated.clear();
  g_agent->created.clear();
  g_roster->signedIn = true;
  g_roster->addedToConference.clear();
  g_communication->running = nullptr;
  g_communication->opened.clear();
  MetaInformation::instance()->setAccount("me@example.org");
  gui::UserInfo me;
  me.fullName = "Ann Smith";
  MetaInformation::instance()->setUserInfo(me);
  AgentOptions* options = AgentOptions::instance();
  options->updateOption("connection.domain", "example.org");
  options->updateOption("options.conference.jid_suffix", "");
  options->updateOption("options.conference.service-path", "");
}

void ConferenceTest::TearDown() {
  // Both values of the flag are passed so that neither kind of pop-up stays; the event loop then
  // runs briefly before the contact state is reset.
  PopUpController::instance()->removeAll(true);
  PopUpController::instance()->removeAll(false);
  spin(20);
  resetContactState();
}
