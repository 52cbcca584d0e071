// The video windows on a real X server: the agent gets the windows' real ids
// in order, each window lies over its placeholder (rounded corner,
// truncated size, the scale of the page, the smallest size), follows the
// page's visibility, the camera and compact mode, full screen covers the
// view, and clicks reach the agent counted from the window's bottom.

#include <gtest/gtest.h>

#include <algorithm>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include "client/app/helpers.h"
#include "client/app/shell/devices/media_device_state.h"
#include "client/app/shell/devices/repeating_timer.h"
#include "client/app/shell/windows/shell_windows.h"
#include "client/communication/video/rectangle_widget.h"
#include "client/communication/video/video_windows.h"
#include "tests/client/support/qt_test_support.h"
#include "tests/client/support/x_display.h"

namespace {

// Xvfb and a window manager before the application.
const bool g_display = XDisplay::Register(true);
const bool g_environment = addQtTestEnvironment([] {
  QtTestSetup setup;
  setup.programName = "video_windows_tests";
  setup.privateHome = true;
  return setup;
}());

// The X children of a window, in no particular order.
QList<WId> xchildren(WId window) {
  const QString out = QString::fromStdString(XDisplay::x_.Run("xwininfo -children -id " + std::to_string(window)));
  QList<WId> ids;
  const auto lines = QRegularExpression(R"(^\s+(0x[0-9a-f]+) )", QRegularExpression::MultilineOption).globalMatch(out);
  for (auto it = lines; it.hasNext();) ids << WId(it.next().captured(1).toULongLong(nullptr, 16));
  return ids;
}

QString text(const QRect& r) {
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Records the video calls with their arguments.
class VideoAgent : public FakeAgentApi {
 public:
  QList<QList<WId>> windowLists;
  void setVideoWindows(const QList<WId>& windows) override {
    windowLists << windows;
    calls << "setVideoWindows";
  }
  void clickRemoteVideo(int x, int y) override { calls << QStringLiteral("clickRemoteVideo:%1,%2").arg(x).arg(y); }
  void setRemoteVideoVisible(bool visible) override {
    calls << QStringLiteral("setRemoteVideoVisible:%1").arg(visible);
  }
  void setLocalVideoVisible(bool visible) override {
    calls << QStringLiteral("setLocalVideoVisible:%1").arg(visible);
  }
  QStringList videoCalls(const QString& prefix) const { return calls.filter(QRegularExpression("^" + prefix)); }
};

class VideoWindowsOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(XDisplay::started_) << XDisplay::x_.why();
    testApp();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    setAgentApi(&agent_);
    initShellResources();
    registerRectangleWidget();
    devices_ = std::make_unique<MediaDeviceState>(&agent_, new FakeRepeatingTimer);
    view_ = std::make_unique<QQuickView>();
    view_->setResizeMode(QQuickView::SizeRootObjectToView);
    view_->resize(850, 700);
    video_ = std::make_unique<VideoWindows>(view_.get(), &agent_, devices_.get());
    VideoWindows::Hooks hooks;
    hooks.activeTab = [this] { return tab_; };
    hooks.hasCallTab = [this] { return tab_ == VideoWindows::CallTab || tab_ == VideoWindows::ConferenceTab; };
    hooks.closeAll = [this] {
      ++closeAsked_;
      return false;
    };
    hooks.keyPress = [this](QKeyEvent* key) {
      keys_ << key->key();
      return key->key() == Qt::Key_F11;
    };
    hooks.sharedScreenWindow = [this] { return sharedScreen_; };
    video_->setHooks(hooks);
    QQmlContext* c = view_->rootContext();
    c->setContextProperty("communicationWindow", video_.get());
    c->setContextProperty("mediaDeviceState", devices_.get());
    view_->setSource(QUrl(getResourceUrl("/communication/VideoTestScene.qml")));
    ASSERT_NE(view_->rootObject(), nullptr) << view_->errors().value(0).toString().toStdString();
    // The view's native window first: the video windows are its children.
    view_->create();
    video_->createWidgets();
    // The owner's part: a resized view places the windows again.
    QObject::connect(view_.get(), &QWindow::widthChanged, video_.get(), &VideoWindows::resizeVideo);
    QObject::connect(view_.get(), &QWindow::heightChanged, video_.get(), &VideoWindows::resizeVideo);
    view_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    showPage(VideoWindows::CallTab);
    // The page places its windows on the next turn.
    spin(50);
    ASSERT_TRUE(xAt(video_->localWindow(), VideoWindows::placeRect(item("localP2PVideoRect"))));
    ASSERT_TRUE(xAt(video_->remoteWindow(), VideoWindows::placeRect(item("remoteP2PVideoRect"))));
  }
  void TearDown() override {
    expectNoQmlWarnings();
    view_.reset();
    video_.reset();
    devices_.reset();
    dropClientState();
  }

