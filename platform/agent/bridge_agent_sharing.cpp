#include "platform/agent/bridge_agent.h"

// Window sharing in a call: the user's own share goes to the call's peer
// over VNC, or as the call's sharing video when the agent's option says
// so or the call is a conference's (its focus forwards video and
// carries no VNC); the peer's shared window is drawn in the client's
// sharing window.
// The engine's sharing states name no call and no peer: they belong to the
// share or view started last.

namespace {

// The call's option that carries a window as video; empty stops it.
const char kVideoSharingKey[] = "vcam.screensharing";
const QString kDesktop = QStringLiteral("Desktop");

// The engine's states.
enum { kBegin = 0, kReady = 1, kFailed = 2, kStopping = 3, kStopped = 4 };

}  // namespace

const QString BridgeAgent::kShareAsVideoKey = QStringLiteral("agent.sharing.as-video");

int BridgeAgent::sharingStatusFor(bool own, int state, bool hideAsked, bool closing) {
  switch (state) {
    case kBegin:
    case kStopping:
      return -1;
    case kReady:
      return own ? gui::SharingOther3 : gui::SharingStarted;
    case kStopped:
      // A view the user hid is still offered.
      return !own && hideAsked && !closing ? gui::SharingOther1 : gui::SharingFinished;
    default:
      return gui::SharingFinished;
  }
}

void BridgeAgent::tellSharing(const QString& jid, int status) {
  auto told = sharingTold_.find(jid);
  if (told != sharingTold_.end() && told.value() == status) return;
  sharingTold_[jid] = status;
  note(QString("sharing with %1: status %2").arg(jid).arg(status));
  emit notifySharingStatus(jid, gui::SharingStatus(status));
}

// The desktop (window 0) heads the list under its own name.
void BridgeAgent::requestWindowList(const QString& jid) {
  if (!port_) {
    StandInAgent::requestWindowList(jid);
    return;
  }
  if (link_ != Link::Online) {
    reportNotConnected();
    return;
  }
  QList<EngineWindow> windows;
  const int result = port_->windowList(windows);
  if (result != 0) note(QString("window list refused (%1)").arg(result));
  gui::WindowList list{gui::WindowInfo{kDesktop, 0}};
  for (const EngineWindow& w : windows)
    if (w.id != 0) list << gui::WindowInfo{w.name, w.id};
  emit notifySharingWindowList(jid, list);
}

bool BridgeAgent::conferenceCall(unsigned call, const QString& peer) const {
  // A one-to-one call may list its peer as its party; a conference's peer
  // is the conference, no party of it.
  const QSet<QString> parties = conferenceParties_.value(call);
  return isRunningConference(peer) || (!parties.isEmpty() && !parties.contains(peer));
}

void BridgeAgent::shareWindow(const QString& jid, const gui::WindowInfo& window) {
  if (!port_) {
    StandInAgent::shareWindow(jid, window);
    return;
  }
  if (link_ != Link::Online) {
    reportNotConnected();
    return;
  }
  const QString peer = bareAddress(jid);
  const quint64 id = window.name == kDesktop ? 0 : window.windowId;
  const unsigned call = callIdOf(peer);
  const bool asVideo = store_.value(kShareAsVideoKey).toBool() || conferenceCall(call, peer);
  sharingTold_.remove(peer);
  started_ = Started::Own;
  startedJid_ = peer;
  sharingAsVideo_ = asVideo;
  int result = 6;
  if (call != 0) {
    result = asVideo ? port_->setCallOption(call, kVideoSharingKey, "0x" + QString::number(id, 16))
                     : port_->shareWindow(call, id);
  }
  note(QString("share of window %1 with %2 (call %3%4): %5")
           .arg(id).arg(peer).arg(call).arg(asVideo ? ", as video" : "").arg(result));
  if (result != 0) tellSharing(peer, gui::SharingFinished);
}

void BridgeAgent::stopSharing(const QString& jid) {
  if (!port_) {
    StandInAgent::stopSharing(jid);
    return;
  }
  const QString peer = bareAddress(jid);
  const unsigned call = callIdOf(peer);
  if (call == 0) {
    note(QString("stop sharing with %1: no call").arg(peer));
    return;
  }
  // The way the share with this peer was started.
  const bool asVideo = started_ == Started::Own && startedJid_ == peer
                           ? sharingAsVideo_
                           : store_.value(kShareAsVideoKey).toBool() || conferenceCall(call, peer);
  started_ = Started::Own;
  startedJid_ = peer;
  sharingAsVideo_ = asVideo;
  const int result = asVideo ? port_->setCallOption(call, kVideoSharingKey, QString()) : port_->stopSharing(call);
  note(QString("stop sharing with %1 (call %2): %3").arg(peer).arg(call).arg(result));
}

void BridgeAgent::hideSharedWindow(const QString& jid, bool hide) {
  if (!port_) {
    StandInAgent::hideSharedWindow(jid, hide);
    return;
  }
  const QString peer = bareAddress(jid);
  started_ = Started::View;
  startedJid_ = peer;
  hideAsked_ = hide;
  viewClosing_ = false;
  if (hide) {
    const int result = port_->hideRemoteWindow(peer);
    note(QString("shared window of %1 hidden: %2").arg(peer).arg(result));
    return;
  }
  const int result = sharingWindow_ ? port_->showRemoteWindow(peer, sharingWindow_) : 4;
  note(QString("shared window of %1 shown in %2: %3").arg(peer).arg(sharingWindow_).arg(result));
  if (result != 0) tellSharing(peer, gui::SharingFinished);
}

void BridgeAgent::onRemoteWindowReceived(const QString& peer, const QString& kind) {
  post([this, peer, kind] {
    const QString jid = bareAddress(peer);
    note(QString("%1 shares a window (%2)").arg(jid, kind));
    sharingTold_.remove(jid);
    emit notifyIncomingSharing(jid);
  });
}

void BridgeAgent::onRemoteWindowClosed(const QString& peer) {
  post([this, peer] {
    const QString jid = bareAddress(peer);
    note(QString("%1 stopped sharing").arg(jid));
    tellSharing(jid, gui::SharingFinished);
  });
}

void BridgeAgent::onSharingState(int state) {
  post([this, state] {
    if (started_ == Started::Nothing) {
      note(QString("sharing state %1 with no share or view").arg(state));
      return;
    }
    const bool own = started_ == Started::Own;
    if (!own && state == kStopping) viewClosing_ = true;
    const int status = sharingStatusFor(own, state, hideAsked_, viewClosing_);
    if (status >= 0) tellSharing(startedJid_, status);
  });
}
