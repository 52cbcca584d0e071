// The scheduled-conference window: its count and state line on the fake
// clock, the invitee line, the owner's Apply (sent, or refused for a time
// in the past) and the update answer, what its scene draws, an open window
// following each update of its conference, and the side panel's sections:
// parameters, materials, participants and chat.
#include <QQmlContext>
#include <QQuickItem>
#include <QtTest/QTest>
#include <functional>
#include <memory>

#include "client/app/agent/password_scrambling.h"
#include "client/app/agent_proxy_options.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/communication/history/history_controller.h"
#include "client/communication/history/history_model.h"
#include "client/communication/notifications/pop_up_controller.h"
#include "client/communication/notifications/pop_up_window.h"
#include "client/conferences/conference/conference.h"
#include "client/conferences/list/conference_list_model.h"
#include "client/conferences/materials/material_model.h"
#include "client/conferences/participants/add_participants_window.h"
#include "client/conferences/participants/conference_users_list_model.h"
#include "client/contacts/invited_users_model.h"
#include "client/conferences/scheduled/conference_scheduled_controller.h"
#include "client/conferences/scheduled/conference_scheduled_window.h"
#include "client/conferences/time/fake_conference_clock.h"
#include "client/contacts/history_proxy_model.h"
#include "tests/client/conferences/conference_test_support.h"
#include "tests/client/support/picture_checks.h"
#include "tests/client/support/qt_test_support.h"

namespace {

// Times in May 2026, local time: at(14, 9, 45) is the 14th at 09:45:00.
QDateTime at(int d, int h, int m, int s = 0) { return QDateTime(QDate(2026, 5, d), QTime(h, m, s)); }

// Parts that are zero are left out, hours, minutes and seconds get two digits, days do not, and
// each part ends in a space. For example 86400 + 7200 + 300 + 30 seconds gives "1 day 02 hours 05
// minutes 30 seconds ". A negative count is written by its size with "ago" added, and 0 has no
// parts, so "ago" stands alone. Days take the singular for 1 and 21 but not for 11 or 111, while
// 21 hours stays plural.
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

// Keeps one conference and one window at a time. make() lists the conference and opens a window
// object on it, and TearDown() deletes that window. A test that deletes the window itself must set
// the pointer to null, or it would be deleted twice.
class ScheduledTest : public ConferenceTest {
 protected:
  void SetUp() override {
    ConferenceTest::SetUp();
    list = ConferenceListModel::instance();
  }
  void TearDown() override {
    // The window goes before the conferences it shows are cleared from the list. Deleting null
    // does nothing, which covers the tests that have already dropped their window. The short spin
    // lets queued work run before the base fixture is taken down.
    delete window;
    list->clearAll();
    spin(20);
    ConferenceTest::TearDown();
  }
  // A 10:00-11:00 conference on the 14th, created by `creator`.
  void make(const QString& creator, const QStringList& invitees,
            const std::function<void(gui::ConferenceInfo&)>& edit = nullptr) {
    gui::ConferenceInfo info;
    info.jid = "plan@conference.example.org";
    // The encoding takes the jid, so the jid has to be set first. The join link checked further
    // down shows the plain word again, as "confpass=secret".
    info.password = encodePassword("secret", info.jid);
    info.topic = "Roadmap";
    info.creatorJid = creator;
    info.start = at(14, 10, 0);
    info.stop = at(14, 11, 0);
    info.participants = invitees;
    // Runs after the defaults are filled in, so a test can override whichever of them it needs.
    if (edit) edit(info);
    list->update({info});
    // The window gets nothing but the jid, so the conference must already be in the list.
    window = new ConferenceScheduledWindow(info.jid);
  }
  // A scene item by name; a missing one fails the test and stands in as a blank item.
  QQuickItem* item(const char* name) {
    // The result is never null, so callers can chain calls on it. A missing name is recorded as a
    // failure and the test runs on with a blank item instead of crashing.
    if (QQuickItem* found = find(window->view(), name)) return found;
    ADD_FAILURE() << "the scene has no item " << name;
    missing_.reset(new QQuickItem);
    return missing_.get();
  }
  Conference* listed() { return list->getConference("plan@conference.example.org"); }
  // Reaches the model the scene itself is bound to, through the context property, so a change made
  // here is one the scene must follow.
  ConferenceUsersListModel* participants() {
    return qobject_cast<ConferenceUsersListModel*>(
        window->view()->rootContext()->contextProperty("participantsModel").value<QObject*>());
  }
  MaterialProxyModel* materials() { return qobject_cast<MaterialProxyModel*>(window->getMaterialModel()); }
  // Two files at the service, and the file dialog answering `chosen`.
  void listMaterials(const QStringList& chosen = {}) {
    // Needs make() first, since the files are set on the listed conference. With nothing passed
    // in, the replaced dialog acts as one where no file was picked.
    gui::MaterialInfo agenda, figures;
    agenda.name = "agenda.txt";
    agenda.fileLink = "link:agenda.txt";
    figures.name = "figures.csv";
    figures.fileLink = "link:figures.csv";
    listed()->setMaterialList({agenda, figures});
    // The list is captured by value because the model keeps the function and calls it after this
    // helper has returned.
    materials()->setOpenFiles([chosen](const QString&, const QString&, const QString&) { return chosen; });
  }
  void openSection(const char* header) {
    // A click needs a window that is on the screen, and a fresh one is not shown yet; grabbing it
    // brings it up.
    if (!window->view()->isExposed()) grab(window->view(), "conference_scheduled_shown");
    click(window->view(), item(header));
    spin(20);
  }
  // Which sections show their bodies, as "1000".
  QString openSections() {
    // The digits stand for parameters, materials, participants and chat, in that order, so "0010"
    // means that the participants section alone is open.
    QString open;
    for (const char* body : {"parametersSectionBody", "materialsSectionBody", "participantsSectionBody",
                             "chatSectionBody"})
      open += item(body)->isVisible() ? "1" : "0";
    return open;
  }
  ConferenceListModel* list = nullptr;
  ConferenceScheduledWindow* window = nullptr;

