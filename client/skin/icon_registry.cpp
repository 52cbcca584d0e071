#include "client/skin/icon_registry.h"

#include <QCoreApplication>
#include <QDebug>

#include "client/skin/icon_collection.h"
#include "client/app/singletons.h"

IconRegistryPrivate* IconRegistryPrivate::instance_ = nullptr;

IconRegistryPrivate::IconRegistryPrivate() : QObject(QCoreApplication::instance()) {}

IconRegistryPrivate* IconRegistryPrivate::instance() {
  if (!instance_) {
    instance_ = new IconRegistryPrivate;
    registerSingleton(instance_);
  }
  return instance_;
}

IconRegistryPrivate::~IconRegistryPrivate() {
  // The sets belong to whoever made them (often a member or a local value),
  // so the registry forgets them and frees none.
  delete registeredSets_;
  registeredSets_ = nullptr;
  delete blankPixmap;
  // Cleared so that a later instance() call builds a new, empty registry instead of returning a
  // dead pointer.
  if (instance_ == this) instance_ = nullptr;
}

void IconRegistryPrivate::registerIconset(const IconCollection* set) {
  if (!registeredSets_) registeredSets_ = new QList<const IconCollection*>;
  // A set registered twice keeps its first place, so its search priority does not change.
  if (!registeredSets_->contains(set)) registeredSets_->append(set);
}

void IconRegistryPrivate::unregisterIconset(const IconCollection* set) {
  if (registeredSets_) registeredSets_->removeAll(set);
}

const SkinIcon* IconRegistryPrivate::icon(const QString& name) const {
  if (!registeredSets_) return nullptr;
  // The loop runs over a copy, so a set that registers or leaves during a lookup cannot disturb
  // the iteration.
  const QList<const IconCollection*> snapshot = *registeredSets_;
  for (const IconCollection* set : snapshot) {
    if (!set) continue;
    if (const SkinIcon* found = set->icon(name)) return found;
  }
  return nullptr;
}

QList<const IconCollection*> IconRegistryPrivate::registeredSets() const {
  return registeredSets_ ? *registeredSets_ : QList<const IconCollection*>();
}

const SkinIcon* IconRegistry::iconPtr(const QString& name) {
  // An empty name is a quiet miss; other misses are logged below.
  if (name.isEmpty()) return nullptr;
  const SkinIcon* found = IconRegistryPrivate::instance()->icon(name);
  if (!found) {
    QMessageLogger().debug().noquote() << QString("WARNING: IconRegistry::icon(\"" + name + "\"): icon not found");
  }
  return found;
}

SkinIcon IconRegistry::icon(const QString& name) {
  const SkinIcon* found = iconPtr(name);
  return found ? SkinIcon(*found) : SkinIcon();
}

const QPixmap& IconRegistry::iconPixmap(const QString& name) {
  if (const SkinIcon* found = iconPtr(name)) return found->iconPixmap().pixmap();
  IconRegistryPrivate* registry = IconRegistryPrivate::instance();
  // Made once and kept by the registry, so the returned reference outlives this call.
  if (!registry->blankPixmap) registry->blankPixmap = new QPixmap;
  return *registry->blankPixmap;
}

QStringList IconRegistry::icons() {
  QStringList names;
  for (const IconCollection* set : IconRegistryPrivate::instance()->registeredSets()) {
    if (!set) continue;
    QListIterator<SkinIcon*> it = set->iterator();
    while (it.hasNext()) names << it.next()->name();
  }
  return names;
}
