// libtessary.so's VNC server under Xvfb with openbox, read by VNC viewers
// that are not ours (vncsnapshot, xtigervncviewer): the shared window's
// picture, a refused password, resizing and closing followed.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "engine/base/log/memory_log.h"
#include "engine/transport/transport.h"
#include "platform/tessary/vnc_interfaces.h"
#include "tests/platform/coregraphics/x_session.h"

namespace {

using namespace Norvan;

struct ServerEvents : tiVncServerNotify {
  void OnVncServerReady(tiVncServer*, const tsSockAddress* address, const tsSockAddress* local,
                        unsigned count) override {
    std::lock_guard<std::mutex> hold(lock);
    ready = *address;
    locals.assign(local, local + count);
    changed.notify_all();
  }
  void OnVncServerClosed(tiVncServer*) override {
    std::lock_guard<std::mutex> hold(lock);
    ++closed;
    changed.notify_all();
  }
  template <typename F>
  bool Wait(F done, int seconds = 20) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(seconds), done);
  }
  std::mutex lock;
  std::condition_variable changed;
  tsSockAddress ready;
  std::vector<tsSockAddress> locals;
  int closed = 0;
};

// One display for the whole program (the library keeps its connection),
// stopped when the program ends.
XSession* g_x = nullptr;
std::unique_ptr<XSession> g_display;

class TessaryServer : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (g_x) return;
    g_display.reset(g_x = new XSession);
    if (!g_x->Start(true)) return;
    setenv("DISPLAY", g_x->name().c_str(), 1);
  }

  void SetUp() override {
    ASSERT_FALSE(g_x->name().empty()) << "Xvfb and openbox are needed";
    const std::string path = std::string(getenv("LC_BINARY_DIR")) + "/bin/libtessary.so";
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(library_) << dlerror();
    create_ = reinterpret_cast<tCreateVncServer>(dlsym(library_, "CreateNorvanVncServer"));
    ASSERT_TRUE(create_);
    ASSERT_TRUE(dlsym(library_, "CreateNorvanVncClient"));
    tasks_ = CreateTaskManager("vnc-test", nullptr);
    tasks_->Start();
    transport_ = CreateNorvanTransport(tasks_, nullptr, nullptr);
    ASSERT_TRUE(transport_);
  }
  void TearDown() override {
    if (server_) server_->Release();
    transport_.reset();
    if (tasks_) {
      tasks_->Stop();
      delete tasks_;
    }
    if (library_) dlclose(library_);
  }

  // A server sharing the window with the key; the port it listens on.
  int Share(uint32_t window, const char* key) {
    server_ = create_(kVncInterfaceVersion, tasks_, &events_, log_.get());
    if (!server_) return 0;
    tsVncServerParams params = {};
    std::memcpy(params.key, key, 8);
    params.bitrateLevel = 3;
    params.bitrateLevelMax = 9;
    tTransportChannelPtr a, b = transport_->CreateChannel("Tcp");
    if (!server_->Start(reinterpret_cast<void*>(uintptr_t(window)), &params, &a, &b)) return 0;
    if (!events_.Wait([&] { return events_.ready.port != 0; })) return 0;
    return events_.ready.port;
  }

  std::string PasswordFile(const std::string& password) {
    const std::string path = g_x->folder().Path("passwd-" + password);
    g_x->Run("printf '%s\\n' '" + password + "' | vncpasswd -f > " + path);
    return path;
  }

  // vncsnapshot's picture of the server as 0xRRGGBB words; false when refused.
  bool Snapshot(int port, const std::string& passwordFile, uint32_t w, uint32_t h, std::vector<uint32_t>* out) {
    const std::string jpeg = g_x->folder().Path("snapshot.jpg"), raw = g_x->folder().Path("snapshot.rgb");
    std::remove(jpeg.c_str());
    int status = 0;
    g_x->Run("timeout 30 vncsnapshot -quiet -passwd " + passwordFile + " -quality 100 127.0.0.1::" +
                 std::to_string(port) + " " + jpeg + " > /dev/null 2>&1",
             &status);
    if (status != 0) return false;
    g_x->Run("ffmpeg -loglevel error -y -i " + jpeg + " -f rawvideo -pix_fmt rgb24 " + raw, &status);
    std::ifstream in(raw, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != size_t(w) * h * 3) return false;
    out->resize(size_t(w) * h);
    for (size_t i = 0; i < out->size(); ++i)
      (*out)[i] = uint32_t(bytes[i * 3]) << 16 | uint32_t(bytes[i * 3 + 1]) << 8 | bytes[i * 3 + 2];
    return true;
  }

  static double Psnr(const std::vector<uint32_t>& a, const XwdPicture& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
      for (int shift : {0, 8, 16}) {
        const double d = double((a[i] >> shift) & 0xff) - double((b.pixels[i] >> shift) & 0xff);
        sum += d * d;
      }
    const double mse = sum / (a.size() * 3.0);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
  }

  void* library_ = nullptr;
  tCreateVncServer create_ = nullptr;
  tiTaskManager* tasks_ = nullptr;
  tTransportPtr transport_;
  ServerEvents events_;
  tiVncServer* server_ = nullptr;
  kelvo::intrusive_ptr<tMemoryLog> log_ = tMemoryLog::Create();
};