  // Switches the scene's page as the communication window does.
  void showPage(int tab) {
    tab_ = tab;
    view_->rootObject()->setProperty("communicationType", tab);
    video_->pageShown(tab);
  }
  QQuickItem* item(const char* name) { return find(view_.get(), name); }

  // Waits until the X window is viewable at `rect` in the view (or, with
  // viewable false, until it is not viewable).
  ::testing::AssertionResult xAt(QWindow* window, const QRect& rect, bool viewable = true) {
    XWindowInfo w;
    const bool ok = spin(5000, [&] {
      w = xwininfo(window->winId());
      return viewable ? w.viewable && w.relative == rect : !w.viewable;
    });
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "X window " << (w.viewable ? "viewable" : "not viewable") << " at "
                                         << text(w.relative).toStdString() << ", wanted "
                                         << (viewable ? "viewable at " + text(rect).toStdString() : "hidden");
  }
  ::testing::AssertionResult xHidden(QWindow* window) { return xAt(window, QRect(), false); }
  QRect viewRect() const { return QRect(0, 0, view_->width(), view_->height()); }

  VideoAgent agent_;
  std::unique_ptr<MediaDeviceState> devices_;
  std::unique_ptr<QQuickView> view_;
  std::unique_ptr<VideoWindows> video_;
  int tab_ = VideoWindows::NoTab;
  int closeAsked_ = 0;
  QList<int> keys_;
  WId sharedScreen_ = 0;
};

TEST_F(VideoWindowsOnX, TheAgentGetsTheRealWindowIdsLocalRemoteSharedOnce) {
  ASSERT_EQ(agent_.windowLists.size(), 1);
  const QList<WId> ids = agent_.windowLists.first();
  ASSERT_EQ(ids.size(), 3);
  EXPECT_EQ(ids[0], video_->localWindow()->winId());
  EXPECT_EQ(ids[1], video_->remoteWindow()->winId());
  EXPECT_EQ(ids[2], WId(0));
  // The ids are X windows of their own, children of the view, named for their side.
  EXPECT_NE(ids[0], ids[1]);
  const QList<WId> children = xchildren(view_->winId());
  EXPECT_TRUE(children.contains(ids[0]) && children.contains(ids[1]));
  EXPECT_EQ(xwininfo(ids[0]).name, "Local video - Parlavo Desk");
  EXPECT_EQ(xwininfo(ids[1]).name, "Remote video - Parlavo Desk");

  // Made once: asking again sends nothing; a new send carries the shared screen.
  video_->createWidgets();
  EXPECT_EQ(agent_.windowLists.size(), 1);
  PatternWindow shared;
  ASSERT_TRUE(shared.Open(XDisplay::x_.name(), "shared", "test", 0, 0, 64, 64));
  sharedScreen_ = shared.id();
  video_->sendRenders();
  ASSERT_EQ(agent_.windowLists.size(), 2);
  EXPECT_EQ(agent_.windowLists.last(), (QList<WId>{ids[0], ids[1], WId(shared.id())}));
}

// Nothing renders into the windows here: where a window of another program
// lay over them, each shows black afterwards, not that window's pixels.
TEST_F(VideoWindowsOnX, AWindowNothingRendersIntoShowsBlackNotWhatLayOverIt) {
  // The screen's pixels inside the window's rectangle that are not black.
  const auto nonBlack = [](WId window, size_t* count) {
    const QRect at = xwininfo(window).absolute;
    const std::string rgb = XDisplay::x_.Run(QStringLiteral("import -window root -crop %1x%2+%3+%4 +repage -depth 8 rgb:-")
                                                 .arg(at.width()).arg(at.height()).arg(at.x()).arg(at.y())
                                                 .toStdString());
    if (at.isEmpty() || rgb.size() != size_t(at.width()) * size_t(at.height()) * 3) return false;
    *count = 0;
    for (size_t i = 0; i < rgb.size(); i += 3) *count += rgb[i] || rgb[i + 1] || rgb[i + 2];
    return true;
  };

  for (QWindow* window : {video_->remoteWindow(), video_->localWindow()}) {
    SCOPED_TRACE(xwininfo(window->winId()).name.toStdString());
    const QRect at = xwininfo(window->winId()).absolute;
    size_t count = 0;
    ASSERT_TRUE(nonBlack(window->winId(), &count));
    EXPECT_EQ(count, 0u) << "before anything lay over it";
    PatternWindow cover;
    ASSERT_TRUE(cover.Open(XDisplay::x_.name(), "cover", "test", at.x(), at.y(), uint16_t(at.width()),
                           uint16_t(at.height())));
    ASSERT_TRUE(XDisplay::x_.WaitViewable(cover.id()));
    // The cover's stripes are where the window is (the test's own check).
    ASSERT_TRUE(spin(5000, [&] { return nonBlack(window->winId(), &count) && count > 1000; })) << count;
    cover.Close();
    ASSERT_TRUE(spin(5000, [&] { return nonBlack(window->winId(), &count) && count == 0; }))
        << count << " pixels of the closed window are left";
  }
}

