#include "platform/agent/bridge_agent.h"
#include "platform/agent/directory_search.h"
#include "platform/agent/file_transfer/file_transfers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTime>

#include "client/app/agent/password_scrambling.h"
#include "platform/agent/sip_settings.h"
#include "platform/idle/x_idle_clock.h"

namespace {

// The engine's logged-out reason for a session ended because the account
// signed in from another place.
const int kSignedInElsewhere = 6;

}  // namespace

BridgeAgent::BridgeAgent(const QString& settingsFile, const PortFactory& makePort, QObject* parent)
    : StandInAgent(settingsFile, parent) {
  if (makePort) port_ = makePort(this);
  setUpFiles();
  setUpDirectory();
  // The status text the user chose last, sent with the first presence.
  ownText_ = store_.value(kStatusTextKey).toString().trimmed();
  presenceTimer_.setInterval(kPresencePollMs);
  soundRepeatTimer_.setInterval(kSoundRepeatPollMs);
  connect(&soundRepeatTimer_, &QTimer::timeout, this, [this] { repeatTestSound(); });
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
    signInProblem_.clear();
    if (port_->login(signIn_, QString()) != 0)
      scheduleReconnect();
    else
      loginTimer_.start();
  });
  if (port_) {
    // A call whose peer has sent nothing, not even RTCP, for the media
    // session's peer timeout ends: a peer or a conference's focus that died
    // leaves no call up for good. "engine.nomedia.timeout" in the store
    // overrides it.
    port_->setOption(QStringLiteral("nomedia.timeout"), QStringLiteral("true"));
    applyStoredEngineOptions();
  }
  connect(&idleTimer_, &QTimer::timeout, this, [this] { checkIdle(); });
  setIdleClock(makeSystemIdleClock());
}

void BridgeAgent::setIdleClock(std::unique_ptr<IdleClock> clock, int pollMs) {
  idleClock_ = std::move(clock);
  idleTimer_.stop();
  if (!idleClock_) return;
  idleTimer_.setInterval(pollMs);
  idleTimer_.start();
}

void BridgeAgent::checkIdle() {
  if (!idleClock_ || !port_ || link_ != Link::Online) return;
  const auto settings = AutoAwaySettings::from([this](const QString& key) { return store_.value(key); });
  const auto change = autoAway_.idle(idleClock_->idleMs(), settings, {wanted_, ownText_});
  if (!change) return;
  note(QString("automatic status %1").arg(int(change->status)));
  changeStatus(account_, change->status, change->text);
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
  // While the port stops, the main thread serves the engine's requests and
  // with them this agent's queued answers: an agent on its way out tells
  // nobody anything.
  blockSignals(true);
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

// Each status goes out as its own word: "away" and "chat" are the XMPP
// engine's away and free for chat, "idle" is its extended away.
QString BridgeAgent::statusString(gui::AccountStatus status) {
  switch (status) {
    case gui::StatusOnline:
      return "online";
    case gui::StatusChatty:
      return "chat";
    case gui::StatusAway:
      return "away";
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
  if (word == "away") return gui::StatusAway;
  if (word == "chat") return gui::StatusChatty;
  // No word: the idle state, with or without a text.
  if (word.isEmpty() || word == "idle") return gui::StatusXa;
  return gui::StatusOffline;
}

QString BridgeAgent::statusTextFrom(const QString& s) {
  const int colon = s.indexOf(':');
  if (colon < 0) return QString();
  const QString word = s.left(colon);
  if (word.isEmpty() || word == "online" || word == "busy" || word == "offline" || word == "idle" ||
      word == "away" || word == "chat")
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
    params.password = decodePassword(store_.value("connection.sip.encodePassword").toString(),
                                     sipPasswordKey(QFileInfo(store_.fileName()).absolutePath()));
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
  applyProxy(params);
  if (params.user.isEmpty() || params.domain.isEmpty()) {
    later([this] { emit notifyLoginResult(gui::LoginWrongCredentials); });
    return;
  }
  const QString account = (params.user + "@" + params.domain).toLower();
  if (account != account_) {
    writeAccountNow();
    accountStore_.reset(new AccountStore(QFileInfo(store_.fileName()).absolutePath() + "/accounts", account));
    if (!accountStore_->load()) {
      const QString notice = accountStore_->damageMessage();
      later([this, notice] { emit showPopup(notice, QStringLiteral("Warning")); });
    }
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

// The network page's proxy: its server for the engine's transports and,
// for XMPP, the route through it alone (both sent when it changed), its
// login in the sign-in record. Without one the engine's own routes apply.
void BridgeAgent::applyProxy(EngineSignIn& params) {
  const QString host = store_.value("connection.proxy.server").toString().trimmed();
  const QString port = store_.value("connection.proxy.server.port").toString().trimmed();
  const QString servers = host.isEmpty() ? QString() : port.isEmpty() ? host : host + ":" + port;
  if (servers != proxyServers_) {
    const QString route = servers.isEmpty() ? QString() : QStringLiteral("Tcp-HttpsProxy-Tls");
    if (port_->setOption(QStringLiteral("transport.proxy.servers"), servers) == 0 &&
        port_->setOption(QStringLiteral("transport.route.xmpp"), route) == 0)
      proxyServers_ = servers;
  }
  if (host.isEmpty()) return;
  params.proxyUser = store_.value("connection.proxy.login").toString();
  params.proxyPassword = decodePassword(store_.value("connection.proxy.encodePassword").toString(),
                                        proxyPasswordKey(QFileInfo(store_.fileName()).absolutePath()));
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
    askServiceSession();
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
      // Before any text the user writes now, which the room takes after it.
      reenterRunningRoom();
      if (std::exchange(callAgain_, false)) callRunningConferenceAgain();
      askServiceSession();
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
        stopReconnecting(passwordRefusedText());
        return;
      }
      if (!signInProblem_.isEmpty()) {
        // A certificate refused: said as at the first sign-in, not tried again.
        note(QString("reconnecting %1: stopped, reason %2").arg(account_).arg(reason));
        stopReconnecting(signInProblem_);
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

void BridgeAgent::stopReconnecting(const QString& why) {
  reconnectTimer_.stop();
  loginTimer_.stop();
  port_->logout();
  link_ = Link::Offline;
  emit notifyStatusChanged(account_, gui::StatusOffline);
  emit showPopup(why, "Error");
}

void BridgeAgent::setStatus(const QString& login, gui::AccountStatus status, const QString& text) {
  autoAway_.userChose();
  // Kept for the next start; going off-line keeps the text too.
  if (port_ && text.trimmed() != store_.value(kStatusTextKey).toString()) {
    store(kStatusTextKey, text.trimmed());
    persist();
  }
  changeStatus(login, status, text);
}

void BridgeAgent::changeStatus(const QString& login, gui::AccountStatus status, const QString& text) {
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
  files_->stop();
  directory_->stop();
  // The client leaves as soon as it sees itself off-line, and the engine's
  // threads end with the process: the sign-out is finished here, so the
  // server gets the off-line presence and the closed stream first.
  if (port_) port_->stop();
  StandInAgent::quit();
}
