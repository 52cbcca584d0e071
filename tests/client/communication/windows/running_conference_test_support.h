#pragma once
// What the running-conference and sharing tests share: an agent that keeps
// the conference and sharing operations with their arguments, a stand-in
// shared-screen window, and a fixture with the contact list signed in, the
// call router, the communication window and the conferences' hooks.

#include <gtest/gtest.h>

#include <QPointer>
#include <QStringList>

#include "client/app/agent/fake_agent_api.h"
#include "client/app/shell/windows/agent_window.h"
#include "tests/client/support/shell_fixture.h"

// gtest prints QString values as text.
void PrintTo(const QString& text, std::ostream* os);

class CommunicationWindow;
class Conference;
class FakeConferenceClock;
class P2PWindow;

class RunningAgent : public FakeAgentApi {
  Q_OBJECT

 public:
  using FakeAgentApi::FakeAgentApi;
  // e.g. "startConference:jid", "updateConference:jid:2026-05-04T12:30:00",
  // "inviteToConference:a@x,b@x:1", "hideSharedWindow:jid:1", "closeCall:jid".
  QStringList log;
  QList<gui::ConferenceInfo> updated;
  // Every setModerationAttributes, in order.
  QList<gui::ModerationMap> moderation;
  // Every setVideoWindows, in order.
  QList<QList<WId>> videoWindows;
  // Requests of "agent.layout.name" since the case began.
  int layoutRequests = 0;
  QStringList named(const QString& prefix) const;

  void startConference(const QString& account, const gui::ConferenceInfo& conference) override;
  void updateConference(const gui::ConferenceInfo& conference) override;
  void inviteToConference(const QStringList& jids, bool flag) override;
  void closeCall(const QString& jid) override;
  void hideSharedWindow(const QString& jid, bool hide) override;
  void shareWindow(const QString& jid, const gui::WindowInfo& window) override;
  void stopSharing(const QString& jid) override;
  void requestWindowList(const QString& jid) override;
  void requestMaterialList(const QString& jid) override;
  void setOption(const QString& key, const QVariant& value) override;
  void setModerationAttributes(const gui::ModerationMap& attributes) override;
  void setVideoWindows(const QList<WId>& windows) override;
  void requestOption(const QString& key) override;
};

RunningAgent* runningAgent();

// The shared-screen window (type 17), counting what it is told.
class FakeSharingWindow : public AgentWindow {
  Q_OBJECT

 public:
  int shown = 0;
  int hidden = 0;
  bool visible = false;
  QWindow* getWidget() override { return nullptr; }
  bool isWidgetCreated() override { return false; }

 public slots:
  void show() {
    ++shown;
    visible = true;
  }
  void hide() {
    ++hidden;
    visible = false;
  }
};

// The whiteboard window (type 18), keeping what it is told.
class FakeWhiteBoard : public AgentWindow {
  Q_OBJECT

 public:
  QList<bool> loads;
  QList<bool> presenter;
  int shown = 0;
  int hidden = 0;
  QWindow* getWidget() override { return nullptr; }
  bool isWidgetCreated() override { return false; }

 public slots:
  void load(bool ok) { loads << ok; }
  void updatePresenter(bool on) { presenter << on; }
  void show() { ++shown; }
  void hide() { ++hidden; }
};

class RunningConferenceTest : public ::testing::Test {
 protected:
  static inline const QString kJid = "agnt123456789@example.org";

  void SetUp() override;
  void TearDown() override;

  CommunicationWindow* window();
  P2PWindow* router();
  FakeSharingWindow* sharingWindow();
  // Null until something asks the controller for it.
  FakeWhiteBoard* whiteBoard();
  // The contact list of me@example.org ("Mia Sol") with anna@x (online)
  // and ben@x (away).
  void signIn();
  // Lists our own conference kJid, "Weekly", from start to stop.
  Conference* listConference(const QDateTime& start, const QDateTime& stop, const QString& creator = "me@example.org");
  // Enters the listed conference as the contact list does, and answers
  // the call as the agent does: calling, then talking.
  void enterConference();
  // Starts a one-to-one call with anna@x that is talking.
  void talkWithAnna();
  // Texts of the shown information and error notices.
  QStringList noticeTexts() const { return notices.texts; }

  RecordingNotices notices;
  FakeConferenceClock* clock = nullptr;
};
