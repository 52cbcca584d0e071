#pragma once

// System layer of the signalling side: recursive critical sections, waitable
// events and threads (one wait covers up to 64 objects), thread names and
// priorities, and the wall-clock millisecond clock of the task managers.
//
// Results: non-zero for success, 0 for failure, unless told otherwise.
// Waits answer 0 on time-out, 1 + index for a signalled object, 65 + index
// for an object destroyed while waited for (or one that cannot be waited
// for) and -1 on failure.

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "engine/base/export.h"
#include "engine/base/kdl_events.h"

// Opaque recursive critical section; null stands for none.
typedef void* KDL_CRITICAL_SECTION;
// Body of a KDL_ thread: called with its own thread object and the argument.
typedef void (*KDL_THREAD_ROUTINE)(KDL_HANDLE thread, void* argument);

// C linkage: the exported functions go out under these very names.
extern "C" {

KDL_CRITICAL_SECTION KDL_CriticalSection_Create();
int KDL_CriticalSection_Destroy(KDL_CRITICAL_SECTION section);
int KDL_CriticalSection_Lock(KDL_CRITICAL_SECTION section);
int KDL_CriticalSection_Unlock(KDL_CRITICAL_SECTION section);

// KDL_Event_Create, _Destroy, _Set and _Wait: engine/base/kdl_events.h.
int KDL_Event_Reset(KDL_HANDLE event);
int KDL_Event_Pulse(KDL_HANDLE event);
int KDL_Event_WaitMultiple(int count, const KDL_HANDLE* objects, unsigned timeout_ms);

// 1 and the thread object (when out_thread is given), or 0.
int KDL_Thread_Create(KDL_THREAD_ROUTINE routine, void* argument, KDL_HANDLE* out_thread);
int KDL_Thread_Close(KDL_HANDLE thread);
int KDL_Thread_Kill(KDL_HANDLE thread);
unsigned long KDL_Thread_GetId(KDL_HANDLE thread);
int KDL_Thread_IsRunning(unsigned long thread_id);
// Names the calling thread; longer names are cut to what the kernel keeps.
int KDL_Thread_SetName(const char* name);
void KDL_Thread_Sleep(unsigned ms);
void KDL_Thread_Yield();
unsigned long KDL_Thread_CurrentId();
// Levels -3..+3; 0 is normal time-sharing, others round-robin.
int KDL_Thread_SetPriority(KDL_HANDLE thread, int level);
int KDL_Thread_SetCurrentPriority(int level);
int KDL_Thread_GetPriority(KDL_HANDLE thread);
int KDL_Thread_GetCurrentPriority();
int KDL_Thread_SetCurrentPriorityBoost();
int KDL_LightThread_Create(KDL_THREAD_ROUTINE routine, void* argument);

// Wall-clock ms since 1970, 32 bits, wrapping; 0 when unreadable.
uint32_t KDL_Time_GetMillisecond();
// Processor time of the process in clock ticks (microseconds).
uint64_t KDL_Time_GetTickCount();
// No clock behind it: 0.
uint64_t KDL_Time_GetMicrosecond();

}  // extern "C"

namespace KDL_NorvanSystem {

class t_xsynch_point;

// Base of everything a KDL_ wait can wait for.
class t_xsynch_object {
public:
    enum : unsigned { kind_event = 1, kind_thread = 4 };
    enum { max_points = 64 };

    explicit t_xsynch_object(unsigned kind);
    virtual ~t_xsynch_object();
    // 0 signalled (consuming the signal where the kind does), 1 not
    // signalled, 2 not signalled but ready at the time written back (us),
    // 3 cannot be waited for.
    virtual int check_state(uint64_t now_us, uint64_t& ready_at_us);

    unsigned kind() const { return kind_; }
    void lock() { pthread_mutex_lock(&lock_); }
    void unlock() { pthread_mutex_unlock(&lock_); }
    bool destroyed() const { return destroyed_; }

    // With the object locked: releases up to count waiters (0: all) in slot
    // order; answers how many were released.
    int point_release(int count);
    // With the object locked: wakes every registered waiter to re-check.
    int point_refresh();
    // Marks destroyed and releases all waiters. 1 when freed at once, 0 when
    // the last waiter frees it.
    int destroy();

