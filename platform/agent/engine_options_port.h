#pragma once
// The engine port's options: the engine's own keys, read and written as text.

#include <QByteArray>
#include <QString>

class EngineOptionsPort {
 public:
  virtual ~EngineOptionsPort() = default;
  virtual int setOption(const QString& key, const QString& value) = 0;
  // The raw value: a text, or a name list (names ended by NUL, then a NUL).
  virtual int getOption(const QString& key, QByteArray& value) = 0;
};
