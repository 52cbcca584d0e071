// The Layout menu's actions of the communication window through the agent
// into the media manager that shows a conference channel: the agent is the
// real one over an engine port whose options go to that media manager, as
// the call manager passes them on; four senders' pictures are laid out in
// the channel's window. Each action's layout is the one its algorithm
// gives, and the window shows a picture at the middle of every place.
#include <QTemporaryDir>

#include "client/app/agent/password_scrambling.h"
#include "client/app/agent_loader.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/communication/windows/communication_window.h"
#include "platform/agent/bridge_agent.h"
#include "platform/agent/fake_engine_port.h"
#include "tests/client/communication/windows/running_conference_test_support.h"
#include "tests/client/support/qt_test_support.h"
#include "tests/engine/media/manager/video/render_fixture.h"

namespace {

// The receiving media manager of the renderer-binding tests, set up by hand.
class Receiver : public mmtest::VideoRenderTest {
 public:
  void TestBody() override {}
  void Up() { SetUp(); }
  void Down() { TearDown(); }
  using VideoRenderTest::b;
  using VideoRenderTest::Bind;
  using VideoRenderTest::Connect;
  using VideoRenderTest::Grab;
  using VideoRenderTest::LayoutOf;
  using VideoRenderTest::Parties;
};

// The engine side of the agent: options reach the receiver's media manager.
class ForwardingPort : public FakeEnginePort {
 public:
  ForwardingPort(EngineEvents* events, Norvan::tiMediaManager* media)
      : FakeEnginePort(events), media_(media) {}
  int setOption(const QString& key, const QString& value) override {
    if (key.startsWith("view.") || key.startsWith("renderer.") || key.startsWith("video."))
      media_->SetOption(nullptr, key.toUtf8().constData(), value.toUtf8().constData());
    return FakeEnginePort::setOption(key, value);
  }

 private:
  Norvan::tiMediaManager* media_;
};

std::vector<mmtest::tRect4> Expected(const char* algorithm, unsigned n) {
  std::vector<_HXVideoRender_tStreamParams> records(n);
  std::memset(records.data(), 0, n * sizeof records[0]);
  const _HX_tSize size{mmtest::kW, mmtest::kH};
  const std::string a = algorithm;
  if (a == "grid") Norvan::Renderer::UpdateGrid(n, records.data(), size, 0.5625f);
  if (a == "speaker") Norvan::Renderer::UpdateLayout(n, records.data(), size, 0.5625f);
  if (a == "layout 1") Norvan::Renderer::UpdateLayout1(n, records.data(), size, 0.5625f);
  std::vector<mmtest::tRect4> out;
  for (auto& r : records)
    out.push_back(
        {r.dest.left, int(mmtest::kH) - r.dest.bottom, r.dest.right, int(mmtest::kH) - r.dest.top});
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

class LayoutMenuPlacement : public RunningConferenceTest {};

TEST_F(LayoutMenuPlacement, EachMenuActionLaysTheConferencePicturesOut) {
  Receiver engine;
  engine.Up();
  ASSERT_NO_FATAL_FAILURE(engine.Connect(4));
  ASSERT_NO_FATAL_FAILURE(engine.Parties(4));

  QTemporaryDir dir;
  FakeEnginePort* port = nullptr;
  BridgeAgent agent(dir.path() + "/parlavorc", [&](EngineEvents* events) {
    auto p = std::make_unique<ForwardingPort>(events, engine.b);
    port = p.get();
    return p;
  });
  bool heard = false;
  QObject::connect(&agent, &AgentApi::notifyLoginResult, [&](gui::LoginResult) { heard = true; });
  agent.login("alice@example.org", encodePassword("secret", "alice@example.org"), true, false);
  ASSERT_NE(port, nullptr);
  port->events()->onLoggedIn();
  ASSERT_TRUE(spin(5000, [&] { return heard; }));

  signIn();
  CommunicationWindow* w = window();
  ASSERT_NE(w, nullptr);
  AgentActions* actions = AgentActions::instance();
  const struct {
    QAction* action;
    const char* algorithm;
  } cases[] = {{actions->gridLayout, "grid"},
               {actions->speakerLayout, "speaker"},
               {actions->autoLayout, "layout 1"},
               {actions->onClickLayout, "speaker"},
               {actions->gridLayout, "grid"}};
  uint64_t second = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action->text().toStdString());
    // The window's slots talk to whichever agent is current.
    setAgentApi(&agent);
    c.action->trigger();
    setAgentApi(runningAgent());
    ASSERT_NO_FATAL_FAILURE(engine.Bind(mmtest::kW, mmtest::kH, second++));
    mmtest::tRenderEvents::tLayout got;
    ASSERT_TRUE(engine.LayoutOf(4, &got));
    std::vector<mmtest::tRect4> rects = got.rects;
    std::sort(rects.begin(), rects.end());
    EXPECT_EQ(rects, Expected(c.algorithm, 4));
    const bool drawn = spin(15000, [&] {
      const ca::tRGBAImage pic = engine.Grab();
      if (pic.width != mmtest::kW || pic.height != mmtest::kH) return false;
      for (const mmtest::tRect4& r : rects) {
        const uint32_t p = pic.At(uint32_t(r.left + r.right) / 2, uint32_t(r.top + r.bottom) / 2);
        if ((p >> 24) == 16 && ((p >> 16) & 0xff) == 0 && ((p >> 8) & 0xff) == 32) return false;
      }
      return true;
    });
    EXPECT_TRUE(drawn);
  }
  engine.Down();
}
