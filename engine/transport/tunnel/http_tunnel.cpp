#include "engine/transport/tunnel/http_tunnel.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/base/host_address.h"
#include "engine/transport/tunnel/tunnel_text.h"

namespace Norvan {
namespace Tunnel {

namespace {

constexpr int kSequenceNumbers = 999;
constexpr unsigned kReconnectMs = 1000;
enum { TASK_SEND = 0, TASK_KEEP_ALIVE = 1, TASK_RECONNECT = 2 };

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    size_t n = std::strlen(prefix);
    return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

// The assigned address of a "c:" line, in the form the line carries it.
struct tAssignment {
    std::string sn, sp, tag;
};

// A task of the pool that reaches it only through the link, which the pool
// cuts when it goes; holds the link's lock while it runs.
class tPoolTask : public tiTask {
public:
    typedef std::function<void()> tRun;
    tPoolTask(const char* name, std::shared_ptr<void> link, std::mutex* lock, void* key, std::function<bool()> alive,
              tRun run)
        : tiTask(name), mLink(std::move(link)), mLock(lock), mKey(key), mAlive(std::move(alive)), mRun(std::move(run)) {}
    void* GetOwner() override { return mKey; }
    void OnTask() override {
        std::lock_guard<std::mutex> hold(*mLock);
        if (mAlive()) mRun();
    }

private:
    std::shared_ptr<void> mLink;
    std::mutex* mLock;
    void* mKey;
    std::function<bool()> mAlive;
    tRun mRun;
};

}  // namespace

std::string UriAuthority(const tTunnelUrl& url, int port) {
    return port == 80 ? url.host : url.host + ":" + std::to_string(port);
}

tTunnelUrl ParseTunnelUrl(const char* url) {
    tTunnelUrl out;
    std::string text = url ? url : "";
    if (StartsWithNoCase(text, "http://")) text.erase(0, 7);
    if (StartsWithNoCase(text, "https://")) {
        text.erase(0, 8);
        out.https = true;
    }
    size_t slash = text.find('/');
    if (slash == std::string::npos) {
        out.host = text;
    } else {
        out.host = text.substr(0, slash);
        out.path = text.substr(slash);
        if (!out.path.empty() && out.path.back() == '/') out.path.pop_back();
    }
    return out;
}

std::string AddressPrefix(const tsSockAddress& address) {
    unsigned char p[10] = {0, 0, 0, 1};
    uint32_t ip = address.Ip();
    p[4] = (unsigned char)(ip >> 24);
    p[5] = (unsigned char)(ip >> 16);
    p[6] = (unsigned char)(ip >> 8);
    p[7] = (unsigned char)ip;
    p[8] = (unsigned char)(address.port >> 8);
    p[9] = (unsigned char)address.port;
    return std::string(reinterpret_cast<char*>(p), sizeof p);
}

// ---------------------------------------------------------------------------
// Factory

tHttpTunnelFactory::tHttpTunnelFactory(tiTaskManager* taskManager, const tsTransportHttpTunnelSettings* settings,
                                       tLogPtr log)
    : mTaskManager(taskManager), mSettings(settings ? &mCopy : nullptr), mLog(std::move(log)) {
    if (!settings) return;
    mCopy = *settings;
    mCopy.url[sizeof mCopy.url - 1] = 0;
    mPool.reset(new tHttpTunnelSendPool(taskManager, mSettings, mLog));
}

tHttpTunnelFactory::~tHttpTunnelFactory() { mPool.reset(); }

tTransportChannelPtr tHttpTunnelFactory::CreateChannel(const char* protocol, tTransportChannelPtr lower) {
    if (!lower || !protocol || !mSettings) return nullptr;
    bool datagram;
    if (SameProtocol(protocol, "HttpUdpTunnel"))
        datagram = true;
    else if (SameProtocol(protocol, "HttpTcpTunnel"))
        datagram = false;
    else
        return nullptr;
    return tTransportChannelPtr(new tHttpTunnelChannel(this, lower, datagram, mSettings->askGzip != 0, mLog));
}

// ---------------------------------------------------------------------------
// Channel: the download side

tHttpTunnelChannel::tHttpTunnelChannel(tHttpTunnelFactory* factory, tTransportChannelPtr lower, bool datagram,
                                       bool gzip, tLogPtr log)
    : tAutoTransportChannel(factory->TaskManager()),
      mFactory(factory),
      mLower(std::move(lower)),
      mLog(std::move(log)),
      mDatagram(datagram),
      mGzip(gzip) {
    std::memset(&mInflate, 0, sizeof mInflate);
    mLower->SetClient(this);
}

tHttpTunnelChannel::~tHttpTunnelChannel() {
    mLower->SetClient(nullptr);
    EndInflate();
}

void tHttpTunnelChannel::EndInflate() {
    if (!mInflateOpen) return;
    int r = inflateEnd(&mInflate);
    if (r != Z_OK) LC_TLOG(mLog, "Transport: zlib inflateEnd fail %d", r);
    mInflateOpen = false;
    std::memset(&mInflate, 0, sizeof mInflate);
}

bool tHttpTunnelChannel::OpenInflate() {
    EndInflate();
    if (inflateInit2(&mInflate, -15) != Z_OK) {
        LC_TLOG(mLog, "Transport: zlib inflateInit2 fail");
        return false;
    }
    mInflateOpen = true;
    mGzipSkip = 10;
    return true;
}

tTransportChannelPtr tHttpTunnelChannel::Clone() {
    tTransportChannelPtr lower = mLower->Clone();
    if (!lower) return nullptr;
    tTransportChannelPtr copy(new tHttpTunnelChannel(mFactory.get(), lower, mDatagram, mGzip, mLog));
    copy->SetClient(GetClient());
    return copy;
}

bool tHttpTunnelChannel::StartLower(const char* failure) {
    tHttpTunnelSendPool* pool = mFactory->Pool();
    if (!pool) return false;
    // An https address is only ever reached through TLS.
    if (pool->Url().https && !mLower->GetTransportControl(kControlTls)) {
        LC_TLOG(mLog, "Transport: http tunnel - https address needs a Tls layer below the tunnel");
        return false;
    }
    mTag.clear();
    mOwn = tsSockAddress();
    mInBody = false;
    mReply.reset();
    mLowerClosing = false;
    mTlsPending = false;
    mHead.clear();
    mLines.clear();
    EndInflate();
    if (!mLower->Connect(pool->Server())) {
        LC_TLOG(mLog, "%s", failure);
        return false;
    }
    return true;
}

bool tHttpTunnelChannel::Bind(int port) {
    (void)port;
    if (!mDatagram) {
        LC_TLOG(mLog, "Transport: http tunnel - can't bind tcp channel");
        return false;
    }
    if (mState != CS_CLOSED) {
        LC_TLOG(mLog, "Transport: http tunnel - can't bind not closed channel");
        return false;
    }
    mTarget = tsSockAddress();
    mState = CS_BINDING;
    return StartLower("Transport: http tunnel - can't bind - in socket connection fail");
}

bool tHttpTunnelChannel::Connect(const tsSockAddress& to) {
    if (to.IsEmpty()) return false;
    if (mState != CS_CLOSED) {
        LC_TLOG(mLog, "Transport: http tunnel - can't connect not closed channel");
        return false;
    }
    mState = CS_CONNECTING;
    mTarget = to;
    return StartLower("Transport: http tunnel - can't connect - in socket connection fail");
}

bool tHttpTunnelChannel::CheckConnection(const tsSockAddress& to) {
    if (mDatagram) return mState != CS_CLOSED;
    return mState == CS_CONNECTED && to == mTarget;
}

void* tHttpTunnelChannel::GetTransportControl(int id) {
    if (id == kControlRelay) return static_cast<tiTransportChannel*>(this);
    return mLower->GetTransportControl(id);
}

std::string tHttpTunnelChannel::BuildTunnelData(const tsSockAddress& address, const void* bytes, unsigned long count) {
    std::string data;
    if (mDatagram) data = AddressPrefix(address);
    data.append(static_cast<const char*>(bytes), count);
    int sequence;
    {
        std::lock_guard<std::recursive_mutex> hold(mSequenceLock);
        sequence = mSequence;
        mSequence = (mSequence + 1) % kSequenceNumbers;
    }
    char number[16];
    std::snprintf(number, sizeof number, "%d", sequence);
    return UrlEncodeString(std::string("\n") + number + ":" + Base64::encodeFromArray(data.data(), data.size()));
}

bool tHttpTunnelChannel::Send(const tsSockAddress& to, const void* data, unsigned long length) {
    tHttpTunnelSendPool* pool = mFactory->Pool();
    if ((mState != CS_BOUND && mState != CS_CONNECTED) || !pool) return false;
    if (length == 0) return true;
    if (!data) return false;
    if (mDatagram && length > kMaxDatagram) {
        LC_TLOG(mLog, "Transport: http tunnel - datagram of %lu bytes is too long", length);
        return false;
    }
    // A stream message the pool refuses gives its number back: the caller
    // sends the same bytes again, and the server must see no gap.
    std::lock_guard<std::recursive_mutex> hold(mSequenceLock);
    const int sequence = mSequence;
    if (pool->SendBuffer(mTag, BuildTunnelData(to, data, length), mDatagram, 0)) return true;
    if (!mDatagram) mSequence = sequence;
    return false;
}

bool tHttpTunnelChannel::Close() { return CloseChannel(true); }

bool tHttpTunnelChannel::CloseChannel(bool lowerOpen) {
    tTransportChannelPtr self(this);
    tHttpTunnelSendPool* pool = mFactory->Pool();
    if (mState == CS_CLOSED || !pool) return false;
    LC_TLOG(mLog, "Transport: closing http tunnel");
    // The server hears of it only when it gave the channel a tag.
    if (!mTag.empty()) pool->SendBuffer(mTag, BuildTunnelData(mTarget, "c:disconnect", 12), mDatagram, 0);
    mState = CS_CLOSED;
    // The lower channel's closed report answers this close.
    mLowerClosing = lowerOpen;
    bool closed = mLower->Close();
    ConnectNotify(nullptr, CS_CLOSED, true);
    return closed;
}

void tHttpTunnelChannel::Fail(const char* why) {
    LC_TLOG(mLog, "Transport: http tunnel - %s", why);
    if (mState != CS_CLOSED) Close();
}

void tHttpTunnelChannel::SendRequest() {
    tHttpTunnelSendPool* pool = mFactory->Pool();
    const tTunnelUrl& url = pool->Url();
    const tsTransportHttpTunnelSettings* settings = mFactory->Settings();
    std::string s;
    int p = 0;
    if (mState == CS_CONNECTING) {
        char dotted[32];
        IpToString(dotted, mTarget.Ip(), sizeof dotted);
        s = UrlEncodeString(dotted);
        p = mTarget.port;
    }
    char request[1024];
    int n = std::snprintf(request, sizeof request,
                          "GET http://%s%s/?a=c&sw=%d&s=%s&p=%d&o=%d HTTP/1.0\r\nHost: %s:%u\r\n%s\r\n",
                          UriAuthority(url, settings->port).c_str(), url.path.c_str(), kSequenceNumbers, s.c_str(), p, mDatagram ? 4 : 0,
                          url.host.c_str(), unsigned(settings->port), mGzip ? "Accept-Encoding: gzip\r\n" : "");
    if (n < 0 || size_t(n) >= sizeof request) {
        Fail("tunnel request longer than 1024 bytes");
        return;
    }
    if (!mLower->Send(pool->Server(), request, (unsigned long)n)) Fail("can't send the tunnel request");
}

void tHttpTunnelChannel::OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                                            teConnState state) {
    (void)channel;
    (void)address;
    tTransportChannelPtr self(this);
    if (state == CS_CONNECTED) {
        if (mState == CS_CLOSED) return;
        tHttpTunnelSendPool* pool = mFactory->Pool();
        if (mTlsPending) {
            // TLS is up.
            mTlsPending = false;
        } else if (auto* tls = static_cast<tiTlsChannelControl*>(mLower->GetTransportControl(kControlTls))) {
            mTlsPending = true;
            if (!tls->StartSSL(pool->Url().host.c_str(), false)) {
                mTlsPending = false;
                Fail("can't start TLS to the tunnel server");
            }
            return;
        } else if (pool->Url().https) {
            Fail("https address needs a Tls layer below the tunnel");
            return;
        }
        LC_TLOG(mLog, "Transport: http tunnel On In channel connected");
        if (mState == CS_BINDING || mState == CS_CONNECTING) SendRequest();
        return;
    }
    // The lower channel is one connection: a proxy below names it in its
    // closed report, a socket does not.
    if (state == CS_CLOSED) {
        LC_TLOG(mLog, "Transport: http tunnel On In channel closed");
        if (mLowerClosing) {
            mLowerClosing = false;
            return;
        }
        if (mState != CS_CLOSED) CloseChannel(false);
    }
}

void tHttpTunnelChannel::OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                                         unsigned long length) {
    (void)channel;
    (void)from;
    tTransportChannelPtr self(this);
    if (mState == CS_CLOSED || !data) return;
    const char* bytes = static_cast<const char*>(data);
    if (mInBody) {
        Body(bytes, length);
        return;
    }
    // The reply: a head with a status line, or (without one) body at once.
    if (!mReply) {
        mHead.append(bytes, length);
        size_t compare = mHead.size() < 5 ? mHead.size() : 5;
        if (strncasecmp(mHead.c_str(), "HTTP/", compare) != 0) {
            std::string body;
            body.swap(mHead);
            mInBody = true;
            if (mGzip && !OpenInflate()) return;
            Body(body.data(), body.size());
            return;
        }
        if (mHead.size() < 5) return;
        mReply.reset(new tHttpReplyReader(true));
        bytes = mHead.data();
        length = mHead.size();
    }
    bool fed = mReply->Feed(bytes, length);
    mHead.clear();
    if (!fed) {
        LC_TLOG(mLog, "Transport: http tunnel - tunnel reply: %s", mReply->Error().c_str());
        Fail("tunnel not opened");
        return;
    }
    tHttpReply head;
    if (!mReply->Next(head)) return;
    if (head.status != 200) {
        LC_TLOG(mLog, "Transport: http tunnel - server refused the tunnel: %d", head.status);
        Fail("tunnel not opened");
        return;
    }
    mGzip = strcasecmp(head.Header("Content-Encoding").c_str(), "gzip") == 0;
    std::string body = mReply->TakeBody();
    mReply.reset();
    mInBody = true;
    if (mGzip && !OpenInflate()) return;
    Body(body.data(), body.size());
}

