#pragma once

// Base of every XMPP task: finds its client, registers as a stanza handler at
// a level, queues the stanzas it claims and builds and matches IQs.

#include <deque>
#include <memory>
#include <string>

#include "engine/signalling/xmpp/xml/jid.h"
#include "engine/signalling/xmpp/base/sigs.h"
#include "engine/signalling/xmpp/base/task.h"
#include "engine/signalling/xmpp/xml/xml_element.h"
#include "engine/signalling/xmpp/stream/xmpp_engine.h"

namespace xmpp {

class XmppClient;

constexpr int kXmppClientCode = 0x366C1E47;

class XmppTask : public xbase::Task, public sigs::has_slots, public XmppStanzaHandler {
 public:
  XmppTask(xbase::Task* parent, XmppEngine::HandlerLevel level = XmppEngine::HL_NONE);
  ~XmppTask() override;

  virtual XmppClient* GetClient() const { return client_; }
  const std::string& task_id() const { return id_; }
  void set_task_id(const std::string& id) { id_ = id; }

  bool HandleStanza(const XmlElement*) override { return false; }

  static XmlElement* MakeIq(const std::string& type, const Jid& to, const std::string& id);
  static XmlElement* MakeIqResult(const XmlElement* query);
  bool MatchResponseIq(const XmlElement* stanza, const Jid& to, const std::string& id) const;
  static bool MatchRequestIq(const XmlElement* stanza, const std::string& type, const QName& name);

 protected:
  friend class XmppClient;
  XmppStatus SendStanza(const XmlElement* stanza);
  XmppStatus SendStanzaError(const XmlElement* original, XmppStanzaError code, const std::string& text);
  virtual void QueueStanza(const XmlElement* stanza);
  const XmlElement* NextStanza();
  virtual void OnDisconnect();
  void Stop() override;

 private:
  void StopImpl();

  XmppClient* client_ = nullptr;
  std::deque<std::unique_ptr<XmlElement>> stanza_queue_;
  std::unique_ptr<XmlElement> next_stanza_;
  std::string id_;
};

}  // namespace xmpp
