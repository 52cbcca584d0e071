#pragma once

// Serial route channel: one route of its route manager at a time; it moves
// to the next route only when its user asks (TryNextRoute).

#include <string>

#include "engine/transport/layers/auto_channel.h"
#include "engine/transport/route/route_manager.h"

namespace Norvan {

class tManagedChannel : public tAutoTransportChannel, public tiTransportClient {
public:
    explicit tManagedChannel(tTransportManager* manager);
    ~tManagedChannel() override;

    tTransportChannelPtr Clone() override;
    bool Bind(int port) override;
    bool Connect(const tsSockAddress& to) override;
    bool CheckConnection(const tsSockAddress& to) override;
    bool Send(const tsSockAddress& to, const void* data, unsigned long length) override;
    bool Close() override;
    bool CloseConnection(const tsSockAddress& to) override;
    bool TryNextRoute() override;
    // 'MNGR' answers this channel.
    void* GetTransportControl(int id) override;
    const tsSockAddress* GetAddress() override;
    const char* GetProtocolName() override;

    // The current route ("INVALID ROUTE" when none can be taken).
    const char* GetRouteName();
    tTransportChannelPtr GetChannelPrototype();
    teConnState State();

private:
    void OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                         unsigned long length) override;
    void OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                            teConnState state) override;

    bool TakeRouteLocked();
    bool Start(int port, const tsSockAddress* to);
    void DropActiveLocked();

    tLogPtr mLog;
    tTransportManagerImplPtr mManager;
    unsigned mIndex = 0;
    std::string mRouteName;
    tTransportChannelPtr mPrototype;
    tTransportChannelPtr mActive;
    teConnState mState = CS_CLOSED;
    kelvo::mutex mLock;
};

}  // namespace Norvan
