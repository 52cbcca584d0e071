// What an incoming message shows besides its notice: a passive pop-up under
// its two switches, and nothing at all from a sender outside the contact
// list while "ignore messages from non-contacts" is on.
#include "client/communication/notifications/notification_controller.h"
#include "client/communication/windows/communication_window.h"
#include "client/communication/windows/communications_list_model.h"
#include "tests/client/communication/windows_test_support.h"

namespace {

// Sends messages and roster updates through the test agent and counts the pop-ups collected in
// notices, along with sounds, opened chats and the controller's count per address. Each test walks
// a table within one signed-in session, so state carries over from row to row. For that reason
// every row sets its own options and clears the collected notices before the signal it checks. The
// fixture starts with pop-ups off as a whole but on for incoming messages, and each test turns on
// what it needs.
class MessageFiltersTest : public WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    setOption("options.ui.message.auto-popup", false);
    setOption("options.ui.notifications.passive-popups.enabled", false);
    setOption("options.ui.notifications.passive-popups.incoming-message", true);
    setOption("options.messages.ignore-non-roster-contacts", false);
    setOption("options.ui.notifications.sounds.enable", true);
    signIn();
  }
};

TEST_F(MessageFiltersTest, APopUpShowsForAMessageExactlyWhenBothPopUpSwitchesAreOn) {
  const struct {
    bool enabled, incoming;
  } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
  // Nothing resets the controller's count between rows, so n is both the number in the text and
  // the expected count, going from 1 to 4 even though only the first row shows a pop-up.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(
        QString("pop-ups %1, for messages %2").arg(c.enabled).arg(c.incoming).toStdString());
    setOption("options.ui.notifications.passive-popups.enabled", c.enabled);
    setOption("options.ui.notifications.passive-popups.incoming-message", c.incoming);
    notices.notices.clear();
    const QString text = QString("message %1").arg(++n);
    emit testAgent()->notifyMessage("anna@x", chatMessage("anna@x", "Anna Berg", text));
    // An ASSERT, so that first() below never meets a list of the wrong size.
    ASSERT_EQ(notices.notices.size(), c.enabled && c.incoming ? 1 : 0);
    if (!notices.notices.isEmpty()) {
      EXPECT_EQ(notices.notices.first().text, text);
      EXPECT_EQ(notices.notices.first().title, "Anna Berg");
      EXPECT_FALSE(notices.notices.first().error);
    }
    EXPECT_EQ(NotificationController::instance()->getJidCount("anna@x"), n) << "counted either way";
  }
}

TEST_F(MessageFiltersTest, MessagesFromOutsideTheListAreIgnoredExactlyWhileTheOptionIsOn) {
  setOption("options.ui.notifications.passive-popups.enabled", true);
  setOption("options.ui.message.auto-popup", true);
  // On for every row, yet the stranger's row still expects the chat to open: when ignoring is off,
  // this option doesn't keep the message out.
  setOption("options.ui.notifications.popup-dialogs.suppress-when-not-on-roster", true);
  // The first two rows differ only in the sender, which shows that ignoring depends on the contact
  // list. The third turns ignoring off and lets an unlisted address through.
  const struct {
    bool ignore;
    const char* jid;
    bool shown;
  } cases[] = {
      {true, "nobody@elsewhere", false},
      {true, "anna@x", true},
      {false, "stranger@elsewhere", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QString("%1, ignoring %2").arg(c.jid).arg(c.ignore).toStdString());
    setOption("options.messages.ignore-non-roster-contacts", c.ignore);
    notices.notices.clear();
    testAgent()->sounds.clear();
    // Read before the message is sent, because the message may open a chat itself. A communication
    // that is already active replaces the pop-up, so a row reached after an earlier chat was
    // opened may rightly show none.
    const bool active = communicationWindow()->getActiveCommunication() != nullptr;
    emit testAgent()->notifyMessage(c.jid, chatMessage(c.jid, "Someone", "buy now"));
    EXPECT_EQ(notices.notices.size(), c.shown && !active ? 1 : 0)
        << notices.texts.join(", ").toStdString();
    // Compares yes with yes, not keys: which sound plays depends on the state of the chat, but an
    // ignored message must play none.
    EXPECT_EQ(!testAgent()->sounds.isEmpty(), c.shown)
        << testAgent()->sounds.join(", ").toStdString();
    const bool opened = communicationWindow()->communications()->getCommunication(c.jid) != nullptr;
    EXPECT_EQ(opened, c.shown) << "opened by itself only when let through";
    if (!c.shown)
      EXPECT_EQ(NotificationController::instance()->getJidCount(c.jid), 0) << "no notice either";
    // Clears the notices for this address so that nothing stays pending in the shared controller.
    NotificationController::instance()->stopNotificateAboutMsg(c.jid);
  }
}

// A contact's status change shows a pop-up under the pop-up switch and the
// switch of its kind, but not in the quiet time after signing in.
TEST_F(MessageFiltersTest, AStatusChangeShowsAPopUpUnderItsKindsSwitch) {
  setOption("options.ui.notifications.passive-popups.enabled", true);
  // Status 0 is offline, 1 is online, and a move from 1 to 2 counts as another change. The third
  // row repeats the first inside the quiet time, so only that time can account for the missing
  // pop-up.
  const struct {
    int from, to;
    const char* key;
    bool on, quiet;
  } cases[] = {
      {0, 1, "options.ui.notifications.passive-popups.status.online", true, false},
      {0, 1, "options.ui.notifications.passive-popups.status.online", false, false},
      {0, 1, "options.ui.notifications.passive-popups.status.online", true, true},
      {1, 0, "options.ui.notifications.passive-popups.status.offline", true, false},
      {1, 0, "options.ui.notifications.passive-popups.status.offline", false, false},
      {1, 2, "options.ui.notifications.passive-popups.status.other-changes", true, false},
      {1, 2, "options.ui.notifications.passive-popups.status.other-changes", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(
        QString("%1 -> %2, %3 %4").arg(c.from).arg(c.to).arg(c.key).arg(c.on).toStdString());
    // Puts the contact into the starting status first. This step can be a change too: the second
    // row begins with Anna online from the first and takes her back to 0. Its pop-up, if there is
    // one, is removed by the clear below.
    NotificationController::instance()->setStatusNotification(true);
    emit testAgent()->notifyUpdateRoster("me@example.org",
                                         {contactRecord("anna@x", "Anna Berg", "Work", c.from)});
    setOption(c.key, c.on);
    // Set only now, so that the quiet time covers just the change under test.
    NotificationController::instance()->setStatusNotification(!c.quiet);
    notices.notices.clear();
    emit testAgent()->notifyUpdateRoster("me@example.org",
                                         {contactRecord("anna@x", "Anna Berg", "Work", c.to)});
    const bool shown = c.on && !c.quiet;
    ASSERT_EQ(notices.notices.size(), shown ? 1 : 0) << notices.texts.join(", ").toStdString();
    if (shown)
      EXPECT_TRUE(notices.notices.first().text.startsWith("Anna Berg set status to "))
          << notices.texts.first().toStdString();
  }
}

}  // namespace
