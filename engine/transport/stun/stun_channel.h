/*
 * Puts a STUN layer on top of another transport channel: the factory wraps a lower channel in a
 * tStunChannel, and that channel keeps its own request manager for talking to one server. Events
 * of the lower channel enter through the private OnTransport overrides, which are reached through
 * the base class. OnAddAddress and OnAddressError are public, so code outside the channel, such as
 * a binding request holding a pointer to it, can hand in an outcome.
 */
#pragma once

// "Stun": learns under which public address a UDP port is seen by asking a
// STUN server, holds back the bound report until it is known and answers it
// as the channel's address.

#include <memory>
#include <vector>

#include "engine/transport/layers/layer_channel.h"
#include "engine/transport/stun/stun_request.h"
#include "engine/transport/route/transport_log.h"

namespace Norvan {

// The text sits inside the struct, so copying the settings copies it too; a fresh struct is
// zero-filled and reads as an empty string.
struct tsStunTransportSetting {
    char uniqueString[1024] = {};
};

class tiStunAllocator {
public:
    virtual void AddStunServer(const tsSockAddress& server) = 0;

protected:
    // Protected and not virtual: nothing can be deleted through this interface, so holding a
    // tiStunAllocator pointer gives no ownership.
    ~tiStunAllocator() = default;
};

namespace Stun {

class tStunFactory;

class tStunChannel : public tLayerChannel {
public:
    tStunChannel(tStunFactory* factory, tTransportChannelPtr lower, const tsSockAddress& server);
    ~tStunChannel() override;

    tTransportChannelPtr Clone() override;
    bool Bind(int port) override;
    bool Connect(const tsSockAddress& to) override;
    bool CheckConnection(const tsSockAddress&) override { return true; }
    bool CloseConnection(const tsSockAddress&) override { return true; }
    void* GetTransportControl(int id) override;
    // Points at the channel's own member, so it is never null but lives no longer than the
    // channel.
    const tsSockAddress* GetAddress() override { return &mMapped; }

    void OnAddAddress(uint32_t ip, uint16_t port);
    void OnAddressError();
    const tsSockAddress& Server() const { return mServer; }
    const tLogPtr& Log() const { return mLog; }

private:
    void OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                         unsigned long length) override;
    void OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                            teConnState state) override;

    kelvo::intrusive_ptr<tStunFactory> mFactory;
    tLogPtr mLog;
    // Declared after mFactory and mLog and therefore destroyed before them.
    std::unique_ptr<StunRequestManager> mRequests;
    tsSockAddress mMapped;
    tsSockAddress mTarget;
    tsSockAddress mServer;
    bool mReported = false;
};

// Asks the server for the port's mapped address.
class StunPortBindingRequest : public StunRequest {
public:
    StunPortBindingRequest(tStunChannel* channel, const tsSockAddress& server, tLogPtr log, tiTaskManager* taskManager);
    void Prepare(StunMessage* message) override;
    void OnResponse(const StunMessage& response) override;
    void OnErrorResponse(const StunMessage& response) override;
    void OnTimeout() override;

private:
    // A plain pointer that does not keep the channel alive, unlike the counted mFactory reference
    // above.
    tStunChannel* mChannel;
    tLogPtr mLog;
    uint32_t mCreated;
};

class tStunFactory : public tAutoTransportFactory, public tiStunAllocator {
public:
    tStunFactory(tiTaskManager* taskManager, const tsStunTransportSetting& settings, tLogPtr log);
    tTransportChannelPtr CreateChannel(const char* protocol, tTransportChannelPtr lower) override;
    void AddStunServer(const tsSockAddress& server) override;

    tiTaskManager* TaskManager() const { return mTaskManager; }
    const tLogPtr& Log() const { return mLog; }
    // Returns the list by value, so later additions do not change what a caller is walking
    // through.
    std::vector<tsSockAddress> Servers();

private:
    tiTaskManager* mTaskManager;
    tsStunTransportSetting mSettings;
    tLogPtr mLog;
    kelvo::mutex mLock;
    std::vector<tsSockAddress> mServers;
};

}  // namespace Stun

// Null without settings; `allocator` (may be null) receives the factory's
// server list.
tTransportFactoryPtr CreateStunTransportFactory(tiTaskManager* taskManager, const tsStunTransportSetting* settings,
                                                tiStunAllocator** allocator, tLogPtr log);

}  // namespace Norvan
