/*
 * Serves the client's requests from a local option store and gives fixed answers to those that
 * would need the service. Option changes go through store(), which updates store_ and queues
 * optionChanged; persist() then writes the file once for the whole request. Signals are emitted
 * from lambdas passed to later(), which carry copies of the data they need. The first getOptions()
 * also queues the start-up signals. Other requests end in a pop-up from reportNotConnected() or
 * reportNotAvailable(), in a failure signal of their own, or in nothing.
 */
#include "platform/agent/standin_agent.h"
#include "platform/agent/json_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QUrl>

#include "client/app/agent/password_scrambling.h"

namespace {

const char kPresetPrefix[] = "options.status.presets";
const char kRunWizardKey[] = "run.wizard";

}  // namespace

// The order matters: the file's existence is tested before load() and "run.wizard" is set after
// it, so neither depends on what loading does.
StandInAgent::StandInAgent(const QString& settingsFile, QObject* parent)
    : AgentApi(parent), store_(settingsFile) {
  // No settings file yet: the first start, which runs the hardware wizard.
  const bool firstStart = !QFileInfo::exists(store_.fileName());
  // A damaged file: what could be read is used, and the user is told at
  // start what was kept and where.
  if (!store_.load()) startUpNotice_ = store_.damageMessage();
  makePrivateFolders(store_.value("log.path").toString());
  // Set on store_ directly, not through store(), so no optionChanged is queued. Nothing is saved
  // here either; the next persist() takes care of that.
  if (firstStart) store_.setValue(kRunWizardKey, 1);
}

StandInAgent::~StandInAgent() = default;

QString StandInAgent::notConnectedText() {
  return QCoreApplication::translate("Agent", "Cannot connect: the service is not available.");
}

// Passing `this` as the context ties the call to the agent: calls run in the order they were
// queued and are dropped if the agent is destroyed first. Capture by value, because the request's
// arguments may be gone by the time the lambda runs.
void StandInAgent::later(std::function<void()> answer) {
  QMetaObject::invokeMethod(this, std::move(answer), Qt::QueuedConnection);
}

// An invalid value removes the key, which is how applyStatusPresets() deletes its entries. This
// does not save, so a caller with several changes makes them all and then calls persist() once.
void StandInAgent::store(const QString& key, const QVariant& value) {
  if (value.isValid())
    store_.setValue(key, value);
  else
    store_.remove(key);
  if (key == QLatin1String("log.path")) makePrivateFolders(value.toString());
  // Read at the time of the change: if a key changes twice before the queue runs, each
  // optionChanged carries its own value.
  const QVariant now = store_.value(key);
  later([this, key, now] { emit optionChanged(key, now); });
}

// A failed save is only logged, and the request goes on. A caller that must report the outcome
// uses the result of store_.save() itself, as setConnectionSettings() does.
void StandInAgent::persist() {
  if (!store_.save())
    qWarning("agent: cannot write the settings file %s", qPrintable(store_.fileName()));
}

QString StandInAgent::notAvailableText() {
  return QCoreApplication::translate("Agent", "Not available in this version.");
}

QString StandInAgent::refusalText() const { return notConnectedText(); }

void StandInAgent::reportNotConnected() {
  // Fetched before queueing, so the text fits the moment of the request. The call is virtual: a
  // subclass can change the reason for all these refusals at once.
  const QString text = refusalText();
  later([this, text] { emit showPopup(text, QStringLiteral("Error")); });
}

void StandInAgent::reportNotAvailable() {
  later([this] { emit showPopup(notAvailableText(), QStringLiteral("Information")); });
}

// What the client needs once its windows exist: the skins and the stored
// logins for the sign-in window, and the hardware wizard while "run.wizard"
// is 1 (until the wizard is finished). Queued, so it arrives once start-up has
// finished building the windows.
void StandInAgent::announceStartUp() {
  // getOptions() comes here on each call; the flag lets only the first one through.
  if (announced_) return;
  announced_ = true;
  later([this] {
    emit setSkinList(gui::SkinPreviewHash{{QStringLiteral("default"), QUrl()}});
    // changeSkin() queues its signal once more, so setSkin comes after the skin list emitted
    // above.
    changeSkin(store_.value("options.appearance.skin-name").toString());
    emit notifyAuthenticationResult(store_.logins());
    if (!startUpNotice_.isEmpty()) emit showPopup(startUpNotice_, QStringLiteral("Warning"));
    bool number = false;
    // A stored 1 starts the wizard; the false that wizardFinished() stores does not.
    if (store_.value(kRunWizardKey).toInt(&number) == 1 && number) emit startWizard();
  });
}

