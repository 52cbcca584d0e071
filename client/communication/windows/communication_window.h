#pragma once
// The communication window (window type 11): every open call and chat as a
// tab beside the contact list, the page history, the alert queue and the
// routing of chat messages, files and history to their transcripts.

#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QVector>

#include "client/app/agent/gui_records.h"
#include "client/app/shell/windows/communication_window_base.h"
#include "client/communication/calls/p2p_call_communication.h"
#include "client/contacts/contact_hooks.h"

#include "client/app/shell/scene/base_declarative_view.h"
class ChatCommunication;
class Communications;
class CommunicationsListModel;
class HistoryProxyModel;
class P2PCallCommunication;
class QAction;
class QKeyEvent;
class QMenu;
class QQuickItem;
class QStringListModel;
class VideoWindows;
class WindowHotKeys;

class CommunicationWindow : public CommunicationWindowBase, public ContactCommunications {
  Q_OBJECT
 public:
  // The longest text message the engine sends, in bytes of UTF-8.
  static constexpr int kMaxMessageBytes = 10000;

 private:
  Q_PROPERTY(QString fullName READ fullName NOTIFY pageChanged)
  Q_PROPERTY(bool searchInputVisible READ searchInputVisible WRITE setSearchInputVisible NOTIFY searchInputVisibleChanged)
  Q_PROPERTY(int currentPage READ getCurrentPage NOTIFY pageChanged)
  Q_PROPERTY(QObject* chatModel READ chatModel NOTIFY chatModelChanged)
  Q_PROPERTY(QObject* conference READ getConference NOTIFY contactChanged)
  Q_PROPERTY(bool fullScreen READ isFullScreen NOTIFY fullScreenChanged)
  Q_PROPERTY(bool compactMode READ compactMode WRITE setCompactMode NOTIFY compactModeChanged)
  Q_PROPERTY(QString sharingWindowName READ sharingWindowName NOTIFY sharingWindowNameChanged)
  Q_PROPERTY(QString jid READ jid NOTIFY jidChanged)
  Q_PROPERTY(int contactStatus READ contactStatus NOTIFY contactChanged)
  Q_PROPERTY(QString contactFullName READ contactFullName NOTIFY contactChanged)
  Q_PROPERTY(QString contactStatusText READ contactStatusText NOTIFY contactChanged)
  Q_PROPERTY(QString contactAvatarUrl READ contactAvatarUrl NOTIFY contactChanged)
  Q_PROPERTY(QString durationInfo READ durationInfo NOTIFY durationChanged)
  Q_PROPERTY(int callState READ callState NOTIFY durationChanged)
  Q_PROPERTY(QString callEndReason READ callEndReason NOTIFY durationChanged)
  Q_PROPERTY(QString openChatJid READ getOpenChatJid NOTIFY openChatJidChanged)
  Q_PROPERTY(int notificationCount READ notificationCount NOTIFY notificationCountChanged)
  // The running conference's values; defaults without one.
  Q_PROPERTY(QString durationString READ durationString NOTIFY contactChanged)
  Q_PROPERTY(QString topic READ topic NOTIFY contactChanged)
  Q_PROPERTY(QString id READ id NOTIFY contactChanged)
  Q_PROPERTY(QString password READ password NOTIFY contactChanged)
  Q_PROPERTY(QString domain READ domain NOTIFY contactChanged)
  Q_PROPERTY(int duration READ duration NOTIFY contactChanged)
  Q_PROPERTY(QString link READ link NOTIFY contactChanged)
  Q_PROPERTY(QObject* materialModel READ materialModel NOTIFY contactChanged)
  Q_PROPERTY(bool sendMailAfterCreate READ sendMailAfterCreate NOTIFY contactChanged)
  Q_PROPERTY(QString dateString READ dateString NOTIFY contactChanged)
  Q_PROPERTY(QString hourString READ hourString NOTIFY contactChanged)
  Q_PROPERTY(QString minString READ minString NOTIFY contactChanged)
  Q_PROPERTY(QDateTime dateTimeStop READ dateTimeStop NOTIFY contactChanged)
  Q_PROPERTY(bool waitOwnerFlag READ waitOwnerFlag NOTIFY contactChanged)
  Q_PROPERTY(bool recordFlag READ recordFlag NOTIFY contactChanged)
  Q_PROPERTY(int videoQalityMode READ videoQalityMode NOTIFY contactChanged)
  Q_PROPERTY(int mode READ mode NOTIFY contactChanged)
  Q_PROPERTY(int sipMode READ sipMode NOTIFY contactChanged)
  Q_PROPERTY(QString sip READ sip NOTIFY contactChanged)
  Q_PROPERTY(QString sipProxy READ sipProxy NOTIFY contactChanged)
  Q_PROPERTY(bool broadcastFlag READ broadcastFlag NOTIFY contactChanged)
  Q_PROPERTY(bool selfBroadcastFlag READ selfBroadcastFlag NOTIFY contactChanged)
  Q_PROPERTY(QString broadcastPassword READ broadcastPassword NOTIFY contactChanged)
  Q_PROPERTY(QString broadcastRtmpUrl READ broadcastRtmpUrl NOTIFY contactChanged)
  Q_PROPERTY(int broadcastUserCount READ broadcastUserCount NOTIFY contactChanged)
  Q_PROPERTY(int bitrateLimit READ bitrateLimit NOTIFY contactChanged)
  Q_PROPERTY(bool isMine READ isMine NOTIFY contactChanged)
  Q_PROPERTY(QString layout READ getLayout WRITE setLayout NOTIFY layoutChanged)
  // The sharing state of the call (0 shown, 1 offered or hidden, 2 none, 3
  // own) and the share menu's entries for it.
  Q_PROPERTY(int sharingStatus READ sharingStatus NOTIFY sharingWindowNameChanged)
  Q_PROPERTY(QStringList shareMenuEntries READ shareMenuEntries NOTIFY sharingWindowNameChanged)

