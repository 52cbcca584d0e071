#pragma once
// The fake engine port with conference calls: parties the test lists per
// call, and the custom data and moderation requests recorded as lines
// ("data PEER NAME BYTES", "attributes CALL JSON").

#include "platform/agent/fake_engine_port.h"

class FakeConferencePort : public FakeEnginePort {
 public:
  explicit FakeConferencePort(EngineEvents* events) : FakeEnginePort(events) {}

  void setParty(unsigned call, unsigned party, const EngineParty& p);
  void removeParty(unsigned call, unsigned party);
  QStringList conferenceOperations() const;

  int sendData(const QString& peer, const QString& name, const QByteArray& data) override;
  QList<unsigned> parties(unsigned call) override;
  bool party(unsigned call, unsigned party, EngineParty& out) override;
  int sendPartyAttributes(unsigned call, const QByteArray& json) override;

 private:
  mutable QMutex conferenceLock_;
  QStringList conferenceOperations_;
  QMap<unsigned, QMap<unsigned, EngineParty>> parties_;
};
