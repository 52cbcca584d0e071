/*
 * Stands in for the agent by logging each requested operation in calls, in call order, and doing
 * no real work. Only options have state: setOption() and setOptions() write to values, which
 * getOptions() and requestOption() read, while extraValues holds entries that getOptions() adds on
 * top. The only signal sent from here is optionChanged(), at once from reportOption() or through
 * the event loop from requestOption(). Other requests get no reply, so a test that needs one emits
 * the signal on this object itself.
 */
#include "client/app/agent/fake_agent_api.h"

#include <QMetaObject>

FakeAgentApi::FakeAgentApi(QObject* parent) : AgentApi(parent) {}

// Plays an option change that starts in the agent. It touches neither calls nor values, so a later
// requestOption() for the same key still answers with the stored value. Directly connected slots
// have run by the time this returns.
void FakeAgentApi::reportOption(const QString& key, const QVariant& value) {
  emit optionChanged(key, value);
}

void FakeAgentApi::releaseVideoPreview() {
  // The log entry is a literal, not derived from the method, so a rename has to change both along
  // with the tests that compare against it.
  calls << "releaseVideoPreview";
}

// No argument is kept and no login result follows; the log shows only that a login was asked for.
void FakeAgentApi::login(const QString& login, const QString& encodedPassword, bool savePassword, bool autoLogin) {
  Q_UNUSED(login);
  Q_UNUSED(encodedPassword);
  Q_UNUSED(savePassword);
  Q_UNUSED(autoLogin);
  calls << "login";
}

void FakeAgentApi::stopSharing(const QString& jid) {
  Q_UNUSED(jid);
  calls << "stopSharing";
}

// Merges the batch into values and leaves other keys alone: with values {a:1, b:2}, a batch {b:3}
// gives {a:1, b:3}.
void FakeAgentApi::setOptions(const gui::OptionsHash& options) {
  calls << "setOptions";
  // Keeps the batch as it was passed, because the merged values no longer tell which keys were
  // sent together. An empty batch is recorded too.
  setOptionsCalls << options;
  for (auto it = options.begin(); it != options.end(); ++it) values.insert(it.key(), it.value());
}

// Example: options {a:0, b:0} with values {a:5} and extraValues {c:7} comes back as {a:5, b:0,
// c:7}.
void FakeAgentApi::getOptions(gui::OptionsHash& options) {
  calls << "getOptions";
  for (auto it = options.begin(); it != options.end(); ++it) {
    // Without the contains() test a key that was never set would lose the caller's default to an
    // invalid QVariant.
    if (values.contains(it.key())) it.value() = values.value(it.key());
  }
  // Runs after the first loop for two reasons: an entry here wins over values for the same key,
  // and inserting during that loop could invalidate its iterator.
  for (auto it = extraValues.begin(); it != extraValues.end(); ++it) options.insert(it.key(), it.value());
}

void FakeAgentApi::quit() {
  calls << "quit";
}

void FakeAgentApi::setOption(const QString& key, const QVariant& value) {
  // The key is part of the entry, as in "setOption:volume", but the value is not; a test reads
  // that from values. No optionChanged() follows.
  calls << "setOption:" + key;
  values.insert(key, value);
}

void FakeAgentApi::requestOption(const QString& key) {
  calls << "requestOption:" + key;
  // Read now, not when the reply is delivered, so a setOption() made in between does not alter the
  // answer. An unknown key yields an invalid QVariant.
  const QVariant value = values.value(key);
  // Queued, so the reply comes only once the event loop of this object's thread runs, after the
  // caller has returned; a test must process events to see it. Each request posts its own reply,
  // repeated keys included, and replies still pending are dropped if the object is destroyed.
  QMetaObject::invokeMethod(this, [this, key, value] { emit optionChanged(key, value); }, Qt::QueuedConnection);
}

// No list is sent back; a test emits notifyMicrophoneList() with the names it wants.
void FakeAgentApi::requestMicrophoneList() {
  calls << "requestMicrophoneList";
}

void FakeAgentApi::requestCameraList() {
  calls << "requestCameraList";
}

void FakeAgentApi::requestSpeakerList() {
  calls << "requestSpeakerList";
}

void FakeAgentApi::requestUserInfo(const QString& jid) {
  Q_UNUSED(jid);
  calls << "requestUserInfo";
}

void FakeAgentApi::setUserInfo(const QString& jid, const gui::UserInfo& info) {
  Q_UNUSED(jid);
  Q_UNUSED(info);
  calls << "setUserInfo";
}

void FakeAgentApi::applyStatusPresets(const QVariantList& changes) {
  Q_UNUSED(changes);
  calls << "applyStatusPresets";
}

void FakeAgentApi::inviteToConference(const QStringList& jids, bool flag) {
  Q_UNUSED(jids);
  Q_UNUSED(flag);
  calls << "inviteToConference";
}

