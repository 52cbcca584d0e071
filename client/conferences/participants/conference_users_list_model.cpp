/*
 * Keeps a table of conference parties and presents it sorted by name through a proxy. Calls enter
 * at the proxy and are forwarded to the inner model, which changes its list and two maps,
 * announces the affected rows and roles, and emits mode signals that the proxy repeats. A party
 * has to be added before its attributes arrive, as updateAttributes() stores nothing for a jid
 * without a row and recognises the own party by the jid that addParty() noted. The proxy also owns
 * the window for adding people, whose result comes back as new rows.
 */
#include "client/conferences/participants/conference_users_list_model.h"

#include <QDebug>
#include <QQmlContext>
#include <QQuickItem>

#include "client/conferences/participants/add_participants_window.h"

#include "client/contacts/meta_information.h"
#include "client/contacts/roster_model.h"

namespace {

// A contact jid containing this text is reported as a web user, and as online whatever status its
// record holds.
const QString kWebMark = QStringLiteral("(u.plv)");

// Attribute name of each attribute role.
const QHash<int, QString>& attributeOfRole() {
  using R = ConferenceUsersListModel::Role;
  // Roles listed here are answered from the stored attributes. The texts must stay distinct,
  // because roleOfAttribute() searches the map backwards. They are the names used in server
  // updates, not those scenes use: "visible" here is "visible_role" in roleNames().
  static const QHash<int, QString> map{
      {R::BannedRole, "banned"},     {R::RaRole, "ra"},           {R::PresenterRole, "presenter"},
      {R::ModeratorRole, "moderator"}, {R::SpeakerRole, "speaker"}, {R::VisibleRole, "visible"},
      {R::HiddenRole, "hidden"},     {R::WriterRole, "writer"},   {R::ReaderRole, "reader"},
      {R::WantSpeakRole, "wantspeak"}, {R::WantShareRole, "wantshare"}, {R::OwnerRole, "owner"}};
  return map;
}

// Returns -1 for an attribute that has no role; updateAttributes() still stores such a value but
// announces no role for it.
int roleOfAttribute(const QString& name) {
  const QHash<int, QString>& map = attributeOfRole();
  for (auto it = map.cbegin(); it != map.cend(); ++it)
    if (it.value() == name) return it.key();
  return -1;
}

QString account() { return MetaInformation::instance()->getAccount(); }

}  // namespace

// ---------------------------------------------------------------- the rows

ConferenceUsersListModel::PrivateModel::PrivateModel(QObject* parent) : QAbstractItemModel(parent) {
  // The signals sent from here reach nobody, since the proxy connects to them later in setUp();
  // the call just settles the starting values.
  clearMyFlags();
}

ConferenceUsersListModel::PrivateModel::PrivateModel(const QStringList& jids, QObject* parent)
    : QAbstractItemModel(parent), list_only_(true) {
  clearMyFlags();
  createListsData(jids);
}

QHash<int, QByteArray> ConferenceUsersListModel::PrivateModel::roleNames() const {
  using R = ConferenceUsersListModel::Role;
  // Role 0, Qt::DisplayRole, is absent here although data() answers it with the name.
  return {{R::NameRole, "name_role"},   {R::DisplayRole, "display"},    {R::StatusRole, "status_role"},
          {R::BannedRole, "banned"},    {R::JidRole, "jid"},            {R::InfoRole, "info"},
          {R::RaRole, "ra"},            {R::PresenterRole, "presenter"}, {R::ModeratorRole, "moderator"},
          {R::SpeakerRole, "speaker"},  {R::VisibleRole, "visible_role"}, {R::HiddenRole, "hidden"},
          {R::WriterRole, "writer"},    {R::ReaderRole, "reader"},      {R::WantSpeakRole, "wantspeak"},
          {R::WantShareRole, "wantshare"}, {R::OwnerRole, "owner"},     {R::WebUserRole, "webUser"},
          {R::InListRole, "inList"},    {R::IsItMeRole, "isItMe"}};
}

// The parent is ignored, as the rows all lie at the top level in a single column.
QModelIndex ConferenceUsersListModel::PrivateModel::index(int row, int column, const QModelIndex&) const {
  if (row < 0 || column != 0 || row >= jids_.size()) return QModelIndex();
  return createIndex(row, column);
}

