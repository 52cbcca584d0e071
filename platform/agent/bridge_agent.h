#pragma once
// The agent object joined to the engine: sign-in, own status, contacts with
// presence, one-to-one calls, text messages, device lists and engine
// options go through an EnginePort (the call manager of liblinkcore);
// options, contacts and both histories are kept by the agent itself.
// Without a port every engine request fails as in StandInAgent.
// bridge_agent.cpp holds the session (sign-in, own status, quit); each area
// has its own file: bridge_agent_{options,contacts,calls,chat,conferences,
// devices,video,sharing}.cpp.
//
// Engine events arrive on engine threads and are re-posted to this object's
// thread in arrival order, so every signal is emitted on the main thread.

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QMap>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <utility>

#include "platform/agent/account_store.h"
#include "platform/agent/auto_away.h"
#include "platform/agent/background_writer.h"
#include "platform/agent/engine_port.h"
#include "platform/agent/standin_agent.h"
#include "platform/idle/idle_clock.h"

// The call page's microphone and speaker switches.
inline const QString kMicMuteKey = QStringLiteral("mic.mute");
inline const QString kSpeakerMuteKey = QStringLiteral("spk.mute");
inline const QString kCameraMuteKey = QStringLiteral("cam.mute");

// The texts a chat room gave, in its order, and on entering it again the
// part of its history already given: the history asked for reaches back a
// little before the last text given and ends with the newest, so what was
// given before is the longest run of it that ends the texts given and
// starts the history.
class RoomReplay {
 public:
  // Entered anew: nothing given yet, the room seen now.
  void clear();
  // Entered again: the history that follows is compared with what was given.
  void reenter();
  // A history text; true when it was given before the room was entered
  // again (then it is not kept again).
  bool repeated(const QString& from, const QString& text);
  // A text given now (a live one, or a history one not repeated), written
  // at `written` (invalid: now).
  void given(const QString& from, const QString& text, bool history,
             const QDateTime& written = QDateTime());
  // Where the history asked for on entering again starts: a little before
  // the last text given, or before the first entry when none was.
  QDateTime since() const { return seen_.addSecs(-kSlackSeconds); }
  static constexpr int kSlackSeconds = 10;  // stamps in whole seconds, clocks apart
  // Between entering again and the history's end.
  bool replaying() const { return replaying_; }

 private:
  using Text = std::pair<QString, QString>;
  static constexpr int kKept = 256;  // more than the texts of one slack
  QList<Text> given_;
  QList<Text> before_;  // what was given when the room was entered again
  QList<int> starts_;   // where in before_ the history may start, ascending
  int step_ = 0;
  bool replaying_ = false;
  QDateTime seen_ = QDateTime::currentDateTimeUtc();
};

class FileTransfers;
class DirectorySearch;
struct XmppAccount;

class BridgeAgent : public StandInAgent, public EngineEvents {
  Q_OBJECT

 public:
  // Takes the port; `makePort` builds it with this object as its event
  // sink (null: no engine).
  using PortFactory = std::function<std::unique_ptr<EnginePort>(EngineEvents*)>;
  BridgeAgent(const QString& settingsFile, const PortFactory& makePort, QObject* parent = nullptr);
  ~BridgeAgent() override;

  bool hasEngine() const { return port_ != nullptr; }
  // Files written so far by the writer's thread.
  int filesWritten() const { return writer_.written(); }
  QString account() const { return account_; }

  // Client option keys the engine also knows, with the engine's key.
  static QString engineKeyFor(const QString& clientKey);
  // Status string for the engine, and back to a client status.
  static QString statusString(gui::AccountStatus status);
  static gui::AccountStatus statusFrom(const QString& statusString);
  // The text of an engine status string ("busy:in a meeting" -> "in a
  // meeting"); empty without one.
  static QString statusTextFrom(const QString& statusString);
  // "xmpp:Bob@Host/res" -> "bob@host".
  static QString bareAddress(const QString& peer);

