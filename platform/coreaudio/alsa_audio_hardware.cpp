#include "platform/coreaudio/alsa_audio_hardware.h"

#include <alsa/asoundlib.h>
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
    if (m_quit || !Refresh()) continue;
    std::vector<tHardwareListener> copy;
    {
      std::lock_guard<std::recursive_mutex> hold(m_lock);
      copy = m_listeners;
    }
    for (auto& l : copy)
      if (l.property == kAudioHardwarePropertyDevices) l.proc(l.property, l.data);
  }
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

OSStatus tAlsaAudioHardware::GetDeviceProperty(AudioDeviceID dev, uint32_t, bool isInput, AudioPropertyID id,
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
    default:
      return kAudioHardwareUnknownPropertyError;  // no volume or mute through ALSA PCMs
  }
}

OSStatus tAlsaAudioHardware::GetDevicePropertyInfo(AudioDeviceID dev, uint32_t channel, bool isInput,
                                                   AudioPropertyID id, uint32_t* size, bool* writable) {
  uint8_t scratch[512];
  uint32_t n = sizeof(scratch);
  OSStatus s = GetDeviceProperty(dev, channel, isInput, id, &n, scratch);
  if (s != 0) return s;
  if (size) *size = n;
  if (writable) *writable = id == kAudioDevicePropertyStreamFormat || id == kAudioDevicePropertyNominalSampleRate;
  return 0;
}

OSStatus tAlsaAudioHardware::SetDeviceProperty(AudioDeviceID dev, uint32_t, bool, AudioPropertyID id, uint32_t size,
                                               const void* data) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  tDevice* d = Find(dev);
  if (!d) return kAudioHardwareBadDeviceError;
  if (!data) return kAudioHardwareBadPropertySizeError;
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

OSStatus tAlsaAudioHardware::AddDeviceListener(AudioDeviceID dev, uint32_t, bool, AudioPropertyID id,
                                               AudioDevicePropertyListenerProc proc, void* data) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  tDevice* d = Find(dev);
  if (!d) return kAudioHardwareBadDeviceError;
  if (id != kAudioDevicePropertyDeviceIsAlive) return kAudioHardwareUnknownPropertyError;
  d->listeners.push_back({id, {proc, data}});
  return 0;
}

OSStatus tAlsaAudioHardware::RemoveDeviceListener(AudioDeviceID dev, uint32_t, bool, AudioPropertyID id,
                                                  AudioDevicePropertyListenerProc proc) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  auto it = m_devices.find(dev);
  if (it == m_devices.end()) return kAudioHardwareBadDeviceError;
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
