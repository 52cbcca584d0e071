// Chats in the communication window: typing and sending, the transcript in
// order, drafts per contact, messages for closed chats and their marks.
#include <QKeyEvent>
#include <QTest>

#include "tests/client/communication/windows_test_support.h"
#include "client/app/agent_options.h"
#include "client/app/agent_proxy_options.h"
#include "client/app/shell/tray/dock.h"
#include "client/app/shell/tray/tray_icon.h"
#include "client/communication/chat/chat_communication.h"
#include "client/communication/windows/communication_window.h"
#include "client/communication/windows/communications_list_model.h"
#include "client/communication/history/history_controller.h"
#include "client/communication/history/history_model.h"
#include "client/communication/notifications/notification_controller.h"
#include "client/contacts/contact_hooks.h"
#include "client/contacts/roster_list_model.h"
#include "client/contacts/roster_model.h"

namespace {

// Builds a message dated back from now, so a larger secondsAgo means an older message and the
// tests can set the order by hand. The status marks it as an ordinary message; a test that wants a
// chat state changes it afterwards.
gui::ChatMessageInfo message(const QString& from, const QString& name, const QString& text, int secondsAgo) {
  gui::ChatMessageInfo m;
  m.from = from;
  m.senderName = name;
  m.text = text;
  m.time = QDateTime::currentDateTime().addSecs(-secondsAgo);
  m.chatStatus = gui::ChatNotComposing;
  return m;
}

}  // namespace

class ChatWindowTest : public WindowsTest {
 protected:
  // With auto-popup off, a message for a closed chat leaves its marks and opens no tab, which the
  // notification tests depend on. The one test of auto-open switches it on again after this has
  // run.
  void SetUp() override {
    WindowsTest::SetUp();
    setOption("options.ui.message.auto-popup", false);
    setOption("options.ui.notifications.passive-popups.enabled", false);
    setOption("options.ui.emoticons.use-emoticons", true);
    signIn();
  }
  // The first address is the user's own account. It comes back as the sender in the messages the
  // agent is asked to send.
  void openChat(const QString& jid, const QString& name) {
    ContactCommunications::current()->openChat("me@example.org", contactRecord(jid, name, "Work", 1));
  }
  // Looked up anew on each call and not kept, so a test that opens, switches or closes tabs always
  // works with the input that is on the page at that moment.
  QQuickItem* chatInput() {
    return find(find(communicationWindow()->view(), "chatPagePanel"), "chatInput");
  }
  // Sends a press and a release for each character through the view, as a keyboard would, so the
  // text goes to whatever has the focus; the input must take it first. The key code is 0 and only
  // the text counts. A character outside the basic plane would arrive as two halves, so use this
  // for plain text.
  void type(const QString& text) {
    QQuickItem* input = chatInput();
    input->forceActiveFocus();
    for (const QChar ch : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
      QCoreApplication::sendEvent(communicationWindow()->view(), &press);
      QCoreApplication::sendEvent(communicationWindow()->view(), &release);
    }
  }
};