bool tHttpTunnelChannel::Body(const char* data, size_t length) {
    if (!mGzip) return Text(data, length);
    size_t skip = mGzipSkip < length ? mGzipSkip : length;
    mGzipSkip -= skip;
    data += skip;
    length -= skip;
    if (length == 0 || !mInflateOpen) return true;
    mInflate.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    mInflate.avail_in = uInt(length);
    size_t total = 0;
    char out[kInflateArea];
    for (;;) {
        mInflate.next_out = reinterpret_cast<Bytef*>(out);
        mInflate.avail_out = sizeof out;
        int r = inflate(&mInflate, Z_SYNC_FLUSH);
        size_t produced = sizeof out - mInflate.avail_out;
        total += produced;
        if (total > size_t(kMaxInflatedPerRead)) {
            Fail("inflated data over the limit");
            return false;
        }
        if (produced && !Text(out, produced)) return false;
        if (r == Z_STREAM_END) {
            // The member ends; what follows is not read.
            EndInflate();
            return true;
        }
        if (r == Z_BUF_ERROR) return true;
        if (r != Z_OK) {
            char why[64];
            std::snprintf(why, sizeof why, "zlib inflate fail %d", r);
            Fail(why);
            return false;
        }
        if (mInflate.avail_in == 0 && mInflate.avail_out != 0) return true;
        if (mState == CS_CLOSED) return false;
    }
}

