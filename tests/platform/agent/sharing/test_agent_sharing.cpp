// The agent's window sharing on the fake engine port: each request reaches
// the engine as the sharing option wants it (over VNC, or as the call's
// sharing video); the engine's states, which name no call or peer, are
// told for the share or view started last, each status once; the window
// list starts with the desktop.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <vector>

#include "platform/agent/bridge_agent.h"
#include "platform/agent/fake_engine_port.h"
#include "tests/platform/agent/agent_test_support.h"
#include "tests/platform/agent/signed_in_agent.h"

namespace {

// Bare addresses. In the calls made below bob is call 7 and carol call 8, the numbers the expected
// operations carry.
const char kBob[] = "bob@example.org";
const char kCarol[] = "carol@example.org";
// The client's three windows: local, remote, shared screen.
const QList<WId> kWindows{0x100, 0x200, 0x300};

// Requests go in through agent_, engine events through port_->events(); what comes out is read
// from the port's log of operations and from told_.
class AgentSharing : public ::testing::Test {
 protected:
  // The tests also call this by hand to get a fresh agent within one test. It does not clear
  // told_, so a test that compares told_ does that itself.
  void SetUp() override {
    // port_ is set anew for each agent and is not owned by the fixture; don't keep a copy of it
    // over a new SetUp().
    agent_ = signedInAgent(dir_.path() + "/parlavorc", &port_);
    QObject::connect(agent_.get(), &AgentApi::notifySharingStatus, [this](const QString& jid, gui::SharingStatus s) {
      told_ << QString("%1:%2").arg(jid.section('@', 0, 0)).arg(int(s));
    });
    QObject::connect(agent_.get(), &AgentApi::notifyIncomingSharing,
                     [this](const QString& jid) { told_ << "offer " + jid.section('@', 0, 0); });
    agent_->setVideoWindows(kWindows);
  }

  // A call with `peer`, placed by alice, talking.
  void talkTo(const QString& peer, unsigned id) {
    gui::ContactInfo who;
    who.jid = peer;
    agent_->startCall("alice@example.org", who);
    // The fake engine has to know the call before the events name its id, since the events carry
    // nothing else about it.
    port_->setCall({id, peer + "/desk", peer, 3});
    port_->events()->onCallCreated(id);
    port_->events()->onCallConnected(id);
    settle();
  }

  // The port's log cut down to sharing, in its original order, so operations of the call itself
  // don't disturb the comparison. " window " with both spaces catches "hide window" and "show
  // window"; the list request is matched whole as "windows".
  QStringList sharingOperations() const {
    QStringList out;
    for (const QString& op : port_->operations())
      if (op.startsWith("share") || op.startsWith("stop sharing") || op.contains(" window ") ||
          op.startsWith("call option") || op == "windows")
        out << op;
    return out;
  }

