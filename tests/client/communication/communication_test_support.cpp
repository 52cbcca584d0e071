#include "communication_test_support.h"

#include <QApplication>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <memory>

#include "client/app/agent/gui_metatypes.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/shell/shell_windows.h"
#include "client/skin/skin_resources.h"
#include "tests/client/app/qt_test_support.h"

namespace {

QStringList g_qml_warnings;
QtMessageHandler g_previous = nullptr;
CommunicationAgent* g_agent = nullptr;

void recordMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const bool fromQml = message.contains(QLatin1String(".qml")) || message.contains(QLatin1String("qrc:/")) ||
                       QByteArray(context.category ? context.category : "").startsWith("qml");
  if (type != QtDebugMsg && type != QtInfoMsg && fromQml) g_qml_warnings << message;
  if (g_previous && type != QtDebugMsg) g_previous(type, context, message);
}

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    home_.reset(new QTemporaryDir);
    qputenv("HOME", home_->path().toUtf8());
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    testApp();
    gui::registerMetaTypes();
    g_previous = qInstallMessageHandler(recordMessages);
    initSkinResources();
    initShellResources();
    g_agent = new CommunicationAgent(qApp);
    setAgentApi(g_agent);
  }
  void TearDown() override { qInstallMessageHandler(g_previous); }

 private:
  std::unique_ptr<QTemporaryDir> home_;
};

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

void CommunicationAgent::answerFile(const QString& jid, const gui::FileSharingInfo& file) {
  calls << "answerFile";
  answers.append({jid, file});
}

void CommunicationAgent::removeCallHistoryEntry(const QString& account, const gui::CallInfo& call) {
  calls << "removeCallHistoryEntry";
  removedCalls.append({account, call});
}

void CommunicationAgent::closeCall(const QString& jid) {
  calls << "closeCall";
  log << "closeCall:" + jid;
}
void CommunicationAgent::answerCall(const QString& jid, int answer) {
  calls << "answerCall";
  log << QString("answerCall:%1:%2").arg(jid).arg(answer);
}
void CommunicationAgent::startCall(const QString&, const gui::ContactInfo& callee) {
  calls << "startCall";
  log << "startCall:" + callee.jid;
}
void CommunicationAgent::sendChatMessage(const QString& jid, const gui::ChatMessageInfo& message) {
  calls << "sendChatMessage";
  if (message.text.isEmpty())
    log << QString("chatStatus:%1:%2").arg(jid).arg(message.chatStatus);
  else
    log << "sendChatMessage:" + jid + ":" + message.text;
  sent.append({jid, message});
}
void CommunicationAgent::stopMessageNotification(const QString& jid) {
  calls << "stopMessageNotification";
  log << "stopMessageNotification:" + jid;
}
void CommunicationAgent::setStatus(const QString& login, gui::AccountStatus status) {
  calls << "setStatus";
  log << QString("setStatus:%1:%2").arg(login).arg(int(status));
}

CommunicationAgent* testAgent() { return g_agent; }
QStringList qmlWarnings() { return g_qml_warnings; }

void setOption(const QString& key, const QVariant& value) { AgentOptions::instance()->updateOption(key, value); }

void CommunicationTest::SetUp() {
  g_qml_warnings.clear();
  g_agent->answers.clear();
  g_agent->removedCalls.clear();
  g_agent->calls.clear();
  g_agent->log.clear();
  g_agent->sent.clear();
}

void CommunicationTest::TearDown() { EXPECT_TRUE(g_qml_warnings.isEmpty()) << g_qml_warnings.join("\n").toStdString(); }