    // Waiter registration (object locked, then point locked).
    bool register_point(t_xsynch_point* point, uint32_t index);
    // Frees the slot naming point; answers true when the object is
    // destroyed and no slot is in use any more (the caller deletes it).
    bool unregister_point(t_xsynch_point* point);
    bool has_waiters() const;
    // Number of waits registered on the object now.
    int waiter_count();

protected:
    struct slot {
        t_xsynch_point* point;
        uint32_t index;
    };
    unsigned kind_;
    pthread_mutex_t lock_;
    bool destroyed_ = false;
    slot slots_[max_points];
};

class t_xsynch_event : public t_xsynch_object {
public:
    t_xsynch_event(bool manual_reset, bool initial_state);
    int check_state(uint64_t now_us, uint64_t& ready_at_us) override;
    int set();
    int reset();
    int pulse();

private:
    bool manual_reset_;
    bool signalled_;
};

class t_xsynch_thread : public t_xsynch_object {
public:
    t_xsynch_thread(KDL_THREAD_ROUTINE routine, void* argument);
    int check_state(uint64_t now_us, uint64_t& ready_at_us) override;

    // Starts the detached platform thread; false when it cannot be started.
    bool start();
    int close();
    int kill();
    pthread_t native() const { return thread_; }

private:
    static void* entry(void* self);
    void run();
    // Called locked once finished and closed: unlocks, and frees the object
    // now or leaves that to its last waiter.
    void retire_locked();

    pthread_t thread_{};
    KDL_THREAD_ROUTINE routine_;
    void* argument_;
    bool finished_ = false;
    bool closed_ = false;
};

// One waiting call; lives for the duration of that call.
class t_xsynch_point {
public:
    t_xsynch_point();
    ~t_xsynch_point();
    // Wait on count objects (nulls are skipped); KDL_ wait result codes.
    static int check_(int count, const KDL_HANDLE* objects);
    int wait(int count, const KDL_HANDLE* objects, unsigned timeout_ms);

private:
    friend class t_xsynch_object;
    bool wait_prepare(int count, const KDL_HANDLE* objects, unsigned timeout_ms);
    bool wait_iteration(int& result);
    void wait_unregister();
    // With the object locked: releases this point with the code (when it
    // has no result yet and the object sits at index); answers true when
    // it did.
    bool release_from(t_xsynch_object* object, uint32_t index, int code);
    void refresh();

    pthread_mutex_t m_;
    pthread_cond_t c_;
    uint64_t deadline_us_ = 0;
    uint64_t wakeup_us_ = 0;
    uint64_t last_check_us_ = 0;
    int result_ = 0;
    uint32_t count_ = 0;
    t_xsynch_object* objects_[KDL_MAX_WAIT_OBJECTS] = {};
};

// Owns one KDL_ critical section.
class tCritSec {
public:
    tCritSec() : cs_(KDL_CriticalSection_Create()) {}
    ~tCritSec() { KDL_CriticalSection_Destroy(cs_); }
    tCritSec(const tCritSec&) = delete;
    tCritSec& operator=(const tCritSec&) = delete;
    void Lock() { KDL_CriticalSection_Lock(cs_); }
    void Unlock() { KDL_CriticalSection_Unlock(cs_); }
    KDL_CRITICAL_SECTION Get() const { return cs_; }

private:
    KDL_CRITICAL_SECTION cs_;
};

// Holds a tCritSec locked for its own lifetime.
class tAutoLock {
public:
    explicit tAutoLock(tCritSec& cs) : cs_(cs) { cs_.Lock(); }
    ~tAutoLock() { cs_.Unlock(); }
    tAutoLock(const tAutoLock&) = delete;
    tAutoLock& operator=(const tAutoLock&) = delete;

private:
    tCritSec& cs_;
};

// Keeps the current thread object of every KDL_ thread.
class tThreadManager {
public:
    tThreadManager();
    ~tThreadManager();
    void* GetCurrent() const;
    void SetCurrent(void* object);

private:
    pthread_key_t key_;
};

extern tThreadManager* g_thread_manager;

// The start argument of the calling KDL_ thread; null on any other thread.
void* Thread_GetCurrentThread();

// Base of an object that owns one KDL_ thread.
class tThreadObjEx {
public:
    tThreadObjEx();
    virtual ~tThreadObjEx();
    // Sets the released and stop flags: the object deletes itself when its
    // thread ends. Answers true.
    virtual bool Release();
    virtual void ThreadProc() = 0;

    // Starts the thread on InternalThreadProc; true when it runs.
    bool StartThread();
    // 0 when no thread runs or on time-out; 1 when the thread ended (it is
    // then closed).
    int WaitExit(unsigned ms);
    static void InternalThreadProc(KDL_HANDLE thread, void* self);

protected:
    KDL_HANDLE m_thread = nullptr;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_released{false};
};

// Test seam: shifts KDL_Time_GetMillisecond by the given milliseconds
// (the wall clock being set forward or back).
void SetTimeOffsetForTesting(int64_t offset_ms);

}  // namespace KDL_NorvanSystem
