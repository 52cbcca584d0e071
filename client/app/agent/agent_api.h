/*
 * Gives the client and the agent library one abstract class to compile against: the client calls
 * pure virtual operations and the agent answers through Qt signals. Every operation but
 * networkAccessManager() returns void, so a result comes back either in a reference argument, as
 * in getOptions(), or through a signal, as optionChanged() answers requestOption(). The records
 * passed in both directions come from gui_records.h, and gui::registerMetaTypes() has to run
 * before a queued connection can carry them.
 */
#pragma once
// The agent object: every request of the client is one of its virtual
// operations, every event one of its signals. The agent library creates it;
// the client reaches it only through agentApi() (client/app/agent_loader.h).
//
// The order of the virtual operations is part of the contract with the
// agent library: do not reorder, insert or remove any.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <qwindowdefs.h>

#include "client/app/agent/gui_records.h"

// A forward declaration is enough here, since only a pointer to the manager is returned; a caller
// that uses it includes the Qt header itself.
class QNetworkAccessManager;

// Name of the entry point that the agent library exports (extern "C",
// no argument, returns the agent object as QObject*, null on failure).
#define AGENT_ENTRY_POINT "getAgentApi"

// A subclass can be instantiated only when it overrides every pure virtual below, so a signature
// changed here has to change in FakeAgentApi too. Signal arguments must keep their types spelled
// in full: moc records the names as written, and a queued connection may look them up under the
// names that registerMetaTypes() gives.
class AgentApi : public QObject {
  Q_OBJECT

 public:
  // A non-null parent deletes this object along with itself, as for any QObject; with the null
  // default the object has no Qt owner.
  explicit AgentApi(QObject* parent = nullptr) : QObject(parent) {}
  // Virtual through QObject, so deleting the agent through the QObject* that the entry point
  // returns still runs the destructor of the concrete class.
  ~AgentApi() override = default;

