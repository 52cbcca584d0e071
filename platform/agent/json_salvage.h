#pragma once
// Reads what can still be read from damaged JSON text: a file cut short,
// with bytes overwritten or a key written twice.

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

// Every member and element of `text` that is whole and followed by its
// delimiter; a part that cannot be read is skipped up to the next line that
// starts a member or element (the agent writes one member per line), and
// a key given twice keeps its last value. What was skipped is described in
// `problems`, one line each. Empty when the text holds no object.
QJsonObject salvageJson(const QByteArray& text, QStringList* problems);
