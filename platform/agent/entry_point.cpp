// The library's one exported symbol: the client resolves it by name.
#include <QObject>

#include "client/app/agent/gui_metatypes.h"
#include "platform/agent/standin_agent.h"

extern "C" __attribute__((visibility("default"))) QObject* getAgentApi() {
  static StandInAgent* agent = nullptr;
  if (!agent) {
    gui::registerMetaTypes();
    agent = new StandInAgent;
  }
  return agent;
}
