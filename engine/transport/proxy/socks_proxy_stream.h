#pragma once

// "SocksProxy" and "SocksUdpProxy": a destination reached through a SOCKS5
// proxy (connect, bind or UDP associate), with the user-name and password
// method when a user name is configured.

#include <string>

#include "engine/transport/proxy/proxy_stream.h"
#include "engine/transport/stun/stun_message.h"
#include "engine/transport/route/transport_log.h"

namespace Norvan {
namespace Proxy {

// Growable byte buffer with a read position, network byte order.
typedef Stun::ByteBuffer ByteBuffer;

class SocksProxyStream : public tProxyStream {
public:
    enum State { ST_GREETING_SENT = 0, ST_AUTH_SENT = 1, ST_REQUEST_SENT = 2, ST_ESTABLISHED = 3, ST_IDLE = 4 };

    SocksProxyStream(tiTaskManager* taskManager, tLogPtr log, tTransportChannelPtr lower, const ProxyInfo& proxy,
                     bool udp);

    tTransportChannelPtr Clone() override;
    bool Bind(int port) override;
    bool Connect(const tsSockAddress& to) override;
    bool CheckConnection(const tsSockAddress& to) override;
    bool Send(const tsSockAddress& to, const void* data, unsigned long length) override;
    bool Close() override { return mLower ? mLower->Close() : false; }
    bool CloseConnection(const tsSockAddress& to) override;

    State GetState() const { return mState; }
    const tsSockAddress& BoundAddress() const { return mBound; }

    void OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                         unsigned long length) override;
    void OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                            teConnState state) override;

private:
    enum Parse { P_NEED_MORE, P_DONE, P_ERROR };
    void SendHello();
    bool SendAuth();
    void SendConnect();
    Parse ReadSelection();
    Parse ReadAuthStatus();
    Parse ReadReply();
    void Error(const char* why);

    bool mUdp;
    tsSockAddress mDestination;
    tsSockAddress mBound;
    State mState = ST_IDLE;
    bool mOfferedAuth = false;
    bool mErrorReported = false;
    // Bytes of a proxy message not yet complete.
    std::string mPending;
};

}  // namespace Proxy
}  // namespace Norvan
