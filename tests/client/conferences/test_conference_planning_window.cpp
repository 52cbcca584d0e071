// The planning window: the planned conference made on show, the scene's
// values and invitees sent to the agent, and the agent's answer handing the
// conference to the list (with the empty topic filled and materials sent)
// or ending the window with nothing kept.
#include <QPointer>
#include <QQuickItem>
#include <QSignalSpy>

#include "client/app/agent/password_scrambling.h"
#include "client/conferences/conference/conference.h"
#include "client/conferences/list/conference_list_model.h"
#include "client/conferences/materials/material_model.h"
#include "client/conferences/planning/conference_planning_window.h"
#include "client/contacts/invited_users_model.h"
#include "tests/client/conferences/conference_test_support.h"
#include "tests/client/support/picture_checks.h"
#include "tests/client/support/qt_test_support.h"

namespace {

class PlanningTest : public ConferenceTest {
 protected:
  void TearDown() override {
    delete window;
    ConferenceListModel::instance()->clearAll();
    spin(20);
    ConferenceTest::TearDown();
  }
  QQuickItem* item(const char* name) { return find(window->view(), name); }
  ConferencePlanningWindow* window = nullptr;
};

TEST_F(PlanningTest, CreateSendsThePlannedConferenceAndTheAnswerHandsItToTheList) {
  window = new ConferencePlanningWindow;
  window->show();
  Conference* planned = window->planned();
  ASSERT_NE(nullptr, planned);
  window->show();  // visible: only raised, the same planned conference
  EXPECT_EQ(planned, window->planned());
  EXPECT_EQ(planned->getJid(), window->materials()->conferenceJid());

  item("calendarTextInput")->setProperty("text", "24.03.2027");
  item("hoursField")->setProperty("text", "16");
  item("minsField")->setProperty("text", "45");
  QMetaObject::invokeMethod(item("duration_7200"), "clicked");
  item("waitOwnerCheckBox")->setProperty("checked", true);
  EXPECT_FALSE(item("dateWarning")->isVisible());
  window->invitedUsers()->addUser("a@example.org", "Amy");
  window->invitedUsers()->addUser("b@example.org", "Ben");
  window->invitedUsers()->addUser("a@example.org", "Amy again");
  window->materials()->setOpenFiles([](const QString&, const QString&, const QString&) {
    return QStringList{"/tmp/agenda.pdf"};
  });
  window->materials()->addMaterial();
  QMetaObject::invokeMethod(item("inviteButton"), "clicked");
  QImage shot = grab(window->view(), "conference_planning_invitees");
  EXPECT_GT(picture_checks::shareOf(shot, picture_checks::regionOf(item("createButton"), shot), QColor("#2f7bd0")),
            0.6);
  QMetaObject::invokeMethod(item("createButton"), "clicked");

  ASSERT_EQ(1, conferenceAgent()->created.size());
  const gui::ConferenceInfo sent = conferenceAgent()->created.first();
  EXPECT_EQ(planned->getJid(), sent.jid);
  EXPECT_EQ(QDateTime(QDate(2027, 3, 24), QTime(16, 45)), sent.start);
  EXPECT_EQ(QDateTime(QDate(2027, 3, 24), QTime(18, 45)), sent.stop);
  EXPECT_EQ((QStringList{"a@example.org", "b@example.org"}), sent.participants);
  EXPECT_TRUE(sent.waitOwner);
  EXPECT_EQ(4, sent.videoQualityMode);
  EXPECT_EQ(planned->getPassword(), decodePassword(sent.password, sent.jid));
  EXPECT_TRUE(window->view()->property("waiting").toBool());

  // Another conference's answer is ignored; this one's hands it over.
  window->onConferenceCreated(true, "other@example.org", QString());
  EXPECT_EQ(planned, window->planned());
  QPointer<Conference> alive = planned;
  window->onConferenceCreated(true, sent.jid, QString());
  EXPECT_EQ(nullptr, window->planned());
  EXPECT_EQ(planned, ConferenceListModel::instance()->getConference(sent.jid));
  EXPECT_EQ("Conference 24/03/2027", planned->getTopic());  // the empty topic filled
  EXPECT_TRUE(conferenceAgent()->log.contains("upload:" + sent.jid + ":/tmp/agenda.pdf"));
  EXPECT_FALSE(window->view()->isVisible());
  spin(20);
  EXPECT_TRUE(alive);
  expectNoQmlWarnings();
}

TEST_F(PlanningTest, ARefusalOrCancelEndsTheWindowWithNothingKept) {
  window = new ConferencePlanningWindow;
  QSignalSpy ended(window, &ConferencePlanningWindow::closeAndDelete);
  window->show();
  QPointer<Conference> planned = window->planned();
  item("topicField")->setProperty("text", "Kept?");
  item("hoursField")->setProperty("text", "00");
  item("calendarTextInput")->setProperty("text", "01/01/2020");
  EXPECT_TRUE(item("dateWarning")->isVisible());
  EXPECT_FALSE(item("inviteButton")->isEnabled());
  window->createConference();
  window->onConferenceCreated(false, planned->getJid(), "No");
  EXPECT_GE(ended.count(), 1);
  EXPECT_FALSE(planned);
  EXPECT_EQ(0, ConferenceListModel::instance()->count());

  const QString password = window->newBroadcastPassword();
  EXPECT_GE(password.toInt(), 1000);
  EXPECT_LE(password.toInt(), 9999);
}

}  // namespace
