#pragma once
// Pictures of the tray icon: from the skin's image controller when the skin
// is built in, else plain drawn discs in the status colours.

#include <QIcon>
#include <QPixmap>

namespace tray_pictures {

QIcon statusIcon(int status);
QPixmap statusPicture(int status);
QPixmap notificationPicture(int notification);

}  // namespace tray_pictures