// Smooth enough for JPEG to keep it close.
uint32_t Gradient(uint32_t x, uint32_t y) { return (x & 0xff) << 16 | (y & 0xff) << 8 | ((x + y) / 2 & 0xff); }

TEST_F(TessaryServer, VncsnapshotReadsTheSharedWindowAndAWrongPasswordIsRefused) {
  PatternWindow w;
  ASSERT_TRUE(w.Open(g_x->name(), "shared", "Pattern", 120, 100, 256, 192, Gradient));
  ASSERT_TRUE(XSession::WaitFor([&] { return g_x->Run("xwininfo -id " + std::to_string(w.id())).find("IsViewable") != std::string::npos; }));
  const int port = Share(w.id(), "Ab3dE9x");
  ASSERT_GT(port, 0) << log_->Text();
  ASSERT_EQ(events_.locals.size(), 1u);
  EXPECT_EQ(events_.locals[0].address, 0u) << "every interface";
  EXPECT_EQ(events_.locals[0].port, port);

  std::vector<uint32_t> picture;
  ASSERT_TRUE(Snapshot(port, PasswordFile("Ab3dE9x"), 256, 192, &picture)) << log_->Text();
  XwdPicture xwd;
  ASSERT_TRUE(g_x->Xwd(std::to_string(w.id()), &xwd));
  EXPECT_GT(Psnr(picture, xwd), 30.0);

  EXPECT_FALSE(Snapshot(port, PasswordFile("wrong12"), 256, 192, &picture)) << "a wrong password is refused";
  EXPECT_NE(log_->Text().find("wrong password"), std::string::npos);
  // After the refusal the right key still works (a second later).
  ASSERT_TRUE(Snapshot(port, PasswordFile("Ab3dE9x"), 256, 192, &picture));
  EXPECT_EQ(log_->Text().find("Ab3dE9x"), std::string::npos) << "the key is never logged";
}

TEST_F(TessaryServer, AResizeIsFollowedAndClosingTheWindowClosesTheServer) {
  PatternWindow w;
  ASSERT_TRUE(w.Open(g_x->name(), "resized", "Pattern", 100, 100, 200, 120, Gradient));
  ASSERT_TRUE(XSession::WaitFor([&] { return g_x->Run("xwininfo -id " + std::to_string(w.id())).find("IsViewable") != std::string::npos; }));
  const int port = Share(w.id(), "k3y4567");
  ASSERT_GT(port, 0) << log_->Text();
  w.Resize(300, 160);
  std::vector<uint32_t> picture;
  const std::string passwd = PasswordFile("k3y4567");
  ASSERT_TRUE(XSession::WaitFor([&] { return Snapshot(port, passwd, 300, 160, &picture); }, 30000));
  XwdPicture xwd;
  ASSERT_TRUE(g_x->Xwd(std::to_string(w.id()), &xwd));
  EXPECT_GT(Psnr(picture, xwd), 30.0);

  w.Close();
  EXPECT_TRUE(events_.Wait([&] { return events_.closed == 1; }));
}

TEST_F(TessaryServer, XtigervncviewerConnectsWithThePasswordFileAndShowsTheDesktopName) {
  PatternWindow w;
  ASSERT_TRUE(w.Open(g_x->name(), "viewed", "Pattern", 50, 50, 160, 120, Gradient));
  ASSERT_TRUE(XSession::WaitFor([&] { return g_x->Run("xwininfo -id " + std::to_string(w.id())).find("IsViewable") != std::string::npos; }));
  const int port = Share(w.id(), "Vw9kQ2z");
  ASSERT_GT(port, 0);
  PeerProcess& viewer = g_x->Launch({"xtigervncviewer", "-passwd", PasswordFile("Vw9kQ2z"), "-ViewOnly",
                                     "127.0.0.1::" + std::to_string(port)});
  ASSERT_TRUE(viewer.started());
  // The viewer's window carries the server's desktop name in its title.
  EXPECT_TRUE(XSession::WaitFor([&] { return g_x->Run("wmctrl -l").find("Parlavo") != std::string::npos; }, 30000))
      << g_x->Run("wmctrl -l");
  viewer.Stop();
}

}  // namespace
