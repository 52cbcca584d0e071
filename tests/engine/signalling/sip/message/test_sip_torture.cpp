/*
 * Messages go through the parser in two stages: Parse splits the bytes into fields and body, then
 * Check decides whether a receiver may serve the result or must answer 400 or 505. The torture
 * list is run against a stored verdict per message, and the later tests use small hand-written
 * messages for folding, bare LF line ends, fields kept after a failure, and the limits Check
 * enforces. Check gives a useful answer only after a successful Parse, while GetError explains a
 * refusal from either stage. Parsers are local to one message, so no state passes between cases.
 */
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "engine/signalling/sip/message/sip_parser.h"
#include "tests/engine/signalling/sip/message/sip_torture_messages.h"

namespace {

using namespace Norvan;

// Counts Via values, not Via lines, since one line can hold several separated by commas. Lines
// "h1, h2" and "h3" give 3.
int ViaValues(tSipMessageParser& p) {
    int count = 0;
    for (int i = 0; i < p.GetFieldCount(); ++i) {
        if (p.GetFieldType(i) != SF_VIA) continue;
        // Declared inside the loop because ParseMultiField adds to the list it is given; a shared
        // list would count earlier pieces again.
        std::deque<tSipString> pieces;
        p.ParseMultiField(i, pieces, true);
        count += int(pieces.size());
    }
    return count;
}

TEST(SipTorture, EveryMessageHasItsVerdict) {
    int sound = 0, refused = 0;
    for (const auto& m : sip_torture::All()) {
        SCOPED_TRACE(m.name);
        // A copy without spare bytes, so reads past the end show under ASan.
        std::vector<char> exact(m.text.begin(), m.text.end());
        tSipMessageParser p;
        bool parsed = p.Parse(exact.data(), exact.size());
        // Messages that fail here never reach Check; the expected text must appear somewhere in
        // the error, not equal it.
        if (m.verdict == sip_torture::kParseFails) {
            EXPECT_FALSE(parsed);
            EXPECT_NE(std::string::npos, p.GetError().find(m.error)) << p.GetError();
            ++refused;
            continue;
        }
        // An assertion, so an unexpected failure ends the whole test and the remaining messages
        // are not run.
        ASSERT_TRUE(parsed) << p.GetError();
        int32_t check = p.Check();
        // Past this point a message that is not sound has parsed, and Check must refuse it:
        // kRefused505 expects SP_505 and any other verdict SP_400.
        if (m.verdict != sip_torture::kSound) {
            EXPECT_EQ(m.verdict == sip_torture::kRefused505 ? SP_505 : SP_400, check) << p.GetError();
            EXPECT_NE(std::string::npos, p.GetError().find(m.error)) << p.GetError();
            ++refused;
            continue;
        }
        ++sound;
        EXPECT_EQ(SP_NONE, check) << p.GetError();
        EXPECT_EQ(2, p.GetVersion());
        // A null method in the list marks a response, which is compared by its numeric code
        // instead.
        if (m.method) {
            EXPECT_TRUE(p.IsRequest());
            EXPECT_EQ(m.method, p.GetMethodText());
        } else {
            EXPECT_FALSE(p.IsRequest());
            EXPECT_EQ(m.code, p.GetResponseCode());
        }
        tSipString callId;
        EXPECT_TRUE(p.ParseField(SF_CALL_ID, "%s", &callId));
        EXPECT_EQ(m.callId, callId);
        EXPECT_EQ(m.vias, ViaValues(p));
        // A bodyLength of 0 stands for no stored body at all, so the length is compared only when
        // it is not 0.
        EXPECT_EQ(m.bodyLength ? 1 : 0, p.GetContentCount());
        if (m.bodyLength) {
            EXPECT_EQ(m.bodyLength, p.GetContent()->length);
        }
    }
    // Fixed totals catch a message that is dropped from the list or changes sides. Adding a
    // message means raising one of them.
    EXPECT_EQ(25, sound);
    EXPECT_EQ(22, refused);
}

TEST(SipTorture, ExtraOctetsAfterAMessageAreNotPartOfIt) {
    // dblreq: the REGISTER ends at its Content-Length of 0; an INVITE follows.
    std::string text;
    for (const auto& m : sip_torture::All())
        if (std::string(m.name) == "dblreq") text = m.text;
    tSipMessageParser p;
    ASSERT_TRUE(p.Parse(text.data(), text.size()));
    EXPECT_EQ(SR_REGISTER, p.GetRequest());
    EXPECT_EQ(0, p.GetContentCount());
    ASSERT_GT(p.Remaining(), 0u);
    EXPECT_EQ(0, std::string(p.Cursor(), 6).compare("INVITE"));
}

// The parser faults found against real peers, each with the bytes that showed it.
TEST(SipParser, FoldedAndLfOnlyMessagesKeepEveryField) {
    // All cases carry the same values in different line layouts, so one set of checks serves them
    // all.
    struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"folded", "INVITE sip:b@example.com SIP/2.0\r\n"
                   "Via: SIP/2.0/UDP 192.0.2.1:5060\r\n ;branch=z9hG4bKfold\r\n"
                   "To:\r\n <sip:b@example.com>\r\n"
                   "From: <sip:a@example.com>\r\n\t;tag=ft\r\n"
                   "Call-ID: c1\r\nCSeq: 1 INVITE\r\nContent-Length: 4\r\n\r\nbody"},
        {"lf only", "INVITE sip:b@example.com SIP/2.0\n"
                    "Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bKfold\n"
                    "To: <sip:b@example.com>\n"
                    "From: <sip:a@example.com>;tag=ft\n"
                    "Call-ID: c1\nCSeq: 1 INVITE\nContent-Length: 4\n\nbody"},
        {"lf folded", "INVITE sip:b@example.com SIP/2.0\n"
                      "Via: SIP/2.0/UDP 192.0.2.1:5060\n ;branch=z9hG4bKfold\n"
                      "To:\n <sip:b@example.com>\n"
                      "From: <sip:a@example.com>\n  ;tag=ft\n"
                      "Call-ID: c1\nCSeq: 1 INVITE\nContent-Length: 4\n\nbody"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Content-Length is 4, so "body" belongs to this message and the seven letters after it
        // must be left alone.
        std::string text = c.text + "OPTIONS";  // a next message on a stream
        tSipMessageParser p;
        ASSERT_TRUE(p.Parse(text.data(), text.size())) << p.GetError();
        EXPECT_EQ(SP_NONE, p.Check()) << p.GetError();
        tSipString value;
        // In the folded cases the branch sits on a continuation line; ending the field at the
        // first line end would lose it.
        EXPECT_TRUE(p.ReadString(SF_VIA, "branch", &value));
        EXPECT_EQ("z9hG4bKfold", value);
        EXPECT_TRUE(p.ReadString(SF_FROM, "tag", &value));
        EXPECT_EQ("ft", value);
        tSipString to;
        // The folded To has nothing but a line end before its value, yet the format starts at '<',
        // so the leading fold and blank must be skipped.
        EXPECT_TRUE(p.ParseField(SF_TO, "<%s>", &to));
        EXPECT_EQ("sip:b@example.com", to);
        EXPECT_EQ("c1", p.FieldText(SF_CALL_ID));
        int cseq = 0;
        EXPECT_TRUE(p.ParseField(SF_CSEQ, "%d INVITE", &cseq));
        EXPECT_EQ(1, cseq);
        ASSERT_EQ(1, p.GetContentCount());
        EXPECT_EQ("body", std::string(p.GetContent()->data, p.GetContent()->length));
        // The cursor is in the caller's bytes, at the next message.
        EXPECT_EQ(text.data() + text.size() - 7, p.Cursor());
        EXPECT_EQ(7u, p.Remaining());
    }
}

