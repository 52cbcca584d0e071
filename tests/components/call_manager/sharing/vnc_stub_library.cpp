// A stand-in VNC library for the loader tests: records what its entry
// points were given. Built whole and without the server entry point.

#include <cstring>

#include "tests/components/call_manager/sharing/vnc_stub_call.h"

extern "C" {

// C linkage and default visibility keep this name unmangled and exported, so a test that opens the
// built library can look the record up. It starts zeroed, so calls is 0 until the entry point
// runs.
__attribute__((visibility("default"))) StubCall g_stubServerCall = {};
__attribute__((visibility("default"))) StubCall g_stubClientCall = {};

#ifndef LC_STUB_NO_SERVER
__attribute__((visibility("default"))) Norvan::tiVncServer* CreateNorvanVncServer(uint32_t version,
                                                                                  Norvan::tiTaskManager* taskManager,
                                                                                  Norvan::tiVncServerNotify* notify,
                                                                                  Norvan::tNorvanLog* log) {
    // calls adds up, while the other fields keep only the latest call.
    ++g_stubServerCall.calls;
    g_stubServerCall.version = version;
    g_stubServerCall.taskManager = taskManager;
    g_stubServerCall.notify = notify;
    g_stubServerCall.log = log;
    // The result is the record's own address under the interface type. It can be compared as a
    // pointer, but no such object stands behind it, so nothing may be called or deleted through
    // it.
    return reinterpret_cast<Norvan::tiVncServer*>(&g_stubServerCall);
}
#endif

__attribute__((visibility("default"))) Norvan::tiVncClient* CreateNorvanVncClient(
    uint32_t version, Norvan::tiTaskManager* taskManager, Norvan::tiVncClientNotify* notify,
    const Norvan::tsVncConnectParams* connect, const Norvan::tsVncClientOptions* options, void* parent,
    Norvan::tNorvanLog* log) {
    ++g_stubClientCall.calls;
    g_stubClientCall.version = version;
    g_stubClientCall.taskManager = taskManager;
    g_stubClientCall.notify = notify;
    g_stubClientCall.log = log;
    // The structs are copied, so the caller's may be gone when the record is read; neither pointer
    // may be null.
    std::memcpy(&g_stubClientCall.connect, connect, sizeof *connect);
    std::memcpy(&g_stubClientCall.options, options, sizeof *options);
    g_stubClientCall.parent = parent;
    return reinterpret_cast<Norvan::tiVncClient*>(&g_stubClientCall);
}
}
