#pragma once

// Common part of the proxy channels: the channel to the proxy below, the
// proxy's record, and the operations passed to that channel unchanged.

#include "engine/transport/layers/auto_channel.h"
#include "engine/transport/proxy/proxy_info.h"
#include "engine/transport/route/transport_log.h"

namespace Norvan {
namespace Proxy {

class tProxyStream : public tAutoTransportChannel, public tiTransportClient {
public:
    tProxyStream(tiTaskManager* taskManager, tLogPtr log, tTransportChannelPtr lower, const ProxyInfo& proxy)
        : tAutoTransportChannel(taskManager), mLog(std::move(log)), mLower(std::move(lower)), mProxy(proxy) {
        if (mLower) mLower->SetClient(this);
    }
    // Leaves the lower channel without closing it.
    ~tProxyStream() override {
        if (mLower) mLower->SetClient(nullptr);
    }

    bool TryNextRoute() override { return mLower ? mLower->TryNextRoute() : false; }
    void* GetTransportControl(int id) override { return mLower ? mLower->GetTransportControl(id) : nullptr; }
    const tsSockAddress* GetAddress() override { return mLower ? mLower->GetAddress() : &dummyAddress; }
    const char* GetProtocolName() override { return mLower ? mLower->GetProtocolName() : "INVALID PROTOCOL"; }

protected:
    tLogPtr mLog;
    tTransportChannelPtr mLower;
    ProxyInfo mProxy;
};

}  // namespace Proxy
}  // namespace Norvan
