#include "engine/transport/layers/parallel_channel.h"

#include <algorithm>
#include <string>

#include "engine/transport/layers/serial_channel.h"

namespace Norvan {

namespace {
const char kInvalidProtocol[] = "INVALID PROTOCOL (PARALLEL CHANNEL)";
}

tParallelChannel::tParallelChannel(tTransportManager* manager)
    : tAutoTransportChannel(manager->GetTaskManager()),
      mManager(manager),
      mLog(manager->Log()),
      mNotify(manager->Notify()),
      mSource(manager->CreateSerialChannel()) {}

tParallelChannel::~tParallelChannel() {
    kelvo::scoped_lock lock(mLock);
    DropAllLocked();
}

void tParallelChannel::DropAllLocked() {
    std::vector<tTransportChannelPtr> all;
    all.swap(mCandidates);
    if (mWinner) all.push_back(mWinner);
    mWinner.reset();
    for (tTransportChannelPtr& c : all) {
        c->SetClient(nullptr);
        c->Close();
    }
}

bool tParallelChannel::Start(int port, const tsSockAddress* to) {
    tTransportChannelPtr self(this);
    bool none;
    {
        kelvo::scoped_lock lock(mLock);
        if (mState != CS_CLOSED) return false;
        if (to)
            LC_TLOG(mLog, "Transport: parallel managed connecting channel started");
        else
            LC_TLOG(mLog, "Transport: parallel managed binding channel started");
        mState = to ? CS_CONNECTING : CS_BINDING;
        // A fresh source each time: the last round moved the old one past
        // its routes.
        mSource = mManager->CreateSerialChannel();
        tTransportChannelPtr clone = mSource->Clone();
        while (clone) {
            clone->SetClient(this);
            bool ok = to ? clone->Connect(*to) : clone->Bind(port);
            if (ok)
                mCandidates.push_back(clone);
            else
                clone->SetClient(nullptr);
            clone = mSource->TryNextRoute() ? mSource->Clone() : nullptr;
        }
        none = mCandidates.empty();
        if (none) {
            LC_TLOG(mLog, "Transport: no valid parallel managed channels, notify CS_CLOSED");
            mState = CS_CLOSED;
        }
    }
    if (none) ConnectNotify(nullptr, CS_CLOSED, true);
    return true;
}

bool tParallelChannel::Bind(int port) { return Start(port, nullptr); }

bool tParallelChannel::Connect(const tsSockAddress& to) {
    if (to.IsEmpty()) return false;
    return Start(0, &to);
}

tTransportChannelPtr tParallelChannel::Winner() {
    kelvo::scoped_lock lock(mLock);
    return mWinner;
}

bool tParallelChannel::CheckConnection(const tsSockAddress& to) {
    tTransportChannelPtr w = Winner();
    return w && w->CheckConnection(to);
}

bool tParallelChannel::Send(const tsSockAddress& to, const void* data, unsigned long length) {
    tTransportChannelPtr w;
    {
        kelvo::scoped_lock lock(mLock);
        if (mState != CS_BOUND && mState != CS_CONNECTED) return false;
        w = mWinner;
    }
    return w && w->Send(to, data, length);
}

bool tParallelChannel::CloseConnection(const tsSockAddress& to) {
    tTransportChannelPtr w = Winner();
    return w && w->CloseConnection(to);
}

bool tParallelChannel::Close() {
    tTransportChannelPtr self(this);
    {
        kelvo::scoped_lock lock(mLock);
        if (mState == CS_CLOSED) return false;
        DropAllLocked();
        mState = CS_CLOSED;
        LC_TLOG(mLog, "Transport: managed parallel - all channels closed");
    }
    ConnectNotify(nullptr, CS_CLOSED, true);
    return true;
}

void* tParallelChannel::GetTransportControl(int id) {
    if (id == kControlNotify) return mNotify;
    tTransportChannelPtr w = Winner();
    return w ? w->GetTransportControl(id) : nullptr;
}

const tsSockAddress* tParallelChannel::GetAddress() {
    tTransportChannelPtr w = Winner();
    return w ? w->GetAddress() : &dummyAddress;
}

const char* tParallelChannel::GetProtocolName() {
    tTransportChannelPtr w = Winner();
    return w ? w->GetProtocolName() : kInvalidProtocol;
}

teConnState tParallelChannel::State() {
    kelvo::scoped_lock lock(mLock);
    return mState;
}

unsigned tParallelChannel::CandidateCount() {
    kelvo::scoped_lock lock(mLock);
    return unsigned(mCandidates.size());
}

tTransportChannelPtr tParallelChannel::Clone() {
    tParallelChannel* copy = new tParallelChannel(mManager.get());
    tTransportChannelPtr held(copy);
    copy->SetClient(GetClient());
    return held;
}

void tParallelChannel::OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                                       unsigned long length) {
    tTransportChannelPtr self(this);
    if (!channel || channel != Winner()) return;
    ReadNotify(from, data, length);
}

void tParallelChannel::OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                                          teConnState state) {
    tTransportChannelPtr self(this);
    if (state == CS_BOUND || state == CS_CONNECTED) {
        std::vector<tTransportChannelPtr> losers;
        tTransportChannelPtr winner;
        {
            kelvo::scoped_lock lock(mLock);
            if (!mWinner) {
                if (std::find(mCandidates.begin(), mCandidates.end(), channel) == mCandidates.end()) return;
                mWinner = channel;
                for (tTransportChannelPtr& c : mCandidates)
                    if (c != channel) losers.push_back(c);
                mCandidates.clear();
            } else if (channel != mWinner) {
                return;
            }
            winner = mWinner;
            mState = state;
        }
        for (tTransportChannelPtr& c : losers) {
            c->SetClient(nullptr);
            c->Close();
        }
        ConnectNotify(address, state, false);
        auto* managed = static_cast<tManagedChannel*>(winner->GetTransportControl(kControlManaged));
        if (managed && mNotify) {
            std::string route = managed->GetRouteName();
            mNotify->OnTransportRoute(tTransportChannelPtr(this), route.c_str());
        }
        return;
    }
    if (state != CS_CLOSED) return;
    if (address) {
        if (channel && channel == Winner()) ConnectNotify(address, CS_CLOSED, false);
        return;
    }
    {
        kelvo::scoped_lock lock(mLock);
        bool isWinner = channel && channel == mWinner;
        auto it = std::find(mCandidates.begin(), mCandidates.end(), channel);
        if (it == mCandidates.end() && !isWinner) return;
        if (channel) channel->SetClient(nullptr);
        if (it != mCandidates.end()) mCandidates.erase(it);
        if (!isWinner && !mCandidates.empty()) return;
        if (mWinner) {
            mWinner->SetClient(nullptr);
            mWinner.reset();
        }
        mState = CS_CLOSED;
    }
    ConnectNotify(nullptr, CS_CLOSED, false);
}

}  // namespace Norvan
