// One conference participant in a process of its own (the sound devices
// are the process's: PARLAVO_AUDIO_TONE and PARLAVO_AUDIO_RECORD set by the
// test): a call manager signed in as USER that calls the focus as told and
// prints what happens, one line each:
//   signed-in | connected | ended | list JID,JID,... (its party list, sorted,
//   at every change) | party JID banned=N speaker=N moderator=N owner=N
// Commands on standard input: "call JID", "attr JID NAME VALUE" (one
// moderation request to the conference call), "ask JSON" (a request to the
// conference service, whose messages come back as "service JSON"),
// "hangup", "quit", "video MS" (the pictures its video channels decoded in
// the last MS ms, by sender still in its channel: "video SSRC:FRAMES:DIFFERENT:PACKETS:BYTES,..."
// sorted by SSRC, DIFFERENT the count of distinct pictures, PACKETS and
// BYTES the sender's received since its stream came), "cameras" (what the
// last picture decoded from each sender shows: "cameras SSRC:CAMERA:WxH,..."
// sorted by SSRC, CAMERA the number in its code strip, -1 unreadable),
// "camera NAME" (the capture device, "cam.current"), "size W H" (the
// camera's picture size, "video.size"), "rate FPS" (its frame rate,
// "video.framerate"); all answer "camera RESULT";
// "shown W H" (the largest its places show the others' pictures at,
// "video.tmmbr.shown" on its call) answers "shown RESULT". Its calls carry video
// (PARLAVO_VIDEO=virtual gives it a camera; with PARLAVO_PARTY_GRAIN=1 its
// pictures get grain before they are encoded, so they need a high rate).
// "share" opens a window of moving blocks on $DISPLAY and shares it as
// video on its call ("shared" once the share runs), "unshare" stops it;
// another's share is told as "window-received JID" and "window-closed JID";
// "shares MS" gives the pictures of the shared window's size decoded in the
// last MS ms (see Pictures::Shares).
// With "dtls" after the folder its calls carry DTLS-SRTP, as the service's
// focus wants.
//
// usage: focus_party USER PASSWORD PORT CA LOG_FOLDER [dtls]
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/core/hx.h"
#include "platform/avfoundation/camera_pattern.h"
#include "engine/media/video/engine/video_engine.h"
#include "tests/components/call_manager/cm_harness.h"
#include "tests/platform/coregraphics/x_session.h"

namespace {

std::mutex g_out;

void Say(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_out);
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

constexpr const char* kService = "parlavo.conference";

using Steady = std::chrono::steady_clock;

// The decoded pictures of every video channel: when each came and a digest
// of its luma, by channel and participant.
struct Pictures {
  struct Picture {
    Steady::time_point at;
    uint64_t digest;
    uint32_t width = 0, height = 0;
    // Of a shared window's picture: its still top half against the blocks.
    double psnr = 0;
  };
  // The last picture's camera number and size.
  struct Shown {
    int camera = -1;
    uint32_t width = 0, height = 0;
  };
  std::mutex lock;
  std::map<std::pair<uint64_t, uint64_t>, std::vector<Picture>> seen;
  std::map<std::pair<uint64_t, uint64_t>, Shown> last;
  std::set<uintptr_t> hooked;
  bool grain = false, grainHooked = false;

