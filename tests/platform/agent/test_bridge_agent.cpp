// The agent joined to an engine (FakeEnginePort in its place): requests
// become engine operations, engine events from any thread come back as the
// agent's signals on the main thread in order, and contacts, histories and
// options survive a restart.
#include <gtest/gtest.h>

#include <vector>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <functional>
#include <map>
#include <thread>

#include "client/app/agent/password_scrambling.h"
#include "platform/agent/account_store.h"
#include "platform/agent/bridge_agent.h"
#include "platform/agent/call_manager_port_private.h"
#include "platform/agent/fake_engine_port.h"
#include "platform/idle/fake_idle_clock.h"
#include "tests/platform/agent/agent_test_support.h"

namespace {

// The account of all the tests here. The same string is also the key its password is scrambled
// with, so encodePassword() and decodePassword() have to be given exactly this spelling.
const char kAlice[] = "alice@example.org";

// A file that cannot be opened reads as an empty text. A test that looks for something absent from
// a file must therefore check first that the text is not empty, or a missing file would pass.
QString readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Joins a real BridgeAgent to a FakeEnginePort in a temporary folder of its own. A test plays both
// sides: it calls agent_ as the client does and reads what arrived from port_->operations(), and
// it speaks as the engine through port_->events(). What the agent answers comes as signals, which
// are heard once the event loop runs in waitFor() or settle().
class Bridge : public ::testing::Test {
 protected:
  // The application object has to exist before the agent, whose signals and timers need an event
  // loop.
  void SetUp() override {
    app();
    file_ = dir_.path() + "/parlavorc";
    start();
  }

  // Serves as the first start and as a restart in the middle of a test. Afterwards port_ points to
  // a new fake with no recorded operations, and connections made to the earlier agent are gone, so
  // a test has to connect again and sign in again.
  void start() {
    // The running agent is ended before the next one is made, so that the new one reads files the
    // old one has finished with. Assigning the new agent directly would build it while the old one
    // still ran.
    agent_.reset();
    agent_ = std::make_unique<BridgeAgent>(file_, [this](EngineEvents* events) {
      auto port = std::make_unique<FakeEnginePort>(events);
      // The agent takes ownership of the port; this bare pointer is borrowed and is valid until
      // the next start() or the end of the fixture.
      port_ = port.get();
      // Runs before the agent receives the port, so what a derived fixture prepares here is in
      // place for the agent's first request.
      seed(*port_);
      return port;
    });
    // The first value limits the wait for an answer to a sign-in, the second is the delay before
    // the first reconnect, both in milliseconds. They are short so that the tests of silence and
    // of lost connections end quickly; tests that measure the delays set their own.
    agent_->setTimeouts(1500, 200);
  }

  virtual void seed(FakeEnginePort&) {}

  // Signs in as alice and waits for the result.
  void signIn() {
    // Starts as a failure and is paired with a flag, because a sign-in that failed with this same
    // value could not be told from one that was never answered.
    gui::LoginResult result = gui::LoginConnectionFailed;
    bool heard = false;
    auto c = QObject::connect(agent_.get(), &AgentApi::notifyLoginResult,
                              [&](gui::LoginResult r) { result = r; heard = true; });
    agent_->login(kAlice, encodePassword("secret", kAlice), true, false);
    // The engine's answer can follow directly, since login() has handed the sign-in to the port by
    // the time it returns.
    port_->events()->onLoggedIn();
    // A failed ASSERT leaves this helper and not the test that called it; the test goes on and
    // fails at its own expectations.
    ASSERT_TRUE(waitFor([&] { return heard; }));
    // The lambda writes to locals of this function, so the connection must not outlive them: a
    // test may sign in more than once on the same agent.
    QObject::disconnect(c);
    ASSERT_EQ(result, gui::LoginSuccess);
  }

  // Starts a call to `jid` as the call page does.
  void callOut(const QString& jid) {
    // The address is all the agent is given here; the name and the other fields of the contact
    // stay at their defaults.
    gui::ContactInfo callee;
    callee.jid = jid;
    agent_->startCall(kAlice, callee);
  }

  // Members are destroyed in reverse order, so the agent, declared further down, ends while its
  // folder still exists and can write what is waiting.
  QTemporaryDir dir_;
  QString file_;
  std::unique_ptr<BridgeAgent> agent_;
  // Not owned: the agent holds the port. Reading it after agent_ has been reset would be a use of
  // freed memory, which is why start() sets it anew.
  FakeEnginePort* port_ = nullptr;
};

// Follows one sign-in all the way: the record handed to the engine, the result and the status
// coming back from another thread, and the login kept on disk for an agent that starts later.
TEST_F(Bridge, SignInFillsTheEngineRecordAndReportsOnTheMainThread) {
  agent_->setOption("connection.domain.port", 5299);
  // Holds both kinds of signal in one list, so that their order can be checked as well as their
  // thread: the login result has to come before the status.
  std::vector<std::pair<int, QThread*>> seen;  // 0 login result, 1 status
  gui::AccountStatus status = gui::StatusOffline;
  QObject::connect(agent_.get(), &AgentApi::notifyLoginResult,
                   [&](gui::LoginResult) { seen.push_back({0, QThread::currentThread()}); });
  QObject::connect(agent_.get(), &AgentApi::notifyStatusChanged, [&](const QString& a, gui::AccountStatus s) {
    EXPECT_EQ(a, kAlice);
    status = s;
    seen.push_back({1, QThread::currentThread()});
  });
  agent_->login(kAlice, encodePassword("secret", kAlice), true, false);
  // Read without waiting, because the record is filled within login(). The address is split at the
  // "@", and the port is the option set above in place of the default.
  const EngineSignIn p = port_->lastSignIn();
  EXPECT_EQ(p.type, EngineSignIn::Xmpp);
  EXPECT_EQ(p.user, "alice");
  EXPECT_EQ(p.domain, "example.org");
  EXPECT_EQ(p.password, "secret") << "the scrambled password is decoded with the login";
  EXPECT_EQ(p.port, 5299);

  // The event is raised on a thread of its own, as an engine would. After join() it is posted but
  // not yet delivered; the delivery needs the event loop that waitFor() runs on the main thread.
  std::thread engine([this] { port_->events()->onLoggedIn(); });
  engine.join();
  ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen[0].first, 0);
  EXPECT_EQ(seen[1].first, 1);
  for (const auto& s : seen) EXPECT_EQ(s.second, app()->thread());
  EXPECT_EQ(status, gui::StatusOnline);

  // The login is kept, with its password, for the next start.
  BridgeAgent restarted(file_, nullptr);
  // The second agent reads the same settings file and has no engine. The kept logins reach it as a
  // signal, so the connection is made before settle() lets the event loop run.
  gui::LoginList logins;
  QObject::connect(&restarted, &AgentApi::notifyAuthenticationResult,
                   [&](const gui::LoginList& l) { logins = l; });
  gui::OptionsHash table;
  restarted.getOptions(table);
  settle();
  ASSERT_EQ(logins.size(), 1);
  EXPECT_EQ(logins[0].login, kAlice);
  // What is stored is the scrambled form, with the login as its key, so it is compared after
  // decoding.
  EXPECT_EQ(decodePassword(logins[0].password, kAlice), "secret");
}

TEST_F(Bridge, SipSignInTakesTheSipSettings) {
  // The registrar's port and transport are SIP settings of their own: the
  // XMPP port (5222 here) is never taken for them.
  const struct {
    // A row gives the two settings as the options may hold them, a number, a text or an invalid
    // QVariant for one never set, and the port and route the engine record must then contain.
    // Transport names are read without regard to case, as "TCP" shows.
    const char* what;
    QVariant port, transport;
    quint16 expectedPort;
    const char* route;
  } cases[] = {
      {"defaults", QVariant(), QVariant(), 5060, ""},
      {"own port", 5070, QVariant(), 5070, ""},
      {"port as text", "5070", "udp", 5070, "Udp"},
      {"tcp", QVariant(), "TCP", 5060, "Tcp"},
      {"tls default port", QVariant(), "tls", 5061, "ssltcp"},
      {"tls own port", 5071, "tls", 5071, "ssltcp"},
  };
  // One agent runs through all the rows. Each row sets both the port and the transport, even to an
  // invalid value, so that nothing of the row before remains in force.
  for (const auto& c : cases) {
    // The SIP password is scrambled with a key made from the settings folder and not from the
    // login, so it needs sipPasswordKey(). The XMPP port 5222 is set in every row as a decoy that
    // must not turn up in the record.
    gui::OptionsHash options{
        {"connection.sip.enable", true},
        {"connection.sip.login", "100"},
        {"connection.sip.server", "pbx.example.org"},
        {"connection.sip.encodePassword", encodePassword("sip-secret", sipPasswordKey(dir_.path()))},
        {"connection.domain.port", 5222},
        {"connection.sip.server.port", c.port},
        {"connection.sip.transport", c.transport}};
    agent_->setOptions(options);
    // The call still carries the XMPP address and password. With SIP enabled neither may reach the
    // engine, whose user, domain and password come from the options.
    agent_->login(kAlice, encodePassword("xmpp-secret", kAlice), false, false);
    const EngineSignIn p = port_->lastSignIn();
    EXPECT_EQ(p.type, EngineSignIn::Sip) << c.what;
    EXPECT_EQ(p.user, "100") << c.what;
    EXPECT_EQ(p.domain, "pbx.example.org") << c.what;
    EXPECT_EQ(p.password, "sip-secret") << c.what;
    // An explicit port wins and the transport decides otherwise: "tls" alone gives 5061, "tls"
    // with 5071 keeps 5071, and the rest fall back to 5060.
    EXPECT_EQ(p.port, c.expectedPort) << c.what;
    EXPECT_EQ(p.route, c.route) << c.what;
  }
}

TEST_F(Bridge, SipSettingsThatCannotBeUsedFailTheSignIn) {
  // Each row spoils one setting: 70000 does not fit the 16 bits of a port, "50x" is not wholly a
  // number, and "sctp" is a transport the agent does not take.
  const std::pair<QVariant, QVariant> cases[] = {{70000, "udp"}, {"50x", "udp"}, {5060, "sctp"}};
  for (const auto& c : cases) {
    // Starts as the one value that must not come, so that the wait below ends with the first
    // failure told.
    gui::LoginResult result = gui::LoginSuccess;
    QMetaObject::Connection watch = QObject::connect(agent_.get(), &AgentApi::notifyLoginResult,
                                                     [&](gui::LoginResult r) { result = r; });
    agent_->setOptions({{"connection.sip.enable", true},
                        {"connection.sip.login", "100"},
                        {"connection.sip.server", "pbx.example.org"},
                        {"connection.sip.server.port", c.first},
                        {"connection.sip.transport", c.second}});
    // The fake's record runs on over the rows, so the sign-ins are counted before and after
    // instead of being expected to be none.
    const int before = port_->operations().filter(QRegExp("^login ")).size();
    agent_->login(kAlice, encodePassword("xmpp-secret", kAlice), false, false);
    ASSERT_TRUE(waitFor([&] { return result != gui::LoginSuccess; }))
        << c.first.toString().toStdString();
    EXPECT_EQ(result, gui::LoginConnectionFailed);
    EXPECT_EQ(port_->operations().filter(QRegExp("^login ")).size(), before)
        << "nothing is sent to the engine";
    // The lambda writes to a variable of this loop round and has to be disconnected before the
    // round ends.
    QObject::disconnect(watch);
  }
}

