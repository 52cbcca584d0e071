// The process-wide list of registered icon sets, searched by icon name in
// registration order. The registry only refers to the sets: their owners
// keep them, and a set leaves the list when it is destroyed.
#pragma once

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include "client/skin/skin_icon.h"

class IconCollection;

class IconRegistryPrivate : public QObject {
 public:
  static IconRegistryPrivate* instance();
  ~IconRegistryPrivate() override;

  void registerIconset(const IconCollection* set);
  void unregisterIconset(const IconCollection* set);
  // The first registered set's own icon filed under the name, or null.
  const SkinIcon* icon(const QString& name) const;
  QList<const IconCollection*> registeredSets() const;

 private:
  friend class IconRegistry;
  IconRegistryPrivate();

  QList<const IconCollection*>* registeredSets_ = nullptr;
  QPixmap* blankPixmap = nullptr;
  static IconRegistryPrivate* instance_;
};

class IconRegistry {
 public:
  static const SkinIcon* iconPtr(const QString& name);
  static SkinIcon icon(const QString& name);
  // The icon's still picture, or one shared null pixmap when none is found.
  static const QPixmap& iconPixmap(const QString& name);
  static QStringList icons();
};
