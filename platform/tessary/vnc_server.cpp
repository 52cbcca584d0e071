// The VNC server over libvncserver and the window-server layer.

#include "platform/tessary/vnc_server.h"

#include <fcntl.h>
#include <poll.h>
#include <rfb/rfb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "platform/coregraphics/window_server.h"
#include "platform/tessary/channel_reports.h"

namespace Norvan {

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const int kFrameIntervalMs = 100;
const int kRefuseAfterFailureMs = 1000;

tVncServer* ServerOf(rfbClientPtr client) {
  return static_cast<tVncServer*>(client->screen->screenData);
}

// Viewer input is never applied.
void NoKey(rfbBool, rfbKeySym, rfbClientPtr) {}
void NoPointer(int, int, int, rfbClientPtr) {}
void NoCutText(char*, int, rfbClientPtr) {}

rfbBool CheckPasswordHook(rfbClientPtr client, const char* response, int length) {
  return ServerOf(client)->CheckPassword(client, response, length) ? TRUE : FALSE;
}

enum rfbNewClientAction NewClientHook(rfbClientPtr client) {
  ServerOf(client)->OnNewClient(client);
  return RFB_CLIENT_ACCEPT;
}

}  // namespace

tVncServer::tVncServer(tiTaskManager* taskManager, tiVncServerNotify* notify, tNorvanLog* log)
    : taskManager_(taskManager), notify_(notify), log_(log) {}

tVncServer::~tVncServer() = default;

void tVncServer::SetLogPath(const char*) {}

bool tVncServer::Start(void* window, const tsVncServerParams* params, tTransportChannelPtr*,
                       tTransportChannelPtr* channelB) {
  if (screen_ || !params || !channelB || !*channelB) return false;
  window_ = uint32_t(reinterpret_cast<uintptr_t>(window) & 0xffffffffu);
  std::memcpy(password_, params->key, 8);
  password_[8] = 0;
  // The bit-rate level (0 best .. 9 lowest) of a known choice sets the
  // JPEG quality and the compression offered to viewers.
  if (params->bitrateLevelMax == 9 && params->bitrateLevel >= 0 && params->bitrateLevel <= 9) {
    quality_ = 9 - params->bitrateLevel;
    compression_ = params->bitrateLevel;
  }
  if (log_)
    log_->Printf("VNC: server for window 0x%x, quality %d, compression %d", window_, quality_,
                 compression_);
  if (!Grab(true)) {
    if (log_) log_->Printf("VNC: server: nothing to share for window 0x%x", window_);
    return false;
  }
  rfbLogEnable(0);
  screen_ = rfbGetScreen(nullptr, nullptr, int(width_), int(height_), 8, 3, 4);
  if (!screen_) return false;
  screen_->frameBuffer = reinterpret_cast<char*>(frame_.data());
  screen_->serverFormat.redShift = 16;
  screen_->serverFormat.greenShift = 8;
  screen_->serverFormat.blueShift = 0;
  screen_->port = 0;
  screen_->ipv6port = 0;
  screen_->autoPort = FALSE;
  screen_->alwaysShared = TRUE;
  screen_->cursor = nullptr;
  screen_->desktopName = "Parlavo";
  screen_->screenData = this;
  screen_->authPasswdData = passwords_;
  screen_->passwordCheck = CheckPasswordHook;
  screen_->newClientHook = NewClientHook;
  screen_->kbdAddEvent = NoKey;
  screen_->ptrAddEvent = NoPointer;
  screen_->setXCutText = NoCutText;
  rfbInitServer(screen_);

  channel_ = *channelB;
  reports_ = new tChannelReports(
      [this](const tsSockAddress* from, const void* data, unsigned long length) {
        if (from) OnPeerData(*from, data, length);
      },
      [this](tTransportChannelPtr channel, const tsSockAddress* address, teConnState state) {
        if (state == CS_BOUND) OnBound(*channel->GetAddress());
        if (state == CS_CONNECTED && address) OnPeer(*address);
        if (state == CS_CLOSED) {
          if (address)
            OnPeerGone(*address);
          else
            OnListenerClosed();
        }
      });
  channel_->SetClient(reports_);
  running_ = true;
  thread_ = std::thread([this] { Run(); });
  if (!channel_->Bind(0)) {
    Close(false);
    return false;
  }
  return true;
}