bool tHttpTunnelChannel::Text(const char* data, size_t length) {
    if (mState == CS_BOUND || mState == CS_CONNECTED) {
        Recv(data, length);
        return mState != CS_CLOSED;
    }
    mLines.append(data, length);
    TakeAssignment();
    if (mState == CS_CLOSED) return false;
    if (mState != CS_BOUND && mState != CS_CONNECTED && mLines.size() > kMaxLine) {
        Fail("tunnel reply line too long");
        return false;
    }
    return true;
}

void tHttpTunnelChannel::TakeAssignment() {
    size_t pos = 0;
    for (;;) {
        size_t eol = mLines.find('\n', pos);
        if (eol == std::string::npos) break;
        std::string line = mLines.substr(pos, eol - pos);
        pos = eol + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, 2, "c:") != 0) continue;
        std::string text = line.substr(2);
        std::string sn = getParameter(text, "sn"), sp = getParameter(text, "sp"), tag = getParameter(text, "i");
        if (sn.empty() || sp.empty() || tag.empty()) {
            LC_TLOG(mLog, "Transport: Tunnel control message received: [%s]", text.c_str());
            continue;
        }
        mLines.erase(0, pos);
        LC_TLOG(mLog, "Transport: http tunnel tag %s assigned to port %s:%s", tag.c_str(), sn.c_str(), sp.c_str());
        unsigned long ip = 0;
        StringToIP(sn.c_str(), ip);
        mOwn = tsSockAddress(uint32_t(ip), uint16_t(std::atoi(sp.c_str())));
        mTag = tag;
        bool connecting = mState == CS_CONNECTING;
        mState = connecting ? CS_CONNECTED : CS_BOUND;
        mFactory->Pool()->InitiateOutChannels(mLower, mGzip);
        ConnectNotify(connecting ? &mTarget : nullptr, connecting ? CS_CONNECTED : CS_BOUND, false);
        // Lines that came with the reply are data like any other.
        if (mState != CS_CLOSED && !mLines.empty()) {
            std::string rest;
            rest.swap(mLines);
            Recv(rest.data(), rest.size());
        }
        return;
    }
    mLines.erase(0, pos);
}

