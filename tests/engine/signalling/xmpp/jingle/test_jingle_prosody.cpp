// Call sessions between two clients signed in to a real prosody server.

#include <gtest/gtest.h>

#include "engine/signalling/xmpp/jingle/session_manager_task.h"
#include "tests/engine/signalling/xmpp/jingle/jingle_harness.h"
#include "tests/engine/signalling/xmpp/live_client.h"
#include "tests/engine/signalling/xmpp/prosody_fixture.h"

using namespace xmpp_test;
using jingle::Session;

namespace {

// A signed-in client with a session manager, its task and a phone client.
class Peer : public sigs::has_slots {
 public:
  // Only the live client exists after construction; manager and phone stay null until SignIn has
  // run, so a test must sign in before it uses them.
  Peer(Norvan::tiTaskManager* tm, const std::string& ca) : live(tm, ca), tm_(tm) {}
  ~Peer() override {
    live.Disconnect();
    // The phone client was started with a raw pointer to the manager, so it has to go first. Both
    // are dropped inside RunOn, like the other calls on them, and not on the test's own thread.
    RunOn(tm_, [this] {
      phone.reset();
      manager.reset();
    });
  }

  ::testing::AssertionResult SignIn(const std::string& user, uint16_t port) {
    live.Login(user, "pw", port);
    if (!live.WaitState(xmpp::XmppEngine::STATE_OPEN)) return ::testing::AssertionFailure() << user << " not open";
    // The signalling objects are built only once the stream is open, since phone->Start needs the
    // client's JID.
    live.With([this](xmpp::XmppClient* c) {
      manager.reset(new jingle::SessionManager(live.thread()));
      // Peer keeps no pointer to this task and does not delete it. The manager's outgoing signal
      // is connected before Start, so that stanzas from the manager have a way to the server.
      auto* task = new jingle::SessionManagerTask(c, manager.get());
      manager->SignalOutgoingMessage.connect(task, &jingle::SessionManagerTask::OnOutgoingMessage);
      task->Start();
      jingle::Codecs lists[4];
      jingle_test::DefaultCodecs(lists);
      phone.reset(new jingle::PhoneSessionClient(live.thread(), lists));
      phone->Start(c->jid(), manager.get());
      phone->SignalCallCreate.connect(this, &Peer::OnCreate);
      phone->SignalCallDestroy.connect(this, &Peer::OnDestroy);
    });
    return ::testing::AssertionSuccess();
  }
  // Listening from the moment of creation lets the first state be seen. The vector is not trimmed
  // in OnDestroy, so an entry must not be dereferenced once its session has been destroyed.
  void OnCreate(Session* s) {
    sessions.push_back(s);
    s->SignalState.connect(this, &Peer::OnState);
    s->SignalRemoteCandidates.connect(this, &Peer::OnCandidates);
  }
  void OnDestroy(Session* s) {
    ++destroyed;
    if (current == s) current = nullptr;
  }
  // Only the latest state of whichever session signalled last is kept. That suits one call per
  // peer; a wait for a state that is quickly followed by another could miss it.
  void OnState(Session* s, Session::State st) {
    current = s;
    state = st;
  }
  void OnCandidates(Session*, const Norvan::tsSignMediaPort* a, const Norvan::tsSignMediaPort*,
                    const Norvan::tsSignMediaPort*, const Norvan::tsSignMediaPort*) {
    if (a) remote_audio.push_back(a->rtp.port);
  }
  bool Wait(std::function<bool()> cond) { return WaitFor(tm_, cond, 10000); }
  void Do(std::function<void()> fn) { RunOn(tm_, fn); }

  // Declared before manager and phone, which use its thread, so it outlives them when the members
  // are destroyed in reverse order.
  LiveClient live;
  std::unique_ptr<jingle::SessionManager> manager;
  std::unique_ptr<jingle::PhoneSessionClient> phone;
  std::vector<Session*> sessions;
  Session* current = nullptr;
  Session::State state = Session::STATE_INIT;
  std::vector<uint16_t> remote_audio;
  int destroyed = 0;

 private:
  Norvan::tiTaskManager* tm_;
};

class JingleProsodyTest : public ::testing::Test {
 protected:
  // Peers are locals of the test bodies, so they are gone before the server stops, and the task
  // manager goes last.
  RunningManager tm;
  ProsodyServer server;
};

}  // namespace

TEST_F(JingleProsodyTest, CallIsAnsweredCarriesCandidatesAndEndsOnBothSides) {
  ASSERT_TRUE(server.Start({{"alice", "pw"}, {"bob", "pw"}}));
  Peer alice(tm.get(), server.ca_file()), bob(tm.get(), server.ca_file());
  ASSERT_TRUE(alice.SignIn("alice", server.port()));
  ASSERT_TRUE(bob.SignIn("bob", server.port()));
  Session* out = nullptr;
  alice.Do([&] {
    out = alice.phone->CreateSession();
    // The address names the full JID with its resource, because the call goes to one signed-in
    // client and not to the account.
    out->Initiate("bob@localhost/norvan", nullptr, alice.phone->CreateOfferSessionDescription(out->media_flags), 0);
  });
  // OnCreate stores the session before it connects the state signal, so once this state is seen
  // sessions[0] exists.
  ASSERT_TRUE(bob.Wait([&] { return bob.state == Session::STATE_RECEIVEDINITIATE; })) << server.dir();
  bob.Do([&] {
    Session* in = bob.sessions[0];
    EXPECT_EQ("alice@localhost/norvan", in->remote_name());
    in->Accept(bob.phone->CreateAcceptSessionDescriptionFromRemote(in->remote_description(), in->media_flags),
               nullptr);
  });
  ASSERT_TRUE(alice.Wait([&] { return alice.state == Session::STATE_INPROGRESS; }));
  ASSERT_TRUE(bob.Wait([&] { return bob.state == Session::STATE_INPROGRESS; }));
  alice.Do([&] {
    Session::Ports lists[4];
    lists[0] = {jingle_test::Port(0, 0x7F000001, 8000)};
    out->SendCandidates(lists);
    out->SendCandidatesComplete(0);
  });
  ASSERT_TRUE(bob.Wait([&] { return bob.remote_audio.size() == 1; }));
  EXPECT_EQ(8000, bob.remote_audio[0]);
  bob.Do([&] { bob.sessions[0]->Terminate(); });
  ASSERT_TRUE(alice.Wait([&] { return alice.destroyed == 1; }));
  ASSERT_TRUE(bob.Wait([&] { return bob.destroyed == 1; }));
  // Every session IQ was acknowledged: none of ours came back as an error.
  EXPECT_EQ(std::string::npos, server.Log().find("bad-request"));
}

// Carol has an account but does not sign in, so the server cannot deliver the initiate and its
// error has to end the call. The ring time-out of 0 means the default of 180000 ms, far beyond the
// wait, so the time-out cannot be what destroys the session.
TEST_F(JingleProsodyTest, CallToAnOfflineJidEnds) {
  ASSERT_TRUE(server.Start({{"alice", "pw"}, {"carol", "pw"}}));
  Peer alice(tm.get(), server.ca_file());
  ASSERT_TRUE(alice.SignIn("alice", server.port()));
  alice.Do([&] {
    Session* out = alice.phone->CreateSession();
    out->Initiate("carol@localhost/norvan", nullptr, alice.phone->CreateOfferSessionDescription(out->media_flags), 0);
  });
  ASSERT_TRUE(alice.Wait([&] { return alice.destroyed == 1; })) << server.dir();
}
