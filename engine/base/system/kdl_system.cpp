/*
 * Builds waitable events and threads, recursive locks, thread priorities and clocks on POSIX
 * threads. A waiting thread puts a t_xsynch_point on its stack and registers it in the slots of
 * the objects it waits for; an object that becomes ready walks its slots and writes a result into
 * the points, which wakes them. The lock order is the object's lock first, then the point's m_. An
 * object destroyed, or a thread both closed and finished, is deleted at once when its slots are
 * empty, otherwise by the last point to leave. tThreadObjEx runs its ThreadProc on such a thread
 * handle.
 */
#include "engine/base/system/kdl_system.h"

#include <sched.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>

namespace KDL_NorvanSystem {

namespace {

std::atomic<int64_t> g_time_offset_ms{0};

// Wall-clock time is needed here, because pthread_cond_timedwait measures its absolute deadline
// against CLOCK_REALTIME by default. Answers 0 if the clock cannot be read.
uint64_t now_us() {
    timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return 0;
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

// Splits microseconds into seconds and nanoseconds: 5250000 gives 5 s and 250000000 ns, so tv_nsec
// stays below one second as the timed wait requires.
timespec to_timespec(uint64_t us) {
    timespec ts;
    ts.tv_sec = time_t(us / 1000000u);
    ts.tv_nsec = long(us % 1000000u) * 1000;
    return ts;
}

// Scheduling priorities of the levels -3..+3.
const int c_tp_table[7] = {1, 40, 45, 50, 55, 60, 99};

// Threads started here that are still running, for KDL_Thread_IsRunning.
std::mutex g_live_lock;
// Callers hold g_live_lock. The set is never freed, so a thread that is still ending while static
// objects are destroyed can remove itself.
std::set<unsigned long>& live_threads() {
    static std::set<unsigned long>* s = new std::set<unsigned long>;
    return *s;
}

tThreadManager s_thread_manager;

}  // namespace

tThreadManager* g_thread_manager = &s_thread_manager;

void SetTimeOffsetForTesting(int64_t offset_ms) { g_time_offset_ms.store(offset_ms); }

// ---- waitable objects -------------------------------------------------------

t_xsynch_object::t_xsynch_object(unsigned kind) : kind_(kind) {
    pthread_mutex_init(&lock_, nullptr);
    std::memset(slots_, 0, sizeof(slots_));
}

t_xsynch_object::~t_xsynch_object() { pthread_mutex_destroy(&lock_); }

// Answers 0 for ready, 1 for not ready and 2 for ready at the time written to the second argument;
// other values make the waiting code report the object as abandoned, as this default does. Called
// with the object's lock held, and answering 0 may use up the signal.
int t_xsynch_object::check_state(uint64_t, uint64_t&) { return 3; }

// Takes the first free slot and remembers the object's position in that point's wait list. False
// means that all slots are taken, which the caller turns into a failed wait.
bool t_xsynch_object::register_point(t_xsynch_point* point, uint32_t index) {
    for (auto& s : slots_) {
        if (!s.point) {
            s.point = point;
            s.index = index;
            return true;
        }
    }
    return false;
}

// True tells the caller to delete the object once it has unlocked it: destruction was put off and
// this was the last point. A point holds at most one slot per object, so the search ends at the
// first match.
bool t_xsynch_object::unregister_point(t_xsynch_point* point) {
    for (auto& s : slots_) {
        if (s.point == point) {
            s.point = nullptr;
            s.index = 0;
            break;
        }
    }
    return destroyed_ && !has_waiters();
}

bool t_xsynch_object::has_waiters() const {
    for (const auto& s : slots_)
        if (s.point) return true;
    return false;
}

int t_xsynch_object::waiter_count() {
    lock();
    int n = 0;
    for (const auto& s : slots_) n += s.point != nullptr;
    unlock();
    return n;
}

// Needs the object's lock. A count of 0 releases all waiters, otherwise the walk stops after that
// many. The code carries the position in the wait list, so a waiter that listed this object third
// gets the base code plus 2. Slots are not cleared here; each waiter clears its own later, and
// until then release_from turns down a point that already has a result, so one waiter is not
// counted twice.
int t_xsynch_object::point_release(int count) {
    int released = 0;
    for (auto& s : slots_) {
        if (!s.point) continue;
        int code = int(s.index) + (destroyed_ ? KDL_WAIT_ABANDONED_0 : KDL_WAIT_OBJECT_0);
        if (s.point->release_from(this, s.index, code)) {
            ++released;
            if (count && released >= count) break;
        }
    }
    return released;
}

// Wakes undecided points without giving them a result, which makes each one ask its objects for
// their state again in wait_iteration.
int t_xsynch_object::point_refresh() {
    int woken = 0;
    for (auto& s : slots_) {
        if (!s.point) continue;
        pthread_mutex_lock(&s.point->m_);
        if (s.point->result_ == 0) {
            pthread_cond_broadcast(&s.point->c_);
            ++woken;
        }
        pthread_mutex_unlock(&s.point->m_);
    }
    return woken;
}

int t_xsynch_object::destroy() {
    lock();
    if (destroyed_) {
        // Already left to its last waiter.
        unlock();
        return 0;
    }
    // Set before the release, since point_release picks the abandoned codes by this flag.
    destroyed_ = true;
    point_release(0);
    if (!has_waiters()) {
        unlock();
        sched_yield();
        delete this;
        return 1;
    }
    unlock();
    return 0;
}

t_xsynch_event::t_xsynch_event(bool manual_reset, bool initial_state)
    : t_xsynch_object(kind_event), manual_reset_(manual_reset), signalled_(initial_state) {}

// An auto-reset event is used up by the check itself, so a caller that gets 0 must go on to report
// the event as its result or the signal is lost.
int t_xsynch_event::check_state(uint64_t, uint64_t&) {
    if (!signalled_) return 1;
    if (!manual_reset_) signalled_ = false;
    return 0;
}

// For an auto-reset event the signal goes straight to one waiter and signalled_ stays false; it is
// stored only when no point accepted it. Setting an event that is already signalled changes
// nothing, so two sets without a wait between them let one waiter through.
int t_xsynch_event::set() {
    lock();
    if (!signalled_) {
        if (manual_reset_) {
            point_release(0);
            signalled_ = true;
        } else if (point_release(1) == 0) {
            signalled_ = true;
        }
    }
    unlock();
    return 1;
}

int t_xsynch_event::reset() {
    lock();
    signalled_ = false;
    unlock();
    return 1;
}

// Releases at most one waiter, for both kinds of event, and stores nothing: with no one waiting
// the pulse leaves no trace.
int t_xsynch_event::pulse() {
    lock();
    if (!signalled_) point_release(1);
    unlock();
    return 1;
}

// ---- threads ----------------------------------------------------------------

t_xsynch_thread::t_xsynch_thread(KDL_THREAD_ROUTINE routine, void* argument)
    : t_xsynch_object(kind_thread), routine_(routine), argument_(argument) {}

int t_xsynch_thread::check_state(uint64_t, uint64_t&) { return finished_ ? 0 : 1; }

// The thread is detached, so nobody joins it and its end is learned through finished_. Holding the
// lock also puts the insertion into live_threads before the erase, because run() begins by taking
// the same lock. After unlock() no member is touched: the thread may already have finished and
// deleted the object.
bool t_xsynch_thread::start() {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM);
    // Hold the lock so that the new thread sees thread_ set.
    lock();
    int rc = pthread_create(&thread_, &attr, &t_xsynch_thread::entry, this);
    if (rc == 0) {
        std::lock_guard<std::mutex> hold(g_live_lock);
        live_threads().insert((unsigned long)thread_);
    }
    unlock();
    pthread_attr_destroy(&attr);
    return rc == 0;
}

// OpenSSL frees a thread's own state when the thread ends, unless its
// clean-up at process exit came first. Waiters are released before the
// thread ends, so a process may exit while it still winds down: the state
// goes here, before they are released (when the program has OpenSSL at all).
extern "C" void OPENSSL_thread_stop(void) __attribute__((weak));

void* t_xsynch_thread::entry(void* self) {
    static_cast<t_xsynch_thread*>(self)->run();
    return nullptr;
}

void t_xsynch_thread::run() {
    lock();
    KDL_THREAD_ROUTINE routine = routine_;
    void* argument = argument_;
    pthread_t me = thread_;
    unlock();
    if (routine) {
        // Thread_GetCurrentThread answers the routine's argument, not the thread handle; for a
        // tThreadObjEx that is the object itself.
        g_thread_manager->SetCurrent(argument);
        routine(this, argument);
        g_thread_manager->SetCurrent(nullptr);
    }
    if (OPENSSL_thread_stop) OPENSSL_thread_stop();
    {
        // Removed before the waiters are released, so a caller whose wait on this thread has just
        // succeeded no longer finds its id among the running ones.
        std::lock_guard<std::mutex> hold(g_live_lock);
        live_threads().erase((unsigned long)me);
    }
    lock();
    // Already true if kill() marked the thread while the routine ran; its waiters were released
    // then.
    if (!finished_) {
        finished_ = true;
        point_release(0);
    }
    if (closed_) {
        retire_locked();
        return;
    }
    unlock();
}

// Entered with the lock held and left with it released. The object may be gone on return, so
// callers return at once without touching a member. Waiters must have been released before this
// call: with destroyed_ set they would get an abandoned code instead of a normal one.
void t_xsynch_thread::retire_locked() {
    // Waiters still registered free the object on their way out.
    destroyed_ = true;
    if (has_waiters()) {
        unlock();
        return;
    }
    unlock();
    sched_yield();
    delete this;
}

// Gives up the handle without stopping the thread. If the thread still runs, closed_ makes run()
// free the object at the end; if it has finished, the object is freed here. The handle must not be
// used afterwards in either case.
int t_xsynch_thread::close() {
    lock();
    if (closed_) {
        unlock();
        return 0;
    }
    closed_ = true;
    if (finished_) {
        retire_locked();
        return 1;
    }
    unlock();
    return 1;
}

int t_xsynch_thread::kill() {
    // The platform cannot end one thread alone: the thread is marked
    // finished and closed, its waiters are released, and the object is
    // freed by the thread itself when its routine returns.
    lock();
    bool was_finished = finished_;
    if (!finished_) {
        finished_ = true;
        point_release(0);
    }
    closed_ = true;
    if (was_finished) {
        retire_locked();
        return 1;
    }
    unlock();
    return 1;
}

// ---- waiting ----------------------------------------------------------------

t_xsynch_point::t_xsynch_point() {
    pthread_mutex_init(&m_, nullptr);
    pthread_cond_init(&c_, nullptr);
}

t_xsynch_point::~t_xsynch_point() {
    pthread_cond_destroy(&c_);
    pthread_mutex_destroy(&m_);
}

// The first result wins: once result_ is nonzero, later objects are refused and can offer their
// signal to another waiter. This makes 0 mean undecided, so the wait codes have to be nonzero. The
// comparison with objects_ also refuses an object from which the point has already been withdrawn.
bool t_xsynch_point::release_from(t_xsynch_object* object, uint32_t index, int code) {
    bool released = false;
    pthread_mutex_lock(&m_);
    if (result_ == 0 && index < count_ && objects_[index] == object) {
        result_ = code;
        pthread_cond_broadcast(&c_);
        released = true;
    }
    pthread_mutex_unlock(&m_);
    return released;
}

// Polls without registering or sleeping, for a timeout of 0. The first ready or abandoned object
// in list order wins and later ones are not asked, so their auto-reset signals remain. An object
// that will be ready later counts as not ready, and null entries are passed over.
int t_xsynch_point::check_(int count, const KDL_HANDLE* objects) {
    uint64_t now = now_us();
    for (int i = 0; i < count; ++i) {
        t_xsynch_object* o = objects[i];
        if (!o) continue;
        o->lock();
        int code = 0;
        if (o->destroyed()) {
            code = KDL_WAIT_ABANDONED_0 + i;
        } else {
            uint64_t ready = now;
            int st = o->check_state(now, ready);
            if (st == 0)
                code = KDL_WAIT_OBJECT_0 + i;
            else if (st != 1 && st != 2)
                code = KDL_WAIT_ABANDONED_0 + i;
        }
        o->unlock();
        if (code) return code;
    }
    return KDL_WAIT_TIMEOUT;
}

bool t_xsynch_point::wait_prepare(int count, const KDL_HANDLE* objects, unsigned timeout_ms) {
    // The cast widens before multiplying, as a timeout above 4294967 ms would overflow 32 bits in
    // microseconds. Without a limit deadline_us_ keeps its value, and 0 there means no deadline.
    if (timeout_ms != KDL_INFINITE) deadline_us_ = wakeup_us_ = last_check_us_ + uint64_t(timeout_ms) * 1000u;
    bool any = false;
    for (int i = 0; i < count; ++i) {
        t_xsynch_object* o = objects[i];
        if (!o) continue;
        // An object listed twice is registered once, under its first position: for A, B, A the
        // third entry is skipped and A reports position 0.
        if (std::find(objects, objects + i, o) != objects + i) continue;
        o->lock();
        pthread_mutex_lock(&m_);
        // An object registered earlier in this loop may have released the point meanwhile. Asking
        // the next one anyway could use up its auto-reset signal for a wait that is already
        // decided.
        bool stop = result_ != 0;
        if (!stop) {
            if (o->destroyed()) {
                result_ = KDL_WAIT_ABANDONED_0 + i;
            } else {
                uint64_t ready = last_check_us_;
                int st = o->check_state(last_check_us_, ready);
                if (st == 0) {
                    result_ = KDL_WAIT_OBJECT_0 + i;
                } else if (st == 2 && ready < last_check_us_) {
                    result_ = KDL_WAIT_FAILED;
                } else if (st == 1 || st == 2) {
                    // Keeps the earliest wake-up time: with a deadline at 9 s and an object ready
                    // at 4 s the point sleeps until 4 s and then asks again.
                    if (st == 2 && (wakeup_us_ == 0 || ready < wakeup_us_)) wakeup_us_ = ready;
                    // The state check and the registration happen under one hold of the object's
                    // lock, so a signal cannot slip in between them unseen.
                    if (o->register_point(this, uint32_t(i))) {
                        objects_[i] = o;
                        count_ = uint32_t(i) + 1;
                        any = true;
                    } else {
                        result_ = KDL_WAIT_FAILED;  // all 64 waiter slots taken
                    }
                } else {
                    result_ = KDL_WAIT_ABANDONED_0 + i;
                }
            }
            stop = result_ != 0;
        }
        pthread_mutex_unlock(&m_);
        o->unlock();
        if (stop) break;
    }
    // Reached when there was nothing to wait for, such as a list of null entries; without a result
    // here the wait could sleep with nobody to wake it.
    if (!any && result_ == 0) result_ = KDL_WAIT_FAILED;
    return true;
}

// One round of sleeping and asking again; false means another round is needed. The result is
// looked at before sleeping because it may have been set during wait_prepare, when a broadcast
// would have found nobody asleep.
bool t_xsynch_point::wait_iteration(int& result) {
    pthread_mutex_lock(&m_);
    if (result_ != 0) {
        result = result_;
        pthread_mutex_unlock(&m_);
        return true;
    }
    if (wakeup_us_) {
        timespec ts = to_timespec(wakeup_us_);
        // The return value is not needed: time-out, refresh and spurious wake-up all lead to the
        // same new look at the clock and the objects.
        pthread_cond_timedwait(&c_, &m_, &ts);
    } else {
        pthread_cond_wait(&c_, &m_);
    }
    if (result_ != 0) {
        result = result_;
        pthread_mutex_unlock(&m_);
        return true;
    }
    uint64_t now = now_us();
    last_check_us_ = now;
    if (deadline_us_ && now >= deadline_us_) {
        // No object may release this point any more.
        result_ = KDL_WAIT_FAILED;
        result = KDL_WAIT_TIMEOUT;
        pthread_mutex_unlock(&m_);
        return true;
    }
    // Starts again from the deadline; the loop below lowers it to the next ready time that the
    // objects report.
    wakeup_us_ = deadline_us_;
    uint32_t n = count_;
    // m_ has to be dropped before an object is locked. Keeping it would reverse the lock order and
    // could deadlock with an object that is releasing this point.
    pthread_mutex_unlock(&m_);

    for (uint32_t i = 0; i < n; ++i) {
        t_xsynch_object* o = objects_[i];
        if (!o) continue;
        o->lock();
        pthread_mutex_lock(&m_);
        // Asked only while undecided, so that a release arriving during this loop does not cost a
        // second object its signal.
        if (result_ == 0) {
            uint64_t ready = now;
            int st = o->destroyed() ? 3 : o->check_state(now, ready);
            if (st == 0)
                result_ = KDL_WAIT_OBJECT_0 + int(i);
            else if (st == 2 && ready < now)
                result_ = KDL_WAIT_FAILED;
            else if (st == 2 && (wakeup_us_ == 0 || ready < wakeup_us_))
                wakeup_us_ = ready;
            else if (st != 1 && st != 2)
                result_ = KDL_WAIT_ABANDONED_0 + int(i);
        }
        int r = result_;
        pthread_mutex_unlock(&m_);
        o->unlock();
        if (r != 0) {
            result = r;
            return true;
        }
    }
    return false;
}

// Must run before the point goes out of scope, as the slots hold its address. Until its slot is
// cleared the object cannot be deleted by others; after unlock() it may be, so it is touched again
// only when this point was the last one and has to delete it.
void t_xsynch_point::wait_unregister() {
    for (int i = int(count_) - 1; i >= 0; --i) {
        t_xsynch_object* o = objects_[i];
        if (!o) continue;
        o->lock();
        pthread_mutex_lock(&m_);
        bool last = o->unregister_point(this);
        objects_[i] = nullptr;
        pthread_mutex_unlock(&m_);
        o->unlock();
        if (last) delete o;
    }
    count_ = 0;
}

int t_xsynch_point::wait(int count, const KDL_HANDLE* objects, unsigned timeout_ms) {
    result_ = 0;
    last_check_us_ = now_us();
    wait_prepare(count, objects, timeout_ms);
    int result = 0;
    while (!wait_iteration(result)) {
    }
    wait_unregister();
    return result;
}

// ---- thread objects ---------------------------------------------------------

tThreadManager::tThreadManager() { pthread_key_create(&key_, nullptr); }
tThreadManager::~tThreadManager() { pthread_key_delete(key_); }
void* tThreadManager::GetCurrent() const { return pthread_getspecific(key_); }
void tThreadManager::SetCurrent(void* object) { pthread_setspecific(key_, object); }

// Null on a thread that was not started through KDL_Thread_Create, unless SetCurrent was called on
// it.
void* Thread_GetCurrentThread() { return g_thread_manager ? g_thread_manager->GetCurrent() : nullptr; }

tThreadObjEx::tThreadObjEx() = default;

tThreadObjEx::~tThreadObjEx() {
    if (m_thread) {
        // Still running (a released object deleting itself): the thread
        // object goes when the thread ends.
        KDL_Thread_Close(m_thread);
        m_thread = nullptr;
    }
}

// Only leaves a request: InternalThreadProc deletes the object after ThreadProc returns, so the
// caller must not use it after this call.
bool tThreadObjEx::Release() {
    m_released = true;
    m_stop = true;
    return true;
}

bool tThreadObjEx::StartThread() {
    // Running from here on, so that a WaitExit right after the start waits.
    m_running = true;
    // The handle is stored before the thread starts, so that whatever the
    // thread sets off finds it.
    if (!KDL_Thread_Create(&tThreadObjEx::InternalThreadProc, this, &m_thread)) {
        m_running = false;
        return false;
    }
    return true;
}

// Answers 1 once, when the thread has ended and its handle is closed. A time-out and a thread not
// started or already collected both answer 0; after a time-out the handle is kept and the call can
// be repeated.
int tThreadObjEx::WaitExit(unsigned ms) {
    if (!m_running || !m_thread) return 0;
    int r = KDL_Event_Wait(m_thread, ms);
    if (r != KDL_WAIT_OBJECT_0) return 0;
    KDL_Thread_Close(m_thread);
    m_thread = nullptr;
    m_running = false;
    return 1;
}

void tThreadObjEx::InternalThreadProc(KDL_HANDLE, void* self) {
    tThreadObjEx* obj = static_cast<tThreadObjEx*>(self);
    obj->m_running = true;
    obj->ThreadProc();
    // Without a release m_running stays true after ThreadProc, so that WaitExit can still collect
    // the handle.
    if (obj->m_released) {
        obj->m_running = false;
        delete obj;
    }
}

}  // namespace KDL_NorvanSystem

