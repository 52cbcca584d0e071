#include "platform/agent/bridge_agent.h"

// Video: the client's native windows are handed to the engine while a
// video call talks: the camera in the local window, the call's remote video
// in the remote one; hidden windows are taken back. Without a call the
// local window is free for the settings' preview.

namespace {

const QString kCameraBusyKey = QStringLiteral("cam.busy");
const char kEngineCameraKey[] = "cam.current";

}  // namespace

// The engine's own camera; it draws the camera-off picture.
const char BridgeAgent::kPictureCamera[] = "NORVAN Tandemo Video Test";

unsigned BridgeAgent::videoCall() const {
  for (auto it = calls_.cbegin(); it != calls_.cend(); ++it)
    if (it->connected && it->video) return it.key();
  return 0;
}

void BridgeAgent::setVideoWindows(const QList<WId>& windows) {
  localWindow_ = windows.size() > 0 ? quint64(windows[0]) : 0;
  remoteWindow_ = windows.size() > 1 ? quint64(windows[1]) : 0;
  sharingWindow_ = windows.size() > 2 ? quint64(windows[2]) : 0;
  note(QString("video windows: local %1, remote %2, sharing %3").arg(localWindow_).arg(remoteWindow_).arg(sharingWindow_));
  if (!port_) return;
  // New windows: the engine is told again even where the ids repeat.
  localShown_ = localShown_ ? ~quint64(0) : 0;
  remoteShown_ = remoteShown_ ? ~quint64(0) : 0;
  placeVideo();
}

void BridgeAgent::setLocalVideoVisible(bool visible) {
  localVisible_ = visible;
  if (port_) placeVideo();
}

void BridgeAgent::setRemoteVideoVisible(bool visible) {
  remoteVisible_ = visible;
  if (port_) placeVideo();
}

void BridgeAgent::placeVideo() {
  const unsigned id = videoCall();
  // A call takes the camera from the settings' preview.
  if (id) previewWindow_ = 0;
  const quint64 local = id && localVisible_ ? localWindow_ : 0;
  if (local != localShown_ && previewWindow_ == 0) {
    if (local) localVideoFailShown_ = false;
    const int result = port_->showLocalVideo(local);
    if (result != 0) note(QString("local video in %1 refused (%2)").arg(local).arg(result));
    localShown_ = result == 0 ? local : 0;
  }
  const quint64 remote = id && remoteVisible_ ? remoteWindow_ : 0;
  if (id != remoteCall_ || remote != remoteShown_) {
    if (remoteCall_ && remoteCall_ != id && calls_.contains(remoteCall_)) port_->showRemoteVideo(remoteCall_, 0);
    remoteCall_ = id;
    remoteShown_ = 0;
    if (id) {
      const int result = port_->showRemoteVideo(id, remote);
      if (result != 0) note(QString("call %1: remote video in %2 refused (%3)").arg(id).arg(remote).arg(result));
      remoteShown_ = result == 0 ? remote : 0;
    }
  }
  // No call and no preview: no camera to wait for.
  if (!id && previewWindow_ == 0) setCameraBusy(false);
  applyCameraMute();
}

// Video off: the call goes on with the engine's picture camera, which the
// peer sees as the camera-off picture; on again, the camera used before.
void BridgeAgent::applyCameraMute() {
  const bool off = store_.value(kCameraMuteKey).toBool() && videoCall() != 0;
  if (off == cameraOff_) return;
  if (off) {
    QByteArray current;
    if (port_->getOption(kEngineCameraKey, current) != 0) current.clear();
    const int result = port_->setOption(kEngineCameraKey, QLatin1String(kPictureCamera));
    if (result != 0) {
      note(QString("video off refused (%1)").arg(result));
      store(kCameraMuteKey, false);
      return;
    }
    cameraBeforeOff_ = current;
  } else {
    const int result = port_->setOption(kEngineCameraKey, QString::fromUtf8(cameraBeforeOff_));
    if (result != 0) note(QString("video on: camera %1 refused (%2)").arg(QString::fromUtf8(cameraBeforeOff_)).arg(result));
  }
  cameraOff_ = off;
}

void BridgeAgent::setCameraBusy(bool busy) {
  if (busy == cameraBusy_) return;
  cameraBusy_ = busy;
  emit optionChanged(kCameraBusyKey, busy);
}

// A click in the remote video: the party drawn there gets the remote window.
// The point's y runs from the window's bottom edge, as the renderer's does.
void BridgeAgent::clickRemoteVideo(int x, int y) {
  if (!port_ || remoteCall_ == 0 || remoteShown_ == 0) return;
  for (unsigned party : port_->parties(remoteCall_)) {
    QRect place;
    if (port_->participantRect(remoteCall_, party, place) != 0 || !place.contains(x, y)) continue;
    note(QString("call %1: party %2 picked at %3,%4").arg(remoteCall_).arg(party).arg(x).arg(y));
    port_->showParticipant(remoteCall_, party, remoteShown_);
    return;
  }
}

void BridgeAgent::showVideoPreview(void* nativeView, const QByteArray& camera) {
  if (!port_) {
    StandInAgent::showVideoPreview(nativeView, camera);
    return;
  }
  const quint64 window = quint64(quintptr(nativeView));
  if (window == 0 || !calls_.isEmpty() || !placing_.isEmpty()) return;
  const int result = port_->showLocalVideo(window);
  if (result != 0) {
    qWarning("agent: the engine refused the camera preview (%d)", result);
    return;
  }
  previewWindow_ = window;
  localShown_ = 0;
  localVideoFailShown_ = false;
}

void BridgeAgent::releaseVideoPreview() {
  if (!port_) {
    StandInAgent::releaseVideoPreview();
    return;
  }
  if (previewWindow_ == 0) return;
  previewWindow_ = 0;
  port_->showLocalVideo(0);
  setCameraBusy(false);
}

// The camera cannot be opened: the pages say so ("cam.busy") and one pop-up
// tells it until the local video starts again, however often the engine
// reports it.
void BridgeAgent::onLocalVideoFailed(int result) {
  post([this, result] {
    note(QString("local video failed (%1)").arg(result));
    setCameraBusy(true);
    if (localVideoFailShown_) return;
    localVideoFailShown_ = true;
    emit showPopup(tr("Can't start video. Try closing other programs that might be using your webcam."),
                   QStringLiteral("Warning"));
  });
}

void BridgeAgent::onLocalVideoStarted() {
  post([this] { setCameraBusy(false); });
}
