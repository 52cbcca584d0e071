/*
 * Keeps the rows of the contact list and the hits of a server search for the scene. Records come
 * in through setModel and updateModel and go into main_, which this proxy orders with lessThan and
 * narrows with filter_. A search text takes two paths: setSearch filters the rows at once and
 * starts a timer, whose end sends the text to the agent, and the answer fills search_model_. Group
 * changes are only requests to the agent; the rows stay as they are until new records arrive.
 */
#include "client/contacts/roster_model.h"

#include <QCoreApplication>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_proxy_options.h"
#include "client/contacts/contact_hooks.h"
#include "client/contacts/roster_filters.h"
#include "client/contacts/roster_list_model.h"

namespace {
RosterModel* g_instance = nullptr;
const QString kGeneral = QStringLiteral("General");
}  // namespace

// The application object is the parent and deletes the instance with itself. The destructor then
// clears g_instance, so that no stale pointer is handed out and a later call would build a new
// model.
RosterModel* RosterModel::instance() {
  if (!g_instance) g_instance = new RosterModel(QCoreApplication::instance());
  return g_instance;
}

void RosterModel::reset() {
  // Stopped first, so that a search still waiting in the timer does not run after the reset.
  search_timer_.stop();
  accounts_.clear();
  search_.clear();
  selected_.clear();
  main_->setContactList({});
  search_model_->clear();
  installFilter(nullptr);
  if (groups_hidden_) {
    groups_hidden_ = false;
    invalidate();
  }
}

RosterModel::RosterModel(QObject* parent)
    : QSortFilterProxyModel(parent),
      main_(new RosterListModel(this)),
      search_model_(new RosterListModel(this)) {
  setSourceModel(main_);
  setDynamicSortFilter(true);
  sort(0, Qt::AscendingOrder);
  search_timer_.setSingleShot(true);
  search_timer_.setInterval(500);
  connect(main_, &RosterListModel::countChanged, this, [this](const QString&) { emit countChanged(); });
  connect(main_, &RosterListModel::requireSorting, this, &QSortFilterProxyModel::invalidate);
  connect(&search_timer_, &QTimer::timeout, this, &RosterModel::updateServerSearch);
  // The agent is connected only here, so it has to exist before the first call of instance() for
  // option changes and search answers to arrive.
  if (AgentApi* agent = agentApi()) {
    connect(agent, &AgentApi::optionChanged, this,
            [this](const QString& key, const QVariant& value) { onOptionChanged(key, value); });
    connect(agent, &AgentApi::notifySearchResult, this,
            [this](const QString& account, const gui::SearchContactList& hits) {
              notifySearchResult(account, hits);
            });
  }
}

RosterModel::~RosterModel() {
  delete filter_;
  if (g_instance == this) g_instance = nullptr;
}

QObject* RosterModel::getSearchModelObject() const { return search_model_; }

bool RosterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  const gui::ContactInfo* c = main_->contactOf(main_->index(sourceRow, 0, sourceParent));
  if (!c) return false;
  // With no filter installed, as after construction or reset(), each row that has a record is
  // shown.
  return !filter_ || filter_->check(*c);
}

namespace {
// By sort name: the name, else the jid.
bool inAlphabeticalOrder(const gui::ContactInfo& a, const gui::ContactInfo& b) {
  const QString an = a.name.isEmpty() ? a.jid : a.name;
  const QString bn = b.name.isEmpty() ? b.jid : b.name;
  return an < bn;
}

// Two contacts that are both active or both inactive compare by name alone. Otherwise the lower
// status number comes first, with 0 counted as 100: status 3 against status 0 compares as 3 < 100,
// so the contact with 0 goes below.
bool _lessThan(const gui::ContactInfo& a, const gui::ContactInfo& b) {
  const bool ai = roster::isInactiveStatus(a.status);
  const bool bi = roster::isInactiveStatus(b.status);
  if (ai == bi) return inAlphabeticalOrder(a, b);
  const int ak = a.status == 0 ? 100 : a.status;
  const int bk = b.status == 0 ? 100 : b.status;
  return ak < bk;
}
}  // namespace

bool RosterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const gui::ContactInfo* a = main_->contactOf(left);
  const gui::ContactInfo* b = main_->contactOf(right);
  if (!a || !b) return false;
  // Groups are ordered by name and contacts within their group. With groups hidden the rows form
  // one list ordered by _lessThan.
  if (groups_hidden_ || a->group == b->group) return _lessThan(*a, *b);
  return a->group < b->group;
}

void RosterModel::setModel(const QString& account, const QList<gui::ContactInfo>& contacts) {
  accounts_.clear();
  main_->clear();
  accounts_ << account;
  main_->setContactList(contacts);
}

