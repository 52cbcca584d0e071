/*
 * Loads three icon sets from the resources when the single instance is first asked for, then
 * answers in two forms: URL strings and QIcons. The URL methods walk a set and take the first
 * match, giving an empty string on a miss; the icon methods use the set's own lookup and give an
 * empty QIcon. For the offline and online statuses the URL form asks the skin first, while the
 * QIcon form comes from the roster set alone, so a skin can change one and not the other.
 */
#include "client/skin/image_controller.h"

#include <QCoreApplication>
#include <QUrl>

#include "client/skin/icon_collection.h"
#include "client/skin/skin.h"
#include "client/app/singletons.h"

ImageController* ImageController::instance_ = nullptr;

namespace {
// A linear walk in the set's own order: the first icon with exactly this name wins, and a miss
// gives an empty string. It is the shared lookup behind the roster and system URLs.
QString urlByName(const IconCollection* set, const QString& name) {
  QListIterator<SkinIcon*> it = set->iterator();
  while (it.hasNext()) {
    const SkinIcon* icon = it.next();
    if (icon->name() == name) return ImageController::toQmlUrl(icon->imageUrl());
  }
  return QString();
}

QStringList namesOf(const IconCollection* set) {
  QStringList names;
  QListIterator<SkinIcon*> it = set->iterator();
  while (it.hasNext()) names << it.next()->name();
  return names;
}
}  // namespace

ImageController* ImageController::instance() {
  if (!instance_) {
    instance_ = new ImageController;
    registerSingleton(instance_);
  }
  return instance_;
}

ImageController::ImageController()
    : QObject(QCoreApplication::instance()),
      emoticonsIconset(new IconCollection),
      rosterIconset(new IconCollection),
      systemIconset(new IconCollection) {
  emoticonsIconset->load(QStringLiteral(":/qml/icons/emoticons/default"));
  rosterIconset->load(QStringLiteral(":/qml/icons/roster/default"));
  systemIconset->load(QStringLiteral(":/qml/icons/system/default"));
}

ImageController::~ImageController() {
  // The static pointer is dropped so that a later instance() call loads the sets anew instead of
  // returning this object.
  if (instance_ == this) instance_ = nullptr;
  delete emoticonsIconset;
  delete rosterIconset;
  delete systemIconset;
}

QString ImageController::toQmlUrl(const QString& path) {
  // An already converted path starts with "qrc", fails this test and comes back as it is, so
  // converting twice does no harm.
  if (path.startsWith(QLatin1String(":/qml"))) return QStringLiteral("qrc") + path;
  return path;
}

QStringList ImageController::getEmoticonsList() const {
  QStringList texts;
  QListIterator<SkinIcon*> it = emoticonsIconset->iterator();
  while (it.hasNext()) {
    // An icon can carry several texts and each becomes an entry of its own, so the result can be
    // longer than the set. The const local also keeps the range loop from detaching the list.
    const QList<SkinIcon::IconText> list = it.next()->text();
    for (const SkinIcon::IconText& t : list) texts << t.text;
  }
  return texts;
}

QStringList ImageController::getRosterList() const { return namesOf(rosterIconset); }

QStringList ImageController::getSystemList() const { return namesOf(systemIconset); }

QString ImageController::getEmoticonsUrl(const QString& text) const {
  QListIterator<SkinIcon*> it = emoticonsIconset->iterator();
  while (it.hasNext()) {
    const SkinIcon* icon = it.next();
    for (const SkinIcon::IconText& t : icon->text()) {
      // The comparison is exact and case-sensitive. If two icons share a text, the one that comes
      // first in the set is used.
      if (t.text == text) return toQmlUrl(icon->imageUrl());
    }
  }
  return QString();
}

QString ImageController::getRosterUrl(const QString& name) const { return urlByName(rosterIconset, name); }

QString ImageController::getSystemUrl(const QString& name) const { return urlByName(systemIconset, name); }

