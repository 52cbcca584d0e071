// parlavo-focus: the focus of one running conference. Signs in as the
// conference's own account ID@localhost through the engine's call manager,
// answers the admitted participants' calls with voice and video, mixes
// their voices (each hears the others, not itself), forwards each party's
// camera to the others as it came (nothing decoded; a party made not
// "visible" is forwarded to nobody; a party given a bit-rate limit is asked
// by TMMBR to send its camera at no more), tells every party who is in and
// takes the owner's and moderators' requests.
//
//   parlavo-focus SERVER-FOLDER ID
//
// With PARLAVO_FOCUS_DTLS=1 (as the service starts it) the calls carry
// DTLS-SRTP only, as the clients' calls do; without it their media is not
// secured (parties without DTLS).
// The account's password is the first line of standard input. Reads the
// folder's port and CA, the members file SERVER-FOLDER/conferences/ID.members.json
// at every call and keeps bans and roles in ID.focus.json. Ends on SIGTERM
// (every call closed first), 10 s after the last party left, and with
// status 1 when the server refuses the password.
// A conference the members file marks "record" is recorded: each call's
// voice and camera streams into BRTP files (ID.recording/), merged and
// converted when the last party has left into an AVI file of the materials
// folder; ID.recordings.json tells the service how far each recording is.

#include <signal.h>
#include <sys/stat.h>

#include <QFile>
#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QDateTime>

#include "components/call_manager/core/call_manager_api.h"
#include "engine/media/core/hx.h"
#include "engine/media/record/brtp_merge.h"
#include "engine/media/record/converter/brtp_converter.h"
#include "engine/media/video/engine/video_engine.h"
#include "platform/conference_service/quiet_call_events.h"
#include "platform/conference_service/service_process.h"
#include "platform/conference_service/focus/focus_room.h"
#include "platform/coreaudio/audio_hardware.h"
#include "platform/coreaudio/virtual_audio_hardware.h"

namespace {

using namespace Tandemo;
using Clock = std::chrono::steady_clock;

constexpr const char* kDocument = "party-attributes";
constexpr const char* kMixerGroup = "1";
constexpr const char* kForwardingGroup = "1";
using service_process::ReadLine;

void Log(const std::string& text) { service_process::Log("focus", text); }

// What the call manager's threads report, queued for the main loop.
struct Inbox : tQuietCallEvents {
  struct Item {
    enum Kind {
      Incoming,
      Connected,
      Ended,
      Data,
      Option,
      Forwarding,
      Video,
      Limited,
      Recording
    } kind;
    unsigned id = 0;
    std::string peer, data;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Item> items;
  std::atomic<bool> signedIn{false}, refused{false};

