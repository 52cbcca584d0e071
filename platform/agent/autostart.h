#pragma once
// The XDG autostart entry that starts the client when the user logs in:
// $XDG_CONFIG_HOME/autostart/parlavo.desktop (~/.config without it).

#include <QString>

namespace autostart {

QString entryPath();
// The Exec value running `program` and nothing else: quoted, with the
// characters the entry format reserves escaped.
QString execValue(const QString& program);
// Writes (on) or removes (off) the entry; empty when done, else why not.
QString apply(bool on, const QString& program);

}  // namespace autostart
