#include "engine/media/manager/main_thread_call.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/carbon/main_loop_timer.h"

namespace Norvan {

namespace {

std::atomic<tiMainThreadDispatcher*> g_dispatcher{nullptr};

// Requests queued to the engine's main-loop timer: one procedure drains them
// in order and removes itself once the queue is empty.
class tMainLoopDispatcher : public tiMainThreadDispatcher {
public:
    bool IsMainThread() override { return MainLoopTimer_Get()->IsMainThread(); }
    void Post(tMainThreadFunction function, void* argument) override {
        std::lock_guard<std::mutex> hold(lock_);
        queue_.emplace_back(function, argument);
        if (!token_) token_ = MainLoopTimer_Get()->Install(&tMainLoopDispatcher::Drain, this, 1);
    }

private:
    static void Drain(void* self) {
        auto* d = static_cast<tMainLoopDispatcher*>(self);
        for (;;) {
            std::pair<tMainThreadFunction, void*> item;
            {
                std::lock_guard<std::mutex> hold(d->lock_);
                if (d->queue_.empty()) {
                    uint64_t token = d->token_;
                    d->token_ = 0;
                    MainLoopTimer_Get()->Remove(token);
                    return;
                }
                item = d->queue_.front();
                d->queue_.pop_front();
            }
            item.first(item.second);
        }
    }
    std::mutex lock_;
    std::deque<std::pair<tMainThreadFunction, void*>> queue_;
    uint64_t token_ = 0;
};

tiMainThreadDispatcher* dispatcher() {
    static tMainLoopDispatcher mainLoop;
    tiMainThreadDispatcher* d = g_dispatcher.load();
    return d ? d : &mainLoop;
}

// One request on its way to the main thread; a waiting caller owns it and
// waits for done, one that does not wait leaves it to callbackSelector.
struct CThreadManagerCall {
    tMainThreadFunction function;
    void* argument;
    bool wait;
    std::mutex lock;
    std::condition_variable done_cv;
    bool done = false;

    // Runs the request on the main thread.
    static void callbackSelector(void* p) {
        auto* call = static_cast<CThreadManagerCall*>(p);
        call->function(call->argument);
        if (!call->wait) {
            delete call;
            return;
        }
        std::lock_guard<std::mutex> hold(call->lock);
        call->done = true;
        call->done_cv.notify_all();
    }
};

// Runs selector(withObject) on the main thread, at once when called there;
// waitUntilDone returns only after it has run.
void performSelectorOnMainThread(tMainThreadFunction selector, void* withObject, bool waitUntilDone) {
    tiMainThreadDispatcher* d = dispatcher();
    if (d->IsMainThread()) {
        selector(withObject);
        return;
    }
    if (!waitUntilDone) {
        d->Post(&CThreadManagerCall::callbackSelector, new CThreadManagerCall{selector, withObject, false});
        return;
    }
    CThreadManagerCall call{selector, withObject, true};
    d->Post(&CThreadManagerCall::callbackSelector, &call);
    std::unique_lock<std::mutex> hold(call.lock);
    call.done_cv.wait(hold, [&call] { return call.done; });
}

}  // namespace

void SetMainThreadDispatcher(tiMainThreadDispatcher* dispatcher) { g_dispatcher.store(dispatcher); }

tiMainThreadDispatcher* GetMainThreadDispatcher() { return dispatcher(); }

void MainThreadWaitableCall(tMainThreadFunction function, void* argument) {
    performSelectorOnMainThread(function, argument, true);
}

void MainThreadNonWaitableCall(tMainThreadFunction function, void* argument) {
    performSelectorOnMainThread(function, argument, false);
}

}  // namespace Norvan
