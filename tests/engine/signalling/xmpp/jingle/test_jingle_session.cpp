// Call sessions between two session managers wired together in memory, and
// the answers to missing or malformed session stanzas.

#include <gtest/gtest.h>

#include <set>

#include "engine/signalling/phone/str_attributes.h"
#include "tests/engine/signalling/xmpp/jingle/jingle_harness.h"

namespace {

using jingle::Session;
using jingle_test::Pump;
using jingle_test::Side;

// Both JIDs are also written out literally in expected stanzas and forged input below, so a change
// here has to be made there too.
const char kAlice[] = "alice@example.com/norvan";
const char kBob[] = "bob@example.com/norvan";

// Both sides share one fake task manager, so deferred steps and timers run only when a test pumps
// or advances it. It is declared first and therefore outlives the two sides that run on it.
class JingleSessionTest : public ::testing::Test {
 protected:
  // With a peer set, each side queues what it sends for delivery as well as logging it in sent;
  // without one, stanzas would only be logged.
  JingleSessionTest() {
    alice.peer = &bob;
    bob.peer = &alice;
  }
  void Run() { Pump(tm, alice, bob); }
  // The search resumes one character after each hit, so it counts occurrences across several
  // stanzas joined into one string.
  int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  Norvan::FakeTaskManager tm;
  Side alice{kAlice, &tm};
  Side bob{kBob, &tm};
};

TEST_F(JingleSessionTest, CallRingsIsAnsweredAndEndsFromEitherSide) {
  // Round 0 lets the caller hang up and round 1 the callee. Each round builds its own task manager
  // and sides, so the destroyed counts start from zero.
  for (int ender = 0; ender < 2; ++ender) {
    Norvan::FakeTaskManager tm2;
    Side a(kAlice, &tm2), b(kBob, &tm2);
    a.peer = &b;
    b.peer = &a;
    Session* out = a.Call(kBob);
    // The initiate is sent within Call itself, so it can be read before anything is pumped.
    std::string initiate = a.sent.front();
    // Position 0 makes this a prefix check that also fixes the attribute order. The from attribute
    // comes last because the harness adds it when it logs the stanza.
    EXPECT_EQ(0u, initiate.find("<iq to=\"bob@example.com/norvan\" type=\"set\" from=\"alice@example.com/norvan\">"
                                "<session xmlns=\"" + jingle::NS_SESSION + "\" type=\"initiate\" id=\"" +
                                out->id().id_str() + "\" initiator=\"alice@example.com/norvan\">"
                                "<description xmlns=\"" + jingle::NS_PHONE + "\">"))
        << initiate;
    EXPECT_NE(std::string::npos, initiate.find("<transport xmlns=\"" + jingle::kNsP2pTransport + "\"/>"));
    Pump(tm2, a, b);
    ASSERT_EQ(1u, b.sessions.size());
    Session* in = b.sessions[0];
    EXPECT_EQ(Session::STATE_RECEIVEDINITIATE, in->state());
    EXPECT_EQ(kAlice, in->remote_name());
    EXPECT_FALSE(in->initiator());
    EXPECT_TRUE(out->initiator());
    b.Answer(in);
    Pump(tm2, a, b);
    EXPECT_EQ(Session::STATE_INPROGRESS, out->state());
    EXPECT_EQ(Session::STATE_INPROGRESS, in->state());
    // The answer's codecs reach the caller as the remote description.
    auto* answer = static_cast<const jingle::CallSessionDescription*>(out->remote_description());
    // Two audio codecs (PCMU and opus) and one video codec (H264) are the default lists of the
    // harness, so bob's answer kept everything alice offered.
    ASSERT_EQ(2u, answer->codecs[0].size());
    EXPECT_EQ(1u, answer->codecs[1].size());
    // StatesOf prints the enum values in the order they were signalled: 1 is the sent initiate, 2
    // the received one and 12 the call in progress. Reordering the State enum would break these
    // strings.
    EXPECT_EQ("1 4 12 ", a.StatesOf(out));
    EXPECT_EQ("2 3 12 ", b.StatesOf(in));
    (ender == 0 ? out : in)->Terminate();
    Pump(tm2, a, b);
    // The sessions are gone by now, so the checks use the harness counters and the managers'
    // counts and no longer touch in or out.
    EXPECT_EQ(1, a.destroyed) << ender;
    EXPECT_EQ(1, b.destroyed) << ender;
    EXPECT_EQ(0u, a.manager().session_count());
    EXPECT_EQ(0u, b.manager().session_count());
  }
}

TEST_F(JingleSessionTest, RejectEndsBothSidesWithoutATerminateStanza) {
  Session* out = alice.Call(kBob);
  Run();
  ASSERT_EQ(1u, bob.sessions.size());
  EXPECT_TRUE(bob.sessions[0]->Reject());
  Run();
  // The session has already been destroyed here; StatesOf only compares the pointer with those it
  // recorded and does not dereference it.
  EXPECT_EQ("1 8 10 ", alice.StatesOf(out));
  // Take empties the log, so both sides' stanzas are gathered once and then counted twice.
  std::string all = alice.Take() + bob.Take();
  EXPECT_EQ(0, Count(all, "type=\"terminate\""));
  EXPECT_EQ(1, Count(all, "type=\"reject\""));
  EXPECT_EQ(1, alice.destroyed);
  EXPECT_EQ(1, bob.destroyed);
}

TEST_F(JingleSessionTest, UnansweredCallEndsAfterTheRingTimeOut) {
  struct Case {
    uint32_t timeout;
    uint64_t ends_after;
  } cases[] = {{0, 180000}, {5000, 5000}};
  // A time-out of 0 selects the default of 180000 ms, while 5000 is used as given.
  for (const Case& c : cases) {
    Norvan::FakeTaskManager tm2;
    Side a(kAlice, &tm2), b(kBob, &tm2);
    a.peer = &b;
    b.peer = &a;
    Session* out = a.Call(kBob, c.timeout);
    Pump(tm2, a, b);
    // Drops the initiate, so that the later count sees only what the time-out sends.
    a.Take();
    // Stops one millisecond short to pin the exact moment: with 5000 the call still rings at 4999
    // and ends at 5000.
    tm2.Advance(c.ends_after - 1);
    EXPECT_EQ(Session::STATE_SENTINITIATE, out->state()) << c.timeout;
    tm2.Advance(1);
    // The terminate is already in the log before the pump, so it was sent by the timer and not in
    // reply to anything from the other side.
    EXPECT_EQ(1, Count(a.Take(), "type=\"terminate\"")) << c.timeout;
    Pump(tm2, a, b);
    EXPECT_EQ(1, a.destroyed);
    EXPECT_EQ(1, b.destroyed);
  }
  // An answer stops the timer.
  Session* out = alice.Call(kBob, 1000);
  Run();
  bob.Answer(bob.sessions[0]);
  Run();
  // Five times the ring time of 1000 ms passes, so a timer left running would have ended the call.
  tm.Advance(5000);
  EXPECT_EQ(Session::STATE_INPROGRESS, out->state());
}

TEST_F(JingleSessionTest, RedirectReinitiatesToTheNewTargetWithTheCookie) {
  Session* out = alice.Call(kBob);
  Run();
  alice.Take();
  ASSERT_TRUE(bob.sessions[0]->Redirect("carol@example.com/norvan"));
  // Only bob's queue is delivered. The harness ignores the to attribute, so a full Run would hand
  // alice's new initiate for carol to bob.
  bob.Flush();
  std::string again = alice.Take();
  EXPECT_NE(std::string::npos, again.find("<iq to=\"carol@example.com/norvan\" type=\"set\""));
  // The redirected call keeps its session id; only the target changes, and the regarding element
  // names the party that redirected it.
  EXPECT_NE(std::string::npos, again.find("type=\"initiate\" id=\"" + out->id().id_str()));
  EXPECT_NE(std::string::npos, again.find("<regarding name=\"bob@example.com/norvan\"/>"));
  EXPECT_EQ(Session::STATE_SENTINITIATE, out->state());
  EXPECT_EQ("carol@example.com/norvan", out->remote_name());
}

TEST_F(JingleSessionTest, CandidatesGoInBatchesOnceEachWithTheEndMarker) {
  Session* out = alice.Call(kBob);
  Run();
  bob.Answer(bob.sessions[0]);
  Run();
  alice.Take();
  Session::Ports lists[4];
  // Of these four audio entries only 8000 and 8002 can be sent: the third has no address and the
  // fourth no port.
  lists[0] = {jingle_test::Port(0, 0x7F000001, 8000), jingle_test::Port(0, 0x7F000001, 8002),
              jingle_test::Port(0, 0, 8004), jingle_test::Port(0, 0x7F000001, 0)};
  lists[1] = {jingle_test::Port(1, 0x7F000001, 9000)};
  out->SendCandidates(lists);
  out->SendCandidates(lists);  // nothing new
  out->SendCandidatesComplete(0);
  out->SendCandidatesComplete(1);
  Run();
  std::string sent = alice.Take();
  // Two SendCandidates calls and two end markers were made before the tasks ran, so they share a
  // single stanza. It holds three addresses: audio 8000 and 8002 and video 9000. Sending the
  // repeated list again would give six.
  EXPECT_EQ(1, Count(sent, "type=\"transport-info\"")) << sent;
  EXPECT_EQ(3, Count(sent, "address=\"127.0.0.1\""));
  // The markers leave with the flush that was still pending.
  EXPECT_EQ(2, Count(sent, "endofcandidates=\"true\""));
  Session::Ports more[4];
  // A batch for a third media after the first flush gets its own stanza, and the markers already
  // sent for audio and video are not repeated in it.
  more[2] = {jingle_test::Port(2, 0x7F000001, 7000)};
  out->SendCandidates(more);
  Run();
  sent = alice.Take();
  EXPECT_EQ(1, Count(sent, "type=\"transport-info\""));
  EXPECT_EQ(0, Count(sent, "endofcandidates"));
  // A marker alone waits for the next batch.
  out->SendCandidatesComplete(2);
  Run();
  EXPECT_EQ("", alice.Take());
  // Bob heard one candidate per media at a time, in order; markers do nothing.
  ASSERT_EQ(3u, bob.remote_candidates.size());
  // The columns are the four media in order, with a dash for none. The first signal pairs the
  // first audio with the first video candidate; the second has only audio left, since video had
  // one.
  EXPECT_EQ("127.0.0.1:8000 127.0.0.1:9000 - -", bob.remote_candidates[0]);
  EXPECT_EQ("127.0.0.1:8002 - - -", bob.remote_candidates[1]);
  EXPECT_EQ("- - 127.0.0.1:7000 -", bob.remote_candidates[2]);
  EXPECT_EQ(Session::STATE_INPROGRESS, bob.sessions[0]->state());
  // Completing a media that never had a candidate ends the call.
  out->SendCandidatesComplete(3);
  Run();
  EXPECT_EQ(1, alice.destroyed);
}

TEST_F(JingleSessionTest, ModifyInProgressIsAnsweredWithTheUnchangedDescription) {
  Session* out = alice.Call(kBob);
  Run();
  bob.Answer(bob.sessions[0]);
  Run();
  // Clears the answer to the initiate, so the accept counted below can only be the reply to the
  // modify.
  bob.Take();
  // The new offer is for audio only. An H264 entry in the reply therefore shows that bob did not
  // narrow his description to match it.
  bool flags[4] = {true, false, false, false};
  ASSERT_TRUE(out->Modify(nullptr, alice.client().CreateOfferSessionDescription(flags)));
  Run();
  std::string answer = bob.Take();
  EXPECT_EQ(1, Count(answer, "type=\"accept\"")) << answer;
  EXPECT_EQ(1, Count(answer, "name=\"H264\""));  // bob's own description, unchanged
  EXPECT_EQ(Session::STATE_INPROGRESS, out->state());
  EXPECT_EQ(Session::STATE_INPROGRESS, bob.sessions[0]->state());
  // Both still know who called.
  EXPECT_TRUE(out->initiator());
  EXPECT_FALSE(bob.sessions[0]->initiator());
}

TEST_F(JingleSessionTest, CallAttributesTravelWithTheInitiate) {
  Norvan::tStrAttributes attrs;
  attrs.Set("cs-audio-crypto", "AES_CM_128");
  // An empty value has to survive the trip as an empty string. The check for non-null further down
  // keeps it apart from an attribute that was not sent.
  attrs.Set("x", "");
  Session* s = alice.client().CreateSession();
  s->Initiate(kBob, &attrs, alice.client().CreateOfferSessionDescription(s->media_flags), 0);
  Run();
  Norvan::tStrAttributes got;
  ASSERT_TRUE(bob.sessions[0]->GetCallAttributes(&got));
  EXPECT_STREQ("AES_CM_128", got.Get("cs-audio-crypto"));
  ASSERT_NE(nullptr, got.Get("x"));
  EXPECT_STREQ("", got.Get("x"));
  Norvan::tStrAttributes none;
  // The caller's own session reports no attributes, although it was given some to send: they can
  // be read on the receiving side only.
  EXPECT_FALSE(s->GetCallAttributes(&none));
}

TEST_F(JingleSessionTest, InitiateWithoutCommonCodecIsRejectedBeforeItIsAcknowledged) {
  jingle::Codecs bfcp_only[4];
  // Bob has only audio and video codecs, so an offer with nothing but this one leaves no media in
  // common.
  bfcp_only[2] = {jingle_test::Codec(2, "bfcp", 0, 0)};
  Side carol("carol@example.com/norvan", &tm, bfcp_only);
  carol.peer = &bob;
  // Bob's replies now go to carol; alice plays no part in this test.
  bob.peer = &carol;
  bool all[4] = {true, true, true, true};
  Session* s = carol.client().CreateSession();
  s->media_flags[2] = true;
  s->Initiate(kBob, nullptr, carol.client().CreateOfferSessionDescription(all), 0);
  // Delivers the initiate without running any task, so bob's two stanzas must come from handling
  // it directly and can be checked in the order they were sent.
  carol.Flush();
  ASSERT_EQ(2u, bob.sent.size());
  EXPECT_NE(std::string::npos, bob.sent[0].find("type=\"reject\""));
  EXPECT_NE(std::string::npos, bob.sent[1].find("type=\"result\""));
  // Seen by a later listener: the reject before the initiate.
  EXPECT_EQ("7 2 ", bob.StatesOf(bob.sessions[0]));
  // Destruction is deferred: the session still exists after the reject and goes away once the
  // pending tasks run.
  tm.RunUntilIdle();
  EXPECT_EQ(1, bob.destroyed);
  EXPECT_EQ(std::string::npos, bob.Take().find("type=\"terminate\""));
}

// Collects the reasons signalled by a session, so a test can check both the text and that it came
// once.
struct Reasons : sigs::has_slots {
  std::vector<std::string> got;
  void On(Session*, const std::string& reason) { got.push_back(reason); }
};

// bob's answers carry the keys given; alice offers with the attributes.
TEST_F(JingleSessionTest, OfferAskingForKeysTheAnswerLacksEndsBeforeASession) {
  // A row is refused when the offer names an audio key kind that bob's answer lacks. A fingerprint
  // needs dtls, so sdes alone is refused; crypto needs sdes, so dtls alone is refused. An offer
  // without a key passes even when bob has one, and a video fingerprint does not count.
  struct {
    const char* name;  // the offer's key attribute, none when null
    bool sdes, dtls;   // bob's answer keys
    bool refused;
  } const kCases[] = {
      {"cs-audio-fingerprint", false, false, true}, {"cs-audio-fingerprint", true, false, true},
      {"cs-audio-crypto", false, false, true},      {"cs-audio-crypto", false, true, true},
      {"cs-audio-fingerprint", false, true, false}, {"cs-audio-crypto", true, false, false},
      {nullptr, false, false, false},               {nullptr, false, true, false},
      {"cs-video-fingerprint", false, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name ? c.name : "clear") + " sdes " + std::to_string(c.sdes) + " dtls " +
                 std::to_string(c.dtls));
    Norvan::FakeTaskManager tm2;
    Side a(kAlice, &tm2), b(kBob, &tm2);
    a.peer = &b;
    b.peer = &a;
    int asked = 0;
    // The callback fills in bob's keys for this row and counts its calls, which shows below that a
    // refused offer consulted it exactly once.
    b.client().SetAnswerKeys([&](bool& sdes, bool& dtls) {
      ++asked;
      sdes = c.sdes;
      dtls = c.dtls;
    });
    Reasons reasons;
    Norvan::tStrAttributes attrs;
    // An unrelated attribute goes into every offer, so the rows without a key still carry
    // attributes and differ only in the missing key.
    attrs.Set("cs-party-name", "Alice");
    if (c.name) attrs.Set(c.name, "AB:CD");
    Session* s = a.client().CreateSession();
    s->SignalTerminateReason.connect(&reasons, &Reasons::On);
    s->Initiate(kBob, &attrs, a.client().CreateOfferSessionDescription(s->media_flags), 0);
    // Only alice's queue is delivered, so bob's replies can be examined before they reach her.
    a.Flush();
    if (!c.refused) {
      ASSERT_EQ(1u, b.sessions.size());
      // An accepted offer simply rings: bob has signalled the received initiate and nothing more.
      EXPECT_EQ("2 ", b.StatesOf(b.sessions[0]));
      continue;
    }
    EXPECT_EQ(1, asked);
    // No session, so no state reached bob's listeners.
    EXPECT_TRUE(b.sessions.empty());
    EXPECT_TRUE(b.states.empty());
    EXPECT_EQ(0u, b.manager().session_count());
    // The initiate is acknowledged first and then ended, the reverse of the missing-codec case,
    // where the reject precedes the result. The terminate has to carry the id from the offer, as
    // bob has no session to take it from.
    ASSERT_EQ(2u, b.sent.size());
    EXPECT_NE(std::string::npos, b.sent[0].find("type=\"result\"")) << b.sent[0];
    EXPECT_NE(std::string::npos, b.sent[1].find("type=\"terminate\"")) << b.sent[1];
    EXPECT_NE(std::string::npos, b.sent[1].find("id=\"" + s->id().id_str() + "\"")) << b.sent[1];
    EXPECT_NE(std::string::npos, b.sent[1].find("security-error")) << b.sent[1];
    Pump(tm2, a, b);
    EXPECT_EQ(std::vector<std::string>{"security-error"}, reasons.got);
    // The caller goes from the sent initiate (1) to 11, whereas a reject takes it through 8 and
    // 10.
    EXPECT_EQ("1 11 ", a.StatesOf(s));
    EXPECT_EQ(1, a.destroyed);
  }
}