  virtual void releaseVideoPreview() = 0;
  // savePassword and autoLogin are neighbouring bools, so swapping them compiles without
  // complaint.
  virtual void login(const QString& login, const QString& encodedPassword, bool savePassword,
                     bool autoLogin) = 0;
  virtual void stopSharing(const QString& jid) = 0;
  virtual void setOptions(const gui::OptionsHash& options) = 0;
  // The hash is both question and answer. FakeAgentApi overwrites the keys it knows, leaves the
  // caller's value under the others and may add keys that were not asked for.
  virtual void getOptions(gui::OptionsHash& options) = 0;
  virtual void quit() = 0;
  virtual void setOption(const QString& key, const QVariant& value) = 0;
  virtual void requestOption(const QString& key) = 0;
  virtual void requestMicrophoneList() = 0;
  virtual void requestCameraList() = 0;
  virtual void requestSpeakerList() = 0;
  virtual void requestUserInfo(const QString& jid) = 0;
  virtual void setUserInfo(const QString& jid, const gui::UserInfo& info) = 0;
  // The list is untyped: the compiler does not check what the caller puts into each QVariant.
  virtual void applyStatusPresets(const QVariantList& changes) = 0;
  virtual void inviteToConference(const QStringList& jids, bool flag) = 0;
  virtual void sendFile(const QString& jid, const QString& filePath) = 0;
  // The answer travels inside the record: file.status is 0 to accept and 2 to cancel.
  virtual void answerFile(const QString& jid, const gui::FileSharingInfo& file) = 0;
  virtual void requestWindowList(const QString& jid) = 0;
  virtual void shareWindow(const QString& jid, const gui::WindowInfo& window) = 0;
  virtual void hideSharedWindow(const QString& jid, bool hide) = 0;
  // Takes no conference argument, unlike notifyModerationAttribute(), which names the conference
  // beside the same kind of map.
  virtual void setModerationAttributes(const gui::ModerationMap& attributes) = 0;
  virtual void downloadMaterial(const QString& confJid, const QString& link,
                                const QString& localPath) = 0;
  virtual void deleteMaterial(const QString& confJid, const QString& materialId) = 0;
  virtual void requestMaterialList(const QString& confJid) = 0;
  virtual void uploadMaterial(const QString& confJid, const QString& filePath) = 0;
  virtual void requestUserBitrate(const QString& jid) = 0;
  virtual void setUserBitrate(const QString& jid, int bitrate) = 0;
  virtual void removeCallHistoryEntry(const QString& account, const gui::CallInfo& call) = 0;
  virtual void changeSkin(const QString& skinName) = 0;
  virtual void playSound(const QString& soundOption) = 0;
  virtual void testDevice(bool start, bool speaker) = 0;
  virtual void declineConferenceInvitation(const QString& confJid) = 0;
  virtual void acceptConferenceInvitation(const QString& confJid, bool flag) = 0;
  virtual void wizardFinished() = 0;
  virtual void requestRoster() = 0;
  virtual void requestCallHistory() = 0;
  virtual void requestConferenceList() = 0;
  virtual void renameContact(const QString& jid, const QString& nick) = 0;
  virtual void removeContact(const QString& jid) = 0;
  virtual void addContact(const QString& jid, const QString& group) = 0;
  virtual void requestConnectionSettings() = 0;
  virtual void setConnectionSettings(const gui::ConnectionSettingsInfo& settings) = 0;
  // text: the user's own status text, published with the status.
  virtual void setStatus(const QString& login, gui::AccountStatus status, const QString& text = QString()) = 0;
  virtual void startCall(const QString& account, const gui::ContactInfo& callee) = 0;
  // Holds a slot in the virtual table. Without it showVideoPreview() and all operations after it
  // would move up by one, and a library built with the old layout would run the wrong function.
  virtual void reservedOperation1() = 0;  // never called by the client
  // nativeView is a bare pointer, so its type is not checked at compile time.
  virtual void showVideoPreview(void* nativeView, const QByteArray& camera) = 0;
  virtual void closeCall(const QString& jid) = 0;
  virtual void answerCall(const QString& jid, int answer) = 0;
  virtual void searchContacts(const QString& account, const gui::SearchContactInfo& query) = 0;
  virtual void createConference(const QString& account, const gui::ConferenceInfo& conference) = 0;
  virtual void startConference(const QString& account, const gui::ConferenceInfo& conference) = 0;
  virtual void sendChatMessage(const QString& jid, const gui::ChatMessageInfo& message) = 0;
  virtual void stopMessageNotification(const QString& jid) = 0;
  virtual void requestHistory(const QString& jid) = 0;
  virtual void setVideoWindows(const QList<WId>& windows) = 0;
  virtual void checkForUpdates() = 0;
  virtual void startUpdate(bool first, bool second) = 0;
  virtual void addContactsToGroup(const QString& group, const QStringList& jids) = 0;
  virtual void answerSubscription(const QString& jid, bool allow) = 0;
  virtual void clickRemoteVideo(int x, int y) = 0;
  virtual void updateConference(const gui::ConferenceInfo& conference) = 0;
  virtual void reservedOperation2() = 0;  // never called by the client
  virtual void removeConference(const QString& account, const QString& confJid) = 0;
  virtual void setActiveSpeaker(const QString& confJid, const QString& speakerJid) = 0;
  virtual void requestCustomLayouts() = 0;
  virtual void reservedOperation3() = 0;  // never called by the client
  virtual void setRemoteVideoVisible(bool visible) = 0;
  virtual void setLocalVideoVisible(bool visible) = 0;
  // The result can be null, as it is from FakeAgentApi, so test it before use.
  virtual QNetworkAccessManager* networkAccessManager() = 0;
  virtual void getSessionId(QString& sid) = 0;