 private:
  std::unique_ptr<QQuickItem> missing_;
};

TEST_F(ScheduledTest, StateLineCountAndButtonOnTheClock) {
  // The fake clock is set up before the window is made, so nothing the window reads while it is
  // built comes from the real time.
  FakeConferenceClock clock(at(14, 8, 0));
  make("boss@example.org", {"a@example.org", "b@example.org", "c@example.org", "d@example.org"});
  // The count runs to the start, then from the start, then from the end: at 11:00:01 it is "01
  // second ago", not an hour and a second. At 10:00:00 sharp the difference is 0, which still
  // reads as about to begin. A guest's enter button is disabled two hours ahead, free at 15
  // minutes before the start and disabled again once the conference is over.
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
  // The duration is written without the padding and the trailing space of the count line, which
  // would give "01 hour ".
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
  // Many lines at most as long as the service keeps.
  topic->setProperty("text", QString(1200, 'w'));
  // The field itself cuts the 1200 characters to 1000, so the longer text never gets as far as the
  // update.
  EXPECT_EQ(1000, topic->property("text").toString().size());
  EXPECT_GT(item("topicEdit")->property("lineCount").toInt(), 3);
  topic->setProperty("text", "Roadmap, second take");
  // Changing the hour moves the whole conference: the end is worked out from the start and the
  // unchanged duration, 16:00 plus 3600 seconds, which is 17:00.
  item("hoursField")->setProperty("text", "16");
  // Raising the signal directly presses the button without a mouse event, so the window need not
  // be on the screen.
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
  // Both calls leave the pop-up count at 0. The first has the wrong jid, the second has the right
  // jid but reports a failure. The window must still be waiting afterwards, or the success that
  // follows would show no pop-up.
  window->onConferenceUpdated(true, "other@conference.example.org", sent);
  window->onConferenceUpdated(false, "plan@conference.example.org", sent);
  EXPECT_EQ(0, popUps->getWarningCount());
  emit conferenceAgent()->notifyConferenceUpdated(true, "plan@conference.example.org", sent);
  ASSERT_EQ(1, popUps->getWarningCount());
  EXPECT_EQ("Conference has been successfully updated", popUps->infoDeck().last()->message());

  // A start and an end both in the past: the pop-up, nothing sent.
  conferenceAgent()->updated.clear();
  // The duration is still an hour, so the new time is 06:00 to 07:00, all of it before the clock's
  // 09:00.
  item("hoursField")->setProperty("text", "06");
  QMetaObject::invokeMethod(item("applyButton"), "clicked");
  EXPECT_TRUE(conferenceAgent()->updated.isEmpty());
  EXPECT_EQ("Start time is incorrect because it is in the past", popUps->infoDeck().last()->message());
  // A start in the past with its end ahead is accepted.
  EXPECT_TRUE(window->timeIsCorrect("14.05.2026", "8", "30", "3600"));
  // What counts is the end: 6:00 plus 7200 seconds is 8:00, already past at 09:00, whereas the
  // line above ends at 9:30. The slashed date is the form getDateYear() gives.
  EXPECT_FALSE(window->timeIsCorrect("14/05/2026", "6", "0", "7200"));
}

TEST_F(ScheduledTest, TheSceneDrawsTheOwnersApplyAndTheEnterButtonByTheClock) {
  namespace pc = picture_checks;
  // The face colours of a button that can be pressed and of one that cannot. The checks below ask
  // for more than 0.6 of a button's area in its face colour, which leaves room for the caption and
  // the edges.
  const QColor enabled("#2f7bd0"), disabled("#e3e8ee");
  // Someone else's conference an hour ahead: read-only, no Apply, "Close",
  // and the enter button grey until 15 minutes before the start.
  FakeConferenceClock clock(at(14, 9, 0));
  make("boss@example.org", {"a@example.org"});
  QImage shot = grab(window->view(), "conference_scheduled_guest_early");
  // A scene that failed to draw would be nearly one colour, so this is checked before the single
  // buttons are.
  EXPECT_GT(pc::distinctColours(shot), 8);
  EXPECT_GT(pc::shareOf(shot, pc::regionOf(item("enterButton"), shot), disabled), 0.6);
  EXPECT_FALSE(item("applyButton")->isVisible());
  EXPECT_EQ("Close", item("closeButton")->property("text").toString());
  EXPECT_EQ("Invited 1 user:", item("invitedText")->property("text").toString());
  EXPECT_TRUE(item("topicField")->property("readOnly").toBool());
  // The link carries the part of the jid before the @ and the decoded password. The comparison
  // stops at the "&", so whatever follows it is left open.
  EXPECT_TRUE(item("linkText")->property("text").toString().startsWith(
      "https://conference.example.org/service/join/?confid=plan&confpass=secret&"));
  // A peer's topic and names are shown as plain text; the transcript is
  // the history model's escaped rich text.
  EXPECT_EQ(QStringList(), markupTexts(window->view(), {"chatViewText"}));

  // 9:46 is 14 minutes before the start, inside the 15 minutes in which a guest may enter.
  clock.set(at(14, 9, 46));
  // Tells the scene to read the time again now, so that the picture does not depend on when the
  // window's own tick comes.
  window->emitTimeChangedSignal();
  shot = grab(window->view(), "conference_scheduled_guest_enter");
  EXPECT_GT(pc::shareOf(shot, pc::regionOf(item("enterButton"), shot), enabled), 0.6);
  delete window;
  // TearDown() deletes whatever this points to, so it must not keep the old address if the test
  // stops before the next make().
  window = nullptr;

  // The owner's: Apply drawn, "Cancel", and the owner may enter early.
  list->clearAll();
  spin(20);
  // Back to a full hour before the start, where the guest's button was grey. If it is drawn
  // enabled now, that comes from ownership and not from the clock.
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
  // The window from make() is dropped but the conference stays listed, so the controller builds
  // its own window for it and that one is put to the test.
  delete window;
  window = nullptr;
  const QString jid = "plan@conference.example.org";
  ConferenceScheduledController* controller = ConferenceScheduledController::instance();
  controller->show(jid);
  auto* open = qobject_cast<ConferenceScheduledWindow*>(controller->window(jid));
  ASSERT_NE(nullptr, open);
  BaseDeclarativeView* view = open->view();
  // Reads the scene anew on each call, so the same lambda serves before and after an update. The
  // view is captured as a plain pointer and must not be used after closeAll().
  auto text = [view](const char* name) { return find(view, name)->property("text").toString().toStdString(); };
  auto region = [view](const QImage& shot, const char* name) {
    return shot.copy(picture_checks::regionOf(find(view, name), shot));
  };

  // Three ways an update can arrive: a single conference put into the list, the agent's signal,
  // and a whole new list. The window must end up the same after each, without being reopened.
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
  // Starts away from the original 10 and grows by one per route, giving 12, 13 and 14. Each route
  // thus brings a topic and an hour not yet on the screen, and a window that missed it would still
  // show the old ones.
  int hour = 12;
  for (const auto& r : routes) {
    SCOPED_TRACE(r.route);
    const QImage before = grab(view, "conference_scheduled_before_update");
    // Starts from what is listed now, so that just the topic and the times differ from the last
    // round.
    gui::ConferenceInfo info = list->getConference(jid)->getConferenceInfo();
    info.topic = QString("Roadmap at %1").arg(hour);
    info.start = at(14, hour, 0);
    // Two hours instead of the original one, so the 7200 expected below cannot be left over from
    // make().
    info.stop = at(14, hour + 2, 0);
    r.send(info);
    const QImage after = grab(view, "conference_scheduled_after_update");
    EXPECT_EQ(info.topic.toStdString(), text("topicText"));
    EXPECT_EQ(info.topic.toStdString(), text("topicField"));
    EXPECT_EQ(std::to_string(hour), text("hoursField"));
    EXPECT_EQ(7200, open->getDurationInt());
    // The properties may be right while the picture is stale, so the drawn areas are compared as
    // well.
    EXPECT_NE(region(before, "topicText"), region(after, "topicText")) << "the new topic is not drawn";
    EXPECT_NE(region(before, "hoursField"), region(after, "hoursField")) << "the new hour is not drawn";
    ++hour;
  }
  // The controller made this window and the fixture's pointer is null, so TearDown() would not
  // remove it.
  controller->closeAll();
  spin(20);
}

TEST_F(ScheduledTest, TheCountLineFollowsTheInviteesOnTheLeftAndInTheSection) {
  FakeConferenceClock clock(at(14, 9, 0));
  // The same count appears in three places that must agree: the line on the left, the section
  // title and the rows of the list. None has its own wording, and the singular is used for 1
  // alone.
  struct {
    int invitees;
    const char* line;
    const char* title;
  } cases[] = {
      {0, "No one invited", "Participants (0)"},
      {1, "Invited 1 user:", "Participants (1)"},
      {4, "Invited 4 users:", "Participants (4)"},
      {5, "Invited 5 users:", "Participants (5)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.invitees);
    QStringList jids;
    // Numbered from p0, so no two invitees share a jid and the expected count is not changed by
    // duplicates.
    for (int n = 0; n < c.invitees; ++n) jids << QString("p%1@example.org").arg(n);
    make("boss@example.org", jids);
    EXPECT_EQ(c.line, window->getInvitedUsersText().toStdString());
    EXPECT_EQ(c.line, item("invitedText")->property("text").toString().toStdString());
    EXPECT_EQ(c.title, item("participantsSectionTitle")->property("text").toString().toStdString());
    EXPECT_EQ(c.invitees, item("invitedList")->property("count").toInt());
    // Each case needs a fresh window on a freshly listed conference, because make() uses the same
    // jid every time and overwrites the pointer.
    delete window;
    window = nullptr;
    list->clearAll();
    spin(20);
  }
}

TEST_F(ScheduledTest, OneSectionOpensAtATimeAndEachDrawsItsOwnContent) {
  namespace pc = picture_checks;
  FakeConferenceClock clock(at(14, 9, 0));
  make("me@example.org", {"a@example.org", "b@example.org"});
  listMaterials();
  // A new window starts with the parameters open, before anything is clicked.
  EXPECT_EQ("1000", openSections());
  EXPECT_EQ("Materials (2)", item("materialsSectionTitle")->property("text").toString());
  const QImage parameters = grab(window->view(), "conference_scheduled_parameters");
  // The panel's place is measured once, and the same rectangle is cut out of every later picture
  // so that they can be compared.
  const QRect panel = pc::regionOf(item("parametersPanel"), parameters);
  struct {
    const char* header;
    const char* open;
    bool redrawn;
  } steps[] = {
      {"materialsSectionHeader", "0100", true},
      {"materialsSectionHeader", "0100", false},  // a second click keeps it open
      {"participantsSectionHeader", "0010", true},
      {"chatSectionHeader", "0001", true},
      {"parametersSectionHeader", "1000", true},
  };
  // Each step is compared with the picture of the step before it, not with the first one. That is
  // how the second click on the materials header can be expected to change nothing.
  QImage before = parameters;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.header);
    openSection(s.header);
    EXPECT_EQ(s.open, openSections());
    const QImage shot = grab(window->view(), QString("conference_scheduled_open_%1").arg(s.open));
    // A difference above 1.0 counts as redrawn. The same limit is used the other way round at the
    // end, where the parameters must match their first picture.
    EXPECT_EQ(s.redrawn, pc::difference(shot, panel, before.copy(panel), Qt::white) > 1.0);
    before = shot;
  }
  // The materials section draws its two names, the participants section its
  // rows; the parameters come back as they were drawn.
  openSection("materialsSectionHeader");
  QImage shot = grab(window->view(), "conference_scheduled_materials");
  QList<QQuickItem*> names = findAll(item("scheduledMaterials"), "materialRow_");
  ASSERT_EQ(2, names.size());
  // The name is thin, smoothed text, so few pixels have the exact link colour. A wide tolerance of
  // 60 and a small share of 0.05 are enough to show that it is there.
  EXPECT_GT(pc::shareOf(shot, pc::regionOf(find(names[0], "materialName"), shot), QColor("#1f6fc5"), 60), 0.05);
  openSection("participantsSectionHeader");
  shot = grab(window->view(), "conference_scheduled_participants");
  EXPECT_EQ(2, item("partyList")->property("count").toInt());
  EXPECT_GT(pc::distinctColours(shot, pc::regionOf(item("party_0"), shot)), 3) << "the first row is not drawn";
  openSection("parametersSectionHeader");
  shot = grab(window->view(), "conference_scheduled_parameters_again");
  EXPECT_LT(pc::difference(shot, panel, parameters.copy(panel), Qt::white), 1.0);
  expectNoQmlWarnings();
}

