/*
 * Simulates audio hardware in memory, answering Core Audio style property, listener and I/O calls
 * for devices that a caller adds and drives. Time moves when Advance is called: it turns
 * milliseconds into whole periods for each running device and hands them to RunPeriod, which fills
 * a buffer, calls the started I/O procs and records what outputs play. m_lock guards the devices
 * and listener lists and is let go before procs and listeners are called. m_dispatch is held for a
 * whole period and is taken before m_lock where both are needed. A device delivers nothing until
 * AddDevice, AddIOProc and Start have been called in that order.
 */
#include "platform/coreaudio/virtual_audio_hardware.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>

namespace {

// Answers the fixed-size properties. T decides how many bytes go out, which is why callers cast
// constants, as in uint32_t(1). A larger buffer is accepted and *size shrinks to what was written;
// a smaller one fails with nothing written.
template <typename T>
OSStatus Put(uint32_t* size, void* data, const T& value) {
  if (!size || *size < sizeof(T) || !data) return kAudioHardwareBadPropertySizeError;
  memcpy(data, &value, sizeof(T));
  *size = sizeof(T);
  return kAudioHardwareNoError;
}

// Unlike Put, a short buffer gets cut text instead of an error: "abcdef" into 4 bytes gives "abc"
// and the closing zero, with *size set to 4. One byte is kept for that zero, so a size of 0 is
// refused before the subtraction below could wrap.
OSStatus PutText(uint32_t* size, void* data, const std::string& text) {
  if (!size || !data || *size == 0) return kAudioHardwareBadPropertySizeError;
  size_t n = text.size() < *size - 1 ? text.size() : *size - 1;
  memcpy(data, text.data(), n);
  static_cast<char*>(data)[n] = 0;
  *size = uint32_t(n + 1);
  return kAudioHardwareNoError;
}

}  // namespace

tVirtualAudioHardware::~tVirtualAudioHardware() = default;

// A removed device keeps its entry in m_devices with alive false, and is not found here; methods
// that must still reach it search m_devices themselves. Call it with m_lock held and use the
// pointer only while holding it.
tVirtualAudioHardware::tDevice* tVirtualAudioHardware::Find(AudioDeviceID id) {
  auto it = m_devices.find(id);
  return it != m_devices.end() && it->second.alive ? &it->second : nullptr;
}

// Calls the listeners from a copy, after this method's hold on m_lock has ended, so a listener may
// add or remove listeners without upsetting the loop.
void tVirtualAudioHardware::FireHardware(AudioPropertyID property) {
  std::vector<tHardwareListener> copy;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (auto& l : m_hardwareListeners)
      if (l.property == property) copy.push_back(l);
  }
  for (auto& l : copy) l.proc(property, l.data);
}

// Searches m_devices directly because RemoveDevice sends the alive change after marking the device
// dead. Listeners must match in channel as well as property. The direction they are told is the
// device's own, since none is kept when they register.
void tVirtualAudioHardware::FireDevice(AudioDeviceID id, uint32_t channel, AudioPropertyID property) {
  std::vector<tDeviceListener> copy;
  bool input = false;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    auto it = m_devices.find(id);
    if (it == m_devices.end()) return;
    input = it->second.spec.input;
    for (auto& l : it->second.listeners)
      if (l.property == property && l.channel == channel) copy.push_back(l);
  }
  for (auto& l : copy) l.proc(id, channel, input, property, l.data);
}

AudioDeviceID tVirtualAudioHardware::AddDevice(const tDeviceSpec& spec) {
  AudioDeviceID id;
  bool newDefault = false;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    id = m_nextId++;
    tDevice& d = m_devices[id];
    d.spec = spec;
    // RunPeriod lays out its buffer by this count and the recorder reads the first channel, so
    // there must be at least one.
    if (d.spec.channels == 0) d.spec.channels = 1;
    d.rate = spec.nominalRate;
    // Entry 0 is the master volume and entries 1 to channels are the single channels, so a stereo
    // device has three.
    d.volume.assign(d.spec.channels + 1, 0.75f);
    AudioDeviceID& def = spec.input ? m_defaultInput : m_defaultOutput;
    // A default of 0 means there is none, so the first device of a direction takes the place.
    if (def == 0) {
      def = id;
      newDefault = true;
    }
  }
  // Sent after the lock is released and the entry is complete, so a listener that asks for the
  // device list finds the new id in it.
  FireHardware(kAudioHardwarePropertyDevices);
  if (newDefault)
    FireHardware(spec.input ? kAudioHardwarePropertyDefaultInputDevice : kAudioHardwarePropertyDefaultOutputDevice);
  return id;
}

