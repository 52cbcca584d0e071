#include "engine/signalling/sip/sdp/sdp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace Norvan;

std::string Crlf(std::initializer_list<const char*> lines) {
    std::string out;
    for (const char* l : lines) out += std::string(l) + "\r\n";
    return out;
}

std::string Print(const tNorvanSdp_session* s) {
    char buffer[8192];
    size_t length = sizeof buffer;
    EXPECT_EQ(0, sdp_print_session(s, buffer, &length));
    return std::string(buffer, length);
}

struct Parsed {
    tNorvanSdp_session* s = nullptr;
    int result;
    explicit Parsed(const std::string& text) { result = sdp_parse_session(&s, text.data(), text.size()); }
    ~Parsed() {
        if (s) sdp_delete(s);
    }
};

// Offer of RFC 4566 section 5, with repeats, zones, key and bandwidths.
const std::string kFull = Crlf({"v=0", "o=jdoe 2890844526 2890842807 IN IP4 10.47.16.5", "s=SDP Seminar",
                                "i=A Seminar on the session description protocol",
                                "u=http://www.example.com/seminars/sdp.pdf", "e=j.doe@example.com (Jane Doe)",
                                "p=+1 617 555-6011", "c=IN IP4 224.2.17.12/127/3", "b=CT:128", "b=X-YZ:256",
                                "t=2873397496 2873404696", "r=604800 3600 0 90000", "z=2882844526 -1h 2898848070 0",
                                "k=clear:secret", "a=recvonly", "m=audio 49170/2 RTP/AVP 0 8", "i=voice",
                                "c=IN IP6 ff15::101/3", "b=AS:64", "k=prompt", "a=rtpmap:0 PCMU/8000",
                                "m=video 51372 UDP/TLS/RTP/SAVPF 99", "a=rtpmap:99 h263-1998/90000",
                                "m=application 9 X-WEIRD/proto 1"});

TEST(Sdp, ParsesEveryLineKind) {
    Parsed p(kFull);
    ASSERT_EQ(0, p.result);
    const tNorvanSdp_session* s = p.s;
    EXPECT_TRUE(s->valid);
    EXPECT_STREQ("jdoe", s->origin->user);
    EXPECT_EQ(2890844526ull, s->origin->sessionId);
    EXPECT_EQ(SDP_ADDR_IP4, s->origin->addrType);
    EXPECT_EQ(1, s->connection->hasTtl);
    EXPECT_EQ(127, s->connection->ttl);
    EXPECT_EQ(3, s->connection->addressCount);
    EXPECT_EQ(SDP_BW_CT, s->bandwidths->type);
    EXPECT_EQ(SDP_BW_OTHER, s->bandwidths->next->type);
    EXPECT_STREQ("X-YZ", s->bandwidths->next->typeName);
    const tNorvanSdp_r* r = s->times->repeats;
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(604800u, r->interval);
    EXPECT_EQ(2u, r->offsetCount);
    EXPECT_EQ(90000u, r->offsets[1]);
    ASSERT_NE(nullptr, s->zones);
    EXPECT_EQ(-3600, s->zones->pairs[0].offset);
    EXPECT_EQ(SDP_KEY_CLEAR, s->key->method);
    const tNorvanSdp_m* audio = s->media;
    EXPECT_EQ(SDP_MEDIA_AUDIO, audio->type);
    EXPECT_EQ(2, audio->portCount);
    EXPECT_EQ(49170, audio->port);
    EXPECT_EQ(SDP_PROTO_RTP_AVP, audio->proto);
    EXPECT_STREQ("0", audio->formats->text);
    EXPECT_STREQ("8", audio->formats->next->text);
    EXPECT_STREQ("voice", audio->info);
    EXPECT_STREQ("rtpmap:0 PCMU/8000", audio->attributes->text);
    EXPECT_EQ(SDP_PROTO_UDP_TLS_RTP_SAVPF, audio->next->proto);
    EXPECT_EQ(SDP_PROTO_OTHER, audio->next->next->proto);
    EXPECT_EQ(s, audio->session);
}

