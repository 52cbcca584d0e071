#include "engine/transport/layers/layer_channel.h"

namespace Norvan {

tLayerChannel::tLayerChannel(tiTaskManager* taskManager, tTransportChannelPtr lower)
    : tAutoTransportChannel(taskManager), mLower(std::move(lower)) {
    mLower->SetClient(this);
}

tLayerChannel::~tLayerChannel() { mLower->SetClient(nullptr); }

void tLayerChannel::OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                                    unsigned long length) {
    (void)channel;
    tTransportChannelPtr self(this);
    ReadNotify(from, data, length);
}

void tLayerChannel::OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                                       teConnState state) {
    (void)channel;
    tTransportChannelPtr self(this);
    ConnectNotify(address, state, false);
}

}  // namespace Norvan
