#pragma once

// "HttpUdpTunnel" and "HttpTcpTunnel": datagrams or a byte stream through a
// tunnel server that is reached over HTTP only. Each channel keeps one GET
// open (the download, Base64 lines); the outgoing data of every channel of
// a transport leaves through one send pool that POSTs batches of lines over
// two keep-alive connections, rotated before the server ends one.

#include <zlib.h>

#include <memory>
#include <mutex>
#include <string>

#include "engine/transport/layers/auto_channel.h"
#include "engine/transport/route/transport_log.h"
#include "engine/transport/tunnel/http_reply_reader.h"
#include "engine/transport/tunnel/tunnel_settings.h"

namespace Norvan {
namespace Tunnel {

class tHttpTunnelSendPool;

// Host and path of a tunnel URL; https tells whether it named "https://".
struct tTunnelUrl {
    std::string host, path;
    bool https = false;
};
tTunnelUrl ParseTunnelUrl(const char* url);
// Host and port as the request URI names them: a forwarding proxy connects
// where the URI says, so a port other than 80 is written out.
std::string UriAuthority(const tTunnelUrl& url, int port);

// The 10-byte address prefix of a datagram (marker 00 00 00 01, IPv4 address
// and port in network byte order).
std::string AddressPrefix(const tsSockAddress& address);

class tHttpTunnelFactory : public tAutoTransportFactory {
public:
    tHttpTunnelFactory(tiTaskManager* taskManager, const tsTransportHttpTunnelSettings* settings, tLogPtr log);
    ~tHttpTunnelFactory() override;
    tTransportChannelPtr CreateChannel(const char* protocol, tTransportChannelPtr lower) override;

    tiTaskManager* TaskManager() const { return mTaskManager; }
    const tsTransportHttpTunnelSettings* Settings() const { return mSettings; }
    const tLogPtr& Log() const { return mLog; }
    tHttpTunnelSendPool* Pool() const { return mPool.get(); }

private:
    tiTaskManager* mTaskManager;
    // A copy: channels may outlive the transport that holds the record.
    tsTransportHttpTunnelSettings mCopy;
    const tsTransportHttpTunnelSettings* mSettings;
    tLogPtr mLog;
    std::unique_ptr<tHttpTunnelSendPool> mPool;
};

class tHttpTunnelChannel : public tAutoTransportChannel, public tiTransportClient {
public:
    // Bounds on what the download may hold or produce.
    enum {
        kMaxLine = 256 * 1024,
        kMaxDatagram = 9990,
        kInflateArea = 8096,
        kMaxInflatedPerRead = 4 * 1024 * 1024,
    };

    tHttpTunnelChannel(tHttpTunnelFactory* factory, tTransportChannelPtr lower, bool datagram, bool gzip,
                       tLogPtr log);
    ~tHttpTunnelChannel() override;

    tTransportChannelPtr Clone() override;
    bool Bind(int port) override;
    bool Connect(const tsSockAddress& to) override;
    bool CheckConnection(const tsSockAddress& to) override;
    bool Send(const tsSockAddress& to, const void* data, unsigned long length) override;
    bool Close() override;
    bool CloseConnection(const tsSockAddress&) override { return false; }
    bool TryNextRoute() override { return mLower->TryNextRoute(); }
    void* GetTransportControl(int id) override;
    const tsSockAddress* GetAddress() override { return &mOwn; }
    const char* GetProtocolName() override { return mDatagram ? "Udp" : "Tcp"; }

    // Decoded download text.
    virtual void Recv(const void* bytes, unsigned long count);

    teConnState State() const { return mState; }
    const std::string& Tag() const { return mTag; }
    // The data message of D6 (URL-encoded "\n" sequence ":" Base64).
    std::string BuildTunnelData(const tsSockAddress& address, const void* bytes, unsigned long count);

private:
    void OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                         unsigned long length) override;
    void OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                            teConnState state) override;