void tHttpTunnelChannel::Recv(const void* bytes, unsigned long count) {
    tTransportChannelPtr self(this);
    if (mState != CS_BOUND && mState != CS_CONNECTED) {
        LC_TLOG(mLog, "Transport: http tunnel - can't recv from unconnected channel");
        return;
    }
    if (bytes) mLines.append(static_cast<const char*>(bytes), count);
    std::string joined, decoded;
    size_t pos = 0;
    bool failed = false;
    for (;;) {
        size_t eol = mLines.find('\n', pos);
        if (eol == std::string::npos) break;
        const char* line = mLines.data() + pos;
        size_t length = eol - pos;
        pos = eol + 1;
        switch (DecodeTunnelLine(line, length, decoded)) {
            case LINE_EMPTY:
                break;
            case LINE_CONTROL:
                LC_TLOG(mLog, "Transport: Tunnel control message received: [%s]", decoded.c_str());
                break;
            case LINE_BAD:
                if (mDatagram) {
                    LC_TLOG(mLog, "Transport: http tunnel - line is not Base64, datagram dropped");
                } else {
                    failed = true;
                }
                break;
            case LINE_DATA:
                if (!mDatagram) {
                    joined += decoded;
                } else if (decoded.size() > 10) {
                    const unsigned char* p = reinterpret_cast<const unsigned char*>(decoded.data());
                    tsSockAddress from((uint32_t(p[4]) << 24) | (uint32_t(p[5]) << 16) | (uint32_t(p[6]) << 8) | p[7],
                                       uint16_t((p[8] << 8) | p[9]));
                    ReadNotify(&from, decoded.data() + 10, decoded.size() - 10);
                }
                break;
        }
        if (failed || mState == CS_CLOSED) break;
    }
    if (mState == CS_CLOSED) return;
    mLines.erase(0, pos);
    if (!joined.empty()) ReadNotify(&mTarget, joined.data(), joined.size());
    if (failed) {
        // A stream cannot go on with a piece missing.
        Fail("line is not Base64, stream closed");
        return;
    }
    if (mState != CS_CLOSED && mLines.size() > kMaxLine) Fail("tunnel line too long");
}

