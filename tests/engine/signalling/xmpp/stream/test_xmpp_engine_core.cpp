/*
 * Plays the server to an XMPP engine and checks when it takes settings, how it hands out stanzas,
 * what it drops and how it closes. The settings test and the error table use the engine class
 * alone; the other tests go through XmppHarness, where Feed delivers server bytes and the socket's
 * Take returns what the client wrote since the previous Take. The socket goes away with the
 * client, so checks made after a disconnect read wire() instead. Handlers are registered as bare
 * pointers to locals, so they must be removed before they go out of scope unless the client has
 * already gone.
 */
#include "engine/signalling/xmpp/stream/xmpp_engine_core.h"

#include <gtest/gtest.h>

#include "engine/signalling/xmpp/xml/xmpp_constants.h"
#include "engine/signalling/xmpp/stream/xmpp_task.h"
#include "tests/engine/signalling/xmpp/xmpp_harness.h"

using namespace xmpp_test;
using xmpp::XmppEngine;

namespace {

// Counts every stanza it is offered and gives a fixed verdict. The count goes up whether or not it
// claims the stanza, so seen tells how far the dispatch got, not who consumed it.
struct Claimer : xmpp::XmppStanzaHandler {
  explicit Claimer(bool take) : take(take) {}
  bool HandleStanza(const xmpp::XmlElement*) override {
    ++seen;
    return take;
  }
  bool take;
  int seen = 0;
};

}  // namespace

// Connect is the dividing line: setters return OK before it and BADSTATE after it, and input is
// the other way round, refused while the engine is still in its start state.
TEST(XmppEngineCore, SettingsOnlyBeforeConnect) {
  xmpp::XmppEngineCore engine(nullptr);
  EXPECT_EQ(XmppEngine::STATE_START, engine.GetState());
  EXPECT_EQ(xmpp::XMPP_RETURN_OK, engine.SetUser(xmpp::Jid("a@example.com")));
  EXPECT_EQ(xmpp::XMPP_RETURN_BADSTATE, engine.HandleInput("x", 1));
  EXPECT_EQ(xmpp::XMPP_RETURN_OK, engine.Connect());
  EXPECT_EQ(xmpp::XMPP_RETURN_BADSTATE, engine.Connect());
  EXPECT_EQ(xmpp::XMPP_RETURN_BADSTATE, engine.SetUser(xmpp::Jid("b@example.com")));
  EXPECT_EQ("a@example.com", engine.GetUser().Str());
  EXPECT_EQ(xmpp::XMPP_RETURN_BADSTATE, engine.SetUseTls(false));
  EXPECT_EQ(xmpp::XMPP_RETURN_BADSTATE, engine.SetRequestedResource("r"));
  EXPECT_EQ(xmpp::XMPP_RETURN_BADSTATE, engine.SetOutputHandler(nullptr));
  EXPECT_EQ(xmpp::XMPP_RETURN_BADSTATE, engine.SetSessionHandler(nullptr));
  EXPECT_NE(engine.NextId(), engine.NextId());
}

