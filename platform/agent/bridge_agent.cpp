#include "platform/agent/bridge_agent.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTime>

#include "client/app/agent/password_scrambling.h"
#include "platform/agent/sip_settings.h"

namespace {

// Engine options the agent keeps under this prefix in its own store
// (deployment settings such as "engine.transport.tls.caFile").
const char kEnginePrefix[] = "engine.";

// The engine's logged-out reason for a session ended because the account
// signed in from another place.
const int kSignedInElsewhere = 6;

// The call page's microphone and speaker switches.
const QString kMicMuteKey = QStringLiteral("mic.mute");
const QString kSpeakerMuteKey = QStringLiteral("spk.mute");

}  // namespace

BridgeAgent::BridgeAgent(const QString& settingsFile, const PortFactory& makePort, QObject* parent)
    : StandInAgent(settingsFile, parent) {
  if (makePort) port_ = makePort(this);
  presenceTimer_.setInterval(kPresencePollMs);
  saveTimer_.setSingleShot(true);
  saveTimer_.setInterval(kSaveDelayMs);
  connect(&saveTimer_, &QTimer::timeout, this, [this] { postAccount(); });
  connect(&presenceTimer_, &QTimer::timeout, this, [this] { pollPresence(); });
  loginTimer_.setSingleShot(true);
  loginTimer_.setInterval(kLoginTimeoutMs);
  connect(&loginTimer_, &QTimer::timeout, this, [this] {
    if (link_ == Link::Reconnecting) {
      // This attempt got no answer: the next one later.
      port_->logout();
      scheduleReconnect();
      return;
    }
    if (link_ != Link::SigningIn) return;
    port_->logout();
    finishSignIn(gui::LoginNoServerConnection);
  });
  reconnectTimer_.setSingleShot(true);
  reconnectTimer_.setTimerType(Qt::PreciseTimer);
  connect(&reconnectTimer_, &QTimer::timeout, this, [this] {
    if (link_ != Link::Reconnecting || !port_) return;
    note(QString("reconnecting %1: attempt %2").arg(account_).arg(reconnectAttempts_));
    if (port_->login(signIn_, QString()) != 0)
      scheduleReconnect();
    else
      loginTimer_.start();
  });
  if (port_) applyStoredEngineOptions();
}

void BridgeAgent::setTimeouts(int loginMs, int reconnectMs, int reconnectCapMs) {
  loginTimer_.setInterval(loginMs);
  reconnectMs_ = reconnectMs;
  reconnectCapMs_ = reconnectCapMs;
}

int BridgeAgent::reconnectDelayMs(int attempt) const {
  qint64 delay = reconnectMs_;
  for (int i = 0; i < attempt && delay < reconnectCapMs_; ++i) delay *= 2;
  return int(qMin<qint64>(delay, reconnectCapMs_));
}

void BridgeAgent::scheduleReconnect() {
  loginTimer_.stop();
  const int delay = reconnectDelayMs(reconnectAttempts_++);
  lastReconnectDelayMs_ = delay;
  note(QString("reconnect %1 in %2 ms").arg(account_).arg(delay));
  reconnectTimer_.start(delay);
}

BridgeAgent::~BridgeAgent() {
  presenceTimer_.stop();
  writeAccountNow();
  // The engine's threads end with the port, before this object goes.
  port_.reset();
}

void BridgeAgent::note(const QString& text) {
  if (!log_.isOpen()) {
    const QString folder = store_.value("log.path").toString();
    if (folder.isEmpty()) return;
    log_.setFileName(folder + "/agent.log");
    if (!log_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) return;
  }
  log_.write((QTime::currentTime().toString("hh:mm:ss.zzz ") + text + "\n").toUtf8());
  log_.flush();
}