// Only marks the device dead. Its entry stays, so the recording, glitch count and frame count can
// still be read, and its listeners and I/O procs can still be removed.
void tVirtualAudioHardware::RemoveDevice(AudioDeviceID id) {
  bool input, wasDefault;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    tDevice* d = Find(id);
    if (!d) return;
    d->alive = false;
    input = d->spec.input;
    AudioDeviceID& def = input ? m_defaultInput : m_defaultOutput;
    wasDefault = def == id;
    if (wasDefault) {
      // The first living device of the same direction takes over; with none left the default stays
      // 0.
      def = 0;
      for (auto& e : m_devices)
        if (e.second.alive && e.second.spec.input == input) {
          def = e.first;
          break;
        }
    }
  }
  // The device's own listeners hear of it first, then those of the device list, then those of the
  // default if it moved. By then the new default is already in place.
  FireDevice(id, 0, kAudioDevicePropertyDeviceIsAlive);
  FireHardware(kAudioHardwarePropertyDevices);
  if (wasDefault)
    FireHardware(input ? kAudioHardwarePropertyDefaultInputDevice : kAudioHardwarePropertyDefaultOutputDevice);
}

// An id that is unknown, removed or of the other direction is ignored without an event. Naming the
// current default again still sends one.
void tVirtualAudioHardware::SetDefault(bool input, AudioDeviceID id) {
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    tDevice* d = Find(id);
    if (!d || d->spec.input != input) return;
    (input ? m_defaultInput : m_defaultOutput) = id;
  }
  FireHardware(input ? kAudioHardwarePropertyDefaultInputDevice : kAudioHardwarePropertyDefaultOutputDevice);
}

// An empty source leaves an input silent. RunPeriod calls the source with m_lock held, for each
// frame and channel, so it must not wait on another thread that needs this object.
void tVirtualAudioHardware::SetSource(AudioDeviceID id, tSource source) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (tDevice* d = Find(id)) d->source = std::move(source);
}

// The value depends on the frame number alone, so all channels carry the same wave and it
// continues without a break between periods. At 1000 Hz and a rate of 48000 a cycle takes 48
// frames, with the peak at frame 12. The rate is the caller's and does not follow a later change
// of the device's.
tVirtualAudioHardware::tSource tVirtualAudioHardware::Tone(double hz, double amplitude, double rate) {
  return [=](uint64_t frame, uint32_t) { return float(amplitude * sin(2 * 3.14159265358979323846 * hz * double(frame) / rate)); };
}

// Returns a copy of the first channel only, one value per frame; an unknown id gives an empty
// vector.
std::vector<float> tVirtualAudioHardware::Recorded(AudioDeviceID id) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  auto it = m_devices.find(id);
  return it == m_devices.end() ? std::vector<float>() : it->second.recorded;
}

uint32_t tVirtualAudioHardware::GetGlitches(AudioDeviceID id) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  auto it = m_devices.find(id);
  return it == m_devices.end() ? 0 : it->second.glitches;
}

void tVirtualAudioHardware::SetSkewPpm(AudioDeviceID id, double ppm) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (tDevice* d = Find(id)) d->skewPpm = ppm;
}

// Replaces what is left of an earlier stall instead of adding to it. Advance uses the time up over
// as many steps as it takes, and the frame count stands still meanwhile.
void tVirtualAudioHardware::Stall(AudioDeviceID id, uint32_t ms) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (tDevice* d = Find(id)) d->stallMs = ms;
}

// Unlike a stall, lost time shows in the frame numbers. When counted, the next period's sample
// time jumps ahead by the lost frames; otherwise the numbering starts again from 0 once the loss
// ends.
void tVirtualAudioHardware::Lose(AudioDeviceID id, uint32_t ms, bool counted) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (tDevice* d = Find(id)) {
    d->loseMs = ms;
    d->loseCounted = counted;
  }
}

void tVirtualAudioHardware::SetPeriodFrames(AudioDeviceID id, uint32_t frames) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  // Advance divides by the period, so 0 becomes 1.
  if (tDevice* d = Find(id)) d->period = frames ? frames : 1;
}

void tVirtualAudioHardware::SetRecording(AudioDeviceID id, bool on) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (tDevice* d = Find(id)) {
    d->recording = on;
    // Swapping with an empty vector frees the memory, which clear() need not do. Forgetting the
    // saved path makes the next WriteRecorded write a whole file, as the old one no longer matches
    // the start of the recording.
    if (!on) std::vector<float>().swap(d->recorded), d->savedPath.clear();
  }
}

// This is the position in sample time, not a count of delivered frames: it includes counted losses
// and goes back to 0 after an uncounted one.
uint64_t tVirtualAudioHardware::FramesRun(AudioDeviceID id) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  auto it = m_devices.find(id);
  return it == m_devices.end() ? 0 : it->second.frames;
}