 public:
  CommunicationWindow();
  ~CommunicationWindow() override;

  QWindow* getWidget() override;
  bool isWidgetCreated() override { return !view_.isNull(); }
  BaseDeclarativeView* view() const { return view_; }
  CommunicationsListModel* communications() const { return communications_; }

  QString fullName() const;
  bool searchInputVisible() const { return search_visible_; }
  void setSearchInputVisible(bool visible);
  Q_INVOKABLE int getCurrentPage() const { return history_.isEmpty() ? -1 : history_.last(); }
  QVector<int> pageHistory() const { return history_; }
  QObject* chatModel() const;
  QObject* getConference() override;
  P2PCallCommunication* conference() const { return conference_; }
  void setConference(P2PCallCommunication* conference);
  QObject* participants() const { return participants_; }
  QMenu* layoutMenu() const { return layout_menu_; }
  QMenu* moderationMenu() const { return moderation_menu_; }
  QMenu* shareMenu() const { return share_menu_; }
  QObject* sharingMenu() const { return sharing_menu_; }
  bool isFullScreen() const;
  bool compactMode() const;
  void setCompactMode(bool on);
  // The call and conference pages' native video windows.
  VideoWindows* videoWindows() const { return video_; }
  // The hot keys, then Ctrl+F, F11 and Escape of the view and the video
  // windows; true when taken.
  bool handleKey(QKeyEvent* key);
  WindowHotKeys* hotKeys() const { return hot_keys_; }
  QString sharingWindowName() const;
  QString jid();
  int contactStatus();
  QString contactFullName();
  QString contactStatusText();
  QString contactAvatarUrl();
  QString durationInfo();
  int callState();
  QString callEndReason();
  QString getOpenChatJid();
  int notificationCount();
  QStringList alertQueue() const { return alerts_; }
  QStringListModel* alertButtons() const { return alert_buttons_; }

