/*
 * Checks the registry that makes application windows by number through registered factories.
 * buildWindows() makes the start-up set, getWindow() makes a window on first request and then
 * returns the same one, and window() only looks it up. deleteWindows() ends this for good: after
 * it, requests give null.
 */
#include "client/app/shell/windows/windows_controller.h"

#include <QWindow>

#include "tests/client/app/shell/shell_test_support.h"

namespace {

class WindowsControllerTest : public ShellTest {
 protected:
  // Every number from 1 to 19 is offered a factory, and each factory notes its number when it
  // runs, so made shows the order of creation. Numbers 6 and 7 are refused by setFactory().
  void SetUp() override {
    ShellTest::SetUp();
    for (int type = 1; type <= 19; ++type)
      WindowsController::setFactory(type, [this, type] {
        made << type;
        return new FakeWindow;
      });
  }
  QList<int> made;
};

TEST_F(WindowsControllerTest, BuildsStartUpTypesInOrderAndTheRestOnFirstUse) {
  WindowsController* registry = WindowsController::instance();
  registry->buildWindows();
  // The order is not numeric: 4 comes before 3.
  EXPECT_EQ(made, (QList<int>{1, 2, 4, 3, 5, 8, 9, 10, 12, 13, 15, 16, 17, 19}));

  // 11, 14 and 18 are made once, on first request.
  for (int type : {11, 14, 18}) {
    EXPECT_EQ(registry->window(type), nullptr);
    AgentWindow* first = registry->getWindow(WindowsController::Type(type));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(registry->getWindow(WindowsController::Type(type)), first);
  }
  EXPECT_EQ(made.count(11), 1);
  EXPECT_NE(registry->getWindow(WindowsController::WhiteBoard),
            registry->getWindow(WindowsController::WhiteBoardSecond));
}

TEST_F(WindowsControllerTest, NumbersWithoutWindowGiveNull) {
  WindowsController* registry = WindowsController::instance();
  registry->buildWindows();
  // 0, 20 and -1 lie outside the range, while 6 and 7 lie inside it but have no window.
  for (int type : {0, 6, 7, 20, -1})
    EXPECT_EQ(registry->getWindow(WindowsController::Type(type)), nullptr) << type;
  EXPECT_FALSE(WindowsController::setFactory(6, [] { return new FakeWindow; }));
  EXPECT_FALSE(made.contains(6));
}

TEST_F(WindowsControllerTest, HideWindowsHidesOnlyCreatedViews) {
  WindowsController* registry = WindowsController::instance();
  // The casts hold because SetUp registered factories that make nothing but FakeWindow. The view
  // itself comes into being with the first getWidget().
  auto* shown = static_cast<FakeWindow*>(registry->getWindow(WindowsController::About));
  auto* never = static_cast<FakeWindow*>(registry->getWindow(WindowsController::Login));
  shown->getWidget()->show();
  registry->hideWindows();
  EXPECT_FALSE(shown->getWidget()->isVisible());
  EXPECT_FALSE(never->isWidgetCreated());  // hide() did not make a view
}

// At the quit every window goes, newest first, and none is made after:
// a window whose destructor asks for another gets nothing.
TEST_F(WindowsControllerTest, DeleteWindowsDeletesNewestFirstAndMakesNoMore) {
  WindowsController* registry = WindowsController::instance();
  QList<int> gone;
  for (WindowsController::Type type : {WindowsController::About, WindowsController::Login, WindowsController::Roster}) {
    AgentWindow* w = registry->getWindow(type);
    // The signal destroyed comes from within the destructor, so the request for History below is
    // made in the middle of deleteWindows().
    QObject::connect(w, &QObject::destroyed, [&gone, type, registry] {
      gone << int(type);
      EXPECT_EQ(registry->getWindow(WindowsController::History), nullptr);
    });
  }
  registry->deleteWindows();
  EXPECT_EQ(gone, (QList<int>{WindowsController::Roster, WindowsController::Login, WindowsController::About}));
  EXPECT_EQ(registry->getWindow(WindowsController::About), nullptr);
  EXPECT_FALSE(made.contains(WindowsController::History));
}

TEST_F(WindowsControllerTest, TypeWithoutRegisteredClassMakesNothing) {
  // A null factory takes the place of the one from SetUp.
  WindowsController::setFactory(WindowsController::History, nullptr);
  EXPECT_EQ(WindowsController::instance()->getWindow(WindowsController::History), nullptr);
}

}  // namespace