void BridgeAgent::post(std::function<void()> work) {
  QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

// With an engine the service is there; what is missing is the sign-in.
QString BridgeAgent::refusalText() const {
  if (!port_) return StandInAgent::refusalText();
  return link_ == Link::SigningIn || link_ == Link::Reconnecting ? tr("Not signed in yet: please wait a moment.")
                                                                 : tr("You are not signed in.");
}

// Mappings.

QString BridgeAgent::engineKeyFor(const QString& key) {
  static const QHash<QString, QString> keys{
      {"microphone", "mic.current"}, {"speaker", "spk.current"}, {"camera", "cam.current"},
      {"codec.name", "codec.name"},  {"video.size", "video.size"}, {"view.name", "view.name"},
      {"view.rating", "view.rating"}, {"view.stat", "view.stat"},
      {"vnc.client.scaling", "vnc.client.scaling"}, {"voice.wx.agc", "voice.wx.agc"},
      {kSpeakerMuteKey, kSpeakerMuteKey}};
  auto it = keys.constFind(key);
  if (it != keys.constEnd()) return it.value();
  if (key.startsWith(QLatin1String(kEnginePrefix)) && key.size() > int(sizeof kEnginePrefix) - 1)
    return key.mid(sizeof kEnginePrefix - 1);
  return QString();
}

// The engine has four states: online, busy (sent as "dnd"), idle (sent as
// "xa") and offline. Away and Not available are idle; Do not disturb is busy.
QString BridgeAgent::statusString(gui::AccountStatus status) {
  switch (status) {
    case gui::StatusOnline:
    case gui::StatusChatty:
      return "online";
    case gui::StatusAway:
    case gui::StatusXa:
      return "idle";
    case gui::StatusDnd:
      return "busy";
    default:
      return "offline";
  }
}

// The call manager's status with the user's own text: "idle:back at three".
QString BridgeAgent::selfStatus() const {
  const QString word = statusString(wanted_);
  return ownText_.isEmpty() ? word : word + ":" + ownText_;
}

gui::AccountStatus BridgeAgent::statusFrom(const QString& s) {
  const int colon = s.indexOf(':');
  const QString word = colon < 0 ? s : s.left(colon);
  if (word == "online") return gui::StatusOnline;
  if (word == "busy") return gui::StatusDnd;
  // No word: the idle state, with or without a text.
  if (word.isEmpty() || word == "idle") return gui::StatusAway;
  return gui::StatusOffline;
}

QString BridgeAgent::statusTextFrom(const QString& s) {
  const int colon = s.indexOf(':');
  if (colon < 0) return QString();
  const QString word = s.left(colon);
  if (word.isEmpty() || word == "online" || word == "busy" || word == "offline" || word == "idle")
    return s.mid(colon + 1);
  return QString();
}

QString BridgeAgent::bareAddress(const QString& peer) {
  QString s = peer.trimmed().toLower();
  for (const char* scheme : {"xmpp:", "sip:", "sips:"})
    if (s.startsWith(QLatin1String(scheme))) s = s.mid(int(strlen(scheme)));
  const int slash = s.indexOf('/');
  if (slash >= 0) s = s.left(slash);
  return s;
}

// Options: engine keys go to the engine too; everything stays in the store.

void BridgeAgent::applyEngineOption(const QString& key, const QVariant& value) {
  if (!port_) return;
  const QString engineKey = engineKeyFor(key);
  if (engineKey.isEmpty()) return;
  QString text = value.type() == QVariant::ByteArray ? QString::fromUtf8(value.toByteArray()) : value.toString();
  if (key == kSpeakerMuteKey) text = value.toBool() ? "1" : "0";
  const int result = port_->setOption(engineKey, text);
  if (result != 0)
    qWarning("agent: the engine refused option %s (%d)", qPrintable(engineKey), result);
}

void BridgeAgent::applyStoredEngineOptions() {
  for (const QString& key : store_.keys()) {
    if (!engineKeyFor(key).isEmpty() && store_.contains(key)) applyEngineOption(key, store_.value(key));
  }
}

void BridgeAgent::setOptions(const gui::OptionsHash& options) {
  StandInAgent::setOptions(options);
  for (auto it = options.cbegin(); it != options.cend(); ++it) applyEngineOption(it.key(), it.value());
  if (port_ && options.contains(kMicMuteKey)) applyMicrophoneMute();
}

void BridgeAgent::setOption(const QString& key, const QVariant& value) {
  StandInAgent::setOption(key, value);
  applyEngineOption(key, value);
  if (port_ && key == kMicMuteKey) applyMicrophoneMute();
}

void BridgeAgent::requestOption(const QString& key) {
  const QString engineKey = engineKeyFor(key);
  QByteArray raw;
  if (port_ && !engineKey.isEmpty() && !store_.contains(key) && port_->getOption(engineKey, raw) == 0) {
    const QVariant value = key == "microphone" || key == "speaker" || key == "camera"
                               ? QVariant(raw)
                               : QVariant(QString::fromUtf8(raw));
    later([this, key, value] { emit optionChanged(key, value); });
    return;
  }
  StandInAgent::requestOption(key);
}

// Devices: the engine's name lists.

QList<QByteArray> BridgeAgent::deviceList(const QString& key) {
  QList<QByteArray> names;
  QByteArray raw;
  if (!port_ || port_->getOption(key, raw) != 0) return names;
  for (const QByteArray& name : raw.split('\0'))
    if (!name.isEmpty()) names << name;
  return names;
}

void BridgeAgent::requestMicrophoneList() {
  const QList<QByteArray> names = deviceList("mic.names");
  later([this, names] { emit notifyMicrophoneList(names); });
}

void BridgeAgent::requestSpeakerList() {
  const QList<QByteArray> names = deviceList("spk.names");
  later([this, names] { emit notifySpeakerList(names); });
}

void BridgeAgent::requestCameraList() {
  const QList<QByteArray> names = deviceList("cam.names");
  later([this, names] { emit notifyCameraList(names); });
}

// Sign-in.

void BridgeAgent::login(const QString& login, const QString& encodedPassword, bool savePassword,
                        bool autoLogin) {
  if (!port_) {
    StandInAgent::login(login, encodedPassword, savePassword, autoLogin);
    return;
  }
  const QString address = login.trimmed();
  const QString password = decodePassword(encodedPassword, address);
  EngineSignIn params;
  params.port = quint16(store_.value("connection.domain.port").toInt());
  if (store_.value("connection.sip.enable").toBool()) {
    // The registrar has settings of its own, never the XMPP port.
    SipSettings sip;
    QString error;
    if (!SipSettings::read(store_, sip, &error)) {
      qWarning("agent: %s", qPrintable(error));
      later([this] { emit notifyLoginResult(gui::LoginConnectionFailed); });
      return;
    }
    params.type = EngineSignIn::Sip;
    params.user = store_.value("connection.sip.login").toString();
    params.password = decodePassword(store_.value("connection.sip.encodePassword").toString(), sipPasswordKey());
    params.domain = sip.registrar;
    params.port = sip.port;
    params.route = sip.engineRoute();
  } else {
    params.type = EngineSignIn::Xmpp;
    const int at = address.indexOf('@');
    params.user = at < 0 ? address : address.left(at);
    params.domain = at < 0 ? store_.value("connection.domain").toString() : address.mid(at + 1);
    params.password = password;
  }
  params.displayName = params.user;
  if (params.user.isEmpty() || params.domain.isEmpty()) {
    later([this] { emit notifyLoginResult(gui::LoginWrongCredentials); });
    return;
  }
  const QString account = (params.user + "@" + params.domain).toLower();
  if (account != account_) {
    writeAccountNow();
    accountStore_.reset(new AccountStore(QFileInfo(store_.fileName()).absolutePath() + "/accounts", account));
    if (!accountStore_->load())
      qWarning("agent: account file %s was unreadable and is kept as .bad",
               qPrintable(accountStore_->fileName()));
    presence_.clear();
  }
  account_ = account;
  signIn_ = params;
  wanted_ = gui::StatusOnline;

  // The login list: this login first; the password only when asked to keep it.
  gui::LoginList logins = store_.logins();
  for (int i = logins.size() - 1; i >= 0; --i)
    if (logins[i].login == address) logins.removeAt(i);
  logins.prepend(gui::LoginInfo{address, savePassword ? encodedPassword : QString()});
  store_.setLogins(logins);
  store_.setValue("agent.login.auto", autoLogin || store_.value("agent.login.auto").toBool());
  persist();
  startSignIn();
}

void BridgeAgent::startSignIn() {
  link_ = Link::SigningIn;
  serverRoster_.clear();
  signInProblem_.clear();
  reconnectTimer_.stop();
  // The sign-in's presence text is the user's own, never the status's name.
  // Requests are answered here, from the option as it stands then.
  port_->setSubscriptionAnswering(true);
  const int result = port_->login(signIn_, ownText_);
  if (result != 0) {
    finishSignIn(gui::LoginConnectionFailed);
    return;
  }
  loginTimer_.start();
}

void BridgeAgent::finishSignIn(gui::LoginResult result) {
  loginTimer_.stop();
  const bool ok = result == gui::LoginSuccess;
  link_ = ok ? Link::Online : Link::Offline;
  if (ok) {
    presenceTimer_.start();
    // The engine starts every sign-in as plain online.
    if (wanted_ != gui::StatusOnline) port_->setSelfStatus(selfStatus());
  }
  note(QString("sign-in %1: %2").arg(account_).arg(int(result)));
  emit notifyLoginResult(result);
  if (ok) emit notifyStatusChanged(account_, wanted_);
}

void BridgeAgent::onLoggedIn() {
  post([this] {
    if (link_ == Link::SigningIn) {
      finishSignIn(gui::LoginSuccess);
    } else if (link_ == Link::Reconnecting) {
      note(QString("reconnected %1").arg(account_));
      loginTimer_.stop();
      reconnectAttempts_ = 0;
      link_ = Link::Online;
      presenceTimer_.start();
      if (wanted_ != gui::StatusOnline) port_->setSelfStatus(selfStatus());
      emit notifyStatusChanged(account_, wanted_);
    }
  });
}

void BridgeAgent::onLoggedOut(int reason) {
  post([this, reason] {
    // A sign-in first ends the session before it: that ordinary sign-out
    // is no answer to the sign-in.
    if (reason == 0 && (link_ == Link::SigningIn || link_ == Link::Reconnecting)) return;
    if (link_ == Link::SigningIn) {
      // Reasons: 1 unauthorised, 2 bad settings, 4 time-out, 5 socket error.
      gui::LoginResult result = gui::LoginConnectionFailed;
      if (reason == 1) result = gui::LoginWrongCredentials;
      if (reason == 4 || reason == 5) result = gui::LoginNoServerConnection;
      // The engine's own words name what failed (an untrusted certificate).
      if (!signInProblem_.isEmpty()) emit showPopup(signInProblem_, "Error");
      finishSignIn(result);
      return;
    }
    if (reason == kSignedInElsewhere && (link_ == Link::Reconnecting || link_ == Link::Online)) {
      // Reconnecting would only end the other session, which would then do
      // the same: this one gives way, once.
      note(QString("signed out %1: signed in from another place").arg(account_));
      reconnectTimer_.stop();
      loginTimer_.stop();
      presenceTimer_.stop();
      const bool wasOnline = link_ == Link::Online;
      link_ = Link::Offline;
      if (wasOnline) {
        for (unsigned id : calls_.keys()) endCall(id, gui::CallUnknownError);
        while (!placing_.isEmpty()) failPlacing(0, gui::CallUnknownError, QString());
        const QHash<QString, gui::AccountStatus> old = presence_;
        presence_.clear();
        gui::RosterStruct changed;
        for (auto it = old.cbegin(); it != old.cend(); ++it)
          if (it.value() != gui::StatusOffline) changed << contactFor(it.key());
        if (!changed.isEmpty()) emit notifyUpdateRoster(account_, changed);
      }
      emit notifyStatusChanged(account_, gui::StatusOffline);
      emit showPopup(signedInElsewhereText(), "Error");
      return;
    }
    if (link_ == Link::Reconnecting) {
      if (reason == 1) {
        // The password no longer holds: trying again cannot help.
        note(QString("reconnecting %1: refused, reason %2").arg(account_).arg(reason));
        stopReconnecting();
        return;
      }
      scheduleReconnect();
      return;
    }
    if (link_ != Link::Online) return;
    note(QString("signed out %1: reason %2").arg(account_).arg(reason));
    presenceTimer_.stop();
    // Every call of this sign-in is gone with it.
    for (unsigned id : calls_.keys()) endCall(id, gui::CallUnknownError);
    while (!placing_.isEmpty()) failPlacing(0, gui::CallUnknownError, QString());
    QHash<QString, gui::AccountStatus> old = presence_;
    presence_.clear();
    gui::RosterStruct changed;
    for (auto it = old.cbegin(); it != old.cend(); ++it)
      if (it.value() != gui::StatusOffline) changed << contactFor(it.key());
    if (!changed.isEmpty()) emit notifyUpdateRoster(account_, changed);
    if (reason != 0 && reason != 1 && !quitting_ && store_.value("connection.reconnect").toBool()) {
      link_ = Link::Reconnecting;
      reconnectAttempts_ = 0;
      emit notifyStatusChanged(account_, gui::StatusOffline);
      emit showPopup(tr("The connection to the server was lost. Reconnecting..."), "Warning");
      scheduleReconnect();
      return;
    }
    link_ = Link::Offline;
    emit notifyStatusChanged(account_, gui::StatusOffline);
    if (reason == 1)
      emit showPopup(passwordRefusedText(), "Error");
    else if (reason != 0)
      emit showPopup(tr("The connection to the server was lost."), "Error");
  });
}

void BridgeAgent::onSignInProblem(const QString& text) {
  post([this, text] {
    note(QString("sign-in problem %1: %2").arg(account_, text));
    signInProblem_ = text;
  });
}

QString BridgeAgent::signedInElsewhereText() { return tr("Signed in from another place"); }

QString BridgeAgent::passwordRefusedText() {
  return tr("The server no longer accepts the password. Please sign in again.");
}

void BridgeAgent::stopReconnecting() {
  reconnectTimer_.stop();
  loginTimer_.stop();
  port_->logout();
  link_ = Link::Offline;
  emit notifyStatusChanged(account_, gui::StatusOffline);
  emit showPopup(passwordRefusedText(), "Error");
}

void BridgeAgent::setStatus(const QString& login, gui::AccountStatus status, const QString& text) {
  if (!port_) {
    StandInAgent::setStatus(login, status, text);
    return;
  }
  if (status == gui::StatusOffline || status < gui::StatusOffline || status > gui::StatusChatty) {
    // Going off-line is signing out; confirmed at once.
    reconnectTimer_.stop();
    loginTimer_.stop();
    presenceTimer_.stop();
    const bool wasOn = link_ != Link::Offline;
    link_ = Link::Offline;
    if (wasOn) port_->logout();
    for (unsigned id : calls_.keys()) endCall(id, gui::CallTerminated);
    while (!placing_.isEmpty()) failPlacing(0, gui::CallTerminated, QString());
    presence_.clear();
    const QString account = account_.isEmpty() ? login : account_;
    later([this, account] { emit notifyStatusChanged(account, gui::StatusOffline); });
    return;
  }
  wanted_ = status == gui::StatusInvisible ? gui::StatusDnd : status;
  ownText_ = text.trimmed();
  if (link_ == Link::Offline) {
    // Going on-line again after a sign-out: sign in with what was used last.
    if (!signIn_.user.isEmpty()) startSignIn();
    else later([this, login] { emit notifyStatusChanged(login, gui::StatusOffline); });
    return;
  }
  if (link_ != Link::Online) return;  // applied when the sign-in completes
  if (port_->setSelfStatus(selfStatus()) != 0)
    later([this] { emit notifyStatusChanged(account_, gui::StatusOffline); });
}

void BridgeAgent::onSelfStatus(const QString& status, bool failed) {
  post([this, status, failed] {
    if (link_ != Link::Online) return;
    if (failed) {
      emit showPopup(tr("The status could not be changed."), "Error");
      return;
    }
    const gui::AccountStatus now = status == selfStatus() ? wanted_ : statusFrom(status);
    note(QString("own status %1").arg(int(now)));
    emit notifyStatusChanged(account_, now);
  });
}

void BridgeAgent::quit() {
  quitting_ = true;
  if (port_ && link_ != Link::Offline) {
    for (unsigned id : calls_.keys()) port_->close(id);
    port_->logout();
  }
  // Filed now: the engine's answers come after the agent is gone.
  for (unsigned id : calls_.keys()) endCall(id, gui::CallTerminated);
  while (!placing_.isEmpty()) failPlacing(0, gui::CallTerminated, QString());
  link_ = Link::Offline;
  writeAccountNow();
  // The client leaves as soon as it sees itself off-line, and the engine's
  // threads end with the process: the sign-out is finished here, so the
  // server gets the off-line presence and the closed stream first.
  if (port_) port_->stop();
  StandInAgent::quit();
}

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
  if (address.isEmpty()) {
    later([this, owner] {
      emit showPopup(tr("No directory on this server: enter the full address"), "Information");
      emit notifySearchResult(owner, {});
    });
    return;
  }
  gui::SearchContactInfo hit;
  hit.contactType = 0;
  hit.account = address;
  hit.nickName = address.section('@', 0, 0);
  hit.fullName = hit.nickName;
  hit.inList = accountStore_->contact(address) != nullptr;
  hit.online = presence_.value(address, gui::StatusOffline) != gui::StatusOffline;
  hit.fromSearchWindow = query.fromSearchWindow;
  later([this, owner, hit] { emit notifySearchResult(owner, {hit}); });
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
    } else if (type == QLatin1String("subscribed")) {
      putInList(address, QString());
    }
    emit notifySubscription(address, type);
  });
}

