// Pop-up notices: the two decks, their placement, buttons and closing.
#include <QSignalSpy>
#include <QStringListModel>
#include <QTimer>

#include "tests/client/communication/windows_test_support.h"
#include "client/communication/notifications/pop_up_controller.h"
#include "client/communication/notifications/pop_up_window.h"
#include "client/app/shell/scene/base_declarative_view.h"

namespace {

// Notices are added to an information deck and an error deck, and the tests check which one shows,
// where it sits and what its buttons do. Closing a notice changes its deck's count, the labels of
// the notice that shows next and, for information, the height at which errors start. Receiver
// stands for the object a notice calls back: its slots are found by their signature strings, so it
// needs Q_OBJECT and the moc include at the end. The controller is a shared instance, so both
// decks are emptied after each test.
class Receiver : public QObject {
  Q_OBJECT
 public:
  QStringList opened, second;
 public slots:
  void openChat(const QString& jid) { opened << jid; }
  void other(const QString& jid) { second << jid; }
};

class PopUpTest : public WindowsTest {
 public:
  void SetUp() override {
    WindowsTest::SetUp();
    controller = PopUpController::instance();
  }
  // The flag picks the deck, true for errors. The short spin lets pending events run before the
  // base fixture takes its own things down.
  void TearDown() override {
    controller->removeAll(true);
    controller->removeAll(false);
    spin(50);
    WindowsTest::TearDown();
  }
  static QStringList buttons(PopUpWindow* notice) { return notice->buttonModel()->stringList(); }
  // Tells whether the window has been shown, not whether it is on screen yet; tests that grab or
  // click wait for isExposed() as well.
  static bool visible(PopUpWindow* notice) { return notice->view()->isVisible(); }
  PopUpController* controller = nullptr;
};

TEST_F(PopUpTest, OnlyTheNewestInformationNoticeShowsAndItsButtonsCountTheDeck) {
  PopUpWindow* first = controller->addInfoWidget("one", "Note", QString(), QTime(9, 5));
  PopUpWindow* second = controller->addInfoWidget("two", "Note", QString(), QTime(9, 6));
  PopUpWindow* third = controller->addInfoWidget("three", "Note", "anna@x", QTime(9, 7));
  ASSERT_EQ(controller->getWarningCount(), 3);
  EXPECT_FALSE(visible(first));
  EXPECT_FALSE(visible(second));
  EXPECT_TRUE(visible(third));
  EXPECT_EQ(third->y(), 40);
  // The label carries the size of the deck, so it has to be worked out again whenever a notice
  // comes or goes.
  EXPECT_EQ(buttons(third), (QStringList{"Close", "Close all (3)"}));
  ASSERT_TRUE(spin(5000, [&] { return third->view()->isExposed(); }));
  grab(third->view(), "pop_up_information");

  third->popUpClose();
  EXPECT_EQ(controller->getWarningCount(), 2);
  // Closing the top notice uncovers the one added just before it, now with a count of 2 instead of
  // 3.
  EXPECT_TRUE(visible(second));
  EXPECT_EQ(buttons(second), (QStringList{"Close", "Close all (2)"}));
  // Buttons are named by their full label, number included.
  second->popUpButtonClick("Close all (2)");
  EXPECT_EQ(controller->getWarningCount(), 0);
}

TEST_F(PopUpTest, TheErrorDeckSitsBelowTheVisibleInformationNoticeAndMovesUpWhenItGoes) {
  PopUpWindow* info = controller->addInfoWidget("a message", "Note", QString(), QTime(10, 0));
  const int infoHeight = info->height();
  // With a height of 0 the next position check would pass even if the error had not moved down.
  ASSERT_GT(infoHeight, 0);
  PopUpWindow* error = controller->addErrorWidget("it failed", "Login error", QString(), QTime(10, 1));
  // Errors start where the visible information notice ends: one 100 pixels high would put them at
  // 140.
  EXPECT_EQ(error->y(), 40 + infoHeight);
  EXPECT_TRUE(visible(error));
  EXPECT_TRUE(visible(info));
  ASSERT_TRUE(spin(5000, [&] { return error->view()->isExposed(); }));
  grab(error->view(), "pop_up_error");

  // A second information notice in its place moves the errors by the height difference.
  PopUpWindow* taller = controller->addInfoWidget(QString("word ").repeated(60), "Note", QString(), QTime(10, 2));
  // Has to be strictly taller, or the move checked next could not be told from standing still.
  ASSERT_GT(taller->height(), infoHeight);
  EXPECT_EQ(error->y(), 40 + taller->height());
  info->popUpClose();  // hidden: nothing moves
  EXPECT_EQ(error->y(), 40 + taller->height());
  // The information deck is now empty, as info was closed above, so the errors return to the top
  // position.
  taller->popUpButtonClick("Close");
  EXPECT_EQ(error->y(), 40);
  EXPECT_TRUE(visible(error));
  EXPECT_EQ(controller->getErrorCount(), 1);
}

TEST_F(PopUpTest, CloseAllOfTheInformationDeckLeavesTheErrorsAtTheTop) {
  controller->addInfoWidget("one", "Note", QString(), QTime(11, 0));
  PopUpWindow* info = controller->addInfoWidget("two", "Note", QString(), QTime(11, 0));
  controller->addErrorWidget("first error", QString(), QString(), QTime(11, 1));
  PopUpWindow* lastError = controller->addErrorWidget("second error", QString(), QString(), QTime(11, 1));
  EXPECT_EQ(buttons(lastError), (QStringList{"Close", "Close all (2)"}));
  // The label is taken from the model; index 1 exists because the deck holds two notices.
  info->popUpButtonClick(buttons(info).at(1));
  EXPECT_EQ(controller->getWarningCount(), 0);
  EXPECT_EQ(lastError->y(), 40);
  EXPECT_TRUE(visible(lastError));
  lastError->popUpClose();
  // With a single notice left there is no "Close all" and no count.
  EXPECT_EQ(buttons(controller->errorDeck().last()), QStringList{"Close"});
  EXPECT_TRUE(visible(controller->errorDeck().last()));
}

TEST_F(PopUpTest, InformationClosesByItselfAfterSevenOrFourteenSecondsErrorsNever) {
  // 39 and 40 characters are the two sides of the step from 7 to 14 seconds. An ms of 0 marks the
  // row that must have no timer, however long its text.
  const struct { int length; bool error; int ms; } cases[] = {{39, false, 7000}, {40, false, 14000}, {80, true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    auto* notice = controller->addWidget(QString(c.length, 'm'), "Note", QString(), QTime(12, 0), c.error);
    if (c.ms == 0) {
      EXPECT_EQ(notice->closeTimer(), nullptr);
    } else {
      ASSERT_NE(notice->closeTimer(), nullptr);
      EXPECT_EQ(notice->closeTimer()->interval(), c.ms);
      EXPECT_TRUE(notice->closeTimer()->isActive());
      EXPECT_TRUE(notice->closeTimer()->isSingleShot());
      // Shortens the real timer, so its own timeout does the closing without a wait of 7 or 14
      // seconds. The deck is then empty for the next row.
      notice->closeTimer()->setInterval(10);  // let it run out now
      notice->closeTimer()->start();
      EXPECT_TRUE(spin(3000, [&] { return controller->getWarningCount() == 0; }));
    }
  }
}

TEST_F(PopUpTest, TheAgentsMessagesAreErrorsWhenTheSubjectSaysSo) {
  // The word counts in any letter case and anywhere in the subject; an empty subject makes plain
  // information.
  const struct { const char* subject; bool error; } cases[] = {{"Login ERROR", true}, {"An error", true},
                                                               {"Update", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subject);
    emit testAgent()->showPopup("text", c.subject);
    // Asserted, because last() below needs a notice in the deck. It holds in each round because
    // the previous one emptied its deck.
    ASSERT_EQ(controller->getErrorCount() + controller->getWarningCount(), 1);
    PopUpWindow* notice = c.error ? controller->errorDeck().last() : controller->infoDeck().last();
    EXPECT_EQ(notice->isError(), c.error);
    QQuickItem* root = notice->view()->rootObject();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->property("subject").toString(), QString(c.subject)) << "the subject is shown as given";
    controller->removeAll(c.error);
  }
}

TEST_F(PopUpTest, AClickCallsTheReceiversSlotWithTheJidThenCloses) {
  Receiver receiver;
  // The leading 1 is what Qt's SLOT() macro puts before a signature; the string must match the
  // slot's normalised signature.
  PopUpWindow* notice = controller->addInfoWidget("new message", &receiver, "1openChat(const QString&)", "Anna",
                                                  "anna@x", QTime(13, 0));
  ASSERT_TRUE(spin(5000, [&] { return notice->view()->isExposed(); }));
  click(notice->view(), find(notice->view(), "popUpArea"));
  EXPECT_EQ(receiver.opened, QStringList{"anna@x"});
  EXPECT_EQ(controller->getWarningCount(), 0);

  // Without a receiver a click still closes the notice; the receiver's list stays at one entry.
  PopUpWindow* plain = controller->addInfoWidget("no receiver", "Note", "ben@x", QTime(13, 1));
  plain->popUpClick();
  EXPECT_EQ(controller->getWarningCount(), 0);
  EXPECT_EQ(receiver.opened.size(), 1);
}

TEST_F(PopUpTest, ButtonsOfANoticeWithButtonsReachTheirSlotsAndWithoutAReceiverDoNothing) {
  Receiver receiver;
  // Labels and slots pair up by position: "Later" is second, so it reaches other() and leaves
  // openChat() alone.
  PopUpWindow* asked = controller->addErrorWidget("Join the conference?", {"Join", "Later"}, &receiver,
                                                  {"1openChat(const QString&)", "1other(const QString&)"},
                                                  "Invitation", "room@x", QTime(14, 0));
  EXPECT_EQ(buttons(asked), (QStringList{"Join", "Later"}));
  EXPECT_GE(asked->height(), 200);
  asked->popUpButtonClick("Later");
  EXPECT_EQ(receiver.second, QStringList{"room@x"});
  EXPECT_TRUE(receiver.opened.isEmpty());
  EXPECT_EQ(controller->getErrorCount(), 0);

  // This notice has its own button but neither receiver nor slots, so button and click both leave
  // it open and the count stays 1. popUpClose() still removes it.
  PopUpWindow* lone = controller->addInfoWidget("Nothing to do", {"Ok"}, nullptr, {}, "Note", QString(), QTime(14, 1));
  lone->popUpButtonClick("Ok");
  lone->popUpClick();
  EXPECT_EQ(controller->getWarningCount(), 1);
  lone->popUpClose();
  EXPECT_EQ(controller->getWarningCount(), 0);
}

}  // namespace

#include "test_pop_up.moc"
