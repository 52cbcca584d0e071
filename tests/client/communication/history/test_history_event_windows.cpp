// The chat history window with its controller, and the event log.
#include <QSignalSpy>

#include "tests/client/communication/windows_test_support.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/history/event_dispatcher_model.h"
#include "client/communication/history/event_dispatcher_window.h"
#include "client/communication/history/history_controller.h"
#include "client/communication/history/history_model.h"
#include "client/communication/history/history_window.h"
#include "client/contacts/history_proxy_model.h"
#include "client/contacts/roster_model.h"

namespace {

// Checks two windows that show what the agent reports: the chat history of the chosen contact and
// the log of call events. For the first, the history controller hands out one model per contact
// and asks the agent for the stored messages, whose answer then reaches the window through its
// proxy. For the second, a model sorts events by name into categories that can be switched on and
// off, and the window collects them before its view exists. The event model is also tested alone,
// without a window.
gui::ChatMessageInfo said(const QString& from, const QString& name, const QString& text, const QDateTime& at) {
  gui::ChatMessageInfo m;
  m.from = from;
  m.senderName = name;
  m.text = text;
  m.time = at;
  return m;
}

gui::CallEvent event(const QString& name, const QString& text = QString()) {
  gui::CallEvent e;
  e.name = name;
  e.text = text;
  // The 250 milliseconds are there for the time role, which must show them as "09:30:15.250".
  e.time = QDateTime(QDate(2026, 12, 17), QTime(9, 30, 15, 250));
  return e;
}

}  // namespace

class HistoryWindowTest : public WindowsTest {};

TEST_F(HistoryWindowTest, StoredHistoryIsAskedForOnceAndShownForTheChosenContact) {
  setOption("options.conference.jid_suffix", "conf.plv");
  // A room address that ends in the bare suffix gets "conference." put in front of its domain, and
  // one that already has it stays as it is, so both spellings lead to one model. The suffix alone,
  // without a room, is treated the same way, and a person's address is left untouched.
  const struct { const char* jid; const char* key; } keys[] = {
      {"anna@x", "anna@x"},
      {"room@conf.plv", "room@conference.conf.plv"},
      {"room@conference.conf.plv", "room@conference.conf.plv"},
      {"conf.plv", "conference.conf.plv"},
  };
  // The suffix option has to be set before this, since the key is worked out from it.
  for (const auto& k : keys) EXPECT_EQ(HistoryController::key(k.jid), k.key) << k.jid;

  signIn();
  HistoryModel* anna = HistoryController::instance()->getHistoryModel("anna@x");
  // The second call must return the same pointer. A second model would split one chat's messages
  // between two objects and send another request.
  EXPECT_EQ(HistoryController::instance()->getHistoryModel("anna@x"), anna);
  EXPECT_EQ(testAgent()->calls.filter("requestHistory").size(), 1) << "asked once";
  // The messages are dated today because the window's date fields start on today. They lie at
  // 09:00, 10:00 and 10:01.
  const QDateTime day = QDateTime(QDate::currentDate(), QTime(10, 0));
  emit testAgent()->notifyHistory("anna@x", {said("anna@x", "Anna Berg", "Minutes are ready", day.addSecs(-3600)),
                                             said("me@example.org", "Mia Sol", "Thanks, reading now", day),
                                             said("anna@x", "Anna Berg", "See https://example.org/minutes :)", day.addSecs(60))});
  auto* window = qobject_cast<HistoryWindow*>(WindowsController::instance()->getWindow(WindowsController::History));
  ASSERT_NE(window, nullptr);
  RosterModel::instance()->setSelectedContact("anna@x");
  window->show();
  ASSERT_TRUE(spin(5000, [&] { return window->view() && window->view()->isVisible(); }));
  EXPECT_EQ(window->view()->title(), "History - Parlavo Desk");
  EXPECT_TRUE(window->proxy()->historyText().contains("Thanks, reading now"));
  grab(window->view(), "history_window");
  EXPECT_EQ(markupTexts(window->view(), {"chatViewText"}), QStringList());

  // "reading" in the second message comes close but does not contain "ready", so exactly one row
  // is left.
  window->setSearchFilter("ready");
  ASSERT_EQ(window->proxy()->rowCount(), 1);
  EXPECT_TRUE(window->proxy()->data(window->proxy()->index(0), HistoryModel::MessageRole).toString().contains("Minutes are ready"));
  // The filter is cleared again because the check after the window is reopened looks for a message
  // it would hide.
  window->setSearchFilter("");
  // Hidden and shown again, the transcript stays and the scene is new.
  window->view()->hide();
  // Hiding does not remove the view on the spot. Running events for a moment lets the deletion
  // happen, after which view() is null.
  spin(50);
  EXPECT_EQ(window->view(), nullptr);
  window->show();
  ASSERT_NE(window->view(), nullptr);
  EXPECT_TRUE(window->proxy()->historyText().contains("Thanks, reading now"));
}

