// libtessary.so under Xvfb with openbox: its VNC server read by viewers
// that are not ours (vncsnapshot, xtigervncviewer): the shared window's
// picture, a refused password, resizing and closing followed; its client
// reading x11vnc on a second display into an X window by its options.

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <rfb/rfb.h>
#include <sys/socket.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "engine/base/log/memory_log.h"
#include "engine/transport/transport.h"
#include "platform/tessary/vnc_interfaces.h"
#include "tests/platform/coregraphics/x_session.h"
#include "tests/support/free_tcp_port.h"
#include "tests/support/grey_noise.h"

namespace {

using namespace Norvan;

// Drives the VNC server and client of libtessary.so, loaded at run time, against independent VNC
// programs on X displays of the tests' own. The server fixture loads the library, starts tasks and
// transport and shares a window; a test paints that window, has an outside viewer fetch or show
// it, and compares the result with X's own dump or with the painting function. The client fixture
// turns this round: x11vnc serves a second display, the library draws it into a parent window, and
// that window is dumped and compared. Results come some time after a call, so tests wait on the
// notify objects or poll with a time limit.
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
  // The condition runs with the lock held, so it reads the fields directly; one that took the lock
  // itself would deadlock, as std::mutex is not recursive. Returns false when the time runs out
  // with the condition still unmet.
  template <typename F>
  bool Wait(F done, int seconds = 20) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(seconds), done);
  }
  std::mutex lock;
  std::condition_variable changed;
  // Port 0 stands for "not ready yet": Share waits for it to change, so a test that shares twice
  // must clear this in between.
  tsSockAddress ready;
  std::vector<tsSockAddress> locals;
  int closed = 0;
};

// One display for the whole program (the library keeps its connection),
// stopped when the program ends.
XSession* g_x = nullptr;
// Owns the display; g_x is the plain pointer the tests use, and it also marks that the start was
// tried.
std::unique_ptr<XSession> g_display;

class TessaryServer : public testing::Test {
 protected:
  // Static and inherited, so it runs for this suite and again for TessaryClient; the check on g_x
  // keeps the second run from starting another display. A failed start is not reported here: SetUp
  // finds the reason in why() and fails each test with it.
  static void SetUpTestSuite() {
    if (g_x) return;
    g_display.reset(g_x = new XSession);
    if (!g_x->Start(true, "1920x1200x24")) return;
    // Set before any SetUp loads the library, so Xlib code in this process that opens the default
    // display gets the test's one.
    setenv("DISPLAY", g_x->name().c_str(), 1);
  }

