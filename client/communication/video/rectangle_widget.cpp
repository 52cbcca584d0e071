/*
 * Makes the placeholder item available to QML and supplies exact comparisons for window places.
 */
#include "client/communication/video/rectangle_widget.h"

#include <QDebug>
#include <QQmlEngine>

RectangleWidget::RectangleWidget(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(QQuickItem::ItemHasContents, true);
  connect(this, &QQuickItem::heightChanged, this, &RectangleWidget::onHeightChanged);
}

void RectangleWidget::onHeightChanged() { qDebug() << "GUI: RectangleWidget height = " << height(); }

void registerRectangleWidget() {
  // The static initialiser runs once per process; the comma expression registers the type and then
  // yields true.
  static const bool registered = (qmlRegisterType<RectangleWidget>("RectangleWidget", 1, 0, "RectangleWidget"), true);
  Q_UNUSED(registered);
}

// Exact equality without tolerance: 10 and 11 do not count as near.
bool isNear(int a, int b) { return a == b; }

bool isNear(const QRect& a, const QRect& b) {
  return a.left() == b.left() && a.right() == b.right() && a.top() == b.top() && a.bottom() == b.bottom();
}
