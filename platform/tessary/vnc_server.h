#pragma once

// The VNC server of the VNC library: shares the pictures of one window (0:
// the whole screen) through libvncserver. It listens on the channel it is
// given and bridges each accepted connection to libvncserver through a
// socket pair; viewer input is never applied. libvncserver runs on one
// thread, the bridges on another that never blocks: what a viewer is sent
// waits in its own connection's queue, and what it sends reaches
// libvncserver only as whole messages, so a slow or stalled viewer slows
// only itself.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/tessary/rfb_client_framer.h"
#include "platform/tessary/vnc_interfaces.h"

struct _rfbScreenInfo;
struct _rfbClientRec;

namespace Norvan {

class tChannelReports;

class tVncServer final : public tiVncServer {
 public:
  tVncServer(tiTaskManager* taskManager, tiVncServerNotify* notify, tNorvanLog* log);

  void SetLogPath(const char* path) override;
  bool Start(void* window, const tsVncServerParams* params, tTransportChannelPtr* channelA,
             tTransportChannelPtr* channelB) override;
  void Release() override;

  // The JPEG quality and compression the bit-rate pair chose (-1: the viewer's own).
  int Quality() const { return quality_; }
  int Compression() const { return compression_; }

  // Reports of the listening channel (through its client object).
  void OnBound(const tsSockAddress& address);
  void OnPeer(const tsSockAddress& peer);
  void OnPeerData(const tsSockAddress& peer, const void* data, unsigned long length);
  void OnPeerGone(const tsSockAddress& peer);
  void OnListenerClosed();

  // libvncserver's callbacks.
  bool CheckPassword(_rfbClientRec* client, const char* response, int length);
  void OnNewClient(_rfbClientRec* client);

 private:
  struct tBridge {
    ~tBridge();
    int ours = -1;    // our end: bytes for and from the viewer
    int theirs = -1;  // libvncserver's end, until handed over
    bool handed = false;
    bool dead = false;        // to be let go by the bridge thread
    std::vector<uint8_t> in;  // from the viewer, not yet taken by libvncserver
    size_t inDone = 0;
    size_t inWhole = 0;  // in[inDone, inWhole): whole messages, for libvncserver
    tRfbClientFramer framer;
  };
  using tBridgePtr = std::shared_ptr<tBridge>;

  ~tVncServer();
  void Run();
  bool Grab(bool first);
  void Pump();
  void Wake();
  void DropBridge(const tsSockAddress& peer, const tBridgePtr& bridge);
  void Close(bool notify);
  void PostClosed();

  tiTaskManager* taskManager_;
  tiVncServerNotify* notify_;
  kelvo::intrusive_ptr<tNorvanLog> log_;
  uint32_t window_ = 0;
  char password_[9] = {};
  char* passwords_[2] = {password_, nullptr};  // the list libvncserver checks
  int quality_ = -1, compression_ = -1;
  tTransportChannelPtr channel_;
  tChannelReports* reports_ = nullptr;

  std::mutex lock_;  // bridges_ and their input, the failure time
  std::map<tsSockAddress, tBridgePtr> bridges_;
  int wake_[2] = {-1, -1};  // wakes the bridge thread
  int64_t refuseUntilMs_ = 0;

  _rfbScreenInfo* screen_ = nullptr;
  std::vector<uint8_t> frame_, next_;
  uint32_t width_ = 0, height_ = 0;
  std::string desktopName_;
  std::thread thread_, pump_;
  std::atomic<bool> running_{false};
  std::atomic<bool> closed_{false};
};

}  // namespace Norvan