void FakeAgentApi::sendFile(const QString& jid, const QString& filePath) {
  Q_UNUSED(jid);
  Q_UNUSED(filePath);
  calls << "sendFile";
}

void FakeAgentApi::answerFile(const QString& jid, const gui::FileSharingInfo& file) {
  Q_UNUSED(jid);
  Q_UNUSED(file);
  calls << "answerFile";
}

void FakeAgentApi::requestWindowList(const QString& jid) {
  Q_UNUSED(jid);
  calls << "requestWindowList";
}

void FakeAgentApi::shareWindow(const QString& jid, const gui::WindowInfo& window) {
  Q_UNUSED(jid);
  Q_UNUSED(window);
  calls << "shareWindow";
}

// Hiding and showing leave the same entry, so the log alone cannot tell them apart.
void FakeAgentApi::hideSharedWindow(const QString& jid, bool hide) {
  Q_UNUSED(jid);
  Q_UNUSED(hide);
  calls << "hideSharedWindow";
}

void FakeAgentApi::setModerationAttributes(const gui::ModerationMap& attributes) {
  Q_UNUSED(attributes);
  calls << "setModerationAttributes";
}

// Nothing is fetched and no file appears at localPath.
void FakeAgentApi::downloadMaterial(const QString& confJid, const QString& link, const QString& localPath) {
  Q_UNUSED(confJid);
  Q_UNUSED(link);
  Q_UNUSED(localPath);
  calls << "downloadMaterial";
}

void FakeAgentApi::deleteMaterial(const QString& confJid, const QString& materialId) {
  Q_UNUSED(confJid);
  Q_UNUSED(materialId);
  calls << "deleteMaterial";
}

void FakeAgentApi::requestMaterialList(const QString& confJid) {
  Q_UNUSED(confJid);
  calls << "requestMaterialList";
}

void FakeAgentApi::uploadMaterial(const QString& confJid, const QString& filePath) {
  Q_UNUSED(confJid);
  Q_UNUSED(filePath);
  calls << "uploadMaterial";
}

void FakeAgentApi::requestUserBitrate(const QString& jid) {
  Q_UNUSED(jid);
  calls << "requestUserBitrate";
}

void FakeAgentApi::setUserBitrate(const QString& jid, int bitrate) {
  Q_UNUSED(jid);
  Q_UNUSED(bitrate);
  calls << "setUserBitrate";
}

void FakeAgentApi::removeCallHistoryEntry(const QString& account, const gui::CallInfo& call) {
  Q_UNUSED(account);
  Q_UNUSED(call);
  calls << "removeCallHistoryEntry";
}

void FakeAgentApi::changeSkin(const QString& skinName) {
  Q_UNUSED(skinName);
  calls << "changeSkin";
}

void FakeAgentApi::playSound(const QString& soundOption) {
  Q_UNUSED(soundOption);
  calls << "playSound";
}

// Starting and then stopping a test gives two equal "testDevice" entries.
void FakeAgentApi::testDevice(bool start, bool speaker) {
  Q_UNUSED(start);
  Q_UNUSED(speaker);
  calls << "testDevice";
}

void FakeAgentApi::declineConferenceInvitation(const QString& confJid) {
  Q_UNUSED(confJid);
  calls << "declineConferenceInvitation";
}

void FakeAgentApi::acceptConferenceInvitation(const QString& confJid, bool flag) {
  Q_UNUSED(confJid);
  Q_UNUSED(flag);
  calls << "acceptConferenceInvitation";
}

void FakeAgentApi::wizardFinished() {
  calls << "wizardFinished";
}

void FakeAgentApi::requestRoster() {
  calls << "requestRoster";
}

void FakeAgentApi::requestCallHistory() {
  calls << "requestCallHistory";
}

void FakeAgentApi::requestConferenceList() {
  calls << "requestConferenceList";
}

void FakeAgentApi::renameContact(const QString& jid, const QString& nick) {
  Q_UNUSED(jid);
  Q_UNUSED(nick);
  calls << "renameContact";
}

void FakeAgentApi::removeContact(const QString& jid) {
  Q_UNUSED(jid);
  calls << "removeContact";
}

void FakeAgentApi::addContact(const QString& jid, const QString& group) {
  Q_UNUSED(jid);
  Q_UNUSED(group);
  calls << "addContact";
}

void FakeAgentApi::requestConnectionSettings() {
  calls << "requestConnectionSettings";
}

void FakeAgentApi::setConnectionSettings(const gui::ConnectionSettingsInfo& settings) {
  Q_UNUSED(settings);
  calls << "setConnectionSettings";
}

// The default for the last argument is declared in AgentApi. Default arguments follow the static
// type of the call, so a call through an AgentApi pointer can leave the text out.
void FakeAgentApi::setStatus(const QString& login, gui::AccountStatus status, const QString&) {
  Q_UNUSED(login);
  Q_UNUSED(status);
  calls << "setStatus";
}

