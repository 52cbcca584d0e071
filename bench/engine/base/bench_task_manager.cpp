// Tasks per second through a task manager: posted from another thread and
// run on the manager's own thread, and re-posted by a task from its own run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "engine/base/task_manager.h"

namespace {

struct CountTask : Norvan::tiTask {
    std::atomic<long>* counter;
    explicit CountTask(std::atomic<long>* c) : tiTask("CountTask"), counter(c) {}
    void OnTask() override { counter->fetch_add(1, std::memory_order_relaxed); }
};

void BM_PostedFromAnotherThread(benchmark::State& state) {
    const long batch = state.range(0);
    Norvan::tiTaskManager* tm = Norvan::CreateTaskManager("bench", nullptr);
    tm->Start();
    std::atomic<long> ran{0};
    long posted = 0;
    for (auto _ : state) {
        for (long i = 0; i < batch; ++i) tm->AddTask(new CountTask(&ran), 0, true);
        posted += batch;
        while (ran.load(std::memory_order_relaxed) < posted) std::this_thread::yield();
    }
    tm->Stop();
    delete tm;
    state.SetItemsProcessed(posted);
}
BENCHMARK(BM_PostedFromAnotherThread)->Arg(1)->Arg(100)->Arg(1000)->UseRealTime();

// A repeating task that queues itself again with delay 0, as message queues do.
struct RepeatTask : Norvan::tiTask {
    Norvan::tiTaskManager* tm;
    std::atomic<long> left{0};
    std::atomic<bool> idle{true};
    RepeatTask() : tiTask("RepeatTask") {}
    void OnTask() override {
        if (left.fetch_sub(1) > 1)
            tm->AddTask(this, 0, false);
        else
            idle = true;
    }
};

void BM_RepostedOnItsOwnThread(benchmark::State& state) {
    const long rounds = state.range(0);
    Norvan::tiTaskManager* tm = Norvan::CreateTaskManager("bench", nullptr);
    tm->Start();
    RepeatTask task;
    task.tm = tm;
    for (auto _ : state) {
        task.left = rounds;
        task.idle = false;
        tm->AddTask(&task, 0, false);
        while (!task.idle.load()) std::this_thread::yield();
    }
    tm->Stop();
    delete tm;
    state.SetItemsProcessed(state.iterations() * rounds);
}
BENCHMARK(BM_RepostedOnItsOwnThread)->Arg(1000)->UseRealTime();

}  // namespace
