#pragma once

// The XMPP tasks between the session manager and the client: one takes the
// session IQs from the stream, one per outgoing stanza sends it and waits
// for its reply.

#include <memory>

#include "engine/signalling/xmpp/base/critical_section.h"
#include "engine/signalling/xmpp/jingle/session_manager.h"
#include "engine/signalling/xmpp/stream/xmpp_task.h"

namespace jingle {

class SessionManagerTask : public xmpp::XmppTask {
 public:
  SessionManagerTask(xbase::Task* parent, SessionManager* manager);

  bool HandleStanza(const xmpp::XmlElement* stanza) override;
  void OnOutgoingMessage(const xmpp::XmlElement* stanza);

 protected:
  int ProcessStart() override;

 private:
  SessionManager* manager_;
};

class SessionSendTask : public xmpp::XmppTask {
 public:
  static constexpr int kTimeoutSeconds = 150;

  SessionSendTask(xbase::Task* parent, SessionManager* manager);
  ~SessionSendTask() override;

  sigs::signal1<SessionSendTask*> SignalDone;

  void Send(const xmpp::XmlElement* stanza);
  bool HandleStanza(const xmpp::XmlElement* stanza) override;

 protected:
  int ProcessStart() override;
  int ProcessResponse() override;
  int OnTimeout() override;

 private:
  SessionManager* manager_;
  std::unique_ptr<xmpp::XmlElement> stanza_;
  xbase::CriticalSection lock_;
};

}  // namespace jingle
