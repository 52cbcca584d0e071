// The keypad's call, the history filter, menu entries and picked contacts.
#include <QSignalSpy>
#include <QStandardItemModel>

#include "contacts_test_support.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/contacts/dialer_model.h"
#include "client/contacts/history_proxy_model.h"
#include "client/contacts/invited_users_model.h"
#include "client/contacts/menu_item_object.h"
#include "client/contacts/meta_information.h"
#include "client/contacts/roster_window.h"

namespace {

// A transcript stand-in with the roles and properties the filter reads.
class Transcript : public QStandardItemModel {
  Q_OBJECT
  Q_PROPERTY(QString historyText READ historyText NOTIFY modelChanged)
  Q_PROPERTY(QString jid READ jid NOTIFY modelChanged)

 public:
  QString historyText() const { return "<p>text</p>"; }
  QString jid() const { return "peer@x"; }
  void add(const QString& message, const QString& day) {
    auto* item = new QStandardItem;
    item->setData(message, 258);
    item->setData(day, 261);
    appendRow(item);
  }
  QHash<int, QByteArray> roleNames() const override { return {{258, "message"}, {261, "day"}}; }

 signals:
  void modelChanged();
};

QStringList messages(HistoryProxyModel& m) {
  QStringList out;
  for (int i = 0; i < m.rowCount(); ++i) out << m.data(m.index(i, 0), 258).toString();
  return out;
}

}  // namespace

TEST_F(ContactsTest, HistoryFilterByTextAndDays) {
  HistoryProxyModel proxy;
  EXPECT_EQ(proxy.rowCount(), 0);
  EXPECT_EQ(proxy.historyText(), "");
  Transcript t;
  t.add("hello one", "01.03.2025");
  t.add("hello two", "02/03/2025");
  t.add("other", "03.03.2025");
  t.add("hello four", "04.03.2025");
  t.add("hello bad", "not a day");
  proxy.setModel(&t);
  EXPECT_EQ(proxy.jid(), "peer@x");
  EXPECT_EQ(proxy.rowCount(), 5);

  QSignalSpy changed(&proxy, &HistoryProxyModel::modelChanged);
  proxy.setDateStart(QDate(2025, 3, 1));
  proxy.setDateFinish(QDate(2025, 3, 3));
  EXPECT_EQ(changed.size(), 0) << "the range is kept while the date filter is off";
  EXPECT_EQ(proxy.rowCount(), 5);
  proxy.setDateFilter(true);
  EXPECT_EQ(messages(proxy), (QStringList{"hello one", "hello two", "other"}));
  proxy.setSearchFilter("hello");
  EXPECT_EQ(messages(proxy), (QStringList{"hello one", "hello two"}));
  proxy.setSearchFilter("Hello");
  EXPECT_TRUE(messages(proxy).isEmpty()) << "the text filter is case-sensitive";
  EXPECT_FALSE(proxy.data(proxy.index(7, 0), 258).isValid());
  emit t.modelChanged();
  EXPECT_GE(changed.size(), 3);
}

TEST_F(ContactsTest, MenuEntriesAndPickedContacts) {
  MenuItemObject item("Work", "");
  QSignalSpy names(&item, &MenuItemObject::nameChanged);
  item.setName("Work");
  EXPECT_EQ(names.size(), 0);
  item.setName("Home");
  EXPECT_EQ(names.size(), 1);
  EXPECT_TRUE(item.isVisible());

  InvitedUsersModel picked;
  picked.addUser("a@x", "A");
  picked.addUser("a@x", "A again");
  picked.addUser("b@x", "B");
  picked.addUser("", "nobody");
  EXPECT_EQ(picked.getUsersList(), (QStringList{"a@x", "b@x"}));
  picked.removeUser("a@x");
  EXPECT_EQ(picked.length(), 1);
  picked.clear();
  EXPECT_EQ(picked.length(), 0);
}

TEST_F(ContactsTest, TheKeypadCallsCodeAndNumberForTheSignedInAccount) {
  auto* roster = qobject_cast<RosterWindow*>(WindowsController::instance()->getWindow(WindowsController::Roster));
  ASSERT_NE(roster, nullptr);
  emit agent->notifyStatusChanged("me@x", gui::StatusOnline);
  MetaInformation::instance()->setAccount("me@x");
  DialerModel dialer;
  dialer.call("5551234", "sip", "");
  dialer.call("5551234", "sip", "+7");
  EXPECT_EQ(agent->named("startCall"), (QList<AgentCall>{{"startCall", {"me@x", "5551234", "0"}},
                                                       {"startCall", {"me@x", "+75551234", "0"}}}));
}

#include "test_small_models.moc"
