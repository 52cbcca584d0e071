/*
 * Gives the communication tests one shared agent that records what the client asks of it and
 * carries nothing out. A static initialiser registers the environment, whose setup step later
 * creates the agent and installs it as the agent API. From then on calls from the client land in
 * its lists: the bare names in calls, readable lines in log, and whole arguments in lists such as
 * sent and answers. Tests read these through testAgent(), and the fixture empties them before each
 * test because the agent outlives them all.
 */
#include "communication_test_support.h"

#include <QApplication>

#include "client/app/agent/gui_metatypes.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/shell/windows/shell_windows.h"
#include "client/skin/skin_resources.h"
#include "tests/client/support/qt_test_support.h"

namespace {

// Null until the setup step below has run. The application object is its parent and deletes it.
CommunicationAgent* g_agent = nullptr;

// The value is not used; initialising it makes the registration run before main.
const bool g_environment = addQtTestEnvironment([] {
  QtTestSetup setup;
  setup.programName = "client_shell_test";
  setup.privateHome = true;
  // Kept as a callback because the agent needs qApp as its parent, which does not exist during
  // static initialisation.
  setup.setUp = [] {
    gui::registerMetaTypes();
    initSkinResources();
    initShellResources();
    g_agent = new CommunicationAgent(qApp);
    setAgentApi(g_agent);
  };
  return setup;
}());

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
  // An empty text means a chat state, logged under another name. Tests that filter log for
  // sendChatMessage therefore count real messages only, while calls and sent take in both kinds.
  if (message.text.isEmpty())
    log << QString("chatStatus:%1:%2").arg(jid).arg(message.chatStatus);
  else
    log << "sendChatMessage:" + jid + ":" + message.text;
  sent.append({jid, message});
}
void CommunicationAgent::playSound(const QString& soundOption) {
  calls << "playSound";
  sounds << soundOption;
}

void CommunicationAgent::stopMessageNotification(const QString& jid) {
  calls << "stopMessageNotification";
  log << "stopMessageNotification:" + jid;
}
void CommunicationAgent::setStatus(const QString& login, gui::AccountStatus status, const QString&) {
  calls << "setStatus";
  log << QString("setStatus:%1:%2").arg(login).arg(int(status));
}

CommunicationAgent* testAgent() { return g_agent; }

void setOption(const QString& key, const QVariant& value) { AgentOptions::instance()->updateOption(key, value); }

void CommunicationTest::SetUp() {
  // Drops earlier warnings, so that TearDown blames a test only for its own.
  clearQmlWarnings();
  g_agent->answers.clear();
  g_agent->removedCalls.clear();
  g_agent->calls.clear();
  g_agent->log.clear();
  g_agent->sent.clear();
}

void CommunicationTest::TearDown() { expectNoQmlWarnings(); }