QVariant ConferenceUsersListModel::PrivateModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= jids_.size()) return QVariant();
  const QString jid = jids_.at(index.row());
  // value() gives a default record for a missing key and, unlike operator[], adds nothing to the
  // map.
  const gui::ContactInfo contact = contacts_.value(jid);
  using R = ConferenceUsersListModel::Role;
  switch (role) {
    case 0:
    case R::NameRole:
    case R::DisplayRole: return contact.name;
    case R::StatusRole: {
      // This comes before the own-party test, so a web user's stored status is not consulted.
      if (contact.jid.contains(kWebMark)) return int(gui::StatusOnline);
      // The own party is signed in; the contact list holds no record of it.
      const bool me = own_jid_.isEmpty() ? account() == jid : own_jid_ == jid;
      if (me && contact.status == gui::StatusOffline) return int(gui::StatusOnline);
      return int(contact.status);
    }
    case R::JidRole: return contact.jid;
    case R::InfoRole: return QVariant();
    case R::WebUserRole: return contact.jid.contains(kWebMark);
    // The roster is asked at each read, so no copy of the answer is kept in the row.
    case R::InListRole: return RosterModel::instance()->containJid(contact.jid);
    case R::IsItMeRole: return own_jid_.isEmpty() ? account() == jid : own_jid_ == jid;
    default: break;
  }
  // The remaining roles go through the attribute table. For a fresh invitee role 262, RaRole, maps
  // to "ra" and yields the text "1". A role outside the table, or an attribute not yet stored,
  // yields an invalid QVariant.
  const auto name = attributeOfRole().find(role);
  if (name == attributeOfRole().end()) return QVariant();
  const QMap<QString, QString> record = attributes_.value(jid);
  const auto value = record.find(name.value());
  return value == record.end() ? QVariant() : QVariant(value.value());
}

void ConferenceUsersListModel::PrivateModel::createListsData(const QStringList& jids) {
  // Starting values for someone who is merely invited. "banned" is not among them, so BannedRole
  // reads as invalid until a value is stored.
  static const QMap<QString, QString> invitee{{"ra", "1"},        {"owner", "0"},     {"presenter", "0"},
                                              {"moderator", "0"}, {"speaker", "0"},   {"wantspeak", "0"},
                                              {"wantshare", "0"}, {"visible", "0"},   {"hidden", "1"},
                                              {"writer", "0"},    {"reader", "0"}};
  // Rows are added to those already present, not exchanged for them. One reset covers any number
  // of additions, so views reread the model once.
  beginResetModel();
  for (const QString& text : jids) {
    if (text.isEmpty()) continue;
    const gui::ContactInfo contact = RosterModel::instance()->getContactInfo(text);
    // The row is keyed by the jid in the roster's record and not by the given text, so two texts
    // for which the roster returns the same jid make one row.
    const QString key = contact.jid;
    if (jids_.contains(key)) continue;
    jids_.append(key);
    contacts_.insert(key, contact);
    attributes_.insert(key, invitee);
  }
  endResetModel();
}

// Adds a party or refreshes the contact of one already listed. The first argument is the row key,
// the party's jid in the conference; the record carries the contact's own jid, and the two may
// differ.
void ConferenceUsersListModel::PrivateModel::addParty(const QString& jid, const gui::ContactInfo& contact) {
  qDebug() << "GUI: ADD PARTY " << contact.jid << "(" + contact.name + ")";
  // The own party is recognised by its contact jid, and its conference jid is noted for matching
  // later updates. The own modes fall back to their defaults each time this party is added, until
  // the next update reports them.
  if (contact.jid == account()) {
    own_jid_ = jid;
    clearMyFlags();
  }
  const int row = rowOf(jid);
  if (row < 0) {
    const int at = jids_.size();
    // Views and the proxy must hear of the insertion before the list grows, and the three
    // containers must agree again before endInsertRows().
    beginInsertRows(QModelIndex(), at, at);
    jids_.append(jid);
    contacts_.insert(jid, contact);
    // The record starts empty, so attribute roles read as invalid until the server reports them.
    attributes_.insert(jid, {});
    endInsertRows();
    return;
  }
  using R = ConferenceUsersListModel::Role;
  const gui::ContactInfo old = contacts_.value(jid);
  QVector<int> roles;
  // Role 0 is named as well because data() answers Qt::DisplayRole with the same name.
  if (old.name != contact.name) roles << 0 << R::DisplayRole << R::NameRole;
  if (old.status != contact.status) roles << R::StatusRole;
  // These three roles are all worked out from the contact's jid.
  if (old.jid != contact.jid) roles << R::JidRole << R::WebUserRole << R::InListRole;
  // The new record is stored before the signal, since listeners call data() while handling it.
  contacts_.insert(jid, contact);
  if (!roles.isEmpty()) emit dataChanged(index(row, 0), index(row, 0), roles);
}