  static constexpr int kPresencePollMs = 500;
  static constexpr int kSaveDelayMs = 100;
  static constexpr int kLoginTimeoutMs = 30000;
  // Reconnects wait kReconnectMs, then twice as long each time, at most
  // kReconnectCapMs; a refused password or server certificate ends them.
  static constexpr int kReconnectMs = 5000;
  static constexpr int kReconnectCapMs = 300000;
  // A call the engine has not numbered by then failed; one that rings
  // longer is given up.
  static constexpr int kPlacingTimeoutMs = 10000;
  static constexpr int kRingingTimeoutMs = 60000;
  // Shorter waits for tests.
  void setTimeouts(int loginMs, int reconnectMs, int reconnectCapMs = kReconnectCapMs);
  // The wait before reconnect attempt `attempt` (0 the first).
  int reconnectDelayMs(int attempt) const;
  // The wait last planned.
  int lastReconnectDelayMs() const { return lastReconnectDelayMs_; }
  void setCallTimeouts(int placingMs, int ringingMs);
  // Automatic away reads the idle time this often, while signed in.
  static constexpr int kIdlePollMs = 5000;
  // The idle clock (the X server's by default; null: no automatic away).
  void setIdleClock(std::unique_ptr<IdleClock> clock, int pollMs = kIdlePollMs);

  void login(const QString& login, const QString& encodedPassword, bool savePassword,
             bool autoLogin) override;
  void setStatus(const QString& login, gui::AccountStatus status, const QString& text = QString()) override;
  void quit() override;
  void getSessionId(QString& sid) override;
  void setOptions(const gui::OptionsHash& options) override;
  void setOption(const QString& key, const QVariant& value) override;
  void requestOption(const QString& key) override;
  void requestMicrophoneList() override;
  void requestCameraList() override;
  void requestSpeakerList() override;
  // Sounds and the device tests (bridge_agent_devices.cpp).
  void playSound(const QString& soundOption) override;
  void testDevice(bool start, bool speaker) override;
  // The camera preview in the settings' native window, only while no call
  // runs; released when the window goes (bridge_agent_video.cpp).
  void showVideoPreview(void* nativeView, const QByteArray& camera) override;
  void releaseVideoPreview() override;
  // The call's video windows (local, remote, shared screen), their
  // visibility and a click in the remote one.
  void setVideoWindows(const QList<WId>& windows) override;
  void setLocalVideoVisible(bool visible) override;
  void setRemoteVideoVisible(bool visible) override;
  void clickRemoteVideo(int x, int y) override;
  // The engine's camera that draws the camera-off picture: a call's camera
  // while the user's video is off.
  static const char kPictureCamera[];
  // The folder that relative sound files are taken from.
  void setSoundFolder(const QString& folder) { soundFolder_ = folder; }
  // At start: the entry that starts the client at log-in is written or
  // removed as "options.auto-start.load-on-startup" says (its default on a
  // first start), so the box and the entry agree before any Apply.
  void applyStoredAutostart();
  // The speaker test plays its sound again this long after it ended.
  static constexpr int kSoundRepeatPollMs = 200;
  void requestRoster() override;
  void requestCallHistory() override;
  void removeCallHistoryEntry(const QString& account, const gui::CallInfo& call) override;
  void requestHistory(const QString& jid) override;
  void renameContact(const QString& jid, const QString& nick) override;
  void removeContact(const QString& jid) override;
  void addContact(const QString& jid, const QString& group) override;
  void addContactsToGroup(const QString& group, const QStringList& jids) override;
  // The server's directory (jabber:iq:search) is asked where it has one;
  // without one, a full address given in the query is the one hit and
  // anything else is answered with no hit and the reason.
  void searchContacts(const QString& account, const gui::SearchContactInfo& query) override;
  DirectorySearch* directorySearch() const { return directory_.get(); }
  void answerSubscription(const QString& jid, bool allow) override;
  void startCall(const QString& account, const gui::ContactInfo& callee) override;
  void closeCall(const QString& jid) override;
  void answerCall(const QString& jid, int answer) override;
  void sendChatMessage(const QString& jid, const gui::ChatMessageInfo& message) override;
  void stopMessageNotification(const QString& jid) override;
  void requestUserBitrate(const QString& jid) override;
  void requestUserInfo(const QString& jid) override;
  void setUserInfo(const QString& jid, const gui::UserInfo& info) override;
  // The user's own status text as last chosen, kept over restarts.
  static constexpr const char* kStatusTextKey = "agent.status.text";
  // The largest photo a profile takes.
  static constexpr int kMaxProfilePhoto = 10 * 1024 * 1024;
  // The largest picture sent in a card as it is; a larger one is sent as a
  // smaller JPEG.
  static constexpr int kServerCardPhoto = 160 * 1024;
  void requestConferenceList() override;
  // Conferences through the server's conference service (bridge_agent_conferences.cpp).
  void createConference(const QString& account, const gui::ConferenceInfo& conference) override;
  void updateConference(const gui::ConferenceInfo& conference) override;
  void removeConference(const QString& account, const QString& confJid) override;
  void acceptConferenceInvitation(const QString& confJid, bool flag) override;
  void declineConferenceInvitation(const QString& confJid) override;
  void requestMaterialList(const QString& confJid) override;
  void deleteMaterial(const QString& confJid, const QString& materialId) override;
  void uploadMaterial(const QString& confJid, const QString& filePath) override;
  void downloadMaterial(const QString& confJid, const QString& link, const QString& savePath) override;
  void onCustomData(const QString& from, const QString& name, const QByteArray& data) override;
  // An unanswered request to the conference service fails after this.
  static constexpr int kServiceTimeoutMs = 2000;
  // Entering a conference: admitted by the service, which answers once the
  // conference's focus is there; then the conference's own address is
  // called. Invitations and prolonging go to the running one.
  void startConference(const QString& account, const gui::ConferenceInfo& conference) override;
  void inviteToConference(const QStringList& jids, bool flag) override;
  static constexpr int kEnterTimeoutMs = 15000;
  static constexpr qint64 kProlongSecs = 1800;
  // The conference entered last, while its call runs or is being placed.
  gui::ConferenceInfo runningConference() const;
  static QString noConferenceServiceText();

