#pragma once
// The framed, frameless window that holds a service page: a background
// panel with a logo, a drag area along the top, a tool bar (minimise,
// maximise or restore, close) and a waiting animation over the page while
// "progressVisible" holds. The page lies in a grid with margins 30, 35,
// 30, 30. Right-button presses, releases and double clicks on the page are
// swallowed.

#include <QPoint>
#include <QWidget>

class QGridLayout;
class QLabel;
class QTimer;
class QToolButton;

class WaitingAnimation : public QWidget {
  Q_OBJECT

 public:
  explicit WaitingAnimation(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  QTimer* timer_;
  int step_ = 0;
};

class WebFrame : public QWidget {
  Q_OBJECT
  Q_PROPERTY(bool progressVisible READ progressVisible WRITE setProgressVisible NOTIFY progressVisibleChanged)
  Q_PROPERTY(bool maximized READ isMaximized NOTIFY windowStateChanged)
  Q_PROPERTY(bool fullScreen READ isFullScreen NOTIFY windowStateChanged)

 public:
  explicit WebFrame(QWidget* parent = nullptr);

  void setContent(QWidget* content);
  QWidget* content() const { return content_; }
  bool progressVisible() const { return progress_visible_; }
  void setProgressVisible(bool visible);
  int dragAreaHeight() const { return height() > 80 ? 40 : height(); }

  void setMousePress(QPoint pos);
  void setMouseMove(QPoint pos);
  void setMouseRelease(QPoint pos);

 public slots:
  void showActivate();

 signals:
  void isShown();
  void isHidden();
  void languageChanged();
  void progressVisibleChanged();
  void windowStateChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void placeChildren();
  void retranslate();

  QGridLayout* grid_;
  QWidget* content_ = nullptr;
  QLabel* logo_;
  QToolButton* minimize_;
  QToolButton* maximize_;
  QToolButton* close_;
  WaitingAnimation* waiting_;
  bool progress_visible_ = true;
  bool dragging_ = false;
  QPoint drag_offset_;
};