void ConferenceUsersListModel::PrivateModel::removeParty(const QString& jid) {
  const int row = rowOf(jid);
  // An unknown jid must leave here: beginRemoveRows() may not be given row -1.
  if (row < 0) return;
  beginRemoveRows(QModelIndex(), row, row);
  jids_.removeAll(jid);
  contacts_.remove(jid);
  attributes_.remove(jid);
  endRemoveRows();
  // The selection is dropped silently; jidSelected is not emitted for it.
  if (selected_ == jid) selected_.clear();
}

void ConferenceUsersListModel::PrivateModel::updateContact(const gui::ContactInfo& contact) {
  using R = ConferenceUsersListModel::Role;
  // The map is keyed by party jid, so the contact's jid has to be searched for in the records. The
  // loop runs to the end because two parties may share one contact, and then both rows are
  // refreshed.
  for (auto it = contacts_.begin(); it != contacts_.end(); ++it) {
    if (it.value().jid != contact.jid) continue;
    QVector<int> roles;
    if (it.value().name != contact.name) roles << 0 << R::DisplayRole << R::NameRole;
    if (it.value().status != contact.status) roles << R::StatusRole;
    // The jid is equal by the test above, so the roles that depend on it need no announcement.
    it.value() = contact;
    const int row = rowOf(it.key());
    if (!roles.isEmpty() && row >= 0) emit dataChanged(index(row, 0), index(row, 0), roles);
  }
}

// Forgets the rows, the selection and the own party, and returns the own modes to their defaults.
// list_only_ stays, so the model keeps its kind.
void ConferenceUsersListModel::PrivateModel::clear() {
  beginResetModel();
  own_jid_.clear();
  selected_.clear();
  clearMyFlags();
  jids_.clear();
  contacts_.clear();
  attributes_.clear();
  endResetModel();
}

// Sets the same values the fields are initialised with. Each setter emits, so listeners get eleven
// signals even if nothing differed.
void ConferenceUsersListModel::PrivateModel::clearMyFlags() {
  setOwnMode("owner", false);
  setOwnMode("moderator", false);
  setOwnMode("wantshare", false);
  setOwnMode("wantspeak", false);
  setOwnMode("presenter", true);
  setOwnMode("speaker", true);
  setOwnMode("ra", false);
  setOwnMode("visible", true);
  setOwnMode("hidden", false);
  setOwnMode("writer", true);
  setOwnMode("reader", true);
}

// A name outside this list is ignored.
void ConferenceUsersListModel::PrivateModel::setOwnMode(const QString& name, bool on) {
  if (name == "owner") setOwnerMode(on);
  else if (name == "moderator") setModeratorMode(on);
  else if (name == "wantshare") setWantShareMode(on);
  else if (name == "wantspeak") setWantSpeakMode(on);
  else if (name == "presenter") setPresenterMode(on);
  else if (name == "speaker") setSpeakerMode(on);
  else if (name == "ra") setRemoteAccessMode(on);
  else if (name == "visible") setVisibleMode(on);
  else if (name == "hidden") setHiddenMode(on);
  else if (name == "writer") setWriterMode(on);
  else if (name == "reader") setReaderMode(on);
}

// Merges a server report into the stored records: attributes the report leaves out keep their
// values.
void ConferenceUsersListModel::PrivateModel::updateAttributes(const gui::ModerationMap& attributes) {
  // Any report ends the wait, even an empty one or one about other parties.
  setModerationMenuReady(true);
  static const QStringList ownModes{"owner", "moderator", "wantshare", "wantspeak", "presenter", "speaker",
                                    "ra",    "visible",   "hidden",    "writer",    "reader"};
  for (auto entry = attributes.cbegin(); entry != attributes.cend(); ++entry) {
    const QString& jid = entry.key();
    // The own modes are handled before the row lookup, so they are taken over even if the own
    // party has no row. A mode missing from the report keeps its state, and any value other than
    // "1" switches it off.
    if (jid == own_jid_) {
      for (const QString& mode : ownModes) {
        const auto value = entry.value().find(mode);
        if (value != entry.value().end()) setOwnMode(mode, value.value() == QLatin1String("1"));
      }
    }
    const int row = rowOf(jid);
    if (row < 0) continue;
    QMap<QString, QString>& stored = attributes_[jid];
    QVector<int> roles;
    for (auto a = entry.value().cbegin(); a != entry.value().cend(); ++a) {
      const auto old = stored.find(a.key());
      // Unchanged values are passed over. With "speaker" stored as "0" and "visible" as "1", a
      // report of "1" for both announces SpeakerRole alone.
      if (old != stored.end() && old.value() == a.value()) continue;
      stored.insert(a.key(), a.value());
      const int role = roleOfAttribute(a.key());
      if (role >= 0) roles << role;
    }
    // Selecting again repeats jidSelected for listeners, even if no value changed. It comes after
    // the loop so that they read the new values.
    if (jid == selected_) selectJid(jid);
    if (!roles.isEmpty()) emit dataChanged(index(row, 0), index(row, 0), roles);
  }
}