// Options.

void StandInAgent::setOptions(const gui::OptionsHash& options) {
  for (auto it = options.cbegin(); it != options.cend(); ++it) store(it.key(), it.value());
  persist();
}

void StandInAgent::getOptions(gui::OptionsHash& options) {
  // The hash is both request and answer: its keys say what is wanted, its values are the defaults.
  // A key that store_ lacks keeps the value it came with.
  for (auto it = options.begin(); it != options.end(); ++it) {
    if (store_.contains(it.key())) it.value() = store_.value(it.key());
  }
  // Presets are added without being asked for, since a caller cannot know ids such as ".item2".
  // Inserting can invalidate iterators, so this waits until the loop over the hash is done.
  for (const QString& key : store_.keys()) {
    if (key.startsWith(QLatin1String(kPresetPrefix))) options.insert(key, store_.value(key));
  }
  announceStartUp();
}

void StandInAgent::setOption(const QString& key, const QVariant& value) {
  store(key, value);
  persist();
}

void StandInAgent::requestOption(const QString& key) {
  const QVariant value = store_.value(key);
  later([this, key, value] { emit optionChanged(key, value); });
}

// Status presets are stored as "<prefix>.<id>.key" (the name), ".status"
// and ".message".
void StandInAgent::applyStatusPresets(const QVariantList& changes) {
  // Element 0 maps preset names to presets and element 1 lists the names to delete. A list of
  // another length is ignored, with nothing stored or saved.
  if (changes.size() != 3) return;
  const QString prefix = QLatin1String(kPresetPrefix);
  const QVariantHash added = changes.at(0).toHash();
  const QStringList deleted = changes.at(1).toStringList();

  // Finds a preset's id from its name, or gives an empty string.
  // "options.status.presets.item1.key" has 32 characters, 22 of prefix and 4 of ".key", so mid(22,
  // 6) gives ".item1". The leading dot is part of the id, which is why prefix, id and field are
  // joined without separators.
  auto idOf = [this, &prefix](const QString& name) {
    for (const QString& key : store_.keys()) {
      if (key.startsWith(prefix) && key.endsWith(QLatin1String(".key")) &&
          store_.value(key).toString() == name)
        return key.mid(prefix.size(), key.size() - prefix.size() - 4);
    }
    return QString();
  };
  // Deletions go first, so a name in both lists loses its old entry and is then stored afresh.
  // Names that are not stored are skipped.
  for (const QString& name : deleted) {
    const QString id = idOf(name);
    if (id.isEmpty()) continue;
    for (const char* field : {".key", ".status", ".message"}) store(prefix + id + field, QVariant());
  }
  for (auto it = added.cbegin(); it != added.cend(); ++it) {
    const gui::StatusPreset preset = it.value().value<gui::StatusPreset>();
    QString id = idOf(it.key());
    // A known name keeps its id and its entry is overwritten. A new one takes the lowest free
    // number: with ".item1" and ".item3" in use it becomes ".item2".
    for (int n = 1; id.isEmpty(); ++n) {
      const QString candidate = QString(".item%1").arg(n);
      if (!store_.contains(prefix + candidate + ".key")) id = candidate;
    }
    store(prefix + id + ".key", it.key());
    store(prefix + id + ".status", preset.status);
    store(prefix + id + ".message", preset.message);
  }
  persist();
}

// Skins: one built-in skin whose values are the skin's own defaults.

void StandInAgent::changeSkin(const QString& skinName) {
  // The name is neither checked against the skin list nor stored here; an empty one becomes
  // "default".
  const QString name = skinName.isEmpty() ? QStringLiteral("default") : skinName;
  later([this, name] { emit setSkin(gui::OptionsHash{{QStringLiteral("skinName"), name}}); });
}

// Updates: nothing newer than the running version is offered.

void StandInAgent::checkForUpdates() {
  gui::UpdateInfo info;
  // The version reported is the one in the options, so the client is told of no other.
  info.version = store_.value("agent.version").toString();
  later([this, info] { emit notifyUpdateInfo(info); });
}

void StandInAgent::startUpdate(bool, bool) {
  later([this] {
    emit showPopup(QCoreApplication::translate("Agent", "No update is available."),
                   QStringLiteral("Information"));
  });
}

// Connection settings live in the "connection." options.

