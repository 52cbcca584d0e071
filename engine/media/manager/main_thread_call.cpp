#include "engine/media/manager/main_thread_call.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace Norvan {

namespace {

std::atomic<tiMainThreadDispatcher*> g_dispatcher{nullptr};

struct tWaitingCall {
    tMainThreadFunction function;
    void* argument;
    std::mutex lock;
    std::condition_variable done_cv;
    bool done = false;
};

void run_waiting(void* p) {
    auto* call = static_cast<tWaitingCall*>(p);
    call->function(call->argument);
    std::lock_guard<std::mutex> hold(call->lock);
    call->done = true;
    call->done_cv.notify_all();
}

}  // namespace

void SetMainThreadDispatcher(tiMainThreadDispatcher* dispatcher) { g_dispatcher.store(dispatcher); }

tiMainThreadDispatcher* GetMainThreadDispatcher() { return g_dispatcher.load(); }

void MainThreadWaitableCall(tMainThreadFunction function, void* argument) {
    tiMainThreadDispatcher* d = g_dispatcher.load();
    if (!d || d->IsMainThread()) {
        function(argument);
        return;
    }
    tWaitingCall call;
    call.function = function;
    call.argument = argument;
    d->Post(&run_waiting, &call);
    std::unique_lock<std::mutex> hold(call.lock);
    call.done_cv.wait(hold, [&call] { return call.done; });
}

void MainThreadNonWaitableCall(tMainThreadFunction function, void* argument) {
    tiMainThreadDispatcher* d = g_dispatcher.load();
    if (!d || d->IsMainThread()) {
        function(argument);
        return;
    }
    d->Post(function, argument);
}

}  // namespace Norvan
