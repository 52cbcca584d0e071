/*
 * Keeps an icon's data in a reference-counted record and hands out its still picture or its
 * current animation frame. Copying and assigning share the other icon's record for a moment and
 * then detach, so each icon ends up with a record of its own. Setters change that record, and its
 * signals are relayed as the icon's own, which is why a new record needs attach() again.
 * activated() and stop() count activations and run the animation between them.
 */
#include "client/skin/skin_icon.h"

#include <QLocale>
#include <QSharedData>
#include <QThread>

namespace {
// moveToThread() has to be called from the thread the object lives in, which holds here because
// the callers pass an object they are just constructing. Nothing happens when mainThread() gives
// null or the current thread.
void moveToAnimationThread(QObject* object) {
  QThread* main = FrameAnimation::mainThread();
  if (main && main != QThread::currentThread()) object->moveToThread(main);
}
}  // namespace

class SkinIcon::Private : public QObject, public QSharedData {
  Q_OBJECT

 public:
  Private() { moveToAnimationThread(this); }

  // The signal connections and the icon cache are not carried over: the cache starts null and is
  // rebuilt on demand. The animation is cloned because each record deletes its own.
  Private(const Private& other)
      : QObject(),
        QSharedData(),
        name(other.name),
        regExp(other.regExp),
        texts(other.texts),
        sound(other.sound),
        imageUrl(other.imageUrl),
        pixmap(other.pixmap),
        anim(other.anim ? new FrameAnimation(*other.anim) : nullptr),
        activations(other.activations) {
    moveToAnimationThread(this);
  }

  ~Private() override {
    delete anim;
    delete iconCache;
  }

  void dropIconCache() {
    delete iconCache;
    iconCache = nullptr;
  }

  QString name;
  QRegExp regExp;
  QList<SkinIcon::IconText> texts;
  QString sound;
  QString imageUrl;
  IconPixmap pixmap;
  FrameAnimation* anim = nullptr;
  QIcon* iconCache = nullptr;
  // activated() calls not yet matched by stop(), counted for still icons too.
  int activations = 0;

 signals:
  void pixmapChanged();
  void iconModified();

 public slots:
  void animUpdate() { emit pixmapChanged(); }
};

SkinIcon::SkinIcon() : d(new Private) {
  // QSharedData starts its count at 0, so the owner has to take the first reference itself.
  d->ref.ref();
  attach();
}

SkinIcon::SkinIcon(const SkinIcon& other) : QObject(), d(other.d) {
  d->ref.ref();
  moveToAnimationThread(this);
  detach();
  attach();
}

SkinIcon& SkinIcon::operator=(const SkinIcon& other) {
  // Drops the old relays first; on self-assignment attach() would otherwise connect them a second
  // time and each signal would arrive twice.
  QObject::disconnect(d, nullptr, this, nullptr);
  if (d != other.d) {
    other.d->ref.ref();
    release();
    d = other.d;
  }
  detach();
  attach();
  return *this;
}

SkinIcon::~SkinIcon() { release(); }

void SkinIcon::attach() {
  connect(d, &Private::pixmapChanged, this, &SkinIcon::pixmapChanged);
  connect(d, &Private::iconModified, this, &SkinIcon::iconModified);
}

// Leaves d dangling when this was the last reference, so the caller must set d again or be the
// destructor.
void SkinIcon::release() {
  if (!d->ref.deref()) delete d;
}

void SkinIcon::detach() {
  if (d->ref.loadAcquire() == 1) return;
  Private* copy = new Private(*d);
  copy->ref.ref();
  release();
  d = copy;
}

bool SkinIcon::isAnimated() const { return d->anim != nullptr; }

const QPixmap& SkinIcon::pixmap() const {
  return d->anim ? d->anim->framePixmap() : d->pixmap.pixmap();
}

const QImage& SkinIcon::image() const { return d->anim ? d->anim->frameImage() : d->pixmap.image(); }

const QIcon& SkinIcon::icon() const {
  if (!d->iconCache) d->iconCache = new QIcon(d->pixmap.pixmap());
  return *d->iconCache;
}

const IconPixmap& SkinIcon::iconPixmap() const { return d->pixmap; }

const IconPixmap& SkinIcon::frameIconPixmap() const {
  return d->anim ? d->anim->frameIconPixmap() : d->pixmap;
}

int SkinIcon::frameNumber() const { return d->anim ? d->anim->frameNumber() : 0; }

const QString& SkinIcon::name() const { return d->name; }

