#include "platform/agent/bridge_agent.h"

#include <memory>

namespace {

// How the history files a call: what it was when it ended.
QString historyTypeOf(bool incoming, bool connected, bool refusedHere) {
  if (!incoming) return QStringLiteral("out");
  return connected || refusedHere ? QStringLiteral("in") : QStringLiteral("missed");
}

}  // namespace

unsigned BridgeAgent::callIdOf(const QString& jid) const {
  const QString key = bareAddress(jid);
  for (auto it = calls_.cbegin(); it != calls_.cend(); ++it)
    if (it.value().jid == key) return it.key();
  return 0;
}

void BridgeAgent::setCallTimeouts(int placingMs, int ringingMs) {
  placingTimeoutMs_ = placingMs;
  ringingTimeoutMs_ = ringingMs;
}

// Every call the user places is a video call; the video switch decides
// whether the peer sees the camera.
void BridgeAgent::startCall(const QString& account, const gui::ContactInfo& callee) {
  if (!port_) {
    StandInAgent::startCall(account, callee);
    return;
  }
  placeCall(callee, true);
}

void BridgeAgent::placeCall(const gui::ContactInfo& callee, bool video) {
  const QString shown = callee.contactType == gui::ContactSip ? callee.sip : callee.jid;
  const QString peer = bareAddress(shown);
  bool busyWithPeer = callIdOf(peer) != 0;
  for (const Placing& p : placing_) busyWithPeer = busyWithPeer || p.peer == peer;
  // "Calling" is queued before the engine has the call, so that nothing it
  // posts about the call (a peer answering at once) can come first; it is
  // told only if the call was placed.
  const auto placed = std::make_shared<bool>(false);
  const gui::ContactInfo info = contactFor(peer);
  later([this, peer, info, placed] {
    if (!*placed) return;
    emit notifyCallInfo(peer, info);
    emit notifyCallStatus(peer, gui::CallCalling);
  });
  // A call with the peer already runs (it may be calling us): the engine
  // would drop the new one without a word.
  const int result = link_ != Link::Online ? 6 : busyWithPeer ? 9 : port_->call(peer, video);
  if (result != 0) {
    note(QString("call to %1 refused: %2").arg(peer).arg(result));
    later([this, shown, result] {
      emit notifyCallClosed(shown, gui::CallUnknownError);
      emit showPopup(result == 6   ? tr("The call could not be placed: you are not signed in.")
                     : result == 9 ? tr("Another call is already running.")
                                   : tr("The call could not be placed."),
                     "Error");
    });
    return;
  }
  Placing placing;
  placing.peer = peer;
  placing.serial = ++placingSerial_;
  placing.asked = QDateTime::currentDateTime();
  placing.video = video;
  placing_ << placing;
  const quint64 serial = placing.serial;
  QTimer::singleShot(placingTimeoutMs_, this, [this, serial] {
    for (int i = 0; i < placing_.size(); ++i)
      if (placing_[i].serial == serial)
        failPlacing(i, gui::CallUnknownError, tr("The call could not be placed."));
  });
  *placed = true;
}

void BridgeAgent::failPlacing(int index, gui::CallCloseStatus status, const QString& text) {
  const Placing p = placing_.takeAt(index);
  note(QString("call to %1: failed before it started (%2)").arg(p.peer).arg(int(status)));
  // Hung up already: the client has closed its page.
  if (p.hungUp) return;
  emit notifyCallClosed(p.peer, status);
  if (!text.isEmpty()) emit showPopup(text, "Error");
  Call c;
  c.jid = p.peer;
  c.started = p.asked;
  logCall(c, historyTypeOf(false, false, false));
}

void BridgeAgent::closeCall(const QString& jid) {
  if (!port_) return;
  const unsigned id = callIdOf(jid);
  if (id == 0) {
    // Hung up before the engine numbered the call: closed when it is.
    for (Placing& p : placing_)
      if (p.peer == bareAddress(jid)) p.hungUp = true;
    return;
  }
  calls_[id].closedLocally = true;
  port_->close(id);
}

