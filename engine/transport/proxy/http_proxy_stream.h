#pragma once

// "HttpsProxy" and "HttpProxy": a destination reached through an HTTP
// proxy, by a CONNECT tunnel or by forwarding the client's own requests,
// answering a Basic challenge on the way.

#include <memory>
#include <string>

#include "engine/transport/proxy/proxy_auth.h"
#include "engine/transport/proxy/proxy_stream.h"
#include "engine/transport/route/transport_log.h"

namespace Norvan {
namespace Proxy {

class HttpsProxyStream : public tProxyStream {
public:
    enum State {
        ST_LEADER = 0,
        ST_AUTHENTICATE = 1,
        ST_SKIP_HEADERS = 2,
        ST_ERROR_HEADERS = 3,
        ST_TUNNEL_HEADERS = 4,
        ST_SKIP_BODY = 5,
        ST_TUNNEL = 6,
        ST_WAIT_CLOSE = 7,
        ST_IDLE = 8,
    };
    // Limits on what a proxy may send before the tunnel is up.
    enum : size_t {
        kMaxLine = 8192,
        kMaxHeaderLines = 100,
        kMaxBody = 1 << 20,
        kMaxInserted = 1000,
    };

    HttpsProxyStream(tiTaskManager* taskManager, tLogPtr log, tTransportChannelPtr lower, const ProxyInfo& proxy,
                     const std::string& userAgent, bool connectMode);

    tTransportChannelPtr Clone() override;
    bool Bind(int) override { return false; }
    bool Connect(const tsSockAddress& to) override;
    bool CheckConnection(const tsSockAddress& to) override { return to == mDestination; }
    bool Send(const tsSockAddress& to, const void* data, unsigned long length) override;
    bool Close() override;
    bool CloseConnection(const tsSockAddress& to) override;

    State GetState() const { return mState; }

    void OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                         unsigned long length) override;
    void OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                            teConnState state) override;

private:
    enum Chunk { CH_NONE, CH_SIZE, CH_DATA, CH_DATA_END, CH_TRAILER };

    void SendRequest();
    void ProcessLine(const std::string& line);
    void Challenge(const std::string& value);
    void EndHeaders();
    void EndResponse();
    void ChunkLine(const std::string& line);
    void Error(const char* why);
    void ClearHeld();
    void ResetResponse();

    std::string mUserAgent;
    const bool mConnectMode;
    tsSockAddress mDestination;
    State mState = ST_IDLE;
    bool mExpectClose = true;
    size_t mContentLength = 0;
    bool mChunked = false;
    Chunk mChunk = CH_NONE;
    size_t mBodyTotal = 0;
    size_t mHeaderLines = 0;
    std::string mLine;
    std::string mHeldHead;
    std::string mHeldBody;
    bool mHoldingRequest = false;
    bool mLowerUp = false;
    bool mErrorReported = false;
    std::string mPendingHeaders;
    // Forwarding mode: the status line and headers of the answer being
    // read, handed to the client with it when the proxy passed the request.
    std::string mReplyHead;
    std::string mAuthorization;
    std::unique_ptr<ProxyAuthContext> mAuth;
};

}  // namespace Proxy
}  // namespace Norvan
