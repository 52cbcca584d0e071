// What the notification controller drives in the contact list: the badge on
// the contacts tab follows its count as messages arrive and are read.
#include <QSignalSpy>

#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/notifications/notification_controller.h"
#include "client/contacts/roster_window.h"
#include "tests/client/communication/windows_test_support.h"
#include "tests/client/support/picture_checks.h"

namespace {

// Messages are fed in as the agent's signals or straight to the notification controller, and the
// outcome is read at two ends: the controller's counts and the badge item in the roster scene. The
// fixture signs in first and looks the roster window up afresh for each use. Badge text is waited
// for with spin, as the scene may follow later than the counts, which are read directly. Notices
// pile up within a test, so an expected number builds on the steps before it.
gui::ChatMessageInfo message(const QString& from, const QString& text) {
  gui::ChatMessageInfo m;
  m.from = from;
  m.senderName = from;
  m.text = text;
  m.time = QDateTime::currentDateTime();
  m.chatStatus = gui::ChatNotComposing;
  return m;
}

class NotificationBadgeTest : public WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    // Both options are set before signIn(), so the session starts with them off.
    setOption("options.ui.message.auto-popup", false);
    setOption("options.ui.notifications.passive-popups.enabled", false);
    signIn();
  }
  RosterWindow* roster() {
    return qobject_cast<RosterWindow*>(
        WindowsController::instance()->getWindow(WindowsController::Roster));
  }
  // A missing or hidden badge reads as a null string, which equals "" and is empty, so text left
  // in a hidden item does not count.
  QString badge() {
    QQuickItem* item = find(roster()->view(), "rosterNoticeBadge");
    if (!item || !item->isVisible()) return QString();
    return find(item, "rosterNoticeBadgeText")->property("text").toString();
  }
};

TEST_F(NotificationBadgeTest, TheContactsTabCountsUnreadMessagesAndClearsWhenRead) {
  BaseDeclarativeView* view = roster()->view();
  view->resize(350, 700);
  QSignalSpy changed(roster(), &RosterWindow::notificationCountChanged);
  EXPECT_EQ(badge(), "");
  emit testAgent()->notifyMessage("anna@x", message("anna@x", "Are you there?"));
  ASSERT_TRUE(spin(2000, [&] { return badge() == "1"; })) << badge().toStdString();
  EXPECT_GE(changed.size(), 1);
  emit testAgent()->notifyMessage("ben@x", message("ben@x", "Lunch?"));
  emit testAgent()->notifyMessage("anna@x", message("anna@x", "Hello?"));
  // Messages are counted, not senders: two from anna and one from ben make 3.
  ASSERT_TRUE(spin(2000, [&] { return badge() == "3"; })) << badge().toStdString();
  {
    const QImage shot = grab(view, "roster_notice_badge");
    // Grown by 6 pixels on each side, to take in a badge that reaches past the tab's edge.
    const QRect tab =
        picture_checks::regionOf(find(view, "rosterTabContacts"), shot).adjusted(-6, -6, 6, 6);
    EXPECT_GT(picture_checks::shareOf(shot, tab, QColor("#d50000"), 30), 0.03)
        << "the badge is drawn on the tab";
  }

  roster()->contactDoubleClicked("anna@x");  // opens anna's chat: her notices are read
  ASSERT_TRUE(spin(2000, [&] { return badge() == "1"; })) << badge().toStdString();
  // Anna's two notices are gone, so the one activated here is ben's and the count falls from 1 to
  // 0.
  roster()->activateFirstNotification();
  ASSERT_TRUE(spin(2000, [&] { return badge().isEmpty(); })) << badge().toStdString();
  EXPECT_EQ(NotificationController::instance()->rosterCount(), 0);
  const QImage shot = grab(view, "roster_notice_badge_read");
  const QRect tab =
      picture_checks::regionOf(find(view, "rosterTabContacts"), shot).adjusted(-6, -6, 6, 6);
  // A small share rather than zero leaves room for a few stray reddish pixels, yet stays well
  // under the 0.03 asked of a drawn badge.
  EXPECT_LT(picture_checks::shareOf(shot, tab, QColor("#d50000"), 30), 0.005)
      << "no badge once read";
}

}  // namespace

