// Invitations in the client as the program puts the conferences in: the
// conference windows make the invitation controller, so an invitation opens
// its window and rings, and joins the list only once answered. The answers
// leave one listed conference or none, an invitation already answered opens
// no second window, and signing out closes every invitation.
#include <QPointer>

#include "client/conferences/conference/conference.h"
#include "client/conferences/conference_windows.h"
#include "client/conferences/invitations/invitation_controller.h"
#include "client/conferences/invitations/invitation_window.h"
#include "client/app/shell/scene/proxy.h"
#include "client/communication/notifications/ringer.h"
#include "client/conferences/list/conference_list_model.h"
#include "tests/client/conferences/invitation_test_support.h"
#include "tests/client/support/qt_test_support.h"

const bool kInvitationControllerAtStart = false;

namespace {

class InstalledInvitationTest : public InvitationTest {
 protected:
  void SetUp() override {
    static const bool installed = [] {
      installConferenceWindows();
      return true;
    }();
    ASSERT_TRUE(installed);
    InvitationTest::SetUp();
  }
};

TEST_F(InstalledInvitationTest, AnInvitationOpensItsWindowAndRingsUntilAnswered) {
  ConferenceListModel* list = ConferenceListModel::instance();
  invite(invitation(kJid, "Budget"));
  InvitationWindow* w = controller->window(kJid);
  ASSERT_NE(w, nullptr) << "the controller follows invitations before the list";
  ASSERT_TRUE(spin(5000, [&] { return w->view()->isVisible(); }));
  EXPECT_EQ(notices(kJid), 1);
  EXPECT_GE(invitationAgent()->rings, 1);
  EXPECT_TRUE(controller->ringer()->isRinging());
  EXPECT_EQ(list->count(), 0) << "not listed before the answer";
  // Sent again before the answer: the same window, still not listed.
  invite(invitation(kJid, "Budget, moved"));
  EXPECT_EQ(controller->window(kJid), w);
  EXPECT_EQ(text(w, "topicText"), "Conference topic: Budget, moved");
  EXPECT_EQ(list->count(), 0);
}

TEST_F(InstalledInvitationTest, EachAnswerLeavesOneListedConferenceOrNone) {
  const struct {
    const char* button;
    QStringList calls;
    int listed;
  } cases[] = {
      {"acceptButton", {"accept:" + kJid + ":false", "enter:" + kJid}, 1},
      {"saveButton", {"accept:" + kJid + ":false"}, 1},
      {"refuseButton", {"decline:" + kJid}, 0},
  };
  ConferenceListModel* list = ConferenceListModel::instance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    // One invitation, sent twice: made again, its times could fall in the
    // next minute and make it another invitation.
    const gui::ConferenceInfo sent = invitation(kJid, "Budget");
    invite(sent);
    InvitationWindow* w = controller->window(kJid);
    ASSERT_NE(w, nullptr) << "the window opens whoever else lists the invitation";
    ASSERT_TRUE(spin(5000, [&] { return w->view()->isVisible() && w->view()->isExposed(); }));
    spin(50);
    EXPECT_EQ(notices(kJid), 1);
    invitationAgent()->log.clear();
    click(w->view(), find(w->view(), c.button));
    spin(20);
    EXPECT_EQ(invitationAgent()->log, c.calls);
    EXPECT_EQ(controller->count(), 0);
    EXPECT_EQ(notices(kJid), 0);
    EXPECT_EQ(list->count(), c.listed);
    if (c.listed) {
      QPointer<Conference> listed = list->getConference(kJid);
      ASSERT_TRUE(listed);
      EXPECT_EQ(listed->getTopic(), "Budget");
      // Sent again while answered (at the next sign-in): no second window.
      invite(sent);
      EXPECT_EQ(controller->count(), 0);
      EXPECT_EQ(list->count(), 1);
      EXPECT_EQ(list->getConference(kJid), listed.data());
    }
    list->clearAll();
    spin(20);
  }
}

// Last in the program: the shell stays quitting afterwards.
TEST_F(InstalledInvitationTest, SigningOutClosesEveryInvitation) {
  invite(invitation(kJid, "Budget"));
  invite(invitation(kOther, "Plans"));
  ASSERT_EQ(controller->count(), 2);
  QPointer<InvitationWindow> first = controller->window(kJid);
  QStringList started;
  Proxy::instance()->setLauncher([&started](const QString&, const QStringList& arguments) {
    started << arguments;
    return true;
  });
  Proxy::instance()->setOfflineWaitMs(0);
  invitationAgent()->log.clear();
  Proxy::instance()->signOut();
  ASSERT_TRUE(spin(2000, [&] { return !started.isEmpty(); }));
  EXPECT_EQ(started, QStringList{"-signOut"});
  EXPECT_EQ(controller->count(), 0);
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(notices(kJid) + notices(kOther), 0);
  EXPECT_FALSE(controller->ringer()->isRinging());
  EXPECT_EQ(invitationAgent()->log, QStringList{}) << "closing is no answer";
  EXPECT_EQ(ConferenceListModel::instance()->count(), 0);
  Proxy::instance()->setLauncher(nullptr);
}

}  // namespace
