#pragma once

// A main loop of a test's own, on a thread of its own: what a test installs
// as the engine's main-thread dispatcher.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/media/manager/main_thread_call.h"

class tMainLoopThread : public Norvan::tiMainThreadDispatcher {
public:
    tMainLoopThread() : thread_([this] { Run(); }) {}
    ~tMainLoopThread() override {
        Queue(nullptr, nullptr);
        thread_.join();
    }
    bool IsMainThread() override { return std::this_thread::get_id() == thread_.get_id(); }
    void Post(Norvan::tMainThreadFunction f, void* a) override { Queue(f, a); }

protected:
    // Runs f(a) on the loop's thread after what was queued before; a null f
    // ends the loop.
    void Queue(Norvan::tMainThreadFunction f, void* a) {
        std::lock_guard<std::mutex> hold(lock_);
        queue_.emplace_back(f, a);
        cv_.notify_one();
    }

private:
    void Run() {
        for (;;) {
            std::pair<Norvan::tMainThreadFunction, void*> item;
            {
                std::unique_lock<std::mutex> hold(lock_);
                cv_.wait(hold, [this] { return !queue_.empty(); });
                item = queue_.front();
                queue_.pop_front();
            }
            if (!item.first) return;
            item.first(item.second);
        }
    }
    std::mutex lock_;
    std::condition_variable cv_;
    std::deque<std::pair<Norvan::tMainThreadFunction, void*>> queue_;
    std::thread thread_;
};
