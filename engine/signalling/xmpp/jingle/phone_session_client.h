#pragma once

// The session client of phone calls: writes and parses payload-type
// descriptions, builds offers and answers from the local codecs, refuses an
// incoming call without a common audio or video codec, and announces every
// phone session.

#include <functional>
#include <string>
#include <vector>

#include "engine/signalling/phone/signalling_engine.h"
#include "engine/signalling/xmpp/base/sigs.h"
#include "engine/signalling/xmpp/jingle/session.h"
#include "engine/signalling/xmpp/jingle/session_client.h"
#include "engine/signalling/xmpp/xml/jid.h"

namespace jingle {

class SessionManager;

typedef std::vector<Norvan::tsSignCodecDescription> Codecs;

class CallSessionDescription : public SessionDescription {
 public:
  // Files a copy under the codec's own media type; other types are dropped.
  void AddCodec(const Norvan::tsSignCodecDescription& codec);
  Codecs codecs[4];
};

class PhoneSessionClient : public SessionClient, public sigs::has_slots {
 public:
  PhoneSessionClient(xbase::Thread* thread, const Codecs lists[4]);
  ~PhoneSessionClient() override;

  sigs::signal1<Session*> SignalCallCreate;
  sigs::signal1<Session*> SignalCallDestroy;

  void Start(const xmpp::Jid& jid, SessionManager* manager);
  Session* CreateSession();

  void OnSessionCreate(Session* session, bool received_initiate) override;
  void OnSessionDestroy(Session* session) override;
  void OnSessionState(Session* session, Session::State state);

  // The caller owns each result.
  CallSessionDescription* CreateOfferSessionDescription(const bool flags[4]) const;
  CallSessionDescription* CreateAcceptSessionDescriptionFromRemote(const SessionDescription* remote,
                                                                   const bool flags[4]) const;
  SessionDescription* CreateRemoteSessionDescription(const xmpp::XmlElement* element) override;
  // "security-error" for an offer whose audio asks for keys (a DTLS
  // fingerprint, an SRTP key) that the answer keys would not meet.
  std::string InitiateRefusal(const xmpp::XmlElement* session) override;
  // The keys an answer would carry (SDES keys, DTLS fingerprints); unset,
  // no offer is refused for its keys.
  void SetAnswerKeys(std::function<void(bool& sdes, bool& dtls)> keys) {
    answer_keys_ = std::move(keys);
  }
  xmpp::XmlElement* TranslateSessionDescription(const SessionDescription* description) override;

  const Codecs& local_codecs(int media) const { return local_[media]; }

 private:
  const Norvan::tsSignCodecDescription* MatchLocal(int media, long id, Norvan::tsSignCodecDescription* remote) const;

  xmpp::Jid jid_;
  SessionManager* manager_ = nullptr;
  xbase::Thread* thread_;
  Codecs local_[4];
  std::function<void(bool& sdes, bool& dtls)> answer_keys_;
};

}  // namespace jingle