// An empty jid clears the selection without a signal. A list-only model remembers the jid but
// neither fills in attributes nor emits.
void ConferenceUsersListModel::PrivateModel::selectJid(const QString& jid) {
  selected_ = jid;
  if (jid.isEmpty() || list_only_) return;
  // The moderation menu reads these; absent ones read as empty from now on.
  QMap<QString, QString>& record = attributes_[jid];
  for (const char* name : {"moderator", "presenter", "speaker", "visible", "banned", "owner"})
    if (!record.contains(name)) record.insert(name, QString());
  emit jidSelected(jid);
}

// Not const, since a lookup may add an entry. The empty text stored for a missing value still
// differs from a reported "0", so the first report is announced as a change.
QString ConferenceUsersListModel::PrivateModel::readAttribute(const QString& jid, const QString& name) {
  QMap<QString, QString>& record = attributes_[jid];
  const auto value = record.find(name);
  if (value != record.end()) return value.value();
  record.insert(name, QString());
  return QString();
}

// Emits on each call, even if the state stays the same.
void ConferenceUsersListModel::PrivateModel::setModerationMenuReady(bool ready) {
  menu_ready_ = ready;
  emit moderationMenuReadyChanged(ready);
}

// Returns the contacts' jids, not the row keys that partyJids() gives. The map is ordered by party
// jid, hence the sort; two parties sharing a contact put its jid in the list twice.
QStringList ConferenceUsersListModel::PrivateModel::getUserList() const {
  QStringList list;
  for (const gui::ContactInfo& c : contacts_) list << c.jid;
  std::sort(list.begin(), list.end());
  return list;
}

// ---------------------------------------------------------------- the proxy

ConferenceUsersListModel::ConferenceUsersListModel(QObject* parent)
    : QSortFilterProxyModel(parent), model_(new PrivateModel(this)) {
  setUp();
}

ConferenceUsersListModel::ConferenceUsersListModel(const QStringList& users, QObject* parent)
    : QSortFilterProxyModel(parent), model_(new PrivateModel(users, this)) {
  // The rows already exist at this point; the proxy picks them up when setUp() sets the source
  // model.
  setUp();
}

void ConferenceUsersListModel::setUp() {
  connect(model_, &PrivateModel::ownerModeChanged, this, &ConferenceUsersListModel::ownerModeChanged);
  connect(model_, &PrivateModel::moderatorModeChanged, this, &ConferenceUsersListModel::moderatorModeChanged);
  connect(model_, &PrivateModel::presenterModeChanged, this, &ConferenceUsersListModel::presenterModeChanged);
  connect(model_, &PrivateModel::speakerModeChanged, this, &ConferenceUsersListModel::speakerModeChanged);
  connect(model_, &PrivateModel::wantShareModeChanged, this, &ConferenceUsersListModel::wantShareModeChanged);
  connect(model_, &PrivateModel::wantSpeakModeChanged, this, &ConferenceUsersListModel::wantSpeakModeChanged);
  connect(model_, &PrivateModel::remoteAccessModeChanged, this,
          &ConferenceUsersListModel::remoteAccessModeChanged);
  connect(model_, &PrivateModel::visibleModeChanged, this, &ConferenceUsersListModel::visibleModeChanged);
  connect(model_, &PrivateModel::hiddenModeChanged, this, &ConferenceUsersListModel::hiddenModeChanged);
  connect(model_, &PrivateModel::writerModeChanged, this, &ConferenceUsersListModel::writerModeChanged);
  connect(model_, &PrivateModel::readerModeChanged, this, &ConferenceUsersListModel::readerModeChanged);
  connect(model_, &PrivateModel::moderationMenuReadyChanged, this,
          &ConferenceUsersListModel::moderationMenuReadyChanged);
  setSourceModel(model_);
  // Column 0 is the only one. With dynamic sorting a renamed party moves to its new place, so
  // proxy rows and source rows differ: "Zoe" added before "Adam" is source row 0 but proxy row 1.
  sort(0, Qt::AscendingOrder);
  setDynamicSortFilter(true);
  setSortRole(NameRole);
}

