/*
 * Declares constants that are defined once in jingle_constants.cpp, so the session and phone code
 * share one object per name. The strings and QName objects are constructed at start-up, so a
 * static initializer in another source file must not read them: the order between files is
 * unspecified.
 */
#pragma once

// Names of the call-session dialect: session actions, the peer-to-peer
// transport, call attributes, phone descriptions and the peer-messenger notice.

#include <string>

#include "engine/signalling/xmpp/xml/qname.h"

namespace jingle {

extern const std::string NS_SESSION;
// Doubles as the key under which PhoneSessionClient registers with the session manager.
extern const std::string NS_PHONE;
extern const std::string kNsP2pTransport;
extern const std::string NS_ATTRIBUTES;
extern const std::string NS_ZUV;
// Peers whose JID contains this text get the peer-messenger notice.
extern const std::string kPeerMessengerDomain;

extern const xmpp::QName QN_SESSION;
extern const xmpp::QName QN_REDIRECT_TARGET;
// The cookie wraps a "regarding" element naming the redirected session; the redirected caller
// copies it unchanged into its new initiate.
extern const xmpp::QName QN_REDIRECT_COOKIE;
extern const xmpp::QName QN_REDIRECT_REGARDING;
extern const xmpp::QName QN_INITIATOR;
extern const xmpp::QName kQnP2pTransport;
extern const xmpp::QName kQnP2pCandidate;
extern const xmpp::QName QN_ATTRIBUTES;
extern const xmpp::QName QN_ATTRIBUTE;
extern const xmpp::QName QN_ATTR_NAME;
extern const xmpp::QName QN_ATTR_VALUE;
extern const xmpp::QName QN_ZUV_QUERY;

extern const xmpp::QName QN_PHONE_DESCRIPTION;
extern const xmpp::QName QN_PHONE_PAYLOADTYPE;
extern const xmpp::QName QN_PHONE_PAYLOADTYPE_ID;
extern const xmpp::QName QN_PHONE_PAYLOADTYPE_NAME;
extern const xmpp::QName QN_PHONE_PAYLOADTYPE_RATE;
extern const xmpp::QName QN_PHONE_PAYLOADTYPE_BITRATE;
extern const xmpp::QName QN_PHONE_PAYLOADTYPE_MEDIATYPE;
// Written for H264 only, as six hexadecimal digits; a payload type without it is read as profile
// 66, level 31.
extern const xmpp::QName QN_PHONE_PAYLOADTYPE_PROFILE_LEVEL;
extern const xmpp::QName QN_PHONE_PAYLOADTYPE_PACKETIZATION_MODE;

extern const xmpp::QName QN_ADDRESS;
extern const xmpp::QName QN_PORT;
extern const xmpp::QName QN_GENERATION;
extern const xmpp::QName QN_USERNAME;
extern const xmpp::QName QN_PASSWORD;
extern const xmpp::QName QN_PREFERENCE;
extern const xmpp::QName QN_PROTOCOL;
extern const xmpp::QName QN_RADDRESS;
extern const xmpp::QName QN_RPORT;
// Set to "true" on a candidate element that carries only a media name and closes that medium's
// list.
extern const xmpp::QName QN_ENDOFCANDIDATES;

// Candidate names by media index: "voice", "video", "bfcp", "sharing".
extern const char* const s_types[4];

// Session actions.
extern const std::string ACTION_INITIATE;
extern const std::string ACTION_ACCEPT;
extern const std::string ACTION_REJECT;
extern const std::string ACTION_REDIRECT;
extern const std::string ACTION_MODIFY;
extern const std::string ACTION_INFO;
// Accepted only while the initiate is unanswered, whereas info, transport-info and terminate are
// taken in every state.
extern const std::string ACTION_TRANSPORT_ACCEPT;
extern const std::string ACTION_TRANSPORT_INFO;
extern const std::string ACTION_TERMINATE;

}  // namespace jingle
