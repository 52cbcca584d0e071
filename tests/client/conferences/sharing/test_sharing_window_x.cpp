// The shared-screen window on a real X server: the sharing widget is a
// native child window of the view, its id goes third to the agent, and the
// X window lies exactly over the scene's rectangle, after a resize too, and
// over the whole view in full screen.

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>
#include <functional>

#include "client/app/shell/scene/base_declarative_view.h"
#include "client/communication/windows/communication_window.h"
#include "client/conferences/sharing/sharing_window.h"
#include "tests/client/conferences/sharing/sharing_test_support.h"
#include "tests/client/support/qt_test_support.h"
#include "tests/client/support/x_display.h"

namespace {

// Xvfb and a window manager before the application (this file is linked
// first, so its registration comes before the fixture's Qt one).
const bool g_display = XDisplay::Register(true);

QString text(const QRect& r) {
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}  // namespace

class SharingWindowOnX : public SharingTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_display);
    ASSERT_TRUE(XDisplay::started_) << XDisplay::x_.why();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    SharingTest::SetUp();
  }
  // Waits until the sharing widget's X window is viewable at wanted().
  ::testing::AssertionResult xAt(const std::function<QRect()>& wanted) {
    QWindow* w = sharing()->sharingWidget();
    if (!w) return ::testing::AssertionFailure() << "no sharing widget";
    XWindowInfo info;
    QRect rect;
    const bool ok = spin(5000, [&] {
      info = xwininfo(w->winId());
      rect = wanted();
      return info.viewable && info.relative == rect;
    });
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "X window " << (info.viewable ? "viewable" : "not viewable") << " at "
                                         << text(info.relative).toStdString() << ", wanted "
                                         << text(rect).toStdString();
  }
  QRect overRect() {
    QQuickItem* rect = find(sharing()->view(), "sharingVideoRect");
    if (!rect) return QRect();
    const QPointF p = rect->mapToScene(QPointF(0, 0));
    return QRect(qRound(p.x()), qRound(p.y()), int(rect->width()), int(rect->height()));
  }
};

TEST_F(SharingWindowOnX, TheSharingWidgetIsANativeChildKeptOverTheRectangle) {
  talkWithAnna();
  spin(50);
  SharingWindow* s = sharing();
  ASSERT_NE(s, nullptr);
  ASSERT_FALSE(runningAgent()->videoWindows.isEmpty());
  const WId id = runningAgent()->videoWindows.last().value(2);
  EXPECT_NE(id, WId(0));
  EXPECT_EQ(id, s->sharingWidget()->winId()) << "the sharing widget goes third";

  emit runningAgent()->notifySharingStatus("anna@x", gui::SharingStarted);
  ASSERT_TRUE(spin(5000, [&] { return s->view()->isExposed(); }));
  EXPECT_TRUE(xAt([this] { return overRect(); }));
  EXPECT_GT(overRect().width(), 600);
  EXPECT_EQ(xwininfo(id).absolute.topLeft() - xwininfo(s->view()->winId()).absolute.topLeft(), overRect().topLeft())
      << "a child of the view";

  s->view()->resize(900, 720);
  ASSERT_TRUE(spin(5000, [&] { return overRect().width() == 900 - 24 - 40; }));
  EXPECT_TRUE(xAt([this] { return overRect(); }));

  s->setFullScreen();
  ASSERT_TRUE(s->getFullScreen());
  EXPECT_TRUE(xAt([s] { return QRect(0, 0, s->view()->width(), s->view()->height()); }));
  QKeyEvent escape(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(s->sharingWidget(), &escape);
  EXPECT_FALSE(s->getFullScreen()) << "Escape on the sharing widget itself";
  EXPECT_TRUE(xAt([this] { return overRect(); }));
}

// What the window manager and a task bar show as the shared-screen window's
// title, read back from the X server.
TEST_F(SharingWindowOnX, TheViewerWindowCarriesItsTitleOnX) {
  talkWithAnna();
  spin(50);
  SharingWindow* s = sharing();
  ASSERT_NE(s, nullptr);
  emit runningAgent()->notifySharingStatus("anna@x", gui::SharingStarted);
  ASSERT_TRUE(spin(5000, [&] { return s->view()->isExposed(); }));
  std::string title;
  EXPECT_TRUE(spin(5000, [&] {
    title = XDisplay::x_.Run("xprop -id " + std::to_string(s->view()->winId()) + " _NET_WM_NAME WM_NAME");
    return title.find("\"Shared doc - Parlavo Desk\"") != std::string::npos;
  })) << title;
}
