/*
 * Carries reads and state changes from a channel to its client, on the task manager's thread while
 * one is running. ReadNotify and ConnectNotify either call the client at once or post a task that
 * holds the channel and owns copies of its arguments. Both ways end in CallClient, which marks the
 * client as in use for the length of the call, and SetClient waits on those marks. Timers take
 * another path: they reach the channel through a shared link that the destructor cuts.
 */
#include "engine/transport/layers/auto_channel.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Norvan {

namespace {

// A posted notification keeps its channel alive until it has run: the
// manager's thread may be running it while another thread drops the last
// outside reference, so the channel must not go away under the call.
class tNotifyTaskBase : public tiTask {
public:
    tNotifyTaskBase(const char* name, tAutoTransportChannel* channel, const tsSockAddress* address)
        : tiTask(name), mChannel(channel), mOwner(channel), mHasAddress(address != nullptr) {
        if (address) mAddress = *address;
        // Given back in Drop, either after Run or, for a task removed before it ran, from the
        // destructor.
        mChannel->AddRef();
    }
    ~tNotifyTaskBase() override { Drop(); }
    void* GetOwner() override { return mOwner.load(std::memory_order_acquire); }

protected:
    void OnTask() final {
        Run();
        Drop();
    }
    virtual void Run() = 0;
    const tsSockAddress* Address() const { return mHasAddress ? &mAddress : nullptr; }

    tAutoTransportChannel* mChannel;

private:
    // Clears both pointers before Release: that call may destroy the channel, whose destructor
    // removes tasks by owner, and this task must no longer name the channel by then. A second call
    // finds mChannel null and does nothing.
    void Drop() {
        if (!mChannel) return;
        tAutoTransportChannel* channel = mChannel;
        mChannel = nullptr;
        mOwner.store(nullptr, std::memory_order_release);
        channel->Release();
    }

    std::atomic<void*> mOwner;
    bool mHasAddress;
    tsSockAddress mAddress;
};

class ReadNotifyTask final : public tNotifyTaskBase {
public:
    // Copies the bytes, so the caller's buffer need only last until ReadNotify returns.
    ReadNotifyTask(tAutoTransportChannel* channel, const tsSockAddress* from, const void* data,
                   unsigned long length)
        : tNotifyTaskBase("ReadNotifyTask", channel, from),
          mData(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + length) {}

private:
    void Run() override { mChannel->DeliverRead(Address(), mData.data(), mData.size()); }
    std::vector<unsigned char> mData;
};

class ConnectNotifyTask final : public tNotifyTaskBase {
public:
    ConnectNotifyTask(tAutoTransportChannel* channel, const tsSockAddress* address, teConnState state)
        : tNotifyTaskBase("ConnectNotifyTask", channel, address), mState(state) {}

private:
    void Run() override { mChannel->DeliverConnect(Address(), mState); }
    teConnState mState;
};

}  // namespace

// The key serves as the task's owner, which is how RemoveTimers finds a group. Holding the link
// keeps its address from being reused while a task keyed by TimerKey() is still queued.
class tChannelTimerTask : public tiTask {
public:
    tChannelTimerTask(const void* key, std::shared_ptr<void> link, std::function<void()> run)
        : tiTask("tChannelTimerTask"), mKey(key), mLink(std::move(link)), mRun(std::move(run)) {}
    void* GetOwner() override { return const_cast<void*>(mKey); }
    void OnTask() override { mRun(); }

private:
    const void* mKey;
    std::shared_ptr<void> mLink;
    std::function<void()> mRun;
};

tAutoTransportChannel::tAutoTransportChannel(tiTaskManager* taskManager)
    : mTaskManager(taskManager), mLink(std::make_shared<tLink>()) {
    mLink->channel = this;
}

// The copy gets a link of its own, so its timers keep working after the original goes. Client and
// cached cast are read together under the other channel's lock.
tAutoTransportChannel::tAutoTransportChannel(const tAutoTransportChannel& other)
    : tRefCounted<tiTransportChannel>(other), mTaskManager(other.mTaskManager), mLink(std::make_shared<tLink>()) {
    mLink->channel = this;
    std::lock_guard<std::mutex> lock(other.mClientLock);
    mClient = other.mClient;
    mCountedClient = other.mCountedClient;
}

tAutoTransportChannel::~tAutoTransportChannel() {
    {
        // Cut before the tasks are removed: a timer that has already started then finds null and
        // returns without running its callback.
        std::lock_guard<std::mutex> lock(mLink->lock);
        mLink->channel = nullptr;
    }
    if (mTaskManager) {
        mTaskManager->RemoveTasksByOwner(this);
        mTaskManager->RemoveTasksByOwner(mLink.get());
    }
}

