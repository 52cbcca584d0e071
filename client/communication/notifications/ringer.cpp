#include "client/communication/notifications/ringer.h"

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"

namespace {

const QString kSound = QStringLiteral("options.ui.notifications.sounds.incoming-call");
const QString kSoundsOn = QStringLiteral("options.ui.notifications.sounds.enable");

// A switch never loaded counts as on, as the agent's defaults have it.
bool switchedOn(const QString& key) {
  const QVariant value = AgentOptions::instance()->getOption(key);
  return !value.isValid() || value.toBool();
}

}  // namespace

Ringer::Ringer(QObject* parent) : QObject(parent) {
  timer_.setInterval(kIntervalMs);
  connect(&timer_, &QTimer::timeout, this, &Ringer::ring);
}

void Ringer::start() {
  if (timer_.isActive()) return;
  timer_.start();
  ring();
}

void Ringer::stop() { timer_.stop(); }

void Ringer::ring() {
  if (!switchedOn(kSoundsOn) || !switchedOn(kSound + QStringLiteral("-enable"))) return;
  if (AgentApi* agent = agentApi()) agent->playSound(kSound);
}
