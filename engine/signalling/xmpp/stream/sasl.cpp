#include "engine/signalling/xmpp/stream/sasl.h"

#include <algorithm>

#include "engine/base/text/base64.h"
#include "engine/signalling/xmpp/xml/xmpp_constants.h"

namespace xmpp {

XmlElement* SaslMechanism::StartSaslAuth() { return new XmlElement(QN_SASL_AUTH, true); }

XmlElement* SaslMechanism::HandleSaslChallenge(const XmlElement*) { return new XmlElement(QN_SASL_ABORT, true); }

std::string SaslMechanism::Base64EncodeFromArray(const char* bytes, size_t length) {
  return Norvan::base64::Base64::encodeFromArray(bytes, length);
}

XmlElement* SaslPlainMechanism::StartSaslAuth() {
  xbase::FormatSecretText credential;
  credential.Append("\0", 1);
  credential.Append(user_jid_.Node().data(), user_jid_.Node().size());
  credential.Append("\0", 1);
  credential.Append(password_);
  auto* auth = new XmlElement(QN_SASL_AUTH, true);
  auth->AddAttr(QN_MECHANISM, "PLAIN");
  std::string encoded = Base64EncodeFromArray(credential.Data(), credential.Length());
  auth->AddText(encoded);
  xbase::SecureZero(&encoded[0], encoded.size());
  return auth;
}

std::string SaslPlainHandler::ChooseBestSaslMechanism(const std::vector<std::string>& mechanisms, bool encrypted) {
  if (!encrypted && !allow_plain_) return std::string();
  if (std::find(mechanisms.begin(), mechanisms.end(), "PLAIN") != mechanisms.end()) return "PLAIN";
  return std::string();
}

SaslMechanism* SaslPlainHandler::CreateSaslMechanism(const std::string& mechanism) {
  if (mechanism == "PLAIN") return new SaslPlainMechanism(jid_, password_);
  return nullptr;
}

}  // namespace xmpp
