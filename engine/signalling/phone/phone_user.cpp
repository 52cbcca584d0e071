/*
 * Holds a remote user's URI, name and presence in the object itself, and compares URIs without
 * their scheme, which is how tPhoneTermination finds an existing user. OnEvent records presence
 * and passes the event back to the termination, which posts the report.
 */
#include "engine/signalling/phone/phone_user.h"

#include <cstring>
#include <strings.h>

#include "engine/signalling/phone/phone_termination.h"

namespace Norvan {

namespace {

const char* SkipScheme(const char* uri) {
    if (strncasecmp(uri, "xmpp:", 5) == 0) return uri + 5;
    if (strncasecmp(uri, "sip:", 4) == 0) return uri + 4;
    return uri;
}

// Keeps at most 127 characters, so a text of 200 is cut and 127 returned. strncpy adds no
// terminator to a cut text. Null leaves the field as it was.
uint64_t CopyIn(char* to, const char* from) {
    if (!from) return 0;
    std::strncpy(to, from, tPhoneUser::kTextSize - 1);
    to[tPhoneUser::kTextSize - 1] = '\0';
    return std::strlen(to);
}

}  // namespace

tPhoneUser::tPhoneUser(tPhoneTermination* termination, const char* uri, const char* name,
                       kelvo::intrusive_ptr<tNorvanLog> log)
    : m_termination(termination), m_log(std::move(log)) {
    m_uriLength = CopyIn(m_uri, uri);
    m_nameLength = CopyIn(m_name, name);
}

// Lengths exclude the terminator. For a text of 10, room for 9 fails with an empty string and
// *length 10; room for 10 copies the text unterminated; from 11 on a terminator follows.
int32_t tPhoneUser::CopyOut(const char* text, uint64_t textLength, char* buffer, uint64_t* length) {
    if (!buffer || !length || *length == 0) return kSignBadArgument;
    if (*length < textLength) {
        buffer[0] = '\0';
        *length = textLength;
        return kSignBufferTooSmall;
    }
    uint64_t n = textLength < *length ? textLength : *length;
    std::memcpy(buffer, text, size_t(n));
    if (n < *length) buffer[n] = '\0';
    if (textLength < *length) *length = textLength;
    return kSignOk;
}

int32_t tPhoneUser::GetUri(char* buffer, uint64_t* length) { return CopyOut(m_uri, m_uriLength, buffer, length); }
int32_t tPhoneUser::GetName(char* buffer, uint64_t* length) { return CopyOut(m_name, m_nameLength, buffer, length); }
int32_t tPhoneUser::GetState(int32_t*) { return m_state; }

// "sip:bob@x" and "xmpp:BOB@x" are the same user; null matches nobody.
bool tPhoneUser::Identical(const char* uri) const {
    if (!uri) return false;
    return strcasecmp(SkipScheme(uri), SkipScheme(m_uri)) == 0;
}

void tPhoneUser::OnEvent(int32_t state, tiSignallingEngine* engine, const char*, const char* attributes) {
    // Indexed by state, so the order must follow the event numbers.
    static const char* const kTexts[] = {
        "tPhoneUser::OnEvent(): online %s",
        "tPhoneUser::OnEvent(): busy %s",
        "tPhoneUser::OnEvent(): idle %s",
        "tPhoneUser::OnEvent(): offline %s",
        "tPhoneUser::OnEvent(): authorization request from %s",
        "tPhoneUser::OnEvent(): authorization accepted from %s",
        "tPhoneUser::OnEvent(): authorization rejected from %s",
        "tPhoneUser::OnEvent(): info updated for %s",
    };
    // States outside this range leave the stored presence alone, yet are still reported below.
    if (state >= eus_ONLINE && state <= eus_OFFLINE) m_state = state;
    if (state >= 0 && state <= 7 && m_log) m_log->Printf(kTexts[state], m_uri);
    m_termination->UserNotify(this, state, engine, attributes);
}

}  // namespace Norvan