// Histories.

void BridgeAgent::requestCallHistory() {
  if (!accountStore_) {
    StandInAgent::requestCallHistory();
    return;
  }
  const gui::CallInfoList calls = accountStore_->calls();
  later([this, calls] { emit notifyCallHistoryList(calls); });
}

void BridgeAgent::removeCallHistoryEntry(const QString& account, const gui::CallInfo& call) {
  if (!accountStore_) {
    StandInAgent::removeCallHistoryEntry(account, call);
    return;
  }
  if (accountStore_->removeCall(call)) saveAccount();
}

void BridgeAgent::requestHistory(const QString& jid) {
  if (!accountStore_) {
    StandInAgent::requestHistory(jid);
    return;
  }
  // Read when the answer goes out: it holds every message that came in
  // before it, and each later one comes after it.
  later([this, jid] { emit notifyHistory(jid, accountStore_->messages(bareAddress(jid))); });
}

void BridgeAgent::logCall(const Call& call, const QString& type) {
  if (!accountStore_) return;
  gui::CallInfo entry;
  entry.id = call.jid;
  entry.name = contactFor(call.jid).name;
  entry.time = call.started.isValid() ? call.started : QDateTime::currentDateTime();
  entry.callType = type;
  // The time spent talking, in whole seconds.
  const qint64 talked = call.connectedAt.isValid() ? call.connectedAt.secsTo(QDateTime::currentDateTime()) : 0;
  entry.extraText = QString::number(qMax<qint64>(0, talked));
  accountStore_->addCall(entry);
  saveAccount();
  emit notifyCallHistory(entry);
}