TEST(SipParser, AFailedMessageStillHoldsWhatA400Needs) {
    // Each entry holds a faulty length: trailing letters, a second length, and a number too large,
    // the last behind a Content-Type made of a control byte.
    const char* bad[] = {"Content-Length: 10abc\r\n", "Content-Length: 1\r\nl: 2\r\n",
                         "Content-Type: " "\x01" "\r\nContent-Length: 99999999999\r\n"};
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        // The faulty line comes before the five fields checked below. A parser that stopped at the
        // fault would have stored none of them, and no reply could be addressed from them.
        std::string text = std::string("INVITE sip:b@example.com SIP/2.0\r\n") + line +
                           "Via: SIP/2.0/UDP h;branch=z9hG4bK7\r\nFrom: <sip:a@example.com>;tag=1\r\n"
                           "To: <sip:b@example.com>\r\nCall-ID: c7\r\nCSeq: 7 INVITE\r\n\r\nbody";
        tSipMessageParser p;
        EXPECT_FALSE(p.Parse(text.data(), text.size()));
        EXPECT_NE(std::string::npos, p.GetError().find("content length")) << p.GetError();
        for (int32_t field : {SF_VIA, SF_FROM, SF_TO, SF_CALL_ID, SF_CSEQ}) EXPECT_NE(nullptr, p.FindField(field)) << field;
        EXPECT_EQ("c7", p.FieldText(SF_CALL_ID));
        // Bytes do follow the blank line, but without a valid length they are not taken as a body.
        EXPECT_EQ(0, p.GetContentCount());
    }
}

