/*
 * VersionTask listens for requests and hands each usable one to a SendVersionTask child, which
 * builds the reply; the base SendAnswerTask holds that reply and sends it once.
 */
#pragma once

// Answers software-version requests with the client's name, version and OS.

#include <string>

#include "engine/signalling/xmpp/stream/xmpp_task.h"

namespace xmpp {

struct tVersionInfo {
  std::string client_name;
  std::string client_version;
  std::string os;
};

const std::string& ns_version();
extern const QName QN_VERSION_QUERY;
extern const QName QN_VERSION_CLIENT;
extern const QName QN_VERSION_NUMBER;
extern const QName QN_VERSION_OS;

// Sends one prepared answer and ends.
class SendAnswerTask : public XmppTask {
 public:
  explicit SendAnswerTask(xbase::Task* parent) : XmppTask(parent, XmppEngine::HL_NONE) {}

 protected:
  // Ends in STATE_ERROR when nothing was prepared or the send fails.
  int ProcessStart() override;
  XmppStatus Prepare(XmlElement* answer);

 private:
  std::unique_ptr<XmlElement> answer_;
};

class SendVersionTask : public SendAnswerTask {
 public:
  explicit SendVersionTask(xbase::Task* parent) : SendAnswerTask(parent) {}
  // Call before Start: once the task has left STATE_INIT this returns XMPP_RETURN_BADSTATE and
  // builds nothing.
  XmppStatus SendVersion(const Jid& to, const tVersionInfo& info);
};

class VersionTask : public XmppTask {
 public:
  VersionTask(xbase::Task* parent, const tVersionInfo& info)
      : XmppTask(parent, XmppEngine::HL_TYPE), info_(info) {}
  bool HandleStanza(const XmlElement* stanza) override;

 protected:
  int ProcessStart() override;

 private:
  // A copy made at construction, so later changes to the caller's struct do not reach the answers.
  tVersionInfo info_;
};

}  // namespace xmpp
