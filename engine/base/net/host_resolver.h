#pragma once

// Host-name resolution of the signalling side on threads of its own, and
// the machine's interface addresses; the exported conversions are in
// engine/base/host_address.h.

#include <string>
#include <vector>

#include "engine/base/host_address.h"
#include "engine/base/system/kdl_system.h"
#include "engine/base/task_manager.h"

namespace Norvan {

// Appends the IPv4 addresses of the machine's interfaces, without loopback
// interfaces, 127.0.0.1, 0.0.0.0 and 255.255.255.255.
void FillIpsList(std::vector<unsigned long>& list);

class AsyncResolver;

// Thread of one look-up; deletes itself when released before it reports.
class ResolveThread : public KDL_NorvanSystem::tThreadObjEx {
public:
    ResolveThread(const std::string& host, AsyncResolver* resolver);
    ~ResolveThread() override;
    bool Release() override;
    void ThreadProc() override;
    // True once the look-up handed its address to the resolver.
    bool Reported();
    // Releases the thread unless it has reported; true when released.
    bool ReleaseUnlessReported();

private:
    std::string m_host;
    AsyncResolver* m_resolver;
    bool m_reported = false;
    KDL_NorvanSystem::tCritSec m_lock;
};

// Resolves on a thread of its own and reports on the task manager's thread
// by queuing the completion task (not owned, delay 0).
class AsyncResolver : public tiTask {
public:
    AsyncResolver(tiTaskManager* manager, tiTask* completion);
    ~AsyncResolver() override;  // stops

    void SetHostName(const char* name);
    // Abandons a look-up under way and starts one; true when its thread runs.
    bool Start();
    void Stop();
    // The last address reported (0 before any).
    unsigned long ResolvedAddress() const { return m_address; }

    // Address reported when a name cannot be resolved (0: none).
    static void SetFallbackAddress(unsigned long address);
    static unsigned long FallbackAddress();
    // The look-up the resolve threads make; null restores getaddrinfo.
    // Lets a test stand in a name server that is slow.
    using tLookup = bool (*)(const char* host, unsigned long& address);
    static void SetLookup(tLookup lookup);

    void OnTask() override;

private:
    friend class ResolveThread;
    // From the resolve thread, under its lock.
    void Report(unsigned long address);

    tiTaskManager* m_manager;
    tiTask* m_completion;
    std::string m_host;
    std::atomic<unsigned long> m_address{0};
    ResolveThread* m_thread = nullptr;
    KDL_NorvanSystem::tCritSec m_lock;
};

}  // namespace Norvan
