#pragma once

// The proxy layer's front: the factory of "HttpProxy", "HttpsProxy",
// "SocksProxy" and "SocksUdpProxy", the proxies it knows, the one-time
// detection of what each configured proxy speaks, and the channel that
// waits for that detection and then stacks the right proxy channel.

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/transport/layers/auto_channel.h"
#include "engine/transport/proxy/proxy_info.h"
#include "engine/transport/socket/sockets_factory.h"
#include "engine/transport/route/transport_log.h"

class tiSystemProxySettings;

namespace Norvan {

// What the proxy factories take from the transport's parameters.
struct tsProxyFactorySettings {
    std::string userName;
    std::string password;
    // A public web server that accepts TLS on port 443, named in the probe.
    std::string probeHost = "example.com";
    // How long one proxy may take to answer its probes.
    unsigned probeTimeoutMs = 3000;
    // The system's proxy settings; null: the installed back-end.
    tiSystemProxySettings* system = nullptr;
};

namespace Proxy {

class tProxyDetectChannel;
class tProxyFactory;

extern const char kHttpUserAgent[];

class ProxyProber : public tiTransportClient {
public:
    ProxyProber(tProxyFactory* factory, tiTaskManager* taskManager, tLogPtr log);
    ~ProxyProber();

    // Starts detection on the task manager's thread.
    void Start();
    void Detect();

    void OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                         unsigned long length) override;
    void OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                            teConnState state) override;

    struct tLink {
        std::mutex lock;
        ProxyProber* prober;
    };

private:
    void DetachProbe();
    void NextProxy();
    void Judge();
    void Armed();
    void OnTimeout(unsigned serial);

    tProxyFactory* mFactory;
    tiTaskManager* mTaskManager;
    tLogPtr mLog;
    tSocketsThreadPtr mSockets;
    tTransportChannelPtr mProbe;
    size_t mProxyIndex = 0;
    size_t mProbeIndex = 0;
    std::string mAnswer;
    unsigned mSerial = 0;
    std::shared_ptr<tLink> mLink;

    friend class tProbeTimer;
};

class tProxyFactory : public tAutoTransportFactory {
public:
    tProxyFactory(tiTaskManager* taskManager, tLogPtr log, const tsProxyFactorySettings& settings,
                  const tsSockAddress* addresses, unsigned count, bool http);
    ~tProxyFactory() override;

    tTransportChannelPtr CreateChannel(const char* protocol, tTransportChannelPtr lower) override;
    // Once the factory is held by a reference.
    void StartDetection() {
        if (mProber) mProber->Start();
    }
    void ProxyTypeDetectComplete();

    bool IsDetectComplete() const { return mDetectComplete.load(); }
    std::vector<ProxyInfo> List();
    size_t ListSize();
    bool Entry(size_t index, ProxyInfo& out);
    void SetKind(size_t index, ProxyType type);

    void Register(tProxyDetectChannel* channel);
    void Unregister(tProxyDetectChannel* channel);

    tiTaskManager* TaskManager() const { return mTaskManager; }
    const tLogPtr& Log() const { return mLog; }
    const std::string& UserAgent() const { return mUserAgent; }
    const tsProxyFactorySettings& Settings() const { return mSettings; }

private:
    void QuerySystemProxy();

    tiTaskManager* mTaskManager;
    tLogPtr mLog;
    tsProxyFactorySettings mSettings;
    std::string mUserAgent;
    std::mutex mListLock;
    std::vector<ProxyInfo> mList;
    std::mutex mChannelsLock;
    std::set<tProxyDetectChannel*> mChannels;
    std::atomic<bool> mDetectComplete{false};
    std::unique_ptr<ProxyProber> mProber;
};

class tProxyDetectChannel : public tAutoTransportChannel, public tiTransportClient {
public:
    tProxyDetectChannel(tProxyFactory* factory, ProxyType wanted, bool udp, bool connect, tTransportChannelPtr lower);
    ~tProxyDetectChannel() override;

    tTransportChannelPtr Clone() override;
    bool Bind(int port) override;
    bool Connect(const tsSockAddress& to) override;
    bool CheckConnection(const tsSockAddress& to) override;
    bool Send(const tsSockAddress& to, const void* data, unsigned long length) override;
    bool Close() override;
    bool CloseConnection(const tsSockAddress& to) override;
    bool TryNextRoute() override;
    void* GetTransportControl(int id) override;
    const tsSockAddress* GetAddress() override;
    const char* GetProtocolName() override;

    // Attaches to the first proxy of the wanted kind and carries out a
    // pending operation.
    bool ProxyTypeDetectComplete();
    tTransportChannelPtr ProxyChannel();

    void OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                         unsigned long length) override;
    void OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                            teConnState state) override;

private:
    enum Pending { PENDING_NONE, PENDING_CONNECT, PENDING_BIND };
    tTransportChannelPtr Proxied();

    kelvo::intrusive_ptr<tProxyFactory> mFactory;
    ProxyType mWanted;
    bool mUdp;
    bool mConnect;
    tTransportChannelPtr mLower;
    std::recursive_mutex mLock;
    tTransportChannelPtr mProxy;
    Pending mPending = PENDING_NONE;
    int mBindPort = 0;
    tsSockAddress mConnectAddress;
};

}  // namespace Proxy

tTransportFactoryPtr CreateHttpProxyFactory(tiTaskManager* taskManager, tLogPtr log,
                                            const tsProxyFactorySettings& settings, const tsSockAddress* addresses,
                                            unsigned count);
tTransportFactoryPtr CreateSocksProxyFactory(tiTaskManager* taskManager, tLogPtr log,
                                             const tsProxyFactorySettings& settings, const tsSockAddress* addresses,
                                             unsigned count);

}  // namespace Norvan
