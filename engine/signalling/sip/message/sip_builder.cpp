/*
 * Writes a SIP message piece by piece into one fixed buffer. BuildRequest() or BuildResponse()
 * comes first and resets everything, then the header fields follow, and AddContent() or Finalize()
 * closes the message. m_good carries the state between the calls: once Fail() has cleared it,
 * later steps return false until a new start line is built.
 */
#include "engine/signalling/sip/message/sip_builder.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace Norvan {

namespace {
const char kSmallBuffer[] = "SIP: tSipMessageBuilder::AddContent() - can't write to message - small buffer";
}

tSipMessageBuilder::tSipMessageBuilder(const tSipLogPtr& log) : m_log(log) { Done(); }

// The zero fill is what terminates the text, since Write() copies no NUL of its own.
void tSipMessageBuilder::Done() {
    std::memset(m_buffer, 0, sizeof m_buffer);
    m_total = 0;
    m_contentWritten = false;
    m_startLine = false;
    m_good = false;
}

// What was already written stays in the buffer, so a failed message may be cut off in the middle
// of a field.
void tSipMessageBuilder::Fail(const char* text) {
    if (text && m_log) m_log->Printf("%s", text);
    m_good = false;
}

// A piece is copied whole or not at all: with 10 bytes left, 9 fit and 10 fail. This keeps m_total
// below kBufferSize, so the subtraction cannot wrap around.
bool tSipMessageBuilder::Write(const char* text, size_t length, const char* failure) {
    // One byte stays free so the message is always NUL-terminated.
    if (length >= kBufferSize - m_total) {
        Fail(failure);
        return false;
    }
    std::memcpy(m_buffer + m_total, text, length);
    m_total += length;
    return true;
}

bool tSipMessageBuilder::WriteFormat(const char* failure, const char* format, ...) {
    char line[4096];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the length the full text needs, so 4096 or more means it was cut; such a
    // line is refused rather than sent shortened.
    if (n < 0 || size_t(n) >= sizeof line) {
        Fail(failure);
        return false;
    }
    return Write(line, size_t(n), failure);
}

bool tSipMessageBuilder::BuildRequest(int32_t method, const char* uri, const char* transport) {
    Done();
    const char* name = GetRequestName(method);
    if (!name) {
        Fail("SIP: tSipMessageBuilder::BuildRequest() - invalid request");
        return false;
    }
    if (!uri || !*uri) {
        if (m_log) m_log->Printf("SIP: tSipMessageBuilder::BuildRequest() - invalid uri %s", uri ? uri : "");
        return false;
    }
    // With "sip:bob@host" and "tcp" the method name is followed by "sip:bob@host;transport=tcp
    // SIP/2.0"; a null or empty transport adds no parameter.
    bool withTransport = transport && *transport;
    char line[256];
    int n = std::snprintf(line, sizeof line, "%s %s%s%s SIP/2.0%s", name, uri, withTransport ? ";transport=" : "",
                          withTransport ? transport : "", END_LINE);
    // m_good is still false from Done(), so a start line that is too long blocks the following
    // steps as well.
    if (n < 0 || size_t(n) >= sizeof line) return false;
    if (!Write(line, size_t(n), kSmallBuffer)) return false;
    m_startLine = true;
    m_good = true;
    return true;
}

bool tSipMessageBuilder::BuildResponse(int32_t response, const char* extra) {
    Done();
    // The response is an index into strSipResponses, not the status code itself, so 200 does not
    // stand for "200 OK" here.
    if (response < 0 || response >= SP_COUNT) {
        Fail("SIP: tSipMessageBuilder::BuildResponse() - invalid response");
        return false;
    }
    // An extra text of "Busy" is appended to the standard phrase as " - Busy".
    bool withExtra = extra && *extra;
    char line[264];
    int n = std::snprintf(line, sizeof line, "SIP/%d.%d %d %s%s%s%s", 2, 0, strSipResponses[response].code,
                          strSipResponses[response].phrase, withExtra ? " - " : "", withExtra ? extra : "", END_LINE);
    if (n < 0 || size_t(n) >= sizeof line) return false;
    if (!Write(line, size_t(n), kSmallBuffer)) return false;
    m_startLine = true;
    m_good = true;
    return true;
}

bool tSipMessageBuilder::AddFieldFormat(int32_t field, const char* format, ...) {
    if (!m_good) return false;
    if (!format || field < 0 || field >= SF_COUNT) {
        Fail("SIP: tSipMessageBuilder::AddFieldFormat() - invalid field value");
        return false;
    }
    if (m_contentWritten) {
        Fail("SIP:tSipMessageBuilder::AddFieldFormat() - can't write after content");
        return false;
    }
    if (!m_startLine) {
        Fail("SIP: tSipMessageBuilder::AddFieldFormat() - caption not writed");
        return false;
    }
    // The arguments are walked twice, first to measure and then to print. The measuring run uses a
    // copy because vsnprintf leaves the list it was given unusable.
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) {
        va_end(args);
        Fail(kSmallBuffer);
        return false;
    }
    // vsnprintf also writes a NUL: a value of 5 characters needs 6 here, and the resize drops the
    // extra one again.
    std::string value(size_t(n) + 1, '\0');
    std::vsnprintf(&value[0], value.size(), format, args);
    va_end(args);
    value.resize(size_t(n));
    const char* name = strSipFields[field].name;
    return Write(name, std::strlen(name), kSmallBuffer) && Write(": ", 2, kSmallBuffer) &&
           Write(value.data(), value.size(), kSmallBuffer) && Write(END_LINE, 2, kSmallBuffer);
}

bool tSipMessageBuilder::AddContent(const tsSipContent& content) {
    if (!m_good) return false;
    if (!m_startLine) {
        Fail("SIP: tSipMessageBuilder::AddContent() - caption not writed");
        return false;
    }
    if (content.encoding[0] && !AddField(SF_CONTENT_ENCODING, content.encoding)) return false;
    if (!AddField(SF_CONTENT_TYPE, content.type)) return false;
    if (!AddFieldFormat(SF_CONTENT_LENGTH, "%llu", (unsigned long long)content.length)) return false;
    // The blank line ends the header, so each field has to be written before it.
    if (!Write(END_LINE, 2, kSmallBuffer)) return false;
    // With a length of 0 the data pointer is not looked at and may be null.
    if (content.length && (!content.data || !Write(content.data, size_t(content.length),
                                                   "SIP: tSipMessageBuilder::AddContent() - can't write content - "
                                                   "small buffer")))
        return false;
    m_contentWritten = true;
    return true;
}

bool tSipMessageBuilder::Finalize() {
    if (!m_good) return false;
    // A message with content is already closed, and so is one finalized before; a second call adds
    // nothing.
    if (m_contentWritten) return true;
    // Without a body the length is still stated as 0, which tells a receiver on a stream where the
    // message ends.
    if (!AddField(SF_CONTENT_LENGTH, "0")) return false;
    if (!Write(END_LINE, 2, kSmallBuffer)) return false;
    m_contentWritten = true;
    return true;
}

}  // namespace Norvan
