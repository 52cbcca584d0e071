#pragma once
// The engine port's custom data: named blocks of bytes to and from another
// signed-in user, which carry the conference service's requests.

#include <QByteArray>
#include <QString>

class EngineConferencesEvents {
 public:
  virtual ~EngineConferencesEvents() = default;
  virtual void onCustomData(const QString& /*from*/, const QString& /*name*/, const QByteArray& /*data*/) {}
};

class EngineConferencesPort {
 public:
  virtual ~EngineConferencesPort() = default;
  // The call manager's result code; 4 (invalid) where the port has no data.
  virtual int sendData(const QString& /*peer*/, const QString& /*name*/, const QByteArray& /*data*/) { return 4; }
};
