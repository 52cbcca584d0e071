// Views whose scene draws its own title bar on a real X server with a window
// manager (openbox): the manager draws no frame around them, whatever flags
// their window class set, and the scene's title bar still drags and closes
// the window. A scene without a title bar keeps the manager's frame.

#include <QQuickItem>
#include <QTest>

#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/windows/login_window.h"
#include "client/app/shell/windows/windows_controller.h"
#include "tests/client/app/shell/shell_test_support.h"
#include "tests/client/support/x_display.h"

namespace {

const bool g_display = XDisplay::Register(true);

const char kFramed[] = R"(
import QtQuick 2.15
import "qrc:/qml/elements"
Item {
    width: 360; height: 240
    Window { anchors.fill: parent; title: "Own title"
        ToolBarButtons { objectName: "bar"; anchors.right: parent.right; anchors.top: parent.top
            anchors.margins: 8 } }
}
)";

const char kPlain[] =
    "data:,import QtQuick 2.15; Rectangle { width: 200; height: 120; color: 'white' }";

// The window manager's frame widths (left, right, top, bottom) as it
// announces them on the window; empty until it has.
QList<int> frameExtents(QWindow* w) {
  const std::string out =
      XDisplay::x_.Run("xprop -id " + std::to_string(w->winId()) + " _NET_FRAME_EXTENTS");
  const auto m =
      QRegularExpression(R"(= (\d+), (\d+), (\d+), (\d+))").match(QString::fromStdString(out));
  if (!m.hasMatch()) return {};
  return {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
          m.captured(4).toInt()};
}

// Waits until the window manager has managed the shown window.
QList<int> managedFrame(QWindow* w) {
  QList<int> extents;
  XSession::WaitFor(
      [&] {
        QCoreApplication::processEvents();
        extents = frameExtents(w);
        return !extents.isEmpty();
      },
      10000);
  return extents;
}

QPoint screenPoint(QQuickItem* item, QPointF at) {
  const QPointF scene = item->mapToScene(at);
  return item->window()->mapToGlobal(scene.toPoint());
}

void xdotool(const QString& args) { XDisplay::x_.Run("xdotool " + args.toStdString()); }

class SceneFrameOnX : public ShellTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(XDisplay::started_) << XDisplay::x_.why();
    ShellTest::SetUp();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  }
};

TEST_F(SceneFrameOnX, OwnTitleBarScenesGetNoManagerFrameAndPlainOnesKeepIt) {
  // The login window sets its own flags, with a title, before its scene.
  auto* roster = new FakeRoster;
  WindowsController::setFactory(WindowsController::Roster, [roster] { return roster; });
  LoginWindow login;
  BaseDeclarativeView framed, plain;
  framed.setSource(QUrl("data:," + QUrl::toPercentEncoding(kFramed)));
  plain.setSource(QUrl(kPlain));
  const struct {
    const char* name;
    BaseDeclarativeView* view;
    bool ownTitle;
  } rows[] = {{"shared window frame", &framed, true},
              {"login window", login.view(), true},
              {"plain scene", &plain, false}};
  for (const auto& row : rows) {
    EXPECT_EQ(row.view->hasSceneTitleBar(), row.ownTitle) << row.name;
    row.view->show();
    const QList<int> extents = managedFrame(row.view);
    ASSERT_EQ(extents.size(), 4) << row.name << ": never managed";
    if (row.ownTitle) {
      EXPECT_EQ(extents, QList<int>({0, 0, 0, 0}))
          << row.name << " has a frame of the window manager";
      EXPECT_TRUE(row.view->flags() & Qt::FramelessWindowHint) << row.name;
    } else {
      EXPECT_GT(extents[2], 0) << row.name << ": the manager's title bar is missing";
    }
    row.view->hide();
  }
}