// The client may send as soon as it exists. The engine holds such stanzas back until the login is
// complete, as a server would not accept them earlier.
TEST(XmppEngineCore, StanzasSentDuringLoginFollowTheSessionAnswerInOrder) {
  XmppHarness h;
  h.Start(h.Settings());
  h.socket()->Open();
  h.Run();
  xmpp::XmlElement m1(xmpp::QN_MESSAGE), m2(xmpp::QN_PRESENCE);
  m1.AddAttr(xmpp::QN_ID, "first");
  h.client()->SendStanza(&m1);
  h.client()->SendStanza(&m2);
  EXPECT_EQ(std::string::npos, h.wire().written.find("first"));
  h.Feed(kServerHeader);
  h.Feed(kSaslFeatures);
  h.Feed("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
  h.Feed(kServerHeader);
  h.Feed(kBindSessionFeatures);
  // The client picks its own request ids, so the script reads each one from the request just
  // written. Taking the output at each step also keeps older requests out of the next search.
  std::string bind = h.socket()->Take();
  h.Feed("<iq type='result' id='" + LastId(bind) +
         "'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>alice@example.com/norvan</jid></bind></iq>");
  std::string session = h.socket()->Take();
  // The bind answer releases the session request but not the waiting stanzas.
  EXPECT_EQ(std::string::npos, session.find("first"));
  h.Feed("<iq type='result' id='" + LastId(session) + "'/>");
  // Exact equality works because the Take above emptied the output: the session answer releases
  // these two stanzas, in the order they were sent, and nothing else.
  EXPECT_EQ("<message id=\"first\"/><presence/>", h.socket()->Take());
}

TEST(XmppEngineCore, DispatchByLevelAndUnhandledRequestsGetAnError) {
  XmppHarness h;
  h.LoginPlain();
  xmpp::XmppEngineCore* engine = h.client()->engine();
  // Peek claims and single declines, yet both are followed by the next level. Type claims, and
  // that ends the dispatch before all is asked.
  Claimer peek(true), single(false), type(true), all(true);
  engine->AddStanzaHandler(&peek, XmppEngine::HL_PEEK);
  engine->AddStanzaHandler(&single, XmppEngine::HL_SINGLE);
  engine->AddStanzaHandler(&type, XmppEngine::HL_TYPE);
  engine->AddStanzaHandler(&all, XmppEngine::HL_ALL);
  h.Feed("<message from='b@example.com'/>");
  EXPECT_EQ(1, peek.seen);
  EXPECT_EQ(1, single.seen);  // level 1 taking it does not stop level 2
  EXPECT_EQ(1, type.seen);
  EXPECT_EQ(0, all.seen);  // level 4 consumed it
  EXPECT_EQ(xmpp::XMPP_RETURN_OK, engine->RemoveStanzaHandler(&type));
  // Removing a handler that is no longer registered is reported, not ignored.
  EXPECT_EQ(xmpp::XMPP_RETURN_BADARGUMENT, engine->RemoveStanzaHandler(&type));
  // Now no handler is left whose claim counts. Peek still returns true, but that does not make a
  // request handled, so the engine has to answer it itself.
  engine->RemoveStanzaHandler(&all);
  h.socket()->Take();
  h.Feed("<iq type='get' id='q1' from='b@example.com/x' to='alice@example.com/norvan'><query xmlns='urn:x'>t</query></iq>");
  // The reply goes back to the sender with the id kept, so that the sender can match it, and
  // repeats the request's child ahead of the error.
  EXPECT_EQ(
      "<iq type=\"error\" id=\"q1\" to=\"b@example.com/x\"><query xmlns=\"urn:x\">t</query>"
      "<error code=\"501\" type=\"cancel\"><feature-not-implemented xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\"/>"
      "</error></iq>",
      h.socket()->Take());
  h.Feed("<iq type='result' id='q2' from='b@example.com/x'/>");
  h.Feed("<iq type='error' id='q3' from='b@example.com/x'/>");
  // Answers are never answered, even when unhandled; otherwise two ends could send errors back and
  // forth without end.
  EXPECT_EQ("", h.socket()->Take());
  h.Feed("<iq id='q4'/>");  // no type counts as a request
  EXPECT_NE(std::string::npos, h.socket()->Take().find("id=\"q4\""));
  // The handlers were declared after h and so are destroyed before it. Without the removal the
  // engine would hold dangling pointers while it shuts down.
  engine->RemoveStanzaHandler(&peek);
  engine->RemoveStanzaHandler(&single);
}

// The numeric code alone does not identify an error: bad-request and unexpected-request are both
// 400 and differ in type and condition.
TEST(XmppEngineCore, StanzaErrorTable) {
  xmpp::XmlElement iq(xmpp::QN_IQ);
  struct Case {
    xmpp::XmppStanzaError code;
    const char* condition;
    const char* type;
    const char* number;
  } cases[] = {
      {xmpp::XSE_BAD_REQUEST, "bad-request", "modify", "400"},
      {xmpp::XSE_FORBIDDEN, "forbidden", "auth", "403"},
      {xmpp::XSE_ITEM_NOT_FOUND, "item-not-found", "cancel", "404"},
      {xmpp::XSE_SERVER_TIMEOUT, "remote-server-timeout", "wait", "502"},
      {xmpp::XSE_SERVICE_UNAVAILABLE, "service-unavailable", "cancel", "503"},
      {xmpp::XSE_UNEXPECTED_REQUEST, "unexpected-request", "wait", "400"},
  };
  for (const auto& c : cases) {
    // The caller owns the reply that BuildStanzaError returns.
    std::unique_ptr<xmpp::XmlElement> reply(xmpp::XmppEngineCore::BuildStanzaError(&iq, c.code));
    const xmpp::XmlElement* error = reply->FirstNamed(xmpp::QN_ERROR);
    ASSERT_TRUE(error);
    EXPECT_EQ(c.type, error->Attr(xmpp::QN_TYPE));
    EXPECT_EQ(c.number, error->Attr(xmpp::QN_CODE));
    EXPECT_EQ(c.condition, error->FirstElement()->ElementName().LocalPart());
    EXPECT_EQ("urn:ietf:params:xml:ns:xmpp-stanzas", error->FirstElement()->ElementName().NamespaceName());
  }
}

TEST(XmppEngineCore, DisconnectWritesTheClosingTagOnlyWhenOpen) {
  XmppHarness open;
  open.LoginPlain();
  // The login has already written to the wire, so the old length marks where the output of the
  // disconnect begins.
  size_t before = open.wire().written.size();
  open.pump()->DoDisconnect();  // the client deletes its socket here
  EXPECT_EQ("</stream:stream>", open.wire().written.substr(before));
  EXPECT_EQ(1, open.wire().closes);
  EXPECT_EQ(XmppEngine::STATE_CLOSED, open.pump()->last_state());

  // Second case: the client's header is out but the server has not answered, so the stream is
  // still opening. Disconnect then closes the socket once and writes nothing.
  XmppHarness opening;
  opening.Start(opening.Settings());
  opening.socket()->Open();
  opening.Run();
  opening.socket()->Take();
  FakeSocket* socket = opening.socket();
  EXPECT_EQ(1, socket->connects);
  size_t written = opening.wire().written.size();
  opening.client()->engine()->Disconnect();
  opening.Run();
  EXPECT_EQ(written, opening.wire().written.size());
  EXPECT_EQ(1, opening.wire().closes);
}

// Stanzas that arrived before the end of the stream are handled before it:
// nothing the server sent last is lost, a stream error included.
TEST(XmppEngineCore, StanzasBeforeTheEndOfStreamAreReadAndFirstErrorKept) {
  XmppHarness h;
  Claimer all(true);
  h.LoginPlain();
  h.client()->engine()->AddStanzaHandler(&all, XmppEngine::HL_ALL);
  h.Feed("<message/><message/></stream:stream>");
  EXPECT_EQ(XmppEngine::ERROR_DOCUMENT_CLOSED, h.pump()->GetError(nullptr));
  EXPECT_EQ(2, all.seen);
  // A stream error that comes after the end changes nothing: the first error remains the reported
  // one.
  h.Feed("<stream:error/>");
  EXPECT_EQ(XmppEngine::ERROR_DOCUMENT_CLOSED, h.pump()->GetError(nullptr));
  // The client task ended with the stream and is gone.
  EXPECT_EQ(nullptr, h.client());
}

// A stream error just before the end: a conflict (signed in elsewhere) is
// told apart from other stream errors.
TEST(XmppEngineCore, StreamErrorBeforeTheEndNamesAConflict) {
  // Both cases end with the same error, ERROR_STREAM, although the closing tag follows in the same
  // read. Only the subcode tells a conflict from the rest, for which it is 0.
  const struct {
    const char* condition;
    int subcode;
  } cases[] = {{"conflict", XmppEngine::kStreamConflict}, {"system-shutdown", 0}};
  for (const auto& c : cases) {
    XmppHarness h;
    h.LoginPlain();
    h.Feed(std::string("<stream:error><") + c.condition +
           " xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error></stream:stream>");
    // Neither case expects -1, so GetError must really write the subcode, the 0 included.
    int subcode = -1;
    EXPECT_EQ(XmppEngine::ERROR_STREAM, h.pump()->GetError(&subcode)) << c.condition;
    EXPECT_EQ(c.subcode, subcode) << c.condition;
  }
}

namespace {
// Claims each stanza it gets and keeps the ids in order of arrival, so one comparison shows what
// was dropped, doubled or reordered.
struct Ids : xmpp::XmppStanzaHandler {
  bool HandleStanza(const xmpp::XmlElement* e) override {
    ids.push_back(e->Attr(xmpp::QN_ID));
    return true;
  }
  std::vector<std::string> ids;
};

// Builds one message holding a single chain of elements. Nested(2) gives a message with an a
// inside an a, three levels deep counting the message itself.
std::string Nested(int children) {
  std::string s = "<message id='bad'>";
  for (int i = 0; i < children; ++i) s += "<a>";
  for (int i = 0; i < children; ++i) s += "</a>";
  return s + "</message>";
}
}  // namespace

// A stanza over a limit is dropped alone: the stanzas around it arrive and
// the stream stays open.
TEST(XmppEngineCore, OversizedOrDeepStanzaIsDroppedAndTheStreamGoesOn) {
  // The cases separate the two limits. Two bodies of 3000 are each under 4096 but together over
  // it, so the size is counted per stanza. Nested(100) takes only some 700 bytes and fails by
  // depth alone. The last case breaks both limits at once.
  const struct {
    const char* name;
    std::string bad;
  } cases[] = {
      {"long text", "<message id='bad'><body>" + std::string(5000, 'x') + "</body></message>"},
      {"text in small reads", "<message id='bad'><body>" + std::string(3000, 'x') + "</body>" +
                                  "<body>" + std::string(3000, 'x') + "</body></message>"},
      {"63 nested children", Nested(63)},
      {"100 nested children", Nested(100)},
      {"deep inside a big one", "<iq id='bad' type='set'>" + Nested(80) + std::string(6000, 't') + "</iq>"},
  };
  for (const auto& c : cases) {
    XmppHarness h;
    Ids got;
    h.LoginPlain();
    h.client()->engine()->SetMaxStanzaBytes(4096);
    h.client()->engine()->AddStanzaHandler(&got, XmppEngine::HL_ALL);
    h.Feed("<message id='before'/>");
    // In reads of 700 bytes, so limits are met in the middle of a read.
    for (size_t at = 0; at < c.bad.size(); at += 700) h.Feed(c.bad.substr(at, 700));
    // This stanza has children of its own, so it would also suffer if depth or size were still
    // counted from the dropped one.
    h.Feed("<message id='after'><a><a/></a></message>");
    EXPECT_EQ(XmppEngine::ERROR_NONE, h.pump()->GetError(nullptr)) << c.name;
    EXPECT_EQ(0, h.wire().closes) << c.name;
    EXPECT_EQ((std::vector<std::string>{"before", "after"}), got.ids) << c.name;
    // The client is gone if the stream failed after all; the check keeps a failed case from
    // crashing the remaining ones.
    if (h.client()) h.client()->engine()->RemoveStanzaHandler(&got);
  }
  // 62 nested children stay within the depth limit and arrive.
  XmppHarness h;
  Ids got;
  h.LoginPlain();
  h.client()->engine()->AddStanzaHandler(&got, XmppEngine::HL_ALL);
  // The message and 62 children make 63 levels. One child more, as in the table above, is dropped.
  h.Feed(Nested(62));
  EXPECT_EQ((std::vector<std::string>{"bad"}), got.ids);
  h.client()->engine()->RemoveStanzaHandler(&got);
}

// A single start tag longer than the limit, arriving in reads, is held whole
// by the tokenizer: the stream fails as malformed rather than grow.
TEST(XmppEngineCore, StartTagOverTheLimitClosesTheStreamAsMalformed) {
  // Run with and without the end of the tag: the result must not depend on whether the tag is ever
  // completed.
  for (bool ends : {false, true}) {
    XmppHarness h;
    h.LoginPlain();
    h.client()->engine()->SetMaxStanzaBytes(4096);
    h.Feed("<message a='");
    // Ten reads of 512 make 5120 bytes, past the limit of 4096, with no end of tag among them.
    for (int i = 0; i < 10; ++i) h.Feed(std::string(512, 'z'));
    if (ends) h.Feed("'/>");
    EXPECT_EQ(XmppEngine::ERROR_XML, h.pump()->GetError(nullptr)) << ends;
    EXPECT_EQ(1, h.wire().closes) << ends;
  }
}

TEST(XmppEngineCore, PeerCloseIsConnectionClosed) {
  XmppHarness h;
  h.LoginPlain();
  h.socket()->PeerCloses();
  h.Run();
  EXPECT_EQ(XmppEngine::ERROR_CONNECTION_CLOSED, h.pump()->GetError(nullptr));
  // The client task finished with its stream.
  EXPECT_EQ(nullptr, h.client());
  int closed = 0;
  // Each comparison adds 0 or 1, so this counts how often the closed state was signalled. It must
  // be exactly once.
  for (auto st : h.states) closed += st == XmppEngine::STATE_CLOSED;
  EXPECT_EQ(1, closed);
}
