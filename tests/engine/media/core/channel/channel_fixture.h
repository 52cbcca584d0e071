#pragma once
// Two engines in one process for channel tests and benchmarks: each its own
// audio thread and I/O mixer on its own virtual microphone and speaker of
// one virtual hardware, which a pump thread runs in real time.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/audio/device/fake_audio_notification_sink.h"
#include "engine/media/audio/mixer/extended_io.h"
#include "engine/media/audio/thread/audio_thread.h"
#include "engine/media/core/channel/media_channel.h"
#include "engine/media/voice/format/media_format.h"
#include "engine/media/voice/table/audio_codec_table.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "tests/engine/media/audio/signal_analysis.h"

namespace channel_test {

// The tones of the two engines' microphones.
constexpr double kToneA = 700, kToneB = 1100;

inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// True once count() has stayed the same for quietMs (within timeoutMs):
// what was made before a mute or hold has left.
inline bool WaitUntilQuiet(const std::function<uint64_t()>& count, int quietMs, int timeoutMs = 3000) {
  uint64_t last = count();
  auto quiet = std::chrono::steady_clock::now();
  const auto end = quiet + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const uint64_t now = count();
    if (now != last) {
      last = now;
      quiet = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - quiet >= std::chrono::milliseconds(quietMs)) {
      return true;
    }
  }
  return false;
}

// A hook's 16-bit samples, scaled to [-1, 1], appended to out.
inline void AppendHookSamples(const _HX_tAudioDataHookParams* p, std::vector<float>& out) {
  const int16_t* s = static_cast<const int16_t*>(p->samples);
  for (uint32_t i = 0; i < p->count; ++i) out.push_back(float(s[i]) / 32767.0f);
}

// Runs every started virtual device with the monotonic clock, each step
// telling the devices when it ends: the time a late pump drops is time the
// devices' clocks went on through.
class tHardwarePump {
 public:
  explicit tHardwarePump(tVirtualAudioHardware* hw) : hw_(hw), thread_([this] { Run(); }) {}
  ~tHardwarePump() {
    running_ = false;
    thread_.join();
  }