TEST_F(SceneFrameOnX, TheScenesTitleBarDragsAndClosesTheWindow) {
  BaseDeclarativeView view;
  view.setSource(QUrl("data:," + QUrl::toPercentEncoding(kFramed)));
  view.setPosition(200, 150);
  view.show();
  ASSERT_EQ(managedFrame(&view), QList<int>({0, 0, 0, 0}));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, 5000));
  QQuickItem* title = view.rootObject()->findChild<QQuickItem*>("windowTitleArea");
  ASSERT_NE(title, nullptr);
  const QPoint before = xwininfo(view.winId()).absolute.topLeft();

  const QPoint grip = screenPoint(title, QPointF(60, 20));
  xdotool(QString("mousemove %1 %2 mousedown 1").arg(grip.x()).arg(grip.y()));
  // The press is taken where the cursor is when the view handles it.
  QTest::qWait(100);
  for (int step = 1; step <= 5; ++step) {
    xdotool(QString("mousemove %1 %2").arg(grip.x() + 24 * step).arg(grip.y() + 12 * step));
    QTest::qWait(40);
  }
  xdotool("mouseup 1");
  QPoint after;
  EXPECT_TRUE(XSession::WaitFor(
      [&] {
        QCoreApplication::processEvents();
        after = xwininfo(view.winId()).absolute.topLeft();
        return after == before + QPoint(120, 60);
      },
      5000))
      << "moved from (" << before.x() << "," << before.y() << ") to (" << after.x() << ","
      << after.y() << ")";

  QQuickItem* close = view.rootObject()->findChild<QQuickItem*>("toolBarClose");
  ASSERT_NE(close, nullptr);
  const QPoint closePoint = screenPoint(close, QPointF(close->width() / 2, close->height() / 2));
  xdotool(QString("mousemove %1 %2 click 1").arg(closePoint.x()).arg(closePoint.y()));
  EXPECT_TRUE(XSession::WaitFor(
      [&] {
        QCoreApplication::processEvents();
        return !view.isVisible();
      },
      5000))
      << "the scene's close button left the window open";
}

// Without the manager's frame, the view's own border resizes a resizable
// view; a view whose owner turned resizing off keeps its size.
TEST_F(SceneFrameOnX, TheBorderResizesAResizableViewOnly) {
  auto* roster = new FakeRoster;
  WindowsController::setFactory(WindowsController::Roster, [roster] { return roster; });
  LoginWindow login;
  BaseDeclarativeView view;
  view.setResizeMode(QQuickView::SizeRootObjectToView);
  view.setSource(QUrl("data:," + QUrl::toPercentEncoding(kFramed)));
  view.setGeometry(200, 150, 360, 240);
  const struct {
    const char* name;
    BaseDeclarativeView* view;
    bool resizes;
  } rows[] = {{"resizable view", &view, true}, {"login window", login.view(), false}};
  for (const auto& row : rows) {
    row.view->show();
    ASSERT_EQ(managedFrame(row.view), QList<int>({0, 0, 0, 0})) << row.name;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(row.view, 5000)) << row.name;
    const QRect before = xwininfo(row.view->winId()).absolute;
    const QPoint corner = before.bottomRight() - QPoint(2, 2);
    xdotool(QString("mousemove %1 %2 mousedown 1").arg(corner.x()).arg(corner.y()));
    QTest::qWait(150);
    for (int step = 1; step <= 5; ++step) {
      xdotool(QString("mousemove %1 %2").arg(corner.x() + 16 * step).arg(corner.y() + 10 * step));
      QTest::qWait(40);
    }
    xdotool("mouseup 1");
    QRect after;
    const bool grew = XSession::WaitFor(
        [&] {
          QCoreApplication::processEvents();
          after = xwininfo(row.view->winId()).absolute;
          return after.width() >= before.width() + 60 && after.height() >= before.height() + 35;
        },
        row.resizes ? 5000 : 1000);
    EXPECT_EQ(grew, row.resizes) << row.name << ": " << before.width() << "x" << before.height()
                                 << " became " << after.width() << "x" << after.height();
    EXPECT_EQ(after.topLeft(), before.topLeft()) << row.name;
    row.view->hide();
  }
}

}  // namespace
