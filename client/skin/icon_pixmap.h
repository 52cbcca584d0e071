// A still picture kept as a pixmap, an image or both; either form is made
// from the other on first use. Copies share one record.
#pragma once

#include <QAtomicInt>
#include <QByteArray>
#include <QImage>
#include <QPixmap>

class IconPixmap {
 public:
  IconPixmap();
  explicit IconPixmap(const QPixmap& pixmap);
  explicit IconPixmap(const QImage& image);
  IconPixmap(const IconPixmap& other);
  IconPixmap& operator=(const IconPixmap& other);
  ~IconPixmap();

  void unload();
  // True while neither an image nor a pixmap object is held.
  bool isNull() const;
  const QPixmap& pixmap() const;
  const QImage& image() const;
  void setPixmap(const QPixmap& pixmap);
  void setImage(const QImage& image);
  // Decodes an image file's bytes (format from the content). On failure the
  // picture is left as it was and false is returned.
  bool loadFromData(const QByteArray& data);

 private:
  struct Private;
  // Gives this holder a record of its own when it is shared.
  Private* own() const;
  mutable Private* d;
};
