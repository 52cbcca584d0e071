#pragma once

// A small reader of HTTP replies arriving in pieces: the status line and
// headers with bounded sizes, then a body framed by Content-Length or
// chunked coding, or (streaming) everything after the head.

#include <cstddef>
#include <deque>
#include <string>

namespace Norvan {
namespace Tunnel {

struct tHttpReply {
    int status = 0;
    std::string version;  // "HTTP/1.1"
    std::string headers;  // the header lines, each ended by "\r\n"
    std::string body;
    // The value of the first header of that name (any case), trimmed; empty
    // when there is none.
    std::string Header(const char* name) const;
};

class tHttpReplyReader {
public:
    enum {
        kMaxLine = 8192,
        kMaxHeaders = 100,
        kMaxBody = 16 * 1024 * 1024,
    };

    // streaming: one reply whose body is everything after the head (no
    // framing); the body arrives through TakeBody.
    explicit tHttpReplyReader(bool streaming = false) : mStreaming(streaming) {}

    // False on malformed or oversized input; Error() says what, and the
    // reader takes nothing more.
    bool Feed(const char* data, size_t length);
    // The oldest complete reply (streaming: the head once it is complete).
    bool Next(tHttpReply& out);
    // Streaming: the body bytes that arrived since the last call.
    std::string TakeBody();
    const std::string& Error() const { return mError; }
    bool Failed() const { return !mError.empty(); }

private:
    enum tePhase { STATUS, HEADERS, BODY_LENGTH, CHUNK_SIZE, CHUNK_DATA, CHUNK_END, TRAILERS, STREAM };

    bool Fail(const char* why);
    // Takes one "\r\n"-ended line from mBuffer at mPos; false when none is
    // complete yet (or too long: Failed() tells).
    bool TakeLine(std::string& line);
    bool ParseStatus(const std::string& line);
    bool EndHead();
    void Finish();

    bool mStreaming;
    tePhase mPhase = STATUS;
    std::string mBuffer;
    size_t mPos = 0;
    tHttpReply mCurrent;
    size_t mHeaderCount = 0;
    unsigned long long mRemaining = 0;
    std::deque<tHttpReply> mDone;
    std::string mStreamBody;
    std::string mError;
};

}  // namespace Tunnel
}  // namespace Norvan