  // EngineEvents: any thread.
  void onLoggedIn() override;
  void onLoggedOut(int reason) override;
  void onCallCreated(unsigned id) override;
  void onCallIncoming(unsigned id) override;
  void onIncomingCallCancelled(unsigned id) override;
  void onCallFailed(unsigned id, unsigned reason, int status = 0) override;
  void onCallConnected(unsigned id) override;
  void onCallEnded(unsigned id) override;
  void onMessageReceived(const QString& from, const QString& text) override;
  void onTextMessageResult(const QString& peer, const QString& text, int result) override;
  void onChatState(const QString& from, int state) override;
  void onRoomMessage(const QString& room, const QString& from, const QString& stamp, const QString& text) override;
  void onProfile(unsigned request, const QString& peer, const EngineProfile* profile) override;
  void onProfileStored(unsigned request, bool ok) override;
  void onSelfStatus(const QString& status, bool failed) override;
  void onSubscription(const QString& peer, const QString& type) override;
  void onRosterItem(const QString& peer, const QString& subscription, bool asking) override;
  void onRosterReceived() override;
  void onSignInProblem(const QString& text) override;
  void onMuteResult(unsigned id, bool mute, int result) override;
  void onHoldResult(unsigned id, bool hold, int result) override;
  void onOptionChanged(const QString& engineKey, int result) override;
  void onAudioLevel(float level, bool clipped) override;
  void onLocalVideoFailed(int result) override;
  void onLocalVideoStarted() override;

 private:
  enum class Link { Offline, SigningIn, Online, Reconnecting };
  QString refusalText() const override;
  struct Call {
    QString jid;
    bool incoming = false;
    bool connected = false;
    bool closedLocally = false;
    bool video = false;
    QDateTime started;
    QDateTime connectedAt;
  };
  // A call asked of the engine and not numbered yet.
  struct Placing {
    QString peer;
    quint64 serial = 0;
    bool hungUp = false;
    bool video = false;
    QDateTime asked;
  };

