/*
 * Keeps the icons of a set in a shared, reference-counted record that files them twice: a hash
 * finds them by name, and a list holds their order and owns them. The record's store, discard and
 * clear methods keep both in step, so changes to icons go through them. Public methods that change
 * the set call detach() first and then work on a record of their own. The registry knows a set by
 * the address of its handle, not by its record.
 */
#include "client/skin/icon_collection.h"

#include "client/skin/icon_registry.h"

// Counts across all sets, so generated names do not repeat from one set to the next.
int IconCollection::Private::unnamed_icon_serial = 0;

// The reference count is not copied and starts at 0. The icons are cloned in list order and filed
// under their own name().
IconCollection::Private::Private(const Private& other)
    : name(other.name),
      version(other.version),
      description(other.description),
      creation(other.creation),
      homeUrl(other.homeUrl),
      fileName(other.fileName),
      authors(other.authors),
      info(other.info) {
  for (const SkinIcon* icon : other.iconList) {
    SkinIcon* copy = new SkinIcon(*icon);
    storeIcon(copy->name(), copy);
  }
}

IconCollection::Private::~Private() { clearIcons(); }

void IconCollection::Private::storeIcon(const QString& key, SkinIcon* icon) {
  // A replaced icon is deleted and the new one goes last: storing b again in a, b, c gives a, c,
  // b. The icon passed in must therefore not be the one already filed under the key.
  if (iconsByName.contains(key)) discardIcon(key);
  iconsByName.insert(key, icon);
  iconList.append(icon);
}

void IconCollection::Private::discardIcon(const QString& key) {
  auto it = iconsByName.find(key);
  if (it == iconsByName.end()) return;
  SkinIcon* icon = it.value();
  iconsByName.erase(it);
  // The icon leaves both containers before it is deleted, so neither keeps a dangling pointer. An
  // unknown name changes nothing.
  iconList.removeAll(icon);
  delete icon;
}

void IconCollection::Private::clearIcons() {
  // The hash only borrows the pointers, and the list below deletes each icon once.
  iconsByName.clear();
  while (!iconList.isEmpty()) delete iconList.takeFirst();
}

IconCollection::IconCollection() : d(new Private) { d->ref.ref(); }

IconCollection::IconCollection(const IconCollection& other) : d(other.d) { d->ref.ref(); }

IconCollection& IconCollection::operator=(const IconCollection& other) {
  if (d != other.d) {
    other.d->ref.ref();
    if (!d->ref.deref()) delete d;
    d = other.d;
  }
  return *this;
}

IconCollection::~IconCollection() {
  // Withdrawn while the handle still exists, so the registry is not left with the address of a
  // destroyed set.
  IconRegistryPrivate::instance()->unregisterIconset(this);
  if (!d->ref.deref()) delete d;
}

IconCollection IconCollection::copy() const {
  IconCollection out;
  Private* record = new Private(*d);
  record->ref.ref();
  if (!out.d->ref.deref()) delete out.d;
  out.d = record;
  return out;
}

// Icon pointers obtained before a split belong to the old record, which the other handles keep.
void IconCollection::detach() {
  if (d->ref.loadAcquire() == 1) return;
  Private* record = new Private(*d);
  record->ref.ref();
  if (!d->ref.deref()) delete d;
  d = record;
}

const QString& IconCollection::name() const { return d->name; }
const QString& IconCollection::version() const { return d->version; }
const QString& IconCollection::description() const { return d->description; }
const QString& IconCollection::creation() const { return d->creation; }
const QString& IconCollection::homeUrl() const { return d->homeUrl; }
const QString& IconCollection::fileName() const { return d->fileName; }
const QStringList& IconCollection::authors() const { return d->authors; }
QHash<QString, QString> IconCollection::info() const { return d->info; }
int IconCollection::count() const { return d->iconList.size(); }

const SkinIcon* IconCollection::icon(const QString& name) const {
  if (d->iconsByName.isEmpty()) return nullptr;
  return d->iconsByName.value(name, nullptr);
}

QListIterator<SkinIcon*> IconCollection::iterator() const {
  // The iterator copies the list but not the icons, so they must not be removed from the set
  // during the walk.
  return QListIterator<SkinIcon*>(d->iconList);
}

void IconCollection::setIcon(const QString& name, const SkinIcon& icon) {
  detach();
  // Copied before the old icon is discarded, because the argument may be the very icon stored
  // under that name.
  SkinIcon* copy = new SkinIcon(icon);
  d->discardIcon(name);
  d->storeIcon(name, copy);
}

void IconCollection::removeIcon(const QString& name) {
  detach();
  d->discardIcon(name);
}

void IconCollection::clear() {
  detach();
  d->clearIcons();
}

IconCollection& IconCollection::operator+=(const IconCollection& other) {
  detach();
  const QList<SkinIcon*> snapshot = other.d->iconList;
  // Keep the source record alive while merging a set into itself.
  const IconCollection keep(other);
  for (const SkinIcon* icon : snapshot) {
    SkinIcon* copy = new SkinIcon(*icon);
    // When both sides share a record, keep raises its count and this call splits it on the first
    // pass, leaving the source icons alive. On later passes it normally finds a sole owner and
    // does nothing. Icons with a name already present replace the old ones.
    detach();
    d->storeIcon(copy->name(), copy);
  }
  return *this;
}

void IconCollection::setFileName(const QString& name) {
  detach();
  d->fileName = name;
}

// Takes over the texts, authors and information pairs but leaves the icons alone.
void IconCollection::setInformation(const IconCollection& from) {
  detach();
  d->name = from.d->name;
  d->version = from.d->version;
  d->description = from.d->description;
  d->creation = from.d->creation;
  d->homeUrl = from.d->homeUrl;
  d->fileName = from.d->fileName;
  d->authors = from.d->authors;
  d->info = from.d->info;
}

void IconCollection::setInfo(const QHash<QString, QString>& info) {
  detach();
  d->info = info;
}

void IconCollection::setSoundPrefs(QString, QObject*, const char*) {}

void IconCollection::registerInRegistry() const { IconRegistryPrivate::instance()->registerIconset(this); }

void IconCollection::unregisterFromRegistry() const {
  IconRegistryPrivate::instance()->unregisterIconset(this);
}
