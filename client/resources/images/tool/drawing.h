// Drawing one manifest entry.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include "manifest.h"

// The picture of a still entry; a null image and *error for an unknown kind.
QImage drawPicture(const PictureEntry& e, QString* error);

// The file bytes of an animated entry (kind "spinner", written as GIF).
QByteArray drawAnimation(const PictureEntry& e);
