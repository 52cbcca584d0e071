#pragma once

// SIP message parser, working in place on the received bytes, and the value
// matcher that reads names, URIs, numbers and parameters out of header values
// with small formats: "%d"/"%i" take an int*, "%s" a tSipString* (either may
// be null to skip the value).

#include <cstdarg>
#include <cstddef>
#include <deque>

#include "engine/base/kelvo.h"
#include "engine/base/norvan_log.h"
#include "engine/signalling/sip/message/sip_message.h"

namespace Norvan {

typedef kelvo::intrusive_ptr<tNorvanLog> tSipLogPtr;

class tSipStringParser {
public:
    // The text ends at `length` bytes or at its first NUL.
    tSipStringParser(const char* text, size_t length, const tSipLogPtr& log);
    explicit tSipStringParser(const char* text, const tSipLogPtr& log = tSipLogPtr());

    bool Parse(const char* format, ...);
    bool VParse(const char* format, va_list args);
    // The parameter `name` outside quotes and angle brackets.
    bool ReadString(const char* name, size_t nameLength, tSipString* out);

private:
    bool AtEnd(const char* p) const { return p >= m_end || *p == '\0'; }

    const char* m_text;
    const char* m_end;
    tSipLogPtr m_log;
};

class tSipMessageParser {
public:
    enum { kMaxFields = 32, kFieldLimit = 31, kMaxContents = 4 };
    struct tsField {
        int32_t type;
        const char* value;
        uint64_t length;  // up to and including the line's CR LF
    };

    explicit tSipMessageParser(const tSipLogPtr& log = tSipLogPtr());

    void Reset();
    // One whole message; data must outlive the parser's use.
    bool Parse(const char* data, size_t length);

    bool ParseField(int32_t type, const char* format, ...);
    bool ParseFieldAt(int index, const char* format, ...);
    bool ParseField(const char* text, const char* format, ...);
    bool ParseString(const char* text, const char* format, ...);
    int GetFieldType(int index) const;
    // The raw value split at commas, added at the back or the front.
    bool ParseMultiField(int index, std::deque<tSipString>& out, bool toBack);
    const tsSipContent* GetContent() const { return m_contents; }
    int GetContentCount() const { return m_contentCount; }
    bool ReadString(int32_t type, const char* name, tSipString* out);
    bool ReadString(int32_t type, const char* name, uint16_t nameLength, tSipString* out);
    bool CheckTo(const char* text);
    bool SkipTo(const char* text);

    int GetVersion() const { return m_version; }
    int32_t GetRequest() const { return m_request; }
    int32_t GetResponse() const { return m_response; }
    int GetResponseClass() const { return m_responseClass; }
    int GetResponseCode() const { return m_code; }
    bool IsRequest() const { return m_isRequest; }
    int GetFieldCount() const { return m_fieldCount; }
    const tsField& GetField(int index) const { return m_fields[index]; }
    // Pointer to the first stored field of the type, or null.
    const tsField* FindField(int32_t type) const;
    // The raw value without its line end.
    tSipString FieldText(int32_t type) const;
    // Bytes after the message (a further message in a stream).
    const char* Cursor() const { return m_cursor; }
    size_t Remaining() const { return m_remaining; }

private:
    bool ParseStartLine();
    bool ParseOneField();
    bool ParseContent();
    bool SkipLine();  // past the next CR LF; false when there is none
    void Log(const char* text);
    void Advance(size_t n) {
        m_cursor += n;
        m_remaining -= n;
    }
    bool MatchAt(const tsField& field, const char* format, va_list args);

    tSipLogPtr m_log;
    const char* m_cursor = nullptr;
    size_t m_remaining = 0;
    int m_version = -1;
    int32_t m_request = SR_NONE;
    int32_t m_response = SP_NONE;
    int m_responseClass = -1;
    int m_code = 0;
    bool m_isRequest = false;
    tsField m_fields[kMaxFields] = {};
    int m_fieldCount = 0;
    tsSipContent m_contents[kMaxContents];
    int m_contentCount = 0;
};

}  // namespace Norvan