// Counts the requests at the agent: 0 after construction, 1 after the first show, still 1 after
// hiding and showing again, then one more for each time the section is opened.
TEST_F(ScheduledTest, TheMaterialsAreAskedOnceOverTwoShowsAndOnEachOpeningOfTheirSection) {
  FakeConferenceClock clock(at(14, 9, 0));
  make("boss@example.org", {});
  auto asked = [] { return conferenceAgent()->calls.count("requestMaterialList"); };
  EXPECT_EQ(0, asked());
  window->view()->show();
  spin(20);
  EXPECT_EQ(1, asked());
  window->view()->hide();
  spin(20);
  window->view()->show();
  spin(20);
  EXPECT_EQ(1, asked()) << "the second show asked again";
  openSection("materialsSectionHeader");
  EXPECT_EQ(2, asked());
  // Clicking the header of an open section does not open it again, so another section has to be
  // opened in between for the next request to be due.
  openSection("chatSectionHeader");
  openSection("materialsSectionHeader");
  EXPECT_EQ(3, asked());
}

TEST_F(ScheduledTest, OnlyTheOwnerGetsTheAddDeleteAndRemoveMarksAndTheOwnerOptions) {
  namespace pc = picture_checks;
  FakeConferenceClock clock(at(14, 9, 0));
  struct {
    const char* creator;
    bool editable;
  } cases[] = {{"me@example.org", true}, {"boss@example.org", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.creator);
    // The signed-in user takes part in both cases, so one row is always their own, whoever created
    // the conference.
    make(c.creator, {"me@example.org", "a@example.org"});
    listMaterials();
    // The two differ for a guest: the owner options are hidden altogether, while the mode choice
    // stays but cannot be changed.
    EXPECT_EQ(c.editable, item("ownerOptions")->isVisible());
    EXPECT_EQ(c.editable, item("mode_1")->isEnabled());
    openSection("materialsSectionHeader");
    QImage shot = grab(window->view(), QString("conference_scheduled_materials_%1").arg(c.editable));
    EXPECT_EQ(c.editable, item("addFileButton")->isVisible());
    const QRect body = pc::regionOf(item("materialsSectionBody"), shot);
    // The button covers a small part of the section's body, hence the low limit. For a guest its
    // colour must stay below the same limit.
    EXPECT_EQ(c.editable, pc::shareOf(shot, body, QColor("#2f7bd0"), 10) > 0.003) << "the add button's face";
    for (QQuickItem* mark : findAll(item("scheduledMaterials"), "deleteMark")) EXPECT_EQ(c.editable, mark->isVisible());

    openSection("participantsSectionHeader");
    EXPECT_EQ(c.editable, item("partyButtons")->isVisible());
    // Hovering the other participant's row shows the mark to the owner only;
    // one's own row never has one.
    for (int row : {0, 1}) {
      QQuickItem* party = item(QString("party_%1").arg(row).toUtf8());
      const bool mine = party->property("mine").toBool();
      // The mark depends on hovering, so a real mouse move is sent to a point inside the row,
      // converted to the scene's coordinates.
      QTest::mouseMove(window->view(), party->mapToScene(QPointF(40, 13)).toPoint());
      spin(20);
      shot = grab(window->view(), QString("conference_scheduled_hover_%1_%2").arg(c.editable).arg(row));
      QQuickItem* mark = find(party, "removeMark");
      ASSERT_NE(nullptr, mark);
      // Of the four combinations one shows the mark: the owner hovering someone else. The owner's
      // own row and both rows of a guest must stay without it.
      const bool shown = c.editable && !mine;
      EXPECT_EQ(shown, mark->isVisible()) << row;
      EXPECT_EQ(shown, pc::shareOf(shot, pc::regionOf(party, shot), QColor("#c0392b"), 40) > 0.002) << row;
    }
    QTest::mouseMove(window->view(), QPoint(5, 5));
    delete window;
    window = nullptr;
    list->clearAll();
    spin(20);
  }
}

