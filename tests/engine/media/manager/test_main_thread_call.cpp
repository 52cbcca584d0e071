// Main-thread calls: waiting and non-waiting forms over a dispatcher.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "engine/media/manager/main_thread_call.h"
#include "tests/engine/media/manager/main_loop_thread.h"
#include "platform/carbon/main_loop_timer.h"

using namespace Norvan;

namespace {

using tLoop = tMainLoopThread;

// A dispatcher decides which thread runs the posted functions, and it is set for the whole
// process: tests that install their own loop put null back before that loop is destroyed at the
// end of the scope. Waiting and non-waiting calls keep one common order, so a waiting call also
// serves as a barrier for those posted before it. With no dispatcher set, the engine's own main
// loop takes the calls.
struct tRecord {
    std::mutex lock;
    std::vector<int> order;
    std::vector<bool> onMain;
    tLoop* loop;
};

}  // namespace

TEST(MainThreadCall, WaitingCallRunsOnTheMainThreadBeforeReturning) {
    tLoop loop;
    SetMainThreadDispatcher(&loop);
    // The record can live on the stack because the waiting call returns only after the function
    // has finished with it.
    struct tArgs {
        tLoop* loop;
        bool onMain = false;
        int result = 0;
    } args{&loop};
    MainThreadWaitableCall([](void* p) {
        auto* a = static_cast<tArgs*>(p);
        a->onMain = a->loop->IsMainThread();
        a->result = 17;
    }, &args);
    EXPECT_TRUE(args.onMain);
    EXPECT_EQ(args.result, 17);  // results travel through the argument record
    SetMainThreadDispatcher(nullptr);
}

TEST(MainThreadCall, NonWaitingCallsRunInOrder) {
    tLoop loop;
    SetMainThreadDispatcher(&loop);
    // Static, so that the lambdas below can use it without a capture; a lambda with captures would
    // not convert to a plain function pointer.
    static tRecord rec;
    rec.loop = &loop;
    rec.order.clear();
    auto stop = [](void*) {
        std::lock_guard<std::mutex> hold(rec.lock);
        rec.order.push_back(1);
        rec.onMain.push_back(rec.loop->IsMainThread());
    };
    auto del = [](void*) {
        std::lock_guard<std::mutex> hold(rec.lock);
        rec.order.push_back(2);
        rec.onMain.push_back(rec.loop->IsMainThread());
    };
    for (int i = 0; i < 50; ++i) {
        MainThreadNonWaitableCall(stop, nullptr);
        MainThreadNonWaitableCall(del, nullptr);
    }
    MainThreadWaitableCall([](void*) {}, nullptr);  // everything queued before has run
    std::lock_guard<std::mutex> hold(rec.lock);
    ASSERT_EQ(rec.order.size(), 100u);
    for (size_t i = 0; i < rec.order.size(); ++i) {
        // Even places hold 1 and odd ones 2, so no pair was swapped and no call overtook another.
        EXPECT_EQ(rec.order[i], i % 2 ? 2 : 1);
        EXPECT_TRUE(rec.onMain[i]);
    }
    SetMainThreadDispatcher(nullptr);
}

TEST(MainThreadCall, OnTheMainThreadBothFormsRunDirectly) {
    tLoop loop;
    SetMainThreadDispatcher(&loop);
    struct tArgs {
        int ran = 0;
        int afterBoth = -1;
    } args;
    MainThreadWaitableCall([](void* p) {
        auto* a = static_cast<tArgs*>(p);
        // Queuing this call and waiting for it would block the main thread on itself, so it has to
        // run in place.
        MainThreadWaitableCall([](void* q) { ++static_cast<tArgs*>(q)->ran; }, a);
        MainThreadNonWaitableCall([](void* q) { ++static_cast<tArgs*>(q)->ran; }, a);
        // Read inside the outer call: had the non-waiting call been queued, the count here would
        // be 1.
        a->afterBoth = a->ran;  // both ran before returning
    }, &args);
    EXPECT_EQ(args.afterBoth, 2);
    SetMainThreadDispatcher(nullptr);
}

TEST(MainThreadCall, WithoutADispatcherTheEngineMainLoopRunsThem) {
    SetMainThreadDispatcher(nullptr);
    struct tArgs {
        bool onMain = false;
        std::mutex lock;
        std::vector<int> order;
    } args;
    // Each call gets the address of its own element, which must stay valid until the call runs.
    // The parameter is taken up by that, so the record is reached through the static target.
    static int values[20];
    static tArgs* target;
    target = &args;
    for (int i = 0; i < 20; ++i) values[i] = i;
    for (int i = 0; i < 20; ++i) {
        MainThreadNonWaitableCall([](void* p) {
            std::lock_guard<std::mutex> hold(target->lock);
            target->order.push_back(*static_cast<int*>(p));
        }, &values[i]);
    }
    // Also holds the test until the twenty calls before it have run, as they write to args on this
    // stack.
    MainThreadWaitableCall([](void* p) {
        static_cast<tArgs*>(p)->onMain = MainLoopTimer_Get()->IsMainThread();
    }, &args);
    EXPECT_TRUE(args.onMain);
    std::lock_guard<std::mutex> hold(args.lock);
    ASSERT_EQ(args.order.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(args.order[i], i);
}
