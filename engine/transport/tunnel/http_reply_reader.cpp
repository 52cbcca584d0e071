#include "engine/transport/tunnel/http_reply_reader.h"

#include <strings.h>

#include <cctype>

namespace Norvan {
namespace Tunnel {

namespace {

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// Decimal (or hexadecimal) digits only, at most `maxDigits`, value at most
// `limit`; false otherwise.
bool ParseNumber(const std::string& text, int base, size_t maxDigits, unsigned long long limit,
                 unsigned long long& value) {
    if (text.empty() || text.size() > maxDigits) return false;
    value = 0;
    for (unsigned char c : text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        value = value * unsigned(base) + unsigned(d);
    }
    return value <= limit;
}

}  // namespace

std::string tHttpReply::Header(const char* name) const {
    size_t nameLength = std::char_traits<char>::length(name);
    size_t pos = 0;
    while (pos < headers.size()) {
        size_t end = headers.find("\r\n", pos);
        if (end == std::string::npos) end = headers.size();
        if (end - pos > nameLength && headers[pos + nameLength] == ':' &&
            strncasecmp(headers.c_str() + pos, name, nameLength) == 0)
            return Trim(headers.substr(pos + nameLength + 1, end - pos - nameLength - 1));
        pos = end + 2;
    }
    return std::string();
}

bool tHttpReplyReader::Fail(const char* why) {
    if (mError.empty()) mError = why;
    mBuffer.clear();
    mPos = 0;
    return false;
}

bool tHttpReplyReader::TakeLine(std::string& line) {
    size_t end = mBuffer.find('\n', mPos);
    if (end == std::string::npos) {
        if (mBuffer.size() - mPos > kMaxLine) Fail("HTTP line too long");
        return false;
    }
    if (end - mPos > kMaxLine) return Fail("HTTP line too long");
    size_t stop = end;
    if (stop > mPos && mBuffer[stop - 1] == '\r') --stop;
    line.assign(mBuffer, mPos, stop - mPos);
    mPos = end + 1;
    return true;
}

bool tHttpReplyReader::ParseStatus(const std::string& line) {
    // "HTTP/1.x NNN reason"
    if (line.size() < 12 || strncasecmp(line.c_str(), "HTTP/1.", 7) != 0 || !isdigit((unsigned char)line[7]) ||
        line[8] != ' ')
        return Fail("malformed HTTP status line");
    unsigned long long code = 0;
    if (!ParseNumber(line.substr(9, 3), 10, 3, 999, code) || code < 100 || (line.size() > 12 && line[12] != ' '))
        return Fail("malformed HTTP status line");
    mCurrent = tHttpReply();
    mCurrent.version = line.substr(0, 8);
    mCurrent.status = int(code);
    mHeaderCount = 0;
    mPhase = HEADERS;
    return true;
}

bool tHttpReplyReader::EndHead() {
    if (mStreaming) {
        mDone.push_back(mCurrent);
        mPhase = STREAM;
        return true;
    }
    std::string coding = mCurrent.Header("Transfer-Encoding");
    std::string length = mCurrent.Header("Content-Length");
    if (!coding.empty()) {
        if (strcasecmp(coding.c_str(), "chunked") != 0) return Fail("unsupported HTTP transfer coding");
        mPhase = CHUNK_SIZE;
        return true;
    }
    if (length.empty()) {
        // Replies without a body or a length: none follows.
        Finish();
        return true;
    }
    if (!ParseNumber(length, 10, 9, kMaxBody, mRemaining)) return Fail("bad HTTP Content-Length");
    mPhase = BODY_LENGTH;
    if (mRemaining == 0) Finish();
    return true;
}

void tHttpReplyReader::Finish() {
    mDone.push_back(std::move(mCurrent));
    mCurrent = tHttpReply();
    mPhase = STATUS;
}

bool tHttpReplyReader::Feed(const char* data, size_t length) {
    if (Failed()) return false;
    if (mPhase == STREAM) {
        mStreamBody.append(data, length);
        return true;
    }
    mBuffer.append(data, length);
    std::string line;
    for (;;) {
        switch (mPhase) {
            case STATUS:
                if (!TakeLine(line)) goto out;
                if (!ParseStatus(line)) return false;
                break;
            case HEADERS:
                if (!TakeLine(line)) goto out;
                if (line.empty()) {
                    if (!EndHead()) return false;
                    break;
                }
                if (++mHeaderCount > kMaxHeaders) return Fail("too many HTTP headers");
                if (line.find(':') == std::string::npos || line[0] == ' ' || line[0] == '\t')
                    return Fail("malformed HTTP header");
                mCurrent.headers += line;
                mCurrent.headers += "\r\n";
                if (mCurrent.headers.size() > kMaxHeaders * size_t(kMaxLine)) return Fail("HTTP head too long");
                break;
            case BODY_LENGTH:
            case CHUNK_DATA: {
                size_t have = mBuffer.size() - mPos;
                if (have == 0) goto out;
                size_t take = have < mRemaining ? have : size_t(mRemaining);
                mCurrent.body.append(mBuffer, mPos, take);
                mPos += take;
                mRemaining -= take;
                if (mRemaining == 0) {
                    if (mPhase == BODY_LENGTH)
                        Finish();
                    else
                        mPhase = CHUNK_END;
                }
                break;
            }
            case CHUNK_SIZE: {
                if (!TakeLine(line)) goto out;
                size_t semicolon = line.find(';');
                std::string size = Trim(semicolon == std::string::npos ? line : line.substr(0, semicolon));
                unsigned long long n = 0;
                if (!ParseNumber(size, 16, 8, kMaxBody, n) || mCurrent.body.size() + n > kMaxBody)
                    return Fail("bad HTTP chunk size");
                mRemaining = n;
                mPhase = n == 0 ? TRAILERS : CHUNK_DATA;
                break;
            }
            case CHUNK_END:
                if (!TakeLine(line)) goto out;
                if (!line.empty()) return Fail("HTTP chunk longer than its size");
                mPhase = CHUNK_SIZE;
                break;
            case TRAILERS:
                if (!TakeLine(line)) goto out;
                if (++mHeaderCount > kMaxHeaders) return Fail("too many HTTP headers");
                if (line.empty()) Finish();
                break;
            case STREAM:
                mStreamBody.append(mBuffer, mPos, std::string::npos);
                mPos = mBuffer.size();
                goto out;
        }
    }
out:
    if (Failed()) return false;
    mBuffer.erase(0, mPos);
    mPos = 0;
    return true;
}

bool tHttpReplyReader::Next(tHttpReply& out) {
    if (mDone.empty()) return false;
    out = std::move(mDone.front());
    mDone.pop_front();
    return true;
}

std::string tHttpReplyReader::TakeBody() {
    std::string out;
    out.swap(mStreamBody);
    return out;
}

}  // namespace Tunnel
}  // namespace Norvan
