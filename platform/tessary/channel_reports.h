#pragma once

// What the VNC objects share about channels and notifications: a channel
// client that forwards reports until it is detached and is deleted on the
// channel's own thread (after any report in flight), and a task that runs
// a function for an owner.

#include <functional>
#include <mutex>

#include "engine/base/task_manager.h"
#include "engine/transport/transport_channel.h"

namespace Norvan {

class tChannelReports final : public tiTransportClient {
 public:
  using tRead =
      std::function<void(const tsSockAddress* from, const void* data, unsigned long length)>;
  using tConnect = std::function<void(tTransportChannelPtr channel, const tsSockAddress* address,
                                      teConnState state)>;

  tChannelReports(tRead read, tConnect connect)
      : read_(std::move(read)), connect_(std::move(connect)) {}

  void OnTransportRead(tTransportChannelPtr, const tsSockAddress* from, const void* data,
                       unsigned long length) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (read_) read_(from, data, length);
  }
  void OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                          teConnState state) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (connect_) connect_(channel, address, state);
  }

  // Stops the reports, closes the channel and deletes the client once the
  // channel's thread has run past them.
  static void Retire(tChannelReports* reports, const tTransportChannelPtr& channel) {
    if (!reports) return;
    {
      std::lock_guard<std::mutex> hold(reports->lock_);
      reports->read_ = nullptr;
      reports->connect_ = nullptr;
    }
    tiTaskManager* tasks = nullptr;
    if (channel) {
      channel->SetClient(nullptr);
      channel->Close();
      tasks = channel->GetTaskManager();
    }
    struct tDelete : tiTask {
      explicit tDelete(tChannelReports* r) : tiTask("tChannelReportsDelete"), reports(r) {}
      ~tDelete() override { delete reports; }
      void OnTask() override {}
      tChannelReports* reports;
    };
    // A refused task is deleted at once, and the client with it.
    if (tasks)
      tasks->AddTask(new tDelete(reports), 0, true);
    else
      delete reports;
  }

 private:
  std::mutex lock_;
  tRead read_;
  tConnect connect_;
};

class tFunctionTask : public tiTask {
 public:
  tFunctionTask(const char* name, void* owner, std::function<void()> run)
      : tiTask(name), owner_(owner), run_(std::move(run)) {}
  void OnTask() override { run_(); }
  void* GetOwner() override { return owner_; }

 private:
  void* owner_;
  std::function<void()> run_;
};

}  // namespace Norvan