using namespace KDL_NorvanSystem;

namespace {

// Null for a null handle or another kind of object, which makes the KDL_Event_ calls built on it
// answer 0 for a thread handle. The handle must still be alive, since its kind is read from the
// object.
t_xsynch_event* as_event(KDL_HANDLE h) {
    return h && h->kind() == t_xsynch_object::kind_event ? static_cast<t_xsynch_event*>(h) : nullptr;
}

t_xsynch_thread* as_thread(KDL_HANDLE h) {
    return h && h->kind() == t_xsynch_object::kind_thread ? static_cast<t_xsynch_thread*>(h) : nullptr;
}

// Picks the nearest entry of c_tp_table: 70 lies 10 from 60 and 29 from 99, so index 5 wins and
// the level is 2.
int priority_to_level(int policy, int priority) {
    if (policy == SCHED_OTHER) return 0;
    if (priority < 2) return -3;
    if (priority > 98) return 3;
    int best = 0;
    for (int i = 1; i < 7; ++i)
        if (std::abs(c_tp_table[i] - priority) < std::abs(c_tp_table[best] - priority)) best = i;
    return best - 3;
}

// Level 0 returns the thread to SCHED_OTHER with priority 0; the other levels use SCHED_RR, which
// the system may refuse, and then the answer is 0. Levels out of range are clamped: 5 becomes
// index 6, priority 99.
int set_priority(pthread_t t, int level) {
    sched_param p{};
    int policy = SCHED_OTHER;
    if (level != 0) {
        int idx = std::min(6, std::max(0, level + 3));
        policy = SCHED_RR;
        p.sched_priority = c_tp_table[idx];
    }
    return pthread_setschedparam(t, policy, &p) == 0 ? 1 : 0;
}

int get_priority(pthread_t t) {
    sched_param p{};
    int policy = 0;
    if (pthread_getschedparam(t, &policy, &p) != 0) return 0;
    return priority_to_level(policy, p.sched_priority);
}

}  // namespace

