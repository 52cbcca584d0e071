#include "platform/agent/bridge_agent.h"

#include <QPointer>
#include <QRegularExpression>

#include "platform/agent/directory_search.h"

// Contacts: kept by the agent; presence read from the engine.

gui::ContactInfo BridgeAgent::contactFor(const QString& jid) const {
  gui::ContactInfo c;
  if (accountStore_) {
    if (const gui::ContactInfo* stored = accountStore_->contact(jid)) c = *stored;
  }
  if (c.jid.isEmpty()) {
    c.jid = jid;
    c.inList = false;
  }
  c.status = presence_.value(jid.toLower(), gui::StatusOffline);
  // The peer's own status text, as its client published it.
  c.extraText = c.status == gui::StatusOffline ? QString() : peerTexts_.value(jid.toLower());
  return c;
}

gui::RosterStruct BridgeAgent::rosterNow() const {
  gui::RosterStruct roster;
  if (!accountStore_) return roster;
  for (const gui::ContactInfo& c : accountStore_->contacts()) roster << contactFor(c.jid);
  return roster;
}

void BridgeAgent::saveAccount() {
  if (accountStore_ && !saveTimer_.isActive()) saveTimer_.start();
}

void BridgeAgent::postAccount() {
  if (!accountStore_) return;
  const QString file = accountStore_->fileName();
  writer_.post(file.toStdString(),
               [file, snapshot = accountStore_->snapshot()] { return AccountStore::write(file, snapshot); });
}

void BridgeAgent::writeAccountNow() {
  saveTimer_.stop();
  postAccount();
  writer_.flush();
}

void BridgeAgent::pollPresence() {
  if (!port_ || link_ != Link::Online || !accountStore_) return;
  gui::RosterStruct changed;
  for (const gui::ContactInfo& c : accountStore_->contacts()) {
    QString status;
    const bool known = port_->peerStatus(c.jid, status) == 0;
    const gui::AccountStatus now = known ? statusFrom(status) : gui::StatusOffline;
    const QString text = known ? statusTextFrom(status) : QString();
    const QString key = c.jid.toLower();
    if (presence_.value(key, gui::StatusOffline) == now && peerTexts_.value(key) == text) continue;
    presence_.insert(key, now);
    peerTexts_.insert(key, text);
    note(text.isEmpty() ? QString("presence %1: %2").arg(key).arg(int(now))
                        : QString("presence %1: %2 \"%3\"").arg(key).arg(int(now)).arg(text));
    changed << contactFor(c.jid);
    // A peer gone off-line cannot go on with a call: it is closed here
    // rather than left to the media time-out.
    if (now == gui::StatusOffline) {
      const unsigned id = callIdOf(key);
      if (id != 0) port_->close(id);
    }
  }
  if (!changed.isEmpty()) emit notifyUpdateRoster(account_, changed);
}

void BridgeAgent::requestRoster() {
  if (!accountStore_) {
    StandInAgent::requestRoster();
    return;
  }
  pollPresence();
  const gui::RosterStruct roster = rosterNow();
  const QString account = account_;
  QStringList shown;
  for (const gui::ContactInfo& c : roster) shown << QString("%1=%2").arg(c.jid).arg(c.status);
  note(QString("roster %1: %2").arg(account, shown.join(' ')));
  later([this, account, roster] { emit notifyRoster(account, roster); });
}

void BridgeAgent::addContact(const QString& jid, const QString& group) {
  if (!accountStore_) {
    StandInAgent::addContact(jid, group);
    return;
  }
  const QString address = bareAddress(jid);
  if (address.isEmpty() || !address.contains('@') || address == account_) {
    later([this] { emit showPopup(tr("This address cannot be added."), "Error"); });
    return;
  }
  if (link_ != Link::Online) {
    reportNotConnected();
    return;
  }
  // The server files it and asks the peer for its presence.
  if (port_->addContact(address) != 0) {
    later([this] { emit showPopup(tr("The contact could not be added."), "Error"); });
    return;
  }
  putInList(address, group);
}

void BridgeAgent::putInList(const QString& address, const QString& group) {
  const gui::ContactInfo* known = accountStore_->contact(address);
  if (known && known->inList) return;
  gui::ContactInfo c = contactFor(address);
  c.inList = true;
  c.group = group.isEmpty() ? QStringLiteral("General") : group;
  c.status = gui::StatusOffline;
  gui::ContactInfo stored = c;
  accountStore_->putContact(stored);
  saveAccount();
  const gui::RosterStruct changed{contactFor(address)};
  later([this, changed] { emit notifyUpdateRoster(account_, changed); });
}

