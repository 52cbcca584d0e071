/*
 * Serves the contact list as flat rows and keeps them in step with the records that arrive.
 * contacts_ holds the rows; all_ also remembers the records that get no row, so getContact() can
 * still answer for them. setContactList() replaces everything, after which updateContact() applies
 * single changes and announces the touched roles. Order and group counts are left to listeners,
 * told by requireSorting() and countChanged(). Avatars go to AvatarProvider under the jid, and
 * rows give out only a url.
 */
#include "client/contacts/roster_list_model.h"

#include <QDebug>
#include <QFile>
#include <QSet>
#include <algorithm>

#include "client/contacts/avatar_provider.h"
#include "client/contacts/contact_hooks.h"
#include "client/contacts/roster_filters.h"
#include "client/skin/image_controller.h"

namespace {

// The itemState of a record that takes its contact out of the rows.
constexpr int kRemoved = 3;

// The picture of a status, the offline one when the skin names a picture
// that the client does not carry.
QString statusImage(int status) {
  ImageController* images = ImageController::instance();
  const QString url = images->statusToString(gui::AccountStatus(status));
  // QFile knows resources as ":/a.png", not "qrc:/a.png", so the first three characters are cut
  // off. Other urls are returned unchecked.
  if (url.startsWith(QLatin1String("qrc:")) && !QFile::exists(url.mid(3)))
    return images->statusToString(gui::StatusOffline);
  return url;
}

}  // namespace

RosterListModel::RosterListModel(QObject* parent) : QAbstractItemModel(parent) {}

// The parent is ignored, because the model is flat.
QModelIndex RosterListModel::index(int row, int column, const QModelIndex&) const {
  if (row < 0 || row >= contacts_.size() || column != 0) return QModelIndex();
  return createIndex(row, column);
}

int RosterListModel::rowCount(const QModelIndex&) const { return contacts_.size(); }

// Returns null for an index of another model, such as a proxy's, or one past the end. The pointer
// leads into contacts_ and must not be kept across a change of the list.
const gui::ContactInfo* RosterListModel::contactOf(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this || index.column() != 0) return nullptr;
  if (index.row() < 0 || index.row() >= contacts_.size()) return nullptr;
  return &contacts_.at(index.row());
}

QString RosterListModel::displayName(const gui::ContactInfo& contact) {
  // An unnamed contact is shown by the part of its jid before the '@': "ann@host" gives "ann".
  if (!contact.name.isEmpty()) return contact.name;
  const int at = contact.jid.indexOf('@');
  return at < 0 ? contact.jid : contact.jid.left(at);
}

QString RosterListModel::domainOf(const QString& jid) {
  const QStringList parts = jid.split('@');
  return parts.size() < 2 ? QString() : parts.at(1);
}

QVariant RosterListModel::data(const QModelIndex& index, int role) const {
  const gui::ContactInfo* c = contactOf(index);
  if (!c) return QVariant();
  switch (role) {
    case Qt::DisplayRole:
    // The display role gives the group, not the name, so a view that wants the name has to ask for
    // NameRole.
    case GroupRole: return c->group;
    case GroupHiddenRole: return collapsed_.contains(c->group);
    case NameRole: return displayName(*c);
    case JidRole: return c->jid;
    case SipRole: return c->sip;
    case StatusRole: return c->status;
    case StatusActiveRole: return !roster::isInactiveStatus(c->status);
    case StatusImageRole: return statusImage(c->status);
    // Picture and count of notifications are fetched at each read and not stored in the row, so
    // updateNotification() only has to make views ask again.
    case NotificationImageRole:
      return ImageController::instance()->notificationToString(ImageController::NotificationStatus(
          ContactNotifications::current()->jidStatus(c->jid)));
    case NotificationCountRole: return ContactNotifications::current()->jidCount(c->jid);
    case AvatarUrlRole: return AvatarProvider::url(c->jid);
    case DomainRole: return domainOf(c->jid);
    case InListRole: return c->inList;
    case StatusTextRole: return c->extraText;
    default: return QVariant();
  }
}

QHash<int, QByteArray> RosterListModel::roleNames() const {
  // QML finds the values by these exact strings, including "group_is_hidded", so the spelling has
  // to stay in step with the scenes.
  return {{GroupRole, "group"},
          {GroupHiddenRole, "group_is_hidded"},
          {NameRole, "name"},
          {StatusRole, "contact_status"},
          {StatusActiveRole, "contact_status_is_active"},
          {StatusImageRole, "status_img"},
          {AdvanceStatusImageRole, "advance_status_img"},
          {NotificationImageRole, "notification_status_img"},
          {NotificationCountRole, "notification_count"},
          {JidRole, "jid"},
          {SipRole, "sip"},
          {AvatarUrlRole, "avatar_url"},
          {AccountRole, "account"},
          {SelectedRole, "selected"},
          {InListRole, "in_list"},
          {StatusTextRole, "status_text"},
          {DomainRole, "domain"}};
}