  // Connects the agent's conference and sharing events once, and makes the
  // participants model once the conferences' hooks are there.
  void connectConferenceAndSharing();
  void startP2PCall(P2PCallCommunication* call);
  void startChat(ChatCommunication* chat);
  void closeP2PCall(P2PCallCommunication* call);
  void closeChat(ChatCommunication* chat);
  bool isConferenceRunning() override { return conference_ != nullptr; }
  // The conference values the page reads.
  QString durationString();
  QString topic();
  QString id();
  QString password();
  QString domain();
  int duration();
  QString link();
  QObject* materialModel();
  bool sendMailAfterCreate();
  QString dateString();
  QString hourString();
  QString minString();
  QDateTime dateTimeStop();
  bool waitOwnerFlag();
  bool recordFlag();
  int videoQalityMode();
  int mode();
  int sipMode();
  QString sip();
  QString sipProxy();
  bool broadcastFlag();
  bool selfBroadcastFlag();
  QString broadcastPassword();
  QString broadcastRtmpUrl();
  int broadcastUserCount();
  int bitrateLimit();
  bool isMine();
  QString getLayout();
  void setLayout(const QString& name);
  int sharingStatus();
  QStringList shareMenuEntries();
  // The call or conference whose sharing the window follows, or null.
  P2PCallCommunication* sharingCall();
  void setSharingWindowInfo(const gui::WindowInfo& info) override;
  bool isCommunicationWithOpenChat(Communications* c);
  bool isCommunicationActive(Communications* c);

  Q_INVOKABLE void setTextEdit(QQuickItem* item);
  Q_INVOKABLE void setText(QQuickItem* item);

  // ContactCommunications
  bool hasCall() override;
  bool hasConference() override { return conference_ != nullptr; }
  void startConference(const QString& account, const gui::ConferenceInfo& conference) override;
  QString callJid() override;
  void closeCall() override;
  void showActivate() override;
  void addUserToCurrentConference(const QString& jid) override;
  void updateCommunications(const gui::ContactInfo& contact) override;
  void openChat(const QString& account, const gui::ContactInfo& contact) override;
  void showHistory(const QString& jid) override;

 signals:
  void addConferenceTab();
  void addP2PCallTab();
  void addP2PChatTab();
  void addGroupChatTab();
  void searchInputVisibleChanged();
  void chatModelChanged();
  void pageChanged();
  void stopSharing(const QString& jid);
  void startIncomingSharing(const QString& jid);
  void fullScreenChanged();
  void layoutChanged();
  void sharingScaleChanged();
  void compactModeChanged();
  void sharingWindowNameChanged();
  void jidChanged();
  void contactChanged();
  void durationChanged();
  void openChatJidChanged();
  void notificationCountChanged();
  // The scene asks for the moderation menu of the participant jid; whoever
  // fills the menu's actions for that participant listens here. The menu
  // pops up after every receiver has run.
  void moderationMenuRequested(const QString& jid);
  // The scene's invite button; the participant picker follows.
  void inviteRequested();

