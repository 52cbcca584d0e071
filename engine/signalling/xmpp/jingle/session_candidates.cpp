// Transport candidates: written from and parsed into media-port records.

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "engine/signalling/xmpp/base/random.h"
#include "engine/signalling/xmpp/jingle/jingle_constants.h"
#include "engine/signalling/xmpp/jingle/session.h"
#include "engine/signalling/xmpp/xml/xml_element.h"
#include "engine/signalling/xmpp/xml/xmpp_constants.h"

namespace jingle {

using xmpp::XmlElement;

namespace {

constexpr uint32_t kPreferenceUnit = 16776962;
constexpr size_t kMaxUserNameLength = 16;

std::string Dotted(uint32_t ip) {
  return std::to_string((ip >> 24) & 255u) + "." + std::to_string((ip >> 16) & 255u) + "." +
         std::to_string((ip >> 8) & 255u) + "." + std::to_string(ip & 255u);
}

// A candidate of these types was derived from another address, which is written along with it. For
// other types the related fields of the record are ignored.
bool HasRelated(const char* type) {
  return std::strcmp(type, "srflx") == 0 || std::strcmp(type, "prflx") == 0 || std::strcmp(type, "relay") == 0;
}

// Orders the types by multiplying the unit: relay gives 16776962, srflx 3 * 16776962 = 50330886. A
// type not named here gets the top factor 4, that is 67107848.
uint32_t PreferenceFactor(const char* type) {
  if (std::strcmp(type, "relay") == 0) return 1;
  if (std::strcmp(type, "prflx") == 0) return 2;
  if (std::strcmp(type, "srflx") == 0) return 3;
  return 4;
}

}  // namespace

// Returns a new element that the caller must delete or hand on to a parent element.
XmlElement* Session::TranslateCandidate(const std::string& name, const Norvan::tsSignMediaPort& port) {
  auto* c = new XmlElement(kQnP2pCandidate);
  c->AddAttr(xmpp::QN_NAME, name);
  c->AddAttr(QN_ADDRESS, Dotted(port.rtp.Ip()));
  c->AddAttr(QN_PORT, std::to_string(port.rtp.port));
  c->AddAttr(QN_PREFERENCE, std::to_string(static_cast<uint64_t>(kPreferenceUnit) * PreferenceFactor(port.candidateType)));
  c->AddAttr(QN_USERNAME, port.userName);
  c->AddAttr(QN_PASSWORD, port.password);
  c->AddAttr(QN_PROTOCOL, port.protocol);
  if (HasRelated(port.candidateType)) {
    c->AddAttr(QN_RADDRESS, Dotted(port.rtpRelated.Ip()));
    c->AddAttr(QN_RPORT, std::to_string(port.rtpRelated.port));
  }
  c->AddAttr(QN_GENERATION, "0");
  c->AddAttr(xmpp::QN_TYPE, port.candidateType);
  return c;
}

// False has two meanings. End marks and the two of-relay types are skipped silently, while faulty
// candidates have already been answered through BadRequest, so the caller must not send another
// error. The outputs may be partly filled by then and count only when the result is true.
bool Session::ParseCandidate(const XmlElement* stanza, const XmlElement* candidate, std::string* name,
                             std::string* type, Norvan::tsSignMediaPort* port) {
  if (candidate->HasAttr(QN_ENDOFCANDIDATES)) return false;
  // Type and password are not demanded. Without a type attribute *type keeps what the caller put
  // in, so it should be set beforehand.
  for (const xmpp::QName* required :
       {&xmpp::QN_NAME, &QN_ADDRESS, &QN_PORT, &QN_USERNAME, &QN_PREFERENCE, &QN_PROTOCOL, &QN_GENERATION}) {
    if (!candidate->HasAttr(*required)) {
      BadRequest(stanza, "candidate missing required attribute", nullptr);
      return false;
    }
  }
  if (candidate->HasAttr(xmpp::QN_TYPE)) {
    *type = candidate->Attr(xmpp::QN_TYPE);
    if (*type == "of-relay-rcv" || *type == "of-relay") return false;
  }
  *port = Norvan::tsSignMediaPort();
  // ParseAddress reports its own errors, so nothing is sent here.
  if (!ParseAddress(stanza, candidate, &port->rtp)) return false;
  *name = candidate->Attr(xmpp::QN_NAME);
  const std::string& protocol = candidate->Attr(QN_PROTOCOL);
  const std::string& password = candidate->Attr(QN_PASSWORD);
  // The record holds at most 1023 characters; a cut text would be wrong.
  if (protocol.size() >= Norvan::tsSignMediaPort::kTextSize) {
    BadRequest(stanza, "candidate protocol is too long", nullptr);
    return false;
  }
  if (password.size() >= Norvan::tsSignMediaPort::kTextSize) {
    BadRequest(stanza, "candidate password is too long", nullptr);
    return false;
  }
  Norvan::tsSignMediaPort::CopyText(port->protocol, protocol.c_str());
  const std::string& user = candidate->Attr(QN_USERNAME);
  // The limit itself is allowed: 16 characters pass, 17 are refused.
  if (user.size() > kMaxUserNameLength) {
    BadRequest(stanza, "candidate username is too long", nullptr);
    return false;
  }
  if (!IsBase64Encoded(user)) {
    BadRequest(stanza, "candidate username has non-base64 encoded characters", nullptr);
    return false;
  }
  Norvan::tsSignMediaPort::CopyText(port->userName, user.c_str());
  // The record was reset above, so without the attribute the password stays as in a fresh record.
  if (candidate->HasAttr(QN_PASSWORD)) Norvan::tsSignMediaPort::CopyText(port->password, password.c_str());
  return true;
}

bool Session::ParseAddress(const XmlElement* stanza, const XmlElement* candidate, Norvan::tsSockAddress* address) {
  in_addr parsed{};
  // inet_pton returns 1 only for a well-formed dotted address and fills it in network order; ntohl
  // turns it into the host order Dotted expects.
  uint32_t ip = inet_pton(AF_INET, candidate->Attr(QN_ADDRESS).c_str(), &parsed) == 1 ? ntohl(parsed.s_addr)
                                                                                      : 0xFFFFFFFFu;
  long port = std::strtol(candidate->Attr(QN_PORT).c_str(), nullptr, 10);
  if (ip == 0) {
    BadRequest(stanza, "candidate has address of zero", nullptr);
    return false;
  }
  // 1023 is refused; 80, 443 and 1024 pass. Text that does not start with a number reads as 0 and
  // is refused here too.
  if (port < 1024 && port != 80 && port != 443) {
    BadRequest(stanza, "candidate has port below 1024, but not 80 or 443", nullptr);
    return false;
  }
  // Written only after both checks, so a refused candidate leaves the caller's address untouched.
  address->address = ip;
  address->port = static_cast<uint16_t>(port);
  return true;
}

}  // namespace jingle
