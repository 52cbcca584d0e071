#pragma once

// The custom-data exchange: a named text sent to a peer as an IQ set and
// acknowledged by an IQ result that repeats the name.

#include <memory>
#include <string>

#include "engine/signalling/xmpp/tasks/custom_data_names.h"
#include "engine/signalling/xmpp/stream/xmpp_task.h"

namespace xmpp {

struct CustomDataSend {
  Jid jid;
  std::string name;
  std::string data;
};

class CustomDataOutTask : public XmppTask {
 public:
  class SendCustomDataTask : public XmppTask {
   public:
    SendCustomDataTask(CustomDataOutTask* parent, const CustomDataSend& item)
        : XmppTask(parent, XmppEngine::HL_SINGLE), owner_(parent), item_(item) {}
    bool HandleStanza(const XmlElement* stanza) override;

   protected:
    int ProcessStart() override;
    int ProcessResponse() override { return done_ ? STATE_DONE : STATE_BLOCKED; }

   private:
    CustomDataOutTask* owner_;
    CustomDataSend item_;
    bool done_ = false;
  };

  explicit CustomDataOutTask(xbase::Task* parent) : XmppTask(parent, XmppEngine::HL_TYPE) {}
  sigs::signal1<const Jid&> SignalCustomDataAccepted;
  void SendData(const CustomDataSend& item);
  bool HandleStanza(const XmlElement*) override { return false; }

 protected:
  friend class SendCustomDataTask;
  int ProcessStart() override;
};

class CustomDataAcceptTask : public XmppTask {
 public:
  explicit CustomDataAcceptTask(xbase::Task* parent) : XmppTask(parent, XmppEngine::HL_NONE) {}
  XmppStatus SendAccept(const Jid& to, const std::string& name);

 protected:
  int ProcessStart() override;

 private:
  std::unique_ptr<XmlElement> stanza_;
};

class CustomDataInTask : public XmppTask {
 public:
  explicit CustomDataInTask(xbase::Task* parent) : XmppTask(parent, XmppEngine::HL_TYPE) {}
  sigs::signal1<const CustomDataSend&> SignalCustomData;
  bool HandleStanza(const XmlElement* stanza) override;

 protected:
  int ProcessStart() override;
};

// Changes one entry of the user's roster on the server.
class ContactTask : public XmppTask {
 public:
  explicit ContactTask(xbase::Task* parent) : XmppTask(parent, XmppEngine::HL_SINGLE) {}
  XmppStatus AddContact(const Jid& jid);
  XmppStatus RemoveContact(const Jid& jid);
  XmppStatus SetContactInfo(const Jid& jid, const std::string& name, const std::string& group);
  XmlElement* TranslateContactInfo(const Jid& jid, const std::string& name, const std::string& subscription,
                                   const std::string& group);
  bool HandleStanza(const XmlElement* stanza) override;
  const XmlElement* stanza() const { return stanza_.get(); }
  const XmlElement* last_push() const { return push_.get(); }

 protected:
  int ProcessStart() override;
  int ProcessResponse() override { return done_ ? STATE_DONE : STATE_BLOCKED; }

 private:
  XmppStatus Prepare(XmlElement* stanza);

  std::unique_ptr<XmlElement> stanza_;
  std::unique_ptr<XmlElement> push_;
  bool done_ = false;
};

}  // namespace xmpp
