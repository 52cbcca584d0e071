/*
 * Routes the client's options between the store, the engine and the autostart entry. A key is
 * translated to the engine's name for it, and the layout name is expanded into several engine
 * options. While an engine port exists, device options take their own path: they are sent first
 * and stored only if the engine accepts them, whereas other options pass through StandInAgent
 * first and reach the engine after. Stored values can be replayed to the engine in the same device
 * order, and a read asks the engine only for a key the store lacks.
 */
#include "platform/agent/bridge_agent.h"

#include <QCoreApplication>

#include "platform/agent/autostart.h"
#include "platform/agent/conference_layouts.h"

namespace {

// Engine options the agent keeps under this prefix in its own store
// (deployment settings such as "engine.transport.tls.caFile").
const char kEnginePrefix[] = "engine.";
const char kAutostartKey[] = "options.auto-start.load-on-startup";

const char kLayoutKey[] = "agent.layout.name";

void applyLayout(EnginePort* port, const QString& name) {
  for (const ConferenceLayout& l : kConferenceLayouts) {
    if (name != QLatin1String(l.name)) continue;
    // All three options are set before any result is looked at, so one refusal does not hold back
    // the others. A name that matches no layout changes nothing.
    const int results[] = {port->setOption("view.grid", l.grid), port->setOption("renderer.layout_type", l.type),
                           port->setOption("video.speaker-selector", l.selector)};
    for (int r : results)
      if (r != 0) qWarning("agent: the engine refused the %s layout (%d)", l.name, r);
    return;
  }
}

}  // namespace

QString BridgeAgent::engineKeyFor(const QString& key) {
  static const QHash<QString, QString> keys{
      {"microphone", "mic.current"}, {"speaker", "spk.current"}, {"camera", "cam.current"},
      {"codec.name", "codec.name"},  {"video.size", "video.size"}, {"view.name", "view.name"},
      {"video.encoder.bitrate", "video.encoder.bitrate"}, {"video.ars.bitrate", "video.ars.bitrate"},
      {"view.rating", "view.rating"}, {"view.stat", "view.stat"},
      {"vnc.client.scaling", "vnc.client.scaling"}, {"voice.wx.agc", "voice.wx.agc"},
      {"microphone.value", "mic.vol"}, {"speaker.value", "spk.vol"},
      {kMicMuteKey, kMicMuteKey},     {kSpeakerMuteKey, kSpeakerMuteKey}};
  auto it = keys.constFind(key);
  if (it != keys.constEnd()) return it.value();
  // sizeof counts the closing null, hence the - 1: the prefix is 7 characters long, and
  // "engine.transport.tls.caFile" becomes "transport.tls.caFile". The bare prefix alone gives an
  // empty key, which callers read as no engine option.
  if (key.startsWith(QLatin1String(kEnginePrefix)) && key.size() > int(sizeof kEnginePrefix) - 1)
    return key.mid(sizeof kEnginePrefix - 1);
  return QString();
}

// Options: engine keys go to the engine too; everything stays in the store.

void BridgeAgent::applyEngineOption(const QString& key, const QVariant& value) {
  if (!port_) return;
  if (key == QLatin1String(kLayoutKey)) applyLayout(port_.get(), value.toString());
  const QString engineKey = engineKeyFor(key);
  if (engineKey.isEmpty()) return;
  const QString text = isDeviceKey(key) ? deviceTextForEngine(key, value)
                     : value.type() == QVariant::ByteArray ? QString::fromUtf8(value.toByteArray())
                                                           : value.toString();
  const int result = port_->setOption(engineKey, text);
  // onOptionChanged counts down the answers per engine key. Left uncounted, the answer to this set
  // could be taken for that of a later sendDeviceOption. No devicePending_ entry is made, so the
  // answer to this set alone tells the client nothing.
  if (result == 0 && isDeviceKey(key)) ++deviceSetsInFlight_[engineKey];
  if (result != 0)
    qWarning("agent: the engine refused option %s (%d)", qPrintable(engineKey), result);
}

void BridgeAgent::applyAutostart(bool on) {
  const QString why = autostart::apply(on, QCoreApplication::applicationFilePath());
  if (why.isEmpty()) return;
  const QString text = on ? tr("The autostart entry %1 could not be written: %2")
                          : tr("The autostart entry %1 could not be removed: %2");
  emit showPopup(text.arg(autostart::entryPath(), why), "Error");
}

// From the event loop, so that a failure reaches the client's pop-up.
void BridgeAgent::applyStoredAutostart() {
  later([this] { applyAutostart(store_.value(kAutostartKey).toBool()); });
}

void BridgeAgent::applyStoredEngineOptions() {
  for (const QString& key : inDeviceOrder(store_.keys())) {
    // The layout name has no engine key of its own and would be skipped without the second test.
    if ((!engineKeyFor(key).isEmpty() || key == QLatin1String(kLayoutKey)) && store_.contains(key))
      applyEngineOption(key, store_.value(key));
  }
}

void BridgeAgent::setOptions(const gui::OptionsHash& options) {
  gui::OptionsHash rest = options;
  if (port_) {
    for (const QString& key : inDeviceOrder(options.keys())) {
      if (!isDeviceKey(key)) continue;
      sendDeviceOption(key, options.value(key));
      // sendDeviceOption has already stored or refused the value; left in rest, a refused one
      // would still be handed on to StandInAgent.
      rest.remove(key);
    }
  }
  StandInAgent::setOptions(rest);
  // Tested for presence because a missing key would read as false and remove the autostart entry
  // whenever unrelated options are set.
  if (options.contains(kAutostartKey)) applyAutostart(options.value(kAutostartKey).toBool());
  for (auto it = options.cbegin(); it != options.cend(); ++it)
    if (!isDeviceKey(it.key())) applyEngineOption(it.key(), it.value());
  if (port_ && options.contains(kCameraMuteKey)) applyCameraMute();
}

void BridgeAgent::setOption(const QString& key, const QVariant& value) {
  if (port_ && isDeviceKey(key)) {
    sendDeviceOption(key, value);
    // sendDeviceOption does not call persist itself when the engine takes the value.
    persist();
    return;
  }
  StandInAgent::setOption(key, value);
  applyEngineOption(key, value);
  if (key == kAutostartKey) applyAutostart(value.toBool());
  if (port_ && key == kCameraMuteKey) applyCameraMute();
}

void BridgeAgent::requestOption(const QString& key) {
  const QString engineKey = engineKeyFor(key);
  QByteArray raw;
  if (port_ && !engineKey.isEmpty() && !store_.contains(key) && port_->getOption(engineKey, raw) == 0) {
    // Nothing was sent whose form could be copied, so a volume is told as a number: a raw 32768
    // gives 50.
    const QVariant value = isDeviceKey(key) ? deviceValueFromEngine(key, raw, QVariant())
                                            : QVariant(QString::fromUtf8(raw));
    later([this, key, value] { emit optionChanged(key, value); });
    return;
  }
  StandInAgent::requestOption(key);
}
