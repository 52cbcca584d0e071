#pragma once

// The bottom layer of every route: a non-blocking IPv4 "Udp" or "Tcp"
// socket driven by the readiness reports of the transport's task manager.
// A listening TCP socket makes one child channel per accepted connection.

#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "engine/transport/layers/auto_channel.h"
#include "engine/transport/socket/socket_interface.h"
#include "engine/transport/socket/socket_qos.h"
#include "engine/transport/socket/sockets_factory.h"

namespace Norvan {

class tSocket : public tAutoTransportChannel, public tiTransportClient, public tiSocket {
public:
    tSocket(tSocketsThread* factory, bool udp);
    ~tSocket() override;

    // tiTransportChannel
    tTransportChannelPtr Clone() override;
    bool Bind(int port) override;
    bool Connect(const tsSockAddress& to) override;
    bool CheckConnection(const tsSockAddress& to) override;
    bool Send(const tsSockAddress& to, const void* data, unsigned long length) override;
    bool Close() override;
    bool CloseConnection(const tsSockAddress& to) override;
    bool TryNextRoute() override;
    void* GetTransportControl(int id) override;
    const tsSockAddress* GetAddress() override;
    const char* GetProtocolName() override;

    // tiSocket
    void OnSocketEvent(int events) override;
    int GetSocketNum() override;
    void MakeVOIPService() override {}
    void SetTrafficType(teSocketTrafficType type) override;
    bool SetSocketReuseAddr(int flag) override;
    unsigned IncreaseReceiveBufferTo(unsigned size, const tsSockAddress* peer) override;
    unsigned IncreaseSendBufferTo(unsigned size, const tsSockAddress* peer) override;
    unsigned GetSendBufferSize(const tsSockAddress* peer) override;
    void FlushSendBuffer(const tsSockAddress* peer) override;
    bool InitQos(int descriptor, const tsSockAddress& peer) override;

    teConnState State();

private:
    struct tOutBuffer {
        std::vector<unsigned char> bytes;
        size_t written = 0;
    };
    typedef kelvo::intrusive_ptr<tSocket> tSocketPtr;

    // An accepted connection of a listening socket.
    tSocket(tSocketsThread* factory, int descriptor, unsigned localIndex, const tsSockAddress& remote);

    // tiTransportClient: reports of the children.
    void OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                         unsigned long length) override;
    void OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                            teConnState state) override;

    bool CheckConnectionLocked(const tsSockAddress& to);
    tSocketPtr ChildFor(const tsSockAddress* peer);
    void CloseLocked(bool report);
    // Reports the new state of a bind or connect on the manager's thread and
    // only then lets the manager serve the socket, so no later report can
    // overtake it.
    void PostStart(unsigned serial, int interest, const tsSockAddress* address, teConnState state);

public:
    void RunStart(unsigned serial, int interest, const tsSockAddress* address, teConnState state);

private:
    void WriteQueued();
    void ReadConnected(int events);
    void AcceptOne();
    void ReadDatagram();
    void LogSending(const char* message, int error);
    const char* Kind() const { return mUdp ? "UDP:" : "TCP:"; }

    tSocketsThreadPtr mFactory;
    tLogPtr mLog;
    const bool mUdp;
    int mFd = -1;
    unsigned mLocalIndex = 0;
    tsSockAddress mLocal;
    tsSockAddress mRemote;
    teConnState mState = CS_CLOSED;
    teSocketTrafficType mTraffic = 0;
    kelvo::mutex mLock;
    bool mAcceptErrorLogged = false;
    std::map<tsSockAddress, tSocketPtr> mChildren;
    std::deque<tOutBuffer> mOut;
    std::unique_ptr<tSockOptsImpl> mQos;
    int mReuse = 0;
    // Counts binds and connects, so a start that a close overtook is ignored.
    unsigned mStarts = 0;
};

}  // namespace Norvan