TEST(Sdp, PrintsBackWhatItRead) {
    Parsed p(kFull);
    ASSERT_EQ(0, p.result);
    std::string expected = kFull;
    // An IP6 connection drops its TTL when printed; z= and r= are written in seconds.
    auto replace = [&](const char* from, const char* to) {
        size_t at = expected.find(from);
        ASSERT_NE(std::string::npos, at) << from;
        expected.replace(at, std::strlen(from), to);
    };
    replace("c=IN IP6 ff15::101/3", "c=IN IP6 ff15::101");
    replace("z=2882844526 -1h", "z=2882844526 -3600");
    replace("k=prompt", "k=prompt:");
    EXPECT_EQ(expected, Print(p.s));
    // And that text parses to the same print.
    Parsed again(Print(p.s));
    ASSERT_EQ(0, again.result);
    EXPECT_EQ(expected, Print(again.s));
}

TEST(Sdp, MalformedLines) {
    const std::string head = "v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=-\r\nt=0 0\r\n";
    struct {
        const char* text;  // appended to head unless it starts with "!"
        int result;
    } cases[] = {
        {"!v=1\r\ns=-\r\n", -1},                         // version other than 0
        {"!a=foo\r\nv=0\r\ns=-\r\n", -1},                 // attribute before v=
        {"!v=0\r\n", -1},                                 // nothing after v=0
        {"s=again\r\n", -1},                              // second s=
        {"x=unknown\r\n", -1},                            // letter outside the rules
        {"c=IN IP4 224.2.1.1/256\r\n", -1},               // TTL above 255
        {"c=IN IP4 224.2.1.1/12x\r\n", -1},               // junk after the TTL
        {"c=IN IPX 1.2.3.4\r\n", -1},                     // unknown address type
        {"c=ATM NSAP 47.0\r\n", -1},                      // network type other than IN
        {"o=- 1 1 IN IP4 1.2.3.4\r\n", -1},               // second o=
        {"r=0 3600 0\r\n", -1},                           // interval must start 1-9
        {"r=7d 1h\r\n", -1},                              // fewer than three numbers
        {"z=0 -1h\r\n", -1},                              // adjustment time must start 1-9
        {"b=AS:\r\n", -1},                                // bandwidth without value
        {"b=AS:99999999999\r\n", -1},                     // beyond 32 bits
        {"m=audio x RTP/AVP 0\r\n", -1},                  // port not a number
        {"m=audio 5004 RTP/AVP 0\r\ni=a\r\ni=b\r\n", -1},  // second i= in one media
        {"m=audio 5004 RTP/AVP 0\r\nt=0 0\r\n", -1},      // t= in a media section
        {"m=audio 5004 RTP/AVP 0\r\nk=clear:a\r\nk=clear:b\r\n", -1},
        {"c=IN IP4 10.0.0.1\r\nthis line ends the parse\r\nx=ignored\r\n", 0},
        {"a=fine\r\n\r\n\r\n   a=indented\r\n", 0},
    };
    for (const auto& c : cases) {
        std::string text = c.text[0] == '!' ? std::string(c.text + 1) : head + c.text;
        Parsed p(text);
        EXPECT_EQ(c.result, p.result) << c.text;
        EXPECT_EQ(c.result == 0, p.s != nullptr) << c.text;
    }
    Parsed r(head + "r=7d 1h 0 25h\r\n");
    ASSERT_EQ(0, r.result);
    EXPECT_EQ(604800u, r.s->times->repeats->interval);
    EXPECT_EQ(90000u, r.s->times->repeats->offsets[1]);
    Parsed noConnection(head + "m=audio 1 RTP/AVP 0\r\n");
    ASSERT_EQ(0, noConnection.result);
    EXPECT_FALSE(noConnection.s->valid);  // returned, but fails the check
}

