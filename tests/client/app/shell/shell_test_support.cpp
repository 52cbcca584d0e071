/*
 * Gives the shell tests one private process environment and gives each case its own agent and
 * presenters. SetUp() publishes a RecordingAgent before the shell's resources are initialized, and
 * its overrides pass every call to FakeAgentApi before keeping the arguments for the case to read.
 * TearDown() unhooks the presenters, checks for QML warnings and drops client state before the
 * agent goes.
 */
#include "shell_test_support.h"

#include <QCoreApplication>
#include <QTimer>

#include "client/app/agent/gui_metatypes.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/shell/scene/proxy.h"
#include "client/app/shell/windows/shell_windows.h"

namespace {

const bool g_environment = addQtTestEnvironment([] {
  QtTestSetup setup;
  setup.programName = "shell_tests";
  setup.privateHome = true;
  setup.privateTmp = true;
  setup.printDebug = true;
  setup.setUp = [] {
    QCoreApplication::setApplicationVersion("7.0.0");
    gui::registerMetaTypes();
  };
  return setup;
}());

}  // namespace

void RecordingAgent::login(const QString& login, const QString& password, bool save,
                           bool autoLogin) {
  FakeAgentApi::login(login, password, save, autoLogin);
  logins.append({login, password, save, autoLogin});
}

void RecordingAgent::setConnectionSettings(const gui::ConnectionSettingsInfo& settings) {
  FakeAgentApi::setConnectionSettings(settings);
  connectionSettings.append(settings);
}

void RecordingAgent::applyStatusPresets(const QVariantList& changes) {
  FakeAgentApi::applyStatusPresets(changes);
  statusPresets.append(changes);
}

void RecordingAgent::sendChatMessage(const QString& jid, const gui::ChatMessageInfo& message) {
  FakeAgentApi::sendChatMessage(jid, message);
  chatMessages.append(message);
}

void RecordingAgent::downloadMaterial(const QString& confJid, const QString& link,
                                      const QString& localPath) {
  FakeAgentApi::downloadMaterial(confJid, link, localPath);
  downloads.append({confJid, link, localPath});
}

FakeRoster::FakeRoster() = default;
FakeRoster::~FakeRoster() { delete view_; }

QWindow* FakeRoster::getWidget() {
  // Built on the first request and then reused; the destructor deletes it, so callers must not.
  if (!view_) view_ = new QWindow;
  return view_;
}

void FakeRoster::setOfflineStatus() {
  ++offlineRequests;
  if (!confirmOffline) return;
  // The zero timer lets the caller return first: the status changes on a later event loop turn.
  // With this as context, the timer is dropped if the roster is deleted before that.
  QTimer::singleShot(0, this, [this]() {
    status = gui::StatusOffline;
    emit statusChanged();
  });
}

QWindow* FakeWindow::getWidget() {
  if (!view_) view_ = new QWindow;
  return view_;
}

void ShellTest::SetUp() {
  agent = new RecordingAgent(qApp);
  setAgentApi(agent);
  NoticePresenter::install(&notices);
  QuestionPresenter::install(&question);
  initShellResources();
}

void ShellTest::TearDown() {
  // The presenters are members of the fixture, so no pointer to them may stay installed once it is
  // destroyed.
  NoticePresenter::install(nullptr);
  QuestionPresenter::install(nullptr);
  expectNoQmlWarnings();
  // The next case starts without this one's windows, actions and agent.
  dropClientState();
  Proxy::_isQuit = false;
  // Deleting the agent also detaches it from qApp, its parent since SetUp(), so the application
  // does not delete it again.
  delete agent;
  agent = nullptr;
}