  void SetUp() override {
    ASSERT_TRUE(g_x->why().empty()) << g_x->why();
    const std::string path = std::string(getenv("LC_BINARY_DIR")) + "/bin/libtessary.so";
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(library_) << dlerror();
    create_ = reinterpret_cast<tCreateVncServer>(dlsym(library_, "CreateNorvanVncServer"));
    ASSERT_TRUE(create_);
    // Checked for the server tests too, so a library that lacks the client's entry point fails at
    // once and not only in the client suite.
    ASSERT_TRUE(dlsym(library_, "CreateNorvanVncClient"));
    tasks_ = CreateTaskManager("vnc-test", nullptr);
    tasks_->Start();
    transport_ = CreateNorvanTransport(tasks_, nullptr, nullptr);
    ASSERT_TRUE(transport_);
  }
  // Undoes SetUp in reverse, and runs even when an assertion there stopped it halfway, hence the
  // null checks. The server goes first, while its tasks and transport exist, and dlclose comes
  // last because the server's code lives in the library.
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
    // Copies exactly 8 bytes, so the key needs at least 7 characters and its terminator: "Ab3dE9x"
    // goes in as 7 letters and a zero. A shorter literal would be read past its end.
    std::memcpy(params.key, key, 8);
    params.bitrateLevel = 3;
    params.bitrateLevelMax = 9;
    tTransportChannelPtr a, b = transport_->CreateChannel("Tcp");
    if (!server_->Start(reinterpret_cast<void*>(uintptr_t(window)), &params, &a, &b)) return 0;
    // A successful Start does not yet tell the port; it arrives with OnVncServerReady. A failure
    // at any step gives 0, which callers test with ASSERT_GT.
    if (!events_.Wait([&] { return events_.ready.port != 0; })) return 0;
    return events_.ready.port;
  }

  std::string PasswordFile(const std::string& password) {
    // The password is part of the file's name, so the right and the wrong password of one test do
    // not overwrite each other. It also stands in single quotes in the shell command below, so it
    // must not contain one.
    const std::string path = g_x->folder().Path("passwd-" + password);
    g_x->Run("printf '%s\\n' '" + password + "' | vncpasswd -f > " + path);
    return path;
  }

  // vncsnapshot's picture of the server as 0xRRGGBB words; false when refused.
  bool Snapshot(int port, const std::string& passwordFile, uint32_t w, uint32_t h,
                std::vector<uint32_t>* out, const std::string& options = "") {
    const std::string jpeg = g_x->folder().Path("snapshot.jpg"),
                      raw = g_x->folder().Path("snapshot.rgb");
    const std::string said = g_x->folder().Path("snapshot.txt");
    // The same two paths serve each snapshot. Without removing the old files, a viewer or a
    // conversion that failed could leave the last good picture to be read as the new one.
    std::remove(jpeg.c_str());
    std::remove(raw.c_str());
    int status = 0;
    // The timeout turns a viewer that hangs into a nonzero status after 30 s. Two colons before
    // the number make it a TCP port and not a display number, and quality 100 keeps the JPEG's own
    // loss small beside what is measured.
    g_x->Run("timeout 30 vncsnapshot -passwd " + passwordFile + " -quality 100 " + options +
                 " 127.0.0.1::" +
                 std::to_string(port) + " " + jpeg + " > " + said + " 2>&1",
             &status);
    // Why a snapshot failed, for the failure that follows.
    if (status != 0) {
      std::ifstream text(said);
      std::printf("vncsnapshot ended with status %d:\n%s\n", status,
                  std::string(std::istreambuf_iterator<char>(text), {}).c_str());
      return false;
    }
    g_x->Run("ffmpeg -loglevel error -y -i " + jpeg + " -f rawvideo -pix_fmt rgb24 " + raw,
             &status);
    std::ifstream in(raw, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    // Raw rgb24 has no header, so the byte count is the check on the picture's size: 256x192 must
    // give 147456 bytes. The resize test leans on this, since an old 200x120 picture has 72000
    // bytes where 300x160 needs 144000.
    if (bytes.size() != size_t(w) * h * 3) {
      std::printf("snapshot of %zu bytes where %ux%u was asked (ffmpeg status %d)\n", bytes.size(), w, h,
                  status);
      return false;
    }
    // The caller's vector is touched only from here on, so after a false return it still holds the
    // picture of an earlier call, or nothing.
    out->resize(size_t(w) * h);
    for (size_t i = 0; i < out->size(); ++i)
      (*out)[i] = uint32_t(bytes[i * 3]) << 16 | uint32_t(bytes[i * 3 + 1]) << 8 | bytes[i * 3 + 2];
    return true;
  }

  // Peak signal-to-noise ratio in dB over all three channels; higher is closer. An error of 8 in
  // every channel gives a mean square of 64 and about 30 dB, while 40 dB means an error near 2.5.
  // The second picture is indexed by the first one's length, so it must have at least as many
  // pixels.
  static double Psnr(const std::vector<uint32_t>& a, const XwdPicture& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
      for (int shift : {0, 8, 16}) {
        const double d = double((a[i] >> shift) & 0xff) - double((b.pixels[i] >> shift) & 0xff);
        sum += d * d;
      }
    const double mse = sum / (a.size() * 3.0);
    // Equal pictures would divide by zero, so they get a fixed 99.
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
uint32_t Gradient(uint32_t x, uint32_t y) {
  // Each channel wraps at 256: (300, 100) gives red 44, green 100 and blue 200, so 0x2c64c8. A
  // window wider than 256 therefore has a sharp edge in red at x = 256.
  return (x & 0xff) << 16 | (y & 0xff) << 8 | ((x + y) / 2 & 0xff);
}

TEST_F(TessaryServer, VncsnapshotReadsTheSharedWindowAndAWrongPasswordIsRefused) {
  PatternWindow w;
  ASSERT_TRUE(w.Open(g_x->name(), "shared", "Pattern", 120, 100, 256, 192, Gradient));
  ASSERT_TRUE(g_x->WaitViewable(w.id()));
  const int port = Share(w.id(), "Ab3dE9x");
  ASSERT_GT(port, 0) << log_->Text();
  ASSERT_EQ(events_.locals.size(), 1u);
  EXPECT_EQ(events_.locals[0].address, 0u) << "every interface";
  EXPECT_EQ(events_.locals[0].port, port);

  std::vector<uint32_t> picture;
  ASSERT_TRUE(Snapshot(port, PasswordFile("Ab3dE9x"), 256, 192, &picture)) << log_->Text();
  XwdPicture xwd;
  // The reference comes from X itself and not through the server under test, so an error in the
  // server's capture cannot hide in both pictures.
  ASSERT_TRUE(g_x->Xwd(std::to_string(w.id()), &xwd));
  EXPECT_GT(Psnr(picture, xwd), 30.0);

  EXPECT_FALSE(Snapshot(port, PasswordFile("wrong12"), 256, 192, &picture))
      << "a wrong password is refused";
  // A refused snapshot alone could have other causes, such as a dead server; the log line shows
  // that the password was the reason.
  EXPECT_NE(log_->Text().find("wrong password"), std::string::npos);
  // After the refusal the right key still works (a second later).
  ASSERT_TRUE(Snapshot(port, PasswordFile("Ab3dE9x"), 256, 192, &picture));
  EXPECT_EQ(log_->Text().find("Ab3dE9x"), std::string::npos) << "the key is never logged";
}

// The window changes after the share began: each new viewer sees it as it is now.
TEST_F(TessaryServer, VncsnapshotSeesTheSharedWindowChange) {
  PatternWindow w;
  ASSERT_TRUE(w.Open(g_x->name(), "changing", "Pattern", 80, 80, 256, 192, Gradient));
  ASSERT_TRUE(g_x->WaitViewable(w.id()));
  const int port = Share(w.id(), "Cg5tR8w");
  ASSERT_GT(port, 0) << log_->Text();
  const std::string passwd = PasswordFile("Cg5tR8w");
  for (uint32_t step = 1; step <= 3; ++step) {
    // Each step moves red by 64, green by 48 and blue by 56, or by more where they wrap, so the
    // previous picture scores about 13 dB at best and cannot pass for the new one.
    w.Repaint([step](uint32_t x, uint32_t y) { return Gradient(x + step * 64, y + step * 48); });
    XwdPicture xwd;
    ASSERT_TRUE(g_x->Xwd(std::to_string(w.id()), &xwd));
    std::vector<uint32_t> picture;
    // Each try is a new connection, because vncsnapshot takes one picture and ends. The tries
    // allow for the time between the repaint and the server's noticing it.
    EXPECT_TRUE(XSession::WaitFor(
        [&] { return Snapshot(port, passwd, 256, 192, &picture) && Psnr(picture, xwd) > 30.0; },
        10000))
        << "step " << step << ": " << (picture.empty() ? 0.0 : Psnr(picture, xwd));
  }
}

using test_support::GreyNoise;

// Two viewers of a shared window that stop reading: a socket that connects
// and never reads, and vncsnapshot stopped while its first picture comes.
// They stay stalled while the object lives.
class StalledViewers {
 public:
  ~StalledViewers() {
    // A process held by SIGSTOP does not act on an ordinary termination signal until it is
    // continued, so it is woken before it is told to stop.
    if (stopped_) {
      stopped_->Signal(SIGCONT);
      stopped_->Stop();
    }
    if (bare_ >= 0) close(bare_);
  }
  bool Start(int port, const std::string& passwd) {
    // Kept in the member before connecting, so the destructor closes the socket even when Start
    // gives up early.
    bare_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(uint16_t(port));
    if (connect(bare_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return false;
    // Raw sends the pixels uncompressed, which makes the first picture long and so likelier to be
    // still on its way when the process is stopped. The process is borrowed from the session, not
    // owned here.
    stopped_ = &g_x->Launch({"vncsnapshot", "-quiet", "-passwd", passwd, "-encodings", "raw",
                             "127.0.0.1::" + std::to_string(port), g_x->folder().Path("stopped.jpg")});
    if (!stopped_->started()) return false;
    // Both connections up: the bare one and vncsnapshot's.
    if (!XSession::WaitFor([&] {
          // Both ends of a loopback connection are on this machine; filtering by destination port
          // lists only the viewers' ends. With the header switched off, each line is one
          // connection, so two lines mean both viewers are in.
          const std::string out = g_x->Run("ss -tnH state established '( dport = :" + std::to_string(port) + " )'");
          return std::count(out.begin(), out.end(), '\n') >= 2;
        }))
      return false;
    // An established connection says nothing about the handshake; this pause lets vncsnapshot get
    // through it and begin its picture before it is frozen.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stopped_->Signal(SIGSTOP);
    return true;
  }

 private:
  int bare_ = -1;
  PeerProcess* stopped_ = nullptr;
};

// Every update of a large window reaches vncsnapshot within 2 s with each
// encoding, while one viewer never reads and another is stopped mid-read.
TEST_F(TessaryServer, ANoisy1280x720WindowReachesViewersWithEveryEncodingBesideStalledOnes) {
  PatternWindow w;
  ASSERT_TRUE(w.Open(g_x->name(), "noisy", "Noise", 0, 30, 1280, 720, GreyNoise));
  ASSERT_TRUE(g_x->WaitViewable(w.id()));
  const int port = Share(w.id(), "Nz4pQ7r");
  ASSERT_GT(port, 0) << log_->Text();
  const std::string passwd = PasswordFile("Nz4pQ7r");
  XwdPicture xwd;
  ASSERT_TRUE(g_x->Xwd(std::to_string(w.id()), &xwd));
  ASSERT_EQ(xwd.width, 1280u);

  // Lives until the test's end, so the stall lasts through all the cases below, and is destroyed
  // before TearDown releases the server.
  StalledViewers stalled;
  ASSERT_TRUE(stalled.Start(port, passwd)) << log_->Text();

  struct Case {
    const char* encodings;
    double minPsnr;  // lossless ones lose only to the snapshot's own JPEG
    const char* more = "";
  };
  // vncsnapshot asks for the last-rect marker but reads past it: tight
  // reaches it only because updates go with their rectangle count.
  const Case cases[] = {{"raw", 40},   {"hextile", 40}, {"zlib", 40}, {"hextile raw", 40},
                        {"tight", 35}, {"tight", 40, " -nojpeg"}};
  for (const Case& c : cases) {
    std::vector<uint32_t> picture;
    // The quotes are for the shell that runs the command: "hextile raw" must reach vncsnapshot as
    // one argument.
    const std::string options = std::string("-encodings '") + c.encodings + "'" + c.more;
    // The time covers the whole of Snapshot: starting vncsnapshot, the handshake, the picture,
    // writing the JPEG and ffmpeg's conversion. The 2 s limit below is for all of that together.
    const auto begin = std::chrono::steady_clock::now();
    const bool ok = Snapshot(port, passwd, 1280, 720, &picture, options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    ASSERT_TRUE(ok) << options << "\n" << log_->Text();
    const double psnr = Psnr(picture, xwd);
    std::printf("vncsnapshot %-20s %.2f s, %.1f dB\n", options.c_str(), seconds, psnr);
    EXPECT_GT(psnr, c.minPsnr) << options;
    EXPECT_LT(seconds, 2.0) << options;
  }
}

// A raw connection that speaks the viewer's side of the handshake.
class RawViewer {
 public:
  ~RawViewer() {
    if (fd_ >= 0) close(fd_);
  }
  bool Connect(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(uint16_t(port));
    return connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  // Reads exactly length bytes, as recv may return fewer. The 10 s limit is for each wait and not
  // for the whole; a timeout, an error and a closed connection all give false. A length of 0
  // succeeds without touching the socket, which an empty desktop name needs.
  bool Read(uint8_t* out, size_t length) {
    for (size_t done = 0; done < length;) {
      pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, 10000) != 1) return false;
      const ssize_t n = recv(fd_, out + done, length - done, 0);
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }
  bool Send(const void* data, size_t length) {
    // MSG_NOSIGNAL makes a send to a closed connection return an error; otherwise SIGPIPE would
    // end the whole test program. A partial send counts as a failure.
    return send(fd_, data, length, MSG_NOSIGNAL) == ssize_t(length);
  }
  // Version, VNC authentication with the key and the server's greeting;
  // false at the first step that fails.
  bool Handshake(const char* key, std::string* why) {
    uint8_t version[12], types[1 + 255], challenge[16], result[4], init[24];
    if (!Read(version, 12)) return Fail(why, "no version");
    if (!Send("RFB 003.008\n", 12)) return Fail(why, "version not sent");
    // The first byte counts the security types that follow, at most 255, which is why the buffer
    // has 1 + 255 bytes. A count of 0 is how the server turns a connection away, so it fails here.
    if (!Read(types, 1) || !types[0] || !Read(types + 1, types[0])) return Fail(why, "no types");
    if (!Send("\x02", 1)) return Fail(why, "type not sent");
    if (!Read(challenge, 16)) return Fail(why, "no challenge");
    // One byte more than the 8 that strncpy may fill, all zero, so the password is terminated at
    // any length. rfbEncryptBytes then encrypts the challenge in place, and the same 16 bytes go
    // back as the answer.
    char password[9] = {};
    std::strncpy(password, key, 8);
    rfbEncryptBytes(challenge, password);
    if (!Send(challenge, 16)) return Fail(why, "answer not sent");
    // The result is a big-endian 32-bit number, 0 for accepted, so its last byte is enough to tell
    // the small codes apart.
    if (!Read(result, 4) || result[3] != 0) return Fail(why, "refused");
    // The shared flag: with 1 the viewer asks the server to keep the other viewers connected, and
    // the test needs several at once.
    if (!Send("\x01", 1)) return Fail(why, "ClientInit not sent");
    if (!Read(init, 24)) return Fail(why, "no ServerInit");
    // The last four bytes of ServerInit are the name's length, high byte first: 0, 0, 1, 4 means
    // 260. The name is read off so that the handshake ends on a message boundary.
    std::vector<uint8_t> name(size_t(init[20]) << 24 | init[21] << 16 | init[22] << 8 | init[23]);
    if (!Read(name.data(), name.size())) return Fail(why, "no desktop name");
    return true;
  }

 private:
  static bool Fail(std::string* why, const char* step) {
    *why = step;
    return false;
  }
  int fd_ = -1;
};

// A connection that sends part of a message and stalls, at each step of
// its talk: vncsnapshot beside it still gets each change of the shared
// window within 2 s (libvncserver alone would wait 20 s for the rest).
TEST_F(TessaryServer, AViewerStalledInTheMiddleOfAMessageDoesNotSlowAnother) {
  PatternWindow w;
  ASSERT_TRUE(w.Open(g_x->name(), "beside", "Pattern", 40, 40, 320, 240, Gradient));
  ASSERT_TRUE(g_x->WaitViewable(w.id()));
  const char* key = "St4lL9v";
  const int port = Share(w.id(), key);
  ASSERT_GT(port, 0) << log_->Text();
  const std::string passwd = PasswordFile(key);
  uint32_t step = 0;
  XwdPicture expected;
  expected.width = 320;
  expected.height = 240;
  expected.pixels.resize(320 * 240);

  struct Case {
    const char* stall;
    bool handshake;  // the part follows a whole handshake
    std::string part;
  };
  // Each part promises more than it sends: SetEncodings announces 3 encodings, 16 bytes in all,
  // and stops at 10; the update request gives 5 of 10; ClientCutText announces 32 bytes of text
  // and gives 3. Lengths are explicit because the zeros would end a plain literal, and "abc"
  // stands apart because its letters would be read as more hex digits of \x20.
  const Case cases[] = {
      {"half the version", false, "RFB 003"},
      {"half a SetEncodings", true, std::string("\x02\x00\x00\x03\x00\x00\x00\x00\x00\x00", 10)},
      {"half a FramebufferUpdateRequest", true, std::string("\x03\x00\x00\x00\x00", 5)},
      {"half a ClientCutText", true, std::string("\x06\x00\x00\x00\x00\x00\x00\x20" "abc", 11)},
  };
  for (const Case& c : cases) {
    // Belongs to one case: its connection closes at the end of the round, so stalls of different
    // kinds do not pile up.
    RawViewer raw;
    ASSERT_TRUE(raw.Connect(port)) << c.stall;
    std::string why;
    if (c.handshake) {
      ASSERT_TRUE(raw.Handshake(key, &why)) << c.stall << ": " << why;
    } else {
      uint8_t version[12];
      ASSERT_TRUE(raw.Read(version, 12)) << c.stall;
    }
    ASSERT_TRUE(raw.Send(c.part.data(), c.part.size())) << c.stall;
    for (int change = 1; change <= 3; ++change) {
      // Counts on across the cases, so all twelve changes paint different pictures. One step moves
      // red by 37, green by 23 and blue by 30 at least, about 18 dB at best, so a picture from
      // before the change fails the 30 dB test.
      ++step;
      auto painter = [step](uint32_t x, uint32_t y) { return Gradient(x + step * 37, y + step * 23); };
      w.Repaint(painter);
      for (uint32_t y = 0; y < 240; ++y)
        for (uint32_t x = 0; x < 320; ++x) expected.pixels[y * 320 + x] = painter(x, y);
      const auto begin = std::chrono::steady_clock::now();
      std::vector<uint32_t> picture;
      // The wait is far longer than the 2 s demanded below, so a slow update is reported with its
      // real time and not merely as missing.
      const bool seen = XSession::WaitFor(
          [&] {
            return Snapshot(port, passwd, 320, 240, &picture, "-encodings raw") &&
                   Psnr(picture, expected) > 30.0;
          },
          30000);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
      std::printf("%-32s change %d seen after %.2f s\n", c.stall, change, seconds);
      EXPECT_TRUE(seen) << c.stall << ", change " << change;
      EXPECT_LT(seconds, 2.0) << c.stall << ", change " << change;
    }
  }
}

// TigerVNC's viewer with ZRLE and tight, and its other encodings: its
// window, which lies over the shared one, shows the noise, exactly but for
// tight's JPEG, while two other viewers stall. How soon (the 2 s goal,
// against x11vnc's time) is bench_vnc_server's to say.
TEST_F(TessaryServer, TigervncViewerShowsTheNoisyWindowWithEachEncoding) {
  PatternWindow w;
  ASSERT_TRUE(w.Open(g_x->name(), "noisy2", "Noise", 0, 30, 1280, 720, GreyNoise));
  ASSERT_TRUE(g_x->WaitViewable(w.id()));
  const int port = Share(w.id(), "Tg8vN3c");
  ASSERT_GT(port, 0) << log_->Text();
  const std::string passwd = PasswordFile("Tg8vN3c");
  StalledViewers stalled;
  ASSERT_TRUE(stalled.Start(port, passwd)) << log_->Text();
  struct Case {
    const char* encoding;
    double minPsnr;  // 99: exact
  };
  for (const Case& c : {Case{"Hextile", 99}, Case{"ZRLE", 99}, Case{"Raw", 99}, Case{"Tight", 20}, Case{"ZRLE", 99}}) {
    const char* encoding = c.encoding;
    // AutoSelect=0 keeps the viewer from replacing the encoding under test with one it prefers for
    // the connection's speed. At +600+400 the window ends at 1880x1120, inside the 1920x1200
    // screen.
    PeerProcess& viewer =
        g_x->Launch({"xtigervncviewer", "-passwd", passwd, "-ViewOnly", "-AutoSelect=0",
                     "-FullColor", std::string("-PreferredEncoding=") + encoding,
                     "-geometry", "1280x720+600+400", "127.0.0.1::" + std::to_string(port)});
    ASSERT_TRUE(viewer.started());
    std::string last;
    const auto begin = std::chrono::steady_clock::now();
    const bool shown = XSession::WaitFor(
        [&] {
          const uint32_t id = g_x->FindWindow(".*Parlavo.*");
          XwdPicture seen;
          if (!id || !g_x->Xwd(std::to_string(id), &seen)) {
            last = "no viewer window";
            return false;
          }
          // A window the window manager sized otherwise centres the
          // picture: it is given the picture's size again.
          if (seen.width != 1280 || seen.height != 720) {
            last = "viewer window " + std::to_string(seen.width) + "x" + std::to_string(seen.height);
            g_x->Run("xdotool windowsize " + std::to_string(id) + " 1280 720");
            return false;
          }
          double sum = 0;
          for (uint32_t y = 0; y < 720; ++y)
            for (uint32_t x = 0; x < 1280; ++x) {
              // Only the lowest byte, blue, is compared, so the mean below is over 1280 * 720
              // values and not three times as many.
              const double d = double(seen.At(x, y) & 0xff) - double(GreyNoise(x, y) & 0xff);
              sum += d * d;
            }
          const double psnr = sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * 1280 * 720 / sum);
          last = "PSNR " + std::to_string(psnr);
          return psnr >= c.minPsnr;
        },
        30000);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::printf("xtigervncviewer %-8s %.2f s\n", encoding, seconds);
    EXPECT_TRUE(shown) << encoding << ": " << last;
    viewer.Stop();
    // The window is found by its title alone, so the next round could measure the old encoding's
    // picture if this viewer's window were still there.
    ASSERT_TRUE(XSession::WaitFor([&] { return g_x->FindWindow(".*Parlavo.*") == 0; }));
  }
}

// A striped window over the shared one is not part of what viewers get,
// wherever it lies: over a corner, over the middle, over all of it.
TEST_F(TessaryServer, AWindowOverTheSharedOneIsAbsentFromThePicture) {
  PatternWindow shared;
  ASSERT_TRUE(shared.Open(g_x->name(), "under", "Under", 100, 100, 320, 240, GreyNoise));
  ASSERT_TRUE(g_x->WaitViewable(shared.id()));
  const int port = Share(shared.id(), "Ov2rL4y");
  ASSERT_GT(port, 0) << log_->Text();
  const std::string passwd = PasswordFile("Ov2rL4y");
  struct Case {
    int x, y;
    uint16_t w, h;
  };
  // The shared window was asked for at x 100 to 420 and y 100 to 340. The first case covers it
  // from (300, 250) to its lower right corner, the second lies wholly inside, and the third, from
  // (50, 50) to (550, 450), covers it all.
  for (const Case& c : {Case{300, 250, 200, 150}, Case{180, 160, 120, 80}, Case{50, 50, 500, 400}}) {
    PatternWindow over;
    ASSERT_TRUE(over.Open(g_x->name(), "over", "Over", c.x, c.y, c.w, c.h));
    ASSERT_TRUE(g_x->WaitViewable(over.id()));
    g_x->Run("wmctrl -i -r " + std::to_string(over.id()) + " -b add,above");
    std::vector<uint32_t> picture;
    size_t foreign = 0;
    double psnr = 0;
    // Given time to be seen, the other window never shows.
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(Snapshot(port, passwd, 320, 240, &picture, "-encodings raw"));
      XwdPicture expected;
      expected.width = 320;
      expected.height = 240;
      for (uint32_t y = 0; y < 240; ++y)
        for (uint32_t x = 0; x < 320; ++x) expected.pixels.push_back(GreyNoise(x, y));
      psnr = Psnr(picture, expected);
      // Pixels far from the shared window's own: the stripes'.
      foreign = 0;
      for (size_t i = 0; i < picture.size(); ++i)
        for (int shift : {0, 8, 16})
          if (std::abs(int(picture[i] >> shift & 0xff) - int(expected.pixels[i] >> shift & 0xff)) > 48) {
            // The break counts a pixel once however many of its channels are off.
            ++foreign;
            break;
          }
      // Stops at the first bad picture, so the checks after the loop see its numbers and not those
      // of a later, better one.
      if (foreign || psnr < 40) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    EXPECT_EQ(foreign, 0u) << "window at " << c.x << "," << c.y;
    EXPECT_GT(psnr, 40.0) << "window at " << c.x << "," << c.y;
    over.Close();
  }
}

TEST_F(TessaryServer, AResizeIsFollowedAndClosingTheWindowClosesTheServer) {
  PatternWindow w;
  ASSERT_TRUE(w.Open(g_x->name(), "resized", "Pattern", 100, 100, 200, 120, Gradient));
  ASSERT_TRUE(g_x->WaitViewable(w.id()));
  const int port = Share(w.id(), "k3y4567");
  ASSERT_GT(port, 0) << log_->Text();
  w.Resize(300, 160);
  std::vector<uint32_t> picture;
  const std::string passwd = PasswordFile("k3y4567");
  // Snapshot succeeds only for a picture of the new size, so this waits until the server has
  // followed the resize. Tries against the old size fail and are repeated.
  ASSERT_TRUE(XSession::WaitFor([&] { return Snapshot(port, passwd, 300, 160, &picture); }, 30000));
  XwdPicture xwd;
  ASSERT_TRUE(g_x->Xwd(std::to_string(w.id()), &xwd));
  EXPECT_GT(Psnr(picture, xwd), 30.0);

  w.Close();
  // The count must be exactly 1: a second notice of the same closing that had already come would
  // fail the test.
  EXPECT_TRUE(events_.Wait([&] { return events_.closed == 1; }));
}

TEST_F(TessaryServer, XtigervncviewerConnectsWithThePasswordFileAndShowsTheDesktopName) {
  PatternWindow w;
  ASSERT_TRUE(w.Open(g_x->name(), "viewed", "Pattern", 50, 50, 160, 120, Gradient));
  ASSERT_TRUE(g_x->WaitViewable(w.id()));
  const int port = Share(w.id(), "Vw9kQ2z");
  ASSERT_GT(port, 0);
  PeerProcess& viewer = g_x->Launch({"xtigervncviewer", "-passwd", PasswordFile("Vw9kQ2z"),
                                     "-ViewOnly", "127.0.0.1::" + std::to_string(port)});
  ASSERT_TRUE(viewer.started());
  // The viewer's window carries the server's desktop name in its title:
  // the shared window's name.
  EXPECT_TRUE(XSession::WaitFor(
      [&] { return g_x->Run("wmctrl -l").find("viewed - Parlavo Desk") != std::string::npos; },
      30000))
      << g_x->Run("wmctrl -l");
  viewer.Stop();
}

// The whole screen and a window without a title have names too.
TEST_F(TessaryServer, TheViewersTitleNamesTheDesktopOrTheProduct) {
  PatternWindow w;
  ASSERT_TRUE(w.Open(g_x->name(), "", "Untitled", 50, 50, 160, 120, Gradient));
  ASSERT_TRUE(g_x->WaitViewable(w.id()));
  struct Case {
    uint32_t window;
    const char* key;
    const char* title;
  };
  // Window 0 shares the whole screen. The second case shares the window opened with an empty name,
  // which leaves the server no window title to announce.
  for (const Case& c : {Case{0, "Dk5tP1q", "Desktop - Parlavo Desk"},
                        Case{w.id(), "Un7tL2w", "Parlavo Desk - TigerVNC"}}) {
    const int port = Share(c.window, c.key);
    ASSERT_GT(port, 0) << log_->Text();
    PeerProcess& viewer = g_x->Launch({"xtigervncviewer", "-passwd", PasswordFile(c.key),
                                       "-ViewOnly", "127.0.0.1::" + std::to_string(port)});
    ASSERT_TRUE(viewer.started());
    EXPECT_TRUE(XSession::WaitFor(
        [&] { return g_x->Run("wmctrl -l").find(c.title) != std::string::npos; }, 30000))
        << c.title << "\n" << g_x->Run("wmctrl -l");
    viewer.Stop();
    // Waits for the old viewer's window to go, since its title could also contain the text that
    // the next case looks for.
    ASSERT_TRUE(XSession::WaitFor(
        [&] { return g_x->Run("wmctrl -l").find("TigerVNC") == std::string::npos; }));
    // Share overwrites server_ and TearDown releases only the last one, so this one is released
    // here. The ready address is cleared too, or the next Share would return at once with the old
    // port.
    server_->Release();
    server_ = nullptr;
    events_.ready = tsSockAddress();
  }
}

// No condition variable here: the tests poll Ready and Closed, which take the lock. Frames are
// ignored because the picture is judged from the X window itself.
struct ClientEvents : tiVncClientNotify {
  void OnVncClientReady(tiVncClient*) override {
    std::lock_guard<std::mutex> hold(lock);
    ++ready;
  }
  void OnVncClientClosed(tiVncClient*) override {
    std::lock_guard<std::mutex> hold(lock);
    ++closed;
  }
  void OnVncFrame(tiVncClient*, const void*, unsigned) override {}
  int Ready() {
    std::lock_guard<std::mutex> hold(lock);
    return ready;
  }
  int Closed() {
    std::lock_guard<std::mutex> hold(lock);
    return closed;
  }
  std::mutex lock;
  int ready = 0, closed = 0;
};

// Our client reading x11vnc, which serves a second display of its own
// showing one full-screen pattern window.
class TessaryClient : public TessaryServer {
 protected:
  void SetUp() override {
    TessaryServer::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so without this check the
    // code below would go on with a library that may not be loaded.
    if (HasFatalFailure()) return;
    createClient_ = reinterpret_cast<tCreateVncClient>(dlsym(library_, "CreateNorvanVncClient"));
    ASSERT_TRUE(remote_.Start(false, "320x240x24")) << remote_.why();
    ASSERT_TRUE(pattern_.Open(remote_.name(), "remote", "Remote", 0, 0, 320, 240));
    port_ = test_support::FreeTcpPort();
    PeerProcess::Io io;
    io.output = remote_.folder().Path("x11vnc.log");
    // -forever keeps x11vnc up when a client leaves, and Listening's probes connect and leave
    // before the real client comes. -nocursor keeps the pointer out of the picture, which has to
    // match pixel for pixel.
    ASSERT_TRUE(x11vnc_.Start(
        {"x11vnc", "-display", remote_.name(), "-rfbport", std::to_string(port_), "-localhost",
         "-passwd", "Rk7mP2q", "-forever", "-shared", "-nocursor", "-noxdamage", "-quiet"},
        io));
    ASSERT_TRUE(XSession::WaitFor([&] { return Listening(port_); }))
        << remote_.Run("cat " + io.output);
    ASSERT_TRUE(parent_.Open(g_x->name(), "viewer", "Viewer", 60, 60, 320, 240,
                             [](uint32_t, uint32_t) { return 0u; }));
    ASSERT_TRUE(g_x->WaitViewable(parent_.id()));
  }
  void TearDown() override {
    // The client goes while the server it reads, the transport and the library still exist; the
    // base TearDown then unloads the code it runs on.
    if (client_) client_->Release();
    client_ = nullptr;
    x11vnc_.Stop();
    TessaryServer::TearDown();
  }

  static bool Listening(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
  }

  bool View(const char* key, tsVncClientOptions options) {
    tsVncConnectParams connect = {};
    connect.server = tsSockAddress(0, 0);  // announced for every interface: nothing to dial
    std::memcpy(connect.key, key, 8);
    connect.localCount = 1;
    connect.local[0] = tsSockAddress(0x7f000001, uint16_t(port_));
    client_ = createClient_(kVncInterfaceVersion, tasks_, &clientEvents_, &connect, &options,
                            reinterpret_cast<void*>(uintptr_t(parent_.id())), log_.get());
    if (!client_) return false;
    tTransportChannelPtr a, b = transport_->CreateChannel("Tcp");
    // True means only that the client has begun. Whether the key is accepted shows later in
    // clientEvents_, and even a wrong key gets past this point.
    return client_->Start(&a, &b);
  }

  // The parent window's picture matches expected(x, y) (0xRRGGBB) within tolerance.
  bool Shows(const std::function<uint32_t(int, int)>& expected, int tolerance = 0, int ms = 20000) {
    // Dumps the parent window again and again until one whole dump matches. A dump is given up at
    // its first wrong pixel, whose place and two colours, in decimal, stay in last_ for the
    // failure message.
    return XSession::WaitFor(
        [&] {
          XwdPicture xwd;
          if (!g_x->Xwd(std::to_string(parent_.id()), &xwd) || xwd.width != 320) return false;
          for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
              const uint32_t a = xwd.At(x, y), b = expected(x, y);
              for (int shift : {0, 8, 16})
                if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance) {
                  last_ = "at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                          std::to_string(a) + " for " + std::to_string(b);
                  return false;
                }
            }
          return true;
        },
        ms);
  }

  XSession remote_;
  PatternWindow pattern_;
  PeerProcess x11vnc_;
  int port_ = 0;
  PatternWindow parent_;
  tCreateVncClient createClient_ = nullptr;
  ClientEvents clientEvents_;
  tiVncClient* client_ = nullptr;
  std::string last_;
};

TEST_F(TessaryClient,
       RawEncodingDrawsX11vncsScreenExactlyThenFitHalfBackgroundAndPositionFollowTheOptions) {
  tsVncClientOptions options;
  options.fit = 0;
  options.scale = 1.0f;
  options.reserved3 = 0;  // full quality, no compression: raw
  ASSERT_TRUE(View("Rk7mP2q", options));
  XwdPicture screen;
  ASSERT_TRUE(XSession::WaitFor([&] { return clientEvents_.Ready() == 1; }));
  ASSERT_TRUE(remote_.Xwd("-root", &screen));
  EXPECT_TRUE(Shows([&](int x, int y) { return screen.At(x, y); })) << last_;

  // Half size on a blue background, centred.
  tsVncClientOptions half = *client_->GetOptions();
  half.scale = 0.5f;
  half.background[2] = 0xff;
  client_->SetOptions(&half);
  EXPECT_TRUE(Shows([&](int x, int y) {
    // At half size the picture is 160x120, which leaves (320 - 160) / 2 = 80 columns and (240 -
    // 120) / 2 = 60 rows of background on each side. Inside, every second remote pixel is taken
    // without blending: (100, 70) shows remote (40, 20).
    if (x < 80 || x >= 240 || y < 60 || y >= 180) return 0x0000ffu;
    return screen.At((x - 80) * 2, (y - 60) * 2);
  })) << last_;

  // Twice the size, scrolled to (100, 50).
  tsVncClientOptions big = half;
  big.scale = 2.0f;
  big.positionX = 100;
  big.positionY = 50;
  client_->SetOptions(&big);
  // Each remote pixel fills a 2x2 block, and the position counts in enlarged pixels: the corner
  // (0, 0) shows remote (50, 25), and (319, 239) shows (209, 144).
  EXPECT_TRUE(Shows([&](int x, int y) { return screen.At((x + 100) / 2, (y + 50) / 2); })) << last_;

  // Fit: the whole picture, here at its own size.
  tsVncClientOptions fit = big;
  // Scale 2 and the scroll position are still set from the step before, so this also shows that
  // fit overrides both.
  fit.fit = 1;
  client_->SetOptions(&fit);
  EXPECT_TRUE(Shows([&](int x, int y) { return screen.At(x, y); })) << last_;
}

// One connection while the remote screen changes: each new picture is drawn.
TEST_F(TessaryClient, TheViewFollowsTheRemoteScreenOnOneConnection) {
  tsVncClientOptions options;
  options.fit = 0;
  options.scale = 1.0f;
  options.reserved3 = 0;
  ASSERT_TRUE(View("Rk7mP2q", options));
  ASSERT_TRUE(XSession::WaitFor([&] { return clientEvents_.Ready() == 1; }));
  for (uint32_t step = 1; step <= 3; ++step) {
    pattern_.Repaint([step](uint32_t x, uint32_t y) { return PatternWindow::Stripes(x + step * 40, y + step * 30); });
    XwdPicture screen;
    // The reference is dumped afresh after each repaint; the picture of the step before would no
    // longer match.
    ASSERT_TRUE(remote_.Xwd("-root", &screen));
    EXPECT_TRUE(Shows([&](int x, int y) { return screen.At(x, y); })) << "step " << step << ": " << last_;
  }
}

TEST_F(TessaryClient, TightEncodingDrawsWithinTolerance) {
  tsVncClientOptions options;
  options.fit = 0;
  options.reserved2 = 90;  // JPEG quality
  options.reserved3 = 6;
  ASSERT_TRUE(View("Rk7mP2q", options));
  XwdPicture screen;
  ASSERT_TRUE(remote_.Xwd("-root", &screen));
  // The stripes are hard for JPEG; judge by the mean error instead of each pixel.
  ASSERT_TRUE(XSession::WaitFor([&] { return clientEvents_.Ready() == 1; }));
  EXPECT_TRUE(XSession::WaitFor([&] {
    XwdPicture xwd;
    if (!g_x->Xwd(std::to_string(parent_.id()), &xwd) || xwd.width != 320) return false;
    std::vector<uint32_t> shown(xwd.pixels);
    // 20 dB allows a root mean square error of about 25 levels out of 255.
    return Psnr(shown, screen) > 20.0;
  }));
}

TEST_F(TessaryClient, AWrongKeyIsRefusedAndTheClientCloses) {
  tsVncClientOptions options;
  ASSERT_TRUE(View("wrong12", options));
  // Waiting for the close first gives the next check its meaning: Ready is 0 at the start in any
  // case, and only after the refusal does it show that the client never became ready.
  EXPECT_TRUE(XSession::WaitFor([&] { return clientEvents_.Closed() == 1; }));
  EXPECT_EQ(clientEvents_.Ready(), 0);
  EXPECT_EQ(log_->Text().find("wrong12"), std::string::npos);
}

}  // namespace
