// Our VNC server against x11vnc serving the same noisy window on the same
// display: seconds for a viewer to read the whole window, per encoding and
// size, the ratio to x11vnc's and the 2 s goal met or MISSED. vncsnapshot
// reads raw, hextile and zlib; a libvncclient viewer of the benchmark's own
// reads ZRLE, which vncsnapshot lacks, and tight, where vncsnapshot reads
// past x11vnc's last-rectangle marker.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <rfb/rfbclient.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "bench/support/rate_reporter.h"
#include "engine/base/log/memory_log.h"
#include "engine/transport/transport.h"
#include "platform/tessary/vnc_interfaces.h"
#include "tests/platform/coregraphics/x_session.h"
#include "tests/support/free_tcp_port.h"
#include "tests/support/grey_noise.h"

namespace {

using namespace Norvan;

using test_support::GreyNoise;

// Setup owns one X session, the loaded library and, for each window width, a noise window with
// both servers attached. Ready hands a server's port from its callback to the Setup::Window call
// waiting for it. Both benchmarks go through Read, which gets the shared window, picks the port of
// the server under test and times one of two viewers against it. The means land in g_seconds under
// keys that main builds again for its report. main then takes the servers down before the
// transport and the task manager they were started with.
struct Ready : tiVncServerNotify {
  void OnVncServerReady(tiVncServer*, const tsSockAddress* address, const tsSockAddress*,
                        unsigned) override {
    std::lock_guard<std::mutex> hold(lock);
    port = address->port;
    changed.notify_all();
  }
  void OnVncServerClosed(tiVncServer*) override {}
  std::mutex lock;
  std::condition_variable changed;
  int port = 0;
};

// One display, one window per size, both servers sharing it.
struct Setup {
  // Declared first, so destroyed last: the windows and x11vnc processes in shared go while the
  // display still exists.
  XSession x;
  std::string passwd, why;
  struct Shared {
    std::unique_ptr<PatternWindow> window;
    tiVncServer* ours = nullptr;
    int ourPort = 0;
    std::unique_ptr<PeerProcess> x11vnc;
    int x11vncPort = 0;
  };
  // A map keeps its elements in place, so the pointer Window returned for one size stays valid
  // when the next size is added.
  std::map<int, Shared> shared;  // by width
  void* library = nullptr;
  tiTaskManager* tasks = nullptr;
  tTransportPtr transport;
  Ready ready;
  kelvo::intrusive_ptr<tMemoryLog> log = tMemoryLog::Create();

  bool Start() {
    // The screen holds the largest window whole: 1920 wide, and 40 + 1080 = 1120 high.
    if (!x.Start(true, "2560x1600x24")) return Fail(x.why());
    setenv("DISPLAY", x.name().c_str(), 1);  // the library's window server
    library = dlopen(LC_TESSARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!library) return Fail(dlerror());
    tasks = CreateTaskManager("vnc-bench", nullptr);
    tasks->Start();
    transport = CreateNorvanTransport(tasks, nullptr, nullptr);
    passwd = x.folder().Path("passwd");
    x.Run("printf '%s\\n' 'Bn5hM2k' | vncpasswd -f > " + passwd);
    return true;
  }
  // A non-empty why is also the mark of a failed start: Read tests it before it touches the
  // library or the tasks.
  bool Fail(const std::string& w) {
    why = w;
    return false;
  }

