/*
 * Creates the local and remote video windows as native children of the view, lays them over
 * placeholder items of the page and hands their ids to the agent. Showing and hiding act on the
 * windows themselves, and the event filter installed on them passes the visibility on to the
 * agent. Screen mode, compact mode and the camera's busy state together steer whether the local
 * window shows. Geometry goes from an object name through place() and placeRect() to
 * setGeometry(), and is often repeated from a timer because the scene or the view may not have its
 * final size yet.
 */
#include "client/communication/video/video_windows.h"

#include <xcb/xcb.h>

#include <cstdlib>

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QTimer>

#include "client/app/agent/agent_api.h"
#include "client/app/shell/devices/media_device_state.h"

const QString VideoWindows::kRemoteConf = QStringLiteral("remoteConfVideoRect");
const QString VideoWindows::kLocalConf = QStringLiteral("localConfVideoRect");
const QString VideoWindows::kRemoteCall = QStringLiteral("remoteP2PVideoRect");
const QString VideoWindows::kLocalCall = QStringLiteral("localP2PVideoRect");

namespace {

// The titles belong to the communication window's texts.
QString localTitle() { return QCoreApplication::translate("CommunicationWindow", "Local video - Parlavo Desk"); }
QString remoteTitle() { return QCoreApplication::translate("CommunicationWindow", "Remote video - Parlavo Desk"); }

// A video window shows its background wherever nothing renders into it (a
// conference without pictures, before the first frame): the X server paints
// it on every exposure, instead of leaving what was on the screen there.
void paintBackgroundByServer(QWindow* window) {
  // The calls below take winId() for an X11 window id, which holds on the xcb platform only.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  // This is a second connection beside Qt's own; the background pixel is an attribute of the
  // window on the server, so it stays after the disconnect.
  xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
  if (!xcb_connection_has_error(conn)) {
    const uint32_t black = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->black_pixel;
    const xcb_window_t id = xcb_window_t(window->winId());
    xcb_change_window_attributes(conn, id, XCB_CW_BACK_PIXEL, &black);
    // Zero width and height clear from the corner to the window's far edges.
    xcb_clear_area(conn, 0, id, 0, 0, 0, 0);
    // Waiting for a reply makes sure the server has worked through the two requests above before
    // the connection closes. The reply is allocated by xcb and freed here.
    free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
  }
  // xcb_connect() returns an object even when it fails, so the disconnect is due in both cases.
  xcb_disconnect(conn);
}

}  // namespace

VideoWindows::VideoWindows(QQuickView* view, AgentApi* agent, MediaDeviceState* devices, QObject* parent)
    : QObject(parent), view_(view), agent_(agent), devices_(devices) {
  if (devices_) connect(devices_, &MediaDeviceState::videoBusyChanged, this, &VideoWindows::videoBusy);
}

// The owner may be half gone here: no hook is called.
VideoWindows::~VideoWindows() {
  // The windows are children of the view: had it been deleted first, these pointers would be null
  // and the deletes do nothing.
  delete local_.data();
  delete remote_.data();
}

// An item at (10.6, 20.4) of size 120.9 x 200.7 gives (11, 20) and 160 x 200: the width is raised
// to the minimum and grows to the right, as setWidth() keeps the left edge.
QRect VideoWindows::placeRect(const QQuickItem* item) {
  const QRectF mapped = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  QRect rect(qRound(mapped.x()), qRound(mapped.y()), int(mapped.width()), int(mapped.height()));
  if (rect.width() < kMinWidth) rect.setWidth(kMinWidth);
  if (rect.height() < kMinHeight) rect.setHeight(kMinHeight);
  return rect;
}

// Searches breadth first, so the match nearest the root wins. Gives null when the view is gone, no
// scene is loaded or no item has the name.
QQuickItem* VideoWindows::place(const QString& name) const {
  if (!view_ || !view_->rootObject()) return nullptr;
  // Items a loader made are children of the scene as items only.
  QList<QQuickItem*> todo{view_->rootObject()};
  while (!todo.isEmpty()) {
    QQuickItem* item = todo.takeFirst();
    if (item->objectName() == name) return item;
    todo << item->childItems();
  }
  return nullptr;
}