// Runs one period of one device. m_dispatch stays held throughout, which lets Stop and
// RemoveIOProc wait for a period in progress on another thread; being recursive, it also lets a
// proc call them from inside its own callback.
void tVirtualAudioHardware::RunPeriod(AudioDeviceID id, uint32_t frames, uint64_t hostUs) {
  std::lock_guard<std::recursive_mutex> io(m_dispatch);
  std::vector<tIOProc> procs;
  uint32_t channels;
  bool input;
  uint64_t start;
  std::vector<float> buffer;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    tDevice* d = Find(id);
    if (!d) return;
    // The procs are called from this copy without m_lock, so one that is started during the period
    // first runs in the next.
    for (auto& p : d->procs)
      if (p.started) procs.push_back(p);
    channels = d->spec.channels;
    input = d->spec.input;
    start = d->frames;
    // Moved on before the procs run: a proc that asks for FramesRun sees the end of this period,
    // while its time stamp holds the start.
    d->frames += frames;
    buffer.assign(size_t(frames) * channels, 0.0f);
    if (input && d->source) {
      for (uint32_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < channels; ++c) buffer[size_t(f) * channels + c] = d->source(start + f, c);
    }
    if (input && d->echoFrom) AddEcho(d, start, frames, channels, &buffer);
  }
  // A hostUs of 0 means the host time is not known, and its valid flag is then left out.
  AudioTimeStamp stamp = {double(start), hostUs,
                          kAudioTimeStampSampleTimeValid | (hostUs ? kAudioTimeStampHostTimeValid : 0u)};
  bool glitch = false;
  for (auto& p : procs) {
    // The list is built anew for each proc, so a size or pointer changed by one does not reach the
    // next. The samples are shared: procs on one output write to the same buffer in turn, without
    // mixing.
    AudioBufferList list = {1, {{channels, uint32_t(buffer.size() * sizeof(float)), buffer.data()}}};
    const OSStatus r = input ? p.proc(id, &stamp, &list, &stamp, nullptr, &stamp, p.data)
                             : p.proc(id, &stamp, nullptr, &stamp, &list, &stamp, p.data);
    glitch |= r == kAudioDeviceIOGlitch;
  }
  // A period counts as one glitch however many of its procs report one.
  if (glitch) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (tDevice* d = Find(id)) ++d->glitches;
  }
  // An output without a started proc records nothing. The device is looked up again because a
  // callback may have removed it.
  if (!input && !procs.empty()) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    tDevice* d = Find(id);
    // A muted output plays silence.
    if (d && d->recording)
      for (uint32_t f = 0; f < frames; ++f) d->recorded.push_back(d->mute ? 0.0f : buffer[size_t(f) * channels]);
  }
}

// Adds the speaker's recording, delayed and filtered by the response, to all channels of the
// microphone's buffer, then limits the sum to -1..1. With a delay of 100 and a response of {0.5,
// 0.25}, microphone frame 150 gains 0.5 times recorded frame 50 plus 0.25 times frame 49. The
// frame number is used directly as an index into the recording, so both must count from the same
// start. Needs m_lock held.
void tVirtualAudioHardware::AddEcho(tDevice* d, uint64_t start, uint32_t frames, uint32_t channels,
                                    std::vector<float>* buffer) {
  auto it = m_devices.find(d->echoFrom);
  if (it == m_devices.end()) return;
  const std::vector<float>& played = it->second.recorded;
  const std::vector<float>& h = d->echoResponse;
  for (uint32_t f = 0; f < frames; ++f) {
    const int64_t at = int64_t(start + f) - int64_t(d->echoDelay);
    double echo = 0;
    for (size_t k = 0; k < h.size(); ++k) {
      const int64_t i = at - int64_t(k);
      // The index falls as k grows, so once it is below 0 the rest of the response lies before the
      // recording too.
      if (i < 0) break;
      // Frames the speaker has not recorded yet add nothing, which is why Advance runs outputs
      // before inputs.
      if (i < int64_t(played.size()) && h[k] != 0) echo += double(h[k]) * played[size_t(i)];
    }
    for (uint32_t c = 0; c < channels; ++c) {
      float& x = (*buffer)[size_t(f) * channels + c];
      x = float(x + echo);
      if (x > 1.0f) x = 1.0f;
      if (x < -1.0f) x = -1.0f;
    }
  }
}

// Only the microphone is checked here; an unknown speaker simply gives no echo. The speaker must
// have recording on, since the echo is read from what it recorded, and a muted speaker therefore
// gives silence.
void tVirtualAudioHardware::SetEchoPair(AudioDeviceID microphone, AudioDeviceID speaker, uint32_t delayFrames,
                                        std::vector<float> response) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  tDevice* d = Find(microphone);
  if (!d) return;
  d->echoFrom = speaker;
  d->echoDelay = delayFrames;
  d->echoResponse = std::move(response);
}

void tVirtualAudioHardware::SetJitter(AudioDeviceID id, uint32_t maxMs, uint32_t seed) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  tDevice* d = Find(id);
  if (!d) return;
  d->jitterMs = maxMs;
  // A seed of 0 gives the same sequence as 1.
  d->jitterSeed = seed ? seed : 1;
}

