/*
 * Wraps an engine peer in a phone framework whose events are recorded in one notify sink. SignIn
 * builds the framework, attaches the engine and waits for registration, so it comes before
 * anything that uses termination. The wait and read methods then look only at what the sink has
 * recorded, through the task manager.
 */
#pragma once

// One XMPP engine under the phone framework, signed in to prosody, with the
// media channels of a factory the test chooses.

#include <cstdio>
#include <memory>
#include <string>

#include "engine/signalling/phone/fake_phone_sinks.h"
#include "engine/signalling/phone/phone_framework.h"
#include "engine/transport/media/media_channel.h"
#include "tests/engine/signalling/xmpp/engine/engine_peer.h"

namespace xmpp_test {

class PhoneSide {
 public:
  PhoneSide(Norvan::tiTaskManager* tm, const std::string& ca, Norvan::tiMediaTransportFactory* factory,
            Norvan::tiMediaControl* media)
      : tm_(tm), peer(tm, ca), factory_(factory), media_(media) {}
  ~PhoneSide() {
    RunOn(tm_, [this] {
      // A side that never signed in has no termination. The engine is detached while the framework
      // still exists.
      if (termination) termination->RemoveSignallingEngine(peer.engine());
      framework.reset();
    });
  }
  // The call manager's order: framework, engine and codecs first, then the
  // sign-in, whose outcome arrives as an engine state.
  ::testing::AssertionResult SignIn(const std::string& user, uint16_t port) {
    RunOn(tm_, [this] {
      framework.reset(Norvan::CreateSPF(tm_, tm_, &notify, kelvo::intrusive_ptr<Norvan::tNorvanLog>()));
      framework->CreateTermination(media_);
      framework->GetTermination(0, &termination);
      termination->AddSignallingEngine(peer.engine(), factory_);
      termination->ClearCodecsList();
      Norvan::tMediaControlCodec pcmu, opus;
      std::snprintf(pcmu.name, sizeof pcmu.name, "PCMU");
      pcmu.clockRate = 8000;
      std::snprintf(opus.name, sizeof opus.name, "opus");
      // Opus has no static RTP payload type, so it takes one from the dynamic range 96 to 127.
      opus.payloadType = 111;
      opus.clockRate = 48000;
      termination->AppendCodec(&pcmu);
      termination->AppendCodec(&opus);
    });
    peer.Start(user, "pw", port);
    bool ok = WaitFor(tm_, [&] {
      for (auto& s : notify.engineStates)
        if (s.first == Norvan::ese_REG_OK) return true;
      return false;
    });
    if (!ok) return ::testing::AssertionFailure() << user << " did not sign in";
    return ::testing::AssertionSuccess();
  }
  // Searches the whole history, not just the latest state: after one ended call, waiting for
  // ecs_TERMINATED succeeds at once unless notify.calls is cleared first.
  bool WaitCallState(int32_t state, int ms = 10000) {
    return WaitFor(
        tm_,
        [&] {
          for (auto& c : notify.calls)
            if (c.state == state) return true;
          return false;
        },
        ms);
  }
  Norvan::tiPhoneCall* LastCall() {
    Norvan::tiPhoneCall* call = nullptr;
    // Null when no call event has been recorded.
    RunOn(tm_, [&] { call = notify.calls.empty() ? nullptr : notify.calls.back().call; });
    return call;
  }
  std::string States() {
    std::string s;
    RunOn(tm_, [&] {
      for (auto& c : notify.calls) s += std::to_string(c.state) + " ";
    });
    return s;
  }

  Norvan::tiTaskManager* tm_;
  EnginePeer peer;
  Norvan::FakeNotify notify;
  // Declared after notify, so it is destroyed before the sink it was given.
  std::unique_ptr<Norvan::tiPhoneFramework> framework;
  Norvan::tiPhoneTermination* termination = nullptr;

 private:
  // Not owned; must outlive this object, whose destructor still tears down the framework using
  // them.
  Norvan::tiMediaTransportFactory* factory_;
  Norvan::tiMediaControl* media_;
};

}  // namespace xmpp_test