  void post(std::function<void()> work);
  void sendChatState(const QString& peer, int chatStatus);
  // One line in "agent.log" of the log folder: what the agent reported.
  void note(const QString& text);
  void startSignIn();
  void applyProxy(EngineSignIn& params);
  QString selfStatus() const;
  // Sets the own status, as the user's choice or automatically.
  void changeStatus(const QString& login, gui::AccountStatus status, const QString& text);
  void checkIdle();
  void finishSignIn(gui::LoginResult result);
  void scheduleReconnect();
  void stopReconnecting(const QString& why);
  // The signed-in account, for a link of the agent's own to the server.
  XmppAccount linkAccount() const;
  static QString passwordRefusedText();
  static QString signedInElsewhereText();
  void pollPresence();
  void applyEngineOption(const QString& key, const QVariant& value);
  // Devices, volumes and their switches: set in the engine, whose value is
  // then the one kept and told.
  static bool isDeviceKey(const QString& key);
  // The keys with the device choices first, volumes and switches after.
  static QStringList inDeviceOrder(QStringList keys);
  static QString deviceTextForEngine(const QString& key, const QVariant& value);
  static QVariant deviceValueFromEngine(const QString& key, const QByteArray& raw, const QVariant& like);
  void sendDeviceOption(const QString& key, const QVariant& value);
  // Keeps and tells the engine's value (`sent` taken, else what was kept
  // when the engine has none).
  void tellDeviceOption(const QString& key, const QVariant& sent, bool taken);
  void refuseDeviceOption(const QString& key, const QVariant& sent, int result);
  void applyStoredEngineOptions();
  // Writes or removes the entry that starts the client at log-in.
  void applyAutostart(bool on);
  QList<QByteArray> deviceList(const QString& key);
  // The file a sound option names, absolute; empty (and the user told, when
  // a name was there) when there is none.
  QString soundFile(const QString& soundOption);
  // Puts the level meter where the running test wants it, or stops it.
  void placeLevelMeter();
  void repeatTestSound();
  gui::ContactInfo contactFor(const QString& jid) const;
  gui::ChatMessageInfo fromContact(const QString& jid, const QDateTime& time, int chatStatus) const;
  // Files a contact in the list (or leaves it where it is) and tells the view.
  void putInList(const QString& address, const QString& group);
  // Takes a contact out of the list and tells the view.
  void takeOutOfList(const QString& jid);
  gui::RosterStruct rosterNow() const;
  // The account file is written on the writer's thread kSaveDelayMs after a
  // change (changes meanwhile go with it); writeAccountNow() hands it over at
  // once and waits until it is on disk.
  void saveAccount();
  void writeAccountNow();
  void postAccount();
  unsigned callIdOf(const QString& jid) const;
  // Ends a numbered call and files it as it was.
  void endCall(unsigned id, gui::CallCloseStatus status);
  void logCall(const Call& call, const QString& type);
  // Ends the call being placed at `index` of placing_ with `status`, and
  // shows `text` when there is one.
  void failPlacing(int index, gui::CallCloseStatus status, const QString& text);
  // Places a call; a conference's is an audio call.
  void placeCall(const gui::ContactInfo& callee, bool video);
  // The talking video call, 0 when none.
  unsigned videoCall() const;
  // Hands the video windows to the engine as the video call and the
  // windows' visibility want them (bridge_agent_video.cpp).
  void placeVideo();
  // The video switch ("cam.mute") applied to the video call.
  void applyCameraMute();
  // Tells the pages whether the camera can be opened ("cam.busy").
  void setCameraBusy(bool busy);

