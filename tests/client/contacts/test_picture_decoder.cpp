// Pictures from outside: bounded in bytes and pixels before decoding, kept
// at the size they are shown; a huge picture from a peer is refused without
// a rise in memory.
#include <zlib.h>

#include <QBuffer>
#include <QFile>
#include <QtEndian>

#include "client/contacts/avatar_provider.h"
#include "client/contacts/picture_decoder.h"
#include "contacts_test_support.h"

namespace {

QByteArray encoded(int w, int h, const char* format, const QColor& color = QColor("#3a7bd5")) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

void chunk(QByteArray* png, const char* type, const QByteArray& data) {
  QByteArray body(type, 4);
  body += data;
  quint32 length = qToBigEndian(quint32(data.size()));
  png->append(reinterpret_cast<const char*>(&length), 4);
  png->append(body);
  quint32 crc = qToBigEndian(
      quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
  png->append(reinterpret_cast<const char*>(&crc), 4);
}

// A valid black PNG of w x h at one bit per pixel, compressed row by row so
// that the test itself never holds the raw picture.
QByteArray hugePng(quint32 w, quint32 h) {
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  QByteArray header(13, '\0');
  qToBigEndian(w, header.data());
  qToBigEndian(h, header.data() + 4);
  header[8] = 1;  // bit depth
  header[9] = 0;  // greyscale
  chunk(&png, "IHDR", header);
  z_stream z{};
  deflateInit(&z, 9);
  const QByteArray row(1 + int((w + 7) / 8), '\0');  // filter byte, then the pixels
  QByteArray out(1 << 16, '\0');
  QByteArray idat;
  for (quint32 y = 0; y < h; ++y) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
    z.avail_in = uInt(row.size());
    const int flush = y + 1 == h ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = uInt(out.size());
      deflate(&z, flush);
      idat.append(out.constData(), out.size() - int(z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  chunk(&png, "IDAT", idat);
  chunk(&png, "IEND", QByteArray());
  return png;
}

// The peak resident size since the last reset, in KiB; the reset makes the
// peak the current size.
qint64 peakKiB() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
  return -1;
}
void resetPeak() {
  QFile refs("/proc/self/clear_refs");
  ASSERT_TRUE(refs.open(QIODevice::WriteOnly));
  refs.write("5");
}

}  // namespace

TEST_F(ContactsTest, PicturesAreDecodedWithinBoundsAndKeptAtTheShownSize) {
  QByteArray tooMany = encoded(20, 20, "PNG");
  tooMany.append(QByteArray(picture::kMaxBytes, '\0'));  // a valid picture with a long tail
  const struct {
    const char* name;
    QByteArray bytes;
    QSize kept;  // invalid: refused
  } cases[] = {
      {"small PNG kept as it is", encoded(64, 48, "PNG"), {64, 48}},
      {"large PNG shown at 100", encoded(640, 480, "PNG"), {100, 75}},
      {"tall JPEG scaled while decoding", encoded(1000, 2000, "JPEG"), {50, 100}},
      {"widest side allowed", encoded(picture::kMaxSide, 8, "BMP"), {100, 1}},
      {"one pixel too wide", encoded(picture::kMaxSide + 1, 8, "BMP"), {}},
      {"too many pixels", encoded(2100, 2100, "PNG"), {}},
      {"too many bytes", tooMany, {}},
      {"no picture", QByteArray("GIF89a and nothing else"), {}},
      {"nothing", QByteArray(), {}},
      {"header of a huge PNG", hugePng(20000, 20000).left(33), {}},
  };
  for (const auto& c : cases) {
    QString why;
    const QImage image = picture::decode(c.bytes, picture::kShownSide, &why);
    EXPECT_EQ(image.size(), c.kept.isValid() ? c.kept : QSize(0, 0))
        << c.name << ": " << why.toStdString();
    EXPECT_EQ(why.isEmpty(), c.kept.isValid()) << c.name;
  }
}

TEST_F(ContactsTest, AHugePictureFromAPeerIsRefusedWithoutARiseInMemory) {
  const QByteArray png = hugePng(20000, 20000);
  ASSERT_LT(png.size(), picture::kMaxBytes)
      << "within the byte bound: the pixel bound must refuse it";
  ASSERT_TRUE(AvatarProvider::insertImage("huge@x", encoded(30, 30, "PNG")));
  resetPeak();
  const qint64 before = peakKiB();
  ASSERT_GT(before, 0);
  EXPECT_FALSE(AvatarProvider::insertImage("huge@x", png));
  const qint64 rise = peakKiB() - before;
  EXPECT_LT(rise, 8 * 1024) << "KiB above the resident size while refusing: " << rise;
  EXPECT_EQ(AvatarProvider::getImage("huge@x").size(), QSize(30, 30)) << "the old picture stays";
}
