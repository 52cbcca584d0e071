#include "client/app/shell/devices/media_device_state.h"

#include <QCoreApplication>
#include <QPointer>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/app/shell/devices/repeating_timer.h"
#include "client/app/singletons.h"

namespace {

QPointer<MediaDeviceState> g_instance;

const QString kMicMute = QStringLiteral("mic.mute");
const QString kSpeakerMute = QStringLiteral("spk.mute");
const QString kCameraMute = QStringLiteral("cam.mute");
const QString kCameraBusy = QStringLiteral("cam.busy");

}  // namespace

MediaDeviceState* MediaDeviceState::instance() {
  if (!g_instance) {
    g_instance = new MediaDeviceState(agentApi(), new QtRepeatingTimer, QCoreApplication::instance());
    registerSingleton(g_instance);
  }
  return g_instance;
}

MediaDeviceState::MediaDeviceState(AgentApi* agent, RepeatingTimer* timer, QObject* parent)
    : QObject(parent), agent_(agent), busyTimer_(timer) {
  busyTimer_->setParent(this);
  if (agent_) {
    connect(agent_, &AgentApi::optionChanged, this, &MediaDeviceState::optionChanged);
    // "cam.busy" is not asked for: the agent announces it.
    for (const QString& key : {kMicMute, kSpeakerMute, kCameraMute}) agent_->requestOption(key);
  }
  AgentActions* actions = AgentActions::instance();
  connect(actions->micOn, &QAction::triggered, this, &MediaDeviceState::micOn);
  connect(actions->micOff, &QAction::triggered, this, &MediaDeviceState::micOff);
  connect(actions->soundOn, &QAction::triggered, this, &MediaDeviceState::soundOn);
  connect(actions->soundOff, &QAction::triggered, this, &MediaDeviceState::soundOff);
  connect(actions->videoOn, &QAction::triggered, this, &MediaDeviceState::videoOn);
  connect(actions->videoOff, &QAction::triggered, this, &MediaDeviceState::videoOff);
  connect(busyTimer_, &RepeatingTimer::timeout, this, &MediaDeviceState::sendBusy);
}

MediaDeviceState::~MediaDeviceState() = default;

void MediaDeviceState::write(const QString& key, bool muted) {
  if (agent_) agent_->setOption(key, muted);
}

void MediaDeviceState::setMicOn(bool on) { write(kMicMute, !on); }
void MediaDeviceState::setSoundOn(bool on) { write(kSpeakerMute, !on); }
void MediaDeviceState::setVideoOn(bool on) { write(kCameraMute, !on); }

void MediaDeviceState::setAllDeviceOn() {
  setMicOn(true);
  setSoundOn(true);
  setVideoOn(true);
}

void MediaDeviceState::optionChanged(const QString& option, const QVariant& value) {
  if (option.contains(QLatin1String("mute"))) {
    if (option == kMicMute) {
      mic_ = !value.toBool();
      emit micOnChanged();
    } else if (option == kSpeakerMute) {
      sound_ = !value.toBool();
      emit soundOnChanged();
    } else if (option == kCameraMute) {
      video_ = !value.toBool();
      emit videoOnChanged();
    }
  }
  if (option == kCameraBusy) {
    busy_ = value.toBool();
    emit videoBusyChanged(busy_);
    if (busy_)
      busyTimer_->start(kBusyRepeatMs);
    else
      busyTimer_->stop();
  }
}

void MediaDeviceState::sendBusy() { emit videoBusyChanged(busy_); }
