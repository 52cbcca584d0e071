/*
 * Walks a route list with two channels: a prototype for the current route, and an active clone of
 * it that does the binding, connecting and sending. Bind and Connect both go through Start, which
 * works only from the closed state, while TryNextRoute changes just the prototype, so a new route
 * takes effect at the next Start after a close. Reports from the active channel come back through
 * OnTransportConnect, which updates mState under mLock and tells the client after releasing it.
 * Calls to the active channel mostly copy its pointer under the lock and run outside it.
 */
#include "engine/transport/layers/serial_channel.h"

namespace Norvan {

namespace {
const char kInvalidRoute[] = "INVALID ROUTE";
const char kInvalidProtocol[] = "INVALID PROTOCOL (MANAGED CHANNEL)";

std::string AddressText(const tsSockAddress* a) { return a ? a->toString() : std::string("NULL"); }
}  // namespace

tManagedChannel::tManagedChannel(tTransportManager* manager)
    : tAutoTransportChannel(manager->GetTaskManager()),
      mLog(manager->Log()),
      mManager(manager),
      mRouteName(kInvalidRoute) {}

tManagedChannel::~tManagedChannel() {
    kelvo::scoped_lock lock(mLock);
    DropActiveLocked();
}

// Callers hold mLock. The client is taken off before Close, so the closing channel has no way to
// report back into this object while the lock is held.
void tManagedChannel::DropActiveLocked() {
    if (!mActive) return;
    tTransportChannelPtr active = mActive;
    mActive.reset();
    active->SetClient(nullptr);
    active->Close();
}

// Builds the prototype on first need and does nothing once there is one. mIndex then points one
// past the prototype's route: after taking route 0 it is 1. If the channel cannot be built, mIndex
// stays where it is and the next call tries the same route again; passing over such a route is
// left to TryNextRoute.
bool tManagedChannel::TakeRouteLocked() {
    if (mPrototype) return true;
    if (mIndex >= mManager->GetRoutesCount()) return false;
    mPrototype = mManager->CreateChannel(mIndex);
    if (!mPrototype) return false;
    mRouteName = mManager->GetRouteName(mIndex);
    ++mIndex;
    return true;
}

// Shared by Bind and Connect: a null address means bind to port, otherwise port is unused. On
// failure the state stays closed and the prototype is kept, so another call tries the same route.
bool tManagedChannel::Start(int port, const tsSockAddress* to) {
    // Declared before the lock and therefore destroyed after it: if this were the last reference,
    // the object would not go away while its own mutex is still held.
    tTransportChannelPtr self(this);
    kelvo::scoped_lock lock(mLock);
    if (mState != CS_CLOSED) return false;
    if (!TakeRouteLocked()) return false;
    // A copy made by Clone can hold an active channel although its state is closed, so that one is
    // dropped before the new one replaces it.
    DropActiveLocked();
    mActive = mPrototype->Clone();
    if (!mActive) return false;
    // The client is set before Connect or Bind, so a report about the attempt has somewhere to go.
    mActive->SetClient(this);
    bool ok = to ? mActive->Connect(*to) : mActive->Bind(port);
    if (ok) {
        mState = to ? CS_CONNECTING : CS_BINDING;
        return true;
    }
    mActive->SetClient(nullptr);
    mActive.reset();
    return false;
}

bool tManagedChannel::Bind(int port) { return Start(port, nullptr); }

bool tManagedChannel::Connect(const tsSockAddress& to) {
    if (to.IsEmpty()) return false;
    return Start(0, &to);
}

// Asks the prototype for a further route of its own before moving along the list. Neither mActive
// nor mState is touched. On a fresh channel with three buildable routes that have no inner
// alternatives, the first call builds route 0, gets false from it, makes route 1 the prototype,
// leaves mIndex at 2 and returns true. The third call finds mIndex at 3 and returns false, with
// route 2 still the prototype.
bool tManagedChannel::TryNextRoute() {
    kelvo::scoped_lock lock(mLock);
    unsigned count = mManager->GetRoutesCount();
    if (!mPrototype) {
        if (mIndex >= count) {
            LC_TLOG(mLog, "Transport: tManagedChannel::TryNextRoute(): [%p], no more routes, index %d", (void*)this,
                    int(mIndex));
            return false;
        }
        mPrototype = mManager->CreateChannel(mIndex);
        if (!mPrototype) {
            // A route that cannot be built is passed over, not the end of
            // the list.
            LC_TLOG(mLog, "Transport: tManagedChannel::TryNextRoute(): [%p], failed to create channel, index %d",
                    (void*)this, int(mIndex));
            ++mIndex;
        } else {
            mRouteName = mManager->GetRouteName(mIndex);
            ++mIndex;
        }
    }
    if (mPrototype && mPrototype->TryNextRoute()) return true;
    for (;;) {
        if (mIndex >= count) {
            LC_TLOG(mLog, "Transport: tManagedChannel::TryNextRoute(): [%p], no more routes, index %d", (void*)this,
                    int(mIndex));
            return false;
        }
        tTransportChannelPtr next = mManager->CreateChannel(mIndex);
        if (!next) {
            LC_TLOG(mLog, "Transport: tManagedChannel::TryNextRoute(): [%p], failed to create channel, index %d",
                    (void*)this, int(mIndex));
            ++mIndex;
            if (mPrototype && mPrototype->TryNextRoute()) return true;
            continue;
        }
        mPrototype = next;
        mRouteName = mManager->GetRouteName(mIndex);
        ++mIndex;
        LC_TLOG(mLog, "Transport: tManagedChannel::TryNextRoute(): [%p], new route %s, new index %d", (void*)this,
                mRouteName.c_str(), int(mIndex));
        return true;
    }
}

bool tManagedChannel::CheckConnection(const tsSockAddress& to) {
    tTransportChannelPtr active;
    {
        // The lock covers only the copy of the pointer. The copied reference keeps the channel
        // alive if Close drops mActive meanwhile, and the call below runs without holding up other
        // users of mLock.
        kelvo::scoped_lock lock(mLock);
        active = mActive;
    }
    return active && active->CheckConnection(to);
}

bool tManagedChannel::Send(const tsSockAddress& to, const void* data, unsigned long length) {
    tTransportChannelPtr active;
    {
        kelvo::scoped_lock lock(mLock);
        // While binding or connecting is still under way the data is refused, not queued; the
        // caller gets false.
        if (mState != CS_BOUND && mState != CS_CONNECTED) return false;
        active = mActive;
    }
    return active && active->Send(to, data, length);
}

bool tManagedChannel::CloseConnection(const tsSockAddress& to) {
    tTransportChannelPtr active;
    {
        kelvo::scoped_lock lock(mLock);
        active = mActive;
    }
    return active && active->CloseConnection(to);
}

// A second call finds the state closed and returns false without another report. The client hears
// of the close once, from here, because DropActiveLocked has already detached the channel below.
bool tManagedChannel::Close() {
    tTransportChannelPtr self(this);
    {
        kelvo::scoped_lock lock(mLock);
        if (mState == CS_CLOSED) return false;
        DropActiveLocked();
        mState = CS_CLOSED;
    }
    // Runs with mLock released, so the client may call back into this channel, for example to
    // start it again. The reference in self keeps the object alive if the client lets go of it
    // here.
    ConnectNotify(nullptr, CS_CLOSED, false);
    return true;
}

void* tManagedChannel::GetTransportControl(int id) {
    // The pointer goes out as void*, so it must be converted back to exactly tManagedChannel*, as
    // tMediaChannel::RouteName does. With two base classes, a cast to one of them could give a
    // wrong address.
    if (id == kControlManaged) return this;
    tTransportChannelPtr active;
    {
        kelvo::scoped_lock lock(mLock);
        active = mActive;
    }
    return active ? active->GetTransportControl(id) : nullptr;
}

const tsSockAddress* tManagedChannel::GetAddress() {
    tTransportChannelPtr active;
    {
        kelvo::scoped_lock lock(mLock);
        active = mActive;
    }
    // Without an active channel the caller gets a pointer to the shared dummyAddress instead of
    // null.
    return active ? active->GetAddress() : &dummyAddress;
}

// Not a pure query: without an active channel it may build the prototype and so advance mIndex, to
// learn the protocol before anything is started.
const char* tManagedChannel::GetProtocolName() {
    kelvo::scoped_lock lock(mLock);
    if (mActive) return mActive->GetProtocolName();
    if (TakeRouteLocked()) return mPrototype->GetProtocolName();
    return kInvalidProtocol;
}

// Can also build the prototype. The returned text lives in mRouteName and holds until the route
// changes, so a caller that needs it for longer copies it.
const char* tManagedChannel::GetRouteName() {
    kelvo::scoped_lock lock(mLock);
    if (!TakeRouteLocked()) return kInvalidRoute;
    return mRouteName.c_str();
}

tTransportChannelPtr tManagedChannel::GetChannelPrototype() {
    kelvo::scoped_lock lock(mLock);
    return mPrototype;
}

teConnState tManagedChannel::State() {
    kelvo::scoped_lock lock(mLock);
    return mState;
}

// The copy has the same place in the route list but starts closed, whatever state this channel is
// in. It can therefore be bound or connected on its own, which is how tMediaChannel gets several
// ports from one source.
tTransportChannelPtr tManagedChannel::Clone() {
    kelvo::scoped_lock lock(mLock);
    tManagedChannel* copy = new tManagedChannel(mManager.get());
    tTransportChannelPtr held(copy);
    copy->SetClient(GetClient());
    // With a prototype, the index already points past its route; without one, the copy will take
    // the route at this index itself when first used.
    copy->mIndex = mIndex;
    copy->mRouteName = mRouteName;
    if (mPrototype) copy->mPrototype = mPrototype->Clone();
    if (mActive) copy->mActive = mActive->Clone();
    return held;
}

void tManagedChannel::OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                                      unsigned long length) {
    (void)channel;
    tTransportChannelPtr self(this);
    ReadNotify(from, data, length);
}