  void Push(Item item) {
    std::lock_guard<std::mutex> lock(mutex);
    items.push_back(std::move(item));
    changed.notify_all();
  }
  void OnCustomData(const char* peer, const char* name, const void* data, unsigned long length) override {
    if (peer && name && data && !std::strcmp(name, kDocument))
      Push({Item::Data, 0, peer, std::string(static_cast<const char*>(data), length)});
  }
  void OnLoggedIn() override {
    signedIn = true;
    changed.notify_all();
  }
  void OnLoggedOut(teLoggedOutReason reason) override {
    signedIn = false;
    if (reason == elr_UNAUTHORIZED) refused = true;
    changed.notify_all();
  }
  void OnCallVideoState(unsigned id, bool on) override { Push({Item::Video, id, {}, on ? "1" : ""}); }
  void OnCallIncoming(unsigned id) override { Push({Item::Incoming, id, {}, {}}); }
  void OnCallConnected(unsigned id) override { Push({Item::Connected, id, {}, {}}); }
  void OnCallEnded(unsigned id) override { Push({Item::Ended, id, {}, {}}); }
  void OnCallFailed(unsigned id, unsigned, int) override { Push({Item::Ended, id, {}, {}}); }
  void OnIncomingCallCancelled(unsigned id) override { Push({Item::Ended, id, {}, {}}); }
  void OnOptionChanged(unsigned id, const char* key, const char* value, int result) override {
    if (key && !std::strcmp(key, "voice.mixer.group") && result == 0) Push({Item::Option, id, {}, {}});
    if (key && !std::strcmp(key, "video.forwarding.group") && result == 0) Push({Item::Forwarding, id, {}, {}});
    if (key && (!std::strcmp(key, "voice.record") || !std::strcmp(key, "video.record")) &&
        result == 0)
      Push({Item::Recording, id, key, value ? value : ""});
    if (key && !std::strcmp(key, "video.tmmbr") && result == 0)
      Push({Item::Limited, id, {}, value ? value : ""});
  }
};

// The focus's calls: one per party, by jid.
struct Call {
  std::string peer;  // as the call manager names it
  QString jid;
  bool connected = false;
  bool sentList = false;
  // In the mixer group: asked again until the voice stream takes it.
  bool mixed = false;
  Clock::time_point asked;
  // The camera stream there, and in the forwarding group (asked again
  // likewise); `shown` is what it was last told of the party's "visible".
  bool video = false, forwarded = false, shown = true;
  Clock::time_point askedVideo;
  // The party's bit-rate limit (bit/s, 0 none), asked of its camera by
  // TMMBR on this leg until the stream takes it; `asking` what was asked.
  uint32_t limit = 0;
  bool limited = true;
  std::string asking;
  Clock::time_point askedLimit;
  // Its streams' recording files (empty: not recording), asked again
  // until the stream takes them.
  std::string voiceFile, videoFile;
  bool voiceTaken = false, videoTaken = false;
  Clock::time_point askedRecord, readSsrc;
};

// The focus's silent microphone and speaker, at the voice engine's 16 kHz in
// 10 ms periods of the wall clock: at the virtual devices' usual 48 kHz
// every block was converted down from the microphone and up to the speaker,
// for a sound nobody hears; the speaker keeps nothing of what it plays.
class SilentDevices {
 public:
  SilentDevices() {
    for (bool input : {true, false}) {
      tVirtualAudioHardware::tDeviceSpec spec;
      spec.name = input ? "Focus Microphone" : "Focus Speaker";
      spec.input = input;
      spec.nominalRate = kRate;
      const AudioDeviceID id = hw_.AddDevice(spec);
      hw_.SetPeriodFrames(id, kRate / 100);
      if (!input) hw_.SetRecording(id, false);
    }
    std::thread([this] {
      auto next = Clock::now();
      for (;;) {
        hw_.Advance(10);
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
      }
    }).detach();
  }
  tiAudioHardware* Hardware() { return &hw_; }

