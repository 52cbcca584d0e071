/*
 * Declares a channel that carries datagrams for many peers over one lower channel by way of a
 * relay server, and the factory that makes such channels. Each channel holds a counted reference
 * to its factory, so the factory object outlives it. Events of the lower channel come in through
 * the two private overrides, the hello timer through OnTask.
 */
#pragma once

// "UdpRelay" (also "Relay"): datagrams through a relay server. A one-byte
// hello asks for a relayed address and keeps it alive; each datagram then
// travels wrapped with the peer's address.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/transport/layers/layer_channel.h"
#include "engine/transport/route/transport_log.h"

namespace Norvan {

// Relay wire address: the IPv4 address and then the port, each least
// significant byte first (6 bytes).
void WriteRelayAddress(unsigned char* to, const tsSockAddress& address);
// No length is passed, so the caller must have six readable bytes at hand. Port 3478 (0x0D96) is
// read from the bytes 96 0D.
tsSockAddress ReadRelayAddress(const unsigned char* from);

class tRelayTransportFactory;

class tRelayTransportChannel : public tLayerChannel {
public:
    enum { kHelloByte = 0x01, kReady = 1, kData = 2, kError = 3, kHeaderSize = 7 };
    static constexpr int kKeepAliveMs = 11250;
    static constexpr int kGiveUpMs = 3000;

    tRelayTransportChannel(tRelayTransportFactory* factory, tTransportChannelPtr lower);
    ~tRelayTransportChannel() override;

    tTransportChannelPtr Clone() override;
    bool Bind(int port) override;
    // A relay channel can be bound but not connected: this fails for every address and changes
    // nothing.
    bool Connect(const tsSockAddress&) override { return false; }
    bool CheckConnection(const tsSockAddress& to) override;
    bool Send(const tsSockAddress& to, const void* data, unsigned long length) override;
    bool Close() override;
    bool CloseConnection(const tsSockAddress& to) override;
    void* GetTransportControl(int id) override;
    // Gives a pointer into the channel, valid only while the channel lives and read without a
    // lock.
    const tsSockAddress* GetAddress() override { return &mRelayed; }

    bool IsReady() const { return mReady; }
    // One run of the hello timer.
    void OnTask();

private:
    void OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                         unsigned long length) override;
    void OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                            teConnState state) override;
    void SendHello(int delay, bool skipSend);

    kelvo::intrusive_ptr<tRelayTransportFactory> mFactory;
    tLogPtr mLog;
    tsSockAddress mServer;
    // Atomic because IsReady reads it without taking either mutex.
    std::atomic<bool> mReady{false};
    tsSockAddress mRelayed;
    int mElapsed = 0;
    int mInterval = 0;
    std::mutex mSendLock;
    std::vector<unsigned char> mSendBuffer;
    std::mutex mPeerLock;
    std::vector<tsSockAddress> mPeers;
};

class tRelayTransportFactory : public tAutoTransportFactory {
public:
    tRelayTransportFactory(tiTaskManager* taskManager, const tsSockAddress& server, tLogPtr log)
        : mTaskManager(taskManager), mServer(server), mLog(std::move(log)) {}
    tTransportChannelPtr CreateChannel(const char* protocol, tTransportChannelPtr lower) override;
    tiTaskManager* TaskManager() const { return mTaskManager; }
    const tsSockAddress& Server() const { return mServer; }
    const tLogPtr& Log() const { return mLog; }

private:
    // A plain pointer, not owned: the task manager must outlive the factory.
    tiTaskManager* mTaskManager;
    tsSockAddress mServer;
    tLogPtr mLog;
};

tTransportFactoryPtr CreateUdpRelayFactory(tiTaskManager* taskManager, const tsSockAddress& server, tLogPtr log);

}  // namespace Norvan
