// The conference list: sections and their counts across midnight on the
// fake clock, the order of the rows, the search, the online reminders, the
// merge of the agent's list and what leaves the list and when it is deleted.
#include <QPointer>
#include <QSignalSpy>

#include "client/app/agent/password_scrambling.h"
#include "client/communication/notifications/pop_up_controller.h"
#include "client/communication/notifications/pop_up_window.h"
#include "client/conferences/conference/conference.h"
#include "client/conferences/list/conference_list_model.h"
#include "client/conferences/scheduled/conference_scheduled_controller.h"
#include "client/conferences/time/fake_conference_clock.h"
#include "tests/client/conferences/conference_test_support.h"
#include "tests/client/support/qt_test_support.h"

namespace {

// Conference records are fed to the shared list model, and its rows, counts and signals are
// checked at moments set by a fake clock. The tests call periodicCheck() themselves, so time
// passes only when they move the clock. Sections are worked out as rows are read, which is why the
// counts are checked after rows(). Objects leave the list at once but may be deleted later, so a
// test spins the event loop before it checks that a pointer is null. The model, the scheduled
// controller and the pop-up controller are single instances, and the fixture empties the first two
// after each test.
QDateTime at(int d, int h, int m) { return QDateTime(QDate(2026, 5, d), QTime(h, m)); }

// The end is the start plus a length in seconds, so a conference can run past midnight: 23:00 on
// the 13th with 7200 seconds ends at 01:00 on the 14th. The creator's address is the same in all
// records, which the search test makes use of.
gui::ConferenceInfo record(const QString& jid, const QString& topic, const QDateTime& start, int seconds,
                           const QString& creatorName = "Big Boss") {
  gui::ConferenceInfo info;
  info.jid = jid;
  info.topic = topic;
  info.password = encodePassword("1", jid);
  info.creatorJid = "boss@example.org";
  info.creatorName = creatorName;
  info.start = start;
  info.stop = start.addSecs(seconds);
  return info;
}

// A scheduled window that counts what the controller asks of it.
class CountingWindow : public ScheduledWindowBase {
 public:
  // The address must be the one the controller asked for, since wasHidden carries it back to say
  // which window closed.
  explicit CountingWindow(QString jid) : jid_(std::move(jid)) {}
  QWindow* getWidget() override { return nullptr; }
  void showActivate() override { ++shows; }
  // Nothing is really hidden: the signal alone stands for the user closing the window, and on it
  // the controller forgets the window.
  void closeView() override { emit wasHidden(jid_); }
  void update() override { ++updates; }
  int shows = 0, updates = 0;

