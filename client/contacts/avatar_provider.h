#pragma once
// Contact pictures for "image://avatars/<jid>" addresses, from one
// process-wide table by jid; jids without a picture get the default one.

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QQuickImageProvider>
#include <QString>

class AvatarProvider : public QQuickImageProvider {
 public:
  AvatarProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

  // Stores the decoded picture; bytes that are no image change nothing and
  // are logged once per jid. Answers whether a picture was stored.
  static bool insertImage(const QString& jid, const QByteArray& data);
  static void insertImage(const QString& jid, const QImage& image);
  static QImage getImage(const QString& jid);
  static void removeImageForId(const QString& jid);
  // Keeps every picture: pictures outlive the views that show them.
  static void clear() {}
  static QImage getDefaultAvatar();
  static const QHash<QString, QImage>& getImageHash();

  // Number of changes of a jid's picture; part of its address, so that a
  // changed picture is a new address and an unchanged one stays cached.
  static int revision(const QString& jid);
  // "image://avatars/" + the jid (percent-encoded) + "@-@-@" + its revision.
  static QString url(const QString& jid);
  // The jid an address id stands for: before "@-@-@", percent-decoded.
  static QString jidOfId(const QString& id);
};
