/*
 * A repeating timer drives the sound, and its active state makes a second start() neither ring
 * again nor restart the interval.
 */
#include "client/communication/notifications/ringer.h"

#include "client/communication/notifications/event_sounds.h"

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

void Ringer::ring() { event_sounds::play(QStringLiteral("incoming-call")); }
