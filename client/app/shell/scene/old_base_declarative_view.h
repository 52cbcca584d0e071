#pragma once
// Widget-based scene view for the windows that embed their scene in a
// widget (whiteboard, appointment page). Same interface as the window-based
// base, but window states are the widget's own.

#include <QPoint>
#include <QQuickWidget>
#include <QString>

#include "client/app/shell/scene/scene_view_core.h"

class QMenu;
class QMenuBar;

class OldBaseDeclarativeView : public QQuickWidget {
  Q_OBJECT
  Q_PROPERTY(QString emptyString READ emptyString NOTIFY languageChanged)
  Q_PROPERTY(bool resizeFlag READ isResizeFlag NOTIFY resizeFlagChanged)
  Q_PROPERTY(bool waiting READ isWaiting WRITE setWaiting NOTIFY waitingChanged)
  Q_PROPERTY(bool fullScreen READ isFullScreen NOTIFY windowStateChanged)
  Q_PROPERTY(bool minimuzed READ isMinimized NOTIFY windowStateChanged)
  Q_PROPERTY(bool maximized READ isMaximized NOTIFY windowStateChanged)

 public:
  explicit OldBaseDeclarativeView(QWidget* parent = nullptr);
  ~OldBaseDeclarativeView() override;

  QString emptyString() const { return QString(); }

  void addMenu(const QString& name, QMenu* menu);
  QMenu* getMenu(const QString& name);
  QMenuBar* menuBar() const { return menu_bar_; }

  void setResizeFlag(bool flag);
  void setSaveGeometryFlag(bool flag) { core_.saveGeometryFlag = flag; }
  void setWaiting(bool waiting);
  bool isWaiting() const { return core_.waiting; }
  bool isResizeFlag() const { return core_.resizeFlag; }
  bool isFullScreen() const { return QQuickWidget::isFullScreen(); }
  bool isMinimized() const { return windowState() & Qt::WindowMinimized; }
  bool isMaximized() const { return QQuickWidget::isMaximized(); }
  int dragMode() const { return core_.dragMode(); }

  Q_INVOKABLE void setContextMenu(QString role, QPoint posInWidget);
  Q_INVOKABLE void setContextMenuTopRight(QString role, QPoint posInWidget);
  Q_INVOKABLE void setMousePress(QPoint posInWidget);
  Q_INVOKABLE void setMouseMove(QPoint posInWidget);
  Q_INVOKABLE void setMouseRelease(QPoint posInWidget);
  Q_INVOKABLE void postWheelEvent(int x, int y, int delta);
  Q_INVOKABLE void exit();

 public slots:
  void showActivate();
  void setAlwaysOnTop(bool onTop);
  void setSkinProperties();

 signals:
  void isShown();
  void isHidden();
  void isClosed();
  void languageChanged();
  void focusOut();
  void focusIn();
  void isMove();
  void isResize();
  void resizeFlagChanged();
  void waitingChanged();
  // Declared in this order so that the properties notify the signal that is emitted.
  void windowStateChanged();
  void windowStateChanged(Qt::WindowState windowState);

 protected:
  bool event(QEvent* event) override;

 public:
  // Leaves drag mode, moving once more to the cursor when finalMove is set.
  void finishDrag(bool finalMove);

 private:

  SceneViewCore core_;
  QMenuBar* menu_bar_ = nullptr;
};
