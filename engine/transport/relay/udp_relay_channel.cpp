#include "engine/transport/relay/udp_relay_channel.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <strings.h>

namespace Norvan {

void WriteRelayAddress(unsigned char* to, const tsSockAddress& address) {
    uint32_t ip = address.Ip();
    for (int i = 0; i < 4; ++i) to[i] = uint8_t(ip >> (8 * i));
    to[4] = uint8_t(address.port);
    to[5] = uint8_t(address.port >> 8);
}

tsSockAddress ReadRelayAddress(const unsigned char* from) {
    uint32_t ip = uint32_t(from[0]) | (uint32_t(from[1]) << 8) | (uint32_t(from[2]) << 16) | (uint32_t(from[3]) << 24);
    return tsSockAddress(ip, uint16_t(from[4] | (from[5] << 8)));
}

tRelayTransportChannel::tRelayTransportChannel(tRelayTransportFactory* factory, tTransportChannelPtr lower)
    : tLayerChannel(factory->TaskManager(), std::move(lower)),
      mFactory(factory),
      mLog(factory->Log()),
      mServer(factory->Server()) {}

tRelayTransportChannel::~tRelayTransportChannel() { RemoveTimers(TimerKey()); }

tTransportChannelPtr tRelayTransportChannel::Clone() {
    tTransportChannelPtr lower = mLower->Clone();
    if (!lower) return nullptr;
    auto* copy = new tRelayTransportChannel(mFactory.get(), lower);
    tTransportChannelPtr held(copy);
    copy->SetClient(GetClient());
    return held;
}

bool tRelayTransportChannel::Bind(int port) {
    (void)port;
    if (mReady) return false;
    LC_TLOG(mLog, "Transport: relay start bind method");
    return mLower->Connect(mServer);
}

bool tRelayTransportChannel::Send(const tsSockAddress& to, const void* data, unsigned long length) {
    if (!mReady) return false;
    std::lock_guard<std::mutex> lock(mSendLock);
    size_t needed = length + 6;
    if (mSendBuffer.size() < needed) mSendBuffer.resize(needed + needed / 2);
    WriteRelayAddress(mSendBuffer.data(), to);
    if (length) std::memcpy(mSendBuffer.data() + 6, data, length);
    return mLower->Send(mServer, mSendBuffer.data(), (unsigned long)needed);
}

bool tRelayTransportChannel::Close() {
    if (!mReady) return false;
    return mLower->Close();
}

bool tRelayTransportChannel::CheckConnection(const tsSockAddress& to) {
    {
        std::lock_guard<std::mutex> lock(mPeerLock);
        if (std::find(mPeers.begin(), mPeers.end(), to) != mPeers.end()) return true;
        mPeers.push_back(to);
    }
    ConnectNotify(&to, CS_CONNECTED, true);
    return true;
}

bool tRelayTransportChannel::CloseConnection(const tsSockAddress& to) {
    {
        std::lock_guard<std::mutex> lock(mPeerLock);
        auto it = std::find(mPeers.begin(), mPeers.end(), to);
        if (it == mPeers.end()) return false;
        mPeers.erase(it);
    }
    ConnectNotify(&to, CS_CLOSED, true);
    return true;
}

void* tRelayTransportChannel::GetTransportControl(int id) {
    if (id == kControlRelay) return this;
    return mLower->GetTransportControl(id);
}

void tRelayTransportChannel::SendHello(int delay, bool skipSend) {
    RemoveTimers(TimerKey());
    if (!skipSend) {
        const unsigned char hello = kHelloByte;
        mLower->Send(mServer, &hello, 1);
    }
    AddTimer(TimerKey(), unsigned(delay), [this] { OnTask(); });
}

void tRelayTransportChannel::OnTask() {
    if (!mReady) {
        mElapsed += mInterval;
        if (mElapsed > kGiveUpMs) {
            LC_TLOG(mLog, "Transport: relay close channel by timeout");
            mLower->Close();
            return;
        }
    }
    mInterval = int(mInterval * 1.5);
    SendHello(mInterval, false);
}

void tRelayTransportChannel::OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                                             unsigned long length) {
    (void)channel;
    (void)from;
    tTransportChannelPtr self(this);
    if (length <= 6) {
        LC_TLOG(mLog, "Transport: relay read method - readed size too small %d, expected 7", int(length));
        return;
    }
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    tsSockAddress address = ReadRelayAddress(bytes + 1);
    switch (bytes[0]) {
    case kReady:
        if (!mReady) {
            mReady = true;
            mRelayed = address.Ip() ? address : tsSockAddress(mServer.Ip(), address.port);
            LC_TLOG(mLog, "Transport: relay channel ready: %s", mRelayed.toString().c_str());
            ConnectNotify(nullptr, CS_BOUND, false);
        }
        mInterval = 100;
        SendHello(kKeepAliveMs, true);
        return;
    case kData:
        ReadNotify(&address, bytes + kHeaderSize, length - kHeaderSize);
        return;
    case kError:
        LC_TLOG(mLog, "Transport: relay error received: %s",
                std::string(reinterpret_cast<const char*>(bytes) + kHeaderSize, length - kHeaderSize).c_str());
        return;
    default:
        return;
    }
}

void tRelayTransportChannel::OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                                                teConnState state) {
    (void)channel;
    tTransportChannelPtr self(this);
    if (state == CS_CONNECTED) {
        mElapsed = 0;
        mInterval = 100;
        SendHello(0, false);
        return;
    }
    if (state == CS_CLOSED && !address) {
        mReady = false;
        mRelayed = tsSockAddress();
        RemoveTimers(TimerKey());
        LC_TLOG(mLog, "Transport: relay closed");
        ConnectNotify(nullptr, CS_CLOSED, false);
    }
}

tTransportChannelPtr tRelayTransportFactory::CreateChannel(const char* protocol, tTransportChannelPtr lower) {
    if (!protocol || !lower || !mTaskManager) return nullptr;
    if (strcasecmp(protocol, "Relay") != 0 && strcasecmp(protocol, "UdpRelay") != 0) return nullptr;
    const char* below = lower->GetProtocolName();
    if (!below || strcasecmp(below, "Udp") != 0) return nullptr;
    return tTransportChannelPtr(new tRelayTransportChannel(this, lower));
}

tTransportFactoryPtr CreateUdpRelayFactory(tiTaskManager* taskManager, const tsSockAddress& server, tLogPtr log) {
    return tTransportFactoryPtr(new tRelayTransportFactory(taskManager, server, std::move(log)));
}

}  // namespace Norvan
