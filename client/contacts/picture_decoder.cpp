/*
 * Turns picture bytes into an image no larger than shownSide on either side. The checks run from
 * cheap to costly: byte count, leading signature, reader, announced size, and only then the
 * pixels. Each failure leaves through refuse(), which returns a null image and records the reason;
 * on success why is left untouched.
 */
#include "client/contacts/picture_decoder.h"

#include <QBuffer>
#include <QImageReader>

namespace picture {

namespace {

// Lets each check fail in one statement, whether or not the caller asked for a reason.
QImage refuse(QString* why, const QString& text) {
  if (why) *why = text;
  return QImage();
}

// The format by its first bytes: only the raster formats pictures of
// contacts come in, so that no other reader sees bytes from outside.
QByteArray formatOf(const QByteArray& data) {
  if (data.startsWith("\x89PNG\r\n\x1a\n")) return "png";
  if (data.startsWith("\xff\xd8\xff")) return "jpeg";
  if (data.startsWith("GIF87a") || data.startsWith("GIF89a")) return "gif";
  if (data.startsWith("BM")) return "bmp";
  // RIFF is a container for other kinds as well, so the tag at offset 8 decides. That tag ends at
  // byte 12, hence the length test.
  if (data.size() >= 12 && data.startsWith("RIFF") && data.mid(8, 4) == "WEBP") return "webp";
  return QByteArray();
}

}  // namespace

QImage decode(const QByteArray& data, int shownSide, QString* why) {
  if (data.isEmpty()) return refuse(why, QStringLiteral("no bytes"));
  if (data.size() > kMaxBytes)
    return refuse(why, QStringLiteral("%1 bytes is too many").arg(data.size()));
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  const QByteArray format = formatOf(data);
  if (format.isEmpty()) return refuse(why, QStringLiteral("not a picture of a known kind"));
  QImageReader reader(&buffer, format);
  reader.setDecideFormatFromContent(false);
  if (!reader.canRead()) return refuse(why, QStringLiteral("not a picture"));
  // Asks for the announced size before read(), so an oversized picture is refused without decoding
  // its pixels.
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty())
    return refuse(why, QStringLiteral("the picture gives no size"));
  // The pixel limit is tighter than the side limit: 4096 x 1024 is exactly at it and passes, 4096
  // x 1025 is refused.
  if (size.width() > kMaxSide || size.height() > kMaxSide ||
      qint64(size.width()) * size.height() > kMaxPixels)
    return refuse(
        why, QStringLiteral("%1 x %2 pixels is too large").arg(size.width()).arg(size.height()));
  // 400 x 300 for a side of 100 becomes 100 x 75. A strip of 4000 x 10 would come out as 100 x 0,
  // so each side is raised to at least 1.
  const QSize shown =
      size.scaled(shownSide, shownSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
  // Smaller pictures keep their size, although shown would be an enlargement for them.
  const bool shrink = size.width() > shownSide || size.height() > shownSide;
  // Readers that can scale while decoding (JPEG) never hold the full picture.
  if (shrink && reader.supportsOption(QImageIOHandler::ScaledSize)) reader.setScaledSize(shown);
  QImage image = reader.read();
  if (image.isNull()) return refuse(why, reader.errorString());
  // Catches readers that could not scale while decoding. The aspect ratio is already worked into
  // shown, so it is not applied again.
  if (image.width() > shownSide || image.height() > shownSide)
    image = image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return image;
}

}  // namespace picture
