#pragma once

// Base of the layers that sit on one lower channel: the layer is the lower
// channel's client for its whole life and passes down what it does not
// change.

#include "engine/transport/layers/auto_channel.h"

namespace Norvan {

class tLayerChannel : public tAutoTransportChannel, public tiTransportClient {
public:
    tLayerChannel(tiTaskManager* taskManager, tTransportChannelPtr lower);
    ~tLayerChannel() override;

    bool Bind(int port) override { return mLower->Bind(port); }
    // Refused for a zero address or port.
    bool Connect(const tsSockAddress& to) override { return !to.IsEmpty() && mLower->Connect(to); }
    bool CheckConnection(const tsSockAddress& to) override { return mLower->CheckConnection(to); }
    bool Send(const tsSockAddress& to, const void* data, unsigned long length) override {
        return mLower->Send(to, data, length);
    }
    bool Close() override { return mLower->Close(); }
    bool CloseConnection(const tsSockAddress& to) override { return mLower->CloseConnection(to); }
    bool TryNextRoute() override { return mLower->TryNextRoute(); }
    void* GetTransportControl(int id) override { return mLower->GetTransportControl(id); }
    const tsSockAddress* GetAddress() override { return mLower->GetAddress(); }
    const char* GetProtocolName() override { return mLower->GetProtocolName(); }

protected:
    // Passes reads and reports upward unchanged.
    void OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                         unsigned long length) override;
    void OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                            teConnState state) override;

    tTransportChannelPtr mLower;
};

}  // namespace Norvan