TEST_F(ChatWindowTest, TypedMessagesAreSentAndShownInOrder) {
  openChat("anna@x", "Anna Berg");
  CommunicationWindow* w = communicationWindow();
  ASSERT_TRUE(spin(5000, [&] { return w->view()->isVisible(); }));
  EXPECT_EQ(w->view()->rootObject()->property("communicationType").toInt(), 2);
  EXPECT_EQ(w->contactFullName(), "Anna Berg");
  type("Hello Anna");
  EXPECT_EQ(chatInput()->property("text").toString(), "Hello Anna");
  click(w->view(), find(find(w->view(), "chatPagePanel"), "sendButton"));
  EXPECT_EQ(chatInput()->property("text").toString(), "") << "sending empties the input";
  // The test agent logs the call as name, address and text joined by colons, so this one string
  // checks both who gets the message and what it says.
  ASSERT_TRUE(testAgent()->log.contains("sendChatMessage:anna@x:Hello Anna"));
  // Each entry in sent pairs the recipient's address with the message; second is the message.
  EXPECT_EQ(testAgent()->sent.last().second.from, "me@example.org");
  // Return sends when the option says so.
  AgentOptions::instance()->updateOption("options.shortcuts.chat.send", true);
  type("Second");
  // Sent as a real key press with its key code, unlike the characters from type(), because here
  // the key itself has to be recognised.
  QTest::keyClick(w->view(), Qt::Key_Return);
  EXPECT_TRUE(testAgent()->log.contains("sendChatMessage:anna@x:Second"));

  // The agent reports each message back; the transcript keeps time order.
  emit testAgent()->notifyMessage("anna@x", message("me@example.org", "Mia Sol", "Hello Anna", 30));
  // Carries an emoticon and a web address in one message, so both are turned into HTML within the
  // same text. The last message has a file address and a tag, which must both stay text.
  emit testAgent()->notifyMessage("anna@x", message("anna@x", "Anna Berg", "Hi! :) see https://example.org/plan", 20));
  emit testAgent()->notifyMessage("anna@x", message("me@example.org", "Mia Sol", "Second", 10));
  emit testAgent()->notifyMessage("anna@x", message("anna@x", "Anna Berg", "not a link: file:///etc/passwd <b>bold?</b> ;)", 5));
  const QString html = HistoryController::instance()->getHistoryModel("anna@x")->getHistoryText();
  // indexOf gives -1 for a text that is missing. Since a must be at least 0 and each position
  // greater than the one before, the check below proves that all four are there as well as in
  // order.
  const int a = html.indexOf("Hello Anna"), b = html.indexOf("see "), c = html.indexOf("Second"), d = html.indexOf("not a link");
  EXPECT_TRUE(a >= 0 && b > a && c > b && d > c) << html.toStdString();
  // The closing bracket is left out of the pattern so that the link may carry further attributes.
  EXPECT_TRUE(html.contains("<a href=\"https://example.org/plan\""));
  EXPECT_FALSE(html.contains("href=\"file:")) << "file links stay text";
  EXPECT_FALSE(html.contains("<b>bold")) << "markup from the sender is escaped";
  QStringList shown;
  // The page builds its rows from the model while events run, so the test waits for them. Four
  // rows for four reported messages also shows that sending adds no row of its own: a sent message
  // appears when the agent reports it.
  ASSERT_TRUE(spin(5000, [&] {
    return findAll(find(w->view(), "chatPagePanel"), "chatMessageText").size() == 4;
  }));
  for (QQuickItem* text : findAll(find(w->view(), "chatPagePanel"), "chatMessageText"))
    shown << text->property("text").toString();
  EXPECT_TRUE(shown.join("\n").contains("see ")) << "the page shows the transcript";
  EXPECT_EQ(NotificationController::instance()->getJidCount("anna@x"), 0) << "an open chat is not notified";
  grab(w->view(), "chat_with_emoticons_and_links");
  EXPECT_EQ(markupTexts(w->view(), {"chatMessageText"}), QStringList())
      << "only the escaped transcript is HTML";
}

