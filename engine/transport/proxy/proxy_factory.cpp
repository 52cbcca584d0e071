#include "engine/transport/proxy/proxy_factory.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "engine/transport/proxy/http_proxy_stream.h"
#include "engine/transport/proxy/socks_proxy_stream.h"
#include "platform/systemconfiguration/system_proxy.h"

namespace Norvan {
namespace Proxy {

const char kHttpUserAgent[] =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727; .NET CLR 1.1.4322)";

namespace {

// The proxy variable the environment back-end reads (the first one set).
const char* EnvironmentProxyValue() {
    static const char* const kNames[] = {"https_proxy", "HTTPS_PROXY", "http_proxy",
                                         "HTTP_PROXY",  "all_proxy",   "ALL_PROXY"};
    for (const char* name : kNames) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return nullptr;
}

}  // namespace

namespace {

// Probe as HTTP, then as SOCKS5, then give up.
const ProxyType kProbeOrder[] = {PT_HTTP, PT_SOCKS5, PT_UNKNOWN};

// Holds the factory (and so the prober) for the length of one event; false
// when the factory is already going.
class tFactoryHold {
public:
    explicit tFactoryHold(tProxyFactory* factory) : mFactory(factory), mHeld(factory->TryAddRefCount()) {}
    ~tFactoryHold() {
        if (mHeld) mFactory->ReleaseCount();
    }
    bool Held() const { return mHeld; }

private:
    tProxyFactory* mFactory;
    bool mHeld;
};

}  // namespace

// Starts detection (serial 0) or ends a probe that took too long; reaches
// the prober only while it lives.
class tProbeTimer : public tiTask {
public:
    tProbeTimer(std::shared_ptr<ProxyProber::tLink> link, unsigned serial)
        : tiTask("tProbeTimer"), mLink(std::move(link)), mSerial(serial) {}
    void* GetOwner() override { return mLink.get(); }
    void OnTask() override {
        ProxyProber* prober;
        tProxyFactory* factory;
        {
            // Under the link's lock the prober cannot finish going away.
            std::lock_guard<std::mutex> lock(mLink->lock);
            prober = mLink->prober;
            if (!prober) return;
            factory = prober->mFactory;
            if (!factory->TryAddRefCount()) return;
        }
        prober->OnTimeout(mSerial);
        factory->ReleaseCount();
    }

private:
    std::shared_ptr<ProxyProber::tLink> mLink;
    unsigned mSerial;
};

ProxyProber::ProxyProber(tProxyFactory* factory, tiTaskManager* taskManager, tLogPtr log)
    : mFactory(factory),
      mTaskManager(taskManager),
      mLog(log),
      mSockets(CreateSocketsFactory(taskManager, nullptr, 0, log, false)),
      mLink(std::make_shared<tLink>()) {
    mLink->prober = this;
}

ProxyProber::~ProxyProber() {
    {
        std::lock_guard<std::mutex> lock(mLink->lock);
        mLink->prober = nullptr;
    }
    if (mTaskManager) mTaskManager->RemoveTasksByOwner(mLink.get());
    DetachProbe();
}

void ProxyProber::Start() {
    if (mTaskManager && !mTaskManager->IsStopped() &&
        mTaskManager->AddTask(new tProbeTimer(mLink, 0), 0, true) == eTaskOk)
        return;
    Detect();
}

void ProxyProber::DetachProbe() {
    if (!mProbe) return;
    tTransportChannelPtr probe = mProbe;
    mProbe = nullptr;
    probe->SetClient(nullptr);
    probe->Close();
}

void ProxyProber::NextProxy() {
    ++mProxyIndex;
    mProbeIndex = 0;
}

void ProxyProber::Detect() {
    for (;;) {
        ProxyInfo entry;
        if (!mFactory->Entry(mProxyIndex, entry)) {
            LC_TLOG(mLog, "Transport: detect proxy finished");
            ++mSerial;
            DetachProbe();
            mFactory->ProxyTypeDetectComplete();
            return;
        }
        if (mProbeIndex == 2) {
            NextProxy();
            continue;
        }
        if (entry.type != PT_UNKNOWN) {
            LC_TLOG(mLog, "Transport: autodectproxy - proxy type has already been detected");
            NextProxy();
            continue;
        }
        LC_TLOG(mLog, "Transport: detect proxy type with index %d started..", int(mProxyIndex));
        DetachProbe();
        mAnswer.clear();
        tTransportChannelPtr probe = mSockets ? mSockets->CreateChannel("TCP", nullptr) : nullptr;
        if (!probe) {
            LC_TLOG(mLog, "Transport: autodectproxy fail - can't create tcp socket");
            mFactory->ProxyTypeDetectComplete();
            return;
        }
        mProbe = probe;
        probe->SetClient(this);
        Armed();
        if (probe->Connect(entry.address)) return;
        // Could not even start: as if the proxy had closed.
        DetachProbe();
        NextProxy();
    }
}

void ProxyProber::Armed() {
    unsigned serial = ++mSerial;
    if (mTaskManager) mTaskManager->AddTask(new tProbeTimer(mLink, serial), mFactory->Settings().probeTimeoutMs, true);
}

void ProxyProber::OnTimeout(unsigned serial) {
    if (serial == 0) {
        Detect();
        return;
    }
    if (serial != mSerial || !mProbe) return;
    LC_TLOG(mLog, "Transport: autodectproxy - proxy with index %d did not answer within %u ms", int(mProxyIndex),
            mFactory->Settings().probeTimeoutMs);
    DetachProbe();
    NextProxy();
    Detect();
}

void ProxyProber::OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address, teConnState state) {
    tFactoryHold hold(mFactory);
    if (!hold.Held() || channel.get() != mProbe.get()) return;
    ProxyInfo entry;
    if (!mFactory->Entry(mProxyIndex, entry)) return;
    if (state == CS_CONNECTED) {
        if (kProbeOrder[mProbeIndex] == PT_HTTP) {
            const std::string& host = mFactory->Settings().probeHost;
            std::string probe = "CONNECT " + host + ":443 HTTP/1.0\r\nUser-Agent: " + mFactory->UserAgent() +
                                "\r\nHost: " + host + "\r\nContent-Length: 0\r\nProxy-Connection: Keep-Alive\r\n\r\n";
            mProbe->Send(entry.address, probe.data(), probe.size());
        } else {
            const unsigned char hello[] = {5, 1, 0};
            mProbe->Send(entry.address, hello, sizeof hello);
        }
        return;
    }
    if (state == CS_CLOSED && !address) {
        DetachProbe();
        NextProxy();
        Detect();
    }
}