// ---------------------------------------------------------------------------
// Send pool: the upload side

tHttpTunnelSendPool::tHttpTunnelSendPool(tiTaskManager* taskManager, const tsTransportHttpTunnelSettings* settings,
                                         tLogPtr log)
    : mTaskManager(taskManager), mSettings(settings), mLog(std::move(log)), mLink(std::make_shared<tLink>()) {
    mLink->pool = this;
    mUrl = ParseTunnelUrl(settings->url);
    unsigned long ip = 0;
    if (!mUrl.host.empty() && !ResolveHostName(mUrl.host.c_str(), ip))
        LC_TLOG(mLog, "Transport: tunnel server [%s] not resolved", mUrl.host.c_str());
    mServer = tsSockAddress(uint32_t(ip), uint16_t(settings->port));
}

tHttpTunnelSendPool::~tHttpTunnelSendPool() {
    {
        std::lock_guard<std::mutex> hold(mLink->lock);
        mLink->pool = nullptr;
    }
    if (mTaskManager)
        for (int kind = TASK_SEND; kind <= TASK_RECONNECT; ++kind) Unschedule(kind);
    for (tUpload* u : {&mActive, &mStandby}) {
        if (!u->channel) continue;
        u->channel->SetClient(nullptr);
        u->channel->Close();
        u->channel = nullptr;
    }
}

void tHttpTunnelSendPool::Schedule(int kind, unsigned ms) {
    if (!mTaskManager) return;
    static const char* const kNames[] = {"tSendTask", "tHttpTunnelSendPool", "tHttpTunnelSendPool"};
    void* key = reinterpret_cast<char*>(mLink.get()) + kind;
    std::shared_ptr<tLink> link = mLink;
    tLink* raw = link.get();
    std::function<void()> run;
    if (kind == TASK_SEND)
        run = [raw] { raw->pool->DoSend(raw->pool->mSendTaskDatagram); };
    else if (kind == TASK_KEEP_ALIVE)
        run = [raw] { raw->pool->OnTask(); };
    else
        run = [raw] {
            tHttpTunnelSendPool* pool = raw->pool;
            if (!pool->mReady && !pool->mActive.connecting && !pool->mActive.connected) pool->ConnectUpload(pool->mActive);
        };
    mTaskManager->AddTask(new tPoolTask(kNames[kind], link, &raw->lock, key, [raw] { return raw->pool != nullptr; },
                                        std::move(run)),
                          ms, true);
}

