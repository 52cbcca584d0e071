/*
 * Defines the namespace strings, protocol words and qualified names that the XMPP code matches and
 * sends. The Constants functions create their strings on first call, while the objects after them
 * are built at program start, in the order they are written here. Later objects are made from
 * earlier ones, so a namespace string has to stand above each QName that uses it. Static
 * initializers in other files can call the functions but cannot count on the objects being ready.
 */
#include "engine/signalling/xmpp/xml/xmpp_constants.h"

namespace xmpp {

// The string is created on the first call, which C++ makes thread-safe, and is never deleted, so
// the reference stays usable even while other static objects are destroyed at exit. The functions
// below work the same way. Namespace names are compared as exact text, so changing one character
// names another namespace.
const std::string& Constants::ns_client() {
  static const std::string* s = new std::string("jabber:client");
  return *s;
}
const std::string& Constants::ns_server() {
  static const std::string* s = new std::string("jabber:server");
  return *s;
}
// An identifier only; nothing is fetched from it. It covers the stream's root element, its
// features and its error wrapper, but not the error conditions.
const std::string& Constants::ns_stream() {
  static const std::string* s = new std::string("http://etherx.jabber.org/streams");
  return *s;
}
// Covers the conditions inside a stream error, whereas the error element around them belongs to
// ns_stream().
const std::string& Constants::ns_xstream() {
  static const std::string* s = new std::string("urn:ietf:params:xml:ns:xmpp-streams");
  return *s;
}
const std::string& Constants::ns_tls() {
  static const std::string* s = new std::string("urn:ietf:params:xml:ns:xmpp-tls");
  return *s;
}
const std::string& Constants::ns_sasl() {
  static const std::string* s = new std::string("urn:ietf:params:xml:ns:xmpp-sasl");
  return *s;
}
const std::string& Constants::ns_bind() {
  static const std::string* s = new std::string("urn:ietf:params:xml:ns:xmpp-bind");
  return *s;
}
const std::string& Constants::ns_dialback() {
  static const std::string* s = new std::string("jabber:server:dialback");
  return *s;
}
const std::string& Constants::ns_session() {
  static const std::string* s = new std::string("urn:ietf:params:xml:ns:xmpp-session");
  return *s;
}
// Covers the conditions inside a stanza error. The error element around them takes the namespace
// of the stanza, jabber:client or jabber:server.
const std::string& Constants::ns_stanza() {
  static const std::string* s = new std::string("urn:ietf:params:xml:ns:xmpp-stanzas");
  return *s;
}
const std::string& Constants::ns_privacy() {
  static const std::string* s = new std::string("jabber:iq:privacy");
  return *s;
}
const std::string& Constants::ns_roster() {
  static const std::string* s = new std::string("jabber:iq:roster");
  return *s;
}
// The whole name, with no scheme in front. XmlnsStack would derive the prefix temp from it, as a
// last word of four letters is kept whole.
const std::string& Constants::ns_vcard() {
  static const std::string* s = new std::string("vcard-temp");
  return *s;
}
const std::string& Constants::ns_ping() {
  static const std::string* s = new std::string("urn:xmpp:ping");
  return *s;
}
// The bare word, not the namespace: ns_client() gives jabber:client.
const std::string& Constants::str_client() {
  static const std::string* s = new std::string("client");
  return *s;
}
const std::string& Constants::str_server() {
  static const std::string* s = new std::string("server");
  return *s;
}
const std::string& Constants::str_stream() {
  static const std::string* s = new std::string("stream");
  return *s;
}

// A const at namespace scope is private to its file unless declared extern first. The header
// included above does that for these, so a new constant needs an extern line there before other
// files can link to it.
const std::string NS_GOOGLE_AUTH("google:auth");
// This and the next differ only after the # sign. Both are used with a query element, so the
// namespace alone tells an info request from an items request.
const std::string NS_DISCO_INFO("http://jabber.org/protocol/disco#info");
const std::string NS_DISCO_ITEMS("http://jabber.org/protocol/disco#items");
const std::string NS_CAPS("http://jabber.org/protocol/caps");
// Not the same as ns_vcard(): this one marks the update notice carried in presence, the other the
// card itself.
const std::string kNSVCard("vcard-temp:x:update");
const std::string kNSNickname("http://jabber.org/protocol/nick");
const std::string NS_CHATSTATE("http://jabber.org/protocol/chatstates");
// Delayed delivery has two namespaces, this and the next, and the element name differs too: x
// here, delay there. Code that accepts both has to test for both names.
const std::string kNSDelay("jabber:x:delay");
const std::string kNSUrnDelay("urn:xmpp:delay");

// The four values of an iq's type attribute. A get or set expects a reply of type result or error
// with the same id.
const std::string STR_GET("get");
const std::string STR_SET("set");
const std::string STR_RESULT("result");
const std::string STR_ERROR("error");
// Serves twice, as does STR_TO: as an attribute name on stanzas and as a subscription state in the
// roster, next to STR_BOTH.
const std::string STR_FROM("from");
const std::string STR_TO("to");
const std::string STR_BOTH("both");
// A subscription value that a client sends in a roster set to delete the contact.
const std::string STR_REMOVE("remove");
const std::string STR_UNAVAILABLE("unavailable");
const std::string STR_TYPE("type");
const std::string STR_ID("id");
const std::string STR_NAME("name");
const std::string STR_JID("jid");
const std::string STR_SUBSCRIPTION("subscription");
const std::string STR_ASK("ask");
// The forms with and without d are different presence types: subscribe asks for a contact's
// presence and subscribed grants it; unsubscribe gives up one's own subscription and unsubscribed
// refuses or cancels the other side's.
const std::string STR_SUBSCRIBE("subscribe");
const std::string STR_SUBSCRIBED("subscribed");
const std::string STR_UNSUBSCRIBE("unsubscribe");
const std::string STR_UNSUBSCRIBED("unsubscribed");
// The values of the show element begin here. Available presence without a show element means plain
// online, so there is no constant for that state.
const std::string STR_SHOW_AWAY("away");
const std::string STR_SHOW_CHAT("chat");
const std::string STR_SHOW_DND("dnd");
const std::string STR_SHOW_XA("xa");
// Not one of the protocol's show values; on the wire, going offline is presence of type
// unavailable.
const std::string STR_SHOW_OFFLINE("offline");

const Jid JID_EMPTY(XmlConstants::str_empty());

// A QName joins a namespace and a local part and holds no prefix here, so stream:stream matches
// whatever prefix the peer declared for the namespace. The unqualified ns_stream() is the inline
// function from the header.
const QName QN_STREAM_STREAM(true, ns_stream(), "stream");
const QName QN_STREAM_FEATURES(true, ns_stream(), "features");
// Concerns the whole stream, which is closed after it. QN_ERROR has the same local part but
// reports on a single stanza.
const QName QN_STREAM_ERROR(true, ns_stream(), "error");
// From here on come the conditions found as children of QN_STREAM_ERROR.
const QName QN_XSTREAM_BAD_FORMAT(true, ns_xstream(), "bad-format");
const QName QN_XSTREAM_BAD_NAMESPACE_PREFIX(true, ns_xstream(), "bad-namespace-prefix");
const QName QN_XSTREAM_CONFLICT(true, ns_xstream(), "conflict");
const QName QN_XSTREAM_CONNECTION_TIMEOUT(true, ns_xstream(), "connection-timeout");
const QName QN_XSTREAM_HOST_GONE(true, ns_xstream(), "host-gone");
const QName QN_XSTREAM_HOST_UNKNOWN(true, ns_xstream(), "host-unknown");
const QName QN_XSTREAM_IMPROPER_ADDRESSIING(true, ns_xstream(), "improper-addressing");
const QName QN_XSTREAM_INTERNAL_SERVER_ERROR(true, ns_xstream(), "internal-server-error");
const QName QN_XSTREAM_INVALID_FROM(true, ns_xstream(), "invalid-from");
const QName QN_XSTREAM_INVALID_ID(true, ns_xstream(), "invalid-id");
const QName QN_XSTREAM_INVALID_NAMESPACE(true, ns_xstream(), "invalid-namespace");
const QName QN_XSTREAM_INVALID_XML(true, ns_xstream(), "invalid-xml");
const QName QN_XSTREAM_NOT_AUTHORIZED(true, ns_xstream(), "not-authorized");
const QName QN_XSTREAM_POLICY_VIOLATION(true, ns_xstream(), "policy-violation");
const QName QN_XSTREAM_REMOTE_CONNECTION_FAILED(true, ns_xstream(), "remote-connection-failed");
const QName QN_XSTREAM_RESOURCE_CONSTRAINT(true, ns_xstream(), "resource-constraint");
const QName QN_XSTREAM_RESTRICTED_XML(true, ns_xstream(), "restricted-xml");
// The element's text names the host to connect to instead.
const QName QN_XSTREAM_SEE_OTHER_HOST(true, ns_xstream(), "see-other-host");
const QName QN_XSTREAM_SYSTEM_SHUTDOWN(true, ns_xstream(), "system-shutdown");
const QName QN_XSTREAM_UNDEFINED_CONDITION(true, ns_xstream(), "undefined-condition");
const QName QN_XSTREAM_UNSUPPORTED_ENCODING(true, ns_xstream(), "unsupported-encoding");
const QName QN_XSTREAM_UNSUPPORTED_STANZA_TYPE(true, ns_xstream(), "unsupported-stanza-type");
const QName QN_XSTREAM_UNSUPPORTED_VERSION(true, ns_xstream(), "unsupported-version");
const QName QN_XSTREAM_XML_NOT_WELL_FORMED(true, ns_xstream(), "xml-not-well-formed");
// An optional description for people, not a condition, so code looking for the condition among the
// children has to pass over it.
const QName QN_XSTREAM_TEXT(true, ns_xstream(), "text");
// The client sends starttls and waits for proceed. The TLS handshake starts right after that, and
// a new stream is opened over the secured connection.
const QName QN_TLS_STARTTLS(true, ns_tls(), "starttls");
const QName QN_TLS_REQUIRED(true, ns_tls(), "required");
const QName QN_TLS_PROCEED(true, ns_tls(), "proceed");
const QName QN_TLS_FAILURE(true, ns_tls(), "failure");
// Sent inside the stream features, with one mechanism child for each method offered.
const QName QN_SASL_MECHANISMS(true, ns_sasl(), "mechanisms");
const QName QN_SASL_MECHANISM(true, ns_sasl(), "mechanism");
// The client opens with auth, then challenge and response alternate until success or failure.
// After success both sides start a new stream.
const QName QN_SASL_AUTH(true, ns_sasl(), "auth");
const QName QN_SASL_CHALLENGE(true, ns_sasl(), "challenge");
const QName QN_SASL_RESPONSE(true, ns_sasl(), "response");
const QName QN_SASL_ABORT(true, ns_sasl(), "abort");
const QName QN_SASL_SUCCESS(true, ns_sasl(), "success");
const QName QN_SASL_FAILURE(true, ns_sasl(), "failure");
// From here to QN_SASL_TEMPORARY_AUTH_FAILURE the names are reasons found inside a failure
// element. This one answers the client's abort.
const QName QN_SASL_ABORTED(true, ns_sasl(), "aborted");
const QName QN_SASL_INCORRECT_ENCODING(true, ns_sasl(), "incorrect-encoding");
const QName QN_SASL_INVALID_AUTHZID(true, ns_sasl(), "invalid-authzid");
const QName QN_SASL_INVALID_MECHANISM(true, ns_sasl(), "invalid-mechanism");
const QName QN_SASL_MECHANISM_TOO_WEAK(true, ns_sasl(), "mechanism-too-weak");
const QName QN_SASL_NOT_AUTHORIZED(true, ns_sasl(), "not-authorized");
const QName QN_SASL_TEMPORARY_AUTH_FAILURE(true, ns_sasl(), "temporary-auth-failure");
// Has a namespace of its own, so a search limited to ns_sasl() does not find it.
const QName QN_MISSING_USERNAME(true, NS_GOOGLE_AUTH, "missing-username");
const QName QN_DIALBACK_RESULT(true, ns_dialback(), "result");
const QName QN_DIALBACK_VERIFY(true, ns_dialback(), "verify");
// Conditions inside a stanza's error element. Several local parts, such as conflict and
// resource-constraint, also occur among the stream conditions, so comparing local parts alone
// would mix up a failed stanza with a failed stream.
const QName QN_STANZA_BAD_REQUEST(true, ns_stanza(), "bad-request");
const QName QN_STANZA_CONFLICT(true, ns_stanza(), "conflict");
const QName QN_STANZA_FEATURE_NOT_IMPLEMENTED(true, ns_stanza(), "feature-not-implemented");
const QName QN_STANZA_FORBIDDEN(true, ns_stanza(), "forbidden");
const QName QN_STANZA_GONE(true, ns_stanza(), "gone");
const QName QN_STANZA_INTERNAL_SERVER_ERROR(true, ns_stanza(), "internal-server-error");
const QName QN_STANZA_ITEM_NOT_FOUND(true, ns_stanza(), "item-not-found");
const QName QN_STANZA_JID_MALFORMED(true, ns_stanza(), "jid-malformed");
const QName QN_STANZA_NOT_ACCEPTABLE(true, ns_stanza(), "not-acceptable");
const QName QN_STANZA_NOT_ALLOWED(true, ns_stanza(), "not-allowed");
const QName QN_STANZA_PAYMENT_REQUIRED(true, ns_stanza(), "payment-required");
const QName QN_STANZA_RECIPIENT_UNAVAILABLE(true, ns_stanza(), "recipient-unavailable");
const QName QN_STANZA_REDIRECT(true, ns_stanza(), "redirect");
const QName QN_STANZA_REGISTRATION_REQUIRED(true, ns_stanza(), "registration-required");
const QName QN_STANZA_REMOTE_SERVER_NOT_FOUND(true, ns_stanza(), "remote-server-not-found");
const QName QN_STANZA_REMOTE_SERVER_TIMEOUT(true, ns_stanza(), "remote-server-timeout");
const QName QN_STANZA_RESOURCE_CONSTRAINT(true, ns_stanza(), "resource-constraint");
const QName QN_STANZA_SERVICE_UNAVAILABLE(true, ns_stanza(), "service-unavailable");
const QName QN_STANZA_SUBSCRIPTION_REQUIRED(true, ns_stanza(), "subscription-required");
const QName QN_STANZA_UNDEFINED_CONDITION(true, ns_stanza(), "undefined-condition");
const QName QN_STANZA_UNEXPECTED_REQUEST(true, ns_stanza(), "unexpected-request");
const QName QN_STANZA_TEXT(true, ns_stanza(), "text");
// Sent in an iq of type set, with an optional resource child for the wanted name. The server's
// result carries the full address in a jid child, which may hold another resource than the one
// asked for.
const QName QN_BIND_BIND(true, ns_bind(), "bind");
const QName QN_BIND_RESOURCE(true, ns_bind(), "resource");
const QName QN_BIND_JID(true, ns_bind(), "jid");
// Stanzas and their children on a client connection. Where jabber:client is the default namespace,
// XmlnsStack formats these without a prefix.
const QName QN_MESSAGE(true, ns_client(), "message");
const QName QN_BODY(true, ns_client(), "body");
const QName QN_SUBJECT(true, ns_client(), "subject");
const QName QN_THREAD(true, ns_client(), "thread");
const QName QN_PRESENCE(true, ns_client(), "presence");
const QName QN_SHOW(true, ns_client(), "show");
const QName QN_STATUS(true, ns_client(), "status");
// Lies in jabber:client, so it does not match the standard xml:lang attribute; QN_XML_LANG does.
const QName QN_LANG(true, ns_client(), "lang");
const QName QN_PRIORITY(true, ns_client(), "priority");
const QName QN_IQ(true, ns_client(), "iq");
const QName QN_ERROR(true, ns_client(), "error");
// Repeats the client names one for one in jabber:server. A stanza from a server stream does not
// match the client constants, even though the tags look alike.
const QName QN_SERVER_MESSAGE(true, ns_server(), "message");
const QName QN_SERVER_BODY(true, ns_server(), "body");
const QName QN_SERVER_SUBJECT(true, ns_server(), "subject");
const QName QN_SERVER_THREAD(true, ns_server(), "thread");
const QName QN_SERVER_PRESENCE(true, ns_server(), "presence");
const QName QN_SERVER_SHOW(true, ns_server(), "show");
const QName QN_SERVER_STATUS(true, ns_server(), "status");
const QName QN_SERVER_LANG(true, ns_server(), "lang");
const QName QN_SERVER_PRIORITY(true, ns_server(), "priority");
const QName QN_SERVER_IQ(true, ns_server(), "iq");
const QName QN_SERVER_ERROR(true, ns_server(), "error");
const QName QN_SESSION_SESSION(true, ns_session(), "session");
// The query holds active, default and list elements, and a list holds the items.
const QName QN_PRIVACY_QUERY(true, ns_privacy(), "query");
const QName QN_PRIVACY_ACTIVE(true, ns_privacy(), "active");
const QName QN_PRIVACY_DEFAULT(true, ns_privacy(), "default");
const QName QN_PRIVACY_LIST(true, ns_privacy(), "list");
const QName QN_PRIVACY_ITEM(true, ns_privacy(), "item");
// This and the next three are children of a privacy item that narrow which stanzas it applies to.
// They are not stanzas themselves, despite the shared local parts.
const QName QN_PRIVACY_IQ(true, ns_privacy(), "iq");
const QName QN_PRIVACY_MESSAGE(true, ns_privacy(), "message");
const QName QN_PRIVACY_PRESENCE_IN(true, ns_privacy(), "presence-in");
const QName QN_PRIVACY_PRESENCE_OUT(true, ns_privacy(), "presence-out");
const QName QN_ROSTER_QUERY(true, ns_roster(), "query");
const QName QN_ROSTER_ITEM(true, ns_roster(), "item");
// A child of the roster item with the group name as its text; an item may have several.
const QName QN_ROSTER_GROUP(true, ns_roster(), "group");
// XML names are case-sensitive, so the mixed case here and the capitals below have to stay as they
// are.
const QName QN_VCARD(true, ns_vcard(), "vCard");
const QName QN_VCARD_FN(true, ns_vcard(), "FN");
const QName QN_VCARD_PHOTO(true, ns_vcard(), "PHOTO");
// Lies inside PHOTO and holds the image bytes as base64 text.
const QName QN_VCARD_PHOTO_BINVAL(true, ns_vcard(), "BINVAL");
// From here to kQnStamp the names have no namespace, as fits attributes written without a prefix:
// a default namespace applies to elements only. In an iq with a type attribute, iq is in
// jabber:client but type is in none.
const QName QN_NAME(true, XmlConstants::str_empty(), "name");
const QName QN_TO(true, XmlConstants::str_empty(), "to");
const QName QN_FROM(true, XmlConstants::str_empty(), "from");
const QName QN_TYPE(true, XmlConstants::str_empty(), "type");
const QName QN_ID(true, XmlConstants::str_empty(), "id");
const QName QN_CODE(true, XmlConstants::str_empty(), "code");
const QName QN_VALUE(true, XmlConstants::str_empty(), "value");
const QName QN_ACTION(true, XmlConstants::str_empty(), "action");
const QName QN_ORDER(true, XmlConstants::str_empty(), "order");
const QName QN_MECHANISM(true, XmlConstants::str_empty(), "mechanism");
const QName QN_ASK(true, XmlConstants::str_empty(), "ask");
const QName QN_JID(true, XmlConstants::str_empty(), "jid");
const QName QN_SUBSCRIPTION(true, XmlConstants::str_empty(), "subscription");
const QName QN_TITLE1(true, XmlConstants::str_empty(), "title1");
const QName QN_TITLE2(true, XmlConstants::str_empty(), "title2");
const QName QN_SOURCE(true, XmlConstants::str_empty(), "source");
const QName QN_NODE(true, XmlConstants::str_empty(), "node");
const QName QN_CATEGORY(true, XmlConstants::str_empty(), "category");
const QName QN_VAR(true, XmlConstants::str_empty(), "var");
// With node and ext, an attribute of the QN_CAPS_C element.
const QName QN_VER(true, XmlConstants::str_empty(), "ver");
const QName QN_EXT(true, XmlConstants::str_empty(), "ext");
const QName QN_ENCODING(true, XmlConstants::str_empty(), "encoding");
const QName QN_VERSION(true, XmlConstants::str_empty(), "version");
// Used on both delay elements, but the date format differs: jabber:x:delay writes the date without
// dashes, urn:xmpp:delay with them.
const QName kQnStamp(true, XmlConstants::str_empty(), "stamp");
// Needs no declaration, because PrefixForNs always answers xml for this namespace; FormatQName
// gives xml:lang.
const QName QN_XML_LANG(true, XmlConstants::ns_xml(), "lang");
// These three are namespace declarations in attribute form. When an element carries this one,
// PrintElement binds the prefix client to its value, and the tag shows xmlns:client.
const QName QN_XMLNS_CLIENT(true, XmlConstants::ns_xmlns(), "client");
const QName QN_XMLNS_SERVER(true, XmlConstants::ns_xmlns(), "server");
const QName QN_XMLNS_STREAM(true, XmlConstants::ns_xmlns(), "stream");
// Sent in an iq of type get. An error reply also proves that the peer is reachable.
const QName QN_PING(true, ns_ping(), "ping");
const QName QN_DISCO_INFO_QUERY(true, NS_DISCO_INFO, "query");
const QName QN_DISCO_IDENTITY(true, NS_DISCO_INFO, "identity");
const QName QN_DISCO_FEATURE(true, NS_DISCO_INFO, "feature");
const QName QN_DISCO_ITEMS_QUERY(true, NS_DISCO_ITEMS, "query");
const QName QN_DISCO_ITEM(true, NS_DISCO_ITEMS, "item");
const QName QN_CAPS_C(true, NS_CAPS, "c");
const QName kQnVCardX(true, kNSVCard, "x");
// Lower case, and holds a hash of the image, unlike QN_VCARD_PHOTO, which holds the image itself.
const QName kQnVCardPhoto(true, kNSVCard, "photo");
const QName kQnNickname(true, kNSNickname, "nick");
// A message carries at most one of these five states.
const QName QN_CS_ACTIVE(true, NS_CHATSTATE, "active");
const QName QN_CS_COMPOSING(true, NS_CHATSTATE, "composing");
const QName QN_CS_PAUSED(true, NS_CHATSTATE, "paused");
const QName QN_CS_INACTIVE(true, NS_CHATSTATE, "inactive");
const QName QN_CS_GONE(true, NS_CHATSTATE, "gone");
// The local part x is shared with kQnVCardX, so only the namespace shows which extension an x
// element belongs to.
const QName kQnDelayX(true, kNSDelay, "x");
const QName kQnDelay(true, kNSUrnDelay, "delay");

}  // namespace xmpp
