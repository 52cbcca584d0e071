#include "client/app/shell/scene/base_declarative_view.h"

#include <QCursor>
#include <QDebug>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMenu>
#include <QQmlContext>
#include <QQuickItem>
#include <QScreen>
#include <QWheelEvent>

#include "client/app/shell/scene/proxy.h"
#include "client/app/shell/scene/scene_context.h"
#include "client/app/shell/scene/scene_view_events.h"
#include "client/app/shell/scene/tool_tip_presenter.h"

namespace {
QObject* g_meta_information = nullptr;

constexpr Qt::WindowFlags kViewFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                       Qt::WindowMinimizeButtonHint |
                                       Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;

// The title area of the shared window frame element.
const char kSceneTitleArea[] = "windowTitleArea";
// Width of the band along a frameless view's border that resizes it.
constexpr int kResizeBand = 6;
}  // namespace

void BaseDeclarativeView::setMetaInformation(QObject* object) { g_meta_information = object; }
QObject* BaseDeclarativeView::metaInformation() { return g_meta_information; }

BaseDeclarativeView::BaseDeclarativeView(QWindow* parent) : QQuickView(parent) {
  QQmlContext* context = rootContext();
  scene_context::setCommonProperties(context, this);
  context->setContextProperty("metaInformation", QVariant::fromValue(g_meta_information));
  setSkinProperties();
  scene_context::followSkin(this, SLOT(setSkinProperties()));
  setFlags(kViewFlags);
  connect(this, &QQuickView::statusChanged, this, [this](QQuickView::Status s) {
    if (s == QQuickView::Ready) keepSceneFrame();
  });
}

BaseDeclarativeView::~BaseDeclarativeView() {
  qDebug().noquote() << "BaseDeclarativeView::~BaseDeclarativeView title=" + title();
}

void BaseDeclarativeView::setSkinProperties() { scene_context::setSkinValues(rootContext()); }

void BaseDeclarativeView::addMenu(const QString& name, QMenu* menu) {
  core_.addMenu(name, menu);
  // The application menu bar would be a parentless menu bar, which this
  // platform does not show; the menu keeps its title for the scene's use.
  if (name == QLatin1String("Agent") && menu) menu->setTitle(tr("Actions"));
}

QMenu* BaseDeclarativeView::getMenu(const QString& name) { return core_.getMenu(name); }

void BaseDeclarativeView::setResizeFlag(bool flag) {
  core_.resizeFlag = flag;
  emit resizeFlagChanged();
}

void BaseDeclarativeView::setWaiting(bool waiting) {
  if (core_.waiting == waiting) return;
  core_.waiting = waiting;
  emit waitingChanged();
}

void BaseDeclarativeView::setContextMenu(QString role, QPoint posInWidget) {
  core_.popUpMenu(role, posInWidget, geometry().topLeft(), false);
}

void BaseDeclarativeView::setContextMenuTopRight(QString role, QPoint posInWidget) {
  core_.popUpMenu(role, posInWidget, geometry().topLeft(), true);
}

void BaseDeclarativeView::setMousePress(QPoint) {
  if (!core_.pressForDrag(maximized_ || full_screen_, QCursor::pos(), position())) return;
  setCursor(Qt::ClosedHandCursor);
}

void BaseDeclarativeView::setMouseMove(QPoint) {
  core_.follow(QCursor::pos(), [this](QPoint p) { setPosition(p); });
}

void BaseDeclarativeView::setMouseRelease(QPoint) { finishDrag(true); }

void BaseDeclarativeView::finishDrag(bool finalMove) {
  core_.finish(finalMove, QCursor::pos(), [this](QPoint p) { setPosition(p); });
  setCursor(Qt::ArrowCursor);
}

void BaseDeclarativeView::postWheelEvent(int x, int y, int delta) {
  SceneViewCore::sendWheel(this, mapFromGlobal(QPoint(x, y)), QPointF(x, y), delta);
}

void BaseDeclarativeView::exit() { close(); }

void BaseDeclarativeView::showToolTip(int x, int y, int width, int height, QString label) {
  const QPoint global = mapToGlobal(QPoint(x, y));
  ToolTipPresenter::current()->show(global.x(), global.y(), width, height, label);
}

void BaseDeclarativeView::hideToolTip() { ToolTipPresenter::current()->hide(); }

void BaseDeclarativeView::restoreNormal() {
  maximized_ = false;
  full_screen_ = false;
  setGeometry(normal_geometry_);
  emit windowStateChanged();
}

void BaseDeclarativeView::enterScreenState(bool toFullScreen) {
  bool& target = toFullScreen ? full_screen_ : maximized_;
  bool& other = toFullScreen ? maximized_ : full_screen_;
  if (target) return;
  // Switching straight between the two states keeps the first normal geometry.
  if (!other) normal_geometry_ = geometry();
  other = false;
  target = true;
  emit windowStateChanged();
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (s) setGeometry(s->availableGeometry());
}

void BaseDeclarativeView::showMaximized() { enterScreenState(false); }
void BaseDeclarativeView::showFullScreen() { enterScreenState(true); }

void BaseDeclarativeView::showNormal() {
  if (maximized_ || full_screen_) restoreNormal();
}

void BaseDeclarativeView::showActivate() {
  if ((windowState() & Qt::WindowMinimized) && (maximized_ || full_screen_)) restoreNormal();
  show();
  requestActivate();
}

void BaseDeclarativeView::setAlwaysOnTop(bool onTop) {
  const bool wasVisible = isVisible();
  setFlag(Qt::WindowStaysOnTopHint, onTop);
  if (!onTop) {
    lower();
    raise();
  }
  if (wasVisible) show();
}

bool BaseDeclarativeView::hasSceneTitleBar() const {
  QQuickItem* root = rootObject();
  return root && (root->objectName() == QLatin1String(kSceneTitleArea) ||
                  root->findChild<QQuickItem*>(QLatin1String(kSceneTitleArea)));
}

void BaseDeclarativeView::keepSceneFrame() {
  // A scene with its own title bar is the whole window: the window manager
  // draws none, whatever flags the window's owner set.
  if (hasSceneTitleBar() && !(flags() & Qt::FramelessWindowHint))
    setFlag(Qt::FramelessWindowHint, true);
}

Qt::Edges BaseDeclarativeView::resizeEdgesAt(QPoint p) const {
  if (!(flags() & Qt::FramelessWindowHint) || !core_.resizeFlag || maximized_ || full_screen_ ||
      minimumSize() == maximumSize())
    return {};
  Qt::Edges edges;
  if (p.x() < kResizeBand) edges |= Qt::LeftEdge;
  if (p.x() >= width() - kResizeBand) edges |= Qt::RightEdge;
  if (p.y() < kResizeBand) edges |= Qt::TopEdge;
  if (p.y() >= height() - kResizeBand) edges |= Qt::BottomEdge;
  return edges;
}

bool BaseDeclarativeView::event(QEvent* event) {
  if (event->type() == QEvent::Expose) qDebug() << "BaseWidget QEvent::Expose";
  // Before the window is mapped, so that the window manager never frames it.
  if (event->type() == QEvent::Show) keepSceneFrame();
  // Without the manager's frame the view's own border resizes it.
  if (event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    const Qt::Edges edges = resizeEdgesAt(mouse->pos());
    if (mouse->button() == Qt::LeftButton && edges && startSystemResize(edges)) return true;
  }
  return dispatchSceneEvent(this, core_.dragging(), event,
                            [this](QEvent* e) { return QQuickView::event(e); });
}
