/*
 * Turns raw traffic into readable text, as a hex dump, plain text or indented XML, and blanks out
 * credentials. The functions share no state and take an explicit length, and each builds a new
 * string, so the input is left unchanged. RedactCredentials keeps the text's layout apart from the
 * values it replaces, while PrepareXmlData puts each tag and each run of text on a line of its
 * own.
 */
#include "engine/transport/console_render.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace Norvan {

const char kTextRemoved[] = "## TEXT REMOVED ##";

namespace {

// The character after "<auth" must be a space or a control character such as a tab or newline, so
// a longer name like "<authenticate" does not match.
bool IsAuthTag(const std::string& tag) {
    return tag.size() > 5 && tag.compare(0, 5, "<auth") == 0 &&
           (tag[5] == ' ' || std::iscntrl(static_cast<unsigned char>(tag[5]))) &&
           tag.find("mechanism") != std::string::npos;
}

bool IsSaslResponseTag(const std::string& tag) {
    if (tag.size() < 10 || tag.compare(0, 9, "<response") != 0) return false;
    char c = tag[9];
    return c == '>' || c == ' ' || std::iscntrl(static_cast<unsigned char>(c));
}

bool StartsWithNoCase(const std::string& s, size_t at, const char* word) {
    size_t n = std::strlen(word);
    return s.size() >= at + n && strncasecmp(s.c_str() + at, word, n) == 0;
}

void PrintString(std::string& out, int indent, const std::string& piece) {
    // Closing tags without a matching opening tag can drive the caller's indent below zero, and a
    // negative value converted to size_t would ask for an enormous string.
    out.append(size_t(indent > 0 ? indent : 0), ' ');
    out += piece;
    out += '\n';
}

}  // namespace

std::string PrepareHexData(const unsigned char* data, unsigned long length) {
    std::string out;
    out.reserve(length * 3 + length / 16 + 2);
    // Two hex digits, the space and the terminator fill these four bytes exactly.
    char group[4];
    for (unsigned long i = 0; i < length; ++i) {
        std::snprintf(group, sizeof group, "%02x ", data[i]);
        out += group;
        if ((i + 1) % 16 == 0) out += '\n';
    }
    out += '\n';
    return out;
}

std::string PreparePlainData(const unsigned char* data, unsigned long length) {
    const void* zero = std::memchr(data, 0, length);
    // The text ends at the first zero byte; bytes behind it are not shown.
    size_t n = zero ? size_t(static_cast<const unsigned char*>(zero) - data) : size_t(length);
    return std::string(reinterpret_cast<const char*>(data), n);
}

std::string PrepareXmlData(const unsigned char* data, unsigned long length) {
    std::string in(reinterpret_cast<const char*>(data), length);
    std::string out;
    int indent = 3;
    bool removeNext = false;
    size_t pos = 0;
    while (pos < in.size()) {
        size_t lt = in.find('<', pos);
        if (lt == std::string::npos) break;  // trailing text without a tag is not shown
        if (lt > pos) {
            PrintString(out, indent, removeNext ? std::string(kTextRemoved) : in.substr(pos, lt - pos));
            removeNext = false;
        }
        size_t gt = in.find('>', lt);
        std::string tag = in.substr(lt, gt == std::string::npos ? std::string::npos : gt - lt + 1);
        bool closing = tag.size() > 1 && tag[1] == '/';
        bool empty = tag.size() >= 2 && tag.compare(tag.size() - 2, 2, "/>") == 0;
        // A closing tag steps back before it is printed, an opening tag steps in afterwards. For
        // "<a><b>x</b></a>" the indents are 3 for <a>, 5 for <b>, 7 for x, 5 for </b> and 3 for
        // </a>.
        if (closing) indent -= 2;
        PrintString(out, indent, tag);
        if (!closing && !empty) indent += 2;
        if (IsAuthTag(tag)) removeNext = true;
        if (gt == std::string::npos) break;
        pos = gt + 1;
    }
    return out;
}

std::string RedactCredentials(const unsigned char* data, unsigned long length) {
    std::string s(reinterpret_cast<const char*>(data), length);
    // SASL secrets: the content of <auth mechanism=...> and <response>.
    size_t pos = 0;
    while ((pos = s.find('<', pos)) != std::string::npos) {
        size_t gt = s.find('>', pos);
        if (gt == std::string::npos) break;
        std::string tag = s.substr(pos, gt - pos + 1);
        bool selfClosing = tag.size() >= 2 && tag[tag.size() - 2] == '/';
        if (!selfClosing && (IsAuthTag(tag) || IsSaslResponseTag(tag))) {
            size_t end = s.find('<', gt + 1);
            // Content with no tag after it is replaced up to the end of the buffer.
            if (end == std::string::npos) end = s.size();
            if (end > gt + 1) {
                s.replace(gt + 1, end - gt - 1, kTextRemoved);
                // The replacement changes the length, so the scan position is recomputed. In
                // "<response>abc</response>" gt is 9 and end is 13; the 18-character marker moves
                // the closing tag to 28, where the scan goes on.
                end = gt + 1 + std::strlen(kTextRemoved);
            }
            pos = end;
            continue;
        }
        pos = gt + 1;
    }
    // Authorization header lines of HTTP proxies and SIP digest.
    size_t line = 0;
    while (line < s.size()) {
        size_t eol = s.find('\n', line);
        if (eol == std::string::npos) eol = s.size();
        for (const char* name : {"Proxy-Authorization:", "Authorization:"}) {
            if (StartsWithNoCase(s, line, name)) {
                size_t value = line + std::strlen(name);
                size_t end = eol;
                // The carriage return stays outside the replaced range, so a CRLF line ending
                // survives.
                if (end > value && s[end - 1] == '\r') --end;
                s.replace(value, end - value, std::string(" ") + kTextRemoved);
                // The old end of line is no longer valid once the value has been replaced by text
                // of another length.
                eol = s.find('\n', line);
                if (eol == std::string::npos) eol = s.size();
                break;
            }
        }
        line = eol + 1;
    }
    return s;
}

}  // namespace Norvan
