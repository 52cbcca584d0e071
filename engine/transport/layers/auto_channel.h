#pragma once

// Common base of every channel kind and channel factory: the reference
// count, the task manager, the client, and the delivery of reads and state
// changes to the client on the channel's task-manager thread.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/base/kelvo.h"
#include "engine/base/task_manager.h"
#include "engine/transport/ref_counted.h"
#include "engine/transport/transport_channel.h"

namespace Norvan {

class tAutoTransportChannel : public tRefCounted<tiTransportChannel> {
public:
    explicit tAutoTransportChannel(tiTaskManager* taskManager);
    // Same task manager and client, a count of its own.
    tAutoTransportChannel(const tAutoTransportChannel& other);
    tAutoTransportChannel& operator=(const tAutoTransportChannel&) = delete;
    ~tAutoTransportChannel() override;

    // A counted client (a channel above) is held by a reference while each
    // report reaches it, so it cannot go away under the call; for any other
    // client, SetClient waits until reports running on other threads have
    // returned, so after it the old client is no longer called.
    void SetClient(tiTransportClient* client) override;
    tiTaskManager* GetTaskManager() override;

    tiTransportClient* GetClient() const;

    // Calls the client now, on this thread.
    void DeliverRead(const tsSockAddress* from, const void* data, unsigned long length);
    void DeliverConnect(const tsSockAddress* address, teConnState state);

protected:
    // Data arrived: to the client at once on the manager's thread (or when
    // the manager does not run), else posted with copies of address and data.
    int ReadNotify(const tsSockAddress* from, const void* data, unsigned long length);
    // State change: at once unless `asynchronous` or the caller is on a
    // thread the manager would have to be reached from; else posted.
    int ConnectNotify(const tsSockAddress* address, teConnState state, bool asynchronous);

    // Runs `run` once on the manager's thread after `ms`, unless the channel
    // has gone by then: the task reaches the channel only through a link
    // that the channel cuts when it goes, and holds the channel while it
    // runs. `key` groups timers for RemoveTimers (this channel's own timers
    // use TimerKey()).
    void AddTimer(const void* key, unsigned ms, std::function<void()> run);
    void RemoveTimers(const void* key);
    const void* TimerKey() const { return mLink.get(); }

    tiTaskManager* mTaskManager;

private:
    struct tLink {
        std::mutex lock;
        tAutoTransportChannel* channel;
    };
    std::shared_ptr<tLink> mLink;

    template <class F>
    void CallClient(F&& call);

    mutable std::mutex mClientLock;
    std::condition_variable mClientIdle;
    tiTransportClient* mClient = nullptr;
    tCountedObject* mCountedClient = nullptr;
    // Threads inside a call of an uncounted client.
    std::vector<std::thread::id> mUncountedCalls;
};

class tAutoTransportFactory : public tRefCounted<tiTransportFactory> {};

}  // namespace Norvan
