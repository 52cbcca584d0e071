#include "engine/transport/relay/tcp_relay_channel.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/transport/relay/udp_relay_channel.h"

namespace Norvan {

tTcpRelayTransportChannel::tTcpRelayTransportChannel(tiTaskManager* taskManager, tTransportChannelPtr lower,
                                                     const tsSockAddress& server, tLogPtr log, bool vnc)
    : tLayerChannel(taskManager, std::move(lower)), mServer(server), mLog(std::move(log)), mVnc(vnc) {}

tTcpRelayTransportChannel::~tTcpRelayTransportChannel() {
    {
        std::lock_guard<std::mutex> lock(mSendLock);
        mSendBuffer.clear();
    }
    std::lock_guard<std::mutex> lock(mListLock);
    mClients.clear();
}

tTransportChannelPtr tTcpRelayTransportChannel::Clone() {
    tTransportChannelPtr lower = mLower->Clone();
    if (!lower) return nullptr;
    tTransportChannelPtr copy(new tTcpRelayTransportChannel(mTaskManager, lower, mServer, mLog, mVnc));
    copy->SetClient(GetClient());
    return copy;
}

bool tTcpRelayTransportChannel::Bind(int port) {
    (void)port;
    if (mState != CS_CLOSED) return false;
    SetTarget(tsSockAddress());
    mCollector = tDataCollector();
    LC_TLOG(mLog, "Transport: tcp relay start bind method\n");
    return mLower->Connect(mServer);
}

bool tTcpRelayTransportChannel::Connect(const tsSockAddress& to) {
    if (to.IsEmpty() || mState != CS_CLOSED) return false;
    LC_TLOG(mLog, "Transport: tcp relay start connect method to %x:%d\n", unsigned(to.Ip()), int(to.port));
    mState = CS_CONNECTING;
    SetTarget(to);
    mCollector = tDataCollector();
    if (mLower->Connect(mServer)) return true;
    mState = CS_CLOSED;
    SetTarget(tsSockAddress());
    return false;
}

bool tTcpRelayTransportChannel::SendMessage(const tsSockAddress& to, const void* data, unsigned long length) {
    std::lock_guard<std::mutex> lock(mSendLock);
    size_t needed = kDataHeaderSize + length;
    if (mSendBuffer.size() < needed) mSendBuffer.resize(needed + needed / 2);
    uint32_t total = uint32_t(needed);
    for (int i = 0; i < 4; ++i) mSendBuffer[i] = uint8_t(total >> (8 * i));
    WriteRelayAddress(mSendBuffer.data() + 4, to);
    if (length) std::memcpy(mSendBuffer.data() + kDataHeaderSize, data, length);
    return mLower->Send(mServer, mSendBuffer.data(), (unsigned long)needed);
}

bool tTcpRelayTransportChannel::Send(const tsSockAddress& to, const void* data, unsigned long length) {
    if (mState == CS_CLOSED) return false;
    if (mState == CS_CONNECTED && !Target().IsEmpty()) return mLower->Send(mServer, data, length);
    return SendMessage(to, data, length);
}

bool tTcpRelayTransportChannel::Close() {
    if (mState == CS_CLOSED) return false;
    SetTarget(tsSockAddress());
    return mLower->Close();
}

bool tTcpRelayTransportChannel::CheckConnection(const tsSockAddress& to) {
    const tsSockAddress target = Target();
    if (!target.IsEmpty()) return to == target;
    std::lock_guard<std::mutex> lock(mListLock);
    return std::find(mClients.begin(), mClients.end(), to) != mClients.end();
}

bool tTcpRelayTransportChannel::CloseConnection(const tsSockAddress& to) {
    const tsSockAddress target = Target();
    if (!target.IsEmpty()) {
        if (to != target) return false;
        Close();
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(mListLock);
        auto it = std::find(mClients.begin(), mClients.end(), to);
        if (it == mClients.end()) return false;
        mClients.erase(it);
    }
    LC_TLOG(mLog, "Transport: tcp relay client closing %x:%d\n", unsigned(to.Ip()), int(to.port));
    SendMessage(to, nullptr, 0);
    return true;
}

void tTcpRelayTransportChannel::OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                                                   teConnState state) {
    (void)channel;
    tTransportChannelPtr self(this);
    if (state == CS_CONNECTED) {
        unsigned char hello[kHelloSize] = {kHelloSize, 0, 0, 0, mVnc ? kTypeVnc : kTypeTcp};
        WriteRelayAddress(hello + 5, Target());
        mLower->Send(mServer, hello, sizeof hello);
        return;
    }
    if (state == CS_CLOSED && !address) {
        mState = CS_CLOSED;
        mRelayed = tsSockAddress();
        {
            std::lock_guard<std::mutex> lock(mListLock);
            mClients.clear();
        }
        LC_TLOG(mLog, "Transport: tcp relay closed\n");
        ConnectNotify(nullptr, CS_CLOSED, false);
    }
}

