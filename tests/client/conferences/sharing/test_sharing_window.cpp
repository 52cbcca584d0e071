// The shared-screen window: the sharing widget kept over the scene's
// rectangle (rounding, hidden and missing items, full screen), the scale
// buttons and option, F11 and Escape, its pictures, and the communication
// window showing and hiding it with the sharing state.
#include <QKeyEvent>
#include <QSignalSpy>
#include <QQuickItem>

#include "client/app/shell/scene/base_declarative_view.h"
#include "client/communication/video/video_windows.h"
#include "client/communication/windows/communication_window.h"
#include "client/conferences/sharing/sharing_window.h"
#include "tests/client/conferences/sharing/sharing_test_support.h"
#include "tests/client/support/picture_checks.h"
#include "tests/client/support/qt_test_support.h"

namespace {

// A focused scene item that keeps the keys released on it.
class KeyProbe : public QQuickItem {
 public:
  // Key codes in the order of their release. A key the view uses itself never gets this far, so an
  // empty list means the scene saw none of the keys sent.
  QList<int> keys;

 protected:
  void keyReleaseEvent(QKeyEvent* event) override { keys << event->key(); }
};

// QRect counts both corner points as inside, so the width is right - left + 1: edges(21, 40, 320,
// 239) is 300 wide and 200 high.
QRect edges(int left, int top, int right, int bottom) { return QRect(QPoint(left, top), QPoint(right, bottom)); }

}  // namespace

