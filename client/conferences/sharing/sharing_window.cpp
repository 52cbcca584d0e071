/*
 * Shows another party's shared screen in a QML view, with a native child window laid over one of
 * the scene's items for the agent to draw into. The constructor makes both; the child can be
 * dropped at any time, and getSharingWidget makes it anew on demand. setSharingVideoGeometry
 * places and shows the child, both in the normal layout and in full screen. The scale is written
 * to an agent option by setScale and comes back through optionChanged. Hiding or closing the view
 * tells the communication window that the sharing was rejected, but only while the call's sharing
 * status is started.
 */
#include "client/conferences/sharing/sharing_window.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQmlContext>
#include <QQuickItem>
#include <QTimer>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/helpers.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/scene/scene_items.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/video/rectangle_widget.h"
#include "client/communication/windows/communication_window.h"
#include "client/communication/windows/communications_list_model.h"

namespace {

const char kScaleOption[] = "vnc.client.scaling";

CommunicationWindow* communicationWindow() {
  return qobject_cast<CommunicationWindow*>(
      WindowsController::instance()->getWindow(WindowsController::Communication));
}

}  // namespace

SharingWindow::SharingWindow() {
  createView();
  if (AgentApi* agent = agentApi()) connect(agent, &AgentApi::optionChanged, this, &SharingWindow::optionChanged);
  createWidget();
}

SharingWindow::~SharingWindow() {
  // The widget is a child of the view, which would delete it too, so it goes first.
  delete widget_.data();
  delete view_;
}

QWindow* SharingWindow::getWidget() { return view_; }

