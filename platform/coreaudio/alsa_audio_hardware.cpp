#include "platform/coreaudio/alsa_audio_hardware.h"

#include "platform/coreaudio/playback_fill.h"
#include "platform/coreaudio/pulse_devices.h"

#include <alsa/asoundlib.h>
#include <dirent.h>
#include <math.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <pthread.h>
#include <sched.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

template <typename T>
OSStatus Put(uint32_t* size, void* data, const T& value) {
  if (!size || *size < sizeof(T) || !data) return kAudioHardwareBadPropertySizeError;
  memcpy(data, &value, sizeof(T));
  *size = sizeof(T);
  return kAudioHardwareNoError;
}

OSStatus PutText(uint32_t* size, void* data, const std::string& text) {
  if (!size || !data || *size == 0) return kAudioHardwareBadPropertySizeError;
  size_t n = text.size() < *size - 1 ? text.size() : *size - 1;
  memcpy(data, text.data(), n);
  static_cast<char*>(data)[n] = 0;
  *size = uint32_t(n + 1);
  return kAudioHardwareNoError;
}

}  // namespace

struct tAlsaAudioHardware::tHint {
  std::string name, description;
  bool input, output;
  std::string server;  // the sound server's name of the device; empty for ALSA's own
};

namespace {

using tHint = tAlsaAudioHardware::tHint;

std::vector<tHint> ReadHints() {
  std::vector<tHint> out;
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) != 0 || !hints) return out;
  for (void** h = hints; *h; ++h) {
    char* name = snd_device_name_get_hint(*h, "NAME");
    char* desc = snd_device_name_get_hint(*h, "DESC");
    char* ioid = snd_device_name_get_hint(*h, "IOID");
    if (name) {
      tHint t;
      t.name = name;
      std::string d = desc ? desc : name;
      size_t nl = d.find('\n');
      t.description = nl == std::string::npos ? d : d.substr(0, nl);
      t.input = !ioid || strcmp(ioid, "Input") == 0;
      t.output = !ioid || strcmp(ioid, "Output") == 0;
      out.push_back(t);
    }
    free(name);
    free(desc);
    free(ioid);
  }
  snd_device_name_free_hint(hints);
  return out;
}

// An ALSA name for a device of the sound server, through the pulse PCM.
std::string PulsePcm(const std::string& device) {
  std::string quoted;
  for (char c : device) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return "pulse:DEVICE=\"" + quoted + "\"";
}

// What ALSA's list is made from: the cards in /dev/snd and the
// configuration files with their times. Reading the list itself runs the
// configuration's hooks, among them the sound server's plug-in's, which
// connects to the server to see whether it runs; the list is read again
// only when this changes.
void StampOf(const std::string& path, std::string* out, int depth = 2) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    *out += path + " -\n";
    return;
  }
  *out += path + " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
          std::to_string(st.st_ctim.tv_sec) + " " + std::to_string(st.st_ino) + "\n";
  if (!S_ISDIR(st.st_mode) || depth == 0) return;  // a bounded walk: links may lead in circles
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) StampOf(path + "/" + n, out, depth - 1);
}

std::string AlsaConfigStamp() {
  std::string out;
  const char* config = getenv("ALSA_CONFIG_PATH");
  std::string paths = config && *config ? config : "/usr/share/alsa/alsa.conf";
  for (size_t at = 0; at <= paths.size();) {
    const size_t end = std::min(paths.find(':', at), paths.size());
    if (end > at) StampOf(paths.substr(at, end - at), &out);
    at = end + 1;
  }
  const char* home = getenv("HOME");
  const char* xdg = getenv("XDG_CONFIG_HOME");
  for (const std::string& p :
       {std::string("/etc/asound.conf"), std::string("/etc/alsa/conf.d"), std::string("/usr/share/alsa/alsa.conf.d"),
        std::string("/dev/snd"), home ? std::string(home) + "/.asoundrc" : std::string(),
        xdg && *xdg ? std::string(xdg) + "/alsa/asoundrc"
                    : (home ? std::string(home) + "/.config/alsa/asoundrc" : std::string())})
    if (!p.empty()) StampOf(p, &out);
  return out;
}

bool HasRoute(const std::vector<tHint>& alsa) {
  for (const tHint& h : alsa)
    if (h.name == "pulse") return true;
  return false;
}

// ALSA's devices; with the sound server's list (server non-null), the
// server's sinks and sources in place of the PCMs that only lead to it,
// with the server's descriptions and defaults (pcm names, empty otherwise).
std::vector<tHint> MergeDevices(const std::vector<tHint>& alsa, const tPulseDevices* server,
                                std::string* defaultInput, std::string* defaultOutput) {
  defaultInput->clear();
  defaultOutput->clear();
  if (!server) return alsa;
  std::vector<tHint> out;
  for (const tPulseDevice& d : server->devices) {
    tHint h;
    h.name = PulsePcm(d.name);
    h.description = d.description;
    h.input = d.input;
    h.output = !d.input;
    h.server = d.name;
    if (d.input && d.name == server->defaultSource) *defaultInput = h.name;
    if (!d.input && d.name == server->defaultSink) *defaultOutput = h.name;
    out.push_back(h);
  }
  for (const tHint& h : alsa)
    if (h.name != "default" && h.name != "pulse" && h.name != "pipewire") out.push_back(h);
  return out;
}

}  // namespace

std::string AlsaMixerOf(const std::string& pcm) {
  const size_t card = pcm.find("CARD=");
  if (card != std::string::npos) {
    const size_t end = pcm.find(',', card);
    return "hw:" + pcm.substr(card, end == std::string::npos ? std::string::npos : end - card);
  }
  const size_t colon = pcm.find(':');
  const std::string kind = pcm.substr(0, colon);
  if ((kind == "hw" || kind == "plughw") && colon != std::string::npos) {
    const std::string index = pcm.substr(colon + 1, pcm.find(',', colon) - colon - 1);
    if (!index.empty() && index.find_first_not_of("0123456789") == std::string::npos) return "hw:" + index;
  }
  // A sound server's device has the server's control of that device.
  if (kind == "pulse" && colon != std::string::npos) return pcm;
  if (kind == "default" || kind == "sysdefault" || kind == "pulse" || kind == "pipewire") return "default";
  return std::string();
}

