// The question and information window, the tool tip, the input dialogs
// and the list of open communications.
#include <QPointer>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTimer>

#include "tests/client/communication/windows_test_support.h"
#include "client/app/agent_options.h"
#include "client/communication/chat/chat_communication.h"
#include "client/communication/windows/communications_list_model.h"
#include "client/communication/windows/input_dialog.h"
#include "client/communication/notifications/message_window.h"
#include "client/communication/notifications/tool_tip_view.h"
#include "client/communication/calls/p2p_call_communication.h"

// Runs the small windows of the communication part by calling their slots or clicking their items,
// then checks results, signals and what reaches the test agent. Questions and information windows
// report 0 for accepted and 1 for cancelled, and settle on the first answer. The input dialogs
// delete themselves once hidden, so those tests create them with new and watch them through
// QPointer. The list model needs no window and is tested without the fixture.
class MessageWindowTest : public WindowsTest {};

TEST_F(MessageWindowTest, AQuestionWaitsForItsAnswerAndAHideCancels) {
  // Hiding the window gives the same result as answering no.
  const struct { const char* how; int result; } cases[] = {{"yes", 0}, {"no", 1}, {"hide", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    MessageWindow question(MessageWindow::Question, "End the call?", "It is running", QString(), QString());
    QSignalSpy accepted(&question, &MessageWindow::accepted), canceled(&question, &MessageWindow::canceled);
    const QString how = c.how;
    // exec() blocks in its own event loop, so the answer has to be scheduled beforehand. With the
    // question as context object, the timer can't fire after the window is gone.
    QTimer::singleShot(300, &question, [&question, how] {
      if (how == "yes") question.onAccepted();
      else if (how == "no") question.onCanceled();
      else question.hide();
      question.onAccepted();  // a later answer changes nothing
    });
    EXPECT_EQ(question.exec(), c.result);
    // The sum covers both signals: the late onAccepted() must not add a second one, whichever came
    // first.
    EXPECT_EQ(accepted.size() + canceled.size(), 1);
    EXPECT_EQ(question.minimumSize(), QSize(320, 190));
  }
}

TEST_F(MessageWindowTest, TheCheckBoxMirrorsItsOptionAndStoresChangesThroughTheAgent) {
  setOption("options.ui.ask-on-quit", true);
  MessageWindow window(MessageWindow::Question, "Quit Parlavo Desk?", QString(), "Do not ask me again",
                       "options.ui.ask-on-quit");
  window.show();
  // The click below needs a window that is really on screen.
  ASSERT_TRUE(spin(5000, [&] { return window.isExposed(); }));
  QQuickItem* box = find(&window, "messageCheckBox");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_TRUE(box->property("checked").toBool());
  grab(&window, "message_window_question");
  // The box starts checked, so one click stores false, in a single call to the agent.
  click(&window, box);
  ASSERT_EQ(testAgent()->setOptionsCalls.size(), 1);
  EXPECT_EQ(testAgent()->setOptionsCalls.last().value("options.ui.ask-on-quit"), QVariant(false));
  // A change made elsewhere moves the box.
  setOption("options.ui.ask-on-quit", true);
  emit testAgent()->optionChanged("options.ui.ask-on-quit", true);
  EXPECT_TRUE(box->property("checked").toBool());
  window.onCanceled();

  MessageWindow plain(MessageWindow::Information, "Note", QString(), QString(), QString());
  // This window has no option key, so the toggle must neither reach the agent nor check the box.
  // The count still being 1 also shows that the box moved by optionChanged above did not write its
  // value back.
  plain.onToggleCheckBox(true);
  EXPECT_EQ(testAgent()->setOptionsCalls.size(), 1) << "no option, nothing stored";
  EXPECT_FALSE(plain.checkBoxChecked());
}

TEST_F(MessageWindowTest, AnInformationWindowAcceptsItselfOnceAfterThreeSeconds) {
  MessageWindow info(MessageWindow::Information, "Saved", QString(), QString(), QString());
  QSignalSpy accepted(&info, &MessageWindow::accepted);
  info.show();
  // Hidden at once, well before the window would accept itself.
  info.hide();
  EXPECT_EQ(info.result(), 1) << "hidden before the time, it is cancelled";
  MessageWindow later(MessageWindow::Information, "Saved", QString(), QString(), QString());
  QSignalSpy laterAccepted(&later, &MessageWindow::accepted);
  later.show();
  EXPECT_TRUE(spin(15000, [&] { return laterAccepted.size() == 1; }));
  EXPECT_EQ(later.result(), 0);
  // Checked last on purpose: the first window was shown before the second, so its three seconds
  // are over too, and hiding it must have stopped the acceptance for good.
  EXPECT_EQ(accepted.size(), 0);
}

TEST(CommunicationsListModel, AddsOnceFindsByJidAndSignalsCalls) {
  CommunicationsListModel model;
  QSignalSpy starts(&model, &CommunicationsListModel::callStart), finishes(&model, &CommunicationsListModel::callFinish);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  // The model gets pointers to objects on the stack, so it must not delete what it lists.
  ChatCommunication chat("me@x", "anna@example.org");
  P2PCallCommunication call;
  gui::ContactInfo peer;
  peer.jid = "ben@example.org";
  peer.name = "Ben\nOtt";
  call.setContactInfo(peer);
  model.addCommunications(&chat);
  // Adding the same object again makes neither a second row nor a second rowsInserted.
  model.addCommunications(&chat);
  EXPECT_EQ(model.rowCount(), 1);
  EXPECT_EQ(inserted.size(), 1);
  EXPECT_EQ(chat.name(), "anna") << "a chat from an address alone is named before the at sign";
  model.addCommunications(&call);
  model.addCommunications(&call);
  // A repeated call also keeps its single row, but callStart is sent for each add, so listeners
  // have to cope with hearing it twice.
  EXPECT_EQ(starts.size(), 2);
  // The line break in "Ben\nOtt" becomes a space, which keeps the name on one line.
  EXPECT_EQ(model.data(model.index(1, 0), CommunicationsListModel::NameRole).toString(), "Ben Ott");
  EXPECT_EQ(model.data(model.index(1, 0), CommunicationsListModel::TypeRole).toInt(), 1);
  // There are two rows, so row 2 is past the end and gives an invalid value.
  EXPECT_FALSE(model.data(model.index(2, 0), CommunicationsListModel::NameRole).isValid());
  EXPECT_EQ(model.getCallCommunication(), &call);
  EXPECT_TRUE(model.hasCall());
  EXPECT_FALSE(model.getCommunicationModel(0).isValid()) << "a chat row has no call model";
  EXPECT_EQ(model.getCommunication("anna@example.org/laptop"), &chat) << "a full address finds the chat";
  // The lookup that also takes a type compares the address as given, so the part after the slash
  // makes it miss the chat that the lookup above finds.
  EXPECT_EQ(model.getCommunication(Communications::TypeChat, "anna@example.org/laptop"), nullptr);
  EXPECT_EQ(model.getCommunication(Communications::TypeP2PCall, "ben@example.org"), &call);
  EXPECT_EQ(model.getCommunicationByIndex(-1), nullptr);
  model.removeCommunication(&chat);
  EXPECT_EQ(finishes.size(), 0) << "a chat is no call";
  model.removeCommunication(&call);
  // Removing a call that is no longer listed does nothing; unlike callStart, callFinish is sent
  // once.
  model.removeCommunication(&call);
  EXPECT_EQ(finishes.size(), 1);
  EXPECT_TRUE(model.isEmpty());
}

TEST_F(MessageWindowTest, TheToolTipStaysTwoSecondsAfterTheLatestShowAtTheGivenSize) {
  ToolTipView* tip = ToolTipView::instance();
  EXPECT_EQ(ToolTipPresenter::current(), tip);
  tip->show(100, 100, 150, 30, "First hint");
  EXPECT_TRUE(tip->isVisible());
  EXPECT_EQ(tip->geometry().size(), QSize(150, 30)) << "the given size, whatever the text";
  // The second show comes while the first is still up: it replaces the text, keeps the size, and
  // leaves a hide pending.
  tip->show(100, 100, 150, 30, "A much longer second hint than the first");
  EXPECT_EQ(tip->label(), "A much longer second hint than the first");
  EXPECT_TRUE(tip->hidePending());
  grab(tip, "tooltip");
  EXPECT_TRUE(spin(15000, [&] { return !tip->isVisible(); }));
}

TEST_F(MessageWindowTest, InputDialogsHandBackTheirTextsOnlyOnOk) {
  QList<QStringList> applied;
  // The tool tip's QML is enough to fill the dialog here, because the test calls the slots
  // directly and clicks nothing.
  QPointer<InputDialog> dialog = new InputDialog("/communication/Tooltip.qml");
  QObject::connect(dialog.data(), &InputDialog::apply, [&](const QStringList& t) { applied << t; });
  dialog->show();
  dialog->btOkClicked3("a", "", "c");
  ASSERT_EQ(applied.size(), 1);
  // The empty middle text keeps its place, so a receiver can rely on positions.
  EXPECT_EQ(applied.first(), (QStringList{"a", "", "c"}));
  // The dialog goes away only once events are processed, hence the short spin before the pointer
  // is checked.
  spin(50);
  EXPECT_TRUE(dialog.isNull()) << "hidden, it deletes itself";
  QPointer<InputDialog> cancelled = new InputDialog("/communication/Tooltip.qml");
  QObject::connect(cancelled.data(), &InputDialog::apply, [&](const QStringList& t) { applied << t; });
  cancelled->show();
  cancelled->btCancelClicked();
  spin(50);
  EXPECT_TRUE(cancelled.isNull());
  // Still the one entry from the first dialog, so cancelling handed nothing back.
  EXPECT_EQ(applied.size(), 1);
}

TEST_F(MessageWindowTest, TheModeratorDialogReturnsTheChosenJid) {
  QStandardItemModel users;
  // The role names are set by hand because the dialog's QML finds the values by name, not by
  // number.
  users.setItemRoleNames({{Qt::UserRole + 1, "name"}, {Qt::UserRole + 2, "jid"}});
  for (auto p : {std::make_pair("Anna Berg", "anna@x"), std::make_pair("Ben Ott", "ben@x")}) {
    auto* item = new QStandardItem;
    item->setData(p.first, Qt::UserRole + 1);
    item->setData(p.second, Qt::UserRole + 2);
    users.appendRow(item);
  }
  const struct { bool empty; const char* expected; } cases[] = {{false, "anna@x"}, {true, ""}};
  for (const auto& c : cases) {
    // Lives on the stack for one round; the dialog using it has to be gone before the round ends,
    // as the last check confirms.
    QStandardItemModel none;
    none.setItemRoleNames(users.roleNames());
    QPointer<SelectUserDialog> dialog = new SelectUserDialog;
    QStringList chosen;
    QObject::connect(dialog.data(), &SelectUserDialog::apply, [&](const QString& jid) { chosen << jid; });
    dialog->setModel(c.empty ? &none : &users);
    dialog->show();
    ASSERT_TRUE(spin(5000, [&] { return dialog->isExposed(); }));
    EXPECT_EQ(dialog->title(), "Select the moderator - Parlavo Desk");
    if (!c.empty) grab(dialog, "select_moderator");
    // OK is clicked without choosing anyone, so the first row, "anna@x", must already be selected.
    click(dialog, find(dialog.data(), "okButton"));
    // With no users the dialog still answers, with one empty string; a receiver has to expect
    // that.
    EXPECT_EQ(chosen, QStringList{c.expected});
    spin(50);
    EXPECT_TRUE(dialog.isNull());
  }
}
