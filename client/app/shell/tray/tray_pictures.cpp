#include "client/app/shell/tray/tray_pictures.h"

#include <QColor>
#include <QPainter>

#include "client/skin/image_controller.h"

namespace tray_pictures {
namespace {

QPixmap disc(const QColor& colour) {
  QPixmap pixmap(22, 22);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colour.darker(140), 1.5));
  p.setBrush(colour);
  p.drawEllipse(QRectF(2.5, 2.5, 17, 17));
  return pixmap;
}

QColor statusColour(int status) {
  switch (status) {
    case 1: case 6: return QColor("#3aa757");  // online, chatty
    case 2: case 3: return QColor("#e3a21a");  // away, xa
    case 4: return QColor("#d64541");          // do not disturb
    case 5: return QColor("#8e9aa6");          // invisible
    default: return QColor("#b8c0c8");         // offline and the rest
  }
}

}  // namespace

// Skin pictures where the skin has them, drawn discs otherwise.
QIcon statusIcon(int status) {
  const QIcon icon =
      ImageController::instance()->statusToIcon(static_cast<gui::AccountStatus>(status));
  if (!icon.isNull()) return icon;
  return QIcon(disc(statusColour(status)));
}

QPixmap statusPicture(int status) {
  const QPixmap picture(
      ImageController::instance()->statusToString(static_cast<gui::AccountStatus>(status)));
  if (!picture.isNull()) return picture;
  return disc(statusColour(status));
}

QPixmap notificationPicture(int notification) {
  if (notification == 0) return QPixmap();
  const QPixmap picture(ImageController::instance()->notificationToString(
      static_cast<ImageController::NotificationStatus>(notification)));
  if (!picture.isNull()) return picture;
  return disc(QColor("#2f7bd0"));
}

}  // namespace tray_pictures