TEST(SipParser, CheckRefusesWhatAReceiverMustNotServe) {
    const std::string head = "OPTIONS sip:b@example.com SIP/2.0\r\n";
    // Via has to stay first and To second, because some cases cut the text at "To:" to remove the
    // Via line.
    const std::string good = "Via: SIP/2.0/UDP h;branch=z9hG4bK1\r\nTo: <sip:b@example.com>\r\n"
                             "From: <sip:a@example.com>;tag=1\r\nCall-ID: c\r\nCSeq: 1 OPTIONS\r\n";
    // The number cases sit just past a limit: 256 is one over 255, and 4294967296 is one over the
    // largest unsigned 32-bit value. A lone "*" is a valid Contact, but not as one item of a list.
    struct {
        std::string text;
        int32_t answer;
        const char* reason;
    } cases[] = {
        {head + good + "\r\n", SP_NONE, ""},
        {head + "Via:\r\n" + good + "\r\n", SP_400, "empty Via"},
        {head + "Via: SIP/2.0/UDP h;branch=z9hG4bK1,\r\n" + good.substr(good.find("To:")) + "\r\n", SP_400,
         "empty Via"},
        {head + good.substr(good.find("To:")) + "\r\n", SP_400, "missing field [Via]"},
        {head + good + "Max-Forwards: 256\r\n\r\n", SP_400, "Max-Forwards"},
        {head + good + "Expires: 4294967296\r\n\r\n", SP_400, "Expires"},
        {head + good + "Contact: <sip:a@h>;expires=4294967296\r\n\r\n", SP_400, "expires"},
        {head + good + "Contact: *\r\n\r\n", SP_NONE, ""},
        {head + good + "Contact: <sip:a@h>, *\r\n\r\n", SP_400, "address list"},
        {head + good + "Content-Length: 10\r\n\r\nabc", SP_400, "Content-Length larger"},
        {"OPTIONS sip:b@example.com SIP/3.0\r\n" + good + "\r\n", SP_505, "version"},
        {"SIP/2.0 1000 Too Long\r\n" + good + "\r\n", SP_400, "status code"},
        {"SIP/2.0 099 Low\r\n" + good + "\r\n", SP_400, "status code"},
        {"SIP/2.0 200\r\n" + good + "\r\n", SP_NONE, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        tSipMessageParser p;
        // Every case must parse, even with 3 body bytes where 10 are announced, so the refusal
        // comes from Check alone.
        ASSERT_TRUE(p.Parse(c.text.data(), c.text.size())) << p.GetError();
        EXPECT_EQ(c.answer, p.Check()) << p.GetError();
        EXPECT_NE(std::string::npos, p.GetError().find(c.reason)) << p.GetError();
        // An empty reason is found in any string, so accepted messages need this extra test that
        // no error was left.
        if (c.answer == SP_NONE) {
            EXPECT_TRUE(p.GetError().empty());
        }
    }
    tSipMessageParser none;
    EXPECT_EQ(SP_400, none.Check());  // nothing parsed yet
}

}  // namespace
