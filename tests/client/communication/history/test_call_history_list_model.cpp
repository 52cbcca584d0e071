// The call history list: newest first, at most 100 from the agent's list,
// new calls on top, and removal driven by the menu action's [id, row].

#include <QSignalSpy>

#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/communication/history/call_history_list_model.h"
#include "tests/client/communication/communication_test_support.h"

namespace {

gui::CallInfo call(int n, const QDateTime& time, const char* type = "in") {
  gui::CallInfo c;
  c.id = QString("user%1@example.org").arg(n);
  c.name = QString("User %1").arg(n);
  c.time = time;
  c.callType = type;
  c.money = "0.10";
  c.contactType = gui::ContactXmpp;
  return c;
}

const QDateTime kStart(QDate(2026, 5, 4), QTime(8, 5, 9));

using CallHistoryListModelTest = CommunicationTest;

TEST_F(CallHistoryListModelTest, UpdateKeepsTheNewestHundredAndNewCallsGoOnTop) {
  CallHistoryListModel* model = CallHistoryListModel::instance();
  QList<gui::CallInfo> calls;
  for (int i = 0; i < 105; ++i) calls << call(i, kStart.addSecs((i * 37) % 105 * 60));
  model->update(calls);
  ASSERT_EQ(model->rowCount(), 100);
  for (int r = 1; r < model->rowCount(); ++r)
    EXPECT_GE(model->index(r - 1).data(CallHistoryListModel::RealDateRole).toDate(),
              model->index(r).data(CallHistoryListModel::RealDateRole).toDate());
  EXPECT_EQ(model->index(0).data(CallHistoryListModel::TimeRole).toString(), "09:49:09");  // 104 minutes on

  QSignalSpy inserted(model, SIGNAL(rowsInserted(QModelIndex, int, int)));
  model->addCall(call(500, kStart.addDays(-3), "out"));
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 0);
  EXPECT_EQ(model->rowCount(), 101);
  EXPECT_EQ(model->index(0).data(CallHistoryListModel::IdRole).toString(), "user500@example.org");
  model->sort();
  EXPECT_EQ(model->index(100).data(CallHistoryListModel::IdRole).toString(), "user500@example.org");
}

TEST_F(CallHistoryListModelTest, RolesOfOneRow) {
  CallHistoryListModel* model = CallHistoryListModel::instance();
  model->update({call(7, kStart, "out")});
  const QModelIndex row = model->index(0);
  struct Case {
    int role;
    QVariant value;
  } cases[] = {
      {256, QDate(2026, 5, 4)}, {257, "user7@example.org"}, {258, QDate(2026, 5, 4)}, {259, "08:05:09"},
      {260, "User 7"},          {261, "out"},               {262, QVariant()},        {263, "0.10"},
      {265, QVariant()},
  };
  for (const Case& c : cases) EXPECT_EQ(row.data(c.role), c.value) << c.role;
  EXPECT_EQ(row.data(264).value<gui::ContactType>(), gui::ContactXmpp);
  EXPECT_FALSE(model->index(1).data(257).isValid());
  const auto names = model->roleNames();
  EXPECT_EQ(names.value(261), "call_type");
  EXPECT_EQ(names.value(264), "contact_type");
  EXPECT_FALSE(names.contains(262));
}

TEST_F(CallHistoryListModelTest, RemoveTakesTheRowTheActionNames) {
  CallHistoryListModel* model = CallHistoryListModel::instance();
  model->update({call(1, kStart.addSecs(20)), call(2, kStart.addSecs(10)), call(3, kStart)});
  Action* remove = AgentActions::instance()->getAction("removeFromCallHisID");
  ASSERT_NE(remove, nullptr);
  const QVariant refused[] = {
      QStringList{"user1@example.org"}, QStringList{"", "0"}, QStringList{"user1@example.org", "3"},
      QStringList{"user1@example.org", "-1"}, QStringList{"user1@example.org", "x"},
      QStringList{"a", "0", "b"}, QVariant(),
  };
  for (const QVariant& data : refused) {
    remove->setInfo(data);
    remove->trigger();
  }
  EXPECT_EQ(model->rowCount(), 3);
  EXPECT_TRUE(testAgent()->removedCalls.isEmpty());
  model->removeCall();  // not sent by an action
  EXPECT_EQ(model->rowCount(), 3);

  remove->setInfo(QStringList{"someone@else", "1"});  // the row decides
  remove->trigger();
  ASSERT_EQ(model->rowCount(), 2);
  ASSERT_EQ(testAgent()->removedCalls.size(), 1);
  EXPECT_EQ(testAgent()->removedCalls[0].second.id, "user2@example.org");
  EXPECT_EQ(model->index(1).data(CallHistoryListModel::IdRole).toString(), "user3@example.org");
  EXPECT_TRUE(model->ableToAddToRoster("nobody@example.org"));
}

}  // namespace