SkinIcon* SkinIcon::copy() const {
  SkinIcon* icon = new SkinIcon;
  Private* record = new Private(*d);
  record->ref.ref();
  icon->release();
  icon->d = record;
  icon->attach();
  return icon;
}

const FrameAnimation* SkinIcon::anim() const { return d->anim; }

const QRegExp& SkinIcon::regExp() const { return d->regExp; }

const QList<SkinIcon::IconText>& SkinIcon::text() const { return d->texts; }

QString SkinIcon::defaultText() const {
  if (d->texts.isEmpty()) return QString();
  const QString system = QLocale::system().name().section('_', 0, 0);
  QString result;
  // The break leaves only the inner loop, so a later language in the list overrides an earlier
  // match: with "de" and "en" texts on a German system, "en" wins.
  for (const QString& lang : {system, QString(""), QString("en")}) {
    for (const IconText& t : d->texts) {
      if (t.lang == lang) {
        result = t.text;
        break;
      }
    }
  }
  if (result.isEmpty()) {
    for (const IconText& t : d->texts) {
      if (!t.text.isEmpty()) return t.text;
    }
  }
  return result;
}

const QString& SkinIcon::sound() const { return d->sound; }

const QString& SkinIcon::imageUrl() const { return d->imageUrl; }

int SkinIcon::activationCount() const { return d->activations; }

void SkinIcon::setName(const QString& name) {
  detach();
  d->name = name;
}

void SkinIcon::setRegExp(const QRegExp& regExp) {
  detach();
  d->regExp = regExp;
}

void SkinIcon::setText(const QList<IconText>& texts) {
  detach();
  d->texts = texts;
}

void SkinIcon::setSound(const QString& sound) {
  detach();
  d->sound = sound;
}

void SkinIcon::setImageUrl(const QString& url) {
  detach();
  d->imageUrl = url;
}

void SkinIcon::setIconPixmap(const IconPixmap& pixmap, bool unshare) {
  if (unshare) detach();
  detach();
  d->pixmap = pixmap;
  d->dropIconCache();
  emit d->pixmapChanged();
  emit d->iconModified();
}

void SkinIcon::setAnim(const FrameAnimation& anim, bool unshare) {
  if (unshare) detach();
  detach();
  delete d->anim;
  d->anim = new FrameAnimation(anim);
  // The first frame also becomes the still picture. With one frame that is all that stays: the
  // animation is deleted and isAnimated() is false.
  if (d->anim->numFrames() > 0) setIconPixmap(d->anim->frame(0), true);
  if (d->anim->numFrames() <= 1) {
    delete d->anim;
    d->anim = nullptr;
  }
  // An active icon goes on with the new animation, but its count starts again at 1, whatever it
  // was before.
  if (d->anim && d->activations > 0) {
    d->activations = 0;
    activated(false);
  }
  emit d->pixmapChanged();
  emit d->iconModified();
}

void SkinIcon::removeAnim(bool unshare) {
  if (unshare) detach();
  detach();
  if (!d->anim) return;
  d->activations = 0;
  stop();
  delete d->anim;
  d->anim = nullptr;
  emit d->pixmapChanged();
}

bool SkinIcon::loadFromData(const QByteArray& data, bool isAnimation) {
  detach();
  bool loaded = false;
  if (isAnimation) {
    const FrameAnimation anim(data);
    setAnim(anim, true);
    loaded = anim.numFrames() > 0;
  }
  if (!loaded) {
    if (!d->pixmap.loadFromData(data)) return false;
    d->dropIconCache();
  }
  emit d->pixmapChanged();
  emit d->iconModified();
  return true;
}

void SkinIcon::dropFirstAnimationFrame() {
  detach();
  if (d->anim) d->anim->dropFirstFrame();
}

bool SkinIcon::blockSignals(bool block) { return d->blockSignals(block); }

void SkinIcon::activated(bool playSound) {
  Q_UNUSED(playSound);  // icons carry a sound path but play nothing
  detach();
  ++d->activations;
  if (!d->anim) return;
  d->anim->unpause();
  // Removing the connection first keeps nested activations from adding a second one, which would
  // emit pixmapChanged twice for each update.
  d->anim->disconnectUpdate(d, SLOT(animUpdate()));
  d->anim->connectUpdate(d, SLOT(animUpdate()));
}

void SkinIcon::stop() {
  detach();
  --d->activations;
  if (d->activations > 0) return;
  d->activations = 0;
  if (d->anim) {
    d->anim->pause();
    d->anim->restart();
  }
}

#include "skin_icon.moc"
