#pragma once
// One incoming-call window per ringing call, keyed by the call's jid: made
// on the agent's incoming call, raised and notified again on a repeat,
// closed when the call is answered, starts talking or ends. Rings while a
// window is shown; answers by itself when "Auto accept incoming call" is on.

#include <QMap>
#include <QObject>
#include <QPointer>

#include "client/app/agent/gui_records.h"

#include "client/communication/calls/entry_call_window.h"

class Ringer;

class EntryCallController : public QObject {
  Q_OBJECT

 public:
  static EntryCallController* instance();
  ~EntryCallController() override;

  EntryCallWindow* window(const QString& jid) const { return windows_.value(jid); }
  int count() const { return windows_.size(); }
  void closeInvitation(const QString& jid);
  // Shows the first window whose caller is jid and notifies about it again.
  void activate(const QString& jid);
  void closeAll();
  // Rings while one of the windows is shown.
  void updateRinging();
  Ringer* ringer() const { return ringer_; }

 private slots:
  void incomingCall(const QString& jid, const gui::ContactInfo& caller);

 private:
  explicit EntryCallController(QObject* parent);
  QMap<QString, QPointer<EntryCallWindow>> windows_;
  Ringer* ringer_;
};
