#pragma once

// "TcpRelay", "VncGw" and "VncRelay": a TCP connection through a relay
// server. Connect mode joins this side to one target and then carries the
// raw stream; bind mode gets a relayed address and carries every client's
// messages framed with the client's address.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/transport/layers/frame_collector.h"
#include "engine/transport/layers/layer_channel.h"
#include "engine/transport/route/transport_log.h"

namespace Norvan {

class tTcpRelayTransportChannel : public tLayerChannel {
public:
    enum { kHelloSize = 11, kDataHeaderSize = 10, kFrameHeaderSize = 11 };
    enum : uint8_t { kTypeTcp = 0x03, kTypeVnc = 0x83 };
    enum : uint8_t { kData = 0, kDone = 1, kClientConnected = 2, kClientDisconnected = 3, kError = 4 };

    tTcpRelayTransportChannel(tiTaskManager* taskManager, tTransportChannelPtr lower, const tsSockAddress& server,
                              tLogPtr log, bool vnc);
    ~tTcpRelayTransportChannel() override;

    tTransportChannelPtr Clone() override;
    bool Bind(int port) override;
    bool Connect(const tsSockAddress& to) override;
    bool CheckConnection(const tsSockAddress& to) override;
    bool Send(const tsSockAddress& to, const void* data, unsigned long length) override;
    bool Close() override;
    bool CloseConnection(const tsSockAddress& to) override;
    const tsSockAddress* GetAddress() override { return &mRelayed; }

    teConnState State() const { return mState.load(); }

private:
    void OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                         unsigned long length) override;
    void OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                            teConnState state) override;
    // Handles one whole frame; false when the rest of the read is dropped.
    bool OnFrame(const unsigned char* frame, unsigned size, const unsigned char* after, unsigned long left);
    bool SendMessage(const tsSockAddress& to, const void* data, unsigned long length);
    tsSockAddress Target() const {
        std::lock_guard<std::mutex> lock(mTargetLock);
        return mTarget;
    }
    void SetTarget(const tsSockAddress& to) {
        std::lock_guard<std::mutex> lock(mTargetLock);
        mTarget = to;
    }

    tsSockAddress mServer;
    tLogPtr mLog;
    const bool mVnc;
    // Sends may come from any thread.
    std::atomic<teConnState> mState{CS_CLOSED};
    mutable std::mutex mTargetLock;
    tsSockAddress mTarget;
    tsSockAddress mRelayed;
    tDataCollector mCollector;
    std::mutex mSendLock;
    std::vector<unsigned char> mSendBuffer;
    std::mutex mListLock;
    std::vector<tsSockAddress> mClients;
};

class tTcpRelayTransportFactory : public tAutoTransportFactory {
public:
    tTcpRelayTransportFactory(tiTaskManager* taskManager, const tsSockAddress& server, tLogPtr log)
        : mTaskManager(taskManager), mServer(server), mLog(std::move(log)) {}
    tTransportChannelPtr CreateChannel(const char* protocol, tTransportChannelPtr lower) override;

private:
    tiTaskManager* mTaskManager;
    tsSockAddress mServer;
    tLogPtr mLog;
};

tTransportFactoryPtr CreateTcpRelayFactory(tiTaskManager* taskManager, const tsSockAddress& server, tLogPtr log);

}  // namespace Norvan
