/*
 * Prepares one agent, contact list and communication window for the whole process, then gives each
 * test two new HTTPS servers and cleared records. The process setup stores the shared objects in
 * globals, which the accessor functions hand to the tests. SetUp points the client's options at
 * the first server, so addresses built from them lead there, while the second stands for a foreign
 * origin. loads() and userClick() then drive a page through its signal and through real mouse
 * events.
 */
#include "tests/client/conferences/web/web_test_support.h"

#include <QSignalSpy>
#include <QTest>
#include <QWebPage>
#include <QWebView>

#include "client/app/agent/gui_metatypes.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/shell/windows/shell_windows.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/notifications/pop_up_controller.h"
#include "client/conferences/web/conference_web_windows.h"
#include "client/contacts/meta_information.h"
#include "client/skin/skin_resources.h"
#include "tests/client/support/qt_test_support.h"

namespace {

// Null until the process setup has run. The roster and the communication window are assigned
// inside their factories, so they exist only after createWindow.
WebAgent* g_agent = nullptr;
PlacedRoster* g_roster = nullptr;
ConferenceCommunication* g_communication = nullptr;

// The constant exists for its initialiser, which registers the setup before main starts. Work that
// needs the application object, such as the agent's parent qApp, is left to the setUp callback.
const bool g_environment = addQtTestEnvironment([] {
  QtTestSetup setup;
  setup.programName = "client_conference_web_test";
  setup.privateHome = true;
  setup.privateTmp = true;
  setup.printDebug = qEnvironmentVariableIsSet("WEB_TEST_DEBUG");
  setup.setUp = [] {
    gui::registerMetaTypes();
    initSkinResources();
    initShellResources();
    g_agent = new WebAgent(qApp);
    setAgentApi(g_agent);
    // The factories have to be registered before createWindow asks for these windows; otherwise
    // the test's own classes would not be used and the globals would stay null.
    WindowsController::setFactory(WindowsController::Roster, [] { return g_roster = new PlacedRoster; });
    WindowsController::setFactory(WindowsController::Communication,
                                  [] { return g_communication = new ConferenceCommunication; });
    registerConferenceWebWindows();
    WindowsController::instance()->createWindow(WindowsController::Roster);
    WindowsController::instance()->createWindow(WindowsController::Communication);
    g_roster->view.setGeometry(800, 100, 300, 500);
  };
  return setup;
}());

}  // namespace

void WebAgent::sendChatMessage(const QString& jid, const gui::ChatMessageInfo& message) {
  messages << qMakePair(jid, message.text);
}

WebAgent* webAgent() { return g_agent; }
PlacedRoster* placedRoster() { return g_roster; }
ConferenceCommunication* communication() { return g_communication; }

void WebPageTest::SetUp() {
  ASSERT_TRUE(testAuthority().ok) << "the test's certificates could not be made";
  // Both servers use a certificate of this test authority, so it has to be trusted before a page
  // connects to them.
  trustTestAuthority();
  service = std::make_unique<LoopbackHttpsServer>(testAuthority().server);
  other = std::make_unique<LoopbackHttpsServer>(testAuthority().server);
  ASSERT_TRUE(service->isListening() && other->isListening());
  AgentOptions* options = AgentOptions::instance();
  options->updateOption("connection.domain", "127.0.0.1");
  // Read after the listening check, because the port is taken from the running server and differs
  // between tests.
  options->updateOption("connection.conference.port", int(service->serverPort()));
  options->updateOption("options.conference.jid_suffix", "");
  // The part before the @ becomes the username in the board's address, "ann".
  MetaInformation::instance()->setAccount("ann@127.0.0.1");
  // The agent lives as long as the process, so a test would otherwise see messages of the one
  // before.
  g_agent->messages.clear();
  g_agent->listRequests = 0;
  g_communication->running = nullptr;
}

void WebPageTest::TearDown() {
  PopUpController::instance()->removeAll(true);
  PopUpController::instance()->removeAll(false);
  spin(20);
}

bool WebPageTest::loads(QWebPage* page, const std::function<void()>& start, int ms) {
  // The spy is connected before start() so that the signal can't be missed, but wait() counts only
  // signals that come after it is called: start() must not finish the load itself. A timeout and a
  // failed load both give false.
  QSignalSpy done(page, &QWebPage::loadFinished);
  start();
  if (!done.wait(ms)) return false;
  return done.first().first().toBool();
}

void WebPageTest::userClick(QWebView* view, QWebFrame* frame, const QString& elementId) {
  // The rectangle is relative to the frame's visible area, so scrolling is already included. The
  // board's second link, 100 by 30 pixels below another of the same height, gives (50, 45).
  const QVariantList centre =
      js(frame, QStringLiteral("(function(){var r=document.getElementById('%1').getBoundingClientRect();"
                               "return [r.left + r.width / 2, r.top + r.height / 2];})()")
                    .arg(elementId))
          .toList();
  // A missing element makes the script throw and leaves an empty list. The assertion returns from
  // this helper only; the calling test goes on.
  ASSERT_EQ(centre.size(), 2) << "no element " << elementId.toStdString();
  QPoint at(centre[0].toInt(), centre[1].toInt());
  // Each step adds a frame's offset within its parent, until the point is relative to the view.
  // For a main frame the loop adds nothing.
  for (QWebFrame* f = frame; f && f->parentFrame(); f = f->parentFrame()) at += f->geometry().topLeft();
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
}
