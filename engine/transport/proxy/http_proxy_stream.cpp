#include "engine/transport/proxy/http_proxy_stream.h"

#include <strings.h>

#include <cctype>
#include <cstring>

namespace Norvan {
namespace Proxy {

namespace {

bool StartsWithNoCase(const std::string& line, const char* prefix) {
    size_t n = std::strlen(prefix);
    return line.size() >= n && strncasecmp(line.c_str(), prefix, n) == 0;
}

std::string Trimmed(const std::string& text) {
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    size_t e = text.find_last_not_of(" \t");
    return text.substr(b, e - b + 1);
}

// "HTTP/<digits>.<digits> <3 digits>" followed by a blank or the end.
bool ParseStatusLine(const std::string& line, unsigned long& code) {
    const char* p = line.c_str();
    if (std::strncmp(p, "HTTP/", 5) != 0) return false;
    p += 5;
    if (!std::isdigit((unsigned char)*p)) return false;
    while (std::isdigit((unsigned char)*p)) ++p;
    if (*p++ != '.') return false;
    if (!std::isdigit((unsigned char)*p)) return false;
    while (std::isdigit((unsigned char)*p)) ++p;
    if (*p++ != ' ') return false;
    while (*p == ' ') ++p;
    code = 0;
    for (int i = 0; i < 3; ++i, ++p) {
        if (!std::isdigit((unsigned char)*p)) return false;
        code = code * 10 + unsigned(*p - '0');
    }
    return *p == 0 || *p == ' ' || *p == '\t';
}

// Decimal digits only, at most `limit`.
bool ParseDecimal(const std::string& text, size_t limit, size_t& out) {
    std::string t = Trimmed(text);
    if (t.empty() || t.size() > 10 || t.find_first_not_of("0123456789") != std::string::npos) return false;
    unsigned long long v = std::strtoull(t.c_str(), nullptr, 10);
    if (v > limit) return false;
    out = size_t(v);
    return true;
}

// Hexadecimal chunk size before any ";" extension, at most `limit`.
bool ParseChunkSize(const std::string& line, size_t limit, size_t& out) {
    std::string t = Trimmed(line.substr(0, line.find(';')));
    if (t.empty() || t.size() > 8 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    unsigned long long v = std::strtoull(t.c_str(), nullptr, 16);
    if (v > limit) return false;
    out = size_t(v);
    return true;
}

}  // namespace

HttpsProxyStream::HttpsProxyStream(tiTaskManager* taskManager, tLogPtr log, tTransportChannelPtr lower,
                                   const ProxyInfo& proxy, const std::string& userAgent, bool connectMode)
    : tProxyStream(taskManager, std::move(log), std::move(lower), proxy),
      mUserAgent(userAgent),
      mConnectMode(connectMode) {}

tTransportChannelPtr HttpsProxyStream::Clone() {
    tTransportChannelPtr lower = mLower ? mLower->Clone() : nullptr;
    if (!lower) return nullptr;
    tTransportChannelPtr copy(new HttpsProxyStream(mTaskManager, mLog, lower, mProxy, mUserAgent, mConnectMode));
    copy->SetClient(GetClient());
    return copy;
}

bool HttpsProxyStream::Connect(const tsSockAddress& to) {
    if (to.IsEmpty() || mState != ST_IDLE || !mLower) return false;
    LC_TLOG(mLog, "Transport: http proxy Connecting");
    mDestination = to;
    mErrorReported = false;
    return mLower->Connect(mProxy.address);
}

bool HttpsProxyStream::Close() {
    ClearHeld();
    mPendingHeaders.clear();
    mReplyHead.clear();
    mState = ST_IDLE;
    mAuth.reset();
    mLine.clear();
    mLowerUp = false;
    return mLower ? mLower->Close() : false;
}

bool HttpsProxyStream::CloseConnection(const tsSockAddress& to) {
    if (to != mDestination) return false;
    return Close();
}

void HttpsProxyStream::ClearHeld() {
    mHeldHead.clear();
    mHeldBody.clear();
    mHoldingRequest = false;
}

void HttpsProxyStream::ResetResponse() {
    mExpectClose = true;
    mContentLength = 0;
    mChunked = false;
    mChunk = CH_NONE;
    mBodyTotal = 0;
    mHeaderLines = 0;
    mLine.clear();
}

void HttpsProxyStream::SendRequest() {
    std::string request;
    if (mConnectMode) {
        char line[96];
        uint32_t ip = mDestination.Ip();
        std::snprintf(line, sizeof line, "CONNECT %u.%u.%u.%u:%u HTTP/1.0\r\n", (ip >> 24) & 255u, (ip >> 16) & 255u,
                      (ip >> 8) & 255u, ip & 255u, unsigned(mDestination.port));
        request = line;
    } else {
        request = mHeldHead + "\r\n";
    }
    request += "User-Agent: " + mUserAgent + "\r\n";
    if (mHeldBody.empty()) request += "Content-Length: 0\r\n";
    request += "Pragma: no-cache\r\nProxy-Connection: Keep-Alive\r\n";
    // A forwarded request on a new connection shows the credentials the
    // proxy took before, rather than meeting its challenge again.
    if (!mConnectMode && mPendingHeaders.empty()) request += mAuthorization;
    request += mPendingHeaders;
    request += "\r\n";
    request += mHeldBody;
    mState = ST_LEADER;
    ResetResponse();
    mPendingHeaders.clear();
    mLower->Send(mProxy.address, request.data(), request.size());
}

bool HttpsProxyStream::Send(const tsSockAddress& to, const void* data, unsigned long length) {
    (void)to;
    if (!mLower) return false;
    const char* bytes = static_cast<const char*>(data);
    if (!mConnectMode && mState != ST_TUNNEL) {
        if (mHoldingRequest) return false;
        std::string all(bytes, length);
        size_t end = all.find("\r\n\r\n");
        if (end == std::string::npos) {
            mHeldHead = all;
            mHeldBody.clear();
        } else {
            mHeldHead = all.substr(0, end);
            mHeldBody = all.substr(end + 4);
        }
        mHoldingRequest = true;
        // Sent now when the proxy connection is up, else once it is.
        if (mLowerUp) SendRequest();
        return true;
    }
    if (!mConnectMode && mState == ST_TUNNEL && !mAuthorization.empty()) {
        const char* crlf = static_cast<const char*>(memmem(bytes, length, "\r\n", 2));
        if (crlf) {
            size_t first = size_t(crlf - bytes) + 2;
            std::string rest(bytes + first, length - first);
            std::string inserted = "User-Agent: " + mUserAgent + "\r\nProxy-Connection: Keep-Alive\r\n";
            if (rest.find("Content-Length") == std::string::npos && rest.find("content-length") == std::string::npos)
                inserted += "Content-Length: 0\r\n";
            if (inserted.size() > kMaxInserted) {
                LC_TLOG(mLog, "Transport: can't append fields to proxy out buffer - buffer too small?");
                return mLower->Send(mProxy.address, data, length);
            }
            std::string out(bytes, first);
            out += mAuthorization;
            out += inserted;
            out += rest;
            return mLower->Send(mProxy.address, out.data(), out.size());
        }
    }
    return mLower->Send(mProxy.address, data, length);
}

void HttpsProxyStream::OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                                          teConnState state) {
    (void)channel;
    (void)address;
    tTransportChannelPtr self(this);
    if (state == CS_CONNECTED) {
        LC_TLOG(mLog, "Transport: http proxy OnConnect");
        mLowerUp = true;
        if (mConnectMode || mHoldingRequest) {
            SendRequest();
        } else {
            ClearHeld();
            ConnectNotify(&mDestination, CS_CONNECTED, false);
        }
        return;
    }
    if (state == CS_CLOSED && !address) {
        LC_TLOG(mLog, "Transport: HttpsProxy OnClose");
        mLowerUp = false;
        if (mState == ST_WAIT_CLOSE) {
            mState = ST_IDLE;
            if (!Connect(mDestination)) {
                ClearHeld();
                ConnectNotify(&mDestination, CS_CLOSED, false);
            }
            return;
        }
        ClearHeld();
        mState = ST_IDLE;
        mLine.clear();
        // The next Connect is a new attempt: a challenge may be answered again.
        mAuth.reset();
        // An error has reported the close already.
        if (mErrorReported) return;
        ConnectNotify(&mDestination, CS_CLOSED, false);
    }
}

void HttpsProxyStream::OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                                       unsigned long length) {
    (void)channel;
    (void)from;
    tTransportChannelPtr self(this);
    const char* bytes = static_cast<const char*>(data);
    size_t pos = 0;
    while (pos < length) {
        if (mState == ST_TUNNEL) {
            ReadNotify(&mDestination, bytes + pos, length - pos);
            return;
        }
        if (mState == ST_WAIT_CLOSE || mState == ST_IDLE) return;
        if (mState == ST_SKIP_BODY && (mChunk == CH_NONE || mChunk == CH_DATA)) {
            size_t take = std::min(mContentLength, length - pos);
            pos += take;
            mContentLength -= take;
            if (mContentLength > 0) return;
            if (mChunk == CH_NONE)
                EndResponse();
            else
                mChunk = CH_DATA_END;
            continue;
        }
        const char* nl = static_cast<const char*>(std::memchr(bytes + pos, '\n', length - pos));
        size_t end = nl ? size_t(nl - bytes) : length;
        if (mLine.size() + (end - pos) > kMaxLine) {
            Error("Transport: http proxy answer line too long");
            return;
        }
        mLine.append(bytes + pos, end - pos);
        if (!nl) return;  // the rest of the line comes with the next block
        pos = end + 1;
        if (!mLine.empty() && mLine.back() == '\r') mLine.pop_back();
        std::string line;
        line.swap(mLine);
        if (mState == ST_SKIP_BODY)
            ChunkLine(line);
        else
            ProcessLine(line);
    }
}

void HttpsProxyStream::ChunkLine(const std::string& line) {
    if (mChunk == CH_DATA_END) {
        // A chunk's data ends with a line end of its own.
        if (!line.empty()) {
            Error("Transport: http proxy answer has a chunk longer than its size");
            return;
        }
        mChunk = CH_SIZE;
        return;
    }
    if (mChunk == CH_TRAILER) {
        if (line.empty()) {
            EndResponse();
        } else if (++mHeaderLines > kMaxHeaderLines) {
            Error("Transport: http proxy answer has too many header lines");
        }
        return;
    }
    size_t size = 0;
    if (!ParseChunkSize(line, kMaxBody - mBodyTotal, size)) {
        Error("Transport: http proxy answer has a bad chunk size");
        return;
    }
    mBodyTotal += size;
    if (size == 0) {
        mChunk = CH_TRAILER;
        return;
    }
    mChunk = CH_DATA;
    mContentLength = size;
}

void HttpsProxyStream::ProcessLine(const std::string& line) {
    if (line.empty()) {
        EndHeaders();
        return;
    }
    if (mState == ST_LEADER) {
        unsigned long code = 0;
        if (!ParseStatusLine(line, code)) {
            Error("Transport: http proxy bad status line");
            return;
        }
        mHeaderLines = 0;
        mReplyHead = line + "\r\n";
        if (code == 407)
            mState = ST_AUTHENTICATE;
        else if (code == 200)
            mState = ST_TUNNEL_HEADERS;
        else {
            LC_TLOG(mLog, "Transport: http proxy answered %lu", code);
            mState = ST_ERROR_HEADERS;
        }
        return;
    }
    if (++mHeaderLines > kMaxHeaderLines) {
        Error("Transport: http proxy answer has too many header lines");
        return;
    }
    if (mState == ST_TUNNEL_HEADERS) {
        // The answer's own headers: its framing is the client's to read.
        if (!mConnectMode) mReplyHead += line + "\r\n";
        return;
    }
    if (mState == ST_AUTHENTICATE && StartsWithNoCase(line, "Proxy-Authenticate:")) {
        Challenge(line.substr(std::strlen("Proxy-Authenticate:")));
        return;
    }
    if (StartsWithNoCase(line, "Content-Length:")) {
        if (!ParseDecimal(line.substr(std::strlen("Content-Length:")), kMaxBody, mContentLength))
            Error("Transport: http proxy answer has a bad Content-Length");
    } else if (StartsWithNoCase(line, "Transfer-Encoding:")) {
        mChunked = strcasestr(line.c_str() + std::strlen("Transfer-Encoding:"), "chunked") != nullptr;
    } else if (StartsWithNoCase(line, "Proxy-Connection: Keep-Alive") || StartsWithNoCase(line, "Connection: keep-alive")) {
        mExpectClose = false;
    }
}

void HttpsProxyStream::Challenge(const std::string& value) {
    HttpAttributes list;
    ParseAuthParams(value.data(), value.size(), list);
    std::string scheme, ignored;
    if (!HttpHasNthAttribute(list, 0, scheme, ignored)) return;
    const bool haveUser = !mProxy.userName.empty();
    if (haveUser ? strcasecmp(scheme.c_str(), "Basic") != 0 : strcasecmp(scheme.c_str(), "NTLM") != 0) return;
    std::string response;
    AuthResult r = BuildProxyAuth(value.data(), value.size(), mProxy.address, mConnectMode ? "CONNECT" : "GET", "/",
                                  mProxy.userName, mProxy.password, mAuth, response, scheme);
    if (r == AUTH_ANSWER) {
        mPendingHeaders = "Proxy-Authorization: " + response + "\r\n";
        mAuthorization = mPendingHeaders;
        mState = ST_SKIP_HEADERS;
    } else if (r == AUTH_IGNORE) {
        LC_TLOG(mLog, "Transport: Ignoring Proxy-Authenticate: %s", scheme.c_str());
    } else {
        LC_TLOG(mLog, "Transport: http proxy refused the credentials");
        mState = ST_ERROR_HEADERS;
    }
}

void HttpsProxyStream::EndHeaders() {
    switch (mState) {
    case ST_SKIP_HEADERS:
        if (mChunked) {
            mState = ST_SKIP_BODY;
            mChunk = CH_SIZE;
            mHeaderLines = 0;
        } else if (mContentLength > 0) {
            mState = ST_SKIP_BODY;
            mChunk = CH_NONE;
        } else {
            EndResponse();
        }
        return;
    case ST_ERROR_HEADERS:
        Error("Transport: http proxy refused the request");
        return;
    case ST_TUNNEL_HEADERS:
        mState = ST_TUNNEL;
        if (!mConnectMode) {
            // The answer to the client's first request is the client's, head
            // and all, like every later one.
            ClearHeld();
            std::string head;
            head.swap(mReplyHead);
            head += "\r\n";
            ReadNotify(&mDestination, head.data(), head.size());
        } else {
            ConnectNotify(&mDestination, CS_CONNECTED, true);
        }
        return;
    case ST_AUTHENTICATE:
        Error("Transport: http proxy challenge not answered");
        return;
    default:
        Error("Transport: http proxy answer has an empty line out of place");
        return;
    }
}

void HttpsProxyStream::EndResponse() {
    if (!mExpectClose) {
        SendRequest();
        return;
    }
    mState = ST_WAIT_CLOSE;
    mLower->Close();
}

void HttpsProxyStream::Error(const char* why) {
    LC_TLOG(mLog, "%s", why);
    Close();
    mErrorReported = true;
    ConnectNotify(nullptr, CS_CLOSED, true);
}

}  // namespace Proxy
}  // namespace Norvan
