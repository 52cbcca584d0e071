#include "engine/transport/transport_object.h"

#include <cstdio>
#include <cstring>

#include "engine/base/system/kdl_system.h"
#include "engine/transport/layers/console_channel.h"
#include "engine/transport/tls/crypt_channel.h"
#include "engine/transport/layers/packetizer_channel.h"
#include "engine/transport/proxy/proxy_factory.h"
#include "engine/transport/relay/tcp_relay_channel.h"
#include "engine/transport/relay/udp_relay_channel.h"
#include "engine/transport/ice/ping_channel.h"
#include "engine/transport/route/route_manager.h"
#include "engine/transport/stun/stun_channel.h"
#include "engine/transport/socket/sockets_factory.h"
#include "engine/transport/tls/tls_channel.h"
#include "engine/transport/tunnel/http_tunnel.h"

namespace Norvan {

tTransport::tTransport(tiTaskManager* taskManager, tLogPtr log, tiTransportNotify* notify)
    : mTaskManager(taskManager), mLog(std::move(log)), mNotify(notify) {
    char unique[64];
    std::snprintf(unique, sizeof unique, "%p%p%u", (void*)this, (void*)mLog.get(), KDL_Time_GetMillisecond());
    mParams.uniqueString = unique;
}

tTransport::~tTransport() {
    kelvo::scoped_lock lock(mLock);
    mFactories.clear();
}

bool tTransport::IsStarted() {
    kelvo::scoped_lock lock(mLock);
    return mStarted;
}

bool tTransport::SetParam(const char* key, const char* value) {
    if (!key || !value || !*key) return false;
    kelvo::scoped_lock lock(mLock);
    if (std::strcmp(key, "stun.servers") == 0) {
        // Stored at any time; the STUN layer takes it when it is made.
        std::string v(value);
        if (v.size() > tTransportParams::kListCapacity) v.resize(tTransportParams::kListCapacity);
        mParams.stunServers = v;
        AddStunServersLocked();
        return true;
    }
    if (mStarted) return false;
    return mParams.Set(key, value);
}

bool tTransport::GetParam(const char* key, char* buffer, unsigned long size) {
    kelvo::scoped_lock lock(mLock);
    return mParams.Get(key, buffer, size);
}

void tTransport::SetTunnelBufferSizeOption(int size) {
    kelvo::scoped_lock lock(mLock);
    mParams.tunnelBufferSize = size;
}

int tTransport::GetTunnelBufferSizeOption() {
    kelvo::scoped_lock lock(mLock);
    return mParams.tunnelBufferSize;
}

void tTransport::SetCryptCallbacks(const tsCustomCryptSettings& settings) {
    kelvo::scoped_lock lock(mLock);
    mCrypt = settings;
}

bool tTransport::AddCustomFactory(tTransportFactoryPtr factory) {
    if (!factory) return false;
    kelvo::scoped_lock lock(mLock);
    mFactories.push_back(factory);
    return true;
}

const tsTransportHttpTunnelSettings* tTransport::TunnelSettings() {
    std::snprintf(mTunnelSettings.url, sizeof mTunnelSettings.url, "%s", mParams.tunnelUrl.c_str());
    mTunnelSettings.port = mParams.tunnelPort;
    mTunnelSettings.bufferSize = mParams.tunnelBufferSize;
    mTunnelSettings.packetRate = mParams.tunnelPacketRate;
    return &mTunnelSettings;
}

void tTransport::AddFactory(tTransportFactoryPtr factory) {
    if (factory) mFactories.push_back(factory);
}

void tTransport::AddProxyFactoriesLocked() {
    tsProxyFactorySettings settings;
    settings.userName = mParams.proxyUserName;
    settings.password = mParams.proxyPassword;
    if (!mParams.proxyProbeHost.empty()) settings.probeHost = mParams.proxyProbeHost;
    if (mParams.proxyProbeTimeout > 0) settings.probeTimeoutMs = unsigned(mParams.proxyProbeTimeout);
    std::vector<tsSockAddress> http, socks;
    for (const tsSockAddress& a : ParseAddressList(mParams.proxyHttpServers, 80))
        if (!a.IsEmpty()) http.push_back(a);
    for (const tsSockAddress& a : ParseAddressList(mParams.proxySocksServers, 1080))
        if (!a.IsEmpty()) socks.push_back(a);
    AddFactory(CreateHttpProxyFactory(mTaskManager, mLog, settings, http.data(), unsigned(http.size())));
    if (!socks.empty())
        AddFactory(CreateSocksProxyFactory(mTaskManager, mLog, settings, socks.data(), unsigned(socks.size())));
}

void tTransport::AddStunServersLocked() {
    if (!mStunAllocator) return;
    for (const tsSockAddress& a : ParseAddressList(mParams.stunServers, 3478))
        if (!a.IsEmpty()) mStunAllocator->AddStunServer(a);
}

bool tTransport::Start() {
    kelvo::scoped_lock lock(mLock);
    if (mStarted) return false;

    AddFactory(CreateCryptTransportFactory(mTaskManager, mCrypt, mLog));
    mPingSettings.logTags = mParams.pingLogTags;
    mPingSettings.logDelays = mParams.pingLogDelays;
    mPingSettings.logSending = mParams.socketsLogSending;
    mPingSettings.acceptRtpFromUnknown = mParams.pingAcceptRtpFromUnknown;
    AddFactory(CreatePingableTransportFactory(mTaskManager, &mPingSettings, mLog));
    if (!mParams.tunnelUrl.empty()) AddFactory(CreateHttpTunnelFactory(mTaskManager, TunnelSettings(), mLog));
    tsTlsSettings tls;
    tls.caFile = mParams.tlsCaFile;
    tls.certFile = mParams.tlsCertFile;
    tls.keyFile = mParams.tlsKeyFile;
    tls.requireClientCert = mParams.tlsRequireClientCert;
    AddFactory(CreateTlsFactory(mTaskManager, mLog, tls));

    mConsoleSettings.xml = mParams.consoleXml;
    mConsoleSettings.hex = mParams.consoleHex;
    mConsoleSettings.quiet = false;
    std::snprintf(mConsoleSettings.file, sizeof mConsoleSettings.file, "%s", mParams.consoleFile.c_str());
    AddFactory(CreateConsoleTransportFactory(mTaskManager, mConsoleSettings, mLog));
    AddFactory(CreatePacketizerTransportFactory(mTaskManager, mLog));
    if (!mParams.tcpRelayServers.empty())
        AddFactory(CreateTcpRelayFactory(mTaskManager, ParseAddressList(mParams.tcpRelayServers, 0).front(), mLog));
    if (!mParams.udpRelayServers.empty()) {
        // The first entry as it parses, no default port.
        AddFactory(CreateUdpRelayFactory(mTaskManager, ParseAddressList(mParams.udpRelayServers, 0).front(), mLog));
    }
    AddProxyFactoriesLocked();

    std::vector<uint32_t> local;
    for (const tsSockAddress& a : ParseAddressList(mParams.socketsLocalIps, 0))
        if (a.address != 0) local.push_back(a.Ip());
    AddFactory(CreateSocketsFactory(mTaskManager, local.empty() ? nullptr : local.data(), unsigned(local.size()),
                                    mLog, mParams.socketsLogSending));

    if (!mParams.stunServers.empty()) {
        tsStunTransportSetting stun;
        std::snprintf(stun.uniqueString, sizeof stun.uniqueString, "%s", mParams.uniqueString.c_str());
        AddFactory(CreateStunTransportFactory(mTaskManager, &stun, &mStunAllocator, mLog));
        AddStunServersLocked();
    }

    mStarted = true;
    return true;
}

tTransportChannelPtr tTransport::CreateChannel(const char* route) {
    if (!route) return nullptr;
    {
        kelvo::scoped_lock lock(mLock);
        if (!mStarted && !Start()) return nullptr;
    }
    std::vector<tTransportFactoryPtr> factories;
    {
        kelvo::scoped_lock lock(mLock);
        factories = mFactories;
    }
    tTransportChannelPtr channel;
    const char* p = route;
    for (;;) {
        const char* dash = std::strchr(p, '-');
        std::string name = dash ? std::string(p, dash) : std::string(p);
        tTransportChannelPtr made;
        for (const tTransportFactoryPtr& f : factories) {
            made = f->CreateChannel(name.c_str(), channel);
            if (made) break;
        }
        if (!made) {
            LC_TLOG(mLog, "Transport: Can't create channel [%s] - factory not found?", name.c_str());
            return nullptr;
        }
        channel = made;
        if (!dash) break;
        p = dash + 1;
    }
    return channel;
}

tTransportManagerPtr tTransport::CreateTransportManager() {
    {
        kelvo::scoped_lock lock(mLock);
        if (!mStarted && !Start()) return nullptr;
    }
    return tTransportManagerPtr(new tTransportManager(this, mLog, mNotify));
}

tTransportPtr CreateNorvanTransport(tiTaskManager* taskManager, kelvo::intrusive_ptr<tNorvanLog> log,
                                    tiTransportNotify* notify) {
    return tTransportPtr(new tTransport(taskManager, std::move(log), notify));
}

}  // namespace Norvan
