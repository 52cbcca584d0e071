#pragma once

// Answers service-discovery information requests with the one feature we offer.

#include "engine/signalling/xmpp/tasks/version_task.h"

namespace xmpp {

class SendDiscoInfoTask : public SendAnswerTask {
 public:
  explicit SendDiscoInfoTask(xbase::Task* parent) : SendAnswerTask(parent) {}
  XmppStatus SendDiscoInfo(const Jid& to);
  static void AddFeature(XmlElement* query, const std::string& ns);
};

class DiscoInfoOutTask : public XmppTask {
 public:
  explicit DiscoInfoOutTask(xbase::Task* parent) : XmppTask(parent, XmppEngine::HL_TYPE) {}
  bool HandleStanza(const XmlElement* stanza) override;

 protected:
  int ProcessStart() override;
};

// Current UTC time as "%Y%m%dT%H:%M:%S" into a buffer of at least 256 bytes.
void get_time_stamp(char* buffer);

}  // namespace xmpp
