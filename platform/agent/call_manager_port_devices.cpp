#include "platform/agent/call_manager_port_private.h"

namespace call_manager_port {

int CallManagerPort::showLocalVideo(quint64 window) {
  if (!manager_) return kStopped;
  if (window == 0) return manager_->ShowLocalVideo(nullptr);
  Tandemo::tRenderInfo info;
  info.window[0] = window;
  return manager_->ShowLocalVideo(&info);
}

}  // namespace call_manager_port