void ProxyProber::OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                                  unsigned long length) {
    (void)from;
    tFactoryHold hold(mFactory);
    if (!hold.Held() || channel.get() != mProbe.get()) return;
    // Enough to judge by; an answer split across reads is put together.
    size_t room = mAnswer.size() < 5 ? 5 - mAnswer.size() : 0;
    mAnswer.append(static_cast<const char*>(data), std::min<size_t>(room, length));
    Judge();
}

void ProxyProber::Judge() {
    const std::string& a = mAnswer;
    ProxyType found = PT_NONE;
    bool wait = false;
    if (!a.empty() && a[0] == 5) {
        if (a.size() >= 2)
            found = PT_SOCKS5;
        else
            wait = true;
    } else if (kProbeOrder[mProbeIndex] == PT_HTTP) {
        if (a.size() >= 5 && a.compare(0, 5, "HTTP/") == 0)
            found = PT_HTTP;
        else if (a.size() < 5 && std::string("HTTP/").compare(0, a.size(), a) == 0)
            wait = true;
    }
    if (wait) return;
    if (found != PT_NONE) {
        mFactory->SetKind(mProxyIndex, found);
        LC_TLOG(mLog, found == PT_HTTP ? "Transport: autodectproxy HTTPS" : "Transport: autodectproxy SOCKS5");
        DetachProbe();
        NextProxy();
    } else {
        DetachProbe();
        ++mProbeIndex;
    }
    Detect();
}

