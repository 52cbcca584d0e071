#pragma once
// What the invitation tests share: an agent that keeps the answers' calls
// with their arguments and counts rings, a contact list that records the
// enter action, a communication window with a settable running
// conference, and the fixture (boss@example.org in the contact list).

#include <gtest/gtest.h>

#include <ostream>

#include <QStringList>

#include "client/app/agent/fake_agent_api.h"
#include "client/app/shell/windows/communication_window_base.h"
#include "client/app/shell/windows/roster_window_base.h"

class InvitationController;
class InvitationWindow;

void PrintTo(const QString& text, std::ostream* os);

class InvitationAgent : public FakeAgentApi {
  Q_OBJECT

 public:
  using FakeAgentApi::FakeAgentApi;
  // "accept:jid:false", "decline:jid", "materials:jid" in call order.
  QStringList log;
  int rings = 0;
  void acceptConferenceInvitation(const QString& jid, bool flag) override;
  void declineConferenceInvitation(const QString& jid) override;
  void requestMaterialList(const QString& jid) override;
  void playSound(const QString& option) override;
};

// The contact list's side of Accept: "enter:jid" for the enter action.
class EnteringRoster : public RosterWindowBase {
  Q_OBJECT

 public:
  QStringList* log = nullptr;
  EnteringRoster();
  QWindow* getWidget() override { return nullptr; }
  bool isSignIn() override { return true; }
  gui::AccountStatus currentStatus() override { return gui::StatusOnline; }
  void setOfflineStatus() override {}
  void startCall(const QString&) override {}
  void createConference(const QString&) override {}
  void addUsersToConference(QStringList&) override {}
  void show() override {}
};

class RunningWindow : public CommunicationWindowBase {
  Q_OBJECT

 public:
  QObject* running = nullptr;
  QWindow* getWidget() override { return nullptr; }
  bool closeAllCommunications() override { return true; }
  QObject* getConference() override { return running; }
  void setSharingWindowInfo(const gui::WindowInfo&) override {}
};

// Each program says whether the controller is made at start-up, before
// anything else follows invitations (false: the conference windows make it).
extern const bool kInvitationControllerAtStart;

InvitationAgent* invitationAgent();
RunningWindow* runningWindow();

class InvitationTest : public ::testing::Test {
 protected:
  static inline const QString kJid = "123456789@example.org";
  static inline const QString kOther = "555000111@example.org";

  void SetUp() override;
  void TearDown() override;

  // An invitation from boss@example.org, enterable now unless told.
  static gui::ConferenceInfo invitation(const QString& jid, const QString& topic, int startsInSecs = -60);
  static void invite(const gui::ConferenceInfo& info);
  static int notices(const QString& jid);
  static QString text(InvitationWindow* w, const char* name);

  InvitationController* controller = nullptr;
};
