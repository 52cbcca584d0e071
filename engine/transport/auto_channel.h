#pragma once

// Common base of every channel kind and channel factory: the reference
// count, the task manager, the client, and the delivery of reads and state
// changes to the client on the channel's task-manager thread.

#include <atomic>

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

    void SetClient(tiTransportClient* client) override;
    tiTaskManager* GetTaskManager() override;

    tiTransportClient* GetClient() const { return mClient.load(std::memory_order_acquire); }
    using tRefCounted<tiTransportChannel>::RefCount;

protected:
    // Data arrived: to the client at once on the manager's thread (or when
    // the manager does not run), else posted with copies of address and data.
    int ReadNotify(const tsSockAddress* from, const void* data, unsigned long length);
    // State change: at once unless `asynchronous` or the caller is on a
    // thread the manager would have to be reached from; else posted.
    int ConnectNotify(const tsSockAddress* address, teConnState state, bool asynchronous);

    tiTaskManager* mTaskManager;

private:
    std::atomic<tiTransportClient*> mClient{nullptr};
};

class tAutoTransportFactory : public tRefCounted<tiTransportFactory> {};

}  // namespace Norvan
