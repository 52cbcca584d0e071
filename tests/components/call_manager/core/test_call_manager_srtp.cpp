// Calls between two call managers on loopback, captured with tshark: over
// XMPP (prosody) with DTLS-SRTP and over SIP (kamailio) with SDES every RTP
// packet is SRTP that decrypts with the call's keys, and the microphone's
// tone is in no payload on the wire; a fingerprint changed on the way ends
// the call before any media flows; over XMPP an offer the callee's answer
// cannot key ends before it rings.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <atomic>
#include <memory>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "engine/transport/dtls/dtls_endpoint.h"
#include "tests/components/call_manager/sip_side.h"
#include "tests/components/call_manager/xmpp_side.h"
#include "tests/engine/signalling/xmpp/prosody_fixture.h"
#include "tests/support/temp_folder.h"

using namespace cm_test;

namespace {

constexpr int kToneHz = 1000;

// The microphone of both call managers plays the tone.
const bool kVirtualAudio = [] {
  setenv("PARLAVO_AUDIO", "virtual", 1);
  setenv("PARLAVO_AUDIO_TONE", std::to_string(kToneHz).c_str(), 1);
  return true;
}();

// The local addresses of this process's UDP and TCP sockets, as
// "udp:127.0.0.1:8000" (0.0.0.0 for a socket bound to every address): a TCP
// port and a UDP port of one number are different sockets, and so are two
// sockets of one port on two addresses.
std::set<std::string> OwnPorts() {
  std::set<std::string> inodes;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    std::string target = std::filesystem::read_symlink(fd.path(), error).string();
    if (!error && target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
  }
  std::set<std::string> ports;
  for (const char* kind : {"udp", "tcp"}) {
    std::ifstream f(std::string("/proc/self/net/") + kind);
    std::string line;
    std::getline(f, line);
    while (std::getline(f, line)) {
      std::istringstream in(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      in >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      if (!inodes.count(inode) || local.find(':') == std::string::npos) continue;
      // "0100007F:1F40": the address in host order of a little-endian machine.
      const uint32_t ip = static_cast<uint32_t>(std::stoul(local.substr(0, local.find(':')), nullptr, 16));
      const int port = std::stoi(local.substr(local.find(':') + 1), nullptr, 16);
      char text[64];
      std::snprintf(text, sizeof text, "%s:%u.%u.%u.%u:%d", kind, ip & 255, (ip >> 8) & 255, (ip >> 16) & 255,
                    ip >> 24, port);
      ports.insert(text);
    }
  }
  return ports;
}

// tshark capturing UDP and TCP on the loopback interface into a file, and
// the ports this process used meanwhile and when: the machine's other
// loopback traffic is not the test's.
class Capture {
 public:
  explicit Capture(const std::string& dir) : path_(dir + "/call.pcap"), log_(dir + "/tshark.log") {
    pid_ = fork();
    if (pid_ == 0) {
      FILE* out = std::freopen(log_.c_str(), "w", stderr);
      (void)out;
      execlp("tshark", "tshark", "-n", "-q", "-i", "lo", "-f", "udp or tcp", "-w", path_.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    sampler_ = std::thread([this] {
      auto wall = [] { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); };
      // A socket first listed in one look was made after the look before it
      // began: on a busy machine looks come late, and what the socket sent
      // meanwhile is still its own.
      double lookedBefore = wall();
      while (!stop_) {
        const double looking = wall();
        std::set<std::string> now = OwnPorts();
        const double at = wall();
        {
          std::lock_guard<std::mutex> hold(lock_);
          for (const std::string& p : now) {
            auto span = spans_.emplace(p, std::make_pair(lookedBefore, at)).first;
            span->second.second = at;
          }
        }
        lookedBefore = looking;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  ~Capture() { Stop(); }
  // Whether tshark has started capturing.
  bool Started() const {
    bool started = WaitUntil([&] {
      std::ifstream f(log_);
      std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      return text.find("Capturing on") != std::string::npos;
    }, 20000);
    // The line comes a little before the first packet is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return started;
  }
  void Stop() {
    if (pid_ <= 0) return;
    // Let the last packets reach the file first.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid_, SIGINT);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    stop_ = true;
    sampler_.join();
  }
  const std::string& Path() const { return path_; }
  // "kind:address:port:first:last" for each socket address, with the
  // wall-clock seconds it was seen held by this process: another process may
  // use the same port number before or after, or on another address.
  std::string Ports() {
    std::lock_guard<std::mutex> hold(lock_);
    std::string text;
    char span[96];
    for (const auto& [port, seen] : spans_) {
      std::snprintf(span, sizeof span, "%s:%.3f:%.3f", port.c_str(), seen.first, seen.second);
      text += (text.empty() ? "" : ",") + std::string(span);
    }
    return text;
  }

 private:
  std::string path_, log_;
  pid_t pid_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::map<std::string, std::pair<double, double>> spans_;
  std::thread sampler_;
};

// The SRTP masters the DTLS handshakes of this process exported.
std::mutex gKeysLock;
std::set<std::string> gKeys;

void KeepKeys(int, const uint8_t* outbound, const uint8_t* inbound, uint32_t length) {
  auto hex = [&](const uint8_t* bytes) {
    std::string text;
    char digits[3];
    for (uint32_t i = 0; i < length; ++i) {
      std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
      text += digits;
    }
    return text;
  };
  std::lock_guard<std::mutex> hold(gKeysLock);
  gKeys.insert(hex(outbound));
  gKeys.insert(hex(inbound));
}

// The keys kept so far, one a line, and forgets them.
std::string HandshakeKeys() {
  std::lock_guard<std::mutex> hold(gKeysLock);
  std::string text;
  for (const auto& k : gKeys) text += k + "\n";
  gKeys.clear();
  return text;
}

// What the capture holds, by the oracle script.
struct Counts {
  int keys = -1, udp = -1, dtls = -1, rtp = -1, clearTone = -1, decrypted = -1, decryptedTone = -1;
  std::string text;
};

Counts Examine(Capture& capture, const std::string& keysFile) {
  const std::string& pcap = capture.Path();
  Counts c;
  // Debian's python, where python3-pylibsrtp lives.
  std::string cmd = "/usr/bin/python3 -W ignore::DeprecationWarning '" LC_SOURCE_DIR "/tests/components/call_manager/core/srtp_capture.py' '" + pcap +
                    "' '" + keysFile + "' " + std::to_string(kToneHz) + " " + capture.Ports() + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return c;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) c.text.append(buffer, n);
  pclose(p);
  auto field = [&](const char* name) {
    std::smatch m;
    std::regex re(std::string("\"") + name + "\": (\\d+)");
    return std::regex_search(c.text, m, re) ? std::stoi(m[1]) : -1;
  };
  c.keys = field("keys");
  c.udp = field("udp");
  c.dtls = field("dtls");
  c.rtp = field("rtp");
  c.clearTone = field("clear_tone");
  c.decrypted = field("decrypted");
  c.decryptedTone = field("decrypted_tone");
  return c;
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Both sides receive voice for a while.
void TalkFor(Tandemo::tiCallManager* a, unsigned aId, Tandemo::tiCallManager* b, unsigned bId) {
  for (auto pair : {std::make_pair(a, aId), std::make_pair(b, bId)}) {
    Tandemo::tOutgoingVoiceStatistics sent;
    Tandemo::tIncomingVoiceStatistics received[2];
    unsigned long count = 0;
    EXPECT_TRUE(WaitUntil([&] {
      count = 2;
      return pair.first->QueryStatistics(pair.second, &sent, received, &count, nullptr, nullptr, nullptr) == 0 &&
             count > 0 && received[0].bitrate > 0;
    }, 20000)) << "no voice received";
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));
}

void ExpectOnlySrtp(const Counts& c) {
  EXPECT_GT(c.rtp, 50) << c.text;
  EXPECT_EQ(0, c.clearTone) << c.text;
  EXPECT_EQ(c.rtp, c.decrypted) << c.text;
  // The oracle finds the tone once decrypted (voice processing shapes part
  // of the packets).
  EXPECT_GE(c.decryptedTone, 1) << c.text;
}

void SecureOptions(Tandemo::tiCallManager* manager, const char* option) {
  manager->SetOption("log.level", 0, "full");
  if (option) manager->SetOption(option, 0, "on");
  manager->SetOption("voice.codec", 0, "G.711 uLaw");
}

}  // namespace

// alice and bob signed in to prosody, each other's contacts, DTLS-SRTP on
// for alice and, when asked, for bob.
class CallManagerSrtpXmpp : public ::testing::Test {
 protected:
  void SignIn(bool bobDtls) { SignIn("transport.dtls.enabled", bobDtls ? "transport.dtls.enabled" : nullptr); }
  // New call managers for both, each with its option on (none when null).
  void SignIn(const char* aliceOption, const char* bobOption) {
    if (!server.port()) {
      server.EnableRooms();
      ASSERT_TRUE(server.Start({{"alice", "pw"}, {"bob", "pw"}}));
      ASSERT_TRUE(WriteRosters(server, "alice", "bob"));
    }
    alice.reset();
    bob.reset();
    alice.reset(new Side("alice", dir.path(), server.ca_file()));
    bob.reset(new Side("bob", dir.path(), server.ca_file()));
    ASSERT_TRUE(alice->manager && bob->manager);
    SecureOptions(alice->manager, aliceOption);
    SecureOptions(bob->manager, bobOption);
    ASSERT_TRUE(alice->SignIn(server.port()));
    ASSERT_TRUE(bob->SignIn(server.port()));
    ASSERT_TRUE(WaitUntil([&] { return alice->PeerStatus("bob@localhost") == "online"; }));
  }
  // alice's call that bob's side refuses before it rings: alice is told it
  // failed, bob's application never hears of it.
  void ExpectRefusedBeforeRinging() {
    ASSERT_EQ(0, alice->manager->Call("bob@localhost", false));
    out = alice->IdOf("CallCreated");
    ASSERT_NE(0u, out) << alice->events.All();
    ASSERT_TRUE(alice->events.Wait("CallFailed " + std::to_string(out) + " .*", nullptr, 30000))
        << alice->events.All();
    // bob made no session for it: nothing can ring there later.
    EXPECT_EQ(std::string::npos, bob->events.All().find("CallIncoming")) << bob->events.All();
    EXPECT_EQ(std::string::npos, alice->events.All().find("CallConnected")) << alice->events.All();
  }
  // alice calls, bob answers; the two call ids.
  void Call() {
    ASSERT_EQ(0, alice->manager->Call("bob@localhost", false));
    out = alice->IdOf("CallCreated");
    in = bob->IdOf("CallIncoming");
    ASSERT_NE(0u, in) << bob->events.All();
    ASSERT_EQ(0, bob->manager->Accept(in, false, false));
  }
  void TearDown() override {
    alice.reset();
    bob.reset();
  }

  TempFolder dir;
  xmpp_test::ProsodyServer server;
  std::unique_ptr<Side> alice, bob;
  unsigned out = 0, in = 0;
};

TEST_F(CallManagerSrtpXmpp, CallWithDtlsCarriesOnlySrtp) {
  Norvan::SetDtlsKeyObserverForTests(&KeepKeys);
  SignIn(true);
  Capture capture(dir.path());
  ASSERT_TRUE(capture.Started());
  Call();
  ASSERT_TRUE(alice->events.Wait("CallConnected " + std::to_string(out))) << alice->events.All();
  TalkFor(alice->manager, out, bob->manager, in);
  ASSERT_EQ(0, alice->manager->Close(out));
  ASSERT_TRUE(bob->events.Wait("CallEnded " + std::to_string(in))) << bob->events.All();
  capture.Stop();
  Norvan::SetDtlsKeyObserverForTests(nullptr);

  WriteFile(dir.Path("keys"), HandshakeKeys());
  Counts c = Examine(capture, dir.Path("keys"));
  EXPECT_GT(c.dtls, 0) << c.text;
  EXPECT_GE(c.keys, 2) << c.text;
  ExpectOnlySrtp(c);
}

// Another program's stale session on this host: from a socket on each of
// the host's addresses, a plain fatal DTLS alert to every media port the
// engines take, over and over. Neither side's handshake reads it: the call
// connects, carries voice both ways and ends only when alice hangs up.
TEST_F(CallManagerSrtpXmpp, AStrayDtlsSenderOnTheHostDoesNotEndTheCall) {
  SignIn(true);
  // Content type 21, DTLS 1.2, epoch 0, sequence 0, two bytes: fatal, handshake failure.
  const uint8_t alert[] = {21, 0xfe, 0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 40};
  std::vector<int> sockets;
  std::vector<sockaddr_in> hosts;
  ifaddrs* list = nullptr;
  ASSERT_EQ(0, getifaddrs(&list));
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    sockaddr_in at = *reinterpret_cast<sockaddr_in*>(i->ifa_addr);
    at.sin_port = 0;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at));
    sockets.push_back(fd);
    hosts.push_back(at);
  }
  freeifaddrs(list);
  ASSERT_FALSE(hosts.empty());
  std::atomic<bool> stop{false};
  std::atomic<unsigned> sent{0};
  std::thread stray([&] {
    while (!stop) {
      for (size_t s = 0; s < sockets.size(); ++s)
        for (int base : {8000, 9000, 10000})
          for (int port = base; port < base + 20; ++port) {
            sockaddr_in to = hosts[s];
            to.sin_port = htons(uint16_t(port));
            if (sendto(sockets[s], alert, sizeof alert, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0) ++sent;
          }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  Call();
  const bool connected = alice->events.Wait("CallConnected " + std::to_string(out));
  if (connected) TalkFor(alice->manager, out, bob->manager, in);
  stop = true;
  stray.join();
  for (int fd : sockets) close(fd);
  ASSERT_TRUE(connected) << alice->events.All();
  EXPECT_GT(sent.load(), 1000u);
  for (Side* side : {alice.get(), bob.get()})
    EXPECT_EQ(std::string::npos, side->events.All().find("CallEnded")) << side->events.All();
  ASSERT_EQ(0, alice->manager->Close(out));
  ASSERT_TRUE(bob->events.Wait("CallEnded " + std::to_string(in))) << bob->events.All();
}

// A peer without DTLS-SRTP cannot answer a DTLS offer: its side ends the
// offer before it rings, and the caller is told the call failed.
TEST_F(CallManagerSrtpXmpp, CallToAPeerWithoutDtlsEnds) {
  SignIn(false);
  ExpectRefusedBeforeRinging();
}

// Each offer whose keys the callee's answer would not carry is ended before
// it rings; offers it can answer ring, are accepted and carry voice both ways.
TEST_F(CallManagerSrtpXmpp, OffersTheAnswerCannotKeyEndBeforeRinging) {
  const char* const kDtls = "transport.dtls.enabled";
  const char* const kSrtp = "transport.srtp.enabled";
  struct {
    const char* caller;
    const char* callee;
    bool refused;
  } const kCases[] = {
      {kDtls, nullptr, true}, {kDtls, kSrtp, true},  {kSrtp, nullptr, true}, {kSrtp, kDtls, true},
      {kDtls, kDtls, false},  {kSrtp, kSrtp, false}, {nullptr, nullptr, false}, {nullptr, kDtls, false},
      {nullptr, kSrtp, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.caller ? c.caller : "clear") + " -> " + (c.callee ? c.callee : "clear"));
    SignIn(c.caller, c.callee);
    if (c.refused) {
      ExpectRefusedBeforeRinging();
      continue;
    }
    Call();
    ASSERT_TRUE(alice->events.Wait("CallConnected " + std::to_string(out))) << alice->events.All();
    TalkFor(alice->manager, out, bob->manager, in);
    ASSERT_EQ(0, alice->manager->Close(out));
    ASSERT_TRUE(bob->events.Wait("CallEnded " + std::to_string(in))) << bob->events.All();
  }
}

namespace {

// alice calls bob through kamailio with an option on, under a capture;
// bob answers and `during` runs with the call ids. The counts of the capture.
Counts SipCall(sip_test::Kamailio& kamailio, const char* option, const std::function<std::string()>& keys,
               const std::function<void(SipSide&, unsigned, SipSide&, unsigned)>& during) {
  Counts none;
  EXPECT_TRUE(kamailio.Ready()) << kamailio.Log();
  TempFolder dir;
  auto options = [option](Tandemo::tiCallManager* m) { SecureOptions(m, option); };
  SipSide alice("alice", dir.path(), kamailio.Port(), options), bob("bob", dir.path(), kamailio.Port(), options);
  if (!alice.manager || !bob.manager) return none;
  EXPECT_TRUE(alice.events.Wait("LoggedIn")) << alice.events.All() << kamailio.Log();
  EXPECT_TRUE(bob.events.Wait("LoggedIn")) << bob.events.All() << kamailio.Log();
  Capture capture(dir.path());
  EXPECT_TRUE(capture.Started());
  EXPECT_EQ(0, alice.manager->Call("bob@127.0.0.1", false));
  unsigned out = alice.IdOf("CallCreated"), in = bob.IdOf("CallIncoming");
  EXPECT_NE(0u, in) << bob.events.All() << kamailio.Log();
  if (!in) return none;
  EXPECT_EQ(0, bob.manager->Accept(in, false, false));
  during(alice, out, bob, in);
  capture.Stop();
  WriteFile(dir.Path("keys"), keys());
  return Examine(capture, dir.Path("keys"));
}

}  // namespace

TEST(CallManagerSrtp, SipCallWithSdesCarriesOnlySrtp) {
  sip_test::Kamailio kamailio(true, true);
  // The keys of both sides, as their SDP carried them past the proxy.
  Counts c = SipCall(kamailio, "transport.srtp.enabled", [] { return std::string("sdp\n"); },
                     [](SipSide& alice, unsigned out, SipSide& bob, unsigned in) {
                       ASSERT_TRUE(alice.events.Wait("CallConnected " + std::to_string(out))) << alice.events.All();
                       TalkFor(alice.manager, out, bob.manager, in);
                       ASSERT_EQ(0, bob.manager->Close(in));
                       ASSERT_TRUE(alice.events.Wait("CallEnded " + std::to_string(out))) << alice.events.All();
                     });
  EXPECT_EQ(2, c.keys) << c.text;
  ExpectOnlySrtp(c);
}

TEST(CallManagerSrtp, SipCallWithDtlsCarriesOnlySrtp) {
  Norvan::SetDtlsKeyObserverForTests(&KeepKeys);
  sip_test::Kamailio kamailio(true, true);
  Counts c = SipCall(kamailio, "transport.dtls.enabled", HandshakeKeys,
                     [](SipSide& alice, unsigned out, SipSide& bob, unsigned in) {
    ASSERT_TRUE(alice.events.Wait("CallConnected " + std::to_string(out))) << alice.events.All();
    TalkFor(alice.manager, out, bob.manager, in);
    ASSERT_EQ(0, bob.manager->Close(in));
    ASSERT_TRUE(alice.events.Wait("CallEnded " + std::to_string(out))) << alice.events.All();
  });
  Norvan::SetDtlsKeyObserverForTests(nullptr);
  EXPECT_GT(c.dtls, 0) << c.text;
  ExpectOnlySrtp(c);
}

TEST(CallManagerSrtp, AFingerprintChangedOnTheWayEndsTheCallWithoutMedia) {
  // The proxy puts another certificate's fingerprint into the caller's offer.
  std::string other = "00";
  for (int i = 1; i < 32; ++i) other += ":" + std::string(1, "0123456789ABCDEF"[i / 16]) + "0123456789ABCDEF"[i % 16];
  sip_test::Kamailio kamailio(true, true, false,
                              "subst_body('/fingerprint:sha-256 [0-9A-F:]+/fingerprint:sha-256 " + other + "/');");
  Counts c = SipCall(kamailio, "transport.dtls.enabled", [] { return std::string(); },
                     [](SipSide& alice, unsigned out, SipSide& bob, unsigned in) {
    // The callee's handshake turns the caller's certificate down and ends the call.
    ASSERT_TRUE(bob.events.Wait("CallEnded " + std::to_string(in), nullptr, 30000)) << bob.events.All();
    ASSERT_TRUE(alice.events.Wait("CallEnded " + std::to_string(out), nullptr, 30000)) << alice.events.All();
  });
  EXPECT_GT(c.dtls, 0) << c.text;  // a handshake was tried
  EXPECT_EQ(0, c.rtp) << c.text;   // and no media went out
}