void BridgeAgent::setUpDirectory() {
  directory_ = std::make_unique<DirectorySearch>();
  // Searches sign in as the account; its link goes with the sign-in.
  connect(this, &AgentApi::notifyStatusChanged, this,
          [this](const QString&, gui::AccountStatus status) {
            if (status == gui::StatusOffline || link_ != Link::Online ||
                signIn_.type != EngineSignIn::Xmpp) {
              directory_->stop();
              return;
            }
            directory_->setAccount(linkAccount());
          });
}

gui::SearchContactInfo BridgeAgent::hitFor(const gui::SearchContactInfo& found,
                                           bool fromSearchWindow) const {
  gui::SearchContactInfo hit = found;
  hit.account = bareAddress(found.account);
  hit.inList = accountStore_->contact(hit.account) != nullptr;
  hit.online = presence_.value(hit.account, gui::StatusOffline) != gui::StatusOffline;
  hit.fromSearchWindow = fromSearchWindow;
  return hit;
}

void BridgeAgent::answerByAddress(const QString& owner, const gui::SearchContactInfo& query,
                                  const QString& address, const QString& why) {
  if (address.isEmpty()) {
    // The contact list's own search, made as the user types, tells nothing.
    const bool told = query.fromSearchWindow;
    note(QString("search: no hit (%1)").arg(why.isEmpty() ? QStringLiteral("no directory") : why));
    later([this, owner, why, told] {
      if (told)
        emit showPopup(
            why.isEmpty() ? tr("No directory on this server: enter the full address") : why,
            "Information");
      emit notifySearchResult(owner, {});
    });
    return;
  }
  gui::SearchContactInfo found;
  found.account = address;
  found.nickName = address.section('@', 0, 0);
  found.fullName = found.nickName;
  const gui::SearchContactInfo hit = hitFor(found, query.fromSearchWindow);
  later([this, owner, hit] { emit notifySearchResult(owner, {hit}); });
}

void BridgeAgent::searchContacts(const QString& account, const gui::SearchContactInfo& query) {
  if (!accountStore_) {
    StandInAgent::searchContacts(account, query);
    return;
  }
  static const QRegularExpression kAddress(QStringLiteral("^[^@\\s/]+@[^@\\s/]+$"));
  QString address;
  for (const QString& field : {query.account, query.email, query.fullName, query.nickName}) {
    const QString text = field.trimmed();
    if (kAddress.match(text).hasMatch()) {
      address = bareAddress(text);
      break;
    }
  }
  const QString owner = account_;
  if (link_ != Link::Online || signIn_.type != EngineSignIn::Xmpp) {
    answerByAddress(owner, query, address, QString());
    return;
  }
  // The words go to the directory as they are; its hits, or the full
  // address when it has none.
  QPointer<BridgeAgent> self(this);
  directory_->search(query, [self, owner, query, address](DirectorySearch::Outcome outcome,
                                                          const QList<DirectorySearch::Hit>& hits,
                                                          const QString& text) {
    if (!self) return;
    if (outcome == DirectorySearch::Outcome::NoDirectory)
      return self->answerByAddress(owner, query, address, QString());
    if (outcome == DirectorySearch::Outcome::Failed)
      return self->answerByAddress(owner, query, address, text);
    gui::SearchContactList list;
    // The user is no one to add.
    for (const DirectorySearch::Hit& h : hits)
      if (bareAddress(h.jid) != owner)
        list << self->hitFor(DirectorySearch::contactOf(h), query.fromSearchWindow);
    self->note(QString("search in %1: %2 hits").arg(self->directory_->service()).arg(list.size()));
    if (list.isEmpty() && !address.isEmpty())
      return self->answerByAddress(owner, query, address, QString());
    emit self->notifySearchResult(owner, list);
  });
}

void BridgeAgent::addContactsToGroup(const QString& group, const QStringList& jids) {
  if (!accountStore_) {
    StandInAgent::addContactsToGroup(group, jids);
    return;
  }
  gui::RosterStruct changed;
  for (const QString& jid : jids) {
    const gui::ContactInfo* stored = accountStore_->contact(jid);
    if (!stored) continue;
    gui::ContactInfo c = *stored;
    c.group = group;
    accountStore_->putContact(c);
    changed << contactFor(c.jid);
  }
  saveAccount();
  if (!changed.isEmpty()) later([this, changed] { emit notifyUpdateRoster(account_, changed); });
}

