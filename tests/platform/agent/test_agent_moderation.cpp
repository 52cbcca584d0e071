// A running conference at the agent, on the fake engine port: the
// conference call's party events become the client's join, leave and
// attribute signals; moderation, bit-rate and active-speaker requests
// become the exact requests to the conference call.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "platform/agent/bridge_agent.h"
#include "platform/agent/fake_engine_port_conferences.h"
#include "tests/platform/agent/agent_test_support.h"
#include "tests/platform/agent/signed_in_agent.h"

namespace {

const char kAlice[] = "alice@example.org";
const char kConference[] = "c4711@example.org";

EngineParty Party(const QString& jid, const QString& name, const QString& speaker) {
  EngineParty p;
  p.jid = jid;
  p.name = name;
  p.attributes = {{"banned", "0"}, {"speaker", speaker}, {"owner", jid.startsWith("alice") ? "1" : "0"}};
  return p;
}

class AgentModeration : public ::testing::Test {
 protected:
  void SetUp() override {
    agent_ = signedInAgent(dir_.path() + "/parlavorc", &port_);
    // The three signals are written as text lines into one list, so the tests check the order
    // between different signals as well as their content.
    QObject::connect(agent_.get(), &AgentApi::notifyPartyJoin,
                     [this](const QString& c, const QString& j, const gui::ContactInfo& who) {
                       events_ << "join " + c + " " + j + " " + who.name;
                     });
    QObject::connect(agent_.get(), &AgentApi::notifyPartyLeave,
                     [this](const QString& c, const QString& j) { events_ << "leave " + c + " " + j; });
    QObject::connect(agent_.get(), &AgentApi::notifyModerationAttribute,
                     [this](const QString& c, const gui::ModerationMap& m) {
                       QString s = "attributes " + c;
                       // One signal makes one line, however many parties and attributes it holds.
                       // They come out in key order: Party() puts speaker before owner, yet the
                       // expected lines have banned, owner, speaker.
                       for (auto it = m.cbegin(); it != m.cend(); ++it)
                         for (auto a = it.value().cbegin(); a != it.value().cend(); ++a)
                           s += " " + it.key() + ":" + a.key() + "=" + a.value();
                       events_ << s;
                     });
    // The conference call, talking, with its list as the conference sent it.
    gui::ContactInfo conference;
    conference.jid = kConference;
    agent_->startCall(kAlice, conference);
    // The events carry only numbers, so the fake must hold call 5 and its parties before the
    // matching event is raised. The call's address ends in "/focus", while the signals name the
    // bare conference address.
    port_->setCall({5, QString(kConference) + "/focus", "", 3});
    port_->events()->onCallCreated(5);
    port_->events()->onCallConnected(5);
    port_->setParty(5, 1, Party("alice@example.org", "Alice", "1"));
    port_->setParty(5, 2, Party("bob@example.org/desk", "Bob", "1"));
    port_->events()->onPartiesListReady(5);
    // Two parties with a join and an attributes line each make four lines. The tests start from
    // exactly this state, and the first one checks it.
    ASSERT_TRUE(waitFor([&] { return events_.size() >= 4; })) << events_.join("\n").toStdString();
  }