size_t AlsaSampleBytes(tAlsaSampleFormat format) { return format == kAlsaS16 ? 2 : 4; }

void AlsaDeviceToFloat(const void* device, tAlsaSampleFormat format, uint32_t deviceChannels, float* out,
                       uint32_t outChannels, uint32_t frames) {
  for (uint32_t f = 0; f < frames; ++f)
    for (uint32_t c = 0; c < outChannels; ++c) {
      const size_t at = size_t(f) * deviceChannels + (c < deviceChannels ? c : deviceChannels - 1);
      float v;
      switch (format) {
        case kAlsaS16:
          v = float(static_cast<const int16_t*>(device)[at]) * (1.0f / 32768.0f);
          break;
        case kAlsaS32:
          v = float(double(static_cast<const int32_t*>(device)[at]) * (1.0 / 2147483648.0));
          break;
        default:
          v = static_cast<const float*>(device)[at];
          break;
      }
      out[size_t(f) * outChannels + c] = v;
    }
}

void AlsaFloatToDevice(const float* in, uint32_t inChannels, void* device, tAlsaSampleFormat format,
                       uint32_t deviceChannels, uint32_t frames) {
  for (uint32_t f = 0; f < frames; ++f)
    for (uint32_t c = 0; c < deviceChannels; ++c) {
      float v = in[size_t(f) * inChannels + (c < inChannels ? c : inChannels - 1)];
      v = v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : (v == v ? v : 0.0f));
      const size_t at = size_t(f) * deviceChannels + c;
      switch (format) {
        case kAlsaS16:
          static_cast<int16_t*>(device)[at] = int16_t(lrintf(v * 32767.0f));
          break;
        case kAlsaS32:
          static_cast<int32_t*>(device)[at] = int32_t(llrint(double(v) * 2147483647.0));
          break;
        default:
          static_cast<float*>(device)[at] = v;
          break;
      }
    }
}

namespace {

std::string MixerOf(const std::string& pcm) { return AlsaMixerOf(pcm); }

// One simple mixer element of a control device, open while the object lives.
class tMixerElement {
 public:
  tMixerElement(const std::string& ctl, bool input) {
    if (ctl.empty() || snd_mixer_open(&m_mixer, 0) < 0) return;
    if (snd_mixer_attach(m_mixer, ctl.c_str()) < 0 || snd_mixer_selem_register(m_mixer, nullptr, nullptr) < 0 ||
        snd_mixer_load(m_mixer) < 0)
      return;
    static const char* const kOutput[] = {"Master", "PCM", "Speaker", "Headphone"};
    static const char* const kInput[] = {"Capture", "Mic", "Internal Mic"};
    const char* const* names = input ? kInput : kOutput;
    const size_t count = input ? 3 : 4;
    for (size_t i = 0; i < count && !m_elem; ++i) {
      snd_mixer_selem_id_t* sid;
      snd_mixer_selem_id_alloca(&sid);
      snd_mixer_selem_id_set_name(sid, names[i]);
      snd_mixer_elem_t* e = snd_mixer_find_selem(m_mixer, sid);
      if (e && (input ? snd_mixer_selem_has_capture_volume(e) : snd_mixer_selem_has_playback_volume(e))) m_elem = e;
    }
    m_input = input;
  }
  ~tMixerElement() {
    if (m_mixer) snd_mixer_close(m_mixer);
  }
  bool Valid() const { return m_elem != nullptr; }
  bool GetScalar(float* v) {
    long lo = 0, hi = 0, now = 0;
    if (!m_elem) return false;
    if (m_input ? snd_mixer_selem_get_capture_volume_range(m_elem, &lo, &hi)
                : snd_mixer_selem_get_playback_volume_range(m_elem, &lo, &hi))
      return false;
    const snd_mixer_selem_channel_id_t ch = SND_MIXER_SCHN_FRONT_LEFT;
    if (m_input ? snd_mixer_selem_get_capture_volume(m_elem, ch, &now)
                : snd_mixer_selem_get_playback_volume(m_elem, ch, &now))
      return false;
    *v = hi > lo ? float(now - lo) / float(hi - lo) : 0.0f;
    return true;
  }
  bool SetScalar(float v) {
    long lo = 0, hi = 0;
    if (!m_elem) return false;
    if (m_input ? snd_mixer_selem_get_capture_volume_range(m_elem, &lo, &hi)
                : snd_mixer_selem_get_playback_volume_range(m_elem, &lo, &hi))
      return false;
    v = v < 0 ? 0 : (v > 1 ? 1 : v);
    const long value = lo + long(lrint(double(v) * double(hi - lo)));
    return (m_input ? snd_mixer_selem_set_capture_volume_all(m_elem, value)
                    : snd_mixer_selem_set_playback_volume_all(m_elem, value)) == 0;
  }
  // Output mute through the playback switch; false when there is none.
  bool GetMute(uint32_t* mute) {
    int on = 1;
    if (!m_elem || m_input || !snd_mixer_selem_has_playback_switch(m_elem) ||
        snd_mixer_selem_get_playback_switch(m_elem, SND_MIXER_SCHN_FRONT_LEFT, &on))
      return false;
    *mute = on ? 0 : 1;
    return true;
  }
  bool SetMute(bool mute) {
    return m_elem && !m_input && snd_mixer_selem_has_playback_switch(m_elem) &&
           snd_mixer_selem_set_playback_switch_all(m_elem, mute ? 0 : 1) == 0;
  }

