#pragma once

// Portable threads of the kelvo toolkit: a joinable thread handle, the
// current thread's identity, sleeps, a timed condition wait, a run-once
// guard and a 32-bit atomic cell.

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "engine/base/kelvo.h"

namespace kelvo {

class thread;

namespace detail {

// Shared record of one thread; the handle and the running thread each hold
// a reference.
class thread_data_base {
public:
    thread_data_base();
    virtual ~thread_data_base();
    virtual void run() = 0;

    void add_ref() { refs_.add_ref(); }
    void release() {
        if (refs_.release() == 0) delete this;
    }
    // Blocks until the thread has finished; joins the platform thread once.
    void join();
    // Lets the platform free the thread when it ends, unless joined.
    void detach();
    bool done();

    pthread_t native{};
    bool externally_launched = false;

private:
    friend class kelvo::thread;
    void finish();

    ref_count refs_{0};
    pthread_mutex_t m_;
    pthread_cond_t c_;
    bool done_ = false;
    bool join_started_ = false;
    bool joined_ = false;
    bool detached_ = false;
};

// 32-bit cell with full-barrier exchange and compare-exchange.
template <class T = int32_t>
class atomic32_t {
public:
    explicit atomic32_t(T v = 0) : v_(static_cast<int32_t>(v)) {}
    T get() const { return static_cast<T>(v_.load()); }
    T exchange(T v) { return static_cast<T>(v_.exchange(static_cast<int32_t>(v))); }
    bool compare_exchange(T& expected, T desired) {
        int32_t e = static_cast<int32_t>(expected);
        for (;;) {
            if (v_.compare_exchange_strong(e, static_cast<int32_t>(desired))) return true;
            // Retry a spurious failure whose re-read still equals expected.
            if (e != static_cast<int32_t>(expected)) break;
        }
        expected = static_cast<T>(e);
        return false;
    }

private:
    std::atomic<int32_t> v_;
};

struct once_flag {
    std::atomic<int> state{0};  // 0 not run, 1 running, 2 done
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t c = PTHREAD_COND_INITIALIZER;
};

// Runs f exactly once per flag; concurrent callers wait for it to finish.
template <class F>
void call_once(once_flag& flag, F f) {
    if (flag.state.load(std::memory_order_acquire) == 2) return;
    pthread_mutex_lock(&flag.m);
    while (flag.state.load() == 1) pthread_cond_wait(&flag.c, &flag.m);
    if (flag.state.load() == 2) {
        pthread_mutex_unlock(&flag.m);
        return;
    }
    flag.state.store(1);
    pthread_mutex_unlock(&flag.m);
    f();
    pthread_mutex_lock(&flag.m);
    flag.state.store(2, std::memory_order_release);
    pthread_cond_broadcast(&flag.c);
    pthread_mutex_unlock(&flag.m);
}

}  // namespace detail

// Joinable handle of one thread.
class thread {
public:
    typedef void (*routine_t)(void* argument);

    thread();
    ~thread();  // detaches
    thread(const thread&) = delete;
    thread& operator=(const thread&) = delete;

    // False when a thread is already attached or it cannot be started.
    bool run(routine_t routine, void* argument);
    void join();
    void detach();
    bool joinable();
    // New reference to the record (release it), or null.
    detail::thread_data_base* get_thread_info();

    // Binds a routine and its single argument.
    class thread_data1 : public detail::thread_data_base {
    public:
        thread_data1(routine_t r, void* a) : routine_(r), argument_(a) {}
        void run() override { routine_(argument_); }

    private:
        routine_t routine_;
        void* argument_;
    };

private:
    static void* entry(void* record);
    mutex m_;
    detail::thread_data_base* data_ = nullptr;
};

namespace this_thread {
// The calling thread's record (made for threads kelvo did not start); the
// pointer stays valid while that thread runs.
detail::thread_data_base* get_id();
// The kernel's number of the calling thread (the one the logs print).
unsigned long get_native_id();
void sleep_for(unsigned ms);
void yield();
}  // namespace this_thread

// Condition variable over a kelvo::mutex locked once by the waiter.
class condition_variable {
public:
    condition_variable();
    ~condition_variable();
    condition_variable(const condition_variable&) = delete;
    condition_variable& operator=(const condition_variable&) = delete;
    void notify_one();
    void notify_all();
    void wait(scoped_lock& lock);
    // Waits until notified or until now + ms on the wall clock; true when
    // notified, false on time-out or error.
    bool wait_for(scoped_lock& lock, unsigned ms);

private:
    pthread_cond_t c_;
};

}  // namespace kelvo
