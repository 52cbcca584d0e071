#pragma once
// One incoming-call window per calling jid: made on the agent's incoming
// call, raised again on a repeat, closed when the call is answered, starts
// talking or ends.

#include <QMap>
#include <QObject>
#include <QPointer>

#include "client/app/agent/gui_records.h"

#include "client/communication/calls/entry_call_window.h"

class EntryCallController : public QObject {
  Q_OBJECT

 public:
  static EntryCallController* instance();
  ~EntryCallController() override;

  EntryCallWindow* window(const QString& jid) const { return windows_.value(jid); }
  void closeInvitation(const QString& jid);
  // Shows the window of jid again and notifies about its call.
  void activate(const QString& jid);

 private slots:
  void incomingCall(const QString& jid, const gui::ContactInfo& caller);

 private:
  explicit EntryCallController(QObject* parent);
  QMap<QString, QPointer<EntryCallWindow>> windows_;
};
