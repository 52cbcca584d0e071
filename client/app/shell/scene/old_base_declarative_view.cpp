#include "client/app/shell/scene/old_base_declarative_view.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QQmlContext>
#include <QWheelEvent>

#include "client/app/shell/scene/proxy.h"
#include "client/app/shell/scene/scene_context.h"
#include "client/app/shell/scene/scene_view_events.h"

namespace {
constexpr Qt::WindowFlags kViewFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                       Qt::WindowMinimizeButtonHint |
                                       Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;
}

OldBaseDeclarativeView::OldBaseDeclarativeView(QWidget* parent) : QQuickWidget(parent) {
  scene_context::setCommonProperties(rootContext(), this);
  setSkinProperties();
  scene_context::followSkin(this, SLOT(setSkinProperties()));
  setWindowFlags(kViewFlags);
}

OldBaseDeclarativeView::~OldBaseDeclarativeView() {
  qDebug().noquote() << "OldBaseDeclarativeView::~OldBaseDeclarativeView title=" + windowTitle();
}

void OldBaseDeclarativeView::setSkinProperties() { scene_context::setSkinValues(rootContext()); }

void OldBaseDeclarativeView::addMenu(const QString& name, QMenu* menu) {
  core_.addMenu(name, menu);
  if (name == QLatin1String("Agent") && menu) {
    if (!menu_bar_) menu_bar_ = new QMenuBar(this);
    menu->setTitle(tr("Actions"));
    menu_bar_->addMenu(menu);
  }
}

QMenu* OldBaseDeclarativeView::getMenu(const QString& name) { return core_.getMenu(name); }

void OldBaseDeclarativeView::setResizeFlag(bool flag) {
  core_.resizeFlag = flag;
  emit resizeFlagChanged();
}

void OldBaseDeclarativeView::setWaiting(bool waiting) {
  if (core_.waiting == waiting) return;
  core_.waiting = waiting;
  emit waitingChanged();
}

void OldBaseDeclarativeView::setContextMenu(QString role, QPoint posInWidget) {
  core_.popUpMenu(role, posInWidget, pos(), false);
}

void OldBaseDeclarativeView::setContextMenuTopRight(QString role, QPoint posInWidget) {
  core_.popUpMenu(role, posInWidget, pos(), true);
}

void OldBaseDeclarativeView::setMousePress(QPoint) {
  if (!core_.pressForDrag(isMaximized(), QCursor::pos(), pos())) return;
  setCursor(Qt::ClosedHandCursor);
}

void OldBaseDeclarativeView::setMouseMove(QPoint) {
  core_.follow(QCursor::pos(), [this](QPoint p) { move(p); });
}

void OldBaseDeclarativeView::setMouseRelease(QPoint) { finishDrag(true); }

void OldBaseDeclarativeView::finishDrag(bool finalMove) {
  core_.finish(finalMove, QCursor::pos(), [this](QPoint p) { move(p); });
  setCursor(Qt::ArrowCursor);
}

void OldBaseDeclarativeView::postWheelEvent(int x, int y, int delta) {
  SceneViewCore::sendWheel(this, mapFromGlobal(QPoint(x, y)), QPointF(x, y), delta);
}

void OldBaseDeclarativeView::exit() { close(); }

void OldBaseDeclarativeView::showActivate() {
  if (windowState() & Qt::WindowMinimized) showNormal();
  show();
  activateWindow();
}

void OldBaseDeclarativeView::setAlwaysOnTop(bool onTop) {
  const bool wasVisible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
  if (!onTop) activateWindow();
  if (wasVisible) show();
}

bool OldBaseDeclarativeView::event(QEvent* event) {
  return dispatchSceneEvent(this, core_.dragging(), event,
                            [this](QEvent* e) { return QQuickWidget::event(e); });
}