// Ignores reports from a channel that is no longer the active one, so a late report from a
// replaced channel cannot change the state. States other than bound, connected and closed are not
// passed on to the client.
void tManagedChannel::OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                                         teConnState state) {
    tTransportChannelPtr self(this);
    // Locked by hand instead of by scope, because each branch has to unlock before it notifies the
    // client or returns.
    kelvo::mutex& lock = mLock;
    lock.lock();
    if (channel && channel != mActive) {
        lock.unlock();
        return;
    }
    void* below = channel.get();
    switch (state) {
        case CS_BOUND:
        case CS_CONNECTED:
            LC_TLOG(mLog, state == CS_BOUND
                              ? "Transport: tManagedChannel::OnTransportConnect(): [%p] binded transport channel [%p], port %s"
                              : "Transport: tManagedChannel::OnTransportConnect(): [%p] connected transport channel [%p], port %s",
                    (void*)this, below, AddressText(address).c_str());
            mState = state;
            lock.unlock();
            ConnectNotify(address, state, false);
            return;
        case CS_CLOSED:
            // No address means the channel itself has closed, so it is let go and the state
            // changes. With an address just one peer's connection has ended: the channel and
            // mState stay as they are and the client is told which peer it was.
            if (!address) {
                LC_TLOG(mLog, "Transport: tManagedChannel::OnTransportConnect(): [%p] closed transport channel [%p]",
                        (void*)this, below);
                if (mActive) {
                    mActive->SetClient(nullptr);
                    mActive.reset();
                }
                mState = CS_CLOSED;
                lock.unlock();
                ConnectNotify(nullptr, CS_CLOSED, false);
                return;
            }
            LC_TLOG(mLog, "Transport: tManagedChannel::OnTransportConnect(): [%p] closed transport channel [%p], port %s",
                    (void*)this, below, AddressText(address).c_str());
            lock.unlock();
            ConnectNotify(address, CS_CLOSED, false);
            return;
        default:
            lock.unlock();
            return;
    }
}

}  // namespace Norvan