// Placeholder rectangles on the call page (itself at (10, 10) in the
// scene) and the page's scale, against the X window's rectangle.
TEST_F(VideoWindowsOnX, EachWindowLiesOverItsPlaceholderRoundedTruncatedAndAtLeast160By90) {
  struct Case {
    const char* what;
    const char* placeholder;
    qreal scale;
    QRectF rect;    // in the page
    QRect window;   // in the view
  };
  const Case cases[] = {
      {"corner rounded, size raised to the smallest", "remoteP2PVideoRect", 1, {0.4, 10.6, 100, 50}, {10, 21, 160, 90}},
      {"the same place in a page scaled 1.6", "remoteP2PVideoRect", 1.6, {0.25, 6.625, 100, 50}, {10, 21, 160, 90}},
      {"a scaled page scales the window", "remoteP2PVideoRect", 1.6, {5, 5, 200, 100}, {18, 18, 320, 160}},
      {"halves round up, sizes truncate", "remoteP2PVideoRect", 1, {0.5, 1.49, 300.9, 200.99}, {11, 11, 300, 200}},
      {"just under the smallest", "remoteP2PVideoRect", 1, {20, 30, 159.9, 89.9}, {30, 40, 160, 90}},
      {"the smallest stays", "remoteP2PVideoRect", 1, {20, 30, 160, 90}, {30, 40, 160, 90}},
      {"half a pixel scaled", "remoteP2PVideoRect", 0.5, {1, 1, 500, 400}, {11, 11, 250, 200}},
      {"the local one too", "localP2PVideoRect", 1, {500.4, 10.5, 250.7, 150.2}, {510, 21, 250, 150}},
  };
  QQuickItem* page = item("p2pCallPage");
  ASSERT_NE(page, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QQuickItem* place = item(c.placeholder);
    ASSERT_NE(place, nullptr);
    page->setScale(c.scale);
    place->setX(c.rect.x());
    place->setY(c.rect.y());
    place->setWidth(c.rect.width());
    place->setHeight(c.rect.height());
    video_->resizeVideo();
    EXPECT_EQ(VideoWindows::placeRect(place), c.window);
    QWindow* window = place->objectName().startsWith("local") ? video_->localWindow() : video_->remoteWindow();
    EXPECT_TRUE(xAt(window, c.window));
  }
}

