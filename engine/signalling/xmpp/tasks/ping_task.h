#pragma once

// Pings the server at a fixed period and signals when an answer is late;
// answers the pings others send us.

#include <cstdint>

#include "engine/signalling/xmpp/stream/xmpp_task.h"
#include "engine/signalling/xmpp/stream/xmpp_thread.h"

namespace xmpp {

class PingTask : public XmppTask, public xbase::MessageHandler {
 public:
  PingTask(xbase::Task* parent, xbase::Thread* thread, uint32_t period_ms, uint32_t timeout_ms);
  ~PingTask() override;

  sigs::signal0 SignalPingTimeout;

  bool HandleStanza(const XmlElement* stanza) override;
  void OnMessage(xbase::Message* message) override;

 protected:
  int ProcessStart() override;
  // The clock the period and the time-out are measured on.
  virtual uint32_t Now() const;

 private:
  xbase::Thread* thread_;
  uint32_t period_;
  uint32_t timeout_;
  uint32_t next_ping_ = 0;
  uint32_t deadline_ = 0;
  bool pinged_ = false;
};

class PingAnswerTask : public XmppTask {
 public:
  explicit PingAnswerTask(xbase::Task* parent) : XmppTask(parent, XmppEngine::HL_TYPE) {}
  bool HandleStanza(const XmlElement* stanza) override;

 protected:
  int ProcessStart() override;
};

}  // namespace xmpp