void tTcpRelayTransportChannel::OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from,
                                                const void* data, unsigned long length) {
    (void)channel;
    tTransportChannelPtr self(this);
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    const tsSockAddress target = Target();
    if (mState == CS_CONNECTED && !target.IsEmpty()) {
        ReadNotify(&target, data, length);
        return;
    }
    const tsSockAddress source = from ? *from : mServer;
    unsigned long left = length;
    while (left > 0) {
        unsigned used = mCollector.Collect(bytes, unsigned(std::min<unsigned long>(left, 0x7FFFFFFF)));
        if (used == 0) {
            if (mCollector.HasError()) {
                LC_TLOG(mLog, "Transport: Received Bad Collector Size, close tcp relay port %x:%d\n",
                        unsigned(source.Ip()), int(source.port));
                CloseConnection(source);
            }
            return;
        }
        bytes += used;
        left -= used;
        std::vector<unsigned char> frame(mCollector.Payload(), mCollector.Payload() + mCollector.PayloadSize());
        if (!OnFrame(frame.data(), unsigned(frame.size()), bytes, left)) return;
    }
}

bool tTcpRelayTransportChannel::OnFrame(const unsigned char* frame, unsigned size, const unsigned char* after,
                                        unsigned long left) {
    if (size <= 6) {
        LC_TLOG(mLog, "Transport: tcp relay read method - readed too small size: %d\n", int(size));
        return false;
    }
    const uint8_t type = frame[0];
    const tsSockAddress address = ReadRelayAddress(frame + 1);
    const unsigned char* payload = frame + 7;
    const unsigned count = size - 7;
    switch (type) {
    case kData:
        ReadNotify(&address, payload, count);
        return true;
    case kDone: {
        mRelayed = address;
        const tsSockAddress target = Target();
        if (!target.IsEmpty()) {
            mState = CS_CONNECTED;
            LC_TLOG(mLog, "Transport: tcp relay connect method done %x:%d -> %x:%d\n", unsigned(address.Ip()),
                    int(address.port), unsigned(target.Ip()), int(target.port));
            ConnectNotify(&target, CS_CONNECTED, false);
            // The raw stream begins right after the frame.
            if (left > 0 && mState == CS_CONNECTED) ReadNotify(&target, after, left);
            return false;
        }
        mState = CS_BOUND;
        LC_TLOG(mLog, "Transport: tcp relay bind method done to %x:%d\n", unsigned(address.Ip()), int(address.port));
        ConnectNotify(nullptr, CS_BOUND, false);
        return true;
    }
    case kClientConnected:
        {
            std::lock_guard<std::mutex> lock(mListLock);
            if (std::find(mClients.begin(), mClients.end(), address) == mClients.end()) mClients.push_back(address);
        }
        LC_TLOG(mLog, "Transport: tcp relay client connected %x:%d\n", unsigned(address.Ip()), int(address.port));
        ConnectNotify(&address, CS_CONNECTED, false);
        return true;
    case kClientDisconnected:
        {
            std::lock_guard<std::mutex> lock(mListLock);
            auto it = std::find(mClients.begin(), mClients.end(), address);
            if (it != mClients.end()) mClients.erase(it);
        }
        LC_TLOG(mLog, "Transport: tcp relay client disconnected %x:%d\n", unsigned(address.Ip()), int(address.port));
        ConnectNotify(&address, CS_CLOSED, false);
        return true;
    case kError:
        LC_TLOG(mLog, "Transport: tcp relay error received: %s\n",
                std::string(reinterpret_cast<const char*>(payload), count).c_str());
        return true;
    default:
        return true;
    }
}

tTransportChannelPtr tTcpRelayTransportFactory::CreateChannel(const char* protocol, tTransportChannelPtr lower) {
    if (!protocol || !lower) return nullptr;
    bool vnc = strcasecmp(protocol, "VncRelay") == 0;
    if (!vnc && strcasecmp(protocol, "VncGw") != 0 && strcasecmp(protocol, "TcpRelay") != 0) return nullptr;
    return tTransportChannelPtr(new tTcpRelayTransportChannel(mTaskManager, lower, mServer, mLog, vnc));
}

tTransportFactoryPtr CreateTcpRelayFactory(tiTaskManager* taskManager, const tsSockAddress& server, tLogPtr log) {
    return tTransportFactoryPtr(new tTcpRelayTransportFactory(taskManager, server, std::move(log)));
}

}  // namespace Norvan