  // Noise on the luma of the camera's pictures.
  static void Grain(_HX_tVideoDataHookParams* p) {
    if (p->kind != 1 || !p->image.planes[0]) return;
    static thread_local uint32_t seed = 1;
    const _HX_tImage& im = p->image;
    for (uint32_t y = 0; y < im.size.height; ++y) {
      uint8_t* row = im.planes[0] + size_t(y) * im.pitches[0];
      for (uint32_t x = 0; x < im.size.width; ++x) {
        seed = seed * 1103515245u + 12345u;
        const int v = int(row[x]) + int((seed >> 16) & 31) - 16;
        row[x] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }

  static void Hook(_HX_tVideoDataHookParams* p) {
    if (p->kind != 2 || !p->image.planes[0]) return;
    auto* self = static_cast<Pictures*>(p->user);
    const _HX_tImage& im = p->image;
    uint64_t digest = 1469598103934665603ull;
    for (uint32_t y = 0; y < im.size.height; y += 8)
      for (uint32_t x = 0; x < im.size.width; x += 8) {
        digest ^= im.planes[0][size_t(y) * im.pitches[0] + x];
        digest *= 1099511628211ull;
      }
    const double psnr = im.size.width == kShareWidth && im.size.height == kShareHeight ? StillPsnr(im) : 0;
    uint32_t camera = 0, frame = 0;
    Shown shown;
    if (CameraPattern_ReadCode(im.planes[0], im.pitches[0], im.size.width, im.size.height, &camera,
                               &frame))
      shown.camera = int(camera);
    shown.width = im.size.width;
    shown.height = im.size.height;
    std::lock_guard<std::mutex> hold(self->lock);
    self->last[{p->channel, p->value}] = shown;
    auto& list = self->seen[{p->channel, p->value}];
    list.push_back({Steady::now(), digest, im.size.width, im.size.height, psnr});
    if (list.size() > 600) list.erase(list.begin(), list.begin() + 300);
  }
  static constexpr uint32_t kShareWidth = 320, kShareHeight = 192;
  // The shared window: blocks, whose lower half moves `step` * 8 pixels.
  static uint32_t Shared(uint32_t x, uint32_t y, uint32_t step) {
    const uint32_t bx = (x + (y >= kShareHeight / 2 ? step * 8 : 0)) / 32, by = y / 32;
    return ((bx * 53 + 40) & 0xff) << 16 | ((by * 71 + 30) & 0xff) << 8 | (((bx + by) * 37 + 20) & 0xff);
  }
  static double StillPsnr(const _HX_tImage& im) {
    if (im.format != 0) return 0;
    double sum = 0;
    uint32_t n = 0;
    for (uint32_t y = 0; y < kShareHeight / 2; ++y)
      for (uint32_t x = 0; x < kShareWidth; ++x, ++n) {
        const uint32_t c = Shared(x, y, 0);
        const int r = int(c >> 16), g = int((c >> 8) & 0xff), b = int(c & 0xff);
        const int want = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
        const double d = double(im.planes[0][size_t(y) * im.pitches[0] + x]) - want;
        sum += d * d;
      }
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (sum / n));
  }
  // The decoded pictures of a shared window's size in the last `ms`:
  // "shares SSRC:FRAMES:DIFFERENT:PSNR,..." sorted by SSRC, PSNR the
  // lowest of their still halves (dB).
  std::string Shares(int ms) {
    const auto since = Steady::now() - std::chrono::milliseconds(ms);
    struct Sender {
      size_t frames = 0;
      std::set<uint64_t> distinct;
      double psnr = 99;
    };
    std::map<uint32_t, Sender> bySsrc;
    std::lock_guard<std::mutex> hold(lock);
    for (auto& s : seen) {
      Sender* sender = nullptr;
      for (auto& picture : s.second) {
        if (picture.at < since || picture.width != kShareWidth || picture.height != kShareHeight) continue;
        if (!sender) {
          _HX_tIncomingStatistics st{};
          if (!StatisticsOf(s.first, &st)) break;
          sender = &bySsrc[st.ssrc];
        }
        ++sender->frames;
        sender->distinct.insert(picture.digest);
        sender->psnr = std::min(sender->psnr, picture.psnr);
      }
    }
    std::string out = "shares ";
    for (auto& e : bySsrc) {
      char psnr[16];
      std::snprintf(psnr, sizeof psnr, "%.1f", e.second.psnr);
      out += (out.size() > 7 ? "," : "") + std::to_string(e.first) + ":" + std::to_string(e.second.frames) + ":" +
             std::to_string(e.second.distinct.size()) + ":" + psnr;
    }
    return out;
  }
  // The hook on every video channel there is (the engine numbers them
  // from 1).
  void HookChannels() {
    if (grain && !grainHooked)
      grainHooked = HXVideo_VideoDataHook_Register(nullptr, 1, &Pictures::Grain, this) == HX_OK;
    for (uintptr_t h = 1; h < 64; ++h) {
      uint32_t count = 0;
      void* ch = reinterpret_cast<void*>(h);
      if (HXVideo_GetParticipantCount(ch, &count) != HX_OK) {
        hooked.erase(h);
        continue;
      }
      if (hooked.count(h)) continue;
      if (HXVideo_VideoDataHook_Register(ch, 2, &Pictures::Hook, this) == HX_OK) hooked.insert(h);
    }
  }
  // A channel participant's received statistics (its sender's SSRC among
  // them); false once it is gone from its channel (its sender left, its
  // call ended): its last pictures then name no sender and are not counted.
  static bool StatisticsOf(const std::pair<uint64_t, uint64_t>& key, _HX_tIncomingStatistics* st) {
    return HXVideo_GetIncomingStatistics(reinterpret_cast<void*>(key.first), key.second, st) == HX_OK;
  }
  std::string Cameras() {
    std::map<std::pair<uint64_t, uint64_t>, Shown> copy;
    {
      std::lock_guard<std::mutex> hold(lock);
      copy = last;
    }
    std::map<uint32_t, Shown> bySsrc;
    for (auto& c : copy) {
      _HX_tIncomingStatistics st{};
      if (StatisticsOf(c.first, &st)) bySsrc[st.ssrc] = c.second;
    }
    std::string out = "cameras ";
    bool first = true;
    for (auto& e : bySsrc) {
      out += (first ? "" : ",") + std::to_string(e.first) + ":" + std::to_string(e.second.camera) +
             ":" + std::to_string(e.second.width) + "x" + std::to_string(e.second.height);
      first = false;
    }
    return out;
  }
  std::string Summary(int ms) {
    const auto since = Steady::now() - std::chrono::milliseconds(ms);
    struct Sender {
      size_t frames = 0, distinct = 0;
      uint64_t packets = 0, bytes = 0;
    };
    std::map<uint32_t, Sender> bySsrc;
    std::vector<std::pair<std::pair<uint64_t, uint64_t>, std::vector<uint64_t>>> recent;
    {
      std::lock_guard<std::mutex> hold(lock);
      for (auto& s : seen) {
        std::vector<uint64_t> digests;
        for (auto& picture : s.second)
          if (picture.at >= since) digests.push_back(picture.digest);
        if (!digests.empty()) recent.push_back({s.first, digests});
      }
    }
    for (auto& r : recent) {
      _HX_tIncomingStatistics st{};
      if (!StatisticsOf(r.first, &st)) continue;
      const uint32_t ssrc = st.ssrc;
      std::set<uint64_t> distinct(r.second.begin(), r.second.end());
      auto& entry = bySsrc[ssrc];
      entry.frames += r.second.size();
      entry.distinct += distinct.size();
      entry.packets += st.packetsReceived;
      entry.bytes += st.bytesReceived;
    }
    std::string out = "video ";
    bool first = true;
    for (auto& e : bySsrc) {
      out += (first ? "" : ",") + std::to_string(e.first) + ":" + std::to_string(e.second.frames) + ":" +
             std::to_string(e.second.distinct) + ":" + std::to_string(e.second.packets) + ":" +
             std::to_string(e.second.bytes);
      first = false;
    }
    return out;
  }
};

struct Events : cm_test::Recorder {
  void OnCustomData(const char* peer, const char* name, const void* data, unsigned long length) override {
    if (name && data && !std::strcmp(name, kService)) {
      std::string text(static_cast<const char*>(data), length);
      text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
      Say("service " + text);
    }
    Recorder::OnCustomData(peer, name, data, length);
  }
  std::atomic<unsigned> connected{0}, ended{0};
  std::atomic<bool> dirty{false}, signedIn{false};
  void OnLoggedIn() override {
    signedIn = true;
    Recorder::OnLoggedIn();
  }
  void OnRemoteWindowReceived(const char* list) override {
    if (list) Say(std::string("window-received ") + list);
    Recorder::OnRemoteWindowReceived(list);
  }
  void OnRemoteWindowClosed(const char* peer) override {
    Say(std::string("window-closed ") + (peer ? peer : ""));
    Recorder::OnRemoteWindowClosed(peer);
  }
  void OnOptionChanged(unsigned id, const char* key, const char* value, int result) override {
    if (key && !std::strcmp(key, "vcam.screensharing"))
      Say(std::string(value && *value && result == 0 ? "shared" : "share ") + (result ? std::to_string(result) : ""));
    Recorder::OnOptionChanged(id, key, value, result);
  }
  void OnCallConnected(unsigned id) override {
    connected = id;
    Recorder::OnCallConnected(id);
  }
  void OnCallEnded(unsigned id) override {
    ended = id;
    Recorder::OnCallEnded(id);
  }
  void OnCallFailed(unsigned id, unsigned r, int s) override {
    ended = id;
    Recorder::OnCallFailed(id, r, s);
  }
  void OnPartyJoin(unsigned id, unsigned p) override {
    dirty = true;
    Recorder::OnPartyJoin(id, p);
  }
  void OnPartyLeave(unsigned id, unsigned p) override {
    dirty = true;
    Recorder::OnPartyLeave(id, p);
  }
  void OnPartiesListReady(unsigned id) override {
    dirty = true;
    Recorder::OnPartiesListReady(id);
  }
  void OnParticipantAttributes(unsigned id, const char* s) override {
    dirty = true;
    Recorder::OnParticipantAttributes(id, s);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && !(argc == 7 && !std::strcmp(argv[6], "dtls"))) {
    std::fprintf(stderr, "usage: focus_party USER PASSWORD PORT CA LOG_FOLDER [dtls]\n");
    return 2;
  }
  const std::string user = argv[1];
  // Linked statically: the engine learns of its video member here.
  tVideoEngine::Register();
  Events events;
  Tandemo::tiCallManager* manager =
      Tandemo::CreateNorvanCallManager(&events, 2, (std::string(argv[5]) + "/cm.log").c_str());
  if (!manager) return 1;
  manager->SetOption("transport.tls.caFile", 0, argv[4]);
  manager->SetOption("transport.sockets.localIps", 0, "127.0.0.1");
  manager->SetOption("log.level", 0, "full");
  // As the client's agent sets it: a call whose focus sends nothing ends.
  manager->SetOption("nomedia.timeout", 0, "true");
  if (argc == 7) manager->SetOption("transport.dtls.enabled", 0, "on");
  // A waveform codec: one that models a voice's pitch turns each of the
  // three tones (all multiples of 220 Hz) partly into the others.
  manager->SetOption("codec.name", 0, "G.722 64 kbps");
  manager->Login(cm_test::XmppParams(user, argv[2], uint16_t(std::atoi(argv[3]))), "");

