#pragma once

// Task managers: one worker thread that runs timed tasks in due order and
// serves ready sockets, one thing per loop step.

#include "engine/base/export.h"
#include "engine/base/kelvo.h"
#include "engine/base/norvan_log.h"

namespace Norvan {

// Result codes of the task-manager operations.
enum teTaskResult : int {
    eTaskOk = 0,
    eTaskNothingDone = 2,  // not queued, manager stopped, already queued or removal pending
    eTaskInvalid = 3,      // null task, owner or socket, or a socket without a descriptor
};

// Interest and event bits of sockets handled by a task manager.
enum teSocketEvents : int {
    eSocketRead = 2,
    eSocketWrite = 4,
};

// Time-out without limit (also "no task waiting").
constexpr unsigned kTaskNoLimit = 0xFFFFFFFFu;

// A unit of work; the name is kept with each queued entry for diagnosis.
class tiTask {
public:
    explicit tiTask(const char* name = "tiTask") : m_taskName(name) {}
    virtual ~tiTask() = default;
    virtual void OnTask() = 0;
    // The object the task belongs to (RemoveTasksByOwner); must not call
    // back into the task manager.
    virtual void* GetOwner() { return nullptr; }
    virtual void OnScheduled() {}
    const char* GetTaskName() const { return m_taskName; }

protected:
    const char* m_taskName;
};

// What a task manager needs of a socket it polls. The transport's socket
// interface begins with these operations.
class tiPolledSocket {
public:
    virtual ~tiPolledSocket() = default;
    // events: eSocketRead | eSocketWrite as ready, or 0 on error or hang-up.
    virtual void OnSocketEvent(int events) = 0;
    virtual int GetSocketNum() = 0;
};

// One queued entry of the task list (delays are relative to the entry
// before it).
struct tsTaskItem {
    unsigned delay;
    bool owned;
    tiTask* task;
    const char* name;
    bool running;
    bool done;
    bool removal_pending;
    tsTaskItem* prev;
    tsTaskItem* next;
};

class tiTaskManager {
public:
    virtual ~tiTaskManager() = default;
    // Stops the loop and lets the thread delete the manager; true.
    virtual bool Release() = 0;
    // Runs the task once after ms; owned tasks are deleted after their run
    // or removal (and at once when the manager is stopped).
    virtual int AddTask(tiTask* task, unsigned ms, bool own) = 0;
    virtual int RemoveTask(tiTask* task) = 0;
    virtual int RemoveTasksByOwner(void* owner) = 0;
    // 0 when the task has an entry that is not running.
    virtual int CheckTask(tiTask* task) = 0;
    // events 0 unregisters the socket's descriptor. After that the socket is
    // not called again, and a call of it under way on another thread has
    // ended; one under way on the calling thread (its own handler, or any
    // up the caller's stack) is not waited for.
    virtual int SetupSocketHandling(tiPolledSocket* socket, int events) = 0;
    // Unregisters as events 0 does, without waiting for a call under way:
    // for a socket that stays alive and whose handler may need a lock the
    // caller holds.
    virtual int DetachSocket(tiPolledSocket* socket) = 0;
    virtual int Start() = 0;
    // Waits for the thread to end; never call it on the manager's thread.
    virtual int Stop() = 0;
    // One loop step; 0 when a task ran or a socket was served, else 1.
    virtual int DoThreadLoopOneStep(unsigned ms) = 0;
    // 0 when a task is due, kTaskNoLimit when none waits.
    virtual unsigned TimeToNextTaskInMilliseconds() = 0;
    virtual bool IsCurrentThread() = 0;
    // True once stopped, and on every thread the KDL_ layer did not start.
    virtual bool IsStopped() = 0;
    // As AddTask, but 2 when the task already waits (not running).
    virtual int AddTaskWithCheck(tiTask* task, unsigned ms, bool own) = 0;
};

// A new, not yet started manager; a null name gives "Norvan Task Manager".
LC_EXPORT tiTaskManager* CreateTaskManager(const char* name, kelvo::intrusive_ptr<tNorvanLog> log);

}  // namespace Norvan