    bool CloseChannel(bool lowerOpen);
    bool StartLower(const char* failure);
    void SendRequest();
    // Body bytes of the reply or the stream: inflated when compressed, then
    // into lines. False after an error that closed the channel.
    bool Body(const char* data, size_t length);
    bool Text(const char* data, size_t length);
    // Looks for the control line that assigns the tag.
    void TakeAssignment();
    void Fail(const char* why);
    bool OpenInflate();
    void EndInflate();

    kelvo::intrusive_ptr<tHttpTunnelFactory> mFactory;
    tTransportChannelPtr mLower;
    tLogPtr mLog;
    const bool mDatagram;
    bool mGzip;
    std::string mTag;
    tsSockAddress mTarget;
    tsSockAddress mOwn;
    teConnState mState = CS_CLOSED;
    std::recursive_mutex mSequenceLock;
    int mSequence = 0;
    z_stream mInflate;
    bool mInflateOpen = false;
    size_t mGzipSkip = 0;
    std::string mLines;
    // The reply until its head is read.
    bool mInBody = false;
    bool mTlsPending = false;
    bool mLowerClosing = false;
    std::string mHead;
    std::unique_ptr<tHttpReplyReader> mReply;
};

class tHttpTunnelSendPool : public tiTransportClient {
public:
    tHttpTunnelSendPool(tiTaskManager* taskManager, const tsTransportHttpTunnelSettings* settings, tLogPtr log);
    ~tHttpTunnelSendPool();

    bool InitiateOutChannels(tTransportChannelPtr lower, bool gzip);
    bool SendBuffer(const std::string& tag, const std::string& message, bool datagram, int sequence);
    void StartSendTask(bool datagram);
    void DoSend(bool datagram);
    bool BuildTunnelMessage(const std::string& body, std::string& out);
    void StartKeepAliveCheck();
    void OnTask();

    const tsSockAddress& Server() const { return mServer; }
    const tTunnelUrl& Url() const { return mUrl; }
    bool Ready() const { return mReady; }
    unsigned KeepAliveInterval() const { return mKeepAlive; }
    const std::string& PendingBody() const { return mPending; }

private:
    struct tUpload {
        tTransportChannelPtr channel;
        tHttpReplyReader reader;
        int outstanding = 0;
        // Requests the server still takes on this connection; -1 unknown.
        int allowed = -1;
        bool tlsPending = false;
        bool connecting = false;
        bool connected = false;
        // Closed by the pool; its closed report is swallowed.
        bool closing = false;
        // The body of the request still waiting for its reply, sent again
        // when the connection ends without one.
        std::string unanswered;
        void Reset() {
            reader = tHttpReplyReader();
            unanswered.clear();
            outstanding = 0;
            allowed = -1;
            tlsPending = false;
            connecting = false;
            connected = false;
        }
    };
    struct tLink {
        std::mutex lock;
        tHttpTunnelSendPool* pool;
    };
    // Puts a request that got no reply back before what is pending.
    void Requeue(tUpload& upload);

    void OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                         unsigned long length) override;
    void OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                            teConnState state) override;

    void Connected(bool fromStandby);
    void TakeOver();
    void Below();
    void CloseStandby();
    void ConnectUpload(tUpload& upload);
    bool CanSend() const;
    void Schedule(int kind, unsigned ms);
    void Unschedule(int kind);

    tiTaskManager* mTaskManager;
    const tsTransportHttpTunnelSettings* mSettings;
    tLogPtr mLog;
    tTunnelUrl mUrl;
    tsSockAddress mServer;
    tUpload mActive, mStandby;
    bool mReady = false;
    // The standby is up but the active still waits for replies.
    bool mSwapPending = false;
    unsigned mKeepAlive = 0;
    std::string mPending;
    bool mUploadGzip = false;
    bool mSendTaskMade = false;
    bool mSendTaskDatagram = false;
    bool mSendScheduled = false;
    std::shared_ptr<tLink> mLink;
};

}  // namespace Tunnel

tTransportFactoryPtr CreateHttpTunnelFactory(tiTaskManager* taskManager,
                                             const tsTransportHttpTunnelSettings* settings, tLogPtr log);

}  // namespace Norvan