// Without a task manager the callback is dropped and never runs.
void tAutoTransportChannel::AddTimer(const void* key, unsigned ms, std::function<void()> run) {
    if (!mTaskManager) return;
    std::shared_ptr<tLink> link = mLink;
    auto guarded = [link, run = std::move(run)] {
        tTransportChannelPtr held;
        {
            std::lock_guard<std::mutex> lock(link->lock);
            tAutoTransportChannel* channel = link->channel;
            // The raise is refused if the last reference has gone but the link is not cut yet. The
            // link's lock keeps the destructor from finishing between the test and the raise.
            if (!channel || !channel->TryAddRefCount()) return;
            // The pointer takes its own reference before the provisional one is returned. It is
            // declared outside the locked block because dropping it may run the destructor, which
            // takes the same lock.
            held = tTransportChannelPtr(channel);
            channel->ReleaseCount();
        }
        run();
    };
    mTaskManager->AddTask(new tChannelTimerTask(key, link, std::move(guarded)), ms, true);
}

void tAutoTransportChannel::RemoveTimers(const void* key) {
    if (mTaskManager) mTaskManager->RemoveTasksByOwner(const_cast<void*>(key));
}

void tAutoTransportChannel::SetClient(tiTransportClient* client) {
    std::unique_lock<std::mutex> lock(mClientLock);
    mClient = client;
    mCountedClient = client ? dynamic_cast<tCountedObject*>(client) : nullptr;
    const std::thread::id me = std::this_thread::get_id();
    // The caller's own thread is left out, so a client may replace itself from inside a report. If
    // thread A is in a report and B calls SetClient(nullptr), B waits for A; if A calls it, it
    // returns at once. The caller must hold no lock that a running report needs.
    mClientIdle.wait(lock, [&] {
        for (const std::thread::id& t : mUncountedCalls)
            if (t != me) return false;
        return true;
    });
}

tiTransportClient* tAutoTransportChannel::GetClient() const {
    std::lock_guard<std::mutex> lock(mClientLock);
    return mClient;
}

// Client and count are read under one lock, so SetClient cannot swap the client between the read
// and the mark. The lock is dropped before the call, which lets the client call back into
// SetClient or GetClient.
template <class F>
void tAutoTransportChannel::CallClient(F&& call) {
    // The channel itself stays alive too: the client may drop its last
    // reference to it during the call.
    tTransportChannelPtr self(this);
    tiTransportClient* client;
    tCountedObject* counted;
    {
        std::lock_guard<std::mutex> lock(mClientLock);
        client = mClient;
        counted = mCountedClient;
        if (!client) return;
        if (counted) {
            if (!counted->TryAddRefCount()) return;
        } else {
            mUncountedCalls.push_back(std::this_thread::get_id());
        }
    }
    call(client);
    if (counted) {
        counted->ReleaseCount();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mClientLock);
        // Removes one entry only: a nested report on the same thread has added its own, and the
        // outer call must stay listed until it returns.
        auto it = std::find(mUncountedCalls.begin(), mUncountedCalls.end(), std::this_thread::get_id());
        if (it != mUncountedCalls.end()) mUncountedCalls.erase(it);
    }
    mClientIdle.notify_all();
}

void tAutoTransportChannel::DeliverRead(const tsSockAddress* from, const void* data, unsigned long length) {
    CallClient([&](tiTransportClient* c) { c->OnTransportRead(tTransportChannelPtr(this), from, data, length); });
}

void tAutoTransportChannel::DeliverConnect(const tsSockAddress* address, teConnState state) {
    CallClient([&](tiTransportClient* c) { c->OnTransportConnect(tTransportChannelPtr(this), address, state); });
}

tiTaskManager* tAutoTransportChannel::GetTaskManager() { return mTaskManager; }

// Does nothing at a count of zero, since both routes take a reference, and dropping that again
// could destroy the channel. The result is AddTask's when posted, eTaskOk when delivered here.
int tAutoTransportChannel::ReadNotify(const tsSockAddress* from, const void* data, unsigned long length) {
    if (RefCount() == 0) return eTaskNothingDone;
    if (mTaskManager && !mTaskManager->IsStopped() && !mTaskManager->IsCurrentThread())
        return mTaskManager->AddTask(new ReadNotifyTask(this, from, data, length), 0, true);
    DeliverRead(from, data, length);
    return eTaskOk;
}

int tAutoTransportChannel::ConnectNotify(const tsSockAddress* address, teConnState state, bool asynchronous) {
    if (RefCount() == 0) return eTaskNothingDone;
    // With `asynchronous` set, a report is posted even from the manager's own thread; only a
    // missing manager still makes it direct.
    bool direct = !mTaskManager || (!asynchronous && (mTaskManager->IsCurrentThread() || mTaskManager->IsStopped()));
    if (!direct) return mTaskManager->AddTask(new ConnectNotifyTask(this, address, state), 0, true);
    DeliverConnect(address, state);
    return eTaskOk;
}

}  // namespace Norvan