void ConferenceUsersListModel::createListsData(const QStringList& jids) { model_->createListsData(jids); }
void ConferenceUsersListModel::addParty(const QString& jid, const gui::ContactInfo& contact) {
  model_->addParty(jid, contact);
}
void ConferenceUsersListModel::updateContact(const gui::ContactInfo& contact) { model_->updateContact(contact); }
void ConferenceUsersListModel::updateAttributes(const gui::ModerationMap& attributes) {
  model_->updateAttributes(attributes);
}
QStringList ConferenceUsersListModel::getUserList() const { return model_->getUserList(); }
void ConferenceUsersListModel::clear() {
  // An open window for adding people is closed first, so it cannot send its choice into the
  // emptied list.
  hideAddParticipantsWindow();
  model_->clear();
}

void ConferenceUsersListModel::showAddParticipantsWindow(const QVariant& mode) {
  // A window still open is replaced, so at most one is tracked at a time.
  if (add_window_) add_window_->deleteLater();
  add_window_ = new AddParticipantsWindow;
  // The window's constructor has already loaded the scene with its starting mode, so the requested
  // one is set afterwards, on the root object, if there is one, and in the context.
  if (QQuickItem* root = add_window_->rootObject()) root->setProperty("mode", mode.toString());
  add_window_->rootContext()->setContextProperty("mode", mode.toString());
  // The chosen jids travel through onUsersListChanged() to createListsData(), which skips those
  // already listed.
  connect(add_window_, &AddParticipantsWindow::usersListChanged, this, &ConferenceUsersListModel::onUsersListChanged);
  connect(add_window_, &BaseDeclarativeView::isHidden, this, &ConferenceUsersListModel::hideAddParticipantsWindow);
  add_window_->show();
}

void ConferenceUsersListModel::hideAddParticipantsWindow() {
  if (!add_window_) return;
  AddParticipantsWindow* window = add_window_;
  // The member is cleared before hide(), because hiding can raise isHidden, which is connected to
  // this method; the nested call then returns at the null test.
  add_window_ = nullptr;
  if (window->isVisible()) window->hide();
  // Deletion is deferred, as this may be running inside a signal of that same window.
  window->deleteLater();
}
void ConferenceUsersListModel::removeParty(QString partyJid) { model_->removeParty(partyJid); }
void ConferenceUsersListModel::selectJid(QString jid) { model_->selectJid(jid); }
void ConferenceUsersListModel::onUsersListChanged(QStringList users) { model_->onUsersListChanged(users); }
// Wraps the sorted contact jids in a QVariant for callers that work with variants.
QVariant ConferenceUsersListModel::getParticipants() { return QVariant(model_->getUserList()); }

// The modes are read straight from the source model, so the proxy holds no copy that could fall
// out of step.
bool ConferenceUsersListModel::isOwnerMode() const { return model_->isOwnerMode(); }
bool ConferenceUsersListModel::isModeratorMode() const { return model_->isModeratorMode(); }
bool ConferenceUsersListModel::isPresenterMode() const { return model_->isPresenterMode(); }
bool ConferenceUsersListModel::isSpeakerMode() const { return model_->isSpeakerMode(); }
bool ConferenceUsersListModel::isRemoteAccessMode() const { return model_->isRemoteAccessMode(); }
bool ConferenceUsersListModel::isWantShareMode() const { return model_->isWantShareMode(); }
bool ConferenceUsersListModel::isWantSpeakMode() const { return model_->isWantSpeakMode(); }
bool ConferenceUsersListModel::isVisibleMode() const { return model_->isVisibleMode(); }
bool ConferenceUsersListModel::isHiddenMode() const { return model_->isHiddenMode(); }
bool ConferenceUsersListModel::isWriterMode() const { return model_->isWriterMode(); }
bool ConferenceUsersListModel::isReaderMode() const { return model_->isReaderMode(); }
bool ConferenceUsersListModel::isModerationMenuReady() const { return model_->isModerationMenuReady(); }