TEST_F(VideoWindowsOnX, WindowsFollowThePageTheCameraAndCompactMode) {
  QWindow* local = video_->localWindow();
  QWindow* remote = video_->remoteWindow();
  const QRect localPlace = VideoWindows::placeRect(item("localP2PVideoRect"));
  const QRect remotePlace = VideoWindows::placeRect(item("remoteP2PVideoRect"));
  ASSERT_TRUE(xAt(local, localPlace));
  ASSERT_TRUE(xAt(remote, remotePlace));

  // A chat page hides both; the call page brings them back over their places.
  agent_.calls.clear();
  showPage(VideoWindows::ChatTab);
  EXPECT_TRUE(xHidden(local));
  EXPECT_TRUE(xHidden(remote));
  EXPECT_EQ(agent_.videoCalls("set(Local|Remote)VideoVisible"), QStringList{"setLocalVideoVisible:0"});
  showPage(VideoWindows::CallTab);
  EXPECT_TRUE(xAt(local, localPlace));
  EXPECT_TRUE(xAt(remote, remotePlace));
  EXPECT_EQ(agent_.videoCalls("set(Local|Remote)VideoVisible"),
            (QStringList{"setLocalVideoVisible:0", "setLocalVideoVisible:1", "setRemoteVideoVisible:1"}));

  // The local placeholder folded to nothing hides the local video.
  item("localP2PVideoRect")->setHeight(0);
  EXPECT_TRUE(xHidden(local));
  item("localP2PVideoRect")->setHeight(200);
  EXPECT_TRUE(xAt(local, localPlace));

  // A busy camera hides it, even when asked to show; freed, it comes back.
  agent_.reportOption("cam.busy", true);
  EXPECT_TRUE(xHidden(local));
  video_->setVisibleLocalVideo(true);
  video_->resizeVideo();
  EXPECT_TRUE(xHidden(local));
  agent_.reportOption("cam.busy", false);
  EXPECT_TRUE(xAt(local, localPlace));

  // The conference page folded to compact mode keeps the local video hidden
  // whatever its placeholder does; the remote one takes the room.
  showPage(VideoWindows::ConferenceTab);
  EXPECT_TRUE(xAt(local, VideoWindows::placeRect(item("localConfVideoRect"))));
  click(view_.get(), item("panelToggle"));
  EXPECT_TRUE(video_->compactMode());
  EXPECT_TRUE(xHidden(local));
  EXPECT_TRUE(xAt(remote, VideoWindows::placeRect(item("remoteConfVideoRect"))));
  EXPECT_EQ(VideoWindows::placeRect(item("remoteConfVideoRect")).width(), view_->width() - 40);
  item("localConfVideoRect")->setHeight(200);
  video_->setVisibleLocalVideo(true);
  video_->resizeVideo();
  agent_.reportOption("cam.busy", true);
  agent_.reportOption("cam.busy", false);
  EXPECT_TRUE(xHidden(local));
  click(view_.get(), item("panelToggle"));
  EXPECT_FALSE(video_->compactMode());
  EXPECT_TRUE(xAt(local, VideoWindows::placeRect(item("localConfVideoRect"))));
}

TEST_F(VideoWindowsOnX, FullScreenCoversTheViewAndNormalPutsTheWindowsBack) {
  QWindow* local = video_->localWindow();
  QWindow* remote = video_->remoteWindow();
  const QRect localPlace = VideoWindows::placeRect(item("localP2PVideoRect"));
  const QRect remotePlace = VideoWindows::placeRect(item("remoteP2PVideoRect"));
  ASSERT_TRUE(xAt(remote, remotePlace));

  // On a hidden view full screen changes nothing.
  view_->hide();
  video_->setFullScreen();
  EXPECT_EQ(video_->screenMode(), VideoWindows::Normal);
  EXPECT_FALSE(video_->isFullScreen());
  view_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
  video_->viewShown();

  // The page's button: the view is maximised and the remote video fills it.
  click(view_.get(), item("callFullScreenButton"));
  EXPECT_EQ(video_->screenMode(), VideoWindows::FullScreen);
  EXPECT_TRUE(video_->isFullScreen());
  EXPECT_TRUE(spin(5000, [&] { return view_->width() > 850 && view_->height() > 700; }))
      << view_->width() << "x" << view_->height();
  EXPECT_TRUE(xAt(remote, viewRect()));
  EXPECT_TRUE(xHidden(local));
  // Under it the scene shows its plain cover.
  const QImage scene = view_->grabWindow();
  ASSERT_FALSE(scene.isNull());
  EXPECT_EQ(scene.pixelColor(scene.width() / 2, scene.height() / 2), QColor("#02426a"));

  // A page resize keeps it covering the view, the local video hidden.
  item("remoteP2PVideoRect")->setWidth(200);
  video_->resizeVideo();
  EXPECT_TRUE(xAt(remote, viewRect()));
  EXPECT_TRUE(xHidden(local));
  item("remoteP2PVideoRect")->setWidth(remotePlace.width() + 0);

  video_->setNormalScreen();
  EXPECT_FALSE(video_->isFullScreen());
  EXPECT_TRUE(spin(5000, [&] { return view_->width() == 850 && view_->height() == 700; }))
      << view_->width() << "x" << view_->height();
  EXPECT_TRUE(xAt(remote, VideoWindows::placeRect(item("remoteP2PVideoRect"))));
  EXPECT_TRUE(xAt(local, localPlace));
  EXPECT_EQ(VideoWindows::placeRect(item("remoteP2PVideoRect")), remotePlace);

  // A press on the local video fills the view with it; another one puts it back.
  const std::string localId = std::to_string(local->winId());
  XDisplay::x_.Run("xdotool mousemove --window " + localId + " 20 20 click 1");
  EXPECT_TRUE(spin(3000, [&] { return video_->screenMode() == VideoWindows::LocalFullScreen; }));
  EXPECT_TRUE(xHidden(remote));
  EXPECT_TRUE(spin(5000, [&] { return view_->width() > 850; }));
  EXPECT_TRUE(xAt(local, viewRect()));
  XDisplay::x_.Run("xdotool mousemove --window " + localId + " 20 20 click 1");
  EXPECT_TRUE(spin(3000, [&] { return video_->screenMode() == VideoWindows::Normal; }));
  EXPECT_TRUE(spin(5000, [&] { return view_->width() == 850; }));
  EXPECT_TRUE(xAt(local, localPlace));
  EXPECT_TRUE(xAt(remote, remotePlace));

  // A camera taken by another program ends local full screen.
  XDisplay::x_.Run("xdotool mousemove --window " + localId + " 20 20 click 1");
  EXPECT_TRUE(spin(3000, [&] { return video_->screenMode() == VideoWindows::LocalFullScreen; }));
  agent_.reportOption("cam.busy", true);
  EXPECT_EQ(video_->screenMode(), VideoWindows::Normal);
  EXPECT_TRUE(xHidden(local));
  EXPECT_TRUE(xAt(remote, remotePlace));
  agent_.reportOption("cam.busy", false);
  EXPECT_TRUE(xAt(local, localPlace));
}

