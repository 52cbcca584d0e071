#pragma once
// The placeholder item of the video windows: an item that draws nothing and
// marks, by its object name, where a native video window must lie over the
// scene. Scenes import it as "import RectangleWidget 1.0".
//
// A page holds one placeholder per video window and tells the window's
// owner when it changes, with the window owner's slots (VideoWindows):
//   RectangleWidget {
//       objectName: "remoteP2PVideoRect"
//       onWidthChanged: communicationWindow.setRemoteVideoGeometry(objectName)
//       onHeightChanged: communicationWindow.setRemoteVideoGeometry(objectName)
//   }
// The window follows the placeholder's rectangle in the scene (position,
// size and the scale of the items above it) while the placeholder is visible.

#include <QQuickItem>
#include <QRect>

class RectangleWidget : public QQuickItem {
  Q_OBJECT

 public:
  explicit RectangleWidget(QQuickItem* parent = nullptr);

 signals:
  void paintSignal();

 private slots:
  void onHeightChanged();
};

// Registers the type for the scenes: module "RectangleWidget" 1.0. Once per
// process is enough; a second call changes nothing.
void registerRectangleWidget();

// Whether two values or two rectangles are the same (the shared-screen
// window compares its places with these).
bool isNear(int a, int b);
bool isNear(const QRect& a, const QRect& b);
