#include "engine/transport/proxy/socks_proxy_stream.h"

namespace Norvan {
namespace Proxy {

SocksProxyStream::SocksProxyStream(tiTaskManager* taskManager, tLogPtr log, tTransportChannelPtr lower,
                                   const ProxyInfo& proxy, bool udp)
    : tProxyStream(taskManager, std::move(log), std::move(lower), proxy), mUdp(udp) {}

tTransportChannelPtr SocksProxyStream::Clone() {
    tTransportChannelPtr lower = mLower ? mLower->Clone() : nullptr;
    if (!lower) return nullptr;
    tTransportChannelPtr copy(new SocksProxyStream(mTaskManager, mLog, lower, mProxy, mUdp));
    copy->SetClient(GetClient());
    return copy;
}

bool SocksProxyStream::Connect(const tsSockAddress& to) {
    if (to.IsEmpty() || !mLower) return false;
    mDestination = to;
    return mLower->Connect(mProxy.address);
}

bool SocksProxyStream::Bind(int port) {
    (void)port;
    if (!mLower) return false;
    mDestination = tsSockAddress();
    return mLower->Connect(mProxy.address);
}

bool SocksProxyStream::Send(const tsSockAddress& to, const void* data, unsigned long length) {
    (void)to;
    return mLower ? mLower->Send(mProxy.address, data, length) : false;
}

bool SocksProxyStream::CheckConnection(const tsSockAddress& to) {
    if (!mDestination.IsEmpty()) return to == mDestination;
    ConnectNotify(&to, CS_CONNECTED, true);
    return true;
}

bool SocksProxyStream::CloseConnection(const tsSockAddress& to) {
    if (!mDestination.IsEmpty()) return to == mDestination ? Close() : false;
    ConnectNotify(&to, CS_CLOSED, true);
    return true;
}

void SocksProxyStream::SendHello() {
    mPending.clear();
    mErrorReported = false;
    mOfferedAuth = !mProxy.userName.empty();
    ByteBuffer b;
    b.WriteUInt8(5);
    if (mOfferedAuth) {
        b.WriteUInt8(2);
        b.WriteUInt8(0);
        b.WriteUInt8(2);
    } else {
        b.WriteUInt8(1);
        b.WriteUInt8(0);
    }
    mState = ST_GREETING_SENT;
    mLower->Send(mProxy.address, b.Data(), b.Length());
}

bool SocksProxyStream::SendAuth() {
    std::string password = mProxy.password.Reveal();
    if (mProxy.userName.size() > 255 || password.size() > 255) {
        LC_TLOG(mLog, "Transport: socks5 user name or password longer than 255 bytes");
        return false;
    }
    ByteBuffer b;
    b.WriteUInt8(1);
    b.WriteUInt8(uint8_t(mProxy.userName.size()));
    b.WriteString(mProxy.userName);
    b.WriteUInt8(uint8_t(password.size()));
    b.WriteString(password);
    mState = ST_AUTH_SENT;
    mLower->Send(mProxy.address, b.Data(), b.Length());
    return true;
}

void SocksProxyStream::SendConnect() {
    ByteBuffer b;
    b.WriteUInt8(5);
    b.WriteUInt8(mUdp ? 3 : (!mDestination.IsEmpty() ? 1 : 2));
    b.WriteUInt8(0);
    b.WriteUInt8(1);
    b.WriteUInt32(mDestination.Ip());
    b.WriteUInt16(mDestination.port);
    mState = ST_REQUEST_SENT;
    mLower->Send(mProxy.address, b.Data(), b.Length());
}

SocksProxyStream::Parse SocksProxyStream::ReadSelection() {
    if (mPending.size() < 2) return P_NEED_MORE;
    uint8_t version = uint8_t(mPending[0]), method = uint8_t(mPending[1]);
    mPending.erase(0, 2);
    if (version != 5) return P_ERROR;
    if (method == 0) {
        SendConnect();
        return P_DONE;
    }
    // Only a method this side offered.
    if (method == 2 && mOfferedAuth) {
        return SendAuth() ? P_DONE : P_ERROR;
    }
    LC_TLOG(mLog, "Transport: socks5 proxy chose method %u, which was not offered", unsigned(method));
    return P_ERROR;
}

SocksProxyStream::Parse SocksProxyStream::ReadAuthStatus() {
    if (mPending.size() < 2) return P_NEED_MORE;
    bool ok = uint8_t(mPending[0]) == 1 && mPending[1] == 0;
    mPending.erase(0, 2);
    if (!ok) return P_ERROR;
    SendConnect();
    return P_DONE;
}

SocksProxyStream::Parse SocksProxyStream::ReadReply() {
    ByteBuffer b(mPending.data(), mPending.size());
    uint8_t version, code, reserved, type;
    if (!b.ReadUInt8(version) || !b.ReadUInt8(code) || !b.ReadUInt8(reserved) || !b.ReadUInt8(type))
        return P_NEED_MORE;
    if (version != 5 || code != 0) {
        LC_TLOG(mLog, "Transport: socks5 request refused (reply %u)", unsigned(code));
        return P_ERROR;
    }
    uint32_t ip = 0;
    uint16_t port = 0;
    bool ipv6 = false;
    switch (type) {
    case 1:
        if (!b.ReadUInt32(ip)) return P_NEED_MORE;
        break;
    case 3: {
        uint8_t n;
        std::string name;
        if (!b.ReadUInt8(n) || !b.ReadString(name, n)) return P_NEED_MORE;
        break;
    }
    case 4: {
        unsigned char v6[16];
        if (!b.ReadBytes(v6, sizeof v6)) return P_NEED_MORE;
        ip = uint32_t(v6[12]) << 24 | uint32_t(v6[13]) << 16 | uint32_t(v6[14]) << 8 | v6[15];
        ipv6 = true;
        break;
    }
    default:
        LC_TLOG(mLog, "Transport: socks5 reply has unknown address type %u", unsigned(type));
        return P_ERROR;
    }
    if (!b.ReadUInt16(port)) return P_NEED_MORE;
    mBound = tsSockAddress(ip, port);
    if (ipv6)
        LC_TLOG(mLog, "Transport: socks5 Bound on <IPV6> %x:%d", unsigned(ip), int(port));
    else
        LC_TLOG(mLog, "Transport: socks5 Bound on %x:%d", unsigned(ip), int(port));
    mPending.erase(0, mPending.size() - b.Length());
    return P_DONE;
}

void SocksProxyStream::OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                                       unsigned long length) {
    (void)channel;
    (void)from;
    tTransportChannelPtr self(this);
    if (mState == ST_ESTABLISHED) {
        ReadNotify(&mDestination, data, length);
        return;
    }
    if (mState == ST_IDLE) return;
    mPending.append(static_cast<const char*>(data), length);
    for (;;) {
        Parse p;
        State was = mState;
        switch (was) {
        case ST_GREETING_SENT: p = ReadSelection(); break;
        case ST_AUTH_SENT: p = ReadAuthStatus(); break;
        case ST_REQUEST_SENT: p = ReadReply(); break;
        default: return;
        }
        if (p == P_NEED_MORE) return;
        if (p == P_ERROR) {
            Error("Transport: socks5 proxy answer refused");
            return;
        }
        if (was == ST_REQUEST_SENT) break;
    }
    mState = ST_ESTABLISHED;
    std::string rest;
    rest.swap(mPending);
    if (!mDestination.IsEmpty())
        ConnectNotify(&mDestination, CS_CONNECTED, false);
    else
        ConnectNotify(nullptr, CS_BOUND, false);
    if (!rest.empty() && mState == ST_ESTABLISHED) ReadNotify(&mDestination, rest.data(), rest.size());
}

void SocksProxyStream::OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                                          teConnState state) {
    (void)channel;
    tTransportChannelPtr self(this);
    if (state == CS_CONNECTED) {
        SendHello();
        return;
    }
    if (state == CS_CLOSED && !address) {
        mState = ST_IDLE;
        mPending.clear();
        // An error has reported the close already.
        if (!mErrorReported) ConnectNotify(&mDestination, CS_CLOSED, false);
    }
}

void SocksProxyStream::Error(const char* why) {
    LC_TLOG(mLog, "%s", why);
    mState = ST_IDLE;
    mPending.clear();
    mErrorReported = true;
    if (mLower) mLower->Close();
    ConnectNotify(nullptr, CS_CLOSED, true);
}

}  // namespace Proxy
}  // namespace Norvan
