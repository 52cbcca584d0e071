// The entry points of libtessary.so, resolved by name by the engine.

#include "platform/tessary/vnc_server.h"

#define TESSARY_EXPORT extern "C" __attribute__((visibility("default")))

TESSARY_EXPORT Norvan::tiVncServer* CreateNorvanVncServer(uint32_t version, Norvan::tiTaskManager* taskManager,
                                                          Norvan::tiVncServerNotify* notify, Norvan::tNorvanLog* log) {
  if (version != Norvan::kVncInterfaceVersion || !taskManager || !notify) return nullptr;
  return new Norvan::tVncServer(taskManager, notify, log);
}

TESSARY_EXPORT Norvan::tiVncClient* CreateNorvanVncClient(uint32_t, Norvan::tiTaskManager*, Norvan::tiVncClientNotify*,
                                                          const Norvan::tsVncConnectParams*,
                                                          const Norvan::tsVncClientOptions*, void*, Norvan::tNorvanLog*) {
  // The viewer side is not built yet.
  return nullptr;
}
