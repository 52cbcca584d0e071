/*
 * Provides a frameless top-level window that draws its own border and title strip, with a waiting
 * animation laid over its content. The content sits in a grid layout, while the logo, buttons and
 * animation are positioned by hand in placeChildren, which runs again on show and resize. Mouse
 * events in the strip feed the setMouse functions, which move the window, and an event filter
 * keeps right clicks from the content. Show, hide, language and state changes are passed on as
 * signals.
 */
#include "client/conferences/web/web_frame.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

namespace {

constexpr int kToolButton = 22;

QToolButton* toolButton(QWidget* parent, const char* name, const QString& text) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QLatin1String(name));
  button->setText(text);
  button->setAutoRaise(true);
  button->setFixedSize(kToolButton, kToolButton);
  return button;
}

}  // namespace

WaitingAnimation::WaitingAnimation(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
  setObjectName(QStringLiteral("waitingAnimation"));
  // Lets clicks reach whatever lies beneath the animation.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(48, 48);
  timer_->setInterval(80);
  connect(timer_, &QTimer::timeout, this, [this] {
    // Twelve steps of 80 ms make one turn in 0.96 s.
    step_ = (step_ + 1) % 12;
    update();
  });
}

void WaitingAnimation::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(width() / 2.0, height() / 2.0);
  for (int i = 0; i < 12; ++i) {
    QColor c(0x3a, 0x7b, 0xd5);
    // Opacity rises from 40 to 255 round the circle. With step_ at 3, stroke 3 gets 40, stroke 1
    // gets 235 and stroke 2 gets 255, so the brightest stroke moves clockwise as step_ grows.
    c.setAlpha(40 + 215 * ((i - step_ + 12) % 12) / 11);
    p.setPen(QPen(c, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, -12), QPointF(0, -20));
    p.rotate(30);
  }
}

// The timer runs only while the widget is shown, so a hidden animation causes no repaints.
void WaitingAnimation::showEvent(QShowEvent*) { timer_->start(); }
void WaitingAnimation::hideEvent(QHideEvent*) { timer_->stop(); }

WebFrame::WebFrame(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), grid_(new QGridLayout(this)),
      logo_(new QLabel(QStringLiteral("Parlavo Desk"), this)),
      minimize_(toolButton(this, "minimizeButton", QStringLiteral("_"))),
      maximize_(toolButton(this, "maximizeButton", QStringLiteral("\u25a1"))),
      close_(toolButton(this, "closeButton", QStringLiteral("\u00d7"))), waiting_(new WaitingAnimation(this)) {
  // The upper 35 pixels are the title strip; placeChildren centres the buttons in the same height,
  // and the white area in paintEvent is drawn to fit these margins.
  grid_->setContentsMargins(30, 35, 30, 30);
  logo_->setObjectName(QStringLiteral("logo"));
  QFont font = logo_->font();
  font.setBold(true);
  logo_->setFont(font);
  connect(minimize_, &QToolButton::clicked, this, &QWidget::showMinimized);
  connect(maximize_, &QToolButton::clicked, this, [this] { isMaximized() ? showNormal() : showMaximized(); });
  connect(close_, &QToolButton::clicked, this, &QWidget::close);
  retranslate();
}

void WebFrame::setContent(QWidget* content) {
  content_ = content;
  grid_->addWidget(content, 0, 0);
  content->installEventFilter(this);
  placeChildren();
}

void WebFrame::setProgressVisible(bool visible) {
  // Keeps progressVisibleChanged to real changes.
  if (visible == progress_visible_) return;
  progress_visible_ = visible;
  waiting_->setVisible(visible);
  if (visible) waiting_->raise();
  emit progressVisibleChanged();
}

void WebFrame::showActivate() {
  // raise() alone does not restore a minimized window.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void WebFrame::setMousePress(QPoint pos) {
  if (isFullScreen()) return;
  dragging_ = true;
  drag_offset_ = pos;
}

void WebFrame::setMouseMove(QPoint pos) {
  if (!dragging_ || isFullScreen()) return;
  // Keeps the grabbed point under the cursor. A window at (500, 200) pressed at (100, 10) and
  // dragged to local (130, 15) has the cursor at global (630, 215) and moves to (530, 205).
  move(mapToGlobal(pos) - drag_offset_);
}

void WebFrame::setMouseRelease(QPoint pos) {
  // The last position is applied first, because setMouseMove() does nothing once dragging_ is
  // cleared.
  setMouseMove(pos);
  dragging_ = false;
}

bool WebFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == content_) {
    const QEvent::Type t = event->type();
    if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease || t == QEvent::MouseButtonDblClick) {
      if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) return true;
    }
    // Filtered separately, since a context menu can also be requested from the keyboard.
    if (t == QEvent::ContextMenu) return true;
  }
  return QWidget::eventFilter(watched, event);
}

void WebFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset centres the one-pixel outline on the pixels, inside the widget.
  const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QColor(0x9a, 0xa4, 0xb0));
  p.setBrush(QColor(0xe9, 0xee, 0xf4));
  p.drawRoundedRect(outer, 6, 6);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  // Leaves a white rim round the content: in a 720 x 610 frame this is 672 x 556 around a content
  // area of 660 x 545.
  p.drawRect(QRect(24, 30, width() - 48, height() - 54));
}

void WebFrame::resizeEvent(QResizeEvent*) { placeChildren(); }

void WebFrame::placeChildren() {
  const int top = (35 - kToolButton) / 2;
  // Placed from the right edge inwards, each from its neighbour: at width 720 the buttons start at
  // 690, 666 and 642.
  close_->move(width() - 8 - kToolButton, top);
  maximize_->move(close_->x() - kToolButton - 2, top);
  minimize_->move(maximize_->x() - kToolButton - 2, top);
  logo_->move(30, top + 2);
  logo_->adjustSize();
  const QRect area = content_ ? content_->geometry() : rect();
  waiting_->move(area.center() - QPoint(waiting_->width() / 2, waiting_->height() / 2));
  if (progress_visible_) waiting_->raise();
}

void WebFrame::showEvent(QShowEvent*) {
  placeChildren();
  emit isShown();
}

void WebFrame::hideEvent(QHideEvent*) { emit isHidden(); }

void WebFrame::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    retranslate();
    emit languageChanged();
  } else if (event->type() == QEvent::WindowStateChange) {
    // Set here and not in the click handler, so the symbol also follows state changes made by the
    // window system.
    maximize_->setText(isMaximized() ? QStringLiteral("\u2750") : QStringLiteral("\u25a1"));
    emit windowStateChanged();
  }
  QWidget::changeEvent(event);
}

void WebFrame::retranslate() {
  minimize_->setToolTip(tr("Minimize"));
  maximize_->setToolTip(tr("Maximize"));
  close_->setToolTip(tr("Close"));
}

void WebFrame::mousePressEvent(QMouseEvent* event) {
  // A drag begins only with the left button inside the strip; moves elsewhere reach setMouseMove()
  // but are ignored there.
  if (event->button() == Qt::LeftButton && event->pos().y() < dragAreaHeight()) setMousePress(event->pos());
  QWidget::mousePressEvent(event);
}

void WebFrame::mouseMoveEvent(QMouseEvent* event) {
  setMouseMove(event->pos());
  QWidget::mouseMoveEvent(event);
}

void WebFrame::mouseReleaseEvent(QMouseEvent* event) {
  if (dragging_) setMouseRelease(event->pos());
  QWidget::mouseReleaseEvent(event);
}