bool tVncServer::Grab(bool first) {
  std::shared_ptr<cg::tiWindowServer> server = cg::WindowServer();
  if (!server) return false;
  cg::tRect bounds;
  if (window_) {
    std::vector<cg::tWindowInfo> found = server->CopyWindowInfo(cg::kListIncludingWindow, window_);
    if (found.empty()) return false;
    bounds = found[0].bounds;
  } else {
    bounds = server->Displays().empty() ? cg::tRect{} : server->Displays()[0];
  }
  const double scale = server->BackingScaleFactor();
  cg::tImageRef image = server->CreateImage(cg::RectInfinite(), cg::kListOnScreenOnly);
  if (!image) return false;
  const cg::tRect picture{0, 0, double(image->Width()), double(image->Height())};
  const cg::tRect area = cg::RectIntersection(
      {bounds.x * scale, bounds.y * scale, bounds.width * scale, bounds.height * scale}, picture);
  if (cg::RectIsEmpty(area)) return !first;  // off screen: keep the last picture
  const uint32_t w = uint32_t(area.width + 0.5), h = uint32_t(area.height + 0.5);
  std::vector<uint8_t>& into = first ? frame_ : next_;
  into.resize(size_t(w) * h * 4);
  if (!image->ReadPixels(uint32_t(area.x), uint32_t(area.y), w, h, into.data(), w * 4))
    return false;
  if (first) {
    width_ = w;
    height_ = h;
    return true;
  }
  if (w != width_ || h != height_) {
    frame_.swap(next_);
    width_ = w;
    height_ = h;
    rfbNewFramebuffer(screen_, reinterpret_cast<char*>(frame_.data()), int(w), int(h), 8, 3, 4);
    screen_->serverFormat.redShift = 16;
    screen_->serverFormat.greenShift = 8;
    screen_->serverFormat.blueShift = 0;
    return true;
  }
  // Mark the changed bands of rows.
  const size_t row = size_t(w) * 4;
  for (uint32_t y = 0; y < h;) {
    if (std::memcmp(frame_.data() + y * row, next_.data() + y * row, row) == 0) {
      ++y;
      continue;
    }
    uint32_t end = y + 1;
    while (end < h && std::memcmp(frame_.data() + end * row, next_.data() + end * row, row) != 0)
      ++end;
    std::memcpy(frame_.data() + y * row, next_.data() + y * row, (end - y) * row);
    rfbMarkRectAsModified(screen_, 0, int(y), int(w), int(end));
    y = end;
  }
  return true;
}

void tVncServer::Run() {
  int64_t nextFrame = NowMs() + kFrameIntervalMs;
  while (running_) {
    // Connections waiting to be handed to libvncserver.
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (NowMs() >= refuseUntilMs_)
        for (auto& entry : bridges_)
          if (!entry.second.handed) {
            entry.second.handed = true;
            if (!rfbNewClient(screen_, entry.second.theirs)) close(entry.second.theirs);
            entry.second.theirs = -1;
          }
    }
    rfbProcessEvents(screen_, 10000);
    PumpBridges();
    if (NowMs() >= nextFrame) {
      nextFrame = NowMs() + kFrameIntervalMs;
      std::shared_ptr<cg::tiWindowServer> server = cg::WindowServer();
      bool gone = !server;
      if (server && window_)
        gone = server->CopyWindowInfo(cg::kListIncludingWindow, window_).empty();
      if (gone) {
        if (log_) log_->Printf("VNC: server: window 0x%x is gone", window_);
        running_ = false;
        PostClosed();
        break;
      }
      Grab(false);
    }
  }
}