  Pictures pictures;
  // The shared window: blocks that move a step every 100 ms.
  std::unique_ptr<PatternWindow> shared;
  std::atomic<bool> moving{false};
  std::thread mover;
  auto stopMoving = [&] {
    moving = false;
    if (mover.joinable()) mover.join();
  };
  if (const char* g = std::getenv("PARLAVO_PARTY_GRAIN")) pictures.grain = !std::strcmp(g, "1");
  auto lastHook = Steady::now();
  unsigned call = 0, lastConnected = 0, lastEnded = 0;
  bool saidIn = false;
  std::string lastList, input;
  std::vector<std::string> lastParties;
  for (;;) {
    if (!saidIn && events.signedIn) {
      saidIn = true;
      // No sound path from the virtual speaker to the microphone: nothing
      // to cancel, and the canceller's residue carries the others' tones.
      for (const char* key : {"voice.wx.enabled", "voice.wx.auto", "voice.wx.nlp", "voice.wx.agc", "voice.wx.ns"})
        manager->SetOption(key, 0, "0");
      Say("signed-in");
    }
    if (events.connected != lastConnected) {
      lastConnected = events.connected;
      call = lastConnected;
      Say("connected");
    }
    if (events.ended != lastEnded) {
      lastEnded = events.ended;
      if (lastEnded == call || call == 0) Say("ended");
      call = 0;
    }
    if (events.dirty.exchange(false) && call) {
      unsigned ids[64];
      unsigned long count = 64;
      std::vector<std::string> jids, parties;
      if (manager->ListParticipants(call, ids, &count) == 0)
        for (unsigned long i = 0; i < count; ++i) {
          Tandemo::tPartyInfo info;
          if (manager->GetParticipant(call, ids[i], &info) != 0) continue;
          jids.push_back(info.jid);
          std::ostringstream p;
          p << "party " << info.jid << " banned=" << info.attr.banned << " speaker=" << int(info.attr.speaker)
            << " moderator=" << int(info.attr.moderator) << " owner=" << int(info.attr.owner);
          parties.push_back(p.str());
        }
      std::sort(jids.begin(), jids.end());
      std::string list = "list ";
      for (size_t i = 0; i < jids.size(); ++i) list += (i ? "," : "") + jids[i];
      if (list != lastList) Say(lastList = list);
      for (const std::string& p : parties)
        if (std::find(lastParties.begin(), lastParties.end(), p) == lastParties.end()) Say(p);
      lastParties = parties;
    }
    if (call && Steady::now() - lastHook > std::chrono::milliseconds(200)) {
      lastHook = Steady::now();
      pictures.HookChannels();
    }
    pollfd fd{0, POLLIN, 0};
    if (::poll(&fd, 1, 30) <= 0) continue;
    char buffer[512];
    ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n <= 0) break;
    input.append(buffer, size_t(n));
    size_t nl;
    bool quit = false;
    while ((nl = input.find('\n')) != std::string::npos) {
      std::istringstream line(input.substr(0, nl));
      input.erase(0, nl + 1);
      std::string word, a, b, c;
      line >> word >> a >> b >> c;
      if (word == "ask") {
        const std::string json = line.str().size() > 4 ? line.str().substr(4) : std::string();
        int r = manager->SendData("conference@localhost", kService, json.data(), (unsigned long)json.size());
        if (r != 0) Say("ask failed " + std::to_string(r));
      } else if (word == "call") {
        lastParties.clear();
        lastList.clear();
        manager->Call(a.c_str(), true);
      } else if (word == "attr" && call) {
        std::string json = "[{\"party\":\"" + a + "\",\"attribs\":{\"" + b + "\":\"" + c + "\"}}]";
        manager->SendParticipantAttribute2(call, json.c_str());
      } else if (word == "shares") {
        pictures.HookChannels();
        Say(pictures.Shares(std::atoi(a.c_str())));
      } else if (word == "video") {
        pictures.HookChannels();
        Say(pictures.Summary(std::atoi(a.c_str())));
      } else if (word == "share" && call) {
        const char* display = std::getenv("DISPLAY");
        shared.reset(new PatternWindow);
        if (!display || !shared->Open(display, "shared", "Shared", 40, 40, Pictures::kShareWidth, Pictures::kShareHeight,
                                   [](uint32_t x, uint32_t y) { return Pictures::Shared(x, y, 0); })) {
          Say("share failed");
          continue;
        }
        stopMoving();
        moving = true;
        mover = std::thread([&] {
          for (uint32_t step = 1; moving; ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            shared->Repaint([step](uint32_t x, uint32_t y) { return Pictures::Shared(x, y, step); });
          }
        });
        char text[32];
        std::snprintf(text, sizeof text, "%p", reinterpret_cast<void*>(uintptr_t(shared->id())));
        manager->SetOption("vcam.screensharing", call, text);
      } else if (word == "unshare" && call) {
        manager->SetOption("vcam.screensharing", call, "");
        stopMoving();
      } else if (word == "cameras") {
        pictures.HookChannels();
        Say(pictures.Cameras());
      } else if (word == "camera") {
        const std::string name = line.str().size() > 7 ? line.str().substr(7) : std::string();
        int r = manager->SetOption("cam.current", 0, name.c_str());
        Say("camera " + std::to_string(r));
      } else if (word == "size") {
        const std::string size = "{" + a + "; " + b + "}";
        Say("camera " + std::to_string(manager->SetOption("video.size", 0, size.c_str())));
      } else if (word == "rate") {
        Say("camera " + std::to_string(manager->SetOption("video.framerate", 0, a.c_str())));
      } else if (word == "shown" && call) {
        const std::string size = "{" + a + "; " + b + "}";
        Say("shown " + std::to_string(manager->SetOption("video.tmmbr.shown", call, size.c_str())));
      } else if (word == "hangup" && call) {
        manager->Close(call);
      } else if (word == "quit") {
        quit = true;
      }
    }
    if (quit) break;
  }
  stopMoving();
  manager->Logout("", Tandemo::teLoggedOutReason(0));
  delete manager;
  return 0;
}
