#pragma once

// The engine's small portable toolkit: counted references, a recursive
// mutex with its scoped lock, semaphores and a few holders.

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

namespace kelvo {

// Counted reference to an object with AddRef() and Release(); releasing the
// last reference is the object's own business (it deletes itself).
template <class T>
class intrusive_ptr {
public:
    intrusive_ptr() = default;
    intrusive_ptr(std::nullptr_t) {}
    // Takes a new reference (add_ref true) or adopts one the caller holds.
    intrusive_ptr(T* p, bool add_ref = true) : p_(p) {
        if (p_ && add_ref) p_->AddRef();
    }
    intrusive_ptr(const intrusive_ptr& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    template <class U>
    intrusive_ptr(const intrusive_ptr<U>& o) : p_(o.get()) {
        if (p_) p_->AddRef();
    }
    intrusive_ptr(intrusive_ptr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    ~intrusive_ptr() {
        if (p_) p_->Release();
    }
    intrusive_ptr& operator=(const intrusive_ptr& o) {
        intrusive_ptr(o).swap(*this);
        return *this;
    }
    intrusive_ptr& operator=(intrusive_ptr&& o) noexcept {
        intrusive_ptr(std::move(o)).swap(*this);
        return *this;
    }
    intrusive_ptr& operator=(T* p) {
        intrusive_ptr(p).swap(*this);
        return *this;
    }
    void reset() { intrusive_ptr().swap(*this); }
    void reset(T* p, bool add_ref = true) { intrusive_ptr(p, add_ref).swap(*this); }
    // Hands the reference to the caller without releasing it.
    T* detach() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }
    void swap(intrusive_ptr& o) noexcept { std::swap(p_, o.p_); }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

template <class T, class U>
bool operator==(const intrusive_ptr<T>& a, const intrusive_ptr<U>& b) { return a.get() == b.get(); }
template <class T, class U>
bool operator!=(const intrusive_ptr<T>& a, const intrusive_ptr<U>& b) { return a.get() != b.get(); }
template <class T>
bool operator==(const intrusive_ptr<T>& a, std::nullptr_t) { return !a; }
template <class T>
bool operator!=(const intrusive_ptr<T>& a, std::nullptr_t) { return bool(a); }

// Shared ownership of objects that are not counted themselves.
template <class T>
using shared_ptr = std::shared_ptr<T>;

// Recursive mutex: the thread that holds it may lock it again and unlocks it
// as often as it locked it.
class mutex {
public:
    mutex();
    ~mutex();
    mutex(const mutex&) = delete;
    mutex& operator=(const mutex&) = delete;
    void lock();
    void unlock();
    bool try_lock();
    pthread_mutex_t* native_handle() { return &m_; }

private:
    pthread_mutex_t m_;
};

// Holds a mutex locked for its own lifetime.
template <class M>
class scoped_lock_t {
public:
    explicit scoped_lock_t(M& m) : m_(m) { m_.lock(); }
    ~scoped_lock_t() { m_.unlock(); }
    scoped_lock_t(const scoped_lock_t&) = delete;
    scoped_lock_t& operator=(const scoped_lock_t&) = delete;
    M& get_mutex() { return m_; }

private:
    M& m_;
};
using scoped_lock = scoped_lock_t<mutex>;

// Thread-safe reference count for objects that delete themselves.
class ref_count {
public:
    explicit ref_count(int initial = 0) : n_(initial) {}
    int add_ref() { return n_.fetch_add(1, std::memory_order_acq_rel) + 1; }
    // Answers the count after the release; 0 means the last one went.
    int release() { return n_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    int get() const { return n_.load(std::memory_order_acquire); }

private:
    std::atomic<int> n_;
};

// Counting semaphore.
class semaphore {
public:
    explicit semaphore(unsigned initial = 0);
    ~semaphore();
    semaphore(const semaphore&) = delete;
    semaphore& operator=(const semaphore&) = delete;
    void post();
    bool try_wait();
    void wait();
    // Waits at most ms milliseconds; true when a count was taken.
    bool wait_for(unsigned ms);

private:
    pthread_mutex_t m_;
    pthread_cond_t c_;
    unsigned count_;
    unsigned waiters_;
};

// Automatic-reset event: at most one signal is pending; one waiter takes it.
class auto_event {
public:
    explicit auto_event(bool signalled = false);
    void set();
    bool try_wait() { return sem_.try_wait(); }
    void wait() { sem_.wait(); }
    bool wait_for(unsigned ms) { return sem_.wait_for(ms); }

private:
    mutex m_;
    semaphore sem_;
};

// Owned array that remembers its element count.
template <class T>
class auto_array {
public:
    auto_array() = default;
    explicit auto_array(unsigned long n) { reset(n); }
    ~auto_array() { delete[] p_; }
    auto_array(const auto_array&) = delete;
    auto_array& operator=(const auto_array&) = delete;
    // Replaces the held array with a new one of n elements (none for 0).
    void reset(unsigned long n = 0) {
        T* fresh = n ? new T[n]() : nullptr;
        delete[] p_;
        p_ = fresh;
        n_ = n;
    }
    T* get() const { return p_; }
    unsigned long size() const { return n_; }
    T& operator[](unsigned long i) const { return p_[i]; }

private:
    T* p_ = nullptr;
    unsigned long n_ = 0;
};

namespace detail {

// Pointer-sized cell read and written with full barriers.
class atomic_address {
public:
    explicit atomic_address(void* v = nullptr) : v_(v) {}
    void* get() const { return v_.load(std::memory_order_seq_cst); }
    void set(void* v) { v_.store(v, std::memory_order_seq_cst); }
    void* exchange(void* v) { return v_.exchange(v, std::memory_order_seq_cst); }
    // True when the cell held expected and now holds desired; otherwise the
    // current value is written into expected.
    bool compare_exchange(void*& expected, void* desired) {
        return v_.compare_exchange_strong(expected, desired, std::memory_order_seq_cst);
    }

private:
    std::atomic<void*> v_;
};

}  // namespace detail
}  // namespace kelvo
