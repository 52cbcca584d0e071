/*
 * Builds a call manager whose events go to a recorder, sets its loopback options, lets the caller
 * change them and then signs in. Sign-in comes last, so the options are in place before the
 * manager registers. Tests wait on the recorder and read call ids from its lines.
 */
#pragma once

// One call manager that registers at the test's kamailio over SIP, binding
// media to 127.0.0.1; options before sign-in come from the caller.

#include <functional>
#include <string>

#include "tests/components/call_manager/cm_harness.h"
#include "tests/engine/signalling/sip/kamailio_fixture.h"

namespace cm_test {

struct SipSide {
  using Options = std::function<void(Tandemo::tiCallManager*)>;
  SipSide(const std::string& name, const std::string& logDir, int proxyPort, const Options& options = nullptr)
      : user(name) {
    manager = Tandemo::CreateNorvanCallManager(&events, 2, (logDir + "/" + name + "/cm.log").c_str());
    if (!manager) return;
    manager->SetOption("transport.sockets.localIps", 0, "127.0.0.1");
    manager->SetOption("signalling.sip.port", 0, std::to_string(sip_test::FreePort()).c_str());
    manager->SetOption("signalling.sip.proxy", 0, "127.0.0.1");
    manager->SetOption("signalling.sip.reg.timeout", 0, "60");
    // Runs after the defaults, so a caller can replace them, the SIP port for instance.
    if (options) options(manager);
    manager->Login(SipParams(name, sip_test::Kamailio::kPassword, uint16_t(proxyPort)), "");
  }
  // The body runs before the members are destroyed, so the recorder outlives the manager that
  // reports to it.
  ~SipSide() { delete manager; }
  unsigned IdOf(const std::string& event) {
    std::string line;
    if (!events.Wait(event + " \\d+.*", &line)) return 0;
    // For "CallCreated 7 x" the name has 11 characters, so the text from 12 on is "7 x" and stoul
    // stops at the space: 7.
    return unsigned(std::stoul(line.substr(event.size() + 1)));
  }
  std::string user;
  Recorder events;
  Tandemo::tiCallManager* manager = nullptr;
};

}  // namespace cm_test
