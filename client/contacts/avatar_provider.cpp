/*
 * Keeps decoded contact pictures with a change count for each jid and serves them to QML.
 * insertImage() and removeImageForId() change the table and raise the count; url() puts the count
 * into the address, and requestImage() strips it off again to find the jid. The tables sit in one
 * function-local object that all providers and the static methods share.
 */
#include "client/contacts/avatar_provider.h"

#include <QDebug>
#include <QSet>
#include <QUrl>

#include "client/contacts/picture_decoder.h"

namespace {

const QString kSuffix = QStringLiteral("@-@-@");

struct Store {
  QHash<QString, QImage> images;
  QHash<QString, int> revisions;
  QSet<QString> undecodable;
};

Store& store() {
  static Store s;
  return s;
}

// A jid not yet counted starts from 0, so its first picture gives 1. Removal counts up as well
// instead of resetting: insert, remove, insert gives 1, 2, 3, so an earlier address does not come
// back for another picture.
void bump(const QString& jid) { ++store().revisions[jid]; }

}  // namespace

QImage AvatarProvider::requestImage(const QString& id, QSize*, const QSize& requestedSize) {
  const QString jid = jidOfId(id);
  auto it = store().images.constFind(jid);
  if (it == store().images.constEnd()) return getDefaultAvatar();
  QImage image = it.value();
  // A missing or zero side means the stored size. Otherwise the picture is fitted into the box:
  // 100 by 50 asked for at 40 by 40 gives 40 by 20.
  if (requestedSize.width() > 0 && requestedSize.height() > 0)
    image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image;
}

bool AvatarProvider::insertImage(const QString& jid, const QByteArray& data) {
  QString why;
  const QImage image = picture::decode(data, picture::kShownSide, &why);
  if (image.isNull()) {
    if (!store().undecodable.contains(jid)) {
      store().undecodable.insert(jid);
      qWarning().noquote() << "GUI: picture of" << jid << "refused (" << data.size() << "bytes,"
                           << why << "); the default picture stays";
    }
    return false;
  }
  // Clears the mark, so that a later refusal for this jid is logged again.
  store().undecodable.remove(jid);
  insertImage(jid, image);
  return true;
}

void AvatarProvider::insertImage(const QString& jid, const QImage& image) {
  store().images.insert(jid, image);
  bump(jid);
}

QImage AvatarProvider::getImage(const QString& jid) {
  auto it = store().images.constFind(jid);
  return it == store().images.constEnd() ? getDefaultAvatar() : it.value();
}

void AvatarProvider::removeImageForId(const QString& jid) {
  // remove() gives the number of entries taken out, so a jid without a picture keeps its address.
  if (store().images.remove(jid)) bump(jid);
}

QImage AvatarProvider::getDefaultAvatar() {
  static const QImage image(QStringLiteral(":/qml/images/default_avatar.png"));
  return image;
}

const QHash<QString, QImage>& AvatarProvider::getImageHash() { return store().images; }

int AvatarProvider::revision(const QString& jid) { return store().revisions.value(jid, 0); }

QString AvatarProvider::url(const QString& jid) {
  // The encoding turns "@" in the jid into "%40", so the separator cannot occur inside it:
  // "ann@host" at revision 2 ends in "ann%40host@-@-@2".
  return QStringLiteral("image://avatars/") + QString::fromLatin1(QUrl::toPercentEncoding(jid)) +
         kSuffix + QString::number(revision(jid));
}

QString AvatarProvider::jidOfId(const QString& id) {
  // An id without the separator is taken as a whole, so a plain jid works too.
  const int at = id.indexOf(kSuffix);
  const QString head = at < 0 ? id : id.left(at);
  return QUrl::fromPercentEncoding(head.toUtf8());
}