QString ImageController::skinStatusUrl(const char* key, const char* rosterFallback) const {
  // A key found neither in the skin nor in the defaults gives an invalid variant, which turns into
  // an empty URL and so an empty string.
  const QString url = Skin::instance()->getValue(QLatin1String(key)).toUrl().toString();
  // The built-in defaults carry no such key: without a skin value the
  // status still gets the roster set's picture.
  if (url.isEmpty()) return getRosterUrl(QLatin1String(rosterFallback));
  return url;
}

QString ImageController::statusToString(gui::AccountStatus status) const {
  // Only offline (0, 7, 8) and online (1) can be overridden by the skin. The others go straight to
  // the roster set, and an unknown number, such as 12, gets its offline picture.
  switch (int(status)) {
    case 0:
    case 7:
    case 8:
      return skinStatusUrl("url_status_offline", "status/offline");
    case 1:
      return skinStatusUrl("url_status_online", "status/online");
    case 2: return getRosterUrl(QStringLiteral("status/away"));
    case 3: return getRosterUrl(QStringLiteral("status/xa"));
    case 4: return getRosterUrl(QStringLiteral("status/dnd"));
    case 5: return getRosterUrl(QStringLiteral("status/invisible"));
    case 6: return getRosterUrl(QStringLiteral("status/chat"));
    case 9: return getRosterUrl(QStringLiteral("status/error"));
    default: return getRosterUrl(QStringLiteral("status/offline"));
  }
}

QString ImageController::notificationToString(ImageController::NotificationStatus status) const {
  // Values 1 to 4 share one picture here, but notificationToIcon() splits them: 2 gives
  // status/online_with_one as a URL and status/online as an icon. Keep both switches in mind when
  // adding a value.
  switch (int(status)) {
    case 0: return QStringLiteral("");
    case 1:
    case 2:
    case 3:
    case 4:
      return getRosterUrl(QStringLiteral("status/online_with_one"));
    case 5: return getRosterUrl(QStringLiteral("status/call"));
    case 6: return getRosterUrl(QStringLiteral("status/conference"));
    default: return getRosterUrl(QStringLiteral("status/offline"));
  }
}

QString ImageController::advanceStatusToString(gui::AdvanceStatus status) const {
  // Just the value 11 has a picture; for the rest the caller gets an empty string.
  if (int(status) == 11) return getSystemUrl(QStringLiteral("app/sendMessage"));
  return QString();
}

QIcon ImageController::rosterIcon(const QString& name) const {
  const SkinIcon* icon = rosterIconset->icon(name);
  return icon ? icon->icon() : QIcon();
}

QIcon ImageController::statusToIcon(gui::AccountStatus status) const {
  // Indexed by the numeric status, so the order must follow the enum: 3 gives status/xa and 9
  // gives status/error. 7 and 8 have names of their own here, though statusToString() treats them
  // as offline.
  static const char* const names[] = {"status/offline", "status/online", "status/away", "status/xa",
                                      "status/dnd",     "status/invisible", "status/chat", "status/ask",
                                      "status/noauth",  "status/error"};
  const int s = int(status);
  // The range check keeps the index inside the ten entries; -1 or 10 gives the offline icon.
  return rosterIcon(QLatin1String(s >= 0 && s <= 9 ? names[s] : "status/offline"));
}

QIcon ImageController::notificationToIcon(ImageController::NotificationStatus status) const {
  switch (int(status)) {
    // No notification still yields an icon here, whereas notificationToString() returns an empty
    // string for 0.
    case 0: return rosterIcon(QStringLiteral("status/offline"));
    case 1:
    case 3:
      return rosterIcon(QStringLiteral("status/online_with_one"));
    case 2:
    case 4:
      return rosterIcon(QStringLiteral("status/online"));
    case 5: return rosterIcon(QStringLiteral("status/call"));
    case 6: return rosterIcon(QStringLiteral("status/conference"));
    default: return rosterIcon(QStringLiteral("status/offline"));
  }
}