namespace {

// The top byte is made unsigned before the shift, as shifting it by 24 as an int could reach the
// sign bit.
uint32_t Le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
// Lowest byte first whatever the machine's own order: 36 goes out as 24 00 00 00 in hex.
void Put32(std::string* s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s->push_back(char((v >> (8 * i)) & 0xFF));
}
void Put16(std::string* s, uint16_t v) {
  s->push_back(char(v & 0xFF));
  s->push_back(char(v >> 8));
}

}  // namespace

// Loads the first channel of a 16-bit PCM file into a source that repeats without end. The file's
// rate is not looked at, so its samples play one per device frame. A file that cannot be opened or
// read as such gives an empty source, which SetSource treats as silence.
tVirtualAudioHardware::tSource tVirtualAudioHardware::WavFile(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  std::vector<unsigned char> data;
  unsigned char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0 && data.size() < (64u << 20)) data.insert(data.end(), chunk, chunk + n);
  fclose(f);
  if (data.size() < 12 || memcmp(data.data(), "RIFF", 4) != 0 || memcmp(data.data() + 8, "WAVE", 4) != 0)
    return nullptr;
  uint16_t channels = 0, bits = 0, format = 0;
  auto samples = std::make_shared<std::vector<float>>();
  // Walks the chunks, each a 4-byte name and a 4-byte size before its body. The format chunk must
  // come before the data chunk, because the latter is taken only once the format is known.
  for (size_t at = 12; at + 8 <= data.size();) {
    const uint32_t size = Le32(&data[at + 4]);
    const size_t body = at + 8;
    // A size that runs past the end of the file stops the walk, so the reads below stay inside
    // data. The subtraction cannot wrap, as the loop condition keeps body within the data.
    if (size > data.size() - body) break;
    if (memcmp(&data[at], "fmt ", 4) == 0 && size >= 16) {
      format = Le16(&data[body]);
      channels = Le16(&data[body + 2]);
      bits = Le16(&data[body + 14]);
    } else if (memcmp(&data[at], "data", 4) == 0 && format == 1 && bits == 16 && channels > 0) {
      const size_t frames = size / (2u * channels);
      // Steps by whole frames, so a stereo chunk of 10 bytes gives 2 frames and the last 2 bytes
      // are left out.
      for (size_t i = 0; i < frames; ++i)
        samples->push_back(int16_t(Le16(&data[body + i * 2u * channels])) / 32767.0f);
    }
    // Chunks start at even offsets: a body of 5 bytes is followed by one byte of padding.
    at = body + size + (size & 1);
  }
  if (samples->empty()) return nullptr;
  // The samples sit behind a shared pointer, so copies of the source do not copy them. The modulo
  // needs at least one sample, which the check above ensures.
  return [samples](uint64_t frame, uint32_t) { return (*samples)[size_t(frame % samples->size())]; };
}

namespace {

void PutSamples(std::string* out, const float* x, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // Limited before rounding, so the cast to 16 bits cannot overflow: 1.5 is written as 32767 and
    // -1.5 as -32767.
    float v = x[i] * 32767.0f;
    v = v > 32767.0f ? 32767.0f : (v < -32767.0f ? -32767.0f : v);
    Put16(out, uint16_t(int16_t(lrintf(v))));
  }
}

// The 44-byte header of a 16-bit mono WAV file of `frames` frames.
std::string WaveHeader(uint32_t rate, size_t frames) {
  std::string out = "RIFF";
  // Counts what follows this field: the other 36 bytes of the header and 2 per frame. For 480
  // frames that is 996, and the data size at the end is 960.
  Put32(&out, uint32_t(36 + frames * 2));
  out += "WAVEfmt ";
  Put32(&out, 16);
  Put16(&out, 1);
  Put16(&out, 1);
  Put32(&out, rate);
  Put32(&out, rate * 2);
  Put16(&out, 2);
  Put16(&out, 16);
  out += "data";
  Put32(&out, uint32_t(frames * 2));
  return out;
}

// Appends `tail` to the WAV file of `path` that holds `from` frames, then
// rewrites its header; false when the file is not as last written.
bool AppendWave(const std::string& path, uint32_t rate, size_t from, const std::vector<float>& tail) {
  // This mode keeps the contents and fails when the file does not exist, which sends WriteRecorded
  // on to a whole write.
  FILE* f = fopen(path.c_str(), "r+b");
  if (!f) return false;
  std::string data;
  PutSamples(&data, tail.data(), tail.size());
  const std::string header = WaveHeader(rate, from + tail.size());
  // Data first: a reader meanwhile sees the old sizes over whole samples.
  bool ok = fseek(f, 0, SEEK_END) == 0 && ftell(f) == long(header.size() + from * 2) &&
            fwrite(data.data(), 1, data.size(), f) == data.size() && fflush(f) == 0 &&
            fseek(f, 0, SEEK_SET) == 0 && fwrite(header.data(), 1, header.size(), f) == header.size();
  // fclose comes first in the expression so that the file is closed even after a failed step; it
  // can also report a write that failed late.
  ok = fclose(f) == 0 && ok;
  return ok;
}

}  // namespace

