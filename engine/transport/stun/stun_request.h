#pragma once

// STUN transactions: a request retransmitted on a timer until its answer
// comes or it gives up, and the manager that matches answers to the
// pending requests of one channel by transaction id.

#include <functional>
#include <map>
#include <string>

#include "engine/base/task_manager.h"
#include "engine/transport/stun/stun_message.h"
#include "engine/transport/transport_channel.h"
#include "engine/transport/route/transport_log.h"

namespace Norvan {
namespace Stun {

class StunRequestManager;

class StunRequest : public tiTask {
public:
    StunRequest(tiTaskManager* taskManager, const tsSockAddress& destination);
    ~StunRequest() override;

    void OnTask() override;
    void* GetOwner() override { return mManager; }

    virtual void OnTimeout() {}
    virtual void OnResponse(const StunMessage& response) { (void)response; }
    virtual void OnErrorResponse(const StunMessage& response) { (void)response; }
    // Sets the type and the attributes.
    virtual void Prepare(StunMessage* message) = 0;
    // 100 ms doubling up to 1600 ms; gives up after the ninth sending.
    virtual unsigned GetNextDelay();

    const std::string& TransactionID() const { return mId; }
    const tsSockAddress& Destination() const { return mDestination; }
    uint16_t MessageType() const { return mMessage ? mMessage->Type() : uint16_t(0); }
    // Milliseconds since the last sending.
    uint32_t Elapsed() const { return Time() - mLastSent; }
    int Transmissions() const { return mCount; }

protected:
    void GiveUp() { mGiveUp = true; }
    tiTaskManager* mTaskManager;

private:
    friend class StunRequestManager;
    int mCount = 0;
    bool mGiveUp = false;
    tsSockAddress mDestination;
    StunRequestManager* mManager = nullptr;
    std::string mId;
    std::unique_ptr<StunMessage> mMessage;
    uint32_t mLastSent = 0;
};

class StunRequestManager {
public:
    StunRequestManager(tTransportChannelPtr channel, tiTaskManager* taskManager, tLogPtr log);
    ~StunRequestManager();
    StunRequestManager(const StunRequestManager&) = delete;
    StunRequestManager& operator=(const StunRequestManager&) = delete;

    // Takes the request and sends it at once.
    void Send(StunRequest* request);
    // Whether the bytes answer one of the pending requests (then handled).
    bool CheckResponse(const void* bytes, size_t count);
    // Whether the message was taken as an answer (unknown ids are logged).
    // With `from`, only the request sent to that address is answered.
    bool CheckResponse(const StunMessage& message, const tsSockAddress* from = nullptr);
    bool Remove(StunRequest* request);
    void Clear();
    bool SendPacket(const tsSockAddress& to, const void* bytes, size_t count);
    // How later sendings are queued: by default the request itself on the
    // task manager; a channel hands in its own timer so that no run meets a
    // channel that has gone. The scheduler calls RunPending(id) when due.
    typedef std::function<void(const std::string& id, unsigned ms)> tScheduler;
    void SetScheduler(tScheduler scheduler) { mScheduler = std::move(scheduler); }
    void Schedule(StunRequest* request, unsigned ms);
    void RunPending(const std::string& id);
    size_t PendingCount() const { return mRequests.size(); }
    const tLogPtr& Log() const { return mLog; }

private:
    tTransportChannelPtr mChannel;
    tiTaskManager* mTaskManager;
    tLogPtr mLog;
    std::map<std::string, StunRequest*> mRequests;
    tScheduler mScheduler;
};

}  // namespace Stun
}  // namespace Norvan
