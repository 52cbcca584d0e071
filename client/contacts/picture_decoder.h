#pragma once
// Pictures that come from outside (contact and profile pictures): PNG,
// JPEG, GIF, BMP or WebP only, decoded only within bounds of bytes and
// pixels read from the header before any pixel is decoded, and kept at the
// size they are shown.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace picture {

constexpr int kMaxBytes = 2 * 1024 * 1024;
constexpr int kMaxSide = 4096;
constexpr qint64 kMaxPixels = 4LL * 1024 * 1024;
// The largest a contact picture is shown (the call page, the profile card).
constexpr int kShownSide = 100;

// The picture scaled down (aspect kept) to fit shownSide by shownSide; a
// null image when the bytes are too many, the announced size too large or
// unknown, or the bytes no picture. why, when given, says which.
QImage decode(const QByteArray& data, int shownSide = kShownSide, QString* why = nullptr);

}  // namespace picture