// Writes an output's recording so far as a mono WAV file. Repeated calls with the same path append
// only the new frames, so the cost follows what was added and not the full length. Files are
// written without m_lock, on a copy of the samples.
bool tVirtualAudioHardware::WriteRecorded(AudioDeviceID id, const std::string& path) {
  std::vector<float> rec;
  uint32_t rate = 0;
  size_t from = 0;
  bool whole = true;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    auto it = m_devices.find(id);
    if (it == m_devices.end() || it->second.spec.input) return false;
    tDevice& d = it->second;
    // Appending needs the same path as last time and a recording at least as long as what was
    // saved; otherwise the file is written from the start.
    whole = d.savedPath != path || d.savedFrames == 0 || d.savedFrames > d.recorded.size();
    from = whole ? 0 : d.savedFrames;
    // Cleared until the write has succeeded, so any failure below makes the next call write the
    // whole file.
    d.savedPath.clear();
    rec.assign(d.recorded.begin() + ptrdiff_t(from), d.recorded.end());
    rate = uint32_t(d.rate);
  }
  if (!whole && !AppendWave(path, rate, from, rec)) {
    whole = true;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    auto it = m_devices.find(id);
    if (it == m_devices.end()) return false;
    // rec held only the new tail, so the whole recording is fetched again, including frames added
    // in the meantime.
    rec = it->second.recorded;
  }
  if (whole) {
    std::string out = WaveHeader(rate, rec.size());
    PutSamples(&out, rec.data(), rec.size());
    // Written beside and renamed over, so a reader never sees half a file.
    const std::string part = path + ".part";
    FILE* f = fopen(part.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
    if (fclose(f) != 0 || !ok || rename(part.c_str(), path.c_str()) != 0) {
      remove(part.c_str());
      return false;
    }
    // rec now holds everything, so the saved count below must not add the earlier frames again.
    from = 0;
  }
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  auto it = m_devices.find(id);
  if (it != m_devices.end()) it->second.savedPath = path, it->second.savedFrames = from + rec.size();
  return true;
}

// Works in two stages: under m_lock it plans each running device's periods and their host times,
// then it runs them without the lock so that procs and listeners can call back in. A clockUs of 0
// leaves the host times out.
void tVirtualAudioHardware::Advance(uint32_t ms, uint64_t clockUs) {
  // Each device gets its frames for ms of its own (skewed) clock, in periods.
  struct tPeriod {
    uint32_t frames;
    uint64_t hostUs;
  };
  std::vector<std::pair<AudioDeviceID, tPeriod>> plan;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (auto& e : m_devices) {
      tDevice& d = e.second;
      bool running = false;
      for (auto& p : d.procs) running |= p.started;
      if (!d.alive || !running) continue;
      // At 48000 Hz, 10 ms with a skew of 100 ppm gives 480.048 frames. The fraction is kept in
      // due, so small skews add up over many steps instead of being rounded away.
      double frames = double(ms) * d.rate / 1000.0 * (1.0 + d.skewPpm / 1e6);
      if (d.stallMs) {
        // Takes only this step's share: a stall of 25 ms under steps of 10 ms uses 10, 10 and then
        // 5.
        uint32_t s = d.stallMs < ms ? d.stallMs : ms;
        d.stallMs -= s;
        frames -= double(s) * d.rate / 1000.0;  // a stalled device drops its time
        if (frames < 0) frames = 0;
      }
      if (d.loseMs) {
        const uint32_t l = d.loseMs < ms ? d.loseMs : ms;
        d.loseMs -= l;
        // Limited to the frames left after a stall, so frames cannot go below 0.
        const double lost = std::min(frames, double(l) * d.rate / 1000.0);
        frames -= lost;
        d.frames += uint64_t(lost);  // never delivered
        // The restart waits for the last part of the loss, so a loss spread over several steps
        // resets the numbering once, at its end.
        if (!d.loseMs && !d.loseCounted) d.frames = 0;
      }
      d.due += frames;
      if (d.jitterMs) {
        // A repeatable random lateness; what is held back comes with a later step.
        d.jitterSeed = d.jitterSeed * 1103515245u + 12345u;
        // Picks a whole number of milliseconds from 0 to jitterMs: with 5 at 48000 Hz, between 0
        // and 240 frames. The shift skips the generator's lowest bits, which repeat after short
        // cycles.
        const double late = double((d.jitterSeed >> 8) % (d.jitterMs + 1)) * d.rate / 1000.0;
        // What was held back last time is returned before a new amount is taken, so jitter moves
        // frames in time without losing any. No more than what is due can be held back.
        d.due += d.late;
        d.late = late < d.due ? late : d.due;
        d.due -= d.late;
      }
      // What the device has made by clockUs: the periods below, and what
      // it holds back; each period's first frame is that much earlier.
      const uint64_t periods = uint64_t(d.due / d.period);
      const double made = double(d.frames) + d.due + d.late;
      const double perUs = d.rate * (1.0 + d.skewPpm / 1e6) / 1e6;
      for (uint64_t k = 0; k < periods; ++k) {
        // A period's time is clockUs less the time needed to make everything from its first frame
        // on. At 48000 Hz without skew, with 960 frames due in periods of 480 and none held back,
        // the first lies 20000 us before clockUs and the second 10000 us.
        const double start = double(d.frames) + double(k * d.period);
        const double before = (made - start) / perUs;
        const uint64_t hostUs = clockUs && double(clockUs) > before ? uint64_t(double(clockUs) - before) : 0;
        plan.push_back({e.first, {d.period, hostUs}});
      }
      // The remainder, less than one period, waits for the next step.
      d.due -= double(periods * d.period);
    }
  }
  // Interleave devices period by period, as two hardware clocks would; in
  // each round the outputs play before the inputs deliver, so a microphone
  // hears (through an echo pair) what a speaker played up to its period's
  // end, and periods that end at one instant reach an I/O thread in one
  // order.
  std::map<AudioDeviceID, std::vector<tPeriod>> per;
  std::vector<AudioDeviceID> order;
  for (auto& p : plan) per[p.first].push_back(p.second);
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (int inputs = 0; inputs < 2; ++inputs)
      for (auto& e : per) {
        // Checked again because the lock was released after planning; a device removed since then
        // is left out.
        const tDevice* d = Find(e.first);
        if (d && d->spec.input == (inputs == 1)) order.push_back(e.first);
      }
  }
  // Each round runs one period of each device that has any left. An output with 3 periods and an
  // input with 2 run as output, input, output, input, output.
  for (bool more = true; more;) {
    more = false;
    for (AudioDeviceID id : order) {
      std::vector<tPeriod>& left = per[id];
      if (left.empty()) continue;
      RunPeriod(id, left.front().frames, left.front().hostUs);
      left.erase(left.begin());
      more = true;
    }
  }
}

