/*
 * Turns the bytes of one SIP message into a start line, a table of header fields and a body, then
 * judges whether the result is well formed. Parse unfolds continued lines, reads the start line,
 * files the known header lines and frames the body by Content-Length; Check works on the state
 * Parse leaves and must run after it. Fields and body are pointers into the caller's buffer, or
 * into m_unfolded when a line was folded, so that memory must outlive their use. tSipStringParser
 * picks values apart on demand with small scanf-like formats.
 */
#include "engine/signalling/sip/message/sip_parser.h"

#include <array>
#include <cctype>
#include <climits>
#include <strings.h>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Norvan {

namespace {

// Must be at least the length of the longest name in strSipFields. tsFieldIndex leaves a longer
// name out, and its header would then be skipped as unknown.
constexpr int kLongestFieldName = 24;
// Two 16-byte SSE registers, and more than kLongestFieldName, so a name always has zero bytes
// after it and comparing whole blocks also compares lengths.
constexpr int kNameBlock = 32;

// Folds ASCII letters only and ignores the locale, so bytes above 127 compare as they are.
inline char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
inline bool SameIgnoringCase(char a, char b) { return Lower(a) == Lower(b); }
inline bool IsLineEnd(char c) { return c == '\0' || c == '\r' || c == '\n'; }
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsTokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || std::strchr("-.!%*_+`'~", c) != nullptr;
}

// Offsets of the line ends inside the header block that a blank or tab
// continues (folded lines); the start line is never folded.
std::vector<size_t> FoldedLineEnds(const char* s, size_t n) {
    // Stays empty for the usual message without folded lines, which lets Parse work on the
    // caller's bytes without a copy.
    std::vector<size_t> folds;
    size_t i = 0;
    while (i < n && (IsBlank(s[i]) || s[i] == '\r' || s[i] == '\n')) ++i;
    // Finds the end of the start line. The search for folds begins on the line after it, so a
    // blank that opens that line is not taken as a continuation.
    const void* lf = i < n ? std::memchr(s + i, '\n', n - i) : nullptr;
    if (!lf) return folds;
    size_t pos = size_t(static_cast<const char*>(lf) - s) + 1;
    // An empty line ends the header block. Stopping there keeps body lines that begin with a blank
    // from being altered.
    while (pos < n && s[pos] != '\r' && s[pos] != '\n') {
        lf = std::memchr(s + pos, '\n', n - pos);
        if (!lf) break;
        size_t at = size_t(static_cast<const char*>(lf) - s);
        // A line feed that is the last byte has no next line, and reading s[at + 1] would pass the
        // buffer.
        if (at + 1 >= n) break;
        if (IsBlank(s[at + 1])) folds.push_back(at);
        pos = at + 1;
    }
    return folds;
}

// Character classes of the header scan.
enum : uint8_t { kNameStop = 1, kLineEnd = 2, kParamSpecial = 4 };
// Gives each byte its classes as a bit mask, plus its lower-case form, so the scans test one
// lookup instead of several comparisons. Index it with an unsigned char: a negative char would
// read before the arrays.
struct tsCharTable {
    uint8_t flags[256] = {};
    char lower[256] = {};
    tsCharTable() {
        for (int c = 0; c < 256; ++c) lower[c] = Lower(char(c));
        flags[static_cast<unsigned char>(' ')] = flags[static_cast<unsigned char>('\t')] =
            flags[static_cast<unsigned char>(':')] = kNameStop;
        // NUL counts as a line end, so the scans that test kLineEnd also stop at a terminator
        // inside the given length.
        flags[0] = flags[static_cast<unsigned char>('\r')] = flags[static_cast<unsigned char>('\n')] = kLineEnd;
        for (char c : {'"', '\\', '<', '>'}) flags[static_cast<unsigned char>(c)] |= kParamSpecial;
    }
};
const tsCharTable kChars;

// Rows of the field table by name length, in table order, with their
// lower-case names, and the row of each compact letter; the first row wins
// as in a scan of the table.
struct tsFieldIndex {
    int8_t compact[256];
    int8_t rows[kLongestFieldName + 1][SF_COUNT];
    alignas(16) char names[SF_COUNT][kNameBlock] = {};
    int8_t counts[kLongestFieldName + 1] = {};
    tsFieldIndex() {
        // Fills all bytes with 0xFF, which reads as -1 in an int8_t, the mark for a letter without
        // a row.
        std::memset(compact, -1, sizeof compact);
        for (int i = 0; i < SF_COUNT; ++i) {
            const tsSipFieldName& f = strSipFields[i];
            if (f.compact && compact[static_cast<unsigned char>(f.compact)] < 0)
                compact[static_cast<unsigned char>(f.compact)] = int8_t(i);
            size_t n = std::strlen(f.name);
            if (n > size_t(kLongestFieldName)) continue;
            // Only the first counts[n] entries of rows[n] are ever set, so readers must stay below
            // that count.
            rows[n][counts[n]++] = int8_t(i);
            for (size_t k = 0; k < n; ++k) names[i][k] = Lower(f.name[k]);
        }
    }
};
// Built during dynamic initialisation. strSipFields lives in another source file, but it holds
// only constants and is therefore ready before any constructor runs.
const tsFieldIndex kFieldIndex;

// The first row whose compact letter or whole name is the lower-case
// [low, low + n), or -1; low holds kNameBlock bytes, zero after the name.
int FieldRow(const char* low, size_t n) {
    if (n == 0 || n > size_t(kLongestFieldName)) return -1;
    // A single character is looked up as a compact form only: "v" gives the Via row, and "x" gives
    // -1.
    if (n == 1) return kFieldIndex.compact[static_cast<unsigned char>(low[0])];
    // Names are distinct: at most one row of the length matches.
    for (int k = 0; k < kFieldIndex.counts[n]; ++k) {
        const int row = kFieldIndex.rows[n][k];
        const char* name = kFieldIndex.names[row];
#if defined(__SSE2__)
        // The name in hand may sit at any address and uses unaligned loads. The table side uses
        // aligned loads, which hold because names is aligned to 16 and each row is 32 bytes long.
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low + 16));
        const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(name));
        const __m128i y = _mm_load_si128(reinterpret_cast<const __m128i*>(name + 16));
        // Each equal byte sets one mask bit. The two halves are combined first, so 0xFFFF means
        // that all 32 bytes agree, including the zero padding.
        if (_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, x), _mm_cmpeq_epi8(b, y))) == 0xFFFF) return row;