 private:
  snd_mixer_t* m_mixer = nullptr;
  snd_mixer_elem_t* m_elem = nullptr;
  bool m_input = false;
};

}  // namespace

// One direction of a PCM: its own handle and I/O thread while it runs.
struct tAlsaAudioHardware::tStream {
  bool input = false;
  double rate = 48000;
  bool running = false;  // under m_lock
  std::atomic<bool> stop{false};
  // Set by the I/O thread when the device failed; the watcher reports it.
  std::atomic<bool> failed{false};
  snd_pcm_t* pcm = nullptr;
  tAlsaSampleFormat format = kAlsaFloat;
  uint32_t channels = 0;
  uint32_t period = 0;
  uint32_t bufferFrames = 0;
  std::thread thread;
};

struct tAlsaAudioHardware::tDevice {
  AudioDeviceID id;
  tHint hint;
  bool alive = true;
  // An I/O procedure and the directions it takes part in.
  struct tProc {
    AudioDeviceIOProc proc;
    void* data;
    bool wantsInput, wantsOutput;
    bool started;
  };
  // Held by the I/O threads while they call the procedures and by whoever
  // changes the list; never held across mixer or PCM set-up work.
  std::mutex io;
  std::vector<tProc> procs;
  struct tAliveListener {
    AudioDevicePropertyListenerProc proc;
    void* data;
    bool input;
  };
  std::vector<tAliveListener> listeners;
  // Volume listeners, told by the watcher when the mixer's value moved.
  struct tVolumeWatch {
    AudioDevicePropertyListenerProc proc;
    void* data;
    uint32_t channel;
    bool input;
    float last;
  };
  std::vector<tVolumeWatch> volumeWatches;
  tStream streams[2];  // output, input
  tDevice() { streams[1].input = true; }
  tStream& Stream(bool input) { return streams[input ? 1 : 0]; }
  // Channels of the float frames the procedures see.
  static uint32_t Channels(bool input) { return input ? 1 : 2; }
};

tAlsaAudioHardware::tAlsaAudioHardware() {
  Refresh();
  m_watcher = std::thread([this] { Watch(); });
}

tAlsaAudioHardware::~tAlsaAudioHardware() {
  {
    std::lock_guard<std::mutex> hold(m_wakeLock);
    m_quit = true;
  }
  m_wake.notify_all();
  if (m_watcher.joinable()) m_watcher.join();
  m_server.reset();
  for (auto& e : m_devices)
    for (tStream& s : e.second->streams) {
      s.stop = true;
      if (s.thread.joinable()) s.thread.join();
    }
}

bool tAlsaAudioHardware::Refresh() { return Update(true); }

void tAlsaAudioHardware::OnServerEvent() {
  {
    std::lock_guard<std::mutex> hold(m_wakeLock);
    m_serverEvent = true;
  }
  m_wake.notify_all();
}

bool tAlsaAudioHardware::Update(bool askServer) {
  std::string serverInput, serverOutput;
  std::vector<tHint> alsa;
  {
    std::lock_guard<std::mutex> hold(m_serverLock);
    std::string stamp = AlsaConfigStamp();
    if (!m_hintsKnown || stamp != m_hintStamp) {
      m_hints = ReadHints();
      m_hintStamp.swap(stamp);
      m_hintsKnown = true;
    }
    alsa = m_hints;
  }
  const tPulseDevices* server = nullptr;
  tPulseDevices list;
  if (HasRoute(alsa)) {
    std::lock_guard<std::mutex> hold(m_serverLock);
    if (!m_server) m_server.reset(new tPulseWatch([this] { OnServerEvent(); }));
    if (askServer) m_serverKnown = m_server->Read(&m_serverList, 1000);
    if (m_serverKnown) {
      list = m_serverList;
      server = &list;
    }
  }
  std::vector<tHint> hints = MergeDevices(alsa, server, &serverInput, &serverOutput);
  struct tGone {
    AudioDeviceID id;
    tDevice::tAliveListener l;
  };
  std::vector<tGone> gone;
  std::vector<tHardwareListener> defaults;
  bool changed = false;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    const AudioDeviceID oldInput = DefaultDevice(true), oldOutput = DefaultDevice(false);
    m_serverDefault[1] = serverInput;
    m_serverDefault[0] = serverOutput;
    std::map<AudioDeviceID, bool> seen;
    for (const tHint& h : hints) {
      AudioDeviceID& id = m_ids[h.name];
      if (id == 0) id = m_nextId++;
      seen[id] = true;
      auto it = m_devices.find(id);
      if (it == m_devices.end()) {
        std::unique_ptr<tDevice> d(new tDevice());
        d->id = id;
        d->hint = h;
        m_devices[id] = std::move(d);
        changed = true;
      } else if (!it->second->alive) {
        it->second->alive = true;
        it->second->hint = h;
        changed = true;
      }
    }
    for (auto& e : m_devices)
      if (e.second->alive && !seen.count(e.first)) {
        // Unplugged: its I/O threads end, its clients hear of it.
        e.second->alive = false;
        for (tStream& s : e.second->streams) {
          s.stop = true;
          s.running = false;  // the thread is joined by the next Start or the destructor
        }
        for (auto& l : e.second->listeners) gone.push_back({e.first, l});
        changed = true;
      }
    const bool inputMoved = DefaultDevice(true) != oldInput, outputMoved = DefaultDevice(false) != oldOutput;
    for (const tHardwareListener& l : m_listeners)
      if ((inputMoved && l.property == kAudioHardwarePropertyDefaultInputDevice) ||
          (outputMoved && l.property == kAudioHardwarePropertyDefaultOutputDevice))
        defaults.push_back(l);
  }
  for (const tGone& g : gone) g.l.proc(g.id, 0, g.l.input, kAudioDevicePropertyDeviceIsAlive, g.l.data);
  for (const tHardwareListener& l : defaults) l.proc(l.property, l.data);
  return changed;
}

