// Each new install of the call manager announces its own "+sip.instance":
// two fresh call managers register at a sipp registrar, which logs the
// instance of every Contact it receives.

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "tests/components/call_manager/cm_harness.h"
#include "tests/engine/signalling/sip/sipp_runner.h"
#include "tests/support/temp_folder.h"

using namespace cm_test;

namespace {

// Answers one REGISTER with 200 and logs the Contact's instance; fails
// when the Contact has none.
const char kRegistrar[] = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="registrar">
  <recv request="REGISTER">
    <action>
      <ereg regexp="\+sip\.instance=&quot;&lt;urn:uuid:([0-9A-F-]{36})&gt;&quot;" search_in="hdr" header="Contact:"
            check_it="true" assign_to="whole,uuid"/>
      <log message="instance=[$uuid] in [$whole]"/>
    </action>
  </recv>
  <send>
    <![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:];tag=[pid]reg
[last_Call-ID:]
[last_CSeq:]
[last_Contact:];expires=60
Expires: 60
Content-Length: 0

    ]]>
  </send>
</scenario>
)";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One install: a fresh call manager that signs in at the registrar on port.
// Answers the instance the registrar saw and the one the options hold.
void SignInOnce(const std::string& folder, const std::string& name, std::string* seen, std::string* option) {
  int port = sip_test::FreePort();
  ASSERT_NE(0, port);
  std::string logFile = folder + "/" + name + "-sipp.log", out;
  int status = -1;
  std::thread registrar([&] {
    status = sip_test::RunSipp(kRegistrar, "", "-trace_logs -log_file '" + logFile + "'", &out, port);
  });
  Recorder events;
  Tandemo::tiCallManager* m = nullptr;
  if (sip_test::WaitUdpPortBound(port, 10000))
    m = Tandemo::CreateNorvanCallManager(&events, 2, (folder + "/" + name + "/cm.log").c_str());
  if (!m) {
    registrar.join();  // sipp gives up on its own time-out
    FAIL() << "no registrar or no call manager: " << out;
  }
  m->SetOption("transport.sockets.localIps", 0, "127.0.0.1");
  m->SetOption("signalling.sip.port", 0, std::to_string(sip_test::FreePort()).c_str());
  m->SetOption("signalling.sip.proxy", 0, "127.0.0.1");
  m->Login(SipParams(name, "secret", uint16_t(port)), "");
  bool loggedIn = events.Wait("LoggedIn");
  registrar.join();
  char buffer[128] = {};
  m->GetOption("signalling.sip.sip_instance", 0, buffer, sizeof buffer);
  *option = buffer;
  delete m;
  EXPECT_TRUE(loggedIn) << events.All();
  EXPECT_EQ(0, status) << out;
  std::smatch match;
  std::string log = ReadFile(logFile);
  if (std::regex_search(log, match, std::regex("instance=([0-9A-F-]{36}) in"))) *seen = match[1];
  EXPECT_FALSE(seen->empty()) << log << out;
}

TEST(SipInstance, TwoInstallsAnnounceDifferentInstances) {
  TempFolder folder;
  std::string seenA, seenB, optionA, optionB;
  SignInOnce(folder.path(), "alice", &seenA, &optionA);
  SignInOnce(folder.path(), "alice", &seenB, &optionB);
  EXPECT_EQ(seenA, optionA);
  EXPECT_EQ(seenB, optionB);
  EXPECT_NE(seenA, seenB);
  std::regex uuid4("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  EXPECT_TRUE(std::regex_match(seenA, uuid4)) << seenA;
  EXPECT_TRUE(std::regex_match(seenB, uuid4)) << seenB;
}

}  // namespace
