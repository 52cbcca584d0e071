#pragma once
// What the moderation tests share: an agent that keeps every moderation
// request and bit-rate call, a communication window whose view holds the
// "Moderation" menu, and a live participants model with four parties.

#include <gtest/gtest.h>

#include <QList>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <memory>

#include "client/app/agent/fake_agent_api.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/windows/communication_window_base.h"
#include "client/conferences/moderation/moderation_controller.h"
#include "client/conferences/participants/conference_users_list_model.h"

class ModerationAgent : public FakeAgentApi {
  Q_OBJECT

 public:
  using FakeAgentApi::FakeAgentApi;
  QList<gui::ModerationMap> requests;
  QStringList log;  // "requestUserBitrate:jid", "setUserBitrate:jid:kbps"
  void setModerationAttributes(const gui::ModerationMap& attributes) override {
    requests << attributes;
  }
  void requestUserBitrate(const QString& jid) override { log << "requestUserBitrate:" + jid; }
  void setUserBitrate(const QString& jid, int kbps) override {
    log << QString("setUserBitrate:%1:%2").arg(jid).arg(kbps);
  }
};

class ModeratedWindow : public CommunicationWindowBase {
  Q_OBJECT

 public:
  ModeratedWindow();
  QWindow* getWidget() override { return &view; }
  bool closeAllCommunications() override { return true; }
  QObject* getConference() override { return nullptr; }
  void setSharingWindowInfo(const gui::WindowInfo&) override {}
  BaseDeclarativeView view;
  QMenu menu;
};

ModerationAgent* moderationAgent();
ModeratedWindow* moderatedWindow();

// "amy{presenter=0} bob{speaker=1,wantspeak=0}": one request, JIDs and
// attributes in order.
QString text(const gui::ModerationMap& request);
// Requests joined by " | ".
QString text(const QList<gui::ModerationMap>& requests);

enum class OwnRole { Plain, Moderator, Owner };

// The signed-in user me@example.org with bob, amy and zed in a running
// conference, and the controller on it.
class ModerationTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The server reports attributes; the request record is cleared after.
  void report(const gui::ModerationMap& attributes);
  void setRole(OwnRole role);

  std::unique_ptr<ConferenceUsersListModel> participants;
  std::unique_ptr<ModerationController> controller;
};
