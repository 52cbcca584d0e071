// Sign-in and the XMPP tasks against a real prosody server on loopback.

#include <gtest/gtest.h>

#include "tests/engine/signalling/xmpp/live_client.h"
#include "tests/engine/signalling/xmpp/prosody_fixture.h"

using namespace xmpp_test;
using xmpp::XmppEngine;

namespace {

// Keeps the roster push that completed it.
class RecordingContactTask : public xmpp::ContactTask {
 public:
  // The list is borrowed and is written when the push arrives, so it must still exist then.
  RecordingContactTask(xbase::Task* parent, std::vector<std::string>* pushes) : ContactTask(parent), pushes_(pushes) {}
  bool HandleStanza(const xmpp::XmlElement* stanza) override {
    // The base class decides whether a stanza completes the task. What it declines is not recorded
    // and stays free for other handlers.
    if (!ContactTask::HandleStanza(stanza)) return false;
    const xmpp::XmlElement* item = stanza->FirstNamed(xmpp::QN_ROSTER_QUERY)->FirstNamed(xmpp::QN_ROSTER_ITEM);
    // Joins JID, name, subscription and group with bars. A missing value leaves its place empty,
    // so a removal reads "carol@localhost||remove|".
    pushes_->push_back(item->Attr(xmpp::QN_JID) + "|" + item->Attr(xmpp::QN_NAME) + "|" +
                       item->Attr(xmpp::QN_SUBSCRIPTION) + "|" + item->TextNamed(xmpp::QN_ROSTER_GROUP));
    return true;
  }

 private:
  std::vector<std::string>* pushes_;
};

// Members are destroyed in reverse order, the server before the task manager. The clients are
// locals of the test bodies and are gone before either.
class ProsodyTest : public ::testing::Test {
 protected:
  RunningManager tm;
  ProsodyServer server;
};

}  // namespace

TEST_F(ProsodyTest, SignInReachesTheOpenStateWithABoundFullJid) {
  ASSERT_TRUE(server.Start({{"alice", "wonder"}}));
  // The client gets the certificate authority file of this server, as the server's certificate has
  // to pass verification before the login can go on.
  LiveClient alice(tm.get(), server.ca_file());
  alice.Login("alice", "wonder", server.port());
  ASSERT_TRUE(alice.WaitState(XmppEngine::STATE_OPEN)) << "error " << alice.Error() << "; " << server.dir();
  EXPECT_EQ("alice@localhost/norvan", alice.Jid().Str());
  // Pings every 500 ms are answered: no time-out in two seconds.
  alice.StartTasks();
  // Real time, not simulated: at one ping every 500 ms this leaves room for about four.
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  int timeouts = -1;
  // State that the tasks record is read inside With or in a WaitFor predicate, not directly from
  // the test. With returns only after the lambda has run, so the local is set on the next line;
  // the -1 would show if it had not run.
  alice.With([&](xmpp::XmppClient*) { timeouts = alice.ping_timeouts; });
  EXPECT_EQ(0, timeouts);
  EXPECT_NE(std::string::npos, server.Log().find("TLS"));
}

// The server itself refuses the password, so the error is ERROR_UNAUTHORIZED and not the
// ERROR_AUTH of a client that finds no usable mechanism.
TEST_F(ProsodyTest, WrongPasswordEndsNotAuthorized) {
  ASSERT_TRUE(server.Start({{"alice", "wonder"}}));
  LiveClient alice(tm.get(), server.ca_file());
  alice.Login("alice", "not-the-password", server.port());
  ASSERT_TRUE(alice.WaitState(XmppEngine::STATE_CLOSED));
  EXPECT_EQ(XmppEngine::ERROR_UNAUTHORIZED, alice.Error());
}

TEST_F(ProsodyTest, CertificateForAnotherNameEndsWithTheTlsErrorBeforeAuthentication) {
  // The second argument puts another host name in the certificate. Its authority is still the one
  // the client is given, so the name is what fails.
  ASSERT_TRUE(server.Start({{"alice", "wonder"}}, "other.test"));
  LiveClient alice(tm.get(), server.ca_file());
  alice.Login("alice", "wonder", server.port());
  ASSERT_TRUE(alice.WaitState(XmppEngine::STATE_CLOSED));
  EXPECT_EQ(XmppEngine::ERROR_TLS, alice.Error());
  // The error alone would not show when the client stopped. The server's log must hold no trace of
  // authentication, so the password was not sent.
  std::string log = server.Log();
  EXPECT_EQ(std::string::npos, log.find("Authenticated")) << server.dir();
  EXPECT_EQ(std::string::npos, log.find("sasl")) << server.dir();
}