  // Declared before agent_, so the directory with the settings file is removed only after the
  // agent is destroyed.
  QTemporaryDir dir_;
  std::unique_ptr<BridgeAgent> agent_;
  // Owned by the agent: signedInAgent stores the address of the port it hands over, so this
  // pointer is good only as long as agent_ lives.
  FakeConferencePort* port_ = nullptr;
  QStringList events_;
};

TEST_F(AgentModeration, PartyEventsBecomeJoinsLeavesAndAttributes) {
  EXPECT_EQ(QStringList({"join c4711@example.org alice@example.org Alice",
                         "attributes c4711@example.org alice@example.org:banned=0 alice@example.org:owner=1 "
                         "alice@example.org:speaker=1",
                         "join c4711@example.org bob@example.org Bob",
                         "attributes c4711@example.org bob@example.org:banned=0 bob@example.org:owner=0 "
                         "bob@example.org:speaker=1"}),
            events_);
  events_.clear();
  port_->setParty(5, 3, Party("carol@example.org", "carol@example.org", "1"));
  port_->events()->onPartyJoin(5, 3);
  // Only the attributes that came are signalled, so bob's line has banned and speaker but no
  // owner. The entry with an empty party adds nothing to the line.
  port_->events()->onPartyAttributes(
      5, R"([{"party":"bob@example.org","attribs":{"speaker":"0", "banned":"1"}},{"party":"","attribs":{"x":"1"}}])");
  port_->events()->onPartyLeave(5, "xmpp:Carol@example.org/res");
  port_->events()->onPartyLeave(5, "nobody@example.org");
  ASSERT_TRUE(waitFor([&] { return events_.size() >= 4; }));
  // Four lines are already there: two for the join, one for the attributes, one for the leave.
  // Settling gives an unwanted fifth time to arrive before the comparison.
  settle();
  EXPECT_EQ(QStringList({"join c4711@example.org carol@example.org carol@example.org",
                         "attributes c4711@example.org carol@example.org:banned=0 carol@example.org:owner=0 "
                         "carol@example.org:speaker=1",
                         "attributes c4711@example.org bob@example.org:banned=1 bob@example.org:speaker=0",
                         "leave c4711@example.org carol@example.org"}),
            events_);

  // A list built anew without bob: bob left.
  events_.clear();
  port_->removeParty(5, 2);
  port_->events()->onPartiesListReady(5);
  ASSERT_TRUE(waitFor([&] { return !events_.isEmpty(); }));
  settle();
  EXPECT_EQ("leave c4711@example.org bob@example.org", events_.value(0));
  // Alice is still in the list and must not be announced again. indexOf takes an expression only
  // when it matches the whole line, hence the ".*" at its end.
  EXPECT_EQ(-1, events_.indexOf(QRegularExpression("join .*alice.*")));
}

TEST_F(AgentModeration, RequestsBecomeOneConferenceRequestEach) {
  // A map with two parties goes out as one request, in key order: bob is written first in the
  // case, alice comes first in the text. A party without attributes causes no request at all.
  struct Case {
    gui::ModerationMap map;
    const char* sent;  // empty: nothing sent
  } const cases[] = {
      {{{"bob@example.org", {{"speaker", "0"}}}}, R"(attributes 5 [{"party":"bob@example.org","attribs":{"speaker":"0"}}])"},
      {{{"bob@example.org", {{"kick", "1"}}}}, R"(attributes 5 [{"party":"bob@example.org","attribs":{"kick":"1"}}])"},
      {{{"bob@example.org", {{"banned", "2"}}}}, R"(attributes 5 [{"party":"bob@example.org","attribs":{"banned":"2"}}])"},
      {{{"bob@example.org", {{"presenter", "1"}, {"wantshare", "0"}}}, {"alice@example.org", {{"presenter", "0"}}}},
       R"(attributes 5 [{"party":"alice@example.org","attribs":{"presenter":"0"}},)"
       R"({"party":"bob@example.org","attribs":{"presenter":"1","wantshare":"0"}}])"},
      {{{"bob@example.org", {}}}, ""},
  };
  for (const Case& c : cases) {
    QStringList before = port_->conferenceOperations();
    agent_->setModerationAttributes(c.map);
    // The fake's list keeps growing, so cutting off its earlier length leaves what this case
    // added. There is no wait: the request has to be made before setModerationAttributes returns.
    QStringList now = port_->conferenceOperations().mid(before.size());
    EXPECT_EQ(*c.sent ? QStringList{c.sent} : QStringList{}, now) << c.sent;
  }

  // The bit rate of a party: sent to the conference, answered with it.
  QList<QPair<QString, int>> rates;
  QObject::connect(agent_.get(), &AgentApi::notifyUserBitrate,
                   [&](const QString& j, int k) { rates.append({j, k}); });
  // Asked before a rate was set, the answer is 0; asked again after 256 was set, it is 256.
  agent_->requestUserBitrate("bob@example.org");
  agent_->setUserBitrate("bob@example.org", 256);
  agent_->requestUserBitrate("bob@example.org");
  ASSERT_TRUE(waitFor([&] { return rates.size() == 2; }));
  EXPECT_EQ(qMakePair(QString("bob@example.org"), 0), rates[0]);
  EXPECT_EQ(qMakePair(QString("bob@example.org"), 256), rates[1]);
  agent_->setActiveSpeaker(kConference, "bob@example.org");
  // This address is not the running conference, so nothing may be sent. A request here would push
  // the bit-rate request out of the last two operations compared below.
  agent_->setActiveSpeaker("other@example.org", "bob@example.org");
  EXPECT_EQ(QStringList({R"(attributes 5 [{"party":"bob@example.org","attribs":{"bitrate":"256"}}])",
                         R"(attributes 5 [{"party":"bob@example.org","attribs":{"active_speaker":"1"}}])"}),
            port_->conferenceOperations().mid(port_->conferenceOperations().size() - 2));

  // The call ended: no conference to send to, and the user is told.
  bool closed = false;
  QStringList popups;
  QObject::connect(agent_.get(), &AgentApi::notifyCallClosed, [&] { closed = true; });
  QObject::connect(agent_.get(), &AgentApi::showPopup, [&](const QString& t, const QString&) { popups << t; });
  port_->events()->onCallEnded(5);
  ASSERT_TRUE(waitFor([&] { return closed; }));
  QStringList before = port_->conferenceOperations();
  // The same request as in the first case above, which was sent while the call ran. Now the pop-up
  // is awaited first, and then the list of operations must be unchanged.
  agent_->setModerationAttributes({{"bob@example.org", {{"speaker", "0"}}}});
  ASSERT_TRUE(waitFor([&] { return !popups.isEmpty(); }));
  EXPECT_EQ(StandInAgent::notAvailableText(), popups.value(0));
  EXPECT_EQ(before, port_->conferenceOperations());
}

}  // namespace

