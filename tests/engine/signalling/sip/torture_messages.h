#pragma once

// Messages of the SIP torture tests (RFC 4475), written out with CR LF line
// ends. Each entry names the message as the RFC does.

#include <string>
#include <vector>

namespace sip_torture {

struct Message {
    const char* name;
    std::string text;
};

// Lines joined with CR LF; a body follows the blank line as given.
inline std::string Lines(std::initializer_list<const char*> lines) {
    std::string out;
    for (const char* l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

inline const std::string& TortureSdp() {
    static const std::string sdp = Lines({"v=0", "o=mhandley 29739 7272939 IN IP4 192.0.2.3", "s=-",
                                          "c=IN IP4 192.0.2.4", "t=0 0", "m=audio 49217 RTP/AVP 0 12",
                                          "m=video 3227 RTP/AVP 31", "a=rtpmap:31 LPC"});
    return sdp;
}

// 3.1.1.1 wsinv: a short tortuous INVITE.
inline std::string Wsinv() {
    return Lines({"INVITE sip:vivekg@chair-dnrc.example.com;unknownparam SIP/2.0",
                  "TO :",
                  " sip:vivekg@chair-dnrc.example.com ;   tag    = 1918181833n",
                  "from   : \"J Rosenberg \\\\\\\"\"       <sip:jdrosen@example.com>",
                  "  ;",
                  "  tag = 98asjd8",
                  "MaX-fOrWaRdS: 0068",
                  "Call-ID: wsinv.ndaksdj@192.0.2.1",
                  "Content-Length   : 150",
                  "cseq: 0009",
                  "  INVITE",
                  "Via  : SIP  /   2.0",
                  " /UDP",
                  "    192.0.2.2;branch=390skdjuw",
                  "s :",
                  "NewFangledHeader:   newfangled value",
                  " continued newfangled value",
                  "UnknownHeaderWithUnusualValue: ;;,,;;,;",
                  "Content-Type: application/sdp",
                  "Route:",
                  " <sip:services.example.com;lr;unknownwith=value;unknown-no-value>",
                  "v:  SIP  / 2.0  / TCP     spindle.example.com   ;",
                  "  branch  =   z9hG4bK9ikj8  ,",
                  " SIP  /    2.0   / UDP  192.168.255.111   ; branch=",
                  " z9hG4bK30239",
                  "m:\"Quoted string \\\"\\\"\" <sip:jdrosen@example.com> ; newparam =",
                  "      newvalue ;",
                  "  secondparam ; q = 0.33",
                  ""}) +
           TortureSdp();
}

// 3.1.1.13 dblreq's first INVITE, 3.1.1.3 esc01, 3.1.1.10 semiuri and the
// status-line messages 3.1.1.5 unreason / 3.1.1.6 noreason.
inline std::vector<Message> Valid() {
    return {
        {"wsinv", Wsinv()},
        {"esc01", Lines({"INVITE sip:sips%3Auser%40example.com@example.net SIP/2.0",
                         "To: sip:%75se%72@example.com",
                         "From: <sip:I%20have%20spaces@example.net>;tag=938",
                         "Max-Forwards: 87",
                         "i: esc01.239409asdfakjkn23onasd0-3234",
                         "CSeq: 234234 INVITE",
                         "Via: SIP/2.0/UDP host5.example.net;branch=z9hG4bKkdjuw",
                         "c: application/sdp",
                         "Contact:",
                         "  <sip:cal%6Cer@host5.example.net;%6C%72;n%61me=v%61lue%25%34%31>",
                         "Content-Length: 150",
                         ""}) +
                      TortureSdp()},
        {"semiuri", Lines({"OPTIONS sip:user;par=u%40example.net@example.com SIP/2.0",
                           "To: sip:j_user@example.com",
                           "From: sip:caller@example.org;tag=33242",
                           "Max-Forwards: 3",
                           "Call-ID: semiuri.0ha0isndaksdj",
                           "CSeq: 8 OPTIONS",
                           "Accept: application/sdp, application/pkcs7-mime,",
                           "        multipart/mixed, multipart/signed,",
                           "        message/sip, message/sipfrag",
                           "Via: SIP/2.0/UDP 192.0.2.1;branch=z9hG4bKkdjuw",
                           "l: 0",
                           ""})},
        {"lwsdisp", Lines({"OPTIONS sip:user@example.com SIP/2.0",
                           "To: sip:user@example.com",
                           "From: caller<sip:caller@example.com>;tag=323",
                           "Max-Forwards: 70",
                           "Call-ID: lwsdisp.1234abcd@funky.example.com",
                           "CSeq: 60 OPTIONS",
                           "Via: SIP/2.0/UDP funky.example.com;branch=z9hG4bKkdjuw",
                           "l: 0",
                           ""})},
        {"unreason", Lines({"SIP/2.0 200 = 2**3 * 5**2 \xD0\xBD\xD0\xBE \xD1\x81\xD1\x82\xD0\xBE",
                            "Via: SIP/2.0/UDP 192.0.2.198;branch=z9hG4bK1324923",
                            "Call-ID: unreason.1234ksdfak3j2erwedfsASdf",
                            "CSeq: 35 INVITE",
                            "From: sip:user@example.com;tag=11141343",
                            "To: sip:user@example.edu;tag=2229",
                            "Content-Length: 154",
                            "Content-Type: application/sdp",
                            "Contact: <sip:user@host198.example.com>",
                            ""}) +
                         Lines({"v=0", "o=mhandley 29739 7272939 IN IP4 192.0.2.198", "s=-",
                                "c=IN IP4 192.0.2.198", "t=0 0", "m=audio 49217 RTP/AVP 0 12",
                                "m=video 3227 RTP/AVP 31", "a=rtpmap:31 LPC"})},
        {"noreason", Lines({"SIP/2.0 100 ",
                            "Via: SIP/2.0/UDP 192.0.2.105;branch=z9hG4bK2398ndaoe",
                            "Call-ID: noreason.asndj203insdf99223ndf",
                            "CSeq: 35 INVITE",
                            "From: <sip:user@example.com>;tag=39ansfi3",
                            "To: <sip:user@example.edu>;tag=902jndnke3",
                            "Content-Length: 0",
                            "Contact: <sip:user@host105.example.com>",
                            ""})},
    };
}

// Messages the parser must refuse.
inline std::vector<Message> Refused() {
    return {
        // 3.1.2.? ncl: a Content-Length too large for any integer.
        {"ncl", Lines({"INVITE sip:user@example.com SIP/2.0",
                       "Max-Forwards: 254",
                       "To: sip:j.user@example.com",
                       "From: sip:caller@example.net;tag=32394234",
                       "Call-ID: ncl.0ha0isndaksdj2193423r542w35",
                       "CSeq: 0 INVITE",
                       "Via: SIP/2.0/UDP 192.0.2.53;branch=z9hG4bKkdjuw",
                       "Contact: <sip:caller@example53.example.net>",
                       "Content-Type: application/sdp",
                       "Content-Length: 9999999999999999999999",
                       ""}) +
                    TortureSdp()},
        // scalar02: a negative Content-Length.
        {"scalar02", Lines({"REGISTER sip:example.com SIP/2.0",
                            "Via: SIP/2.0/TCP host129.example.com;branch=z9hG4bK342sdfoi3",
                            "To: <sip:user@example.com>",
                            "From: <sip:user@example.com>;tag=239232jh3",
                            "CSeq: 36893488147419103232 REGISTER",
                            "Call-ID: scalar02.23o0pd9vanlq3wnrlnewofjas9ui32",
                            "Max-Forwards: 300",
                            "Expires: 1",
                            "Contact: <sip:user@host129.example.com>",
                            "  ;expires=280297596632815",
                            "Content-Length: -999",
                            ""})},
        // lwsstart: blanks between method and Request-URI are more than one SP.
        {"lwsstart", Lines({"INVITE  sip:user@example.com SIP/2.0",
                            "Max-Forwards: 8",
                            "To: sip:user@example.com",
                            "From: sip:caller@example.net;tag=8814",
                            "Call-ID: lwsstart.dfknq234oi243099adsdfnawe3@example.com",
                            "CSeq: 1893884 INVITE",
                            "Via: SIP/2.0/UDP host1.example.com;branch=z9hG4bKkdjuw3923",
                            "l: 0",
                            ""})},
        // mismatch02: a method the engine does not know.
        {"mismatch02", Lines({"NEWMETHOD sip:user@example.com SIP/2.0",
                              "To: sip:j.user@example.com",
                              "From: sip:caller@example.net;tag=34525",
                              "Max-Forwards: 6",
                              "Call-ID: mismatch02.dj0234sxdfl3",
                              "CSeq: 8 INVITE",
                              "Contact: <sip:caller@host.example.net>",
                              "Via: SIP/2.0/UDP host.example.net;branch=z9hG4bKkdjuw",
                              "l: 138",
                              ""}) +
                           Lines({"v=0", "o=mhandley 29739 7272939 IN IP4 192.0.2.1", "c=IN IP4 192.0.2.1",
                                  "m=audio 49217 RTP/AVP 0"})},
        // intmeth: a method outside the engine's table, as unusual as the grammar allows.
        {"intmeth", Lines({"!interesting-Method0123456789_*+`.%indeed'~ "
                           "sip:1_unusual.URI~(to-be!sure)&isn't+it$/crazy?,/;;*:&it+has=1,weird!*pas$wo~d_too.(doesn't-it)@example.com "
                           "SIP/2.0",
                           "Via: SIP/2.0/TCP host1.example.com;branch=z9hG4bK-.!%66*_+`'~",
                           "To: \"BEL:\\\x07 NUL:\\\x00 DEL:\\\x7F\" <sip:1_unusual.URI~(to-be!sure)&isn't+it$/crazy?,/;;*@example.com>",
                           "From: token1~` token2'+_ token3*%!.- <sip:mundane@example.com>;fromParam''~+*_!.-%=\"\xD1\x80\xD0\xB0\xD0\xB1\xD0\xBE\xD1\x82\xD0\xB0\xD1\x8E\xD1\x89\xD0\xB8\xD0\xB9\";tag=_token~1'+`*%!-.",
                           "Call-ID: intmeth.word%ZK-!.*_+'@word`~)(><:\\/\"][?}{",
                           "CSeq: 139122385 !interesting-Method0123456789_*+`.%indeed'~",
                           "Max-Forwards: 255",
                           "extensionHeader-!.%*+_`'~: \xEF\xBB\xBF\xE5\xA4\xA7\xE5\x81\x9C\xE9\x9B\xBB",
                           "Content-Length: 0",
                           ""})},
        // badvers would parse; the empty datagram and pure line ends do not.
        {"empty", std::string("\r\n\r\n  \t")},
    };
}

}  // namespace sip_torture
