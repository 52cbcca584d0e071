#include "platform/agent/bridge_agent.h"

// Devices: the engine's name lists.

QList<QByteArray> BridgeAgent::deviceList(const QString& key) {
  QList<QByteArray> names;
  QByteArray raw;
  if (!port_ || port_->getOption(key, raw) != 0) return names;
  for (const QByteArray& name : raw.split('\0'))
    if (!name.isEmpty()) names << name;
  return names;
}

void BridgeAgent::requestMicrophoneList() {
  const QList<QByteArray> names = deviceList("mic.names");
  later([this, names] { emit notifyMicrophoneList(names); });
}

void BridgeAgent::requestSpeakerList() {
  const QList<QByteArray> names = deviceList("spk.names");
  later([this, names] { emit notifySpeakerList(names); });
}

void BridgeAgent::requestCameraList() {
  const QList<QByteArray> names = deviceList("cam.names");
  later([this, names] { emit notifyCameraList(names); });
}
