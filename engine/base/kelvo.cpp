#include "engine/base/kelvo.h"

#include <sys/time.h>
#include <time.h>

namespace kelvo {

mutex::mutex() {
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_, &a);
    pthread_mutexattr_destroy(&a);
}

mutex::~mutex() { pthread_mutex_destroy(&m_); }
void mutex::lock() { pthread_mutex_lock(&m_); }
void mutex::unlock() { pthread_mutex_unlock(&m_); }
bool mutex::try_lock() { return pthread_mutex_trylock(&m_) == 0; }

semaphore::semaphore(unsigned initial) : count_(initial), waiters_(0) {
    pthread_mutex_init(&m_, nullptr);
    pthread_cond_init(&c_, nullptr);
}

semaphore::~semaphore() {
    pthread_cond_destroy(&c_);
    pthread_mutex_destroy(&m_);
}

void semaphore::post() {
    pthread_mutex_lock(&m_);
    if (waiters_) pthread_cond_signal(&c_);
    ++count_;
    pthread_mutex_unlock(&m_);
}

bool semaphore::try_wait() {
    pthread_mutex_lock(&m_);
    bool took = count_ > 0;
    if (took) --count_;
    pthread_mutex_unlock(&m_);
    return took;
}

void semaphore::wait() {
    pthread_mutex_lock(&m_);
    ++waiters_;
    while (count_ == 0) pthread_cond_wait(&c_, &m_);
    --waiters_;
    --count_;
    pthread_mutex_unlock(&m_);
}

bool semaphore::wait_for(unsigned ms) {
    timeval now;
    gettimeofday(&now, nullptr);
    uint64_t ns = (uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_usec) + uint64_t(ms) * 1000u) * 1000u;
    timespec deadline{time_t(ns / 1000000000u), long(ns % 1000000000u)};
    pthread_mutex_lock(&m_);
    ++waiters_;
    while (count_ == 0) {
        if (pthread_cond_timedwait(&c_, &m_, &deadline) != 0 && count_ == 0) break;
    }
    bool took = count_ > 0;
    if (took) --count_;
    --waiters_;
    pthread_mutex_unlock(&m_);
    return took;
}

auto_event::auto_event(bool signalled) : sem_(signalled ? 1 : 0) {}

void auto_event::set() {
    scoped_lock hold(m_);
    sem_.try_wait();
    sem_.post();
}

}  // namespace kelvo
