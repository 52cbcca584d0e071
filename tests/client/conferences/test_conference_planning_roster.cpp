// The planning window as the contact list keeps it: refused while offline,
// made unseen by a lookup or a pre-fill whose users it invites, shown by the
// tab's create button, ended by removeConfPlanning and made anew after.
#include <QPointer>

#include "client/conferences/conference/conference.h"
#include "client/conferences/planning/conference_planning_window.h"
#include "client/contacts/invited_users_model.h"
#include "client/contacts/roster_model.h"
#include "tests/client/conferences/listed_conference_fixture.h"
#include "tests/client/support/qt_test_support.h"

namespace {

class PlanningFromContactsTest : public ListedConferenceTest {
 protected:
  // The planning window is ended while the contact-list window that keeps it still exists, and the
  // event loop runs before the base class takes down the rest. The call also has to work when a
  // test made no planning window, as in the offline test.
  void TearDown() override {
    window->removeConfPlanning();
    spin(20);
    ListedConferenceTest::TearDown();
  }
  void setConnected(bool connected) {
    // The status change is raised on the agent's own signal, so the code under test hears it as it
    // would a real one and no connection is needed.
    emit agent->notifyStatusChanged("me@example.org", connected ? gui::StatusOnline : gui::StatusOffline);
  }
};

TEST_F(PlanningFromContactsTest, OfflineTheCreateButtonIsRefusedAndNoWindowMade) {
  setConnected(false);
  emit ConferenceListModel::instance()->createConferenceClicked();
  EXPECT_EQ(QStringList{"Cannot create conference. Parlavo Desk is not connected to the server at the moment"},
            notices.texts);
  EXPECT_EQ(nullptr, conferencePlanningWindow());
}

TEST_F(PlanningFromContactsTest, TheAppointmentPageOpensFromTheContactListOnlyWhenConnected) {
  int opened = 0;
  // The opener captures a local by reference, so it must be taken out again before the test
  // returns.
  setConferenceAppointmentOpener([&opened] { ++opened; });
  setConnected(false);
  // The method is called by its name in a string. A rename would still compile and show only as a
  // count that stays at 0.
  QMetaObject::invokeMethod(window, "showConferenceAppointmentWindow");
  EXPECT_EQ(0, opened);
  EXPECT_EQ(QStringList{"Cannot create conference. Parlavo Desk is not connected to the server at the moment"},
            notices.texts);
  // Emptied so the check after connecting sees only new notices.
  notices.texts.clear();
  setConnected(true);
  QMetaObject::invokeMethod(window, "showConferenceAppointmentWindow");
  EXPECT_EQ(1, opened);
  EXPECT_TRUE(notices.texts.isEmpty());
  setConferenceAppointmentOpener(nullptr);
  QMetaObject::invokeMethod(window, "showConferenceAppointmentWindow");  // without the page: nothing
  EXPECT_EQ(1, opened);
}

TEST_F(PlanningFromContactsTest, APreFillIsInvitedShownByTheCreateButtonSentAndEndedByTheContactList) {
  setConnected(true);
  // Only Ann is in the roster. Bob is therefore named by the part of his address before the @, as
  // the name checks below expect.
  RosterModel::instance()->setModel("me@example.org", {contactRecord("ann@example.org", "Ann", "Friends", 1)});
  QStringList pre{"ann@example.org", "bob@example.org"};
  window->addUsersToConference(pre);
  // A QPointer turns null when its object is deleted, which is how the end of this window is
  // proved later.
  QPointer<ConferencePlanningWindow> planning = conferencePlanningWindow();
  ASSERT_TRUE(planning);
  EXPECT_EQ(planning.data(), window->getConferencePlanning());  // the same, not a second one
  EXPECT_FALSE(planning->view()->isVisible());                  // made, not shown
  QStringList again{"bob@example.org"};
  // Bob is already invited; the list must stay at two, in the first order.
  window->addUsersToConference(again);
  EXPECT_EQ(pre, planning->invitedUsers()->getUsersList());
  const QModelIndex first = planning->invitedUsers()->index(0);
  EXPECT_EQ("Ann", planning->invitedUsers()->data(first, InvitedUsersModel::NameRole).toString());
  EXPECT_EQ("bob", planning->invitedUsers()->data(first.siblingAtRow(1), InvitedUsersModel::NameRole).toString());

  emit ConferenceListModel::instance()->createConferenceClicked();
  EXPECT_TRUE(notices.texts.isEmpty());
  ASSERT_EQ(planning.data(), conferencePlanningWindow());
  EXPECT_TRUE(planning->view()->isVisible());
  // The planned conference is looked at only after the create button has shown the window.
  ASSERT_NE(nullptr, planning->planned());
  const QString jid = planning->planned()->getJid();
  QMetaObject::invokeMethod(planning->view()->rootObject(), "create");
  // The invitees arrive as one string joined by commas, in the order they were invited.
  const QList<AgentCall> sent{{"createConference", {"", jid, "ann@example.org,bob@example.org"}}};
  EXPECT_EQ(sent, agent->named("createConference"));

  window->removeConfPlanning();
  // The pointers are checked after the event loop has run, so a deletion put off until then passes
  // too.
  spin(20);
  EXPECT_FALSE(planning);
  EXPECT_EQ(nullptr, conferencePlanningWindow());
  // The next lookup makes a new one, empty.
  auto* next = qobject_cast<ConferencePlanningWindow*>(window->getConferencePlanning());
  ASSERT_NE(nullptr, next);
  EXPECT_EQ(0, next->invitedUsers()->length());
  EXPECT_EQ(next, conferencePlanningWindow());
}

}  // namespace
