// The VNC client over libvncclient, drawing into an X window.

#include "platform/tessary/vnc_client.h"

#include <fcntl.h>
#include <poll.h>
#include <rfb/rfbclient.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/tessary/channel_reports.h"

namespace Norvan {

namespace {
int g_tag;  // the key of our object in libvncclient's client data

tVncClient* ClientOf(rfbClient* rfb) {
  return static_cast<tVncClient*>(rfbClientGetClientData(rfb, &g_tag));
}
char* PasswordHook(rfbClient* rfb) { return ClientOf(rfb)->Password(); }
void UpdateHook(rfbClient* rfb) { ClientOf(rfb)->OnUpdate(); }
void Quiet(const char*, ...) {}
}  // namespace

// The parent window on an X connection of our own.
struct tVncClient::tView {
  xcb_connection_t* conn = nullptr;
  xcb_gcontext_t gc = 0;
  uint8_t depth = 24;
  std::vector<uint32_t> picture;
  ~tView() {
    if (conn) xcb_disconnect(conn);
  }
};

tVncClient::tVncClient(tiTaskManager* taskManager, tiVncClientNotify* notify,
                       const tsVncConnectParams& connect, const tsVncClientOptions& options,
                       void* parent, tNorvanLog* log)
    : taskManager_(taskManager),
      notify_(notify),
      log_(log),
      connect_(connect),
      options_(options),
      optionsRead_(options),
      parent_(uint32_t(reinterpret_cast<uintptr_t>(parent) & 0xffffffffu)) {
  // The announced address, then the local ones; an empty address (every
  // interface of the server) gives no place to go.
  if (!connect_.server.IsEmpty()) targets_.push_back(connect_.server);
  for (uint32_t i = 0; i < std::min<uint32_t>(connect_.localCount, 8); ++i)
    if (!connect_.local[i].IsEmpty() && connect_.local[i] != connect_.server)
      targets_.push_back(connect_.local[i]);
}

tVncClient::~tVncClient() = default;

tsVncClientOptions* tVncClient::GetOptions() {
  std::lock_guard<std::mutex> hold(optionsLock_);
  optionsRead_ = options_;
  return &optionsRead_;
}

tsVncClientOptions tVncClient::CurrentOptions() {
    std::lock_guard<std::mutex> hold(optionsLock_);
    return options_;
}

void tVncClient::SetOptions(const tsVncClientOptions* options) {
  if (!options) return;
  {
    std::lock_guard<std::mutex> hold(optionsLock_);
    options_ = *options;
  }
  redraw_ = true;
}

void tVncClient::SetLogPath(const char*) {}

bool tVncClient::Start(tTransportChannelPtr*, tTransportChannelPtr* channelB) {
  if (prototype_ || !channelB || !*channelB || targets_.empty()) return false;
  prototype_ = *channelB;
  return ConnectNext();
}

bool tVncClient::ConnectNext() {
  tsSockAddress target;
  tTransportChannelPtr channel, oldChannel;
  tChannelReports *reports, *oldReports;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (nextTarget_ >= targets_.size()) return false;
    target = targets_[nextTarget_];
    // The first try uses the channel given; each later one a fresh copy.
    channel = nextTarget_ == 0 ? prototype_ : prototype_->Clone();
    ++nextTarget_;
    oldReports = reports_;
    oldChannel = channel_;
    reports = reports_ = new tChannelReports(
        [this](const tsSockAddress*, const void* data, unsigned long length) {
          OnData(data, length);
        },
        [this](tTransportChannelPtr, const tsSockAddress* address, teConnState state) {
          if (state == CS_CONNECTED) OnConnected(address ? *address : tsSockAddress());
          if (state == CS_CLOSED) OnClosed();
        });
    channel_ = channel;
    server_ = target;
  }
  // Outside our lock: the reports hold theirs while they call us.
  if (oldReports) tChannelReports::Retire(oldReports, oldChannel);
  channel->SetClient(reports);
  if (log_) log_->Printf("VNC: client: connecting to %s", target.toString().c_str());
  return channel->Connect(target);
}

void tVncClient::OnConnected(const tsSockAddress&) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
  fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (connected_ || released_) {
      close(pair[0]);
      close(pair[1]);
      return;
    }
    connected_ = true;
    ours_ = pair[0];
    theirs_ = pair[1];
    // Under the lock, so that a release either sees the threads or keeps
    // them from starting.
    running_ = true;
    thread_ = std::thread([this] { Run(); });
    pump_ = std::thread([this] { Pump(); });
  }
}

