// The scheduled-conference window: its count and state line on the fake
// clock, the invitee line, the owner's Apply (sent, or refused for a time
// in the past) and the update answer, what its scene draws, and an open
// window following each update of its conference.
#include <QQuickItem>
#include <functional>

#include "client/app/agent/password_scrambling.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/communication/notifications/pop_up_controller.h"
#include "client/communication/notifications/pop_up_window.h"
#include "client/conferences/conference/conference.h"
#include "client/conferences/list/conference_list_model.h"
#include "client/conferences/scheduled/conference_scheduled_controller.h"
#include "client/conferences/scheduled/conference_scheduled_window.h"
#include "client/conferences/time/fake_conference_clock.h"
#include "tests/client/conferences/conference_test_support.h"
#include "tests/client/support/picture_checks.h"
#include "tests/client/support/qt_test_support.h"

namespace {

QDateTime at(int d, int h, int m, int s = 0) { return QDateTime(QDate(2026, 5, d), QTime(h, m, s)); }

TEST(ScheduledCount, DaysHoursMinutesAndSecondsTexts) {
  const qint64 day = 86400;
  struct {
    qint64 seconds;
    const char* text;
  } cases[] = {
      {0, "ago"},
      {2 * day, "2 days "},
      {11 * day, "11 days "},
      {111 * day, "111 days "},
      {12 * day, "12 days "},
      {1 * day, "1 day "},
      {21 * day, "21 day "},
      {22 * day, "22 days "},
      {104 * day, "104 days "},
      {25 * day, "25 days "},
      {100 * day, "100 days "},
      {22 * 3600, "22 hours "},
      {2 * 3600, "02 hours "},
      {3600, "01 hour "},
      {7 * 3600, "07 hours "},
      {21 * 3600, "21 hours "},
      {45 * 60, "45 minutes "},
      {44 * 60, "44 minutes "},
      {60, "01 minute "},
      {31 * 60 + 1, "31 minutes 01 second "},
      {day + 2 * 3600 + 5 * 60 + 30, "1 day 02 hours 05 minutes 30 seconds "},
      {-180, "03 minutes ago"},
      {-(3 * 3600 + 9), "03 hours 09 seconds ago"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.text, ConferenceScheduledWindow::timeCountText(c.seconds).toStdString()) << c.seconds;
}

class ScheduledTest : public ConferenceTest {
 protected:
  void SetUp() override {
    ConferenceTest::SetUp();
    list = ConferenceListModel::instance();
  }
  void TearDown() override {
    delete window;
    list->clearAll();
    spin(20);
    ConferenceTest::TearDown();
  }
  // A 10:00-11:00 conference on the 14th, created by `creator`.
  void make(const QString& creator, const QStringList& invitees) {
    gui::ConferenceInfo info;
    info.jid = "plan@conference.example.org";
    info.password = encodePassword("secret", info.jid);
    info.topic = "Roadmap";
    info.creatorJid = creator;
    info.start = at(14, 10, 0);
    info.stop = at(14, 11, 0);
    info.participants = invitees;
    list->update({info});
    window = new ConferenceScheduledWindow(info.jid);
  }
  QQuickItem* item(const char* name) { return find(window->view(), name); }
  ConferenceListModel* list = nullptr;
  ConferenceScheduledWindow* window = nullptr;
};

TEST_F(ScheduledTest, StateLineCountAndButtonOnTheClock) {
  FakeConferenceClock clock(at(14, 8, 0));
  make("boss@example.org", {"a@example.org", "b@example.org", "c@example.org", "d@example.org"});
  struct {
    QDateTime now;
    const char* info;
    const char* count;
    bool disabled;
  } cases[] = {
      {at(14, 8, 0), "The conference will begin in", "02 hours ", true},
      {at(14, 9, 45), "The conference will begin in", "15 minutes ", false},
      {at(14, 10, 0), "The conference will begin in", "ago", false},
      {at(14, 10, 0, 3), "Conference has started", "03 seconds ago", false},
      {at(14, 11, 0, 1), "Conference is over", "01 second ago", true},
  };
  for (const auto& c : cases) {
    clock.set(c.now);
    EXPECT_EQ(c.info, window->getInfoText().toStdString());
    EXPECT_EQ(c.count, window->getTimeText().toStdString());
    EXPECT_EQ(c.disabled, window->getButtonDisable());
  }
  EXPECT_EQ("Invited 4 users:", window->getInvitedUsersText());
  EXPECT_FALSE(window->isEditable());
  EXPECT_EQ("Roadmap", window->getTopicText());
  EXPECT_EQ("1 hour", window->getDuration());
  EXPECT_EQ("14/05/2026", window->getDateYear());
  EXPECT_EQ("10", window->getTimeStartHours());
}

TEST_F(ScheduledTest, TheOwnersApplySendsTheEditAndAPastTimeIsRefused) {
  FakeConferenceClock clock(at(14, 9, 0));
  make("me@example.org", {"a@example.org"});
  EXPECT_TRUE(window->isEditable());
  EXPECT_EQ("Invited 1 user:", window->getInvitedUsersText());
  QQuickItem* topic = item("topicField");
  ASSERT_NE(nullptr, topic);
  topic->setProperty("text", "Roadmap, second take");
  item("hoursField")->setProperty("text", "16");
  QMetaObject::invokeMethod(item("applyButton"), "clicked");
  ASSERT_EQ(1, conferenceAgent()->updated.size());
  const gui::ConferenceInfo sent = conferenceAgent()->updated.first();
  EXPECT_EQ("Roadmap, second take", sent.topic);
  EXPECT_EQ(at(14, 16, 0), sent.start);
  EXPECT_EQ(at(14, 17, 0), sent.stop);
  EXPECT_EQ(QStringList{"a@example.org"}, sent.participants);
  EXPECT_TRUE(window->wasUpdated());

  // The answer for another conference is ignored; a failure keeps waiting;
  // then the success is told.
  PopUpController* popUps = PopUpController::instance();
  window->onConferenceUpdated(true, "other@conference.example.org", sent);
  window->onConferenceUpdated(false, "plan@conference.example.org", sent);
  EXPECT_EQ(0, popUps->getWarningCount());
  emit conferenceAgent()->notifyConferenceUpdated(true, "plan@conference.example.org", sent);
  ASSERT_EQ(1, popUps->getWarningCount());
  EXPECT_EQ("Conference has been successfully updated", popUps->infoDeck().last()->message());

  // A start and an end both in the past: the pop-up, nothing sent.
  conferenceAgent()->updated.clear();
  item("hoursField")->setProperty("text", "06");
  QMetaObject::invokeMethod(item("applyButton"), "clicked");
  EXPECT_TRUE(conferenceAgent()->updated.isEmpty());
  EXPECT_EQ("Start time is incorrect because it is in the past", popUps->infoDeck().last()->message());
  // A start in the past with its end ahead is accepted.
  EXPECT_TRUE(window->timeIsCorrect("14.05.2026", "8", "30", "3600"));
  EXPECT_FALSE(window->timeIsCorrect("14/05/2026", "6", "0", "7200"));
}

TEST_F(ScheduledTest, TheSceneDrawsTheOwnersApplyAndTheEnterButtonByTheClock) {
  namespace pc = picture_checks;
  const QColor enabled("#2f7bd0"), disabled("#e3e8ee");
  // Someone else's conference an hour ahead: read-only, no Apply, "Close",
  // and the enter button grey until 15 minutes before the start.
  FakeConferenceClock clock(at(14, 9, 0));
  make("boss@example.org", {"a@example.org"});
  QImage shot = grab(window->view(), "conference_scheduled_guest_early");
  EXPECT_GT(pc::distinctColours(shot), 8);
  EXPECT_GT(pc::shareOf(shot, pc::regionOf(item("enterButton"), shot), disabled), 0.6);
  EXPECT_FALSE(item("applyButton")->isVisible());
  EXPECT_EQ("Close", item("closeButton")->property("text").toString());
  EXPECT_EQ("Invited 1 user:", item("invitedText")->property("text").toString());
  EXPECT_TRUE(item("topicField")->property("readOnly").toBool());
  EXPECT_TRUE(item("linkText")->property("text").toString().startsWith(
      "https://conference.example.org/service/join/?confid=plan&confpass=secret&"));
  // A peer's topic and names are shown as plain text; the transcript is
  // the history model's escaped rich text.
  EXPECT_EQ(QStringList(), markupTexts(window->view(), {"chatViewText"}));

  clock.set(at(14, 9, 46));
  window->emitTimeChangedSignal();
  shot = grab(window->view(), "conference_scheduled_guest_enter");
  EXPECT_GT(pc::shareOf(shot, pc::regionOf(item("enterButton"), shot), enabled), 0.6);
  delete window;
  window = nullptr;

  // The owner's: Apply drawn, "Cancel", and the owner may enter early.
  list->clearAll();
  spin(20);
  clock.set(at(14, 9, 0));
  make("me@example.org", {});
  EXPECT_EQ("No one invited", window->getInvitedUsersText());
  shot = grab(window->view(), "conference_scheduled_owner");
  EXPECT_GT(pc::shareOf(shot, pc::regionOf(item("applyButton"), shot), enabled), 0.6);
  EXPECT_GT(pc::shareOf(shot, pc::regionOf(item("enterButton"), shot), enabled), 0.6);
  EXPECT_EQ("Cancel", item("closeButton")->property("text").toString());
  expectNoQmlWarnings();
}

TEST_F(ScheduledTest, AnOpenWindowRedrawsEachUpdateOfItsConference) {
  FakeConferenceClock clock(at(14, 9, 0));
  make("boss@example.org", {"a@example.org"});
  delete window;
  window = nullptr;
  const QString jid = "plan@conference.example.org";
  ConferenceScheduledController* controller = ConferenceScheduledController::instance();
  controller->show(jid);
  auto* open = qobject_cast<ConferenceScheduledWindow*>(controller->window(jid));
  ASSERT_NE(nullptr, open);
  BaseDeclarativeView* view = open->view();
  auto text = [view](const char* name) { return find(view, name)->property("text").toString().toStdString(); };
  auto region = [view](const QImage& shot, const char* name) {
    return shot.copy(picture_checks::regionOf(find(view, name), shot));
  };

  struct {
    const char* route;
    std::function<void(const gui::ConferenceInfo&)> send;
  } routes[] = {
      {"the invitation told again", [this](const gui::ConferenceInfo& i) { list->updateConference(i); }},
      {"the agent's update", [jid](const gui::ConferenceInfo& i) {
         emit conferenceAgent()->notifyConferenceUpdated(true, jid, i);
       }},
      {"a new list", [this](const gui::ConferenceInfo& i) { list->update({i}); }},
  };
  int hour = 12;
  for (const auto& r : routes) {
    SCOPED_TRACE(r.route);
    const QImage before = grab(view, "conference_scheduled_before_update");
    gui::ConferenceInfo info = list->getConference(jid)->getConferenceInfo();
    info.topic = QString("Roadmap at %1").arg(hour);
    info.start = at(14, hour, 0);
    info.stop = at(14, hour + 2, 0);
    r.send(info);
    const QImage after = grab(view, "conference_scheduled_after_update");
    EXPECT_EQ(info.topic.toStdString(), text("topicText"));
    EXPECT_EQ(info.topic.toStdString(), text("topicField"));
    EXPECT_EQ(std::to_string(hour), text("hoursField"));
    EXPECT_EQ(7200, open->getDurationInt());
    EXPECT_NE(region(before, "topicText"), region(after, "topicText")) << "the new topic is not drawn";
    EXPECT_NE(region(before, "hoursField"), region(after, "hoursField")) << "the new hour is not drawn";
    ++hour;
  }
  controller->closeAll();
  spin(20);
}

TEST_F(ScheduledTest, TheControllerMakesTheWindowAndClosingItEndsIt) {
  FakeConferenceClock clock(at(14, 9, 0));
  make("me@example.org", {});
  delete window;
  window = nullptr;
  ConferenceScheduledController* controller = ConferenceScheduledController::instance();
  controller->show("plan@conference.example.org");
  auto* made = qobject_cast<ConferenceScheduledWindow*>(controller->window("plan@conference.example.org"));
  ASSERT_NE(nullptr, made);
  QPointer<ConferenceScheduledWindow> alive = made;
  spin(5000, [made] { return made->view()->isVisible(); });
  made->view()->close();
  spin(50);
  EXPECT_EQ(nullptr, controller->window("plan@conference.example.org"));
  EXPECT_FALSE(alive);
}

}  // namespace