// The tests work on the window that sharing() hands out, except the scale test, which makes a
// second one to watch its first request to the agent.
class SharingWindowTest : public SharingTest {
 protected:
  BaseDeclarativeView* view() { return sharing()->view(); }
  QQuickItem* root() { return view()->rootObject(); }
  // An item named name under parent at (x, y), w by h.
  QQuickItem* place(QQuickItem* parent, const char* name, qreal x, qreal y, qreal w, qreal h) {
    // The constructor argument becomes both the owner and the visual parent, so the scene destroys
    // the item and its coordinates count from that parent's corner.
    auto* item = new QQuickItem(parent);
    item->setObjectName(name);
    item->setX(x);
    item->setY(y);
    item->setWidth(w);
    item->setHeight(h);
    return item;
  }
  // Sends a release with no press before it, because the mode switches on the release. sendEvent
  // delivers at once, so the event can live on the stack; the short spin then runs whatever the
  // handler queued.
  void release(int key) {
    QKeyEvent event(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(view(), &event);
    spin(10);
  }
  // Full screen and pictures need an exposed view, hence the wait. A failed ASSERT leaves only
  // this helper: the calling test goes on with the failure recorded.
  void showView() {
    view()->show();
    ASSERT_TRUE(spin(2000, [this] { return view()->isExposed(); }));
  }
};

TEST_F(SharingWindowTest, TheWidgetTakesTheRoundedRectangleOfTheNamedItem) {
  SharingWindow* w = sharing();
  ASSERT_NE(w, nullptr);
  ASSERT_NE(root(), nullptr);
  EXPECT_EQ(view()->title(), "Shared doc - Parlavo Desk");
  EXPECT_EQ(view()->minimumSize(), QSize(720, 610));
  ASSERT_NE(w->sharingWidget(), nullptr) << "made with the window";
  EXPECT_EQ(w->sharingWidget()->parent(), view());
  // The scene placed it over its rectangle while it loaded.
  EXPECT_EQ(w->sharingWidget()->geometry().topLeft(), QPoint(32, 70));

  // Its fractions show that the offsets are added before rounding: for the nested row 100.6 + 10.2
  // = 110.8 gives 111 and 0.4 + 20.3 = 20.7 gives 21, whereas rounding each part first would put
  // the top at 20.
  QQuickItem* shifted = place(root(), "shifted", 100.6, 0.4, 400, 300);
  const struct {
    const char* name;
    QQuickItem* parent;
    qreal x, y, width, height;
    // The scene corner is rounded and the size truncated. In the first row 20.5 becomes 21 and
    // 300.9 becomes 300, so the right edge is 21 + 300 - 1 = 320. In the last row -5.6 becomes -6,
    // and 180 wide ends at 173.
    QRect wanted;
  } rows[] = {
      {"the case of the rounding", root(), 20.5, 40.4, 300.9, 200.2, edges(21, 40, 320, 239)},
      {"corners round half away, sizes truncate", root(), 7.5, 9.6, 200.99, 100.5, edges(8, 10, 207, 109)},
      {"an item inside another maps to the scene", shifted, 10.2, 20.3, 250, 150, edges(111, 21, 360, 170)},
      {"a negative corner", root(), -5.6, -0.4, 180, 95, edges(-6, 0, 173, 94)},
  };
  // Earlier probes stay in the scene and are looked up by name, so each row needs a name of its
  // own. The first one, probe0, is used again at the end of the test.
  int n = 0;
  for (const auto& row : rows) {
    const QByteArray name = "probe" + QByteArray::number(n++);
    place(row.parent, name.constData(), row.x, row.y, row.width, row.height);
    w->setSharingVideoGeometry(name);
    EXPECT_EQ(w->sharingWidget()->geometry(), row.wanted) << row.name;
  }

  // A hidden or missing item leaves the widget where it is.
  const QRect before = w->sharingWidget()->geometry();
  // Its rectangle differs from the last row's in both place and size, so following it by mistake
  // would show in the comparison.
  QQuickItem* hidden = place(root(), "hiddenProbe", 1, 1, 400, 400);
  hidden->setVisible(false);
  w->setSharingVideoGeometry("hiddenProbe");
  w->setSharingVideoGeometry("noSuchItem");
  EXPECT_EQ(w->sharingWidget()->geometry(), before);

  // Placing makes a widget that was let go.
  w->clearWidget();
  EXPECT_EQ(w->sharingWidget(), nullptr);
  // The new widget must come out exactly where the first row had put the old one, so nothing of
  // the position depends on the widget that was let go.
  w->setSharingVideoGeometry("probe0");
  ASSERT_NE(w->sharingWidget(), nullptr);
  EXPECT_EQ(w->sharingWidget()->geometry(), edges(21, 40, 320, 239));
}

TEST_F(SharingWindowTest, TheSceneKeepsTheWidgetOverItsRectangle) {
  showView();
  QQuickItem* rect = find(view(), "sharingVideoRect");
  ASSERT_NE(rect, nullptr);
  // Computes the expected rectangle anew at each call, with the rounded corner and truncated size
  // of the placing rule, so the same lambda serves before and after the resize.
  auto wanted = [rect] {
    const QPointF p = rect->mapToScene(QPointF(0, 0));
    return QRect(qRound(p.x()), qRound(p.y()), int(rect->width()), int(rect->height()));
  };
  sharing()->setSharingVideoGeometry("sharingVideoRect");
  EXPECT_EQ(sharing()->sharingWidget()->geometry(), wanted());
  // 20 inside the frame's left, top and right, at (12, 50).
  EXPECT_EQ(wanted().topLeft(), QPoint(32, 70));
  // The frame leaves 12 on either side of the view (24) and the rectangle 20 on either side of the
  // frame (40). A view 900 wide therefore gives 836, with 32 free at the left and at the right.
  EXPECT_EQ(wanted().width(), view()->width() - 24 - 40);
  view()->resize(900, 700);
  // The new size reaches the scene through the event loop. Wait for the root item first, then spin
  // once more so that the widget's placing has run too.
  ASSERT_TRUE(spin(2000, [&] { return root()->width() == 900 && root()->height() == 700; }));
  spin(20);
  EXPECT_EQ(sharing()->sharingWidget()->geometry(), wanted()) << "a resize moves it along";
  EXPECT_EQ(wanted().width(), 900 - 24 - 40);
}

TEST_F(SharingWindowTest, FullScreenCoversTheViewAndFollowsItsSize) {
  SharingWindow* w = sharing();
  QSignalSpy changed(w, &SharingWindow::fullScreenChanged);
  // The spy is already listening here, so the count of 1 further down also proves that this
  // ignored call signalled nothing.
  w->setFullScreen();
  EXPECT_FALSE(w->getFullScreen()) << "ignored while the view is hidden";
  showView();
  w->setFullScreen();
  EXPECT_TRUE(w->getFullScreen());
  EXPECT_TRUE(view()->isMaximized());
  EXPECT_EQ(changed.count(), 1);
  // The named rectangle is passed over in full screen: the same call that places the widget over
  // the item in normal mode now covers the whole view.
  w->setSharingVideoGeometry("sharingVideoRect");
  EXPECT_EQ(w->sharingWidget()->geometry(), QRect(0, 0, view()->width(), view()->height()));
  EXPECT_TRUE(w->sharingWidget()->isVisible());
  view()->resize(640, 630);
  ASSERT_TRUE(spin(2000, [&] { return root()->width() == 640; }));
  spin(20);
  EXPECT_EQ(w->sharingWidget()->geometry(), QRect(0, 0, 640, 630)) << "still the whole view";

  // The change back signals twice, first inside setNormalScreen and then from the event loop. The
  // first count must be read before spinning, or the two could not be told apart.
  changed.clear();
  w->setNormalScreen();
  EXPECT_FALSE(w->getFullScreen());
  EXPECT_FALSE(view()->isMaximized());
  EXPECT_EQ(changed.count(), 1);
  spin(20);
  EXPECT_EQ(changed.count(), 2) << "once more from the event loop";

  // Without a sharing widget the mode stays.
  w->clearWidget();
  // The view is still visible here, so only the missing widget can be what keeps the mode from
  // changing.
  w->changeFullScreen();
  EXPECT_FALSE(w->getFullScreen());
}

TEST_F(SharingWindowTest, F11AndEscapeSwitchTheMode) {
  SharingWindow* w = sharing();
  release(Qt::Key_F11);
  EXPECT_FALSE(w->getFullScreen()) << "F11 on a hidden view does nothing";
  showView();
  auto* probe = new KeyProbe;
  // The item has to be in the scene before it can take the active focus, and it needs the focus to
  // receive the keys that the view lets through.
  probe->setParentItem(root());
  probe->forceActiveFocus();
  // Escape is used up only in full screen and otherwise goes on to the scene, while F11 never
  // reaches it. Leaving full screen returns to the state before it: a view that was maximised
  // stays so, another goes back to normal.
  const struct {
    const char* name;
    bool maximizedBefore;
    QList<int> keys;
    bool fullAfter;
    bool maximizedAfter;
    QList<int> reachScene;
  } rows[] = {
      {"Escape in normal mode goes on to the scene", false, {Qt::Key_Escape}, false, false, {Qt::Key_Escape}},
      {"F11 enters", false, {Qt::Key_F11}, true, true, {}},
      {"F11 twice returns", false, {Qt::Key_F11, Qt::Key_F11}, false, false, {}},
      {"F11 twice keeps a maximised view maximised", true, {Qt::Key_F11, Qt::Key_F11}, false, true, {}},
      {"Escape leaves full screen", false, {Qt::Key_F11, Qt::Key_Escape}, false, false, {}},
      {"Escape leaves to the maximised view", true, {Qt::Key_F11, Qt::Key_Escape}, false, true, {}},
  };
  for (const auto& row : rows) {
    // A row may end in full screen, as "F11 enters" does, so the mode is left first and the window
    // state set after it. The probe is cleared last, just before the row's own keys.
    w->setNormalScreen();
    view()->showNormal();
    if (row.maximizedBefore) view()->showMaximized();
    spin(20);
    probe->keys.clear();
    for (int key : row.keys) release(key);
    EXPECT_EQ(w->getFullScreen(), row.fullAfter) << row.name;
    EXPECT_EQ(view()->isMaximized(), row.maximizedAfter) << row.name;
    EXPECT_EQ(probe->keys, row.reachScene) << row.name;
  }
}

TEST_F(SharingWindowTest, ScaleButtonsWriteTheOptionAndTheAgentsAnswerShowsIt) {
  // The value must be in place before the window is made, since making it sends the request.
  // Clearing the log keeps earlier requests out of the count.
  runningAgent()->values.insert("vnc.client.scaling", "100");
  runningAgent()->log.clear();
  // A window of its own, made now, asks the agent once.
  SharingWindow own;
  SharingWindow* w = &own;
  QSignalSpy scale(w, &SharingWindow::scaleChanged);
  EXPECT_EQ(w->getScale(), "fit") << "until the agent answers";
  EXPECT_EQ(runningAgent()->named("requestOption"), QStringList{"requestOption:vnc.client.scaling"});
  // The answer comes through the event loop, which is why getScale could still be checked for
  // "fit" just above.
  ASSERT_TRUE(spin(1000, [&] { return scale.count() == 1; }));
  EXPECT_EQ(w->getScale(), "100");

  const struct {
    const char* button;
    const char* value;
  } rows[] = {{"scaleFitButton", "fit"}, {"scale50Button", "50"}, {"scale100Button", "100"}, {"scale50Button", "50"}};
  for (const auto& row : rows) {
    runningAgent()->log.clear();
    scale.clear();
    QQuickItem* button = find(w->view(), row.button);
    ASSERT_NE(button, nullptr) << row.button;
    QMetaObject::invokeMethod(button, "activated");
    EXPECT_EQ(runningAgent()->named("setOption"), QStringList{QString("setOption:vnc.client.scaling=") + row.value});
    EXPECT_EQ(scale.count(), 0) << "shown once the agent reports it";
    // Exactly one button looks pressed, and it is the one just used: the look follows the click at
    // once, while scaleChanged waits for the agent's report.
    for (const char* other : {"scaleFitButton", "scale50Button", "scale100Button"})
      EXPECT_EQ(find(w->view(), other)->property("pressedLook").toBool(), qstrcmp(other, row.button) == 0)
          << row.button << " pressed, " << other;
  }
  // The same value twice is two changes; other keys change nothing.
  runningAgent()->log.clear();
  w->setScale("50");
  w->setScale("50");
  EXPECT_EQ(runningAgent()->named("setOption").size(), 2);
  emit runningAgent()->optionChanged("vnc.client.other", "fit");
  EXPECT_EQ(scale.count(), 0);
  // The agent's report moves the pressed look as well: 50 was the last value set here, yet the fit
  // button ends up pressed.
  emit runningAgent()->optionChanged("vnc.client.scaling", "fit");
  EXPECT_EQ(scale.count(), 1);
  EXPECT_EQ(w->getScale(), "fit");
  EXPECT_TRUE(find(w->view(), "scaleFitButton")->property("pressedLook").toBool());
}

TEST_F(SharingWindowTest, ItsPicturesShowTheScaleAndTheFullScreenCover) {
  emit runningAgent()->optionChanged("vnc.client.scaling", "50");
  showView();
  const QColor pressed("#3a7bd5"), normal("#2c445c"), cover("#02426a");
  QImage shot = grab(view(), "sharing_window_normal");
  // Reads shot by reference, so each new grab is measured without making the lambda again. A
  // missing item gives -1, which fails every lower bound below.
  auto share = [&](const char* name, const QColor& colour) {
    QQuickItem* item = find(view(), name);
    return item ? picture_checks::shareOf(shot, picture_checks::regionOf(item, shot), colour, 10) : -1.0;
  };
  EXPECT_GT(share("scale50Button", pressed), 0.5);
  EXPECT_GT(share("scaleFitButton", normal), 0.5);
  EXPECT_GT(share("scale100Button", normal), 0.5);
  EXPECT_GT(share("sharingFullScreenButton", normal), 0.5);
  EXPECT_LT(share("sharingWindowRoot", cover), 0.05) << "no cover in normal mode";
  EXPECT_GT(share("sharingVideoRect", Qt::black), 0.9);
  // A blank or flat picture would hold only a few colours.
  EXPECT_GT(picture_checks::distinctColours(shot), 8);

  sharing()->setFullScreen();
  spin(50);
  shot = grab(view(), "sharing_window_full_screen");
  EXPECT_GT(share("sharingWindowRoot", cover), 0.99) << "the cover over everything";
  sharing()->setNormalScreen();
  spin(50);
  shot = grab(view(), "sharing_window_back");
  EXPECT_GT(share("scale50Button", pressed), 0.5);
  EXPECT_LT(share("sharingWindowRoot", cover), 0.05);
}

TEST_F(SharingWindowTest, TheCommunicationWindowShowsAndHidesItWithTheState) {
  EXPECT_FALSE(view()->isVisible());
  sharing()->show();
  EXPECT_FALSE(view()->isVisible()) << "no call, nothing to show";
  talkWithAnna();
  spin(20);
  CommunicationWindow* comm = window();
  ASSERT_NE(comm->sharingCall(), nullptr);
  // The sharing widget's id goes third to the agent with the video windows.
  ASSERT_FALSE(runningAgent()->videoWindows.isEmpty());
  // value(2) gives 0 when the list is too short, so the check against 0 that follows also rules
  // out a missing third entry.
  EXPECT_EQ(runningAgent()->videoWindows.last().value(2), sharing()->sharingWidget()->winId());
  EXPECT_NE(runningAgent()->videoWindows.last().value(2), WId(0));

  emit runningAgent()->notifySharingStatus("anna@x", gui::SharingStarted);
  ASSERT_TRUE(spin(2000, [&] { return view()->isVisible(); }));
  // Clear only once the view is visible, so that the log holds just what the end of the sharing
  // causes. The view hides then too, but this hiding must not be reported as the user's.
  runningAgent()->log.clear();
  emit runningAgent()->notifySharingStatus("anna@x", gui::SharingFinished);
  spin(20);
  EXPECT_FALSE(view()->isVisible());
  EXPECT_EQ(int(comm->sharingCall()->getSharingStatus()), 2) << "an ended sharing stays ended";
  EXPECT_EQ(runningAgent()->named("hideSharedWindow"), QStringList());

  // The user's close and hide report the shown sharing hidden.
  emit runningAgent()->notifySharingStatus("anna@x", gui::SharingStarted);
  ASSERT_TRUE(spin(2000, [&] { return view()->isVisible(); }));
  runningAgent()->log.clear();
  view()->close();
  spin(20);
  EXPECT_EQ(runningAgent()->named("hideSharedWindow"), QStringList{"hideSharedWindow:anna@x:1"});
  EXPECT_EQ(int(comm->sharingCall()->getSharingStatus()), 1);
  // Hiding by the user is not final: the next start from the agent shows the view again, which
  // also sets up the check of hide() below.
  emit runningAgent()->notifySharingStatus("anna@x", gui::SharingStarted);
  ASSERT_TRUE(spin(2000, [&] { return view()->isVisible(); }));
  runningAgent()->log.clear();
  sharing()->hide();
  EXPECT_EQ(runningAgent()->named("hideSharedWindow"), QStringList{"hideSharedWindow:anna@x:1"});
  EXPECT_EQ(int(comm->sharingCall()->getSharingStatus()), 1);

  // The window's video windows going take the sharing widget along.
  comm->videoWindows()->clearWidgets();
  EXPECT_EQ(sharing()->sharingWidget(), nullptr);
}


