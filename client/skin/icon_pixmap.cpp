/*
 * Keeps one picture in up to two forms inside a reference-counted record. Copying a holder just
 * adds a reference; own() splits off a separate record before a method reads or changes it, so
 * even the const accessors, which fill in the missing form, leave other holders untouched. Setting
 * one form clears both first, so the two do not end up describing different pictures.
 */
#include "client/skin/icon_pixmap.h"

struct IconPixmap::Private {
  QAtomicInt ref{1};
  QPixmap* pixmapForm = nullptr;
  QImage imageForm;

  Private() = default;
  // The count is not copied: ref starts again at 1, for the holder that asked for the copy.
  Private(const Private& other)
      : pixmapForm(other.pixmapForm ? new QPixmap(*other.pixmapForm) : nullptr),
        imageForm(other.imageForm) {}
  ~Private() { delete pixmapForm; }

  void clear() {
    delete pixmapForm;
    pixmapForm = nullptr;
    imageForm = QImage();
  }
};

IconPixmap::IconPixmap() : d(new Private) {}

IconPixmap::IconPixmap(const QPixmap& pixmap) : d(new Private) { setPixmap(pixmap); }

IconPixmap::IconPixmap(const QImage& image) : d(new Private) { setImage(image); }

IconPixmap::IconPixmap(const IconPixmap& other) : d(other.d) { d->ref.ref(); }

IconPixmap& IconPixmap::operator=(const IconPixmap& other) {
  if (d != other.d) {
    other.d->ref.ref();
    if (!d->ref.deref()) delete d;
    d = other.d;
  }
  return *this;
}

IconPixmap::~IconPixmap() {
  if (!d->ref.deref()) delete d;
}

IconPixmap::Private* IconPixmap::own() const {
  if (d->ref.loadAcquire() != 1) {
    Private* copy = new Private(*d);
    // Other holders may have let go since the check, so this can be the last reference and must
    // then free the old record.
    if (!d->ref.deref()) delete d;
    d = copy;
  }
  return d;
}

void IconPixmap::unload() {
  if (isNull()) return;
  own()->clear();
}

bool IconPixmap::isNull() const {
  Private* p = own();
  return p->imageForm.isNull() && !p->pixmapForm;
}

const QPixmap& IconPixmap::pixmap() const {
  Private* p = own();
  if (!p->pixmapForm) {
    // An empty holder still gets a null QPixmap object, since the returned reference needs
    // something to refer to; isNull() is false from then on.
    p->pixmapForm = new QPixmap;
    if (!p->imageForm.isNull()) *p->pixmapForm = QPixmap::fromImage(p->imageForm);
  }
  return *p->pixmapForm;
}

const QImage& IconPixmap::image() const {
  Private* p = own();
  if (p->imageForm.isNull() && p->pixmapForm) p->imageForm = p->pixmapForm->toImage();
  return p->imageForm;
}

void IconPixmap::setPixmap(const QPixmap& pixmap) {
  Private* p = own();
  p->clear();
  p->pixmapForm = new QPixmap(pixmap);
}

void IconPixmap::setImage(const QImage& image) {
  Private* p = own();
  p->clear();
  p->imageForm = image;
}

bool IconPixmap::loadFromData(const QByteArray& data) {
  // Decode first: bytes that are no picture must not wipe the one held.
  QImage decoded;
  if (!decoded.loadFromData(data)) return false;
  setImage(decoded);
  return true;
}