// Messages.

void BridgeAgent::sendChatMessage(const QString& jid, const gui::ChatMessageInfo& message) {
  if (!port_) {
    StandInAgent::sendChatMessage(jid, message);
    return;
  }
  // Chat states have no engine operation: they are not sent.
  if (message.text.isEmpty()) return;
  const QString peer = bareAddress(jid);
  const int result = link_ == Link::Online ? port_->sendText(peer, message.text) : 6;
  if (result != 0) {
    const QString text = result == 3
                             ? tr("The message is too long and was not sent: at most 10,000 bytes.")
                             : tr("The message was not sent: you are not signed in.");
    later([this, text] { emit showPopup(text, "Error"); });
    return;
  }
  gui::ChatMessageInfo sent = message;
  if (sent.from.isEmpty()) sent.from = account_;
  if (!sent.time.isValid()) sent.time = QDateTime::currentDateTime();
  sent.chatStatus = gui::ChatNotComposing;
  if (accountStore_) {
    accountStore_->addMessage(peer, sent);
    saveAccount();
  }
  note(QString("message to %1: %2 characters").arg(peer).arg(sent.text.size()));
  later([this, jid, sent] { emit notifyMessage(jid, sent); });
}

void BridgeAgent::onTextMessageResult(const QString& peer, const QString&, int result) {
  if (result == 0) return;
  post([this, peer] {
    emit showPopup(tr("The message to %1 was not delivered.").arg(bareAddress(peer)), "Error");
  });
}

