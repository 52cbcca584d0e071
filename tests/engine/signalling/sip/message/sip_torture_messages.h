/*
 * Supplies a table of complete SIP messages as exact bytes, each paired with the outcome a
 * receiver should reach and, for accepted ones, the facts it should read out. All() assembles the
 * table: Build() turns a list of header lines and a body into wire text, and Sdp() makes the
 * session description many entries carry as body. Entries are independent of each other, but
 * several come in near pairs where one detail turns acceptance into refusal. Spacing, letter case,
 * folding and repeated lines inside the texts are the test data itself, so tidying them changes
 * what is tested.
 */
#pragma once

// The SIP torture messages of RFC 4475, written out here from the RFC's
// descriptions, each with the verdict a receiver must reach.

#include <string>
#include <vector>

namespace sip_torture {

// The verdict decides which members of Message mean something: the facts go with kSound, the error
// text with the other three. The middle two differ in where the message stops: kParseFails means
// parsing itself fails, kRefused400 means parsing succeeds and a later check objects.
enum Verdict {
    kSound,        // parses and passes every check
    kParseFails,   // the parser refuses it
    kRefused400,   // parses, but a request gets 400 and a response is dropped
    kRefused505,   // another SIP version
};

// An aggregate filled by position, so the member order is part of every entry in All(). Refused
// entries stop after error, which leaves the remaining members null or zero. A null method there
// says nothing about request or response: scalarlg and badinv01 both have one. The text is owned,
// but the const char* members are borrowed and must point at literals or static storage.
struct Message {
    const char* name;
    std::string text;
    Verdict verdict;
    const char* error;  // part of the refusal's reason; empty for kSound
    // Facts of a sound message (checked when the verdict is kSound).
    const char* method;  // request method token, or null for a response
    // Zero for requests, which have a method instead.
    int code;            // status code of a response
    const char* callId;
    // Counts values, not lines: wsinv has two Via lines, but the second holds two values split by
    // a comma, which gives 3.
    int vias;          // Via values over all Via lines
    // This is the length of the message's own body, not of everything after the blank line: dblreq
    // expects 0 although a whole second message follows.
    size_t bodyLength;  // bytes of the body
};

// Lines joined with CR LF, then the body; "{len}" in a line is replaced by
// the body's length.
inline std::string Build(std::initializer_list<const char*> lines, const std::string& body = std::string()) {
    // The lines arrive as C strings, so a NUL inside one would cut it short. The entry that needs
    // a NUL puts it in after this function has returned.
    std::string out;
    for (const char* l : lines) {
        std::string line = l;
        // Only the first placeholder of a line is replaced, and 5 is its length in characters.
        // With a 150-byte body, "Content-Length: {len}" becomes "Content-Length: 150". Entries
        // that test a wrong length write their digits out instead.
        size_t at = line.find("{len}");
        if (at != std::string::npos) line.replace(at, 5, std::to_string(body.size()));
        // Every list element gets its own line end, also one that starts with a space. Such an
        // element is a folded continuation of the header above it, so it must stay directly behind
        // that header.
        out += line + "\r\n";
    }
    // The extra CR LF is the empty line that closes the header. It is written for an empty body
    // too, since without it the header would never end.
    return out + "\r\n" + body;
}

// The address goes in twice, so the length is 132 plus twice the address length: 150 bytes for
// nine characters, 152 for ten, 154 for eleven. The entries wsinv and esc01 have 150 written out
// as their expected body length, so a change to this text must be carried over to them.
inline std::string Sdp(const char* address = "192.0.2.3") {
    std::string a = address;
    return "v=0\r\no=mhandley 29739 7272939 IN IP4 " + a + "\r\ns=-\r\nc=IN IP4 " + a +
           "\r\nt=0 0\r\nm=audio 49217 RTP/AVP 0 12\r\nm=video 3227 RTP/AVP 31\r\na=rtpmap:31 LPC\r\n";
}

// Builds a new vector on each call, and the caller owns it. The borrowed pointers in the entries
// stay valid after the vector is gone, because they lead to literals or to the static string of
// longreq. Expected values are written separately from the message text in most entries, so an
// edit to a method, Call-ID or Via line usually needs the same edit in the facts behind it.
inline std::vector<Message> All() {
    std::vector<Message> m;
    // ---- 3.1.1: valid messages
    m.push_back({"wsinv",
                 Build({"INVITE sip:vivekg@chair-dnrc.example.com;unknownparam SIP/2.0", "TO :",
                        " sip:vivekg@chair-dnrc.example.com ;   tag    = 1918181833n",
                        "from   : \"J Rosenberg \\\\\\\"\"       <sip:jdrosen@example.com>", "  ;", "  tag = 98asjd8",
                        "MaX-fOrWaRdS: 0068", "Call-ID: wsinv.ndaksdj@192.0.2.1", "Content-Length   : {len}",
                        "cseq: 0009", "  INVITE", "Via  : SIP  /   2.0", " /UDP", "    192.0.2.2;branch=390skdjuw",
                        "s :", "NewFangledHeader:   newfangled value", " continued newfangled value",
                        "UnknownHeaderWithUnusualValue: ;;,,;;,;", "Content-Type: application/sdp", "Route:",
                        " <sip:services.example.com;lr;unknownwith=value;unknown-no-value>",
                        "v:  SIP  / 2.0  / TCP     spindle.example.com   ;", "  branch  =   z9hG4bK9ikj8  ,",
                        " SIP  /    2.0   / UDP  192.168.255.111   ; branch=", " z9hG4bK30239",
                        "m:\"Quoted string \\\"\\\"\" <sip:jdrosen@example.com> ; newparam =", "      newvalue ;",
                        "  secondparam ; q = 0.33"},
                       Sdp()),
                 kSound, "", "INVITE", 0, "wsinv.ndaksdj@192.0.2.1", 3, 150});
    // Stretches the token characters: the method contains quotes, percent and backquote signs, and
    // must come back unchanged. The CSeq header is made of two adjacent literals with no comma
    // between them; a comma there would split it into two lines. Its method has to match the
    // request line exactly, as mismatch01 shows what happens otherwise. The marker in the To name
    // stands behind a backslash, so that the byte put in its place becomes an escaped character of
    // the quoted string.
    m.push_back({"intmeth",
                 Build({"!interesting-Method0123456789_*+`.%indeed'~ "
                        "sip:1_unusual.URI~(to-be!sure)&isn't+it$/crazy?,/;;*:&it+has=1,weird!*pas$wo~d_too.(doesn't-it)"
                        "@example.com SIP/2.0",
                        "Via: SIP/2.0/TCP host1.example.com;branch=z9hG4bK-.!%66*_+`'~",
                        "To: \"BEL:\\\x07 NUL:\\@NUL@ DEL:\\\x7F\" "
                        "<sip:1_unusual.URI~(to-be!sure)&isn't+it$/crazy?,/;;*@example.com>",
                        "From: token1~` token2'+_ token3*%!.- <sip:mundane@example.com>;fromParam''~+*_!.-%="
                        "\"\xD1\x80\xD0\xB0\xD0\xB1\xD0\xBE\xD1\x82\xD0\xB0\xD1\x8E\xD1\x89\xD0\xB8\xD0\xB9\";tag=_token~1'+`*%!-.",
                        "Call-ID: intmeth.word%ZK-!.*_+'@word`~)(><:\\/\"][?}{", "CSeq: 139122385 "
                        "!interesting-Method0123456789_*+`.%indeed'~",
                        "Max-Forwards: 255", "extensionHeader-!.%*+_`'~: \xEF\xBB\xBF\xE5\xA4\xA7\xE5\x81\x9C\xE9\x9B\xBB",
                        "Content-Length: 0"}),
                 kSound, "", "!interesting-Method0123456789_*+`.%indeed'~", 0, "intmeth.word%ZK-!.*_+'@word`~)(><:\\/\"][?}{",
                 1, 0});
    {
        // The quoted display name holds a NUL, which a C text cannot.
        std::string& t = m.back().text;
        // The count form of the constructor is needed, as a string made from the literal "\0"
        // would be empty. The text gets four bytes shorter and from here on must be handled by its
        // size, because C string functions would stop at the NUL. This has to run before the next
        // push_back, which may move the entries and leave t dangling.
        t.replace(t.find("@NUL@"), 5, std::string(1, '\0'));
    }
    // Percent escapes in places where decoding early or twice changes the meaning. In the request
    // URI %40 stands for an @ inside the user part, and decoding it before the split would produce
    // two @ signs. In the Contact parameter, %25%34%31 decodes once to %41, and a second pass
    // would wrongly make it A. The Contact value starts on a folded line, so the header line
    // itself is empty after the colon.
    m.push_back({"esc01",
                 Build({"INVITE sip:sips%3Auser%40example.com@example.net SIP/2.0", "To: sip:%75se%72@example.com",
                        "From: <sip:I%20have%20spaces@example.net>;tag=938", "Max-Forwards: 87",
                        "i: esc01.239409asdfakjkn23onasd0-3234", "CSeq: 234234 INVITE",
                        "Via: SIP/2.0/UDP host5.example.net;branch=z9hG4bKkdjuw", "C: application/sdp", "Contact:",
                        "  <sip:cal%6Cer@host5.example.net;%6C%72;n%61me=v%61lue%25%34%31>", "Content-Length: {len}"},
                       Sdp("192.0.2.1")),
                 kSound, "", "INVITE", 0, "esc01.239409asdfakjkn23onasd0-3234", 1, 150});
    // Here the NUL exists only as the escape %00, so the raw text holds no zero byte, unlike
    // intmeth. Code that decodes it into a C string would see the user part end early, and for the
    // Contact addresses would see it empty. The last header also tests an upper-case short name
    // with no space after the colon.
    m.push_back({"escnull",
                 Build({"REGISTER sip:example.com SIP/2.0", "To: sip:null-%00-null@example.com",
                        "From: sip:null-%00-null@example.com;tag=839923423", "Max-Forwards: 70",
                        "Call-ID: escnull.39203ndfvkjdasfkq3w4otrq0adsfdfnavd", "CSeq: 14398234 REGISTER",
                        "Via: SIP/2.0/UDP host5.example.com;branch=z9hG4bKkdjuw", "Contact: <sip:%00@host5.example.com>",
                        "Contact: <sip:%00%00@host5.example.com>", "L:0"}),
                 kSound, "", "REGISTER", 0, "escnull.39203ndfvkjdasfkq3w4otrq0adsfdfnavd", 1, 0});
    // Escapes have no meaning in a method or a header name. RE%47IST%45R would decode to REGISTER,
    // yet the expected method keeps the percent signs, and the CSeq line repeats the same
    // undecoded token. For the same reason C%6Fntact is an unknown header and not a third Contact.
    // The %Z in the display names and the %fz in the branch are not valid escapes at all and must
    // be left as they are.
    m.push_back({"esc02",
                 Build({"RE%47IST%45R sip:registrar.example.com SIP/2.0", "To: \"%Z%45\" <sip:resource@example.com>",
                        "From: \"%Z%45\" <sip:resource@example.com>;tag=f232jadfj23", "Call-ID: esc02.asdfnqwo34rq23i34jrjasdcnl23nrlknsdf",
                        "Via: SIP/2.0/TCP host.example.com;branch=z9hG4bK209%fzsnel234", "CSeq: 29344 RE%47IST%45R",
                        "Max-Forwards: 70", "Contact: <sip:alias1@host1.example.com>",
                        "C%6Fntact: <sip:alias2@host2.example.com>", "Contact: <sip:alias3@host3.example.com>", "l: 0"}),
                 kSound, "", "RE%47IST%45R", 0, "esc02.asdfnqwo34rq23i34jrjasdcnl23nrlknsdf", 1, 0});
    // The display name touches the angle bracket with no space between, so the bracket alone has
    // to end the name.
    m.push_back({"lwsdisp",
                 Build({"OPTIONS sip:user@example.com SIP/2.0", "To: sip:user@example.com",
                        "From: caller<sip:caller@example.com>;tag=323", "Max-Forwards: 70",
                        "Call-ID: lwsdisp.1234abcd@funky.example.com", "CSeq: 60 OPTIONS",
                        "Via: SIP/2.0/UDP funky.example.com;branch=z9hG4bKkdjuw", "l: 0"}),
                 kSound, "", "OPTIONS", 0, "lwsdisp.1234abcd@funky.example.com", 1, 0});
    {
        // The strings are static because the entry keeps a bare pointer to callId, which has to
        // outlive this function and the vector it returns. The Call-ID comes to 381 characters: 8
        // + 300 + 1 + 60 + 12.
        static const std::string name(200, 'e');
        static const std::string value(700, 'v');
        static const std::string callId = "longreq." + std::string(300, 'o') + "@" + std::string(60, 'h') + ".example.com";
        std::vector<std::string> lines;
        lines.push_back("INVITE sip:user@example.com SIP/2.0");
        lines.push_back("To: \"I have a user name of ext" + name + "reme proportion\"<sip:user@example.com:6000;unknownparam1=very" +
                        value + "longvalue;longparam" + name + "name=shortvalue;very" + name + "ParamNameWithNoValue>");
        // The tag alone is 708 characters, 2 + 700 + 6, so a receiver that copies tags into a
        // small fixed buffer would cut it or overrun.
        lines.push_back("F: sip:amazinglylongcallername" + name + "@example.net;tag=12" + value + "982424;unknownheaderparam" +
                        name + "name=unknowheaderparam" + value + "value;unknownValueless" + name + "paramname");
        lines.push_back("Call-ID: " + callId);
        lines.push_back("CSeq: 3882340 INVITE");
        // With the value used twice, this one line is 1617 characters long before its line end.
        lines.push_back("Unknown-" + name + "-Header: " + value + value);
        // Forty separate Via lines, numbered 0 to 39 so that no two hosts or branches are equal.
        // The expected Via count of 40 in this entry depends on this limit.
        for (int i = 0; i < 40; ++i)
            lines.push_back("Via: SIP/2.0/TCP sip" + std::to_string(i) + ".example.com;branch=z9hG4bK" + std::to_string(i) +
                            name.substr(0, 30));
        lines.push_back("Max-Forwards: 70");
        lines.push_back("Contact: <sip:amazinglylongcallername" + name + "@host5.example.net>");
        lines.push_back("Content-Type: application/sdp");
        std::string body = Sdp("192.0.2.1");
        // These lines do not pass through Build(), so the length is written here directly and the
        // body has to exist first. It is 150 for this address.
        lines.push_back("l: " + std::to_string(body.size()));
        std::string text;
        // Repeats the framing of Build(), which takes a list of C strings fixed in the source and
        // so cannot accept lines made in a loop.
        for (const auto& l : lines) text += l + "\r\n";
        m.push_back({"longreq", text + "\r\n" + body, kSound, "", "INVITE", 0, nullptr, 40, body.size()});
        // Fills in the pointer left null in the line above. It must follow that push_back
        // directly, while back() is still this entry.
        m.back().callId = callId.c_str();
    }
    // Two messages back to back in one text, as a datagram or stream might deliver them. The first
    // declares a length of 0, so it ends at its empty line and the facts describe the REGISTER
    // alone. The INVITE is then data beyond the message and must not add its Via or its 152-byte
    // body. Each Build() call fills in the length of its own body only.
    m.push_back({"dblreq",
                 Build({"REGISTER sip:example.com SIP/2.0", "To: sip:j.user@example.com",
                        "From: sip:j.user@example.com;tag=43251j3j324", "Max-Forwards: 8", "I: dblreq.0ha0isndaksdj99sdfafnl3lk233412",
                        "Contact: sip:j.user@host.example.com", "CSeq: 8 REGISTER",
                        "Via: SIP/2.0/UDP 192.0.2.125;branch=z9hG4bKkdjuw23492", "Content-Length: 0"}) +
                     Build({"INVITE sip:joe@example.com SIP/2.0", "t: sip:joe@example.com", "From: sip:caller@example.net;tag=141334",
                            "Max-Forwards: 8", "Call-ID: dblreq.0ha0isnda977644900765@192.0.2.15", "CSeq: 8 INVITE",
                            "Via: SIP/2.0/UDP 192.0.2.15;branch=z9hG4bKkdjuw380234", "Content-Type: application/sdp",
                            "Content-Length: {len}"},
                           Sdp("192.0.2.15")),
                 kSound, "", "REGISTER", 0, "dblreq.0ha0isndaksdj99sdfafnl3lk233412", 1, 0});
    // The semicolon stands before the @, so it belongs to the user part and does not start a URI
    // parameter. The %40 must stay encoded while the host is looked for, or the first @ found
    // would be the wrong one. The Accept list is folded over three lines, each broken after a
    // comma.
    m.push_back({"semiuri",
                 Build({"OPTIONS sip:user;par=u%40example.net@example.com SIP/2.0", "To: sip:j_user@example.com",
                        "From: sip:caller@example.org;tag=33242", "Max-Forwards: 3", "Call-ID: semiuri.0ha0isndaksdj",
                        "CSeq: 8 OPTIONS", "Accept: application/sdp, application/pkcs7-mime,",
                        "        multipart/mixed, multipart/signed,", "        message/sip, message/sipfrag",
                        "Via: SIP/2.0/UDP 192.0.2.1;branch=z9hG4bKkdjuw", "l: 0"}),
                 kSound, "", "OPTIONS", 0, "semiuri.0ha0isndaksdj", 1, 0});
    // Five Via lines with five transports, one of them a made-up name. The entry is sound, so an
    // unfamiliar transport in a Via must not cause a refusal.
    m.push_back({"transports",
                 Build({"OPTIONS sip:user@example.com SIP/2.0", "To: sip:user@example.com",
                        "From: <sip:caller@example.com>;tag=323", "Max-Forwards: 70",
                        "Call-ID:  transports.kijh4akdnaqjkwendsasfdj", "Accept: application/sdp", "CSeq: 60 OPTIONS",
                        "Via: SIP/2.0/UDP t1.example.com;branch=z9hG4bKkdjuw",
                        "Via: SIP/2.0/SCTP t2.example.com;branch=z9hG4bKklasjdhf",
                        "Via: SIP/2.0/TLS t3.example.com;branch=z9hG4bK2980unddj",
                        "Via: SIP/2.0/UNKNOWN t4.example.com;branch=z9hG4bKasd0f3en",
                        "Via: SIP/2.0/TCP t5.example.com;branch=z9hG4bK0a9idfnee", "l: 0"}),
                 kSound, "", "OPTIONS", 0, "transports.kijh4akdnaqjkwendsasfdj", 5, 0});
    {
        // The body has header lines and empty lines of its own, so only the first empty line of
        // the whole message may end the SIP header. Sdp() already ends in CR LF; the further one
        // in front of the boundary belongs to the boundary, and the first part keeps its last line
        // end. The image part holds control bytes, so the body is binary and not text.
        std::string body =
            "--7a9cbec02ceef655\r\nContent-Type: application/sdp\r\nContent-Transfer-Encoding: binary\r\n\r\n" +
            Sdp("198.51.100.1") + "\r\n--7a9cbec02ceef655\r\nContent-Type: image/gif\r\n"
            "Content-Transfer-Encoding: binary\r\n\r\nGIF89a\x01\x02\x03\r\n--7a9cbec02ceef655--\r\n";
        // The expected length is taken from the same string that fills the placeholder, so the two
        // cannot drift apart when the body is edited. It covers the whole multipart body with its
        // boundaries, not a single part.
        m.push_back({"mpart01",
                     Build({"MESSAGE sip:kumiko@example.org SIP/2.0",
                            "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-d87543-4dade06d0bdb11ee-1--d87543-;rport",
                            "Max-Forwards: 70", "Route: <sip:127.0.0.1:5080>",
                            "Identity: r5mwreLuyDRYBi/0TiPwEsY3rEVsk/G2WxhgTV1PF7hHuLIK0YWVKZhKv9Mj8UeXqkMVbnVq37CD+813gvYjcBUaZngQmXc9WNZSDNGCzA+fWl9MEUHWIZo1CeJebdY/XlgKeTa0Olvq0rt70Q5jiSfbqMJmQFteeivUhkMWYUA=",
                            "Contact: <sip:fluffy@127.0.0.1:5070>",
                            "To: <sip:kumiko@example.org>",
                            "From: <sip:fluffy@example.com>;tag=2fb0dcc9",
                            "Call-ID: 3d9485ad0c49859b@Zmx1ZmZ5LW1hYy0xNi5sb2NhbA..",
                            "CSeq: 1 MESSAGE",
                            "Content-Transfer-Encoding: binary",
                            "Content-Type: multipart/mixed;boundary=7a9cbec02ceef655",
                            "Date: Sat, 15 Oct 2005 04:44:56 GMT", "User-Agent: SIPimp.org/0.2.5 (curses)",
                            "Content-Length: {len}"},
                           body),
                     kSound, "", "MESSAGE", 0, "3d9485ad0c49859b@Zmx1ZmZ5LW1hYy0xNi5sb2NhbA..", 1, body.size()});
    }
    // The reason phrase holds digits, an equals sign, asterisks and UTF-8 letters. Only the number
    // straight after the version is the status code, so 200 is expected whatever follows. The null
    // method marks the entry as a response.
    m.push_back({"unreason",
                 Build({"SIP/2.0 200 = 2**3 * 5**2 \xD0\xBD\xD0\xBE \xD1\x81\xD1\x82\xD0\xBE \xD0\xB4\xD0\xB5\xD0\xB2\xD1\x8F"
                        "\xD0\xBD\xD0\xBE\xD1\x81\xD1\x82\xD0\xBE \xD0\xB4\xD0\xB5\xD0\xB2\xD1\x8F\xD1\x82\xD1\x8C - "
                        "\xD0\xBF\xD1\x80\xD0\xBE\xD1\x81\xD1\x82\xD0\xBE\xD0\xB5",
                        "Via: SIP/2.0/UDP 192.0.2.198;branch=z9hG4bK1324923", "Call-ID: unreason.1234ksdfak3j2erwedfsASdf",
                        "CSeq: 35 INVITE", "From: sip:user@example.com;tag=11141343", "To: sip:user@example.edu;tag=2229",
                        "Content-Length: {len}", "Content-Type: application/sdp", "Contact: <sip:user@host198.example.com>"},
                       Sdp("192.0.2.198")),
                 kSound, "", nullptr, 200, "unreason.1234ksdfak3j2erwedfsASdf", 1, Sdp("192.0.2.198").size()});
    // The space behind 100 is deliberate: it ends the code, and the reason after it is empty.
    // Removing it would test a different status line.
    m.push_back({"noreason",
                 Build({"SIP/2.0 100 ", "Via: SIP/2.0/UDP 192.0.2.105;branch=z9hG4bK2398ndaoe",
                        "Call-ID: noreason.asndj203insdf99223ndf", "CSeq: 35 INVITE", "From: <sip:user@example.com>;tag=39ansfi3",
                        "To: <sip:user@example.edu>;tag=902jndnke3", "Content-Length: 0",
                        "Contact: <sip:user@host105.example.com>"}),
                 kSound, "", nullptr, 100, "noreason.asndj203insdf99223ndf", 1, 0});
    // ---- 3.1.2: invalid messages
    m.push_back({"badinv01",
                 Build({"INVITE sip:user@example.com SIP/2.0", "To: sip:j.user@example.com",
                        "From: sip:caller@example.net;tag=134161461246", "Max-Forwards: 7",
                        "Call-ID: badinv01.0ha0isndaksdjasdf3234nas", "CSeq: 8 INVITE",
                        "Via: SIP/2.0/UDP 192.0.2.15;;,;,,", "Contact: \"Joe\" <sip:joe@example.org>;;;;",
                        "Content-Length: {len}", "Content-Type: application/sdp"},
                       Sdp("192.0.2.15")),
                 kRefused400, "Via"});
    // The length is written out as 9999 while the body has 154 bytes. The number itself is well
    // formed, so parsing succeeds and the comparison with the bytes present gives the refusal.
    m.push_back({"clerr",
                 Build({"INVITE sip:user@example.com SIP/2.0", "Max-Forwards: 80", "To: sip:j.user@example.com",
                        "From: sip:caller@example.net;tag=93942939o2", "Contact: <sip:caller@hungry.example.net>",
                        "Call-ID: clerr.0ha0isndaksdjweiafasdk3", "CSeq: 8 INVITE",
                        "Via: SIP/2.0/UDP host5.example.com;branch=z9hG4bK-39234-23523", "Content-Type: application/sdp",
                        "Content-Length: 9999"},
                       Sdp("192.0.2.155")),
                 kRefused400, "Content-Length larger"});
    // A negative length gives no usable body size, so this one fails in the parser, where clerr
    // gets through to the check. Max-Forwards 254 and CSeq 0 are both in range and are not the
    // cause.
    m.push_back({"ncl",
                 Build({"INVITE sip:user@example.com SIP/2.0", "Max-Forwards: 254", "To: sip:j.user@example.com",
                        "From: sip:caller@example.net;tag=32394234", "Call-ID: ncl.0ha0isndaksdj2193423r542w35",
                        "CSeq: 0 INVITE", "Via: SIP/2.0/UDP 192.0.2.53;branch=z9hG4bKkdjuw",
                        "Contact: <sip:caller@example53.example.net>", "Content-Type: application/sdp",
                        "Content-Length: -999"},
                       Sdp("192.0.2.53")),
                 kParseFails, "content length"});
    // The CSeq number is two to the power of 65. Arithmetic that wraps at 64 bits would read it as
    // 0 and accept it, so overflow has to be noticed while the digits are read. Max-Forwards, the
    // second Expires and the Contact expiry are oversized as well, but the expected reason names
    // CSeq, which therefore has to be the one reported.
    m.push_back({"scalar02",
                 Build({"REGISTER sip:example.com SIP/2.0", "Via: SIP/2.0/TCP host129.example.com;branch=z9hG4bK342sdfoi3",
                        "To: <sip:user@example.com>", "From: <sip:user@example.com>;tag=239232jh3",
                        "CSeq: 36893488147419103232 REGISTER", "Call-ID: scalar02.23o0pd9vanlq3wnrlnewofjas9ui32",
                        "Max-Forwards: 300", "Expires: 1", "Expires: 10000000000000000000",
                        "Contact: <sip:user@host129.example.com>", "  ;expires=280297596632815", "Content-Length: 0"}),
                 kRefused400, "CSeq"});
    // The response counterpart of scalar02: its CSeq number does not fit 64 bits either. As a
    // response it cannot be answered, so kRefused400 here means that it is dropped.
    m.push_back({"scalarlg",
                 Build({"SIP/2.0 503 Service Unavailable", "Via: SIP/2.0/TCP host129.example.com;branch=z9hG4bKzzxdiwo34sw;received=192.0.2.129",
                        "To: <sip:user@example.com>", "From: <sip:other@example.net>;tag=2easdjfejw",
                        "CSeq: 9292394834772304023312 OPTIONS", "Call-ID: scalarlg.noase0of0234hn2qofoaf0232aewf2394r",
                        "Retry-After: 949302838503028349304", "Warning: 1812 overture \"In Progress\"", "Content-Length: 0"}),
                 kRefused400, "CSeq"});
    // The quote in To is never closed. A scan for the closing quote has to stop at the end of the
    // field, and the name must not be taken as if it were complete.
    m.push_back({"quotbal",
                 Build({"INVITE sip:user@example.com SIP/2.0", "To: \"Mr. J. User <sip:j.user@example.com>",
                        "From: sip:caller@example.net;tag=93334", "Max-Forwards: 10",
                        "Call-ID: quotbal.aksdj", "Contact: <sip:caller@host59.example.net>", "CSeq: 8 INVITE",
                        "Via: SIP/2.0/UDP 192.0.2.59:5050;branch=z9hG4bKkdjuw39234", "Content-Type: application/sdp",
                        "Content-Length: {len}"},
                       Sdp("192.0.2.15")),
                 kRefused400, "invalid To"});
    // The angle brackets contain no space, so the request line still splits into three parts and
    // the parser accepts it; the check of the URI refuses it. The Via has no branch, but inv2543
    // lacks one too and is sound, so that is not the reason expected.
    m.push_back({"ltgtruri",
                 Build({"INVITE <sip:user@example.com> SIP/2.0", "To: sip:user@example.com",
                        "From: sip:caller@example.net;tag=39291", "Max-Forwards: 23", "Call-ID: ltgtruri.1@192.0.2.5",
                        "CSeq: 1 INVITE", "Via: SIP/2.0/UDP 192.0.2.5", "Contact: <sip:caller@host5.example.net>",
                        "Content-Type: application/sdp", "Content-Length: {len}"},
                       Sdp("192.0.2.5")),
                 kRefused400, "Request-URI"});
    // The space before lr cuts the request line into four pieces where three are allowed, so it
    // fails at parsing and not at the URI check.
    m.push_back({"lwsruri",
                 Build({"INVITE sip:user@example.com; lr SIP/2.0", "To: sip:user@example.com;tag=3xfe-9921883-z9f",
                        "From: sip:caller@example.net;tag=231413434", "Max-Forwards: 5", "Call-ID: lwsruri.asdfasdoeoi2323-asdfwrn23-asd834rk423",
                        "CSeq: 2130706432 INVITE", "Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bKkdjuw2395",
                        "Contact: <sip:caller@host1.example.net>", "Content-Type: application/sdp", "Content-Length: {len}"},
                       Sdp("192.0.2.1")),
                 kParseFails, "request/response header"});
    // Doubled spaces inside the request line make it fail at parsing. Compare trws, where the
    // surplus spaces come only after the version.
    m.push_back({"lwsstart",
                 Build({"INVITE  sip:user@example.com  SIP/2.0", "Max-Forwards: 8", "To: sip:user@example.com",
                        "From: sip:caller@example.net;tag=8814", "Call-ID: lwsstart.dfknq234oi243099adsdfnawe3@example.com",
                        "CSeq: 1893884 INVITE", "Via: SIP/2.0/UDP host1.example.com;branch=z9hG4bKkdjuw3923",
                        "Contact: <sip:caller@host1.example.net>", "Content-Type: application/sdp", "Content-Length: {len}"},
                       Sdp("192.0.2.1")),
                 kParseFails, "request/response header"});
    // The two spaces after the version are the whole point of this entry and must not be trimmed.
    // Unlike lwsstart, the message still parses, and the refusal comes from the later check of the
    // request line.
    m.push_back({"trws",
                 Build({"OPTIONS sip:remote-target@example.com SIP/2.0  ", "Via: SIP/2.0/TCP host1.examle.com;branch=z9hG4bK299342093",
                        "To: <sip:remote-target@example.com>", "From: <sip:local-resource@example.com>;tag=329429089",
                        "Call-ID: trws.oicu34958239neffasdhr2345r", "Accept: application/sdp", "CSeq: 238923 OPTIONS",
                        "Max-Forwards: 70", "Content-Length: 0"}),
                 kRefused400, "request line"});
    // A question mark in a URI starts header fields, which a request URI may not carry. The same
    // construction is sound inside a bracketed Contact, as in regescrt, so the check depends on
    // where the URI stands.
    m.push_back({"escruri",
                 Build({"INVITE sip:user@example.com?Route=%3Csip:example.com%3E SIP/2.0", "To: sip:user@example.com",
                        "From: sip:caller@example.net;tag=341518", "Max-Forwards: 7",
                        "Contact: <sip:caller@host39923.example.net>", "Call-ID: escruri.23940-asdfhj-aje3br-234q098w-fawerh3q-h4n455",
                        "CSeq: 149209342 INVITE", "Via: SIP/2.0/UDP host-of-the-hour.example.com;branch=z9hG4bKkdjuw",
                        "Content-Type: application/sdp", "Content-Length: {len}"},
                       Sdp("192.0.2.1")),
                 kRefused400, "header fields"});
    // Only the zone differs from a proper date: it is EST where GMT is required. The GMT date in
    // mpart01 is the accepted form.
    m.push_back({"baddate",
                 Build({"INVITE sip:user@example.com SIP/2.0", "To: sip:user@example.com",
                        "From: sip:caller@example.net;tag=2234923", "Max-Forwards: 70",
                        "Call-ID: baddate.239423mnsadf3j23lj42--sedfnm234", "CSeq: 1392934 INVITE",
                        "Via: SIP/2.0/UDP host.example.com;branch=z9hG4bKkdjuw", "Date: Fri, 01 Jan 2010 16:00:00 EST",
                        "Contact: <sip:caller@host5.example.net>", "Content-Type: application/sdp", "Content-Length: {len}"},
                       Sdp("192.0.2.5")),
                 kRefused400, "Date"});
    // The question mark stands in an address without angle brackets, where it is not allowed. With
    // regescrt this forms a pair: the same kind of Contact in brackets is sound.
    m.push_back({"regbadct",
                 Build({"REGISTER sip:example.com SIP/2.0", "To: sip:user@example.com",
                        "From: sip:user@example.com;tag=998332", "Max-Forwards: 70",
                        "Call-ID: regbadct.k345asrl3fdbv@10.0.0.1", "CSeq: 1 REGISTER",
                        "Via: SIP/2.0/UDP 135.180.130.133:5060;branch=z9hG4bKkdjuw",
                        "Contact: sip:user@example.com?Route=%3Csip:sip.example.com%3E", "l: 0"}),
                 kRefused400, "address"});
    // The spaces just inside the angle brackets of To are what is refused. The comma in the From
    // name is within quotes and therefore harmless, so the reason must name To and not From.
    m.push_back({"badaspec",
                 Build({"OPTIONS sip:user@example.org SIP/2.0", "Via: SIP/2.0/UDP host4.example.com:5060;branch=z9hG4bKkdju43234",
                        "Max-Forwards: 70", "From: \"Bell, Alexander\" <sip:a.g.bell@example.com>;tag=433423",
                        "To: \"Watson, Thomas\" < sip:t.watson@example.org >", "Call-ID: badaspec.sdf0234n2nds0a099u23h3hnnw009cdkne3",
                        "Accept: application/sdp", "CSeq: 3923239 OPTIONS", "l: 0"}),
                 kRefused400, "invalid To"});
    // Both names contain a comma without quotes, so From and To are equally wrong. The expected
    // reason names From, which fixes which of the two has to be reported first. The quoted names
    // in badaspec are the proper form.
    m.push_back({"baddn",
                 Build({"OPTIONS sip:t.watson@example.org SIP/2.0", "Via:     SIP/2.0/UDP c.example.com:5060;branch=z9hG4bKkdjuw",
                        "Max-Forwards:      70", "From:    Bell, Alexander <sip:a.g.bell@example.com>;tag=43",
                        "To:      Watson, Thomas <sip:t.watson@example.org>", "Call-ID: baddn.31415@c.example.com",
                        "Accept: application/sdp", "CSeq:    3923239 OPTIONS", "l: 0"}),
                 kRefused400, "invalid From"});
    // The only entry with the 505 verdict. The version is wrong in the request line and in the Via
    // alike, and the answer has to be about the version, so a Via complaint must not come first.
    m.push_back({"badvers",
                 Build({"OPTIONS sip:t.watson@example.org SIP/7.0", "Via:     SIP/7.0/UDP c.example.com;branch=z9hG4bKkdjuw",
                        "Max-Forwards:     70", "From:    A. Bell <sip:a.g.bell@example.com>;tag=qweoiqpe",
                        "To:      T. Watson <sip:t.watson@example.org>", "Call-ID: badvers.31417@c.example.com",
                        "CSeq:    1 OPTIONS", "l: 0"}),
                 kRefused505, "version"});
    // The message is in order except that CSeq says INVITE on an OPTIONS request.
    m.push_back({"mismatch01",
                 Build({"OPTIONS sip:user@example.com SIP/2.0", "To: sip:j.user@example.com",
                        "From: sip:caller@example.net;tag=34525", "Max-Forwards: 6", "Call-ID: mismatch01.dj0234sxdfl3",
                        "CSeq: 8 INVITE", "Via: SIP/2.0/UDP host.example.com;branch=z9hG4bKkdjuw", "l: 0"}),
                 kRefused400, "CSeq method"});
    // The same mismatch with a method the receiver does not know. An unknown method alone is no
    // ground for refusal, as intmeth shows, so the reason must be the disagreement with CSeq.
    m.push_back({"mismatch02",
                 Build({"NEWMETHOD sip:user@example.com SIP/2.0", "To: sip:j.user@example.com",
                        "From: sip:caller@example.net;tag=34525", "Max-Forwards: 6", "Call-ID: mismatch02.dj0234sxdfl3",
                        "CSeq: 8 INVITE", "Contact: <sip:caller@host.example.net>",
                        "Via: SIP/2.0/UDP host.example.net;branch=z9hG4bKkdjuw", "Content-Type: application/sdp",
                        "l: {len}"},
                       Sdp("192.0.2.1")),
                 kRefused400, "CSeq method"});
    // The code is two to the power of 32 plus 5, so a 32-bit value that wraps would hold 5. The
    // parser has to refuse it by its digits, before any such number is used.
    m.push_back({"bigcode",
                 Build({"SIP/2.0 4294967301 better not break the receiver",
                        "Via: SIP/2.0/UDP 192.0.2.105;branch=z9hG4bK2398ndaoe", "Call-ID: bigcode.asdof3uj203asdnf3429uasdhfas3",
                        "CSeq: 3882340 INVITE", "From: <sip:user@example.com>;tag=39ansfi3",
                        "To: <sip:user@example.edu>;tag=902jndnke3", "Content-Length: 0",
                        "Contact: <sip:user@host105.example.com>"}),
                 kParseFails, "request/response header"});
    // ---- 3.2 and 3.3: well-formed messages for the layers above, and the
    // ones whose fields break the rules a receiver checks
    m.push_back({"badbranch",
                 Build({"OPTIONS sip:user@example.com SIP/2.0", "To: sip:user@example.com",
                        "From: sip:caller@example.org;tag=33242", "Max-Forwards: 3",
                        "Via: SIP/2.0/UDP 192.0.2.1;branch=z9hG4bK", "Accept: application/sdp",
                        "Call-ID: badbranch.sadonfo23i420jv0as0derf3j3n", "CSeq: 8 OPTIONS", "l: 0"}),
                 kSound, "", "OPTIONS", 0, "badbranch.sadonfo23i420jv0as0derf3j3n", 1, 0});
    // To, From and Call-ID are all absent. Max-Forwards is absent too, but inv2543 also lacks that
    // and is sound, so it cannot be what the refusal rests on.
    m.push_back({"insuf",
                 Build({"INVITE sip:user@example.com SIP/2.0", "CSeq: 193942 INVITE",
                        "Via: SIP/2.0/UDP 192.0.2.95;branch=z9hG4bKkdj.insuf", "Content-Type: application/sdp",
                        "l: {len}"},
                       Sdp("192.0.2.95")),
                 kRefused400, "missing field"});
    // The scheme is unknown and the rest has neither host nor @. It is sound at this level, so the
    // URI check must not insist on the shape of a SIP address.
    m.push_back({"unkscm",
                 Build({"OPTIONS nobodyKnowsThisScheme:totallyopaquecontent SIP/2.0", "To: sip:user@example.com",
                        "From: sip:caller@example.net;tag=384", "Max-Forwards: 3", "Call-ID: unkscm.nasdfasser0q239nwsdfasdkl34",
                        "CSeq: 3923423 OPTIONS", "Via: SIP/2.0/TCP host9.example.com;branch=z9hG4bKkdjuw39234",
                        "Content-Length: 0"}),
                 kSound, "", "OPTIONS", 0, "unkscm.nasdfasser0q239nwsdfasdkl34", 1, 0});
    // Also an unknown scheme, this time with a dot in its name and slashes after the colon, so the
    // scheme cannot be assumed to be letters only.
    m.push_back({"novelsc",
                 Build({"OPTIONS soap.beep://192.0.2.103:3002 SIP/2.0", "To: sip:user@example.com",
                        "From: sip:caller@example.net;tag=384", "Max-Forwards: 3", "Call-ID: novelsc.asdfasser0q239nwsdfasdkl34",
                        "CSeq: 3923423 OPTIONS", "Via: SIP/2.0/TCP host9.example.com;branch=z9hG4bKkdjuw39234",
                        "Content-Length: 0"}),
                 kSound, "", "OPTIONS", 0, "novelsc.asdfasser0q239nwsdfasdkl34", 1, 0});
    // Puts foreign schemes in To, From and Contact. The address checks must accept them, and must
    // still find the From tag, which stands outside the brackets.
    m.push_back({"unksm2",
                 Build({"REGISTER sip:example.com SIP/2.0", "To: isbn:2983792873", "From: <http://www.example.com>;tag=3234233",
                        "Call-ID: unksm2.daksdj@hyphenated-host.example.com", "CSeq: 234902 REGISTER", "Max-Forwards: 70",
                        "Via: SIP/2.0/UDP 192.0.2.21:5060;branch=z9hG4bKkdjuw", "Contact: <name:John_Smith>", "l: 0"}),
                 kSound, "", "REGISTER", 0, "unksm2.daksdj@hyphenated-host.example.com", 1, 0});
    // Requires extensions with made-up names. Rejecting them needs knowledge of what is supported,
    // so parsing and checking alone must let the message through.
    m.push_back({"bext01",
                 Build({"OPTIONS sip:user@example.com SIP/2.0", "To: sip:j_user@example.com",
                        "From: sip:caller@example.net;tag=242etr", "Max-Forwards: 6", "Call-ID: bext01.0ha0isndaksdj",
                        "Require: nothingSupportsThis, nothingSupportsThisEither", "Proxy-Require: noProxiesSupportThis, norDoAnyProxiesSupportThis",
                        "CSeq: 8 OPTIONS", "Via: SIP/2.0/TLS fold-and-staple.example.com;branch=z9hG4bKkdjuw", "Content-Length: 0"}),
                 kSound, "", "OPTIONS", 0, "bext01.0ha0isndaksdj", 1, 0});
    // The body is of an unknown type but has a correct length. The expected 40 is counted by hand
    // as 9 + 21 + 10 for the three lines with their line ends, so it must be changed together with
    // the body.
    m.push_back({"invut",
                 Build({"INVITE sip:user@example.com SIP/2.0", "Contact: <sip:caller@host5.example.net>",
                        "To: sip:j.user@example.com", "From: sip:caller@example.net;tag=8392034", "Max-Forwards: 70",
                        "Call-ID: invut.0ha0isndaksdjadsfij34n23d", "CSeq: 235448 INVITE",
                        "Via: SIP/2.0/UDP somehost.example.com;branch=z9hG4bKkdjuw", "Content-Type: application/unknownformat",
                        "Content-Length: {len}"},
                       "<audio>\r\n <pcmu port=\"443\"/>\r\n</audio>\r\n"),
                 kSound, "", "INVITE", 0, "invut.0ha0isndaksdjadsfij34n23d", 1, 40});
    // The Authorization scheme is unknown, which is a matter for authentication and not for the
    // message checks. The length again follows its colon without a space.
    m.push_back({"regaut01",
                 Build({"REGISTER sip:example.com SIP/2.0", "To: sip:j.user@example.com",
                        "From: sip:j.user@example.com;tag=87321hj23128", "Max-Forwards: 8",
                        "Call-ID: regaut01.0ha0isndaksdj", "CSeq: 9338 REGISTER", "Via: SIP/2.0/TCP 192.0.2.253;branch=z9hG4bKkdjuw",
                        "Authorization: NoOneKnowsThisScheme opaque-data=here", "Content-Length:0"}),
                 kSound, "", "REGISTER", 0, "regaut01.0ha0isndaksdj", 1, 0});
    // CSeq, Call-ID, From and To each appear twice with different values, so no single reading is
    // right. The parser still accepts this, and the later check refuses it.
    m.push_back({"multi01",
                 Build({"INVITE sip:user@company.com SIP/2.0", "Contact: <sip:caller@host25.example.net>",
                        "Via: SIP/2.0/UDP 192.0.2.25;branch=z9hG4bKkdjuw", "Max-Forwards: 70", "CSeq: 5 INVITE",
                        "Call-ID: multi01.98asdh@192.0.2.1", "CSeq: 59 INVITE", "Call-ID: multi01.98asdh@192.0.2.2",
                        "From: sip:caller@example.com;tag=3413415", "To: sip:user@example.com", "To: sip:other@example.net",
                        "From: sip:caller@example.net;tag=2923420123", "Content-Type: application/sdp", "l: {len}"},
                       Sdp("192.0.2.25")),
                 kRefused400, "more than one field"});
    // Unlike the repeats in multi01, two lengths stop the parser itself, as it could not tell
    // where the message ends. Neither 13 nor 5 matches the 65 bytes that follow.
    m.push_back({"mcl01",
                 Build({"OPTIONS sip:user@example.com SIP/2.0", "Via: SIP/2.0/UDP host5.example.net;branch=z9hG4bK293423",
                        "To: sip:user@example.com", "From: sip:other@example.net;tag=3923942", "Call-ID: mcl01.fhn2323orihawfdoa3o4r52o3irsdf",
                        "CSeq: 15932 OPTIONS", "Content-Length: 13", "Max-Forwards: 60", "Content-Length: 5",
                        "Content-Type: text/plain"},
                       "There's no way to know how many octets are supposed to be here.\r\n"),
                 kParseFails, "more than one content length"});
    // The second Via names a broadcast address. The message is still sound, since judging where a
    // response may be sent is not part of reading it. Both Via lines count.
    m.push_back({"bcast",
                 Build({"SIP/2.0 200 OK", "Via: SIP/2.0/UDP 192.0.2.198;branch=z9hG4bK1324923",
                        "Via: SIP/2.0/UDP 255.255.255.255;branch=z9hG4bK1saber23", "Call-ID: bcast.0384840201234ksdfak3j2erwedfsASdf",
                        "CSeq: 35 INVITE", "From: sip:user@example.com;tag=11141343", "To: sip:user@example.edu;tag=2229",
                        "Content-Length: {len}", "Content-Type: application/sdp", "Contact: <sip:user@host28.example.com>"},
                       Sdp("192.0.2.198")),
                 kSound, "", nullptr, 200, "bcast.0384840201234ksdfak3j2erwedfsASdf", 2, Sdp("192.0.2.198").size()});
    // Zero is a legal Max-Forwards value that is present, and must not be confused with a missing
    // field.
    m.push_back({"zeromf",
                 Build({"OPTIONS sip:user@example.com SIP/2.0", "To: sip:user@example.com",
                        "From: sip:caller@example.net;tag=3ghsd41", "Call-ID: zeromf.jfasdlfnm2o2l43r5u0asdfas",
                        "CSeq: 39234321 OPTIONS", "Via: SIP/2.0/UDP host1.example.com;branch=z9hG4bKkdjuw2349i",
                        "Max-Forwards: 0", "Content-Length: 0"}),
                 kSound, "", "OPTIONS", 0, "zeromf.jfasdlfnm2o2l43r5u0asdfas", 1, 0});
    // The Contact has no brackets but does carry a parameter. This is allowed, so the refusal in
    // regbadct must hang on the question mark and not on the missing brackets.
    m.push_back({"cparam01",
                 Build({"REGISTER sip:example.com SIP/2.0", "Via: SIP/2.0/UDP saturn.example.com:5060;branch=z9hG4bKkdjuw",
                        "Max-Forwards: 70", "From: sip:watson@example.com;tag=DkfVgjkrtMwaerKKpe",
                        "To: sip:watson@example.com", "Call-ID: cparam01.70710@saturn.example.com", "CSeq: 2 REGISTER",
                        "Contact: sip:+19725552222@gw1.example.net;unknownparam", "l: 0"}),
                 kSound, "", "REGISTER", 0, "cparam01.70710@saturn.example.com", 1, 0});
    // The brackets enclose the question mark and its header part, which makes this Contact sound
    // where regbadct is refused. The header uses its short name in upper case, so names must be
    // matched without regard to case.
    m.push_back({"regescrt",
                 Build({"REGISTER sip:example.com SIP/2.0", "To: sip:user@example.com",
                        "From: sip:user@example.com;tag=8", "Max-Forwards: 70", "Call-ID: regescrt.k345asrl3fdbv@192.0.2.1",
                        "CSeq: 14398234 REGISTER", "Via: SIP/2.0/UDP host5.example.com;branch=z9hG4bKkdjuw",
                        "M: <sip:user@example.com?Route=%3Csip:sip.example.com%3E>", "L:0"}),
                 kSound, "", "REGISTER", 0, "regescrt.k345asrl3fdbv@192.0.2.1", 1, 0});
    // An older style of request: the Via has no branch, From has no tag, and there is no
    // Max-Forwards. It has to pass, so none of these may be treated as mandatory by the checks.
    m.push_back({"inv2543",
                 Build({"INVITE sip:UserB@example.com SIP/2.0", "Via: SIP/2.0/UDP iftgw.example.com", "From: <sip:+13035551111@ift.client.example.net;user=phone>",
                        "Record-Route: <sip:UserB@example.com;maddr=ss1.example.com>", "To: sip:+16505552222@ss1.example.net;user=phone",
                        "Call-ID: inv2543.1717@ift.client.example.com", "CSeq: 56 INVITE", "Content-Type: application/sdp",
                        "Content-Length: {len}"},
                       Sdp("192.0.2.5")),
                 kSound, "", "INVITE", 0, "inv2543.1717@ift.client.example.com", 1, Sdp("192.0.2.5").size()});
    return m;
}

}  // namespace sip_torture