void tHttpTunnelSendPool::Unschedule(int kind) {
    if (mTaskManager) mTaskManager->RemoveTasksByOwner(reinterpret_cast<char*>(mLink.get()) + kind);
}

void tHttpTunnelSendPool::ConnectUpload(tUpload& upload) {
    if (!upload.channel || upload.connecting || upload.connected) return;
    upload.Reset();
    upload.connecting = true;
    if (!upload.channel->Connect(mServer)) {
        upload.connecting = false;
        LC_TLOG(mLog, "Transport: tunnel out channel can't connect");
    }
}

bool tHttpTunnelSendPool::InitiateOutChannels(tTransportChannelPtr lower, bool gzip) {
    mUploadGzip = gzip;
    if (!mActive.channel) {
        tTransportChannelPtr channel = lower->Clone();
        if (!channel) return false;
        channel->SetClient(this);
        mActive.channel = channel;
        ConnectUpload(mActive);
    }
    if (!mStandby.channel) {
        tTransportChannelPtr channel = lower->Clone();
        if (!channel) return false;
        channel->SetClient(this);
        mStandby.channel = channel;
    }
    return true;
}

bool tHttpTunnelSendPool::SendBuffer(const std::string& tag, const std::string& message, bool datagram, int sequence) {
    (void)sequence;
    if (!mReady) {
        LC_TLOG(mLog, "Transport: no tunnel out channel ready");
        if (datagram && mPending.size() > size_t(mSettings->bufferSize)) {
            LC_TLOG(mLog, "Transport: tunnel skip udp out packet - buffer overflow");
            mPending.clear();
            return false;
        }
        // A stream cannot lose bytes: what waits stays, and more is refused
        // once the buffer size is reached.
        const size_t limit = mSettings->bufferSize > 0 ? size_t(mSettings->bufferSize) : 0;
        if (!datagram && mPending.size() + tag.size() + message.size() + 6 > limit) {
            LC_TLOG(mLog,
                    "Transport: tunnel tcp out data waiting for an upload connection would exceed %d bytes, send "
                    "refused",
                    int(limit));
            return false;
        }
    }
    mPending += mPending.empty() ? "d=" : "%0a";
    mPending += "%3e";
    mPending += tag;
    mPending += message;
    StartSendTask(datagram);
    return true;
}

void tHttpTunnelSendPool::StartSendTask(bool datagram) {
    if (mPending.empty() || mSendScheduled) return;
    if (!mSendTaskMade) {
        mSendTaskMade = true;
        mSendTaskDatagram = datagram;
    }
    Unschedule(TASK_SEND);
    mSendScheduled = true;
    Schedule(TASK_SEND, datagram ? unsigned(mSettings->packetRate > 0 ? mSettings->packetRate : 0) : 0);
}

bool tHttpTunnelSendPool::CanSend() const {
    // One request at a time on a connection: the server may end it after
    // any reply, and a request sent behind that reply would be lost.
    return mReady && !mSwapPending && mActive.connected && mActive.allowed != 0 && mActive.outstanding == 0;
}

void tHttpTunnelSendPool::DoSend(bool datagram) {
    mSendScheduled = false;
    if (mPending.empty()) return;
    std::string request;
    if (!BuildTunnelMessage(mPending, request)) {
        LC_TLOG(mLog, "Transport: can't Build tunnel message");
        mPending.clear();
        return;
    }
    if (!CanSend()) {
        // The server takes no more requests here: the standby takes over.
        if (mReady && mActive.allowed == 0) ConnectUpload(mStandby);
        return;
    }
    if (mActive.channel->Send(mServer, request.data(), request.size())) {
        mActive.unanswered = mPending;
        mPending.clear();
        ++mActive.outstanding;
        if (mActive.allowed > 0) --mActive.allowed;
    } else if (datagram && mPending.size() > size_t(mSettings->bufferSize)) {
        LC_TLOG(mLog, "Transport: tunnel udp channel send fail, skip buffer size %d", int(mPending.size()));
        mPending.clear();
    } else if (datagram) {
        // Most often the connection is closing under the send: the next one
        // takes the datagrams, within the buffer size.
        LC_TLOG(mLog, "Transport: tunnel udp channel send fail, keep buffer size %d", int(mPending.size()));
    } else {
        LC_TLOG(mLog, "Transport: tunnel tcp channel send fail, collect buffer size %d", int(mPending.size()));
    }
}

