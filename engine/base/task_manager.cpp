#include "engine/base/task_manager.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/base/system/kdl_system.h"

namespace Norvan {

namespace {

struct tsSocketItem {
    int fd;
    int events;
    tiPolledSocket* socket;
    // New whenever another socket takes the entry: what a poll said of the
    // old one is not served to it.
    unsigned serial;
};

// A socket handler under way, and the thread it runs on.
struct tsServing {
    tiPolledSocket* socket;
    std::thread::id thread;
};

class tTaskManager : public tiTaskManager, public tiTask, public KDL_NorvanSystem::tThreadObjEx {
public:
    tTaskManager(const char* name, kelvo::intrusive_ptr<tNorvanLog> log);
    ~tTaskManager() override;

    bool Release() override;
    int AddTask(tiTask* task, unsigned ms, bool own) override;
    int RemoveTask(tiTask* task) override;
    int RemoveTasksByOwner(void* owner) override;
    int CheckTask(tiTask* task) override;
    int SetupSocketHandling(tiPolledSocket* socket, int events) override;
    int DetachSocket(tiPolledSocket* socket) override;
    int Start() override;
    int Stop() override;
    int DoThreadLoopOneStep(unsigned ms) override;
    unsigned TimeToNextTaskInMilliseconds() override;
    bool IsCurrentThread() override;
    bool IsStopped() override;
    int AddTaskWithCheck(tiTask* task, unsigned ms, bool own) override;

    void OnTask() override;  // the tick
    void ThreadProc() override;

private:
    // Task list, all under m_listLock.
    void SynchronizeTasks();
    void Insert(tiTask* task, unsigned ms, bool own);
    void Unlink(tsTaskItem* item);
    bool HasWaiting(tiTask* task) const;
    // Removes the task's entries; owned tasks to delete go to doomed.
    int RemoveLocked(tiTask* task, std::vector<tiTask*>& doomed);
    // The entry that ran: unlinked, its task deleted when owned.
    void RemoveRan(tsTaskItem* item, std::vector<tiTask*>& doomed);
    unsigned TimeToNextLocked();
    void DropAll();
    static void DeleteTasks(std::vector<tiTask*>& doomed);

    // Socket list, under m_socketLock. Answers true when it served one
    // (and released the lock); false with the lock still held.
    bool ServeFromCursor();
    // Drops the entries of the descriptor and those of the socket.
    void RemoveSocketLocked(tiPolledSocket* socket, int fd);
    void Wake();

    std::string m_name;
    kelvo::intrusive_ptr<tNorvanLog> m_log;

    kelvo::mutex m_listLock;
    tsTaskItem* m_head = nullptr;
    tsTaskItem* m_tail = nullptr;
    // Last entry of the leading run of entries due now (delay 0), or null;
    // and the sum of all delays (the due time of the tail).
    tsTaskItem* m_lastDue = nullptr;
    uint64_t m_totalDelay = 0;
    uint32_t m_lastAgeing;
    // How many entries each listed task has, and how many of them run: a
    // task's questions answered without a walk of the list.
    struct tsEntryCount {
        unsigned entries = 0;
        unsigned running = 0;
    };
    std::unordered_map<tiTask*, tsEntryCount> m_counts;

    kelvo::mutex m_socketLock;
    std::vector<tsSocketItem> m_sockets;
    size_t m_cursor = 0;
    unsigned m_lastSerial = 0;
    std::vector<pollfd> m_poll;      // reused from one poll to the next
    std::vector<unsigned> m_polled;  // serial of the entry each socket pollfd is for
    // Handlers under way (nested steps stack them); a removal waits on
    // m_servingEnded for those of its socket on other threads.
    std::vector<tsServing> m_serving;
    std::condition_variable_any m_servingEnded;
    unsigned m_removersWaiting = 0;  // under m_socketLock

    // Steps in a row that ran a task with another one due at once: with
    // no socket registered they skip the poll, else poll every kPollEvery-th.
    // Stepped on one thread at a time, as the poll array is.
    unsigned m_busySteps = 0;
    static constexpr unsigned kPollEvery = 32;
    // Registered sockets, readable without the socket lock.
    std::atomic<size_t> m_socketCount{0};