bool VideoWindows::cameraBusy() const { return devices_ && devices_->isVideoBusy(); }

void VideoWindows::show(QWindow* window) {
  if (window && !window->isVisible()) window->show();
}

void VideoWindows::hide(QWindow* window) {
  if (window && window->isVisible()) window->hide();
}

// ---- the windows ---------------------------------------------------------------

QWindow* VideoWindows::makeWindow() {
  auto* window = new QWindow(static_cast<QWindow*>(view_.data()));
  window->setSurfaceType(QSurface::OpenGLSurface);
  window->installEventFilter(this);
  window->hide();
  // The native window must exist while still hidden, since its id is used for the background and
  // sent to the agent before the first show.
  window->create();
  paintBackgroundByServer(window);
  return window;
}

void VideoWindows::makeWindows() {
  delete local_.data();
  delete remote_.data();
  remote_ = makeWindow();
  local_ = makeWindow();
  retranslate();
}

void VideoWindows::createWidgets() {
  if (local_) return;
  qDebug() << "GUI: createWidgets";
  makeWindows();
  qDebug().noquote() << QString::asprintf("createWidgets() : local window : %p, remote window : %p",
                                          static_cast<void*>(local_.data()), static_cast<void*>(remote_.data()));
  sendRenders();
}

void VideoWindows::sendRenders() {
  // The agent gets the ids as one set, so when either window is missing both are made anew.
  if (!local_ || !remote_) makeWindows();
  const WId shared = hooks_.sharedScreenWindow ? hooks_.sharedScreenWindow() : WId(0);
  if (agent_) agent_->setVideoWindows({local_->winId(), remote_->winId(), shared});
}

void VideoWindows::clearWidgets() {
  qDebug() << "GUI: clearWidgets";
  if (hooks_.dropSharedScreen) hooks_.dropSharedScreen();
  delete local_.data();
  delete remote_.data();
  local_.clear();
  remote_.clear();
}

// Makes the missing windows and sends their ids on demand. Code that only hides uses local_
// directly, so that hiding never creates a window.
QWindow* VideoWindows::getLocalWidget() {
  if (!local_ || !remote_) sendRenders();
  return local_;
}

QWindow* VideoWindows::getRemoteWidget() {
  if (!local_ || !remote_) sendRenders();
  return remote_;
}

void VideoWindows::retranslate() {
  if (local_) local_->setTitle(localTitle());
  if (remote_) remote_->setTitle(remoteTitle());
}

// True for both full screen modes, the remote one and the local one.
bool VideoWindows::isFullScreen() const { return view_ && remote_ && mode_ != Normal; }

void VideoWindows::setCompactMode(bool on) {
  if (on == compact_) return;
  compact_ = on;
  emit compactModeChanged();
}

// ---- places --------------------------------------------------------------------

void VideoWindows::setLocalVideoGeometry(QString name) {
  QQuickItem* item = place(name);
  // Tested before the placeholder, so the window is hidden even when the item is missing or not
  // visible.
  if (mode_ == FullScreen || compact_) {
    hide(local_);
    return;
  }
  // resizeVideo() passes the names of both pages; an item on a hidden page is itself not visible
  // and must not move the window.
  if (!item || !item->isVisible()) return;
  // Compact mode has returned above.
  if (cameraBusy())
    hide(local_);
  else
    show(getLocalWidget());
  QRect rect = placeRect(item);
  if (mode_ == LocalFullScreen) {
    rect = QRect(0, 0, view_->width(), view_->height());
    qDebug() << "LOCAL_FULL_SCREEN. New rect = " << rect;
    show(getLocalWidget());
  }
  getLocalWidget()->setGeometry(rect);
  if (viewVisible() && !local_->isVisible()) {
    if (!cameraBusy()) show(local_);
    emit fullScreenChanged();
  }
}

