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
const size_t kPumpChunk = 256 * 1024;
const int kPumpTurns = 8;
const int kPairBuffer = 1 << 20;
const size_t kMaxViewerInput = 4 << 20;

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

// Updates go with their rectangle count: viewers that ask for the last-rect
// marker are not all able to stop at it (vncsnapshot reads on for ever).
void CountedUpdateHook(rfbClientPtr client) { client->enableLastRectEncoding = FALSE; }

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
  screen_->desktopName = desktopName_.c_str();
  screen_->screenData = this;
  screen_->authPasswdData = passwords_;
  screen_->passwordCheck = CheckPasswordHook;
  screen_->newClientHook = NewClientHook;
  screen_->displayHook = CountedUpdateHook;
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
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    wake_[0] = wake_[1] = -1;
    Close(false);
    return false;
  }
  running_ = true;
  thread_ = std::thread([this] { Run(); });
  pump_ = std::thread([this] { Pump(); });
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
  std::string title = "Desktop";
  if (window_) {
    std::vector<cg::tWindowInfo> found = server->CopyWindowInfo(cg::kListIncludingWindow, window_);
    if (found.empty()) return false;
    bounds = found[0].bounds;
    if (first) title = found[0].name;
  } else {
    bounds = server->Displays().empty() ? cg::tRect{} : server->Displays()[0];
  }
  const double scale = server->BackingScaleFactor();
  // The window as itself where the server keeps its contents; else the
  // screen area it covers.
  cg::tImageRef image = window_ ? server->CreateWindowImage(window_) : nullptr;
  cg::tRect area;
  if (image) {
    area = {0, 0, double(image->Width()), double(image->Height())};
  } else {
    image = server->CreateImage(cg::RectInfinite(), cg::kListOnScreenOnly);
    if (!image) return false;
    const cg::tRect picture{0, 0, double(image->Width()), double(image->Height())};
    area = cg::RectIntersection(
        {bounds.x * scale, bounds.y * scale, bounds.width * scale, bounds.height * scale}, picture);
  }
  if (cg::RectIsEmpty(area)) return !first;  // off screen: keep the last picture
  const uint32_t w = uint32_t(area.width + 0.5), h = uint32_t(area.height + 0.5);
  std::vector<uint8_t>& into = first ? frame_ : next_;
  into.resize(size_t(w) * h * 4);
  if (!image->ReadPixels(uint32_t(area.x), uint32_t(area.y), w, h, into.data(), w * 4))
    return false;
  if (first) {
    width_ = w;
    height_ = h;
    // Viewers title their window with it.
    desktopName_ = title.empty() ? std::string("Parlavo Desk") : title + " - Parlavo Desk";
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
          if (!entry.second->handed) {
            entry.second->handed = true;
            if (!rfbNewClient(screen_, entry.second->theirs)) close(entry.second->theirs);
            entry.second->theirs = -1;
          }
    }
    rfbProcessEvents(screen_, 10000);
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

tVncServer::tBridge::~tBridge() {
  if (ours >= 0) close(ours);
  if (theirs >= 0) close(theirs);
}

void tVncServer::Wake() {
  const char byte = 1;
  if (wake_[1] >= 0 && write(wake_[1], &byte, 1) < 0) {
    // Full: the bridge thread is awake anyway.
  }
}

void tVncServer::DropBridge(const tsSockAddress& peer, const tBridgePtr& bridge) {
  channel_->CloseConnection(peer);
  std::lock_guard<std::mutex> hold(lock_);
  auto it = bridges_.find(peer);
  if (it != bridges_.end() && it->second == bridge) bridges_.erase(it);
}

