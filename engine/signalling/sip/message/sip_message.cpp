/*
 * Holds the constant tables that tie SIP header names, request methods and status codes to small
 * indexes. The enums in the header are the row numbers, so a row moved or inserted without its
 * enumerator shifts the meaning of the rows after it. The parser matches incoming text against the
 * name tables and finds codes through SipResponseForCode.
 */
#include "engine/signalling/sip/message/sip_message.h"

namespace Norvan {

// Row order follows teSipField, so strSipFields[SF_VIA] is the Via row. The parser compares names
// in lower case, so capitals here do not affect matching. Where repeatable is false, a second such
// line logs a warning.
const tsSipFieldName strSipFields[SF_COUNT] = {
    {'i', "Call-ID", false},
    {'m', "Contact", true},
    {0, "CSeq", false},
    {0, "Date", false},
    {0, "Encryption", false},
    {0, "Expires", false},
    {'f', "From", false},
    {0, "Record-Route", true},
    {0, "Timestamp", false},
    {'t', "To", false},
    {'v', "Via", true},
    {'e', "Content-Encoding", true},
    {'l', "Content-Length", true},
    {'c', "Content-Type", true},
    {0, "Accept", false},
    {0, "Accept-Encoding", false},
    {0, "Accept-Language", false},
    {0, "Authorization", false},
    {0, "Hide", false},
    {0, "Max-Forwards", false},
    {0, "Organization", false},
    {0, "Priority", false},
    {0, "Proxy-Authorization", false},
    {0, "Proxy-Require", false},
    {0, "Route", true},
    {0, "Require", false},
    {0, "Response-Key", false},
    {'s', "Subject", false},
    {0, "User-Agent", false},
    {0, "Allow-Events", false},
    {0, "Allow", false},
    {0, "Proxy-Authenticate", false},
    {0, "Retry-After", false},
    {0, "Server", false},
    {0, "Unsupported", false},
    {0, "Warning", false},
    {0, "WWW-Authenticate", false},
    {0, "Path", false},
};

const char* const strSipRequests[SR_COUNT] = {"INVITE", "ACK",  "BYE",   "CANCEL", "REGISTER", "OPTIONS",
                                              "INFO",   "REFER", "NOTIFY", "MESSAGE", "SUBSCRIBE"};

const char* GetRequestName(int32_t method) {
    // Both ends are tested because SR_NONE is -1 and would read before the table.
    return method >= 0 && method < SR_COUNT ? strSipRequests[method] : nullptr;
}

// Rows stand at the numbers fixed by teSipResponse: 486 is row 36, which is SP_486. A code added
// in the middle means renumbering the later enumerators and SP_COUNT.
const tsSipResponseRow strSipResponses[SP_COUNT] = {
    {100, "Trying"},
    {180, "Ringing"},
    {181, "Call Is Being Forwarded"},
    {182, "Queued"},
    {183, "Session Progress"},
    {200, "OK"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Moved Temporarily"},
    {305, "Use Proxy"},
    {380, "Alternative Service"},
    {400, "Bad Request"},
    {401, "Unauthorised"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Large"},
    {415, "Unsupported Media Type"},
    {416, "Unsupported URI Scheme"},
    {420, "Bad Extension"},
    {421, "Extension required"},
    {423, "Interval Too Brief"},
    {480, "Temporarily not available"},
    {481, "Transaction Does Not Exist"},
    {482, "Loop Detected"},
    {483, "Too Many Hops"},
    {484, "Address Incomplete"},
    {485, "Ambiguous"},
    {486, "Busy Here"},
    {487, "Request Terminated"},
    {488, "Not Acceptable Here"},
    {491, "Request Pending"},
    {493, "Undecipherable"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "SIP Version not supported"},
    {513, "Message Too Large"},
    {600, "Busy Everywhere"},
    {603, "Decline"},
    {604, "Does not exist anywhere"},
    {606, "Not Acceptable"},
};

// Scans for the exact code: 183 gives 4, while 299 has no row.
int32_t SipResponseForCode(int code) {
    for (int32_t i = 0; i < SP_COUNT; ++i)
        if (strSipResponses[i].code == code) return i;
    // SP_OTHER equals SP_COUNT, one past the last row, so it must not index strSipResponses.
    return SP_OTHER;
}

}  // namespace Norvan