void BridgeAgent::answerCall(const QString& jid, int answer) {
  if (!port_) {
    StandInAgent::answerCall(jid, answer);
    return;
  }
  const unsigned id = callIdOf(jid);
  if (id == 0) {
    later([this, jid] { emit notifyCallClosed(jid, gui::CallUnknownError); });
    return;
  }
  if (answer == 3) {
    // Answered with video.
    calls_[id].video = true;
    if (port_->accept(id, true) != 0) endCall(id, gui::CallUnknownError);
  } else {
    calls_[id].closedLocally = true;
    port_->close(id);
  }
}

void BridgeAgent::onCallCreated(unsigned id) {
  post([this, id] {
    EngineCall info;
    const QString peer = port_->callInfo(id, info) ? bareAddress(info.peer) : QString();
    int index = -1;
    for (int i = 0; i < placing_.size() && index < 0; ++i)
      if (peer.isEmpty() || placing_[i].peer == peer) index = i;
    if (index < 0) return;
    const Placing p = placing_.takeAt(index);
    Call c;
    c.jid = p.peer;
    c.started = p.asked;
    c.closedLocally = p.hungUp;
    c.video = p.video;
    calls_.insert(id, c);
    note(QString("call %1 to %2: calling").arg(id).arg(p.peer));
    if (p.hungUp) {
      port_->close(id);
      return;
    }
    // Unanswered for too long: given up.
    QTimer::singleShot(ringingTimeoutMs_, this, [this, id, started = c.started, jid = c.jid] {
      auto it = calls_.find(id);
      if (it == calls_.end() || it->connected || it->started != started) return;
      it->closedLocally = true;
      port_->close(id);
      endCall(id, gui::CallUnknownError);
      emit showPopup(tr("%1 did not answer.").arg(jid), "Information");
    });
  });
}

void BridgeAgent::onCallIncoming(unsigned id) {
  post([this, id] {
    EngineCall info;
    if (!port_->callInfo(id, info)) return;
    Call c;
    c.jid = bareAddress(info.peer);
    c.incoming = true;
    c.started = QDateTime::currentDateTime();
    calls_.insert(id, c);
    gui::ContactInfo caller = contactFor(c.jid);
    if (caller.name.isEmpty()) caller.name = info.displayName;
    note(QString("call %1 from %2: ringing").arg(id).arg(c.jid));
    emit notifyIncomingCall(c.jid, caller);
  });
}

void BridgeAgent::onCallConnected(unsigned id) {
  post([this, id] {
    auto it = calls_.find(id);
    if (it == calls_.end()) return;
    it->connected = true;
    it->connectedAt = QDateTime::currentDateTime();
    note(QString("call %1 with %2: talking").arg(id).arg(it->jid));
    emit notifyCallInfo(it->jid, contactFor(it->jid));
    emit notifyCallStatus(it->jid, gui::CallTalking);
    placeVideo();
  });
}

void BridgeAgent::endCall(unsigned id, gui::CallCloseStatus status) {
  auto it = calls_.find(id);
  if (it == calls_.end()) return;
  const Call c = it.value();
  // The running conference's call lost with the link, or ended by its peer
  // other than by a ban, is placed again after a dropped sign-in.
  if (!running_.jid.isEmpty() && bareAddress(c.jid) == runningAccount())
    callAgain_ = status == gui::CallClosedByPeer || status == gui::CallUnknownError;
  forgetConferenceCall(id);
  calls_.erase(it);
  placeVideo();
  note(QString("call %1 with %2: closed %3").arg(id).arg(c.jid).arg(int(status)));
  emit notifyCallClosed(c.jid, status);
  logCall(c, historyTypeOf(c.incoming, c.connected, c.closedLocally));
}

void BridgeAgent::onCallEnded(unsigned id) {
  post([this, id] {
    auto it = calls_.find(id);
    if (it == calls_.end()) return;
    endCall(id, it->closedLocally ? gui::CallTerminated : gui::CallClosedByPeer);
  });
}

