// Feeds an arbitrary stanza to a session manager that holds a ringing
// incoming call, an outgoing call waiting for its answer and an established
// call, then lets the sessions' deferred steps and ring time-outs run.
// Every payload-type description and candidate found is parsed as well, and
// every session element is checked for the keys it asks for.

#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/engine/signalling/xmpp/jingle/jingle_harness.h"

namespace {

const char kAlice[] = "alice@example.com/norvan";
const char kBob[] = "bob@example.com/norvan";

void Walk(jingle_test::Side& side, jingle::Session* session, const xmpp::XmlElement* stanza,
          const xmpp::XmlElement* e, int depth) {
  if (depth > 32) return;
  if (e->ElementName() == jingle::QN_PHONE_DESCRIPTION)
    delete side.client().CreateRemoteSessionDescription(e);
  if (e->ElementName() == jingle::QN_SESSION) side.client().InitiateRefusal(e);
  if (e->ElementName() == jingle::kQnP2pCandidate) {
    std::string name, type;
    Norvan::tsSignMediaPort port;
    session->ParseCandidate(stanza, e, &name, &type, &port);
  }
  for (const xmpp::XmlElement* c = e->FirstElement(); c; c = c->NextElement()) Walk(side, session, stanza, c, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16 * 1024) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  Norvan::FakeTaskManager tm;
  {
    jingle_test::Side alice(kAlice, &tm), bob(kBob, &tm);
    alice.peer = &bob;
    bob.peer = &alice;
    // Established: alice -> bob, answered.
    jingle::Session* up = alice.Call(kBob);
    jingle_test::Pump(tm, alice, bob);
    bob.Answer(bob.sessions.back());
    jingle_test::Pump(tm, alice, bob);
    // Ringing at bob, and bob's own call waiting at alice.
    alice.Call(kBob);
    bob.Call(kAlice);
    jingle_test::Pump(tm, alice, bob);
    bob.peer = nullptr;
    alice.peer = nullptr;
    // bob answers with DTLS fingerprints only: an initiate asking for an
    // SRTP key is ended before it makes a session.
    bob.client().SetAnswerKeys([](bool& sdes, bool& dtls) {
      sdes = false;
      dtls = true;
    });

    // The input goes to bob as if alice had sent it, with its ids kept.
    bob.Receive(text);
    std::string with_ids = text;
    for (const char* key : {"$ID", "$INIT"}) {
      size_t at;
      while ((at = with_ids.find(key)) != std::string::npos)
        with_ids.replace(at, std::strlen(key), key[1] == 'I' && key[2] == 'D' ? up->id().id_str() : up->id().initiator());
    }
    if (with_ids != text) bob.Receive(with_ids);
    std::unique_ptr<xmpp::XmlElement> parsed(xmpp::XmlElement::ForStr(text));
    if (parsed) Walk(bob, bob.sessions.front(), parsed.get(), parsed.get(), 0);
    tm.RunUntilIdle(10000);
    tm.Advance(jingle::Session::kDefaultRingTimeoutMs);
  }
  tm.RunUntilIdle(10000);
  return 0;
}
