#pragma once
// The engine port's custom data: named blocks of bytes to and from another
// signed-in user, which carry the conference service's requests; and the
// parties of a conference call, their attributes and the moderation
// requests sent to the conference.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// A party of a conference call as the engine lists it; attributes by their
// moderation names ("banned" its level, the flags "1" or "0").
struct EngineParty {
  QString jid;
  QString name;
  QMap<QString, QString> attributes;
};

class EngineConferencesEvents {
 public:
  virtual ~EngineConferencesEvents() = default;
  virtual void onCustomData(const QString& /*from*/, const QString& /*name*/, const QByteArray& /*data*/) {}
  // The call's party list built anew (its parties added silently).
  virtual void onPartiesListReady(unsigned /*call*/) {}
  virtual void onPartyJoin(unsigned /*call*/, unsigned /*party*/) {}
  // `jid`: the party's address, read while the engine still held it.
  virtual void onPartyLeave(unsigned /*call*/, const QString& /*jid*/) {}
  // The attributes one conference message changed: a JSON array of
  // {"party": jid, "attribs": {name: value}}.
  virtual void onPartyAttributes(unsigned /*call*/, const QByteArray& /*summary*/) {}
};

class EngineConferencesPort {
 public:
  virtual ~EngineConferencesPort() = default;
  // The call manager's result code; 4 (invalid) where the port has no data.
  virtual int sendData(const QString& /*peer*/, const QString& /*name*/, const QByteArray& /*data*/) { return 4; }
  // The call's parties, by their engine numbers.
  virtual QList<unsigned> parties(unsigned /*call*/) { return {}; }
  virtual bool party(unsigned /*call*/, unsigned /*party*/, EngineParty& /*out*/) { return false; }
  // A moderation request to the conference of the call: a JSON array of
  // {"party": jid, "attribs": {name: value}}.
  virtual int sendPartyAttributes(unsigned /*call*/, const QByteArray& /*json*/) { return 4; }
};
