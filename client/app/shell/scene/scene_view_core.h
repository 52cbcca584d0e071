#pragma once
// State and rules shared by both scene view bases: frameless dragging by the
// scene's title area, named context menus and the resize, save-geometry and
// waiting flags. The views own one of these and supply their own geometry.

#include <QMap>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <functional>

class QObject;

class QMenu;

class SceneViewCore {
 public:
  static constexpr int kDragMoving = 8;
  static constexpr int kDragNone = 9;

  ~SceneViewCore();

  // Named menus; "Agent" also asks the view for a menu bar (the caller does that).
  void addMenu(const QString& name, QMenu* menu);
  QMenu* getMenu(const QString& name);

  // Runs the menu stored under role at viewTopLeft + pos; false when none is stored.
  bool popUpMenu(const QString& role, QPoint pos, QPoint viewTopLeft, bool besideRightEdge);
  // Left shift of a menu opened beside the right edge of the clicked item.
  static int topRightShift(int menuWidth);

  // Dragging. The point the scene passes is not used; the cursor position is.
  // Answers the position the view should move to, or none.
  bool pressForDrag(bool maximizedOrFullScreen, QPoint cursor, QPoint viewPos);
  bool dragTarget(QPoint cursor, QPoint* target) const;
  void endDrag();
  // Moves the view to follow the cursor while dragging.
  void follow(QPoint cursor, const std::function<void(QPoint)>& move) const;
  // Leaves drag mode; with finalMove the view follows the cursor once more.
  void finish(bool finalMove, QPoint cursor, const std::function<void(QPoint)>& move);

  // Delivers, synchronously, a vertical wheel event without buttons or modifiers.
  static void sendWheel(QObject* view, QPointF local, QPointF global, int delta);
  bool dragging() const { return drag_mode_ == kDragMoving; }
  int dragMode() const { return drag_mode_; }
  QPoint dragOffset() const { return drag_offset_; }

  bool resizeFlag = true;
  bool saveGeometryFlag = true;
  bool waiting = false;

 private:
  int drag_mode_ = kDragNone;
  QPoint drag_offset_;
  QMap<QString, QMenu*> menus_;
};
