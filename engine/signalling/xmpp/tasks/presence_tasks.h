#pragma once

// Sending one presence stanza, and turning every received presence into
// status updates and subscription events.

#include <ctime>
#include <memory>
#include <string>

#include "engine/signalling/xmpp/tasks/custom_data_names.h"
#include "engine/signalling/xmpp/tasks/presence_status.h"
#include "engine/signalling/xmpp/stream/xmpp_task.h"

namespace xmpp {

// Our capabilities node; the same text is compared on receipt.
extern const char kCapsNode[];
const std::string& ns_muc();

// A room entry's history: 0 none; greater than 0 the last ten texts; less
// than 0 the texts written since that many seconds ago, at most
// kSinceMaxStanzas of them.
constexpr int kSinceMaxStanzas = 1000;
// A time as a history request's "since" (UTC, whole seconds).
std::string HistorySince(std::time_t t);

class PresenceOutTask : public XmppTask {
 public:
  explicit PresenceOutTask(xbase::Task* parent) : XmppTask(parent, XmppEngine::HL_NONE) {}

  XmppStatus Send(const Status& s);
  XmppStatus SendDirected(const Jid& j, const Status& s, int history);
  XmppStatus SendProbe(const Jid& jid);
  XmppStatus SubscribePresence(const Jid& jid);
  XmppStatus AuthorizeContact(const Jid& jid, bool accept);

  static XmlElement* TranslateStatus(const Status& s, int history);
  // The presence SendDirected sends; the caller owns it.
  static XmlElement* MakeDirected(const Jid& j, const Status& s, int history);
  const XmlElement* stanza() const { return stanza_.get(); }

 protected:
  int ProcessStart() override;

 private:
  XmppStatus Prepare(XmlElement* stanza);
  std::unique_ptr<XmlElement> stanza_;
};

class PresencePushTask : public XmppTask {
 public:
  explicit PresencePushTask(xbase::Task* parent) : XmppTask(parent, XmppEngine::HL_TYPE) {}

  sigs::signal1<const Status&> SignalStatusUpdate;
  sigs::signal1<const Jid&> SignalSubscribeRequest;
  sigs::signal1<const Jid&> SignalSubscribeAccept;
  sigs::signal1<const Jid&> SignalSubscribeReject;

  bool HandleStanza(const XmlElement* stanza) override;
  void HandlePresence(const XmlElement* stanza);

 protected:
  int ProcessStart() override;
};

bool ListContainsToken(const std::string& list, const std::string& token);
// Cuts a text to at most max bytes without splitting a UTF-8 sequence.
std::string CutUtf8(const std::string& text, size_t max);

}  // namespace xmpp
