#include "engine/transport/stun/stun_channel.h"

#include <atomic>
#include <cstring>
#include <strings.h>

namespace Norvan {
namespace Stun {

StunPortBindingRequest::StunPortBindingRequest(tStunChannel* channel, const tsSockAddress& server, tLogPtr log,
                                               tiTaskManager* taskManager)
    : StunRequest(taskManager, server), mChannel(channel), mLog(std::move(log)), mCreated(Time()) {}

void StunPortBindingRequest::Prepare(StunMessage* message) { message->SetType(STUN_BINDING_REQUEST); }

void StunPortBindingRequest::OnResponse(const StunMessage& response) {
    const StunAddressAttribute* mapped = response.GetAddress(STUN_ATTR_XOR_MAPPED_ADDRESS);
    if (!mapped) mapped = response.GetAddress(STUN_ATTR_MAPPED_ADDRESS);
    if (!mapped) {
        LC_TLOG(mLog, "Transport: Binding response missing mapped address.");
        return;
    }
    if (mapped->Family() != STUN_ADDRESS_IPV4) {
        LC_TLOG(mLog, "Transport: Binding address has bad family");
        return;
    }
    mChannel->OnAddAddress(mapped->Ip(), mapped->Port());
}

void StunPortBindingRequest::OnErrorResponse(const StunMessage& response) {
    if (const StunErrorCodeAttribute* e = response.GetErrorCode())
        LC_TLOG(mLog, "Transport: Binding error response: class=%d number=%d reason=%s", int(e->Class()),
                int(e->Number()), e->Reason().c_str());
    else
        LC_TLOG(mLog, "Transport: Bad allocate response error code");
    mChannel->OnAddressError();
}

void StunPortBindingRequest::OnTimeout() {
    const tsSockAddress* a = mChannel->GetAddress();
    LC_TLOG(mLog, "Transport: Binding request timed out from [%x:%d]", unsigned(a->Ip()), int(a->port));
    mChannel->OnAddressError();
}

tStunChannel::tStunChannel(tStunFactory* factory, tTransportChannelPtr lower, const tsSockAddress& server)
    : tLayerChannel(factory->TaskManager(), lower),
      mFactory(factory),
      mLog(factory->Log()),
      mRequests(new StunRequestManager(lower, factory->TaskManager(), factory->Log())),
      mServer(server) {
    StunRequestManager* requests = mRequests.get();
    mRequests->SetScheduler([this, requests](const std::string& id, unsigned ms) {
        AddTimer(requests, ms, [requests, id] { requests->RunPending(id); });
    });
}

tStunChannel::~tStunChannel() { mRequests.reset(); }

tTransportChannelPtr tStunChannel::Clone() {
    tTransportChannelPtr lower = mLower->Clone();
    if (!lower) return nullptr;
    auto* copy = new tStunChannel(mFactory.get(), lower, mServer);
    tTransportChannelPtr held(copy);
    copy->SetClient(GetClient());
    return held;
}

bool tStunChannel::Bind(int port) {
    if (mMapped.port) return false;
    return mLower->Bind(port);
}

bool tStunChannel::Connect(const tsSockAddress& to) {
    if (to.IsEmpty() || mMapped.port) return false;
    mTarget = to;
    return mLower->Bind(0);
}

void* tStunChannel::GetTransportControl(int id) {
    if (id == kControlStun) return this;
    return mLower->GetTransportControl(id);
}

void tStunChannel::OnAddAddress(uint32_t ip, uint16_t port) {
    tsSockAddress mapped(ip, port);
    LC_TLOG(mLog, "Transport: STUN mapped %s->%s", mLower->GetAddress()->toString().c_str(), mapped.toString().c_str());
    if (mReported) return;
    mReported = true;
    mMapped = mapped;
    if (!mTarget.IsEmpty())
        ConnectNotify(&mTarget, CS_CONNECTED, false);
    else
        ConnectNotify(nullptr, CS_BOUND, false);
}

void tStunChannel::OnAddressError() { Close(); }

void tStunChannel::OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                                   unsigned long length) {
    (void)channel;
    tTransportChannelPtr self(this);
    if (mRequests->CheckResponse(data, length)) return;
    ReadNotify(from, data, length);
}

void tStunChannel::OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address, teConnState state) {
    (void)channel;
    (void)address;
    tTransportChannelPtr self(this);
    switch (state) {
    case CS_BOUND:
    case CS_CONNECTED:
        if (mReported) return;
        LC_TLOG(mLog, "Transport: send STUN request to map %s STUN server %s",
                mLower->GetAddress()->toString().c_str(), mServer.toString().c_str());
        mRequests->Send(new StunPortBindingRequest(this, mServer, mLog, mTaskManager));
        return;
    case CS_CONNECTING:
        ConnectNotify(mTarget.IsEmpty() ? nullptr : &mTarget, CS_CONNECTING, false);
        return;
    case CS_CLOSED: {
        if (address) return;
        mRequests->Clear();
        mMapped = tsSockAddress();
        mTarget = tsSockAddress();
        // A channel bound again maps its new port again.
        mReported = false;
        // The channel itself closed: reported without an address, which
        // would name only one connection.
        ConnectNotify(nullptr, CS_CLOSED, false);
        return;
    }
    default:
        return;
    }
}

tStunFactory::tStunFactory(tiTaskManager* taskManager, const tsStunTransportSetting& settings, tLogPtr log)
    : mTaskManager(taskManager), mSettings(settings), mLog(std::move(log)) {}

tTransportChannelPtr tStunFactory::CreateChannel(const char* protocol, tTransportChannelPtr lower) {
    if (!mTaskManager || !lower || !protocol || strcasecmp(protocol, "Stun") != 0) return nullptr;
    const char* below = lower->GetProtocolName();
    if (!below || strcasecmp(below, "udp") != 0) return nullptr;
    std::vector<tsSockAddress> servers = Servers();
    if (servers.empty()) return nullptr;
    return tTransportChannelPtr(new tStunChannel(this, lower, servers.front()));
}

void tStunFactory::AddStunServer(const tsSockAddress& server) {
    kelvo::scoped_lock lock(mLock);
    for (const tsSockAddress& s : mServers)
        if (s == server) return;
    mServers.push_back(server);
}

std::vector<tsSockAddress> tStunFactory::Servers() {
    kelvo::scoped_lock lock(mLock);
    return mServers;
}

}  // namespace Stun

tTransportFactoryPtr CreateStunTransportFactory(tiTaskManager* taskManager, const tsStunTransportSetting* settings,
                                                tiStunAllocator** allocator, tLogPtr log) {
    if (!settings) return nullptr;
    static std::atomic<bool> seeded{false};
    if (!seeded.exchange(true)) Stun::InitRandom(settings->uniqueString, std::strlen(settings->uniqueString));
    auto* factory = new Stun::tStunFactory(taskManager, *settings, std::move(log));
    tTransportFactoryPtr held(factory);
    if (allocator) *allocator = factory;
    return held;
}

}  // namespace Norvan
