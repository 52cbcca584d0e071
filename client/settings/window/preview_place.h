#pragma once
// The camera preview's place in a scene: the item named "preview" anywhere
// under the root, and the whole-pixel rectangle it covers in the scene.

#include <QRect>

class QQuickItem;

QQuickItem* findPreviewPlace(QQuickItem* root);
QRect previewRect(const QQuickItem* place);
