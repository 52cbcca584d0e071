/*
 * Measures screenshots so that tests can compare numbers instead of exact pixels. An item is first
 * turned into a pixel rectangle, which the measuring functions clip to the shot before they read
 * it. Region and shot must therefore come from the same window picture.
 */
#include "tests/client/support/picture_checks.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSet>
#include <cstdlib>

namespace picture_checks {

QRect regionOf(const QQuickItem* item, const QImage& shot) {
  const QPointF topLeft = item->mapToScene(QPointF(0, 0));
  // A shot 800 pixels wide of a 400-wide window gives scale 2, so an item at x 10 starts at pixel
  // 20.
  const qreal scale = item->window() && item->window()->width() > 0
                          ? qreal(shot.width()) / item->window()->width()
                          : 1.0;
  return QRect(qRound(topLeft.x() * scale), qRound(topLeft.y() * scale),
               qRound(item->width() * scale), qRound(item->height() * scale))
      .intersected(shot.rect());
}

namespace {
bool near(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}
}  // namespace

double shareOf(const QImage& shot, const QRect& region, const QColor& colour, int tolerance) {
  const QImage image = shot.convertToFormat(QImage::Format_RGB32);
  const QRect r = region.intersected(image.rect());
  // Also avoids dividing by zero below.
  if (r.isEmpty()) return 0;
  int hits = 0;
  // QRect's bottom() and right() are the last pixels inside, hence <=.
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      hits += near(image.pixel(x, y), colour.rgb(), tolerance);
  return double(hits) / (r.width() * r.height());
}

double difference(const QImage& shot, const QRect& region, const QImage& expected,
                  const QColor& background) {
  const QRect r = region.intersected(shot.rect());
  // 255 is the largest possible difference, so a missing picture or region cannot pass as a match.
  if (r.isEmpty() || expected.isNull()) return 255;
  QImage want(r.size(), QImage::Format_RGB32);
  want.fill(background);
  {
    QPainter p(&want);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(QPoint(0, 0), r.size()), expected);
  }
  // Stretched to the same size as the drawn picture, so both share coordinates; it supplies only
  // the alpha.
  const QImage mask = expected.convertToFormat(QImage::Format_ARGB32).scaled(r.size());
  const QImage got = shot.copy(r).convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  int counted = 0;
  for (int y = 0; y < r.height(); ++y)
    for (int x = 0; x < r.width(); ++x) {
      if (qAlpha(mask.pixel(x, y)) < 200) continue;
      const QRgb a = got.pixel(x, y), b = want.pixel(x, y);
      sum += (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
              std::abs(qBlue(a) - qBlue(b))) /
             3.0;
      ++counted;
    }
  // With no pixel opaque enough to count, the result is again the worst value.
  return counted ? sum / counted : 255;
}

int distinctColours(const QImage& shot, const QRect& region) {
  const QImage image = shot.convertToFormat(QImage::Format_RGB32);
  const QRect r = region.isNull() ? image.rect() : region.intersected(image.rect());
  // Masking drops the low four bits of each channel, so 0x12 and 0x1f count as one level.
  QSet<QRgb> seen;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) seen.insert(image.pixel(x, y) & 0xf0f0f0);
  return seen.size();
}

QImage resource(const QString& url) {
  QString path = url;
  // Keeps the colon: "qrc:/qml/a.png" becomes ":/qml/a.png", the form QImage can open.
  if (path.startsWith(QLatin1String("qrc:"))) path = path.mid(3);
  return QImage(path);
}

}  // namespace picture_checks
