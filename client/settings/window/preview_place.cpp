#include "client/settings/window/preview_place.h"

#include <QQuickItem>

QQuickItem* findPreviewPlace(QQuickItem* root) {
  // Items a loader made are children of the scene as items only.
  QList<QQuickItem*> todo{root};
  while (!todo.isEmpty()) {
    QQuickItem* item = todo.takeFirst();
    if (!item) continue;
    if (item->objectName() == QLatin1String("preview")) return item;
    todo << item->childItems();
  }
  return nullptr;
}

QRect previewRect(const QQuickItem* place) {
  const QPoint at = place->mapToScene(QPointF(0, 0)).toPoint();
  return QRect(at, QSize(int(place->width()), int(place->height())));
}
