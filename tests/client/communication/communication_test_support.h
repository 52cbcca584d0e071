#pragma once
// The communication tests' agent, which keeps the file answers and the call
// and chat operations, and their fixture, which checks that no QML warning
// was logged.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QVariant>

#include "client/app/agent/fake_agent_api.h"
#include "tests/client/support/qt_test_support.h"


// A chat message as the agent hands one in: from, display name and text,
// sent now and not composing.
inline gui::ChatMessageInfo chatMessage(const QString& from, const QString& name, const QString& text) {
  gui::ChatMessageInfo m;
  m.from = from;
  m.senderName = name;
  m.text = text;
  m.time = QDateTime::currentDateTime();
  m.chatStatus = gui::ChatNotComposing;
  return m;
}

class CommunicationAgent : public FakeAgentApi {
  Q_OBJECT

 public:
  using FakeAgentApi::FakeAgentApi;
  QList<QPair<QString, gui::FileSharingInfo>> answers;
  QList<QPair<QString, gui::CallInfo>> removedCalls;
  void answerFile(const QString& jid, const gui::FileSharingInfo& file) override;
  void removeCallHistoryEntry(const QString& account, const gui::CallInfo& call) override;

  // Call and chat operations with their arguments, e.g. "answerCall:anna@x:3".
  QStringList log;
  QList<QPair<QString, gui::ChatMessageInfo>> sent;
  void closeCall(const QString& jid) override;
  void answerCall(const QString& jid, int answer) override;
  void startCall(const QString& account, const gui::ContactInfo& callee) override;
  void sendChatMessage(const QString& jid, const gui::ChatMessageInfo& message) override;
  void stopMessageNotification(const QString& jid) override;
  // The option keys playSound was asked for, in order.
  QStringList sounds;
  void playSound(const QString& soundOption) override;
  void setStatus(const QString& login, gui::AccountStatus status, const QString& text = QString()) override;
};

CommunicationAgent* testAgent();

// Sets a client option without announcing it.
void setOption(const QString& key, const QVariant& value);

class CommunicationTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};