TEST(EventDispatcherModel, SortsEventsIntoCategoriesAndListsTheSwitchedOnOnes) {
  EventDispatcherModel model;
  // Names are matched to categories, and some categories start switched off. The more exact name
  // wins: "ChannelAC" has its own category although it also contains "OnVVE". An empty name is not
  // an error but falls under other.
  const struct { const char* name; bool listed; } cases[] = {
      {"tiCallManager::SetOption", false},          // option is off
      {"tiCallEvents::OnVVE ChannelAC", false},     // channelAC, not vve
      {"tiCallEvents::OnVVE other state", false},   // vveOther is off
      {"tiCallEvents::OnVVENotification(other)", false},  // dropped
      {"tiCallManager::GetOption Video", true},     // media is on
      {"", false},                                  // other is off
      {"tiCallEvents::OnTalking", true},
      {"tiTransportAuthQuery::Login", true},
  };
  for (const auto& c : cases) model.addEvent(event(c.name, "text"));
  // Seven of the eight events are kept and three are listed. An event in a switched-off category
  // stays in the model and is only hidden, while one on the drop list is gone for good.
  EXPECT_EQ(model.keptCount(), 7) << "the drop list never enters";
  QStringList listed;
  for (int i = 0; i < model.rowCount(); ++i) listed << model.data(model.index(i), EventDispatcherModel::NameRole).toString();
  QStringList expected;
  // The expected list is built from the same table in the same order, so it also checks that
  // events are listed in the order they came.
  for (const auto& c : cases)
    if (c.listed) expected << c.name;
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(model.data(model.index(0), EventDispatcherModel::TimeRole).toString(), "09:30:15.250");
  EXPECT_TRUE(model.isOther(""));

  QSignalSpy changed(&model, &EventDispatcherModel::optionVisibleChanged);
  model.setOptionVisible(false);
  EXPECT_EQ(changed.size(), 0) << "the same value sends nothing";
  // The hidden SetOption event comes back, which makes 4 rows out of 3. This works only because it
  // was kept while its category was off.
  model.setOptionVisible(true);
  EXPECT_EQ(model.rowCount(), 4);
  model.setOptionVisible(false);
  EXPECT_EQ(model.rowCount(), 3);
}

TEST(EventDispatcherModel, TheThousandAndFirstEventTrims) {
  EventDispatcherModel withOptions;
  // i runs from 0 to 1000, so 101 events are option events and 900 are not. The first 1000 fit,
  // and the last one, itself an option event, sets off the trimming that removes them all.
  for (int i = 0; i < 1001; ++i) withOptions.addEvent(event(i % 10 == 0 ? "x::SetOption" : "x::OnTalking"));
  EXPECT_EQ(withOptions.keptCount(), 900) << "every option event goes";
  EventDispatcherModel plain;
  // Without option events to give up, the model drops the oldest 500 instead. Numbers 500 to 1000
  // remain, which is 501 events, and the first row shows number 500.
  for (int i = 0; i < 1001; ++i) plain.addEvent(event(QString("x::OnTalking %1").arg(i)));
  EXPECT_EQ(plain.keptCount(), 501);
  EXPECT_EQ(plain.rowCount(), 501);
  EXPECT_EQ(plain.data(plain.index(0), EventDispatcherModel::NameRole).toString(), "x::OnTalking 500");
}

class EventLogWindowTest : public WindowsTest {};

TEST_F(EventLogWindowTest, CollectsEventsBeforeItIsShownAndListsThem) {
  auto* window = qobject_cast<EventDispatcherWindow*>(
      WindowsController::instance()->getWindow(WindowsController::EventDispatcher));
  ASSERT_NE(window, nullptr);
  // The window object exists while its view does not. Events sent now must land in the model, or
  // everything before the first opening would be lost.
  EXPECT_FALSE(window->isWidgetCreated());
  const QDateTime at(QDate(2026, 12, 17), QTime(9, 30, 15, 250));
  const char* names[] = {"tiCallManager::Login", "tiCallEvents::OnLogged", "tiCallManager::Call",
                         "tiCallEvents::OnCalling", "tiCallEvents::OnTalking", "tiTransportAuthQuery::Transport",
                         "tiCallManager::SendMessage", "tiCallEvents::OnVideoStarted", "tiCallManager::Hold",
                         "tiCallEvents::OnTerminated"};
  int i = 0;
  for (const char* n : names) {
    ++i;
    // Each event comes 37 ms after the one before, so the times differ only within the same second
    // and need the milliseconds to be told apart.
    emit testAgent()->notifyCallEvent(n, QString("step %1 of the call").arg(i), at.addMSecs(i * 37));
  }
  EXPECT_EQ(window->model()->rowCount(), 10);
  // Asking for the widget is what creates the view, so this has to come after the events for the
  // test to mean anything.
  auto* view = qobject_cast<QQuickWindow*>(window->getWidget());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->title(), "Event dispatcher - Parlavo Desk");
  QQuickItem* option = find(view, "switch_optionVisible");
  ASSERT_NE(option, nullptr);
  // The switch must start in the position of the model's own default, where option events are off.
  EXPECT_FALSE(option->property("checked").toBool());
  grab(view, "event_log_window");
  EXPECT_EQ(markupTexts(view), QStringList());
  QQuickItem* call = find(view, "switch_callVisible");
  // The click has to travel from the switch to the model and from there to the list, so both the
  // flag and the number of rows are checked. Other categories stay on, which is why some rows may
  // remain.
  click(view, call);
  EXPECT_FALSE(window->model()->isCallVisible());
  EXPECT_LT(window->model()->rowCount(), 10);
}
