/*
 * Answers a server's digest challenge in two steps. FillSipChallenge reads the challenge out of a
 * parsed 401 or 407 and adds the client's own values; createAuthHeader later hashes these with the
 * credentials, method and URI into the header value. The qop stored by the first step decides
 * which response formula the second one uses. A challenge for which FillSipChallenge returned
 * false may be half filled and must be dropped.
 */
#include "engine/signalling/sip/auth/sip_digest.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/base/text/md5.h"
#include "engine/signalling/sip/message/sip_random.h"

namespace Norvan {

namespace {

bool Given(const char* s) { return s && *s; }

// hex(MD5(parts joined by ':'))
std::string Md5Hex(std::initializer_list<const char*> parts) {
    NorvanMD5Context ctx;
    NorvanMD5Init(&ctx);
    bool first = true;
    for (const char* part : parts) {
        // The colon goes in before the null test, so a null part still takes its place: "a", null,
        // "b" hashes "a::b".
        if (!first) NorvanMD5Update(&ctx, ":", 1);
        first = false;
        if (part) NorvanMD5Update(&ctx, part, uint32_t(std::strlen(part)));
    }
    unsigned char digest[16];
    NorvanMD5Final(digest, &ctx);
    char text[33];
    NorvanMD5toString(digest, text);
    return text;
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Parameter of a challenge; an unquoted value also ends at a comma.
bool ReadParam(tSipMessageParser& message, int32_t field, const char* name, tSipString& out) {
    tSipString value;
    if (!message.ReadString(field, name, &value)) return false;
    size_t comma = value.find(',');
    const tSipMessageParser::tsField* f = message.FindField(field);
    // A quoted value keeps its commas; find the raw text after the name to tell.
    std::string raw(f->value, size_t(f->length));
    // The character in front of the value tells quoted from unquoted: realm="a,b" stays "a,b",
    // while an unquoted "MD5,qop" is cut to "MD5".
    size_t at = raw.find(value);
    bool quoted = at != std::string::npos && at > 0 && raw[at - 1] == '"';
    if (!quoted && comma != std::string::npos) value.resize(comma);
    out = Trim(value);
    return true;
}

bool EqualsIgnoringCase(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
}

}  // namespace

void createAuthHeader(const char* user, const char* password, const char* method, const char* uri, const char* body,
                      const char* realm, const char* nonce, const char* cnonce, const char* nc, const char* opaque,
                      const char* qop, tSipString& out) {
    std::string ha1 = Md5Hex({user, realm, password});
    // With a body its hash becomes a third part of HA2. The call dialog passes none, so there HA2
    // covers method and URI alone. The URI is both hashed and sent, and must be the one in the
    // request line.
    std::string ha2 = Given(body) ? Md5Hex({method, uri, Md5Hex({body}).c_str()}) : Md5Hex({method, uri});
    std::string response = Given(qop) && Given(cnonce)
                               ? Md5Hex({ha1.c_str(), nonce, nc ? nc : "", cnonce, qop, ha2.c_str()})
                               : Md5Hex({ha1.c_str(), nonce, ha2.c_str()});
    out = "Digest username=\"";
    out += user ? user : "";
    out += "\",realm=\"";
    out += realm ? realm : "";
    out += "\"";
    if (Given(qop)) {
        out += ",qop=";
        out += qop;
        if (Given(cnonce)) out += std::string(",cnonce=\"") + cnonce + "\"";
        if (Given(nc)) out += std::string(",nc=") + nc;
    }
    out += std::string(",uri=\"") + (uri ? uri : "") + "\"";
    out += std::string(",nonce=\"") + (nonce ? nonce : "") + "\",response=\"" + response + "\",algorithm=MD5";
    if (Given(opaque)) out += std::string(",opaque=\"") + opaque + "\"";
}

bool FillSipChallenge(tSipMessageParser& message, int32_t kind, const int32_t nonceFields[2],
                      const int32_t otherFields[2], tsSipChallenge& challenge) {
    challenge.kind = kind;
    char text[16];
    // Masked to 31 bits, so at most 8 hex digits.
    std::snprintf(text, sizeof text, "%x", unsigned(SipRandom32() & 0x7FFFFFFFu));
    challenge.cnonce = text;
    std::snprintf(text, sizeof text, "%08x", 1u);
    challenge.nc = text;
    challenge.nonce.clear();
    challenge.realm.clear();
    challenge.opaque.clear();
    challenge.qop.clear();
    for (int i = 0; i < 2 && challenge.nonce.empty(); ++i) ReadParam(message, nonceFields[i], "nonce", challenge.nonce);
    int32_t other = -1;
    // The field that yields the realm is remembered, and opaque, algorithm and qop are then read
    // from that same field, so two challenges in one message do not mix these.
    for (int i = 0; i < 2 && other < 0; ++i) {
        if (ReadParam(message, otherFields[i], "realm", challenge.realm)) {
            other = otherFields[i];
        } else {
            tSipString realm;
            if (message.ParseField(otherFields[i], "digest realm=%s", &realm) ||
                message.ParseField(otherFields[i], "digest realm %s", &realm)) {
                challenge.realm = Trim(realm);
                other = otherFields[i];
            }
        }
    }
    if (challenge.nonce.empty() || challenge.realm.empty() || other < 0) return false;
    ReadParam(message, other, "opaque", challenge.opaque);
    tSipString algorithm;
    // A challenge that names no algorithm, or an empty one, passes as MD5.
    if (ReadParam(message, other, "algorithm", algorithm) && !algorithm.empty() &&
        !EqualsIgnoringCase(algorithm, "MD5"))
        return false;
    tSipString qops;
    if (ReadParam(message, other, "qop", qops) && !Trim(qops).empty()) {
        // One token from the offered list.
        size_t start = 0;
        bool found = false;
        // For "auth-int, auth" the first token fails, the search resumes at index 9 and the
        // trimmed second token matches. Without a qop parameter challenge.qop stays empty, which
        // selects the short response formula.
        while (start <= qops.size() && !found) {
            size_t comma = qops.find(',', start);
            std::string token = Trim(qops.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            found = EqualsIgnoringCase(token, "auth");
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        if (!found) return false;
        challenge.qop = "auth";
    }
    return true;
}

}  // namespace Norvan
