#include "client/communication/calls/media_device_state.h"

#include <QCoreApplication>
#include <QPointer>

#include "client/app/singletons.h"

namespace {
QPointer<MediaDeviceState> g_instance;
}

MediaDeviceState* MediaDeviceState::instance() {
  if (!g_instance) {
    g_instance = new MediaDeviceState(QCoreApplication::instance());
    registerSingleton(g_instance);
  }
  return g_instance;
}

MediaDeviceState::MediaDeviceState(QObject* parent) : QObject(parent) {}

void MediaDeviceState::setMicOn(bool on) {
  if (on == mic_) return;
  mic_ = on;
  emit micOnChanged(on);
}

void MediaDeviceState::setSoundOn(bool on) {
  if (on == sound_) return;
  sound_ = on;
  emit soundOnChanged(on);
}

void MediaDeviceState::setVideoOn(bool on) {
  if (on == video_) return;
  video_ = on;
  emit videoOnChanged(on);
}

void MediaDeviceState::setVideoBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  emit videoBusyChanged(busy);
}

void MediaDeviceState::setAllDeviceOn() {
  setMicOn(true);
  setSoundOn(true);
  setVideoOn(true);
}