KDL_CRITICAL_SECTION KDL_CriticalSection_Create() {
    pthread_mutexattr_t a;
    if (pthread_mutexattr_init(&a) != 0) return nullptr;
    // Recursive, so a thread may lock a section it already holds; it must unlock as many times as
    // it locked.
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    auto* m = new pthread_mutex_t;
    int rc = pthread_mutex_init(m, &a);
    pthread_mutexattr_destroy(&a);
    if (rc != 0) {
        delete m;
        return nullptr;
    }
    return m;
}

int KDL_CriticalSection_Destroy(KDL_CRITICAL_SECTION section) {
    if (!section) return 0;
    auto* m = static_cast<pthread_mutex_t*>(section);
    int rc = pthread_mutex_destroy(m);
    delete m;
    return rc == 0 ? 1 : 0;
}

int KDL_CriticalSection_Lock(KDL_CRITICAL_SECTION section) {
    if (!section) return 0;
    return pthread_mutex_lock(static_cast<pthread_mutex_t*>(section)) == 0 ? 1 : 0;
}

int KDL_CriticalSection_Unlock(KDL_CRITICAL_SECTION section) {
    if (!section) return 0;
    return pthread_mutex_unlock(static_cast<pthread_mutex_t*>(section)) == 0 ? 1 : 0;
}

