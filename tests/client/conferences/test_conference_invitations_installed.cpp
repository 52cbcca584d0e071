// Invitations in the client as the program puts the conferences in: the
// invitation controller first, then the conference windows, which list
// every invitation too. The answers still leave one listed conference or
// none, and an invitation already answered opens no second window.
#include <QPointer>

#include "client/conferences/conference/conference.h"
#include "client/conferences/conference_windows.h"
#include "client/conferences/invitations/invitation_controller.h"
#include "client/conferences/invitations/invitation_window.h"
#include "client/conferences/list/conference_list_model.h"
#include "tests/client/conferences/invitation_test_support.h"
#include "tests/client/support/qt_test_support.h"

namespace {

class InstalledInvitationTest : public InvitationTest {
 protected:
  void SetUp() override {
    InvitationTest::SetUp();
    static const bool installed = [] {
      installConferenceWindows();
      return true;
    }();
    ASSERT_TRUE(installed);
  }
};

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
    invite(invitation(kJid, "Budget"));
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
      invite(invitation(kJid, "Budget"));
      EXPECT_EQ(controller->count(), 0);
      EXPECT_EQ(list->count(), 1);
      EXPECT_EQ(list->getConference(kJid), listed.data());
    }
    list->clearAll();
    spin(20);
  }
}

}  // namespace
