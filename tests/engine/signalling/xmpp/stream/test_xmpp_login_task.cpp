/*
 * Scripts the server's side of a sign-in and checks what the client writes at each step and which
 * error it ends with when an answer is wrong. The order is stream header, features, optional TLS
 * with a new header, authentication, another header, resource binding and, where required, a
 * session. Requests carry ids chosen by the client, so the script must take each request before it
 * can answer it. Tests that need several sign-ins create a new harness for each, since a failed
 * login deletes its client.
 */
#include "engine/signalling/xmpp/stream/xmpp_login_task.h"

#include <gtest/gtest.h>

#include "engine/base/text/base64.h"
#include "tests/engine/signalling/xmpp/xmpp_harness.h"

using namespace xmpp_test;
using xmpp::XmppEngine;

namespace {

class LoginTest : public ::testing::Test {
 protected:
  // Applies the settings before Start, then opens the socket so that the client writes its first
  // header. With allow_plain false the password may go out only over TLS.
  void Begin(bool use_tls, bool allow_plain = true) {
    auto s = h.Settings();
    s.use_tls = use_tls;
    s.allow_plain = allow_plain;
    h.Start(s);
    h.socket()->Open();
    h.Run();
  }
  XmppEngine::Error Error() { return h.pump()->GetError(nullptr); }
  XmppHarness h;
};

}  // namespace

