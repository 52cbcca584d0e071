#pragma once
// One one-to-one call: the peer's record, the elapsed time shown on the
// call page, the call's sharing state and its progress as the agent reports it.

#include <QPointer>
#include <QTimer>

#include "client/app/agent/gui_records.h"
#include "client/app/shell/windows/communications.h"

#include "client/app/shell/scene/base_declarative_view.h"
#include "client/communication/calls/calling_window.h"

class P2PCallCommunication : public Communications {
  Q_OBJECT
  Q_PROPERTY(QString statusUrl READ getStatusUrl NOTIFY contactInfoChanged)
  Q_PROPERTY(int status READ getStatus NOTIFY contactInfoChanged)
  Q_PROPERTY(QString nick READ getNick NOTIFY contactInfoChanged)
  Q_PROPERTY(QString avatarUrl READ getAvatarUrl NOTIFY contactInfoChanged)
  Q_PROPERTY(QObject* chatModel READ getChatModel NOTIFY contactInfoChanged)
  Q_PROPERTY(QString durationInfo READ getDurationInfo NOTIFY durationChanged)
  Q_PROPERTY(int callState READ callState NOTIFY callStateChanged)
  Q_PROPERTY(QString endReason READ endReason NOTIFY callStateChanged)

 public:
  P2PCallCommunication();
  P2PCallCommunication(const P2PCallCommunication& other);
  ~P2PCallCommunication() override;

  Type type() override { return TypeP2PCall; }
  QString name() override { return contact_.name; }
  QString getJid() override { return contact_.jid; }
  void shortcutActivated(QShortcut*) override {}

  void setContactInfo(const gui::ContactInfo& contact);
  const gui::ContactInfo& contactInfo() const { return contact_; }
  void setQmlView(BaseDeclarativeView* view);
  BaseDeclarativeView* qmlView() const;
  gui::SharingStatus getSharingStatus() const { return sharing_status_; }
  void setSharingStatus(gui::SharingStatus status) { sharing_status_ = status; }
  QString getSharingJid() const { return sharing_jid_; }
  void setSharingJid(const QString& jid) { sharing_jid_ = jid; }

  QString getStatusUrl() const;
  int getStatus() const { return contact_.status; }
  QString getNick() const { return contact_.name; }
  QString getAvatarUrl() const { return QStringLiteral("image://avatars/") + contact_.jid; }
  QObject* getChatModel() const;
  QString getDurationInfo() const;
  // The last progress the agent reported: 0 none, 1 calling, 3 talking, 4 on
  // hold (kEnded, an ended call's page, is no longer reached: an unanswered
  // call ends in its calling window).
  static constexpr int kEnded = 6;
  int callState() const { return call_state_; }
  QString endReason() const { return end_reason_; }
  void setCallState(int state);
  // Calling: the calling window is up until the answer, refusal or end.
  bool isCalling() const { return calling_; }
  CallingWindow* callingWindow() const { return calling_window_; }
  bool inCall() const { return in_call_; }
  int elapsedMs() const { return elapsed_; }
  void setElapsedMs(int ms) { elapsed_ = ms; }
  QTimer* durationTimer() { return &timer_; }

  // The duration text for an elapsed time in milliseconds.
  static QString durationText(int elapsedMs);

  void startCalling();
  void stopCalling();
  // Takes down a call the agent has ended, without asking it to close.
  void closeEnded();

 signals:
  void contactInfoChanged();
  void durationChanged();
  void callStateChanged();

 public slots:
  void start();
  void sendFile();
  void showWindowList();
  void showScreen();
  void stopSharing();
  void showWindow();
  void hideWindow();
  void onCancelCalling();
  void updateDurationInfo();
  void close() override;
  void closeWindow();
  void closeAllWindows();

 private:
  void createView();
  bool refreshes() const;
  gui::ContactInfo calleeRecord();
  void takeDown();

  QPointer<BaseDeclarativeView> view_;
  bool in_call_ = false;
  gui::ContactInfo contact_;
  int elapsed_ = 0;
  QTimer timer_;
  gui::SharingStatus sharing_status_ = gui::SharingFinished;
  QString sharing_jid_;
  bool calling_ = false;
  QPointer<CallingWindow> calling_window_;
  int call_state_ = 0;
  QString end_reason_;
};
