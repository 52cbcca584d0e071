#include "platform/agent/bridge_agent.h"

#include <QDir>
#include <QFileInfo>
#include <QtMath>

#include <algorithm>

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
    // The call page's Microphone: the engine's microphone mute. The call's
    // own mute would stop its picture too.
    {"mic.mute", "mic.mute", DeviceKey::Flag},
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

// Devices first, then volumes and switches: a device chosen takes its own
// volume, so a volume sent before it would be lost.
QStringList BridgeAgent::inDeviceOrder(QStringList keys) {
  auto rank = [](const QString& key) {
    const DeviceKey* d = deviceKey(key);
    return d ? int(d - kDeviceKeys) : int(sizeof kDeviceKeys / sizeof kDeviceKeys[0]);
  };
  std::stable_sort(keys.begin(), keys.end(), [&](const QString& a, const QString& b) { return rank(a) < rank(b); });
  return keys;
}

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
  // The engine's unmute turns the microphone up to full: the volume chosen
  // goes back.
  if (key == QLatin1String("mic.mute") && !flagOf(value) && store_.contains("microphone.value"))
    sendDeviceOption("microphone.value", store_.value("microphone.value"));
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

// Sounds: the engine plays a file on the chosen speaker ("sound.play_wave").

namespace {
const QString kTestSoundKey = QStringLiteral("options.ui.notifications.sounds.test");
}

QString BridgeAgent::soundFile(const QString& soundOption) {
  const QString name = store_.value(soundOption).toString().trimmed();
  if (name.isEmpty()) return QString();
  const QString path = QDir::isAbsolutePath(name) ? name : QDir(soundFolder_).absoluteFilePath(name);
  if (QFileInfo(path).isFile()) return QDir::cleanPath(path);
  note(QString("sound %1: no file %2").arg(soundOption, path));
  const QString text = tr("The sound file \"%1\" cannot be found.").arg(name);
  later([this, text] { emit showPopup(text, QStringLiteral("Warning")); });
  return QString();
}

void BridgeAgent::playSound(const QString& soundOption) {
  if (!port_) return;
  const QString file = soundFile(soundOption);
  if (!file.isEmpty()) port_->setOption("sound.play_wave", file);
}

// The speaker test plays the test sound over and over with the meter on
// the speaker's output; the microphone test runs the microphone into
// nothing with the meter on its input. Stopping one ends its level at 0.
void BridgeAgent::testDevice(bool start, bool speaker) {
  if (!port_) return;
  bool& running = speaker ? speakerTest_ : micTest_;
  if (running == start) return;
  running = start;
  if (speaker) {
    if (start) {
      testSound_ = soundFile(kTestSoundKey);
      if (!testSound_.isEmpty()) port_->setOption("sound.play_wave", testSound_);
      soundRepeatTimer_.start();
    } else {
      soundRepeatTimer_.stop();
      QByteArray playing;
      if (port_->getOption("sound.play_wave", playing) == 0 && !playing.isEmpty() &&
          QString::fromUtf8(playing) == testSound_)
        port_->setOption("sound.play_wave", QString());
      testSound_.clear();
    }
  } else {
    port_->setOption("sound.record_wave", start ? QStringLiteral("null") : QString());
  }
  if (start)
    meter_ = speaker ? Meter::Speaker : Meter::Microphone;
  else if (meter_ == (speaker ? Meter::Speaker : Meter::Microphone))
    meter_ = speakerTest_ ? Meter::Speaker : micTest_ ? Meter::Microphone : Meter::Off;
  placeLevelMeter();
  if (!start)
    later([this, speaker] {
      if (speaker)
        emit notifySpeakerLevel(0);
      else
        emit notifyMicrophoneLevel(0);
    });
}

void BridgeAgent::placeLevelMeter() {
  lastLevel_ = -1;
  if (meter_ == Meter::Off) {
    port_->setOption("sound.level.enable", "0");
    return;
  }
  port_->setOption("sound.level.input", meter_ == Meter::Microphone ? "1" : "0");
  port_->setOption("sound.level.enable", "1");
}

void BridgeAgent::repeatTestSound() {
  if (!speakerTest_ || testSound_.isEmpty() || !port_) return;
  QByteArray playing;
  if (port_->getOption("sound.play_wave", playing) == 0 && playing.isEmpty())
    port_->setOption("sound.play_wave", testSound_);
}

void BridgeAgent::onAudioLevel(float level, bool) {
  post([this, level] {
    const int percent = qBound(0, qRound(level), 100);
    if (percent == lastLevel_) return;
    lastLevel_ = percent;
    if (meter_ == Meter::Speaker)
      emit notifySpeakerLevel(percent);
    else if (meter_ == Meter::Microphone)
      emit notifyMicrophoneLevel(percent);
  });
}
