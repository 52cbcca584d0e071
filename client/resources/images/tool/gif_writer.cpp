#include "gif_writer.h"

#include <QHash>

namespace {

void putShort(QByteArray& out, int v) {
  out.append(char(v & 0xff));
  out.append(char((v >> 8) & 0xff));
}

// Packs variable-width codes least significant bit first into data
// sub-blocks of at most 255 bytes.
class CodeWriter {
 public:
  void put(int code, int width) {
    acc_ |= quint32(code) << bits_;
    bits_ += width;
    while (bits_ >= 8) {
      bytes_.append(char(acc_ & 0xff));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  QByteArray finish() {
    if (bits_ > 0) bytes_.append(char(acc_ & 0xff));
    QByteArray out;
    for (int i = 0; i < bytes_.size(); i += 255) {
      const QByteArray block = bytes_.mid(i, 255);
      out.append(char(block.size()));
      out.append(block);
    }
    out.append('\0');
    return out;
  }

 private:
  QByteArray bytes_;
  quint32 acc_ = 0;
  int bits_ = 0;
};

}  // namespace

QByteArray writeAnimatedGif(const QVector<QImage>& frames, int delayCentiseconds, int loops) {
  if (frames.isEmpty()) return {};
  const int w = frames[0].width();
  const int h = frames[0].height();

  // Palette: index 0 is transparent, then the colours in order of appearance.
  QVector<QRgb> palette{0};
  QHash<QRgb, int> index;
  QVector<QVector<quint8>> pixels;
  for (const QImage& src : frames) {
    const QImage img = src.convertToFormat(QImage::Format_ARGB32);
    QVector<quint8> px;
    px.reserve(w * h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        QRgb c = img.pixel(x, y);
        if (qAlpha(c) < 128) {
          px.append(0);
          continue;
        }
        c = qRgb(qRed(c) & 0xf0, qGreen(c) & 0xf0, qBlue(c) & 0xf0);
        auto it = index.find(c);
        if (it == index.end()) {
          if (palette.size() >= 256) {
            px.append(quint8(palette.size() - 1));
            continue;
          }
          it = index.insert(c, palette.size());
          palette.append(c);
        }
        px.append(quint8(*it));
      }
    }
    pixels.append(px);
  }
  palette.resize(256);

  QByteArray out("GIF89a");
  putShort(out, w);
  putShort(out, h);
  out.append(char(0xf7));  // global colour table of 256 entries
  out.append('\0');        // background colour index
  out.append('\0');        // aspect ratio
  for (QRgb c : palette) {
    out.append(char(qRed(c)));
    out.append(char(qGreen(c)));
    out.append(char(qBlue(c)));
  }
  // Application extension: the repeat count.
  out.append("\x21\xff\x0b" "NETSCAPE2.0" "\x03\x01", 16);
  putShort(out, loops);
  out.append('\0');

  for (const QVector<quint8>& px : pixels) {
    // Graphic control: dispose to background, transparent index 0.
    out.append("\x21\xf9\x04\x09", 4);
    putShort(out, delayCentiseconds);
    out.append('\0');
    out.append('\0');
    // Image descriptor.
    out.append(',');
    putShort(out, 0);
    putShort(out, 0);
    putShort(out, w);
    putShort(out, h);
    out.append('\0');
    // Image data: 8-bit literals as 9-bit codes, with a clear code often
    // enough that the decoder's table never grows past 9 bits.
    out.append(char(8));
    CodeWriter codes;
    const int clear = 256, end = 257;
    int sinceClear = 0;
    codes.put(clear, 9);
    for (quint8 p : px) {
      if (sinceClear == 250) {
        codes.put(clear, 9);
        sinceClear = 0;
      }
      codes.put(p, 9);
      ++sinceClear;
    }
    codes.put(end, 9);
    out.append(codes.finish());
  }
  out.append(';');
  return out;
}
