#pragma once

// Writes one outgoing SIP request or response into a 64 KiB buffer. The
// first failure makes every later step fail, so a caller may test only the
// result of Finalize or AddContent.

#include <cstdarg>
#include <cstddef>

#include "engine/signalling/sip/message/sip_parser.h"

namespace Norvan {

class tSipMessageBuilder {
public:
    enum { kBufferSize = 65536 };

    explicit tSipMessageBuilder(const tSipLogPtr& log = tSipLogPtr());

    void Done();
    bool BuildRequest(int32_t method, const char* uri, const char* transport);
    bool BuildResponse(int32_t response, const char* extra);
    bool AddFieldFormat(int32_t field, const char* format, ...) __attribute__((format(printf, 3, 4)));
    bool AddField(int32_t field, const char* value) { return AddFieldFormat(field, "%s", value ? value : ""); }
    bool AddContent(const tsSipContent& content);
    bool Finalize();

    const char* Data() const { return m_buffer; }
    size_t Total() const { return m_total; }
    bool IsGood() const { return m_good; }

private:
    bool Write(const char* text, size_t length, const char* failure);
    bool WriteFormat(const char* failure, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void Fail(const char* text);

    tSipLogPtr m_log;
    char m_buffer[kBufferSize];
    size_t m_total = 0;
    bool m_contentWritten = false;
    bool m_startLine = false;
    bool m_good = false;
};

}  // namespace Norvan