 public slots:
  void showPage(int index);
  void closeCommunication(int index, bool closeButton = false);
  bool closeAllCommunications() override;
  Communications* getActiveCommunication();
  void shortcutActivated();
  // Consumers of the chat's hot keys: send the typed text, show the search
  // field, show the contact's profile.
  void sendTypedMessage();
  void showSearchInput();
  void showContactProfile();
  void onBaseShown();
  void onBaseHidden() {}
  void onBaseClosed();
  void onBaseFocusIn();
  void setRemoteVideoGeometry(QString name);
  void setLocalVideoGeometry(QString name);
  void setVisibleLocalVideo(bool visible);
  void resizeVideo();
  void updateWidgetGeometry();
  void setFullScreen();
  void setNormalScreen();
  void setLocalFullScreen();
  void changeScreenMode();
  void changeLocalScreenMode();
  void remoteVideoClicked(int x, int y);
  void alwaysOnTopChanged();
  void openChat(QString jid);
  // Empty when the message went to the agent; otherwise why it did not.
  QString sendMessage(QString message);
  void sendChatStatus(int status);
  void openHistory();
  void selectedTextChanged(QString selected);
  void onOpenChatJidChanged();
  void updateOpenChatJid();
  void createConference();
  void createCall();
  // The chat's contact is offered the files the user picks.
  void sendFile();
  void popUpClose();
  void popUpClick();
  void popUpButtonClick(QString display);
  void continueStartConference(P2PCallCommunication* conference);
  void setAutoLayout();
  void setGridLayout();
  void setSpeakerLayout();
  void setOnClickLayout();
  void reminderProlonged();
  void sendMailInvitations();
  void setActiveSpeaker(QString jid);
  void downloadMaterial(QString confJid, QString link);
  void uploadMaterial(QString confJid);
  // Pops up the "Moderation" menu for the participant jid at the scene's point.
  void showModerationMenu(QString jid, QPoint posInWidget);
  // Opens the participant picker inviting into the running conference.
  void showInviteWindow();
  // The moderation menu waits for the focus's answer to a request.
  void setModerationMenuEnabled(bool enabled);
  void updatePresenter(bool presenter);
  // Replaces the moderation menu's actions (null entries are separators).
  void setModerationActions(const QList<QAction*>& actions);
  void acceptSharingWindow();
  void rejectSharingWindow();
  void cleanSharingWindowInfo();
  void showShareMenu(QPoint posInWidget);
  // What the share menu's entry of that text does.
  void shareMenuTriggered(const QString& entry);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void showAlert(const QString& message, const QString& subject);
  void notifyMessage(const QString& jidTo, const gui::ChatMessageInfo& info);
  void notifyFile(const QString& jidTo, const gui::FileSharingInfo& info);
  void notifyHistory(const QString& jidTo, const QList<gui::ChatMessageInfo>& history);
  void onLanguageChanged();
  void notifyConferenceStarted(bool ok, const QString& confJid, const QString& message);
  void partyJoin(const QString& callJid, const QString& jid, const gui::ContactInfo& info);
  void partyLeave(const QString& callJid, const QString& jid);
  void notifyModerationAttribute(const QString& confJid, const gui::ModerationMap& map);
  void notifyMaterialList(const QString& conferenceJid, const gui::MaterialList& list);
  void optionChanged(const QString& key, const QVariant& value);
  void setSharingStatus(const QString& jidFrom, gui::SharingStatus sharingStatus);
  void setIncomingSharing(const QString& jidFrom);
  void setSharingWindowList(const QString& jid, const gui::WindowList& windows);

 private:
  QVariant conferenceValue(const char* name, const QVariant& fallback);
  void setWaiting(bool waiting);
  void closeConference();
  void showSharedScreen(bool show);
  void buildMenus();
  // Takes the router's talking call of a conference jid in as that
  // conference; false for any other call.
  bool takeConferenceCall(P2PCallCommunication* call);
  void createView();
  void updatePopUp();
  void removeFromHistory(int row);
  bool askEndCall(bool acceptOnFinish);
  // Asks whether to end call c and returns at once; a newer question
  // replaces an open one, and a call that finishes takes it away.
  void askCloseCall(Communications* c);
  bool seenNow(const QString& jid);
  QQuickItem* chatPanelItem();
  QVariant activePeer(const char* name);
  void showCallTab(P2PCallCommunication* call);

  QPointer<BaseDeclarativeView> view_;
  QPointer<QObject> close_question_;
  CommunicationsListModel* communications_;
  HistoryProxyModel* chat_model_;
  QStringListModel* alert_buttons_;
  bool search_visible_ = false;
  QPointer<QQuickItem> text_item_;
  QPointer<QQuickItem> text_edit_;
  QVector<int> history_;
  QStringList alerts_;
  QString sharing_peer_;
  VideoWindows* video_ = nullptr;
  WindowHotKeys* hot_keys_ = nullptr;
  QString sharing_window_name_;
  quint64 sharing_window_id_ = 0;
  gui::WindowList sharing_windows_;
  QPointer<QObject> sharing_question_;
  // The running conference (the list owns it) and the router's call object
  // of its jid, which the agent's call events reach.
  QPointer<P2PCallCommunication> conference_;
  QPointer<P2PCallCommunication> conference_call_;
  QString started_jid_;
  QObject* participants_ = nullptr;
  QString layout_name_;
  QMenu* layout_menu_ = nullptr;
  QMenu* moderation_menu_ = nullptr;
  QMenu* share_menu_ = nullptr;
  // The conferences' share menu (a child), once opened.
  QPointer<QObject> sharing_menu_;
};