int AlsaDefaultRank(const std::string& pcm) {
  const std::string kind = pcm.substr(0, pcm.find(':'));
  if (pcm == "default") return 0;
  if (kind == "pulse" || kind == "pipewire") return 1;
  if (kind == "sysdefault") return 2;
  if (kind == "front" || kind == "hw" || kind == "plughw" || kind == "dmix" || kind == "dsnoop") return 3;
  if (pcm == "null") return 4;
  return 5;
}

// The fittest PCM of the direction (AlsaDefaultRank), the first listed
// among equals.
AudioDeviceID tAlsaAudioHardware::DefaultDevice(bool input) {
  // The sound server's own choice first.
  const std::string& server = m_serverDefault[input ? 1 : 0];
  if (!server.empty()) {
    auto it = m_ids.find(server);
    if (it != m_ids.end() && Find(it->second)) return it->second;
  }
  AudioDeviceID pick = 0;
  int best = 0;
  for (auto& e : m_devices) {
    const tDevice* x = e.second.get();
    if (!x->alive || !(input ? x->hint.input : x->hint.output)) continue;
    const int rank = AlsaDefaultRank(x->hint.name);
    if (!pick || rank < best) {
      pick = e.first;
      best = rank;
    }
  }
  return pick;
}

AudioDeviceID tAlsaAudioHardware::FindByPcmName(const std::string& pcm) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  auto it = m_ids.find(pcm);
  return it != m_ids.end() && Find(it->second) ? it->second : 0;
}

bool tAlsaAudioHardware::GetDeviceLayout(AudioDeviceID dev, bool isInput, tAlsaSampleFormat* format,
                                         uint32_t* channels) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  tDevice* d = Find(dev);
  if (!d || !d->Stream(isInput).running) return false;
  *format = d->Stream(isInput).format;
  *channels = d->Stream(isInput).channels;
  return true;
}

// ALSA's own list is read once a second (it asks no server); the sound
// server's list and volumes are read when the server tells of a change.
void tAlsaAudioHardware::Watch() {
  int tick = 0;
  while (!m_quit) {
    bool event;
    {
      std::unique_lock<std::mutex> hold(m_wakeLock);
      m_wake.wait_for(hold, std::chrono::milliseconds(100), [this] { return m_quit || m_serverEvent; });
      event = m_serverEvent;
      m_serverEvent = false;
    }
    if (m_quit) break;
    ReportFailures();
    if (!event && ++tick < 10) continue;
    if (!event) tick = 0;
    const bool changed = Update(event);
    WatchVolumes();
    if (!changed) continue;
    std::vector<tHardwareListener> copy;
    {
      std::lock_guard<std::recursive_mutex> hold(m_lock);
      copy = m_listeners;
    }
    for (auto& l : copy)
      if (l.property == kAudioHardwarePropertyDevices) l.proc(l.property, l.data);
  }
}

// A direction whose I/O thread ended on a failure: the thread is joined and
// the direction's alive listeners hear that the device is gone.
void tAlsaAudioHardware::ReportFailures() {
  struct tCall {
    AudioDeviceID id;
    tDevice::tAliveListener l;
  };
  std::vector<tCall> calls;
  std::vector<std::thread> ended;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (auto& e : m_devices)
      for (tStream& s : e.second->streams) {
        if (!s.running || !s.failed) continue;
        s.running = false;
        ended.push_back(std::move(s.thread));
        for (auto& l : e.second->listeners)
          if (l.input == s.input) calls.push_back({e.first, l});
      }
  }
  for (std::thread& t : ended)
    if (t.joinable()) t.join();
  for (const tCall& c : calls) c.l.proc(c.id, 0, c.l.input, kAudioDevicePropertyDeviceIsAlive, c.l.data);
}

// Volume changes made elsewhere (a mixer program, keys) reach the listeners.
// The mixers are opened outside the lock: the I/O and control paths go on.
void tAlsaAudioHardware::WatchVolumes() {
  struct tWatch {
    AudioDeviceID id;
    std::string mixer, server;
    tDevice::tVolumeWatch watch;
  };
  std::vector<tWatch> watches;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (auto& e : m_devices) {
      if (!e.second->alive) continue;
      for (auto& w : e.second->volumeWatches) watches.push_back({e.first, MixerOf(e.second->hint.name), e.second->hint.server, w});
    }
  }
  std::vector<tWatch> calls;
  for (tWatch& w : watches) {
    float v;
    if (!w.server.empty()) {
      if (!ServerVolume(w.server, w.watch.input, &v, nullptr) || v == w.watch.last) continue;
    } else {
      tMixerElement m(w.mixer, w.watch.input);
      if (!m.GetScalar(&v) || v == w.watch.last) continue;
    }
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    tDevice* d = Find(w.id);
    if (!d) continue;
    for (auto& x : d->volumeWatches)
      if (x.proc == w.watch.proc && x.data == w.watch.data && x.channel == w.watch.channel &&
          x.input == w.watch.input && x.last != v) {
        x.last = v;
        calls.push_back(w);
      }
  }
  for (const tWatch& c : calls)
    c.watch.proc(c.id, c.watch.channel, c.watch.input, kAudioDevicePropertyVolumeScalar, c.watch.data);
}

bool tAlsaAudioHardware::ServerVolume(const std::string& name, bool input, float* volume, bool* mute) {
  std::lock_guard<std::mutex> hold(m_serverLock);
  return m_server && m_server->GetVolume(name, input, volume, mute);
}

uint32_t tAlsaAudioHardware::GetServerConnections() {
  std::lock_guard<std::mutex> hold(m_serverLock);
  return m_server ? m_server->Connections() : 0;
}

tAlsaAudioHardware::tDevice* tAlsaAudioHardware::Find(AudioDeviceID id) {
  auto it = m_devices.find(id);
  return it != m_devices.end() && it->second->alive ? it->second.get() : nullptr;
}

