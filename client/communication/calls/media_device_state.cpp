/*
 * Mirrors the agent's mute options into positive on/off flags. A user's change enters through a
 * setter, which updates the flag, writes the inverted value to the agent and then signals; an
 * agent report enters through onOptionChanged, which updates the flag without writing back. asked_
 * and stale_ keep the late answer to a startup request from undoing a switch moved in the
 * meantime.
 */
#include "client/communication/calls/media_device_state.h"

#include <QCoreApplication>
#include <QPointer>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/singletons.h"

namespace {
// The application object owns the instance; once that deletes it, this pointer reads null instead
// of dangling.
QPointer<MediaDeviceState> g_instance;
const char kMicMute[] = "mic.mute";
const char kSpeakerMute[] = "spk.mute";
const char kCameraMute[] = "cam.mute";
const char kCameraBusy[] = "cam.busy";
}

MediaDeviceState* MediaDeviceState::instance() {
  if (!g_instance) {
    g_instance = new MediaDeviceState(QCoreApplication::instance());
    registerSingleton(g_instance);
  }
  return g_instance;
}

MediaDeviceState::MediaDeviceState(QObject* parent) : QObject(parent) {
  if (AgentApi* agent = agentApi()) {
    connect(agent, &AgentApi::optionChanged, this, &MediaDeviceState::onOptionChanged);
    for (const char* key : {kMicMute, kSpeakerMute, kCameraMute, kCameraBusy}) {
      // Marked before the request goes out, so that an answer arriving from inside requestOption
      // still finds its key here.
      asked_.insert(QLatin1String(key));
      agent->requestOption(QLatin1String(key));
    }
  }
}

bool MediaDeviceState::show(bool* field, bool on) {
  // Reporting no change ends the loop in which a signal moves a bound control and the control
  // calls the setter again.
  if (*field == on) return false;
  *field = on;
  return true;
}

void MediaDeviceState::write(const char* key, bool muted) {
  const QString k = QLatin1String(key);
  // If the microphone is switched off before the first "mic.mute" answer, the key becomes stale
  // and the next report for it is dropped; the one after that is applied.
  if (asked_.contains(k)) stale_.insert(k);
  if (AgentApi* agent = agentApi()) agent->setOption(k, muted);
}

void MediaDeviceState::onOptionChanged(const QString& key, const QVariant& value) {
  asked_.remove(key);
  if (stale_.remove(key)) return;
  // An invalid value or empty string counts as no setting, so the switch keeps its state.
  if (!value.isValid() || (value.type() == QVariant::String && value.toString().isEmpty())) return;
  const bool set = value.toBool();
  if (key == QLatin1String(kMicMute)) {
    // The option says muted and the flag says on: "mic.mute" true gives mic_ false. Calling
    // setMicOn here would send the value back to the agent.
    if (show(&mic_, !set)) emit micOnChanged(mic_);
  } else if (key == QLatin1String(kSpeakerMute)) {
    if (show(&sound_, !set)) emit soundOnChanged(sound_);
  } else if (key == QLatin1String(kCameraMute)) {
    if (show(&video_, !set)) emit videoOnChanged(video_);
  } else if (key == QLatin1String(kCameraBusy)) {
    // Busy is not inverted, and setVideoBusy writes nothing to the agent.
    setVideoBusy(set);
  }
}

void MediaDeviceState::setMicOn(bool on) {
  if (!show(&mic_, on)) return;
  write(kMicMute, !on);
  emit micOnChanged(on);
}

void MediaDeviceState::setSoundOn(bool on) {
  if (!show(&sound_, on)) return;
  write(kSpeakerMute, !on);
  emit soundOnChanged(on);
}

void MediaDeviceState::setVideoOn(bool on) {
  if (!show(&video_, on)) return;
  write(kCameraMute, !on);
  emit videoOnChanged(on);
}

void MediaDeviceState::setVideoBusy(bool busy) {
  if (!show(&busy_, busy)) return;
  emit videoBusyChanged(busy);
}

void MediaDeviceState::setAllDeviceOn() {
  // Every switch goes back on at the agent, also one this side thinks is on.
  for (const char* key : {kMicMute, kSpeakerMute, kCameraMute}) write(key, false);
  // Signals go out just for the switches that really moved, although the agent was told about all
  // three.
  if (show(&mic_, true)) emit micOnChanged(true);
  if (show(&sound_, true)) emit soundOnChanged(true);
  if (show(&video_, true)) emit videoOnChanged(true);
}