// The network page's proxy reaches the engine at the next sign-in: the
// server as the transports' proxy option (sent when it changed), the login
// and the unscrambled password in the sign-in record only.
TEST_F(Bridge, ProxyOfTheNetworkPageReachesTheNextSignIn) {
  // The server travels as engine options, while user and secret are compared with the sign-in
  // record. The option list is empty where the engine must not be sent anything.
  struct Case {
    const char* what;
    QVariant server, port, login, password;
    QStringList options;  // option operations of the sign-in
    const char* user;
    const char* secret;
  };
  // The order of the rows matters, since options are sent only on a change: the third row repeats
  // the second and therefore expects no option operation, though the login and password still
  // belong to its sign-in record.
  const Case cases[] = {
      {"no proxy", QVariant(), QVariant(), QVariant(), QVariant(), {}, "", ""},
      {"proxy with port and login", "proxy.local", "3128", "puser", "p4ss",
       {"option transport.proxy.servers=proxy.local:3128", "option transport.route.xmpp=Tcp-HttpsProxy-Tls"},
       "puser", "p4ss"},
      {"same again: not resent", "proxy.local", "3128", "puser", "p4ss", {}, "puser", "p4ss"},
      {"host alone", "10.0.0.1", "", "", "",
       {"option transport.proxy.servers=10.0.0.1", "option transport.route.xmpp=Tcp-HttpsProxy-Tls"}, "", ""},
      {"taken away", "", "", "puser", "p4ss",
       {"option transport.proxy.servers=", "option transport.route.xmpp="}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The log is pointed into the temporary folder so that its text can be searched once all rows
    // have run.
    agent_->setOptions({{"log.path", dir_.path() + "/logs"},
                        {"connection.proxy.server", c.server},
                        {"connection.proxy.server.port", c.port},
                        {"connection.proxy.login", c.login},
                        {"connection.proxy.encodePassword",
                         c.password.isValid() ? QVariant(encodePassword(c.password.toString(),
                                                                        proxyPasswordKey(dir_.path())))
                                              : QVariant()}});
    // Cleared after the options are applied, so that the operations compared below belong to the
    // sign-in. An agent that sent the proxy already on Apply would leave nothing here and fail.
    port_->clearOperations();
    agent_->login(kAlice, encodePassword("secret", kAlice), false, false);
    EXPECT_EQ(port_->operations().filter("option "), c.options);
    const EngineSignIn p = port_->lastSignIn();
    EXPECT_EQ(p.proxyUser, c.user);
    EXPECT_EQ(p.proxyPassword, c.secret);
    // A complete sign-in and sign-out, so that the next row begins signed out and its login()
    // starts a new session.
    port_->events()->onLoggedIn();
    settle();
    port_->events()->onLoggedOut(0);
    settle();
  }
  // Neither the password nor its scrambled form reaches the agent's log.
  const QString log = readAll(dir_.path() + "/logs/agent.log");
  // Without this check a log that was never written would pass the two searches below.
  EXPECT_FALSE(log.isEmpty());
  EXPECT_FALSE(log.contains("p4ss"));
  // The scrambled form counts as the secret too, because anyone who can make the key can decode
  // it.
  EXPECT_FALSE(log.contains(encodePassword("p4ss", proxyPasswordKey(dir_.path()))));
}

TEST_F(Bridge, SignInFailuresShowTheirOwnResult) {
  // Two kinds of number are in play: loginResult is what the port's login call returns at once,
  // reason is what a later signed-out event carries. They are not the same scale: 5 as a result
  // gives LoginConnectionFailed, 5 as a reason gives LoginNoServerConnection. A loginResult of -2
  // leaves the engine silent.
  struct Case {
    const char* what;
    int loginResult;  // -1: the engine accepts, then reports signed-out
    int reason;
    gui::LoginResult expected;
  } cases[] = {
      {"wrong password", -1, 1, gui::LoginWrongCredentials},
      {"server time-out", -1, 4, gui::LoginNoServerConnection},
      {"socket error", -1, 5, gui::LoginNoServerConnection},
      {"bad settings", -1, 2, gui::LoginConnectionFailed},
      {"refused at once", 5, 0, gui::LoginConnectionFailed},
      {"no answer at all", -2, 0, gui::LoginNoServerConnection},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every row gets a new agent and a new fake, so a result set for "login" in one row does not
    // reach the next.
    start();
    if (c.loginResult >= 0) port_->setResult("login", c.loginResult);
    std::vector<gui::LoginResult> results;
    auto conn = QObject::connect(agent_.get(), &AgentApi::notifyLoginResult,
                                 [&](gui::LoginResult r) { results.push_back(r); });
    agent_->login(kAlice, encodePassword("x", kAlice), false, false);
    // Sent in every row while the sign-in is pending. If the agent took it for the answer, the
    // rows would show the wrong result or a second one.
    port_->events()->onLoggedOut(0);  // the end of a session before: no answer
    if (c.loginResult == -1) port_->events()->onLoggedOut(c.reason);
    // In the row without an answer this lasts until the sign-in time-out of 1500 ms set in
    // start().
    ASSERT_TRUE(waitFor([&] { return !results.empty(); }));
    EXPECT_EQ(results[0], c.expected);
    settle();
    // Counted after settle(), so that a second result still on its way is seen: a failed sign-in
    // is told exactly once.
    EXPECT_EQ(results.size(), 1u);
    if (c.loginResult == -2) {
      // After a time-out the engine may still be trying, so the agent itself has to end the
      // attempt.
      EXPECT_TRUE(port_->operations().contains("logout"));
    }
    QObject::disconnect(conn);
  }
}

// 200 events cross from one engine thread to the main thread. None may be lost, overtake another
// or be handled on the engine's thread.
TEST_F(Bridge, EventsFromEngineThreadsArriveInOrder) {
  signIn();
  std::vector<QString> texts;
  bool offThread = false;
  QObject::connect(agent_.get(), &AgentApi::notifyMessage, [&](const QString& jid, const gui::ChatMessageInfo& m) {
    EXPECT_EQ(jid, "bob@example.org");
    if (QThread::currentThread() != app()->thread()) offThread = true;
    texts.push_back(m.text);
  });
  std::thread engine([this] {
    for (int i = 0; i < 200; ++i)
      port_->events()->onMessageReceived("xmpp:Bob@example.org/desk", QString::number(i));
  });
  // All the events are posted before the main thread handles one, so the queue holds the whole
  // batch at once.
  engine.join();
  ASSERT_TRUE(waitFor([&] { return texts.size() == 200; }));
  EXPECT_FALSE(offThread);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(texts[i], QString::number(i));
}

// Adds one stored contact, Bob in the group "Demo", to the account's file before the agent starts,
// for the tests that need somebody to call, write to or follow.
class BridgeWithContacts : public Bridge {
 protected:
  // Repeats the steps of Bridge::SetUp() instead of calling it, because that one ends in start()
  // and the file has to be there before the agent reads it.
  void SetUp() override {
    app();
    file_ = dir_.path() + "/parlavorc";
    // The agent keeps its accounts in a folder "accounts" beside its settings file, so a store
    // opened on the same folder and login writes the very file the agent will load.
    AccountStore store(dir_.path() + "/accounts", kAlice);
    gui::ContactInfo bob;
    bob.jid = "bob@example.org";
    bob.name = "Bob";
    bob.group = "Demo";
    store.putContact(bob);
    ASSERT_TRUE(store.save());
    start();
  }
};

// "Add contact" by address: a full address is answered as the one hit,
// marked whether it is in the list; a name without an address is told
// there is no directory.
TEST_F(BridgeWithContacts, SearchAnswersAFullAddressAndSaysThereIsNoDirectory) {
  signIn();
  std::vector<gui::SearchContactList> answers;
  QStringList popups;
  QObject::connect(agent_.get(), &AgentApi::notifySearchResult,
                   [&](const QString&, const gui::SearchContactList& hits) { answers.push_back(hits); });
  QObject::connect(agent_.get(), &AgentApi::showPopup, [&](const QString& t, const QString&) { popups << t; });
  struct Case {
    QString typed;
    QString hit;  // empty: no hit
    bool inList;
  };
  const std::vector<Case> cases{{" Carol@Example.org ", "carol@example.org", false},
                                {"bob@example.org", "bob@example.org", true},
                                {"Carol Smith", "", false},
                                {"two@at@signs", "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    answers.clear();
    popups.clear();
    gui::SearchContactInfo query;
    query.fullName = c.typed;
    // The mark is handed back with the hit, so the client can tell which of its searches is being
    // answered.
    query.fromSearchWindow = true;
    agent_->searchContacts(kAlice, query);
    ASSERT_TRUE(waitFor([&] { return !answers.empty(); }));
    if (c.hit.isEmpty()) {
      // An empty answer is still an answer: it arrives together with the pop-up, and the caller is
      // not left waiting.
      EXPECT_TRUE(answers[0].isEmpty());
      EXPECT_EQ(popups, QStringList{"No directory on this server: enter the full address"});
      continue;
    }
    ASSERT_EQ(answers[0].size(), 1);
    EXPECT_EQ(answers[0][0].account, c.hit);
    EXPECT_EQ(answers[0][0].inList, c.inList);
    EXPECT_TRUE(answers[0][0].fromSearchWindow);
    EXPECT_TRUE(popups.isEmpty());
  }
}

// Follows a contact from the stored list through three changes of presence. The whole list answers
// requestRoster(); later changes come singly through notifyUpdateRoster.
TEST_F(BridgeWithContacts, PresenceIsFollowedForStoredContacts) {
  signIn();
  gui::RosterStruct roster;
  QString account;
  QObject::connect(agent_.get(), &AgentApi::notifyRoster, [&](QString a, gui::RosterStruct r) {
    account = a;
    roster = r;
  });
  std::vector<int> updates;
  QStringList texts;
  QObject::connect(agent_.get(), &AgentApi::notifyUpdateRoster,
                   [&](const QString&, const gui::RosterStruct& r) {
                     for (const gui::ContactInfo& c : r) {
                       updates.push_back(c.status);
                       texts << c.extraText;
                     }
                   });
  agent_->requestRoster();
  ASSERT_TRUE(waitFor([&] { return !roster.isEmpty(); }));
  EXPECT_EQ(account, kAlice);
  EXPECT_EQ(roster[0].jid, "bob@example.org");
  EXPECT_EQ(roster[0].name, "Bob");
  EXPECT_EQ(roster[0].group, "Demo");
  // Nothing has been heard of Bob yet, so the list shows him offline whatever he was when the file
  // was written.
  EXPECT_EQ(roster[0].status, gui::StatusOffline);

  port_->setPeerStatus("bob@example.org", "online");
  // The fake raises no event for a peer's status. The agent finds the change when it next asks, so
  // the wait has to cover a polling round.
  ASSERT_TRUE(waitFor([&] { return !updates.empty(); }, 3000)) << "presence within 3 s";
  EXPECT_EQ(updates.back(), gui::StatusOnline);
  // Idle (no word) is not available; the peer's own text comes with the contact.
  port_->setPeerStatus("bob@example.org", ":gone fishing");
  // In ":gone fishing" no word stands before the colon, which reads as not available; what follows
  // the colon is the text.
  ASSERT_TRUE(waitFor([&] { return updates.back() == gui::StatusXa; }, 3000));
  EXPECT_EQ(texts.last(), "gone fishing");
  // A new text alone is a change too.
  port_->setPeerStatus("bob@example.org", "busy:in a meeting");
  ASSERT_TRUE(waitFor([&] { return texts.last() == "in a meeting"; }, 3000));
  EXPECT_EQ(updates.back(), gui::StatusDnd);
  // The count is taken while the peer stays as he is, then two polling rounds are let pass: asking
  // again without a difference must not raise a signal.
  const size_t seen = updates.size();
  settle();
  QThread::msleep(BridgeAgent::kPresencePollMs * 2);
  // msleep() blocks the main thread and handles no events, so the polls that came due during it
  // run here.
  settle();
  EXPECT_EQ(updates.size(), seen) << "no update without a change";
}

// Each of our statuses has a word of its own and reads back as itself:
// away and free for chat apart from not available (idle) and online.
TEST(BridgeStatus, StatusStrings) {
  // Each pair is checked in both directions, and once more with a text appended. Two statuses
  // sharing a word would fail on the way back, since one word can give only one status.
  const std::vector<std::pair<gui::AccountStatus, QString>> out{
      {gui::StatusOnline, "online"}, {gui::StatusChatty, "chat"}, {gui::StatusAway, "away"},
      {gui::StatusXa, "idle"},       {gui::StatusDnd, "busy"},    {gui::StatusOffline, "offline"}};
  for (const auto& c : out) {
    EXPECT_EQ(BridgeAgent::statusString(c.first), c.second) << int(c.first);
    EXPECT_EQ(BridgeAgent::statusFrom(c.second), c.first) << c.second.toStdString();
    EXPECT_EQ(BridgeAgent::statusFrom(c.second + ":back soon"), c.first) << c.second.toStdString();
    // The text is what follows the colon; it is split off without changing the status that stands
    // before it.
    EXPECT_EQ(BridgeAgent::statusTextFrom(c.second + ":back soon"), "back soon") << c.second.toStdString();
  }
  EXPECT_EQ(BridgeAgent::statusFrom("busy:in a meeting"), gui::StatusDnd);
  EXPECT_EQ(BridgeAgent::statusTextFrom("busy:in a meeting"), "in a meeting");
  EXPECT_EQ(BridgeAgent::statusTextFrom(":lunch"), "lunch");
  EXPECT_EQ(BridgeAgent::statusTextFrom("online"), "");
  EXPECT_EQ(BridgeAgent::statusFrom("offline"), gui::StatusOffline);
  EXPECT_EQ(BridgeAgent::statusFrom("busy"), gui::StatusDnd);
  EXPECT_EQ(BridgeAgent::statusFrom(":lunch"), gui::StatusXa) << "idle has no word";
  // An unknown word reads as offline, so a misspelt or new word does not show a person as
  // reachable.
  EXPECT_EQ(BridgeAgent::statusFrom("Online"), gui::StatusOffline) << "words are exact";
  // The bare form has no scheme and no resource and is in lower case. It is the form contacts and
  // calls are matched by, so each address from the engine has to pass through it.
  EXPECT_EQ(BridgeAgent::bareAddress("xmpp:Bob@Example.org/desk"), "bob@example.org");
  EXPECT_EQ(BridgeAgent::bareAddress("sip:100@pbx"), "100@pbx");
}

// Two halves of one exchange: setStatus() sends a word to the engine at once, and
// notifyStatusChanged follows when the engine reports the status as its own.
TEST_F(BridgeWithContacts, OwnStatusGoesToTheEngineAndIsConfirmed) {
  signIn();
  std::vector<gui::AccountStatus> statuses;
  QObject::connect(agent_.get(), &AgentApi::notifyStatusChanged,
                   [&](const QString&, gui::AccountStatus s) { statuses.push_back(s); });
  // The sign-in has left operations in the record; they are removed so that the whole list can be
  // compared.
  port_->clearOperations();
  agent_->setStatus(kAlice, gui::StatusAway);
  EXPECT_EQ(port_->operations(), QStringList{"status away"});
  // The absence of a signal can be shown only after the event loop has had its chance to deliver
  // one.
  settle();
  EXPECT_TRUE(statuses.empty()) << "confirmed by the engine, not assumed";
  port_->events()->onSelfStatus("away", false);
  ASSERT_TRUE(waitFor([&] { return !statuses.empty(); }));
  EXPECT_EQ(statuses.back(), gui::StatusAway);
  // Not available is idle, apart from away, and confirmed as itself.
  port_->clearOperations();
  agent_->setStatus(kAlice, gui::StatusXa);
  EXPECT_EQ(port_->operations(), QStringList{"status idle"});
  port_->events()->onSelfStatus("idle", false);
  ASSERT_TRUE(waitFor([&] { return statuses.back() == gui::StatusXa; }));
  port_->clearOperations();
  agent_->setStatus(kAlice, gui::StatusDnd);
  EXPECT_EQ(port_->operations(), QStringList{"status busy"});
  port_->clearOperations();
  agent_->setStatus(kAlice, gui::StatusChatty);
  EXPECT_EQ(port_->operations(), QStringList{"status chat"});
  port_->events()->onSelfStatus("chat", false);
  ASSERT_TRUE(waitFor([&] { return statuses.back() == gui::StatusChatty; }));

  // The user's own text goes with the status, is confirmed with it and
  // goes with the sign-in that the next status starts.
  port_->clearOperations();
  // Status and text travel in one string, split at the colon: "away:back at three".
  agent_->setStatus(kAlice, gui::StatusAway, "back at three");
  EXPECT_EQ(port_->operations(), QStringList{"status away:back at three"});
  port_->events()->onSelfStatus("away:back at three", false);
  ASSERT_TRUE(waitFor([&] { return statuses.back() == gui::StatusAway; }));

  // Offline is no status word to be sent: it ends the session with "logout". The test raises no
  // engine event for it, and the offline status is still told.
  agent_->setStatus(kAlice, gui::StatusOffline);
  EXPECT_TRUE(port_->operations().contains("logout"));
  ASSERT_TRUE(waitFor([&] { return statuses.back() == gui::StatusOffline; }));
  port_->clearOperations();
  // Choosing a status while signed out starts a new sign-in with the login used before. The text
  // is part of that operation, and 5222 is the port used as no option sets another.
  agent_->setStatus(kAlice, gui::StatusOnline, "at my desk");
  EXPECT_TRUE(port_->operations().contains("login 1 alice@example.org:5222 at my desk"))
      << port_->operations().join(" | ").toStdString();
}

// Runs the automatic status through the whole agent: the idle clock is read by the agent on its
// own, the change goes out as a status operation, and input brings back the status and the text
// the user had.
TEST_F(BridgeWithContacts, IdleTimeSetsAwayAndInputBringsTheStatusBack) {
  auto owned = std::make_unique<FakeIdleClock>();
  // The pointer is taken before ownership moves to the agent. It stays valid because the test does
  // not start a second agent.
  FakeIdleClock* clock = owned.get();
  agent_->setIdleClock(std::move(owned), 10);
  signIn();
  std::vector<gui::AccountStatus> statuses;
  QObject::connect(agent_.get(), &AgentApi::notifyStatusChanged,
                   [&](const QString&, gui::AccountStatus s) { statuses.push_back(s); });
  // Gives the agent a status with a text of its own, which is what input has to bring back later.
  agent_->setStatus(kAlice, gui::StatusOnline, "at my desk");
  port_->events()->onSelfStatus("online:at my desk", false);
  ASSERT_TRUE(waitFor([&] { return !statuses.empty(); }));
  // The agent looks at the clock in its own time, so an operation is waited for and not expected
  // at once. contains() compares the whole entry, text included.
  const auto statusSent = [&](const QString& op) {
    return waitFor([&] { return port_->operations().contains(op); }, 3000);
  };

  port_->clearOperations();
  // 10 * 60000 ms are the default 10 minutes for away, and the 30 minutes further down the default
  // for not available; this test has stored no options so far.
  clock->setIdleMs(10 * 60000);
  ASSERT_TRUE(statusSent("status away:Auto status")) << port_->operations().join(" | ").toStdString();
  port_->events()->onSelfStatus("away:Auto status", false);
  ASSERT_TRUE(waitFor([&] { return statuses.back() == gui::StatusAway; }));
  port_->clearOperations();
  clock->setIdleMs(30 * 60000);
  ASSERT_TRUE(statusSent("status idle:Auto status"));
  port_->events()->onSelfStatus("idle:Auto status", false);
  ASSERT_TRUE(waitFor([&] { return statuses.back() == gui::StatusXa; }));
  port_->clearOperations();
  // One touch leads from not available straight back to online: the restored status is the user's
  // and not the away that came between.
  clock->touch();
  ASSERT_TRUE(statusSent("status online:at my desk"));
  port_->events()->onSelfStatus("online:at my desk", false);
  ASSERT_TRUE(waitFor([&] { return statuses.back() == gui::StatusOnline; }));

  // The page's message and minutes, applied, act at once; both steps off:
  // never.
  agent_->setOptions({{"options.status.auto-away.away-after", QString("2")},
                      {"options.status.auto-away.message", QString("brb")}});
  port_->clearOperations();
  // 2 * 60000 ms meet the 2 minutes just applied. With the earlier 10 still in force nothing would
  // be sent and the wait would run out.
  clock->setIdleMs(2 * 60000);
  ASSERT_TRUE(statusSent("status away:brb"));
  // No engine event has confirmed "away:brb", and the user's status still comes back: restoring
  // does not depend on the confirmation.
  clock->touch();
  ASSERT_TRUE(statusSent("status online:at my desk"));
  agent_->setOptions({{"options.status.auto-away.use-away", false},
                      {"options.status.auto-away.use-not-available", false}});
  port_->clearOperations();
  // Two hours are past every limit used in this test, so it is the two switches alone that keep
  // the status as it is.
  clock->setIdleMs(120 * 60000);
  QThread::msleep(100);
  settle();
  EXPECT_TRUE(port_->operations().filter("status").isEmpty()) << port_->operations().join(" | ").toStdString();
}

TEST_F(BridgeWithContacts, CameraPreviewGoesToTheEngineOnlyWithoutACall) {
  signIn();
  struct Step {
    const char* what;
    std::function<void()> act;
    QStringList expect;
  };
  // A number in the shape of a window handle; no window is opened for it. The engine is given it
  // in decimal, and 0x2a00007 is 44040199.
  void* window = reinterpret_cast<void*>(quintptr(0x2a00007));
  // The steps build on each other. The second release finds no preview left to end, and the call
  // comes last because it stays open and would block any preview after it.
  const std::vector<Step> steps{
      {"shown", [&] { agent_->showVideoPreview(window, "Cam 1"); }, {"preview 44040199"}},
      {"released", [&] { agent_->releaseVideoPreview(); }, {"preview end"}},
      {"released again: nothing to end", [&] { agent_->releaseVideoPreview(); }, {}},
      {"no window", [&] { agent_->showVideoPreview(nullptr, "Cam 1"); }, {}},
      {"during a call", [&] {
         callOut("bob@example.org");
         // Removes what placing the call has recorded, so that only the refused preview is judged.
         port_->clearOperations();
         agent_->showVideoPreview(window, "Cam 1");
       }, {}},
  };
  for (const Step& s : steps) {
    port_->clearOperations();
    s.act();
    EXPECT_EQ(port_->operations().filter("preview"), s.expect) << s.what;
  }
}

// The engine's failed local video is one "Warning" pop-up until the
// preview starts again, however often the engine reports it; a success is
// never passed on.
TEST_F(BridgeWithContacts, FailedLocalVideoShowsOnePopUpPerPreview) {
  // The failure takes the way it has in the running client: the call manager's adapter is called
  // on a foreign thread and the agent shows the text on the main thread.
  signIn();
  std::vector<std::pair<QString, QString>> popups;
  QObject::connect(agent_.get(), &AgentApi::showPopup,
                   [&](const QString& t, const QString& type) { popups.push_back({t, type}); });
  // The engine reports through the call manager's adapter, on its own thread.
  call_manager_port::Events adapter(agent_.get());
  // Takes the place of the shared settle() within this test. It handles events for a full 100 ms,
  // long enough for repeated reports to turn into pop-ups if they were going to.
  auto settle = [] {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 100) QCoreApplication::processEvents();
  };
  std::thread([&] { adapter.OnLocalVideoState(nullptr, 0); }).join();
  settle();
  EXPECT_TRUE(popups.empty()) << "a success shows nothing";
  void* window = reinterpret_cast<void*>(quintptr(0x2a00007));
  const std::pair<QString, QString> expected{
      "Can't start video. Try closing other programs that might be using your webcam.", "Warning"};
  // The second round shows that a new preview allows one more pop-up: three reports each time, and
  // in all one pop-up after the first round and two after the second.
  for (int showing = 1; showing <= 2; ++showing) {
    SCOPED_TRACE(showing);
    agent_->showVideoPreview(window, "Cam 1");
    std::thread([&] {
      for (int i = 0; i < 3; ++i) adapter.OnLocalVideoState(nullptr, 9);
    }).join();
    ASSERT_TRUE(waitFor([&] { return popups.size() == size_t(showing); }));
    settle();
    EXPECT_EQ(popups.size(), size_t(showing)) << "one per preview";
    EXPECT_EQ(popups.back(), expected);
    agent_->releaseVideoPreview();
  }
}

// The plain life of an outgoing call: placed, numbered by the engine, answered, closed from this
// side and filed in the history.
TEST_F(BridgeWithContacts, OutgoingCallFromPlacingToHistory) {
  signIn();
  std::vector<std::pair<QString, int>> states;
  std::vector<std::pair<QString, int>> closed;
  std::vector<gui::CallInfo> history;
  QObject::connect(agent_.get(), &AgentApi::notifyCallStatus,
                   [&](const QString& j, gui::CallStatus s) { states.push_back({j, s}); });
  QObject::connect(agent_.get(), &AgentApi::notifyCallClosed,
                   [&](const QString& j, gui::CallCloseStatus s) { closed.push_back({j, s}); });
  QObject::connect(agent_.get(), &AgentApi::notifyCallHistory,
                   [&](const gui::CallInfo& c) { history.push_back(c); });
  gui::ContactInfo bob;
  bob.jid = "bob@example.org";
  port_->clearOperations();
  agent_->startCall(kAlice, bob);
  EXPECT_EQ(port_->operations(), QStringList{"call bob@example.org 1"});
  // The engine's events carry just a number, so the fake must know the call's details before the
  // event is raised; the agent looks them up by that number. The last field is the direction, 1
  // for a call placed here and 2 for one coming in.
  port_->setCall({7, "bob@example.org/desk", "Bob", 1});
  port_->events()->onCallCreated(7);
  port_->events()->onCallConnected(7);
  ASSERT_TRUE(waitFor([&] { return states.size() == 2; }));
  EXPECT_EQ(states[0], std::make_pair(QString("bob@example.org"), int(gui::CallCalling)));
  EXPECT_EQ(states[1], std::make_pair(QString("bob@example.org"), int(gui::CallTalking)));

  // Asks the engine to end the call. The client hears of the end when the engine reports it, here
  // through onCallEnded().
  agent_->closeCall("bob@example.org");
  EXPECT_TRUE(port_->operations().contains("close 7"));
  port_->events()->onCallEnded(7);
  ASSERT_TRUE(waitFor([&] { return !closed.empty(); }));
  // CallTerminated is the end asked for on this side; an end that comes from the engine unasked is
  // told as CallClosedByPeer.
  EXPECT_EQ(closed[0].second, gui::CallTerminated);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].id, "bob@example.org");
  EXPECT_EQ(history[0].callType, "out");
}