#else
        if (std::memcmp(low, name, kNameBlock) == 0) return row;
#endif
    }
    return -1;
}

// True when [p, end) begins with text, ignoring ASCII case.
bool BeginsWith(const char* p, const char* end, const char* text) {
    // Running out of input before the end of text is a mismatch. An empty text matches everywhere.
    for (; *text; ++text, ++p)
        if (p >= end || !SameIgnoringCase(*p, *text)) return false;
    return true;
}

}  // namespace

// Keeps pointers and copies nothing, so the text must outlive the parser. A null text is allowed:
// VParse and ReadString then return false.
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

// Matches the text from its start against a format of literals, %d or %i, and %s. Literals ignore
// case, a null output pointer means match but do not store, and text after the end of the format
// is ignored. Outputs filled before a mismatch keep their new values, so they count only when the
// result is true.
bool tSipStringParser::VParse(const char* format, va_list args) {
    if (!m_text || !format || AtEnd(m_text)) return false;
    const char* p = m_text;
    // A format of just "%s" takes the rest of the line, without the minimum of one character that
    // %s has inside a longer format.
    if (std::strcmp(format, "%s") == 0) {
        tSipString* out = va_arg(args, tSipString*);
        const char* start = p;
        while (p < m_end && !(kChars.flags[static_cast<unsigned char>(*p)] & kLineEnd)) ++p;
        if (out) out->assign(start, size_t(p - start));
        return true;
    }
    // Holds '>' once the format has passed a literal '<'. Each later %s then ends at the closing
    // bracket, whatever literal follows it.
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
            // No sign or leading blank is accepted, so a stored number lies between 0 and INT_MAX.
            if (AtEnd(p) || *p < '0' || *p > '9') return false;
            long long value = 0;
            while (!AtEnd(p) && *p >= '0' && *p <= '9') {
                value = value * 10 + (*p - '0');
                // Tested after each digit, so value never grows far enough to overflow a long
                // long, however many digits arrive.
                if (value > INT_MAX) return false;
                ++p;
            }
            if (out) *out = int(value);
        } else if (*f == 's') {
            // Runs up to the character that follows %s in the format. With "%s <%s> SIP/%d.%d" and
            // "INVITE <sip:bob@host> SIP/2.0", the first piece stops at the blank and gives
            // "INVITE", the second stops at '>' and gives "sip:bob@host".
            tSipString* out = va_arg(args, tSipString*);
            // A NUL ends the line, so a zero next or stop needs no test of its own.
            const char next = Lower(f[1]);
            const char* start = p;
            while (p < m_end) {
                const unsigned char c = static_cast<unsigned char>(*p);
                if ((kChars.flags[c] & kLineEnd) || kChars.lower[c] == next || char(c) == stop) break;
                ++p;
            }
            // An empty piece is a mismatch, so "sip:;transport=udp" does not match
            // "sip:%s;transport=%s".
            if (p == start) return false;
            if (out) out->assign(start, size_t(p - start));
        } else {
            // A '%' at the very end of the format is reported as '?', because printing the NUL
            // would cut the log line.
            if (m_log) m_log->Printf("SIP: invalid parse key [%c]", *f ? *f : '?');
            return false;
        }
    }
    return true;
}

