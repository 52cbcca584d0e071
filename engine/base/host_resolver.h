#pragma once

// IPv4 address conversion and host-name resolution of the signalling side.
// Addresses are unsigned integers in host byte order (first dotted number in
// the top byte).

#include <string>
#include <vector>

#include "engine/base/export.h"
#include "engine/base/kdl_system.h"
#include "engine/base/task_manager.h"

namespace Norvan {

// Dotted IPv4 text (shortened forms too) to an address; false for null,
// empty or malformed text.
LC_EXPORT bool StringToIP(const char* text, unsigned long& address);
// Dotted text of the address, cut to size and terminated; false only for a
// null buffer or size 0.
bool IpToString(char* buffer, unsigned long address, unsigned size);
// First IPv4 address of the host; blocks the calling thread.
LC_EXPORT bool ResolveHostName(const char* host, unsigned long& address);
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