void tVncServer::PumpBridges() {
  std::vector<std::pair<tsSockAddress, int>> ends;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& entry : bridges_)
      if (entry.second.ours >= 0) ends.push_back({entry.first, entry.second.ours});
  }
  if (ends.empty()) return;
  std::vector<pollfd> fds;
  for (auto& e : ends) fds.push_back({e.second, POLLIN, 0});
  if (poll(fds.data(), fds.size(), 0) <= 0) return;
  uint8_t buffer[65536];
  for (size_t i = 0; i < fds.size(); ++i) {
    if (!fds[i].revents) continue;
    const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
    if (n > 0) {
      channel_->Send(ends[i].first, buffer, (unsigned long)n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // libvncserver let the viewer go (a refused password among others).
    channel_->CloseConnection(ends[i].first);
    std::lock_guard<std::mutex> hold(lock_);
    auto it = bridges_.find(ends[i].first);
    if (it != bridges_.end()) {
      close(it->second.ours);
      bridges_.erase(it);
    }
  }
}

void tVncServer::OnBound(const tsSockAddress& address) {
  if (!taskManager_ || !notify_) return;
  tiVncServerNotify* notify = notify_;
  const tsSockAddress local(0, address.port);
  taskManager_->AddTask(new tFunctionTask("tVncServerReady", this,
                                          [this, notify, address, local] {
                                            notify->OnVncServerReady(this, &address, &local, 1);
                                          }),
                        0, true);
}

void tVncServer::OnPeer(const tsSockAddress& peer) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
  fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
  std::lock_guard<std::mutex> hold(lock_);
  tBridge& b = bridges_[peer];
  if (b.ours >= 0) close(b.ours);
  b.ours = pair[0];
  b.theirs = pair[1];
  b.handed = false;
}

void tVncServer::OnPeerData(const tsSockAddress& peer, const void* data, unsigned long length) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = bridges_.find(peer);
  if (it == bridges_.end() || it->second.ours < 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (length) {
    ssize_t n = write(it->second.ours, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd pfd{it->second.ours, POLLOUT, 0};
      poll(&pfd, 1, 100);
      continue;
    }
    if (n <= 0) return;
    p += n;
    length -= (unsigned long)n;
  }
}

void tVncServer::OnPeerGone(const tsSockAddress& peer) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = bridges_.find(peer);
  if (it == bridges_.end()) return;
  if (it->second.ours >= 0) close(it->second.ours);
  if (it->second.theirs >= 0) close(it->second.theirs);
  bridges_.erase(it);
}

void tVncServer::OnListenerClosed() {
  if (log_) log_->Printf("VNC: server: the listening channel closed");
  running_ = false;
  PostClosed();
}

bool tVncServer::CheckPassword(_rfbClientRec* client, const char* response, int length) {
  if (rfbCheckPasswordByList(client, response, length)) return true;
  // A refused viewer: the connection closes, the next waits a second.
  std::lock_guard<std::mutex> hold(lock_);
  refuseUntilMs_ = NowMs() + kRefuseAfterFailureMs;
  if (log_) log_->Printf("VNC: server: a viewer gave a wrong password");
  return false;
}

void tVncServer::OnNewClient(_rfbClientRec* client) {
  client->viewOnly = TRUE;
  if (quality_ >= 0) {
    client->tightQualityLevel = quality_;
    client->tightCompressLevel = compression_;
  }
}

void tVncServer::PostClosed() {
  if (closed_.exchange(true)) return;
  if (!taskManager_ || !notify_) return;
  tiVncServerNotify* notify = notify_;
  taskManager_->AddTask(new tFunctionTask("tVncServerClosed", this,
                                          [this, notify] { notify->OnVncServerClosed(this); }),
                        0, true);
}

void tVncServer::Close(bool) {
  running_ = false;
  if (thread_.joinable()) thread_.join();
  if (channel_) {
    tChannelReports::Retire(reports_, channel_);
    reports_ = nullptr;
    channel_.reset();
  }
  std::lock_guard<std::mutex> hold(lock_);
  for (auto& entry : bridges_) {
    if (entry.second.ours >= 0) close(entry.second.ours);
    if (entry.second.theirs >= 0) close(entry.second.theirs);
  }
  bridges_.clear();
}

void tVncServer::Release() {
  Close(false);
  if (taskManager_) taskManager_->RemoveTasksByOwner(this);
  if (screen_) {
    rfbShutdownServer(screen_, TRUE);
    screen_->frameBuffer = nullptr;
    rfbScreenCleanup(screen_);
    screen_ = nullptr;
  }
  delete this;
}

}  // namespace Norvan
