/*
 * Runs joinable threads whose state sits in a reference-counted record shared by the handle and
 * the running thread. Starting a thread gives each side one reference; the thread drops its own
 * after marking the record done, the handle on join or detach, and the last release deletes the
 * record. A thread-specific slot leads from running code back to its record, and threads started
 * elsewhere get one on first request. Sleeps run on the monotonic clock, timed condition waits on
 * the wall clock.
 */
#include "engine/base/system/portable_thread.h"

#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace kelvo {
namespace detail {

namespace {

// Record of a thread kelvo did not start; freed when that thread ends.
class externally_launched_thread : public thread_data_base {
public:
    externally_launched_thread() { externally_launched = true; }
    void run() override {}
};

pthread_key_t g_current_key;
once_flag g_current_once;

void release_external(void* record) { static_cast<thread_data_base*>(record)->release(); }

// The slot's destructor runs at thread end for non-null values only, which is why entry() clears
// the slot before dropping the thread's reference itself.
pthread_key_t current_key() {
    call_once(g_current_once, [] { pthread_key_create(&g_current_key, &release_external); });
    return g_current_key;
}

}  // namespace

thread_data_base::thread_data_base() {
    pthread_mutex_init(&m_, nullptr);
    pthread_cond_init(&c_, nullptr);
}

thread_data_base::~thread_data_base() {
    pthread_cond_destroy(&c_);
    pthread_mutex_destroy(&m_);
}

void thread_data_base::finish() {
    pthread_mutex_lock(&m_);
    done_ = true;
    pthread_cond_broadcast(&c_);
    pthread_mutex_unlock(&m_);
}

bool thread_data_base::done() {
    pthread_mutex_lock(&m_);
    bool d = done_;
    pthread_mutex_unlock(&m_);
    return d;
}

// Waits for done_, then lets the first caller join the platform thread while later callers wait
// for joined_, because a pthread_t may be joined only once. The mutex is free during pthread_join.
// On a detached record the wait for done_ is all that happens.
void thread_data_base::join() {
    pthread_mutex_lock(&m_);
    while (!done_) pthread_cond_wait(&c_, &m_);
    if (!join_started_ && !detached_) {
        join_started_ = true;
        pthread_mutex_unlock(&m_);
        pthread_join(native, nullptr);
        pthread_mutex_lock(&m_);
        joined_ = true;
        pthread_cond_broadcast(&c_);
    } else {
        while (join_started_ && !joined_) pthread_cond_wait(&c_, &m_);
    }
    pthread_mutex_unlock(&m_);
}

// Does nothing once a join has begun, so the native thread is either joined or detached, not both.
void thread_data_base::detach() {
    pthread_mutex_lock(&m_);
    if (!join_started_ && !detached_) {
        detached_ = true;
        pthread_detach(native);
    }
    pthread_mutex_unlock(&m_);
}

}  // namespace detail

thread::thread() = default;

thread::~thread() { detach(); }

void* thread::entry(void* record) {
    auto* data = static_cast<detail::thread_data_base*>(record);
    pthread_key_t key = detail::current_key();
    pthread_setspecific(key, data);
    data->run();
    pthread_setspecific(key, nullptr);
    // Joiners are woken before the reference goes, since release() may delete the record.
    data->finish();
    data->release();
    return nullptr;
}

bool thread::run(routine_t routine, void* argument) {
    if (!routine) return false;
    scoped_lock hold(m_);
    if (data_) return false;
    auto* data = new thread_data1(routine, argument);
    data->add_ref();  // the handle's
    data->add_ref();  // the running thread's
    detail::current_key();
    // The record's lock keeps the native handle written before anyone joins.
    pthread_mutex_lock(&data->m_);
    int rc = pthread_create(&data->native, nullptr, &thread::entry, data);
    pthread_mutex_unlock(&data->m_);
    if (rc != 0) {
        // No thread will run, so both references are dropped here and the second release deletes
        // the record.
        data->release();
        data->release();
        return false;
    }
    data_ = data;
    return true;
}

void thread::join() {
    detail::thread_data_base* data;
    {
        scoped_lock hold(m_);
        data = data_;
        // The extra reference keeps the record alive while waiting without m_, during which
        // another caller may join or detach the handle.
        if (data) data->add_ref();
    }
    if (!data) return;
    data->join();
    {
        scoped_lock hold(m_);
        // Only the caller that still finds the record attached drops the handle's reference.
        if (data_ == data) {
            data_ = nullptr;
            data->release();
        }
    }
    data->release();
}

void thread::detach() {
    detail::thread_data_base* data;
    {
        scoped_lock hold(m_);
        data = data_;
        // Taking the pointer out under the lock leaves one caller to detach and release it.
        data_ = nullptr;
    }
    if (!data) return;
    data->detach();
    data->release();
}

bool thread::joinable() {
    scoped_lock hold(m_);
    return data_ != nullptr;
}

detail::thread_data_base* thread::get_thread_info() {
    scoped_lock hold(m_);
    if (data_) data_->add_ref();
    return data_;
}

namespace this_thread {

// Hands out no reference of its own: the caller must not release the result.
detail::thread_data_base* get_id() {
    pthread_key_t key = detail::current_key();
    auto* data = static_cast<detail::thread_data_base*>(pthread_getspecific(key));
    if (!data) {
        data = new detail::externally_launched_thread;
        data->add_ref();  // dropped by the slot's destructor at thread end
        data->native = pthread_self();
        pthread_setspecific(key, data);
    }
    return data;
}

unsigned long get_native_id() { return (unsigned long)syscall(SYS_gettid); }

void sleep_for(unsigned ms) {
    // A private condition that nobody signals: a plain timed wait.
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t c;
    pthread_condattr_t a;
    pthread_condattr_init(&a);
    pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
    pthread_cond_init(&c, &a);
    pthread_condattr_destroy(&a);
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += long(ms % 1000) * 1000000L;
    // Carries whole seconds, as tv_nsec must stay below one billion: 2500 ms from 10.7 s gives 12
    // s and 1200000000 ns, which becomes 13 s and 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&m);
    // A spurious wake-up returns 0 and waits again for the same deadline.
    while (pthread_cond_timedwait(&c, &m, &deadline) != ETIMEDOUT) {
    }
    pthread_mutex_unlock(&m);
    pthread_cond_destroy(&c);
    pthread_mutex_destroy(&m);
}

void yield() { sleep_for(1); }

}  // namespace this_thread

condition_variable::condition_variable() { pthread_cond_init(&c_, nullptr); }
condition_variable::~condition_variable() { pthread_cond_destroy(&c_); }
void condition_variable::notify_one() { pthread_cond_signal(&c_); }
void condition_variable::notify_all() { pthread_cond_broadcast(&c_); }

void condition_variable::wait(scoped_lock& lock) { pthread_cond_wait(&c_, lock.get_mutex().native_handle()); }

// The condition has default attributes, so its deadline is wall-clock time and setting the clock
// moves the time-out. A spurious wake-up also answers true, so callers must test their own
// condition again.
bool condition_variable::wait_for(scoped_lock& lock, unsigned ms) {
    timeval now;
    if (gettimeofday(&now, nullptr) != 0) return false;
    timespec deadline;
    deadline.tv_sec = now.tv_sec + ms / 1000;
    deadline.tv_nsec = long(now.tv_usec) * 1000 + long(ms % 1000) * 1000000L;
    while (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return pthread_cond_timedwait(&c_, lock.get_mutex().native_handle(), &deadline) == 0;
}

}  // namespace kelvo