// A peer that answers before the engine's call() has returned: its events
// are posted first, yet the call shows "calling" before "talking", and ends
// talking.
TEST_F(BridgeWithContacts, ACallAnsweredAtOnceIsCallingBeforeItIsTalking) {
  signIn();
  std::vector<int> states;
  QObject::connect(agent_.get(), &AgentApi::notifyCallStatus,
                   [&](const QString&, gui::CallStatus s) { states.push_back(s); });
  port_->setCall({7, "bob@example.org/desk", "Bob", 1});
  // The function runs inside the port's call(), before startCall() has its result. The inner
  // thread is joined there, so both events are queued while the agent is still placing the call.
  port_->whileCalling([this] {
    std::thread engine([this] {
      port_->events()->onCallCreated(7);
      port_->events()->onCallConnected(7);
    });
    engine.join();
  });
  gui::ContactInfo bob;
  bob.jid = "bob@example.org";
  agent_->startCall(kAlice, bob);
  ASSERT_TRUE(waitFor([&] { return states.size() >= 2; }));
  settle();
  // The full list is compared after settle(): "calling" twice, or "talking" overtaken by a late
  // "calling", would show here.
  EXPECT_EQ(states, (std::vector<int>{gui::CallCalling, gui::CallTalking}));
  port_->whileCalling(nullptr);

  // A placing the agent refuses itself tells no "calling".
  states.clear();
  // The first call is still open, and one contact can have one call at a time, so the agent turns
  // this one down before anything of it is shown.
  agent_->startCall(kAlice, bob);  // a call with bob runs
  settle();
  EXPECT_TRUE(states.empty());
}

// Three ends of an incoming call. Refused and given up look the same from the engine, so the agent
// has to remember what the user answered to tell them apart.
TEST_F(BridgeWithContacts, IncomingCallsAcceptedRefusedAndMissed) {
  signIn();
  std::vector<QString> incoming;
  std::vector<int> closed;
  std::vector<int> states;
  QObject::connect(agent_.get(), &AgentApi::notifyIncomingCall,
                   [&](const QString& j, const gui::ContactInfo& c) {
                     incoming.push_back(j);
                     // The name given with the call is shown beside the address, so the window can
                     // greet the caller by it.
                     EXPECT_EQ(c.name, "Bob");
                   });
  QObject::connect(agent_.get(), &AgentApi::notifyCallClosed,
                   [&](const QString&, gui::CallCloseStatus s) { closed.push_back(s); });
  QObject::connect(agent_.get(), &AgentApi::notifyCallStatus,
                   [&](const QString&, gui::CallStatus s) { states.push_back(s); });
  struct Case {
    unsigned id;
    int answer;  // 3 accept, 0 refuse, -1 the caller gives up
    const char* operation;
    int closedAs;
  } cases[] = {{11, 3, "accept 11 1", gui::CallClosedByPeer},
               {12, 0, "close 12", gui::CallRejected},
               {13, -1, nullptr, gui::CallCancelled}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    incoming.clear();
    closed.clear();
    port_->clearOperations();
    // The details are set before the event because the agent asks for them when it hears the
    // number. Direction 2 marks the call as incoming.
    port_->setCall({c.id, "xmpp:bob@example.org/desk", "Bob", 2});
    port_->events()->onCallIncoming(c.id);
    ASSERT_TRUE(waitFor([&] { return !incoming.empty(); }));
    EXPECT_EQ(incoming[0], "bob@example.org");
    if (c.answer >= 0) agent_->answerCall("bob@example.org", c.answer);
    if (c.operation) {
      // Answering acts within answerCall(), so the operation is there without a wait. The third
      // row gives no answer and has no operation to compare.
      EXPECT_EQ(port_->operations(), QStringList{c.operation});
    }
    if (c.answer == 3) {
      port_->events()->onCallConnected(c.id);
      ASSERT_TRUE(waitFor([&] { return !states.empty() && states.back() == gui::CallTalking; }));
      port_->events()->onCallEnded(c.id);
    } else {
      // Ends the row both for the refused and for the abandoned call. With the same event, call 12
      // must be told as CallRejected and call 13 as CallCancelled.
      port_->events()->onIncomingCallCancelled(c.id);
    }
    ASSERT_TRUE(waitFor([&] { return !closed.empty(); }));
    EXPECT_EQ(closed[0], c.closedAs);
  }
}

// The engine reports no end of this call. What closes it is the agent's own watch over the
// contact's presence.
TEST_F(BridgeWithContacts, CallWithAPeerGoneOfflineIsClosed) {
  signIn();
  port_->setPeerStatus("bob@example.org", "online");
  gui::ContactInfo bob;
  bob.jid = "bob@example.org";
  agent_->startCall(kAlice, bob);
  port_->setCall({9, "bob@example.org", "", 1});
  port_->events()->onCallCreated(9);
  port_->events()->onCallConnected(9);
  ASSERT_TRUE(waitFor([&] { return port_->operations().contains("call bob@example.org 1"); }));
  settle();
  // Two polling rounds with Bob online come first. They show that the call is closed for his going
  // offline and not merely because his presence was asked for.
  QThread::msleep(BridgeAgent::kPresencePollMs * 2);
  settle();
  EXPECT_FALSE(port_->operations().contains("close 9"));
  port_->setPeerStatus("bob@example.org", "offline");
  // The agent notices the change at its next poll, hence the longer wait.
  EXPECT_TRUE(waitFor([&] { return port_->operations().contains("close 9"); }, 3000));
}