void RosterListModel::storeAvatar(const gui::ContactInfo& contact) {
  if (contact.avatar.isEmpty())
    AvatarProvider::removeImageForId(contact.jid);
  else if (!AvatarProvider::insertImage(contact.jid, contact.avatar))
    AvatarProvider::removeImageForId(contact.jid);
}

int RosterListModel::rowOf(const QString& jid) const {
  // Linear search; the first match is enough because a jid has at most one row.
  for (int i = 0; i < contacts_.size(); ++i)
    if (contacts_.at(i).jid == jid) return i;
  return -1;
}

void RosterListModel::setContactList(const QList<gui::ContactInfo>& contacts) {
  beginResetModel();
  contacts_.clear();
  // The whole list is kept, including records that the loop leaves out of the rows.
  all_ = contacts;
  // Maps each jid to its position in contacts_. The positions hold only until the sort, which
  // therefore comes after the loop.
  QHash<QString, int> seen;
  for (const gui::ContactInfo& c : contacts) {
    if (c.jid.isEmpty()) {
      qWarning().noquote() << "GUI: contact without an address left out, name" << c.name.left(64);
      continue;
    }
    // Such contacts get no row, but getContact() still finds them in all_.
    if (c.itemState == kRemoved || roster::isHidden(c) || !c.inList) continue;
    auto it = seen.constFind(c.jid);
    if (it != seen.constEnd()) {
      qWarning().noquote() << "GUI: contact" << c.jid.left(256) << "listed twice; the later record holds";
      // The later record takes the earlier one's place: A, B, A2 with A and A2 sharing a jid gives
      // A2, B.
      contacts_[it.value()] = c;
      continue;
    }
    seen.insert(c.jid, contacts_.size());
    contacts_.append(c);
  }
  // Done after the loop so that, for a jid listed twice, only the record that holds supplies the
  // picture.
  for (const gui::ContactInfo& c : contacts_) storeAvatar(c);
  // Sorting inside the reset spares views from row moves and from seeing the unsorted order.
  std::sort(contacts_.begin(), contacts_.end(), roster::lessGroup);
  endResetModel();
  emit countChanged(QString());
  emit requireSorting();
}

void RosterListModel::updateContact(const gui::ContactInfo& contact) {
  bool replaced = false;
  // all_ is brought up to date before any of the early returns for hidden, removed or unchanged
  // contacts.
  for (gui::ContactInfo& c : all_) {
    if (c.jid == contact.jid) {
      c = contact;
      replaced = true;
      break;
    }
  }
  if (contact.jid.isEmpty()) {
    qWarning().noquote() << "GUI: contact change without an address ignored";
    return;
  }
  if (!replaced) all_.append(contact);
  if (roster::isHidden(contact)) return;
  const int row = rowOf(contact.jid);
  if (row < 0) {
    // A removal for a contact that has no row leaves nothing to take out.
    if (contact.itemState == kRemoved) return;
    // The row goes to the end, so the indexes of the present rows stay as they are.
    beginInsertRows(QModelIndex(), contacts_.size(), contacts_.size());
    contacts_.append(contact);
    endInsertRows();
    emit countChanged(contact.group);
    return;
  }
  gui::ContactInfo& stored = contacts_[row];
  if (contact.itemState == kRemoved) {
    // A copy is needed, because stored refers into the list and is gone after removeAt().
    const QString group = stored.group;
    beginRemoveRows(QModelIndex(), row, row);
    contacts_.removeAt(row);
    endRemoveRows();
    emit countChanged(group);
    return;
  }
  // The status text is not part of a record's equality.
  const bool textChanged = stored.extraText != contact.extraText;
  if (stored == contact) {
    // Equal records may still differ in fields that the comparison skips, so the new one is stored
    // anyway. Only the status text is announced.
    stored = contact;
    if (textChanged) emit dataChanged(index(row, 0), index(row, 0), {StatusTextRole});
    return;
  }
  // The differences have to be collected before stored is overwritten below.
  QVector<int> roles;
  if (textChanged) roles << StatusTextRole;
  bool sort = false;
  if (stored.avatar != contact.avatar) {
    // The picture is replaced before dataChanged(), so a view that reacts by loading it gets the
    // new one.
    storeAvatar(contact);
    roles << AvatarUrlRole;
  }
  if (stored.jid != contact.jid) roles << JidRole;
  if (stored.sip != contact.sip) roles << SipRole;
  if (stored.name != contact.name) {
    roles << NameRole;
    sort = true;
  }
  // Kept past the overwrite, because a move between groups changes the count of the group left as
  // well as the one joined.
  const QString oldGroup = stored.group;
  const bool groupChanged = oldGroup != contact.group;
  if (groupChanged) roles << GroupRole;
  if (stored.status != contact.status) {
    roles << StatusRole;
    sort = true;
  }
  stored = contact;
  const QModelIndex at = index(row, 0);
  if (!roles.isEmpty()) emit dataChanged(at, at, roles);
  // Sent after the new values are stored and announced, so a listener sorts by the current name
  // and status.
  if (sort) emit requireSorting();
  emit countChanged(contact.group);
  if (groupChanged) emit countChanged(oldGroup);
}

