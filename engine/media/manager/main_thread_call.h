#pragma once

// Calls that must run on the application's main thread: a waiting and a
// non-waiting form over the main-thread dispatcher the application installs.

#include <type_traits>

namespace Norvan {

using tMainThreadFunction = void (*)(void*);

// What the application's main loop provides.
class tiMainThreadDispatcher {
public:
    virtual ~tiMainThreadDispatcher() = default;
    virtual bool IsMainThread() = 0;
    // Runs function(argument) on the main thread, in the order posted.
    virtual void Post(tMainThreadFunction function, void* argument) = 0;
};

// Installs a dispatcher (null: the engine's main-loop timer, whose thread is
// the main thread: the client's Qt loop, or the pump thread "HX:MT").
void SetMainThreadDispatcher(tiMainThreadDispatcher* dispatcher);
tiMainThreadDispatcher* GetMainThreadDispatcher();

// Runs the function on the main thread and returns once it has run.
void MainThreadWaitableCall(tMainThreadFunction function, void* argument);
// Queues the function on the main thread and returns at once; argument must
// stay valid until it has run.
void MainThreadNonWaitableCall(tMainThreadFunction function, void* argument);

// Runs a callable on the main thread and returns once it has run.
template <class F>
void MainThreadRun(F&& function) {
    using tFunction = typename std::remove_reference<F>::type;
    MainThreadWaitableCall([](void* p) { (*static_cast<tFunction*>(p))(); }, &function);
}

}  // namespace Norvan
