#pragma once
// Shared fixture of the shell tests: a recording agent, fake windows of the
// later subsystems, and a check that no QML warning was logged.

#include <gtest/gtest.h>

#include <QStringList>
#include <QWindow>

#include "client/app/agent/fake_agent_api.h"
#include "client/app/shell/windows/communication_window_base.h"
#include "client/app/shell/windows/roster_window_base.h"
#include "tests/client/support/qt_test_support.h"
#include "tests/client/support/shell_fixture.h"

// The fake agent, also keeping the arguments the shell tests look at.
class RecordingAgent : public FakeAgentApi {
  Q_OBJECT

 public:
  using FakeAgentApi::FakeAgentApi;
  struct Login {
    QString login, password;
    bool save = false, autoLogin = false;
  };
  QList<Login> logins;
  QList<gui::ConnectionSettingsInfo> connectionSettings;
  QList<QVariantList> statusPresets;
  QList<gui::ChatMessageInfo> chatMessages;
  QList<QStringList> downloads;

  void login(const QString& login, const QString& password, bool save, bool autoLogin) override;
  void setConnectionSettings(const gui::ConnectionSettingsInfo& settings) override;
  void applyStatusPresets(const QVariantList& changes) override;
  void sendChatMessage(const QString& jid, const gui::ChatMessageInfo& message) override;
  void downloadMaterial(const QString& confJid, const QString& link,
                        const QString& localPath) override;

  int count(const QString& call) const { return calls.count(call); }
};

// Contact list stand-in: signed in or not, an own status, and a view.
class FakeRoster : public RosterWindowBase {
  Q_OBJECT

 public:
  FakeRoster();
  ~FakeRoster() override;
  QWindow* getWidget() override;

  bool signedIn = false;
  gui::AccountStatus status = gui::StatusOffline;
  bool confirmOffline = false;  // emit statusChanged() on the next turn
  int offlineRequests = 0;
  int shows = 0;

  bool isSignIn() override { return signedIn; }
  gui::AccountStatus currentStatus() override { return status; }
  void setOfflineStatus() override;
  void startCall(const QString&) override {}
  void createConference(const QString&) override {}
  void addUsersToConference(QStringList&) override {}
  void show() override { ++shows; }

 private:
  QWindow* view_ = nullptr;
};

class FakeCommunication : public CommunicationWindowBase {
  Q_OBJECT

 public:
  QWindow* getWidget() override { return nullptr; }
  bool keepCall = false;
  int closeRequests = 0;
  bool closeAllCommunications() override {
    ++closeRequests;
    return !keepCall;
  }
  QObject* getConference() override { return nullptr; }
  void setSharingWindowInfo(const gui::WindowInfo&) override {}
};

// A window with a plain view, for the event log and other simple types.
class FakeWindow : public AgentWindow {
  Q_OBJECT

 public:
  ~FakeWindow() override { delete view_; }
  QWindow* getWidget() override;
  bool isWidgetCreated() override { return view_ != nullptr; }
  QWindow* view_ = nullptr;
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  RecordingAgent* agent = nullptr;
  RecordingNotices notices;
  ScriptedQuestion question;
};