// Both chats share one window, and the tests reach the input by the same name on either page. Text
// and cursor position therefore have to be put away and brought back when the page changes.
TEST_F(ChatWindowTest, DraftsAreKeptPerContactAcrossTabSwitches) {
  CommunicationWindow* w = communicationWindow();
  openChat("anna@x", "Anna Berg");
  type("draft for Anna");
  openChat("ben@x", "Ben Ott");
  // Pages are numbered from 0 in the order the chats were opened, and opening a chat moves to its
  // page: Anna is 0, Ben is 1.
  EXPECT_EQ(w->getCurrentPage(), 1);
  EXPECT_EQ(chatInput()->property("text").toString(), "") << "a new chat starts empty";
  type("for Ben");
  // Typing left the cursor at 7, the end of "for Ben". Moving it to 3 lets the later check tell a
  // restored position from one that merely went to the end.
  chatInput()->setProperty("cursorPosition", 3);
  w->showPage(0);
  EXPECT_EQ(chatInput()->property("text").toString(), "draft for Anna");
  // 14 is the length of "draft for Anna": the cursor is back where typing left it.
  EXPECT_EQ(chatInput()->property("cursorPosition").toInt(), 14);
  w->showPage(1);
  EXPECT_EQ(chatInput()->property("text").toString(), "for Ben");
  EXPECT_EQ(chatInput()->property("cursorPosition").toInt(), 3);
  // Opening the two chats gave 0 and 1, the two showPage calls gave 0 and 1 again. Each change of
  // page is recorded, repeats included.
  EXPECT_EQ(w->pageHistory(), (QVector<int>{0, 1, 0, 1}));
  // Closing Anna's tab leaves Ben's and its draft.
  w->closeCommunication(0);
  // Ben's page moves from index 1 to 0 when Anna's goes, so the current page must follow the chat
  // and not keep the old number.
  EXPECT_EQ(w->communications()->rowCount(), 1);
  EXPECT_EQ(w->getCurrentPage(), 0);
  EXPECT_EQ(chatInput()->property("text").toString(), "for Ben");
  EXPECT_TRUE(testAgent()->log.filter("sendChatMessage").isEmpty()) << "drafts are not sent";
}

// A message over the engine's limit is not sent and not lost: it stays in
// the input and the limit is said; one at the limit goes.
TEST_F(ChatWindowTest, ATooLongMessageStaysInTheInputWithTheLimitShown) {
  openChat("anna@x", "Anna Berg");
  CommunicationWindow* w = communicationWindow();
  ASSERT_TRUE(spin(5000, [&] { return w->view()->isVisible(); }));
  QQuickItem* panel = find(w->view(), "chatPagePanel");
  const QString tooLong(20000, QChar('x'));
  // Set as a property because typing would mean 20000 key presses and releases. The send button
  // still takes the usual path.
  chatInput()->setProperty("text", tooLong);
  click(w->view(), find(panel, "sendButton"));
  EXPECT_EQ(chatInput()->property("text").toString(), tooLong) << "the typed text is kept";
  // filter() matches part of an entry, so this finds a send to any address with any text.
  EXPECT_TRUE(testAgent()->log.filter("sendChatMessage").isEmpty());
  QQuickItem* notice = find(panel, "chatNoticeText");
  ASSERT_TRUE(notice);
  EXPECT_TRUE(find(panel, "chatNotice")->isVisible());
  EXPECT_TRUE(notice->property("text").toString().contains("10,000 bytes")) << notice->property("text").toString().toStdString();
  // Cut to the limit (in bytes: two-byte letters count twice), it goes.
  const QString atLimit = QString(4999, QChar(0x00e9)) + "xx";
  // 4999 letters of two bytes each and two of one byte make 10000 bytes in 5001 characters. A
  // check that counted characters would see only about half the limit, so this text tells the two
  // ways of counting apart.
  ASSERT_EQ(atLimit.toUtf8().size(), CommunicationWindow::kMaxMessageBytes);
  chatInput()->setProperty("text", atLimit);
  click(w->view(), find(panel, "sendButton"));
  EXPECT_EQ(chatInput()->property("text").toString(), "");
  // Exactly one send in the whole test: the refused message left no entry, and the notice did not
  // stop the next one.
  EXPECT_EQ(testAgent()->log.filter("sendChatMessage").size(), 1);
  // A message that goes through also takes the notice away, so it does not linger over an empty
  // input.
  EXPECT_FALSE(find(panel, "chatNotice")->isVisible());
}

