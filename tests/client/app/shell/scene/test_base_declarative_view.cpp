/*
 * Checks the window behaviour of the two scene view bases: normal, maximised and full-screen
 * geometry, flags and their signals, dragging, and the key that opens the event log. Events are
 * sent straight to the view, so the results come from its own handlers and not from the window
 * system's input. The older base is checked only for dragging and the log key.
 */
#include "client/app/shell/scene/base_declarative_view.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlContext>
#include <QQuickItem>
#include <QScreen>
#include <QSignalSpy>

#include "client/app/shell/scene/old_base_declarative_view.h"
#include "client/app/shell/scene/scene_view_core.h"
#include "client/app/shell/windows/windows_controller.h"
#include "tests/client/app/shell/shell_test_support.h"

namespace {

using BaseViewTest = ShellTest;

TEST_F(BaseViewTest, MaximiseThenFullScreenReturnsToTheFirstNormalGeometry) {
  BaseDeclarativeView view;
  view.setGeometry(100, 120, 300, 200);
  view.show();
  // The scene binds "m" to the view's own property through the "widget" context object, so the
  // checks below also prove that the change is notified to the scene.
  view.setSource(QUrl("data:,import QtQuick 2.15; Item { property bool m: widget.maximized }"));
  // Read after show() and setSource(), so the comparison uses the geometry the view really has and
  // not the one asked for.
  const QRect before = view.geometry();
  view.showMaximized();
  EXPECT_TRUE(view.isMaximized());
  EXPECT_TRUE(view.rootObject()->property("m").toBool());
  EXPECT_EQ(view.geometry().size(), view.screen()->availableGeometry().size());
  // Entered straight from maximised. The maximised geometry must not replace the saved normal one,
  // or showNormal() would return to the wrong size.
  view.showFullScreen();
  EXPECT_TRUE(view.isFullScreen());
  EXPECT_FALSE(view.isMaximized());
  view.showNormal();
  EXPECT_FALSE(view.isFullScreen() || view.isMaximized());
  EXPECT_FALSE(view.rootObject()->property("m").toBool());
  EXPECT_EQ(view.normalGeometry(), before);
  EXPECT_EQ(view.geometry().size(), before.size());
}

TEST_F(BaseViewTest, FlagsAndTheirSignals) {
  BaseDeclarativeView view;
  QSignalSpy waiting(&view, &BaseDeclarativeView::waitingChanged);
  QSignalSpy resize(&view, &BaseDeclarativeView::resizeFlagChanged);
  view.setWaiting(true);
  // Repeating the same waiting value is not signalled, while the resize flag signals on each call:
  // one signal against two.
  view.setWaiting(true);
  view.setResizeFlag(true);
  view.setResizeFlag(true);
  EXPECT_EQ(waiting.count(), 1);
  EXPECT_EQ(resize.count(), 2);

  view.show();
  // Switching the flag on and off must leave the window shown and no trace of the flag.
  view.setAlwaysOnTop(true);
  view.setAlwaysOnTop(false);
  EXPECT_TRUE(view.isVisible());
  EXPECT_FALSE(view.flags() & Qt::WindowStaysOnTopHint);

  // Context properties every scene relies on.
  for (const char* name : {"skin", "agentOptions", "widget", "proxy", "metaInformation"})
    EXPECT_TRUE(view.rootContext()->contextProperty(name).isValid()) << name;
  EXPECT_EQ(view.rootContext()->contextProperty("widget").value<QObject*>(), &view);
}

TEST_F(BaseViewTest, MenuBesideRightEdgeShift) {
  // 200 gives 170 and 300 gives 270, both 30 less than the argument. 301 is past the limit and
  // gives 110, so 300 still belongs to the lower range.
  EXPECT_EQ(SceneViewCore::topRightShift(200), 170);
  EXPECT_EQ(SceneViewCore::topRightShift(301), 110);
  EXPECT_EQ(SceneViewCore::topRightShift(300), 270);
}

TEST_F(BaseViewTest, DragIsRefusedWhenMaximisedAndEndsOnDeactivation) {
  BaseDeclarativeView view;
  view.show();
  view.setMousePress(QPoint());
  EXPECT_EQ(view.dragMode(), SceneViewCore::kDragMoving);
  // No mouse release is sent, so the deactivation alone has to end the drag.
  QEvent deactivate(QEvent::WindowDeactivate);
  QCoreApplication::sendEvent(&view, &deactivate);
  EXPECT_EQ(view.dragMode(), SceneViewCore::kDragNone);
  view.showMaximized();
  // The mode was already none, so its staying none shows that the press was refused.
  view.setMousePress(QPoint());
  EXPECT_EQ(view.dragMode(), SceneViewCore::kDragNone);

  OldBaseDeclarativeView old;
  old.setMousePress(QPoint());
  EXPECT_EQ(old.dragMode(), SceneViewCore::kDragMoving);
  old.setMouseRelease(QPoint());
  EXPECT_EQ(old.dragMode(), SceneViewCore::kDragNone);
}

TEST_F(BaseViewTest, ControlOrCommandQOpensTheEventLog) {
  auto* log = new FakeWindow;
  WindowsController::setFactory(WindowsController::EventDispatcher, [log] { return log; });
  // Both modifiers are tried because Qt swaps Control and Meta on macOS.
  for (Qt::KeyboardModifier modifier : {Qt::ControlModifier, Qt::MetaModifier}) {
    BaseDeclarativeView view;
    QSignalSpy language(&view, &BaseDeclarativeView::languageChanged);
    // On the first pass the log has no widget yet. On the second it is hidden, so that being
    // visible proves this key opened it.
    if (log->isWidgetCreated()) log->getWidget()->hide();
    // The log opens on the key's release; no press is sent.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Q, modifier);
    QCoreApplication::sendEvent(&view, &release);
    EXPECT_TRUE(log->getWidget()->isVisible());
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&view, &change);
    EXPECT_EQ(language.count(), 1);
  }
  OldBaseDeclarativeView old;
  log->getWidget()->hide();
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Q, Qt::ControlModifier);
  QCoreApplication::sendEvent(&old, &release);
  EXPECT_TRUE(log->getWidget()->isVisible());
}

}  // namespace
