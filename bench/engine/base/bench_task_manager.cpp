// Tasks per second through a task manager: posted from another thread and
// run on the manager's own thread, and re-posted by a task from its own run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "bench/support/rate_reporter.h"
#include "engine/base/task_manager.h"

namespace {

struct CountTask : Norvan::tiTask {
    std::atomic<long>* counter;
    explicit CountTask(std::atomic<long>* c) : tiTask("CountTask"), counter(c) {}
    // Relaxed order is enough, as the counter is only counted and no other data is handed over
    // through it.
    void OnTask() override { counter->fetch_add(1, std::memory_order_relaxed); }
};

void BM_PostedFromAnotherThread(benchmark::State& state) {
    const long batch = state.range(0);
    Norvan::tiTaskManager* tm = Norvan::CreateTaskManager("bench", nullptr);
    tm->Start();
    std::atomic<long> ran{0};
    long posted = 0;
    for (auto _ : state) {
        // These tasks come from new, are not deleted here and are queued with true; the repeating
        // tasks, which live on the stack, are queued with false.
        for (long i = 0; i < batch; ++i) tm->AddTask(new CountTask(&ran), 0, true);
        // Neither count restarts between iterations: with a batch of 100, the third iteration
        // waits until ran reaches 300.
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
        // fetch_sub returns the value before the subtraction. With left at 3 the runs see 3, 2 and
        // 1; the first two queue the task again and the third sets idle, so OnTask runs exactly 3
        // times.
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
        // Both fields are set before the task is queued. Clearing idle afterwards could overwrite
        // the true of a run that had already finished, and the wait below would never end.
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

// The baseline: a worker thread over a mutex and condition-variable queue,
// with the same repeating task re-posting itself from its own run.
class CondVarQueue {
public:
    CondVarQueue() : worker_([this] { Run(); }) {}
    ~CondVarQueue() {
        {
            // Setting stop_ under the lock keeps the worker from missing it between testing the
            // condition and going to sleep.
            std::lock_guard<std::mutex> hold(m_);
            stop_ = true;
        }
        cv_.notify_one();
        worker_.join();
    }
    void Post(Norvan::tiTask* t) {
        {
            std::lock_guard<std::mutex> hold(m_);
            q_.push_back(t);
        }
        cv_.notify_one();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> hold(m_);
        for (;;) {
            cv_.wait(hold, [this] { return stop_ || !q_.empty(); });
            // Stopping wins over queued work: tasks still in the queue are not run.
            if (stop_) return;
            Norvan::tiTask* t = q_.front();
            q_.pop_front();
            // OnTask may call Post, which locks m_ itself; running it with the lock held would
            // deadlock.
            hold.unlock();
            t->OnTask();
            hold.lock();
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    // The queue holds plain pointers and deletes none, so a task must outlive its last run.
    std::deque<Norvan::tiTask*> q_;
    bool stop_ = false;
    // Declared last so that the mutex, the condition, the queue and stop_ are constructed before
    // the thread starts using them.
    std::thread worker_;
};

// Counts down exactly as RepeatTask does, so the two benchmarks differ only in the queue
// underneath.
struct QueueRepeatTask : Norvan::tiTask {
    CondVarQueue* q = nullptr;
    std::atomic<long> left{0};
    std::atomic<bool> idle{true};
    QueueRepeatTask() : tiTask("QueueRepeatTask") {}
    void OnTask() override {
        if (left.fetch_sub(1) > 1)
            q->Post(this);
        else
            idle = true;
    }
};

void BM_CondVarQueueReposted(benchmark::State& state) {
    const long rounds = state.range(0);
    CondVarQueue q;
    QueueRepeatTask task;
    task.q = &q;
    for (auto _ : state) {
        task.left = rounds;
        task.idle = false;
        q.Post(&task);
        while (!task.idle.load()) std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations() * rounds);
}
BENCHMARK(BM_CondVarQueueReposted)->Arg(1000)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return RunWithRates(argc, argv, [](std::map<std::string, double>& rates) {
        // The key is the benchmark's name with its argument and the real_time suffix, so it must
        // change along with the registration. A benchmark that was filtered out reads as 0 and the
        // line is not printed.
        double ours = rates["BM_RepostedOnItsOwnThread/1000/real_time"];
        double base = rates["BM_CondVarQueueReposted/1000/real_time"];
        if (ours > 0 && base > 0)
            std::printf("Task manager re-posting on its own thread: %.2f M tasks/s, %.3f of a mutex + condition-variable "
                        "queue (%.2f M/s)\n",
                        ours / 1e6, ours / base, base / 1e6);
    });
}
