#include "platform/coreaudio/alsa_audio_hardware.h"

#include <alsa/asoundlib.h>
#include <math.h>
#include <string.h>

#include <chrono>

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

struct tHint {
  std::string name, description;
  bool input, output;
};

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
  if (kind == "default" || kind == "sysdefault" || kind == "pulse" || kind == "pipewire") return "default";
  return std::string();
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

struct tAlsaAudioHardware::tDevice {
  AudioDeviceID id;
  tHint hint;
  bool alive = true;
  double rate = 48000;
  struct tProc {
    AudioDeviceIOProc proc;
    void* data;
  };
  std::vector<tProc> procs;
  std::vector<std::pair<AudioPropertyID, std::pair<AudioDevicePropertyListenerProc, void*>>> listeners;
  // Volume listeners, told by the watcher when the mixer's value moved.
  struct tVolumeWatch {
    AudioDevicePropertyListenerProc proc;
    void* data;
    uint32_t channel;
    bool input;
    float last;
  };
  std::vector<tVolumeWatch> volumeWatches;
  bool runningInput = false;
  std::atomic<bool> stop{false};
  std::thread thread;
  uint32_t Channels(bool input) const { return input ? 1 : 2; }
};

tAlsaAudioHardware::tAlsaAudioHardware() {
  Refresh();
  m_watcher = std::thread([this] { Watch(); });
}

tAlsaAudioHardware::~tAlsaAudioHardware() {
  m_quit = true;
  if (m_watcher.joinable()) m_watcher.join();
  for (auto& e : m_devices) {
    e.second->stop = true;
    if (e.second->thread.joinable()) e.second->thread.join();
  }
}

bool tAlsaAudioHardware::Refresh() {
  std::vector<tHint> hints = ReadHints();
  struct tGone {
    AudioDeviceID id;
    AudioDevicePropertyListenerProc proc;
    void* data;
  };
  std::vector<tGone> gone;
  std::vector<tHardwareListener> defaults;
  bool changed = false;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    const AudioDeviceID oldInput = DefaultDevice(true), oldOutput = DefaultDevice(false);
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
        // Unplugged: its I/O thread ends, its clients hear of it.
        e.second->alive = false;
        e.second->stop = true;
        for (auto& l : e.second->listeners) gone.push_back({e.first, l.second.first, l.second.second});
        changed = true;
      }
    const bool inputMoved = DefaultDevice(true) != oldInput, outputMoved = DefaultDevice(false) != oldOutput;
    for (const tHardwareListener& l : m_listeners)
      if ((inputMoved && l.property == kAudioHardwarePropertyDefaultInputDevice) ||
          (outputMoved && l.property == kAudioHardwarePropertyDefaultOutputDevice))
        defaults.push_back(l);
  }
  for (const tGone& g : gone) g.proc(g.id, 0, false, kAudioDevicePropertyDeviceIsAlive, g.data);
  for (const tHardwareListener& l : defaults) l.proc(l.property, l.data);
  return changed;
}

// ALSA's "default" PCM when listed, else the first of the direction.
AudioDeviceID tAlsaAudioHardware::DefaultDevice(bool input) {
  AudioDeviceID pick = 0;
  for (auto& e : m_devices) {
    const tDevice* x = e.second.get();
    if (!x->alive || !(input ? x->hint.input : x->hint.output)) continue;
    if (x->hint.name == "default") return e.first;
    if (!pick) pick = e.first;
  }
  return pick;
}

AudioDeviceID tAlsaAudioHardware::FindByPcmName(const std::string& pcm) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  auto it = m_ids.find(pcm);
  return it != m_ids.end() && Find(it->second) ? it->second : 0;
}

