/*
 * Places the engine's video in native windows and finds where a party is drawn, so that
 * clickRemoteVideo can match a click to a party and give that party the window.
 */
#include "platform/agent/call_manager_port_private.h"

#include <algorithm>
#include <cstdlib>

namespace call_manager_port {

int CallManagerPort::showLocalVideo(quint64 window) {
  if (!manager_) return kStopped;
  // Window 0 becomes a null record, which is how the agent takes a window back.
  if (window == 0) return manager_->ShowLocalVideo(nullptr);
  Tandemo::tRenderInfo info;
  info.window[0] = window;
  return manager_->ShowLocalVideo(&info);
}

int CallManagerPort::showRemoteVideo(unsigned call, quint64 window) {
  if (!manager_) return kStopped;
  if (window == 0) return manager_->ShowRemoteVideo(call, nullptr);
  Tandemo::tRenderInfo info;
  info.window[0] = window;
  return manager_->ShowRemoteVideo(call, &info);
}

// The engine's rectangle may run either way up: taken as the area between
// its edges.
int CallManagerPort::participantRect(unsigned call, unsigned party, QRect& out) {
  if (!manager_) return kStopped;
  Tandemo::tRect r;
  const int result = manager_->GetParticipantRect(call, party, r);
  if (result != 0) return result;
  // Edges left 10, right 110, top 200, bottom 50 give x 10, y 50, width 100, height 150; a
  // negative height would make the caller's contains() test unreliable.
  out = QRect(std::min(r.left, r.right), std::min(r.top, r.bottom), std::abs(r.right - r.left),
              std::abs(r.bottom - r.top));
  return 0;
}

int CallManagerPort::showParticipant(unsigned call, unsigned party, quint64 window) {
  if (!manager_) return kStopped;
  Tandemo::tRenderInfoEx info;
  // Unlike the calls above, 0 has no special case here; clickRemoteVideo returns early when no
  // remote window is shown.
  info.window[0] = window;
  info.operation = 1;
  return manager_->UpdateParticipantRender(call, party, &info);
}

}  // namespace call_manager_port
