// The planning window: the planned conference made on show, the scene's
// values and invitees sent to the agent, and the agent's answer handing the
// conference to the list (with the empty topic filled and materials sent)
// or ending the window with nothing kept; the three pages and their
// buttons; the recording-rights question.
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QSignalSpy>

#include "client/app/agent/password_scrambling.h"
#include "client/app/agent_options.h"
#include "client/app/helpers.h"
#include "client/communication/notifications/message_window.h"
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

// The question windows on screen.
QList<MessageWindow*> questionsShown() {
  QList<MessageWindow*> shown;
  for (QWindow* w : QGuiApplication::topLevelWindows())
    if (auto* m = qobject_cast<MessageWindow*>(w); m && m->isVisible() && m->isQuestion()) shown << m;
  return shown;
}

bool shown(QQuickItem* item) { return item && item->isVisible(); }

TEST_F(PlanningTest, ThePagesTheirButtonsAndWhatTheyCarryToThePlan) {
  window = new ConferencePlanningWindow;
  window->show();
  const QString jid = window->planned()->getJid();
  const QColor face("#2f7bd0");
  auto page = [this] {
    return QString("%1%2%3").arg(shown(item("planningPage"))).arg(shown(item("participantsPage")))
        .arg(shown(item("materialsPage")));
  };
  ASSERT_EQ("100", page());

  // Without materials page 2 ends in "Create conference".
  QMetaObject::invokeMethod(item("inviteButton"), "clicked");
  ASSERT_EQ("010", page());
  EXPECT_TRUE(shown(item("createButton")));
  EXPECT_FALSE(shown(item("addMaterialsButton")));
  EXPECT_FALSE(shown(find(item("participantsPicker"), "pickerCreate")));  // the picker's own buttons stay away
  // A contact picked there is invited and handed to the contact list.
  QMetaObject::invokeMethod(item("participantsPicker"), "addParty", Q_ARG(QString, "c@example.org"),
                            Q_ARG(QString, "Cy"));
  EXPECT_EQ(QStringList{"c@example.org"}, window->invitedUsers()->getUsersList());
  EXPECT_EQ(QStringList{"c@example.org"}, testRoster()->addedToConference);

  QMetaObject::invokeMethod(item("parametersButton"), "clicked");
  ASSERT_EQ("100", page());
  item("materialsCheckBox")->setProperty("checked", true);
  QMetaObject::invokeMethod(item("inviteButton"), "clicked");
  ASSERT_EQ("010", page());
  EXPECT_FALSE(shown(item("createButton")));
  ASSERT_TRUE(shown(item("addMaterialsButton")));
  QImage shot = grab(window->view(), "conference_planning_with_materials");
  EXPECT_GT(picture_checks::shareOf(shot, picture_checks::regionOf(item("addMaterialsButton"), shot), face), 0.6);

  // Page 3: two files from the add button, one dropped by its mark.
  QMetaObject::invokeMethod(item("addMaterialsButton"), "clicked");
  ASSERT_EQ("001", page());
  const QString kept = "/tmp/thirty_characters_name.pdf";  // shown whole: long names clipped at 80
  window->materials()->setOpenFiles([kept](const QString&, const QString&, const QString&) {
    return QStringList{kept, "/tmp/dropped.txt"};
  });
  QMetaObject::invokeMethod(item("addFileButton"), "clicked");
  spin(20);
  ASSERT_EQ(2, window->materials()->rowCount());
  EXPECT_EQ(2, item("planningMaterials")->property("count").toInt());
  QQuickItem* first = find(item("planningMaterials"), "materialRow_0");
  ASSERT_NE(nullptr, first);
  EXPECT_EQ("thirty_characters_name.pdf", find(first, "materialName")->property("text").toString());
  shot = grab(window->view(), "conference_planning_materials");
  EXPECT_GT(picture_checks::shareOf(shot, picture_checks::regionOf(find(first, "materialName"), shot),
                                    QColor("#1f6fc5"), 60),
            0.05);  // the name drawn as a link
  EXPECT_GT(picture_checks::shareOf(shot, picture_checks::regionOf(item("createWithMaterialsButton"), shot), face),
            0.6);
  EXPECT_TRUE(shown(item("backToInviteButton")));
  QQuickItem* second = find(item("planningMaterials"), "materialRow_1");
  ASSERT_NE(nullptr, second);
  QQuickItem* mark = find(second, "deleteMark");
  ASSERT_TRUE(shown(mark));
  click(window->view(), mark);
  spin(20);
  ASSERT_EQ(1, window->materials()->rowCount());
  EXPECT_TRUE(window->materials()->pendingDeletions().isEmpty());  // a pending file is only dropped

  QMetaObject::invokeMethod(item("backToInviteButton"), "clicked");
  ASSERT_EQ("010", page());
  QMetaObject::invokeMethod(item("addMaterialsButton"), "clicked");
  QMetaObject::invokeMethod(item("createWithMaterialsButton"), "clicked");
  ASSERT_EQ(1, conferenceAgent()->created.size());
  EXPECT_EQ(QStringList{"c@example.org"}, conferenceAgent()->created.first().participants);
  EXPECT_TRUE(conferenceAgent()->log.isEmpty());  // files go once the conference exists
  window->onConferenceCreated(true, jid, QString());
  EXPECT_EQ(QStringList{"upload:" + jid + ":" + kept}, conferenceAgent()->log);
  expectNoQmlWarnings();
}