  // Builds the window and both servers on the first call for a width and returns the same entry
  // afterwards. The entry is inserted before anything can fail, so after a failure ourPort stays 0
  // and later calls give nullptr without a new attempt. Width alone is the key, so two sizes may
  // not share one.
  Shared* Window(int width, int height) {
    auto it = shared.find(width);
    if (it != shared.end()) return it->second.ourPort ? &it->second : nullptr;
    Shared& s = shared[width];
    s.window.reset(new PatternWindow);
    if (!s.window->Open(x.name(), "noise", "Noise", 0, 40, uint16_t(width), uint16_t(height),
                        GreyNoise) ||
        !x.WaitViewable(s.window->id()))
      return nullptr;
    auto create =
        reinterpret_cast<tCreateVncServer>(dlsym(library, "CreateNorvanVncServer"));
    s.ours = create(kVncInterfaceVersion, tasks, &ready, log.get());
    tsVncServerParams params = {};
    // Seven characters and the terminating zero make the 8 bytes. The password must match the one
    // Start writes to the file and the one Password returns.
    std::memcpy(params.key, "Bn5hM2k", 8);
    params.bitrateLevel = 3;
    params.bitrateLevelMax = 9;
    tTransportChannelPtr a, b = transport->CreateChannel("Tcp");
    {
      std::unique_lock<std::mutex> hold(ready.lock);
      // Ready serves every size, so the port of the 1280 server would otherwise end the wait for
      // the 1920 one at once. The reset comes before Start because the callback may run before
      // Start returns.
      ready.port = 0;
    }
    if (!s.ours->Start(reinterpret_cast<void*>(uintptr_t(s.window->id())), &params, &a, &b))
      return nullptr;
    {
      std::unique_lock<std::mutex> hold(ready.lock);
      // The predicate is tested before sleeping, so a notification that came early is not lost.
      // After 20 seconds without one the port is still 0 and Window returns nullptr.
      ready.changed.wait_for(hold, std::chrono::seconds(20), [&] { return ready.port != 0; });
      s.ourPort = ready.port;
    }
    s.x11vncPort = test_support::FreeTcpPort();
    s.x11vnc.reset(new PeerProcess);
    PeerProcess::Io io;
    io.output = x.folder().Path("x11vnc-" + std::to_string(width) + ".log");
    // Every reading is a connection of its own; without -forever x11vnc would exit after the first
    // viewer left.
    s.x11vnc->Start({"x11vnc", "-display", x.name(), "-id", std::to_string(s.window->id()),
                     "-rfbport", std::to_string(s.x11vncPort), "-localhost", "-rfbauth", passwd,
                     "-forever", "-shared", "-nocursor", "-quiet"},
                    io);
    // Waits for the listening socket, so that x11vnc's startup does not fall into the first
    // reading. The outcome is not part of Window's result: an x11vnc that never listens shows up
    // as failed readings in its own benchmark.
    XSession::WaitFor([&] {
      return x.Run("ss -tlnH '( sport = :" + std::to_string(s.x11vncPort) + " )'").find("LISTEN") !=
             std::string::npos;
    });
    return s.ourPort ? &s : nullptr;
  }

