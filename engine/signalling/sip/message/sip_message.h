#pragma once

// SIP wire tables: header fields, request methods, response codes, and the
// body record shared by the parser and the builder.

#include <cstdint>
#include <string>

namespace Norvan {

typedef std::string tSipString;

#define END_LINE "\r\n"

enum teSipField : int32_t {
    SF_NONE = -1,
    SF_CALL_ID = 0,
    SF_CONTACT,
    SF_CSEQ,
    SF_DATE,
    SF_ENCRYPTION,
    SF_EXPIRES,
    SF_FROM,
    SF_RECORD_ROUTE,
    SF_TIMESTAMP,
    SF_TO,
    SF_VIA,
    SF_CONTENT_ENCODING,
    SF_CONTENT_LENGTH,
    SF_CONTENT_TYPE,
    SF_ACCEPT,
    SF_ACCEPT_ENCODING,
    SF_ACCEPT_LANGUAGE,
    SF_AUTHORIZATION,
    SF_HIDE,
    SF_MAX_FORWARDS,
    SF_ORGANIZATION,
    SF_PRIORITY,
    SF_PROXY_AUTHORIZATION,
    SF_PROXY_REQUIRE,
    SF_ROUTE,
    SF_REQUIRE,
    SF_RESPONSE_KEY,
    SF_SUBJECT,
    SF_USER_AGENT,
    SF_ALLOW_EVENTS,
    SF_ALLOW,
    SF_PROXY_AUTHENTICATE,
    SF_RETRY_AFTER,
    SF_SERVER,
    SF_UNSUPPORTED,
    SF_WARNING,
    SF_WWW_AUTHENTICATE,
    SF_PATH,
    SF_COUNT
};

struct tsSipFieldName {
    char compact;  // 0 when the field has no compact form
    const char* name;
    bool repeatable;
};
extern const tsSipFieldName strSipFields[SF_COUNT];

enum teSipRequest : int32_t {
    SR_NONE = -1,
    SR_INVITE = 0,
    SR_ACK,
    SR_BYE,
    SR_CANCEL,
    SR_REGISTER,
    SR_OPTIONS,
    SR_INFO,
    SR_REFER,
    SR_NOTIFY,
    SR_MESSAGE,
    SR_SUBSCRIBE,
    SR_COUNT
};
extern const char* const strSipRequests[SR_COUNT];
// The method's name, or null for SR_NONE and out-of-range values.
const char* GetRequestName(int32_t method);

// Responses are row indexes of strSipResponses; SP_OTHER stands for any
// code not in the table.
enum teSipResponse : int32_t {
    SP_NONE = -1,
    SP_100 = 0,
    SP_180 = 1,
    SP_181 = 2,
    SP_183 = 4,
    SP_200 = 5,
    SP_302 = 8,
    SP_400 = 11,
    SP_401 = 12,
    SP_403 = 14,
    SP_404 = 15,
    SP_405 = 16,
    SP_407 = 18,
    SP_408 = 19,
    SP_415 = 25,
    SP_420 = 27,
    SP_423 = 29,
    SP_480 = 30,
    SP_481 = 31,
    SP_486 = 36,
    SP_487 = 37,
    SP_488 = 38,
    SP_491 = 39,
    SP_500 = 41,
    SP_501 = 42,
    SP_503 = 44,
    SP_505 = 46,
    SP_600 = 48,
    SP_603 = 49,
    SP_OTHER = 52,
    SP_COUNT = 52
};
struct tsSipResponseRow {
    int code;
    const char* phrase;
};
extern const tsSipResponseRow strSipResponses[SP_COUNT];
// Row of a status code, SP_OTHER when the table has none.
int32_t SipResponseForCode(int code);

// One body.
struct tsSipContent {
    char type[256] = {};
    char encoding[256] = {};
    uint64_t length = 0;
    const char* data = nullptr;
};

}  // namespace Norvan
