#pragma once

// SASL mechanisms and the handler that chooses among those a server offers.
// PLAIN is chosen only over an encrypted stream, unless the link is marked
// trusted (allow plain).

#include <string>
#include <vector>

#include "engine/signalling/xmpp/xml/jid.h"
#include "engine/signalling/xmpp/base/secret_text.h"
#include "engine/signalling/xmpp/xml/xml_element.h"

namespace xmpp {

class SaslMechanism {
 public:
  virtual ~SaslMechanism() = default;
  virtual std::string GetMechanismName() = 0;
  virtual XmlElement* StartSaslAuth();
  virtual XmlElement* HandleSaslChallenge(const XmlElement* challenge);
  virtual void HandleSaslSuccess(const XmlElement*) {}
  virtual void HandleSaslFailure(const XmlElement*) {}

  static std::string Base64EncodeFromArray(const char* bytes, size_t length);
};

class SaslHandler {
 public:
  virtual ~SaslHandler() = default;
  virtual std::string ChooseBestSaslMechanism(const std::vector<std::string>& mechanisms, bool encrypted) = 0;
  virtual SaslMechanism* CreateSaslMechanism(const std::string& mechanism) = 0;
};

class SaslPlainMechanism : public SaslMechanism {
 public:
  SaslPlainMechanism(const Jid& user_jid, const xbase::SecretText& password)
      : user_jid_(user_jid), password_(password) {}
  std::string GetMechanismName() override { return "PLAIN"; }
  XmlElement* StartSaslAuth() override;

 private:
  Jid user_jid_;
  xbase::SecretText password_;
};

class SaslPlainHandler : public SaslHandler {
 public:
  SaslPlainHandler(const Jid& jid, const xbase::SecretText& password, bool allow_plain)
      : jid_(jid), password_(password), allow_plain_(allow_plain) {}
  std::string ChooseBestSaslMechanism(const std::vector<std::string>& mechanisms, bool encrypted) override;
  SaslMechanism* CreateSaslMechanism(const std::string& mechanism) override;

 private:
  Jid jid_;
  xbase::SecretText password_;
  bool allow_plain_;
};

}  // namespace xmpp