  std::unique_ptr<EnginePort> port_;
  std::unique_ptr<AccountStore> accountStore_;
  // The conference service's requests still unanswered, by their number.
  struct ServiceRequest {
    QString op;
    QString jid;
    gui::ConferenceInfo conference;
    QString path;  // the file of an upload or download
    bool thenEnter = false;  // an acceptance or creation followed by entering
    bool again = false;      // the running conference's call after a dropped sign-in
  };
  void transferMaterial(const ServiceRequest& what, const QUrl& url);
  void askService(const QString& op, QJsonObject request, const ServiceRequest& what,
                  int timeoutMs = kServiceTimeoutMs);
  // Entered: the conference is called at its address.
  void callConference(const gui::ConferenceInfo& conference, const QJsonObject& answer);
  void callConferenceAccount(const gui::ConferenceInfo& conference);
  // The running conference's own account, which its call goes to.
  QString runningAccount() const;
  // The service's session for its appointment page, asked at every sign-in
  // (empty until it answers; a secret, never logged).
  void askServiceSession();
  QString serviceSession_;
  // Back after a dropped sign-in: the running conference is entered again
  // and, when it still runs, called again.
  void callRunningConferenceAgain();
  // The running conference's call ended other than by the user or the
  // conference: up when the sign-in dropped.
  bool callAgain_ = false;
  // The conference's call ended or the conference did.
  void conferenceOver(const QString& confJid, const QString& text);
  // The chat room of the running conference (id@conference.DOMAIN), else
  // empty; whether jid is the running conference's address.
  QString runningRoom() const;
  bool isRunningConference(const QString& jid) const;
  // A conference's call: the running conference's, or one whose parties
  // are others than its peer.
  bool conferenceCall(unsigned call, const QString& peer) const;
  // Enters the running conference's room again after a reconnect.
  void reenterRunningRoom();
  gui::ConferenceInfo running_;
  RoomReplay roomTexts_;
  void serviceAnswered(const QJsonObject& answer);
  void serviceFailed(const ServiceRequest& what, const QString& text);
  void servicePush(const QJsonObject& push);
  QString serviceAddress() const;
  QMap<int, ServiceRequest> serviceRequests_;
  int serviceSeq_ = 0;
  gui::ConferenceInfoList listedSoFar_;
  BackgroundWriter writer_;
  QTimer saveTimer_;
  QString account_;
  EngineSignIn signIn_;
  // The proxy servers last given to the engine.
  QString proxyServers_;
  Link link_ = Link::Offline;
  gui::AccountStatus wanted_ = gui::StatusOnline;
  // The user's own status text, sent with every presence.
  QString ownText_;
  QHash<QString, gui::AccountStatus> presence_;
  // Profile requests and stores under way: the number the engine gave them
  // and the address the client named.
  QHash<unsigned, QString> profileRequests_;
  QHash<unsigned, QString> profileStores_;
  gui::UserInfo localUserInfo(const QString& jid) const;
  // What the engine said about the failing sign-in, for its error.
  QString signInProblem_;
  // The bare addresses the server's contact list holds, this sign-in.
  QSet<QString> serverRoster_;
  // The peers' status texts, by bare address.
  QHash<QString, QString> peerTexts_;
  // Device options sent to the engine and not yet handled, as sent.
  QHash<QString, QVariant> devicePending_;
  // Sets of each device engine key the engine has not answered yet.
  QHash<QString, int> deviceSetsInFlight_;
  QString soundFolder_;
  // The device tests running; the meter follows the one started last.
  enum class Meter { Off, Microphone, Speaker };
  bool micTest_ = false;
  bool speakerTest_ = false;
  Meter meter_ = Meter::Off;
  int lastLevel_ = -1;
  QString testSound_;
  // The window the camera preview is shown in, 0 when none.
  quint64 previewWindow_ = 0;
  // The local video's failure was shown since the preview last started.
  bool localVideoFailShown_ = false;
  // The client's video windows, whether they are shown, and what the
  // engine draws in: the local window (0 none), the call and window of the
  // remote video.
  quint64 localWindow_ = 0;
  quint64 remoteWindow_ = 0;
  bool localVisible_ = true;
  bool remoteVisible_ = true;
  quint64 localShown_ = 0;
  unsigned remoteCall_ = 0;
  quint64 remoteShown_ = 0;
  // Video off: the engine's camera before the picture camera took over.
  bool cameraOff_ = false;
  QByteArray cameraBeforeOff_;
  bool cameraBusy_ = false;
  QTimer soundRepeatTimer_;
  QMap<unsigned, Call> calls_;
  QList<Placing> placing_;
  quint64 placingSerial_ = 0;
  int placingTimeoutMs_ = kPlacingTimeoutMs;
  int ringingTimeoutMs_ = kRingingTimeoutMs;
  std::unique_ptr<IdleClock> idleClock_;
  AutoAway autoAway_;
  QTimer idleTimer_;
  QTimer presenceTimer_;
  QTimer loginTimer_;
  QTimer reconnectTimer_;
  int reconnectMs_ = kReconnectMs;
  int reconnectCapMs_ = kReconnectCapMs;
  int reconnectAttempts_ = 0;
  int lastReconnectDelayMs_ = 0;
  bool quitting_ = false;
  QFile log_;

