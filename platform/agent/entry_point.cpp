// The library's one exported symbol: the client resolves it by name.
#include <QObject>

#include "client/app/agent/gui_metatypes.h"
#include "platform/agent/bridge_agent.h"

extern "C" __attribute__((visibility("default"))) QObject* getAgentApi() {
  static BridgeAgent* agent = nullptr;
  if (!agent) {
    gui::registerMetaTypes();
    agent = new BridgeAgent(OptionStore::defaultFile(), nullptr);
  }
  return agent;
}