void tAlsaAudioHardware::Watch() {
  while (!m_quit) {
    for (int i = 0; i < 10 && !m_quit; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (m_quit) break;
    WatchVolumes();
    if (!Refresh()) continue;
    std::vector<tHardwareListener> copy;
    {
      std::lock_guard<std::recursive_mutex> hold(m_lock);
      copy = m_listeners;
    }
    for (auto& l : copy)
      if (l.property == kAudioHardwarePropertyDevices) l.proc(l.property, l.data);
  }
}

// Volume changes made elsewhere (a mixer program, keys) reach the listeners.
void tAlsaAudioHardware::WatchVolumes() {
  struct tCall {
    AudioDeviceID id;
    tDevice::tVolumeWatch watch;
  };
  std::vector<tCall> calls;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (auto& e : m_devices) {
      if (!e.second->alive) continue;
      for (auto& w : e.second->volumeWatches) {
        tMixerElement m(MixerOf(e.second->hint.name), w.input);
        float v;
        if (m.GetScalar(&v) && v != w.last) {
          w.last = v;
          calls.push_back({e.first, w});
        }
      }
    }
  }
  for (const tCall& c : calls)
    c.watch.proc(c.id, c.watch.channel, c.watch.input, kAudioDevicePropertyVolumeScalar, c.watch.data);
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
      return Put(size, data, uint32_t(1));
    case kAudioDevicePropertyDeviceName:
      return PutText(size, data, d->hint.description);
    case kAudioDevicePropertyDeviceUID:
      return PutText(size, data, d->hint.name);
    case kAudioDevicePropertyModelUID:
      return PutText(size, data, "alsa");
    case kAudioDevicePropertyNominalSampleRate:
      return Put(size, data, d->rate);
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
      AudioStreamBasicDescription f = {d->rate, 0x6c70636d, 1, 4 * ch, 1, 4 * ch, ch, 32, 0};
      return Put(size, data, f);
    }
    case kAudioDevicePropertyTransportType:
      return Put(size, data, uint32_t(kAudioDeviceTransportTypeBuiltIn));
    case kAudioDevicePropertyVolumeScalar: {
      // The master control only: the mixer element of the PCM's card.
      if (!offers || channel != 0) return kAudioHardwareUnknownPropertyError;
      tMixerElement m(MixerOf(d->hint.name), isInput);
      float v = 0;
      if (!m.GetScalar(&v)) return kAudioHardwareUnknownPropertyError;
      return Put(size, data, v);
    }
    case kAudioDevicePropertyMute: {
      tMixerElement m(MixerOf(d->hint.name), isInput);
      uint32_t mute = 0;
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
    tMixerElement m(MixerOf(d->hint.name), isInput);
    bool ok;
    if (id == kAudioDevicePropertyVolumeScalar) {
      float v;
      memcpy(&v, data, sizeof(v));
      ok = m.SetScalar(v);
    } else {
      uint32_t mute;
      memcpy(&mute, data, sizeof(mute));
      ok = m.SetMute(mute != 0);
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
  d->rate = rate;
  return 0;
}

OSStatus tAlsaAudioHardware::AddDeviceListener(AudioDeviceID dev, uint32_t channel, bool isInput, AudioPropertyID id,
                                               AudioDevicePropertyListenerProc proc, void* data) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  tDevice* d = Find(dev);
  if (!d) return kAudioHardwareBadDeviceError;
  if (id == kAudioDevicePropertyVolumeScalar) {
    float v = -1;
    tMixerElement m(MixerOf(d->hint.name), isInput);
    if (channel != 0 || !m.GetScalar(&v)) return kAudioHardwareUnknownPropertyError;
    d->volumeWatches.push_back({proc, data, channel, isInput, v});
    return 0;
  }
  if (id != kAudioDevicePropertyDeviceIsAlive) return kAudioHardwareUnknownPropertyError;
  d->listeners.push_back({id, {proc, data}});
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
    if (x->first == id && x->second.first == proc) {
      l.erase(x);
      return 0;
    }
  return kAudioHardwareUnknownPropertyError;
}