void VideoWindows::setRemoteVideoGeometry(QString name) {
  QQuickItem* item = place(name);
  if (mode_ == LocalFullScreen) {
    hide(remote_);
    return;
  }
  // Unlike the local window, the remote one is not shown here in normal mode, only moved.
  if (!item || !item->isVisible()) return;
  QRect rect = placeRect(item);
  if (mode_ == FullScreen) {
    rect = QRect(0, 0, view_->width(), view_->height());
    show(getRemoteWidget());
  }
  getRemoteWidget()->setGeometry(rect);
}

void VideoWindows::resizeVideo() {
  qDebug() << "COM_WND: resizeVideo";
  setLocalVideoGeometry(kLocalConf);
  setLocalVideoGeometry(kLocalCall);
  setRemoteVideoGeometry(kRemoteConf);
  setRemoteVideoGeometry(kRemoteCall);
}

void VideoWindows::updateWidgetGeometry() {
  const int tab = activeTab();
  if (tab == NoTab) return;
  if (tab == CallTab) {
    qDebug() << "GUI: UPDATE P2P GEOMETRY " << tab;
    setRemoteVideoGeometry(kRemoteCall);
    setLocalVideoGeometry(kLocalCall);
  } else if (tab == ConferenceTab) {
    qDebug() << "GUI: UPDATE CONF GEOMETRY " << tab;
    setRemoteVideoGeometry(kRemoteConf);
    setLocalVideoGeometry(kLocalConf);
  }
  qDebug() << "GUI: UPDATE GEOMETRY " << tab;
}

void VideoWindows::pageShown(int tab) {
  if (tab == ConferenceTab || tab == CallTab) {
    show(getLocalWidget());
    show(getRemoteWidget());
    // The placement waits for the next turn of the event loop, when the page just switched to can
    // have its layout. The timer is bound to this object and dies with it.
    QTimer::singleShot(0, this, &VideoWindows::resizeVideo);
  } else if (tab == ChatTab) {
    hide(local_);
    hide(remote_);
  }
}

void VideoWindows::viewShown() {
  const int tab = activeTab();
  if (tab != ConferenceTab && tab != CallTab) return;
  // Compact mode and a busy camera keep the local window hidden when the view returns; the remote
  // window comes back regardless.
  if (cameraBusy() || compact_)
    hide(local_);
  else
    show(getLocalWidget());
  show(getRemoteWidget());
  emit fullScreenChanged();
  QTimer::singleShot(500, this, &VideoWindows::updateWidgetGeometry);
}

// ---- showing and hiding --------------------------------------------------------

void VideoWindows::setVisibleLocalVideo(bool visible) {
  qDebug() << "COM_WND: setVisibleLocalVideo";
  if (!viewVisible() || !local_) return;
  if (!cameraBusy() && visible)
    show(local_);
  else
    hide(local_);
  emit fullScreenChanged();
}

void VideoWindows::showLocal() { show(getLocalWidget()); }
void VideoWindows::hideLocal() { hide(local_); }
void VideoWindows::showRemote() { show(getRemoteWidget()); }
void VideoWindows::hideRemote() { hide(remote_); }

void VideoWindows::videoBusy(bool busy) {
  if (!local_) return;
  if (busy) {
    // Local full screen has to end first, otherwise the view would stay in a mode whose only
    // picture is being hidden.
    if (mode_ == LocalFullScreen) setNormalScreen();
    hide(local_);
  } else if (!compact_ && mode_ != FullScreen) {
    show(local_);
  }
}

// ---- screen modes --------------------------------------------------------------

void VideoWindows::setFullScreen() {
  if (!viewVisible() || !remote_) return;
  // The mode is set before the view is maximized: the resize leads to resizeVideo(), which picks
  // the rectangle by mode_.
  mode_ = FullScreen;
  qDebug() << "GUI: SET FULL SCREEN";
  view_->showMaximized();
  hide(local_);
  emit fullScreenChanged();
  QTimer::singleShot(0, this, &VideoWindows::updateWidgetGeometry);
}