KDL_HANDLE KDL_Event_Create(int manual_reset, int initial_state) {
    return new t_xsynch_event(manual_reset != 0, initial_state != 0);
}

int KDL_Event_Destroy(KDL_HANDLE event) {
    t_xsynch_event* e = as_event(event);
    return e ? e->destroy() : 0;
}

int KDL_Event_Set(KDL_HANDLE event) {
    t_xsynch_event* e = as_event(event);
    return e ? e->set() : 0;
}

int KDL_Event_Reset(KDL_HANDLE event) {
    t_xsynch_event* e = as_event(event);
    return e ? e->reset() : 0;
}

int KDL_Event_Pulse(KDL_HANDLE event) {
    t_xsynch_event* e = as_event(event);
    return e ? e->pulse() : 0;
}

int KDL_Event_Wait(KDL_HANDLE object, unsigned timeout_ms) {
    if (!object) return KDL_WAIT_FAILED;
    return KDL_Event_WaitMultiple(1, &object, timeout_ms);
}

// Accepts events and threads in one list. The point lives on this stack frame, which is possible
// because wait() withdraws it from its objects before returning.
int KDL_Event_WaitMultiple(int count, const KDL_HANDLE* objects, unsigned timeout_ms) {
    if (count < 1 || count > KDL_MAX_WAIT_OBJECTS || !objects) return KDL_WAIT_FAILED;
    if (timeout_ms == 0) return t_xsynch_point::check_(count, objects);
    t_xsynch_point point;
    return point.wait(count, objects, timeout_ms);
}