void BridgeAgent::onMessageReceived(const QString& from, const QString& text) {
  const QDateTime now = QDateTime::currentDateTime();
  post([this, from, text, now] {
    const QString jid = bareAddress(from);
    if (jid.isEmpty()) return;
    gui::ChatMessageInfo m;
    m.from = jid;
    const gui::ContactInfo c = contactFor(jid);
    m.senderName = c.name.isEmpty() ? jid.section('@', 0, 0) : c.name;
    m.text = text;
    m.time = now;
    m.chatStatus = gui::ChatNotComposing;
    if (accountStore_) {
      accountStore_->addMessage(jid, m);
      saveAccount();
    }
    note(QString("message from %1: %2 characters").arg(jid).arg(text.size()));
    emit notifyMessage(jid, m);
  });
}

void BridgeAgent::stopMessageNotification(const QString&) {}

// Profiles: the engine keeps none; what the agent knows is the name.
void BridgeAgent::requestUserInfo(const QString& jid) {
  if (!accountStore_) {
    StandInAgent::requestUserInfo(jid);
    return;
  }
  gui::UserInfo info;
  const QString address = bareAddress(jid);
  const gui::ContactInfo c = contactFor(address);
  info.nick = c.name.isEmpty() ? address.section('@', 0, 0) : c.name;
  later([this, jid, info] { emit notifyGetUserInfoResult(jid, info); });
}

