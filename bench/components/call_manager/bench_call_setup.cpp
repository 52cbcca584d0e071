// From Call to the first voice packet the callee receives, through prosody on
// loopback, against the 300 ms target and against a text message's delivery
// through the same server in the same run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "tests/components/call_manager/xmpp_side.h"
#include "tests/engine/signalling/xmpp/prosody_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kTargetMs = 300;

struct World {
  World() {
    if (!server.Start({{"alice", "pw"}, {"bob", "pw"}})) return;
    alice.reset(new cm_test::Side("alice", logs.path(), server.ca_file()));
    bob.reset(new cm_test::Side("bob", logs.path(), server.ca_file()));
    alice->manager->Login(cm_test::XmppParams("alice", "pw", server.port()), "");
    bob->manager->Login(cm_test::XmppParams("bob", "pw", server.port()), "");
    ready = alice->events.Wait("LoggedIn") && bob->events.Wait("LoggedIn");
  }
  TempFolder logs;
  xmpp_test::ProsodyServer server;
  std::unique_ptr<cm_test::Side> alice, bob;
  bool ready = false;
};

World& TheWorld() {
  static World* world = new World();
  return *world;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_CallSetupAgainstMessageDelivery(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.ready) {
    state.SkipWithError("prosody or the sign-in failed");
    return;
  }
  double callTotal = 0, messageTotal = 0, ringTotal = 0;
  int round = 0;
  for (auto _ : state) {
    ++round;
    w.alice->events.Clear();
    w.bob->events.Clear();
    // Baseline: one message through the same server.
    std::string text = "ping " + std::to_string(round);
    auto t0 = Clock::now();
    w.alice->manager->SendTextMessage("bob@localhost", text.c_str());
    if (!w.bob->events.Wait("MessageEx .* " + text)) {
      state.SkipWithError("message not delivered");
      return;
    }
    messageTotal += Ms(Clock::now() - t0);
    // Call, ring, accept, stream running on both sides.
    auto t1 = Clock::now();
    w.alice->manager->Call("bob@localhost", false);
    std::string line;
    if (!w.bob->events.Wait("CallIncoming \\d+", &line)) {
      state.SkipWithError("no incoming call");
      return;
    }
    unsigned in = unsigned(std::stoul(line.substr(13)));
    ringTotal += Ms(Clock::now() - t1);
    w.bob->manager->Accept(in, false, false);
    if (!w.alice->events.Wait("CallAudioState \\d+ 1") || !w.bob->events.Wait("CallAudioState \\d+ 1")) {
      state.SkipWithError("no stream");
      return;
    }
    // The first voice packet shows in the callee's received-packet count; the
    // bit rate would only show once a 250 ms measuring window has closed.
    unsigned long count = 0;
    Tandemo::tIncomingVoiceStatistics received[2];
    while (!(w.bob->manager->QueryStatistics(in, nullptr, received, &(count = 2), nullptr, nullptr, nullptr) == 0 &&
             count > 0 && received[0].value2 > 0)) {
      if (Ms(Clock::now() - t1) > 20000) {
        state.SkipWithError("no voice received");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    double call = Ms(Clock::now() - t1);
    callTotal += call;
    state.SetIterationTime(call / 1000.0);
    w.bob->manager->Close(in);
    w.alice->events.Wait("CallEnded \\d+");
    w.bob->events.Wait("CallEnded \\d+");
  }
  state.counters["call_ms"] = callTotal / round;
  state.counters["ring_ms"] = ringTotal / round;
  state.counters["message_ms"] = messageTotal / round;
  state.counters["call_per_message"] = messageTotal > 0 ? callTotal / messageTotal : 0;
  state.counters["target_ms"] = kTargetMs;
  state.counters["call_per_target"] = callTotal / round / kTargetMs;
}

BENCHMARK(BM_CallSetupAgainstMessageDelivery)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