void VideoWindows::setLocalFullScreen() {
  // Only a local window already showing can be stretched, so a hidden one cannot be opened this
  // way.
  if (!viewVisible() || !local_ || !local_->isVisible()) return;
  mode_ = LocalFullScreen;
  qDebug() << "GUI: SET LOCAL FULL SCREEN";
  view_->showMaximized();
  hide(remote_);
  show(local_);
  local_->setGeometry(0, 0, view_->width(), view_->height());
  qDebug() << "GUI: Local size = " << local_->size();
  emit fullScreenChanged();
  QTimer::singleShot(0, this, &VideoWindows::updateWidgetGeometry);
}

void VideoWindows::setNormalScreen() {
  // The current mode is not tested: a call in normal mode still restores the view and lays out the
  // videos again.
  if (!viewVisible() || !remote_) return;
  mode_ = Normal;
  qDebug() << "GUI: SET NORMAL SCREEN";
  view_->showNormal();
  resizeVideo();
  show(getRemoteWidget());
  emit fullScreenChanged();
  // A second placement follows after 50 ms, for a view that reaches its restored size late; the
  // signal too is repeated on the next turn.
  QTimer::singleShot(50, this, &VideoWindows::updateWidgetGeometry);
  QTimer::singleShot(0, this, &VideoWindows::fullScreenChanged);
}

void VideoWindows::changeScreenMode() {
  if (!view_) return;
  // Local full screen is left alone here, as changeLocalScreenMode() leaves the remote one alone.
  if (mode_ == Normal)
    setFullScreen();
  else if (mode_ == FullScreen)
    setNormalScreen();
}

void VideoWindows::changeLocalScreenMode() {
  if (!view_) return;
  if (mode_ == Normal)
    setLocalFullScreen();
  else if (mode_ == LocalFullScreen)
    setNormalScreen();
}

void VideoWindows::alwaysOnTopChanged() {
  if (!view_) return;
  // Flips the flag instead of taking a state, so a second call undoes the first.
  view_->setFlags(view_->flags() ^ Qt::WindowStaysOnTopHint);
  view_->raise();
}

// ---- clicks and window events --------------------------------------------------

void VideoWindows::remoteVideoClicked(int x, int y) {
  if (!hooks_.hasCallTab || !hooks_.hasCallTab()) return;
  // The agent counts rows from the bottom of the picture.
  if (remote_) y = remote_->height() - y;
  if (agent_) agent_->clickRemoteVideo(x, y);
}

bool VideoWindows::eventFilter(QObject* watched, QEvent* event) {
  const bool isLocal = local_ && watched == local_.data();
  const bool isRemote = remote_ && watched == remote_.data();
  if (!isLocal && !isRemote) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Show:
      if (agent_) isLocal ? agent_->setLocalVideoVisible(true) : agent_->setRemoteVideoVisible(true);
      break;
    case QEvent::Hide:
      // Hiding is reported for the local window only, showing for both.
      if (isLocal && agent_) agent_->setLocalVideoVisible(false);
      break;
    case QEvent::MouseButtonPress: {
      const int tab = activeTab();
      if (!isLocal || (tab != CallTab && tab != ConferenceTab)) break;
      if (mode_ == Normal)
        setLocalFullScreen();
      else if (mode_ == LocalFullScreen)
        setNormalScreen();
      // On a call or conference tab the press is consumed even when remote full screen leaves it
      // without effect.
      return true;
    }
    case QEvent::MouseButtonRelease:
      if (isRemote && remote_->isVisible()) {
        const QPointF at = static_cast<QMouseEvent*>(event)->localPos();
        remoteVideoClicked(qRound(at.x()), qRound(at.y()));
      }
      break;
    case QEvent::Close:
      // The window stays; the owner asks whether the calls end.
      event->ignore();
      if (hooks_.closeAll) hooks_.closeAll();
      return true;
    case QEvent::KeyPress:
      if (hooks_.keyPress && hooks_.keyPress(static_cast<QKeyEvent*>(event))) return true;
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}