 signals:
  void optionChanged(const QString& key, const QVariant& value);
  // Qt drops const and the reference when it normalizes a signature, so signals that pass by
  // value, like this one, and those that pass by const reference connect in the same way.
  void notifyRoster(QString account, gui::RosterStruct roster);
  void notifyUpdateRoster(const QString& account, const gui::RosterStruct& changed);
  void notifyCallHistoryList(gui::CallInfoList calls);
  void notifyCallHistory(const gui::CallInfo& call);
  void notifyConferenceList(gui::ConferenceInfoList conferences);
  void notifyStatusChanged(const QString& account, gui::AccountStatus status);
  // The request returns void, so success is told by ok; test it before relying on confJid.
  void notifyConferenceCreated(bool ok, QString confJid, QString text);
  void notifySearchResult(const QString& account, const gui::SearchContactList& hits);
  void notifyCallStatus(const QString& jid, gui::CallStatus status);
  void notifyCallClosed(const QString& jid, gui::CallCloseStatus status);
  void notifyCallInfo(const QString& jid, const gui::ContactInfo& peer);
  void notifyIncomingCall(const QString& jid, const gui::ContactInfo& caller);
  // Compare with the enumerators, never as a bool: LoginSuccess is 0, and LoginSuccessAlt, with
  // value 2, is a second success value.
  void notifyLoginResult(gui::LoginResult result);
  void notifyAuthenticationResult(const gui::LoginList& logins);
  void notifyConferenceUpdated(bool ok, QString confJid, gui::ConferenceInfo conference);
  void notifyConferenceRemoved(const QString& confJid);
  void notifyConferenceStarted(bool ok, const QString& confJid, const QString& text);
  void notifyIncomingConference(const gui::ConferenceInfo& conference,
                                const gui::ContactInfo& inviter);
  void notifyPartyJoin(const QString& confJid, const QString& jid, const gui::ContactInfo& who);
  void notifyPartyLeave(const QString& confJid, const QString& jid);
  void notifyModerationAttribute(const QString& confJid, const gui::ModerationMap& attributes);
  void notifyUserBitrate(const QString& jid, int kbps);
  void notifyMaterialList(const QString& confJid, const gui::MaterialList& materials);
  void notifyMessage(const QString& jid, const gui::ChatMessageInfo& message);
  void notifyHistory(const QString& jid, const QList<gui::ChatMessageInfo>& messages);
  void notifyFile(const QString& jid, const gui::FileSharingInfo& file);
  void notifySharingStatus(const QString& jid, gui::SharingStatus status);
  void notifyIncomingSharing(const QString& jid);
  void notifySharingWindowList(const QString& jid, const gui::WindowList& windows);
  // A slot may declare the first argument alone, since Qt lets a receiver leave out trailing
  // arguments.
  void showAlert(const QString& text, const QString& unused);
  void showPopup(const QString& message, const QString& type);
  void notifyUpdateInfo(const gui::UpdateInfo& info);
  void notifyUpdateProgress(int percent);
  // Here ok comes last, while in the conference results it comes first.
  void notifyConnectionSettings(const gui::ConnectionSettingsInfo& settings, bool ok);
  void notifyGetUserInfoResult(const QString& jid, const gui::UserInfo& info);
  void notifySetUserInfoResult(const QString& jid, bool ok);
  // A signal in spite of its name: it goes from the agent to the client, whereas changeSkin() is
  // the request in the other direction.
  void setSkin(gui::OptionsHash values);
  void setSkinList(const gui::SkinPreviewHash& skins);
  void notifyCustomLayouts(const gui::Layouts& layouts);
  void startWizard();
  void notifyMicrophoneVolume(int volume);
  void notifySpeakerVolume(int volume);
  void notifyMicrophoneLevel(int level);
  void notifySpeakerLevel(int level);
  // Device names are raw bytes, the same type showVideoPreview() takes for its camera, so a camera
  // name can be handed back without any text conversion.
  void notifyMicrophoneList(const QList<QByteArray>& names);
  void notifySpeakerList(const QList<QByteArray>& names);
  void notifyCameraList(const QList<QByteArray>& names);
  // Carries the fields of gui::CallEvent in another order: the record begins with the time, the
  // signal ends with it. Filling the record by position would mix them up.
  void notifyCallEvent(const QString& name, const QString& text, const QDateTime& time);
  void notifySubscription(const QString& jid, const QString& type);
};
