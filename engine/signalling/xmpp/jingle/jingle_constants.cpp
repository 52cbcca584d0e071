/*
 * Defines the namespaces, qualified names and action words that the session code compares with
 * incoming stanzas and writes into outgoing ones. Elements carry one of the namespaces, while
 * attributes are built without one, as unprefixed XML attributes belong to none.
 */
#include "engine/signalling/xmpp/jingle/jingle_constants.h"

namespace jingle {

using xmpp::QName;

// Keep these strings above the QName objects: objects in one source file are constructed from top
// to bottom, and the names below read these strings while being built.
const std::string NS_SESSION("http://www.parlavo.net/session");
const std::string NS_PHONE("http://www.parlavo.net/session/phone");
const std::string kNsP2pTransport("http://www.parlavo.net/transport/p2p");
const std::string NS_ATTRIBUTES("http://www.parlavo.net/session/attribute");
const std::string NS_ZUV("zuv:iq:video");
const std::string kPeerMessengerDomain("zuv.");

const QName QN_SESSION(true, NS_SESSION, "session");
const QName QN_REDIRECT_TARGET(true, NS_SESSION, "target");
const QName QN_REDIRECT_COOKIE(true, NS_SESSION, "cookie");
const QName QN_REDIRECT_REGARDING(true, NS_SESSION, "regarding");
const QName QN_INITIATOR(true, std::string(), "initiator");
const QName kQnP2pTransport(true, kNsP2pTransport, "transport");
const QName kQnP2pCandidate(true, kNsP2pTransport, "candidate");
const QName QN_ATTRIBUTES(true, NS_ATTRIBUTES, "attributes");
const QName QN_ATTRIBUTE(true, NS_ATTRIBUTES, "attribute");
const QName QN_ATTR_NAME(true, std::string(), "name");
const QName QN_ATTR_VALUE(true, std::string(), "value");
const QName QN_ZUV_QUERY(true, NS_ZUV, "query");

// Session asks for a "description" child in the namespace of its session type, so this name
// matches only when that type is NS_PHONE.
const QName QN_PHONE_DESCRIPTION(true, NS_PHONE, "description");
const QName QN_PHONE_PAYLOADTYPE(true, NS_PHONE, "payload-type");
const QName QN_PHONE_PAYLOADTYPE_ID(true, std::string(), "id");
const QName QN_PHONE_PAYLOADTYPE_NAME(true, std::string(), "name");
const QName QN_PHONE_PAYLOADTYPE_RATE(true, std::string(), "clockrate");
const QName QN_PHONE_PAYLOADTYPE_BITRATE(true, std::string(), "bitrate");
const QName QN_PHONE_PAYLOADTYPE_MEDIATYPE(true, std::string(), "mediatype");
const QName QN_PHONE_PAYLOADTYPE_PROFILE_LEVEL(true, std::string(), "profile-level-id");
const QName QN_PHONE_PAYLOADTYPE_PACKETIZATION_MODE(true, std::string(), "packetization-mode");

const QName QN_ADDRESS(true, std::string(), "address");
const QName QN_PORT(true, std::string(), "port");
const QName QN_GENERATION(true, std::string(), "generation");
const QName QN_USERNAME(true, std::string(), "username");
const QName QN_PASSWORD(true, std::string(), "password");
const QName QN_PREFERENCE(true, std::string(), "preference");
const QName QN_PROTOCOL(true, std::string(), "protocol");
const QName QN_RADDRESS(true, std::string(), "raddr");
const QName QN_RPORT(true, std::string(), "rport");
const QName QN_ENDOFCANDIDATES(true, std::string(), "endofcandidates");

// The position is the media index, so reordering would file candidates under the wrong medium.
// Index 0 is "voice" here but is written as "audio" in payload types.
const char* const s_types[4] = {"voice", "video", "bfcp", "sharing"};

// Incoming actions are compared exactly and with case, so "Initiate" is answered as an unknown
// message type.
const std::string ACTION_INITIATE("initiate");
const std::string ACTION_ACCEPT("accept");
const std::string ACTION_REJECT("reject");
const std::string ACTION_REDIRECT("redirect");
const std::string ACTION_MODIFY("modify");
const std::string ACTION_INFO("info");
const std::string ACTION_TRANSPORT_ACCEPT("transport-accept");
const std::string ACTION_TRANSPORT_INFO("transport-info");
const std::string ACTION_TERMINATE("terminate");

}  // namespace jingle