 private:
  void Run() {
    const auto start = std::chrono::steady_clock::now();
    const uint64_t startUs =
        uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(start.time_since_epoch()).count());
    uint64_t done = 0;
    while (running_) {
      const uint64_t now = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count());
      // Never more than 40 ms at once: a late pump does not flood the rings.
      while (done < now) {
        const uint32_t step = uint32_t(std::min<uint64_t>(now - done, 10));
        done += step;
        hw_->Advance(step, startUs + done * 1000);
        if (now - done > 40) done = now - 40;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  tVirtualAudioHardware* hw_;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

struct tDevicePair {
  AudioDeviceID mic = 0, spk = 0;
};

// A microphone and a speaker with 10 ms periods; the microphone plays a
// tone of toneHz when that is above 0.
inline tDevicePair AddDevicePair(tVirtualAudioHardware* hw, const std::string& micName, const std::string& spkName,
                                 double toneHz, double amplitude = 0.3) {
  tVirtualAudioHardware::tDeviceSpec mic, spk;
  mic.name = micName;
  mic.input = true;
  spk.name = spkName;
  spk.input = false;
  tDevicePair ids;
  ids.mic = hw->AddDevice(mic);
  ids.spk = hw->AddDevice(spk);
  hw->SetPeriodFrames(ids.mic, 480);
  hw->SetPeriodFrames(ids.spk, 480);
  if (toneHz > 0) hw->SetSource(ids.mic, tVirtualAudioHardware::Tone(toneHz, amplitude, 48000));
  return ids;
}

// What a speaker played at 48 kHz, fed by an audio hook with this record as
// its user data: the newest second or two, and tone levels in it.
class tSpeakerRecord {
 public:
  enum { kKeepSamples = 48000 };

  static void Take(_HX_tAudioDataHookParams* p) {
    auto* self = static_cast<tSpeakerRecord*>(p->userData);
    std::lock_guard<std::mutex> hold(self->renderLock_);
    AppendHookSamples(p, self->render_);
    self->renderedTotal_ += p->count;
    if (self->render_.size() > 2 * kKeepSamples)
      self->render_.erase(self->render_.begin(), self->render_.end() - kKeepSamples);
  }

  // The newest ms of speaker output at 48 kHz.
  std::vector<float> Recent(uint32_t ms) {
    std::lock_guard<std::mutex> hold(renderLock_);
    const size_t n = std::min<size_t>(render_.size(), size_t(ms) * 48);
    return std::vector<float>(render_.end() - long(n), render_.end());
  }
  void ClearRender() {
    std::lock_guard<std::mutex> hold(renderLock_);
    render_.clear();
  }
  // Amplitude of hz in the newest ms of speaker output.
  double Level(double hz, uint32_t ms = 100) {
    std::vector<float> x = Recent(ms);
    if (x.size() < size_t(ms) * 48) return 0;
    return audio_test::GoertzelAmplitude(x.data(), x.size(), hz, 48000);
  }
  // hz stands out: loud, and well above the other probes.
  bool Hears(double hz, double other) {
    const double a = Level(hz), b = Level(other), c = Level(hz * 1.37), d = Level(hz * 0.61);
    return a > 0.03 && a > 4 * std::max(b, std::max(c, d));
  }
  bool Silent(double hz) { return Level(hz) < 0.005; }
  uint64_t RenderedSamples() {
    std::lock_guard<std::mutex> hold(renderLock_);
    return renderedTotal_;
  }
  // Render samples from sample index (total) from on, as far as kept.
  std::vector<float> Since(uint64_t from) {
    std::lock_guard<std::mutex> hold(renderLock_);
    const uint64_t first = renderedTotal_ - render_.size();
    return std::vector<float>(render_.begin() + long(std::max(from, first) - first), render_.end());
  }
  // Sample index (total) of the first render sample at or above level
  // after `from`, or 0.
  uint64_t FirstLoud(uint64_t from, float level) {
    std::lock_guard<std::mutex> hold(renderLock_);
    const uint64_t first = renderedTotal_ - render_.size();
    for (uint64_t i = std::max(from, first); i < renderedTotal_; ++i)
      if (std::fabs(render_[size_t(i - first)]) >= level) return i;
    return 0;
  }

 private:
  std::mutex renderLock_;
  std::vector<float> render_;
  uint64_t renderedTotal_ = 0;
};

// One engine: the channel host with its voice side.
class tTestEngine : public tiMediaChannelHost, public tSpeakerRecord {
 public:
  tTestEngine(tVirtualAudioHardware* hw, const std::string& prefix, double toneHz) {
    const std::string micName = prefix + " Microphone", spkName = prefix + " Speaker";
    const tDevicePair ids = AddDevicePair(hw, micName, spkName, toneHz);
    micId = ids.mic;
    spkId = ids.spk;
    thread_.reset(new tAudioThread(&clock_, &sink_, nullptr));
    thread_->SetCaptureDeviceName(micName.c_str());
    thread_->SetRenderDeviceName(spkName.c_str());
    thread_->GetHookPoint(2)->Register(&tSpeakerRecord::Take, static_cast<tSpeakerRecord*>(this), 0);
    host_.reset(new tAudioThreadMixerHost(thread_.get(), nullptr));
    mixer_.reset(new tExtendedIOImpl(nullptr, host_.get()));
    thread_->SetRenderMixer(mixer_.get());
  }
  ~tTestEngine() override {
    thread_->Stop();
    thread_->SetRenderMixer(nullptr);
    mixer_.reset();
    host_.reset();
    thread_.reset();
  }

  uint32_t NowMs() override { return clock_.GetElapsedMs() + offsetMs.load(); }
  // The level of the channels made after it is set.
  std::atomic<int> logLevel{0};
  int LogLevel() override { return logLevel.load(); }
  tAudioThread* AudioThread() override { return thread_.get(); }
  tiExtendedIO* AudioMixer() override { return mixer_.get(); }
  int StartVoice() override {
    std::lock_guard<std::mutex> hold(lock_);
    if (voiceUsers_ == 0) {
      const int r = thread_->Start();
      if (r != 0) return r;
    }
    ++voiceUsers_;
    return 0;
  }
  void StopVoice() override {
    std::lock_guard<std::mutex> hold(lock_);
    if (voiceUsers_ > 0 && --voiceUsers_ == 0) thread_->Stop();
  }
  void UpdateActiveChannels(int delta) override { activeChannels += delta; }
  void Notify(const tsChannelNotification& n) override {
    std::lock_guard<std::mutex> hold(lock_);
    notes_.push_back(n);
  }

  int VoiceUsers() {
    std::lock_guard<std::mutex> hold(lock_);
    return voiceUsers_;
  }
  std::vector<tsChannelNotification> Notes() {
    std::lock_guard<std::mutex> hold(lock_);
    return notes_;
  }
  size_t CountNotes(uint32_t kind) {
    size_t n = 0;
    for (const auto& x : Notes()) n += x.kind == kind;
    return n;
  }
  AudioDeviceID micId = 0, spkId = 0;
  std::atomic<int> activeChannels{0};
  std::atomic<uint32_t> offsetMs{0};

 private:
  tElapsedTimer clock_;
  tFakeAudioNotificationSink sink_;
  std::unique_ptr<tAudioThread> thread_;
  std::unique_ptr<tAudioThreadMixerHost> host_;
  std::unique_ptr<tExtendedIOImpl> mixer_;
  std::mutex lock_;
  int voiceUsers_ = 0;
  std::vector<tsChannelNotification> notes_;
};

struct tCodec {
  uint32_t type;
  std::string name;
  uint8_t payloadType;
};

// Every codec of the table whose encoder and decoder can be made here.
inline std::vector<tCodec> BuiltCodecs() {
  std::vector<tCodec> out;
  uint8_t dynamic = 96;
  for (const tsAudioCodecEntry* e = AudioCodec_GetTable(); e && e->codecType; ++e) {
    if (!e->encoderClass || !e->decoderClass) continue;
    tiAudioEncoder* enc = e->encoderClass->Create();
    tiAudioDecoder* dec = e->decoderClass->Create();
    const bool ok = enc && dec;
    if (enc) enc->Release();
    if (dec) dec->Release();
    if (!ok) continue;
    uint8_t pt = MediaFormat_GetDefaultPayloadType(e->codecType);
    if (pt >= 128) pt = dynamic++;
    out.push_back({e->codecType, e->encoderClass->GetName(), pt});
  }
  return out;
}

inline tsChannelSrtpParams TestKey(const uint8_t* key) {
  tsChannelSrtpParams p;
  p.cipher = 17;
  p.tagBits = 80;
  p.key = key;
  return p;
}

// A channel of an engine with its pre-allocated UDP ports.
struct tEnd {
  tEnd(tTestEngine* e, uint64_t id) : engine(e), channel(new tEngineChannel(e, id)) {}
  ~tEnd() { channel.reset(); }
  // Open, codec and maps, ports on loopback.
  // Each answers the first failing step's code.
  int Prepare(const tCodec& codec) {
    int rc = channel->Open(MC_KIND_AUDIO);
    if (rc == MC_OK) rc = SetCodec(codec);
    if (rc == MC_OK) rc = channel->AllocUDPReceiver("127.0.0.1", 0, 0, true, false, false);
    if (rc == MC_OK) rc = channel->GetUDPReceiver(&rtp, &rtcp);
    return rc;
  }
  int SetCodec(const tCodec& codec) {
    tsChannelPayloadEntry map[2] = {{codec.name.c_str(), codec.payloadType, 0}, {"telephone-event", 101, 0}};
    int rc = channel->SetRTPPayloadMapping(map, 2, map, 2, 0);
    if (rc != MC_OK) return rc;
    tsChannelCodecParams p;
    p.mask = MC_CODEC_NAME;
    snprintf(p.name, sizeof(p.name), "%s", codec.name.c_str());
    return channel->SetEncoder(p);
  }
  tsChannelStartParams StartTo(const tEnd& peer, uint32_t secure) const {
    tsChannelStartParams s;
    s.transport = RTP_TRANSPORT_PRE_UDP;
    s.remoteAddress = "127.0.0.1";
    s.remoteRtpPort = peer.rtp;
    s.remoteRtcpPort = peer.rtcp;
    s.localAddress = "127.0.0.1";
    s.secureMode = secure;
    return s;
  }
  uint64_t PacketsSent() {
    tStatRecord in{}, out{};
    channel->GetChannelStatistics(&in, &out);
    return out.media.count;
  }
  tTestEngine* engine;
  std::unique_ptr<tEngineChannel> channel;
  uint16_t rtp = 0, rtcp = 0;
};

}  // namespace channel_test