 private:
  static constexpr uint32_t kRate = 16000;
  tVirtualAudioHardware hw_;
};

// The conference's recordings: one from the first recorded stream until
// the last party has left, its calls' files merged and converted then.
class Recorder {
 public:
  Recorder(std::string folder, std::string materials, QString listFile, std::string id)
      : folder_(std::move(folder)),
        materials_(std::move(materials)),
        listFile_(std::move(listFile)),
        id_(std::move(id)) {}
  ~Recorder() { Wait(); }
  // The conversions begun are done.
  void Wait() {
    for (auto& t : workers_) t.join();
    workers_.clear();
  }
  // A new file for a stream of the running recording (one begun when none
  // runs).
  std::string NewFile(bool video) {
    if (current_ < 0) Begin();
    Take& t = takes_[size_t(current_)];
    return folder_ + "/" + std::to_string(current_ + 1) + "-" + std::to_string(++t.files) +
           (video ? "-video.brtp" : "-voice.brtp");
  }
  // The stream took the file; `ssrc` is what it sends under.
  void Took(const std::string& file, bool video, uint32_t ssrc) {
    if (current_ < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    auto& legs = takes_[size_t(current_)].legs;
    for (auto& l : legs)
      if (l.first.path == file) {
        if (ssrc) l.first.own.insert(ssrc);
        return;
      }
    Norvan::tBrtpMergeInput in;
    in.path = file;
    if (ssrc) in.own.insert(ssrc);
    legs.emplace_back(in, video);
  }
  // Everyone left: the files are converted on a thread of their own.
  void End() {
    if (current_ < 0) return;
    const size_t k = size_t(current_);
    current_ = -1;
    SetStatus(k, 2, 0);
    workers_.emplace_back([this, k] { Convert(k); });
  }

 private:
  struct Take {
    focus::Recording entry;
    std::vector<std::pair<Norvan::tBrtpMergeInput, bool>> legs;
    int files = 0;
  };

  void Begin() {
    ::mkdir(folder_.c_str(), 0700);
    ::mkdir(materials_.c_str(), 0700);
    Take t;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    t.entry.name = "Recording " + now.toString("yyyy-MM-dd hh-mm-ss") + ".avi";
    t.entry.file = QString::fromStdString(id_) + "-recording-" +
                   QString::number(now.toMSecsSinceEpoch()) + ".avi";
    std::lock_guard<std::mutex> lock(mutex_);
    takes_.push_back(t);
    current_ = int(takes_.size()) - 1;
    WriteList();
    Log("recording: " + t.entry.file.toStdString());
  }
  void SetStatus(size_t k, int status, qint64 size) {
    std::lock_guard<std::mutex> lock(mutex_);
    takes_[k].entry.status = status;
    takes_[k].entry.size = size;
    WriteList();
  }
  void WriteList() {
    std::vector<focus::Recording> list;
    for (auto& t : takes_) list.push_back(t.entry);
    if (!focus::WriteAtomically(listFile_, focus::RecordingsJson(list)))
      Log("recordings file not written");
  }
  void Convert(size_t k) {
    // The calls' sessions close their files a moment after the calls end.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<Norvan::tBrtpMergeInput> voice, video;
    std::string name;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto& l : takes_[k].legs) (l.second ? video : voice).push_back(l.first);
      name = takes_[k].entry.file.toStdString();
    }
    const std::string base = folder_ + "/" + std::to_string(k + 1);
    const std::string voiceFile = base + "-voice.brtp", videoFile = base + "-video.brtp";
    const std::string report = base + "-report.txt";
    Norvan::tBrtpMergeCounts a, v;
    bool ok = Norvan::BrtpMerge(voice, voiceFile, &a) && Norvan::BrtpMerge(video, videoFile, &v);
    Log("recording " + std::to_string(k + 1) + ": voice " + std::to_string(a.taken) +
        " packets, video " + std::to_string(v.taken));
    const std::string out = materials_ + "/" + name, part = out + ".part";
    auto run = [&](bool withVideo) {
      _HX_tBRTPConverterParams p = {};
      p.format = 2;
      p.output = part.c_str();
      p.report = report.c_str();
      p.audio = voiceFile.c_str();
      if (withVideo) {
        p.video = videoFile.c_str();
        p.videoCodec = "NORVAN H.264";
        p.width = 640;
        p.height = 480;
        p.frameRate = 25;
        p.keepAspect = 1;
        p.slotGap = 2;
      }
      const int rc = int(HX_BRTPConverter_Run(&p));
      Log("recording " + std::to_string(k + 1) + (withVideo ? " with video" : " sound only") +
          ": " + std::to_string(rc));
      return rc == 0;
    };
    ok = ok && a.taken > 0 && ((v.taken > 0 && run(true)) || run(false));
    struct stat st {};
    ok = ok && ::rename(part.c_str(), out.c_str()) == 0 && ::stat(out.c_str(), &st) == 0;
    if (!ok) ::unlink(part.c_str());
    SetStatus(k, ok ? 0 : -1, ok ? qint64(st.st_size) : 0);
    if (!std::getenv("PARLAVO_FOCUS_KEEP_RECORDING")) {
      for (auto* list : {&voice, &video})
        for (auto& in : *list) ::unlink(in.path.c_str());
      for (const std::string& f : {voiceFile, videoFile, report}) ::unlink(f.c_str());
    }
  }