OSStatus tAlsaAudioHardware::GetHardwareProperty(AudioPropertyID id, uint32_t* size, void* data) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  std::vector<AudioDeviceID> ids;
  for (auto& e : m_devices)
    if (e.second->alive) ids.push_back(e.first);
  switch (id) {
    case kAudioHardwarePropertyDevices: {
      if (!size) return kAudioHardwareBadPropertySizeError;
      uint32_t n = uint32_t(ids.size()) < *size / 4 ? uint32_t(ids.size()) : *size / 4;
      if (n && data) memcpy(data, ids.data(), n * 4);
      *size = n * 4;
      return kAudioHardwareNoError;
    }
    case kAudioHardwarePropertyDefaultInputDevice:
    case kAudioHardwarePropertyDefaultOutputDevice:
      return Put(size, data, DefaultDevice(id == kAudioHardwarePropertyDefaultInputDevice));
    default:
      return kAudioHardwareUnknownPropertyError;
  }
}

OSStatus tAlsaAudioHardware::AddHardwareListener(AudioPropertyID id, AudioHardwarePropertyListenerProc proc,
                                                 void* data) {
  if (!proc) return kAudioHardwareIllegalOperationError;
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_listeners.push_back({id, proc, data});
  return kAudioHardwareNoError;
}

OSStatus tAlsaAudioHardware::RemoveHardwareListener(AudioPropertyID id, AudioHardwarePropertyListenerProc proc) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it)
    if (it->property == id && it->proc == proc) {
      m_listeners.erase(it);
      return kAudioHardwareNoError;
    }
  return kAudioHardwareIllegalOperationError;
}

OSStatus tAlsaAudioHardware::GetDeviceProperty(AudioDeviceID dev, uint32_t channel, bool isInput, AudioPropertyID id,
                                               uint32_t* size, void* data) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  tDevice* d = Find(dev);
  if (!d) return kAudioHardwareBadDeviceError;
  const bool offers = isInput ? d->hint.input : d->hint.output;
  switch (id) {
    case kAudioDevicePropertyDeviceIsAlive:
      return Put(size, data, uint32_t(d->Stream(isInput).failed.load() ? 0 : 1));
    case kAudioDevicePropertyDeviceName:
      return PutText(size, data, d->hint.description);
    case kAudioDevicePropertyDeviceUID:
      return PutText(size, data, d->hint.name);
    case kAudioDevicePropertyModelUID:
      return PutText(size, data, "alsa");
    case kAudioDevicePropertyNominalSampleRate:
      return Put(size, data, d->Stream(isInput).rate);
    case kAudioDevicePropertyAvailableNominalSampleRates:
      return Put(size, data, AudioValueRange{8000, 192000});
    case kAudioDevicePropertyStreams:
      if (!offers) {
        if (!size) return kAudioHardwareBadPropertySizeError;
        *size = 0;
        return kAudioHardwareNoError;
      }
      return Put(size, data, uint32_t(1));
    case kAudioDevicePropertyStreamConfiguration:
      if (!offers) return kAudioHardwareUnknownPropertyError;
      return Put(size, data, d->Channels(isInput));
    case kAudioDevicePropertyStreamFormat: {
      if (!offers) return kAudioHardwareUnknownPropertyError;
      const uint32_t ch = d->Channels(isInput);
      AudioStreamBasicDescription f = {d->Stream(isInput).rate, 0x6c70636d, 1, 4 * ch, 1, 4 * ch, ch, 32, 0};
      return Put(size, data, f);
    }
    case kAudioDevicePropertyTransportType:
      return Put(size, data, uint32_t(kAudioDeviceTransportTypeBuiltIn));
    case kAudioDevicePropertyVolumeScalar: {
      // The master control only: the mixer element of the PCM's card.
      if (!offers || channel != 0) return kAudioHardwareUnknownPropertyError;
      float v = 0;
      if (!d->hint.server.empty()) {
        if (!ServerVolume(d->hint.server, isInput, &v, nullptr)) return kAudioHardwareUnknownPropertyError;
        return Put(size, data, v);
      }
      tMixerElement m(MixerOf(d->hint.name), isInput);
      if (!m.GetScalar(&v)) return kAudioHardwareUnknownPropertyError;
      return Put(size, data, v);
    }
    case kAudioDevicePropertyMute: {
      uint32_t mute = 0;
      if (!d->hint.server.empty()) {
        bool muted = false;
        if (!offers || channel != 0 || isInput || !ServerVolume(d->hint.server, isInput, nullptr, &muted))
          return kAudioHardwareUnknownPropertyError;
        return Put(size, data, uint32_t(muted ? 1 : 0));
      }
      tMixerElement m(MixerOf(d->hint.name), isInput);
      if (!offers || channel != 0 || !m.GetMute(&mute)) return kAudioHardwareUnknownPropertyError;
      return Put(size, data, mute);
    }
    default:
      return kAudioHardwareUnknownPropertyError;
  }
}

OSStatus tAlsaAudioHardware::GetDevicePropertyInfo(AudioDeviceID dev, uint32_t channel, bool isInput,
                                                   AudioPropertyID id, uint32_t* size, bool* writable) {
  uint8_t scratch[512];
  uint32_t n = sizeof(scratch);
  OSStatus s = GetDeviceProperty(dev, channel, isInput, id, &n, scratch);
  if (s != 0) return s;
  if (size) *size = n;
  if (writable)
    *writable = id == kAudioDevicePropertyStreamFormat || id == kAudioDevicePropertyNominalSampleRate ||
                id == kAudioDevicePropertyVolumeScalar || id == kAudioDevicePropertyMute;
  return 0;
}