OSStatus tVirtualAudioHardware::GetHardwareProperty(AudioPropertyID id, uint32_t* size, void* data) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  switch (id) {
    case kAudioHardwarePropertyDevices: {
      std::vector<AudioDeviceID> ids;
      for (auto& e : m_devices)
        if (e.second.alive) ids.push_back(e.first);
      if (!size) return kAudioHardwareBadPropertySizeError;
      // A short buffer gets as many ids as fit and no error: 10 bytes have room for two 4-byte
      // ids, and *size comes back as 8. Without data the size is still set, again limited by the
      // room offered.
      uint32_t room = *size / sizeof(AudioDeviceID);
      uint32_t n = uint32_t(ids.size()) < room ? uint32_t(ids.size()) : room;
      if (n && data) memcpy(data, ids.data(), n * sizeof(AudioDeviceID));
      *size = n * uint32_t(sizeof(AudioDeviceID));
      return kAudioHardwareNoError;
    }
    case kAudioHardwarePropertyDefaultInputDevice:
      return Put(size, data, m_defaultInput);
    case kAudioHardwarePropertyDefaultOutputDevice:
      return Put(size, data, m_defaultOutput);
    default:
      return kAudioHardwareUnknownPropertyError;
  }
}

OSStatus tVirtualAudioHardware::AddHardwareListener(AudioPropertyID id, AudioHardwarePropertyListenerProc proc,
                                                    void* data) {
  if (!proc) return kAudioHardwareIllegalOperationError;
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_hardwareListeners.push_back({id, proc, data});
  return kAudioHardwareNoError;
}

// Removes one match per call, so a listener registered twice has to be removed twice.
OSStatus tVirtualAudioHardware::RemoveHardwareListener(AudioPropertyID id, AudioHardwarePropertyListenerProc proc) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  for (auto it = m_hardwareListeners.begin(); it != m_hardwareListeners.end(); ++it) {
    if (it->property == id && it->proc == proc) {
      m_hardwareListeners.erase(it);
      return kAudioHardwareNoError;
    }
  }
  return kAudioHardwareIllegalOperationError;
}