// Finds a parameter by name outside quotes and angle brackets and copies its value. For
// "<sip:a@b;tag=1>;tag=77" and the name ";tag", the first hit lies at bracket level 1 and is
// passed over, the second is at level 0 and gives "77". The caller puts the ';' in the name.
bool tSipStringParser::ReadString(const char* name, size_t nameLength, tSipString* out) {
    if (!m_text || !name || !out || nameLength == 0) return false;
    bool quoted = false;
    int level = 0;
    const char* p = m_text;
    // Only this character can open a match, which allows the loop below to pass most bytes after
    // two table lookups.
    const char first = kChars.lower[static_cast<unsigned char>(name[0])];
    for (;; ++p) {
        if (p >= m_end) return false;
        // A character that is no line end, quote, escape or bracket and
        // cannot open the name changes nothing.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (kChars.flags[c] & kLineEnd) return false;
        if (!(kChars.flags[c] & kParamSpecial) && kChars.lower[c] != first) continue;
        // Tried before the quote and bracket tracking, so the state tested here is the one in
        // front of this character. The length test keeps p[i] inside the text.
        if (!quoted && level == 0 && kChars.lower[c] == first && size_t(m_end - p) >= nameLength) {
            size_t i = 1;
            while (i < nameLength && SameIgnoringCase(p[i], name[i])) ++i;
            if (i == nameLength) {
                p += nameLength;
                break;
            }
        }
        // Skipping the escaped character keeps a \" inside a quoted string from ending it.
        if (quoted && *p == '\\' && !AtEnd(p + 1) && !IsLineEnd(p[1])) {
            ++p;  // an escaped character inside quotes
        } else if (*p == '"') {
            quoted = !quoted;
        } else if (!quoted && *p == '<') {
            ++level;
        } else if (!quoted && *p == '>') {
            // A '>' with no '<' before it makes the nesting unknown, so the search gives up
            // instead of guessing where parameters begin.
            if (level == 0) {
                if (m_log) m_log->Printf("SIP: Invalid brackets");
                return false;
            }
            --level;
        }
    }
    while (!AtEnd(p) && (*p == ' ' || *p == '\t' || *p == '=')) ++p;
    // A bare value runs to the next ';'. An opening quote or '<' is dropped and its counterpart
    // becomes the end mark, so "a;b" in quotes yields a;b whole. The line end stops each kind.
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

// Reset reads m_fieldCount and m_contentCount to decide how much to clear, so both must hold valid
// values before this call.
tSipMessageParser::tSipMessageParser(const tSipLogPtr& log) : m_log(log) { Reset(); }

// Returns the parser to the state before any message. It leaves m_unfolded, m_quiet and
// m_otherVersion alone: Parse refills the first, ParseMessage and Check look after the other two.
void tSipMessageParser::Reset() {
    m_error.clear();
    m_startLine = nullptr;
    m_startLineLength = 0;
    m_method = nullptr;
    m_methodLength = 0;
    m_lengthSeen = false;
    m_bodyCut = false;
    m_version = -1;
    m_request = SR_NONE;
    m_response = SP_NONE;
    m_responseClass = -1;
    m_code = 0;
    m_isRequest = false;
    // Rows past the count were never written since the last reset.
    std::memset(m_fields, 0, sizeof(tsField) * size_t(m_fieldCount));
    m_fieldCount = 0;
    static const tsSipContent kCleared;
    // Goes one slot past the count, because a type, encoding or length may have been written to
    // the next slot without a body being counted.
    for (int i = 0; i <= m_contentCount && i < kMaxContents; ++i) m_contents[i] = kCleared;
    m_contentCount = 0;
}

// The quiet flag drops the text altogether, from m_error as well as from the log.
void tSipMessageParser::Log(const char* text) {
    if (m_quiet) return;
    if (m_error.empty()) m_error = text;  // the first failure names the cause
    if (m_log) m_log->Printf("%s", text);
}

// Returns false in every case, so a caller can log and leave in one statement.
bool tSipMessageParser::Fail(const char* text) {
    Log(text);
    return false;
}

// Moves the cursor past the next line feed. On false the cursor has not moved, and callers choose
// between failing and taking the rest of the buffer as the line.
bool tSipMessageParser::SkipLine() {
    // CR LF or LF alone; a CR alone does not end a line.
    if (!m_remaining) return false;
    const char* lf = static_cast<const char*>(std::memchr(m_cursor, '\n', m_remaining));
    if (!lf) return false;
    Advance(size_t(lf - m_cursor) + 1);
    return true;
}

// Accepts a buffer without a terminator, since reading is bounded by length. Everything from an
// earlier message is dropped first, even when data is null.
bool tSipMessageParser::Parse(const char* data, size_t length) {
    Reset();
    m_cursor = data;
    m_remaining = data ? length : 0;
    if (!data) {
        Log("SIP: tSipMessageParser::Parse() - ERROR - no buffer");
        return false;
    }
    std::vector<size_t> folds = FoldedLineEnds(data, length);
    if (folds.empty()) return ParseMessage();
    // Unfolded in a copy of the same length: each folding line end becomes
    // blanks, so offsets stay those of the caller's bytes.
    m_unfolded.assign(data, length);
    // Both bytes of a CR LF are overwritten: "a\r\n b" becomes "a", three blanks and "b", which
    // later scans read as one line.
    for (size_t at : folds) {
        m_unfolded[at] = ' ';
        if (at > 0 && m_unfolded[at - 1] == '\r') m_unfolded[at - 1] = ' ';
    }
    m_cursor = m_unfolded.data();
    bool ok = ParseMessage();
    // Moves the cursor back to the same offset in the caller's bytes. Fields and body still point
    // into m_unfolded, so they last only until the next Parse that has to unfold.
    m_cursor = data + (m_cursor - m_unfolded.data());
    return ok;
}

// Reads the start line, then one header line per turn until the empty line, which hands over to
// ParseContent. A NUL also ends the headers. The cursor is left after the last byte consumed.
bool tSipMessageParser::ParseMessage() {
    while (m_remaining && (*m_cursor == ' ' || *m_cursor == '\t' || *m_cursor == '\r' || *m_cursor == '\n'))
        Advance(1);
    // Blanks and empty lines in front of a message are tolerated, but a buffer holding nothing
    // else is an error.
    if (!m_remaining || *m_cursor == '\0') {
        Log("SIP: tSipMessageParser::Parse() - ERROR - unexpected end of buffer");
        return false;
    }
    if (!ParseStartLine()) return false;
    // After a bad header line the others are still read (quietly), so that
    // a 400 can carry the Via, From, To, Call-ID and CSeq; the message fails.
    bool failed = false;
    while (m_remaining && *m_cursor != '\0') {
        if (*m_cursor == '\r' || *m_cursor == '\n') {
            // An empty line that lacks its line feed is the end of the buffer, so the remainder is
            // dropped and the body is empty.
            if (!SkipLine()) Advance(m_remaining);
            // With a header line already lost the length may be wrong or missing, so no body is
            // framed.
            if (failed) break;
            if (!ParseContent()) {
                Log("SIP: tSipMessageParser::Parse() - ERROR - parse content failed");
                return false;
            }
            return true;
        }
        const char* line = m_cursor;
        size_t left = m_remaining;
        if (!ParseOneField()) {
            // m_error keeps the more exact text from ParseOneField, since only the first failure
            // is stored. This line adds to the log.
            if (!failed) Log("SIP: tSipMessageParser::Parse() - ERROR - parse field failed");
            failed = true;
            m_quiet = true;
            // ParseOneField may have stopped in the middle of the line. Going back and skipping
            // exactly one line keeps the next turn at a line start, and guarantees progress.
            m_cursor = line;
            m_remaining = left;
            if (!SkipLine()) break;
        }
    }
    // Reset does not clear this flag. Left set, it would silence the errors of the next message.
    m_quiet = false;
    return !failed;
}

// Tries the status line first, then the request forms. It accepts loosely, brackets around the URI
// included, and keeps the raw line in m_startLine so that CheckStartLine can apply the strict
// syntax later.
bool tSipMessageParser::ParseStartLine() {
    m_startLine = m_cursor;
    while (m_startLineLength < m_remaining &&
           !(kChars.flags[static_cast<unsigned char>(m_cursor[m_startLineLength])] & kLineEnd))
        ++m_startLineLength;
    if (m_startLineLength && m_cursor[m_startLineLength - 1] == '\r') --m_startLineLength;
    // Works on its own pointers: m_cursor stays at the start of the line while the formats are
    // tried.
    tSipStringParser line(m_cursor, m_remaining, m_log);
    int major = -1, minor = -1, code = -1;
    if (line.Parse("SIP/%d.%d %d", &major, &minor, &code)) {
        m_version = major;
        m_code = code;
        // A code without a table row becomes SP_OTHER, and m_code still holds the number itself.
        m_response = SipResponseForCode(code);
        // Classes count from 0: 100 gives 0 and 486 gives 486 / 100 - 1 = 3. Codes outside 100 to
        // 699 give -1.
        m_responseClass = code >= 100 && code <= 699 ? code / 100 - 1 : -1;
        m_isRequest = false;
        if (!SkipLine()) Advance(m_remaining);
        return true;
    }
    // Tried from top to bottom, and the first match wins. Each has two or three %s and then the
    // two version numbers, which the argument lists below rely on.
    static const char* const kRequestLines[] = {
        "%s sips:%s;transport=%s SIP/%d.%d", "%s <sips:%s;transport=%s> SIP/%d.%d",
        "%s <%s;transport=%s> SIP/%d.%d",    "%s sips:%s SIP/%d.%d",
        "%s <sips:%s> SIP/%d.%d",            "%s <%s> SIP/%d.%d",
        "%s %s SIP/%d.%d",                   "%s sip:%s;transport=%s SIP/%d.%d",
        "%s <sip:%s;transport=%s> SIP/%d.%d", "%s <%s;transport=%s> SIP/%d.%d",
        "%s sip:%s SIP/%d.%d",               "%s <sip:%s> SIP/%d.%d",
        "%s <%s> SIP/%d.%d",                 "%s %s SIP/%d.%d",
    };
    // Every format opens with "%s" and a blank: the method ends at the
    // first blank, and the literal after it must stand there for a format
    // to match, so formats whose literal differs are not tried.
    size_t methodEnd = 0;
    while (methodEnd < m_remaining && !IsLineEnd(m_cursor[methodEnd]) && m_cursor[methodEnd] != ' ') ++methodEnd;
    bool matched = false;
    for (const char* format : kRequestLines) {
        // Without a first word, or with nothing after it, no format can match.
        if (methodEnd == 0 || methodEnd >= m_remaining) break;
        const char* f = format + 2;
        size_t at = methodEnd;
        while (*f && *f != '%' && at < m_remaining && m_cursor[at] != '\0' && SameIgnoringCase(m_cursor[at], *f)) {
            ++f;
            ++at;
        }
        // The literal broke off before its end. For "OPTIONS <sip:h> SIP/2.0", " sips:" fails at
        // '<' and " <sips:" fails at ':' against 's', so neither gets a full match.
        if (*f && *f != '%') continue;
        // Only the version is kept; every "%s" is skipped.
        int count = 0;
        for (f = format; *f; ++f)
            if (f[0] == '%' && f[1] == 's') ++count;
        // A typed null, because VParse reads each %s argument as a tSipString pointer. The number
        // of pointers passed must equal the number of %s, or the version addresses would be read
        // as strings.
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
    // The method is the whole first token; one outside the table is kept as text.
    size_t n = 0;
    while (n < m_remaining && IsTokenChar(m_cursor[n])) ++n;
    // The formats take any text up to the blank as the method. This demands token characters only,
    // so "IN(VITE" is refused here.
    if (n == 0 || n >= m_remaining || m_cursor[n] != ' ')
        return Fail("SIP: tSipMessageParser::ParseRequest() - ERROR - invalid request header string");
    // Points into the message and is not terminated, so it has to be used together with
    // m_methodLength.
    m_method = m_cursor;
    m_methodLength = n;
    static const auto kRequestLengths = [] {
        std::array<size_t, SR_COUNT> lengths{};
        for (int32_t i = 0; i < SR_COUNT; ++i) lengths[size_t(i)] = std::strlen(strSipRequests[i]);
        return lengths;
    }();
    for (int32_t i = 0; i < SR_COUNT; ++i) {
        // Equal length makes the prefix test a whole-word test, still without regard to case. If
        // no row fits, m_request stays SR_NONE from Reset.
        if (kRequestLengths[size_t(i)] == n && BeginsWith(m_cursor, m_cursor + n, strSipRequests[i])) {
            m_request = i;
            break;
        }
    }
    if (!SkipLine()) Advance(m_remaining);
    return true;
}

// Reads one header line and leaves the cursor on the next. Unknown names are skipped and count as
// success; the three Content fields fill the current tsSipContent; other known names get an entry
// in m_fields. On false the cursor may be anywhere in the line, and ParseMessage restores it.
bool tSipMessageParser::ParseOneField() {
    // A name matches whole: blanks may follow it, then the ':'. Table names
    // hold no blank or ':', so the name ends at the first of them.
    alignas(16) char low[kNameBlock] = {};
    size_t nameLength = 0;
    // One character more than the longest name is examined. A 24-letter name can then show its
    // stop character, while a longer one fills the scan and is treated as unknown.
    const size_t scan = m_remaining < size_t(kLongestFieldName + 1) ? m_remaining : size_t(kLongestFieldName + 1);
    while (nameLength < scan) {
        const unsigned char c = static_cast<unsigned char>(m_cursor[nameLength]);
        if (kChars.flags[c] & kNameStop) break;
        low[nameLength++] = kChars.lower[c];
    }
    int row = -1;
    size_t colon = nameLength;
    // Equality would mean that no blank or ':' was found, so there is no complete name to look up.
    if (nameLength < scan) {
        while (colon < m_remaining && IsBlank(m_cursor[colon])) ++colon;
        if (colon < m_remaining && m_cursor[colon] == ':') row = FieldRow(low, nameLength);
    }
    if (row < 0) {
        if (!SkipLine()) {
            Log("SIP: tSipMessageParser::ParseField() - ERROR - end of line not found after unknown field");
            return false;
        }
        return true;
    }
    // Skipped unknown lines do not use up the limit. Once it is reached, each further known field
    // fails, Content fields included.
    if (m_fieldCount >= kFieldLimit) {
        Log("SIP: tSipMessageParser::ParseField() - ERROR - limit fields");
        return false;
    }
    // Duplicates only draw a warning and are still stored. CheckFields later rejects those that
    // may appear once.
    if (m_log && !m_quiet && !strSipFields[row].repeatable && FindField(row))
        m_log->Printf("SIP: tSipMessageParser::ParseField() - WARNING - more one fields [%s]", strSipFields[row].name);
    // Past the ':' of this line (a known name holds no ':' or line end), then blanks.
    Advance(colon + 1);
    while (m_remaining && (*m_cursor == ' ' || *m_cursor == '\t')) Advance(1);
    if (!m_remaining) {
        Log("SIP: tSipMessageParser::ParseField() - ERROR - unexpected end of buffer");
        return false;
    }
    // When all slots are taken the last one is used, which keeps the writes inside the array;
    // ParseContent then reports the limit.
    tsSipContent& content = m_contents[m_contentCount < kMaxContents ? m_contentCount : kMaxContents - 1];
    if (row == SF_CONTENT_TYPE || row == SF_CONTENT_ENCODING) {
        size_t n = 0;
        while (n < m_remaining && !IsLineEnd(m_cursor[n])) ++n;
        bool type = row == SF_CONTENT_TYPE;
        // The buffers hold 256 bytes, so 255 characters and the terminator just fit.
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
        // Digits only, then the line end: framing must not depend on junk.
        if (m_lengthSeen)
            return Fail("SIP: tSipMessageParser::ParseField() - ERROR - more than one content length field");
        // Set before the digits are read, so a second line is refused even when the first one was
        // malformed.
        m_lengthSeen = true;
        uint64_t length = 0;
        size_t n = 0;
        while (n < m_remaining && IsDigit(m_cursor[n])) {
            length = length * 10 + uint64_t(m_cursor[n] - '0');
            // Checked per digit, which rules out wrapping: "4294967296" fails at its tenth digit.
            // The limit also lets the length be printed as an int.
            if (length > uint64_t(INT_MAX))
                return Fail("SIP: tSipMessageParser::ParseField() - ERROR - failed to parse content length field");
            ++n;
        }
        size_t after = n;
        while (after < m_remaining && IsBlank(m_cursor[after])) ++after;
        // Trailing blanks are fine, so "12 " gives 12, while "12;x", "-1" and an empty value fail.
        if (n == 0 || (after < m_remaining && m_cursor[after] != '\r' && m_cursor[after] != '\n'))
            return Fail("SIP: tSipMessageParser::ParseField() - ERROR - failed to parse content length field");
        content.length = length;
        if (!SkipLine()) {
            Log("SIP: tSipMessageParser::ParseField() - ERROR - end of line not found after content length field");
            return false;
        }
        return true;
    }
    // Content fields returned earlier and never reach m_fields, so FindField does not find them.
    tsField& field = m_fields[m_fieldCount++];
    field.type = row;
    field.value = m_cursor;
    const char* start = m_cursor;
    if (!SkipLine()) Advance(m_remaining);
    // The length covers the line end as well. Readers of the value have to stop at CR or LF
    // themselves, as FieldText does.
    field.length = uint64_t(m_cursor - start);
    return true;
}

// Frames the body as the next Content-Length bytes. Without that field the length is 0: data then
// marks the position after the headers, nothing is consumed and no body is counted.
bool tSipMessageParser::ParseContent() {
    tsSipContent& content = m_contents[m_contentCount < kMaxContents ? m_contentCount : kMaxContents - 1];
    uint64_t length = content.length;
    if (length > m_remaining) {
        // A short body does not fail Parse. The flag makes Check answer 400, and data stays null
        // because the announced bytes are not there.
        m_bodyCut = true;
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

// Returns the first match in message order, or null. The pointer refers to m_fields and is stale
// after the next Parse or Reset.
const tSipMessageParser::tsField* tSipMessageParser::FindField(int32_t type) const {
    for (int i = 0; i < m_fieldCount; ++i)
        if (m_fields[i].type == type) return &m_fields[i];
    return nullptr;
}

// An absent field and an empty one both give an empty string; use FindField where the difference
// matters.
tSipString tSipMessageParser::FieldText(int32_t type) const {
    const tsField* f = FindField(type);
    if (!f) return tSipString();
    size_t n = 0;
    while (n < f->length && !IsLineEnd(f->value[n])) ++n;
    return tSipString(f->value, n);
}

// Shared by the variadic forms below. It consumes args, so each caller starts a fresh list for
// every match.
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

// Takes a position in m_fields, not a field type, which lets a caller walk repeated fields such as
// Via.
bool tSipMessageParser::ParseFieldAt(int index, const char* format, ...) {
    if (index < 0 || index >= m_fieldCount) return false;
    va_list args;
    va_start(args, format);
    bool ok = MatchAt(m_fields[index], format, args);
    va_end(args);
    return ok;
}

// Reads the given terminated text and touches none of the parsed message.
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

// Cuts one field value at its commas and keeps blanks: "a, b" gives "a" and " b". An index out of
// range returns true and leaves out unchanged.
bool tSipMessageParser::ParseMultiField(int index, std::deque<tSipString>& out, bool toBack) {
    if (index < 0 || index >= m_fieldCount) return true;
    tSipString raw(m_fields[index].value, size_t(m_fields[index].length));
    size_t cr = raw.find('\r');
    // The stored value still carries its line end, which would otherwise stay on the last piece.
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
        // Pushing one by one to the front reverses the pieces: "a,b" in front of x ends as b, a,
        // x.
        for (auto& p : pieces) out.push_front(p);
    }
    return true;
}

bool tSipMessageParser::ReadString(int32_t type, const char* name, tSipString* out) {
    if (!name) return false;
    return ReadString(type, name, uint16_t(std::strlen(name)), out);
}

// Searches only the first field of the type. A parameter that stands in a later line of a repeated
// field is not found.
bool tSipMessageParser::ReadString(int32_t type, const char* name, uint16_t nameLength, tSipString* out) {
    if (!name || !out) return false;
    const tsField* f = FindField(type);
    if (!f) return false;
    tSipStringParser value(f->value, size_t(f->length), m_log);
    return value.ReadString(name, nameLength, out);
}

// Tests the text at the cursor, ignoring case, and moves past it only on a match.
bool tSipMessageParser::CheckTo(const char* text) {
    if (!text || !m_cursor) return false;
    size_t n = std::strlen(text);
    if (n > m_remaining || !BeginsWith(m_cursor, m_cursor + m_remaining, text)) return false;
    Advance(n);
    return true;
}

// Leaves the cursor just behind the first occurrence. When there is none, the rest of the buffer
// has been consumed.
bool tSipMessageParser::SkipTo(const char* text) {
    while (m_remaining) {
        if (CheckTo(text)) return true;
        Advance(1);
    }
    return false;
}

namespace {

// Checks of header values; values here are unfolded, without line ends.
struct tsText {
    const std::string& s;
    size_t i = 0;
    bool End() const { return i >= s.size(); }
    char At() const { return End() ? '\0' : s[i]; }
    void SkipLws() {
        while (!End() && IsBlank(s[i])) ++i;
    }
    size_t Token() {
        // Returns the number of characters taken, so 0 means that no token starts here. Blanks in
        // front are not skipped.
        size_t start = i;
        while (!End() && IsTokenChar(s[i])) ++i;
        return i - start;
    }
    // A quoted string with its escapes; false when unterminated.
    bool Quoted() {
        if (At() != '"') return false;
        for (++i; !End(); ++i) {
            if (s[i] == '\\') {
                // The escaped character is stepped over unread. A backslash as the last character
                // leaves the string unterminated.
                if (++i >= s.size()) return false;
            } else if (s[i] == '"') {
                ++i;
                return true;
            }
        }
        return false;
    }
    // *( ";" name [ "=" value ] ), blanks allowed around the separators.
    bool Params() {
        for (;;) {
            SkipLws();
            // The normal way out: the value ends after a complete parameter, or has none at all.
            if (End()) return true;
            if (At() != ';') return false;
            ++i;
            SkipLws();
            // A name is required after each ';', so a trailing ';' makes the value invalid.
            if (!Token()) return false;
            SkipLws();
            // A parameter without a value, such as ";lr", is complete here.
            if (At() != '=') continue;
            ++i;
            SkipLws();
            if (At() == '"') {
                if (!Quoted()) return false;
                continue;
            }
            size_t start = i;
            while (!End() && (IsTokenChar(s[i]) || s[i] == ':' || s[i] == '[' || s[i] == ']')) ++i;
            if (i == start) return false;
        }
    }
};

// Checks form only: a letter, more scheme characters, ':' and at least one character after it.
// "sip:a" and "tel:+1" pass, "sip:" and "1a:b" do not.
bool IsUri(const std::string& uri) {
    size_t i = 0;
    if (uri.empty() || !std::isalpha(static_cast<unsigned char>(uri[0]))) return false;
    while (i < uri.size() && (std::isalnum(static_cast<unsigned char>(uri[i])) || uri[i] == '+' || uri[i] == '-' ||
                              uri[i] == '.'))
        ++i;
    if (i >= uri.size() || uri[i] != ':' || i + 1 >= uri.size()) return false;
    for (char c : uri)
        if (IsBlank(c) || c == '<' || c == '>' || c == '"' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

// name-addr or addr-spec, then parameters; "*" where a Contact allows it.
bool IsAddress(const std::string& value, bool star) {
    tsText t{value};
    t.SkipLws();
    if (star && t.At() == '*') {
        // A star has to stand alone, so "*;expires=0" is refused.
        ++t.i;
        t.SkipLws();
        return t.End();
    }
    // A '<' outside quotes makes it a name-addr.
    bool quoted = false, angled = false;
    // Looks ahead to choose between the two forms. Quotes are tracked because a display name such
    // as "a<b" may hold a bracket of its own.
    for (size_t k = 0; k < value.size(); ++k) {
        if (value[k] == '\\' && quoted) {
            ++k;
        } else if (value[k] == '"') {
            quoted = !quoted;
        } else if (!quoted && value[k] == '<') {
            angled = true;
            break;
        }
    }
    if (quoted) return false;  // an unterminated display name
    if (angled) {
        // The name before the bracket is either one quoted string or a run of tokens: in "Bob
        // <sip:b@h>;tag=1" the token "Bob" is passed, then the URI is cut between the brackets and
        // ";tag=1" goes to Params.
        if (t.At() == '"') {
            if (!t.Quoted()) return false;
        } else {
            while (t.Token()) t.SkipLws();
        }
        t.SkipLws();
        if (t.At() != '<') return false;
        size_t close = value.find('>', t.i);
        if (close == std::string::npos || !IsUri(value.substr(t.i + 1, close - t.i - 1))) return false;
        t.i = close + 1;
        return t.Params();
    }
    // Without brackets the URI holds no ',', '?' or ';': they would belong to the header.
    size_t start = t.i;
    while (!t.End() && !IsBlank(t.At()) && t.At() != ';') ++t.i;
    // In "sip:b@h;tag=1" the URI is "sip:b@h", and the rest is checked as parameters of the
    // header.
    std::string uri = value.substr(start, t.i - start);
    if (!IsUri(uri) || uri.find_first_of(",?") != std::string::npos) return false;
    return t.Params();
}

// "SIP / 2.0 / transport sent-by" and parameters.
bool IsVia(const std::string& value) {
    tsText t{value};
    // Reads three tokens joined by '/', as in "SIP/2.0/UDP". Only the shape is tested; the
    // protocol name and version are not compared.
    for (int part = 0; part < 3; ++part) {
        t.SkipLws();
        if (part > 0) {
            if (t.At() != '/') return false;
            ++t.i;
            t.SkipLws();
        }
        if (!t.Token()) return false;
    }
    size_t before = t.i;
    t.SkipLws();
    // At least one blank must separate the transport from the host, or the two would run together.
    if (t.i == before) return false;
    size_t start = t.i;
    while (!t.End() && (std::isalnum(static_cast<unsigned char>(t.At())) || std::strchr(".-:[]", t.At()))) ++t.i;
    if (t.i == start) return false;
    return t.Params();
}

// Pieces of a list value split at commas outside quotes and angle brackets.
bool SplitList(const std::string& value, std::vector<std::string>& out) {
    bool quoted = false;
    int level = 0;
    std::string one;
    for (size_t k = 0; k < value.size(); ++k) {
        char c = value[k];
        // Copies the backslash and takes the next character as plain text, so an escaped quote
        // does not close the string.
        if (quoted && c == '\\' && k + 1 < value.size()) {
            one += c;
            c = value[++k];
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == '<') {
            ++level;
        } else if (!quoted && c == '>') {
            --level;
        } else if (!quoted && level == 0 && c == ',') {
            out.push_back(one);
            one.clear();
            continue;
        }
        one += c;
    }
    out.push_back(one);
    return !quoted && level == 0;
}

bool IsBlankText(const std::string& value) { return value.find_first_not_of(" \t") == std::string::npos; }

// Decimal digits only, at most `limit`.
bool IsNumber(const std::string& digits, uint64_t limit) {
    // Nineteen digits are at most 10^19 - 1, which fits in 64 bits, so the sum below cannot wrap.
    // Leading zeros count towards the nineteen.
    if (digits.empty() || digits.size() > 19) return false;
    uint64_t v = 0;
    for (char c : digits) {
        if (!IsDigit(c)) return false;
        v = v * 10 + uint64_t(c - '0');
    }
    return v <= limit;
}

std::string Trimmed(const std::string& value) {
    size_t a = value.find_first_not_of(" \t");
    if (a == std::string::npos) return std::string();
    size_t b = value.find_last_not_of(" \t");
    return value.substr(a, b - a + 1);
}

// rfc1123-date: "Sun, 06 Nov 1994 08:49:37 GMT".
bool IsDate(const std::string& value) {
    static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string v = Trimmed(value);
    // The fixed length makes the offsets used below valid, and it rules out a one-digit day.
    if (v.size() != 29) return false;
    // Compares three characters at a fixed offset with the names, case included: "Nov" matches at
    // offset 8, "nov" does not.
    auto oneOf = [&](size_t at, const char* const* names, int count) {
        for (int k = 0; k < count; ++k)
            if (v.compare(at, 3, names[k]) == 0) return true;
        return false;
    };
    auto digits = [&](size_t at, size_t n) {
        for (size_t k = 0; k < n; ++k)
            if (!IsDigit(v[at + k])) return false;
        return true;
    };
    return oneOf(0, kDays, 7) && v.compare(3, 2, ", ") == 0 && digits(5, 2) && v[7] == ' ' &&
           oneOf(8, kMonths, 12) && v[11] == ' ' && digits(12, 4) && v[16] == ' ' && digits(17, 2) &&
           v[19] == ':' && digits(20, 2) && v[22] == ':' && digits(23, 2) && v.compare(25, 4, " GMT") == 0;
}

}  // namespace

// Applies the strict form that ParseStartLine does not demand. For example, a Request-URI in angle
// brackets parses but fails here, because IsUri refuses '<'.
bool tSipMessageParser::CheckStartLine() {
    std::string line(m_startLine ? m_startLine : "", m_startLineLength);
    // Three results: -1 for text that is no version, 0 for a well-formed version other than 2.0, 1
    // for 2.0. "SIP/3.0" gives 0 and leads to 505, "SIP/2" gives -1 and leads to 400.
    auto version = [&](const std::string& text) {
        if (text.size() < 7 || strncasecmp(text.c_str(), "SIP/", 4) != 0) return -1;
        size_t dot = text.find('.', 4);
        if (dot == std::string::npos || !IsNumber(text.substr(4, dot - 4), 255) ||
            !IsNumber(text.substr(dot + 1), 255))
            return -1;
        return text.substr(4) == "2.0" ? 1 : 0;
    };
    if (!m_isRequest) {
        // SIP/2.0 SP 3DIGIT [SP reason]
        size_t sp = line.find(' ');
        if (sp == std::string::npos || version(line.substr(0, sp)) < 0)
            return Fail("SIP: tSipMessageParser::Check() - invalid status line");
        if (version(line.substr(0, sp)) == 0) {
            m_otherVersion = true;
            return Fail("SIP: tSipMessageParser::Check() - unsupported SIP version");
        }
        std::string rest = line.substr(sp + 1);
        // Exactly three digits from 100 to 699, then the end or a blank. "200" and "200 OK" pass;
        // "099", "2000" and "200OK" do not.
        if (rest.size() < 3 || !IsNumber(rest.substr(0, 3), 699) || rest[0] == '0' || (rest.size() > 3 && rest[3] != ' '))
            return Fail("SIP: tSipMessageParser::Check() - invalid status code");
        return true;
    }
    // Method SP Request-URI SP SIP/2.0, single blanks, nothing after.
    size_t a = line.find(' ');
    // Without a first blank b becomes npos as well, so the test below covers both cases.
    size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
    if (b == std::string::npos || line.find_first_of(" \t", b + 1) != std::string::npos ||
        line.find('\t') != std::string::npos)
        return Fail("SIP: tSipMessageParser::Check() - request line is not method, URI and version");
    std::string uri = line.substr(a + 1, b - a - 1);
    if (!IsUri(uri)) return Fail("SIP: tSipMessageParser::Check() - invalid Request-URI");
    // Header fields follow a '?' after the host; the user part may hold '?'.
    size_t at = uri.rfind('@');
    // Searching from the last '@' lets "sip:a?b@h" pass and stops "sip:a@h?x=1". Without an '@'
    // the whole URI is searched. Other schemes may contain '?'.
    if ((strncasecmp(uri.c_str(), "sip:", 4) == 0 || strncasecmp(uri.c_str(), "sips:", 5) == 0) &&
        uri.find('?', at == std::string::npos ? 0 : at) != std::string::npos)
        return Fail("SIP: tSipMessageParser::Check() - Request-URI with header fields");
    int v = version(line.substr(b + 1));
    if (v < 0) return Fail("SIP: tSipMessageParser::Check() - request line is not method, URI and version");
    if (v == 0) {
        m_otherVersion = true;
        return Fail("SIP: tSipMessageParser::Check() - unsupported SIP version");
    }
    return true;
}

bool tSipMessageParser::CheckFields() {
    // Required in requests and responses alike. The first one absent is named in the error.
    static const int32_t kNeeded[] = {SF_VIA, SF_FROM, SF_TO, SF_CALL_ID, SF_CSEQ};
    for (int32_t type : kNeeded) {
        if (!FindField(type)) {
            return Fail((std::string("SIP: tSipMessageParser::Check() - missing field [") + strSipFields[type].name + "]")
                            .c_str());
        }
    }
    // Via is left out because each proxy on the path adds one.
    static const int32_t kOnce[] = {SF_FROM, SF_TO, SF_CALL_ID, SF_CSEQ, SF_MAX_FORWARDS};
    for (int32_t type : kOnce) {
        int count = 0;
        for (int i = 0; i < m_fieldCount; ++i) count += m_fields[i].type == type;
        if (count > 1) {
            return Fail(
                (std::string("SIP: tSipMessageParser::Check() - more than one field [") + strSipFields[type].name + "]")
                    .c_str());
        }
    }
    // Walks the fields in message order and stops at the first bad value, so one cause is
    // reported. Types without a case below are accepted unread.
    for (int i = 0; i < m_fieldCount; ++i) {
        const tsField& f = m_fields[i];
        size_t n = 0;
        while (n < f.length && f.value[n] != '\r' && f.value[n] != '\n') ++n;
        std::string value(f.value, n);
        const char* bad = nullptr;
        std::vector<std::string> pieces;
        switch (f.type) {
        case SF_VIA:
            if (!SplitList(value, pieces)) bad = "invalid Via";
            for (const auto& p : pieces)
                if (!bad && !IsVia(p)) bad = IsBlankText(p) ? "empty Via" : "invalid Via";
            break;
        case SF_FROM:
        case SF_TO:
            if (!IsAddress(value, false)) bad = f.type == SF_FROM ? "invalid From" : "invalid To";
            break;
        case SF_CONTACT:
        case SF_ROUTE:
        case SF_RECORD_ROUTE:
            if (!SplitList(value, pieces)) bad = "invalid address list";
            for (const auto& p : pieces) {
                // The star is valid only as the sole entry of a Contact, so "*, <sip:a@b>" fails.
                if (bad || IsAddress(p, f.type == SF_CONTACT && pieces.size() == 1)) continue;
                bad = "invalid address list";
            }
            if (!bad && f.type == SF_CONTACT) {
                tSipStringParser params(value.c_str(), m_log);
                tSipString expires;
                // An absent parameter is fine. ReadString looks outside the angle brackets, so an
                // expires that belongs to the URI is not taken. The limit is 2^32 - 1.
                if (params.ReadString(";expires", 8, &expires) && !IsNumber(Trimmed(expires), 0xFFFFFFFFull))
                    bad = "Contact expires out of range";
            }
            break;
        case SF_CALL_ID: {
            std::string id = Trimmed(value);
            // The identifier must be one word; blanks around it have been trimmed.
            if (id.empty() || id.find_first_of(" \t") != std::string::npos) bad = "invalid Call-ID";
            break;
        }
        case SF_CSEQ: {
            // number (below 2^31) LWS method, the request's own for a request
            tsText t{value};
            t.SkipLws();
            size_t start = t.i;
            while (IsDigit(t.At())) ++t.i;
            std::string number = value.substr(start, t.i - start);
            size_t blanks = t.i;
            t.SkipLws();
            size_t method = t.i;
            size_t length = t.Token();
            t.SkipLws();
            // For "314159 INVITE" the number is 314159 and the token has length 6. An unmoved t.i
            // means no blank stood between them, and anything after the method makes the value
            // invalid.
            if (!IsNumber(number, 0x7FFFFFFFull) || t.i == blanks || !length || !t.End())
                bad = "invalid CSeq";
            else if (m_isRequest && (length != m_methodLength ||
                                     strncasecmp(value.c_str() + method, m_method, m_methodLength) != 0))
                bad = "CSeq method differs from the request's";
            break;
        }
        case SF_MAX_FORWARDS:
            if (!IsNumber(Trimmed(value), 255)) bad = "invalid Max-Forwards";
            break;
        case SF_EXPIRES:
            if (!IsNumber(Trimmed(value), 0xFFFFFFFFull)) bad = "invalid Expires";
            break;
        case SF_DATE:
            if (!IsDate(value)) bad = "invalid Date";
            break;
        case SF_RETRY_AFTER: {
            std::string v = Trimmed(value);
            // Only the leading digits are judged, so "18;duration=60" and "120 (busy)" both pass.
            // When the value is all digits the search gives npos and substr takes the whole.
            if (!IsNumber(v.substr(0, v.find_first_not_of("0123456789")), 0xFFFFFFFFull)) bad = "invalid Retry-After";
            break;
        }
        case SF_WARNING:
            if (!SplitList(value, pieces)) bad = "invalid Warning";
            for (const auto& p : pieces) {
                std::string w = Trimmed(p);
                // Wants three digits, a blank and a closing quote at the end, as in 307 host
                // "text". The size test comes first, so w[3] and w.back() exist.
                if (!bad && (w.size() < 5 || !IsNumber(w.substr(0, 3), 999) || w[3] != ' ' || w.back() != '"'))
                    bad = "invalid Warning";
            }
            break;
        default:
            break;
        }
        if (bad) return Fail((std::string("SIP: tSipMessageParser::Check() - ") + bad).c_str());
    }
    return true;
}

// Returns SP_NONE for a well-formed message, otherwise the response to send. The error text from
// Parse is cleared here, so read it beforehand if it is needed.
int32_t tSipMessageParser::Check() {
    m_error.clear();
    // A start line that matched no format leaves m_version at -1.
    if (!m_startLine || m_version < 0) {
        Fail("SIP: tSipMessageParser::Check() - no message");
        return SP_400;
    }
    // Reset does not clear this flag, so an earlier message could otherwise turn a 400 into a 505.
    m_otherVersion = false;
    if (!CheckStartLine()) return m_otherVersion ? SP_505 : SP_400;
    // Comes after the start line, so a message in another SIP version is answered with 505 even if
    // its body is short.
    if (m_bodyCut) {
        Fail("SIP: tSipMessageParser::Check() - Content-Length larger than the message");
        return SP_400;
    }
    return CheckFields() ? SP_NONE : SP_400;
}

}  // namespace Norvan
