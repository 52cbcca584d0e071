/*
 * Gives the rest of the XMPP code one shared set of names to build and match elements with.
 * Namespaces needed during static initialization come from functions, either through Constants or
 * through the free functions that forward to it. The remaining strings and the QName objects are
 * extern declarations for single definitions built at program start. Code that runs before main
 * should therefore use the functions and leave the objects alone.
 */
#pragma once

// Namespaces, qualified names and fixed strings of the XMPP stack.

#include <string>

#include "engine/signalling/xmpp/xml/jid.h"
#include "engine/signalling/xmpp/xml/qname.h"
#include "engine/signalling/xmpp/xml/xml_element.h"

namespace xmpp {

// Holds no data and needs no instance. Each function returns a reference to one string that lives
// until the process ends, so callers may keep the reference or its address without copying.
class Constants {
 public:
  // Default namespace on connections between a client and its server; ns_server() takes its place
  // between two servers. A stanza passed from one kind of stream to the other has to change
  // namespace.
  static const std::string& ns_client();
  static const std::string& ns_server();
  static const std::string& ns_stream();
  // Easily confused with ns_stream(): use that one for the error element and this one for the
  // condition inside it.
  static const std::string& ns_xstream();
  static const std::string& ns_tls();
  static const std::string& ns_sasl();
  static const std::string& ns_bind();
  // Used between servers only, to check that a peer may speak for its domain.
  static const std::string& ns_dialback();
  static const std::string& ns_session();
  static const std::string& ns_stanza();
  static const std::string& ns_privacy();
  static const std::string& ns_roster();
  static const std::string& ns_vcard();
  // For a request that asks only for a reply, to find out whether the other side still answers.
  static const std::string& ns_ping();
  // Plain words without a namespace; do not pass them where a namespace is expected.
  static const std::string& str_client();
  static const std::string& str_server();
  static const std::string& str_stream();
};

// Free functions that let code in this namespace leave out the class name. They return the same
// reference as the class function, so both spellings give the same object. A new namespace
// function needs a declaration in the class, a definition in the .cpp file and a forwarder here.
inline const std::string& ns_client() { return Constants::ns_client(); }
inline const std::string& ns_server() { return Constants::ns_server(); }
inline const std::string& ns_stream() { return Constants::ns_stream(); }
inline const std::string& ns_xstream() { return Constants::ns_xstream(); }
inline const std::string& ns_tls() { return Constants::ns_tls(); }
inline const std::string& ns_sasl() { return Constants::ns_sasl(); }
inline const std::string& ns_bind() { return Constants::ns_bind(); }
inline const std::string& ns_dialback() { return Constants::ns_dialback(); }
inline const std::string& ns_session() { return Constants::ns_session(); }
inline const std::string& ns_stanza() { return Constants::ns_stanza(); }
inline const std::string& ns_privacy() { return Constants::ns_privacy(); }
inline const std::string& ns_roster() { return Constants::ns_roster(); }
inline const std::string& ns_vcard() { return Constants::ns_vcard(); }
inline const std::string& ns_ping() { return Constants::ns_ping(); }
inline const std::string& str_client() { return Constants::str_client(); }
inline const std::string& str_server() { return Constants::str_server(); }
inline const std::string& str_stream() { return Constants::str_stream(); }

// The extern matters: without it each including file would try to define a const string of its
// own. These are objects, not functions, so another file's static initializer may run before they
// are constructed.
extern const std::string NS_GOOGLE_AUTH;
extern const std::string NS_DISCO_INFO;
extern const std::string NS_DISCO_ITEMS;
extern const std::string NS_CAPS;
extern const std::string kNSVCard;
extern const std::string kNSNickname;
// Namespace of the typing and attention notices that travel inside messages; see the QN_CS names.
extern const std::string NS_CHATSTATE;
extern const std::string kNSDelay;
// Pairs with kQnDelay, while kNSDelay pairs with kQnDelayX.
extern const std::string kNSUrnDelay;

// Plain text for attribute and element values, compared with exact case. To look up an attribute
// by name, use the QName with the same text, such as QN_TYPE for STR_TYPE.
extern const std::string STR_GET;
extern const std::string STR_SET;
extern const std::string STR_RESULT;
extern const std::string STR_ERROR;
extern const std::string STR_FROM;
extern const std::string STR_TO;
extern const std::string STR_BOTH;
extern const std::string STR_REMOVE;
// A presence type that reports the sender as gone. Available presence has no type attribute, so a
// missing type is a meaningful value and not an error.
extern const std::string STR_UNAVAILABLE;
extern const std::string STR_TYPE;
extern const std::string STR_ID;
extern const std::string STR_NAME;
extern const std::string STR_JID;
extern const std::string STR_SUBSCRIPTION;
// Names the roster attribute that marks a subscription request still waiting for an answer.
extern const std::string STR_ASK;
extern const std::string STR_SUBSCRIBE;
extern const std::string STR_SUBSCRIBED;
extern const std::string STR_UNSUBSCRIBE;
extern const std::string STR_UNSUBSCRIBED;
// Away for a short while; STR_SHOW_XA stands for a longer absence.
extern const std::string STR_SHOW_AWAY;
extern const std::string STR_SHOW_CHAT;
extern const std::string STR_SHOW_DND;
extern const std::string STR_SHOW_XA;
extern const std::string STR_SHOW_OFFLINE;

extern const Jid JID_EMPTY;

// The root element, which stays open for the whole connection. Stanzas arrive as its children, so
// they have to be handled before its end tag is seen.
extern const QName QN_STREAM_STREAM;
// Sent by the server after each stream opening. The list changes between restarts, for example
// once TLS or login is done, so an earlier copy should not be reused.
extern const QName QN_STREAM_FEATURES;
extern const QName QN_STREAM_ERROR;
extern const QName QN_XSTREAM_BAD_FORMAT;
extern const QName QN_XSTREAM_BAD_NAMESPACE_PREFIX;
extern const QName QN_XSTREAM_CONFLICT;
extern const QName QN_XSTREAM_CONNECTION_TIMEOUT;
extern const QName QN_XSTREAM_HOST_GONE;
extern const QName QN_XSTREAM_HOST_UNKNOWN;
extern const QName QN_XSTREAM_IMPROPER_ADDRESSIING;
extern const QName QN_XSTREAM_INTERNAL_SERVER_ERROR;
extern const QName QN_XSTREAM_INVALID_FROM;
extern const QName QN_XSTREAM_INVALID_ID;
extern const QName QN_XSTREAM_INVALID_NAMESPACE;
extern const QName QN_XSTREAM_INVALID_XML;
extern const QName QN_XSTREAM_NOT_AUTHORIZED;
extern const QName QN_XSTREAM_POLICY_VIOLATION;
extern const QName QN_XSTREAM_REMOTE_CONNECTION_FAILED;
extern const QName QN_XSTREAM_RESOURCE_CONSTRAINT;
extern const QName QN_XSTREAM_RESTRICTED_XML;
extern const QName QN_XSTREAM_SEE_OTHER_HOST;
extern const QName QN_XSTREAM_SYSTEM_SHUTDOWN;
// The fallback condition when no other fits; an application-specific element may stand beside it.
extern const QName QN_XSTREAM_UNDEFINED_CONDITION;
extern const QName QN_XSTREAM_UNSUPPORTED_ENCODING;
extern const QName QN_XSTREAM_UNSUPPORTED_STANZA_TYPE;
extern const QName QN_XSTREAM_UNSUPPORTED_VERSION;
extern const QName QN_XSTREAM_XML_NOT_WELL_FORMED;
extern const QName QN_XSTREAM_TEXT;
extern const QName QN_TLS_STARTTLS;
// A child of starttls in the features, telling the client that it must secure the stream before
// going on.
extern const QName QN_TLS_REQUIRED;
extern const QName QN_TLS_PROCEED;
extern const QName QN_TLS_FAILURE;
extern const QName QN_SASL_MECHANISMS;
// An element whose text is the method's name. QN_MECHANISM is the attribute by which auth names
// the chosen method.
extern const QName QN_SASL_MECHANISM;
extern const QName QN_SASL_AUTH;
extern const QName QN_SASL_CHALLENGE;
extern const QName QN_SASL_RESPONSE;
extern const QName QN_SASL_ABORT;
extern const QName QN_SASL_SUCCESS;
extern const QName QN_SASL_FAILURE;
extern const QName QN_SASL_ABORTED;
extern const QName QN_SASL_INCORRECT_ENCODING;
extern const QName QN_SASL_INVALID_AUTHZID;
extern const QName QN_SASL_INVALID_MECHANISM;
extern const QName QN_SASL_MECHANISM_TOO_WEAK;
extern const QName QN_SASL_NOT_AUTHORIZED;
// Signals a passing fault on the server, so the same credentials may work later;
// QN_SASL_NOT_AUTHORIZED means they were refused.
extern const QName QN_SASL_TEMPORARY_AUTH_FAILURE;
extern const QName QN_MISSING_USERNAME;
extern const QName QN_DIALBACK_RESULT;
extern const QName QN_DIALBACK_VERIFY;
// Matched below a stanza's error child. Unlike a stream error, such an error leaves the connection
// usable.
extern const QName QN_STANZA_BAD_REQUEST;
extern const QName QN_STANZA_CONFLICT;
extern const QName QN_STANZA_FEATURE_NOT_IMPLEMENTED;
extern const QName QN_STANZA_FORBIDDEN;
extern const QName QN_STANZA_GONE;
extern const QName QN_STANZA_INTERNAL_SERVER_ERROR;
extern const QName QN_STANZA_ITEM_NOT_FOUND;
extern const QName QN_STANZA_JID_MALFORMED;
extern const QName QN_STANZA_NOT_ACCEPTABLE;
extern const QName QN_STANZA_NOT_ALLOWED;
extern const QName QN_STANZA_PAYMENT_REQUIRED;
extern const QName QN_STANZA_RECIPIENT_UNAVAILABLE;
extern const QName QN_STANZA_REDIRECT;
extern const QName QN_STANZA_REGISTRATION_REQUIRED;
extern const QName QN_STANZA_REMOTE_SERVER_NOT_FOUND;
extern const QName QN_STANZA_REMOTE_SERVER_TIMEOUT;
extern const QName QN_STANZA_RESOURCE_CONSTRAINT;
extern const QName QN_STANZA_SERVICE_UNAVAILABLE;
extern const QName QN_STANZA_SUBSCRIPTION_REQUIRED;
extern const QName QN_STANZA_UNDEFINED_CONDITION;
extern const QName QN_STANZA_UNEXPECTED_REQUEST;
extern const QName QN_STANZA_TEXT;
// Has to follow login and come before ordinary stanzas, since it gives the connection its full
// address.
extern const QName QN_BIND_BIND;
extern const QName QN_BIND_RESOURCE;
// An element with the address as its text; QN_JID is an attribute, as on roster items.
extern const QName QN_BIND_JID;
extern const QName QN_MESSAGE;
extern const QName QN_BODY;
extern const QName QN_SUBJECT;
extern const QName QN_THREAD;
extern const QName QN_PRESENCE;
extern const QName QN_SHOW;
extern const QName QN_STATUS;
extern const QName QN_LANG;
extern const QName QN_PRIORITY;
extern const QName QN_IQ;
// Sits inside the failed stanza's reply, whose type is error, and contains one of the QN_STANZA
// conditions.
extern const QName QN_ERROR;
// For streams between servers. Code serving both kinds of stream has to compare with this set and
// with the client set above.
extern const QName QN_SERVER_MESSAGE;
extern const QName QN_SERVER_BODY;
extern const QName QN_SERVER_SUBJECT;
extern const QName QN_SERVER_THREAD;
extern const QName QN_SERVER_PRESENCE;
extern const QName QN_SERVER_SHOW;
extern const QName QN_SERVER_STATUS;
extern const QName QN_SERVER_LANG;
extern const QName QN_SERVER_PRIORITY;
extern const QName QN_SERVER_IQ;
extern const QName QN_SERVER_ERROR;
extern const QName QN_SESSION_SESSION;
extern const QName QN_PRIVACY_QUERY;
extern const QName QN_PRIVACY_ACTIVE;
extern const QName QN_PRIVACY_DEFAULT;
extern const QName QN_PRIVACY_LIST;
extern const QName QN_PRIVACY_ITEM;
extern const QName QN_PRIVACY_IQ;
extern const QName QN_PRIVACY_MESSAGE;
extern const QName QN_PRIVACY_PRESENCE_IN;
extern const QName QN_PRIVACY_PRESENCE_OUT;
extern const QName QN_ROSTER_QUERY;
extern const QName QN_ROSTER_ITEM;
extern const QName QN_ROSTER_GROUP;
extern const QName QN_VCARD;
extern const QName QN_VCARD_FN;
extern const QName QN_VCARD_PHOTO;
extern const QName QN_VCARD_PHOTO_BINVAL;
// Attribute names without a namespace. They do not match an element of the same local part,
// because elements here carry a namespace: QN_SUBJECT, for instance, is in jabber:client.
extern const QName QN_NAME;
extern const QName QN_TO;
extern const QName QN_FROM;
extern const QName QN_TYPE;
extern const QName QN_ID;
extern const QName QN_CODE;
extern const QName QN_VALUE;
extern const QName QN_ACTION;
extern const QName QN_ORDER;
extern const QName QN_MECHANISM;
extern const QName QN_ASK;
extern const QName QN_JID;
extern const QName QN_SUBSCRIPTION;
extern const QName QN_TITLE1;
extern const QName QN_TITLE2;
extern const QName QN_SOURCE;
extern const QName QN_NODE;
extern const QName QN_CATEGORY;
extern const QName QN_VAR;
extern const QName QN_VER;
extern const QName QN_EXT;
extern const QName QN_ENCODING;
extern const QName QN_VERSION;
extern const QName kQnStamp;
extern const QName QN_XML_LANG;
// Set as attributes to choose a prefix by hand; otherwise the printer derives one, such as cli for
// jabber:client.
extern const QName QN_XMLNS_CLIENT;
extern const QName QN_XMLNS_SERVER;
extern const QName QN_XMLNS_STREAM;
extern const QName QN_PING;
// Has the same local part as QN_DISCO_ITEMS_QUERY, QN_ROSTER_QUERY and QN_PRIVACY_QUERY, so always
// compare the whole QName.
extern const QName QN_DISCO_INFO_QUERY;
extern const QName QN_DISCO_IDENTITY;
extern const QName QN_DISCO_FEATURE;
extern const QName QN_DISCO_ITEMS_QUERY;
extern const QName QN_DISCO_ITEM;
// Sent in presence to advertise the client's features in short form, so that peers can reuse an
// earlier disco answer.
extern const QName QN_CAPS_C;
extern const QName kQnVCardX;
extern const QName kQnVCardPhoto;
extern const QName kQnNickname;
extern const QName QN_CS_ACTIVE;
extern const QName QN_CS_COMPOSING;
extern const QName QN_CS_PAUSED;
extern const QName QN_CS_INACTIVE;
// The user has left the conversation. It is unrelated to QN_STANZA_GONE, an error condition.
extern const QName QN_CS_GONE;
// Marks a stanza that was stored before delivery; its stamp attribute holds the original time.
extern const QName kQnDelayX;
extern const QName kQnDelay;

}  // namespace xmpp