bool tHttpTunnelSendPool::BuildTunnelMessage(const std::string& body, std::string& out) {
    std::string payload;
    if (mUploadGzip) {
        z_stream z;
        std::memset(&z, 0, sizeof z);
        int r = deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        if (r != Z_OK) {
            LC_TLOG(mLog, "Transport: zlib deflateInit2 fail (%d)", r);
            return false;
        }
        static const unsigned char kHeader[10] = {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0x03};
        std::vector<unsigned char> area(deflateBound(&z, uLong(body.size())) + 64);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
        z.avail_in = uInt(body.size());
        z.next_out = area.data();
        z.avail_out = uInt(area.size());
        int flushes[3] = {Z_NO_FLUSH, Z_SYNC_FLUSH, Z_FINISH};
        for (int flush : flushes) deflate(&z, flush);
        size_t produced = area.size() - z.avail_out;
        r = deflateEnd(&z);
        if (r != Z_OK) LC_TLOG(mLog, "Transport: zlib end compress fail %d", r);
        payload.assign(reinterpret_cast<const char*>(kHeader), sizeof kHeader);
        payload.append(reinterpret_cast<const char*>(area.data()), produced);
        uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
        uint32_t size = uint32_t(body.size());
        for (uint32_t v : {crc, size})
            for (int i = 0; i < 4; ++i) payload += char((v >> (8 * i)) & 0xFF);
    } else {
        payload = body;
    }
    char head[1024];
    int n = std::snprintf(head, sizeof head,
                          "POST http://%s%s/?a=s HTTP/1.1\r\nHost: %s:%u\r\nContent-Type: %s\r\n%sConnection: "
                          "%s\r\nContent-Length: %u\r\n\r\n",
                          UriAuthority(mUrl, mSettings->port).c_str(), mUrl.path.c_str(), mUrl.host.c_str(),
                          unsigned(mSettings->port),
                          "application/x-www-form-urlencoded", mUploadGzip ? "Content-Encoding: gzip\r\n" : "",
                          "Keep-Alive", unsigned(payload.size()));
    if (n < 0 || size_t(n) >= sizeof head) return false;
    out.assign(head, size_t(n));
    out += payload;
    return true;
}

void tHttpTunnelSendPool::StartKeepAliveCheck() {
    if (mKeepAlive == 0) return;
    Unschedule(TASK_KEEP_ALIVE);
    Schedule(TASK_KEEP_ALIVE, unsigned(mKeepAlive * 0.7));
}

void tHttpTunnelSendPool::OnTask() { ConnectUpload(mStandby); }

void tHttpTunnelSendPool::Requeue(tUpload& upload) {
    if (upload.unanswered.empty()) return;
    LC_TLOG(mLog, "Transport: tunnel out channel closed before its reply, %d bytes sent again",
            int(upload.unanswered.size()));
    // Both bodies are "d=" and messages joined by "%0a".
    std::string body;
    body.swap(upload.unanswered);
    if (!mPending.empty()) body += "%0a" + mPending.substr(2);
    mPending.swap(body);
}

void tHttpTunnelSendPool::CloseStandby() {
    if (!mStandby.channel) return;
    Requeue(mStandby);
    bool open = mStandby.connecting || mStandby.connected || mStandby.tlsPending;
    mStandby.Reset();
    if (!open) return;
    // Its closed report is the answer to this close, not news.
    mStandby.closing = true;
    mStandby.channel->Close();
}

void tHttpTunnelSendPool::Below() {
    CloseStandby();
    mReady = true;
    StartKeepAliveCheck();
    StartSendTask(false);
}

void tHttpTunnelSendPool::TakeOver() {
    std::swap(mActive, mStandby);
    mSwapPending = false;
    Below();
}

void tHttpTunnelSendPool::Connected(bool fromStandby) {
    if (!fromStandby) {
        Below();
        return;
    }
    // Requests still waiting for their replies finish on the old connection.
    if (mReady && mActive.connected && mActive.outstanding > 0) {
        mSwapPending = true;
        return;
    }
    TakeOver();
}