// Conferences: none is known to an agent without a conference service.
void BridgeAgent::requestConferenceList() {
  if (!accountStore_) {
    StandInAgent::requestConferenceList();
    return;
  }
  later([this] { emit notifyConferenceList({}); });
}

// Statistics: the bit rate the call with `jid` sends, 0 without a call.
void BridgeAgent::requestUserBitrate(const QString& jid) {
  if (!port_) {
    StandInAgent::requestUserBitrate(jid);
    return;
  }
  unsigned bits = 0;
  const unsigned id = callIdOf(jid);
  if (id == 0 || port_->voiceBitrate(id, bits) != 0) bits = 0;
  const int kbps = int(bits / 1000);
  later([this, jid, kbps] { emit notifyUserBitrate(jid, kbps); });
}

// Calls.

namespace {

// How the history files a call: what it was when it ended.
QString historyTypeOf(bool incoming, bool connected, bool refusedHere) {
  if (!incoming) return QStringLiteral("out");
  return connected || refusedHere ? QStringLiteral("in") : QStringLiteral("missed");
}

}  // namespace

unsigned BridgeAgent::callIdOf(const QString& jid) const {
  const QString key = bareAddress(jid);
  for (auto it = calls_.cbegin(); it != calls_.cend(); ++it)
    if (it.value().jid == key) return it.key();
  return 0;
}