TEST_F(JingleSessionTest, InitiateFromAnotherJidCannotTakeOverALiveSession) {
  Session* out = alice.Call(kBob);
  Run();
  ASSERT_EQ(1u, bob.sessions.size());
  Session* live = bob.sessions[0];
  bob.Take();
  // The id and initiator are those of the live session and only the sender differs, so a lookup by
  // session id alone would find alice's call.
  std::string forged = "<iq from='mallory@example.com/x' to='bob@example.com/norvan' type='set' id='f1'>"
                       "<session xmlns='" + jingle::NS_SESSION + "' type='initiate' id='" + out->id().id_str() +
                       "' initiator='alice@example.com/norvan'><description xmlns='" + jingle::NS_PHONE +
                       "'><payload-type id='0' name='PCMU'/></description></session></iq>";
  // Receive returns true once the text parses as a stanza. Whether bob accepted it shows only in
  // his answer.
  ASSERT_TRUE(bob.Receive(forged));
  std::string answer = bob.Take();
  EXPECT_NE(std::string::npos, answer.find("type=\"error\"")) << answer;
  EXPECT_NE(std::string::npos, answer.find("to=\"mallory@example.com/x\""));
  ASSERT_EQ(1u, bob.sessions.size());
  // Alice's id object finds the session in bob's manager, because both ends identify a call by the
  // same id and initiator.
  EXPECT_EQ(live, bob.manager().GetSession(out->id()));
  EXPECT_EQ(kAlice, live->remote_name());
  // Other actions from a stranger find no session.
  bob.Receive("<iq from='mallory@example.com/x' type='set' id='f2'><session xmlns='" + jingle::NS_SESSION +
              "' type='terminate' id='" + out->id().id_str() + "' initiator='alice@example.com/norvan'/></iq>");
  EXPECT_NE(std::string::npos, bob.Take().find("unknown session"));
  // The stranger's terminate left the call ringing as before.
  EXPECT_EQ(Session::STATE_RECEIVEDINITIATE, live->state());
}

