#pragma once

// SIP message parser, working in place on the received bytes, and the value
// matcher that reads names, URIs, numbers and parameters out of header values
// with small formats: "%d"/"%i" take an int*, "%s" a tSipString* (either may
// be null to skip the value).

#include <cstdarg>
#include <cstddef>
#include <deque>
#include <string>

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
    enum { kMaxFields = 256, kFieldLimit = 255, kMaxContents = 4 };
    struct tsField {
        int32_t type;
        const char* value;
        uint64_t length;  // up to and including the line's CR LF
    };

    explicit tSipMessageParser(const tSipLogPtr& log = tSipLogPtr());
    // Stored values may point into the parser's own unfolded copy.
    tSipMessageParser(const tSipMessageParser&) = delete;
    tSipMessageParser& operator=(const tSipMessageParser&) = delete;

    void Reset();
    // One whole message; data must outlive the parser's use. Folded header
    // lines are read unfolded, LF alone ends a line as CR LF does.
    bool Parse(const char* data, size_t length);
    // What a receiver checks before serving a parsed message: the start line,
    // the fields every message needs, scalar ranges, address and Via syntax,
    // a body as long as its Content-Length. SP_NONE when sound, otherwise the
    // answer a request gets (SP_400, SP_505 for another SIP version); the
    // reason is in GetError().
    int32_t Check();
    // The last failure of Parse or Check, empty after a success.
    const tSipString& GetError() const { return m_error; }
    // The method token of a request, also one outside the method table
    // (GetRequest() is then SR_NONE).
    tSipString GetMethodText() const { return m_method ? tSipString(m_method, m_methodLength) : tSipString(); }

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
    bool ParseMessage();
    bool ParseStartLine();
    bool Fail(const char* text);
    bool CheckStartLine();
    bool CheckFields();
    bool ParseOneField();
    bool ParseContent();
    bool SkipLine();  // past the next line end (CR LF or LF); false when there is none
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
    const char* m_startLine = nullptr;
    size_t m_startLineLength = 0;
    const char* m_method = nullptr;
    size_t m_methodLength = 0;
    bool m_lengthSeen = false;
    bool m_bodyCut = false;  // Content-Length beyond the bytes received
    bool m_otherVersion = false;
    bool m_quiet = false;  // reading on after a failed header line
    std::string m_unfolded;
    tSipString m_error;
};

}  // namespace Norvan