OSStatus tAlsaAudioHardware::SetDeviceProperty(AudioDeviceID dev, uint32_t channel, bool isInput, AudioPropertyID id,
                                               uint32_t size, const void* data) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  tDevice* d = Find(dev);
  if (!d) return kAudioHardwareBadDeviceError;
  if (!data) return kAudioHardwareBadPropertySizeError;
  if (id == kAudioDevicePropertyVolumeScalar || id == kAudioDevicePropertyMute) {
    if (channel != 0 || !(isInput ? d->hint.input : d->hint.output)) return kAudioHardwareUnknownPropertyError;
    if (size < 4) return kAudioHardwareBadPropertySizeError;
    float v;
    uint32_t mute;
    memcpy(&v, data, sizeof(v));
    memcpy(&mute, data, sizeof(mute));
    bool ok;
    if (!d->hint.server.empty()) {
      std::lock_guard<std::mutex> server(m_serverLock);
      ok = m_server && (id == kAudioDevicePropertyVolumeScalar ? m_server->SetVolume(d->hint.server, isInput, v)
                                                                : !isInput && m_server->SetMute(d->hint.server, false,
                                                                                                mute != 0));
    } else {
      tMixerElement m(MixerOf(d->hint.name), isInput);
      ok = id == kAudioDevicePropertyVolumeScalar ? m.SetScalar(v) : m.SetMute(mute != 0);
    }
    return ok ? 0 : kAudioHardwareUnknownPropertyError;
  }
  double rate;
  if (id == kAudioDevicePropertyStreamFormat && size >= sizeof(AudioStreamBasicDescription)) {
    AudioStreamBasicDescription f;
    memcpy(&f, data, sizeof(f));
    rate = f.mSampleRate;
  } else if (id == kAudioDevicePropertyNominalSampleRate && size >= sizeof(double)) {
    memcpy(&rate, data, sizeof(rate));
  } else {
    return kAudioHardwareUnknownPropertyError;
  }
  if (rate < 8000 || rate > 192000) return kAudioHardwareIllegalOperationError;
  d->Stream(isInput).rate = rate;
  return 0;
}

OSStatus tAlsaAudioHardware::AddDeviceListener(AudioDeviceID dev, uint32_t channel, bool isInput, AudioPropertyID id,
                                               AudioDevicePropertyListenerProc proc, void* data) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  tDevice* d = Find(dev);
  if (!d) return kAudioHardwareBadDeviceError;
  if (id == kAudioDevicePropertyVolumeScalar) {
    float v = -1;
    if (channel != 0) return kAudioHardwareUnknownPropertyError;
    if (!d->hint.server.empty()) {
      if (!ServerVolume(d->hint.server, isInput, &v, nullptr)) return kAudioHardwareUnknownPropertyError;
    } else {
      tMixerElement m(MixerOf(d->hint.name), isInput);
      if (!m.GetScalar(&v)) return kAudioHardwareUnknownPropertyError;
    }
    d->volumeWatches.push_back({proc, data, channel, isInput, v});
    return 0;
  }
  if (id != kAudioDevicePropertyDeviceIsAlive) return kAudioHardwareUnknownPropertyError;
  d->listeners.push_back({proc, data, isInput});
  return 0;
}

OSStatus tAlsaAudioHardware::RemoveDeviceListener(AudioDeviceID dev, uint32_t channel, bool isInput, AudioPropertyID id,
                                                  AudioDevicePropertyListenerProc proc) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  auto it = m_devices.find(dev);
  if (it == m_devices.end()) return kAudioHardwareBadDeviceError;
  auto& w = it->second->volumeWatches;
  if (id == kAudioDevicePropertyVolumeScalar)
    for (auto x = w.begin(); x != w.end(); ++x)
      if (x->proc == proc && x->channel == channel && x->input == isInput) {
        w.erase(x);
        return 0;
      }
  auto& l = it->second->listeners;
  for (auto x = l.begin(); x != l.end(); ++x)
    if (id == kAudioDevicePropertyDeviceIsAlive && x->proc == proc && x->input == isInput) {
      l.erase(x);
      return 0;
    }
  return kAudioHardwareUnknownPropertyError;
}

OSStatus tAlsaAudioHardware::AddIOProc(AudioDeviceID dev, AudioDeviceIOProc proc, void* data) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  tDevice* d = Find(dev);
  if (!d) return kAudioHardwareBadDeviceError;
  if (!proc) return kAudioHardwareIllegalOperationError;
  // The procedure takes part in the direction its client watches the
  // device in; a client that watches neither takes part in both.
  bool in = false, out = false;
  for (const auto& l : d->listeners)
    if (l.data == data) (l.input ? in : out) = true;
  if (!in && !out) in = out = true;
  in = in && d->hint.input;
  out = out && d->hint.output;
  std::lock_guard<std::mutex> io(d->io);
  for (const auto& p : d->procs)
    if (p.proc == proc) return kAudioHardwareIllegalOperationError;
  d->procs.push_back({proc, data, in, out, false});
  return 0;
}

OSStatus tAlsaAudioHardware::RemoveIOProc(AudioDeviceID dev, AudioDeviceIOProc proc) {
  Stop(dev, proc);
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  auto it = m_devices.find(dev);
  if (it == m_devices.end()) return kAudioHardwareBadDeviceError;
  std::lock_guard<std::mutex> io(it->second->io);
  auto& p = it->second->procs;
  for (auto x = p.begin(); x != p.end(); ++x)
    if (x->proc == proc) {
      p.erase(x);
      return 0;
    }
  return kAudioHardwareIllegalOperationError;
}

namespace {

// A device's I/O thread runs at real-time priority, above the audio thread
// it feeds, where the system allows it; else as it is.
void RunAtRealTimePriority() {
  sched_param rt{};
  rt.sched_priority = 32;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &rt);
}

// Periods of playback queued at a sound server: at least (its latency while
// the server is in time), at most (the buffer's room).
constexpr uint32_t kServerLeastPeriods = 3, kServerMostPeriods = 8;

