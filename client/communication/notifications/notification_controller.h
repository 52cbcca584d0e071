#pragma once
// What waits for the user: unread messages, incoming files, calls and
// conference invitations. Drives the tray icon, the dock badge and bounce
// and the contact list's marks; activating a notification hands it on.

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <functional>

#include "client/app/agent/gui_records.h"
#include "client/contacts/contact_hooks.h"

class Notification;

class NotificationController : public QObject, public ContactNotifications {
  Q_OBJECT

 public:
  enum NotificationType { Message = 0, File = 1, Call = 2, Conference = 3 };

  // Pending notices kept per address and in all; beyond, the oldest message
  // notices go (the badge shows "99+" from 100 on).
  static constexpr int kMaxPerJid = 100;
  static constexpr int kMaxNotifications = 500;

  static NotificationController* instance();
  int size() const { return notifications_.size(); }
  ~NotificationController() override;

  int rosterCount() const;
  int getJidStatus(const QString& jid) const;
  int getJidCount(const QString& jid) const;
  bool removeNotification(const QString& jid, NotificationType type);
  bool statusNotification() const { return status_notification_; }
  bool isNotifying() const { return notify_timer_.isActive(); }
  // What accepting a conference notification does with its address (the
  // invitation side installs it; none: nothing).
  static void setConferenceActivation(std::function<void(const QString&)> activation);

  // ContactNotifications
  int jidStatus(const QString& jid) override { return getJidStatus(jid); }
  unsigned jidCount(const QString& jid) override { return unsigned(getJidCount(jid)); }
  int rosterCount() override { return static_cast<const NotificationController*>(this)->rosterCount(); }

 signals:
  void countChanged();

 public slots:
  void notificateAboutMsg(const gui::ChatMessageInfo& messageInfo, const QString& from);
  void notificateAboutFile(const gui::FileSharingInfo& fileInfo, const QString& from);
  void notificateAboutStatus(gui::ContactInfo& contact);
  void notificateAboutSubscription(const QString& jid, const QString& type);
  void notificateAboutCall(const QString& jid);
  void notificateAboutConference(const QString& jid);
  void setStatusNotification(bool on) override;
  bool floatingMsgEnabled();
  bool autoOpenMsgEnabled(const QString& from);
  bool autoOpenFileEnabled(const QString& from);
  void stopNotificateAboutCall(const QString& from);
  void stopNotificateAboutMsg(const QString& from);
  void stopNotificateAboutConference(const QString& from);
  void activate(const QString& jid) override;
  void activateFirst() override;

 private slots:
  void startStatusTimer();
  void statusTimeout();
  void notifyTimeout();
  void countUpdate();

 private:
  explicit NotificationController(QObject* parent);
  // Event sounds of what the agent reports besides the notices.
  void messageArrived(const QString& jid, const gui::ChatMessageInfo& message);
  void fileReported(const gui::FileSharingInfo& file);
  void rosterArrived(const gui::RosterStruct& roster);
  void rosterUpdated(const gui::RosterStruct& changed);
  bool ownMessage(const gui::ChatMessageInfo& message) const;
  bool ignoredSender(const gui::ChatMessageInfo& message, const QString& from) const;
  void addNotification(Notification* notification);
  void updateSystemTray();
  void stopNotify();

  QList<Notification*> notifications_;
  QTimer status_timer_;
  QTimer notify_timer_;
  bool status_notification_ = true;
  // Last known status of each contact, for its online and offline sounds.
  QHash<QString, int> contact_status_;
  QSet<gui::tFileSharingId> files_offered_;
  QSet<gui::tFileSharingId> files_completed_;
};