  std::string folder_, materials_;
  QString listFile_;
  std::string id_;
  std::mutex mutex_;
  std::vector<Take> takes_;
  int current_ = -1;
  std::vector<std::thread> workers_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: parlavo-focus SERVER-FOLDER ID\n");
    return 2;
  }
  ::umask(077);
  const std::string dir = argv[1];
  const std::string id = argv[2];
  static const QRegularExpression idPattern(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
  if (!idPattern.match(QString::fromStdString(id)).hasMatch() || id[0] == '.') {
    Log("not a conference id");
    return 2;
  }
  std::string password;
  std::getline(std::cin, password);
  const std::string portText = ReadLine(dir + "/port");
  if (portText.empty() || password.empty()) {
    Log("no port in " + dir + " or no password on standard input");
    return 1;
  }
  const std::string data = dir + "/conferences";
  const QString membersFile = QString::fromStdString(data + "/" + id + ".members.json");
  const QString stateFile = QString::fromStdString(data + "/" + id + ".focus.json");
  ::mkdir(data.c_str(), 0700);
  ::mkdir((data + "/logs").c_str(), 0700);

  // No local sound: silent devices of our own whatever the environment
  // says (they live as long as the process, as the engine's audio may).
  ::setenv("PARLAVO_AUDIO", "virtual", 1);
  AudioHardware_SetBackendIfNone((new SilentDevices)->Hardware());
  // Five channels of a kind an engine: the legs spread over engines of
  // their own (the mix and the forwarding span them), 40 parties at most.
  ::setenv("PARLAVO_ENGINES", "8", 1);
  // No camera either: the focus sends only the parties' pictures.
  for (const char* name : {"PARLAVO_AUDIO_RECORD", "PARLAVO_AUDIO_SOURCE", "PARLAVO_AUDIO_TONE",
                           "PARLAVO_AUDIO_DEVICES", "PARLAVO_VIDEO"})
    ::unsetenv(name);

  auto readMembers = [&] {
    focus::Members m;
    QFile f(membersFile);
    if (!f.open(QIODevice::ReadOnly) || !focus::ParseMembers(f.read(1 << 20), &m)) Log("members file unreadable");
    return m;
  };
  focus::State state;
  {
    QFile f(stateFile);
    if (f.open(QIODevice::ReadOnly)) focus::ParseState(f.read(1 << 20), &state);
  }
  focus::Members members = readMembers();
  bool recorded = members.record;  // the members file's "record", read at every call
  focus::Room room(members, state);
  Recorder recorder(data + "/" + id + ".recording", data + "/materials",
                    QString::fromStdString(data + "/" + id + ".recordings.json"), id);

  service_process::CatchStopSignals();

  // Linked statically: the engine learns of its video member here.
  tVideoEngine::Register();
  Inbox inbox;
  tiCallManager* manager = CreateNorvanCallManager(&inbox, 64, (data + "/logs/focus-" + id + ".log").c_str());
  if (!manager) {
    Log("the call manager did not start");
    return 1;
  }
  manager->SetOption("transport.tls.caFile", 0, (dir + "/ca.pem").c_str());
  manager->SetOption("transport.sockets.localIps", 0, "127.0.0.1");
  manager->SetOption("conference.focus", 0, "1");
  if (const char* dtls = std::getenv("PARLAVO_FOCUS_DTLS"))
    if (std::string(dtls) == "1") manager->SetOption("transport.dtls.enabled", 0, "on");
  // A waveform codec first (before the sign-in, which takes the list): a
  // codec that models one voice's pitch smears the voices of a mix into
  // each other.
  manager->SetOption("codec.name", 0, "G.722 64 kbps");
  if (const char* level = std::getenv("PARLAVO_FOCUS_LOG")) manager->SetOption("log.level", 0, level);

  tSignParams params;
  params.signType = est_XMPP;
  std::snprintf(params.user, sizeof params.user, "%s", id.c_str());
  std::snprintf(params.displayName, sizeof params.displayName, "%s", id.c_str());
  std::snprintf(params.password, sizeof params.password, "%s", password.c_str());
  std::snprintf(params.domain, sizeof params.domain, "localhost");
  params.port = uint16_t(std::atoi(portText.c_str()));
  std::snprintf(params.client.client, sizeof params.client.client, "parlavo-focus");
  std::snprintf(params.client.version, sizeof params.client.version, "1.0");
  std::snprintf(params.client.os, sizeof params.client.os, "Linux");
  std::fill(password.begin(), password.end(), '\0');

  std::map<unsigned, Call> calls;
  auto callOf = [&](const QString& jid) -> unsigned {
    for (auto& c : calls)
      if (c.second.jid == jid) return c.first;
    return 0;
  };
  auto saveState = [&] {
    if (!focus::WriteAtomically(stateFile, focus::StateJson(room.state()))) Log("state file not written");
  };
  // Every connected party gets the list; the first one it gets is whole.
  auto broadcast = [&](const QStringList& left) {
    for (auto& c : calls) {
      if (!c.second.connected || !room.Has(c.second.jid)) continue;
      std::string doc = room.Document(!c.second.sentList, left);
      c.second.sentList = true;
      int r = manager->SendData(c.second.peer.c_str(), kDocument, doc.c_str(), (unsigned long)doc.size() + 1);
      if (r != 0) Log("the list to " + c.second.jid.toStdString() + " not sent (" + std::to_string(r) + ")");
    }
  };
  auto leave = [&](unsigned callId) {
    auto it = calls.find(callId);
    if (it == calls.end()) return;
    QString jid = it->second.jid;
    bool was = it->second.connected;
    calls.erase(it);
    if (was && !callOf(jid) && room.Leave(jid)) {
      Log("left: " + jid.toStdString());
      broadcast({jid});
    }
  };

  auto lastLogin = Clock::now() - std::chrono::seconds(10);
  bool anyone = false;
  Clock::time_point emptySince = Clock::now();
  bool closing = false, processingOff = false, wasSignedIn = false;
  Clock::time_point closingSince;
  while (true) {
    std::deque<Inbox::Item> items;
    {
      std::unique_lock<std::mutex> lock(inbox.mutex);
      inbox.changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return !inbox.items.empty(); });
      items.swap(inbox.items);
    }
    const auto now = Clock::now();
    if (inbox.refused) {
      Log("the server refused the account's password");
      delete manager;
      return 1;
    }
    if (service_process::StopFlag() && !closing) {
      closing = true;
      closingSince = now;
      for (auto& c : calls) manager->Close(c.first);
    }
    if (closing && (calls.empty() || now - closingSince > std::chrono::seconds(3))) break;
    if (inbox.signedIn != wasSignedIn) {
      wasSignedIn = inbox.signedIn;
      Log(wasSignedIn ? "signed in as " + id + "@localhost" : std::string("signed out"));
    }
    if (inbox.signedIn && !processingOff) {
      // No microphone and no speaker: nothing for the voice processing.
      processingOff = true;
      for (const char* key : {"voice.wx.enabled", "voice.wx.auto", "voice.wx.nlp", "voice.wx.agc", "voice.wx.ns"})
        manager->SetOption(key, 0, "0");
    }
    if (!closing && !inbox.signedIn && now - lastLogin > std::chrono::seconds(3)) {
      lastLogin = now;
      manager->Login(params, "");
    }
    for (auto& item : items) {
      switch (item.kind) {
        case Inbox::Item::Incoming: {
          tCallInfo info;
          if (!manager->GetCallInfoById(item.id, info)) break;  // 1: found
          QString jid = focus::BareJid(QString::fromUtf8(info.peerId));
          members = readMembers();
          recorded = members.record;
          room.SetMembers(members);
          if (closing || !room.MayEnter(jid)) {
            Log("refused: " + (jid.isEmpty() ? std::string("?") : jid.toStdString()));
            manager->Close(item.id);
            break;
          }
          // A party calling again (after a drop) replaces its old call.
          if (unsigned old = callOf(jid)) {
            manager->Close(old);
            leave(old);
          }
          calls[item.id] = Call{info.peerId, jid, false, false, false, {}, false, false, true, {}};
          manager->Accept(item.id, true, false);
          break;
        }
        case Inbox::Item::Connected: {
          auto it = calls.find(item.id);
          if (it == calls.end() || it->second.connected) break;
          it->second.connected = true;
          tCallInfo info;
          QString name;
          if (manager->GetCallInfoById(item.id, info)) name = QString::fromUtf8(info.displayName);
          room.Join(it->second.jid, name);
          // A limit given before a drop holds for the new call.
          if (uint32_t kbps = room.parties().value(it->second.jid).bitrate) {
            it->second.limit = kbps * 1000;
            it->second.limited = false;
          }
          anyone = true;
          Log("joined: " + it->second.jid.toStdString());
          broadcast({});
          break;
        }
        case Inbox::Item::Ended:
          leave(item.id);
          break;
        case Inbox::Item::Option:
          if (calls.count(item.id)) calls[item.id].mixed = true;
          break;
        case Inbox::Item::Forwarding:
          if (calls.count(item.id) && calls[item.id].video) calls[item.id].forwarded = true;
          break;
        case Inbox::Item::Video:
          // A new camera stream starts outside the group, shown and asked
          // for nothing.
          if (calls.count(item.id)) {
            Call& c = calls[item.id];
            c.video = !item.data.empty();
            c.forwarded = false;
            c.videoFile.clear();
            c.videoTaken = false;
            c.shown = true;
            c.limited = c.limit == 0;
          }
          break;
        case Inbox::Item::Recording:
          if (calls.count(item.id)) {
            Call& c = calls[item.id];
            const bool video = item.peer == "video.record";
            if (item.data.empty() || item.data != (video ? c.videoFile : c.voiceFile)) break;
            char ssrc[32] = {};
            manager->GetOption(video ? "video.ssrc" : "voice.ssrc", item.id, ssrc, sizeof ssrc);
            recorder.Took(item.data, video, uint32_t(std::strtoul(ssrc, nullptr, 10)));
            (video ? c.videoTaken : c.voiceTaken) = true;
          }
          break;
        case Inbox::Item::Limited:
          if (calls.count(item.id) && calls[item.id].asking == item.data)
            calls[item.id].limited = true;
          break;
        case Inbox::Item::Data: {
          QString sender = focus::BareJid(QString::fromStdString(item.peer));
          if (!room.Has(sender)) break;
          bool changed = false, stateChanged = false;
          auto actions = room.Apply(sender, focus::ParseRequests(item.data.data(), item.data.size()), &changed,
                                    &stateChanged);
          if (stateChanged) saveState();
          if (changed) broadcast({});
          for (const focus::Action& a : actions) {
            unsigned callId = callOf(a.jid);
            Log("from " + sender.toStdString() + ": " + std::to_string(int(a.kind)) + " " + a.jid.toStdString());
            if (!callId) continue;
            switch (a.kind) {
              case focus::Action::Hold: manager->Hold(callId, true); break;
              case focus::Action::Resume: manager->Hold(callId, false); break;
              case focus::Action::Mute: manager->SetOption("voice.receive", callId, "0"); break;
              case focus::Action::Unmute: manager->SetOption("voice.receive", callId, "1"); break;
              case focus::Action::Close:
              case focus::Action::Ban: manager->Close(callId); break;
              case focus::Action::Limit:
                calls[callId].limit = a.kbps * 1000;
                calls[callId].limited = false;
                break;
            }
          }
          break;
        }
      }
    }
    // The voice and camera streams come some time after the call connects.
    for (auto& c : calls) {
      if (!c.second.connected) continue;
      // Recorded: the voice once it is mixed, the camera from its start,
      // forwarded only once its file is open (the key frame the group asks
      // for at its entry is then in the file); what each sends under is
      // read again now and then (a new SSRC after a collision).
      Call& r = c.second;
      if (recorded && now - r.askedRecord > std::chrono::milliseconds(100)) {
        r.askedRecord = now;
        if (r.mixed && !r.voiceTaken) {
          if (r.voiceFile.empty()) r.voiceFile = recorder.NewFile(false);
          manager->SetOption("voice.record", c.first, r.voiceFile.c_str());
        }
        if (r.video && !r.videoTaken) {
          if (r.videoFile.empty()) r.videoFile = recorder.NewFile(true);
          manager->SetOption("video.record", c.first, r.videoFile.c_str());
        }
      }
      if (recorded && now - r.readSsrc > std::chrono::seconds(1)) {
        r.readSsrc = now;
        for (bool video : {false, true}) {
          if (!(video ? r.videoTaken : r.voiceTaken)) continue;
          const char* key = video ? "video.ssrc" : "voice.ssrc";
          char ssrc[32] = {};
          if (manager->GetOption(key, c.first, ssrc, sizeof ssrc) == 0)
            recorder.Took(video ? r.videoFile : r.voiceFile, video,
                          uint32_t(std::strtoul(ssrc, nullptr, 10)));
        }
      }
      if (!c.second.mixed && now - c.second.asked > std::chrono::milliseconds(100)) {
        c.second.asked = now;
        manager->SetOption("voice.mixer.group", c.first, kMixerGroup);
      }
      if (c.second.video && !c.second.forwarded && (!recorded || r.videoTaken) &&
          now - c.second.askedVideo > std::chrono::milliseconds(100)) {
        c.second.askedVideo = now;
        manager->SetOption("video.forwarding.group", c.first, kForwardingGroup);
      }
      if (c.second.video && !c.second.limited &&
          now - c.second.askedLimit > std::chrono::milliseconds(500)) {
        c.second.askedLimit = now;
        c.second.asking = std::to_string(c.second.limit);
        manager->SetOption("video.tmmbr", c.first, c.second.asking.c_str());
        Log("limit: " + c.second.jid.toStdString() + " " + c.second.asking);
      }
      auto party = room.parties().find(c.second.jid);
      const bool visible = party == room.parties().end() || party->visible;
      if (c.second.forwarded && visible != c.second.shown) {
        c.second.shown = visible;
        manager->SetOption("video.forwarding.source", c.first, visible ? "1" : "0");
        Log(std::string(visible ? "shown: " : "hidden: ") + c.second.jid.toStdString());
      }
    }
    if (calls.empty()) recorder.End();
    if (!closing) {
      if (!calls.empty() || !anyone) emptySince = now;
      if (anyone && calls.empty() && now - emptySince > std::chrono::seconds(10)) break;
    }
  }
  // Ended with parties still in: what was recorded is converted all the same.
  recorder.End();
  recorder.Wait();
  manager->Logout("", teLoggedOutReason(0));
  delete manager;
  return 0;
}
