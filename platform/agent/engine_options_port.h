#pragma once
// The engine port's options: the engine's own keys, read and written as text.

#include <QByteArray>
#include <QString>

class EngineOptionsEvents {
 public:
  virtual ~EngineOptionsEvents() = default;
  // The engine has handled setOption(key): result 0 when it took the value.
  virtual void onOptionChanged(const QString&, int) {}
  // The level meter ("sound.level.enable", "sound.level.input"): the peak of
  // the latest block at the chosen point, 0..100.
  virtual void onAudioLevel(float, bool) {}
};

class EngineOptionsPort {
 public:
  virtual ~EngineOptionsPort() = default;
  virtual int setOption(const QString& key, const QString& value) = 0;
  // The raw value: a text, or a name list (names ended by NUL, then a NUL).
  virtual int getOption(const QString& key, QByteArray& value) = 0;
};