// On failure the out handle is null again and the object is deleted. After a successful start t is
// not touched, as the thread may already have ended and been closed.
int KDL_Thread_Create(KDL_THREAD_ROUTINE routine, void* argument, KDL_HANDLE* out_thread) {
    if (out_thread) *out_thread = nullptr;
    if (!routine) return 0;
    auto* t = new t_xsynch_thread(routine, argument);
    // The handle is handed out before the thread may finish and close.
    if (out_thread) *out_thread = t;
    if (!t->start()) {
        if (out_thread) *out_thread = nullptr;
        delete t;
        return 0;
    }
    return 1;
}

int KDL_Thread_Close(KDL_HANDLE thread) {
    t_xsynch_thread* t = as_thread(thread);
    return t ? t->close() : 0;
}

int KDL_Thread_Kill(KDL_HANDLE thread) {
    t_xsynch_thread* t = as_thread(thread);
    return t ? t->kill() : 0;
}

// Takes the lock because start() holds it until the id has been written.
unsigned long KDL_Thread_GetId(KDL_HANDLE thread) {
    t_xsynch_thread* t = as_thread(thread);
    if (!t) return 0;
    t->lock();
    unsigned long id = (unsigned long)t->native();
    t->unlock();
    return id;
}

// Knows the threads started through KDL_Thread_Create, plus the calling thread, which counts as
// running however it was started.
int KDL_Thread_IsRunning(unsigned long thread_id) {
    if (!thread_id) return 0;
    if (thread_id == (unsigned long)pthread_self()) return 1;
    std::lock_guard<std::mutex> hold(g_live_lock);
    return live_threads().count(thread_id) ? 1 : 0;
}

