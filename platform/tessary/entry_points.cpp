// The entry points of libtessary.so, resolved by name by the engine.

#include "platform/tessary/vnc_client.h"
#include "platform/tessary/vnc_server.h"

#define TESSARY_EXPORT extern "C" __attribute__((visibility("default")))

TESSARY_EXPORT Norvan::tiVncServer* CreateNorvanVncServer(uint32_t version,
                                                          Norvan::tiTaskManager* taskManager,
                                                          Norvan::tiVncServerNotify* notify,
                                                          Norvan::tNorvanLog* log) {
  if (version != Norvan::kVncInterfaceVersion || !taskManager || !notify) return nullptr;
  return new Norvan::tVncServer(taskManager, notify, log);
}

TESSARY_EXPORT Norvan::tiVncClient* CreateNorvanVncClient(uint32_t version,
                                                          Norvan::tiTaskManager* taskManager,
                                                          Norvan::tiVncClientNotify* notify,
                                                          const Norvan::tsVncConnectParams* connect,
                                                          const Norvan::tsVncClientOptions* options,
                                                          void* parent, Norvan::tNorvanLog* log) {
  if (version != Norvan::kVncInterfaceVersion || !taskManager || !notify || !connect || !options)
    return nullptr;
  return new Norvan::tVncClient(taskManager, notify, *connect, *options, parent, log);
}