// Follows two messages through the places that mark them: the notification controller, the contact
// list, the tray and the dock. All of them have to be set by the messages and cleared by the one
// click on the tray.
TEST_F(ChatWindowTest, AMessageForAClosedChatMarksTheContactAndTrayUntilSeen) {
  CommunicationWindow* w = communicationWindow();
  RosterModel* roster = RosterModel::instance();
  emit testAgent()->notifyMessage("ben@x", message("ben@x", "Ben Ott", "Are you there?", 2));
  emit testAgent()->notifyMessage("ben@x", message("ben@x", "Ben Ott", "Ping", 1));
  NotificationController* notes = NotificationController::instance();
  EXPECT_EQ(notes->getJidCount("ben@x"), 2);
  EXPECT_EQ(ContactNotifications::current()->jidStatus("ben@x"), 1) << "the contact list's mark";
  EXPECT_EQ(ContactNotifications::current()->jidCount("ben@x"), 2u);
  EXPECT_EQ(SystemTrayControl::instance()->notification(), 1) << "the tray shows a message";
  // The badge counts messages, not contacts: one contact wrote twice, so it says 2.
  EXPECT_EQ(MacDock::badge(), "2");
  EXPECT_EQ(w->communications()->rowCount(), 0) << "auto-open is off";
  (void)roster;

  // A click on the tray opens the chat; the marks go.
  emit SystemTrayControl::instance()->trayIconClicked();
  // Asserted, not merely expected, because the checks that follow ask the window about its current
  // chat.
  ASSERT_EQ(w->communications()->rowCount(), 1);
  EXPECT_EQ(w->jid(), "ben@x");
  EXPECT_EQ(w->contactFullName(), "Ben Ott");
  EXPECT_EQ(notes->getJidCount("ben@x"), 0);
  EXPECT_EQ(ContactNotifications::current()->jidStatus("ben@x"), 0);
  // An empty string means no badge at all; "0" would still show one.
  EXPECT_EQ(MacDock::badge(), "");
  // Clearing the local marks is not enough: the agent has to be told as well that the messages
  // were seen.
  EXPECT_TRUE(testAgent()->log.contains("stopMessageNotification:ben@x"));
  // Both messages came while no chat was open, so their text must have been filed on arrival for
  // the opened chat to have it.
  EXPECT_TRUE(HistoryController::instance()->getHistoryModel("ben@x")->getHistoryText().contains("Ping"));
}

// Someone not in the contact list writes: with the default options the
// message is filed, the contact list's badge and the tray count follow it,
// and opening it opens the chat with the sender's address, not in the list.
TEST_F(ChatWindowTest, AMessageFromSomeoneNotInTheListIsFiledAndOpensItsChat) {
  CommunicationWindow* w = communicationWindow();
  // No contact record is set up for this address, so the chat has to be opened from what the
  // message itself says about its sender.
  gui::ChatMessageInfo m = message("nobody@elsewhere", "nobody", "who is this?", 1);
  emit testAgent()->notifyMessage("nobody@elsewhere", m);
  NotificationController* notes = NotificationController::instance();
  EXPECT_EQ(notes->getJidCount("nobody@elsewhere"), 1);
  EXPECT_EQ(notes->rosterCount(), 1) << "the contact list's badge";
  EXPECT_EQ(SystemTrayControl::instance()->notification(), 1);
  EXPECT_EQ(MacDock::badge(), "1");
  EXPECT_EQ(w->communications()->rowCount(), 0);
  emit SystemTrayControl::instance()->trayIconClicked();
  ASSERT_EQ(w->communications()->rowCount(), 1);
  EXPECT_EQ(w->jid(), "nobody@elsewhere");
  // Opening the chat must clear the count for a sender outside the list too, where there is no
  // contact row to click on.
  EXPECT_EQ(notes->rosterCount(), 0);
  EXPECT_TRUE(HistoryController::instance()->getHistoryModel("nobody@elsewhere")->getHistoryText().contains("who is this?"));
}