tProxyFactory::tProxyFactory(tiTaskManager* taskManager, tLogPtr log, const tsProxyFactorySettings& settings,
                             const tsSockAddress* addresses, unsigned count, bool http)
    : mTaskManager(taskManager), mLog(std::move(log)), mSettings(settings), mUserAgent(http ? kHttpUserAgent : "") {
    for (unsigned i = 0; addresses && i < count; ++i) {
        ProxyInfo info;
        info.type = http ? PT_UNKNOWN : PT_SOCKS5;
        info.address = addresses[i];
        mList.push_back(info);
    }
    if (!http) {
        mDetectComplete = true;
        return;
    }
    QuerySystemProxy();
    mProber.reset(new ProxyProber(this, mTaskManager, mLog));
}

void tProxyFactory::QuerySystemProxy() {
    tiSystemProxySettings* system = mSettings.system ? mSettings.system : SystemProxySettings();
    tsSystemProxySettings s;
    bool found = system && system->CopyProxies(s) && s.hasEnable && s.enable != 0 && s.hasHost && s.hasPort &&
                 !s.host.empty() && s.host.size() <= 100 && s.port > 0 && s.port <= 65535;
    for (char c : s.host)
        if ((unsigned char)c > 127) found = false;
    // A proxy reached over TLS is not offered: sending it plain HTTP, with
    // Basic credentials in clear, is refused.
    if (found && !mSettings.system && dynamic_cast<tEnvironmentProxySettings*>(system)) {
        const char* value = EnvironmentProxyValue();
        if (value && strncasecmp(value, "https://", 8) == 0) {
            LC_TLOG(mLog,
                    "Transport: autodectproxy - the proxy environment names an https:// proxy; TLS to a proxy is "
                    "not offered, so that proxy is not used");
            return;
        }
    }
    // Read as a dotted address only; a host name is not looked up here.
    in_addr_t ip = found ? inet_addr(s.host.c_str()) : INADDR_NONE;
    if (!found || ip == INADDR_NONE || ip == 0) {
        LC_TLOG(mLog, "Transport: autodectproxy fail");
        return;
    }
    ProxyInfo info;
    info.type = PT_HTTP;
    info.address = tsSockAddress(ntohl(ip), uint16_t(s.port));
    LC_TLOG(mLog, "Transport: autodectproxy proxy done - %x:%d", unsigned(info.address.Ip()), int(info.address.port));
    std::lock_guard<std::mutex> lock(mListLock);
    for (const ProxyInfo& p : mList)
        if (p.address == info.address) return;
    mList.push_back(info);
}

tProxyFactory::~tProxyFactory() { mProber.reset(); }

std::vector<ProxyInfo> tProxyFactory::List() {
    std::lock_guard<std::mutex> lock(mListLock);
    return mList;
}

size_t tProxyFactory::ListSize() {
    std::lock_guard<std::mutex> lock(mListLock);
    return mList.size();
}

bool tProxyFactory::Entry(size_t index, ProxyInfo& out) {
    std::lock_guard<std::mutex> lock(mListLock);
    if (index >= mList.size()) return false;
    out = mList[index];
    return true;
}

void tProxyFactory::SetKind(size_t index, ProxyType type) {
    std::lock_guard<std::mutex> lock(mListLock);
    if (index < mList.size()) mList[index].type = type;
}

void tProxyFactory::Register(tProxyDetectChannel* channel) {
    std::lock_guard<std::mutex> lock(mChannelsLock);
    mChannels.insert(channel);
}

void tProxyFactory::Unregister(tProxyDetectChannel* channel) {
    std::lock_guard<std::mutex> lock(mChannelsLock);
    mChannels.erase(channel);
}