TEST_F(ScheduledTest, TheRemoveMarkAndTheAddWindowChangeTheParticipantsOfTheUpdate) {
  FakeConferenceClock clock(at(14, 9, 0));
  make("me@example.org", {"me@example.org", "a@example.org", "b@example.org"});
  openSection("participantsSectionHeader");
  grab(window->view(), "conference_scheduled_remove_before");
  // Clicking one's own row removes nothing.
  QQuickItem* own = nullptr;
  // Looks rows up by their removable property and not by position, so the test does not depend on
  // how the participants are sorted.
  for (QQuickItem* row : findAll(item("partyList"), "party_"))
    if (!row->property("removable").toBool()) own = row;
  ASSERT_NE(nullptr, own);
  click(window->view(), own);
  EXPECT_EQ(3, item("partyList")->property("count").toInt());
  QQuickItem* other = nullptr;
  // Keeps the last match, which may be either a@ or b@; the check on the sent list allows for
  // both.
  for (QQuickItem* row : findAll(item("partyList"), "party_"))
    if (row->property("removable").toBool()) other = row;
  ASSERT_NE(nullptr, other);
  click(window->view(), other);
  // The texts bound to the list's count follow at the view's next polish,
  // which a busy machine can hold back past a few milliseconds.
  spin(5000, [&] { return item("participantsSectionTitle")->property("text").toString() == "Participants (2)"; });
  EXPECT_EQ(2, item("partyList")->property("count").toInt());
  EXPECT_EQ("Invited 2 users:", item("invitedText")->property("text").toString());
  EXPECT_EQ("Participants (2)", item("participantsSectionTitle")->property("text").toString());
  // One more picked in the add-participants window joins the list.
  QMetaObject::invokeMethod(item("addPartyButton"), "clicked");
  AddParticipantsWindow* picker = participants()->addParticipantsWindow();
  ASSERT_NE(nullptr, picker);
  EXPECT_EQ("conference_edit", picker->rootObject()->property("mode").toString());
  // Picking a user changes the add window's own list; updateConferenceSchedule() then hands it
  // over to this conference. Two left after the removal plus one picked makes three.
  picker->invitedUsers()->addUser("c@example.org", "Cy");
  picker->updateConferenceSchedule();
  spin(5000, [&] { return item("invitedText")->property("text").toString() == "Invited 3 users:"; });
  EXPECT_EQ("Invited 3 users:", item("invitedText")->property("text").toString());
  QMetaObject::invokeMethod(item("applyButton"), "clicked");
  ASSERT_EQ(1, conferenceAgent()->updated.size());
  const QStringList sent = conferenceAgent()->updated.first().participants;
  EXPECT_EQ(3, sent.size());
  EXPECT_TRUE(sent.contains("me@example.org"));
  EXPECT_TRUE(sent.contains("c@example.org"));
  // Comparing the two answers for inequality means that exactly one of a@ and b@ was sent: not
  // both, and not neither.
  EXPECT_NE(sent.contains("a@example.org"), sent.contains("b@example.org")) << "the removed one is sent";
  // Apply also stores the participants in the listed conference, in the order in which they were
  // sent.
  EXPECT_EQ(QStringList(sent), listed()->getParticipants());
}