TEST_F(BridgeWithContacts, BitRateOfTheCallWithAContact) {
  signIn();
  std::vector<std::pair<QString, int>> answers;
  QObject::connect(agent_.get(), &AgentApi::notifyUserBitrate,
                   [&](const QString& j, int kbps) { answers.push_back({j, kbps}); });
  // Asked without a call, the agent answers 0 instead of staying silent, so every request has its
  // answer.
  agent_->requestUserBitrate("bob@example.org");  // no call yet
  gui::ContactInfo bob;
  bob.jid = "bob@example.org";
  agent_->startCall(kAlice, bob);
  port_->setCall({4, "bob@example.org", "", 3});
  // The engine counts bits per second and the client kilobits: 48000 becomes 48.
  port_->setBitrate(4, 48000);
  port_->events()->onCallCreated(4);
  // Lets the created event be handled first; until the agent knows the number 4 it has no call to
  // ask the engine about.
  ASSERT_TRUE(waitFor([&] { return port_->operations().contains("call bob@example.org 1"); }));
  settle();
  agent_->requestUserBitrate("bob@example.org");
  ASSERT_TRUE(waitFor([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers[0].second, 0);
  EXPECT_EQ(answers[1].second, 48);
}

// Two numbers decide how a failed call is shown, the engine's reason and the SIP status. A status
// that means a refusal wins over a general reason: reason 6 alone is an unknown error, but with
// 486, busy, it is a rejection, as it is with 603, decline. 404 and 488 are not refusals by a
// person and stay unknown errors.
TEST_F(BridgeWithContacts, CallFailuresMapToCloseReasons) {
  signIn();
  std::vector<int> closed;
  QObject::connect(agent_.get(), &AgentApi::notifyCallClosed,
                   [&](const QString&, gui::CallCloseStatus s) { closed.push_back(s); });
  // Engine reason, SIP status, the close reason shown.
  const struct {
    unsigned reason;
    int status;
    int closedAs;
  } cases[] = {{2, 0, gui::CallRejected},      {0, 0, gui::CallRejected},
               {3, 0, gui::CallCancelled},     {4, 0, gui::CallUnknownError},
               {6, 0, gui::CallUnknownError},  {6, 404, gui::CallUnknownError},
               {6, 486, gui::CallRejected},    {2, 603, gui::CallRejected},
               {6, 488, gui::CallUnknownError}};
  // Raised before each use, so the calls are numbered from 21 upwards. A fresh number per call
  // keeps a late event of one row from being taken for the next.
  unsigned id = 20;
  for (const auto& c : cases) {
    closed.clear();
    gui::ContactInfo bob;
    bob.jid = "bob@example.org";
    agent_->startCall(kAlice, bob);
    port_->setCall({++id, "bob@example.org", "", 1});
    port_->events()->onCallCreated(id);
    port_->events()->onCallFailed(id, c.reason, c.status);
    // The next row calls the same contact, which the agent refuses while a call with him is open;
    // each call has to be closed before the loop goes on.
    ASSERT_TRUE(waitFor([&] { return !closed.empty(); }));
    EXPECT_EQ(closed[0], c.closedAs) << "engine reason " << c.reason << ", status " << c.status;
  }
  // Refused at once by the engine (not signed in, limit reached).
  closed.clear();
  // The port's call() itself now fails, so no number and no event will follow. The agent must end
  // the call from the return value alone.
  port_->setResult("call", 9);
  gui::ContactInfo bob;
  bob.jid = "bob@example.org";
  agent_->startCall(kAlice, bob);
  ASSERT_TRUE(waitFor([&] { return !closed.empty(); }));
  EXPECT_EQ(closed[0], gui::CallUnknownError);
}

// Calls the engine takes and then drops, or never answers for, end on the
// caller's page with their reason instead of staying at "Calling".
TEST_F(BridgeWithContacts, RefusedAndSilentCallsEndWithTheirReason) {
  signIn();
  // Two limits in milliseconds for calls the engine stays silent about, cut down so that the
  // silent rows end well within the 5 seconds waited below.
  agent_->setCallTimeouts(300, 600);
  std::vector<std::pair<QString, int>> closed;
  std::vector<gui::CallInfo> history;
  QObject::connect(agent_.get(), &AgentApi::notifyCallClosed,
                   [&](const QString& j, gui::CallCloseStatus s) { closed.push_back({j, s}); });
  QObject::connect(agent_.get(), &AgentApi::notifyCallHistory,
                   [&](const gui::CallInfo& c) { history.push_back(c); });
  // The engine's part is played after callOut() has returned, so every row starts from a call the
  // engine has accepted. In the first two rows the failure carries the number 0: the agent has to
  // match it with the call that is still waiting for its number.
  struct Case {
    const char* what;
    std::function<void()> engine;  // what the engine does after taking the call
    int closedAs;
    const char* operation;  // an engine operation the agent must have made
  } cases[] = {
      {"failed before it was numbered", [this] { port_->events()->onCallFailed(0, 6); }, gui::CallUnknownError,
       nullptr},
      {"declined before it was numbered", [this] { port_->events()->onCallFailed(0, 0); }, gui::CallRejected,
       nullptr},
      {"dropped without a word", [] {}, gui::CallUnknownError, nullptr},
      {"numbered and never answered",
       [this] {
         port_->setCall({31, "bob@example.org", "", 1});
         port_->events()->onCallCreated(31);
       },
       gui::CallUnknownError, "close 31"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    closed.clear();
    history.clear();
    port_->clearOperations();
    callOut("bob@example.org");
    c.engine();
    ASSERT_TRUE(waitFor([&] { return !closed.empty(); }, 5000));
    EXPECT_EQ(closed[0], std::make_pair(QString("bob@example.org"), c.closedAs));
    if (c.operation) {
      // A numbered call exists in the engine, so giving it up needs a "close" there as well; a
      // call without a number leaves nothing that could be named.
      EXPECT_TRUE(port_->operations().contains(c.operation));
    }
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].callType, "out");
    // For a call this field holds the seconds talked, as text.
    EXPECT_EQ(history[0].extraText, "0") << "never talked";
    // Nothing later reopens or closes it twice.
    QThread::msleep(700);
    // The 700 ms slept before this outlast both limits of 300 and 600 ms. A timer left running
    // would fire now, and the call would be closed a second time.
    settle();
    EXPECT_EQ(closed.size(), 1u);
  }

  // Bob is calling us: a call to him is refused at once, not dropped by the engine.
  closed.clear();
  port_->clearOperations();
  // Direction 2 makes this a call from Bob to us, still ringing when the call to him is tried.
  port_->setCall({40, "bob@example.org", "Bob", 2});
  port_->events()->onCallIncoming(40);
  settle();
  callOut("bob@example.org");
  ASSERT_TRUE(waitFor([&] { return !closed.empty(); }));
  EXPECT_EQ(closed[0].second, gui::CallUnknownError);
  // The refusal is the agent's own: the engine must not have seen the attempt at all.
  EXPECT_FALSE(port_->operations().contains("call bob@example.org 1"));
}

// The call page's switches: the microphone is the engine's microphone mute
// and never the call's mute (which stops the picture too), the speaker
// switch is the engine's speaker mute, and what the engine answers is what
// the page shows.
TEST_F(BridgeWithContacts, MicrophoneAndSpeakerSwitchesReachTheEngine) {
  signIn();
  std::vector<std::pair<QString, QVariant>> options;
  std::vector<int> states;
  QObject::connect(agent_.get(), &AgentApi::optionChanged,
                   [&](const QString& k, const QVariant& v) { options.push_back({k, v}); });
  QObject::connect(agent_.get(), &AgentApi::notifyCallStatus,
                   [&](const QString&, gui::CallStatus s) { states.push_back(s); });
  // Searches from the newest entry back, since other options are told in between. An invalid
  // QVariant means that the switch has not been told since the list was cleared, which differs
  // from being told false.
  auto lastMic = [&]() -> QVariant {
    for (auto it = options.rbegin(); it != options.rend(); ++it)
      if (it->first == "mic.mute") return it->second;
    return QVariant();
  };

  // Muted before the call and switched in it: the engine's microphone, the
  // call itself is left alone.
  agent_->setOption("mic.mute", true);
  // Sent with no call running: the microphone's mute belongs to the engine as a whole and so also
  // holds for calls placed later.
  EXPECT_EQ(port_->operations().filter("mic.mute"), QStringList{"option mic.mute=1"});
  callOut("bob@example.org");
  port_->setCall({7, "bob@example.org", "", 1});
  port_->events()->onCallCreated(7);
  port_->events()->onCallConnected(7);
  ASSERT_TRUE(waitFor([&] { return !states.empty() && states.back() == gui::CallTalking; }));
  settle();
  // "mute 7" would be the mute of call 7 itself.
  EXPECT_TRUE(port_->operations().filter("mute 7").isEmpty()) << "a muted microphone leaves the call alone";
  port_->clearOperations();
  agent_->setOption("mic.mute", false);
  // No volume has been chosen yet, so the unmute goes out alone. Compare the step below, where a
  // chosen volume follows it.
  EXPECT_EQ(port_->operations(), QStringList{"option mic.mute=0"});
  ASSERT_TRUE(waitFor([&] { return lastMic().isValid() && !lastMic().toBool(); }));
  settle();
  EXPECT_TRUE(port_->operations().filter("mute 7").isEmpty()) << "the call's picture goes on";
  // The engine's unmute turns the microphone up to full: a volume chosen
  // goes back with it.
  agent_->setOption("microphone.value", "40");
  agent_->setOption("mic.mute", true);
  settle();
  port_->clearOperations();
  agent_->setOption("mic.mute", false);
  // The client's scale ends at 100 and the engine's at 65535, so 40 goes out as 65535 * 40 / 100 =
  // 26214. It must follow the unmute, which would otherwise overwrite it.
  EXPECT_EQ(port_->operations(), (QStringList{"option mic.mute=0", "option mic.vol=26214"}));
  settle();

  // The engine refuses at once or later: the switch shows the engine's state.
  struct Refusal {
    const char* what;
    std::function<void()> arrange;
  } refusals[] = {
      {"at once", [&] { port_->setResult("option", 4); }},
      {"later", [&] { port_->refuseOptionLater("mic.mute", 4); }},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    // Sets what the engine answers when it is asked for the real state after the refusal.
    port_->setOptionValue("mic.mute", "0");
    r.arrange();
    // Cleared last, so that the first value seen is the answer to the setOption() that follows.
    options.clear();
    agent_->setOption("mic.mute", true);
    ASSERT_TRUE(waitFor([&] { return lastMic().isValid(); }));
    settle();
    EXPECT_FALSE(lastMic().toBool()) << "the microphone was not muted";
    gui::OptionsHash now{{"mic.mute", QVariant()}};
    agent_->getOptions(now);
    // The stored option follows as well, or the next start would send the engine a mute it had
    // refused.
    EXPECT_FALSE(now.value("mic.mute").toBool());
    // Takes both refusals back, so that the next row and the steps after the loop meet an engine
    // that accepts options.
    port_->setResult("option", 0);
    port_->refuseOptionLater("mic.mute", 0);
  }

  port_->clearOperations();
  agent_->setOption("spk.mute", true);
  agent_->setOption("spk.mute", false);
  // Unlike the microphone, the speaker switch sends no volume after the unmute.
  EXPECT_EQ(port_->operations(), (QStringList{"option spk.mute=1", "option spk.mute=0"}));

  // A hold from the engine's side moves the page too.
  port_->events()->onHoldResult(7, true, 0);
  port_->events()->onHoldResult(7, false, 0);
  port_->events()->onHoldResult(7, true, 4);  // refused: no change
  ASSERT_TRUE(waitFor([&] { return states.size() >= 4; }));
  settle();
  // The list covers the whole call. A refused hold that was still shown would be a fifth entry,
  // and settle() has given it time to arrive.
  EXPECT_EQ(states, (std::vector<int>{gui::CallCalling, gui::CallTalking, gui::CallOnHold, gui::CallTalking}));
}

// Signing out, losing the server or quitting files each call as it was.
TEST_F(BridgeWithContacts, CallsAreFiledAsTheyWereWhenTheSessionEnds) {
  // The three ways for a session to end: by the user's status, by the engine's event, and by
  // quitting. Each receives both sides and uses the one it needs.
  struct Case {
    const char* what;
    std::function<void(BridgeAgent&, FakeEnginePort&)> end;
  } ends[] = {
      {"signed out", [](BridgeAgent& a, FakeEnginePort&) { a.setStatus(kAlice, gui::StatusOffline); }},
      {"server lost", [](BridgeAgent&, FakeEnginePort& p) { p.events()->onLoggedOut(3); }},
      {"quit", [](BridgeAgent& a, FakeEnginePort&) { a.quit(); }},
  };
  for (const Case& e : ends) {
    SCOPED_TRACE(e.what);
    // Starts a new agent for each way, on the same folder, so the calls filed by the rounds before
    // are still in the account's file.
    start();
    signIn();
    for (const char* who : {"carol@example.org", "dave@example.org", "erin@example.org"}) agent_->addContact(who, "");
    std::vector<gui::CallInfo> filed;
    QObject::connect(agent_.get(), &AgentApi::notifyCallHistory,
                     [&](const gui::CallInfo& c) { filed.push_back(c); });
    // bob: incoming, talking; carol: incoming, ringing; dave: outgoing,
    // ringing at his end; erin: outgoing, not numbered yet.
    port_->setCall({1, "bob@example.org", "", 2});
    port_->events()->onCallIncoming(1);
    port_->setCall({2, "carol@example.org", "", 2});
    port_->events()->onCallIncoming(2);
    settle();
    // The answer 3 accepts Bob's call; Carol's is left ringing, which makes it a missed one when
    // the session ends.
    agent_->answerCall("bob@example.org", 3);
    port_->events()->onCallConnected(1);
    callOut("dave@example.org");
    port_->setCall({3, "dave@example.org", "", 1});
    port_->events()->onCallCreated(3);
    settle();
    callOut("erin@example.org");
    settle();
    // Gives Bob's call more than one full second of talk, because the length is kept in whole
    // seconds and a shorter one could be filed as 0.
    QThread::msleep(1100);
    e.end(*agent_, *port_);
    // One entry per call and no more; the two that ring and the one not yet numbered are filed
    // too.
    ASSERT_TRUE(waitFor([&] { return filed.size() == 4; }));
    std::map<QString, QString> types;
    for (const gui::CallInfo& c : filed) types[c.id] = c.callType;
    EXPECT_EQ(types["bob@example.org"], "in");
    EXPECT_EQ(types["carol@example.org"], "missed");
    EXPECT_EQ(types["dave@example.org"], "out");
    EXPECT_EQ(types["erin@example.org"], "out");
    // The two sides must agree for every call: at least one second for Bob, who was talking, and 0
    // for the three who never were.
    for (const gui::CallInfo& c : filed)
      EXPECT_EQ(c.extraText.toInt() >= 1, c.id == "bob@example.org") << qPrintable(c.id) << " " << qPrintable(c.extraText);

    // The same four, with their lengths, after a restart.
    start();
    signIn();
    gui::CallInfoList stored;
    QObject::connect(agent_.get(), &AgentApi::notifyCallHistoryList, [&](gui::CallInfoList l) { stored = l; });
    agent_->requestCallHistory();
    ASSERT_TRUE(waitFor([&] { return !stored.isEmpty(); }));
    ASSERT_GE(stored.size(), 4);
    // The history grows by four with every round, to 4, 8 and 12 entries, so the calls of this
    // round are the last four.
    const gui::CallInfoList last = stored.mid(stored.size() - 4);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(last[i].id, filed[i].id);
      EXPECT_EQ(last[i].callType, filed[i].callType);
      EXPECT_EQ(last[i].extraText, filed[i].extraText);
      // Compared in milliseconds, so a file that kept the time in whole seconds would fail.
      EXPECT_EQ(last[i].time.toMSecsSinceEpoch(), filed[i].time.toMSecsSinceEpoch());
    }
  }
}