int KDL_Thread_SetName(const char* name) {
    if (!name) return 0;
    // Linux takes at most 15 characters and the terminating zero and refuses longer names, so a
    // name of 20 characters is cut to its first 15.
    char cut[16];
    std::strncpy(cut, name, sizeof(cut) - 1);
    cut[sizeof(cut) - 1] = 0;
    pthread_setname_np(pthread_self(), cut);
    return 1;
}

void KDL_Thread_Sleep(unsigned ms) {
    timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    // On an interruption nanosleep writes the remaining time back into ts, so the loop sleeps only
    // the rest and not the whole span again.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void KDL_Thread_Yield() { sched_yield(); }

unsigned long KDL_Thread_CurrentId() { return (unsigned long)pthread_self(); }

int KDL_Thread_SetPriority(KDL_HANDLE thread, int level) {
    t_xsynch_thread* t = as_thread(thread);
    return t ? set_priority(t->native(), level) : 0;
}

int KDL_Thread_SetCurrentPriority(int level) { return set_priority(pthread_self(), level); }

int KDL_Thread_GetPriority(KDL_HANDLE thread) {
    t_xsynch_thread* t = as_thread(thread);
    return t ? get_priority(t->native()) : 0;
}

int KDL_Thread_GetCurrentPriority() { return get_priority(pthread_self()); }

int KDL_Thread_SetCurrentPriorityBoost() { return 0; }

int KDL_LightThread_Create(KDL_THREAD_ROUTINE routine, void* argument) {
    KDL_HANDLE t = nullptr;
    if (!KDL_Thread_Create(routine, argument, &t)) return 0;
    // Closing at once leaves the thread running and makes it free its own object at the end, so no
    // handle needs to be kept.
    KDL_Thread_Close(t);
    return 1;
}

// Wall-clock milliseconds cut to 32 bits, which wrap about every 49.7 days. Unsigned subtraction
// gives the right span across a wrap: 0x10 - 0xFFFFFFF0 is 32.
uint32_t KDL_Time_GetMillisecond() {
    timeval tv;
    if (gettimeofday(&tv, nullptr) != 0) return 0;
    int64_t ms = int64_t(tv.tv_sec) * 1000 + tv.tv_usec / 1000 + g_time_offset_ms.load();
    return uint32_t(uint64_t(ms));
}

// Processor time used by the process, in units of CLOCKS_PER_SEC, and not elapsed time: it hardly
// moves while the process sleeps.
uint64_t KDL_Time_GetTickCount() {
    std::clock_t c = std::clock();
    return c == std::clock_t(-1) ? 0 : uint64_t(c);
}

uint64_t KDL_Time_GetMicrosecond() { return 0; }
