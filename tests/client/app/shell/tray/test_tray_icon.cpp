/*
 * Drives the tray control by calling its slots directly and reads back signals, timer, colour
 * level, menus and tooltip, so no real click on a tray is needed. The fixture installs the agent
 * through ShellTest before it fetches the shared control. Cases set the status they rely on first,
 * since icon and tooltip are built from it.
 */
#include "client/app/shell/tray/tray_icon.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTimer>

#include "client/app/agent_options.h"
#include "client/app/shell/tray/dock.h"
#include "tests/client/app/shell/shell_test_support.h"

namespace {

class TrayIconTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    tray = SystemTrayControl::instance();
  }
  SystemTrayControl* tray = nullptr;
};

// With the option off, a single click counts as both: Trigger emits double, then click, and the
// DoubleClick that may follow adds nothing. With it on, each reason emits just its own signal.
TEST_F(TrayIconTest, ClickSignalsFollowTheDoubleClickOption) {
  struct Case {
    bool useDoubleClick;
    QSystemTrayIcon::ActivationReason reason;
    QStringList expected;
  };
  const Case cases[] = {
      {false, QSystemTrayIcon::Trigger, {"double", "click"}},
      {false, QSystemTrayIcon::DoubleClick, {}},
      {true, QSystemTrayIcon::Trigger, {"click"}},
      {true, QSystemTrayIcon::DoubleClick, {"double"}},
  };
  for (const Case& c : cases) {
    AgentOptions::instance()->updateOption("options.ui.systemtray.use-double-click",
                                           c.useDoubleClick);
    QStringList seen;
    auto a = QObject::connect(tray, &SystemTrayControl::trayIconDoubleClicked, [&] { seen << "double"; });
    auto b = QObject::connect(tray, &SystemTrayControl::trayIconClicked, [&] { seen << "click"; });
    tray->trayActivated(c.reason);
    // The lambdas hold a reference to this pass's list, so they must be disconnected before it
    // goes out of scope.
    QObject::disconnect(a);
    QObject::disconnect(b);
    EXPECT_EQ(seen, c.expected) << c.useDoubleClick << " " << c.reason;
  }
}

TEST_F(TrayIconTest, NotificationStartsAnimationOnceAndClickStopsIt) {
  tray->setIconByStatus(gui::StatusOnline);
  // Compared with the system's answer, so the case also passes on a desktop without a tray.
  EXPECT_EQ(tray->trayIcon()->isVisible(), QSystemTrayIcon::isSystemTrayAvailable());
  EXPECT_EQ(tray->toolTipText(), "Parlavo (online)");
  tray->setIconByNotification(11);
  ASSERT_TRUE(tray->animationTimer()->isActive());
  // Stopped by hand so that a restart would show: had the repeated notification 11 started the
  // timer again, it would be active below.
  tray->animationTimer()->stop();
  tray->setIconByNotification(11);  // the same notification does not restart it
  EXPECT_FALSE(tray->animationTimer()->isActive());
  // Runs the animation again, so that the click has something to stop.
  tray->startAnimation();
  tray->trayActivated(QSystemTrayIcon::Trigger);
  EXPECT_FALSE(tray->animationTimer()->isActive());
}

TEST_F(TrayIconTest, SlowColourChangeRunsUpAndDown) {
  tray->setIconByStatus(gui::StatusOnline);
  tray->setIconByNotification(11);
  QList<int> levels;
  // Each call moves the level by 20: it reaches 100 on the fifth, is back at 0 on the tenth and
  // turns up again on the eleventh. The loop processes no events, so the timer adds no steps of
  // its own.
  for (int i = 0; i < 11; ++i) {
    tray->slowColorChange();
    levels << tray->colorLevel();
  }
  EXPECT_EQ(levels, (QList<int>{20, 40, 60, 80, 100, 80, 60, 40, 20, 0, 20}));
  EXPECT_FALSE(tray->trayIcon()->icon().isNull());
}

TEST_F(TrayIconTest, MenusAndDockBadge) {
  tray->showLoginMenu();
  QStringList texts;
  // The whole list is compared, so an added, missing or reordered entry fails the case.
  for (QAction* a : tray->contextMenu()->actions()) texts << a->text();
  EXPECT_EQ(texts, (QStringList{"Restore", "Exit"}));

  tray->showRosterMenu();
  texts.clear();
  for (QAction* a : tray->contextMenu()->actions()) texts << a->text();
  EXPECT_EQ(texts, (QStringList{"Set status", "Restore", "Sign Out", "Exit"}));
  texts.clear();
  for (QAction* a : tray->statusMenu()->actions()) texts << a->text();
  EXPECT_EQ(texts, (QStringList{"Online", "Away", "Not available", "Offline"}));

  tray->setIconByStatus(gui::StatusAway);
  // The badge text goes on a second line below the status, and clearing it must restore the plain
  // tooltip.
  MacDock::overlay("3");
  EXPECT_EQ(tray->trayIcon()->toolTip(), "Parlavo (away)\n3");
  MacDock::overlay("");
  EXPECT_EQ(tray->trayIcon()->toolTip(), "Parlavo (away)");
  MacDock::stopBounce();  // nothing pending: nothing happens
  MacDock::startBounce();
  EXPECT_TRUE(MacDock::isBouncing());
  MacDock::stopBounce();
  EXPECT_FALSE(MacDock::isBouncing());
}

}  // namespace