void tVncClient::OnData(const void* data, unsigned long length) {
  std::lock_guard<std::mutex> hold(lock_);
  if (ours_ < 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (length) {
    ssize_t n = write(ours_, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      if (!running_) return;  // nobody reads any more
      pollfd pfd{ours_, POLLOUT, 0};
      poll(&pfd, 1, 100);
      continue;
    }
    if (n <= 0) return;
    p += n;
    length -= (unsigned long)n;
  }
}

void tVncClient::OnClosed() {
  bool wasConnected;
  {
    std::lock_guard<std::mutex> hold(lock_);
    wasConnected = connected_;
    if (ours_ >= 0) shutdown(ours_, SHUT_RDWR);
  }
  // Not connected yet: the next address.
  if (!wasConnected && taskManager_) {
    taskManager_->AddTask(new tFunctionTask("tVncClientNext", this,
                                            [this] {
                                              if (!ConnectNext()) Post(false);
                                            }),
                          0, true);
    return;
  }
  running_ = false;
  Post(false);
}

char* tVncClient::Password() {
  char key[9] = {};
  std::memcpy(key, connect_.key, 8);
  return strdup(key);  // libvncclient frees it
}

void tVncClient::Post(bool ready) {
  if (!taskManager_ || !notify_) return;
  if (!ready && closed_.exchange(true)) return;
  tiVncClientNotify* notify = notify_;
  taskManager_->AddTask(new tFunctionTask(ready ? "tVncClientReady" : "tVncClientClosed", this,
                                          [this, notify, ready] {
                                            if (ready)
                                              notify->OnVncClientReady(this);
                                            else
                                              notify->OnVncClientClosed(this);
                                          }),
                        0, true);
}

void tVncClient::Run() {
  rfbClientLog = Quiet;
  rfbClientErr = Quiet;
  rfb_ = rfbGetClient(8, 3, 4);
  rfbClientSetClientData(rfb_, &g_tag, this);
  rfb_->format.redShift = 16;
  rfb_->format.greenShift = 8;
  rfb_->format.blueShift = 0;
  rfb_->GetPassword = PasswordHook;
  rfb_->FinishedFrameBufferUpdate = UpdateHook;
  rfb_->canHandleNewFBSize = TRUE;
  // Lossless unless a JPEG quality below 100 is asked for; compression 0
  // with full quality is the raw encoding alone.
  tsVncClientOptions options = CurrentOptions();
  if (options.reserved2 >= 100 && options.reserved3 == 0) {
    rfb_->appData.encodingsString = "raw";
  } else if (options.reserved2 >= 100) {
    rfb_->appData.encodingsString = "copyrect zrle zlib hextile raw";
    rfb_->appData.compressLevel = std::clamp(options.reserved3, 0, 9);
  } else {
    rfb_->appData.encodingsString = "copyrect tight zrle hextile raw";
    rfb_->appData.enableJPEG = TRUE;
    rfb_->appData.qualityLevel = std::clamp(options.reserved2 / 10, 0, 9);
    rfb_->appData.compressLevel = std::clamp(options.reserved3, 0, 9);
  }
  rfb_->sock = theirs_;
  theirs_ = -1;
  bool ok = InitialiseRFBConnection(rfb_);
  if (ok) {
    rfb_->width = rfb_->si.framebufferWidth;
    rfb_->height = rfb_->si.framebufferHeight;
    // The area the library's own incremental requests name after each
    // update; left unset it asks for nothing and the picture stops.
    rfb_->updateRect.x = rfb_->updateRect.y = 0;
    rfb_->updateRect.w = rfb_->width;
    rfb_->updateRect.h = rfb_->height;
    ok = rfb_->MallocFrameBuffer(rfb_) && SetFormatAndEncodings(rfb_) &&
         SendFramebufferUpdateRequest(rfb_, 0, 0, rfb_->width, rfb_->height, FALSE);
  }
  if (!ok) {
    if (log_) log_->Printf("VNC: client: the server refused the connection");
  } else {
    Post(true);
  }
  view_.reset(new tView);
  view_->conn = xcb_connect(nullptr, nullptr);
  while (ok && running_) {
    const int waiting = WaitForMessage(rfb_, 10000);
    if (waiting < 0 || (waiting > 0 && !HandleRFBServerMessage(rfb_))) break;
    if (redraw_.exchange(false)) Draw();
  }
  running_ = false;
  Post(false);
}

void tVncClient::Pump() {
  // Bytes from libvncclient to the server, from the handshake on.
  uint8_t buffer[65536];
  while (running_) {
    int fd;
    {
      std::lock_guard<std::mutex> hold(lock_);
      fd = ours_;
    }
    if (fd < 0) break;
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, 20) <= 0) continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
    if (n > 0) channel_->Send(server_, buffer, (unsigned long)n);
  }
}

