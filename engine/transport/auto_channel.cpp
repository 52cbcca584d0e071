/*
 * Delivers a channel's reads and state changes to its client, either by a direct call or by a task
 * posted to the task manager. ReadNotify and ConnectNotify choose the path; a posted task looks
 * the client up again when it runs, so a SetClient call made in between also affects notifications
 * already queued. The client pointer is atomic because SetClient and the delivery may happen on
 * different threads.
 */
#include "engine/transport/auto_channel.h"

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
        mChannel->AddRef();
    }
    // Covers a task that is destroyed without having run; after OnTask the channel is already
    // dropped and this does nothing.
    ~tNotifyTaskBase() override { Drop(); }
    void* GetOwner() override { return mOwner.load(std::memory_order_acquire); }

protected:
    void OnTask() final {
        // The client is read when the task runs, not when it was posted. If it is null by then,
        // the notification is discarded and the reference is still given back.
        if (tiTransportClient* client = mChannel->GetClient()) Deliver(client);
        Drop();
    }
    virtual void Deliver(tiTransportClient* client) = 0;
    const tsSockAddress* Address() const { return mHasAddress ? &mAddress : nullptr; }

    tAutoTransportChannel* mChannel;

private:
    // Clears both pointers before Release, because that call may run the channel's destructor,
    // which asks the manager to remove the tasks owned by the channel; by then this task no longer
    // names it as owner.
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
    ReadNotifyTask(tAutoTransportChannel* channel, const tsSockAddress* from, const void* data,
                   unsigned long length)
        : tNotifyTaskBase("ReadNotifyTask", channel, from),
          mData(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + length) {}

private:
    void Deliver(tiTransportClient* client) override {
        // The client gets a pointer into mData, which goes away with the task, so it has to copy
        // bytes it wants to keep.
        client->OnTransportRead(tTransportChannelPtr(mChannel), Address(), mData.data(), mData.size());
    }
    std::vector<unsigned char> mData;
};

class ConnectNotifyTask final : public tNotifyTaskBase {
public:
    ConnectNotifyTask(tAutoTransportChannel* channel, const tsSockAddress* address, teConnState state)
        : tNotifyTaskBase("ConnectNotifyTask", channel, address), mState(state) {}

private:
    void Deliver(tiTransportClient* client) override {
        client->OnTransportConnect(tTransportChannelPtr(mChannel), Address(), mState);
    }
    teConnState mState;
};

}  // namespace

tAutoTransportChannel::tAutoTransportChannel(tiTaskManager* taskManager) : mTaskManager(taskManager) {}

tAutoTransportChannel::tAutoTransportChannel(const tAutoTransportChannel& other)
    : tRefCounted<tiTransportChannel>(other), mTaskManager(other.mTaskManager), mClient(other.GetClient()) {}

tAutoTransportChannel::~tAutoTransportChannel() {
    if (mTaskManager) mTaskManager->RemoveTasksByOwner(this);
    mClient.store(nullptr, std::memory_order_release);
}

void tAutoTransportChannel::SetClient(tiTransportClient* client) {
    mClient.store(client, std::memory_order_release);
}

tiTaskManager* tAutoTransportChannel::GetTaskManager() { return mTaskManager; }

int tAutoTransportChannel::ReadNotify(const tsSockAddress* from, const void* data, unsigned long length) {
    // A channel that nobody holds is not handed out: the task or the temporary pointer would
    // otherwise take a reference starting from a count of zero.
    if (RefCount() == 0) return eTaskNothingDone;
    if (mTaskManager && !mTaskManager->IsStopped() && !mTaskManager->IsCurrentThread())
        return mTaskManager->AddTask(new ReadNotifyTask(this, from, data, length), 0, true);
    if (tiTransportClient* client = GetClient())
        client->OnTransportRead(tTransportChannelPtr(this), from, data, length);
    return eTaskOk;
}

int tAutoTransportChannel::ConnectNotify(const tsSockAddress* address, teConnState state, bool asynchronous) {
    if (RefCount() == 0) return eTaskNothingDone;
    // While the manager runs and asynchronous is false, the call is direct on the manager's thread
    // and posted from another one. With asynchronous true it is posted even from the manager's own
    // thread. Without a manager it is direct whatever the flag says.
    bool direct = !mTaskManager || (!asynchronous && (mTaskManager->IsCurrentThread() || mTaskManager->IsStopped()));
    if (!direct) return mTaskManager->AddTask(new ConnectNotifyTask(this, address, state), 0, true);
    if (tiTransportClient* client = GetClient())
        client->OnTransportConnect(tTransportChannelPtr(this), address, state);
    return eTaskOk;
}

}  // namespace Norvan