TEST_F(ScheduledTest, ApplySendsEveryParameterAndTheParticipantsThenTheMaterials) {
  FakeConferenceClock clock(at(14, 9, 0));
  make("me@example.org", {"a@example.org", "b@example.org"});
  listMaterials({"/tmp/minutes.odt"});
  const QString jid = "plan@conference.example.org";
  openSection("materialsSectionHeader");
  // The replaced file dialog answers with minutes.odt. The file is added to the list as pending
  // and nothing is sent until Apply.
  QMetaObject::invokeMethod(item("addFileButton"), "clicked");
  QList<QQuickItem*> marks = findAll(item("scheduledMaterials"), "deleteMark");
  // Two files from the service and the pending one. Marking the first for deletion takes it off
  // the list at once, so the title goes from 3 back to 2.
  ASSERT_EQ(3, marks.size());
  click(window->view(), marks[0]);  // agenda.txt
  EXPECT_EQ("Materials (2)", item("materialsSectionTitle")->property("text").toString());
  // Items in a closed section count as not visible, so the parameters must be open for the
  // visibility checks below.
  openSection("parametersSectionHeader");

  QMetaObject::invokeMethod(item("mode_3"), "clicked");
  item("waitOwnerCheckBox")->setProperty("checked", true);
  item("hdCheckBox")->setProperty("checked", true);
  item("recordCheckBox")->setProperty("checked", true);
  item("sipCheckBox")->setProperty("checked", true);
  item("sipField")->setProperty("text", "room@pbx.example.org");
  item("sipProxyField")->setProperty("text", "proxy.example.org");
  item("bitrateCheckBox")->setProperty("checked", true);
  item("bitrateField")->setProperty("value", 750);
  item("broadcastCheckBox")->setProperty("checked", true);
  QMetaObject::invokeMethod(item("broadcastExternal"), "clicked");
  EXPECT_TRUE(item("rtmpUrlField")->isVisible());
  EXPECT_FALSE(item("broadcastPasswordField")->isVisible());
  EXPECT_EQ("RTMP URL", item("broadcastLabel")->property("text").toString());
  item("broadcastUserCount")->setProperty("value", 4);

  // The external server without its URL: the pop-up, nothing sent.
  PopUpController* popUps = PopUpController::instance();
  QMetaObject::invokeMethod(item("applyButton"), "clicked");
  // The log covers uploads and deletions too, so a refused Apply must hold back the material
  // changes along with the update.
  EXPECT_TRUE(conferenceAgent()->log.isEmpty());
  ASSERT_EQ(1, popUps->getWarningCount());
  EXPECT_EQ("Cannot use external flash broadcasting server without RTMP URL", popUps->infoDeck().last()->message());

  item("rtmpUrlField")->setProperty("text", "rtmp://cdn.example.org/live");
  QMetaObject::invokeMethod(item("applyButton"), "clicked");
  // The order matters here: the update first, then the upload, then the deletion, each carrying
  // the jid. The refused attempt did not use up the pending files, so they go out now.
  EXPECT_EQ((QStringList{"update:" + jid, "upload:" + jid + ":/tmp/minutes.odt", "delete:" + jid + ":link:agenda.txt"}),
            conferenceAgent()->log);
  ASSERT_EQ(1, conferenceAgent()->updated.size());
  const gui::ConferenceInfo sent = conferenceAgent()->updated.first();
  EXPECT_EQ((QStringList{"a@example.org", "b@example.org"}), sent.participants);
  EXPECT_EQ(3, sent.mode);
  EXPECT_TRUE(sent.waitOwner);
  EXPECT_TRUE(sent.record);
  EXPECT_EQ(1, sent.videoQualityMode);
  EXPECT_EQ(1, sent.sipMode);  // without our SIP server the external one
  EXPECT_EQ("room@pbx.example.org", sent.sipAddress);
  EXPECT_EQ("proxy.example.org", sent.sipProxy);
  EXPECT_TRUE(sent.broadcast);
  EXPECT_FALSE(sent.selfBroadcast);
  EXPECT_EQ("rtmp://cdn.example.org/live", sent.broadcastRtmpUrl);
  EXPECT_EQ(4, sent.broadcastUserCount);
  EXPECT_EQ(750, sent.bitrateLimit);
  EXPECT_TRUE(window->wasUpdated());
  // Applied: the pending files are gone; the fields show what was stored.
  EXPECT_EQ(2, materials()->rowCount());
  EXPECT_TRUE(item("hdCheckBox")->property("checked").toBool());
  EXPECT_TRUE(item("mode_3")->property("checked").toBool());
  EXPECT_FALSE(item("mode_0")->property("checked").toBool());

  // Unchecked, the limit and HD go: 0 and the quality the plan chose before.
  conferenceAgent()->log.clear();
  // The field still holds 750, but without its check box the limit is sent as 0.
  item("bitrateCheckBox")->setProperty("checked", false);
  item("hdCheckBox")->setProperty("checked", false);
  item("sipCheckBox")->setProperty("checked", false);
  QMetaObject::invokeMethod(item("applyButton"), "clicked");
  // Only the log was cleared, so this list still holds the first update and the new one is its
  // last entry.
  ASSERT_EQ(2, conferenceAgent()->updated.size());
  EXPECT_EQ(0, conferenceAgent()->updated.last().bitrateLimit);
  EXPECT_EQ(0, conferenceAgent()->updated.last().sipMode);
  EXPECT_EQ(4, conferenceAgent()->updated.last().videoQualityMode);
  // The first Apply used up the material changes, so the second sends the update alone.
  EXPECT_EQ(QStringList{"update:" + jid}, conferenceAgent()->log);
  expectNoQmlWarnings();
}