void tVncClient::OnUpdate() { Draw(); }

void tVncClient::Draw() {
  if (!view_ || !view_->conn || xcb_connection_has_error(view_->conn) || !parent_ || !rfb_ ||
      !rfb_->frameBuffer)
    return;
  xcb_connection_t* c = view_->conn;
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, parent_), nullptr);
  if (!g) return;
  const int ww = g->width, wh = g->height;
  view_->depth = g->depth;
  free(g);
  if (!view_->gc) {
    view_->gc = xcb_generate_id(c);
    xcb_create_gc(c, view_->gc, parent_, 0, nullptr);
  }
  tsVncClientOptions o = CurrentOptions();
  const int pw = rfb_->width, ph = rfb_->height;
  double scale = o.scale > 0 ? o.scale : 1.0;
  if (o.fit) scale = std::min(double(ww) / pw, double(wh) / ph);
  const int sw = std::max(1, int(std::lround(pw * scale))),
            sh = std::max(1, int(std::lround(ph * scale)));
  // Smaller than the window: centred; larger: scrolled to the position.
  const int ox = sw <= ww ? (ww - sw) / 2 : -std::clamp(int(o.positionX), 0, sw - ww);
  const int oy = sh <= wh ? (wh - sh) / 2 : -std::clamp(int(o.positionY), 0, sh - wh);
  const uint32_t background =
      uint32_t(o.background[0]) << 16 | uint32_t(o.background[1]) << 8 | o.background[2];
  std::vector<uint32_t>& out = view_->picture;
  out.assign(size_t(ww) * wh, background);
  const uint32_t* from = reinterpret_cast<const uint32_t*>(rfb_->frameBuffer);
  for (int y = std::max(0, oy); y < std::min(wh, oy + sh); ++y) {
    const int sy = std::min(ph - 1, int((y - oy) / scale));
    for (int x = std::max(0, ox); x < std::min(ww, ox + sw); ++x) {
      const int sx = std::min(pw - 1, int((x - ox) / scale));
      out[size_t(y) * ww + x] = from[size_t(sy) * pw + sx] & 0xffffffu;
    }
  }
  // In bands of rows that fit one request.
  const uint32_t limit = xcb_get_maximum_request_length(c) * 4 - 64;
  const int rows = std::max(1, int(limit / (uint32_t(ww) * 4)));
  for (int y = 0; y < wh; y += rows) {
    const int n = std::min(rows, wh - y);
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, parent_, view_->gc, uint16_t(ww), uint16_t(n), 0,
                  int16_t(y), 0, view_->depth, uint32_t(ww) * n * 4,
                  reinterpret_cast<const uint8_t*>(out.data() + size_t(y) * ww));
  }
  xcb_flush(c);
}

void tVncClient::Release() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    released_ = true;
    running_ = false;
  }
  if (thread_.joinable()) thread_.join();
  if (pump_.joinable()) pump_.join();
  tChannelReports* reports;
  tTransportChannelPtr channel;
  {
    std::lock_guard<std::mutex> hold(lock_);
    reports = reports_;
    channel = channel_;
    reports_ = nullptr;
    channel_.reset();
  }
  tChannelReports::Retire(reports, channel);
  {
    std::lock_guard<std::mutex> hold(lock_);
    prototype_.reset();
    if (ours_ >= 0) close(ours_);
    if (theirs_ >= 0) close(theirs_);
    ours_ = theirs_ = -1;
  }
  if (rfb_) {
    // The library's default allocator made the picture; its cleanup leaves it.
    free(rfb_->frameBuffer);
    rfb_->frameBuffer = nullptr;
    rfbClientCleanup(rfb_);
  }
  rfb_ = nullptr;
  if (taskManager_) taskManager_->RemoveTasksByOwner(this);
  view_.reset();
  delete this;
}

}  // namespace Norvan
