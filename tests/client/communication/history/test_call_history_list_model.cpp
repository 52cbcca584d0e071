// The call history list: newest first, at most 100 from the agent's list,
// new calls on top, and removal driven by the menu action's [id, row].

#include <QQmlContext>
#include <QSignalSpy>
#include <QSortFilterProxyModel>

#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/communication/history/call_history_list_model.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/history/history_window.h"
#include "client/contacts/roster_model.h"
#include "client/contacts/roster_window.h"
#include "tests/client/communication/communication_test_support.h"
#include "tests/client/communication/windows_test_support.h"
#include "tests/client/support/picture_checks.h"

namespace {

// Feeds invented calls to the shared call history model and checks what comes out through its
// roles, its row signals and the requests recorded by the test agent. Calls go in either directly,
// through update() and addCall(), or as the agent's two history signals, which is how the scene
// test fills the roster's calls tab and the history window. The model is a single instance, so the
// tests that use it directly start with an update() that sets the rows they then count. Removal
// runs the other way, from a menu action's info through the model to the agent's
// removeCallHistoryEntry().
gui::CallInfo call(int n, const QDateTime& time, const char* type = "in",
                   const char* seconds = "") {
  gui::CallInfo c;
  c.id = QString("user%1@example.org").arg(n);
  c.name = QString("User %1").arg(n);
  c.time = time;
  c.callType = type;
  c.money = "0.10";
  c.contactType = gui::ContactXmpp;
  c.extraText = seconds;
  return c;
}

// Hour, minute and second are all below ten, so a time role that forgot the leading zeros would
// not give "08:05:09".
const QDateTime kStart(QDate(2026, 5, 4), QTime(8, 5, 9));

using CallHistoryListModelTest = CommunicationTest;

// The limit of 100 belongs to update(). addCall() puts its call on top without trimming or
// sorting, so the model can hold 101 rows until the next update.
TEST_F(CallHistoryListModelTest, UpdateKeepsTheNewestHundredAndNewCallsGoOnTop) {
  CallHistoryListModel* model = CallHistoryListModel::instance();
  QList<gui::CallInfo> calls;
  // 37 and 105 share no factor, so (i * 37) % 105 takes each value from 0 to 104 once. The calls
  // therefore arrive shuffled, one per minute: i = 1 is 37 minutes after the start, i = 3 is 111 %
  // 105 = 6 minutes after it.
  for (int i = 0; i < 105; ++i) calls << call(i, kStart.addSecs((i * 37) % 105 * 60));
  model->update(calls);
  // Five of the 105 calls have to go. Which end they leave from shows in row 0, which must be the
  // call 104 minutes after 08:05:09.
  ASSERT_EQ(model->rowCount(), 100);
  for (int r = 1; r < model->rowCount(); ++r)
    EXPECT_GE(model->index(r - 1).data(CallHistoryListModel::RealDateRole).toDate(),
              model->index(r).data(CallHistoryListModel::RealDateRole).toDate());
  EXPECT_EQ(model->index(0).data(CallHistoryListModel::TimeRole).toString(), "09:49:09");  // 104 minutes on

  QSignalSpy inserted(model, SIGNAL(rowsInserted(QModelIndex, int, int)));
  // This call is three days older than the rest, so its place on top can only come from addCall()
  // itself and not from its time.
  model->addCall(call(500, kStart.addDays(-3), "out"));
  ASSERT_EQ(inserted.count(), 1);
  // The second argument of rowsInserted is the first new row. A view relies on it to put the entry
  // in the right place.
  EXPECT_EQ(inserted[0][1].toInt(), 0);
  EXPECT_EQ(model->rowCount(), 101);
  EXPECT_EQ(model->index(0).data(CallHistoryListModel::IdRole).toString(), "user500@example.org");
  // Sorting by time sends the old call from row 0 to the last of the 101 rows, which proves that
  // the order after addCall() was not yet the sorted one.
  model->sort();
  EXPECT_EQ(model->index(100).data(CallHistoryListModel::IdRole).toString(), "user500@example.org");
}

TEST_F(CallHistoryListModelTest, RolesOfOneRow) {
  CallHistoryListModel* model = CallHistoryListModel::instance();
  model->update({call(7, kStart, "out")});
  const QModelIndex row = model->index(0);
  // The roles are written as numbers on purpose of the check: they start at Qt::UserRole, which is
  // 256, and a role inserted in the middle of the enum would shift the later ones and fail here.
  struct Case {
    int role;
    QVariant value;
  } cases[] = {
      {256, QDate(2026, 5, 4)}, {257, "user7@example.org"}, {258, QDate(2026, 5, 4)}, {259, "08:05:09"},
      {260, "User 7"},          {261, "out"},               {262, QVariant()},        {263, "0.10"},
      {265, QVariant()},
  };
  for (const Case& c : cases) EXPECT_EQ(row.data(c.role), c.value) << c.role;
  // The contact type is unwrapped to its enum before the comparison, so it is kept out of the
  // table of plain QVariant values.
  EXPECT_EQ(row.data(264).value<gui::ContactType>(), gui::ContactXmpp);
  // The model holds one row, so index(1) is invalid and its data must be an invalid QVariant.
  EXPECT_FALSE(model->index(1).data(257).isValid());
  const auto names = model->roleNames();
  EXPECT_EQ(names.value(261), "call_type");
  EXPECT_EQ(names.value(264), "contact_type");
  // Role 262 has neither a value nor a name, so QML cannot reach it. The numbers after it still
  // count it, which is why it must keep its place.
  EXPECT_FALSE(names.contains(262));
}

TEST_F(CallHistoryListModelTest, RemoveTakesTheRowTheActionNames) {
  CallHistoryListModel* model = CallHistoryListModel::instance();
  model->update({call(1, kStart.addSecs(20)), call(2, kStart.addSecs(10)), call(3, kStart)});
  Action* remove = AgentActions::instance()->getAction("removeFromCallHisID");
  ASSERT_NE(remove, nullptr);
  // Each entry breaks one condition: the row is missing, the id is empty, the row is one past the
  // end (3 of 0 to 2), negative or not a number, there is a third element, or there is no info at
  // all. The action must then change neither the model nor the agent's history.
  const QVariant refused[] = {
      QStringList{"user1@example.org"}, QStringList{"", "0"}, QStringList{"user1@example.org", "3"},
      QStringList{"user1@example.org", "-1"}, QStringList{"user1@example.org", "x"},
      QStringList{"a", "0", "b"}, QVariant(),
  };
  for (const QVariant& data : refused) {
    // The info has to be set before the trigger, because the model takes the id and row from the
    // action that sent the signal.
    remove->setInfo(data);
    remove->trigger();
  }
  EXPECT_EQ(model->rowCount(), 3);
  EXPECT_TRUE(testAgent()->removedCalls.isEmpty());
  model->removeCall();  // not sent by an action
  EXPECT_EQ(model->rowCount(), 3);

  // Row 1 holds user2, the middle one of the three times. The id in the info must not be empty,
  // but it need not match: the agent is told the id found in the row.
  remove->setInfo(QStringList{"someone@else", "1"});  // the row decides
  remove->trigger();
  ASSERT_EQ(model->rowCount(), 2);
  ASSERT_EQ(testAgent()->removedCalls.size(), 1);
  EXPECT_EQ(testAgent()->removedCalls[0].second.id, "user2@example.org");
  // The rows close up after the removal, so user3 moves from row 2 to row 1. A menu that kept an
  // old row number would now name another call.
  EXPECT_EQ(model->index(1).data(CallHistoryListModel::IdRole).toString(), "user3@example.org");
  EXPECT_TRUE(model->ableToAddToRoster("nobody@example.org"));
}

TEST_F(CallHistoryListModelTest, DirectionAndDurationOfEachCall) {
  CallHistoryListModel* model = CallHistoryListModel::instance();
  // Each direction has a short and a long spelling. "Missed" shows that case does not matter, and
  // an empty type counts as outgoing. Durations are seconds as text: 3725 is 1 h, 2 min and 5 s,
  // so "1:02:05", while 75 gives "1:15" without an hour part. "0" is a real length and gives
  // "0:00", but empty, non-numeric and negative text give nothing.
  const struct {
    const char* type;
    const char* seconds;
    const char* direction;
    const char* duration;
  } cases[] = {
      {"in", "75", "incoming", "1:15"},
      {"incoming", "0", "incoming", "0:00"},
      {"outgoing", "3725", "outgoing", "1:02:05"},
      {"out", "59", "outgoing", "0:59"},
      {"missed", "", "missed", ""},
      {"Missed", "x", "missed", ""},
      {"", "-4", "outgoing", ""},
  };
  QList<gui::CallInfo> calls;
  int n = 0;
  // Each call is a minute older than the one before, so the newest-first order equals the table's
  // order and row r can be compared with cases[r]. The comma operator makes sure n is raised only
  // after both of its uses.
  for (const auto& c : cases) calls << call(n, kStart.addSecs(-60 * n), c.type, c.seconds), ++n;
  model->update(calls);
  ASSERT_EQ(model->rowCount(), int(std::size(cases)));
  for (int r = 0; r < model->rowCount(); ++r) {
    EXPECT_EQ(model->index(r).data(CallHistoryListModel::DirectionRole).toString(),
              cases[r].direction)
        << r;
    EXPECT_EQ(model->index(r).data(CallHistoryListModel::DurationRole).toString(),
              cases[r].duration)
        << r;
  }
  EXPECT_EQ(model->roleNames().value(266), "duration");
  EXPECT_EQ(model->roleNames().value(267), "direction");
}

class CallHistoryScenesTest : public WindowsTest {};

// The agent's two call-history signals reach the calls tab and the history
// window, which list each call with its direction and length.
TEST_F(CallHistoryScenesTest, AgentHistoryReachesTheCallsTabAndTheHistoryWindow) {
  signIn();
  auto* roster = qobject_cast<RosterWindow*>(
      WindowsController::instance()->getWindow(WindowsController::Roster));
  ASSERT_NE(roster, nullptr);
  // The tab must be bound to the very instance the agent's signals fill. With another model object
  // the calls below would never show up in the scene.
  EXPECT_EQ(
      roster->view()->rootContext()->contextProperty("callsHistoryListModel").value<QObject*>(),
      CallHistoryListModel::instance());
  EXPECT_TRUE(testAgent()->calls.contains("requestCallHistory"));
  const QDateTime today(QDate::currentDate(), QTime(9, 0));
  gui::CallInfo anna = call(1, today, "incoming", "75");
  // The helper would give every call its own address. Anna's calls share one, so that the history
  // window can later pick out two of the three by contact, while the names stay "User 1" and "User
  // 3".
  anna.id = "anna@x";
  gui::CallInfo ben = call(2, today.addDays(-1), "missed");
  ben.id = "ben@x";
  // The list is handed over oldest first, so the model has to turn it round before the single call
  // is added on top.
  emit testAgent()->notifyCallHistoryList({ben, anna});
  gui::CallInfo back = call(3, today.addSecs(600), "outgoing", "3725");
  back.id = "anna@x";
  emit testAgent()->notifyCallHistory(back);
  CallHistoryListModel* model = CallHistoryListModel::instance();
  ASSERT_EQ(model->rowCount(), 3);
  // Row 0 is the call that came by itself, ten minutes after Anna's first one.
  EXPECT_EQ(model->index(0).data(CallHistoryListModel::DurationRole).toString(), "1:02:05");

  BaseDeclarativeView* view = roster->view();
  view->resize(350, 700);
  click(view, find(view, "rosterTabCalls"));
  // The scene builds its entries while events run, so the test waits up to five seconds for the
  // third row before it looks at any of them.
  ASSERT_TRUE(spin(5000, [&] { return find(view, "callHistoryEntry_2") != nullptr; }));
  const QImage shot = grab(view, "roster_call_history");
  EXPECT_GT(picture_checks::distinctColours(shot), 40) << "not a blank picture";
  // Each row draws the picture of its direction: in, out, and in (faded) for the missed one.
  const char* icons[] = {"ico_backcall", "ico_call", "ico_call"};
  // Only the first two rows are compared with their pictures, since the third is drawn faded. With
  // two rows, icons[1 - r] is simply the other row's picture.
  for (int r = 0; r < 2; ++r) {
    QQuickItem* icon = find(find(view, QString("callHistoryEntry_%1").arg(r)), "callDirection");
    ASSERT_NE(icon, nullptr);
    const QRect region = picture_checks::regionOf(icon, shot);
    const QImage own =
        picture_checks::resource(QString(":/qml/images/roster/%1.png").arg(icons[r]));
    const QImage other =
        picture_checks::resource(QString(":/qml/images/roster/%1.png").arg(icons[1 - r]));
    // The colour three pixels to the left of the icon stands for the row's background and goes
    // into both comparisons. The icon therefore needs at least that much room on its left inside
    // the picture.
    const QColor background = shot.pixelColor(region.topLeft() - QPoint(3, 0));
    const double near = picture_checks::difference(shot, region, own, background);
    EXPECT_LT(near, 40) << r;
    // The wrong picture must fit clearly worse than the right one: if the right one differs by 12,
    // the other has to differ by more than 22. A small absolute difference alone could also come
    // from two icons that look alike.
    EXPECT_GT(picture_checks::difference(shot, region, other, background), near + 10) << r;
  }
  QQuickItem* missed = find(find(view, "callHistoryEntry_2"), "callDuration");
  EXPECT_GT(
      picture_checks::shareOf(shot, picture_checks::regionOf(missed, shot), QColor("#c0392b"), 40),
      0.05)
      << "the missed call's mark is drawn in red";
  QStringList shown;
  for (int r = 0; r < 3; ++r) {
    QQuickItem* entry = find(view, QString("callHistoryEntry_%1").arg(r));
    ASSERT_NE(entry, nullptr);
    shown << find(entry, "callName")->property("text").toString() + "|" +
                 find(entry, "callDuration")->property("text").toString() + "|" +
                 find(entry, "callDirection")->property("direction").toString();
  }
  // The missed call has an empty duration in the model, yet the entry shows "Missed" in that
  // place, so the wording comes from the scene and not from DurationRole.
  EXPECT_EQ(shown, QStringList({"User 3|1:02:05|outgoing", "User 1|1:15|incoming",
                                "User 2|Missed|missed"}));
  QStringList sections;
  // Headers that exist but are not visible are skipped. The calls fall on today and yesterday, so
  // two remain.
  for (QQuickItem* header : findAll(view, "callHistorySection"))
    if (header->isVisible()) sections << header->property("text").toString();
  EXPECT_EQ(sections.size(), 2) << "one header per day: " << sections.join(", ").toStdString();

  auto* history = qobject_cast<HistoryWindow*>(
      WindowsController::instance()->getWindow(WindowsController::History));
  ASSERT_NE(history, nullptr);
  // The contact is chosen before the window is shown, so its first list is already narrowed to
  // that contact.
  RosterModel::instance()->setSelectedContact("anna@x");
  history->show();
  ASSERT_EQ(history->calls()->rowCount(), 2)
      << "the history window lists the calls with the contact";
  ASSERT_TRUE(spin(5000, [&] { return find(history->view(), "callHistoryEntry_1") != nullptr; }));
  // Of Anna's two calls the later one is row 0, so row 1 is the one of 75 seconds.
  EXPECT_EQ(find(find(history->view(), "callHistoryEntry_1"), "callDuration")
                ->property("text")
                .toString(),
            "1:15");
  // Choosing another contact while the window is open must narrow the list again at once, as no
  // events are run before the count is read.
  RosterModel::instance()->setSelectedContact("ben@x");
  ASSERT_EQ(history->calls()->rowCount(), 1);
  EXPECT_EQ(history->calls()->index(0, 0).data(CallHistoryListModel::DirectionRole).toString(),
            "missed");
  grab(history->view(), "history_window_calls");
}

}  // namespace
