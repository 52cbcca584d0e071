#pragma once
// Checks of what a scene drew: a region of its picture against the picture
// or the colour the state should put there, within a tolerance, and a guard
// against blank pictures.

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QRect>
#include <QString>

namespace picture_checks {

// The item's rectangle in the window's picture (device pixels).
QRect regionOf(const QQuickItem* item, const QImage& shot);

// The share (0..1) of pixels in region whose colour is within tolerance
// (per channel, 0..255) of colour.
double shareOf(const QImage& shot, const QRect& region, const QColor& colour, int tolerance = 24);

// The mean per-channel difference (0..255) between region of shot and
// expected, scaled to the region's size, over the pixels where expected is
// opaque; expected is drawn over background first.
double difference(const QImage& shot, const QRect& region, const QImage& expected,
                  const QColor& background);

// The number of distinct colours (to a 4-bit level per channel); a blank or
// flat picture has very few.
int distinctColours(const QImage& shot, const QRect& region = QRect());

// A picture from the client's resources (":/qml/..." or "qrc:/qml/...").
QImage resource(const QString& url);

}  // namespace picture_checks