void BridgeAgent::setCallTimeouts(int placingMs, int ringingMs) {
  placingTimeoutMs_ = placingMs;
  ringingTimeoutMs_ = ringingMs;
}

void BridgeAgent::startCall(const QString& account, const gui::ContactInfo& callee) {
  if (!port_) {
    StandInAgent::startCall(account, callee);
    return;
  }
  const QString shown = callee.contactType == gui::ContactSip ? callee.sip : callee.jid;
  const QString peer = bareAddress(shown);
  bool busyWithPeer = callIdOf(peer) != 0;
  for (const Placing& p : placing_) busyWithPeer = busyWithPeer || p.peer == peer;
  // A call with the peer already runs (it may be calling us): the engine
  // would drop the new one without a word.
  const int result = link_ != Link::Online ? 6 : busyWithPeer ? 9 : port_->call(peer, false);
  if (result != 0) {
    note(QString("call to %1 refused: %2").arg(peer).arg(result));
    later([this, shown, result] {
      emit notifyCallClosed(shown, gui::CallUnknownError);
      emit showPopup(result == 6   ? tr("The call could not be placed: you are not signed in.")
                     : result == 9 ? tr("Another call is already running.")
                                   : tr("The call could not be placed."),
                     "Error");
    });
    return;
  }
  Placing placing;
  placing.peer = peer;
  placing.serial = ++placingSerial_;
  placing.asked = QDateTime::currentDateTime();
  placing_ << placing;
  const quint64 serial = placing.serial;
  QTimer::singleShot(placingTimeoutMs_, this, [this, serial] {
    for (int i = 0; i < placing_.size(); ++i)
      if (placing_[i].serial == serial)
        failPlacing(i, gui::CallUnknownError, tr("The call could not be placed."));
  });
  const gui::ContactInfo info = contactFor(peer);
  later([this, peer, info] {
    emit notifyCallInfo(peer, info);
    emit notifyCallStatus(peer, gui::CallCalling);
  });
}

void BridgeAgent::failPlacing(int index, gui::CallCloseStatus status, const QString& text) {
  const Placing p = placing_.takeAt(index);
  note(QString("call to %1: failed before it started (%2)").arg(p.peer).arg(int(status)));
  // Hung up already: the client has closed its page.
  if (p.hungUp) return;
  emit notifyCallClosed(p.peer, status);
  if (!text.isEmpty()) emit showPopup(text, "Error");
  Call c;
  c.jid = p.peer;
  c.started = p.asked;
  logCall(c, historyTypeOf(false, false, false));
}

void BridgeAgent::closeCall(const QString& jid) {
  if (!port_) return;
  const unsigned id = callIdOf(jid);
  if (id == 0) {
    // Hung up before the engine numbered the call: closed when it is.
    for (Placing& p : placing_)
      if (p.peer == bareAddress(jid)) p.hungUp = true;
    return;
  }
  calls_[id].closedLocally = true;
  port_->close(id);
}

void BridgeAgent::answerCall(const QString& jid, int answer) {
  if (!port_) {
    StandInAgent::answerCall(jid, answer);
    return;
  }
  const unsigned id = callIdOf(jid);
  if (id == 0) {
    later([this, jid] { emit notifyCallClosed(jid, gui::CallUnknownError); });
    return;
  }
  if (answer == 3) {
    if (port_->accept(id) != 0) endCall(id, gui::CallUnknownError);
  } else {
    calls_[id].closedLocally = true;
    port_->close(id);
  }
}

void BridgeAgent::onCallCreated(unsigned id) {
  post([this, id] {
    EngineCall info;
    const QString peer = port_->callInfo(id, info) ? bareAddress(info.peer) : QString();
    int index = -1;
    for (int i = 0; i < placing_.size() && index < 0; ++i)
      if (peer.isEmpty() || placing_[i].peer == peer) index = i;
    if (index < 0) return;
    const Placing p = placing_.takeAt(index);
    Call c;
    c.jid = p.peer;
    c.started = p.asked;
    c.closedLocally = p.hungUp;
    calls_.insert(id, c);
    note(QString("call %1 to %2: calling").arg(id).arg(p.peer));
    if (p.hungUp) {
      port_->close(id);
      return;
    }
    // Unanswered for too long: given up.
    QTimer::singleShot(ringingTimeoutMs_, this, [this, id, started = c.started, jid = c.jid] {
      auto it = calls_.find(id);
      if (it == calls_.end() || it->connected || it->started != started) return;
      it->closedLocally = true;
      port_->close(id);
      endCall(id, gui::CallUnknownError);
      emit showPopup(tr("%1 did not answer.").arg(jid), "Information");
    });
  });
}