TEST_F(ScheduledTest, TheSipAndBroadcastPanelsFollowTheirSwitchesAndTheConference) {
  namespace pc = picture_checks;
  FakeConferenceClock clock(at(14, 9, 0));
  AgentProxyOptions* options = AgentProxyOptions::instance();
  // The digits tell which of four items are visible. The choice of SIP servers needs SIP on and a
  // server of our own, as in "1010" and "1101". With mode 2 but no such server the choice
  // disappears, the external panel shows and mode 1 is sent. With SIP off neither shows, even
  // though a server exists.
  struct {
    int sipMode;
    bool selfSip;
    bool selfBroadcast;
    const char* shown;  // SIP servers, SIP panel, password, RTMP URL
    int sent;
  } cases[] = {
      {2, true, true, "1010", 2},
      {2, false, true, "0110", 1},
      {1, true, false, "1101", 1},
      {0, true, false, "0001", 0},
  };
  for (const auto& c : cases) {
    // Makes one number of both settings for the trace: mode 2 with our own server reads 21,
    // without it 20.
    SCOPED_TRACE(c.sipMode * 10 + c.selfSip);
    // Set before make(), so the window is built with the right answer to whether there is a server
    // of our own.
    options->setSelfSipFlag(c.selfSip);
    make("me@example.org", {}, [&c](gui::ConferenceInfo& info) {
      info.sipMode = c.sipMode;
      info.sipAddress = "room@pbx.example.org";
      info.broadcast = true;
      info.selfBroadcast = c.selfBroadcast;
      info.broadcastPassword = "4711";
      info.broadcastRtmpUrl = "rtmp://cdn.example.org/live";
      info.broadcastUserCount = 3;
      info.bitrateLimit = 500;
    });
    grab(window->view(), "conference_scheduled_shown");
    QQuickItem* area = item("parametersArea");
    // Scrolls to the end so that the broadcast fields lie inside the picture. The lower bound of 0
    // covers content shorter than the area, which would otherwise give a negative position.
    area->setProperty("contentY", std::max(0.0, area->property("contentHeight").toDouble() - area->height()));
    const QImage shot = grab(window->view(), QString("conference_scheduled_sip_%1%2").arg(c.sipMode).arg(c.selfSip));
    QString shown;
    for (const char* name : {"sipServers", "sipPanel", "broadcastPasswordField", "rtmpUrlField"})
      shown += item(name)->isVisible() ? "1" : "0";
    EXPECT_EQ(c.shown, shown.toStdString());
    EXPECT_EQ(c.sipMode != 0, item("sipCheckBox")->property("checked").toBool());
    // The choice follows the stored mode even when it is hidden: in the second case it stays on
    // built-in although mode 1 is what gets sent.
    EXPECT_EQ(c.sipMode == 2, item("sipBuiltIn")->property("checked").toBool());
    EXPECT_EQ(c.sipMode == 1, item("sipExternal")->property("checked").toBool());
    EXPECT_EQ(c.selfBroadcast ? "Password broadcast" : "RTMP URL", item("broadcastLabel")->property("text").toString());
    EXPECT_EQ(3, item("broadcastUserCount")->property("value").toInt());
    EXPECT_TRUE(item("bitrateField")->isVisible());
    EXPECT_EQ(500, item("bitrateField")->property("value").toInt());
    // The field the server choice shows is drawn: white inside its frame.
    QQuickItem* field = item(c.selfBroadcast ? "broadcastPasswordField" : "rtmpUrlField");
    EXPECT_GT(pc::shareOf(shot, pc::regionOf(field, shot), Qt::white, 4), 0.4);
    QMetaObject::invokeMethod(item("applyButton"), "clicked");
    ASSERT_FALSE(conferenceAgent()->updated.isEmpty());
    // The updates of earlier cases are still in the list, so the last one is taken.
    const gui::ConferenceInfo sent = conferenceAgent()->updated.last();
    EXPECT_EQ(c.sent, sent.sipMode);
    EXPECT_EQ(c.selfBroadcast, sent.selfBroadcast);
    // The password is sent in the case with an external server too: switching the server hides the
    // field but does not clear its value.
    EXPECT_EQ("4711", sent.broadcastPassword);
    EXPECT_EQ(500, sent.bitrateLimit);
    EXPECT_EQ("room@pbx.example.org", sent.sipAddress);  // kept as the conference had it
    delete window;
    window = nullptr;
    list->clearAll();
    spin(20);
  }
  // The options instance is shared with the tests that follow, so the flag is put back.
  options->setSelfSipFlag(false);
  expectNoQmlWarnings();
}

