#include "engine/transport/layers/packetizer_channel.h"

#include <cstring>

namespace Norvan {

tPacketizerTransportChannel::tPacketizerTransportChannel(tiTaskManager* taskManager, tTransportChannelPtr lower,
                                                         tLogPtr log)
    : tLayerChannel(taskManager, std::move(lower)), mLog(std::move(log)) {}

tTransportChannelPtr tPacketizerTransportChannel::Clone() {
    tTransportChannelPtr lower = mLower->Clone();
    if (!lower) return nullptr;
    auto* copy = new tPacketizerTransportChannel(mTaskManager, lower, mLog);
    copy->SetClient(GetClient());
    return tTransportChannelPtr(copy);
}

bool tPacketizerTransportChannel::Send(const tsSockAddress& to, const void* data, unsigned long length) {
    // The receiving side takes no larger frame.
    if (length > tDataCollector::kMaxFrame - tDataCollector::kHeaderSize) return false;
    kelvo::scoped_lock lock(mSendLock);
    uint32_t total = uint32_t(length + tDataCollector::kHeaderSize);
    if (mSendBuffer.size() < total) mSendBuffer.resize(total + total / 2);
    mSendBuffer[0] = uint8_t(total);
    mSendBuffer[1] = uint8_t(total >> 8);
    mSendBuffer[2] = uint8_t(total >> 16);
    mSendBuffer[3] = uint8_t(total >> 24);
    if (length) std::memcpy(mSendBuffer.data() + tDataCollector::kHeaderSize, data, length);
    return mLower->Send(to, mSendBuffer.data(), total);
}

void tPacketizerTransportChannel::OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from,
                                                  const void* data, unsigned long length) {
    (void)channel;
    if (!from) return;
    tTransportChannelPtr self(this);
    const tsSockAddress peer = *from;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    unsigned long left = length;
    while (left > 0) {
        mLock.lock();
        auto it = mCollectors.find(peer);
        if (it == mCollectors.end()) {
            mLock.unlock();
            LC_TLOG(mLog, "Transport: Collector for %x:%d not found\n", unsigned(peer.Ip()), int(peer.port));
            return;
        }
        tDataCollector& collector = *it->second;
        unsigned used = collector.Collect(bytes, unsigned(left));
        if (used == 0) {
            bool bad = collector.HasError();
            mLock.unlock();
            if (bad) {
                LC_TLOG(mLog, "Transport: Received Bad Collector Size, close packet port %x:%d\n", unsigned(peer.Ip()),
                        int(peer.port));
                CloseConnection(peer);
            }
            return;
        }
        mDelivery.assign(collector.Payload(), collector.Payload() + collector.PayloadSize());
        mLock.unlock();
        ReadNotify(&peer, mDelivery.data(), mDelivery.size());
        bytes += used;
        left -= used;
    }
}

void tPacketizerTransportChannel::OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                                                     teConnState state) {
    (void)channel;
    tTransportChannelPtr self(this);
    {
        kelvo::scoped_lock lock(mLock);
        if (state == CS_CONNECTED && address) {
            std::unique_ptr<tDataCollector>& c = mCollectors[*address];
            if (!c) c.reset(new tDataCollector);
        } else if (state == CS_CLOSED) {
            // A whole-channel close ends every peer's stream: a later
            // connection to the same peer starts on a frame boundary.
            if (address)
                mCollectors.erase(*address);
            else
                mCollectors.clear();
        }
    }
    ConnectNotify(address, state, false);
}

tTransportChannelPtr tPacketizerTransportFactory::CreateChannel(const char* protocol, tTransportChannelPtr lower) {
    if (!lower || !SameProtocol(protocol, "Pack")) return nullptr;
    return tTransportChannelPtr(new tPacketizerTransportChannel(mTaskManager, lower, mLog));
}

tTransportFactoryPtr CreatePacketizerTransportFactory(tiTaskManager* taskManager, tLogPtr log) {
    return tTransportFactoryPtr(new tPacketizerTransportFactory(taskManager, std::move(log)));
}

}  // namespace Norvan
