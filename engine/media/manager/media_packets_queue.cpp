#include "engine/media/manager/media_packets_queue.h"

#include <cstring>

namespace Norvan {

tMediaPacketsQueue::tMediaPacketsQueue(tiMediaPacketSink* sink, tiTaskManager* manager, unsigned limit,
                                       unsigned bufferSize)
    : tiTask("tMediaPacketsQueue"), sink_(sink), manager_(manager), limit_(limit), bufferSize_(bufferSize) {}

tMediaPacketsQueue::~tMediaPacketsQueue() { Clean(); }

void tMediaPacketsQueue::PushPacket(int mediaType, void* handle, int packetType, const void* data, unsigned length) {
    if (!data || length == 0) return;
    tMediaPacket* record = nullptr;
    bool wasEmpty = false;
    {
        std::lock_guard<std::mutex> hold(pendingLock_);
        seen_ = true;
        unsigned count = static_cast<unsigned>(pending_.size());
        if (count > maxLength_) maxLength_ = count;
        if (count >= limit_) {
            ++dropped_;
            record = pending_.front();
            pending_.pop_front();
        }
    }
    if (!record) {
        std::lock_guard<std::mutex> hold(freeLock_);
        for (auto it = free_.begin(); it != free_.end(); ++it)
            if ((*it)->capacity >= length) {
                record = *it;
                free_.erase(it);
                break;
            }
    }
    if (!record) record = new tMediaPacket;
    {
        std::lock_guard<std::mutex> hold(pendingLock_);
        if (bufferSize_ < length) bufferSize_ = static_cast<unsigned>(length * 1.3);
        if (record->capacity < length) {
            delete[] record->buffer;
            record->buffer = new char[bufferSize_];
            record->capacity = bufferSize_;
        }
        record->mediaType = mediaType;
        record->handle = handle;
        record->packetType = packetType;
        record->length = length;
        std::memcpy(record->buffer, data, length);
        wasEmpty = pending_.empty();
        pending_.push_back(record);
    }
    if (wasEmpty && manager_) manager_->AddTask(this, 0, false);
}

void tMediaPacketsQueue::OnTask() {
    for (;;) {
        tMediaPacket* record = nullptr;
        {
            std::lock_guard<std::mutex> hold(pendingLock_);
            if (pending_.empty()) return;
            record = pending_.front();
            pending_.pop_front();
        }
        int rc = sink_ ? sink_->OnQueuedMediaPacket(*record) : 0;
        if (rc == 0 || rc == 3) {
            std::lock_guard<std::mutex> hold(freeLock_);
            free_.push_front(record);
            continue;
        }
        {
            std::lock_guard<std::mutex> hold(pendingLock_);
            pending_.push_front(record);
        }
        if (manager_) manager_->AddTask(this, kRetryMs, false);
        return;
    }
}

void tMediaPacketsQueue::Clean() {
    if (manager_)
        while (manager_->RemoveTask(this) == 0) {
        }
    std::deque<tMediaPacket*> pending, freeList;
    {
        std::lock_guard<std::mutex> hold(pendingLock_);
        pending.swap(pending_);
        maxLength_ = 0;
        dropped_ = 0;
        seen_ = false;
    }
    {
        std::lock_guard<std::mutex> hold(freeLock_);
        freeList.swap(free_);
    }
    for (tMediaPacket* p : pending) {
        delete[] p->buffer;
        delete p;
    }
    for (tMediaPacket* p : freeList) {
        delete[] p->buffer;
        delete p;
    }
}

unsigned tMediaPacketsQueue::Pending() {
    std::lock_guard<std::mutex> hold(pendingLock_);
    return static_cast<unsigned>(pending_.size());
}

unsigned tMediaPacketsQueue::FreeRecords() {
    std::lock_guard<std::mutex> hold(freeLock_);
    return static_cast<unsigned>(free_.size());
}

}  // namespace Norvan
