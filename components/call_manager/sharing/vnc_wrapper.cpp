// The VNC library loader.

#include "components/call_manager/sharing/vnc_wrapper.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

namespace Tandemo {

// Opens the VNC library when a VNC object is first wanted and passes creation on to it. The two
// Create functions ask the instance for an entry point, which runs Init while loaded_ is false;
// Init tries the names through LoadVncLib and then looks up both symbols. Both must be found, so a
// library with just one of them yields null for servers and clients alike.
CVNCInstance::CVNCInstance(std::vector<std::string> names) : names_(std::move(names)) {}

CVNCInstance::~CVNCInstance() {
    // The entry points lie inside the library and are dropped before it is closed. Objects it
    // created run its code too, so they must be gone by then.
    client_ = nullptr;
    server_ = nullptr;
    loaded_ = false;
    if (library_) dlclose(library_);
    library_ = nullptr;
}

void CVNCInstance::Init(Norvan::tNorvanLog* log) {
    for (const std::string& name : names_) {
        // Also keeps a retry from opening the library again when it is loaded but a symbol was
        // missing; then just the lookups are repeated.
        if (library_) break;
        LoadVncLib(name.c_str(), log);
    }
    if (library_) {
        client_ = reinterpret_cast<Norvan::tCreateVncClient>(dlsym(library_, "CreateNorvanVncClient"));
        server_ = reinterpret_cast<Norvan::tCreateVncServer>(dlsym(library_, "CreateNorvanVncServer"));
    } else if (log) {
        log->Printf("VNC: cannot load vnc library");
    }
    loaded_ = library_ && client_ && server_;
}

bool CVNCInstance::LoadVncLib(const char* name, Norvan::tNorvanLog*) {
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call. The result
    // overwrites library_, so call this while it is null, as Init does.
    library_ = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library_) return true;
    char module[2048];
    if (!GetModuleFileNameA(nullptr, module, sizeof module)) return false;
    const std::string beside = PathBeside(module, name, sizeof module);
    if (beside.empty()) return false;
    library_ = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
    return library_ != nullptr;
}

Norvan::tCreateVncServer CVNCInstance::GetVncServer(Norvan::tNorvanLog* log) {
    if (!loaded_) Init(log);
    return loaded_ ? server_ : nullptr;
}

Norvan::tCreateVncClient CVNCInstance::GetVncClient(Norvan::tNorvanLog* log) {
    if (!loaded_) Init(log);
    return loaded_ ? client_ : nullptr;
}

CVNCInstance& VncInstance() {
    static CVNCInstance instance;
    return instance;
}

std::string PathBeside(const std::string& path, const char* name, size_t size) {
    const size_t cut = path.find_last_of("/\\");
    // For "/opt/app/engine.so" and "libtessary.so" the cut is 8 and the result
    // "/opt/app/libtessary.so".
    std::string out = cut == std::string::npos ? std::string(name) : path.substr(0, cut + 1) + name;
    if (out.size() + 1 > size) return std::string();
    return out;
}

unsigned GetModuleFileNameA(void*, char* buffer, unsigned size) {
    if (!buffer || !size) return 0;
    buffer[0] = 0;
    Dl_info info;
    // The address of this very function leads dladdr to the file that holds this code; the module
    // argument is ignored.
    if (!dladdr(reinterpret_cast<void*>(&GetModuleFileNameA), &info) || !info.dli_fname) return 0;
    std::string path = info.dli_fname;
    // Linked into the program itself, the name is the program's as started,
    // maybe relative: the kernel knows the real one.
    if (path.empty() || path[0] != '/') {
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return 0;
        // readlink writes no ending zero, so the length it returned sets the end of the text.
        path.assign(self, size_t(n));
    }
    // A path that does not fit gives 0 and an empty buffer, not a cut path.
    if (path.size() + 1 > size) return 0;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return unsigned(path.size() + 1);
}

Norvan::tiVncServer* CreateNorvanVncServer(uint32_t version, Norvan::tiTaskManager* taskManager,
                                           Norvan::tiVncServerNotify* notify,
                                           kelvo::intrusive_ptr<Norvan::tNorvanLog> log, CVNCInstance& instance) {
    Norvan::tCreateVncServer create = instance.GetVncServer(log.get());
    // Null when the library cannot be used; OnShareWindow turns that into eShareFailed and result
    // 2.
    return create ? create(version, taskManager, notify, log.get()) : nullptr;
}

Norvan::tiVncClient* CreateNorvanVncClient(uint32_t version, Norvan::tiTaskManager* taskManager,
                                           Norvan::tiVncClientNotify* notify, const Norvan::tsVncConnectParams* connect,
                                           const Norvan::tsVncClientOptions* options, void* parentWindow,
                                           kelvo::intrusive_ptr<Norvan::tNorvanLog> log, CVNCInstance& instance) {
    Norvan::tCreateVncClient create = instance.GetVncClient(log.get());
    return create ? create(version, taskManager, notify, connect, options, parentWindow, log.get()) : nullptr;
}

}  // namespace Tandemo