TEST_F(JingleSessionTest, SessionIdsAreRandomAndDistinct) {
  std::set<std::string> ids;
  // The sessions are created but not initiated, so the ids must be there from creation. A
  // duplicate would leave the set with fewer than 50 entries.
  for (int i = 0; i < 50; ++i) ids.insert(alice.client().CreateSession()->id().id_str());
  EXPECT_EQ(50u, ids.size());
}

// Each row: a stanza to bob (who has a live incoming session "7" from alice
// in RECEIVEDINITIATE and an outgoing one "8" to alice in SENTINITIATE) and
// the error condition and text he must answer with ("" = no error).
TEST_F(JingleSessionTest, MalformedSessionStanzasGetTheirErrors) {
  const std::string ns = jingle::NS_SESSION;
  const std::string tp = jingle::kNsP2pTransport;
  // Builds a stanza from alice with the fixed id q, which error replies must echo. The id and
  // initiator arguments together select the session, so rows for session 7 pass a and rows for
  // session 8 pass b.
  auto S = [&](const std::string& type, const std::string& id, const std::string& initiator, const std::string& body,
               const std::string& iq_type = "set") {
    return "<iq from='alice@example.com/norvan' type='" + iq_type + "' id='q'><session xmlns='" + ns + "' type='" +
           type + "' id='" + id + "' initiator='" + initiator + "'>" + body + "</session></iq>";
  };
  const std::string a = kAlice, b = kBob;
  const std::string desc = "<description xmlns='" + jingle::NS_PHONE + "'><payload-type id='0' name='PCMU'/></description>";
  struct Case {
    std::string stanza;
    std::string condition;  // local name of the condition
    std::string text;
    bool acked;
  };
  // The ack and the error are independent. The candidate without a port is acknowledged and then
  // also gets an error, because its content is parsed after the ack. The reject sent as a get
  // receives neither.
  std::vector<Case> cases = {
      {S("accept", "99", a, desc), "bad-request", "unknown session", false},
      {S("initiate", "20", a, "<transport xmlns='" + tp + "'/>"), "bad-request",
       "unknown session description type", false},
      {S("initiate", "21", a, "<description xmlns='urn:other'/>"), "bad-request",
       "unknown session description type", false},
      {S("initiate", "7", a, desc), "not-allowed", "message not allowed in current state", false},
      {S("candidates", "7", a, ""), "bad-request", "unknown session message type", false},
      {S("modify", "7", a, desc), "not-allowed", "message not allowed in current state", false},
      {S("accept", "7", a, desc), "not-allowed", "message not allowed in current state", false},
      {S("accept", "8", b, ""), "bad-request",
       "element '" + ns + ":session' missing required child '" + jingle::NS_PHONE + ":description'", false},
      {S("redirect", "8", b, ""), "bad-request",
       "element '" + ns + ":session' missing required child '" + ns + ":target'", false},
      {S("redirect", "8", b, "<target/>"), "bad-request",
       "element '" + ns + ":target' missing required attribute 'name'", false},
      {S("transport-accept", "8", b, ""), "not-allowed", "no supported transport in answer", false},
      {S("transport-accept", "8", b, "<transport xmlns='" + tp + "'><x/></transport>"), "bad-request",
       "transport-accept is not acceptable", false},
      {S("transport-accept", "8", b, "<transport xmlns='" + tp + "'/><transport xmlns='" + tp + "'/>"),
       "bad-request", "transport-accept has two answers", false},
      {S("transport-info", "7", a, "<transport xmlns='" + tp + "'><candidate xmlns='" + tp +
                                       "' name='voice' address='10.0.0.1'/></transport>"),
       "bad-request", "candidate missing required attribute", true},
      {S("transport-info", "7", a, "<transport xmlns='" + tp + "'><candidate xmlns='" + tp +
                                       "' name='audio' address='10.0.0.1' port='5000' username='a' preference='1' "
                                       "protocol='udp' generation='0'/></transport>"),
       "", "", true},
      {S("info", "7", a, "<x xmlns='urn:y'/>"), "", "", true},
      {S("reject", "7", a, "", "get"), "", "", false},
      {S("transport-accept", "8", b, "<transport xmlns='" + tp + "'/>"), "", "", true},
  };
  auto setup = [&](Side& bobside) {
    bobside.Receive(S("initiate", "7", a, desc + "<transport xmlns='" + tp + "'/>"));
    // Created directly on the manager so that its id is the literal 8 used in the rows; a session
    // from the phone client would get a random one.
    jingle::Session* s8 = bobside.manager().CreateSession(b, jingle::SessionID("8", b), jingle::NS_PHONE, false);
    s8->Initiate(a, nullptr, new jingle::CallSessionDescription(), 0);
    // Removes what the two setup calls sent, leaving only the reply to the row's stanza for the
    // checks.
    bobside.Take();
  };
  // Each row gets a fresh side, since a stanza can change the state that the next row relies on.
  // No peer is set and no task is run, so whatever is found was sent while Receive was handling
  // the stanza.
  for (const Case& c : cases) {
    Norvan::FakeTaskManager tm2;
    Side bob2(kBob, &tm2);
    setup(bob2);
    ASSERT_TRUE(bob2.Receive(c.stanza)) << c.stanza;
    std::string answer = bob2.Take();
    if (c.condition.empty()) {
      EXPECT_EQ(std::string::npos, answer.find("type=\"error\"")) << c.stanza << "\n" << answer;
    } else {
      // The reply goes back to the sender with the request's own id, which is how the requester
      // matches it.
      EXPECT_NE(std::string::npos, answer.find("<iq to=\"alice@example.com/norvan\" id=\"q\" type=\"error\""))
          << c.stanza << "\n" << answer;
      EXPECT_NE(std::string::npos, answer.find("<" + c.condition + " xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\"/>"))
          << c.stanza << "\n" << answer;
      EXPECT_NE(std::string::npos, answer.find(">" + c.text + "</text>")) << c.stanza << "\n" << answer;
      EXPECT_NE(std::string::npos, answer.find("<error type=\"modify\">")) << answer;
    }
    // Checked for rows with and without an error, so an unexpected acknowledgement fails as surely
    // as a missing one.
    EXPECT_EQ(c.acked, answer.find("type=\"result\"") != std::string::npos) << c.stanza << "\n" << answer;
  }
}