 private:
  QString jid_;
};

// Holds the shared list and a record of each address for which a scheduled window was made.
// Showing an existing window again adds nothing to that record.
class ListTest : public ConferenceTest {
 protected:
  void SetUp() override {
    ConferenceTest::SetUp();
    list = ConferenceListModel::instance();
    ConferenceScheduledController::instance()->setFactory([this](const QString& jid) {
      opened << jid;
      return new CountingWindow(jid);
    });
  }
  // The factory captures this fixture, so it is taken away before the fixture ends, after the open
  // windows are closed. The search is reset because the list outlives the test and would go on
  // filtering in the next one.
  void TearDown() override {
    list->clearAll();
    list->setSearch(QString());
    ConferenceScheduledController::instance()->closeAll();
    ConferenceScheduledController::instance()->setFactory(nullptr);
    // Gives deletions still waiting in the event loop time to run before the base fixture is taken
    // down.
    spin(20);
    ConferenceTest::TearDown();
  }
  // The addresses in the proxy's order, reading every row's section.
  QStringList rows() {
    QStringList out;
    for (int r = 0; r < list->rowCount(); ++r) {
      // The value is thrown away on purpose: reading a row's section is what counts it, so a check
      // of the counts needs this call first.
      list->index(r, 0).data(ConferenceListModel::SectionRole);
      out << list->index(r, 0).data(ConferenceListModel::ConferenceJidRole).toString();
    }
    return out;
  }
  QStringList sections() {
    QStringList out;
    for (int r = 0; r < list->rowCount(); ++r)
      out << list->index(r, 0).data(ConferenceListModel::SectionRole).toString();
    return out;
  }
  ConferenceListModel* list = nullptr;
  QStringList opened;
};

// At 23:59 on the 14th "late" has already ended but stays under today, and "overnight" belongs
// there too because it ended at 01:00 that day. "yesterday" ended on the 13th and is past. Within
// the whole list a later start comes first.
TEST_F(ListTest, SectionsCountsAndOrderAcrossMidnight) {
  FakeConferenceClock clock(at(14, 23, 59));
  list->update({record("tomorrow@x", "T", at(15, 9, 0), 3600), record("late@x", "L", at(14, 22, 0), 3600),
                record("early@x", "E", at(14, 8, 0), 3600), record("yesterday@x", "Y", at(13, 9, 0), 3600),
                record("overnight@x", "O", at(13, 23, 0), 7200), record("future2@x", "F", at(16, 9, 0), 60)});
  // Nothing counted before the rows were read.
  EXPECT_EQ(0, list->getTodayCount() + list->getFutureCount() + list->getPastCount());
  spin(10);
  EXPECT_EQ((QStringList{"future2@x", "tomorrow@x", "late@x", "early@x", "overnight@x", "yesterday@x"}), rows());
  EXPECT_EQ((QStringList{"future", "future", "today", "today", "today", "past"}), sections());
  EXPECT_EQ(2, list->getFutureCount());
  EXPECT_EQ(3, list->getTodayCount());
  EXPECT_EQ(1, list->getPastCount());
  // Only today's section starts expanded.
  EXPECT_TRUE(list->index(0, 0).data(ConferenceListModel::SectionHiddenRole).toBool());
  // Row 2 is "late", the first row of today's section, after the two future ones.
  EXPECT_FALSE(list->index(2, 0).data(ConferenceListModel::SectionHiddenRole).toBool());

  // Past midnight the check moves the rows and re-sorts.
  clock.set(at(15, 0, 0).addSecs(5));
  QSignalSpy changed(list, &QAbstractItemModel::dataChanged);
  list->periodicCheck();
  // Four rows change section at midnight: "tomorrow" becomes today, while "late", "early" and
  // "overnight" become past. "future2" and "yesterday" stay where they were.
  EXPECT_GE(changed.count(), 4);
  EXPECT_EQ((QStringList{"future2@x", "tomorrow@x", "late@x", "early@x", "overnight@x", "yesterday@x"}), rows());
  EXPECT_EQ((QStringList{"future", "today", "past", "past", "past", "past"}), sections());
  EXPECT_EQ(1, list->getFutureCount());
  EXPECT_EQ(1, list->getTodayCount());
  EXPECT_EQ(4, list->getPastCount());

  // Showing the future section announces its rows' hidden role.
  QSignalSpy hidden(list, &QAbstractItemModel::dataChanged);
  list->setSectionVisible("future", true);
  ASSERT_EQ(1, hidden.count());
  EXPECT_FALSE(list->index(0, 0).data(ConferenceListModel::SectionHiddenRole).toBool());
  // Asking for the state the section already has must announce nothing, so the count stays at 1.
  list->setSectionVisible("future", true);
  EXPECT_EQ(1, hidden.count());

  // A merge without a conference drops its count.
  list->update({record("tomorrow@x", "T", at(15, 9, 0), 3600)});
  // The merge leaves only "tomorrow", so the future count falls from 1 to 0 and the past count
  // from 4 to 0. The rows are not read again in between: removal itself must correct the counts.
  EXPECT_EQ(0, list->getFutureCount());
  EXPECT_EQ(0, list->getPastCount());
  EXPECT_EQ(1, list->getTodayCount());
}

// The rows tell the sources of a match apart. "boss@" is in no topic or name, so it can only match
// through the creator's address; "al be" finds Alpha Beta because each piece begins one of the
// name's words.
TEST_F(ListTest, SearchByTopicWordsOrTheCreatorsNamePieces) {
  FakeConferenceClock clock(at(14, 9, 0));
  list->update({record("a@x", "Planning", at(14, 10, 0), 3600, "Carl Dunn"),
                record("b@x", "Review", at(14, 11, 0), 3600, "Alpha Beta"),
                record("c@x", "Alpha tests", at(14, 12, 0), 3600, "Eve Fox")});
  struct {
    const char* search;
    QStringList rows;
  } cases[] = {
      {"", {"c@x", "b@x", "a@x"}},
      {"pla", {"a@x"}},
      {"PLA", {"a@x"}},
      {"al be", {"b@x"}},
      {"lpha", {"c@x"}},  // creator words match from their beginning only
      {"boss@", {"c@x", "b@x", "a@x"}},
      {"review  ", {"b@x"}},  // empty words are in every topic
      {"eve fo", {"c@x"}},
      {"zzz", {}},
  };
  for (const auto& c : cases) {
    list->setSearch(c.search);
    EXPECT_EQ(c.rows, rows()) << c.search;
  }
  QSignalSpy spy(list, &ConferenceListModel::searchChanged);
  // The table's last row already set this text, so setting it again must not emit searchChanged.
  list->setSearch("zzz");
  EXPECT_EQ(0, spy.count());
}

TEST_F(ListTest, StartAndFinishTexts) {
  FakeConferenceClock clock(at(14, 9, 0));
  list->update({record("noon@x", "N", at(14, 12, 30), 3600), record("night@x", "M", at(14, 0, 30), 900)});
  // Source rows keep the order of the update, while the proxy sorts them by start. Mapping from
  // the source finds each conference whatever row it is shown in.
  const QModelIndex noon = list->index(list->mapFromSource(list->sourceModel()->index(0, 0)).row(), 0);
  const QModelIndex night = list->index(list->mapFromSource(list->sourceModel()->index(1, 0)).row(), 0);
  EXPECT_EQ(QString::fromUtf8("14/05/2026 \u2014 12:30 PM"), noon.data(ConferenceListModel::StartRole).toString());
  // 12:30 plus 3600 seconds is 13:30, shown as 01:30 PM. The other record starts at 00:30 and
  // covers the midnight hour, which is written as 12, not 00.
  EXPECT_EQ(QString::fromUtf8("14/05/2026 \u2014 01:30 PM"), noon.data(ConferenceListModel::FinishRole).toString());
  EXPECT_EQ(QString::fromUtf8("14/05/2026 \u2014 12:30 AM"), night.data(ConferenceListModel::StartRole).toString());
  EXPECT_EQ("N", noon.data(ConferenceListModel::TopicRole).toString());
  EXPECT_EQ("Big Boss", noon.data(ConferenceListModel::CreatorRole).toString());
  EXPECT_FALSE(noon.data(ConferenceListModel::IsMineRole).toBool());
  // record() sets no description, and the role then gives an invalid value instead of an empty
  // text.
  EXPECT_FALSE(noon.data(ConferenceListModel::DescriptionRole).isValid());
}

// Whether the first check has taken place is remembered by the list object, so an instance used by
// earlier tests would not do. The clock then stops one minute before each start, which is when a
// conference counts as online.
TEST_F(ListTest, OnlineRemindersPopUpAtTheFirstCheckThenOpenTheScheduledWindow) {
  // A fresh list, whose first check is still to come.
  delete list;
  // The member must point at the new instance, because the fixture's teardown goes through it.
  list = ConferenceListModel::instance();
  FakeConferenceClock clock(at(14, 9, 0));
  list->update({record("a@x", "Alpha", at(14, 10, 0), 3600), record("b@x", "Beta", at(14, 10, 30), 3600),
                record("c@x", "Gamma", at(14, 10, 30), 3600), record("d@x", "Delta", at(14, 11, 0), 3600),
                record("long@x", "Long", at(14, 10, 0), 57600)});
  PopUpController* popUps = PopUpController::instance();

  // Signed out: nothing, and the first check is still to come.
  testRoster()->signedIn = false;
  clock.set(at(14, 9, 59));
  list->periodicCheck();
  EXPECT_EQ(0, popUps->getWarningCount());
  testRoster()->signedIn = true;

  // The first check signed in: a pop-up even for one; the 16-hour one never.
  list->periodicCheck();
  // "Alpha" and the 57600-second conference start at the same time, so a count of 1 shows that the
  // length alone kept the second one silent.
  ASSERT_EQ(1, popUps->getWarningCount());
  EXPECT_EQ("Conference Alpha is online", popUps->infoDeck()[0]->message());
  EXPECT_EQ("System message", popUps->infoDeck()[0]->subject());
  list->periodicCheck();
  // The clock has not moved and "Alpha" is still online; having been reminded once, it gets no
  // second pop-up.
  EXPECT_EQ(1, popUps->getWarningCount());

  // Two online in one later check: a pop-up each.
  clock.set(at(14, 10, 29));
  // "Beta" and "Gamma" both start at 10:30, so this check finds two at once and the count goes
  // from 1 to 3. Only a later check that finds a single conference opens a window.
  list->periodicCheck();
  ASSERT_EQ(3, popUps->getWarningCount());
  EXPECT_EQ("Conference Beta is online", popUps->infoDeck()[1]->message());
  EXPECT_EQ("Conference Gamma is online", popUps->infoDeck()[2]->message());
  EXPECT_TRUE(opened.isEmpty());

  // One coming online later opens its scheduled window instead.
  clock.set(at(14, 10, 59));
  list->periodicCheck();
  EXPECT_EQ(3, popUps->getWarningCount());
  EXPECT_EQ(QStringList{"d@x"}, opened);
  EXPECT_TRUE(list->getConference("d@x")->wasReminded());
}

// QPointers watch the three objects, because the test is about which of them survive a merge and
// when the others are destroyed.
TEST_F(ListTest, MergeKeepsObjectsDeletesTheRestAndClosesTheRunningOneFirst) {
  FakeConferenceClock clock(at(14, 9, 0));
  list->update({record("a@x", "A", at(14, 10, 0), 3600), record("b@x", "B", at(14, 11, 0), 3600),
                record("run@x", "R", at(14, 8, 0), 7200)});
  QPointer<Conference> a = list->getConference("a@x");
  QPointer<Conference> b = list->getConference("b@x");
  QPointer<Conference> running = list->getConference("run@x");
  testCommunicationWindow()->running = running;

  gui::ConferenceInfo a2 = record("a@x", "A again", at(14, 10, 0), 3600);
  // The empty record in the middle ends the merge: the record after it is not added, and the
  // conferences not met before it are dropped.
  list->update({a2, gui::ConferenceInfo(), record("after-empty@x", "Z", at(14, 10, 0), 60)});
  EXPECT_EQ(1, list->count());
  // The same object is kept and given the new topic, so pointers held elsewhere to a conference
  // still on the list stay valid.
  EXPECT_EQ(a.data(), list->getConference("a@x"));
  EXPECT_EQ("A again", a->getTopic());
  EXPECT_EQ(nullptr, list->getConference("after-empty@x"));
  // The running conference's tab is closed before it is deleted.
  EXPECT_TRUE(conferenceAgent()->log.contains("closeCall:run@x"));
  EXPECT_FALSE(conferenceAgent()->log.contains("closeCall:b@x"));
  // The dropped objects are deleted through the event loop, so their pointers turn null only after
  // it has run.
  spin(20);
  EXPECT_TRUE(a);
  EXPECT_FALSE(b);
  EXPECT_FALSE(running);

  // The agent's update and removal signals.
  gui::ConferenceInfo a3 = record("a@x", "A third", at(14, 10, 0), 3600);
  emit conferenceAgent()->notifyConferenceUpdated(false, "a@x", a3);
  // The first signal reports failure, so its record must be ignored even though it is complete.
  EXPECT_EQ("A again", a->getTopic());
  emit conferenceAgent()->notifyConferenceUpdated(true, "a@x", a3);
  EXPECT_EQ("A third", a->getTopic());
  emit conferenceAgent()->notifyConferenceRemoved("a@x");
  EXPECT_EQ(0, list->count());
  spin(20);
  EXPECT_FALSE(a);
}

// The test owns both objects: neither replacing nor removing a conference deletes it, unlike the
// merge, so each is deleted here by hand.
TEST_F(ListTest, AddingReplacesAnObjectOfTheSameAddressAndOnlyItselfLeavesOnDestruction) {
  FakeConferenceClock clock(at(14, 9, 0));
  auto* first = new Conference(record("same@x", "First", at(14, 10, 0), 3600));
  auto* second = new Conference(record("same@x", "Second", at(14, 10, 0), 3600));
  // Adding null changes nothing, and adding the same object twice keeps it listed once.
  list->addConference(nullptr);
  list->addConference(first);
  list->addConference(first);
  EXPECT_EQ(1, list->count());
  list->addConference(second);
  EXPECT_EQ(1, list->count());
  EXPECT_EQ(second, list->getConference("same@x"));
  // The replaced object is gone from the list, not deleted; deleting it
  // leaves the listed one of the same address alone.
  delete first;
  // The two objects share an address, so the list must recognise a destroyed conference by the
  // object; going by the address would take out the second one.
  EXPECT_EQ(second, list->getConference("same@x"));
  EXPECT_EQ(second, list->getConference(0));
  EXPECT_EQ(nullptr, list->getConference(1));
  // Removing closes its scheduled window and keeps the object.
  ConferenceScheduledController::instance()->show("same@x");
  ASSERT_EQ(1, ConferenceScheduledController::instance()->count());
  list->removeConference(second);
  EXPECT_EQ(0, list->count());
  EXPECT_EQ(0, ConferenceScheduledController::instance()->count());
  delete second;
}

TEST_F(ListTest, TheScheduledControllerKeepsOneWindowPerExactJid) {
  ConferenceScheduledController* controller = ConferenceScheduledController::instance();
  // Updating an address without a window does not make one; only show() does.
  controller->update("a@x");
  EXPECT_EQ(0, controller->count());
  controller->show("a@x");
  controller->show("a@x");
  controller->show("A@x");
  EXPECT_EQ(2, controller->count());
  EXPECT_EQ((QStringList{"a@x", "A@x"}), opened);
  auto* a = static_cast<CountingWindow*>(controller->window("a@x"));
  // Both calls of show() reached this window, so the one that makes a window also activates it.
  EXPECT_EQ(2, a->shows);
  controller->update("a@x");
  EXPECT_EQ(1, a->updates);
  a->closeView();  // the user closes it
  // After closeView() the controller no longer knows the window, and the test does not use its
  // pointer again.
  EXPECT_EQ(nullptr, controller->window("a@x"));
  controller->hide("a@x");
  // Hiding an address without a window did nothing, and showing it makes a fresh one: "opened" now
  // holds a@x, A@x and a@x again, hence 3.
  controller->show("a@x");
  EXPECT_EQ(3, opened.size());
}

}  // namespace
