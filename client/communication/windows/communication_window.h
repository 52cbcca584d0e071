#pragma once
// The communication window (window type 11): every open call and chat as a
// tab beside the contact list, the page history, the alert queue and the
// routing of chat messages, files and history to their transcripts.

#include <QPointer>
#include <QStringList>
#include <QVector>

#include "client/app/agent/gui_records.h"
#include "client/app/shell/windows/communication_window_base.h"
#include "client/contacts/contact_hooks.h"

#include "client/app/shell/scene/base_declarative_view.h"
class ChatCommunication;
class Communications;
class CommunicationsListModel;
class HistoryProxyModel;
class P2PCallCommunication;
class QQuickItem;
class QStringListModel;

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
  QObject* getConference() override { return nullptr; }
  bool isFullScreen() const;
  bool compactMode() const { return compact_; }
  void setCompactMode(bool on);
  QString sharingWindowName() const { return sharing_window_name_; }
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

  void startP2PCall(P2PCallCommunication* call);
  // Shows an outgoing call that is still calling as a tab of its own.
  void showCalling(P2PCallCommunication* call);
  void startChat(ChatCommunication* chat);
  void closeP2PCall(P2PCallCommunication* call);
  void closeChat(ChatCommunication* chat);
  bool isConferenceRunning() override { return false; }
  void setSharingWindowInfo(const gui::WindowInfo& info) override;
  bool isCommunicationWithOpenChat(Communications* c);
  bool isCommunicationActive(Communications* c);

  Q_INVOKABLE void setTextEdit(QQuickItem* item);
  Q_INVOKABLE void setText(QQuickItem* item);

  // ContactCommunications
  bool hasCall() override;
  bool hasConference() override { return false; }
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

 public slots:
  void showPage(int index);
  void closeCommunication(int index, bool closeButton = false);
  bool closeAllCommunications() override;
  Communications* getActiveCommunication();
  void shortcutActivated();
  void onBaseShown();
  void onBaseHidden() {}
  void onBaseClosed();
  void onBaseFocusIn();
  void setRemoteVideoGeometry(QString) {}
  void setLocalVideoGeometry(QString) {}
  void setVisibleLocalVideo(bool) {}
  void setFullScreen();
  void setNormalScreen();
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
  void popUpClose();
  void popUpClick();
  void popUpButtonClick(QString display);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void showAlert(const QString& message, const QString& subject);
  void notifyMessage(const QString& jidTo, const gui::ChatMessageInfo& info);
  void notifyFile(const QString& jidTo, const gui::FileSharingInfo& info);
  void notifyHistory(const QString& jidTo, const QList<gui::ChatMessageInfo>& history);
  void onLanguageChanged();

 private:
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
  bool compact_ = false;
  QString sharing_window_name_;
  quint64 sharing_window_id_ = 0;
};