void tProxyFactory::ProxyTypeDetectComplete() {
    std::vector<tTransportChannelPtr> waiting;
    {
        std::lock_guard<std::mutex> lock(mChannelsLock);
        mDetectComplete = true;
        for (tProxyDetectChannel* c : mChannels) {
            if (!c->TryAddRefCount()) continue;
            waiting.push_back(tTransportChannelPtr(c));
            c->ReleaseCount();
        }
    }
    for (const tTransportChannelPtr& c : waiting) static_cast<tProxyDetectChannel*>(c.get())->ProxyTypeDetectComplete();
}

tTransportChannelPtr tProxyFactory::CreateChannel(const char* protocol, tTransportChannelPtr lower) {
    if (!protocol || !lower || ListSize() == 0) return nullptr;
    ProxyType wanted;
    bool udp = false, connect = false;
    if (strcasecmp(protocol, "HttpProxy") == 0) {
        wanted = PT_HTTP;
    } else if (strcasecmp(protocol, "HttpsProxy") == 0) {
        wanted = PT_HTTP;
        connect = true;
    } else if (strcasecmp(protocol, "SocksProxy") == 0) {
        wanted = PT_SOCKS5;
    } else if (strcasecmp(protocol, "SocksUdpProxy") == 0) {
        wanted = PT_SOCKS5;
        udp = true;
    } else {
        return nullptr;
    }
    return tTransportChannelPtr(new tProxyDetectChannel(this, wanted, udp, connect, lower));
}

tProxyDetectChannel::tProxyDetectChannel(tProxyFactory* factory, ProxyType wanted, bool udp, bool connect,
                                         tTransportChannelPtr lower)
    : tAutoTransportChannel(factory->TaskManager()),
      mFactory(factory),
      mWanted(wanted),
      mUdp(udp),
      mConnect(connect),
      mLower(std::move(lower)) {
    mFactory->Register(this);
    if (mFactory->IsDetectComplete()) ProxyTypeDetectComplete();
}

tProxyDetectChannel::~tProxyDetectChannel() {
    mFactory->Unregister(this);
    if (mProxy) mProxy->SetClient(nullptr);
}

tTransportChannelPtr tProxyDetectChannel::Clone() {
    tTransportChannelPtr lower = mLower->Clone();
    if (!lower) return nullptr;
    auto* copy = new tProxyDetectChannel(mFactory.get(), mWanted, mUdp, mConnect, lower);
    tTransportChannelPtr held(copy);
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        copy->mBindPort = mBindPort;
        copy->mConnectAddress = mConnectAddress;
    }
    copy->SetClient(GetClient());
    return held;
}

tTransportChannelPtr tProxyDetectChannel::ProxyChannel() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mProxy;
}

bool tProxyDetectChannel::ProxyTypeDetectComplete() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (!mProxy) {
        const tsProxyFactorySettings& s = mFactory->Settings();
        // A value longer than 127 characters counts as absent.
        bool credentials = !s.userName.empty() && s.userName.size() <= 127 && !s.password.empty() &&
                           s.password.size() <= 127;
        for (const ProxyInfo& entry : mFactory->List()) {
            if (entry.type != mWanted) continue;
            ProxyInfo copy = entry;
            if (credentials) {
                copy.userName = s.userName;
                copy.password = SecretText(std::make_unique<PlainSecretTextImpl>(s.password));
            }
            if (mWanted == PT_SOCKS5)
                mProxy = tTransportChannelPtr(new SocksProxyStream(mTaskManager, mFactory->Log(), mLower, copy, mUdp));
            else
                mProxy = tTransportChannelPtr(
                    new HttpsProxyStream(mTaskManager, mFactory->Log(), mLower, copy, mFactory->UserAgent(), mConnect));
            break;
        }
        if (!mProxy) {
            if (mPending != PENDING_NONE) {
                mPending = PENDING_NONE;
                ConnectNotify(nullptr, CS_CLOSED, true);
            }
            return false;
        }
        mProxy->SetClient(this);
    }
    bool done = true;
    if (mPending == PENDING_CONNECT)
        done = mProxy->Connect(mConnectAddress);
    else if (mPending == PENDING_BIND)
        done = mProxy->Bind(mBindPort);
    else
        return true;
    if (!done) {
        // The client was told it is under way: it hears the failure.
        mPending = PENDING_NONE;
        ConnectNotify(nullptr, CS_CLOSED, true);
    }
    return done;
}

