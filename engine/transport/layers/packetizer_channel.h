#pragma once

// "Pack": keeps datagram boundaries over a byte stream. Every datagram sent
// becomes one frame; incoming bytes are cut back into frames by one
// collector per remote address.

#include <map>
#include <memory>
#include <vector>

#include "engine/transport/layers/layer_channel.h"
#include "engine/transport/layers/frame_collector.h"
#include "engine/transport/route/transport_log.h"

namespace Norvan {

class tPacketizerTransportChannel : public tLayerChannel {
public:
    tPacketizerTransportChannel(tiTaskManager* taskManager, tTransportChannelPtr lower, tLogPtr log);

    tTransportChannelPtr Clone() override;
    // One frame; safe to call from any thread.
    bool Send(const tsSockAddress& to, const void* data, unsigned long length) override;

private:
    void OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                         unsigned long length) override;
    void OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                            teConnState state) override;

    tLogPtr mLog;
    kelvo::mutex mLock;
    std::map<tsSockAddress, std::unique_ptr<tDataCollector>> mCollectors;
    kelvo::mutex mSendLock;
    std::vector<unsigned char> mSendBuffer;
    std::vector<unsigned char> mDelivery;
};

class tPacketizerTransportFactory : public tAutoTransportFactory {
public:
    tPacketizerTransportFactory(tiTaskManager* taskManager, tLogPtr log)
        : mTaskManager(taskManager), mLog(std::move(log)) {}
    tTransportChannelPtr CreateChannel(const char* protocol, tTransportChannelPtr lower) override;

private:
    tiTaskManager* mTaskManager;
    tLogPtr mLog;
};

tTransportFactoryPtr CreatePacketizerTransportFactory(tiTaskManager* taskManager, tLogPtr log);

}  // namespace Norvan
