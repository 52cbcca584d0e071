#pragma once

// The loader of the VNC library: loaded on first use (by its bare name,
// then from the engine library's own folder), retried while it or an entry
// point is missing; and the two functions the call manager creates VNC
// objects through.

#include <string>
#include <vector>

#include "platform/tessary/vnc_interfaces.h"

namespace Tandemo {

class CVNCInstance {
public:
    // The file names tried, in order.
    explicit CVNCInstance(std::vector<std::string> names = {"libtessary.so"});
    ~CVNCInstance();
    CVNCInstance(const CVNCInstance&) = delete;
    CVNCInstance& operator=(const CVNCInstance&) = delete;

    void Init(Norvan::tNorvanLog* log);
    bool LoadVncLib(const char* name, Norvan::tNorvanLog* log);
    // Null while the library is not loaded (each call tries again).
    Norvan::tCreateVncServer GetVncServer(Norvan::tNorvanLog* log);
    Norvan::tCreateVncClient GetVncClient(Norvan::tNorvanLog* log);
    bool Loaded() const { return loaded_; }

private:
    std::vector<std::string> names_;
    void* library_ = nullptr;
    Norvan::tCreateVncClient client_ = nullptr;
    Norvan::tCreateVncServer server_ = nullptr;
    bool loaded_ = false;
};

// The process's loader.
CVNCInstance& VncInstance();

// name put behind the last '/' or '\\' of path (replacing all of it when
// there is none); empty when the result needs more than size bytes.
std::string PathBeside(const std::string& path, const char* name, size_t size = 2048);

// The full path of the file holding the engine; its length plus one, or 0
// with an empty text.
unsigned GetModuleFileNameA(void* module, char* buffer, unsigned size);

Norvan::tiVncServer* CreateNorvanVncServer(uint32_t version, Norvan::tiTaskManager* taskManager,
                                           Norvan::tiVncServerNotify* notify,
                                           kelvo::intrusive_ptr<Norvan::tNorvanLog> log,
                                           CVNCInstance& instance = VncInstance());
Norvan::tiVncClient* CreateNorvanVncClient(uint32_t version, Norvan::tiTaskManager* taskManager,
                                           Norvan::tiVncClientNotify* notify, const Norvan::tsVncConnectParams* connect,
                                           const Norvan::tsVncClientOptions* options, void* parentWindow,
                                           kelvo::intrusive_ptr<Norvan::tNorvanLog> log,
                                           CVNCInstance& instance = VncInstance());

}  // namespace Tandemo
