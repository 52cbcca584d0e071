#include "client/app/shell/scene/scene_view_core.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMenu>
#include <QWheelEvent>

SceneViewCore::~SceneViewCore() {
  for (QMenu* menu : qAsConst(menus_)) {
    if (menu) menu->deleteLater();
  }
}

void SceneViewCore::addMenu(const QString& name, QMenu* menu) { menus_.insert(name, menu); }

QMenu* SceneViewCore::getMenu(const QString& name) {
  // operator[] records a missing name with no menu, as callers expect.
  return menus_[name];
}

int SceneViewCore::topRightShift(int menuWidth) {
  const int left = menuWidth > 300 ? 140 : menuWidth;
  return left - 30;
}

bool SceneViewCore::popUpMenu(const QString& role, QPoint pos, QPoint viewTopLeft,
                              bool besideRightEdge) {
  QMenu* menu = menus_.value(role, nullptr);
  if (!menu) return false;
  menu->hide();
  menu->setTitle(role);
  QPoint at = pos + viewTopLeft;
  if (besideRightEdge) at.rx() -= topRightShift(menu->sizeHint().width());
  menu->exec(at);
  return true;
}

bool SceneViewCore::pressForDrag(bool maximizedOrFullScreen, QPoint cursor, QPoint viewPos) {
  if (maximizedOrFullScreen) return false;
  drag_mode_ = kDragMoving;
  drag_offset_ = cursor - viewPos;
  return true;
}

bool SceneViewCore::dragTarget(QPoint cursor, QPoint* target) const {
  if (drag_mode_ != kDragMoving) return false;
  *target = cursor - drag_offset_;
  return true;
}

void SceneViewCore::endDrag() {
  drag_mode_ = kDragNone;
  drag_offset_ = QPoint();
}

void SceneViewCore::follow(QPoint cursor, const std::function<void(QPoint)>& move) const {
  QPoint target;
  if (dragTarget(cursor, &target)) move(target);
}

void SceneViewCore::finish(bool finalMove, QPoint cursor, const std::function<void(QPoint)>& move) {
  if (finalMove) follow(cursor, move);
  endDrag();
}

void SceneViewCore::sendWheel(QObject* view, QPointF local, QPointF global, int delta) {
  qDebug().noquote() << " WHEEL EVENT DELTA =  " + QString::number(delta);
  QWheelEvent wheel(local, global, QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(view, &wheel);
}