// Takes out the row only; the record stays in all_, and getContact() goes on returning it.
void RosterListModel::removeContact(const gui::ContactInfo& contact) {
  const int row = rowOf(contact.jid);
  if (row < 0) return;
  const QString group = contacts_.at(row).group;
  beginRemoveRows(QModelIndex(), row, row);
  contacts_.removeAt(row);
  endRemoveRows();
  emit countChanged(group);
}

void RosterListModel::updateNotification(const QString& jid) {
  const int row = rowOf(jid);
  if (row < 0) return;
  const QModelIndex at = index(row, 0);
  emit dataChanged(at, at, {NotificationImageRole, NotificationCountRole});
}

gui::ContactInfo RosterListModel::getContact(const QString& jid) const {
  const int row = rowOf(jid);
  // Looks in the rows first, then among all records received, and finally makes up a record, so
  // the caller always gets one with the jid filled in. For an unknown "ann@host" the name is
  // "ann".
  if (row >= 0) return contacts_.at(row);
  for (const gui::ContactInfo& c : all_)
    if (c.jid == jid) return c;
  gui::ContactInfo fresh;
  fresh.jid = jid;
  const int at = jid.indexOf('@');
  fresh.name = at < 0 ? jid : jid.left(at);
  return fresh;
}

int RosterListModel::getOnlineCount() const {
  int n = 0;
  for (const gui::ContactInfo& c : contacts_)
    if (!roster::isInactiveStatus(c.status)) ++n;
  return n;
}

// An empty group name counts across all groups, which gives the same number as getOnlineCount().
int RosterListModel::getGroupOnlineCount(const QString& group) const {
  int n = 0;
  for (const gui::ContactInfo& c : contacts_)
    if (!roster::isInactiveStatus(c.status) && (group.isEmpty() || c.group == group)) ++n;
  return n;
}

// Here an empty name matches just the contacts that have no group.
int RosterListModel::getGroupTotalCount(const QString& group) const {
  int n = 0;
  for (const gui::ContactInfo& c : contacts_)
    if (c.group == group) ++n;
  return n;
}

void RosterListModel::setGroupVisible(const QString& group, bool visible) {
  const bool hidden = collapsed_.contains(group);
  // Returns when the group is already in the wanted state: asked to show and not collapsed, or
  // asked to hide and collapsed. This also keeps a group from being entered twice.
  if (visible != hidden) return;
  if (visible)
    collapsed_.removeAll(group);
  else
    collapsed_.append(group);
  int first = -1;
  // Announces each unbroken run of the group's rows, since they need not lie together. The loop
  // goes one step past the last row to close a run that ends there: with groups A, B, B, the run
  // for B starts at 1 and is sent as rows 1 to 2 when i is 3. The rows stay in the model, and only
  // their hidden flag changes.
  for (int i = 0; i <= contacts_.size(); ++i) {
    const bool in = i < contacts_.size() && contacts_.at(i).group == group;
    if (in && first < 0) first = i;
    if (!in && first >= 0) {
      emit dataChanged(index(first, 0), index(i - 1, 0), {GroupHiddenRole});
      first = -1;
    }
  }
}

// Groups come in the order of their first row, so the result follows the current row order.
QStringList RosterListModel::groupList() const {
  QStringList groups;
  QSet<QString> seen;
  for (const gui::ContactInfo& c : contacts_) {
    if (seen.contains(c.group)) continue;
    seen.insert(c.group);
    groups << c.group;
  }
  return groups;
}

// Only the rows go: all_ and the collapsed groups are kept, so a group that was collapsed is still
// so when rows return.
void RosterListModel::clear() {
  if (contacts_.isEmpty()) return;
  beginResetModel();
  contacts_.clear();
  endResetModel();
}