  QTemporaryDir dir_;
  std::unique_ptr<BridgeAgent> agent_;
  FakeEnginePort* port_ = nullptr;
  QStringList told_;
};

// Id 0 stands for the whole desktop.
gui::WindowInfo window(const QString& name, quint64 id) { return gui::WindowInfo{name, id}; }

// Each request and the engine operation it makes, over VNC and as video.
TEST_F(AgentSharing, EachRequestReachesTheEngineAsTheVideoOptionWants) {
  // The option is set to `asVideo` before `request` runs; `operations` is the complete expected
  // log, in order.
  struct Case {
    const char* what;
    bool asVideo;
    std::function<void(BridgeAgent&)> request;
    QStringList operations;
  };
  // Over VNC the window goes to the engine as a decimal number, as video in hex: 0x4a0001 is
  // 4849665. The name "Desktop" wins over its id, so 0x55 is shared as 0. Stopping a video share
  // sets the same call option to nothing. The sharing window is the third of kWindows, 0x300,
  // printed as 768.
  const std::vector<Case> cases{
      {"a window over VNC", false, [](BridgeAgent& a) { a.shareWindow(kBob, window("xterm : top", 0x4a0001)); },
       {"share 7 4849665"}},
      {"the desktop over VNC", false, [](BridgeAgent& a) { a.shareWindow(kBob, window("Desktop", 0)); },
       {"share 7 0"}},
      {"the desktop named with an id", false, [](BridgeAgent& a) { a.shareWindow(kBob, window("Desktop", 0x55)); },
       {"share 7 0"}},
      {"a window as video", true, [](BridgeAgent& a) { a.shareWindow(kBob, window("xterm : top", 0x4a0001)); },
       {"call option 7 vcam.screensharing=0x4a0001"}},
      {"the desktop as video", true, [](BridgeAgent& a) { a.shareWindow(kBob, window("Desktop", 0)); },
       {"call option 7 vcam.screensharing=0x0"}},
      {"a full address", false, [](BridgeAgent& a) { a.shareWindow("Bob@Example.org/desk", window("x", 9)); },
       {"share 7 9"}},
      {"stop over VNC", false, [](BridgeAgent& a) { a.stopSharing(kBob); }, {"stop sharing 7"}},
      {"stop as video", true, [](BridgeAgent& a) { a.stopSharing(kBob); },
       {"call option 7 vcam.screensharing="}},
      {"stop of a video share with the option turned off since", false,
       [](BridgeAgent& a) {
         // The option changes while the share runs. The stop has to go the way the share began;
         // going by the option's present value would send "stop sharing 7" and leave the video
         // option set.
         a.setOption(BridgeAgent::kShareAsVideoKey, true);
         a.shareWindow(kBob, window("x", 9));
         a.setOption(BridgeAgent::kShareAsVideoKey, false);
         a.stopSharing(kBob);
       },
       {"call option 7 vcam.screensharing=0x9", "call option 7 vcam.screensharing="}},
      {"stop of a VNC share with the option turned on since", true,
       [](BridgeAgent& a) {
         // The reverse: a share begun over VNC is stopped over VNC although the option now says
         // video.
         a.setOption(BridgeAgent::kShareAsVideoKey, false);
         a.shareWindow(kBob, window("x", 9));
         a.setOption(BridgeAgent::kShareAsVideoKey, true);
         a.stopSharing(kBob);
       },
       {"share 7 9", "stop sharing 7"}},
      {"hide", false, [](BridgeAgent& a) { a.hideSharedWindow(kBob, true); }, {"hide window bob@example.org"}},
      {"show in the sharing window", false, [](BridgeAgent& a) { a.hideSharedWindow(kBob, false); },
       {"show window bob@example.org 768"}},
      {"the list", false, [](BridgeAgent& a) { a.requestWindowList(kBob); }, {"windows"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh agent each time: no share started before.
    agent_.reset();
    SetUp();
    talkTo(kBob, 7);
    agent_->setOption(BridgeAgent::kShareAsVideoKey, c.asVideo);
    // Cleared after the call and the option are in place, so what those made the engine do is not
    // counted as the request's.
    port_->clearOperations();
    c.request(*agent_);
    settle();
    EXPECT_EQ(c.operations, sharingOperations());
  }
}

// The engine's states, and the requests that choose whom they are for.
// Steps: "share B" / "show B" / "hide B" / "stop B" (B: bob or carol),
// "closed B" and "offer B" from the engine, a digit an engine state.
TEST_F(AgentSharing, TheEnginesStatesAreToldForTheShareOrViewStartedLastEachOnce) {
  struct Case {
    const char* what;
    QStringList steps;
    QStringList told;
  };
  // State 1 is told as 3 for an own share and as 0 for a view; states 0 and 3 tell nothing. In
  // "sharer stopped" the closing and state 4 both mean the end, yet bob:2 comes once. A new offer
  // or a new share starts over, so the same status may be told again. In "the share stopped after
  // the view" the stop makes bob the one meant, so state 4 goes to him and not to carol.
  const std::vector<Case> cases{
      {"own share ready", {"share bob", "0", "1"}, {"bob:3"}},
      {"own share stopped", {"share bob", "0", "1", "stop bob", "3", "4"}, {"bob:3", "bob:2"}},
      {"own share failed", {"share bob", "0", "2"}, {"bob:2"}},
      {"own share rejected", {"share bob", "0", "5"}, {"bob:2"}},
      {"own share timed out", {"share bob", "0", "6"}, {"bob:2"}},
      {"own share sent again", {"share bob", "0", "1", "share bob", "0", "1"}, {"bob:3", "bob:3"}},
      {"view shown", {"offer bob", "show bob", "0", "1"}, {"offer bob", "bob:0"}},
      {"view hidden and shown again",
       {"offer bob", "show bob", "0", "1", "hide bob", "4", "show bob", "0", "1"},
       {"offer bob", "bob:0", "bob:1", "bob:0"}},
      {"viewer closed by itself", {"show bob", "0", "1", "3", "4"}, {"bob:0", "bob:2"}},
      {"view failed", {"show bob", "0", "2"}, {"bob:2"}},
      {"sharer stopped: finished once",
       {"show bob", "0", "1", "closed bob", "3", "4"}, {"bob:0", "bob:2"}},
      {"a new offer after the end", {"show bob", "2", "offer bob", "show bob", "0", "2"},
       {"bob:2", "offer bob", "bob:2"}},
      {"the view started after the share", {"share bob", "0", "show carol", "1"}, {"carol:0"}},
      {"the share started after the view", {"show carol", "0", "share bob", "1"}, {"bob:3"}},
      {"the share stopped after the view", {"show carol", "1", "stop bob", "3", "4"}, {"carol:0", "bob:2"}},
      {"nothing started", {"0", "1", "4"}, {}},
      {"states above the known ones", {"share bob", "9"}, {"bob:2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh agent each time: nothing started, nothing told.
    agent_.reset();
    told_.clear();
    SetUp();
    // Both calls exist in every case, so whom a state is told for depends on the steps alone and
    // not on who has a call.
    talkTo(kBob, 7);
    talkTo(kCarol, 8);
    for (const QString& step : c.steps) {
      const QStringList w = step.split(' ');
      const QString peer = w.size() > 1 ? w[1] + "@example.org" : QString();
      // A step that matches no word is taken as an engine state, so a new kind of step needs its
      // own branch or it would count as state 0. Engine events name the peer with "/desk" while
      // requests use the bare address; both have to end up as the same peer.
      if (w[0] == "share") agent_->shareWindow(peer, window("x", 9));
      else if (w[0] == "show") agent_->hideSharedWindow(peer, false);
      else if (w[0] == "hide") agent_->hideSharedWindow(peer, true);
      else if (w[0] == "stop") agent_->stopSharing(peer);
      else if (w[0] == "closed") port_->events()->onRemoteWindowClosed(peer + "/desk");
      else if (w[0] == "offer") port_->events()->onRemoteWindowReceived(peer + "/desk", "vnc");
      else port_->events()->onSharingState(w[0].toInt());
      // Settled after each step, so what a step causes is told before the next one changes whom
      // the states are for.
      settle();
    }
    EXPECT_EQ(c.told, told_);
  }
}

// Checks the mapping by itself, without a call or events: whether the share is our own, the state,
// whether the view was hidden, whether it is closing.
TEST_F(AgentSharing, TheMappingOfEachStateForAShareAndAView) {
  struct Case {
    int state;
    int own, shown, hidden, closing;  // -1: nothing told
  };
  // For a view, only state 4 depends on the flags: it gives 1 when the view was hidden by the user
  // and 2 otherwise.
  const std::vector<Case> cases{
      {0, -1, -1, -1, -1}, {1, 3, 0, 0, 0}, {2, 2, 2, 2, 2}, {3, -1, -1, -1, -1},
      {4, 2, 2, 1, 2},     {5, 2, 2, 2, 2}, {6, 2, 2, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    EXPECT_EQ(c.own, BridgeAgent::sharingStatusFor(true, c.state, false, false));
    EXPECT_EQ(c.shown, BridgeAgent::sharingStatusFor(false, c.state, false, false));
    EXPECT_EQ(c.hidden, BridgeAgent::sharingStatusFor(false, c.state, true, false));
    // Hidden and closing are both set here: closing wins, so state 4 gives 2 and not 1.
    EXPECT_EQ(c.closing, BridgeAgent::sharingStatusFor(false, c.state, true, true));
  }
}

TEST_F(AgentSharing, TheListStartsWithTheDesktopOnce) {
  struct Case {
    const char* what;
    QList<EngineWindow> engine;
    int result;
    QStringList listed;
  };
  // Ids are listed in decimal, 0x41 as 65. The entry with id 0 moves to the front and is called
  // "Desktop" whatever the engine named it, and a window without a name stays in the list. A
  // result other than 0 discards the engine's windows, which leaves the desktop alone.
  const std::vector<Case> cases{
      {"as the enumerator lists it", {{0, "Desktop"}, {0x41, "xterm : a"}, {0x42, "xterm : b"}}, 0,
       {"Desktop 0", "xterm : a 65", "xterm : b 66"}},
      {"no desktop entry", {{0x41, "xterm : a"}}, 0, {"Desktop 0", "xterm : a 65"}},
      {"the desktop further down under another name", {{0x41, "a"}, {0, "Screen"}, {0x43, ""}}, 0,
       {"Desktop 0", "a 65", " 67"}},
      {"the enumerator refused", {{0x41, "a"}}, 1, {"Desktop 0"}},
  };
  // One agent serves all the cases, so this also shows that a list holds nothing from the request
  // before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    port_->setWindowList(c.engine);
    port_->setResult("windows", c.result);
    QStringList listed;
    QString to;
    auto link = QObject::connect(agent_.get(), &AgentApi::notifySharingWindowList,
                                 [&](const QString& jid, const gui::WindowList& list) {
                                   to = jid;
                                   for (const gui::WindowInfo& w : list) listed << QString("%1 %2").arg(w.name).arg(w.windowId);
                                 });
    agent_->requestWindowList(kBob);
    settle();
    // The handler writes into this round's locals, so it must be gone before the next round.
    QObject::disconnect(link);
    // `to` stays empty if no list was told at all, which keeps a missing answer apart from an
    // empty list.
    EXPECT_EQ(QString(kBob), to);
    EXPECT_EQ(c.listed, listed);
  }
}

// What cannot start is told as finished, with nothing asked of the engine
// where it has nothing to act on.
TEST_F(AgentSharing, RequestsThatCannotStartEndAsFinished) {
  // The request also gets the port, so a case can set the engine's refusal just before it asks.
  struct Case {
    const char* what;
    std::function<void(BridgeAgent&, FakeEnginePort&)> request;
    QStringList operations;
    QStringList told;
  };
  // Only bob has a call here. Without one the engine is not asked at all; when it refuses, the
  // operation is in the log and the end is told as well. A stop without a call tells nothing,
  // since nothing had begun.
  const std::vector<Case> cases{
      {"a share without a call", [](BridgeAgent& a, FakeEnginePort& port) { a.shareWindow(kCarol, window("x", 9)); }, {},
       {"carol:2"}},
      {"a share the engine refuses",
       [](BridgeAgent& a, FakeEnginePort& port) {
         port.setResult("share", 4);
         a.shareWindow(kBob, window("x", 9));
       },
       {"share 7 9"}, {"bob:2"}},
      {"a video share the engine refuses",
       [](BridgeAgent& a, FakeEnginePort& port) {
         port.setResult("call option", 8);
         a.setOption(BridgeAgent::kShareAsVideoKey, true);
         a.shareWindow(kBob, window("x", 9));
       },
       {"call option 7 vcam.screensharing=0x9"}, {"bob:2"}},
      {"a view without a sharing window",
       [](BridgeAgent& a, FakeEnginePort& port) {
         // With two windows there is no third to show the peer's screen in, so the view ends
         // before the engine is asked.
         a.setVideoWindows({0x100, 0x200});
         a.hideSharedWindow(kBob, false);
       },
       {}, {"bob:2"}},
      {"a view the engine refuses",
       [](BridgeAgent& a, FakeEnginePort& port) {
         port.setResult("show window", 4);
         a.hideSharedWindow(kBob, false);
       },
       {"show window bob@example.org 768"}, {"bob:2"}},
      {"a stop without a call", [](BridgeAgent& a, FakeEnginePort& port) { a.stopSharing(kCarol); }, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    agent_.reset();
    told_.clear();
    SetUp();
    talkTo(kBob, 7);
    port_->clearOperations();
    c.request(*agent_, *port_);
    settle();
    EXPECT_EQ(c.operations, sharingOperations());
    EXPECT_EQ(c.told, told_);
  }
}

}  // namespace