// Find has already turned away removed devices, so a query on one fails with a bad device error
// for every property, the alive one included.
OSStatus tVirtualAudioHardware::GetDeviceProperty(AudioDeviceID dev, uint32_t channel, bool isInput,
                                                  AudioPropertyID id, uint32_t* size, void* data) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  tDevice* d = Find(dev);
  if (!d) return kAudioHardwareBadDeviceError;
  switch (id) {
    case kAudioDevicePropertyDeviceIsAlive:
      return Put(size, data, uint32_t(1));
    case kAudioDevicePropertyDeviceName:
      return PutText(size, data, d->spec.name);
    case kAudioDevicePropertyDeviceUID:
      return PutText(size, data, d->spec.uid.empty() ? "virtual:" + std::to_string(dev) : d->spec.uid);
    case kAudioDevicePropertyModelUID:
      return PutText(size, data, "virtual");
    case kAudioDevicePropertyNominalSampleRate:
      return Put(size, data, d->rate);
    case kAudioDevicePropertyAvailableNominalSampleRates: {
      std::vector<AudioValueRange> r = d->spec.ranges;
      // Without listed ranges the device offers only its nominal rate, as a range whose ends are
      // equal.
      if (r.empty()) r.push_back({d->spec.nominalRate, d->spec.nominalRate});
      if (!size) return kAudioHardwareBadPropertySizeError;
      uint32_t n = uint32_t(r.size()) < *size / sizeof(AudioValueRange) ? uint32_t(r.size())
                                                                          : uint32_t(*size / sizeof(AudioValueRange));
      if (n && data) memcpy(data, r.data(), n * sizeof(AudioValueRange));
      *size = n * uint32_t(sizeof(AudioValueRange));
      return kAudioHardwareNoError;
    }
    case kAudioDevicePropertyStreams:
      // One stream in the device's own direction, none in the other.
      if (isInput != d->spec.input) {
        if (!size) return kAudioHardwareBadPropertySizeError;
        *size = 0;
        return kAudioHardwareNoError;
      }
      return Put(size, data, uint32_t(1));
    case kAudioDevicePropertyStreamConfiguration:
      if (isInput != d->spec.input) return kAudioHardwareUnknownPropertyError;
      return Put(size, data, d->spec.channels);
    case kAudioDevicePropertyStreamFormat: {
      if (isInput != d->spec.input) return kAudioHardwareUnknownPropertyError;
      // Interleaved 32-bit samples, one frame to a packet: a stereo device has 8 bytes per frame
      // and per packet.
      AudioStreamBasicDescription f = {d->rate, 0x6c70636d /* 'lpcm' */, 1, 4 * d->spec.channels, 1,
                                       4 * d->spec.channels, d->spec.channels, 32, 0};
      return Put(size, data, f);
    }
    case kAudioDevicePropertyTransportType:
      return Put(size, data, d->spec.builtIn ? uint32_t(kAudioDeviceTransportTypeBuiltIn)
                                             : uint32_t(kAudioDeviceTransportTypeUSB));
    case kAudioDevicePropertyVolumeScalar:
      // Only in the device's own direction, as the mute.
      if (isInput != d->spec.input || channel > d->spec.channels || (channel == 0 && !d->spec.masterVolume))
        return kAudioHardwareUnknownPropertyError;
      // The check above keeps channel within the volume entries, and entry 0 is reached only when
      // the device has a master volume.
      return Put(size, data, d->volume[channel]);
    case kAudioDevicePropertyMute:
      if (d->spec.input) return kAudioHardwareUnknownPropertyError;
      return Put(size, data, d->mute);
    default:
      return kAudioHardwareUnknownPropertyError;
  }
}

// Finds the size by really fetching the value into scratch, so a property that cannot be read has
// no info either. Sizes are limited to the 4096 bytes of scratch.
OSStatus tVirtualAudioHardware::GetDevicePropertyInfo(AudioDeviceID dev, uint32_t channel, bool isInput,
                                                      AudioPropertyID id, uint32_t* size, bool* writable) {
  uint8_t scratch[4096];
  uint32_t n = sizeof(scratch);
  OSStatus s = GetDeviceProperty(dev, channel, isInput, id, &n, scratch);
  if (s != kAudioHardwareNoError) return s;
  if (size) *size = n;
  if (writable)
    *writable = id == kAudioDevicePropertyStreamFormat || id == kAudioDevicePropertyNominalSampleRate ||
                id == kAudioDevicePropertyVolumeScalar || id == kAudioDevicePropertyMute;
  return kAudioHardwareNoError;
}