void FakeAgentApi::startCall(const QString& account, const gui::ContactInfo& callee) {
  Q_UNUSED(account);
  Q_UNUSED(callee);
  calls << "startCall";
}

// Logged like the rest, so a test can check that the client did not call it.
void FakeAgentApi::reservedOperation1() {
  calls << "reservedOperation1";
}

// The view is never dereferenced, so a test may pass null.
void FakeAgentApi::showVideoPreview(void* nativeView, const QByteArray& camera) {
  Q_UNUSED(nativeView);
  Q_UNUSED(camera);
  calls << "showVideoPreview";
}

void FakeAgentApi::closeCall(const QString& jid) {
  Q_UNUSED(jid);
  calls << "closeCall";
}

void FakeAgentApi::answerCall(const QString& jid, int answer) {
  Q_UNUSED(jid);
  Q_UNUSED(answer);
  calls << "answerCall";
}

void FakeAgentApi::searchContacts(const QString& account, const gui::SearchContactInfo& query) {
  Q_UNUSED(account);
  Q_UNUSED(query);
  calls << "searchContacts";
}

void FakeAgentApi::createConference(const QString& account, const gui::ConferenceInfo& conference) {
  Q_UNUSED(account);
  Q_UNUSED(conference);
  calls << "createConference";
}

void FakeAgentApi::startConference(const QString& account, const gui::ConferenceInfo& conference) {
  Q_UNUSED(account);
  Q_UNUSED(conference);
  calls << "startConference";
}

// Only the fact of sending is logged; neither the recipient nor the text can be checked
// afterwards.
void FakeAgentApi::sendChatMessage(const QString& jid, const gui::ChatMessageInfo& message) {
  Q_UNUSED(jid);
  Q_UNUSED(message);
  calls << "sendChatMessage";
}

void FakeAgentApi::stopMessageNotification(const QString& jid) {
  Q_UNUSED(jid);
  calls << "stopMessageNotification";
}

void FakeAgentApi::requestHistory(const QString& jid) {
  Q_UNUSED(jid);
  calls << "requestHistory";
}

void FakeAgentApi::setVideoWindows(const QList<WId>& windows) {
  Q_UNUSED(windows);
  calls << "setVideoWindows";
}

void FakeAgentApi::checkForUpdates() {
  calls << "checkForUpdates";
}

void FakeAgentApi::startUpdate(bool first, bool second) {
  Q_UNUSED(first);
  Q_UNUSED(second);
  calls << "startUpdate";
}

void FakeAgentApi::addContactsToGroup(const QString& group, const QStringList& jids) {
  Q_UNUSED(group);
  Q_UNUSED(jids);
  calls << "addContactsToGroup";
}

// Allowing and refusing are logged alike.
void FakeAgentApi::answerSubscription(const QString& jid, bool allow) {
  Q_UNUSED(jid);
  Q_UNUSED(allow);
  calls << "answerSubscription";
}

void FakeAgentApi::clickRemoteVideo(int x, int y) {
  Q_UNUSED(x);
  Q_UNUSED(y);
  calls << "clickRemoteVideo";
}

void FakeAgentApi::updateConference(const gui::ConferenceInfo& conference) {
  Q_UNUSED(conference);
  calls << "updateConference";
}

void FakeAgentApi::reservedOperation2() {
  calls << "reservedOperation2";
}

void FakeAgentApi::removeConference(const QString& account, const QString& confJid) {
  Q_UNUSED(account);
  Q_UNUSED(confJid);
  calls << "removeConference";
}

void FakeAgentApi::setActiveSpeaker(const QString& confJid, const QString& speakerJid) {
  Q_UNUSED(confJid);
  Q_UNUSED(speakerJid);
  calls << "setActiveSpeaker";
}

void FakeAgentApi::requestCustomLayouts() {
  calls << "requestCustomLayouts";
}

void FakeAgentApi::reservedOperation3() {
  calls << "reservedOperation3";
}

void FakeAgentApi::setRemoteVideoVisible(bool visible) {
  Q_UNUSED(visible);
  calls << "setRemoteVideoVisible";
}

void FakeAgentApi::setLocalVideoVisible(bool visible) {
  Q_UNUSED(visible);
  calls << "setLocalVideoVisible";
}

// Returns null, so callers under test go through their path for a missing manager. The getter is
// logged as well, and a test that compares the whole list has to expect its entry.
QNetworkAccessManager* FakeAgentApi::networkAccessManager() {
  calls << "networkAccessManager";
  return nullptr;
}

// Replaces whatever sid held with a fixed value before returning, so the caller can use it at
// once.
void FakeAgentApi::getSessionId(QString& sid) {
  calls << "getSessionId";
  sid = QStringLiteral("fake-session");
}