// One long scenario, because later steps build on earlier ones: presence needs the subscription,
// and renaming a contact needs the contact. Each step waits for its effect on the other side
// before the next begins.
TEST_F(ProsodyTest, TwoClientsExchangePresenceMessagesDataAndRoster) {
  ASSERT_TRUE(server.Start({{"alice", "wonder"}, {"bob", "builder"}}));
  LiveClient alice(tm.get(), server.ca_file()), bob(tm.get(), server.ca_file());
  alice.Login("alice", "wonder", server.port());
  bob.Login("bob", "builder", server.port());
  ASSERT_TRUE(alice.WaitState(XmppEngine::STATE_OPEN));
  ASSERT_TRUE(bob.WaitState(XmppEngine::STATE_OPEN));
  alice.StartTasks();
  bob.StartTasks();
  // The server sends roster pushes and subscription answers only to
  // resources that fetched the roster.
  for (LiveClient* c : {&alice, &bob}) {
    // The probe writes its answer through a pointer to this local, so the loop must wait for it
    // before the variable goes out of scope.
    std::unique_ptr<xmpp::XmlElement> roster;
    c->With([&](xmpp::XmppClient* client) {
      auto* iq = xmpp::XmppTask::MakeIq("get", xmpp::JID_EMPTY, "");
      iq->AddElement(new xmpp::XmlElement(xmpp::QN_ROSTER_QUERY, true));
      auto* probe = new IqProbe(client, iq, xmpp::JID_EMPTY);
      // Set before Start, so that the answer has somewhere to go whenever it arrives.
      probe->sink = &roster;
      probe->Start();
    });
    ASSERT_TRUE(WaitFor(tm.get(), [&] { return roster != nullptr; }));
  }
  // Both clients bind the same resource name; the account part tells them apart.
  const xmpp::Jid alice_full("alice@localhost/norvan"), bob_full("bob@localhost/norvan");
  xmpp::Status online;
  online.available = true;
  online.show = xmpp::Status::SHOW_ONLINE;
  online.status = "here";
  online.know_capabilities = online.own_caps_node = online.voice = online.share = true;
  online.caps_version = "7.0";
  alice.With([&](xmpp::XmppClient* c) {
    auto* p = new xmpp::PresenceOutTask(c);
    p->Send(online);
    p->Start();
  });
  bob.With([&](xmpp::XmppClient* c) {
    auto* p = new xmpp::PresenceOutTask(c);
    p->Send(online);
    p->Start();
  });

  // Directed presence reaches the peer with its capabilities.
  alice.With([&](xmpp::XmppClient* c) {
    xmpp::Status away = online;
    // A changed copy of the general status. Its text, "directed", is what lets bob's side pick
    // this presence out from any other.
    away.show = xmpp::Status::SHOW_AWAY;
    away.status = "directed";
    auto* p = new xmpp::PresenceOutTask(c);
    p->SendDirected(bob_full, away, 0);
    p->Start();
  });
  ASSERT_TRUE(WaitFor(tm.get(), [&] {
    // Both the full JID and the text must match, so presence from elsewhere cannot satisfy the
    // wait.
    for (auto& s : bob.statuses)
      if (s.jid == alice_full && s.status == "directed") return true;
    return false;
  }));
  bob.With([&](xmpp::XmppClient*) {
    for (auto& s : bob.statuses) {
      if (s.status != "directed") continue;
      EXPECT_EQ(xmpp::Status::SHOW_AWAY, s.show);
      EXPECT_TRUE(s.voice && s.share && s.own_caps_node);
      EXPECT_EQ("7.0", s.caps_version);
      EXPECT_EQ(17u, s.time_stamp.size());
    }
  });

  // Subscription request and answer, then bob's presence reaches alice.
  alice.With([&](xmpp::XmppClient* c) {
    auto* p = new xmpp::PresenceOutTask(c);
    // A subscription belongs to the account, so the bare JID is used here, and the request reaches
    // bob with alice's bare JID as well.
    p->SubscribePresence(xmpp::Jid("bob@localhost"));
    p->Start();
  });
  ASSERT_TRUE(WaitFor(tm.get(), [&] { return !bob.subscribe_requests.empty(); }));
  bob.With([&](xmpp::XmppClient* c) {
    EXPECT_EQ("alice@localhost", bob.subscribe_requests[0]);
    auto* p = new xmpp::PresenceOutTask(c);
    p->AuthorizeContact(xmpp::Jid("alice@localhost"), true);
    p->Start();
  });
  ASSERT_TRUE(WaitFor(tm.get(), [&] { return !alice.subscribe_accepts.empty(); }));
  // Bob does not send his presence again. The one he sent before is passed on by the server once
  // alice is subscribed.
  ASSERT_TRUE(WaitFor(tm.get(), [&] {
    for (auto& s : alice.statuses)
      if (s.jid == bob_full && s.available) return true;
    return false;
  }));

  // Chat message with the sender's nick.
  alice.With([&](xmpp::XmppClient* c) {
    auto* m = new xmpp::MessageOutTask(c);
    // The text holds characters that XML must escape. Bob's side has to show them unchanged, which
    // covers both the writing and the parsing.
    m->SendTextMessage(bob_full, "Alice", "hello <bob> & co", "chat");
    m->Start();
  });
  ASSERT_TRUE(WaitFor(tm.get(), [&] { return !bob.texts.empty(); }));
  bob.With([&](xmpp::XmppClient*) { EXPECT_EQ("alice@localhost/norvan|Alice|hello <bob> & co|chat", bob.texts[0]); });

  // Version and discovery answers.
  std::unique_ptr<xmpp::XmlElement> version, disco;
  alice.With([&](xmpp::XmppClient* c) {
    auto* iq = xmpp::XmppTask::MakeIq("get", bob_full, "");
    iq->AddElement(new xmpp::XmlElement(xmpp::QN_VERSION_QUERY, true));
    auto* probe = new IqProbe(c, iq, bob_full);
    probe->sink = &version;
    probe->Start();
    auto* iq2 = xmpp::XmppTask::MakeIq("get", bob_full, "");
    iq2->AddElement(new xmpp::XmlElement(xmpp::QN_DISCO_INFO_QUERY, true));
    auto* probe2 = new IqProbe(c, iq2, bob_full);
    probe2->sink = &disco;
    probe2->Start();
  });
  // The two answers may arrive in either order, so the wait is for both.
  ASSERT_TRUE(WaitFor(tm.get(), [&] { return version && disco; }));
  alice.With([&](xmpp::XmppClient*) {
    const xmpp::XmlElement* q = version->FirstNamed(xmpp::QN_VERSION_QUERY);
    // A failed ASSERT leaves only the lambda, not the test; it guards the reads of q below it.
    ASSERT_TRUE(q);
    EXPECT_EQ("Parlavo Desk", q->TextNamed(xmpp::QN_VERSION_CLIENT));
    EXPECT_EQ("7.0.0", q->TextNamed(xmpp::QN_VERSION_NUMBER));
    EXPECT_EQ("Linux", q->TextNamed(xmpp::QN_VERSION_OS));
    const xmpp::XmlElement* f = disco->FirstNamed(xmpp::QN_DISCO_INFO_QUERY)->FirstNamed(xmpp::QN_DISCO_FEATURE);
    ASSERT_TRUE(f);
    EXPECT_EQ("jabber:iq:version", f->Attr(xmpp::QN_VAR));
  });

  // Custom data with its acknowledgement.
  alice.With([&](xmpp::XmppClient* c) {
    auto* out = new xmpp::CustomDataOutTask(c);
    // Connected before Start, so the acknowledgement cannot arrive unheard.
    out->SignalCustomDataAccepted.connect(&alice, &LiveClient::OnAccepted);
    out->SendData(xmpp::CustomDataSend{bob_full, "layout", "grid=2x2"});
    out->Start();
  });
  ASSERT_TRUE(WaitFor(tm.get(), [&] { return !alice.accepted.empty(); }));
  bob.With([&](xmpp::XmppClient*) { EXPECT_EQ("alice@localhost/norvan|layout|grid=2x2", bob.custom.at(0)); });
  // The acknowledgement names the full JID of the client that received the data.
  alice.With([&](xmpp::XmppClient*) { EXPECT_EQ("bob@localhost/norvan", alice.accepted[0]); });

  // Roster add, rename and remove each end with the server's push.
  std::vector<std::string> pushes;
  // Runs one roster change: prepare tells the task what to do, and the result is true once one
  // more push has been recorded than before.
  auto contact = [&](std::function<void(xmpp::ContactTask*)> prepare) {
    size_t before = 0;
    alice.With([&](xmpp::XmppClient* c) {
      // Counted before the task starts, so pushes from earlier steps do not end the wait. After
      // the add, before is 1 for the rename, which then waits for the second.
      before = pushes.size();
      auto* t = new RecordingContactTask(c, &pushes);
      prepare(t);
      t->Start();
    });
    return WaitFor(tm.get(), [&] { return pushes.size() > before; });
  };
  const xmpp::Jid carol("carol@localhost");
  ASSERT_TRUE(contact([&](xmpp::ContactTask* t) { t->AddContact(carol); }));
  ASSERT_TRUE(contact([&](xmpp::ContactTask* t) { t->SetContactInfo(carol, "Carol C", "Friends"); }));
  ASSERT_TRUE(contact([&](xmpp::ContactTask* t) { t->RemoveContact(carol); }));
  alice.With([&](xmpp::XmppClient*) {
    // Compares only the start, as the rest is not fixed here: the contact was added without a
    // name, hence the two bars in a row.
    EXPECT_EQ(0u, pushes[0].find("carol@localhost||"));
    // The subscription is none because nobody has asked carol for her presence; being on the
    // roster does not imply it.
    EXPECT_EQ("carol@localhost|Carol C|none|Friends", pushes[1]);
    EXPECT_EQ("carol@localhost||remove|", pushes[2]);
  });

  // Unavailable presence on the way out.
  bob.With([&](xmpp::XmppClient* c) {
    auto* p = new xmpp::PresenceOutTask(c);
    // A default Status is not available, so sending it announces that bob is leaving while his
    // connection stays up.
    p->Send(xmpp::Status());
    p->Start();
  });
  // Alice's list already holds entries for bob from when he was online, so the predicate looks for
  // one marked unavailable.
  ASSERT_TRUE(WaitFor(tm.get(), [&] {
    for (auto& s : alice.statuses)
      if (s.jid == bob_full && !s.available) return true;
    return false;
  }));
}