TEST_F(ScheduledTest, CancelPutsTheConferenceBackAndDropsTheMaterialChanges) {
  FakeConferenceClock clock(at(14, 9, 0));
  make("me@example.org", {"a@example.org", "b@example.org"});
  listMaterials({"/tmp/minutes.odt"});
  window->view()->show();
  spin(20);
  // Adding makes three rows and removing agenda.txt brings it back to two, so both kinds of
  // pending change exist before Cancel.
  materials()->addMaterial();
  materials()->removeMaterial("link:agenda.txt");
  EXPECT_EQ(2, materials()->rowCount());  // figures.csv and the new file
  // From here one value of each kind is changed: text, time, duration, mode, a check box and the
  // participants. Each has its own check after Cancel.
  item("topicField")->setProperty("text", "Changed");
  item("hoursField")->setProperty("text", "15");
  window->view()->rootObject()->setProperty("durationValue", 14400);
  QMetaObject::invokeMethod(item("mode_2"), "clicked");
  item("bitrateCheckBox")->setProperty("checked", true);
  participants()->removeParty("a@example.org");
  EXPECT_EQ(1, item("invitedList")->property("count").toInt());

  // This is the button labelled "Cancel" for an owner. It restores the fields and hides the
  // window, but the window object lives on and can still be read below.
  QMetaObject::invokeMethod(item("closeButton"), "clicked");
  spin(20);
  EXPECT_FALSE(window->view()->isVisible());
  EXPECT_EQ("Roadmap", item("topicField")->property("text").toString());
  EXPECT_EQ("10", item("hoursField")->property("text").toString());
  EXPECT_EQ(3600, window->view()->rootObject()->property("durationValue").toInt());
  EXPECT_TRUE(item("mode_0")->property("checked").toBool());
  EXPECT_FALSE(item("mode_2")->property("checked").toBool());
  EXPECT_FALSE(item("bitrateCheckBox")->property("checked").toBool());
  EXPECT_EQ(2, item("invitedList")->property("count").toInt());
  EXPECT_EQ(2, materials()->rowCount());
  // The row count was 2 before Cancel as well, so the first name is what shows that agenda.txt
  // came back. 257 is Qt::UserRole + 1, the role under which this model gives the name.
  EXPECT_EQ("agenda.txt", materials()->data(materials()->index(0), 257).toString());
  // Nothing was sent, nor is later.
  materials()->apply();
  // apply() was called again after Cancel; had a pending upload or deletion survived, it would be
  // logged here.
  EXPECT_TRUE(conferenceAgent()->log.isEmpty());
  EXPECT_TRUE(conferenceAgent()->updated.isEmpty());
}

