// The communication window's video windows on a real X server: the agent
// gets the real ids of the window's own video windows, and they lie over the
// placeholders of the call page and the conference page, follow a resize,
// go with a chat page and cover the view in full screen.

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <functional>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTest>

#include "client/app/shell/scene/base_declarative_view.h"
#include "client/communication/video/video_windows.h"
#include "client/communication/windows/communication_window.h"
#include "client/communication/windows/communications_list_model.h"
#include "client/conferences/list/conference_list_model.h"
#include "tests/client/communication/windows/running_conference_test_support.h"
#include "tests/client/support/contact_fixture.h"
#include "tests/client/support/qt_test_support.h"
#include "tests/client/support/x_display.h"

namespace {

// Xvfb and a window manager before the application (this file is linked
// first, so its registration comes before the fixture's Qt one).
const bool g_display = XDisplay::Register(true);

QString text(const QRect& r) {
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QList<WId> xchildren(WId window) {
  const QString out = QString::fromStdString(XDisplay::x_.Run("xwininfo -children -id " + std::to_string(window)));
  QList<WId> ids;
  const auto lines = QRegularExpression(R"(^\s+(0x[0-9a-f]+) )", QRegularExpression::MultilineOption).globalMatch(out);
  for (auto it = lines; it.hasNext();) ids << WId(it.next().captured(1).toULongLong(nullptr, 16));
  return ids;
}

}  // namespace

class VideoPagesOnX : public RunningConferenceTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(XDisplay::started_) << XDisplay::x_.why();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    RunningConferenceTest::SetUp();
  }

  VideoWindows* video() { return window()->videoWindows(); }
  QQuickItem* item(const char* name) { return find(window()->view(), name); }
  // Waits until the X window is viewable at the placeholder's rectangle.
  ::testing::AssertionResult over(QWindow* w, const char* placeholder) {
    QQuickItem* place = item(placeholder);
    if (!place) return ::testing::AssertionFailure() << "no " << placeholder;
    return xAt(w, VideoWindows::placeRect(place));
  }
  ::testing::AssertionResult xAt(QWindow* w, const QRect& rect, bool viewable = true) {
    return xAt(w, [rect] { return rect; }, viewable);
  }
  // The rectangle read anew while waiting (the view's size may still change).
  ::testing::AssertionResult xAt(QWindow* w, const std::function<QRect()>& wanted, bool viewable = true) {
    if (!w) return ::testing::AssertionFailure() << "no window";
    XWindowInfo info;
    QRect rect;
    const bool ok = spin(5000, [&] {
      info = xwininfo(w->winId());
      rect = wanted();
      return viewable ? info.viewable && info.relative == rect : !info.viewable;
    });
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "X window " << (info.viewable ? "viewable" : "not viewable") << " at "
                                         << text(info.relative).toStdString() << ", wanted "
                                         << (viewable ? "viewable at " + text(rect).toStdString() : "hidden");
  }
  ::testing::AssertionResult hidden(QWindow* w) { return xAt(w, QRect(), false); }
  QRect viewRect() { return QRect(0, 0, window()->view()->width(), window()->view()->height()); }
  void pressKey(QWindow* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
  }
};

TEST_F(VideoPagesOnX, ACallPageHandsTheAgentItsWindowsAndTheyLieOverItsPlaceholders) {
  signIn();
  CommunicationWindow* w = window();
  // Made with the window, before any call: [local, remote, no shared screen].
  ASSERT_EQ(runningAgent()->videoWindows.size(), 1);
  const QList<WId> ids = runningAgent()->videoWindows.first();
  ASSERT_EQ(ids.size(), 3);
  ASSERT_NE(video()->localWindow(), nullptr);
  EXPECT_EQ(ids[0], video()->localWindow()->winId());
  EXPECT_EQ(ids[1], video()->remoteWindow()->winId());
  EXPECT_EQ(ids[2], WId(0));
  const QList<WId> children = xchildren(w->view()->winId());
  EXPECT_TRUE(children.contains(ids[0]) && children.contains(ids[1])) << "X children of the view";
  EXPECT_EQ(xwininfo(ids[0]).name, "Local video - Parlavo Desk");
  EXPECT_EQ(xwininfo(ids[1]).name, "Remote video - Parlavo Desk");

  talkWithAnna();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w->view()));
  EXPECT_TRUE(over(video()->remoteWindow(), "remoteP2PVideoRect"));
  EXPECT_TRUE(over(video()->localWindow(), "localP2PVideoRect"));
  const QRect before = VideoWindows::placeRect(item("remoteP2PVideoRect"));
  EXPECT_GT(before.width(), VideoWindows::kMinWidth) << "the page's own rectangle, not the smallest";

  // A resized view takes the windows with their placeholders.
  w->view()->resize(w->view()->width() + 120, w->view()->height() + 60);
  ASSERT_TRUE(spin(5000, [&] { return VideoWindows::placeRect(item("remoteP2PVideoRect")) != before; }));
  EXPECT_TRUE(over(video()->remoteWindow(), "remoteP2PVideoRect"));
  EXPECT_TRUE(over(video()->localWindow(), "localP2PVideoRect"));

  // F11 on the view: the remote window covers it and the local one goes;
  // Escape on the video window itself puts both back.
  pressKey(w->view(), Qt::Key_F11);
  EXPECT_TRUE(w->isFullScreen());
  EXPECT_TRUE(xAt(video()->remoteWindow(), [this] { return viewRect(); }));
  EXPECT_TRUE(hidden(video()->localWindow()));
  pressKey(video()->remoteWindow(), Qt::Key_Escape);
  EXPECT_FALSE(w->isFullScreen());
  EXPECT_TRUE(over(video()->remoteWindow(), "remoteP2PVideoRect"));
  EXPECT_TRUE(over(video()->localWindow(), "localP2PVideoRect"));

  // A chat page takes both away; the call's page brings them back.
  w->openChat("ben@x");
  EXPECT_TRUE(hidden(video()->remoteWindow()));
  EXPECT_TRUE(hidden(video()->localWindow()));
  w->showPage(w->communications()->index(w->communications()->getCallCommunication()));
  EXPECT_TRUE(over(video()->remoteWindow(), "remoteP2PVideoRect"));
  EXPECT_TRUE(over(video()->localWindow(), "localP2PVideoRect"));
  EXPECT_EQ(runningAgent()->videoWindows.size(), 1) << "the ids are handed over once";
}

TEST_F(VideoPagesOnX, TheConferencePageCarriesTheWindowsOverItsPlaceholders) {
  signIn();
  CommunicationWindow* w = window();
  listConference(QDateTime(QDate(2026, 5, 4), QTime(11, 0)), QDateTime(QDate(2026, 5, 4), QTime(12, 0)));
  enterConference();
  ASSERT_TRUE(w->isConferenceRunning());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w->view()));
  EXPECT_TRUE(over(video()->remoteWindow(), "remoteConfVideoRect"));
  EXPECT_TRUE(over(video()->localWindow(), "localConfVideoRect"));
  // The end of the conference leaves no window over a page.
  emit runningAgent()->notifyCallClosed(kJid, gui::CallClosedByPeer);
  EXPECT_FALSE(w->isConferenceRunning());
  EXPECT_TRUE(spin(5000, [&] { return !w->view()->isVisible(); }));
  EXPECT_TRUE(hidden(video()->remoteWindow()));
}