// A message for the chat the user has open: marked while its window is
// not the active one, and the mark goes once the window is active.
TEST_F(ChatWindowTest, AMessageForTheOpenChatIsUnmarkedWhenItsWindowIsActive) {
  openChat("anna@x", "Anna Berg");
  CommunicationWindow* w = communicationWindow();
  ASSERT_TRUE(spin(5000, [&] { return w->view()->isVisible(); }));
  // Nothing is checked right after this message, because whether the window is already active at
  // this point depends on the platform. The test only claims the state once activation is certain.
  emit testAgent()->notifyMessage("anna@x", message("anna@x", "Anna Berg", "I see you", 1));
  w->view()->requestActivate();
  ASSERT_TRUE(spin(5000, [&] { return w->view()->isActive(); }));
  // Waits, since the mark goes in answer to the window becoming active and that may take a few
  // more turns of the event loop.
  EXPECT_TRUE(spin(5000, [&] { return NotificationController::instance()->getJidCount("anna@x") == 0; }));
  EXPECT_EQ(ContactNotifications::current()->jidCount("anna@x"), 0u);
  // While it is active, a new one leaves no mark at all.
  emit testAgent()->notifyMessage("anna@x", message("anna@x", "Anna Berg", "still here", 1));
  // Read at once, without a wait: the count must be 0 as soon as the message has been handled, not
  // be raised and cleared later.
  EXPECT_EQ(NotificationController::instance()->getJidCount("anna@x"), 0);
  EXPECT_EQ(NotificationController::instance()->rosterCount(), 0);
}

// The chat's header shows the contact's own status text under its name,
// and follows it.
TEST_F(ChatWindowTest, TheChatHeaderShowsTheContactsStatusText) {
  // Starts from the usual record and changes only the status text, so the header has nothing else
  // to react to.
  gui::ContactInfo anna = contactRecord("anna@x", "Anna Berg", "Work", 1);
  anna.extraText = "working from home";
  ContactCommunications::current()->openChat("me@example.org", anna);
  CommunicationWindow* w = communicationWindow();
  ASSERT_TRUE(spin(5000, [&] { return w->view()->isVisible(); }));
  EXPECT_EQ(w->contactStatusText(), "working from home");
  QQuickItem* line = find(w->view(), "contactStatusText");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->property("text").toString(), "working from home");
  EXPECT_TRUE(line->isVisible());
  anna.extraText.clear();
  // Hands in the same contact with an empty status, as a change in the contact list would, while
  // the chat stays open. The header has to follow without being opened again.
  w->updateCommunications(anna);
  EXPECT_EQ(line->property("text").toString(), "");
  // An empty status hides the line and does not just blank it, so it takes no part in the header.
  EXPECT_FALSE(line->isVisible());
}

TEST_F(ChatWindowTest, WithAutoOpenAMessageFromAContactOpensItsChat) {
  // Overrides what SetUp chose, and has to come before the message, which is when the option
  // matters.
  setOption("options.ui.message.auto-popup", true);
  CommunicationWindow* w = communicationWindow();
  emit testAgent()->notifyMessage("anna@x", message("anna@x", "Anna Berg", "Call me", 1));
  ASSERT_EQ(w->communications()->rowCount(), 1);
  EXPECT_EQ(w->jid(), "anna@x");
  EXPECT_EQ(w->contactFullName(), "Anna Berg") << "the record comes from the contact list";
  // A chat state is stored but never notified.
  gui::ChatMessageInfo composing = message("ben@x", "Ben Ott", "", 0);
  composing.chatStatus = gui::ChatComposing;
  emit testAgent()->notifyMessage("ben@x", composing);
  EXPECT_EQ(NotificationController::instance()->getJidCount("ben@x"), 0);
  // Still only Anna's chat: although auto-open is on, Ben's chat state opens no tab.
  EXPECT_EQ(w->communications()->rowCount(), 1);
}

TEST_F(ChatWindowTest, TheWhiteboardSignalIsNeverShown) {
  emit testAgent()->notifyMessage("anna@x", message("anna@x", "Anna Berg", QString::fromUtf8("\xc2\xa4\xc2\xa6"), 1));
  // Asks whether a history exists at all, which is stricter than looking for the text: the signal
  // must not leave even an empty transcript behind.
  EXPECT_FALSE(HistoryController::instance()->hasHistoryModel("anna@x"));
  EXPECT_EQ(NotificationController::instance()->rosterCount(), 0);
}