// The PCM's hardware set-up: the rate asked for, 10 ms periods, the first
// sample format and channel count of our preference that the device offers.
int SetUpPcm(snd_pcm_t* pcm, bool input, unsigned rate, tAlsaSampleFormat* format, uint32_t* channels,
             uint32_t* period, uint32_t* bufferFrames) {
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  int e = snd_pcm_hw_params_any(pcm, hw);
  if (e < 0) return e;
  if ((e = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) return e;
  static const std::pair<snd_pcm_format_t, tAlsaSampleFormat> kFormats[] = {
      {SND_PCM_FORMAT_FLOAT_LE, kAlsaFloat}, {SND_PCM_FORMAT_S32_LE, kAlsaS32}, {SND_PCM_FORMAT_S16_LE, kAlsaS16}};
  e = -EINVAL;
  for (const auto& f : kFormats)
    if (snd_pcm_hw_params_test_format(pcm, hw, f.first) == 0) {
      e = snd_pcm_hw_params_set_format(pcm, hw, f.first);
      *format = f.second;
      break;
    }
  if (e < 0) return e;
  const unsigned wanted[2] = {input ? 1u : 2u, input ? 2u : 1u};
  e = -EINVAL;
  for (unsigned c : wanted)
    if (snd_pcm_hw_params_test_channels(pcm, hw, c) == 0) {
      e = snd_pcm_hw_params_set_channels(pcm, hw, c);
      *channels = c;
      break;
    }
  if (e < 0) return e;
  snd_pcm_hw_params_set_rate_resample(pcm, hw, 1);
  if ((e = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0)) < 0) return e;
  snd_pcm_uframes_t p = rate / 100;
  int dir = 0;
  if ((e = snd_pcm_hw_params_set_period_size_near(pcm, hw, &p, &dir)) < 0) return e;
  // Playback keeps four periods (its latency). Through a sound server's
  // plug-in, which catches up on a late wake-up of the server by taking what
  // it missed at once, the buffer has room for eight and the I/O thread
  // keeps as many queued as the server's lateness asks (tPlaybackFill).
  // Capture's buffer adds no latency while it is read in time, so it holds
  // more to ride out a late wake-up of ours.
  const bool server = snd_pcm_type(pcm) == SND_PCM_TYPE_IOPLUG;
  snd_pcm_uframes_t b = p * (input ? 16 : server ? kServerMostPeriods : 4);
  if ((e = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &b)) < 0) return e;
  if ((e = snd_pcm_hw_params(pcm, hw)) < 0) return e;
  *period = uint32_t(rate / 100);
  *bufferFrames = uint32_t(b);
  if (input) return 0;
  snd_pcm_sw_params_t* sw;
  snd_pcm_sw_params_alloca(&sw);
  if ((e = snd_pcm_sw_params_current(pcm, sw)) < 0) return e;
  // Playback starts once the silence written at start and the first period
  // fill the buffer, or through a server the least queue.
  snd_pcm_sw_params_set_start_threshold(pcm, sw, server ? kServerLeastPeriods * p : b - *period);
  return snd_pcm_sw_params(pcm, sw);
}

}  // namespace

OSStatus tAlsaAudioHardware::OpenStream(tDevice* d, tStream* s) {
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, d->hint.name.c_str(), s->input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, 0) < 0)
    return kAudioHardwareNotRunningError;
  if (SetUpPcm(pcm, s->input, unsigned(s->rate), &s->format, &s->channels, &s->period, &s->bufferFrames) < 0) {
    snd_pcm_close(pcm);
    return kAudioHardwareIllegalOperationError;
  }
  s->pcm = pcm;
  return 0;
}

OSStatus tAlsaAudioHardware::Start(AudioDeviceID dev, AudioDeviceIOProc proc) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  tDevice* d = Find(dev);
  if (!d) return kAudioHardwareBadDeviceError;
  tDevice::tProc* p = nullptr;
  for (auto& x : d->procs)
    if (x.proc == proc) p = &x;
  if (!p) return kAudioHardwareIllegalOperationError;
  for (bool input : {true, false}) {
    if (!(input ? p->wantsInput : p->wantsOutput)) continue;
    tStream& s = d->Stream(input);
    if (s.running) continue;
    if (s.thread.joinable()) s.thread.join();  // ended when the device went away
    s.stop = false;
    s.failed = false;
    const OSStatus e = OpenStream(d, &s);
    if (e != 0) return e;
    ++m_streamStarts;
    s.thread = std::thread([this, d, &s] {
      RunAtRealTimePriority();
      Run(d, &s);
    });
    s.running = true;
  }
  std::lock_guard<std::mutex> io(d->io);
  p->started = true;
  return 0;
}

OSStatus tAlsaAudioHardware::Stop(AudioDeviceID dev, AudioDeviceIOProc proc) {
  std::vector<std::thread> ended;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    auto it = m_devices.find(dev);
    if (it == m_devices.end()) return kAudioHardwareBadDeviceError;
    tDevice* d = it->second.get();
    bool wanted[2] = {false, false};
    {
      // Taken after a call in flight: the procedure is not called again.
      std::lock_guard<std::mutex> io(d->io);
      for (auto& x : d->procs) {
        if (x.proc == proc) x.started = false;
        if (x.started) {
          wanted[0] = wanted[0] || x.wantsOutput;
          wanted[1] = wanted[1] || x.wantsInput;
        }
      }
    }
    for (int i = 0; i < 2; ++i) {
      tStream& s = d->streams[i];
      if (wanted[i] || !s.running) continue;
      s.stop = true;
      s.running = false;
      ended.push_back(std::move(s.thread));
    }
  }
  for (std::thread& t : ended)
    if (t.joinable()) t.join();
  return 0;
}

