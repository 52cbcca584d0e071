#include "platform/agent/bridge_agent.h"

#include <QtMath>

namespace {

// Client options the engine holds too. The engine's value is the one the
// client is told, so a device the engine could not open, or a volume it
// rounded, shows as it is.
struct DeviceKey {
  const char* client;
  const char* engine;
  enum Kind { Name, Volume, Flag } kind;
};

const DeviceKey kDeviceKeys[] = {
    {"microphone", "mic.current", DeviceKey::Name},
    {"speaker", "spk.current", DeviceKey::Name},
    {"camera", "cam.current", DeviceKey::Name},
    {"microphone.value", "mic.vol", DeviceKey::Volume},
    {"speaker.value", "spk.vol", DeviceKey::Volume},
    {"voice.wx.agc", "voice.wx.agc", DeviceKey::Flag},
    {"spk.mute", "spk.mute", DeviceKey::Flag},
};

// The engine's volumes run 0..65535, the client's 0..100.
const int kEngineVolumeMax = 65535;

const DeviceKey* deviceKey(const QString& key) {
  for (const DeviceKey& d : kDeviceKeys)
    if (key == QLatin1String(d.client)) return &d;
  return nullptr;
}

bool flagOf(const QVariant& value) {
  const QString text = value.toString().trimmed().toLower();
  return value.type() == QVariant::Bool ? value.toBool() : (text == "1" || text == "true" || text == "on");
}

}  // namespace

bool BridgeAgent::isDeviceKey(const QString& key) { return deviceKey(key) != nullptr; }

QString BridgeAgent::deviceTextForEngine(const QString& key, const QVariant& value) {
  const DeviceKey* d = deviceKey(key);
  if (!d) return QString();
  switch (d->kind) {
    case DeviceKey::Name:
      return value.type() == QVariant::ByteArray ? QString::fromLocal8Bit(value.toByteArray()) : value.toString();
    case DeviceKey::Volume: {
      bool ok = false;
      const int percent = qBound(0, value.toString().trimmed().toInt(&ok), 100);
      return QString::number(ok ? qRound(percent * kEngineVolumeMax / 100.0) : kEngineVolumeMax);
    }
    case DeviceKey::Flag:
      return flagOf(value) ? "1" : "0";
  }
  return QString();
}

QVariant BridgeAgent::deviceValueFromEngine(const QString& key, const QByteArray& raw, const QVariant& like) {
  const DeviceKey* d = deviceKey(key);
  if (!d) return QVariant(QString::fromUtf8(raw));
  switch (d->kind) {
    case DeviceKey::Name:
      return QVariant(QString::fromUtf8(raw).toLocal8Bit());
    case DeviceKey::Volume: {
      const int percent = qBound(0, qRound(raw.trimmed().toUInt() * 100.0 / kEngineVolumeMax), 100);
      // Told back in the form it was sent (the pages send text).
      return like.type() == QVariant::String ? QVariant(QString::number(percent)) : QVariant(percent);
    }
    case DeviceKey::Flag:
      return QVariant(flagOf(QString::fromUtf8(raw)));
  }
  return QVariant();
}

// Sets a device option in the engine. Taken, the value sent is kept and the
// client is told the engine's value once the engine has handled it
// (onOptionChanged); refused, the engine's value stays and the user is told.
void BridgeAgent::sendDeviceOption(const QString& key, const QVariant& value) {
  const int result = port_->setOption(QLatin1String(deviceKey(key)->engine), deviceTextForEngine(key, value));
  if (result != 0) {
    refuseDeviceOption(key, value, result);
    return;
  }
  if (value.isValid())
    store_.setValue(key, value);
  else
    store_.remove(key);
  devicePending_[key] = value;
  ++deviceSetsInFlight_[QLatin1String(deviceKey(key)->engine)];
}

void BridgeAgent::tellDeviceOption(const QString& key, const QVariant& sent, bool taken) {
  QByteArray raw;
  QVariant now = taken ? sent : store_.value(key);
  if (port_->getOption(QLatin1String(deviceKey(key)->engine), raw) == 0) now = deviceValueFromEngine(key, raw, sent);
  store(key, now);
  persist();
}

void BridgeAgent::refuseDeviceOption(const QString& key, const QVariant& sent, int result) {
  const DeviceKey* d = deviceKey(key);
  qWarning("agent: the engine refused option %s (%d)", d->engine, result);
  note(QString("option %1 refused (%2)").arg(QLatin1String(d->engine)).arg(result));
  const QString text = d->kind == DeviceKey::Name
                           ? tr("The device \"%1\" could not be selected.").arg(deviceTextForEngine(key, sent))
                           : tr("The setting could not be changed.");
  later([this, text] { emit showPopup(text, QStringLiteral("Error")); });
  tellDeviceOption(key, sent, false);
}

void BridgeAgent::onOptionChanged(const QString& engineKey, int result) {
  post([this, engineKey, result] {
    // Only the answer to the last set of the key tells its value.
    auto inFlight = deviceSetsInFlight_.find(engineKey);
    if (inFlight == deviceSetsInFlight_.end()) return;
    if (--inFlight.value() > 0) return;
    deviceSetsInFlight_.erase(inFlight);
    for (const DeviceKey& d : kDeviceKeys) {
      const QString key = QLatin1String(d.client);
      if (engineKey != QLatin1String(d.engine) || !devicePending_.contains(key)) continue;
      const QVariant sent = devicePending_.take(key);
      if (result != 0)
        refuseDeviceOption(key, sent, result);
      else
        tellDeviceOption(key, sent, true);
    }
  });
}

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
