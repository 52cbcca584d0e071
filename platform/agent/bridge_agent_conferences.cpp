#include "platform/agent/bridge_agent.h"

// Conferences: none is known to an agent without a conference service.
void BridgeAgent::requestConferenceList() {
  if (!accountStore_) {
    StandInAgent::requestConferenceList();
    return;
  }
  later([this] { emit notifyConferenceList({}); });
}
