// Reading an icon set from its directory's "icondef.xml".

#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include "client/skin/icon_collection.h"

namespace {

// The order is the preference: the first type that loads is used, so an icon offering both PNG and
// GIF gets the PNG unless that fails.
const char* const kImageTypes[] = {"image/png", "image/gif",  "image/x-xpm",
                                   "image/bmp", "image/jpeg", "image/svg+xml"};
const char* const kSoundTypes[] = {"audio/x-wav", "audio/x-ogg", "audio/x-mp3", "audio/x-midi"};

bool isAnimationType(const QString& type) { return type == QLatin1String("image/gif"); }

// A file named by a definition must lie in the set's own directory tree.
bool staysInSet(const QString& fileName) {
  // Cleaning first resolves inner steps: "a/../b.png" becomes "b.png" and passes, while
  // "a/../../b.png" becomes "../b.png" and is refused. A leading colon would name a Qt resource,
  // and an empty name is refused too.
  const QString clean = QDir::cleanPath(fileName);
  return !clean.isEmpty() && !QDir::isAbsolutePath(clean) && !clean.startsWith(':') &&
         clean != QLatin1String("..") && !clean.startsWith(QLatin1String("../"));
}

QString authorEntry(const QDomElement& author) {
  QString entry = author.text();
  const struct {
    const char* attribute;
    const char* format;
  } links[] = {{"email", "Email: <a href='mailto:%1'>%2</a>"},
               {"jid", "JID: <a href='jabber:%1'>%2</a>"},
               {"www", "WWW: <a href='%1'>%2</a>"}};
  for (const auto& link : links) {
    const QString value = author.attribute(link.attribute);
    if (value.isEmpty()) continue;
    // The value serves as both link target and visible text. Passing both to one arg() call keeps
    // a percent sign inside the value from being taken as a placeholder.
    entry += QStringLiteral("<br>&nbsp;&nbsp;") + QString(link.format).arg(value, value);
  }
  return entry;
}

}  // namespace

bool IconCollection::load(const QString& dir) {
  if (dir.isEmpty()) return false;
  // Loading adds to what the set already holds, and detaching first keeps the additions out of
  // other handles.
  detach();
  const QByteArray bytes = readSetFile(QStringLiteral("icondef.xml"), dir);
  // A missing, unreadable or empty file all arrive here as an empty array.
  if (bytes.isEmpty()) {
    qWarning("IconCollection::load(\"%s\"): Failed to load iconset.xml", dir.toLocal8Bit().constData());
    return false;
  }
  QDomDocument document;
  // Namespace processing is off so that xmlns remains an ordinary attribute, which the "x"
  // elements are told apart by.
  if (!document.setContent(bytes, false)) {
    qWarning("IconCollection::load(\"%s\"): Failed to load iconset: icondef.xml is invalid XML",
             dir.toLocal8Bit().constData());
    return false;
  }
  // A failure here does not undo anything: with three icons of which one is broken, the other two
  // stay in the set, but fileName is not updated.
  if (!readDefinition(document, dir)) return false;
  d->fileName = dir;
  return true;
}

QByteArray IconCollection::readSetFile(const QString& fileName, const QString& dir) const {
  if (!QFileInfo(dir).isDir()) return {};
  // The name is joined as given, so names taken from a definition have to pass staysInSet() before
  // they come here.
  QFile file(dir + QLatin1Char('/') + fileName);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  file.close();
  return bytes;
}

bool IconCollection::readDefinition(const QDomDocument& document, const QString& dir) {
  const QDomElement root = document.documentElement();
  if (root.tagName() != QLatin1String("icondef")) {
    qWarning("failed to load iconset invalid toplevel xml element");
    return false;
  }
  bool result = true;
  for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    const QString tag = e.tagName();
    if (tag == QLatin1String("meta")) {
      readMetaBlock(e);
    } else if (tag == QLatin1String("icon")) {
      // One bad icon makes the result false, but the remaining elements are still read.
      if (!readIconElement(e, dir)) result = false;
    } else if (tag == QLatin1String("x")) {
      d->info.insert(e.attribute(QStringLiteral("xmlns")), e.text());
    }
  }
  return result;
}

void IconCollection::readMetaBlock(const QDomElement& meta) {
  for (QDomElement e = meta.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    const QString tag = e.tagName();
    // A repeated text element replaces the earlier value, whereas authors accumulate.
    if (tag == QLatin1String("name")) d->name = e.text();
    else if (tag == QLatin1String("version")) d->version = e.text();
    else if (tag == QLatin1String("description")) d->description = e.text();
    else if (tag == QLatin1String("creation")) d->creation = e.text();
    else if (tag == QLatin1String("home")) d->homeUrl = e.text();
    else if (tag == QLatin1String("author")) d->authors.append(authorEntry(e));
  }
}

