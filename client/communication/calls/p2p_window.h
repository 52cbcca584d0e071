#pragma once
// The call router (window type 5, no view): follows the agent's call
// signals, keeps one call object per jid and hands talking calls to the
// communication window.

#include <QMap>

#include "client/app/agent/gui_records.h"
#include "client/app/shell/windows/agent_window.h"

class P2PCallCommunication;

class P2PWindow : public AgentWindow {
  Q_OBJECT

 public:
  P2PWindow();
  ~P2PWindow() override;

  QWindow* getWidget() override { return nullptr; }
  bool isWidgetCreated() override { return false; }

  P2PCallCommunication* getP2PCallCommunication(const QString& jid);
  P2PCallCommunication* findCall(const QString& jid) const { return calls_.value(jid, nullptr); }
  static bool isCallToConf(P2PCallCommunication* call);

 public slots:
  void notify_call(const QString& account, const QString& jid);

 private slots:
  void proceedCall(const QString& callJid, gui::CallStatus callResult);
  void closeCall(const QString& callJid, gui::CallCloseStatus callResult);
  void callInfo(const QString& callJid, const gui::ContactInfo& contactInfo);

 private:
  void recordMissedCall(P2PCallCommunication* call);
  static void release(P2PCallCommunication* call);

  QMap<QString, P2PCallCommunication*> calls_;
};
