// The conferences in the running client: the agent's list reaches the
// conference list, and its create button opens one planning window that
// the agent's answer ends; saved invitations join the list and the contact list
// opens scheduled windows through the installed hook; the agent's material
// lists reach the listed conference.
#include <QPointer>

#include "client/app/agent/password_scrambling.h"
#include "client/conferences/conference/conference.h"
#include "client/conferences/conference_windows.h"
#include "client/conferences/invitations/invitation_controller.h"
#include "client/conferences/invitations/invitation_window.h"
#include "client/conferences/list/conference_list_model.h"
#include "client/conferences/materials/material_model.h"
#include "client/conferences/planning/conference_planning_window.h"
#include "client/conferences/scheduled/conference_scheduled_controller.h"
#include "tests/client/conferences/counted_scheduled_window.h"
#include "client/contacts/contact_hooks.h"
#include "tests/client/conferences/conference_test_support.h"
#include "tests/client/support/qt_test_support.h"

namespace {

class InstalledTest : public ConferenceTest {
 protected:
  void TearDown() override {
    ConferenceListModel::instance()->clearAll();
    spin(20);
    ConferenceTest::TearDown();
  }
};

bool installOnce() {
  static const bool installed = [] {
    installConferenceWindows();
    return true;
  }();
  return installed;
}

TEST_F(InstalledTest, TheAgentsListAndTheCreateButtonReachTheirWindows) {
  ASSERT_TRUE(installOnce());
  ConferenceListModel* list = ConferenceListModel::instance();
  gui::ConferenceInfo info;
  info.jid = "one@conference.example.org";
  info.password = encodePassword("1", info.jid);
  info.start = QDateTime::currentDateTime().addDays(1);
  info.stop = info.start.addSecs(3600);
  emit conferenceAgent()->notifyConferenceList({info});
  ASSERT_EQ(1, list->count());

  emit list->createConferenceClicked();
  emit list->createConferenceClicked();  // one window, raised again
  QPointer<ConferencePlanningWindow> planning = conferencePlanningWindow();
  ASSERT_TRUE(planning);
  ASSERT_NE(nullptr, planning->planned());
  const QString jid = planning->planned()->getJid();
  planning->createConference();
  ASSERT_EQ(1, conferenceAgent()->created.size());
  emit conferenceAgent()->notifyConferenceCreated(true, jid, QString());
  spin(20);
  EXPECT_FALSE(planning);
  EXPECT_EQ(nullptr, conferencePlanningWindow());
  EXPECT_NE(nullptr, list->getConference(jid));
  EXPECT_EQ(2, list->count());
}

TEST_F(InstalledTest, AnInvitationJoinsTheListWhenSavedAndTheContactListOpensItsWindow) {
  ASSERT_TRUE(installOnce());
  ConferenceListModel* list = ConferenceListModel::instance();
  ASSERT_EQ(ContactConferences::current()->listModel(), list);

  gui::ConferenceInfo info;
  info.jid = "987654321@example.org";
  info.password = encodePassword("12345678", info.jid);
  info.topic = "Weekly";
  info.creatorJid = "boss@example.org";
  info.start = QDateTime::currentDateTime().addDays(2);
  info.stop = info.start.addSecs(1800);
  gui::ContactInfo creator;
  creator.jid = info.creatorJid;
  emit conferenceAgent()->notifyIncomingConference(info, creator);
  InvitationController* invitations = InvitationController::instance();
  QPointer<InvitationWindow> invitation = invitations->window(info.jid);
  ASSERT_TRUE(invitation) << "the invitation opens its window";
  EXPECT_EQ(0, list->count()) << "listed only once answered";
  // The same invitation again (sent at each sign-in while unanswered): the
  // same window, brought up to date.
  info.topic = "Weekly, moved";
  emit conferenceAgent()->notifyIncomingConference(info, creator);
  EXPECT_EQ(invitation.data(), invitations->window(info.jid));
  EXPECT_EQ(1, invitations->count());
  EXPECT_EQ(0, list->count());
  invitation->onSave();
  spin(20);
  EXPECT_TRUE(invitation.isNull());
  ASSERT_EQ(1, list->count());
  Conference* listed = list->getConference(info.jid);
  ASSERT_NE(nullptr, listed);
  EXPECT_EQ("Weekly, moved", listed->getTopic());
  EXPECT_EQ("12345678", listed->getPassword());

  QStringList opened;
  QList<CountedScheduledWindow*> windows;
  ConferenceScheduledController::instance()->setFactory([&](const QString& jid) {
    opened << jid;
    windows << new CountedScheduledWindow;
    return windows.last();
  });
  ContactConferences::current()->showScheduled(info.jid);
  ContactConferences::current()->showScheduled(info.jid);
  EXPECT_EQ(opened, QStringList{info.jid}) << "one window per conference";
  ASSERT_EQ(1, windows.size());
  EXPECT_EQ(2, windows[0]->shows);
  ConferenceScheduledController::instance()->closeAll();
  ConferenceScheduledController::instance()->setFactory(nullptr);
}

TEST_F(InstalledTest, AMaterialListReachesItsListedConferenceOnly) {
  ASSERT_TRUE(installOnce());
  ConferenceListModel* list = ConferenceListModel::instance();
  gui::ConferenceInfo info;
  info.jid = "555@example.org";
  info.password = encodePassword("1", info.jid);
  info.start = QDateTime::currentDateTime().addDays(1);
  info.stop = info.start.addSecs(3600);
  emit conferenceAgent()->notifyConferenceList({info});
  Conference* listed = list->getConference(info.jid);
  ASSERT_NE(nullptr, listed);
  gui::MaterialInfo a, b;
  a.name = a.fileLink = "notes.txt";
  b.name = b.fileLink = "Agenda.pdf";
  emit conferenceAgent()->notifyMaterialList("other@example.org", {a});
  EXPECT_EQ(0, listed->materialModel()->rowCount());
  emit conferenceAgent()->notifyMaterialList(info.jid, {a, b});
  ASSERT_EQ(2, listed->materialModel()->rowCount());
  EXPECT_EQ("Agenda.pdf", listed->materialModel()->materialList().first().name);  // sorted by name
  emit conferenceAgent()->notifyMaterialList(info.jid, {});
  EXPECT_EQ(0, listed->materialModel()->rowCount());  // replaced wholesale
}

}  // namespace