void BridgeAgent::onIncomingCallCancelled(unsigned id) {
  post([this, id] {
    auto it = calls_.find(id);
    if (it == calls_.end()) return;
    endCall(id, it->closedLocally ? gui::CallRejected : gui::CallCancelled);
  });
}

void BridgeAgent::onCallFailed(unsigned id, unsigned reason, int status) {
  post([this, id, reason, status] {
    // 0 declined, 2 busy, 3 cancelled while calling, 4 media failure,
    // 5 closed by the conference logic, 6 any other failure. A SIP peer's
    // busy (486, 600) or decline (603) is a refusal whatever the reason.
    if (status) note(QString("call %1 failed with SIP status %2").arg(id).arg(status));
    auto statusFor = [reason, status](bool closedLocally) {
      if (reason == 0 || reason == 2 || status == 486 || status == 600 || status == 603)
        return gui::CallRejected;
      if (reason == 3) return closedLocally ? gui::CallTerminated : gui::CallCancelled;
      if (reason == 5) return gui::CallBanned;
      return gui::CallUnknownError;
    };
    auto it = calls_.find(id);
    if (it == calls_.end()) {
      // The engine could not start a call it had taken: the oldest one
      // being placed is the one that failed.
      if (id == 0 && !placing_.isEmpty())
        failPlacing(0, statusFor(placing_.first().hungUp), tr("The call could not be placed."));
      return;
    }
    endCall(id, statusFor(it->closedLocally));
  });
}

// The microphone switch does not mute calls (that would stop their picture
// too); a call's own mute is only logged.
void BridgeAgent::onMuteResult(unsigned id, bool mute, int result) {
  post([this, id, mute, result] {
    if (calls_.contains(id)) note(QString("call %1: mute %2, result %3").arg(id).arg(int(mute)).arg(result));
  });
}

void BridgeAgent::onHoldResult(unsigned id, bool hold, int result) {
  post([this, id, hold, result] {
    auto it = calls_.find(id);
    if (it == calls_.end() || result != 0 || !it->connected) return;
    emit notifyCallStatus(it->jid, hold ? gui::CallOnHold : gui::CallTalking);
  });
}

// Histories.

void BridgeAgent::requestCallHistory() {
  if (!accountStore_) {
    StandInAgent::requestCallHistory();
    return;
  }
  const gui::CallInfoList calls = accountStore_->calls();
  later([this, calls] { emit notifyCallHistoryList(calls); });
}

void BridgeAgent::removeCallHistoryEntry(const QString& account, const gui::CallInfo& call) {
  if (!accountStore_) {
    StandInAgent::removeCallHistoryEntry(account, call);
    return;
  }
  if (accountStore_->removeCall(call)) saveAccount();
}

void BridgeAgent::logCall(const Call& call, const QString& type) {
  if (!accountStore_) return;
  gui::CallInfo entry;
  entry.id = call.jid;
  entry.name = contactFor(call.jid).name;
  entry.time = call.started.isValid() ? call.started : QDateTime::currentDateTime();
  entry.callType = type;
  // The time spent talking, in whole seconds.
  const qint64 talked = call.connectedAt.isValid() ? call.connectedAt.secsTo(QDateTime::currentDateTime()) : 0;
  entry.extraText = QString::number(qMax<qint64>(0, talked));
  accountStore_->addCall(entry);
  saveAccount();
  emit notifyCallHistory(entry);
}

// Statistics: the bit rate the call with `jid` sends, 0 without a call.
void BridgeAgent::requestUserBitrate(const QString& jid) {
  if (answerPartyBitrate(jid)) return;
  if (!port_) {
    StandInAgent::requestUserBitrate(jid);
    return;
  }
  unsigned bits = 0;
  const unsigned id = callIdOf(jid);
  if (id == 0 || port_->voiceBitrate(id, bits) != 0) bits = 0;
  const int kbps = int(bits / 1000);
  later([this, jid, kbps] { emit notifyUserBitrate(jid, kbps); });
}