// A long chat on its page: the newest message is in sight, memory keeps the
// newest rows, and scrolling back to the oldest row asks the store for older
// ones, which come in above without losing the messages that arrived.
TEST_F(ChatWindowTest, ScrollingBackBringsOlderMessagesFromTheStore) {
  AgentProxyOptions::instance()->setChatDirectionFlag(true);  // newest at the bottom
  openChat("anna@x", "Anna Berg");
  CommunicationWindow* w = communicationWindow();
  ASSERT_TRUE(spin(5000, [&] { return w->view()->isVisible(); }));
  HistoryModel* model = HistoryController::instance()->getHistoryModel("anna@x");
  QList<gui::ChatMessageInfo> stored;
  // The age falls from 4000 to 3101 seconds as i grows, so a higher number is a newer message and
  // all of them are older than the one that arrives later.
  for (int i = 0; i < 900; ++i)
    stored << message("anna@x", "Anna Berg", QString("stored %1").arg(i), 4000 - i);
  // Only 300 to 899 arrive as live messages. The first 300 are known to the store alone, so seeing
  // one of them later proves that it was fetched.
  for (int i = 300; i < 900; ++i) emit testAgent()->notifyMessage("anna@x", stored[i]);
  // 600 messages came in and the model holds just its limit, so the oldest of them have already
  // been dropped from memory.
  EXPECT_EQ(model->rowCount(), HistoryModel::kKeptEntries);
  QQuickItem* list = find(find(w->view(), "chatPagePanel"), "chatTranscriptList");
  ASSERT_NE(list, nullptr);
  // Gives the list time to lay out its rows and move to the end before its position is read.
  spin(300);
  EXPECT_TRUE(list->property("atYEnd").toBool()) << "the newest message is in sight";

  // Cleared so that a requestHistory found below can only come from the scrolling, not from
  // opening the chat.
  testAgent()->calls.clear();
  // The reader drags the scroll bar up to the oldest row.
  QQuickItem* handle =
      find(find(find(w->view(), "chatPagePanel"), "chatScrollBar"), "scrollHandle");
  ASSERT_NE(handle, nullptr);
  // The middle of the handle in the view's own coordinates, which is what the mouse functions
  // expect. It is taken once; after that the drag moves this point.
  QPoint at = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
  QTest::mousePress(w->view(), Qt::LeftButton, Qt::NoModifier, at);
  // Drags up 20 pixels at a time and stops at the oldest row. The bound of 40 steps, 800 pixels,
  // ends the loop if the list never gets there, and the check after it then fails.
  for (int step = 0; step < 40 && !list->property("atYBeginning").toBool(); ++step) {
    at.ry() -= 20;
    QTest::mouseMove(w->view(), at, 5);
  }
  QTest::mouseRelease(w->view(), Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_TRUE(list->property("atYBeginning").toBool());
  ASSERT_TRUE(spin(5000, [&] { return testAgent()->calls.contains("requestHistory"); }))
      << "at the oldest row the store is asked for more";
  // Arrives between the request and its answer. Putting the older rows in must not replace the
  // transcript with the store's answer, which does not contain this message.
  emit testAgent()->notifyMessage("anna@x", message("anna@x", "Anna Berg", "arrived meanwhile", 1));
  emit testAgent()->notifyHistory("anna@x", stored);
  // The answer holds all 900 messages, many of them already in the model, yet only one page may be
  // added. For that page the model goes beyond its usual limit.
  EXPECT_EQ(model->rowCount(), HistoryModel::kKeptEntries + HistoryModel::kOlderPage);
  const QString text = model->getHistoryText();
  EXPECT_TRUE(text.contains("arrived meanwhile"));
  // Number 201 was never sent as a live message, as those began at 300, so it can only have come
  // from the answer.
  EXPECT_TRUE(text.contains("stored 201")) << "a page of older messages";
  EXPECT_FALSE(text.contains("stored 100<")) << "not more than a page";
}
