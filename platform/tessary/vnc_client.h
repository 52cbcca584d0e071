#pragma once

// The VNC client of the VNC library: connects through the channel it is
// given (the announced address, then the local ones), bridges the
// connection to libvncclient through a socket pair and draws the remote
// picture into the parent X window as its options say. It sends no input.

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/tessary/vnc_interfaces.h"

struct _rfbClient;

namespace Norvan {

class tChannelReports;

class tVncClient final : public tiVncClient {
 public:
  tVncClient(tiTaskManager* taskManager, tiVncClientNotify* notify,
             const tsVncConnectParams& connect, const tsVncClientOptions& options, void* parent,
             tNorvanLog* log);

  void Release() override;
  void Reserved1() override {}
  void Reserved2() override {}
  void Reserved3() override {}
  void Reserved4() override {}
  void Reserved5() override {}
  tsVncClientOptions* GetOptions() override;
  void SetOptions(const tsVncClientOptions* options) override;
  void SetLogPath(const char* path) override;
  bool Start(tTransportChannelPtr* channelA, tTransportChannelPtr* channelB) override;

  // Reports of the channel (through its client object).
  void OnConnected(const tsSockAddress& server);
  void OnData(const void* data, unsigned long length);
  void OnClosed();

  // libvncclient's callbacks.
  char* Password();
  void OnUpdate();

 private:
  ~tVncClient();
  bool ConnectNext();
  // A copy for the client's own threads; GetOptions' record is the caller's.
  tsVncClientOptions CurrentOptions();
  void Run();
  void Pump();
  void Draw();
  void Post(bool ready);

  tiTaskManager* taskManager_;
  tiVncClientNotify* notify_;
  kelvo::intrusive_ptr<tNorvanLog> log_;
  tsVncConnectParams connect_;
  std::mutex optionsLock_;
  tsVncClientOptions options_, optionsRead_;
  uint32_t parent_;
  std::vector<tsSockAddress> targets_;
  size_t nextTarget_ = 0;

  std::mutex lock_;  // channel_, ours_, the pending connect
  tTransportChannelPtr channel_, prototype_;
  tChannelReports* reports_ = nullptr;
  tsSockAddress server_;
  int ours_ = -1, theirs_ = -1;
  bool connected_ = false;
  bool released_ = false;

  _rfbClient* rfb_ = nullptr;
  std::thread thread_, pump_;
  std::atomic<bool> running_{false};
  std::atomic<bool> redraw_{false};
  std::atomic<bool> closed_{false};
  struct tView;
  std::unique_ptr<tView> view_;
};

}  // namespace Norvan