// The file is written by hand with "incoming" and "outgoing", and load() turns them into "in" and
// "out" while "missed" stays. Fields the entries do not have must not stop the loading.
TEST(AccountStoreTest, EarlierCallDirectionsReadAsTheNewOnes) {
  QTemporaryDir dir;
  // The name has to come from fileFor(), or the store opened below would look for another file.
  QFile f(AccountStore::fileFor(dir.path(), "a@b"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(R"({"calls": [{"id": "x@y", "type": "incoming"}, {"id": "x@y", "type": "outgoing"},
                         {"id": "x@y", "type": "missed"}]})");
  f.close();
  AccountStore store(dir.path(), "a@b");
  ASSERT_TRUE(store.load());
  ASSERT_EQ(store.calls().size(), 3);
  EXPECT_EQ(store.calls()[0].callType, "in");
  EXPECT_EQ(store.calls()[1].callType, "out");
  EXPECT_EQ(store.calls()[2].callType, "missed");
}

TEST_F(BridgeWithContacts, MessagesAndHistoriesSurviveARestart) {
  signIn();
  std::vector<gui::ChatMessageInfo> shown;
  QObject::connect(agent_.get(), &AgentApi::notifyMessage,
                   [&](const QString&, const gui::ChatMessageInfo& m) { shown.push_back(m); });
  port_->clearOperations();
  // A message without text carries nothing but its chat state, which has an engine operation of
  // its own.
  gui::ChatMessageInfo state;
  state.chatStatus = gui::ChatComposing;
  agent_->sendChatMessage("bob@example.org", state);
  EXPECT_EQ(port_->operations(), QStringList{"chatstate bob@example.org 2"})
      << "a chat state alone goes as a state";
  port_->clearOperations();
  gui::ChatMessageInfo hello;
  hello.from = kAlice;
  hello.text = "hello Bob";
  // This message has both a text and a state. It goes out as one text operation, with no separate
  // state beside it.
  hello.chatStatus = gui::ChatNotComposing;
  agent_->sendChatMessage("bob@example.org", hello);
  EXPECT_EQ(port_->operations(), QStringList{"text bob@example.org hello Bob"});
  port_->events()->onMessageReceived("xmpp:bob@example.org/desk", "hi Alice");
  // Two signals for one message sent and one received: the agent echoes the sent one through the
  // same signal, and it has to come first.
  ASSERT_TRUE(waitFor([&] { return shown.size() == 2; }));
  EXPECT_EQ(shown[0].text, "hello Bob") << "the client shows what was sent from the echo";
  EXPECT_EQ(shown[1].from, "bob@example.org");
  // The engine gives no name with a message; it is taken from the contact list.
  EXPECT_EQ(shown[1].senderName, "Bob");

  gui::ContactInfo bob;
  bob.jid = "bob@example.org";
  agent_->startCall(kAlice, bob);
  port_->setCall({5, "bob@example.org", "", 1});
  port_->events()->onCallCreated(5);
  port_->events()->onCallFailed(5, 2);
  bool ended = false;
  // Connected after the events were raised and still in time, because the agent's signals wait for
  // the event loop, which first runs in the line below.
  QObject::connect(agent_.get(), &AgentApi::notifyCallClosed, [&] { ended = true; });
  ASSERT_TRUE(waitFor([&] { return ended; }));

  start();  // a new agent on the same files
  signIn();
  QList<gui::ChatMessageInfo> history;
  gui::CallInfoList calls;
  QObject::connect(agent_.get(), &AgentApi::notifyHistory,
                   [&](const QString&, const QList<gui::ChatMessageInfo>& h) { history = h; });
  QObject::connect(agent_.get(), &AgentApi::notifyCallHistoryList, [&](gui::CallInfoList c) { calls = c; });
  agent_->requestHistory("bob@example.org");
  agent_->requestCallHistory();
  // The two answers may arrive in either order, so the wait covers both.
  ASSERT_TRUE(waitFor([&] { return history.size() == 2 && calls.size() == 1; }));
  EXPECT_EQ(history[0].text, "hello Bob");
  EXPECT_EQ(history[1].text, "hi Alice");
  EXPECT_EQ(calls[0].id, "bob@example.org");

  struct stat st {};
  const QString file = AccountStore::fileFor(dir_.path() + "/accounts", kAlice);
  ASSERT_EQ(stat(file.toLocal8Bit().constData(), &st), 0);
  // The mask removes the bits that tell the kind of file. What remains must be read and write for
  // the owner and nothing for anybody else, as the file holds private messages.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(QDir(dir_.path() + "/accounts").entryList(QDir::Files).size(), 1) << "no temporary file left";
}