TEST_F(JingleSessionTest, ErrorRepliesCarryTheOffendingChildrenAndForeignConditions) {
  // The stanza has no from attribute, which is why the expected reply has an empty to. The loose
  // text between the children is there to show that only elements are copied back.
  std::unique_ptr<xmpp::XmlElement> stanza(
      xmpp::XmlElement::ForStr("<iq xmlns='jabber:client' id='z' type='set'><a/>text<b/></iq>"));
  xmpp::XmlElement extra(xmpp::QName("urn:x", "detail"));
  // The condition is from outside the standard stanza namespace and the text is empty, two cases
  // the session manager tests above do not reach.
  std::unique_ptr<xmpp::XmlElement> e(jingle::SessionManager::CreateErrorMessage(
      stanza.get(), xmpp::QName("urn:x", "odd"), "cancel", "", &extra));
  std::ostringstream out;
  xmpp::XmlPrinter::PrintXml(&out, e.get(), xmpp::XMPP_CLIENT_NAMESPACES, 4);
  // A foreign condition is preceded by the standard undefined-condition, and the extra element
  // comes last. The empty text yields no text element at all.
  EXPECT_EQ("<iq to=\"\" id=\"z\" type=\"error\"><a/><b/><error type=\"cancel\">"
            "<undefined-condition xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\"/><odd xmlns=\"urn:x\"/>"
            "<x:detail xmlns:x=\"urn:x\"/></error></iq>",
            out.str());
}

}  // namespace