bool IconCollection::readIconElement(const QDomElement& element, const QString& dir) {
  SkinIcon icon;
  // Keeps the icon from signalling while it is only partly filled. The block is lifted before the
  // icon is copied into the set.
  icon.blockSignals(true);

  // Each icon element uses up a number, even if it has a name or fails to load. The first is
  // "icon_0000", and an "x" element of the name kind replaces it.
  QString name = QString::asprintf("icon_%04d", Private::unnamed_icon_serial++);
  QList<SkinIcon::IconText> texts;
  QMap<QString, QString> objects, graphics, sounds;
  bool animationMark = false, stillMark = false;

  for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    const QString tag = e.tagName();
    if (tag == QLatin1String("text")) {
      const QString text = e.text();
      // An empty text would become an empty alternative in the expression built below, which
      // matches anywhere.
      if (!text.isEmpty()) texts.append({e.attribute(QStringLiteral("xml:lang"), QString("")), text});
    } else if (tag == QLatin1String("object")) {
      objects.insert(e.attribute(QStringLiteral("mime")), e.text());
    } else if (tag == QLatin1String("graphic")) {
      graphics.insert(e.attribute(QStringLiteral("mime")), e.text());
    } else if (tag == QLatin1String("sound")) {
      sounds.insert(e.attribute(QStringLiteral("mime")), e.text());
    } else if (tag == QLatin1String("x")) {
      const QString ns = e.attribute(QStringLiteral("xmlns"));
      if (ns == QLatin1String("name")) {
        name = e.text();
      } else if (ns == QLatin1String("type")) {
        if (e.text() == QLatin1String("animation")) animationMark = true;
        else if (e.text() == QLatin1String("image")) stillMark = true;
      }
    }
  }

  icon.setText(texts);
  icon.setName(name);

  // Generic object entries are sorted into pictures and sounds by their type, and they replace a
  // graphic or sound element of the same type.
  for (const char* type : kImageTypes) {
    const QString f = objects.value(type);
    if (!f.isNull()) graphics.insert(type, f);
  }
  for (const char* type : kSoundTypes) {
    const QString f = objects.value(type);
    if (!f.isNull()) sounds.insert(type, f);
  }

  const QString base = QFileInfo(dir).absoluteFilePath() + QLatin1Char('/');
  // Recorded before the loop, because the loop itself may set animationMark. An explicit mark
  // outranks the file type: a GIF marked "image" is loaded as a still, and a PNG marked
  // "animation" as an animation.
  const bool markedByType = animationMark || stillMark;
  bool loaded = false;
  for (const char* type : kImageTypes) {
    const QString f = graphics.value(type);
    if (f.isNull()) continue;
    icon.setImageUrl(base + f);
    if (!markedByType && isAnimationType(type)) animationMark = true;
    // A name that leads out of the directory yields empty data, so no file is opened for it. If a
    // candidate does not load, the next type is tried and overwrites the image URL.
    const QByteArray data = staysInSet(f) ? readSetFile(f, dir) : QByteArray();
    if (icon.loadFromData(data, animationMark)) {
      loaded = true;
      break;
    }
    qDebug("IconCollection::load(): Couldn't load %s (%s) graphic for the %s icon for the %s iconset", type,
           f.toLocal8Bit().constData(), name.toLocal8Bit().constData(), d->name.toLocal8Bit().constData());
  }

  if (QFileInfo(dir).isDir()) {
    for (const char* type : kSoundTypes) {
      const QString f = sounds.value(type);
      if (f.isNull()) continue;
      // Only the path is stored and the file is not read here, so a missing sound does not make
      // the icon fail.
      icon.setSound(base + f);
      break;
    }
  }

  if (!texts.isEmpty()) {
    QStringList parts;
    // Escaping makes the texts match literally: ":)" and ":D" give ":\)|:D". Case counts, so ":d"
    // does not match.
    for (const SkinIcon::IconText& t : texts) parts << QRegExp::escape(t.text);
    icon.setRegExp(QRegExp(parts.join(QLatin1Char('|')), Qt::CaseSensitive, QRegExp::RegExp));
  }

  icon.blockSignals(false);
  // Without a picture the icon is dropped together with its texts and sound, and the set keeps any
  // earlier icon of that name.
  if (!loaded) {
    qWarning("can't load icon because of unknown type");
    return false;
  }
  // The record takes ownership of the heap copy. An icon already filed under this name is deleted,
  // and the new one goes last.
  d->storeIcon(icon.name(), new SkinIcon(icon));
  return true;
}