bool tProxyDetectChannel::Bind(int port) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (mPending != PENDING_NONE) {
        LC_TLOG(mFactory->Log(), "Transport: can't bind tProxyDetectChannel - not closed");
        return false;
    }
    mPending = PENDING_BIND;
    mBindPort = port;
    if (mFactory->IsDetectComplete()) return ProxyTypeDetectComplete();
    ConnectNotify(nullptr, CS_BINDING, true);
    return true;
}

bool tProxyDetectChannel::Connect(const tsSockAddress& to) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (mPending != PENDING_NONE) {
        LC_TLOG(mFactory->Log(), "Transport: can't connect tProxyDetectChannel - not closed");
        return false;
    }
    mPending = PENDING_CONNECT;
    mConnectAddress = to;
    if (mFactory->IsDetectComplete()) return ProxyTypeDetectComplete();
    ConnectNotify(&to, CS_CONNECTING, true);
    return true;
}

tTransportChannelPtr tProxyDetectChannel::Proxied() { return ProxyChannel(); }

bool tProxyDetectChannel::CheckConnection(const tsSockAddress& to) {
    tTransportChannelPtr p = Proxied();
    return p ? p->CheckConnection(to) : false;
}

bool tProxyDetectChannel::Send(const tsSockAddress& to, const void* data, unsigned long length) {
    tTransportChannelPtr p = Proxied();
    return p ? p->Send(to, data, length) : false;
}

bool tProxyDetectChannel::Close() {
    tTransportChannelPtr p = Proxied();
    return p ? p->Close() : false;
}

bool tProxyDetectChannel::CloseConnection(const tsSockAddress& to) {
    tTransportChannelPtr p = Proxied();
    return p ? p->CloseConnection(to) : false;
}

bool tProxyDetectChannel::TryNextRoute() {
    tTransportChannelPtr p = Proxied();
    return p ? p->TryNextRoute() : false;
}

void* tProxyDetectChannel::GetTransportControl(int id) {
    tTransportChannelPtr p = Proxied();
    return p ? p->GetTransportControl(id) : nullptr;
}

const tsSockAddress* tProxyDetectChannel::GetAddress() {
    tTransportChannelPtr p = Proxied();
    return p ? p->GetAddress() : &dummyAddress;
}

const char* tProxyDetectChannel::GetProtocolName() {
    tTransportChannelPtr p = Proxied();
    return p ? p->GetProtocolName() : "INVALID PROTOCOL (PROXY CHANNEL)";
}

void tProxyDetectChannel::OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                                          unsigned long length) {
    (void)channel;
    DeliverRead(from, data, length);
}

void tProxyDetectChannel::OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                                             teConnState state) {
    (void)channel;
    // The proxy below is one connection, closed whether it names its
    // destination or not: a new Connect may follow.
    if (state == CS_CLOSED) {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        mPending = PENDING_NONE;
    }
    DeliverConnect(address, state);
}

}  // namespace Proxy

tTransportFactoryPtr CreateHttpProxyFactory(tiTaskManager* taskManager, tLogPtr log,
                                            const tsProxyFactorySettings& settings, const tsSockAddress* addresses,
                                            unsigned count) {
    auto* factory = new Proxy::tProxyFactory(taskManager, std::move(log), settings, addresses, count, true);
    tTransportFactoryPtr held(factory);
    factory->StartDetection();
    return held;
}

tTransportFactoryPtr CreateSocksProxyFactory(tiTaskManager* taskManager, tLogPtr log,
                                             const tsProxyFactorySettings& settings, const tsSockAddress* addresses,
                                             unsigned count) {
    return tTransportFactoryPtr(
        new Proxy::tProxyFactory(taskManager, std::move(log), settings, addresses, count, false));
}

}  // namespace Norvan