// Entered through the service: the conference's room carries its chat; a
// text of another room the engine is in (a call's own) is not the
// conference's, whoever wrote it.
TEST(AgentConferenceRoom, OnlyTheRunningConferencesRoomReachesItsChat) {
  QTemporaryDir dir;
  FakeConferencePort* port = nullptr;
  std::unique_ptr<BridgeAgent> agent = signedInAgent(dir.path() + "/parlavorc", &port);
  bool started = false;
  QObject::connect(agent.get(), &AgentApi::notifyConferenceStarted,
                   [&](bool ok, const QString&, const QString&) { started = ok; });
  QStringList shown;
  QObject::connect(agent.get(), &AgentApi::notifyMessage, [&](const QString& jid, const gui::ChatMessageInfo& m) {
    shown << jid + " " + m.from + " " + m.text;
  });
  gui::ConferenceInfo conference;
  conference.jid = "c4711@conference.example.org";
  agent->startConference(kAlice, conference);
  // Entering is a request to the service that needs an answer, so the test plays the service. It
  // polls until the request shows up among the fake's operations and keeps its text.
  QString asked;
  ASSERT_TRUE(waitFor([&] {
    const QStringList ops = port->conferenceOperations().filter("data conference@example.org ");
    if (!ops.isEmpty()) asked = ops.last();
    return !asked.isEmpty();
  }));
  // The JSON starts at the fourth space-separated field of the recorded operation. Taking
  // everything from there on keeps any spaces inside the JSON.
  const QJsonObject request =
      QJsonDocument::fromJson(asked.section(' ', 3).toUtf8()).object();
  ASSERT_EQ("enter", request.value("op").toString()) << asked.toStdString();
  // The seq is copied from the request, not written as a fixed number, so the answer stays paired
  // with it however many requests went before.
  const QJsonObject answer{{"seq", request.value("seq")}, {"ok", true}};
  port->events()->onCustomData("conference@example.org/service", "parlavo.conference",
                               QJsonDocument(answer).toJson(QJsonDocument::Compact));
  ASSERT_TRUE(waitFor([&] { return started; }));

  // The sender is the same in all three messages, so only the room can decide. The conference's
  // own text is in the middle, with a foreign one before and after it; settling below gives the
  // last one time to show up wrongly.
  port->events()->onRoomMessage("bob@conference.example.org", "bob@example.org/desk", "", "in the call's room");
  port->events()->onRoomMessage("c4711@conference.example.org", "bob@example.org/desk", "", "in the conference");
  port->events()->onRoomMessage("other@conference.example.org", "bob@example.org/desk", "", "elsewhere");
  ASSERT_TRUE(waitFor([&] { return !shown.isEmpty(); }));
  settle();
  EXPECT_EQ(QStringList{"c4711@conference.example.org bob@example.org in the conference"}, shown);
}

namespace {

// A share in the conference goes as its call's sharing video, whatever the
// sharing option says: the focus forwards video and carries no VNC.
TEST_F(AgentModeration, AShareInTheConferenceGoesAsItsSharingVideo) {
  // Both rounds run on the same agent and call, so the recorded operations are cleared at the
  // start of each.
  for (bool option : {false, true}) {
    SCOPED_TRACE(option ? "video option on" : "video option off");
    agent_->setOption(BridgeAgent::kShareAsVideoKey, option);
    port_->clearOperations();
    agent_->shareWindow(kConference, gui::WindowInfo{"xterm : top", 0x4a0001});
    agent_->stopSharing(kConference);
    settle();
    // Operations of the other way of sharing are collected too, so one of them would make the list
    // differ. Expected are just two call options: the window's number in hex to start, an empty
    // value to stop.
    QStringList sharing;
    for (const QString& op : port_->operations())
      if (op.startsWith("share") || op.startsWith("stop sharing") || op.startsWith("call option")) sharing << op;
    EXPECT_EQ(QStringList({"call option 5 vcam.screensharing=0x4a0001", "call option 5 vcam.screensharing="}),
              sharing);
  }
}

}  // namespace