void tAlsaAudioHardware::Run(tDevice* d, tStream* s) {
  snd_pcm_t* pcm = s->pcm;
  const bool input = s->input;
  const uint32_t period = s->period, ch = tDevice::Channels(input);
  std::vector<float> frames(size_t(period) * ch);
  std::vector<uint8_t> raw(size_t(period) * s->channels * AlsaSampleBytes(s->format));
  // Plug-ins without a clock of their own (null) take every period at once.
  const bool clockless = snd_pcm_type(pcm) == SND_PCM_TYPE_NULL;
  uint64_t done = 0;
  std::chrono::steady_clock::time_point lastAsked;
  // A read or write that waits longer than the device's buffer lasts: the
  // device took nothing (or gave nothing) for that long, and what it held
  // ran out. A sound server's plug-in reports no xrun of its own then.
  const auto bufferTime = std::chrono::microseconds(uint64_t(s->bufferFrames) * 1000000 / uint64_t(s->rate));
  auto Stalled = [&](std::chrono::steady_clock::time_point asked) {
    return !clockless && std::chrono::steady_clock::now() - asked > bufferTime;
  };
  // Through a sound server the queue is kept at what its lateness asks.
  const bool server = !input && snd_pcm_type(pcm) == SND_PCM_TYPE_IOPLUG;
  const auto periodTime = std::chrono::microseconds(uint64_t(period) * 1000000 / uint64_t(s->rate));
  tPlaybackFill fill(kServerLeastPeriods, kServerMostPeriods, periodTime, std::chrono::seconds(20));
  auto prime = [&] {
    // Silence ahead of the first period: the queue less one.
    memset(raw.data(), 0, raw.size());
    const uint32_t queue = server ? fill.Periods() * period : s->bufferFrames;
    for (uint32_t n = period; n + period <= queue; n += period) snd_pcm_writei(pcm, raw.data(), period);
  };
  // Waits for room below the queue's size; a wait longer than the queue
  // lasted ran the server dry.
  bool taking = false;
  auto awaitRoom = [&] {
    const auto from = std::chrono::steady_clock::now();
    bool waited = false;
    while (!s->stop) {
      const snd_pcm_sframes_t avail = snd_pcm_avail(pcm);
      if (avail < 0) return;  // the write reports it
      const int64_t over = int64_t(s->bufferFrames) - avail + period - int64_t(fill.Periods() * period);
      if (over <= 0) break;
      waited = true;
      std::this_thread::sleep_for(std::max(std::chrono::microseconds(1000),
                                           std::chrono::microseconds(over * 1000000 / int64_t(s->rate))));
    }
    // The server's start (its stream set up, the first take) is no lateness.
    const auto now = std::chrono::steady_clock::now();
    if (waited && taking && fill.OnWait(now - from, now)) ++m_xruns;
    taking = taking || waited;
  };
  if (input) snd_pcm_start(pcm);
  else prime();
  // The blocking reads and writes pace the loop: the device's clock alone.
  while (!s->stop) {
    AudioTimeStamp stamp = {double(done), 0, kAudioTimeStampSampleTimeValid};
    AudioBufferList list = {1, {{ch, uint32_t(frames.size() * sizeof(float)), frames.data()}}};
    if (input) {
      const auto asked = std::chrono::steady_clock::now();
      snd_pcm_sframes_t got = snd_pcm_readi(pcm, raw.data(), period);
      if (Stalled(asked)) ++m_xruns;
      if (got < 0) {
        if (got == -EPIPE) ++m_xruns;
        if (snd_pcm_recover(pcm, int(got), 1) < 0) break;
        snd_pcm_start(pcm);
        // Frames were lost, how many is not known (a sound server may still
        // hold some): the count starts again, and with it the clock.
        if (got == -EPIPE || got == -ESTRPIPE) done = 0;
        continue;
      }
      AlsaDeviceToFloat(raw.data(), s->format, s->channels, frames.data(), ch, uint32_t(got));
      list.mBuffers[0].mDataByteSize = uint32_t(got) * ch * sizeof(float);
      bool glitch = false;
      {
        std::lock_guard<std::mutex> io(d->io);
        for (const auto& p : d->procs)
          if (p.started && p.wantsInput)
            glitch |= p.proc(d->id, &stamp, &list, &stamp, nullptr, &stamp, p.data) == kAudioDeviceIOGlitch;
      }
      if (glitch) ++m_xruns;
      done += uint64_t(got);
    } else {
      if (server) awaitRoom();
      // A sound server that wakes late takes the periods it missed at once:
      // the procedures are asked for them at four times the pace of the
      // device, so that the audio thread behind them keeps up.
      if (!clockless) {
        const auto due = lastAsked + std::chrono::microseconds(2500);
        if (std::chrono::steady_clock::now() < due) std::this_thread::sleep_until(due);
        lastAsked = std::chrono::steady_clock::now();
      }
      memset(frames.data(), 0, frames.size() * sizeof(float));
      bool glitch = false;
      {
        std::lock_guard<std::mutex> io(d->io);
        for (const auto& p : d->procs)
          if (p.started && p.wantsOutput)
            glitch |= p.proc(d->id, &stamp, nullptr, &stamp, &list, &stamp, p.data) == kAudioDeviceIOGlitch;
      }
      // The procedure had nothing to play: a dropout a sound server's plug-in never reports.
      if (glitch) ++m_xruns;
      AlsaFloatToDevice(frames.data(), ch, raw.data(), s->format, s->channels, period);
      const auto asked = std::chrono::steady_clock::now();
      snd_pcm_sframes_t put = snd_pcm_writei(pcm, raw.data(), period);
      if (Stalled(asked)) ++m_xruns;
      if (put < 0) {
        if (put == -EPIPE) ++m_xruns;
        if (snd_pcm_recover(pcm, int(put), 1) < 0) break;
        if (server && put == -EPIPE) fill.OnDry(std::chrono::steady_clock::now());
        prime();
        taking = false;
      }
      done += period;
    }
    if (clockless) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!s->stop) s->failed = true;
  snd_pcm_close(pcm);
  s->pcm = nullptr;
}