void BridgeAgent::onCallIncoming(unsigned id) {
  post([this, id] {
    EngineCall info;
    if (!port_->callInfo(id, info)) return;
    Call c;
    c.jid = bareAddress(info.peer);
    c.incoming = true;
    c.started = QDateTime::currentDateTime();
    calls_.insert(id, c);
    gui::ContactInfo caller = contactFor(c.jid);
    if (caller.name.isEmpty()) caller.name = info.displayName;
    note(QString("call %1 from %2: ringing").arg(id).arg(c.jid));
    emit notifyIncomingCall(c.jid, caller);
  });
}

void BridgeAgent::onCallConnected(unsigned id) {
  post([this, id] {
    auto it = calls_.find(id);
    if (it == calls_.end()) return;
    it->connected = true;
    it->connectedAt = QDateTime::currentDateTime();
    note(QString("call %1 with %2: talking").arg(id).arg(it->jid));
    emit notifyCallInfo(it->jid, contactFor(it->jid));
    emit notifyCallStatus(it->jid, gui::CallTalking);
    // A call starts with its sound on.
    if (store_.value(kMicMuteKey).toBool()) applyMicrophoneMute();
  });
}

void BridgeAgent::endCall(unsigned id, gui::CallCloseStatus status) {
  auto it = calls_.find(id);
  if (it == calls_.end()) return;
  const Call c = it.value();
  calls_.erase(it);
  note(QString("call %1 with %2: closed %3").arg(id).arg(c.jid).arg(int(status)));
  emit notifyCallClosed(c.jid, status);
  logCall(c, historyTypeOf(c.incoming, c.connected, c.closedLocally));
}

void BridgeAgent::onCallEnded(unsigned id) {
  post([this, id] {
    auto it = calls_.find(id);
    if (it == calls_.end()) return;
    endCall(id, it->closedLocally ? gui::CallTerminated : gui::CallClosedByPeer);
  });
}

void BridgeAgent::onIncomingCallCancelled(unsigned id) {
  post([this, id] {
    auto it = calls_.find(id);
    if (it == calls_.end()) return;
    endCall(id, it->closedLocally ? gui::CallRejected : gui::CallCancelled);
  });
}

void BridgeAgent::onCallFailed(unsigned id, unsigned reason, int status) {
  post([this, id, reason, status] {
    // 0 declined, 2 busy, 3 cancelled while calling, 4 media failure,
    // 5 closed by the conference logic, 6 any other failure. A SIP peer's
    // busy (486, 600) or decline (603) is a refusal whatever the reason.
    if (status) note(QString("call %1 failed with SIP status %2").arg(id).arg(status));
    auto statusFor = [reason, status](bool closedLocally) {
      if (reason == 0 || reason == 2 || status == 486 || status == 600 || status == 603)
        return gui::CallRejected;
      if (reason == 3) return closedLocally ? gui::CallTerminated : gui::CallCancelled;
      if (reason == 5) return gui::CallBanned;
      return gui::CallUnknownError;
    };
    auto it = calls_.find(id);
    if (it == calls_.end()) {
      // The engine could not start a call it had taken: the oldest one
      // being placed is the one that failed.
      if (id == 0 && !placing_.isEmpty())
        failPlacing(0, statusFor(placing_.first().hungUp), tr("The call could not be placed."));
      return;
    }
    endCall(id, statusFor(it->closedLocally));
  });
}

// Mute: the microphone option mutes the call that is talking; the engine's
// answer is what the client shows.

void BridgeAgent::applyMicrophoneMute() {
  const bool mute = store_.value(kMicMuteKey).toBool();
  for (auto it = calls_.cbegin(); it != calls_.cend(); ++it) {
    if (!it->connected) continue;
    const int result = port_->mute(it.key(), mute);
    if (result != 0) onMuteResult(it.key(), mute, result);
  }
}

void BridgeAgent::onMuteResult(unsigned id, bool mute, int result) {
  post([this, id, mute, result] {
    if (!calls_.contains(id)) return;
    note(QString("call %1: mute %2, result %3").arg(id).arg(int(mute)).arg(result));
    // Refused: the call goes on as it was, and the button shows so.
    const bool now = result == 0 ? mute : !mute;
    if (store_.value(kMicMuteKey).toBool() != now) store_.setValue(kMicMuteKey, now);
    emit optionChanged(kMicMuteKey, now);
  });
}

void BridgeAgent::onHoldResult(unsigned id, bool hold, int result) {
  post([this, id, hold, result] {
    auto it = calls_.find(id);
    if (it == calls_.end() || result != 0 || !it->connected) return;
    emit notifyCallStatus(it->jid, hold ? gui::CallOnHold : gui::CallTalking);
  });
}