// Real clicks (xdotool) at points of the remote window 400 pixels high.
TEST_F(VideoWindowsOnX, ClicksReachTheAgentCountedFromTheWindowsBottom) {
  QQuickItem* place = item("remoteP2PVideoRect");
  place->setHeight(400);
  place->setWidth(500);
  QWindow* remote = video_->remoteWindow();
  ASSERT_TRUE(xAt(remote, QRect(20, 20, 500, 400)));
  struct Case {
    int tab;
    QPoint at;
    QStringList calls;
  };
  const Case cases[] = {
      {VideoWindows::CallTab, {50, 30}, {"clickRemoteVideo:50,370"}},
      {VideoWindows::CallTab, {0, 0}, {"clickRemoteVideo:0,400"}},
      {VideoWindows::CallTab, {499, 399}, {"clickRemoteVideo:499,1"}},
      {VideoWindows::ConferenceTab, {250, 200}, {"clickRemoteVideo:250,200"}},
      {VideoWindows::ChatTab, {50, 30}, {}},
  };
  const std::string id = std::to_string(remote->winId());
  for (const Case& c : cases) {
    tab_ = c.tab;
    agent_.calls.clear();
    XDisplay::x_.Run("xdotool mousemove --window " + id + " " + std::to_string(c.at.x()) + " " +
                     std::to_string(c.at.y()) + " click 1");
    // A click that reaches the agent does within a moment; a refused one is
    // given a while.
    spin(c.calls.isEmpty() ? 300 : 3000, [&] { return !agent_.videoCalls("clickRemoteVideo").isEmpty(); });
    spin(50);
    EXPECT_EQ(agent_.videoCalls("clickRemoteVideo"), c.calls) << c.at.x() << "," << c.at.y();
  }
  // A press on the local window is no click on the remote video.
  tab_ = VideoWindows::ChatTab;
  agent_.calls.clear();
  XDisplay::x_.Run("xdotool mousemove --window " + std::to_string(video_->localWindow()->winId()) +
                   " 20 20 click 1");
  spin(300);
  EXPECT_TRUE(agent_.videoCalls("clickRemoteVideo").isEmpty());
}

TEST_F(VideoWindowsOnX, CloseAndKeysOfTheVideoWindowsGoToTheOwner) {
  QWindow* remote = video_->remoteWindow();
  QWindow* local = video_->localWindow();
  // Child windows get no close from a window manager; Qt sends it itself
  // once the view is gone and they stand alone.
  for (QWindow* window : {remote, local}) {
    QCloseEvent close;
    QCoreApplication::sendEvent(window, &close);
  }
  EXPECT_EQ(closeAsked_, 2);
  ASSERT_EQ(video_->remoteWindow(), remote);
  EXPECT_TRUE(xAt(remote, VideoWindows::placeRect(item("remoteP2PVideoRect"))));
  EXPECT_TRUE(xAt(local, VideoWindows::placeRect(item("localP2PVideoRect"))));

  QKeyEvent f11(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
  QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
  QCoreApplication::sendEvent(remote, &f11);
  QCoreApplication::sendEvent(local, &a);
  EXPECT_EQ(keys_, (QList<int>{Qt::Key_F11, Qt::Key_A}));
}

}  // namespace