    // Wakes a poll under way when a task arrives from another thread.
    int m_wakeFd = -1;
    std::atomic<bool> m_inPoll{false};
    bool m_started = false;
};

tTaskManager::tTaskManager(const char* name, kelvo::intrusive_ptr<tNorvanLog> log)
    : tiTask("tTaskManager"), m_name(name ? name : "Norvan Task Manager"), m_log(std::move(log)),
      m_lastAgeing(KDL_Time_GetMillisecond()) {
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    Insert(this, 0, false);
}

tTaskManager::~tTaskManager() {
    m_stop = true;
    if (!IsCurrentThread()) {
        Wake();
        WaitExit(KDL_INFINITE);
    }
    DropAll();
    if (m_wakeFd >= 0) close(m_wakeFd);
}

bool tTaskManager::Release() {
    if (!m_running) {
        // No thread to do it: the manager goes now.
        m_stop = true;
        delete this;
        return true;
    }
    // Wake the loop first: once the flags are set the thread may delete the
    // manager at any moment.
    if (m_wakeFd >= 0) {
        uint64_t one = 1;
        ssize_t n = write(m_wakeFd, &one, sizeof(one));
        (void)n;
    }
    tThreadObjEx::Release();
    return true;
}

int tTaskManager::Start() {
    if (m_started) return 0;
    m_started = true;
    m_stop = false;
    StartThread();
    return 0;
}

int tTaskManager::Stop() {
    m_stop = true;
    // On its own thread the loop ends when the current step returns.
    if (IsCurrentThread()) return 0;
    Wake();
    WaitExit(KDL_INFINITE);
    return 0;
}

bool tTaskManager::IsCurrentThread() {
    return KDL_NorvanSystem::Thread_GetCurrentThread() == static_cast<KDL_NorvanSystem::tThreadObjEx*>(this);
}

bool tTaskManager::IsStopped() { return m_stop || KDL_NorvanSystem::Thread_GetCurrentThread() == nullptr; }

void tTaskManager::Wake() {
    if (m_wakeFd >= 0 && m_inPoll) {
        uint64_t one = 1;
        ssize_t n = write(m_wakeFd, &one, sizeof(one));
        (void)n;
    }
}

// ---- task list ----------------------------------------------------------------

void tTaskManager::SynchronizeTasks() {
    uint32_t now = KDL_Time_GetMillisecond();
    if (now < m_lastAgeing) {
        // The clock went back: nothing ages.
        m_lastAgeing = now;
        return;
    }
    if (now == m_lastAgeing) return;
    uint32_t elapsed = now - m_lastAgeing;
    m_lastAgeing = now;
    // The entries already due take nothing of the elapsed time.
    for (tsTaskItem* e = m_lastDue ? m_lastDue->next : m_head; e; e = e->next) {
        uint32_t old = e->delay;
        e->delay = old > elapsed ? old - elapsed : 0;
        m_totalDelay -= old - e->delay;
        if (old > elapsed) break;
        elapsed -= old;
        m_lastDue = e;
    }
}

void tTaskManager::Insert(tiTask* task, unsigned ms, bool own) {
    auto* item = new tsTaskItem{0, own, task, task->GetTaskName(), false, false, false, nullptr, nullptr};
    ++m_counts[task].entries;
    // Due now: after the entries already due, without a walk.
    if (ms == 0) {
        tsTaskItem* after = m_lastDue;
        item->prev = after;
        item->next = after ? after->next : m_head;
        if (item->next)
            item->next->prev = item;
        else
            m_tail = item;
        if (after)
            after->next = item;
        else
            m_head = item;
        m_lastDue = item;
        return;
    }
    // Not before any queued entry: appended, without a walk.
    if (ms >= m_totalDelay) {
        item->delay = static_cast<unsigned>(ms - m_totalDelay);
        m_totalDelay = ms;
        item->prev = m_tail;
        if (m_tail)
            m_tail->next = item;
        else
            m_head = item;
        m_tail = item;
        return;
    }
    unsigned remaining = ms;
    for (tsTaskItem* e = m_head; e; e = e->next) {
        if (remaining < e->delay) {
            item->delay = remaining;
            e->delay -= remaining;
            item->next = e;
            item->prev = e->prev;
            if (e->prev)
                e->prev->next = item;
            else
                m_head = item;
            e->prev = item;
            return;
        }
        remaining -= e->delay;
    }
    item->delay = remaining;
    m_totalDelay += remaining;
    item->prev = m_tail;
    if (m_tail)
        m_tail->next = item;
    else
        m_head = item;
    m_tail = item;
}

void tTaskManager::Unlink(tsTaskItem* item) {
    // The due run stays a run: an entry of it has delay 0 and its
    // predecessor, if any, belongs to it too.
    if (item == m_lastDue) m_lastDue = item->prev;
    // Later due times do not move.
    if (item->next)
        item->next->delay += item->delay;
    else
        m_totalDelay -= item->delay;
    if (item->prev)
        item->prev->next = item->next;
    else
        m_head = item->next;
    if (item->next)
        item->next->prev = item->prev;
    else
        m_tail = item->prev;
    auto count = m_counts.find(item->task);
    if (item->running) --count->second.running;
    if (--count->second.entries == 0) m_counts.erase(count);
    delete item;
}

bool tTaskManager::HasWaiting(tiTask* task) const {
    auto count = m_counts.find(task);
    return count != m_counts.end() && count->second.entries > count->second.running;
}

int tTaskManager::RemoveLocked(tiTask* task, std::vector<tiTask*>& doomed) {
    // A task without entries (one deleted after its run, say) needs no walk.
    if (m_counts.find(task) == m_counts.end()) return eTaskNothingDone;
    bool any = false, met_running = false, deleted = false;
    tsTaskItem* e = m_head;
    while (e) {
        if (e->task != task) {
            e = e->next;
            continue;
        }
        if (e->done || !e->running) {
            bool owned = e->owned;
            Unlink(e);
            if (owned && !met_running && !deleted) {
                doomed.push_back(task);
                deleted = true;
            }
            any = true;
            e = m_head;  // walk again from the head
            continue;
        }
        if (e->removal_pending) return eTaskNothingDone;
        e->removal_pending = true;
        met_running = true;
        any = true;
        e = e->next;
    }
    return any ? eTaskOk : eTaskNothingDone;
}

void tTaskManager::RemoveRan(tsTaskItem* item, std::vector<tiTask*>& doomed) {
    tiTask* task = item->task;
    bool owned = item->owned;
    Unlink(item);
    if (!owned) return;
    // A nested run of the same task still needs it.
    auto count = m_counts.find(task);
    if (count != m_counts.end() && count->second.running > 0) return;
    doomed.push_back(task);
}

void tTaskManager::DeleteTasks(std::vector<tiTask*>& doomed) {
    for (tiTask* t : doomed) delete t;
    doomed.clear();
}

unsigned tTaskManager::TimeToNextLocked() {
    tsTaskItem* e = m_head;
    while (e && e->running) e = e->next;
    if (!e) return kTaskNoLimit;
    if (e->delay == 0) return 0;
    SynchronizeTasks();
    e = m_head;
    while (e && e->running) e = e->next;
    return e ? e->delay : kTaskNoLimit;
}

void tTaskManager::DropAll() {
    tsTaskItem* list;
    {
        kelvo::scoped_lock hold(m_listLock);
        list = m_head;
        m_head = m_tail = m_lastDue = nullptr;
        m_totalDelay = 0;
        m_counts.clear();
    }
    std::vector<tiTask*> doomed;
    while (list) {
        tsTaskItem* next = list->next;
        if (list->owned && list->task != this) {
            bool seen = false;
            for (tiTask* t : doomed) seen |= t == list->task;
            if (!seen) doomed.push_back(list->task);
        }
        delete list;
        list = next;
    }
    DeleteTasks(doomed);
}

int tTaskManager::AddTask(tiTask* task, unsigned ms, bool own) {
    if (!task) return eTaskInvalid;
    if (m_stop) {
        if (own) delete task;
        return eTaskNothingDone;
    }
    {
        kelvo::scoped_lock hold(m_listLock);
        SynchronizeTasks();
        Insert(task, ms, own);
    }
    if (!IsCurrentThread()) Wake();
    return eTaskOk;
}

int tTaskManager::AddTaskWithCheck(tiTask* task, unsigned ms, bool own) {
    if (!task) return eTaskInvalid;
    if (m_stop) {
        if (own) delete task;
        return eTaskNothingDone;
    }
    {
        kelvo::scoped_lock hold(m_listLock);
        if (HasWaiting(task)) return eTaskNothingDone;
        SynchronizeTasks();
        Insert(task, ms, own);
    }
    if (!IsCurrentThread()) Wake();
    return eTaskOk;
}

int tTaskManager::RemoveTask(tiTask* task) {
    if (!task) return eTaskInvalid;
    std::vector<tiTask*> doomed;
    int rc;
    {
        kelvo::scoped_lock hold(m_listLock);
        rc = RemoveLocked(task, doomed);
    }
    DeleteTasks(doomed);
    return rc;
}

int tTaskManager::RemoveTasksByOwner(void* owner) {
    if (!owner) return eTaskInvalid;
    std::vector<tiTask*> doomed;
    bool any = false;
    {
        kelvo::scoped_lock hold(m_listLock);
        std::vector<tiTask*> tasks;
        for (tsTaskItem* e = m_head; e; e = e->next) {
            if (e->removal_pending || e->task == this) continue;
            if (e->task->GetOwner() != owner) continue;
            bool seen = false;
            for (tiTask* t : tasks) seen |= t == e->task;
            if (!seen) tasks.push_back(e->task);
        }
        any = !tasks.empty();
        for (tiTask* t : tasks) RemoveLocked(t, doomed);
    }
    DeleteTasks(doomed);
    return any ? eTaskOk : eTaskNothingDone;
}

int tTaskManager::CheckTask(tiTask* task) {
    if (!task) return eTaskInvalid;
    kelvo::scoped_lock hold(m_listLock);
    return HasWaiting(task) ? eTaskOk : eTaskNothingDone;
}

unsigned tTaskManager::TimeToNextTaskInMilliseconds() {
    kelvo::scoped_lock hold(m_listLock);
    return TimeToNextLocked();
}

void tTaskManager::OnTask() { AddTask(this, 100, false); }

// ---- sockets ------------------------------------------------------------------

void tTaskManager::RemoveSocketLocked(tiPolledSocket* socket, int fd) {
    for (size_t i = m_sockets.size(); i-- > 0;) {
        if (m_sockets[i].socket != socket && (fd <= 0 || m_sockets[i].fd != fd)) continue;
        m_sockets.erase(m_sockets.begin() + long(i));
        if (m_cursor > i) --m_cursor;
    }
    m_socketCount.store(m_sockets.size(), std::memory_order_relaxed);
}

int tTaskManager::SetupSocketHandling(tiPolledSocket* socket, int events) {
    if (!socket) return eTaskInvalid;
    int fd = socket->GetSocketNum();
    kelvo::scoped_lock hold(m_socketLock);
    if (!events) {
        // Also without a descriptor: the socket may be going away.
        RemoveSocketLocked(socket, fd);
        const std::thread::id me = std::this_thread::get_id();
        auto servedElsewhere = [&] {
            for (const tsServing& s : m_serving)
                if (s.socket == socket && s.thread != me) return true;
            return false;
        };
        ++m_removersWaiting;
        while (servedElsewhere()) m_servingEnded.wait(m_socketLock);
        --m_removersWaiting;
        return fd > 0 ? eTaskOk : eTaskInvalid;
    }
    if (fd <= 0) return eTaskInvalid;
    for (tsSocketItem& s : m_sockets) {
        if (s.fd != fd) continue;
        if (s.socket != socket) s.serial = ++m_lastSerial;
        s.events = events;
        s.socket = socket;
        return eTaskOk;
    }
    m_sockets.push_back({fd, events, socket, ++m_lastSerial});
    m_socketCount.store(m_sockets.size(), std::memory_order_relaxed);
    return eTaskOk;
}

int tTaskManager::DetachSocket(tiPolledSocket* socket) {
    if (!socket) return eTaskInvalid;
    int fd = socket->GetSocketNum();
    kelvo::scoped_lock hold(m_socketLock);
    RemoveSocketLocked(socket, fd);
    return fd > 0 ? eTaskOk : eTaskInvalid;
}

bool tTaskManager::ServeFromCursor() {
    while (m_cursor < m_sockets.size()) {
        const tsSocketItem entry = m_sockets[m_cursor];
        for (size_t j = 0; j < m_polled.size(); ++j) {
            pollfd& p = m_poll[j];
            if (m_polled[j] != entry.serial || !p.revents) continue;
            short got = p.revents;
            p.revents = 0;
            int value;
            if (got & (POLLERR | POLLHUP | POLLNVAL))
                value = 0;
            else
                value = ((got & POLLOUT) ? eSocketWrite : 0) + ((got & (POLLIN | POLLPRI)) ? eSocketRead : 0);
            if (!(got & (POLLERR | POLLHUP | POLLNVAL | POLLIN | POLLPRI | POLLOUT))) break;
            ++m_cursor;
            const std::thread::id me = std::this_thread::get_id();
            m_serving.push_back({entry.socket, me});
            m_socketLock.unlock();
            entry.socket->OnSocketEvent(value);
            m_socketLock.lock();
            for (size_t k = m_serving.size(); k-- > 0;) {
                if (m_serving[k].socket == entry.socket && m_serving[k].thread == me) {
                    m_serving.erase(m_serving.begin() + long(k));
                    break;
                }
            }
            // Only a removal waiting for a handler needs telling.
            const bool waited = m_removersWaiting > 0;
            m_socketLock.unlock();
            if (waited) m_servingEnded.notify_all();
            return true;
        }
        ++m_cursor;
    }
    return false;
}

// ---- the loop -------------------------------------------------------------------

int tTaskManager::DoThreadLoopOneStep(unsigned timeout) {
    bool ran = false;
    {
        std::vector<tiTask*> doomed;
        tsTaskItem* due = nullptr;
        {
            kelvo::scoped_lock hold(m_listLock);
            SynchronizeTasks();
            for (tsTaskItem* e = m_head; e && e->delay == 0; e = e->next) {
                if (!e->running) {
                    due = e;
                    break;
                }
            }
            if (due) {
                due->running = true;
                ++m_counts[due->task].running;
            }
        }
        if (due) {
            due->task->OnTask();
            unsigned next;
            {
                kelvo::scoped_lock hold(m_listLock);
                due->done = true;
                RemoveRan(due, doomed);
                next = TimeToNextLocked();
            }
            DeleteTasks(doomed);
            ran = true;
            if (next < timeout) timeout = next;
        }
    }
    const bool busy = ran && timeout == 0;
    m_busySteps = busy ? m_busySteps + 1 : 0;
    if (timeout == kTaskNoLimit) return ran ? 0 : 1;
    // Without sockets there is nothing to serve, and a poll that may not
    // wait is not worth its system call.
    if (busy && m_socketCount.load(std::memory_order_relaxed) == 0) return 0;

    m_socketLock.lock();
    if (ServeFromCursor()) return 0;
    // Tasks due back to back: a poll that may not wait is only worth its
    // system call for the sockets, and then not on every step.
    if (busy && (m_busySteps - 1) % kPollEvery != 0) {
        m_socketLock.unlock();
        return 0;
    }
    // Every socket of the last poll was served: poll again.
    m_poll.clear();
    m_polled.clear();
    for (const tsSocketItem& s : m_sockets) {
        short want = 0;
        if (s.events & eSocketRead) want |= POLLIN;
        if (s.events & eSocketWrite) want |= POLLOUT;
        m_poll.push_back({s.fd, want, 0});
        m_polled.push_back(s.serial);
    }
    if (m_wakeFd >= 0) m_poll.push_back({m_wakeFd, POLLIN, 0});
    m_socketLock.unlock();

    m_inPoll = true;
    // A task queued after the time was computed must not wait a whole poll.
    unsigned next = TimeToNextTaskInMilliseconds();
    if (next < timeout) timeout = next;
    int rc = poll(m_poll.data(), nfds_t(m_poll.size()), int(timeout > 0x7FFFFFFFu ? -1 : int(timeout)));
    m_inPoll = false;
    if (rc <= 0) return ran ? 0 : 1;
    if (m_wakeFd >= 0 && m_poll.back().fd == m_wakeFd) {
        if (m_poll.back().revents) {
            uint64_t drained;
            ssize_t n = read(m_wakeFd, &drained, sizeof(drained));
            (void)n;
        }
        m_poll.pop_back();
    }
    m_socketLock.lock();
    m_cursor = 0;
    if (ServeFromCursor()) return 0;
    m_socketLock.unlock();
    return ran ? 0 : 1;
}

void tTaskManager::ThreadProc() {
    if (m_log) m_log->Printf("TM: created thread %p for %s", static_cast<void*>(this), m_name.c_str());
    KDL_Thread_SetName(m_name.c_str());
    // After a step that left a task due at once, the next one needs no
    // look at the list to know it may not wait.
    while (!m_stop) DoThreadLoopOneStep(m_busySteps ? 0 : TimeToNextTaskInMilliseconds());
    DropAll();
}

}  // namespace

tiTaskManager* CreateTaskManager(const char* name, kelvo::intrusive_ptr<tNorvanLog> log) {
    return new tTaskManager(name, std::move(log));
}

}  // namespace Norvan