OSStatus tAlsaAudioHardware::AddIOProc(AudioDeviceID dev, AudioDeviceIOProc proc, void* data) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  tDevice* d = Find(dev);
  if (!d) return kAudioHardwareBadDeviceError;
  if (!proc || !d->procs.empty()) return kAudioHardwareIllegalOperationError;  // one client per device
  d->procs.push_back({proc, data});
  return 0;
}

OSStatus tAlsaAudioHardware::RemoveIOProc(AudioDeviceID dev, AudioDeviceIOProc proc) {
  Stop(dev, proc);
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  auto it = m_devices.find(dev);
  if (it == m_devices.end()) return kAudioHardwareBadDeviceError;
  auto& p = it->second->procs;
  for (auto x = p.begin(); x != p.end(); ++x)
    if (x->proc == proc) {
      p.erase(x);
      return 0;
    }
  return kAudioHardwareIllegalOperationError;
}

OSStatus tAlsaAudioHardware::Start(AudioDeviceID dev, AudioDeviceIOProc proc) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  tDevice* d = Find(dev);
  if (!d) return kAudioHardwareBadDeviceError;
  if (d->procs.empty() || d->procs[0].proc != proc) return kAudioHardwareIllegalOperationError;
  if (d->thread.joinable()) return 0;
  // A device offering both directions runs the one it was asked for first:
  // input when it captures, else output.
  d->runningInput = d->hint.input && !d->hint.output ? true : (d->hint.output ? false : true);
  d->stop = false;
  d->thread = std::thread([this, d] { Run(d); });
  return 0;
}

OSStatus tAlsaAudioHardware::Stop(AudioDeviceID dev, AudioDeviceIOProc) {
  std::thread t;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    auto it = m_devices.find(dev);
    if (it == m_devices.end()) return kAudioHardwareBadDeviceError;
    it->second->stop = true;
    t = std::move(it->second->thread);
  }
  if (t.joinable()) t.join();
  return 0;
}

void tAlsaAudioHardware::Run(tDevice* d) {
  const bool input = d->runningInput;
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, d->hint.name.c_str(), input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, 0) < 0) return;
  const uint32_t ch = d->Channels(input);
  const unsigned rate = unsigned(d->rate);
  if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, ch, rate, 1, 40000) < 0) {
    snd_pcm_close(pcm);
    return;
  }
  const uint32_t period = rate / 100;
  std::vector<float> buffer(size_t(period) * ch);
  uint64_t frames = 0;
  auto next = std::chrono::steady_clock::now();
  while (!d->stop) {
    AudioDeviceIOProc proc;
    void* data;
    {
      std::lock_guard<std::recursive_mutex> hold(m_lock);
      if (d->procs.empty()) break;
      proc = d->procs[0].proc;
      data = d->procs[0].data;
    }
    AudioTimeStamp stamp = {double(frames), frames};
    AudioBufferList list = {1, {{ch, uint32_t(buffer.size() * sizeof(float)), buffer.data()}}};
    if (input) {
      snd_pcm_sframes_t got = snd_pcm_readi(pcm, buffer.data(), period);
      if (got < 0) got = snd_pcm_recover(pcm, int(got), 1) < 0 ? -1 : 0;
      if (got < 0) break;
      if (got < snd_pcm_sframes_t(period)) memset(buffer.data() + got * ch, 0, (period - got) * ch * sizeof(float));
      proc(d->id, &stamp, &list, &stamp, nullptr, &stamp, data);
    } else {
      memset(buffer.data(), 0, buffer.size() * sizeof(float));
      proc(d->id, &stamp, nullptr, &stamp, &list, &stamp, data);
      snd_pcm_sframes_t put = snd_pcm_writei(pcm, buffer.data(), period);
      if (put < 0 && snd_pcm_recover(pcm, int(put), 1) < 0) break;
    }
    frames += period;
    // Plug-ins without a clock (null, file) take periods at once: pace them.
    next += std::chrono::milliseconds(10);
    std::this_thread::sleep_until(next);
  }
  snd_pcm_close(pcm);
}
