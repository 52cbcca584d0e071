#pragma once
// Finding a scene's item by its objectName through the item tree: a
// repeater's items are not QObject children, so findChild misses them.

#include <QQuickItem>
#include <QString>

inline QQuickItem* findSceneItem(QQuickItem* from, const QString& name) {
  if (!from) return nullptr;
  if (from->objectName() == name) return from;
  for (QQuickItem* child : from->childItems())
    if (QQuickItem* found = findSceneItem(child, name)) return found;
  return nullptr;
}
