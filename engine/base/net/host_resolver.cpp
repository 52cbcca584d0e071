/*
 * Turns host names into IPv4 addresses in host byte order, either directly or on a thread per
 * look-up. AsyncResolver::Start hands the name to a ResolveThread, which looks it up without
 * holding a lock and passes the result to Report; Report queues the resolver as a task, and OnTask
 * then queues the completion task and deletes the thread. Stop cuts this path at whichever point
 * it has reached. The resolver's lock guards the name and the thread pointer, the thread's own
 * lock guards the back pointer and the reported flag.
 */
#include "engine/base/net/host_resolver.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace Norvan {

namespace {

std::atomic<unsigned long> g_fallback_address{0};
std::atomic<AsyncResolver::tLookup> g_lookup{nullptr};

// First IPv4 address of the host for stream use, from the families the
// machine has configured.
bool lookup_ipv4(const char* host, unsigned long& address) {
    if (!host || !*host) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* result = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &result) != 0 || !result) return false;
    bool found = false;
    for (addrinfo* a = result; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr) {
            address = ntohl(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
            found = true;
            break;
        }
    }
    freeaddrinfo(result);
    return found;
}

}  // namespace

bool StringToIP(const char* text, unsigned long& address) {
    if (!text || !*text) return false;
    in_addr a;
    if (inet_aton(text, &a) == 0) return false;
    address = ntohl(a.s_addr);
    return true;
}

bool IpToString(char* buffer, unsigned long address, unsigned size) {
    if (!buffer || !size) return false;
    snprintf(buffer, size, "%lu.%lu.%lu.%lu", (address >> 24) & 0xFF, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
             address & 0xFF);
    return true;
}

bool ResolveHostName(const char* host, unsigned long& address) { return lookup_ipv4(host, address); }

void FillIpsList(std::vector<unsigned long>& list) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return;
    char buffer[2048];
    ifconf conf{};
    conf.ifc_len = sizeof(buffer);
    conf.ifc_buf = buffer;
    if (ioctl(s, SIOCGIFCONF, &conf) == 0) {
        // The kernel sets ifc_len to the bytes it filled in, so this counts the entries that
        // fitted in the buffer.
        int count = conf.ifc_len / int(sizeof(ifreq));
        const ifreq* req = reinterpret_cast<const ifreq*>(buffer);
        for (int i = 0; i < count; ++i) {
            const ifreq& r = req[i];
            if (std::strncmp(r.ifr_name, "lo", 2) == 0) continue;
            if (r.ifr_addr.sa_family != AF_INET) continue;
            sockaddr_in in;
            std::memcpy(&in, &r.ifr_addr, sizeof(in));
            unsigned long a = ntohl(in.sin_addr.s_addr);
            if (a == 0x7F000001ul || a == 0 || a == 0xFFFFFFFFul) continue;
            list.push_back(a);
        }
    }
    close(s);
}

// ---- resolve thread ----------------------------------------------------------

ResolveThread::ResolveThread(const std::string& host, AsyncResolver* resolver) : m_host(host), m_resolver(resolver) {}

ResolveThread::~ResolveThread() = default;

bool ResolveThread::Release() {
    KDL_NorvanSystem::tAutoLock hold(m_lock);
    m_resolver = nullptr;
    return tThreadObjEx::Release();
}

bool ResolveThread::Reported() {
    KDL_NorvanSystem::tAutoLock hold(m_lock);
    return m_reported;
}

bool ResolveThread::ReleaseUnlessReported() {
    // Test and detach happen under one lock hold. ThreadProc reports under the same lock, so
    // either the report came first and the caller must collect the thread, or the thread finds no
    // resolver and stays silent.
    KDL_NorvanSystem::tAutoLock hold(m_lock);
    if (m_reported) return false;
    m_resolver = nullptr;
    tThreadObjEx::Release();
    return true;
}

void ResolveThread::ThreadProc() {
    unsigned long address = 0;
    // Loaded once, so a SetLookup from another thread can't swap the pointer between the test and
    // the call.
    AsyncResolver::tLookup lookup = g_lookup.load();
    // A failed look-up is still reported, with the fallback address, so the completion task runs
    // in that case too.
    if (!(lookup ? lookup(m_host.c_str(), address) : lookup_ipv4(m_host.c_str(), address)))
        address = AsyncResolver::FallbackAddress();
    KDL_NorvanSystem::tAutoLock hold(m_lock);
    if (m_resolver) {
        m_reported = true;
        m_resolver->Report(address);
    }
}

// ---- resolver ------------------------------------------------------------------

AsyncResolver::AsyncResolver(tiTaskManager* manager, tiTask* completion)
    : tiTask("AsyncResolver"), m_manager(manager), m_completion(completion) {}

AsyncResolver::~AsyncResolver() { Stop(); }

void AsyncResolver::SetFallbackAddress(unsigned long address) { g_fallback_address = address; }
unsigned long AsyncResolver::FallbackAddress() { return g_fallback_address; }
void AsyncResolver::SetLookup(tLookup lookup) { g_lookup = lookup; }

void AsyncResolver::SetHostName(const char* name) {
    KDL_NorvanSystem::tAutoLock hold(m_lock);
    m_host = name ? name : "";
}

bool AsyncResolver::Start() {
    Stop();
    std::string host;
    {
        KDL_NorvanSystem::tAutoLock hold(m_lock);
        host = m_host;
    }
    auto* t = new ResolveThread(host, this);
    {
        KDL_NorvanSystem::tAutoLock hold(m_lock);
        // Published before the thread starts: a quick look-up may be reported before StartThread
        // returns, and OnTask drops a report when it finds no thread here.
        m_thread = t;
    }
    if (t->StartThread()) return true;
    {
        KDL_NorvanSystem::tAutoLock hold(m_lock);
        m_thread = nullptr;
    }
    delete t;
    return false;
}

void AsyncResolver::Stop() {
    ResolveThread* t;
    {
        KDL_NorvanSystem::tAutoLock hold(m_lock);
        t = m_thread;
        m_thread = nullptr;
    }
    if (t && !t->ReleaseUnlessReported()) {
        // It reported already and is ending: collect it here.
        t->WaitExit(KDL_INFINITE);
        delete t;
    }
    if (m_manager) {
        // Comes after the thread is detached or has ended, so no new report can be queued behind
        // these removals.
        m_manager->RemoveTask(this);
        if (m_completion) m_manager->RemoveTask(m_completion);
    }
}

void AsyncResolver::Report(unsigned long address) {
    // Runs under the thread's lock and must not take the resolver's: OnTask takes the resolver's
    // lock first and then the thread's, so the opposite order could deadlock. The address is
    // stored before the task is queued, so the completion task can read it.
    m_address = address;
    if (m_manager) m_manager->AddTask(this, 0, false);
}

void AsyncResolver::OnTask() {
    ResolveThread* t;
    {
        KDL_NorvanSystem::tAutoLock hold(m_lock);
        // Stopped or started again since this report was queued: drop it.
        if (!m_thread || !m_thread->Reported()) return;
        t = m_thread;
        m_thread = nullptr;
        // Queued while the lock is held, so a Stop that finds the thread pointer already cleared
        // also finds this task in the queue and removes it.
        if (m_completion && m_manager) m_manager->AddTask(m_completion, 0, false);
    }
    // The thread may still be leaving ThreadProc with its lock held, so it has to end before it is
    // deleted.
    t->WaitExit(KDL_INFINITE);
    delete t;
}

}  // namespace Norvan
