/*
 * Builds one agent and one communication window for the whole test program, then a fresh
 * participants model and controller for each test. The registered environment creates the shared
 * pair once, and ModerationTest clears the agent's records and enables the menu again so that no
 * test sees another's leftovers. Server reports go out as the agent's signal, and what is asked in
 * return lands in the agent's request list, which text() turns into a short string to compare.
 */
#include "tests/client/conferences/moderation_test_support.h"

#include "client/app/agent/gui_metatypes.h"
#include "client/app/agent_loader.h"
#include "client/app/shell/windows/shell_windows.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/contacts/meta_information.h"
#include "client/skin/skin_resources.h"
#include "tests/client/support/contact_fixture.h"
#include "tests/client/support/qt_test_support.h"

namespace {

ModerationAgent* g_agent = nullptr;
ModeratedWindow* g_window = nullptr;

// The constant is there for the call that registers the setup during static initialisation; the
// inner setUp runs later, when qApp exists to own the agent. Until then both pointers above are
// null.
const bool g_environment = addQtTestEnvironment([] {
  QtTestSetup setup;
  setup.programName = "client_moderation_test";
  setup.privateHome = true;
  setup.setUp = [] {
    gui::registerMetaTypes();
    initSkinResources();
    initShellResources();
    g_agent = new ModerationAgent(qApp);
    setAgentApi(g_agent);
    WindowsController::setFactory(WindowsController::Communication,
                                  [] { return g_window = new ModeratedWindow; });
    WindowsController::instance()->createWindow(WindowsController::Communication);
  };
  return setup;
}());

gui::ContactInfo party(const QString& jid, const QString& name) {
  gui::ContactInfo c;
  c.jid = jid;
  c.name = name;
  c.status = gui::AccountStatus(1);
  return c;
}

}  // namespace

ModeratedWindow::ModeratedWindow() { view.addMenu("Moderation", &menu); }

ModerationAgent* moderationAgent() { return g_agent; }
ModeratedWindow* moderatedWindow() { return g_window; }

QString text(const gui::ModerationMap& request) {
  QStringList parties;
  for (auto p = request.cbegin(); p != request.cend(); ++p) {
    QStringList values;
    for (auto a = p.value().cbegin(); a != p.value().cend(); ++a)
      values << a.key() + "=" + a.value();
    parties << QString(p.key()).remove("@example.org") + "{" + values.join(",") + "}";
  }
  return parties.join(" ");
}

// An empty list and a list holding one empty request both give an empty string.
QString text(const QList<gui::ModerationMap>& requests) {
  QStringList all;
  for (const auto& r : requests) all << text(r);
  return all.join(" | ");
}

void ModerationTest::SetUp() {
  MetaInformation::instance()->setAccount("me@example.org");
  g_agent->requests.clear();
  g_agent->log.clear();
  g_window->menu.setEnabled(true);
  participants = std::make_unique<ConferenceUsersListModel>(nullptr);
  for (const char* name : {"me", "bob", "amy", "zed"}) {
    const QString jid = QString(name) + "@example.org";
    participants->addParty(jid,
                           party(jid, QString(name).replace(0, 1, QString(name[0]).toUpper())));
  }
  controller = std::make_unique<ModerationController>(participants.get());
  controller->followConference("c1@localhost");
}

// The controller goes first, since it was built on a plain pointer to the model.
void ModerationTest::TearDown() {
  controller.reset();
  participants.reset();
  spin(20);
  resetContactState();
}

void ModerationTest::report(const gui::ModerationMap& attributes) {
  emit g_agent->notifyModerationAttribute("c1@localhost", attributes);
  g_agent->requests.clear();
}

// Both attributes are sent on each call, so a new role withdraws the old one: after Owner,
// Moderator sends owner=0 and moderator=1, and Plain sends 0 for both.
void ModerationTest::setRole(OwnRole role) {
  report({{"me@example.org",
           {{"owner", role == OwnRole::Owner ? "1" : "0"},
            {"moderator", role == OwnRole::Moderator ? "1" : "0"}}}});
}