namespace {

// A flood of messages keeps the pending notices bounded per address and in
// all, and the badge then reads "99+".
TEST_F(NotificationBadgeTest, AFloodOfMessagesKeepsTheNoticesBounded) {
  NotificationController* notes = NotificationController::instance();
  for (int i = 0; i < 3 * NotificationController::kMaxPerJid; ++i)
    notes->notificateAboutMsg(message("anna@x", QString("n%1").arg(i)), "anna@x");
  EXPECT_EQ(notes->getJidCount("anna@x"), NotificationController::kMaxPerJid);
  ASSERT_TRUE(spin(2000, [&] { return badge() == "99+"; })) << badge().toStdString();
  // With anna's notices this offers nine times kMaxPerJid, which has to reach kMaxNotifications
  // for the exact check below. The message still names anna@x as sender; the address that varies
  // is the second argument.
  for (int peer = 0; peer < 8; ++peer)
    for (int i = 0; i < NotificationController::kMaxPerJid; ++i)
      notes->notificateAboutMsg(message("anna@x", "x"), QString("peer%1@x").arg(peer));
  EXPECT_EQ(notes->size(), NotificationController::kMaxNotifications);
  // The store is full here, so the call can get in only if an older notice makes room.
  notes->notificateAboutCall("ben@x");
  EXPECT_EQ(notes->size(), NotificationController::kMaxNotifications);
  // ben@x had no notice before, so this status can come only from the call.
  EXPECT_EQ(notes->getJidStatus("ben@x"), 5) << "a call is kept over old messages";
}

}  // namespace

namespace {

// While "ignore messages from non-contacts" is on, a message from anyone
// outside the contact list files no notice: the badge and the counts stay
// as they were, whatever record of the sender the list was told of.
TEST_F(NotificationBadgeTest, IgnoredSendersMessagesAreNotCounted) {
  setOption("options.messages.ignore-non-roster-contacts", true);
  gui::ContactInfo listed = contactRecord("visitor@elsewhere", "Visitor", "", 1);
  listed.inList = false;  // known to the agent, not a contact
  gui::ContactInfo gone = contactRecord("former@x", "Former", "Work", 1);
  emit testAgent()->notifyUpdateRoster("me@example.org", {listed, gone});
  // former@x was in the first update and is sent again with a changed itemState, so the list has
  // already held the record when the change arrives.
  gone.itemState = 3;
  emit testAgent()->notifyUpdateRoster("me@example.org", {gone});
  NotificationController* notes = NotificationController::instance();
  const struct {
    const char* from;
    bool counted;
  } cases[] = {
      {"stranger@elsewhere", false},
      {"Stranger@Elsewhere/desk", false},
      {"visitor@elsewhere", false},
      {"visitor@elsewhere/phone", false},
      {"former@x", false},
      {"anna@x", true},
      {"anna@x/desk", true},
  };
  int counted = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    emit testAgent()->notifyMessage(c.from, message(c.from, "buy now"));
    counted += c.counted;
    // Holds for anna@x/desk only because the anna@x notice was withdrawn at the end of the round
    // before.
    EXPECT_EQ(notes->getJidCount(c.from), c.counted ? 1 : 0);
    EXPECT_EQ(notes->rosterCount(), counted);
    const QString want = counted ? QString::number(counted) : QString();
    EXPECT_TRUE(spin(2000, [&] { return badge() == want; })) << badge().toStdString();
    notes->stopNotificateAboutMsg(c.from);
    // Read back rather than assumed to be 0, so a notice that outlives the stop is carried into
    // the next round's expected total.
    counted = notes->rosterCount();
  }
}

}  // namespace
