#pragma once

// One XMPP engine under the phone framework with the transport's own media
// channels bound to 127.0.0.1, and media streams that count the RTP-sized
// datagrams each call hands up.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/transport/route/route_manager.h"
#include "engine/transport/transport.h"
#include "tests/engine/signalling/xmpp/engine/phone_side.h"

namespace xmpp_test {

using namespace Norvan;

constexpr size_t kPacketSize = 172;

// Media streams that count the RTP packets the call hands up; packets come
// on the transport's threads.
class CountingMediaControl : public tiMediaControl {
 public:
  int32_t CreateStreaming(tiPhoneCall*, teMediaStreamType, uint64_t* handle) override {
    std::lock_guard<std::mutex> lock(mutex_);
    *handle = next_++;
    return kSignOk;
  }
  int32_t StartStreaming(teMediaStreamType, const tsMediaControlRtpMap*, uint64_t, uint32_t) override {
    return kSignOk;
  }
  int32_t SyncStreams(uint64_t, uint64_t) override { return kSignOk; }
  int32_t FinishStreaming(teMediaStreamType, uint64_t) override { return kSignOk; }
  int32_t SendMedia(tiPhoneCall*, const void* data, uint32_t length, teMediaStreamType type, bool control) override {
    const char* bytes = static_cast<const char*>(data);
    if (control || type != esm_AUDIO || length != kPacketSize || bytes[0] != char(0x80)) return kSignOk;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++received_[static_cast<unsigned char>(bytes[4])];
    }
    changed_.notify_all();
    return kSignOk;
  }
  // Waits until `count` packets tagged `tag` arrived; false after `ms`.
  bool WaitReceived(int tag, int count, int ms = 20000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return received_[tag] >= count; });
  }
  int Received(int tag) {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_[tag];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t next_ = 100;
  int received_[256] = {};
};

// The transport's route manager, keeping the channels it made for the test.
class RecordingFactory : public tiMediaTransportFactory {
 public:
  tMediaChannelPtr CreateMediaChannel(tiTaskManager* tm, teSignMediaType type, unsigned short port, bool separateRtcp,
                                      bool ice) override {
    tMediaChannelPtr c = manager->CreateMediaChannel(tm, type, port, separateRtcp, ice);
    if (c && type == esm_AUDIO) audio.push_back(c);
    return c;
  }
  void AddRef() override {}
  void Release() override {}

  tTransportManagerPtr manager;
  std::vector<tMediaChannelPtr> audio;  // on the manager's thread only
};

// The media side of one end: its own transport bound to 127.0.0.1 only.
struct MediaParts {
  MediaParts(tiTaskManager* tm, uint16_t stunPort) : tm_(tm) {
    RunOn(tm_, [&] {
      transport = CreateNorvanTransport(tm_, nullptr, nullptr);
      transport->SetParam("sockets.localIps", "127.0.0.1");
      transport->SetParam("stun.servers", ("127.0.0.1:" + std::to_string(stunPort)).c_str());
      factory.manager = transport->CreateTransportManager();
      factory.manager->AddRoute("Udp-Ping;Udp-Stun-Ping;Tcp-Pack-Ping");
    });
  }
  ~MediaParts() {
    RunOn(tm_, [&] {
      factory.audio.clear();
      factory.manager = nullptr;
      transport = nullptr;
    });
  }
  tiTaskManager* tm_;
  tTransportPtr transport;
  RecordingFactory factory;
  CountingMediaControl media;
};

class MediaPhoneSide : public MediaParts, public PhoneSide {
 public:
  MediaPhoneSide(tiTaskManager* tm, const std::string& ca, uint16_t stunPort)
      : MediaParts(tm, stunPort), PhoneSide(tm, ca, &factory, &media) {}

  // The local address of the route the checks chose, 0 while none is. On
  // the manager's thread only.
  uint32_t ChosenRouteIp() {
    if (factory.audio.empty()) return 0;
    tTransportChannelPtr best = factory.audio.back()->GetTransportChannel();
    return best ? best->GetAddress()->Ip() : 0;
  }
  void ForgetChannels() {
    RunOn(PhoneSide::tm_, [&] { factory.audio.clear(); });
  }
};

// Sends `count` RTP-sized datagrams tagged `tag` on the call's audio stream.
inline bool Send(tiTaskManager* tm, tiPhoneCall* call, int count, int tag) {
  std::string packet(kPacketSize, char('a' + tag));
  packet[0] = char(0x80);
  packet[1] = 0;
  packet[4] = char(tag);
  bool ok = true;
  for (int i = 0; i < count && ok; i += 20) {
    RunOn(tm, [&] {
      for (int j = i; j < i + 20 && j < count && ok; ++j) {
        packet[2] = char(j >> 8);
        packet[3] = char(j);
        ok = call->SendMedia(packet.data(), uint32_t(packet.size()), esm_AUDIO, false) == kSignOk;
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return ok;
}

}  // namespace xmpp_test