// A peer flooding the agent with messages: every message is shown, the
// account file is written by the writer's thread a few times rather than
// once per message, and ends up with what was said, in place, owner-only.
TEST_F(BridgeWithContacts, AFloodOfMessagesIsWrittenInTheBackground) {
  // Two floods in one: Bob, a contact with a long history, and 40 strangers who send 50 messages
  // each. The limits for both kinds must hold under load.
  signIn();
  int shown = 0;
  QObject::connect(agent_.get(), &AgentApi::notifyMessage, [&](const QString&, const gui::ChatMessageInfo&) { ++shown; });
  // The sign-in may already have caused a write, so the writes are counted from here.
  const int before = agent_->filesWritten();
  std::thread engine([this] {
    for (int i = 0; i < 2000; ++i) {
      port_->events()->onMessageReceived("xmpp:bob@example.org/desk", QString("bob %1").arg(i));
      port_->events()->onMessageReceived(QString("xmpp:stranger%1@example.net").arg(i % 40), QString("hi %1").arg(i));
    }
  });
  engine.join();
  // Every message is shown, 2000 from Bob and 2000 from strangers, even those the stored history
  // later drops.
  ASSERT_TRUE(waitFor([&] { return shown == 4000; }, 20000));
  const QString file = AccountStore::fileFor(dir_.path() + "/accounts", kAlice);
  // A second store on the same file reads what is really on disk while the agent goes on writing.
  // load() is repeated in the wait until Bob's last message, number 1999, has arrived there.
  AccountStore stored(dir_.path() + "/accounts", kAlice);
  // The writer counts a write after its file is in place: wait for both.
  ASSERT_TRUE(waitFor([&] {
    return stored.load() && !stored.messages("bob@example.org").isEmpty() &&
           stored.messages("bob@example.org").last().text == "bob 1999" && agent_->filesWritten() > before;
  }, 10000));
  const int writes = agent_->filesWritten() - before;
  EXPECT_GE(writes, 1);
  // Far below 4000: the writer replaces a waiting job of the same file by the newest, so many
  // messages share one write.
  EXPECT_LT(writes, 100) << "not one write per message";
  // Bob's 2000 messages exceed the limit of a contact, so exactly the limit is left.
  EXPECT_EQ(stored.messages("bob@example.org").size(), AccountStore::kMessagesPerPeer);
  EXPECT_EQ(stored.strangers().size(), AccountStore::kStrangers);
  // An upper bound is enough here, because each stranger has sent no more than 50 messages.
  for (const QString& s : stored.strangers()) EXPECT_LE(stored.messages(s).size(), AccountStore::kMessagesPerStranger);
  struct stat st {};
  ASSERT_EQ(stat(file.toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(QDir(dir_.path() + "/accounts").entryList(QDir::Files).size(), 1) << "no temporary file left";
}

// The history answer holds every message shown before it: a message that
// arrives while the answer is on its way is not lost when it lands.
TEST_F(BridgeWithContacts, HistoryAnswerHoldsWhatArrivedMeanwhile) {
  signIn();
  // Messages and the answer share one list, as their order against each other is what counts.
  std::vector<QString> order;  // "m:<text>" for a message, "h:<texts>" for the answer
  QObject::connect(agent_.get(), &AgentApi::notifyMessage,
                   [&](const QString&, const gui::ChatMessageInfo& m) { order.push_back("m:" + m.text); });
  QObject::connect(agent_.get(), &AgentApi::notifyHistory, [&](const QString&, const QList<gui::ChatMessageInfo>& h) {
    QStringList texts;
    for (const auto& m : h) texts << m.text;
    order.push_back("h:" + texts.join(","));
  });
  port_->events()->onMessageReceived("xmpp:bob@example.org/desk", "first");
  settle();
  // Posted and not yet delivered when the history is asked for: this is the message that could
  // fall between the answer and the display.
  std::thread engine([this] { port_->events()->onMessageReceived("xmpp:bob@example.org/desk", "meanwhile"); });
  engine.join();
  agent_->requestHistory("bob@example.org");
  port_->events()->onMessageReceived("xmpp:bob@example.org/desk", "after");
  // Three messages and one answer make the four entries.
  ASSERT_TRUE(waitFor([&] { return order.size() == 4; }));
  const auto answer = std::find_if(order.begin(), order.end(), [](const QString& e) { return e.startsWith("h:"); });
  ASSERT_NE(answer, order.end());
  // Removes the "h:" mark, leaving the texts the answer holds.
  const QStringList held = answer->mid(2).split(',');
  // The two loops state the rule without fixing where "after" lands: what was shown before the
  // answer must be in it, and what is shown later must not be, or the client would lose a message
  // or show one twice.
  for (auto it = order.begin(); it != answer; ++it)
    EXPECT_TRUE(held.contains(it->mid(2))) << "shown before the answer but not in it: " << it->toStdString();
  for (auto it = answer + 1; it != order.end(); ++it)
    EXPECT_FALSE(held.contains(it->mid(2))) << "in the answer and shown again after it: " << it->toStdString();
  EXPECT_TRUE(held.contains("meanwhile"));
}

TEST_F(BridgeWithContacts, SignedInRequestsWithoutAnEngineOperationAnswerPlainly) {
  signIn();
  QStringList popups;
  QObject::connect(agent_.get(), &AgentApi::showPopup, [&](const QString& t, const QString&) { popups << t; });
  gui::UserInfo info;
  // Turns true when an empty list arrives, which tells an answer without conferences from no
  // answer at all.
  bool conferences = false;
  QObject::connect(agent_.get(), &AgentApi::notifyGetUserInfoResult,
                   [&](const QString&, const gui::UserInfo& i) { info = i; });
  QObject::connect(agent_.get(), &AgentApi::notifyConferenceList,
                   [&](gui::ConferenceInfoList l) { conferences = l.isEmpty(); });
  agent_->requestUserInfo("bob@example.org");
  agent_->requestConferenceList();
  // The server's card without a nick name: the contact list's name.
  EngineProfile card;
  card.fields.insert("FN", "Bob B.");
  port_->events()->onProfile(port_->lastProfileRequest(), "bob@example.org", &card);
  ASSERT_TRUE(waitFor([&] { return conferences && !info.nick.isEmpty(); }));
  // The card has only the full name. The nick name is filled from the contact list, while fullName
  // keeps what the card says.
  EXPECT_EQ(info.nick, "Bob");
  EXPECT_EQ(info.fullName, "Bob B.");
  EXPECT_TRUE(popups.isEmpty()) << "no \"cannot connect\" while signed in";
}

// What a refusal says is what is true at the time: a request no part of
// the agent serves is "not available in this version", signed in or not;
// one that needs the service says that the user is not signed in, and only
// while that is so.
TEST_F(BridgeWithContacts, RefusalsSayWhatIsTrue) {
  // Keeps the text and the type, since "Information" and "Error" tell a thing that does not exist
  // from one that just needs a sign-in.
  std::vector<std::pair<QString, QString>> popups;
  QString conferenceText;
  QObject::connect(agent_.get(), &AgentApi::showPopup,
                   [&](const QString& t, const QString& type) { popups.push_back({t, type}); });
  QObject::connect(agent_.get(), &AgentApi::notifyConferenceCreated,
                   [&](bool, QString, QString t) { conferenceText = t; });
  using Request = std::function<void(AgentApi&)>;
  // The requests are kept in three tables by what they need, and each table is run before and
  // after the sign-in. A new request of the agent belongs into the table whose answers it gives.
  const std::vector<std::pair<const char*, Request>> neverServed = {
      {"active speaker", [](AgentApi& a) { a.setActiveSpeaker("room@conference.example.org", "bob@example.org"); }},
      {"moderation", [](AgentApi& a) { a.setModerationAttributes(gui::ModerationMap()); }},
      {"set bit rate", [](AgentApi& a) { a.setUserBitrate("bob@example.org", 512); }},
  };
  // Served by the server's conference service once signed in; this
  // server has none.
  const std::vector<std::pair<const char*, Request>> needService = {
      {"accept invitation", [](AgentApi& a) { a.acceptConferenceInvitation("room@conference.example.org", false); }},
      {"decline invitation", [](AgentApi& a) { a.declineConferenceInvitation("room@conference.example.org"); }},
      {"remove conference", [](AgentApi& a) { a.removeConference(kAlice, "room@conference.example.org"); }},
      {"material list", [](AgentApi& a) { a.requestMaterialList("room@conference.example.org"); }},
      {"delete material", [](AgentApi& a) { a.deleteMaterial("room@conference.example.org", "m"); }},
      {"upload material", [](AgentApi& a) { a.uploadMaterial("room@conference.example.org", "/etc/hostname"); }},
      {"download material", [](AgentApi& a) { a.downloadMaterial("room@conference.example.org", "l", "/tmp/y"); }},
  };
  const std::vector<std::pair<const char*, Request>> needSignIn = {
      {"roster", [](AgentApi& a) { a.requestRoster(); }},
      {"call history", [](AgentApi& a) { a.requestCallHistory(); }},
      {"chat history", [](AgentApi& a) { a.requestHistory("bob@example.org"); }},
      {"profile", [](AgentApi& a) { a.requestUserInfo("bob@example.org"); }},
      {"window list", [](AgentApi& a) { a.requestWindowList("bob@example.org"); }},
      {"share window", [](AgentApi& a) { a.shareWindow("bob@example.org", gui::WindowInfo()); }},
  };
  // Runs each request on its own and expects exactly one pop-up for it. The count is taken after
  // settle(), so a second message about the same request fails the test.
  auto check = [&](const std::vector<std::pair<const char*, Request>>& requests, const QString& text,
                   const QString& type) {
    for (const auto& r : requests) {
      SCOPED_TRACE(r.first);
      popups.clear();
      r.second(*agent_);
      ASSERT_TRUE(waitFor([&] { return !popups.empty(); }, 3000));
      settle();
      ASSERT_EQ(popups.size(), 1u);
      EXPECT_EQ(popups[0].first, text);
      EXPECT_EQ(popups[0].second, type);
    }
  };
  // Files go over a link of their own to the server, which this one has not:
  // an offer is refused as not signed in, before the sign-in and after it;
  // an answer to a transfer the agent does not hold is not worth a word.
  const std::vector<std::pair<const char*, Request>> files = {
      {"send file", [](AgentApi& a) { a.sendFile("bob@example.org", "/tmp/x"); }},
  };
  const QString noFileLink = "The file was not sent: you are not signed in.";
  check(files, noFileLink, "Error");
  popups.clear();
  agent_->answerFile("bob@example.org", gui::FileSharingInfo());
  // Nothing is expected to come, so the event loop is simply run before looking.
  settle();
  EXPECT_TRUE(popups.empty());

  // Before the sign-in.
  check(neverServed, StandInAgent::notAvailableText(), "Information");
  // Before the sign-in the agent cannot know whether the server has a conference service, so these
  // requests give the same text as those it does not serve at all.
  check(needService, StandInAgent::notAvailableText(), "Information");
  check(needSignIn, "You are not signed in.", "Error");

  signIn();
  check(files, noFileLink, "Error");
  check(neverServed, StandInAgent::notAvailableText(), "Information");
  // The same table as before the sign-in, now with another text: the agent has looked at the
  // server and found no service there.
  check(needService, BridgeAgent::noConferenceServiceText(), "Information");
  for (const auto& r : needSignIn) {
    SCOPED_TRACE(r.first);
    // The requests answer through signals of their own now. A pop-up would mean that one of them
    // is still turned down.
    popups.clear();
    r.second(*agent_);
    settle();
    EXPECT_TRUE(popups.empty()) << "served while signed in";
  }
  agent_->createConference(kAlice, gui::ConferenceInfo());
  ASSERT_TRUE(waitFor([&] { return !conferenceText.isEmpty(); }));
  // Creating a conference reports its failure in its own result signal and not in a pop-up.
  EXPECT_EQ(conferenceText, BridgeAgent::noConferenceServiceText());

  // Inviting with no conference running makes one and enters it: the entry
  // fails with the service's absence, told as the entry's result.
  QString startedText;
  QObject::connect(agent_.get(), &AgentApi::notifyConferenceStarted,
                   [&](bool ok, const QString&, const QString& t) { startedText = ok ? "started" : t; });
  popups.clear();
  agent_->inviteToConference({"bob@example.org"}, true);
  ASSERT_TRUE(waitFor([&] { return !startedText.isEmpty(); }, 5000));
  EXPECT_EQ(startedText, BridgeAgent::noConferenceServiceText());
  // The failure is told once, through the result of the entry; a pop-up beside it would say it
  // twice.
  EXPECT_TRUE(popups.empty());
}

TEST(BridgeNoEngine, WithoutTheEngineTheServiceIsNotAvailable) {
  app();
  QTemporaryDir dir;
  // A null factory gives an agent that runs without an engine.
  BridgeAgent agent(dir.path() + "/parlavorc", nullptr);
  QStringList popups;
  QObject::connect(&agent, &AgentApi::showPopup, [&](const QString& t, const QString&) { popups << t; });
  agent.requestRoster();
  agent.sendFile("bob@example.org", "/tmp/x");
  settle();
  // The two texts differ and come in the order of the requests: the roster would need a
  // connection, the sending of files is not offered at all.
  EXPECT_EQ(popups, (QStringList{StandInAgent::notConnectedText(), StandInAgent::notAvailableText()}));
}

TEST_F(BridgeWithContacts, ContactChangesAreKeptLocally) {
  signIn();
  // The three changes below give one update each, in the order they were made: added, renamed,
  // removed.
  std::vector<gui::ContactInfo> updates;
  QObject::connect(agent_.get(), &AgentApi::notifyUpdateRoster,
                   [&](const QString&, const gui::RosterStruct& r) { for (auto& c : r) updates.push_back(c); });
  agent_->addContact("Carol@Example.org", "");
  agent_->renameContact("bob@example.org", "Robert");
  agent_->removeContact("carol@example.org");
  std::vector<gui::ContactInfo> popups;
  bool refused = false;
  QObject::connect(agent_.get(), &AgentApi::showPopup, [&] { refused = true; });
  // The user's own address is refused with a pop-up and must not add a fourth update.
  agent_->addContact(kAlice, "");
  ASSERT_TRUE(waitFor([&] { return updates.size() == 3 && refused; }));
  EXPECT_EQ(updates[0].jid, "carol@example.org");
  EXPECT_EQ(updates[0].group, "General");
  EXPECT_EQ(updates[1].name, "Robert");
  // The removed contact is still sent in an update, with this state marking it as gone, so the
  // client knows which entry to take out.
  EXPECT_EQ(updates[2].itemState, 3);

  // On disk shortly after, written by the agent's writer.
  AccountStore again(dir_.path() + "/accounts", kAlice);
  ASSERT_TRUE(waitFor([&] {
    return again.load() && again.contacts().size() == 1 && again.contacts()[0].name == "Robert";
  }, 5000));
}

// Adding and removing go to the server; a request is allowed at once while
// the option says so, otherwise it waits for the user's answer; a peer that
// accepted ours, or that the user allowed, joins the list.
TEST_F(BridgeWithContacts, ContactsAndSubscriptionsGoThroughTheEngine) {
  signIn();
  std::vector<std::pair<QString, QString>> events;
  QObject::connect(agent_.get(), &AgentApi::notifySubscription,
                   [&](const QString& jid, const QString& type) { events.push_back({jid, type}); });
  // Asks the agent for its whole list each time and looks the address up in it. The connection
  // exists for this one question, since its lambda writes to a local variable.
  auto listed = [&](const char* jid) {
    const gui::RosterStruct roster = [&] {
      gui::RosterStruct r;
      auto c = QObject::connect(agent_.get(), &AgentApi::notifyRoster,
                                [&](const QString&, const gui::RosterStruct& got) { r = got; });
      agent_->requestRoster();
      settle();
      QObject::disconnect(c);
      return r;
    }();
    // Being in the answer is not enough: an entry counts as listed when its inList mark is set.
    for (const gui::ContactInfo& c : roster)
      if (c.jid == jid && c.inList) return true;
    return false;
  };
  EXPECT_TRUE(port_->operations().contains("answering user"));
  port_->clearOperations();

  agent_->addContact("Carol@Example.org/desk", "");
  agent_->removeContact("bob@example.org");
  settle();
  // The address is sent without its resource and in lower case, and the two requests go out in the
  // order they were made.
  EXPECT_EQ(port_->operations(), (QStringList{"add carol@example.org", "remove bob@example.org"}));
  EXPECT_TRUE(listed("carol@example.org"));
  EXPECT_FALSE(listed("bob@example.org"));

  // A row is one event from a peer. It tells whether the option allows requests by itself, what
  // the agent answers the engine at once, and whether the peer is in the list afterwards.
  struct Case {
    bool automatic;
    const char* peer;
    const char* type;
    QStringList answers;  // what reaches the engine at once
    bool joins;
  } cases[] = {
      {true, "dave@example.org", "subscribe", {"answer dave@example.org allow"}, true},
      {false, "erin@example.org", "subscribe", {}, false},
      // An answer alone lists nothing: the server's list decides.
      {false, "frank@example.org", "subscribed", {}, false},
      {false, "grace@example.org", "unsubscribe", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peer);
    agent_->setOption("options.subscriptions.automatically-allow-authorization", c.automatic);
    port_->clearOperations();
    events.clear();
    port_->events()->onSubscription(c.peer, c.type);
    ASSERT_TRUE(waitFor([&] { return !events.empty(); }));
    // The client hears of the event in every row, even where the agent has already answered the
    // request itself.
    EXPECT_EQ(events[0], (std::pair<QString, QString>{c.peer, c.type}));
    // Only Dave's request is answered here, as the option is on for him. Erin's has to stay open,
    // with no "allow" and no "deny", until the user decides.
    EXPECT_EQ(port_->operations(), c.answers);
    EXPECT_EQ(listed(c.peer), c.joins);
  }

  // The engine hands roster and presence events over apart: the peer's
  // answer to our request may come after the peer has already left the
  // server's list again, and must not bring it back.
  port_->events()->onRosterItem("ivan@example.org", "both", false);
  settle();
  EXPECT_TRUE(listed("ivan@example.org"));
  // "none" takes Ivan out again before his "subscribed" comes. If that answer added contacts by
  // itself, he would be back in the list.
  port_->events()->onRosterItem("ivan@example.org", "none", false);
  port_->events()->onSubscription("ivan@example.org", "subscribed");
  settle();
  EXPECT_FALSE(listed("ivan@example.org"));

  // The user's answers to the request that waited.
  port_->clearOperations();
  // Refusing lists nobody. The same request is then allowed, which shows that a first refusal does
  // not block a later answer.
  agent_->answerSubscription("erin@example.org", false);
  settle();
  EXPECT_FALSE(listed("erin@example.org"));
  agent_->answerSubscription("erin@example.org", true);
  settle();
  EXPECT_TRUE(listed("erin@example.org"));
  EXPECT_EQ(port_->operations(), (QStringList{"answer erin@example.org deny", "answer erin@example.org allow"}));

  // Refused by the engine: nothing is listed, the user is told.
  QStringList popups;
  QObject::connect(agent_.get(), &AgentApi::showPopup, [&](const QString& t, const QString&) { popups << t; });
  // The engine turns the next "add" down at once, so the contact must not be entered before its
  // result is known.
  port_->setResult("add", 1);
  agent_->addContact("heidi@example.org", "");
  ASSERT_TRUE(waitFor([&] { return !popups.isEmpty(); }));
  EXPECT_FALSE(listed("heidi@example.org"));
}

// The agent signs in again by itself after a loss, and also after an attempt that failed because
// the server was still away.
TEST_F(Bridge, LostConnectionReconnects) {
  agent_->setOption("connection.reconnect", true);
  signIn();
  std::vector<gui::AccountStatus> statuses;
  QObject::connect(agent_.get(), &AgentApi::notifyStatusChanged,
                   [&](const QString&, gui::AccountStatus s) { statuses.push_back(s); });
  port_->clearOperations();
  port_->events()->onLoggedOut(3);
  ASSERT_TRUE(waitFor([&] { return !statuses.empty(); }));
  // The loss is shown as offline first, before any attempt to sign in again.
  EXPECT_EQ(statuses[0], gui::StatusOffline);
  ASSERT_TRUE(waitFor([&] { return port_->operations().filter("login ").size() >= 1; }));
  port_->events()->onLoggedOut(4);  // still away: tried again
  ASSERT_TRUE(waitFor([&] { return port_->operations().filter("login ").size() >= 2; }));
  // The second attempt succeeds, and the online status comes back without the user doing anything.
  port_->events()->onLoggedIn();
  ASSERT_TRUE(waitFor([&] { return statuses.back() == gui::StatusOnline; }));
}

// Reconnects wait longer each time, up to the cap, and end for good when
// the server refuses the password.
TEST_F(Bridge, ReconnectsBackOffAndStopOnARefusedPassword) {
  agent_->setOption("connection.reconnect", true);
  // 400 ms for an answer to a sign-in, 100 ms before the first reconnect and 400 ms as the longest
  // delay.
  agent_->setTimeouts(400, 100, 400);
  // The delay doubles with every attempt, 100, 200, 400, and is then held at the cap. Attempt 9
  // would come to 100 * 512 = 51200 and is cut to 400; for attempt 100 the doubling would not fit
  // an int, so it must stop before it is worked out.
  EXPECT_EQ(agent_->reconnectDelayMs(0), 100);
  EXPECT_EQ(agent_->reconnectDelayMs(1), 200);
  EXPECT_EQ(agent_->reconnectDelayMs(2), 400);
  EXPECT_EQ(agent_->reconnectDelayMs(9), 400);
  EXPECT_EQ(agent_->reconnectDelayMs(100), 400) << "no overflow past the cap";
  signIn();
  std::vector<gui::AccountStatus> statuses;
  QStringList popups;
  QObject::connect(agent_.get(), &AgentApi::notifyStatusChanged,
                   [&](const QString&, gui::AccountStatus s) { statuses.push_back(s); });
  QObject::connect(agent_.get(), &AgentApi::showPopup, [&](const QString& t, const QString&) { popups << t; });
  port_->clearOperations();
  QElapsedTimer clock;
  clock.start();
  port_->events()->onLoggedOut(3);
  // Counts the sign-ins since the record was cleared, which are all reconnects until the fresh
  // signIn() near the end.
  auto logins = [&] { return port_->operations().filter("login ").size(); };

  // Each attempt fails: the server is still away. The fourth attempt gets
  // no answer at all and runs into the sign-in time-out.
  std::vector<int> planned;
  std::vector<qint64> at;
  for (int attempt = 1; attempt <= 5; ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_TRUE(waitFor([&] { return logins() >= attempt; }, 5000));
    at.push_back(clock.elapsed());
    planned.push_back(agent_->lastReconnectDelayMs());
    // Each failure lets the agent plan the next attempt. The fourth is left without an answer, so
    // there the time-out of 400 ms has to do it.
    if (attempt != 4) port_->events()->onLoggedOut(5);
  }
  // The delays used before attempts one to five. The silent fourth attempt counts like a failed
  // one and does not set the delay back.
  EXPECT_EQ(planned, (std::vector<int>{100, 200, 400, 400, 400}));
  // Compares the time between two attempts with the delay planned. A tenth is allowed off, 360 ms
  // for 400, because timers may fire a little early; there is no upper bound, as a busy machine
  // may be late.
  for (size_t i = 1; i < at.size(); ++i)
    EXPECT_GE(at[i] - at[i - 1], planned[i] * 9 / 10) << "attempt " << i + 1 << " waited";
  EXPECT_TRUE(port_->operations().contains("logout")) << "the unanswered attempt is ended";

  // The sixth attempt: the password is refused. No more attempts.
  ASSERT_TRUE(waitFor([&] { return logins() >= 6; }, 5000));
  // A refused password cannot succeed by being tried again, so this one reason ends the
  // reconnecting and is told to the user.
  port_->events()->onLoggedOut(1);
  ASSERT_TRUE(waitFor([&] { return !popups.isEmpty() && popups.last().contains("password"); }));
  const int tried = logins();
  // Three times the longest delay: an attempt still planned would have come due by now, and
  // settle() gives it the event loop to run in.
  QThread::msleep(1200);
  settle();
  EXPECT_EQ(logins(), tried) << "no attempt after a refused password";
  EXPECT_EQ(statuses.back(), gui::StatusOffline);

  // A fresh sign-in works, and a later loss starts again at the first delay.
  signIn();
  port_->events()->onLoggedOut(3);
  // The sign-in above is number tried + 1, so the first reconnect after it is the next one.
  ASSERT_TRUE(waitFor([&] { return logins() > tried + 1; }, 5000));
  // The successful sign-in has set the count of attempts back, so the delay is the first one and
  // not the cap.
  EXPECT_EQ(agent_->lastReconnectDelayMs(), 100);
}

// The same account signed in elsewhere: this session gives way once, with
// the reason, whether it was signed in or reconnecting.
TEST_F(Bridge, SignedInElsewhereEndsReconnecting) {
  agent_->setOption("connection.reconnect", true);
  agent_->setTimeouts(2000, 100, 400);
  // The first round meets the conflict while signed in, the second while a reconnect is waiting
  // for its answer. Both start from a fresh signIn(), which also shows that the conflict does not
  // keep the user from coming back.
  for (bool whileReconnecting : {false, true}) {
    SCOPED_TRACE(whileReconnecting);
    signIn();
    QStringList popups;
    auto c = QObject::connect(agent_.get(), &AgentApi::showPopup,
                              [&](const QString& t, const QString&) { popups << t; });
    port_->clearOperations();
    if (whileReconnecting) {
      port_->events()->onLoggedOut(3);
      ASSERT_TRUE(waitFor([&] { return port_->operations().filter("login ").size() >= 1; }, 5000));
      // The lost connection may have told the user something itself; what follows is to be counted
      // alone.
      popups.clear();
    }
    port_->events()->onLoggedOut(6);
    ASSERT_TRUE(waitFor([&] { return !popups.isEmpty(); }));
    EXPECT_EQ(popups, QStringList{"Signed in from another place"});
    const int tried = port_->operations().filter("login ").size();
    // Longer than twice the cap of 400 ms, so a reconnect that was still planned would show.
    // Signing in again here would throw the other place out, and the two would go on displacing
    // each other.
    QThread::msleep(1000);
    settle();
    EXPECT_EQ(port_->operations().filter("login ").size(), tried) << "no attempt after the conflict";
    EXPECT_EQ(popups.size(), 1);
    QObject::disconnect(c);
  }
}

// The refusal comes while the session is running and not in answer to an attempt. The reconnect
// option is on, and still no attempt may follow.
TEST_F(Bridge, APasswordRefusedWhileSignedInIsNotRetried) {
  agent_->setOption("connection.reconnect", true);
  signIn();
  QStringList popups;
  QObject::connect(agent_.get(), &AgentApi::showPopup, [&](const QString& t, const QString&) { popups << t; });
  port_->clearOperations();
  port_->events()->onLoggedOut(1);
  ASSERT_TRUE(waitFor([&] { return !popups.isEmpty(); }));
  EXPECT_TRUE(popups[0].contains("password")) << popups[0].toStdString();
  // Three times the 200 ms that start() sets as the first delay.
  QThread::msleep(600);
  settle();
  EXPECT_TRUE(port_->operations().filter("login ").isEmpty());
}

TEST_F(Bridge, EngineOptionsAndDevices) {
  // The engine gives its device names in one block with a zero byte after each name and one more
  // at the end. The length is passed in full, as a plain C string would end after "Built-in".
  port_->setOptionValue("mic.names", QByteArray("Built-in\0USB mic\0\0", 19));
  QList<QByteArray> mics;
  QObject::connect(agent_.get(), &AgentApi::notifyMicrophoneList, [&](const QList<QByteArray>& n) { mics = n; });
  agent_->requestMicrophoneList();
  ASSERT_TRUE(waitFor([&] { return !mics.isEmpty(); }));
  EXPECT_EQ(mics, (QList<QByteArray>{"Built-in", "USB mic"}));

  port_->clearOperations();
  // The client's name of an option and the engine's differ: "microphone" goes out as mic.current,
  // "codec.name" as it is, and "engine.transport.tls.caFile" without its "engine." prefix. An
  // option of the user interface, like the chat direction, is not sent.
  agent_->setOption("microphone", QByteArray("USB mic"));
  agent_->setOptions({{"codec.name", "OPUS"}, {"options.ui.chat.direction", true}});
  agent_->setOption("engine.transport.tls.caFile", "/tmp/ca.pem");
  QStringList ops = port_->operations();
  // Sorted, because the order in which these options are sent is not part of the promise.
  ops.sort();
  EXPECT_EQ(ops, (QStringList{"option codec.name=OPUS", "option mic.current=USB mic",
                              "option transport.tls.caFile=/tmp/ca.pem"}));

  // Stored engine options reach a new engine at start.
  start();
  ops = port_->operations();
  EXPECT_TRUE(ops.contains("option mic.current=USB mic"));
  EXPECT_TRUE(ops.contains("option transport.tls.caFile=/tmp/ca.pem"));
}

// A resolution chosen on the advanced page goes to the engine with its two
// bit rates.
TEST_F(Bridge, ChosenResolutionReachesTheEngineWithItsBitRates) {
  port_->clearOperations();
  // The values are handed on as the page writes them, braces and semicolons included. All four
  // must arrive from one Apply.
  agent_->setOptions({{"video.size", "{640;480}"},
                      {"video.encoder.bitrate", "1100"},
                      {"video.ars.bitrate", "{60;2500}"},
                      {"codec.name", "iLBC"}});
  QStringList ops = port_->operations().filter("option ");
  ops.sort();
  EXPECT_EQ(ops, (QStringList{"option codec.name=iLBC", "option video.ars.bitrate={60;2500}",
                              "option video.encoder.bitrate=1100", "option video.size={640;480}"}));
}

// Devices, volumes and their switches reach the engine, and what the client
// is told (and what is kept) is the engine's value; a refusal is shown and
// leaves the engine's value in place.
TEST_F(Bridge, DeviceOptionsReachTheEngineAndItsValueIsTold) {
  // Three values can differ: the one the client sets, the one the engine is sent, and the one the
  // engine then holds. `told` is the last of these, turned back into the client's terms, and it is
  // also what must be stored.
  struct Case {
    const char* what;
    const char* key;
    QVariant value;
    bool asSet;          // setOption, else setOptions (Apply)
    const char* pin;     // the engine keeps this value, when set
    int refuse;          // 1 at once, 2 when the engine has handled it
    const char* operation;
    QVariant told;
  };
  // Volumes show the scales at work. 41 is sent as 65535 * 41 / 100, about 26869; the engine keeps
  // 26214, which reads back as 40. 150 is cut to 100 and sent as 65535. 10 gives 6553.5 and is
  // sent as 6554, but it is refused, so the client is told the 100 the engine still has.
  const Case cases[] = {
      {"microphone", "microphone", QByteArray("Mic 2"), true, nullptr, 0, "option mic.current=Mic 2",
       QByteArray("Mic 2")},
      {"speaker on Apply", "speaker", QByteArray("Speaker 2"), false, nullptr, false,
       "option spk.current=Speaker 2", QByteArray("Speaker 2")},
      {"camera the engine could not open", "camera", QByteArray("Cam 9"), true, "Cam 1", false,
       "option cam.current=Cam 9", QByteArray("Cam 1")},
      {"microphone volume as the page sends it", "microphone.value", QString("40"), false, nullptr, false,
       "option mic.vol=26214", QString("40")},
      {"speaker volume as a number", "speaker.value", 100, true, nullptr, 0, "option spk.vol=65535", 100},
      {"volume above the scale", "speaker.value", QString("150"), true, nullptr, 0, "option spk.vol=65535",
       QString("100")},
      {"volume the engine rounds", "microphone.value", QString("41"), true, "26214", false,
       "option mic.vol=26869", QString("40")},
      {"automatic gain", "voice.wx.agc", true, false, nullptr, 0, "option voice.wx.agc=1", true},
      {"automatic gain off", "voice.wx.agc", QString("false"), true, nullptr, 0, "option voice.wx.agc=0",
       false},
      {"speaker mute", "spk.mute", true, true, nullptr, 0, "option spk.mute=1", true},
      {"refused device", "microphone", QByteArray("Gone"), true, nullptr, 1, "option mic.current=Gone",
       QByteArray("Mic 1")},
      {"refused volume on Apply", "speaker.value", QString("10"), false, nullptr, 1, "option spk.vol=6554",
       QString("100")},
      {"device the engine fails to open", "camera", QByteArray("Cam 7"), true, nullptr, 2,
       "option cam.current=Cam 7", QByteArray("Cam 1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The settings file stays the same over the rows, so a new agent sends the options stored by
    // earlier rows. That is why the fake's values are set, and its record cleared, after this
    // start.
    start();
    port_->setOptionValue("mic.current", "Mic 1");
    port_->setOptionValue("spk.vol", "65535");
    port_->setOptionValue("cam.current", "Cam 1");
    // A pinned value is what the fake goes on reporting whatever is set, like a device that did
    // not open or a volume that was rounded.
    if (c.pin) port_->pinOptionValue(c.key == QString("camera") ? "cam.current" : "mic.vol", c.pin);
    if (c.refuse == 1) port_->setResult("option", 8);
    // Here the engine accepts the option first and reports the failure later, so the agent has to
    // correct a value it had taken as set.
    if (c.refuse == 2) port_->refuseOptionLater("cam.current", 5);
    port_->clearOperations();
    QList<QPair<QString, QVariant>> told;
    QStringList popups;
    QObject::connect(agent_.get(), &AgentApi::optionChanged,
                     [&](const QString& k, const QVariant& v) { told.append({k, v}); });
    QObject::connect(agent_.get(), &AgentApi::showPopup, [&](const QString& t, const QString&) { popups << t; });
    if (c.asSet)
      agent_->setOption(c.key, c.value);
    else
      agent_->setOptions({{c.key, c.value}});
    ASSERT_TRUE(waitFor([&] { return !told.isEmpty(); }));
    settle();
    EXPECT_EQ(port_->operations(), QStringList{c.operation});
    // The client is told once, with the final value, and not first with the value asked for and
    // then with the correction.
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0].first, c.key);
    EXPECT_EQ(told[0].second, c.told) << told[0].second.toString().toStdString();
    // Checked apart from the value, since comparing two QVariants may convert them: a page that
    // sends its volume as text gets text back, and a number stays a number.
    EXPECT_EQ(told[0].second.type(), c.told.type());
    gui::OptionsHash kept{{c.key, QVariant()}};
    agent_->getOptions(kept);
    // The client and the stored options must agree. Otherwise the next start would ask again for a
    // device the engine has refused.
    EXPECT_EQ(kept.value(c.key), c.told) << "kept as the engine has it";
    EXPECT_EQ(popups.size(), c.refuse ? 1 : 0);
  }
}

// Enters a contact with nothing but its address, for the store tests that just need to tell
// contacts from strangers.
void putContact(AccountStore& store, const QString& jid) {
  gui::ContactInfo contact;
  contact.jid = jid;
  store.putContact(contact);
}

// The device tests put the engine's level meter where the test started last
// wants it and tell its level as that device's; a stopped test ends at 0.
TEST_F(Bridge, DeviceTestsMoveTheLevelMeterAndTellTheirLevels) {
  QTemporaryDir sounds;
  ASSERT_TRUE(QDir(sounds.path()).mkpath("sound"));
  // An empty file will do: the agent checks that the sound exists, and the fake plays nothing.
  QFile melody(sounds.path() + "/sound/test.wav");
  ASSERT_TRUE(melody.open(QIODevice::WriteOnly));
  melody.close();
  const QString test = sounds.path() + "/sound/test.wav";
  agent_->setSoundFolder(sounds.path());
  // Both meters write into one list, so a level told for the wrong device is seen as clearly as a
  // missing one.
  std::vector<std::pair<char, int>> told;  // 'm' or 's', level
  QObject::connect(agent_.get(), &AgentApi::notifyMicrophoneLevel, [&](int l) { told.push_back({'m', l}); });
  QObject::connect(agent_.get(), &AgentApi::notifySpeakerLevel, [&](int l) { told.push_back({'s', l}); });
  enum Act { MicOn, MicOff, SpeakerOn, SpeakerOff, Level };
  // A step gives one action and everything it may cause, in both directions. An empty list means
  // that nothing at all may be sent or told.
  struct Step {
    const char* what;
    Act act;
    float level;
    QStringList operations;
    std::vector<std::pair<char, int>> told;
  };
  // The steps form one sequence. The speaker test is started over the microphone test and takes
  // the meter, with input 0. When it ends, the meter goes back to input 1, as the microphone test
  // is still on. The meter is switched off when the last test has ended, and a level that arrives
  // later is dropped.
  const Step steps[] = {
      {"microphone test", MicOn, 0,
       {"option sound.record_wave=null", "option sound.level.input=1", "option sound.level.enable=1"}, {}},
      {"its level", Level, 57.4f, {}, {{'m', 57}}},
      {"the same level again", Level, 57.2f, {}, {}},
      {"speaker test over it", SpeakerOn, 0,
       {"option sound.play_wave=" + test, "option sound.level.input=0", "option sound.level.enable=1"}, {}},
      {"a level above the scale", Level, 120.f, {}, {{'s', 100}}},
      {"speaker test ends: back to the microphone", SpeakerOff, 0,
       {"option sound.play_wave=", "option sound.level.input=1", "option sound.level.enable=1"}, {{'s', 0}}},
      {"the microphone's level", Level, 3.f, {}, {{'m', 3}}},
      {"microphone test ends", MicOff, 0, {"option sound.record_wave=", "option sound.level.enable=0"}, {{'m', 0}}},
      {"a late level", Level, 50.f, {}, {}},
      {"ended twice", MicOff, 0, {}, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    port_->clearOperations();
    told.clear();
    switch (s.act) {
      case MicOn: agent_->testDevice(true, false); break;
      case MicOff: agent_->testDevice(false, false); break;
      case SpeakerOn: agent_->testDevice(true, true); break;
      case SpeakerOff: agent_->testDevice(false, true); break;
      // Levels come on a thread of the engine's; after join() the event is posted, and the wait
      // below delivers it.
      case Level: std::thread([&] { port_->events()->onAudioLevel(s.level, false); }).join(); break;
    }
    // The condition is never met, so this simply handles events for 30 ms, which is needed where a
    // step is expected to tell nothing.
    waitFor([] { return false; }, 30);
    EXPECT_EQ(port_->operations(), s.operations);
    EXPECT_EQ(told, s.told);
  }
}

// The speaker test plays its sound again once it has ended; a sound whose
// file is missing is told, and nothing is played.
TEST_F(Bridge, SpeakerTestRepeatsItsSoundAndAMissingSoundIsTold) {
  QTemporaryDir sounds;
  ASSERT_TRUE(QDir(sounds.path()).mkpath("sound"));
  // Just these two sounds exist. Any other default, such as the one for an incoming call, is
  // therefore a missing file.
  for (const char* name : {"/sound/test.wav", "/sound/send.wav"}) {
    QFile f(sounds.path() + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  agent_->setSoundFolder(sounds.path());
  QStringList popups;
  QObject::connect(agent_.get(), &AgentApi::showPopup, [&](const QString& t, const QString&) { popups << t; });
  const QString play = "option sound.play_wave=" + sounds.path() + "/sound/test.wav";
  agent_->testDevice(true, true);
  EXPECT_EQ(port_->operations().count(play), 1);
  // Runs the event loop over three of the agent's looks at the engine. The fake still holds the
  // file name as the sound being played, so none of them may start it again.
  waitFor([] { return false; }, 3 * BridgeAgent::kSoundRepeatPollMs);
  EXPECT_EQ(port_->operations().count(play), 1) << "not again while it plays";
  port_->setOptionValue("sound.play_wave", "");  // it ended
  // The agent finds at its next look that the sound has ended, and starts it once more as long as
  // the test is on.
  ASSERT_TRUE(waitFor([&] { return port_->operations().count(play) == 2; }, 2000));
  agent_->testDevice(false, true);
  // The sound ends after the test was switched off, the one moment at which a look still running
  // would start it again.
  port_->setOptionValue("sound.play_wave", "");
  waitFor([] { return false; }, 3 * BridgeAgent::kSoundRepeatPollMs);
  EXPECT_EQ(port_->operations().count(play), 2) << "not after the test";

  struct Case {
    const char* key;
    QVariant value;  // stored in the key first; invalid: the default
    QString played;  // empty: nothing
    bool told;
  };
  // The first two rows use one key. The row with the default has to come first, because the value
  // stored by the second stays in the options.
  const Case cases[] = {
      {"options.ui.notifications.sounds.outgoing-chat", QVariant(), sounds.path() + "/sound/send.wav", false},
      {"options.ui.notifications.sounds.outgoing-chat", sounds.path() + "/sound/test.wav",
       sounds.path() + "/sound/test.wav", false},
      {"options.ui.notifications.sounds.incoming-call", QVariant(), QString(), true},
      {"options.ui.notifications.sounds.test", QString("sound/../sound/none.wav"), QString(), true},
      {"options.ui.notifications.sounds.test", QString(""), QString(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.toString().toStdString());
    // An invalid value leaves the key untouched, so the agent falls back to the sound it has by
    // default.
    if (c.value.isValid()) agent_->setOption(c.key, c.value);
    port_->clearOperations();
    popups.clear();
    agent_->playSound(c.key);
    waitFor([] { return false; }, 30);
    EXPECT_EQ(port_->operations(), c.played.isEmpty() ? QStringList() : QStringList{"option sound.play_wave=" + c.played});
    EXPECT_EQ(popups.size(), c.told ? 1 : 0);
  }
}

TEST(AccountStoreTest, BoundedAndCorruptFilesKeptAside) {
  QTemporaryDir dir;
  AccountStore store(dir.path(), "a@b");
  // The larger limit belongs to contacts, so the sender has to be in the list before the messages
  // come.
  putContact(store, "c@d");
  // 50 messages too many, numbered from 0, so numbers 0 to 49 are dropped and the first one kept
  // is "50". The calls further down run over by 5 in the same way.
  for (int i = 0; i < AccountStore::kMessagesPerPeer + 50; ++i) {
    gui::ChatMessageInfo m;
    m.text = QString::number(i);
    store.addMessage("c@d", m);
  }
  for (int i = 0; i < AccountStore::kCalls + 5; ++i) {
    gui::CallInfo c;
    c.id = QString::number(i);
    store.addCall(c);
  }
  ASSERT_TRUE(store.save());
  // Opened as "A@B" and asked for "C@D": neither the account nor the contact depends on the case
  // of the letters.
  AccountStore loaded(dir.path(), "A@B");
  ASSERT_TRUE(loaded.load());
  ASSERT_EQ(loaded.messages("C@D").size(), AccountStore::kMessagesPerPeer);
  EXPECT_EQ(loaded.messages("c@d").first().text, "50") << "the oldest go first";
  ASSERT_EQ(loaded.calls().size(), AccountStore::kCalls);
  EXPECT_EQ(loaded.calls().first().id, "5");

  // Replaces the good file by one that breaks off in the middle, as after a write that did not
  // finish.
  QFile f(loaded.fileName());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("{ torn");
  f.close();
  AccountStore broken(dir.path(), "a@b");
  // A file that cannot be read gives false and an empty store. Its contents are kept under another
  // name instead of being overwritten by the next save, and keptAs() tells that name.
  EXPECT_FALSE(broken.load());
  EXPECT_TRUE(broken.contacts().isEmpty());
  EXPECT_TRUE(QFile::exists(loaded.fileName() + ".bad-1"));
  EXPECT_EQ(broken.keptAs(), loaded.fileName() + ".bad-1");
}

// People outside the contact list: their messages are kept apart, at most
// kMessagesPerStranger each and for the kStrangers heard from last; the
// contacts' histories are untouched by them, and a person added to the list
// keeps what was said.
TEST(AccountStoreTest, StrangersAreBoundedAndKeptApart) {
  QTemporaryDir dir;
  AccountStore store(dir.path(), "a@b");
  putContact(store, "friend@d");
  // A fixed start and one second more for every message give all of them different times, so
  // "heard from last" has one clear answer and does not depend on the clock of the machine.
  const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1700000000000);
  int tick = 0;
  for (int i = 0; i < AccountStore::kMessagesPerPeer; ++i) {
    gui::ChatMessageInfo m;
    m.text = QString::number(i);
    m.time = t0.addSecs(tick++);
    store.addMessage("friend@d", m);
  }
  // Ten people more than are kept. They write one after another, so the ten with the lowest
  // numbers are the ones heard from longest ago and are dropped whole.
  const int people = AccountStore::kStrangers + 10;
  for (int p = 0; p < people; ++p) {
    // Each of them writes ten messages more than are kept, numbered from 0, so the last one kept
    // ends in the limit plus 9.
    for (int round = 0; round < AccountStore::kMessagesPerStranger + 10; ++round) {
      gui::ChatMessageInfo m;
      m.from = QString("s%1@x").arg(p);
      m.text = QString("%1/%2").arg(p).arg(round);
      m.time = t0.addSecs(tick++);
      store.addMessage(m.from, m);
    }
  }
  for (AccountStore* s : {&store}) {
    QStringList strangers = s->strangers();
    strangers.sort();
    EXPECT_EQ(strangers.size(), AccountStore::kStrangers);
    // The highest numbers were heard from last.
    for (int p = people - AccountStore::kStrangers; p < people; ++p)
      EXPECT_TRUE(strangers.contains(QString("s%1@x").arg(p))) << p;
    for (const QString& who : strangers) {
      const auto list = s->messages(who);
      ASSERT_EQ(list.size(), AccountStore::kMessagesPerStranger);
      EXPECT_TRUE(list.last().text.endsWith(QString("/%1").arg(AccountStore::kMessagesPerStranger + 9)));
    }
    // The contact's history was full before the strangers began, and not one of its messages may
    // have made room for theirs.
    EXPECT_EQ(s->messages("friend@d").size(), AccountStore::kMessagesPerPeer);
  }
  ASSERT_TRUE(store.save());
  AccountStore loaded(dir.path(), "a@b");
  ASSERT_TRUE(loaded.load());
  EXPECT_EQ(loaded.strangers().size(), AccountStore::kStrangers);
  EXPECT_EQ(loaded.messages("friend@d").size(), AccountStore::kMessagesPerPeer);
  const QString last = QString("s%1@x").arg(people - 1);
  // Taken before the person becomes a contact, to compare the history on both sides of the move.
  const auto before = loaded.messages(last);

  // Becoming a contact takes the person off the strangers and keeps the messages where messages()
  // finds them.
  putContact(loaded, last);
  EXPECT_FALSE(loaded.strangers().contains(last));
  ASSERT_EQ(loaded.messages(last).size(), before.size());
  EXPECT_EQ(loaded.messages(last).first().text, before.first().text);
  gui::ChatMessageInfo more;
  more.text = "now a contact";
  loaded.addMessage(last, more);
  // As a stranger this person was at the limit, and one more message would have pushed the oldest
  // out. That the list grows shows that the larger limit of a contact applies now.
  EXPECT_EQ(loaded.messages(last).size(), before.size() + 1) << "bounded as a contact's now";
}

TEST(AccountStoreTest, AccountNamesCannotLeaveTheFolder) {
  EXPECT_EQ(AccountStore::fileFor("/x", "Alice@Example.org"), "/x/alice@example.org.json");
  // The slashes are written as %2F, so the whole name is one file name and the dots in it no
  // longer lead to a parent folder. The "@" is kept and the letters are lowered.
  EXPECT_EQ(AccountStore::fileFor("/x", "../../etc/passwd"), "/x/..%2F..%2Fetc%2Fpasswd.json");
}

TEST(BridgeNoEngine, WithoutTheEngineRequestsStillFail) {
  app();
  QTemporaryDir dir;
  BridgeAgent agent(dir.path() + "/parlavorc", nullptr);
  // Starts as a success, so that an agent which stayed silent would fail the comparison below.
  gui::LoginResult result = gui::LoginSuccess;
  QObject::connect(&agent, &AgentApi::notifyLoginResult, [&](gui::LoginResult r) { result = r; });
  agent.login(kAlice, "00", false, false);
  settle();
  EXPECT_EQ(result, gui::LoginConnectionFailed);
}

}  // namespace

// Storing a profile: only the user's own, with a picture of at most 10 MB,
// while signed in; the server's refusal and every refusal here answer false
// with a message, the edits going nowhere. The card sent holds the fields by
// their vCard paths and the picture with its type.
TEST_F(BridgeWithContacts, ProfilesAreStoredOnlyWhenTheyCanBe) {
  QStringList popups;
  std::vector<std::pair<QString, bool>> answers;
  QObject::connect(agent_.get(), &AgentApi::showPopup,
                   [&](const QString& t, const QString&) { popups << t; });
  QObject::connect(agent_.get(), &AgentApi::notifySetUserInfoResult,
                   [&](const QString& jid, bool ok) { answers.emplace_back(jid, ok); });
  gui::UserInfo info;
  info.givenName = "Alice";
  info.birthday = QDate(1990, 2, 3);
  // The escape \x89 is one byte, which makes six in all; the engine operation below names this
  // size.
  info.photo = QByteArray("\x89PNG\r\n", 6);
  // One refusal from start to end: the answer is false and names the address asked for, exactly
  // one pop-up gives the reason, and the engine has been sent nothing.
  auto refused = [&](const QString& jid, const gui::UserInfo& i, const QString& text) {
    popups.clear();
    answers.clear();
    port_->clearOperations();
    agent_->setUserInfo(jid, i);
    EXPECT_TRUE(waitFor([&] { return !answers.empty(); })) << text.toStdString();
    EXPECT_EQ(answers, (std::vector<std::pair<QString, bool>>{{jid, false}})) << text.toStdString();
    EXPECT_EQ(popups, QStringList{text});
    EXPECT_TRUE(port_->operations().isEmpty()) << text.toStdString();
  };
  // Tried before the sign-in with data that would otherwise be accepted, so the missing session is
  // the only ground for refusing.
  refused(kAlice, info, "The profile was not saved: you are not signed in.");
  signIn();
  refused("bob@example.org", info, "Only your own profile can be saved.");
  gui::UserInfo huge = info;
  // One byte over the limit, the smallest picture that must be turned down.
  huge.photo = QByteArray(BridgeAgent::kMaxProfilePhoto + 1, 'x');
  refused(kAlice, huge, "The picture is too large to save: at most 10 MB.");

  answers.clear();
  popups.clear();
  port_->clearOperations();
  agent_->setUserInfo(kAlice, info);
  // The fields stand under their vCard names with the date as year, month and day, and the picture
  // is given by its six bytes. A field the user left out is not sent.
  EXPECT_EQ(port_->operations(), QStringList{"store BDAY=1990-02-03;N/GIVEN=Alice photo 6"});
  // An answer to another request, and a favourable one: if the number were not compared, the
  // client would be told that the profile was saved.
  port_->events()->onProfileStored(port_->lastProfileRequest() + 7, true);  // not ours
  port_->events()->onProfileStored(port_->lastProfileRequest(), false);
  ASSERT_TRUE(waitFor([&] { return !answers.empty(); }));
  EXPECT_EQ(answers, (std::vector<std::pair<QString, bool>>{{kAlice, false}}));
  EXPECT_EQ(popups, QStringList{"The profile was not saved: the server refused it."});
  answers.clear();
  // The same edits once more after the refusal, this time with the server agreeing: a failed
  // attempt must not block the next.
  agent_->setUserInfo(kAlice, info);
  port_->events()->onProfileStored(port_->lastProfileRequest(), true);
  ASSERT_TRUE(waitFor([&] { return !answers.empty(); }));
  EXPECT_EQ(answers, (std::vector<std::pair<QString, bool>>{{kAlice, true}}));
}

// The status text the user chose goes with every presence and with the
// first one after the next start; the auto-away message never replaces it.
TEST_F(Bridge, TheOwnStatusTextIsKeptOverARestart) {
  signIn();
  // The spaces around the text are removed before it is stored and sent.
  agent_->setStatus(kAlice, gui::StatusAway, "  back at three ");
  // The agent is ended with no word from the engine about the status, so the text has to be kept
  // when it is chosen and not when it is confirmed.
  start();
  QVariant shown;
  QObject::connect(agent_.get(), &AgentApi::optionChanged,
                   [&](const QString& key, const QVariant& value) {
                     if (key == "agent.status.text") shown = value;
                   });
  // The stored text is asked for like any other option and comes back as optionChanged.
  agent_->requestOption("agent.status.text");
  ASSERT_TRUE(waitFor([&] { return shown.isValid(); }));
  EXPECT_EQ(shown.toString(), "back at three");
  port_->clearOperations();
  signIn();
  // Finds the first sign-in among the operations, since starting and signing in may record others
  // around it.
  auto login = [&] {
    for (const QString& op : port_->operations())
      if (op.startsWith("login ")) return op;
    return QString();
  };
  // The text is sent with the sign-in itself, so the first presence others see already carries it.
  EXPECT_EQ(login(), "login 1 alice@example.org:5222 back at three");
  // Cleared by the user: cleared for the next start too.
  agent_->setStatus(kAlice, gui::StatusOnline, "");
  start();
  port_->clearOperations();
  signIn();
  EXPECT_EQ(login(), "login 1 alice@example.org:5222 ");
}

// The Layout menu's choice ("agent.layout.name") reaches the engine as its
// view options: grid, layout type and speaker selector, the grid first (it
// resets the type). A name that is no layout changes nothing.
TEST_F(BridgeWithContacts, ConferenceLayoutNameSetsTheEnginesViewOptions) {
  signIn();
  // One name stands for three engine options, and every known name sets all three, so no choice
  // depends on the layout that was in force before. "auto" is the one that sets the layout type to
  // 1.
  const struct {
    const char* name;
    QStringList operations;
  } cases[] = {
      {"grid", {"option view.grid=1", "option renderer.layout_type=0", "option video.speaker-selector=0"}},
      {"speaker", {"option view.grid=0", "option renderer.layout_type=0", "option video.speaker-selector=1"}},
      {"auto", {"option view.grid=0", "option renderer.layout_type=1", "option video.speaker-selector=1"}},
      {"click", {"option view.grid=0", "option renderer.layout_type=0", "option video.speaker-selector=0"}},
      {"mosaic", {}},
  };
  for (const auto& c : cases) {
    port_->clearOperations();
    agent_->setOption("agent.layout.name", QString(c.name));
    // Keeps the view options and drops any other operation. The lists are compared in order, so an
    // agent that sent the grid after the type would fail here.
    const QStringList got = port_->operations().filter(QRegularExpression("^option (view|renderer|video)\\."));
    EXPECT_EQ(got, c.operations) << c.name;
  }
}
