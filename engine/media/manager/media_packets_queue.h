#pragma once

// Outgoing packets: queued on the engine's send threads, handed to the
// owner on the media task manager's thread, buffers reused.

#include <atomic>
#include <deque>
#include <mutex>

#include "engine/base/task_manager.h"

namespace Norvan {

struct tMediaPacket {
    int mediaType = 3;
    void* handle = nullptr;
    int packetType = 2;
    char* buffer = nullptr;
    unsigned length = 0;
    unsigned capacity = 0;
};

class tiMediaPacketSink {
public:
    // 0 or 3: done with the packet; anything else: retry later.
    virtual int OnQueuedMediaPacket(const tMediaPacket& packet) = 0;

protected:
    ~tiMediaPacketSink() = default;
};

class tMediaPacketsQueue : public tiTask {
public:
    static constexpr unsigned kRetryMs = 20;

    tMediaPacketsQueue(tiMediaPacketSink* sink, tiTaskManager* manager, unsigned limit, unsigned bufferSize);
    ~tMediaPacketsQueue() override;

    void PushPacket(int mediaType, void* handle, int packetType, const void* data, unsigned length);
    void OnTask() override;
    void* GetOwner() override { return sink_; }
    // Removes the task and frees every record; resets the counters.
    void Clean();

    unsigned MaxLength() const { return maxLength_; }
    unsigned Dropped() const { return dropped_; }
    bool SeenPacket() const { return seen_; }
    unsigned BufferSize() const { return bufferSize_; }
    unsigned Pending();
    unsigned FreeRecords();

private:
    tiMediaPacketSink* sink_;
    tiTaskManager* manager_;
    unsigned limit_;
    unsigned bufferSize_;
    // Written under pendingLock_, read from any thread.
    std::atomic<unsigned> maxLength_{0};
    std::atomic<unsigned> dropped_{0};
    std::atomic<bool> seen_{false};
    std::mutex pendingLock_;
    std::deque<tMediaPacket*> pending_;
    std::mutex freeLock_;
    std::deque<tMediaPacket*> free_;
};

}  // namespace Norvan
