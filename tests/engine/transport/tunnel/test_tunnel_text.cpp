#include "engine/transport/tunnel/tunnel_text.h"

#include <gtest/gtest.h>

#include "engine/transport/tunnel/http_reply_reader.h"
#include "engine/transport/tunnel/http_tunnel.h"

namespace {

using namespace Norvan::Tunnel;

TEST(TunnelText, Base64BothWays) {
    struct Case {
        std::string bytes, text;
    } cases[] = {{"", ""}, {"A", "QQ=="}, {"AB", "QUI="}, {"ABC", "QUJD"}, {std::string("\0\xff\x10", 3), "AP8Q"},
                 {"any carnal pleas", "YW55IGNhcm5hbCBwbGVhcw=="}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, Base64::encode(c.bytes));
        EXPECT_EQ(c.bytes, Base64::decode(c.text));
    }
    // Characters outside the alphabet are skipped; "=" in the third or
    // fourth place ends the data.
    EXPECT_EQ("ABC", Base64::decode("Q U\r\nJ*D"));
    EXPECT_EQ("A", Base64::decode("QQ==QUJD"));
}

TEST(TunnelText, UrlEncodingAndParameters) {
    EXPECT_EQ("az09-_.!~*'()+%0A%3A%25%FF", UrlEncodeString("az09-_.!~*'() \n:%\xff"));
    char small[8];
    EXPECT_EQ(5u, UrlEncode("a:b:c", small, sizeof small));  // no room for a half escape
    EXPECT_STREQ("a%3Ab", small);
    EXPECT_EQ("a b\n:Z", UrlDecodeString("a+b%0a%3AZ"));
    EXPECT_EQ("?zz?4", UrlDecodeString("%zz%4"));  // only the "%" is taken
    EXPECT_EQ("10.0.0.1", getParameter("c:sn=10.0.0.1&sp=5000&i=T1", "sn"));
    EXPECT_EQ("5000", getParameter("sn=1&sp=5000,x", "sp"));
    EXPECT_EQ("T1", getParameter("sn=1&i=T1\r\n", "i"));
    EXPECT_EQ("", getParameter("timeout 5", "timeout"));
    EXPECT_EQ("", getParameter("max=3", "min"));
    // Only the first occurrence counts.
    EXPECT_EQ("", getParameter("maxi&max=10", "max"));
}

TEST(TunnelText, TunnelLines) {
    struct Case {
        std::string line;
        teTunnelLine kind;
        std::string out;
    } cases[] = {
        {"", LINE_EMPTY, ""},
        {"\r", LINE_EMPTY, ""},
        {"QUJD", LINE_DATA, "ABC"},
        {"QUI=\r", LINE_DATA, "AB"},
        {"QQ==", LINE_DATA, "A"},
        {"c:ping&x=1", LINE_CONTROL, "ping&x=1"},
        {"QUJ", LINE_BAD, ""},        // no whole group
        {"QU*D", LINE_BAD, ""},       // outside the alphabet
        {"Q===", LINE_BAD, ""},       // padding too early
        {"QQ==QUJD", LINE_BAD, ""},   // padding inside the line
        {"<html>", LINE_BAD, ""},
    };
    for (const Case& c : cases) {
        std::string out = "junk";
        EXPECT_EQ(c.kind, DecodeTunnelLine(c.line.data(), c.line.size(), out)) << c.line;
        EXPECT_EQ(c.out, out) << c.line;
    }
}

TEST(TunnelText, UrlsGiveHostAndPath) {
    struct Case {
        const char* url;
        const char* host;
        const char* path;
        bool https;
    } cases[] = {
        {"http://tunnel.example/t/", "tunnel.example", "/t", false},
        {"HTTP://tunnel.example/t", "tunnel.example", "/t", false},
        {"tunnel.example/t/", "tunnel.example", "/t", false},
        {"https://tunnel.example/a/b/", "tunnel.example", "/a/b", true},
        {"HttpS://tunnel.example", "tunnel.example", "", true},
        {"tunnel.example", "tunnel.example", "", false},
        {"tunnel.example/", "tunnel.example", "", false},
    };
    for (const Case& c : cases) {
        tTunnelUrl u = ParseTunnelUrl(c.url);
        EXPECT_EQ(c.host, u.host) << c.url;
        EXPECT_EQ(c.path, u.path) << c.url;
        EXPECT_EQ(c.https, u.https) << c.url;
    }
}

