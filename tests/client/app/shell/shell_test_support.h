#pragma once
// Shared fixture of the shell tests: one QApplication per test process with
// a private home folder, a recording agent, fake windows of the later
// subsystems, and a check that no QML warning was logged.

#include <gtest/gtest.h>

#include <QImage>
#include <QQuickWindow>
#include <QStringList>
#include <QTime>
#include <QWindow>

#include "client/app/agent/fake_agent_api.h"
#include "client/app/shell/communication_window_base.h"
#include "client/app/shell/notice_presenter.h"
#include "client/app/shell/question_presenter.h"
#include "client/app/shell/roster_window_base.h"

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

struct RecordedNotice {
  bool error;
  QString text, title;
};

class FakeNotices : public NoticePresenter {
 public:
  QList<RecordedNotice> notices;
  void addErrorWidget(const QString& text, const QString& title, const QString&,
                      const QTime&) override {
    notices.append({true, text, title});
  }
  void addInfoWidget(const QString& text, const QString& title, const QString&,
                     const QTime&) override {
    notices.append({false, text, title});
  }
};

class FakeQuestion : public QuestionPresenter {
 public:
  int answer = Accepted;
  QStringList asked;
  int ask(int, const QString& text, const QString&, const QString&, const QString&) override {
    asked << text;
    return answer;
  }
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Lets queued work run for up to ms, or until done() holds.
  static void spin(int ms, const std::function<bool()>& done = nullptr);
  // Saves the window's picture under $LC_BINARY_DIR/artifacts/<name>.png.
  static QImage grab(QQuickWindow* view, const QString& name);

  RecordingAgent* agent = nullptr;
  FakeNotices notices;
  FakeQuestion question;
};

// QML warnings logged so far in this process.
QStringList qmlWarnings();