TEST_F(PlanningTest, TheRecordingQuestionOnlyForRQXAndOnlyAYesKeepsTheBoxChecked) {
  enum Answer { None, Yes, No, Closed, PlanningHidden };
  struct Case {
    const char* what;
    QVariant customSet;
    Answer answer;
    bool asked, checked;
  } cases[] = {
      {"RQX, confirmed", "RQX", Yes, true, true},
      {"RQX, refused", "RQX", No, true, false},
      {"RQX, question closed", "RQX", Closed, true, false},
      {"RQX, planning hidden", "RQX", PlanningHidden, true, false},
      {"lower case", "rqx", None, false, true},
      {"another value", "RQXA", None, false, true},
      {"no value", QVariant(), None, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AgentOptions::instance()->updateOption("custom_set", c.customSet);
    window = new ConferencePlanningWindow;
    window->show();
    QQuickItem* root = window->view()->rootObject();
    item("recCheckBox")->setProperty("checked", true);
    const QList<MessageWindow*> asked = questionsShown();
    ASSERT_EQ(c.asked ? 1 : 0, asked.size());
    if (c.asked) {
      MessageWindow* q = asked.first();
      EXPECT_EQ("Does administrator confirm your right to record the conference?", q->title());
      EXPECT_TRUE(q->message().isEmpty());
      EXPECT_TRUE(q->checkBoxText().isEmpty());
      EXPECT_EQ(getCentralRect(250, 190), q->geometry());
      EXPECT_FALSE(root->isEnabled());
      EXPECT_TRUE(item("recCheckBox")->property("checked").toBool());
      QPointer<MessageWindow> alive = q;
      if (c.answer == Yes) q->onAccepted();
      if (c.answer == No) q->onCanceled();
      if (c.answer == Closed) q->hide();
      if (c.answer == PlanningHidden) {
        window->view()->hide();
      } else {
        EXPECT_TRUE(root->isEnabled());
        EXPECT_EQ(c.checked, item("recCheckBox")->property("checked").toBool());
      }
      spin(20);
      EXPECT_FALSE(alive);  // gone once answered or hidden
    } else {
      EXPECT_TRUE(root->isEnabled());
      EXPECT_TRUE(item("recCheckBox")->property("checked").toBool());
    }
    if (c.answer != PlanningHidden) {
      QMetaObject::invokeMethod(window->view()->rootObject(), "create");
      ASSERT_EQ(1, conferenceAgent()->created.size());
      EXPECT_EQ(c.checked, conferenceAgent()->created.first().record);
    }
    EXPECT_TRUE(questionsShown().isEmpty());
    conferenceAgent()->created.clear();
    delete window;
    window = nullptr;
    spin(20);
  }
  AgentOptions::instance()->updateOption("custom_set", QVariant());
}

}  // namespace
