/*
 * Checks two option switches before a sound, then passes the agent an option key rather than a
 * file.
 */
#include "client/communication/notifications/event_sounds.h"

#include <QVariant>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"

namespace event_sounds {

namespace {

bool switchedOn(const QString& option) {
  const QVariant value = AgentOptions::instance()->getOption(option);
  // An invalid QVariant has to be caught first, because toBool() would turn it into false and
  // silence the event.
  return !value.isValid() || value.toBool();
}

}  // namespace

QString key(const QString& event) {
  return QStringLiteral("options.ui.notifications.sounds.") + event;
}

bool enabled(const QString& event) {
  return switchedOn(QStringLiteral("options.ui.notifications.sounds.enable")) &&
         switchedOn(key(event) + QStringLiteral("-enable"));
}

bool play(const QString& event) {
  if (!enabled(event)) return false;
  AgentApi* agent = agentApi();
  if (!agent) return false;
  agent->playSound(key(event));
  return true;
}

}  // namespace event_sounds
