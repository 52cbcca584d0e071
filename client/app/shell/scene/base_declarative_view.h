#pragma once
// Base of every Qt Quick scene view: the shared context properties, skin
// values, named context menus, frameless dragging, waiting and resize flags,
// its own maximised and full-screen states, and window events as signals.

#include <QPoint>
#include <QQuickView>
#include <QRect>
#include <QString>

#include "client/app/shell/scene/scene_view_core.h"

class QMenu;

class BaseDeclarativeView : public QQuickView {
  Q_OBJECT
  Q_PROPERTY(QString emptyString READ emptyString NOTIFY languageChanged)
  Q_PROPERTY(bool resizeFlag READ isResizeFlag NOTIFY resizeFlagChanged)
  Q_PROPERTY(bool waiting READ isWaiting WRITE setWaiting NOTIFY waitingChanged)
  Q_PROPERTY(bool fullScreen READ isFullScreen NOTIFY windowStateChanged)
  Q_PROPERTY(bool minimuzed READ isMinimized NOTIFY windowStateChanged)
  Q_PROPERTY(bool maximized READ isMaximized NOTIFY windowStateChanged)

 public:
  explicit BaseDeclarativeView(QWindow* parent = nullptr);
  ~BaseDeclarativeView() override;

  // The object scenes see as "metaInformation"; set once by the contacts
  // side before views are built. Null until then.
  static void setMetaInformation(QObject* object);
  static QObject* metaInformation();

  QString emptyString() const { return QString(); }

  void addMenu(const QString& name, QMenu* menu);
  QMenu* getMenu(const QString& name);

  void setResizeFlag(bool flag);
  void setSaveGeometryFlag(bool flag) { core_.saveGeometryFlag = flag; }
  bool isSaveGeometryFlag() const { return core_.saveGeometryFlag; }
  void setWaiting(bool waiting);
  bool isWaiting() const { return core_.waiting; }
  bool isResizeFlag() const { return core_.resizeFlag; }
  bool isFullScreen() const { return full_screen_; }
  bool isMinimized() const { return windowState() & Qt::WindowMinimized; }
  bool isMaximized() const { return maximized_; }
  int dragMode() const { return core_.dragMode(); }
  // Whether the scene draws its own title bar (the shared window frame);
  // such a view is kept frameless.
  bool hasSceneTitleBar() const;
  // The borders a press at p (in the view) resizes the view by: none unless
  // the view is frameless, resizable and in its normal state.
  Qt::Edges resizeEdgesAt(QPoint p) const;
  QRect normalGeometry() const { return normal_geometry_; }

  void setWindowTitle(const QString& title) { setTitle(title); }
  void setWindowOpacity(qreal level) { setOpacity(level); }
  bool isActiveWindow() const { return isActive(); }
  void activateWindow() { requestActivate(); }
  void setWindowFlags(Qt::WindowFlags flags) { setFlags(flags); }
  Qt::WindowFlags windowFlags() const { return flags(); }
  void move(const QPoint& point) { setPosition(point); }
  void move(int x, int y) { setPosition(x, y); }
  QPoint pos() const { return geometry().topLeft(); }
  void setMaximumSize(int w, int h) { QQuickView::setMaximumSize(QSize(w, h)); }
  void setMinimumSize(int w, int h) { QQuickView::setMinimumSize(QSize(w, h)); }
  Qt::WindowModality windowModality() const { return modality(); }
  void setWindowModality(Qt::WindowModality modality) { setModality(modality); }
  // Kept for window classes written against widgets; a view is never disabled.
  void setEnabled(bool) {}
  void setDisabled(bool) {}

  Q_INVOKABLE void setContextMenu(QString role, QPoint posInWidget);
  Q_INVOKABLE void setContextMenuTopRight(QString role, QPoint posInWidget);
  Q_INVOKABLE void setMousePress(QPoint posInWidget);
  Q_INVOKABLE void setMouseMove(QPoint posInWidget);
  Q_INVOKABLE void setMouseRelease(QPoint posInWidget);
  Q_INVOKABLE void postWheelEvent(int x, int y, int delta);
  Q_INVOKABLE void exit();
  Q_INVOKABLE void showToolTip(int x, int y, int width, int height, QString label);
  Q_INVOKABLE void hideToolTip();

 public slots:
  void showActivate();
  void setAlwaysOnTop(bool onTop);
  void setSkinProperties();
  void showMaximized();
  void showFullScreen();
  void showNormal();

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
  void keepSceneFrame();
  void restoreNormal();
  void enterScreenState(bool toFullScreen);

  SceneViewCore core_;
  QRect normal_geometry_{200, 200, 400, 400};
  bool maximized_ = false;
  bool full_screen_ = false;
};
