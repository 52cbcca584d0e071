#pragma once
// The contact list window (window type 4): the signed-in user's main
// window with the contact list, the own status and the calls started from it.

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QVariant>
#include <functional>

#include "client/app/shell/windows/roster_window_base.h"

class WindowHotKeys;

class BaseDeclarativeView;
class CreateGroupWindow;
class DialerModel;
class QMenu;
class RosterModel;
class AvatarProvider;

class RosterWindow : public RosterWindowBase {
  Q_OBJECT
  Q_PROPERTY(int statusInt READ getStatusInt NOTIFY statusChanged)
  Q_PROPERTY(QString statusUrl READ getStatusUrl NOTIFY statusChanged)
  Q_PROPERTY(double opacityOption READ getOpacityOption NOTIFY opacityOptionChanged)
  Q_PROPERTY(bool useOpacityOption READ getUseOpacityOption NOTIFY opacityOptionChanged)
  Q_PROPERTY(QString bigButton READ getBigButton NOTIFY bigButtonChanged)
  Q_PROPERTY(int notificationCount READ getNotificationCount NOTIFY notificationCountChanged)
  // Subscription requests waiting for the user's answer, oldest first.
  Q_PROPERTY(QStringList subscriptionRequests READ subscriptionRequests NOTIFY subscriptionRequestsChanged)
  // The user's own status text, sent with every status change.
  Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)

 public:
  RosterWindow();
  ~RosterWindow() override;

  QWindow* getWidget() override;
  bool isWidgetCreated() override { return !view_.isNull(); }
  BaseDeclarativeView* view();

  bool isSignIn() override { return signed_in_; }
  gui::AccountStatus currentStatus() override { return gui::AccountStatus(status_); }
  void setOfflineStatus() override { setStatus(0); }
  void startCall(const QString& jid) override;
  void createConference(const QString& jid) override;
  void addUsersToConference(QStringList& jids) override;
  // The planning window, made without being shown when there is none.
  QObject* getConferencePlanning();

  bool containsJid(const QString& jid) const;
  QObject* getActionType(const QString& name) const;
  QString selectedContact() const;
  void setSelectedContact(const QString& jid);
  void getRoster();
  void answerCall(const QString& jid);
  CreateGroupWindow* getCreateGroupWindow();
  void createGroup();
  AvatarProvider* getAvatarProvider() const;
  void imageChanged(const QImage& image);

  int getStatusInt() const { return status_; }
  QString getStatusUrl() const;
  double getOpacityOption() const;
  bool getUseOpacityOption() const;
  QString getBigButton() const { return big_button_; }
  int getNotificationCount() const;
  int storedOpacity() const { return opacity_; }
  QStringList subscriptionRequests() const { return subscription_requests_; }
  QString statusText() const { return status_text_; }
  // Keeps the text and, while signed in, publishes it with the current status.
  Q_INVOKABLE void setStatusText(QString text);

  // The another-call question while it is open.
  QObject* anotherCallQuestion() const { return another_call_; }
  // Delay before the first contact list shows the window (2000 ms).
  void setShowDelayMs(int ms) { show_delay_ms_ = ms; }

  Q_INVOKABLE void setNickTextInput(QQuickItem* textInput);
  Q_INVOKABLE void updateNick(QVariant jid, QString nick);
  Q_INVOKABLE void searchContact();
  Q_INVOKABLE void openChat(QString account, QString jid);
  Q_INVOKABLE QVariant account() const;
  Q_INVOKABLE void rosterHide();
  Q_INVOKABLE void activateFirstNotification();
  // Opens an address from the server in the browser; only http and https.
  Q_INVOKABLE bool openUrl(QString url);
  // How addresses are opened; tests replace it (null restores the browser).
  static void setUrlOpener(std::function<bool(const QUrl&)> opener);

 public slots:
  void show() override;
  void restore() { show(); }
  void triggerAction(QString name, QVariant value);
  void contactDoubleClicked(QString jid);
  QVariant getGroupsList(QString jid);
  QVariant getSelfGroupsList(QString jid);
  QVariant isInRightCorner();
  void setDockGeometry(int widthWithoutBorder, int height, QString rosterCorner);
  void setNormalMinimumWidth();
  void alwaysOnTopChanged();
  void startConference(QString confJid);
  // The start action's "id" and "pass": a conference by number and password.
  void startConferenceById();
  void showInputDialog();
  // The instant-conference action's contact.
  void startInstantConference();
  void removeConference(QString confJid);
  void showConferenceScheduled(QString jid);
  void showConferencePlanningWindow();
  void showConferenceAppointmentWindow();
  void removeConfPlanning();

  void subscribe(QString jid);
  void unsubscribe(QString jid);
  void setOnlineStatus() { setStatus(1); }
  void setAwayStatus() { setStatus(2); }
  void setBusyStatus() { setStatus(3); }
  void setDNDStatus() { setStatus(4); }
  void setInvisibleStatus() { setStatus(5); }
  void setChattyStatus() { setStatus(6); }
  void shortcutActivated();
  WindowHotKeys* hotKeys() const { return hot_keys_; }

  void onOptionChanged(QString key, QVariant value);
  void showOfflineContacts();
  void showContactsGroup();
  void showOfflineContactsChanged();
  void showContactsGroupChanged();
  void setBigButton(QString value);
  void updateBigButton();
  void focusChanged();

  void chat();
  void sendFile();
  void history();
  void rename();
  void renameContact();
  void addToGroup();
  void removeFromGroup();
  void remove();
  void deleteSelectedContact();
  void addContact();
  void call();
  void videoCall();
  void sendSMS() {}
  void addToIgnoreList() {}
  void acceptIncomingMsg();
  void sendMsgSelectedContact();

 signals:
  void imageChangedSignal(QString path);
  void opacityOptionChanged();
  void bigButtonChanged();
  void notificationCountChanged();
  void subscriptionRequestsChanged();
  void statusTextChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void notifyRoster(QString account, gui::RosterStruct roster);
  void updateRoster(QString account, gui::RosterStruct rosterUpdates);
  void notifyStatusChanged(QString jid, gui::AccountStatus status);
  void userInfoChanged();
  void onLanguageChanged();
  void onBaseWidgetShown();

 private:
  // Signed in: logs the request; otherwise says why no conference is made.
  bool mayCreateConference();
  void createView();
  void buildMenus();
  void setStatus(int status);
  void notice(const QString& text);
  // The action that runs the current slot, or null.
  QAction* senderAction() const;
  // Asks whether to end the running call and returns at once; when the user
  // agrees, the call (if it still runs) is closed and go runs. An older
  // question still open goes first: one is open at a time.
  void askEndCall(std::function<void()> go);
  // Connected and no other call runs: go runs now; another call runs: go
  // runs once the user ended it.
  void whenReadyToCall(const QString& jid, std::function<void()> go);
  void callOrConference(const QString& jid, const QString& mode);
  // Sends the agent the conference of that jid and typed password.
  void startConferenceWithPassword(const QString& jid, const QString& password);
  QString signedInAccount() const;
  // The login the sign-in window sent last: the account of status changes.
  QString lastLogin() const;

  QPointer<BaseDeclarativeView> view_;
  WindowHotKeys* hot_keys_ = nullptr;  // the contact list's hot keys
  RosterModel* model_;
  DialerModel* dialer_;
  QPointer<QQuickItem> nick_input_;
  int status_ = 0;
  int opacity_ = 0;
  bool use_opacity_ = false;
  bool signed_in_ = false;
  QString big_button_ = QStringLiteral("conference");
  bool calls_connected_ = false;
  QMenu* menu_agent_ = nullptr;
  QMenu* menu_contact_ = nullptr;
  QMenu* menu_settings_ = nullptr;
  QMenu* menu_status_ = nullptr;
  QMenu* menu_move_ = nullptr;
  QMenu* menu_remove_ = nullptr;
  CreateGroupWindow* create_group_ = nullptr;
  QPointer<QObject> another_call_;
  int show_delay_ms_ = 2000;
  QStringList subscription_requests_;
  QString status_text_;
};