OSStatus tVirtualAudioHardware::SetDeviceProperty(AudioDeviceID dev, uint32_t channel, bool isInput,
                                                  AudioPropertyID id, uint32_t size, const void* data) {
  bool notify = false;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    tDevice* d = Find(dev);
    if (!d) return kAudioHardwareBadDeviceError;
    if (!data) return kAudioHardwareBadPropertySizeError;
    // With no ranges listed, a rate within half a hertz of the nominal one passes, so 44100.3 is
    // accepted for 44100 and stored as given.
    auto rateOk = [d](double r) {
      if (d->spec.ranges.empty()) return fabs(r - d->spec.nominalRate) < 0.5;
      for (auto& x : d->spec.ranges)
        if (r >= x.mMinimum - 0.001 && r <= x.mMaximum + 0.001) return true;
      return false;
    };
    switch (id) {
      case kAudioDevicePropertyStreamFormat: {
        if (size < sizeof(AudioStreamBasicDescription) || isInput != d->spec.input)
          return kAudioHardwareBadPropertySizeError;
        AudioStreamBasicDescription f;
        // Copied out instead of read through a cast pointer, so the caller's data need not be
        // aligned.
        memcpy(&f, data, sizeof(f));
        if (!rateOk(f.mSampleRate)) return kAudioHardwareIllegalOperationError;
        // Only the sample rate is taken from the format; its other fields are ignored.
        d->rate = f.mSampleRate;
        return kAudioHardwareNoError;
      }
      case kAudioDevicePropertyNominalSampleRate: {
        if (size < sizeof(double)) return kAudioHardwareBadPropertySizeError;
        double r;
        memcpy(&r, data, sizeof(r));
        if (!rateOk(r)) return kAudioHardwareIllegalOperationError;
        d->rate = r;
        return kAudioHardwareNoError;
      }
      case kAudioDevicePropertyVolumeScalar: {
        if (size < sizeof(float) || isInput != d->spec.input || channel > d->spec.channels ||
            (channel == 0 && !d->spec.masterVolume))
          return kAudioHardwareUnknownPropertyError;
        float v;
        memcpy(&v, data, sizeof(v));
        d->volume[channel] = v < 0 ? 0 : (v > 1 ? 1 : v);
        // Only noted here; the event goes out after the block has released m_lock, so that
        // listeners are called without it.
        notify = true;
        break;
      }
      case kAudioDevicePropertyMute:
        if (d->spec.input || size < sizeof(uint32_t)) return kAudioHardwareUnknownPropertyError;
        memcpy(&d->mute, data, sizeof(uint32_t));
        return kAudioHardwareNoError;
      default:
        return kAudioHardwareUnknownPropertyError;
    }
  }
  if (notify) FireDevice(dev, channel, kAudioDevicePropertyVolumeScalar);
  return kAudioHardwareNoError;
}

// The direction is ignored, as a device has only one.
OSStatus tVirtualAudioHardware::AddDeviceListener(AudioDeviceID dev, uint32_t channel, bool, AudioPropertyID id,
                                                  AudioDevicePropertyListenerProc proc, void* data) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  tDevice* d = Find(dev);
  if (!d) return kAudioHardwareBadDeviceError;
  if (!proc) return kAudioHardwareIllegalOperationError;
  d->listeners.push_back({channel, id, proc, data});
  return kAudioHardwareNoError;
}

OSStatus tVirtualAudioHardware::RemoveDeviceListener(AudioDeviceID dev, uint32_t channel, bool, AudioPropertyID id,
                                                     AudioDevicePropertyListenerProc proc) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  auto it = m_devices.find(dev);  // a vanished device still lets its listeners go
  if (it == m_devices.end()) return kAudioHardwareBadDeviceError;
  auto& l = it->second.listeners;
  for (auto x = l.begin(); x != l.end(); ++x) {
    if (x->channel == channel && x->property == id && x->proc == proc) {
      l.erase(x);
      return kAudioHardwareNoError;
    }
  }
  return kAudioHardwareIllegalOperationError;
}

OSStatus tVirtualAudioHardware::AddIOProc(AudioDeviceID dev, AudioDeviceIOProc proc, void* data) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  tDevice* d = Find(dev);
  if (!d) return kAudioHardwareBadDeviceError;
  if (!proc) return kAudioHardwareIllegalOperationError;
  d->procs.push_back({proc, data, false});
  return kAudioHardwareNoError;
}

// Takes m_dispatch before m_lock, the same order as RunPeriod; the reverse could deadlock with a
// period running on another thread. Once it returns, no such period is still using the proc, so
// the caller may free its data. A removed device still lets its procs go.
OSStatus tVirtualAudioHardware::RemoveIOProc(AudioDeviceID dev, AudioDeviceIOProc proc) {
  std::lock_guard<std::recursive_mutex> io(m_dispatch);
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  auto it = m_devices.find(dev);
  if (it == m_devices.end()) return kAudioHardwareBadDeviceError;
  auto& p = it->second.procs;
  for (auto x = p.begin(); x != p.end(); ++x) {
    if (x->proc == proc) {
      p.erase(x);
      return kAudioHardwareNoError;
    }
  }
  return kAudioHardwareIllegalOperationError;
}

// Takes effect with the next period. It needs the proc to be registered by AddIOProc, which leaves
// it stopped.
OSStatus tVirtualAudioHardware::Start(AudioDeviceID dev, AudioDeviceIOProc proc) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  tDevice* d = Find(dev);
  if (!d) return kAudioHardwareBadDeviceError;
  for (auto& p : d->procs)
    if (p.proc == proc) {
      p.started = true;
      return kAudioHardwareNoError;
    }
  return kAudioHardwareIllegalOperationError;
}

// Waits for a running period as RemoveIOProc does, but keeps the proc registered so that Start can
// resume it. On a removed device it reports a bad device.
OSStatus tVirtualAudioHardware::Stop(AudioDeviceID dev, AudioDeviceIOProc proc) {
  std::lock_guard<std::recursive_mutex> io(m_dispatch);
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  tDevice* d = Find(dev);
  if (!d) return kAudioHardwareBadDeviceError;
  for (auto& p : d->procs)
    if (p.proc == proc) {
      p.started = false;
      return kAudioHardwareNoError;
    }
  return kAudioHardwareIllegalOperationError;
}