void RosterModel::updateModel(const QString& account, const QList<gui::ContactInfo>& contacts) {
  // An empty account is recorded only while accounts_ is empty, and a known account is not added
  // twice.
  if ((!account.isEmpty() || accounts_.isEmpty()) && !accounts_.contains(account)) accounts_ << account;
  // Each record is copied, because its group may be filled in before it is passed on.
  for (gui::ContactInfo contact : contacts) {
    if (contact.jid.isEmpty()) continue;
    if (contact.group.isEmpty()) contact.group = kGeneral;
    ContactCommunications::current()->updateCommunications(contact);
    // An itemState of 3 marks a removed contact. A record with another state goes into the main
    // rows and out of the hits, so that one contact is not listed in both.
    if (contact.itemState == 3) {
      main_->removeContact(contact);
    } else {
      main_->updateContact(contact);
      search_model_->removeContact(contact);
    }
    // A removed contact that matches the current search moves to the hits at once, without waiting
    // for another server search.
    if (contact.itemState == 3 && !search_.isEmpty() && SearchFilter(search_).check(contact)) {
      gui::ContactInfo hit = contact;
      hit.itemState = 0;
      hit.inList = false;
      search_model_->updateContact(hit);
    }
  }
}

// Takes ownership of the filter and deletes the previous one, so pass a new object or null, never
// the one already installed.
void RosterModel::installFilter(ComboFilter* filter) {
  delete filter_;
  filter_ = filter;
  invalidateFilter();
}

void RosterModel::setSearch(const QString& text) {
  if (text.isEmpty()) search_model_->clear();
  if (text == search_) return;
  search_ = text;
  auto* combo = new ComboFilter;
  if (!AgentProxyOptions::instance()->getShowOfflineContacts()) combo->addFilter(new OnlineFilter);
  combo->addFilter(new SearchFilter(text));
  installFilter(combo);
  // Each new text restarts the 500 ms wait, so quick typing leads to one server search for the
  // last text.
  if (!search_.isEmpty()) search_timer_.start();
  emit searchChanged();
}

// The filter must be rebuilt though the text is the same, and setSearch returns early on equal
// text. So search_ is first made different: "ann" becomes empty and empty becomes a space, then
// setSearch puts the old text back.
void RosterModel::showOfflineContactsChanged() {
  const QString copy = search_;
  search_ = search_.isEmpty() ? QStringLiteral(" ") : QString();
  setSearch(copy);
}

void RosterModel::updateServerSearch() {
  // The text may have been emptied while the timer ran, since setSearch does not stop it.
  if (search_.isEmpty()) {
    search_model_->clear();
    return;
  }
  gui::SearchContactInfo query;
  query.contactType = 0;
  query.fullName = search_;
  query.fromSearchWindow = false;
  if (AgentApi* agent = agentApi()) agent->searchContacts(accounts_.value(0), query);
}

void RosterModel::notifySearchResult(QString, gui::SearchContactList infoList) {
  // The first hit tells who asked; answers for the search window are not shown here. An empty
  // answer passes this test and clears the old hits.
  if (!infoList.isEmpty() && infoList.first().fromSearchWindow) return;
  search_model_->clear();
  for (const gui::SearchContactInfo& hit : infoList) {
    if (hit.inList) continue;
    gui::ContactInfo c;
    c.jid = hit.account;
    c.name = hit.fullName;
    c.avatar = hit.avatar;
    c.inList = false;
    search_model_->updateContact(c);
  }
}

gui::ContactInfo RosterModel::getContactInfo(const QString& jid) const { return main_->getContact(jid); }
bool RosterModel::containJid(const QString& jid) const { return main_->isExist(jid); }

QString RosterModel::getGroupForJid(const QString& jid) const {
  if (!main_->isExist(jid)) return kGeneral;
  const QString group = main_->getContact(jid).group;
  return group.isEmpty() ? kGeneral : group;
}

QStringList RosterModel::getGroupList() const { return main_->groupList(); }
void RosterModel::updateNotification(const QString& jid) { main_->updateNotification(jid); }

void RosterModel::setSelectedContact(const QString& jid) {
  if (jid == selected_) return;
  selected_ = jid;
  emit selectedContactChanged(jid);
}

QString RosterModel::selectedName() const { return getContactInfo(selected_).name; }

void RosterModel::addJidToGroup(QString jid, QString group) {
  if (jid.isEmpty()) return;
  if (getGroupForJid(jid) == group) return;
  if (AgentApi* agent = agentApi()) agent->addContactsToGroup(group, {jid});
}

// A contact has one group here, so leaving it means moving to General, whichever other group is
// named.
void RosterModel::removeJidFromGroup(QString jid, QString group) {
  if (group == kGeneral) return;
  addJidToGroup(jid, kGeneral);
}

void RosterModel::onOptionChanged(QString key, QVariant value) {
  if (!value.isValid()) return;
  if (key != QLatin1String("options.ui.roster.show.hidden-contacts-group")) return;
  const bool hidden = value.toBool();
  if (hidden == groups_hidden_) return;
  groups_hidden_ = hidden;
  invalidate();
}

bool RosterModel::isGroupVisible(QString group) { return main_->isGroupVisible(group); }
void RosterModel::setGroupVisible(QString group, bool visible) { main_->setGroupVisible(group, visible); }
int RosterModel::getGroupTotalCount(QString group) { return main_->getGroupTotalCount(group); }
int RosterModel::getGroupOnlineCount(QString group) { return main_->getGroupOnlineCount(group); }
int RosterModel::getOnlineCount() { return main_->getOnlineCount(); }
int RosterModel::getTotalCount() { return main_->getTotalCount(); }
