/*
 * Each test gives literal SIP text to a parser, or field values to a builder, and compares the
 * stored fields, extracted values, error text or output bytes with expected ones. Parse comes
 * first and splits a message into typed fields and a body; ParseField, ReadString and
 * ParseMultiField then pull values out of those fields. ParseString needs no parsed message and
 * works on the text it is given. On the builder a start line must come before any field, and a
 * body or Finalize ends the message. Several tests run one parser or builder through successive
 * messages, so state left over from an earlier one would show up.
 */
#include "engine/signalling/sip/message/sip_builder.h"
#include "engine/signalling/sip/message/sip_parser.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/engine/signalling/sip/message/sip_torture_messages.h"

namespace {

using namespace Norvan;

TEST(SipTorture, ShortTortuousInviteFields) {
    // Relies on the first entry of the list being the message whose values are checked below, so
    // reordering that list breaks this test.
    std::string text = sip_torture::All().front().text;  // wsinv
    tSipMessageParser p;
    ASSERT_TRUE(p.Parse(text.data(), text.size()));
    EXPECT_TRUE(p.IsRequest());
    EXPECT_EQ(SR_INVITE, p.GetRequest());
    tSipString callId;
    EXPECT_TRUE(p.ParseField(SF_CALL_ID, "%s", &callId));
    EXPECT_EQ("wsinv.ndaksdj@192.0.2.1", callId);
    int hops = 0;
    EXPECT_TRUE(p.ParseField(SF_MAX_FORWARDS, "%d", &hops));
    EXPECT_EQ(68, hops);
    ASSERT_EQ(1, p.GetContentCount());
    EXPECT_STREQ("application/sdp", p.GetContent()->type);
    EXPECT_EQ(150u, p.GetContent()->length);
    EXPECT_EQ(0, std::strncmp(p.GetContent()->data, "v=0\r\n", 5));
    // Folded lines read whole.
    tSipString tag, branch;
    // The three lookups name the parameter only, since the parser has to find it in a value that
    // may span several physical lines. Two Via fields are stored, as counted below, yet one branch
    // comes back.
    EXPECT_TRUE(p.ReadString(SF_TO, "tag", &tag));
    EXPECT_EQ("1918181833n", tag);
    EXPECT_TRUE(p.ReadString(SF_FROM, "tag", &tag));
    EXPECT_EQ("98asjd8", tag);
    EXPECT_TRUE(p.ReadString(SF_VIA, "branch", &branch));
    EXPECT_EQ("390skdjuw", branch);
    // Compact v and m, and the "s :" subject are recognised; Route and both Vias stored.
    int vias = 0, contacts = 0, routes = 0, subjects = 0;
    // Each comparison adds 0 or 1, so one pass over the table counts all four types.
    for (int i = 0; i < p.GetFieldCount(); ++i) {
        vias += p.GetFieldType(i) == SF_VIA;
        contacts += p.GetFieldType(i) == SF_CONTACT;
        routes += p.GetFieldType(i) == SF_ROUTE;
        subjects += p.GetFieldType(i) == SF_SUBJECT;
    }
    EXPECT_EQ(2, vias);
    EXPECT_EQ(1, contacts);
    EXPECT_EQ(1, routes);
    EXPECT_EQ(1, subjects);
    // The index equal to the count is one past the last field, and must give -1 instead of a stale
    // or foreign type.
    EXPECT_EQ(-1, p.GetFieldType(p.GetFieldCount()));
}

// The class is the first digit of the code less one: 180 gives 0, 407 gives 3 and 603 gives 5.
// Codes outside 100 to 699, such as 99 and 700, give -1. A code can lack its own SP_ value and
// still have a class, as 299 does with SP_OTHER and 1.
struct StatusCase {
    const char* line;
    int32_t response;
    int responseClass;
};

TEST(SipParser, StatusLines) {
    const StatusCase cases[] = {
        {"SIP/2.0 180 Ringing", SP_180, 0},   {"SIP/2.0 299 Whatever", SP_OTHER, 1},
        {"SIP/2.0 99 Low", SP_OTHER, -1},     {"SIP/2.0 603 Decline", SP_603, 5},
        {"SIP/2.0 700 High", SP_OTHER, -1},   {"sip/2.0 407 Proxy Auth", SP_407, 3},
    };
    for (const auto& c : cases) {
        // One header and a blank line complete the message, so only the start line differs between
        // cases. The lower-case "sip/2.0" row shows that the version's case is ignored.
        std::string text = std::string(c.line) + "\r\nCall-ID: x\r\n\r\n";
        tSipMessageParser p;
        ASSERT_TRUE(p.Parse(text.data(), text.size())) << c.line;
        EXPECT_FALSE(p.IsRequest());
        EXPECT_EQ(c.response, p.GetResponse()) << c.line;
        EXPECT_EQ(c.responseClass, p.GetResponseClass()) << c.line;
    }
}

TEST(SipParser, RequestLines) {
    struct {
        const char* line;
        bool parses;
        int32_t method;  // SR_NONE: a method outside the table
        const char* token;
    } cases[] = {
        {"invite sip:bob@example.com SIP/2.0", true, SR_INVITE, "invite"},
        {"BYE sips:bob@example.com;transport=tls SIP/2.0", true, SR_BYE, "BYE"},
        {"REGISTER <sip:example.com> SIP/2.0", true, SR_REGISTER, "REGISTER"},
        {"INFO sip:bob@example.com;transport=tcp SIP/2.0", true, SR_INFO, "INFO"},
        {"SUBSCRIBE tel:+1-555 SIP/2.0", true, SR_SUBSCRIBE, "SUBSCRIBE"},
        {"PUBLISH sip:bob@example.com SIP/2.0", true, SR_NONE, "PUBLISH"},
        {"INVITEX sip:bob@example.com SIP/2.0", true, SR_NONE, "INVITEX"},  // the whole token names the method
        {"INV(TE sip:bob@example.com SIP/2.0", false, SR_NONE, ""},         // not a token
        {"INVITE sip:bob@example.com HTTP/1.1", false, SR_NONE, ""},
        {"INVITE", false, SR_NONE, ""},
    };
    for (const auto& c : cases) {
        std::string text = std::string(c.line) + "\r\n\r\n";
        tSipMessageParser p;
        // Parse is expected to refuse a malformed start line but to accept a well-formed method it
        // has no number for; PUBLISH therefore parses and reports SR_NONE.
        EXPECT_EQ(c.parses, p.Parse(text.data(), text.size())) << c.line;
        // A refused message has to leave an error text, and its method is not looked at.
        if (!c.parses) {
            EXPECT_FALSE(p.GetError().empty()) << c.line;
            continue;
        }
        EXPECT_TRUE(p.IsRequest()) << c.line;
        EXPECT_EQ(c.method, p.GetRequest()) << c.line;
        // The token is kept as it was sent, so "invite" maps to SR_INVITE while its text stays in
        // lower case.
        EXPECT_EQ(c.token, p.GetMethodText()) << c.line;
    }
}

TEST(SipParser, HeaderRecognitionAndLimits) {
    std::string text =
        "OPTIONS sip:a@b SIP/2.0\r\n"
        "v: SIP/2.0/UDP h1\r\n"       // compact Via
        "V: SIP/2.0/UDP h2\r\n"       // compact letters ignore case too
        "Accept-Encoding: gzip\r\n"   // its own row, not Accept
        "Tox: <sip:not@to>\r\n"       // unknown: names match whole
        "Viaduct: x\r\n"
        "Call-ID: one\r\n"
        "Call-ID: two\r\n"            // stored twice, with a warning
        "\r\n";
    tSipMessageParser p;
    ASSERT_TRUE(p.Parse(text.data(), text.size()));
    // Seven header lines go in and five come out, because Tox and Viaduct are unknown and take no
    // slot. The indexes below depend on that: Accept-Encoding is 2 and the two Call-IDs are 3 and
    // 4.
    ASSERT_EQ(5, p.GetFieldCount());
    EXPECT_EQ(SF_VIA, p.GetFieldType(0));
    EXPECT_EQ(SF_VIA, p.GetFieldType(1));
    EXPECT_EQ(SF_ACCEPT_ENCODING, p.GetFieldType(2));
    EXPECT_EQ(SF_CALL_ID, p.GetFieldType(3));
    EXPECT_EQ(SF_CALL_ID, p.GetFieldType(4));
    // The stored value runs to and includes the line end.
    EXPECT_EQ(std::string("SIP/2.0/UDP h1\r\n"), std::string(p.GetField(0).value, p.GetField(0).length));

    // 40 Via lines are read whole; past the table's room the message is refused, never cut.
    std::string forty = "OPTIONS sip:a@b SIP/2.0\r\nTo: <sip:x@y>\r\n";
    for (int i = 0; i < 40; ++i) forty += "Via: SIP/2.0/UDP h" + std::to_string(i) + "\r\n";
    forty += "Call-ID: last\r\n\r\n";
    // The same parser is used again, and a count of 42 (To, 40 Via, Call-ID) shows that the five
    // earlier fields were dropped.
    ASSERT_TRUE(p.Parse(forty.data(), forty.size()));
    EXPECT_EQ(42, p.GetFieldCount());
    // Unlike the raw value checked above, FieldText comes back without the line end.
    EXPECT_EQ("last", p.FieldText(SF_CALL_ID));
    std::string many = "OPTIONS sip:a@b SIP/2.0\r\n";
    // Fills the table to exactly its limit, which must still parse; the To line added to the
    // second copy is the first field too many.
    for (int i = 0; i < tSipMessageParser::kFieldLimit; ++i) many += "Via: SIP/2.0/UDP h\r\n";
    std::string ok = many + "\r\n";
    EXPECT_TRUE(p.Parse(ok.data(), ok.size()));
    std::string over = many + "To: <sip:x@y>\r\n\r\n";
    EXPECT_FALSE(p.Parse(over.data(), over.size()));  // one recognised field more
    EXPECT_NE(std::string::npos, p.GetError().find("limit fields"));
}

TEST(SipParser, BodiesAndContentLength) {
    // When ok is false the contents and length columns are not compared. In the second row the two
    // differ on purpose: the announced length of 10 is kept although no body is stored.
    struct {
        const char* headers;
        const char* body;
        int contents;
        uint64_t length;
        bool ok;
    } cases[] = {
        {"Content-Length: 4\r\n", "abcd", 1, 4, true},
        {"Content-Length: 10\r\n", "abcd", 0, 10, true},           // longer than the data: no body
        {"", "abcd", 0, 0, true},                                  // no Content-Length: no body
        {"Content-Length: 0x10\r\n", "abcd", 0, 0, false},         // digits only
        {"Content-Length: 10abc\r\n", "abcdefghij", 0, 0, false},
        {"Content-Length: 4  \r\n", "abcd", 1, 4, true},           // blanks before the line end
        {"Content-Length: 2\r\nl: 4\r\n", "abcd", 0, 0, false},    // a second length is refused
        {"Content-Length: -4\r\n", "abcd", 0, 0, false},
        {"Content-Length: 99999999999\r\n", "abcd", 0, 0, false},  // beyond any int
        {"Content-Length: \r\n", "", 0, 0, false},
        {"Content-Type: application/sdp\r\nContent-Length: 2\r\n", "ab", 1, 2, true},
    };
    for (const auto& c : cases) {
        std::string text = std::string("INFO sip:a@b SIP/2.0\r\n") + c.headers + "\r\n" + c.body;
        tSipMessageParser p;
        EXPECT_EQ(c.ok, p.Parse(text.data(), text.size())) << c.headers;
        if (!c.ok) continue;
        EXPECT_EQ(c.contents, p.GetContentCount()) << c.headers;
        // GetContent is dereferenced even in rows that expect no body, so it must return a usable
        // object when the count is 0.
        EXPECT_EQ(c.length, p.GetContent()->length) << c.headers;
    }
    // There is no line end and no blank line here, and the message is still accepted, with no
    // body.
    std::string bare = "SIP/2.0 200 OK";  // a start line only
    tSipMessageParser p;
    EXPECT_TRUE(p.Parse(bare.data(), bare.size()));
    EXPECT_EQ(0, p.GetContentCount());
    // A type of 256 characters makes the whole message fail instead of being shortened.
    std::string longType = "INFO sip:a@b SIP/2.0\r\nContent-Type: " + std::string(256, 'x') + "\r\n\r\n";
    EXPECT_FALSE(p.Parse(longType.data(), longType.size()));
    // A null pointer is refused even when the length claims there is data.
    EXPECT_FALSE(p.Parse(nullptr, 10));
}

TEST(SipParser, TwoMessagesBackToBack) {
    std::string one = "SIP/2.0 200 OK\r\nCall-ID: a\r\nContent-Length: 3\r\n\r\nabc";
    std::string two = "SIP/2.0 180 Ringing\r\nCall-ID: b\r\nContent-Length: 0\r\n\r\n";
    std::string both = one + two;
    tSipMessageParser p;
    ASSERT_TRUE(p.Parse(both.data(), both.size()));
    EXPECT_EQ(SP_200, p.GetResponse());
    // The first message ends three bytes after its blank line, as its Content-Length says, so what
    // remains is exactly the second message.
    EXPECT_EQ(two.size(), p.Remaining());
    // Cursor and Remaining form the input for the next Parse. The pointer leads into the caller's
    // buffer, so that string must stay alive and unchanged between the two calls.
    const char* next = p.Cursor();
    size_t rest = p.Remaining();
    ASSERT_TRUE(p.Parse(next, rest));
    EXPECT_EQ(SP_180, p.GetResponse());
}

TEST(SipValueMatcher, FormatsAndParameters) {
    tSipMessageParser p;
    tSipString name, uri, user, host;
    // Each %s stops at the character that follows it in the format, first the quote and then '>'.
    // The text left after the format is used up, ";tag=1", does not make the match fail.
    EXPECT_TRUE(p.ParseString("\"Alice Smith\" <sip:alice@example.com;transport=tcp>;tag=1", "\"%s\" <%s>", &name,
                              &uri));
    EXPECT_EQ("Alice Smith", name);
    EXPECT_EQ("sip:alice@example.com;transport=tcp", uri);
    // The format's "sip:" matches "SIP:", so literal characters are compared without regard to
    // case.
    EXPECT_TRUE(p.ParseString("<SIP:bob@host>", "<sip:%s@%s>", &user, &host));
    EXPECT_EQ("bob", user);
    EXPECT_EQ("host", host);  // ends at '>' inside brackets
    int seq = 0;
    tSipString method;
    // The last %s has no following character to stop at, and ends before the CR LF.
    EXPECT_TRUE(p.ParseString("102 INVITE\r\n", "%d %s", &seq, &method));
    EXPECT_EQ(102, seq);
    EXPECT_EQ("INVITE", method);
    // Four ways to fail: no digits for %d, empty input, an unknown conversion, and a %s that would
    // take zero characters.
    EXPECT_FALSE(p.ParseString("abc", "%d", &seq));
    EXPECT_FALSE(p.ParseString("", "%s", &method));
    EXPECT_FALSE(p.ParseString("x", "%q"));
    EXPECT_FALSE(p.ParseString("<>", "<%s>", &method));  // nothing taken
}

TEST(SipValueMatcher, ReadStringOutsideQuotesAndBrackets) {
    std::string text =
        "SIP/2.0 401 Unauthorized\r\n"
        "WWW-Authenticate: Digest realm=\"a;b\", nonce=\"n1\", qop=\"auth,auth-int\"\r\n"
        "Contact: \"tag=fake\" <sip:x@y;tag=inner>;expires=60;tag=real\r\n"
        "Via: SIP/2.0/UDP h1;branch=z9hG4bK1, SIP/2.0/UDP h2;branch=z9hG4bK2\r\n"
        "Record-Route: <sip:p1;lr>, <sip:p2;lr>\r\n"
        "To: <sip:x@y>>;tag=1\r\n"
        "\r\n";
    tSipMessageParser p;
    ASSERT_TRUE(p.Parse(text.data(), text.size()));
    tSipString v;
    EXPECT_TRUE(p.ReadString(SF_WWW_AUTHENTICATE, "realm", &v));
    // The surrounding quotes are removed, and the semicolon inside them does not end the value.
    EXPECT_EQ("a;b", v);
    EXPECT_TRUE(p.ReadString(SF_CONTACT, "expires", &v));
    EXPECT_EQ("60", v);
    // The Contact line holds "tag=" three times: in the quoted name, inside the brackets and after
    // them. Only the last is a parameter of the field, so "real" is expected.
    EXPECT_TRUE(p.ReadString(SF_CONTACT, "tag", &v));
    EXPECT_EQ("real", v);
    EXPECT_FALSE(p.ReadString(SF_CONTACT, "missing", &v));
    // The To line does carry tag=1, but unbalanced brackets make the lookup fail instead of
    // guessing where the parameters start.
    EXPECT_FALSE(p.ReadString(SF_TO, "tag", &v));  // a '>' without '<'
    // An absent field and a null output pointer both give false.
    EXPECT_FALSE(p.ReadString(SF_SERVER, "x", &v));
    EXPECT_FALSE(p.ReadString(SF_CONTACT, "tag", nullptr));

    std::deque<tSipString> vias;
    int viaIndex = -1, rrIndex = -1;
    for (int i = 0; i < p.GetFieldCount(); ++i) {
        if (p.GetFieldType(i) == SF_VIA) viaIndex = i;
        if (p.GetFieldType(i) == SF_RECORD_ROUTE) rrIndex = i;
    }
    // With true, pieces are appended in message order. They are cut at the comma and not trimmed,
    // so the second keeps its leading blank.
    EXPECT_TRUE(p.ParseMultiField(viaIndex, vias, true));
    ASSERT_EQ(2u, vias.size());
    EXPECT_EQ("SIP/2.0/UDP h1;branch=z9hG4bK1", vias[0]);
    EXPECT_EQ(" SIP/2.0/UDP h2;branch=z9hG4bK2", vias[1]);
    // The list starts with one entry to show that pieces are added to what is there. Pushing p1
    // and then p2 to the front gives p2, p1, last, the reverse of the message order.
    std::deque<tSipString> routes = {"last"};
    EXPECT_TRUE(p.ParseMultiField(rrIndex, routes, false));  // each piece in turn at the front
    ASSERT_EQ(3u, routes.size());
    EXPECT_EQ(" <sip:p2;lr>", routes[0]);
    EXPECT_EQ("<sip:p1;lr>", routes[1]);
}


TEST(SipBuilder, RequestsAndResponses) {
    tSipMessageBuilder b;
    // The transport argument ends up as a ";transport=tcp" parameter on the request URI.
    ASSERT_TRUE(b.BuildRequest(SR_REGISTER, "sip:example.com", "tcp"));
    EXPECT_TRUE(b.AddField(SF_CALL_ID, "abc"));
    EXPECT_TRUE(b.AddFieldFormat(SF_CSEQ, "%d %s", 2, "REGISTER"));
    // Finalize supplies the "Content-Length: 0" line and the closing blank line, so callers
    // without a body add neither.
    ASSERT_TRUE(b.Finalize());
    EXPECT_EQ(std::string("REGISTER sip:example.com;transport=tcp SIP/2.0\r\nCall-ID: abc\r\nCSeq: 2 REGISTER\r\n"
                          "Content-Length: 0\r\n\r\n"),
              std::string(b.Data(), b.Total()));

    // A new start line discards the finished request and makes the builder usable again. The
    // second argument is added after the standard phrase, as " - busy".
    ASSERT_TRUE(b.BuildResponse(SP_486, "busy"));
    tsSipContent body;
    std::strcpy(body.type, "application/sdp");
    body.data = "v=0\r\n";
    body.length = 5;
    EXPECT_TRUE(b.AddContent(body));
    EXPECT_FALSE(b.AddField(SF_SERVER, "late"));  // after the body
    // Finalize is refused here too, yet the start line can still be read from the buffer below.
    EXPECT_FALSE(b.Finalize());
    EXPECT_EQ(0, std::strncmp(b.Data(), "SIP/2.0 486 Busy Here - busy\r\n", 30));

    // What the builder writes, the parser reads back.
    ASSERT_TRUE(b.BuildResponse(SP_200, nullptr));
    EXPECT_TRUE(b.AddField(SF_TO, "<sip:x@y>;tag=7"));
    EXPECT_TRUE(b.AddContent(body));
    tSipMessageParser p;
    ASSERT_TRUE(p.Parse(b.Data(), b.Total()));
    EXPECT_EQ(SP_200, p.GetResponse());
    ASSERT_EQ(1, p.GetContentCount());
    EXPECT_EQ(std::string("v=0\r\n"), std::string(p.GetContent()->data, p.GetContent()->length));
}

TEST(SipBuilder, RefusesBadStartsAndOverflow) {
    tSipMessageBuilder b;
    EXPECT_FALSE(b.BuildRequest(SR_NONE, "sip:x", nullptr));
    EXPECT_FALSE(b.BuildRequest(SR_INVITE, "", nullptr));
    EXPECT_FALSE(b.BuildRequest(SR_INVITE, std::string(300, 'u').c_str(), nullptr));
    // The failed builds above leave no start line behind, so a field has nothing to attach to.
    EXPECT_FALSE(b.AddField(SF_TO, "x"));  // no start line
    EXPECT_FALSE(b.BuildResponse(SP_NONE, nullptr));
    // A valid start succeeds after earlier refusals, so a failure lasts only until the next
    // successful build.
    ASSERT_TRUE(b.BuildRequest(SR_INFO, "sip:x", nullptr));
    std::string big(40000, 'a');
    EXPECT_TRUE(b.AddField(SF_SUBJECT, big.c_str()));
    EXPECT_FALSE(b.AddField(SF_SUBJECT, big.c_str()));  // would not fit
    // This field is tiny and would fit, but after one overflow the message would lack a field, so
    // later calls fail as well.
    EXPECT_FALSE(b.AddField(SF_TO, "x"));               // stays failed
    EXPECT_FALSE(b.Finalize());
    // Even after the overflow the total stays strictly below the buffer size.
    EXPECT_LT(b.Total(), size_t(tSipMessageBuilder::kBufferSize));
}

}  // namespace