// Moves bytes between the socket pairs and the channel without ever
// waiting on one viewer: what libvncserver writes goes to the channel at
// once (each connection queues its own), what a viewer sends waits here
// until libvncserver reads it.
void tVncServer::Pump() {
  std::vector<std::pair<tsSockAddress, tBridgePtr>> ends, dead;
  std::vector<pollfd> fds;
  std::vector<uint8_t> buffer(kPumpChunk);
  while (running_) {
    ends.clear();
    fds.clear();
    fds.push_back({wake_[0], POLLIN, 0});
    {
      std::lock_guard<std::mutex> hold(lock_);
      for (auto& entry : bridges_) {
        if (entry.second->dead) dead.push_back(entry);
        if (entry.second->ours < 0 || entry.second->dead) continue;
        short events = POLLIN;
        if (entry.second->inDone < entry.second->inWhole) events |= POLLOUT;
        ends.push_back(entry);
        fds.push_back({entry.second->ours, events, 0});
      }
    }
    for (auto& entry : dead) DropBridge(entry.first, entry.second);
    dead.clear();
    if (poll(fds.data(), fds.size(), 100) <= 0) continue;
    if (fds[0].revents) {
      char drain[256];
      while (read(wake_[0], drain, sizeof drain) > 0) {
      }
    }
    for (size_t i = 0; i < ends.size(); ++i) {
      const short revents = fds[i + 1].revents;
      if (!revents) continue;
      const tsSockAddress& peer = ends[i].first;
      tBridge& b = *ends[i].second;
      bool gone = false;
      if (revents & POLLOUT) {
        std::lock_guard<std::mutex> hold(lock_);
        while (b.inDone < b.inWhole) {
          const ssize_t n =
              send(b.ours, b.in.data() + b.inDone, b.inWhole - b.inDone, MSG_NOSIGNAL);
          if (n > 0) {
            b.inDone += size_t(n);
            continue;
          }
          if (n < 0 && errno == EINTR) continue;
          if (n < 0 && errno == EAGAIN) break;
          gone = true;
          break;
        }
        if (b.inDone == b.in.size()) {
          b.in.clear();
          b.inDone = b.inWhole = 0;
        }
      }
      // A few chunks a turn, so that every viewer gets its share.
      for (int turn = 0; !gone && turn < kPumpTurns && (revents & (POLLIN | POLLHUP | POLLERR));
           ++turn) {
        const ssize_t n = read(b.ours, buffer.data(), buffer.size());
        if (n > 0) {
          if (!channel_->Send(peer, buffer.data(), (unsigned long)n)) {
            if (log_) log_->Printf("VNC: server: sending to a viewer failed, it is let go");
            gone = true;
          }
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        // libvncserver let the viewer go (a refused password among others).
        gone = true;
      }
      if (gone) DropBridge(peer, ends[i].second);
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
  for (int fd : pair) {
    const int size = kPairBuffer;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
  auto bridge = std::make_shared<tBridge>();
  bridge->ours = pair[0];
  bridge->theirs = pair[1];
  {
    std::lock_guard<std::mutex> hold(lock_);
    bridges_[peer] = bridge;
  }
  Wake();
}

void tVncServer::OnPeerData(const tsSockAddress& peer, const void* data, unsigned long length) {
  bool flood = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = bridges_.find(peer);
    if (it == bridges_.end() || it->second->ours < 0) return;
    tBridge& b = *it->second;
    if (b.inDone && b.inDone * 2 >= b.in.size()) {
      b.in.erase(b.in.begin(), b.in.begin() + long(b.inDone));
      b.inWhole -= b.inDone;
      b.inDone = 0;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    b.in.insert(b.in.end(), p, p + length);
    // libvncserver waits for the rest of a message it began to read: it is
    // given none until the viewer has sent all of it.
    b.inWhole += b.framer.Take(b.in.data() + b.inWhole, b.in.size() - b.inWhole);
    // A viewer sends little; one that floods what is never read goes.
    if (b.in.size() - b.inDone > kMaxViewerInput && !b.dead) {
      b.dead = true;
      flood = true;
    }
  }
  // The bridge thread lets it go: the channel is not closed from its own report.
  if (flood && log_) log_->Printf("VNC: server: a viewer sent too much unread input, it is let go");
  Wake();
}

void tVncServer::OnPeerGone(const tsSockAddress& peer) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    bridges_.erase(peer);
  }
  Wake();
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
  Wake();
  if (thread_.joinable()) thread_.join();
  if (pump_.joinable()) pump_.join();
  if (channel_) {
    tChannelReports::Retire(reports_, channel_);
    reports_ = nullptr;
    channel_.reset();
  }
  std::map<tsSockAddress, tBridgePtr> gone;
  {
    std::lock_guard<std::mutex> hold(lock_);
    gone.swap(bridges_);
  }
  for (int& fd : wake_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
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