void tHttpTunnelSendPool::OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                                             teConnState state) {
    tUpload* u = channel == mActive.channel ? &mActive : channel == mStandby.channel ? &mStandby : nullptr;
    if (state == CS_CONNECTED) {
        if (!u) {
            LC_TLOG(mLog, "Transport: http tunnel unknown out channel %p connected", (void*)channel.get());
            return;
        }
        if (!u->connecting && !u->tlsPending) return;  // a report of a connection already closed
        if (u->tlsPending) {
            u->tlsPending = false;
        } else if (auto* tls = static_cast<tiTlsChannelControl*>(channel->GetTransportControl(kControlTls))) {
            u->tlsPending = true;
            u->connecting = false;
            if (!tls->StartSSL(mUrl.host.c_str(), false)) {
                LC_TLOG(mLog, "Transport: tunnel out channel can't start TLS");
                u->Reset();
                channel->Close();
            }
            return;
        } else if (mUrl.https) {
            LC_TLOG(mLog, "Transport: http tunnel - https address needs a Tls layer below the tunnel");
            u->Reset();
            channel->Close();
            return;
        }
        u->connecting = false;
        u->connected = true;
        Connected(u == &mStandby);
        return;
    }
    (void)address;  // each upload channel is one connection, named or not
    if (state != CS_CLOSED || !u) return;
    if (u->closing) {
        u->closing = false;
        return;
    }
    bool active = u == &mActive;
    bool wasOpen = u->connected || u->connecting || u->tlsPending;
    Requeue(*u);
    u->Reset();
    if (!active) {
        // A lost standby takes nothing over: the swap would close the
        // working connection for a dead one.
        mSwapPending = false;
        return;
    }
    if (mSwapPending) {
        // The standby is up already.
        TakeOver();
        return;
    }
    if (mReady) {
        mReady = false;
        LC_TLOG(mLog, "Transport: tunnel out channel closed");
        ConnectUpload(mActive);
        ConnectUpload(mStandby);
    } else if (wasOpen && !mStandby.connecting && !mStandby.connected) {
        // The connection failed before it was ready: try again later.
        Unschedule(TASK_RECONNECT);
        Schedule(TASK_RECONNECT, kReconnectMs);
    }
}

void tHttpTunnelSendPool::OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                                          unsigned long length) {
    (void)from;
    if (channel != mActive.channel || !data) return;
    if (!mActive.reader.Feed(static_cast<const char*>(data), length)) {
        LC_TLOG(mLog, "Transport: tunnel out channel reply: %s", mActive.reader.Error().c_str());
        channel->Close();
        return;
    }
    tHttpReply reply;
    while (mActive.reader.Next(reply)) {
        if (mActive.outstanding > 0) --mActive.outstanding;
        mActive.unanswered.clear();
        if (reply.status < 200 || reply.status > 299)
            LC_TLOG(mLog, "Transport: tunnel server refused data: %d", reply.status);
        std::string keepAlive = reply.Header("Keep-Alive");
        if (!keepAlive.empty()) {
            int timeout = std::atoi(getParameter(keepAlive, "timeout").c_str());
            if (timeout > 0 && unsigned(timeout) * 1000u != mKeepAlive) {
                mKeepAlive = unsigned(timeout) * 1000u;
                StartKeepAliveCheck();
            }
            std::string max = getParameter(keepAlive, "max");
            if (!max.empty()) {
                int left = std::atoi(max.c_str());
                mActive.allowed = left > mActive.outstanding ? left - mActive.outstanding : 0;
                if (left <= 10) ConnectUpload(mStandby);
            }
        }
        // The connection ends after this reply when it says so, or when it is
        // an HTTP/1.0 reply that does not ask to keep it (a forwarding proxy
        // may answer so): nothing more may be sent on it.
        std::string connection = reply.Header("Connection");
        if (connection.empty()) connection = reply.Header("Proxy-Connection");
        bool closes = strcasecmp(connection.c_str(), "close") == 0 ||
                      (reply.version == "HTTP/1.0" && strcasecmp(connection.c_str(), "keep-alive") != 0);
        if (closes) {
            mActive.allowed = 0;
            ConnectUpload(mStandby);
        }
    }
    if (mSwapPending && mActive.outstanding == 0)
        TakeOver();
    else
        StartSendTask(false);
}

}  // namespace Tunnel

tTransportFactoryPtr CreateHttpTunnelFactory(tiTaskManager* taskManager,
                                             const tsTransportHttpTunnelSettings* settings, tLogPtr log) {
    if (!settings) return nullptr;
    return tTransportFactoryPtr(new Tunnel::tHttpTunnelFactory(taskManager, settings, std::move(log)));
}

}  // namespace Norvan