gui::ConnectionSettingsInfo StandInAgent::connectionSettings() const {
  // These keys must match the ones setConnectionSettings() writes; a new field needs a line in
  // both. The proxy password is passed on just as it is stored, with no decoding here.
  gui::ConnectionSettingsInfo s;
  s.server = store_.value("connection.domain").toString();
  s.serverPort = store_.value("connection.domain.port").toInt();
  s.proxy = store_.value("connection.proxy.server").toString();
  s.proxyPort = store_.value("connection.proxy.server.port").toInt();
  s.proxyLogin = store_.value("connection.proxy.login").toString();
  s.proxyPassword = store_.value("connection.proxy.encodePassword").toString();
  s.compress = store_.value("connection.compress").toBool();
  s.reconnect = store_.value("connection.reconnect").toBool();
  s.encrypt = store_.value("connection.encrypt").toBool();
  s.cookies = store_.value("connection.cookies").toBool();
  return s;
}

void StandInAgent::requestConnectionSettings() {
  const gui::ConnectionSettingsInfo settings = connectionSettings();
  // The flag tells whether settings were saved; a plain request saves nothing, hence false.
  later([this, settings] { emit notifyConnectionSettings(settings, false); });
}

void StandInAgent::setConnectionSettings(const gui::ConnectionSettingsInfo& s) {
  store("connection.domain", s.server);
  store("connection.domain.port", s.serverPort);
  store("connection.proxy.server", s.proxy);
  store("connection.proxy.server.port", s.proxyPort);
  store("connection.proxy.login", s.proxyLogin);
  store("connection.proxy.encodePassword", s.proxyPassword);
  store("connection.compress", s.compress);
  store("connection.reconnect", s.reconnect);
  store("connection.encrypt", s.encrypt);
  store("connection.cookies", s.cookies);
  // Saved here and not by persist(), because the client is told the outcome. The ten store() calls
  // above have queued their optionChanged signals first, so those arrive before this answer.
  const bool saved = store_.save();
  const gui::ConnectionSettingsInfo now = connectionSettings();
  later([this, now, saved] { emit notifyConnectionSettings(now, saved); });
}

// Devices: none is known until the engine enumerates them.

void StandInAgent::requestMicrophoneList() {
  // The empty list is still sent, so a client waiting for an answer gets one. The camera, speaker
  // and layout requests do the same.
  later([this] { emit notifyMicrophoneList({}); });
}

void StandInAgent::requestCameraList() {
  later([this] { emit notifyCameraList({}); });
}

void StandInAgent::requestSpeakerList() {
  later([this] { emit notifySpeakerList({}); });
}

void StandInAgent::requestCustomLayouts() {
  later([this] { emit notifyCustomLayouts({}); });
}

void StandInAgent::testDevice(bool, bool) {}
void StandInAgent::playSound(const QString&) {}
void StandInAgent::releaseVideoPreview() {}
void StandInAgent::showVideoPreview(void*, const QByteArray&) {}
void StandInAgent::wizardFinished() { store(kRunWizardKey, false); persist(); }

// Sign-in and everything that needs a connection to the service.

void StandInAgent::login(const QString&, const QString&, bool, bool) {
  // The credentials are not looked at: each attempt ends as a failed connection.
  later([this] { emit notifyLoginResult(gui::LoginConnectionFailed); });
}

void StandInAgent::setStatus(const QString& login, gui::AccountStatus, const QString&) {
  // Whatever status was asked for, the login is reported back as offline.
  later([this, login] { emit notifyStatusChanged(login, gui::StatusOffline); });
}

void StandInAgent::startCall(const QString&, const gui::ContactInfo& callee) {
  // The closing signal names a SIP contact by its sip field and other contacts by their jid.
  const QString jid = callee.contactType == gui::ContactSip ? callee.sip : callee.jid;
  later([this, jid] { emit notifyCallClosed(jid, gui::CallUnknownError); });
}

void StandInAgent::answerCall(const QString& jid, int) {
  later([this, jid] { emit notifyCallClosed(jid, gui::CallUnknownError); });
}

void StandInAgent::closeCall(const QString&) {}

void StandInAgent::createConference(const QString&, const gui::ConferenceInfo& conference) {
  const QString jid = conference.jid;
  // The failure travels in the conference's own signal, with its jid and the reason, so no pop-up
  // is queued.
  later([this, jid] { emit notifyConferenceCreated(false, jid, notAvailableText()); });
}

void StandInAgent::startConference(const QString&, const gui::ConferenceInfo& conference) {
  const QString jid = conference.jid;
  later([this, jid] { emit notifyConferenceStarted(false, jid, notAvailableText()); });
}