// Feeds the text in pieces of `step` bytes.
bool FeedInPieces(tHttpReplyReader& reader, const std::string& text, size_t step) {
    for (size_t i = 0; i < text.size(); i += step)
        if (!reader.Feed(text.data() + i, std::min(step, text.size() - i))) return false;
    return true;
}

TEST(HttpReplyReader, RepliesSplitAnywhereAreReassembled) {
    const std::string text =
        "HTTP/1.1 200 OK\r\nKeep-Alive: timeout=5, max=100\r\nContent-Length: 5\r\n\r\nhello"
        "HTTP/1.1 204 No Content\r\n\r\n"
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\nA\r\n0123456789\r\n0\r\nT: 1\r\n\r\n";
    for (size_t step : {size_t(1), size_t(7), text.size()}) {
        tHttpReplyReader reader;
        ASSERT_TRUE(FeedInPieces(reader, text, step)) << reader.Error();
        tHttpReply r;
        ASSERT_TRUE(reader.Next(r));
        EXPECT_EQ(200, r.status);
        EXPECT_EQ("hello", r.body);
        EXPECT_EQ("timeout=5, max=100", r.Header("keep-alive"));
        ASSERT_TRUE(reader.Next(r));
        EXPECT_EQ(204, r.status);
        ASSERT_TRUE(reader.Next(r));
        EXPECT_EQ("abc0123456789", r.body);
        EXPECT_FALSE(reader.Next(r));
    }
}

TEST(HttpReplyReader, MalformedInputIsAClearError) {
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {"HTTP/1.1 2x0 OK\r\n\r\n", "malformed HTTP status line"},
        {"ICY 200 OK\r\n\r\n", "malformed HTTP status line"},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", "bad HTTP Content-Length"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0x10\r\n\r\n", "bad HTTP Content-Length"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n", "bad HTTP Content-Length"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "bad HTTP chunk size"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n", "HTTP chunk longer than its size"},
        {"HTTP/1.1 200 OK\r\nno colon\r\n\r\n", "malformed HTTP header"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", "unsupported HTTP transfer coding"},
        {"HTTP/1.1 200 OK\r\nX: " + std::string(9000, 'a'), "HTTP line too long"},
    };
    for (const Case& c : cases) {
        tHttpReplyReader reader;
        EXPECT_FALSE(reader.Feed(c.text.data(), c.text.size())) << c.text.substr(0, 60);
        EXPECT_EQ(c.error, reader.Error());
        EXPECT_FALSE(reader.Feed("x", 1));
    }
    // Endless headers stop at the header limit.
    tHttpReplyReader reader;
    std::string head = "HTTP/1.1 200 OK\r\n";
    bool ok = reader.Feed(head.data(), head.size());
    for (int i = 0; ok && i < 1000; ++i) ok = reader.Feed("X-A: b\r\n", 8);
    EXPECT_FALSE(ok);
    EXPECT_EQ("too many HTTP headers", reader.Error());
}

TEST(HttpReplyReader, StreamingBodyFollowsTheHead) {
    tHttpReplyReader reader(true);
    ASSERT_TRUE(FeedInPieces(reader, "HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\n\r\nc:sn=1", 3));
    tHttpReply r;
    ASSERT_TRUE(reader.Next(r));
    EXPECT_EQ("gzip", r.Header("Content-Encoding"));
    ASSERT_TRUE(reader.Feed("&sp=2\n", 6));
    EXPECT_EQ("c:sn=1&sp=2\n", reader.TakeBody());
}

}  // namespace
