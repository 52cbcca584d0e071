#pragma once
// What the conference tests share: the process time zone for a scope, an
// agent that keeps the conference operations' arguments, a contact-list
// and a communication window for the registry, and the fixture.

#include <gtest/gtest.h>

#include <QList>
#include <QPair>
#include <QStringList>

#include "client/app/agent/fake_agent_api.h"
#include "client/app/shell/windows/communication_window_base.h"
#include "client/app/shell/windows/roster_window_base.h"
#include "tests/client/conferences/time_zone_scope.h"

class ConferenceAgent : public FakeAgentApi {
  Q_OBJECT

 public:
  using FakeAgentApi::FakeAgentApi;
  QList<gui::ConferenceInfo> updated;
  QList<gui::ConferenceInfo> created;
  // "update:jid", "upload:jid:path", "delete:jid:link", "closeCall:jid", "speaker:conf:jid" in call order.
  QStringList log;
  void updateConference(const gui::ConferenceInfo& conference) override;
  void createConference(const QString& account, const gui::ConferenceInfo& conference) override;
  void uploadMaterial(const QString& confJid, const QString& filePath) override;
  void deleteMaterial(const QString& confJid, const QString& link) override;
  void closeCall(const QString& jid) override;
  void setActiveSpeaker(const QString& confJid, const QString& speakerJid) override;
  void inviteToConference(const QStringList& jids, bool flag) override;
};

ConferenceAgent* conferenceAgent();

class SignedInRoster : public RosterWindowBase {
  Q_OBJECT

 public:
  bool signedIn = true;
  QStringList addedToConference;  // addUsersToConference's jids, in call order
  QWindow* getWidget() override { return nullptr; }
  bool isSignIn() override { return signedIn; }
  gui::AccountStatus currentStatus() override { return gui::StatusOffline; }
  void setOfflineStatus() override {}
  void startCall(const QString&) override {}
  void createConference(const QString&) override {}
  void addUsersToConference(QStringList& jids) override { addedToConference << jids; }
  void show() override {}
};

class RunningConferenceWindow : public CommunicationWindowBase {
  Q_OBJECT

 public:
  QObject* running = nullptr;
  QStringList opened;  // openChat arguments
  QWindow* getWidget() override { return nullptr; }
  bool closeAllCommunications() override { return true; }
  QObject* getConference() override { return running; }
  void setSharingWindowInfo(const gui::WindowInfo&) override {}

 public slots:
  void openChat(const QString& jid) { opened << jid; }
};

SignedInRoster* testRoster();
RunningConferenceWindow* testCommunicationWindow();

// Signs "me@example.org" ("Ann Smith") in, with the options the objects
// read; clears the agent's record, the pop-ups and the contacts after.
class ConferenceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};