// Plain authentication is not allowed on an open link here, so this run also shows that TLS is
// what permits it.
TEST_F(LoginTest, FullRunWithTlsBindAndSessionOpensWithTheBoundJid) {
  Begin(true, false);
  std::string header = h.socket()->Take();
  EXPECT_EQ(
      "<stream:stream to=\"example.com\" xml:lang=\"en\" version=\"1.0\" "
      "xmlns:stream=\"http://etherx.jabber.org/streams\" xmlns=\"jabber:client\">\r\n",
      header);
  h.Feed(kServerHeader);
  h.Feed(kTlsFeatures);
  EXPECT_EQ("<starttls xmlns=\"urn:ietf:params:xml:ns:xmpp-tls\"/>", h.socket()->Take());
  h.Feed("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
  EXPECT_EQ("example.com", h.socket()->tls_domain);
  h.socket()->TlsUp();
  // TLS starts the stream over: the client sends a new header and waits for new features before it
  // authenticates.
  EXPECT_NE(std::string::npos, h.socket()->Take().find("<stream:stream to=\"example.com\""));
  h.Feed(kServerHeader);
  h.Feed(kSaslFeatures);
  std::string auth = h.socket()->Take();
  // Fatal on failure, because the lines below cut the payload out of this string by position.
  ASSERT_EQ(0u, auth.find("<auth xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\" mechanism=\"PLAIN\">")) << auth;
  // Keeps the text between the end of the start tag and the next tag, which is the base64 payload.
  std::string b64 = auth.substr(auth.find('>') + 1);
  b64 = b64.substr(0, b64.find('<'));
  // The payload is an empty authorization identity, a zero byte, the user, a zero byte and the
  // password: 1 + 5 + 1 + 6 = 13 bytes. The length is given because the string would otherwise end
  // at its first zero byte.
  EXPECT_EQ(std::string("\0alice\0s3cret", 13), Norvan::base64::Base64::decode(b64));
  h.Feed("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
  h.Feed(kServerHeader);
  h.Feed(kBindSessionFeatures);
  std::string bind = h.socket()->Take();
  EXPECT_NE(std::string::npos, bind.find("<bind xmlns=\"urn:ietf:params:xml:ns:xmpp-bind\"><resource>norvan</resource></bind>"));
  h.Feed("<iq type='result' id='" + LastId(bind) +
         "'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>alice@example.com/norvan</jid></bind></iq>");
  std::string session = h.socket()->Take();
  EXPECT_NE(std::string::npos, session.find("<session xmlns=\"urn:ietf:params:xml:ns:xmpp-session\"/>"));
  // Binding alone does not open the stream when the server requires a session; that takes the
  // second answer.
  EXPECT_EQ(XmppEngine::STATE_OPENING, h.client()->GetState());
  h.Feed("<iq type='result' id='" + LastId(session) + "'/>");
  EXPECT_EQ(XmppEngine::STATE_OPEN, h.client()->GetState());
  // The JID is the one from the server's bind answer, which may differ from what the client asked
  // for.
  EXPECT_EQ("alice@example.com/norvan", h.client()->jid().Str());
  EXPECT_TRUE(h.client()->engine()->IsEncrypted());
  // Only the new stream header is written while the handshake runs (the
  // socket holds it until TLS is up).
  EXPECT_EQ(0u, h.socket()->written_during_handshake.find("<stream:stream"));
  EXPECT_EQ(std::string::npos, h.socket()->written_during_handshake.find("<auth"));
}

// With no session on offer, or only an optional one, the bind answer is the last step and opens
// the stream.
TEST_F(LoginTest, SessionIsSkippedWhenOptionalOrAbsent) {
  for (const char* features : {kBindOnlyFeatures, kBindOptionalSessionFeatures}) {
    XmppHarness one;
    one.LoginPlain(features);
    EXPECT_EQ(XmppEngine::STATE_OPEN, one.client()->GetState()) << features;
  }
}

// The server offers PLAIN, but TLS is off and plain authentication is not allowed. The client
// gives up by itself with ERROR_AUTH.
TEST_F(LoginTest, PasswordIsNeverSentInTheClearWithoutTheTrustedLinkSetting) {
  Begin(false, false);
  h.Feed(kServerHeader);
  h.Feed(kSaslFeatures);
  // Searches all that was ever written, not just the last step, and reads the wire because the
  // socket is gone by now.
  EXPECT_EQ(std::string::npos, h.wire().written.find("<auth"));
  EXPECT_EQ(XmppEngine::ERROR_AUTH, Error());
  EXPECT_EQ(XmppEngine::STATE_CLOSED, h.pump()->last_state());
  EXPECT_EQ(1, h.wire().closes);
}

TEST_F(LoginTest, FailuresEndWithTheirErrorCode) {
  // Each string in server is delivered as one read, and the last one causes the failure. Some
  // cases differ only in detail: a mechanism name in lower case does not count as PLAIN, and a
  // missing user name gets its own error instead of the one for a wrong password.
  struct Case {
    const char* name;
    bool use_tls;
    std::vector<std::string> server;
    XmppEngine::Error error;
  } cases[] = {
      {"version 1.1", false, {"<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' id='1' version='1.1'>"}, XmppEngine::ERROR_VERSION},
      {"no id", false, {"<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>"}, XmppEngine::ERROR_VERSION},
      {"other default namespace", false, {"<stream:stream xmlns='jabber:server' xmlns:stream='http://etherx.jabber.org/streams' id='1' version='1.0'>"}, XmppEngine::ERROR_VERSION},
      {"not features", false, {kServerHeader, "<message/>"}, XmppEngine::ERROR_VERSION},
      {"tls wanted, none offered", true, {kServerHeader, kSaslFeatures}, XmppEngine::ERROR_TLS},
      {"tls refused", true, {kServerHeader, kTlsFeatures, "<failure xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"}, XmppEngine::ERROR_TLS},
      {"no mechanisms", false, {kServerHeader, kBindOnlyFeatures}, XmppEngine::ERROR_AUTH},
      {"lower-case plain", false, {kServerHeader, "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>plain</mechanism></mechanisms></stream:features>"}, XmppEngine::ERROR_AUTH},
      {"wrong password", false, {kServerHeader, kSaslFeatures, "<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><not-authorized/></failure>"}, XmppEngine::ERROR_UNAUTHORIZED},
      {"missing user name", false, {kServerHeader, kSaslFeatures, "<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><missing-username xmlns='google:auth'/></failure>"}, XmppEngine::ERROR_MISSING_USERNAME},
      {"non-sasl answer", false, {kServerHeader, kSaslFeatures, "<iq type='result'/>"}, XmppEngine::ERROR_AUTH},
      {"no bind", false, {kServerHeader, kSaslFeatures, "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>", kServerHeader, "<stream:features/>"}, XmppEngine::ERROR_BIND},
      {"stream error", false, {kServerHeader, "<stream:error><host-unknown xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>"}, XmppEngine::ERROR_STREAM},
      {"server closes", false, {kServerHeader, "</stream:stream>"}, XmppEngine::ERROR_DOCUMENT_CLOSED},
      {"malformed", false, {kServerHeader, "<a></b>"}, XmppEngine::ERROR_XML},
      {"doctype", false, {"<!DOCTYPE x [<!ENTITY a 'aaaa'>]>"}, XmppEngine::ERROR_XML},
  };
  for (const auto& c : cases) {
    XmppHarness one;
    auto s = one.Settings();
    s.use_tls = c.use_tls;
    one.Start(s);
    one.socket()->Open();
    one.Run();
    for (const auto& text : c.server) one.Feed(text);
    EXPECT_EQ(c.error, one.pump()->GetError(nullptr)) << c.name;
    EXPECT_EQ(XmppEngine::STATE_CLOSED, one.pump()->last_state()) << c.name;
    // Whatever the cause, the socket is closed exactly once and closed is the last state
    // signalled.
    EXPECT_EQ(1, one.wire().closes) << c.name;
    // Fatal on failure, as back() on an empty list is undefined.
    ASSERT_FALSE(one.states.empty()) << c.name;
    EXPECT_EQ(XmppEngine::STATE_CLOSED, one.states.back()) << c.name;
  }
}

TEST_F(LoginTest, BindAnswersThatDoNotFit) {
  // A bare JID fails; an unrelated iq with another id is ignored meanwhile.
  Begin(false);
  h.Feed(kServerHeader);
  h.Feed(kSaslFeatures);
  h.Feed("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
  h.Feed(kServerHeader);
  h.Feed(kBindSessionFeatures);
  std::string id = LastId(h.socket()->Take());
  // Neither of these is the answer: the first has a foreign id, the second the right id but the
  // type of a request. The login must go on waiting.
  h.Feed("<iq type='result' id='other'/>");
  h.Feed("<iq type='set' id='" + id + "'/>");
  EXPECT_EQ(XmppEngine::STATE_OPENING, h.client()->GetState());
  // Now id and type fit, but the JID has no resource, so no full address was bound.
  h.Feed("<iq type='result' id='" + id +
         "'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>alice@example.com</jid></bind></iq>");
  EXPECT_EQ(XmppEngine::ERROR_BIND, Error());
}

TEST_F(LoginTest, ChallengeIsAbortedAndTheVerdictAwaited) {
  Begin(false);
  h.Feed(kServerHeader);
  h.Feed(kSaslFeatures);
  h.socket()->Take();
  // The client answers a challenge with an abort. It stays in the opening state because the server
  // still owes the failure that ends the exchange.
  h.Feed("<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>abc=</challenge>");
  EXPECT_EQ("<abort xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\"/>", h.socket()->Take());
  EXPECT_EQ(XmppEngine::STATE_OPENING, h.client()->GetState());
}

TEST_F(LoginTest, TlsHandshakeFailureIsATlsErrorAndNoAuthIsWritten) {
  Begin(true, false);
  h.Feed(kServerHeader);
  h.Feed(kTlsFeatures);
  h.Feed("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
  // The server agreed to TLS but the handshake fails. Going on without encryption would expose the
  // password, so the login ends here.
  h.socket()->TlsFails();
  h.Run();
  EXPECT_EQ(XmppEngine::ERROR_TLS, Error());
  EXPECT_EQ(nullptr, h.client());
  EXPECT_EQ(std::string::npos, h.wire().written.find("<auth"));

  // A channel without TLS: the proceed cannot be followed.
  XmppHarness two;
  auto s = two.Settings();
  s.use_tls = true;
  two.Start(s);
  two.socket()->tls_ok = false;
  two.socket()->Open();
  two.Run();
  two.Feed(kServerHeader);
  two.Feed(kTlsFeatures);
  two.socket()->Take();
  // The unchanged length shows that nothing follows the proceed, not even the new stream header.
  size_t written = two.wire().written.size();
  two.Feed("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
  EXPECT_EQ(XmppEngine::ERROR_TLS, two.pump()->GetError(nullptr));
  EXPECT_EQ(written, two.wire().written.size());
}

TEST_F(LoginTest, AStalledLoginEndsWithATimeout) {
  auto s = h.Settings();
  s.login_timeout_ms = 5000;
  h.Start(s);
  h.socket()->Open();
  h.Run();
  h.Feed(kServerHeader);  // and then the server says nothing more
  // Time is simulated, so the limit can be checked to the millisecond: at 4999 the login is still
  // open, at 5000 it has failed.
  h.tm().Advance(4999);
  EXPECT_EQ(XmppEngine::STATE_OPENING, h.client()->GetState());
  h.tm().Advance(1);
  EXPECT_EQ(XmppEngine::ERROR_NETWORK_TIMEOUT, Error());
  EXPECT_EQ(1, h.wire().closes);
  EXPECT_EQ(XmppEngine::STATE_CLOSED, h.states.back());
}

TEST_F(LoginTest, ConnectFailureIsASocketErrorSignalledOnce) {
  XmppHarness one;
  // Built by hand and passed straight to DoLogin, so that connecting fails from the start. The
  // test does not delete it.
  auto* socket = new FakeSocket();
  socket->connect_ok = false;
  one.pump()->DoLogin(one.Settings(), socket);
  one.Run();
  // The client task ended in error and its runner deleted it.
  EXPECT_EQ(nullptr, one.client());
  // The -1 shows that GetError writes the subcode even when it is 0.
  int sub = -1;
  EXPECT_EQ(XmppEngine::ERROR_SOCKET, one.pump()->GetError(&sub));
  EXPECT_EQ(0, sub);
  int closed = 0;
  for (auto st : one.states) closed += st == XmppEngine::STATE_CLOSED;
  EXPECT_EQ(1, closed);
  // Disconnecting after the client has gone must be harmless and leave the state closed.
  one.pump()->DoDisconnect();
  EXPECT_EQ(XmppEngine::STATE_CLOSED, one.pump()->last_state());
}