TEST_F(ScheduledTest, TheChatSectionShowsTheConferencesTranscript) {
  namespace pc = picture_checks;
  FakeConferenceClock clock(at(14, 9, 0));
  make("boss@example.org", {});
  // The history is looked up by the conference's jid. The window must use this very model and not
  // a copy, which the pointer comparison below checks.
  HistoryModel* history = HistoryController::instance()->getHistoryModel("plan@conference.example.org");
  ASSERT_NE(nullptr, window->chatModel());
  EXPECT_EQ(static_cast<QAbstractItemModel*>(history), window->chatModel()->getHistoryModel());
  openSection("chatSectionHeader");
  // Taken with the section already open, so the only thing that can differ in the later picture is
  // the message.
  const QImage empty = grab(window->view(), "conference_scheduled_chat_empty");
  gui::ChatMessageInfo said;
  said.from = "boss@example.org";
  said.senderName = "Boss";
  said.text = "Agenda first";
  said.time = at(13, 17, 0);
  // The message goes into the history model and the window is told nothing, so it appears only if
  // the chat view follows the model.
  history->insertMessage(said);
  spin(20);
  const QImage shot = grab(window->view(), "conference_scheduled_chat");
  EXPECT_TRUE(item("chatViewText")->property("text").toString().contains("Agenda first"));
  const QRect body = pc::regionOf(item("chatSectionBody"), shot);
  EXPECT_GT(pc::difference(shot, body, empty.copy(body), Qt::white), 0.5) << "the message is not drawn";
}

TEST_F(ScheduledTest, TheControllerMakesTheWindowAndClosingItEndsIt) {
  FakeConferenceClock clock(at(14, 9, 0));
  make("me@example.org", {});
  // Leaves the conference listed without a window, so that the one found below must be the
  // controller's.
  delete window;
  window = nullptr;
  ConferenceScheduledController* controller = ConferenceScheduledController::instance();
  controller->show("plan@conference.example.org");
  auto* made = qobject_cast<ConferenceScheduledWindow*>(controller->window("plan@conference.example.org"));
  ASSERT_NE(nullptr, made);
  // Turns null by itself when the window is destroyed, which makes it usable after the close, when
  // the plain pointer no longer is.
  QPointer<ConferenceScheduledWindow> alive = made;
  // Waits until the view is really visible, so that the close below acts on a shown window.
  spin(5000, [made] { return made->view()->isVisible(); });
  made->view()->close();
  // Gives a deferred deletion time to run. After it the controller must have forgotten the window
  // and the object must be gone, so that no dead entry is handed out.
  spin(50);
  EXPECT_EQ(nullptr, controller->window("plan@conference.example.org"));
  EXPECT_FALSE(alive);
}

}  // namespace
