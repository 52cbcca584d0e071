// Every signal of the agent object connects by the signature the client
// uses, on the recording fake and on the stand-in agent alike.
#include <gtest/gtest.h>

#include <QThread>

#include "client/app/agent/fake_agent_api.h"
#include "client/app/agent/gui_metatypes.h"
#include "platform/agent/standin_agent.h"
#include "tests/client/support/qt_test_support.h"

namespace {

// Signatures exactly as receivers write them in string-based connects.
const char* const kClientSignatures[] = {
    "optionChanged(const QString&, const QVariant&)",
    "optionChanged(QString,QVariant)",
    "notifyRoster(QString, gui::RosterStruct)",
    "notifyUpdateRoster(const QString&, const gui::RosterStruct&)",
    "notifyCallHistoryList(gui::CallInfoList)",
    "notifyCallHistory(const gui::CallInfo&)",
    "notifyConferenceList(gui::ConferenceInfoList)",
    "notifyStatusChanged(const QString&, gui::AccountStatus)",
    "notifyConferenceCreated(bool, QString, QString)",
    "notifySearchResult(const QString&, const gui::SearchContactList&)",
    "notifyCallStatus(const QString&, gui::CallStatus)",
    "notifyCallClosed(const QString&, gui::CallCloseStatus)",
    "notifyCallInfo(const QString&, const gui::ContactInfo&)",
    "notifyIncomingCall(const QString&, const gui::ContactInfo&)",
    "notifyLoginResult( gui::LoginResult )",
    "notifyAuthenticationResult(const gui::LoginList&)",
    "notifyConferenceUpdated(bool, QString, gui::ConferenceInfo)",
    "notifyConferenceRemoved(const QString&)",
    "notifyConferenceStarted(bool, const QString&, const QString&)",
    "notifyIncomingConference(const gui::ConferenceInfo&, const gui::ContactInfo&)",
    "notifyPartyJoin(const QString&, const QString&, const gui::ContactInfo&)",
    "notifyPartyLeave(const QString&, const QString&)",
    "notifyModerationAttribute(const QString&, const gui::ModerationMap&)",
    "notifyUserBitrate(const QString&, int)",
    "notifyMaterialList(const QString&, const gui::MaterialList&)",
    "notifyMessage(const QString&, const gui::ChatMessageInfo&)",
    "notifyHistory(const QString&, const QList<gui::ChatMessageInfo>&)",
    "notifyFile(const QString&, const gui::FileSharingInfo&)",
    "notifySharingStatus(const QString&, gui::SharingStatus)",
    "notifyIncomingSharing(const QString&)",
    "notifySharingWindowList(const QString&, const gui::WindowList&)",
    "showAlert(const QString&, const QString&)",
    "showPopup(const QString&, const QString&)",
    "notifyUpdateInfo(const gui::UpdateInfo&)",
    "notifyUpdateProgress(int)",
    "notifyConnectionSettings( const gui::ConnectionSettingsInfo& , bool )",
    "notifyGetUserInfoResult(const QString&, const gui::UserInfo&)",
    "notifySetUserInfoResult(const QString&, bool)",
    "setSkin(gui::OptionsHash)",
    "setSkinList(const gui::SkinPreviewHash&)",
    "notifyCustomLayouts(const gui::Layouts&)",
    "startWizard()",
    "notifyMicrophoneVolume(int)",
    "notifySpeakerVolume(int)",
    "notifyMicrophoneLevel(int)",
    "notifySpeakerLevel(int)",
    "notifyMicrophoneList(const QList<QByteArray>&)",
    "notifySpeakerList(const QList<QByteArray>&)",
    "notifyCameraList(const QList<QByteArray>&)",
    "notifyCallEvent(const QString&, const QString&, const QDateTime&)",
    "notifySubscription(const QString&, const QString&)",
};

class Receiver : public QObject {
  Q_OBJECT
 public slots:
  void hit() { ++hits; }

 public:
  int hits = 0;
};

QStringList g_warnings;
void captureWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type != QtDebugMsg) g_warnings << text;
}

void expectAllConnect(AgentApi* agent) {
  g_warnings.clear();
  QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
  Receiver receiver;
  for (const char* signature : kClientSignatures) {
    const QByteArray signal = QByteArray("2") + signature;  // as SIGNAL() writes it
    EXPECT_TRUE(QObject::connect(agent, signal.constData(), &receiver, SLOT(hit())))
        << signature;
  }
  qInstallMessageHandler(previous);
  EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join('\n').toStdString();
}

TEST(AgentSignals, EveryClientSignatureConnects) {
  testApp();
  FakeAgentApi fake;
  expectAllConnect(&fake);
  QTemporaryDir dir;
  StandInAgent standIn(dir.path() + "/parlavorc");
  expectAllConnect(&standIn);
}

TEST(AgentSignals, UnknownSignatureIsReported) {
  testApp();
  FakeAgentApi fake;
  g_warnings.clear();
  QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
  Receiver receiver;
  EXPECT_FALSE(QObject::connect(&fake, SIGNAL(notifyRoster(QString, QString)), &receiver, SLOT(hit())));
  qInstallMessageHandler(previous);
  ASSERT_EQ(g_warnings.size(), 1);
  EXPECT_TRUE(g_warnings[0].contains("No such signal"));
}

// Records travel in queued signals from another thread.
TEST(AgentSignals, RecordsCrossThreadsInQueuedSignals) {
  testApp();
  gui::registerMetaTypes();
  FakeAgentApi fake;
  gui::RosterStruct received;
  gui::ModerationMap moderation;
  QObject::connect(&fake, &AgentApi::notifyRoster, testApp(),
                   [&](QString, gui::RosterStruct roster) { received = roster; });
  QObject::connect(&fake, &AgentApi::notifyModerationAttribute, testApp(),
                   [&](const QString&, const gui::ModerationMap& m) { moderation = m; });
  QThread* thread = QThread::create([&fake] {
    gui::ContactInfo alice;
    alice.jid = "alice@example.org";
    emit fake.notifyRoster("me", gui::RosterStruct{alice});
    emit fake.notifyModerationAttribute("room@conf.plv", {{"bob", {{"speaker", "1"}}}});
  });
  thread->start();
  thread->wait();
  delete thread;
  ASSERT_TRUE(spin(20000, [&] { return !received.isEmpty() && !moderation.isEmpty(); }));
  EXPECT_EQ(received[0].jid, "alice@example.org");
  EXPECT_EQ(moderation["bob"]["speaker"], "1");
}

}  // namespace

#include "test_agent_api.moc"
