#pragma once
// One invitation window per conference the user is invited to, rung and
// notified while it waits; closed by its answer or when the conference is
// removed.

#include <QMap>
#include <QObject>

#include "client/app/agent/gui_records.h"

class InvitationWindow;
class Ringer;

class InvitationController : public QObject {
  Q_OBJECT

 public:
  static InvitationController* instance();
  ~InvitationController() override;

  InvitationWindow* window(const QString& confJid) const { return windows_.value(confJid); }
  int count() const { return windows_.size(); }
  Ringer* ringer() const { return ringer_; }

  // Shows the window of confJid again and notifies about it again.
  void activate(const QString& confJid);
  void closeAll();

 public slots:
  void closeInvitation(const QString& confJid);

 private slots:
  void incomingConference(const gui::ConferenceInfo& info, const gui::ContactInfo& inviter);
  void widgetClose();

 private:
  explicit InvitationController(QObject* parent);
  void followRinging();

  QMap<QString, InvitationWindow*> windows_;
  Ringer* ringer_;
};