TEST(Sdp, PrintBufferLimits) {
    tNorvanSdp_session* s = nullptr;
    ASSERT_EQ(0, sdp_new(&s));
    tNorvanSdp_session_params params = {"-", 7, 8, "192.0.2.1", "talk", 0, 0};
    ASSERT_EQ(0, sdp_set_params(s, &params));
    EXPECT_EQ(0, sdp_session_check(s));
    std::string text = Print(s);
    EXPECT_EQ(Crlf({"v=0", "o=- 7 8 IN IP4 192.0.2.1", "s=talk", "c=IN IP4 192.0.2.1", "t=0 0"}), text);
    std::vector<char> exact(text.size() + 1);
    size_t length = exact.size();
    EXPECT_EQ(0, sdp_print_session(s, exact.data(), &length));
    EXPECT_EQ(text.size(), length);
    length = text.size();
    EXPECT_EQ(-1, sdp_print_session(s, exact.data(), &length));
    EXPECT_EQ('\0', exact[text.size() - 1]);
    params.subject = nullptr;
    EXPECT_EQ(-1, sdp_set_params(s, &params));
    sdp_delete(s);
}

TEST(Sdp, BuildersAndEditing) {
    tNorvanSdp_session* s = nullptr;
    ASSERT_EQ(0, sdp_new(&s));
    tNorvanSdp_media_params mp = {SDP_MEDIA_AUDIO, "audio", 1, 5004, SDP_PROTO_RTP_SAVP, "RTP/SAVP"};
    tNorvanSdp_m* m = nullptr;
    ASSERT_EQ(0, sdp_add_media(&m, s, &mp));
    tNorvanSdp_media_format *f0 = nullptr, *f1 = nullptr;
    ASSERT_EQ(0, sdp_add_media_fmt(&f0, m, 111));
    ASSERT_EQ(0, sdp_add_media_fmt(&f1, m, 0));
    EXPECT_EQ(0, sdp_add_codec_attr(&m->attributes, 111, 48000, "OPUS"));
    EXPECT_EQ(0, sdp_add_codec_attr(&m->attributes, 0, 8000, "PCMU"));
    EXPECT_EQ(0, sdp_add_codec_params(&m->attributes, 111, "minptime=10"));
    EXPECT_EQ(0, sdp_add_codec_params(&m->attributes, 0, nullptr));
    EXPECT_EQ(0, sdp_add_codec_rtcp(&m->attributes, 255, "nack"));
    EXPECT_EQ(0, sdp_add_codec_rtcp(&m->attributes, 96, "ccm fir"));
    EXPECT_EQ(-2, sdp_add_codec_rtcp(&m->attributes, 96, nullptr));
    tNorvanSdp_a* extra = nullptr;
    ASSERT_EQ(0, sdp_add_media_attr(&extra, m, "sendrecv"));
    std::vector<std::string> attrs;
    for (auto* a = m->attributes; a; a = a->next) attrs.push_back(a->text);
    EXPECT_EQ((std::vector<std::string>{"rtpmap:111 OPUS/48000/2", "rtpmap:0 PCMU/8000", "fmtp:111 minptime=10",
                                        "fmtp:0 ", "rtcp-fb:* nack", "rtcp-fb:96 ccm fir", "sendrecv"}),
              attrs);
    EXPECT_EQ(-1, sdp_add_codec_params(&m->attributes, 1, std::string(300, 'p').c_str()));  // line limit
    EXPECT_EQ(0, sdp_del_media_attr(m, extra));
    EXPECT_EQ(-1, sdp_del_media_attr(m, extra));
    EXPECT_EQ(0, sdp_del_media_fmt(m, f0));
    EXPECT_STREQ("0", m->formats->text);
    tNorvanSdp_a* sa = nullptr;
    EXPECT_EQ(0, sdp_add_attr(&sa, s, "group:BUNDLE 0"));
    EXPECT_EQ(0, sdp_del_attr(s, sa));
    EXPECT_EQ(nullptr, s->attributes);
    EXPECT_EQ(-1, sdp_session_check(s));  // no origin, subject or time
    EXPECT_EQ(0, sdp_del_media(s, m));
    EXPECT_EQ(nullptr, s->media);
    EXPECT_EQ(-1, sdp_new(nullptr));
    sdp_delete(s);
}

}  // namespace
