#pragma once

// Digest access authentication of SIP requests (MD5, qop "auth" or none).

#include "engine/signalling/sip/message/sip_parser.h"

namespace Norvan {

// What a dialog keeps of the last challenge.
struct tsSipChallenge {
    int32_t kind = SP_NONE;  // SP_401 or SP_407
    tSipString nonce;
    tSipString cnonce;
    tSipString nc;
    tSipString realm;
    tSipString opaque;
    tSipString qop;
};

// Writes the Authorization / Proxy-Authorization value into out. Optional
// texts may be null or empty. The value is never cut.
void createAuthHeader(const char* user, const char* password, const char* method, const char* uri, const char* body,
                      const char* realm, const char* nonce, const char* cnonce, const char* nc, const char* opaque,
                      const char* qop, tSipString& out);

// Fills the challenge from a 401 or 407: the nonce from the first of
// nonceFields that has one, realm, opaque, qop and algorithm from the first of
// otherFields that has a realm. A fresh cnonce and nc "00000001" are made.
// False without nonce or realm, for an algorithm other than MD5, or a qop
// list without "auth".
bool FillSipChallenge(tSipMessageParser& message, int32_t kind, const int32_t nonceFields[2],
                      const int32_t otherFields[2], tsSipChallenge& challenge);

}  // namespace Norvan