  // Seconds for one snapshot, negative when it failed.
  double Snapshot(int port, const char* encodings) {
    const std::string out = x.folder().Path("bench.jpg");
    const auto begin = std::chrono::steady_clock::now();
    int status = 0;
    // The time covers the whole command, with process start, login and writing the JPEG, for both
    // servers alike. The double colon makes the number a TCP port instead of a display number.
    x.Run("timeout 60 vncsnapshot -quiet -passwd " + passwd + " -encodings '" + encodings +
              "' 127.0.0.1::" + std::to_string(port) + " " + out + " > /dev/null 2>&1",
          &status);
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    return status == 0 ? s : -1;
  }
};

// Seconds from connecting to the end of the first whole picture, read by
// libvncclient with the one encoding; negative when it failed.
void QuietLog(const char*, ...) {}
// libvncclient frees the password it is given, hence the copy on the heap.
char* Password(rfbClient*) { return strdup("Bn5hM2k"); }
// Pixels drawn so far, against the client's tag.
int g_areaTag;
// Called for each rectangle. Only the address of g_areaTag matters, as the key under which
// ReadWithLibvncclient registered its local counter.
void Drawn(rfbClient* client, int, int, int w, int h) {
  auto* area = static_cast<int64_t*>(rfbClientGetClientData(client, &g_areaTag));
  *area += int64_t(w) * h;
}

double ReadWithLibvncclient(int port, const char* encoding) {
  rfbClientLog = QuietLog;
  rfbClientErr = QuietLog;
  const auto begin = std::chrono::steady_clock::now();
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(uint16_t(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  // 8 bits a sample, 3 samples and 4 bytes a pixel.
  rfbClient* client = rfbGetClient(8, 3, 4);
  client->GetPassword = Password;
  int64_t area = 0;
  rfbClientSetClientData(client, &g_areaTag, &area);
  client->GotFrameBufferUpdate = Drawn;
  client->appData.encodingsString = encoding;
  client->sock = fd;
  bool ok = InitialiseRFBConnection(client);
  if (ok) {
    // The size is known only after the handshake, and MallocFrameBuffer allocates by these fields,
    // so they are set first.
    client->width = client->si.framebufferWidth;
    client->height = client->si.framebufferHeight;
    client->updateRect = {0, 0, client->width, client->height};
    // FALSE asks for a non-incremental update, the full picture and not just what changed.
    ok = client->MallocFrameBuffer(client) && SetFormatAndEncodings(client) &&
         SendFramebufferUpdateRequest(client, 0, 0, client->width, client->height, FALSE);
  }
  // A picture may arrive in many rectangles and messages; at 1280x720 it counts as whole once
  // 921600 pixels are drawn.
  auto whole = [&] { return area >= int64_t(client->width) * client->height; };
  while (ok && !whole() &&
         std::chrono::steady_clock::now() - begin < std::chrono::seconds(60)) {
    // Waits at most 100000 microseconds, so the 60-second limit is still checked when the server
    // is silent. Zero means nothing came yet and is no error.
    const int waiting = WaitForMessage(client, 100000);
    ok = waiting >= 0 && (waiting == 0 || HandleRFBServerMessage(client));
  }
  ok = ok && whole();
  // Read before the cleanup, which therefore stays out of the result.
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  free(client->frameBuffer);
  client->frameBuffer = nullptr;
  rfbClientCleanup(client);  // closes the socket
  return ok ? s : -1;
}

Setup* g_setup = nullptr;
// Mean seconds a picture, by server and case.
std::map<std::string, double> g_seconds;

struct Encoding {
  const char* name;
  bool libvncclient;  // else vncsnapshot
};
// The position in this table is the benchmark's second argument and part of the key in g_seconds,
// and main reads the name back by it.
const Encoding kEncodings[] = {
    {"raw", false}, {"hextile", false}, {"zlib", false}, {"tight", true}, {"zrle", true}};
const int kEncodingCount = int(sizeof kEncodings / sizeof kEncodings[0]);
const int kSizes[][2] = {{1280, 720}, {1920, 1080}};

// Window runs before the loop, so starting servers is never timed. A failed reading returns before
// the mean is stored, leaving that case without a key. Keys join server, size index and encoding
// index: ours13 is our server at 1920x1080 with tight. Both indexes are single digits, which keeps
// the joined keys distinct.
void Read(benchmark::State& state, bool ours) {
  const int width = kSizes[state.range(0)][0], height = kSizes[state.range(0)][1];
  const Encoding& encoding = kEncodings[state.range(1)];
  Setup::Shared* s = g_setup->why.empty() ? g_setup->Window(width, height) : nullptr;
  if (!s) {
    state.SkipWithError(("no window shared: " + g_setup->why).c_str());
    return;
  }
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    const int port = ours ? s->ourPort : s->x11vncPort;
    const double seconds = encoding.libvncclient ? ReadWithLibvncclient(port, encoding.name)
                                                 : g_setup->Snapshot(port, encoding.name);
    if (seconds < 0) {
      state.SkipWithError(encoding.libvncclient ? "libvncclient failed" : "vncsnapshot failed");
      return;
    }
    state.SetIterationTime(seconds);
    total += seconds;
    ++runs;
  }
  state.SetLabel(std::to_string(width) + "x" + std::to_string(height) + " " + encoding.name);
  if (runs)
    g_seconds[std::string(ours ? "ours" : "x11vnc") + std::to_string(state.range(0)) +
              std::to_string(state.range(1))] = total / runs;
}

void BM_OurServer(benchmark::State& state) { Read(state, true); }
void BM_X11vncBaseline(benchmark::State& state) { Read(state, false); }

void Args(benchmark::internal::Benchmark* b) {
  for (int size = 0; size < 2; ++size)
    for (int e = 0; e < kEncodingCount; ++e) b->Args({size, e});
  // Manual time makes the viewer's own seconds count, and the fixed 3 iterations stop the library
  // from choosing a number itself.
  b->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_OurServer)->Apply(Args);
BENCHMARK(BM_X11vncBaseline)->Apply(Args);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Setup setup;
  g_setup = &setup;
  // The run goes on after a failed start; Read then skips each case with the reason, and the
  // report below still prints a line for it.
  if (!setup.Start()) std::fprintf(stderr, "no display: %s\n", setup.why.c_str());
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (int size = 0; size < 2; ++size)
    for (int e = 0; e < kEncodingCount; ++e) {
      const std::string args = std::to_string(size) + std::to_string(e);
      const double ours = g_seconds.count("ours" + args) ? g_seconds["ours" + args] : 0;
      const double base = g_seconds.count("x11vnc" + args) ? g_seconds["x11vnc" + args] : 0;
      // Only our own missing result ends the line here. Without one from x11vnc the ratio prints
      // as 0.00 and the goal is still judged on our time.
      if (ours <= 0) {
        std::printf("%dx%d %-8s: no result (MISSED)\n", kSizes[size][0], kSizes[size][1],
                    kEncodings[e].name);
        continue;
      }
      std::printf("%dx%d %-8s (%s): %.2f s a picture, x11vnc %.2f s, ours/x11vnc %.2f; goal 2 s %s\n",
                  kSizes[size][0], kSizes[size][1], kEncodings[e].name,
                  kEncodings[e].libvncclient ? "libvncclient" : "vncsnapshot", ours, base,
                  base > 0 ? ours / base : 0.0, ours < 2.0 ? "met" : "MISSED");
    }
  // The servers use the transport and the tasks, so they are released first, then the transport,
  // then the task manager it was created on.
  for (auto& s : setup.shared) {
    if (s.second.ours) s.second.ours->Release();
    if (s.second.x11vnc) s.second.x11vnc->Stop();
  }
  setup.transport.reset();
  // Null when Start failed before creating it.
  if (setup.tasks) {
    setup.tasks->Stop();
    delete setup.tasks;
  }
  benchmark::Shutdown();
  return 0;
}