void BridgeAgent::renameContact(const QString& jid, const QString& nick) {
  if (!accountStore_) {
    StandInAgent::renameContact(jid, nick);
    return;
  }
  const gui::ContactInfo* stored = accountStore_->contact(jid);
  if (!stored) return;
  gui::ContactInfo c = *stored;
  c.name = nick;
  accountStore_->putContact(c);
  saveAccount();
  const gui::RosterStruct changed{contactFor(c.jid)};
  later([this, changed] { emit notifyUpdateRoster(account_, changed); });
}

void BridgeAgent::removeContact(const QString& jid) {
  if (!accountStore_) {
    StandInAgent::removeContact(jid);
    return;
  }
  if (link_ != Link::Online) {
    reportNotConnected();
    return;
  }
  if (port_->removeContact(bareAddress(jid)) != 0) {
    later([this] { emit showPopup(tr("The contact could not be removed."), "Error"); });
    return;
  }
  takeOutOfList(jid);
}

void BridgeAgent::takeOutOfList(const QString& jid) {
  gui::ContactInfo gone = contactFor(jid);
  if (!accountStore_->removeContact(jid)) return;
  saveAccount();
  presence_.remove(jid.toLower());
  gone.itemState = 3;
  const gui::RosterStruct changed{gone};
  later([this, changed] { emit notifyUpdateRoster(account_, changed); });
}

// The server's contact list: an entry that shares presence either way, or
// that waits for the peer's answer to ours, is in the list; one that left
// the server's list, or that shares nothing any more (the peer took back
// what it allowed and ours is gone), leaves it.
void BridgeAgent::onRosterItem(const QString& peer, const QString& subscription, bool asking) {
  post([this, peer, subscription, asking] {
    const QString address = bareAddress(peer);
    if (address.isEmpty() || !accountStore_ || address == account_) return;
    // The conference service shares a roster group with its users so that
    // it sees them; it is not one of the user's contacts.
    if (address == serviceAddress()) return;
    const bool listed = asking || subscription == QLatin1String("to") || subscription == QLatin1String("from") ||
                        subscription == QLatin1String("both");
    note(QString("roster item %1: %2%3").arg(address, subscription, asking ? " asking" : ""));
    if (listed) {
      serverRoster_.insert(address);
      putInList(address, QString());
      return;
    }
    serverRoster_.remove(address);
    const gui::ContactInfo* stored = accountStore_->contact(address);
    if (stored && stored->inList) takeOutOfList(address);
  });
}

// The sign-in's whole list has come: what it lacks left it meanwhile.
void BridgeAgent::onRosterReceived() {
  post([this] {
    if (!accountStore_) return;
    QStringList gone;
    for (const gui::ContactInfo& c : accountStore_->contacts())
      if (c.inList && !serverRoster_.contains(bareAddress(c.jid))) gone << c.jid;
    note(QString("roster received %1: %2 in the list, %3 gone").arg(account_).arg(serverRoster_.size()).arg(gone.size()));
    for (const QString& jid : gone) takeOutOfList(jid);
  });
}

// The user's answer to a request that notifySubscription showed; an
// allowed peer joins the list (the engine asks for its presence back).
void BridgeAgent::answerSubscription(const QString& jid, bool allow) {
  if (!accountStore_) {
    StandInAgent::answerSubscription(jid, allow);
    return;
  }
  const QString address = bareAddress(jid);
  if (address.isEmpty()) return;
  if (link_ != Link::Online) {
    reportNotConnected();
    return;
  }
  if (port_->answerSubscription(address, allow) != 0) {
    later([this] { emit showPopup(tr("The answer could not be sent."), "Error"); });
    return;
  }
  note(QString("subscription %1: %2").arg(address, allow ? "allowed" : "denied"));
  if (allow) putInList(address, QString());
}

void BridgeAgent::onSubscription(const QString& peer, const QString& type) {
  post([this, peer, type] {
    const QString address = bareAddress(peer);
    if (address.isEmpty() || !accountStore_ || link_ != Link::Online) return;
    note(QString("subscription %1: %2").arg(address, type));
    if (type == QLatin1String("subscribe") &&
        store_.value("options.subscriptions.automatically-allow-authorization").toBool()) {
      if (port_->answerSubscription(address, true) == 0) putInList(address, QString());
    } else if (type == QLatin1String("subscribed") && serverRoster_.contains(address)) {
      // The server's list decides: an answer that comes after the peer
      // has already left it (the engine hands roster and presence events
      // over apart) brings nothing back.
      putInList(address, QString());
    }
    emit notifySubscription(address, type);
  });
}
