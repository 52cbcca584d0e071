#include "shell_test_support.h"

#include "client/app/agent_loader.h"
#include "client/app/singletons.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include "client/app/agent/gui_metatypes.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/shell/proxy.h"
#include "client/app/shell/shell_windows.h"

namespace {

QStringList g_qml_warnings;
QtMessageHandler g_previous = nullptr;

void recordMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const bool fromQml = message.contains(QLatin1String(".qml")) ||
                       message.contains(QLatin1String("qrc:/")) ||
                       QByteArray(context.category ? context.category : "").startsWith("qml");
  if (type != QtDebugMsg && type != QtInfoMsg && fromQml) g_qml_warnings << message;
  if (g_previous) g_previous(type, context, message);
}

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    home_.reset(new QTemporaryDir);
    qputenv("HOME", home_->path().toUtf8());
    qputenv("TMPDIR", home_->path().toUtf8());
    // Headless runs: no display and no OpenGL.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    static int argc = 1;
    static char name[] = "shell_tests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    QCoreApplication::setApplicationVersion("7.0.0");
    gui::registerMetaTypes();
    g_previous = qInstallMessageHandler(recordMessages);
  }
  void TearDown() override {
    qInstallMessageHandler(g_previous);
    // Singletons are parented to the application; the process ends next.
  }

 private:
  std::unique_ptr<QTemporaryDir> home_;
  QApplication* app_ = nullptr;
};

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

QStringList qmlWarnings() { return g_qml_warnings; }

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
  if (!view_) view_ = new QWindow;
  return view_;
}

void FakeRoster::setOfflineStatus() {
  ++offlineRequests;
  if (!confirmOffline) return;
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
  NoticePresenter::install(nullptr);
  QuestionPresenter::install(nullptr);
  EXPECT_TRUE(g_qml_warnings.isEmpty()) << g_qml_warnings.join("\n").toStdString();
  // The next case starts without this one's windows, actions and agent.
  dropSingletons();
  Proxy::_isQuit = false;
  setAgentApi(nullptr);
  delete agent;
  agent = nullptr;
}

void ShellTest::spin(int ms, const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    if (done && done()) return;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

QImage ShellTest::grab(QQuickWindow* view, const QString& name) {
  if (!view->isVisible()) view->show();
  spin(2000, [view] { return view->isExposed(); });
  spin(200);
  QImage image = view->grabWindow();
  // The software renderer draws into the window's backing store; take it from there.
  if (image.isNull() && view->screen()) image = view->screen()->grabWindow(view->winId()).toImage();
  QString base = qEnvironmentVariable("LC_BINARY_DIR");
  if (base.isEmpty()) base = QStringLiteral(LC_TEST_BINARY_DIR);
  const QString dir = base + "/artifacts";
  QDir().mkpath(dir);
  image.save(dir + "/" + name + ".png");
  return image;
}
