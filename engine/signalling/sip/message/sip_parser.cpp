#include "engine/signalling/sip/message/sip_parser.h"

#include <climits>
#include <cstring>

namespace Norvan {

namespace {

inline char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
inline bool SameIgnoringCase(char a, char b) { return Lower(a) == Lower(b); }
inline bool IsLineEnd(char c) { return c == '\0' || c == '\r' || c == '\n'; }

// True when [p, end) begins with text, ignoring ASCII case.
bool BeginsWith(const char* p, const char* end, const char* text) {
    for (; *text; ++text, ++p)
        if (p >= end || !SameIgnoringCase(*p, *text)) return false;
    return true;
}

}  // namespace

tSipStringParser::tSipStringParser(const char* text, size_t length, const tSipLogPtr& log)
    : m_text(text), m_end(text ? text + length : nullptr), m_log(log) {}

tSipStringParser::tSipStringParser(const char* text, const tSipLogPtr& log)
    : m_text(text), m_end(text ? text + std::strlen(text) : nullptr), m_log(log) {}

bool tSipStringParser::Parse(const char* format, ...) {
    va_list args;
    va_start(args, format);
    bool ok = VParse(format, args);
    va_end(args);
    return ok;
}

bool tSipStringParser::VParse(const char* format, va_list args) {
    if (!m_text || !format || AtEnd(m_text)) return false;
    const char* p = m_text;
    if (std::strcmp(format, "%s") == 0) {
        tSipString* out = va_arg(args, tSipString*);
        const char* start = p;
        while (!AtEnd(p) && !IsLineEnd(*p)) ++p;
        if (out) out->assign(start, size_t(p - start));
        return true;
    }
    char stop = 0;
    for (const char* f = format; *f; ++f) {
        if (*f != '%') {
            if (AtEnd(p) || !SameIgnoringCase(*p, *f)) return false;
            if (*f == '<') stop = '>';
            ++p;
            continue;
        }
        ++f;
        if (*f == 'd' || *f == 'i') {
            int* out = va_arg(args, int*);
            if (AtEnd(p) || *p < '0' || *p > '9') return false;
            long long value = 0;
            while (!AtEnd(p) && *p >= '0' && *p <= '9') {
                value = value * 10 + (*p - '0');
                if (value > INT_MAX) return false;
                ++p;
            }
            if (out) *out = int(value);
        } else if (*f == 's') {
            tSipString* out = va_arg(args, tSipString*);
            char next = f[1];
            const char* start = p;
            while (!AtEnd(p) && !IsLineEnd(*p) && (next == 0 || !SameIgnoringCase(*p, next)) &&
                   (stop == 0 || *p != stop))
                ++p;
            if (p == start) return false;
            if (out) out->assign(start, size_t(p - start));
        } else {
            if (m_log) m_log->Printf("SIP: invalid parse key [%c]", *f ? *f : '?');
            return false;
        }
    }
    return true;
}

bool tSipStringParser::ReadString(const char* name, size_t nameLength, tSipString* out) {
    if (!m_text || !name || !out || nameLength == 0) return false;
    bool quoted = false;
    int level = 0;
    const char* p = m_text;
    for (;; ++p) {
        if (AtEnd(p) || IsLineEnd(*p)) return false;
        if (!quoted && level == 0 && size_t(m_end - p) >= nameLength) {
            size_t i = 0;
            while (i < nameLength && SameIgnoringCase(p[i], name[i])) ++i;
            if (i == nameLength) {
                p += nameLength;
                break;
            }
        }
        if (*p == '"') {
            quoted = !quoted;
        } else if (!quoted && *p == '<') {
            ++level;
        } else if (!quoted && *p == '>') {
            if (level == 0) {
                if (m_log) m_log->Printf("SIP: Invalid brackets");
                return false;
            }
            --level;
        }
    }
    while (!AtEnd(p) && (*p == ' ' || *p == '\t' || *p == '=')) ++p;
    char close = ';';
    if (!AtEnd(p) && *p == '"') {
        close = '"';
        ++p;
    } else if (!AtEnd(p) && *p == '<') {
        close = '>';
        ++p;
    }
    const char* start = p;
    while (!AtEnd(p) && !IsLineEnd(*p) && *p != close) ++p;
    out->assign(start, size_t(p - start));
    return true;
}

tSipMessageParser::tSipMessageParser(const tSipLogPtr& log) : m_log(log) { Reset(); }

void tSipMessageParser::Reset() {
    m_version = -1;
    m_request = SR_NONE;
    m_response = SP_NONE;
    m_responseClass = -1;
    m_code = 0;
    m_isRequest = false;
    std::memset(m_fields, 0, sizeof m_fields);
    m_fieldCount = 0;
    for (int i = 0; i <= m_contentCount && i < kMaxContents; ++i) m_contents[i] = tsSipContent();
    m_contentCount = 0;
}

void tSipMessageParser::Log(const char* text) {
    if (m_log) m_log->Printf("%s", text);
}

bool tSipMessageParser::SkipLine() {
    const char* p = m_cursor;
    const char* end = m_cursor + m_remaining;
    while (p + 1 < end) {
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', size_t(end - p - 1)));
        if (!cr) return false;
        if (cr[1] == '\n') {
            Advance(size_t(cr - m_cursor) + 2);
            return true;
        }
        p = cr + 1;
    }
    return false;
}

bool tSipMessageParser::Parse(const char* data, size_t length) {
    Reset();
    m_cursor = data;
    m_remaining = data ? length : 0;
    if (!data) {
        Log("SIP: tSipMessageParser::Parse() - ERROR - no buffer");
        return false;
    }
    while (m_remaining && (*m_cursor == ' ' || *m_cursor == '\t' || *m_cursor == '\r' || *m_cursor == '\n'))
        Advance(1);
    if (!m_remaining || *m_cursor == '\0') {
        Log("SIP: tSipMessageParser::Parse() - ERROR - unexpected end of buffer");
        return false;
    }
    if (!ParseStartLine()) return false;
    while (m_remaining && *m_cursor != '\0') {
        if (*m_cursor == '\r' || *m_cursor == '\n') {
            if (!SkipLine()) Advance(m_remaining);
            if (!ParseContent()) {
                Log("SIP: tSipMessageParser::Parse() - ERROR - parse content failed");
                return false;
            }
            return true;
        }
        if (!ParseOneField()) {
            Log("SIP: tSipMessageParser::Parse() - ERROR - parse field failed");
            return false;
        }
    }
    return true;
}

bool tSipMessageParser::ParseStartLine() {
    tSipStringParser line(m_cursor, m_remaining, m_log);
    int major = -1, minor = -1, code = -1;
    if (line.Parse("SIP/%d.%d %d", &major, &minor, &code)) {
        m_version = major;
        m_code = code;
        m_response = SipResponseForCode(code);
        m_responseClass = code >= 100 && code <= 699 ? code / 100 - 1 : -1;
        m_isRequest = false;
        if (!SkipLine()) Advance(m_remaining);
        return true;
    }
    static const char* const kRequestLines[] = {
        "%s sips:%s;transport=%s SIP/%d.%d", "%s <sips:%s;transport=%s> SIP/%d.%d",
        "%s <%s;transport=%s> SIP/%d.%d",    "%s sips:%s SIP/%d.%d",
        "%s <sips:%s> SIP/%d.%d",            "%s <%s> SIP/%d.%d",
        "%s %s SIP/%d.%d",                   "%s sip:%s;transport=%s SIP/%d.%d",
        "%s <sip:%s;transport=%s> SIP/%d.%d", "%s <%s;transport=%s> SIP/%d.%d",
        "%s sip:%s SIP/%d.%d",               "%s <sip:%s> SIP/%d.%d",
        "%s <%s> SIP/%d.%d",                 "%s %s SIP/%d.%d",
    };
    bool matched = false;
    for (const char* format : kRequestLines) {
        // Only the version is kept; every "%s" is skipped.
        int count = 0;
        for (const char* f = format; *f; ++f)
            if (f[0] == '%' && f[1] == 's') ++count;
        tSipString* skip = nullptr;
        bool ok = count == 3 ? line.Parse(format, skip, skip, skip, &major, &minor)
                             : line.Parse(format, skip, skip, &major, &minor);
        if (ok) {
            matched = true;
            break;
        }
    }
    if (!matched) {
        Log("SIP: tSipMessageParser::Parse() - ERROR - parse request/response header string failed");
        return false;
    }
    m_version = major;
    m_isRequest = true;
    for (int32_t i = 0; i < SR_COUNT; ++i) {
        if (BeginsWith(m_cursor, m_cursor + m_remaining, strSipRequests[i])) {
            m_request = i;
            break;
        }
    }
    if (m_request == SR_NONE) {
        Log("SIP: tSipMessageParser::ParseRequest() - ERROR - invalid request header string");
        return false;
    }
    if (!SkipLine()) Advance(m_remaining);
    return true;
}

bool tSipMessageParser::ParseOneField() {
    const char* end = m_cursor + m_remaining;
    int row = -1;
    for (int i = 0; i < SF_COUNT; ++i) {
        const tsSipFieldName& f = strSipFields[i];
        if (f.compact && m_cursor[0] == f.compact && m_remaining > 1 && (m_cursor[1] == ' ' || m_cursor[1] == ':')) {
            row = i;
            break;
        }
        if (Lower(m_cursor[0]) == Lower(f.name[0]) && BeginsWith(m_cursor, end, f.name)) {
            row = i;
            break;
        }
    }
    if (row < 0) {
        if (!SkipLine()) {
            Log("SIP: tSipMessageParser::ParseField() - ERROR - end of line not found after unknown field");
            return false;
        }
        return true;
    }
    if (m_fieldCount >= kFieldLimit) {
        Log("SIP: tSipMessageParser::ParseField() - ERROR - limit fields");
        return false;
    }
    if (!strSipFields[row].repeatable && FindField(row) && m_log)
        m_log->Printf("SIP: tSipMessageParser::ParseField() - WARNING - more one fields [%s]", strSipFields[row].name);
    // Past the ':' of this line, then blanks.
    size_t i = 0;
    while (i < m_remaining && m_cursor[i] != ':' && m_cursor[i] != '\r' && m_cursor[i] != '\n') ++i;
    if (i >= m_remaining || m_cursor[i] != ':') {
        Log("SIP: tSipMessageParser::ParseField() - ERROR - failed to parse request field string");
        return false;
    }
    Advance(i + 1);
    while (m_remaining && (*m_cursor == ' ' || *m_cursor == '\t')) Advance(1);
    if (!m_remaining) {
        Log("SIP: tSipMessageParser::ParseField() - ERROR - unexpected end of buffer");
        return false;
    }
    tsSipContent& content = m_contents[m_contentCount < kMaxContents ? m_contentCount : kMaxContents - 1];
    if (row == SF_CONTENT_TYPE || row == SF_CONTENT_ENCODING) {
        size_t n = 0;
        while (n < m_remaining && !IsLineEnd(m_cursor[n])) ++n;
        bool type = row == SF_CONTENT_TYPE;
        if (n > 255) {
            Log(type ? "SIP: tSipMessageParser::ParseField() - ERROR -content type field too large"
                     : "SIP: tSipMessageParser::ParseField() - ERROR - content encoding field too large");
            return false;
        }
        char* to = type ? content.type : content.encoding;
        std::memcpy(to, m_cursor, n);
        to[n] = '\0';
        if (!SkipLine()) {
            Log(type ? "SIP: tSipMessageParser::ParseField() - ERROR - end of line not found after content type field"
                     : "SIP: tSipMessageParser::ParseField() - ERROR - end of line not found after content encoding "
                       "field");
            return false;
        }
        return true;
    }
    if (row == SF_CONTENT_LENGTH) {
        int length = 0;
        tSipStringParser value(m_cursor, m_remaining, m_log);
        if (!value.Parse("%d", &length)) {
            Log("SIP: tSipMessageParser::ParseField() - ERROR - failed to parse content length field");
            return false;
        }
        content.length = uint64_t(length);
        if (!SkipLine()) {
            Log("SIP: tSipMessageParser::ParseField() - ERROR - end of line not found after content length field");
            return false;
        }
        return true;
    }
    tsField& field = m_fields[m_fieldCount++];
    field.type = row;
    field.value = m_cursor;
    const char* start = m_cursor;
    if (!SkipLine()) Advance(m_remaining);
    field.length = uint64_t(m_cursor - start);
    return true;
}

bool tSipMessageParser::ParseContent() {
    tsSipContent& content = m_contents[m_contentCount < kMaxContents ? m_contentCount : kMaxContents - 1];
    uint64_t length = content.length;
    if (length > m_remaining) {
        if (m_log)
            m_log->Printf("SIP: tSipMessageParser::ParseContent() - WARNING - invalid Content-Length field (%d > %d)",
                          int(length), int(m_remaining));
        return true;
    }
    if (m_contentCount >= kMaxContents) {
        Log("SIP: tSipMessageParser::ParseContent() - ERROR - limit content");
        return false;
    }
    content.data = m_cursor;
    Advance(size_t(length));
    if (length) ++m_contentCount;
    return true;
}

const tSipMessageParser::tsField* tSipMessageParser::FindField(int32_t type) const {
    for (int i = 0; i < m_fieldCount; ++i)
        if (m_fields[i].type == type) return &m_fields[i];
    return nullptr;
}

tSipString tSipMessageParser::FieldText(int32_t type) const {
    const tsField* f = FindField(type);
    if (!f) return tSipString();
    size_t n = 0;
    while (n < f->length && !IsLineEnd(f->value[n])) ++n;
    return tSipString(f->value, n);
}

bool tSipMessageParser::MatchAt(const tsField& field, const char* format, va_list args) {
    tSipStringParser value(field.value, size_t(field.length), m_log);
    return value.VParse(format, args);
}

bool tSipMessageParser::ParseField(int32_t type, const char* format, ...) {
    const tsField* f = FindField(type);
    if (!f) return false;
    va_list args;
    va_start(args, format);
    bool ok = MatchAt(*f, format, args);
    va_end(args);
    return ok;
}

bool tSipMessageParser::ParseFieldAt(int index, const char* format, ...) {
    if (index < 0 || index >= m_fieldCount) return false;
    va_list args;
    va_start(args, format);
    bool ok = MatchAt(m_fields[index], format, args);
    va_end(args);
    return ok;
}

bool tSipMessageParser::ParseField(const char* text, const char* format, ...) {
    tSipStringParser value(text, m_log);
    va_list args;
    va_start(args, format);
    bool ok = value.VParse(format, args);
    va_end(args);
    return ok;
}

bool tSipMessageParser::ParseString(const char* text, const char* format, ...) {
    tSipStringParser value(text, m_log);
    va_list args;
    va_start(args, format);
    bool ok = value.VParse(format, args);
    va_end(args);
    return ok;
}

int tSipMessageParser::GetFieldType(int index) const {
    return index >= 0 && index < m_fieldCount ? m_fields[index].type : -1;
}

bool tSipMessageParser::ParseMultiField(int index, std::deque<tSipString>& out, bool toBack) {
    if (index < 0 || index >= m_fieldCount) return true;
    tSipString raw(m_fields[index].value, size_t(m_fields[index].length));
    size_t cr = raw.find('\r');
    if (cr != tSipString::npos) raw.erase(cr, 1);
    size_t lf = raw.find('\n');
    if (lf != tSipString::npos) raw.erase(lf, 1);
    std::deque<tSipString> pieces;
    size_t start = 0;
    for (;;) {
        size_t comma = raw.find(',', start);
        pieces.push_back(raw.substr(start, comma == tSipString::npos ? tSipString::npos : comma - start));
        if (comma == tSipString::npos) break;
        start = comma + 1;
    }
    if (toBack) {
        for (auto& p : pieces) out.push_back(p);
    } else {
        for (auto& p : pieces) out.push_front(p);
    }
    return true;
}

bool tSipMessageParser::ReadString(int32_t type, const char* name, tSipString* out) {
    if (!name) return false;
    return ReadString(type, name, uint16_t(std::strlen(name)), out);
}

bool tSipMessageParser::ReadString(int32_t type, const char* name, uint16_t nameLength, tSipString* out) {
    if (!name || !out) return false;
    const tsField* f = FindField(type);
    if (!f) return false;
    tSipStringParser value(f->value, size_t(f->length), m_log);
    return value.ReadString(name, nameLength, out);
}

bool tSipMessageParser::CheckTo(const char* text) {
    if (!text || !m_cursor) return false;
    size_t n = std::strlen(text);
    if (n > m_remaining || !BeginsWith(m_cursor, m_cursor + m_remaining, text)) return false;
    Advance(n);
    return true;
}

bool tSipMessageParser::SkipTo(const char* text) {
    while (m_remaining) {
        if (CheckTo(text)) return true;
        Advance(1);
    }
    return false;
}

}  // namespace Norvan
