// Window sharing between two call managers in an XMPP call through prosody
// on loopback, under Xvfb with openbox, with libtessary.so found beside the
// engine library: alice shares a window of the test, bob receives the
// invitation and shows it in a window of his, then hides it and alice
// stops.

#include <cmath>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "tests/components/call_manager/xmpp_side.h"
#include "tests/engine/signalling/xmpp/prosody_fixture.h"
#include "tests/platform/coregraphics/x_session.h"
#include "tests/support/temp_folder.h"

using namespace cm_test;

namespace {

// Smooth enough for JPEG to keep it close.
uint32_t Gradient(uint32_t x, uint32_t y) {
  return (x * 255 / 320) << 16 | (y * 255 / 240) << 8 | ((x + y) * 255 / 560);
}

double Psnr(const XwdPicture& a, const XwdPicture& b) {
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    for (int shift : {0, 8, 16}) {
      const double d = double((a.pixels[i] >> shift) & 0xff) - double((b.pixels[i] >> shift) & 0xff);
      sum += d * d;
    }
  const double mse = sum / (a.pixels.size() * 3.0);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class WindowSharingXmpp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.Start(true)) << "Xvfb and openbox are needed";
    setenv("DISPLAY", x_.name().c_str(), 1);
    ASSERT_TRUE(server_.Start({{"alice", "pw"}, {"bob", "pw"}}));
    ASSERT_TRUE(WriteRosters(server_, "alice", "bob"));
    alice_.reset(new Side("alice", logs_.path(), server_.ca_file()));
    bob_.reset(new Side("bob", logs_.path(), server_.ca_file()));
    ASSERT_TRUE(alice_->manager && bob_->manager);
    for (Side* side : {alice_.get(), bob_.get()}) {
      side->manager->SetOption("log.vnc", 0, "true");
      side->manager->SetOption("vnc.client.bitrate", 0, "high");
    }
    ASSERT_TRUE(alice_->SignIn(server_.port()));
    ASSERT_TRUE(bob_->SignIn(server_.port()));
    ASSERT_TRUE(shared_.Open(x_.name(), "shared", "Shared", 0, 0, 320, 240, Gradient));
    ASSERT_TRUE(viewer_.Open(x_.name(), "viewer", "Viewer", 400, 300, 320, 240,
                             [](uint32_t, uint32_t) { return 0u; }));
    ASSERT_TRUE(x_.WaitViewable(shared_.id()));
    ASSERT_TRUE(x_.WaitViewable(viewer_.id()));

    ASSERT_EQ(0, alice_->manager->Call("bob@localhost", false));
    out_ = alice_->IdOf("CallCreated");
    in_ = bob_->IdOf("CallIncoming");
    ASSERT_NE(0u, in_) << bob_->events.All();
    ASSERT_EQ(0, bob_->manager->Accept(in_, false, false));
    ASSERT_TRUE(alice_->events.Wait("CallConnected " + std::to_string(out_))) << alice_->events.All();
    ASSERT_TRUE(bob_->events.Wait("CallConnected " + std::to_string(in_))) << bob_->events.All();
  }
  void TearDown() override {
    alice_.reset();
    bob_.reset();
  }

  // The viewer window's picture against the shared one.
  double ViewerPsnr() {
    XwdPicture a, b;
    if (!x_.Xwd(std::to_string(shared_.id()), &a) || !x_.Xwd(std::to_string(viewer_.id()), &b)) return 0;
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return 0;
    return Psnr(a, b);
  }

  XSession x_;
  TempFolder logs_;
  xmpp_test::ProsodyServer server_;
  std::unique_ptr<Side> alice_, bob_;
  PatternWindow shared_, viewer_;
  unsigned out_ = 0, in_ = 0;
};

}  // namespace

TEST_F(WindowSharingXmpp, ShareShowHideAndStopWithTheirStatesAndTheKeyInNoLog) {
  ASSERT_EQ(0, alice_->manager->ShareWindow(out_, reinterpret_cast<void*>(uintptr_t(shared_.id()))));
  ASSERT_TRUE(alice_->events.Wait("SharingState 1")) << alice_->events.All();
  ASSERT_TRUE(bob_->events.Wait("RemoteWindowReceived alice@localhost vnc")) << bob_->events.All();

  Tandemo::tWndShared into;
  into.window = reinterpret_cast<void*>(uintptr_t(viewer_.id()));
  into.kind = 0;
  ASSERT_EQ(0, bob_->manager->ShowRemoteWindow("alice@localhost", into));
  ASSERT_TRUE(bob_->events.Wait("SharingState 1")) << bob_->events.All();
  double psnr = 0;
  EXPECT_TRUE(WaitUntil([&] { return (psnr = ViewerPsnr()) > 30; }, 30000)) << psnr;

  ASSERT_EQ(0, bob_->manager->HideRemoteWindow("alice@localhost"));
  ASSERT_TRUE(bob_->events.Wait("SharingState 4")) << bob_->events.All();
  EXPECT_EQ((std::vector<std::string>{"SharingState 0", "SharingState 1", "SharingState 4"}),
            bob_->events.Matching("SharingState .*"));

  ASSERT_EQ(0, alice_->manager->StopSharing(out_));
  ASSERT_TRUE(alice_->events.Wait("SharingState 4")) << alice_->events.All();
  EXPECT_EQ((std::vector<std::string>{"SharingState 0", "SharingState 1", "SharingState 3", "SharingState 4"}),
            alice_->events.Matching("SharingState .*"));
  // Stopping tells bob that alice no longer presents.
  ASSERT_TRUE(bob_->events.Wait("RemoteWindowClosed alice@localhost")) << bob_->events.All();

  // The key travelled in the invitation (bob's log shows it masked) and
  // reached no log.
  const std::string bobLog = FileText(bob_->logFile), aliceLog = FileText(alice_->logFile);
  EXPECT_NE(std::string::npos, bobLog.find("key=***")) << bobLog;
  for (const std::string* log : {&aliceLog, &bobLog}) {
    const std::regex key("key=\\[?[A-Za-z0-9+/]{7}");
    EXPECT_FALSE(std::regex_search(*log, key)) << *log;
  }
}
