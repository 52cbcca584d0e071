#pragma once

// The key of a call session, the base of session descriptions and the
// interface of the client that serves one description namespace.

#include <cstdint>
#include <string>

namespace xmpp {
class XmlElement;
}

namespace jingle {

class Session;

class SessionID {
 public:
  SessionID() : id_("0") {}
  SessionID(const std::string& id, const std::string& initiator) : id_(id), initiator_(initiator) {}

  const std::string& id_str() const { return id_; }
  const std::string& initiator() const { return initiator_; }
  void set_id(uint32_t id) { id_ = std::to_string(id); }
  void set_id_str(const std::string& id) { id_ = id; }
  void set_initiator(const std::string& initiator) { initiator_ = initiator; }

  // Initiator first, then id, each as bytes.
  bool operator<(const SessionID& o) const {
    int c = initiator_.compare(o.initiator_);
    if (c != 0) return c < 0;
    return id_.compare(o.id_) < 0;
  }
  bool operator==(const SessionID& o) const { return id_ == o.id_ && initiator_ == o.initiator_; }

 private:
  std::string id_;
  std::string initiator_;
};

class SessionDescription {
 public:
  virtual ~SessionDescription() = default;
};

class SessionClient {
 public:
  virtual void OnSessionCreate(Session* session, bool received_initiate) = 0;
  virtual void OnSessionDestroy(Session* session) = 0;
  // Both return new objects the caller owns.
  virtual SessionDescription* CreateRemoteSessionDescription(const xmpp::XmlElement* element) = 0;
  virtual xmpp::XmlElement* TranslateSessionDescription(const SessionDescription* description) = 0;
  // Asked for an incoming initiate before it makes a session: the local
  // name of the reason it is refused for at once, empty when it may ring.
  virtual std::string InitiateRefusal(const xmpp::XmlElement* /*session*/) { return std::string(); }
  virtual ~SessionClient() = default;
};

}  // namespace jingle