void SharingWindow::createView() {
  if (view_) return;
  registerRectangleWidget();
  view_ = new BaseDeclarativeView;
  view_->setWindowFlags(Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
  view_->setMinimumSize(width_, height_);
  view_->setGeometry(50, 50, width_, height_);
  view_->setResizeMode(QQuickView::SizeRootObjectToView);
  // Set before the source is loaded, so that the scene's bindings find sharingWindow on their
  // first evaluation.
  view_->rootContext()->setContextProperty("sharingWindow", this);
  view_->setSource(QUrl(getResourceUrl("/conferences/SharingWindow.qml")));
  connect(view_, &BaseDeclarativeView::languageChanged, this, &SharingWindow::onLanguageChanged);
  view_->installEventFilter(this);
  onLanguageChanged();
}

void SharingWindow::createWidget() {
  if (widget_) return;
  widget_ = new SharingWidget(view_);
  widget_->installEventFilter(this);
  widget_->setMinimumSize(QSize(160, 90));
  // Only a starting place; the widget stays hidden here until setSharingVideoGeometry lays it over
  // the scene's item.
  widget_->setGeometry(20, 20, 160, 90);
}

// The object is destroyed later from the event loop, but the pointer is cleared now. Otherwise a
// createWidget right after, as in resetWidget, would find the old widget and make no new one.
void SharingWindow::clearWidget() {
  if (!widget_) return;
  widget_->hide();
  widget_->deleteLater();
  widget_.clear();
}

void SharingWindow::resetWidget() {
  if (!widget_) return;
  clearWidget();
  createWidget();
}

SharingWidget* SharingWindow::getSharingWidget() {
  createWidget();
  return widget_;
}

// QWindow::winId creates the platform window if needed, so the id can be handed out before the
// widget is shown. A widget made by resetWidget has its own id, and one fetched earlier no longer
// fits.
WId SharingWindow::winId() { return getSharingWidget()->winId(); }

void SharingWindow::show() {
  CommunicationWindow* comm = communicationWindow();
  CommunicationsListModel* list = comm ? comm->communications() : nullptr;
  if (!list || !list->hasCall() || !list->getCallCommunication()) return;
  AgentWindow* roster = WindowsController::instance()->getWindow(WindowsController::Roster);
  stackWindows(roster ? roster->getWidget() : nullptr, view_, kWidth, kHeight);
  view_->showActivate();
  // Comes after the view is shown, because the widget is mapped only in a visible view.
  setSharingVideoGeometry(QStringLiteral("sharingVideoRect"));
}

void SharingWindow::rejectSharing() {
  CommunicationWindow* comm = communicationWindow();
  P2PCallCommunication* call = comm ? comm->sharingCall() : nullptr;
  // Hidden because the sharing ended or was hidden already: nothing to report.
  if (call && call->getSharingStatus() == gui::SharingStarted) comm->rejectSharingWindow();
}

void SharingWindow::hide() {
  // A view already hidden returns here, so a repeated hide reports nothing.
  if (!view_ || !view_->isVisible()) return;
  view_->hide();
  rejectSharing();
}

QString SharingWindow::getScale() {
  // After the first read scale_ is filled, so later reads send no request unless an empty scale
  // was set. The inner check keeps an answer that arrived during the request itself.
  if (scale_.isEmpty()) {
    if (AgentApi* agent = agentApi()) agent->requestOption(QLatin1String(kScaleOption));
    // Until the agent answers.
    if (scale_.isEmpty()) scale_ = QStringLiteral("fit");
  }
  return scale_;
}

// Emits no scaleChanged; that signal comes from optionChanged alone.
void SharingWindow::setScale(const QString& scale) {
  scale_ = scale;
  if (AgentApi* agent = agentApi()) agent->setOption(QLatin1String(kScaleOption), scale);
}

void SharingWindow::optionChanged(const QString& key, const QVariant& value) {
  if (key != QLatin1String(kScaleOption)) return;
  // An agent without the option answers nothing: "fit", not another request.
  scale_ = value.toString().isEmpty() ? QStringLiteral("fit") : value.toString();
  emit scaleChanged();
}

bool SharingWindow::canChangeMode() const { return widget_ && view_ && view_->isVisible(); }

void SharingWindow::setFullScreen() {
  if (!canChangeMode()) return;
  full_screen_ = true;
  // Read before showMaximized, after which it would be true in any case. setNormalScreen uses it
  // to return to a maximized or a normal view.
  maximized_before_ = view_->isMaximized();
  view_->showMaximized();
  emit fullScreenChanged();
}

void SharingWindow::setNormalScreen() {
  if (!canChangeMode()) return;
  full_screen_ = false;
  if (maximized_before_)
    view_->showMaximized();
  else
    view_->showNormal();
  emit fullScreenChanged();
  // Sent once more from the event loop, because the platform may apply the new window state only
  // after showNormal has returned.
  QTimer::singleShot(0, this, &SharingWindow::fullScreenChanged);
}

void SharingWindow::changeFullScreen() {
  if (full_screen_)
    setNormalScreen();
  else
    setFullScreen();
}

// Leaves rect untouched when it returns false. The corner is rounded and the size cut: an item at
// (10.4, 20.6) sized 300.7 by 200 gives the corners (10, 21) and (309, 220). QRect counts both
// corners in, hence the minus one, and the result is 300 by 200.
bool SharingWindow::targetRect(const QString& name, QRect* rect) const {
  QQuickItem* item = view_ ? findSceneItem(view_->rootObject(), name) : nullptr;
  if (!item || !item->property("visible").toBool()) return false;
  const QPointF corner = item->mapToScene(QPointF(0, 0));
  const int left = qRound(corner.x());
  const int top = qRound(corner.y());
  *rect = QRect(QPoint(left, top), QPoint(left + int(item->width()) - 1, top + int(item->height()) - 1));
  return true;
}

void SharingWindow::setSharingVideoGeometry(QString name) {
  QRect target;
  if (!targetRect(name, &target)) return;
  // The named item only has to be visible here; its rectangle gives way to the whole view, for
  // example (0, 0) to (1279, 719) in a view of 1280 by 720.
  if (full_screen_) {
    target = QRect(QPoint(0, 0), QPoint(view_->width() - 1, view_->height() - 1));
    SharingWidget* w = getSharingWidget();
    if (!w->isVisible()) w->show();
  }
  // A missing widget is made here, so widget_ is set for the check below.
  if (!widget_ || !isNear(widget_->geometry(), target)) getSharingWidget()->setGeometry(target);
  // The agent draws into it: mapped whenever the view is.
  if (view_->isVisible() && !widget_->isVisible()) widget_->show();
}

// Installed on both the view and the widget, since either may receive the keys. F11 switches full
// screen on and off, Escape only leaves it, and a key used this way goes no further. A close is
// reported and then passed on as usual.
bool SharingWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched != view_ && watched != widget_) return AgentWindow::eventFilter(watched, event);
  if (event->type() == QEvent::Close) {
    rejectSharing();
  } else if (event->type() == QEvent::KeyRelease && view_ && view_->isVisible()) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Escape || key == Qt::Key_F11) {
      if (full_screen_) {
        setNormalScreen();
        return true;
      }
      if (key == Qt::Key_F11) {
        setFullScreen();
        return true;
      }
    }
  }
  return AgentWindow::eventFilter(watched, event);
}

void SharingWindow::onLanguageChanged() {
  if (view_) view_->setTitle(QCoreApplication::translate("SharingWindow", "Shared doc - Parlavo Desk"));
}
