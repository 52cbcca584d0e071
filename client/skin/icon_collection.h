// An icon set: a named, ordered collection of icons with descriptive texts
// and information pairs. Handles share one record; the first change through
// a shared handle gives it a deep copy (copy on write). The set owns copies
// of the icons it is given.
#pragma once

#include <QAtomicInt>
#include <QHash>
#include <QList>
#include <QListIterator>
#include <QString>
#include <QStringList>

#include "client/skin/skin_icon.h"

class QDomDocument;
class QDomElement;
class QObject;

class IconCollection {
 public:
  IconCollection();
  IconCollection(const IconCollection& other);
  IconCollection& operator=(const IconCollection& other);
  ~IconCollection();

  IconCollection copy() const;
  void detach();

  const QString& name() const;
  const QString& version() const;
  const QString& description() const;
  const QString& creation() const;
  const QString& homeUrl() const;
  const QString& fileName() const;
  const QStringList& authors() const;
  QHash<QString, QString> info() const;
  int count() const;
  // The set's own icon filed under the name, or null.
  const SkinIcon* icon(const QString& name) const;
  // Walks a snapshot of the icons in set order.
  QListIterator<SkinIcon*> iterator() const;

  void setIcon(const QString& name, const SkinIcon& icon);
  void removeIcon(const QString& name);
  void clear();
  IconCollection& operator+=(const IconCollection& other);
  void setFileName(const QString& name);
  void setInformation(const IconCollection& from);
  void setInfo(const QHash<QString, QString>& info);
  void setSoundPrefs(QString unused, QObject* receiver, const char* slot);

  void registerInRegistry() const;
  void unregisterFromRegistry() const;

  // Reads "icondef.xml" of the directory into this set; true when it was
  // read and every icon element gave an icon (see icon_definition.cpp).
  bool load(const QString& dir);

  struct Private;

 private:
  QByteArray readSetFile(const QString& fileName, const QString& dir) const;
  bool readDefinition(const QDomDocument& document, const QString& dir);
  void readMetaBlock(const QDomElement& meta);
  bool readIconElement(const QDomElement& icon, const QString& dir);

  Private* d;
};

struct IconCollection::Private {
  Private() = default;
  Private(const Private& other);
  ~Private();

  // Files the icon under the name (taking ownership), last in set order.
  void storeIcon(const QString& name, SkinIcon* icon);
  void discardIcon(const QString& name);
  void clearIcons();

  QAtomicInt ref{0};
  QString name = QStringLiteral("Unnamed");
  QString version;
  QString description;
  QString creation;
  QString homeUrl;
  QString fileName;
  QStringList authors;
  QHash<QString, SkinIcon*> iconsByName;
  QList<SkinIcon*> iconList;
  QHash<QString, QString> info;

  // Numbers the icons of definitions that give them no name.
  static int unnamed_icon_serial;
};
