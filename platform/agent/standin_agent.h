#pragma once
// The agent object of this agent library. It owns the options (in an
// OptionStore), answers option, skin, update and connection-settings
// requests, reports every request that needs the engine as failed and every
// one that no part of it serves as not available.
// Answers are always delivered after the request has returned.

#include <functional>

#include "client/app/agent/agent_api.h"
#include "platform/agent/option_store.h"

class QNetworkAccessManager;

class StandInAgent : public AgentApi {
  Q_OBJECT

 public:
  explicit StandInAgent(const QString& settingsFile = OptionStore::defaultFile(),
                        QObject* parent = nullptr);
  ~StandInAgent() override;

  // Text of the pop-up that reports a request needing a connection.
  static QString notConnectedText();
  // Text of the answer to a request that this agent never serves.
  static QString notAvailableText();

  void releaseVideoPreview() override;
  void login(const QString& login, const QString& encodedPassword, bool savePassword,
             bool autoLogin) override;
  void stopSharing(const QString& jid) override;
  void setOptions(const gui::OptionsHash& options) override;
  void getOptions(gui::OptionsHash& options) override;
  void quit() override;
  void setOption(const QString& key, const QVariant& value) override;
  void requestOption(const QString& key) override;
  void requestMicrophoneList() override;
  void requestCameraList() override;
  void requestSpeakerList() override;
  void requestUserInfo(const QString& jid) override;
  void setUserInfo(const QString& jid, const gui::UserInfo& info) override;
  void applyStatusPresets(const QVariantList& changes) override;
  void inviteToConference(const QStringList& jids, bool flag) override;
  void sendFile(const QString& jid, const QString& filePath) override;
  void answerFile(const QString& jid, const gui::FileSharingInfo& file) override;
  void requestWindowList(const QString& jid) override;
  void shareWindow(const QString& jid, const gui::WindowInfo& window) override;
  void hideSharedWindow(const QString& jid, bool hide) override;
  void setModerationAttributes(const gui::ModerationMap& attributes) override;
  void downloadMaterial(const QString& confJid, const QString& link,
                        const QString& localPath) override;
  void deleteMaterial(const QString& confJid, const QString& materialId) override;
  void requestMaterialList(const QString& confJid) override;
  void uploadMaterial(const QString& confJid, const QString& filePath) override;
  void requestUserBitrate(const QString& jid) override;
  void setUserBitrate(const QString& jid, int bitrate) override;
  void removeCallHistoryEntry(const QString& account, const gui::CallInfo& call) override;
  void changeSkin(const QString& skinName) override;
  void playSound(const QString& soundOption) override;
  void testDevice(bool start, bool speaker) override;
  void declineConferenceInvitation(const QString& confJid) override;
  void acceptConferenceInvitation(const QString& confJid, bool flag) override;
  void wizardFinished() override;
  void requestRoster() override;
  void requestCallHistory() override;
  void requestConferenceList() override;
  void renameContact(const QString& jid, const QString& nick) override;
  void removeContact(const QString& jid) override;
  void addContact(const QString& jid, const QString& group) override;
  void requestConnectionSettings() override;
  void setConnectionSettings(const gui::ConnectionSettingsInfo& settings) override;
  void setStatus(const QString& login, gui::AccountStatus status, const QString& text = QString()) override;
  void startCall(const QString& account, const gui::ContactInfo& callee) override;
  void reservedOperation1() override;
  void showVideoPreview(void* nativeView, const QByteArray& camera) override;
  void closeCall(const QString& jid) override;
  void answerCall(const QString& jid, int answer) override;
  void searchContacts(const QString& account, const gui::SearchContactInfo& query) override;
  void createConference(const QString& account, const gui::ConferenceInfo& conference) override;
  void startConference(const QString& account, const gui::ConferenceInfo& conference) override;
  void sendChatMessage(const QString& jid, const gui::ChatMessageInfo& message) override;
  void stopMessageNotification(const QString& jid) override;
  void requestHistory(const QString& jid) override;
  void setVideoWindows(const QList<WId>& windows) override;
  void checkForUpdates() override;
  void startUpdate(bool first, bool second) override;
  void addContactsToGroup(const QString& group, const QStringList& jids) override;
  void answerSubscription(const QString& jid, bool allow) override;
  void clickRemoteVideo(int x, int y) override;
  void updateConference(const gui::ConferenceInfo& conference) override;
  void reservedOperation2() override;
  void removeConference(const QString& account, const QString& confJid) override;
  void setActiveSpeaker(const QString& confJid, const QString& speakerJid) override;
  void requestCustomLayouts() override;
  void reservedOperation3() override;
  void setRemoteVideoVisible(bool visible) override;
  void setLocalVideoVisible(bool visible) override;
  QNetworkAccessManager* networkAccessManager() override;
  void getSessionId(QString& sid) override;

 protected:
  // Runs `answer` on this object's thread after the current request returns.
  void later(std::function<void()> answer);
  void store(const QString& key, const QVariant& value);
  void persist();
  // A request that needs a signed-in service: refused with refusalText().
  void reportNotConnected();
  virtual QString refusalText() const;
  // A request this agent does not serve at all.
  void reportNotAvailable();
  void announceStartUp();
  gui::ConnectionSettingsInfo connectionSettings() const;

  OptionStore store_;
  QNetworkAccessManager* network_ = nullptr;
  bool announced_ = false;
  // Told once the windows exist: what was kept of a damaged settings file.
  QString startUpNotice_;
};
