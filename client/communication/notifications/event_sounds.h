#pragma once
// The sound signals of events: each event's sound key and switch, under the
// master switch; the agent plays the file the key names.

#include <QString>

namespace event_sounds {

// "options.ui.notifications.sounds.<event>".
QString key(const QString& event);
// The master switch and the event's own switch ("<key>-enable"); a switch
// never loaded counts as on, as the agent's defaults have it.
bool enabled(const QString& event);
// Asks the agent to play the event's sound when enabled; tells whether it did.
bool play(const QString& event);

}  // namespace event_sounds