  // ---- A running conference's parties and moderation (bridge_agent_moderation.cpp).
 public:
  void setModerationAttributes(const gui::ModerationMap& attributes) override;
  void setUserBitrate(const QString& jid, int bitrate) override;
  void setActiveSpeaker(const QString& confJid, const QString& speakerJid) override;
  void onPartiesListReady(unsigned call) override;
  void onPartyJoin(unsigned call, unsigned party) override;
  void onPartyLeave(unsigned call, const QString& jid) override;
  void onPartyAttributes(unsigned call, const QByteArray& summary) override;

 private:
  // The conference address of a call (its peer).
  QString conferenceOfCall(unsigned call) const;
  // The conference call whose parties hold jid, 0 for none.
  unsigned conferenceCallWith(const QString& jid) const;
  // Tells a party's attributes, and its join when it is new.
  void tellParty(unsigned call, const EngineParty& p, bool joined);
  // Tells a party's leave; the answer to a moderation request too, when one
  // waits for it.
  void tellLeave(unsigned call, const QString& jid);
  // One moderation request to the conference of its parties.
  void sendModeration(const gui::ModerationMap& attributes);
  // A party's bit rate answered from the limit asked last; false when jid
  // is no party of a running conference.
  bool answerPartyBitrate(const QString& jid);
  void forgetConferenceCall(unsigned call);
  // The parties each conference call listed, by bare address.
  QHash<unsigned, QSet<QString>> conferenceParties_;
  QHash<QString, int> partyBitrates_;
  // A moderation request sent and no answer told yet: a party leaving (a
  // removal, a ban) is the conference's answer.
  bool moderationAsked_ = false;

  // ---- File transfers with contacts (bridge_agent_files.cpp).
 public:
  void sendFile(const QString& jid, const QString& filePath) override;
  void answerFile(const QString& jid, const gui::FileSharingInfo& file) override;
  FileTransfers* fileTransfers() const;

 private:
  void setUpFiles();
  std::unique_ptr<FileTransfers> files_;
  bool filesOpen_ = false;

  // ---- The server's directory (bridge_agent_contacts.cpp).
  void setUpDirectory();
  // The answer without a directory: the full address the query holds
  // (empty: none), else no hit and `why`.
  void answerByAddress(const QString& owner, const gui::SearchContactInfo& query,
                       const QString& address, const QString& why);
  gui::SearchContactInfo hitFor(const gui::SearchContactInfo& found, bool fromSearchWindow) const;
  std::unique_ptr<DirectorySearch> directory_;

  // ---- Window sharing with the call's peer (bridge_agent_sharing.cpp).
 public:
  // The agent's option: a window is shared as the call's sharing video
  // instead of over VNC.
  static const QString kShareAsVideoKey;
  void requestWindowList(const QString& jid) override;
  void shareWindow(const QString& jid, const gui::WindowInfo& window) override;
  void stopSharing(const QString& jid) override;
  void hideSharedWindow(const QString& jid, bool hide) override;
  void onRemoteWindowReceived(const QString& peer, const QString& kind) override;
  void onRemoteWindowClosed(const QString& peer) override;
  void onSharingState(int state) override;
  // The status told for an engine sharing state of the user's own share
  // or of a view, -1 none; `hideAsked`: the view was hidden by the user,
  // `closing`: the viewer closed by itself.
  static int sharingStatusFor(bool own, int state, bool hideAsked, bool closing);

 private:
  // Tells the status unless it is the one last told for jid.
  void tellSharing(const QString& jid, int status);
  // The share or view started last: the engine's states belong to it.
  enum class Started { Nothing, Own, View };
  Started started_ = Started::Nothing;
  QString startedJid_;
  bool sharingAsVideo_ = false;
  bool hideAsked_ = false;
  bool viewClosing_ = false;
  QHash<QString, int> sharingTold_;
  // The client's sharing window (third of the video windows), 0 none.
  quint64 sharingWindow_ = 0;
};