void StandInAgent::updateConference(const gui::ConferenceInfo& conference) {
  const gui::ConferenceInfo copy = conference;
  // The conference goes back as it was received, with false for the failed update.
  later([this, copy] { emit notifyConferenceUpdated(false, copy.jid, copy); });
}

void StandInAgent::setUserInfo(const QString& jid, const gui::UserInfo&) {
  later([this, jid] { emit notifySetUserInfoResult(jid, false); });
}

void StandInAgent::sendChatMessage(const QString&, const gui::ChatMessageInfo& message) {
  // A chat state alone is not worth a pop-up.
  if (!message.text.isEmpty()) reportNotConnected();
}

// In the requests below, the report chosen decides the pop-up: an "Error" with refusalText() or an
// "Information" with notAvailableText(). Those with an empty body get no answer at all.
void StandInAgent::requestRoster() { reportNotConnected(); }
void StandInAgent::requestUserInfo(const QString&) { reportNotConnected(); }
void StandInAgent::requestCallHistory() { reportNotConnected(); }
void StandInAgent::requestConferenceList() { reportNotConnected(); }
void StandInAgent::requestHistory(const QString&) { reportNotConnected(); }
void StandInAgent::searchContacts(const QString&, const gui::SearchContactInfo&) { reportNotAvailable(); }
void StandInAgent::renameContact(const QString&, const QString&) { reportNotConnected(); }
void StandInAgent::removeContact(const QString&) { reportNotConnected(); }
void StandInAgent::addContact(const QString&, const QString&) { reportNotConnected(); }
void StandInAgent::addContactsToGroup(const QString&, const QStringList&) { reportNotConnected(); }
void StandInAgent::answerSubscription(const QString&, bool) { reportNotConnected(); }
void StandInAgent::removeCallHistoryEntry(const QString&, const gui::CallInfo&) {
  reportNotConnected();
}
void StandInAgent::inviteToConference(const QStringList&, bool) { reportNotAvailable(); }
void StandInAgent::declineConferenceInvitation(const QString&) { reportNotAvailable(); }
void StandInAgent::acceptConferenceInvitation(const QString&, bool) { reportNotAvailable(); }
void StandInAgent::removeConference(const QString&, const QString&) { reportNotAvailable(); }
void StandInAgent::setActiveSpeaker(const QString&, const QString&) { reportNotAvailable(); }
void StandInAgent::setModerationAttributes(const gui::ModerationMap&) { reportNotAvailable(); }
void StandInAgent::requestUserBitrate(const QString&) { reportNotConnected(); }
void StandInAgent::setUserBitrate(const QString&, int) { reportNotAvailable(); }
void StandInAgent::sendFile(const QString&, const QString&) { reportNotAvailable(); }
void StandInAgent::answerFile(const QString&, const gui::FileSharingInfo&) { reportNotAvailable(); }
void StandInAgent::requestWindowList(const QString&) { reportNotAvailable(); }
void StandInAgent::shareWindow(const QString&, const gui::WindowInfo&) { reportNotAvailable(); }
void StandInAgent::stopSharing(const QString&) {}
void StandInAgent::hideSharedWindow(const QString&, bool) {}
void StandInAgent::downloadMaterial(const QString&, const QString&, const QString&) { reportNotAvailable(); }
void StandInAgent::deleteMaterial(const QString&, const QString&) { reportNotAvailable(); }
void StandInAgent::requestMaterialList(const QString&) { reportNotAvailable(); }
void StandInAgent::uploadMaterial(const QString&, const QString&) { reportNotAvailable(); }
void StandInAgent::stopMessageNotification(const QString&) {}
void StandInAgent::setVideoWindows(const QList<WId>&) {}
void StandInAgent::clickRemoteVideo(int, int) {}
void StandInAgent::setRemoteVideoVisible(bool) {}
void StandInAgent::setLocalVideoVisible(bool) {}
void StandInAgent::reservedOperation1() {}
void StandInAgent::reservedOperation2() {}
void StandInAgent::reservedOperation3() {}

// Requests that change options save them at once; this also covers values set without a save, such
// as "run.wizard" at a first start.
void StandInAgent::quit() { persist(); }

QNetworkAccessManager* StandInAgent::networkAccessManager() {
  // Made on first use and then shared. The agent is its parent and deletes it, so callers must
  // not.
  if (!network_) network_ = new QNetworkAccessManager(this);
  return network_;
}

// Emptied, so that the caller does not go on with an earlier value.
void StandInAgent::getSessionId(QString& sid) { sid.clear(); }
