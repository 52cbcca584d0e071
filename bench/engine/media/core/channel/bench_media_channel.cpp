// Two engines in one process on loopback, 20 ms packets, no jitter:
// mouth-to-ear latency from A's virtual microphone to B's virtual speaker
// per codec, against the packet interval measured in the same run; and the
// CPU of one running Opus channel as a share of one core.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/thread_cpu.h"
#include "engine/media/audio/hooks/audio_hook_point.h"
#include "tests/engine/media/core/channel/channel_fixture.h"

using namespace channel_test;

namespace {

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What a microphone gives with nobody speaking: its own noise, white at
// -60 dBFS, the same on every run. A silent microphone plays 0.
constexpr float kMicrophoneNoise = 0.001f;

float MicrophoneNoise(uint64_t frame, float level) {
  uint64_t x = (frame + 1) * 0x9E3779B97F4A7C15ull;
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 32;
  return level * (float(x & 0xFFFF) / 32768.0f - 1.0f);
}

tVirtualAudioHardware::tSource Quiet(float level) {
  return [level](uint64_t frame, uint32_t) { return MicrophoneNoise(frame, level); };
}

// Engines, pump and a call A -> B; both microphones give noise at `noise`.
struct tCall {
  tVirtualAudioHardware hw;
  tiAudioHardware* previous;
  std::unique_ptr<tTestEngine> a, b;
  std::unique_ptr<tHardwarePump> pump;
  std::unique_ptr<tEnd> ea, eb;

  float noise;

  explicit tCall(float noiseLevel = kMicrophoneNoise) : previous(AudioHardware_SetBackend(&hw)), noise(noiseLevel) {
    a.reset(new tTestEngine(&hw, "A", 0));
    b.reset(new tTestEngine(&hw, "B", 0));
    hw.SetSource(a->micId, Quiet(noise));
    hw.SetSource(b->micId, Quiet(noise));
    pump.reset(new tHardwarePump(&hw));
  }
  ~tCall() {
    ea.reset();
    eb.reset();
    pump.reset();
    a.reset();
    b.reset();
    AudioHardware_SetBackend(previous);
  }
  // B starts bDelayMs after A.
  bool Connect(const tCodec& codec, uint32_t bDelayMs = 0) {
    ea.reset(new tEnd(a.get(), 1));
    eb.reset(new tEnd(b.get(), 1));
    if (ea->Prepare(codec) != MC_OK || eb->Prepare(codec) != MC_OK) return false;
    tsChannelCodecParams p;
    p.mask = MC_CODEC_DURATION;
    p.duration = 160;  // 20 ms
    ea->channel->SetEncoder(p);
    eb->channel->SetEncoder(p);
    if (ea->channel->Start(ea->StartTo(*eb, MC_SECURE_NONE)) != MC_OK) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(bDelayMs));
    return eb->channel->Start(eb->StartTo(*ea, MC_SECURE_NONE)) == MC_OK;
  }
};

double NowMs() { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// One onset of a 1 kHz tone at a microphone; ms until a speaker plays it.
// The speaker must first have played 300 ms of silence: the tail of an
// earlier tone still buffered would be taken for this one. onsetMs: the
// wall time the microphone produced the onset; the tone comes over the
// microphone's noise at `noise`.
double MeasureLatency(tVirtualAudioHardware& hwRef, AudioDeviceID mic, AudioDeviceID spk, float noise,
                      std::atomic<double>* onsetMs = nullptr) {
  hwRef.SetSource(mic, Quiet(noise));
  WaitFor(
      [&] {
        std::vector<float> rec = hwRef.Recorded(spk);
        if (rec.size() < 14400) return false;
        for (size_t i = rec.size() - 14400; i < rec.size(); ++i)
          if (std::fabs(rec[i]) > 0.01f) return false;
        return true;
      },
      5000);
  const uint64_t onsetAt = hwRef.FramesRun(mic) + 4800;
  std::atomic<int64_t> speakerAtOnset{-1};
  tVirtualAudioHardware* hw = &hwRef;
  hwRef.SetSource(mic, [=, &speakerAtOnset](uint64_t frame, uint32_t) -> float {
    if (frame < onsetAt) return MicrophoneNoise(frame, noise);
    if (speakerAtOnset.load() < 0) {
      if (onsetMs) *onsetMs = NowMs();
      speakerAtOnset = int64_t(hw->FramesRun(spk));
    }
    return MicrophoneNoise(frame, noise) + float(0.3 * std::sin(2 * M_PI * 1000.0 * double(frame - onsetAt) / 48000.0));
  });
  double latency = -1;
  WaitFor(
      [&] {
        const int64_t from = speakerAtOnset.load();
        if (from < 0) return false;
        std::vector<float> rec = hw->Recorded(spk);
        for (size_t i = size_t(from); i < rec.size(); ++i)
          if (std::fabs(rec[i]) > 0.05f) {
            latency = double(i - size_t(from)) / 48.0;
            return true;
          }
        return false;
      },
      5000);
  hwRef.SetSource(mic, Quiet(noise));
  return latency;
}

// Wall times (ms) at which the onset reached A's echo canceller, left it,
// reached A's encoder input and left B's decoder, seen through the audio
// thread's and the channels' hook points.
struct tStages {
  std::atomic<double> encoder{0}, decoder{0}, microphone{0}, cancellerIn{0}, cancellerOut{0};
  static double Now() { return NowMs(); }
  static void Mark(std::atomic<double>* at, const int16_t* s, uint32_t n) {
    if (at->load() != 0) return;
    for (uint32_t i = 0; i < n; ++i)
      if (std::abs(s[i]) > 1500) {
        *at = Now();
        return;
      }
  }
  // Only sound after the onset counts, each mark after the one before it.
  static void After(_HX_tAudioDataHookParams* p, std::atomic<double> tStages::*before,
                    std::atomic<double> tStages::*at) {
    tStages* self = static_cast<tStages*>(p->userData);
    if ((self->*before).load() != 0) Mark(&(self->*at), static_cast<int16_t*>(p->samples), p->count);
  }
  static void CancellerIn(_HX_tAudioDataHookParams* p) { After(p, &tStages::microphone, &tStages::cancellerIn); }
  static void CancellerOut(_HX_tAudioDataHookParams* p) { After(p, &tStages::cancellerIn, &tStages::cancellerOut); }
  static void Encoder(_HX_tAudioDataHookParams* p) { After(p, &tStages::microphone, &tStages::encoder); }
  static void Decoder(_HX_tAudioDataHookParams* p) { After(p, &tStages::encoder, &tStages::decoder); }
};

tAudioHookPoint* Hook(tEnd& end, int id) {
  tAudioHookPoint* point = nullptr;
  end.channel->GetHookPoint(id, &point);
  return point;
}

double MeasureLatency(tCall& call, tStages* stages) {
  stages->encoder = 0;
  stages->decoder = 0;
  stages->cancellerIn = 0;
  stages->cancellerOut = 0;
  // The audio thread's hooks 4 and 5: its engine-rate block before and
  // after the echo canceller (with its noise suppressor).
  tAudioThread* audio = call.a->AudioThread();
  audio->GetHookPoint(4)->Register(&tStages::CancellerIn, stages, 0);
  audio->GetHookPoint(5)->Register(&tStages::CancellerOut, stages, 0);
  Hook(*call.ea, 6)->Register(&tStages::Encoder, stages, 0);
  Hook(*call.eb, 7)->Register(&tStages::Decoder, stages, 0);
  stages->microphone = 0;
  const double ms = MeasureLatency(call.hw, call.a->micId, call.b->spkId, call.noise, &stages->microphone);
  audio->GetHookPoint(4)->Unregister(&tStages::CancellerIn, stages);
  audio->GetHookPoint(5)->Unregister(&tStages::CancellerOut, stages);
  Hook(*call.ea, 6)->Unregister(&tStages::Encoder, stages);
  Hook(*call.eb, 7)->Unregister(&tStages::Decoder, stages);
  return ms;
}

// The audio path alone: B's microphone to B's speaker through its mixer.
void BM_AudioLoopback(benchmark::State& state) {
  for (auto _ : state) {
    tCall call;
    call.b->StartVoice();
    tsExtIOParams loop = {kExtLoopback, false, 1, false, 1, true, 1};
    call.b->AudioMixer()->SetParams(&loop);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    double sum = 0;
    int n = 0;
    for (int i = 0; i < 3; ++i) {
      const double ms = MeasureLatency(call.hw, call.b->micId, call.b->spkId, call.noise);
      if (ms >= 0) sum += ms, ++n;
    }
    call.b->StopVoice();
    if (!n) {
      state.SkipWithError("no loopback");
      return;
    }
    state.SetIterationTime(sum / n / 1000.0);
    state.counters["latency_ms"] = sum / n;
    std::printf("audio path alone (microphone to speaker in one engine): %.1f ms\n", sum / n);
  }
}

// capture = toCanceller + canceller + toEncoder.
struct tLatency {
  double ms = 0, capture = 0, network = 0, render = 0, interval = 0, jitterBufferMs = 0;
  double toCanceller = 0, canceller = 0, toEncoder = 0;
  void Add(const tLatency& o) {
    ms += o.ms, capture += o.capture, network += o.network, render += o.render;
    interval += o.interval, jitterBufferMs += o.jitterBufferMs;
    toCanceller += o.toCanceller, canceller += o.canceller, toEncoder += o.toEncoder;
  }
  void Divide(double n) {
    ms /= n, capture /= n, network /= n, render /= n, interval /= n, jitterBufferMs /= n;
    toCanceller /= n, canceller /= n, toEncoder /= n;
  }
};

// One call A -> B, B started bDelayMs after A; the mean of three onsets.
bool MeasureCall(const tCodec& codec, uint32_t bDelayMs, float noise, tLatency* out, const char** error) {
  tCall call(noise);
  if (!call.Connect(codec, bDelayMs)) {
    *error = "channels did not start";
    return false;
  }
  // The packet interval as A's sender sees it: the baseline.
  const uint64_t p0 = call.ea->PacketsSent();
  const double t0 = WallSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const double interval = 1000.0 * (WallSeconds() - t0) / double(std::max<uint64_t>(1, call.ea->PacketsSent() - p0));
  int n = 0;
  for (int i = 0; i < 3; ++i) {
    tStages stages;
    const double ms = MeasureLatency(call, &stages);
    if (ms >= 0 && stages.encoder.load() != 0 && stages.decoder.load() != 0 && stages.microphone.load() != 0 &&
        stages.cancellerIn.load() != 0 && stages.cancellerOut.load() != 0) {
      out->ms += ms;
      out->toCanceller += stages.cancellerIn - stages.microphone;
      out->canceller += stages.cancellerOut - stages.cancellerIn;
      out->toEncoder += stages.encoder - stages.cancellerOut;
      out->network += stages.decoder - stages.encoder;
      out->capture += stages.encoder - stages.microphone;
      out->render += ms - (stages.decoder - stages.microphone);
      ++n;
    }
  }
  if (!n) {
    *error = "tone never reached the speaker";
    return false;
  }
  out->Divide(n);
  out->interval = interval;
  uint32_t count = 1;
  uint64_t id = 0;
  tsChannelAudioStatistics st{};
  if (call.eb->channel->EnumParticipants(&count, &id, 0) == MC_OK && count == 1)
    call.eb->channel->GetStatistics(id, &st);
  out->jitterBufferMs = st.bufferedMs;
  return true;
}

void PrintLatency(const std::string& name, const tLatency& l, const char* tail) {
  std::printf("%-16s mouth-to-ear %.1f ms = %.2f x the measured packet interval (%.1f ms): microphone to encoder "
              "input %.1f ms (to the echo canceller %.1f, through it %.1f, on to the encoder %.1f), encoder input to "
              "decoder output %.1f ms (jitter buffer %u ms), decoder output to speaker %.1f ms%s\n",
              name.c_str(), l.ms, l.ms / l.interval, l.interval, l.capture, l.toCanceller, l.canceller, l.toEncoder,
              l.network, unsigned(l.jitterBufferMs + 0.5), l.render, tail);
}

// The mean over calls with B started 0, step, 2 step ... ms after A; each
// call printed when name is given. False with error set when one failed.
bool Sweep(const tCodec& codec, uint32_t steps, uint32_t stepMs, float noise, const char* name, tLatency* mean,
           double* low, double* high, const char** error) {
  *mean = tLatency{};
  *low = 1e9, *high = 0;
  for (uint32_t k = 0; k < steps; ++k) {
    tLatency l;
    if (!MeasureCall(codec, k * stepMs, noise, &l, error)) return false;
    if (name) PrintLatency(std::string(name) + " +" + std::to_string(k * stepMs) + " ms", l, "");
    mean->Add(l);
    *low = std::min(*low, l.ms), *high = std::max(*high, l.ms);
  }
  mean->Divide(steps);
  return true;
}

// Mouth-to-ear goals on average over the clock phases: Opus over a fine
// sweep, every other codec over a coarse one.
constexpr double kOpusGoalMs = 50, kCodecGoalMs = 60;

// The virtual devices of both engines run on one clock, so one call sees one
// phase between A's microphone periods and B's speaker periods, and with it
// one of a few latencies 10-20 ms apart. Opus, the codec with a target, is
// measured over a sweep of B's start: their mean is what a call between two
// machines, whose clocks keep no phase, sees on average. The microphones
// give their own noise, as real ones do; Opus is also measured with
// microphones that play exact zeros between onsets, which the echo
// canceller's noise suppressor meets on no real device (its share shows).
void BM_MouthToEar(benchmark::State& state, tCodec codec) {
  for (auto _ : state) {
    const bool sweep = codec.type == CT_OPUS;
    // Opus over ten phases 2 ms apart, the other codecs over four 5 ms apart.
    const uint32_t kSteps = sweep ? 10 : 4, kStepMs = sweep ? 2 : 5;
    tLatency mean;
    double low = 1e9, high = 0;
    const char* error = nullptr;
    if (!Sweep(codec, kSteps, kStepMs, kMicrophoneNoise, sweep ? codec.name.c_str() : nullptr, &mean, &low, &high,
               &error)) {
      state.SkipWithError(error);
      return;
    }
    state.SetIterationTime(mean.ms / 1000.0);
    state.counters["jitter_buffer_ms"] = mean.jitterBufferMs;
    state.counters["latency_ms"] = mean.ms;
    state.counters["packet_ms"] = mean.interval;
    state.counters["latency_per_packet"] = mean.ms / mean.interval;
    state.counters["encoder_to_decoder_ms"] = mean.network;
    state.counters["microphone_to_encoder_ms"] = mean.capture;
    state.counters["decoder_to_speaker_ms"] = mean.render;
    state.counters["echo_canceller_ms"] = mean.canceller;
    if (!sweep) {
      // MP2 sends a packet each 77 ms here: it has no goal.
      char goal[160];
      int at = snprintf(goal, sizeof(goal), "; over B's start shifted by 0-%u ms: %.1f-%.1f ms", (kSteps - 1) * kStepMs,
                        low, high);
      if (codec.type != CT_MP2)
        snprintf(goal + at, sizeof(goal) - size_t(at), "  [goal %.0f ms: %s]", kCodecGoalMs,
                 mean.ms <= kCodecGoalMs ? "met" : "MISSED");
      state.counters["latency_min_ms"] = low;
      state.counters["latency_max_ms"] = high;
      PrintLatency(codec.name + " mean", mean, goal);
      continue;
    }
    state.counters["latency_min_ms"] = low;
    state.counters["latency_max_ms"] = high;
    char tail[160];
    snprintf(tail, sizeof(tail), "; over B's start shifted by 0-%u ms: %.1f-%.1f ms  [Opus goal %.0f ms: %s]",
             (kSteps - 1) * kStepMs, low, high, kOpusGoalMs, mean.ms <= kOpusGoalMs ? "met" : "MISSED");
    PrintLatency(codec.name + " mean", mean, tail);
    tLatency silent;
    const uint32_t kSilentSteps = 5, kSilentStepMs = 4;
    if (!Sweep(codec, kSilentSteps, kSilentStepMs, 0.0f, nullptr, &silent, &low, &high, &error)) {
      state.SkipWithError(error);
      return;
    }
    state.counters["silent_microphone_latency_ms"] = silent.ms;
    snprintf(tail, sizeof(tail), "; over B's start shifted by 0-%u ms: %.1f-%.1f ms (%.2f x the mean above)",
             (kSilentSteps - 1) * kSilentStepMs, low, high, silent.ms / mean.ms);
    PrintLatency(codec.name + " silent mic", silent, tail);
  }
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The codec's own share of a channel: `seconds` of the microphone's tone
// encoded and decoded once each by the engine's Opus classes at the
// channel's settings (the codec class defaults, 20 ms frames), as a share
// of one core. Back to back, or paced as the channel runs it: one frame
// each 20 ms, which meets the codec's state and tables out of the caches.
double OpusAloneShare(double seconds, bool paced) {
  const tiAudioEncoderClass* ec = AudioCodec_GetEncoderClass(CT_OPUS);
  const tiAudioDecoderClass* dc = AudioCodec_GetDecoderClass(CT_OPUS);
  tiAudioEncoder* enc = ec ? ec->Create() : nullptr;
  tiAudioDecoder* dec = dc ? dc->Create() : nullptr;
  double share = -1;
  if (enc && dec) {
    const uint32_t frames = uint32_t(seconds * 50);
    std::vector<int16_t> pcm(size_t(frames) * 960);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(0.3 * 32767 * std::sin(2 * M_PI * 700 * double(i) / 48000));
    uint8_t payload[1500];
    int16_t out[960 * 6];
    const double c0 = ThreadCpuSeconds();
    auto next = std::chrono::steady_clock::now();
    for (uint32_t f = 0; f < frames; ++f) {
      if (paced) {
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);
      }
      const uint32_t n = enc->Encode(payload, pcm.data() + size_t(f) * 960, 960 * 2, 1, 1);
      if (n) dec->Decode(out, sizeof(out), payload, n, false);
    }
    share = (ThreadCpuSeconds() - c0) / seconds;
  }
  if (enc) enc->Release();
  if (dec) dec->Release();
  return share;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Per-thread use between two snapshots, added into sum.
void AddUse(std::map<std::string, tThreadUse>* sum, const std::map<std::string, tThreadUse>& before) {
  for (const auto& t : ThreadCpu()) {
    const auto b = before.find(t.first);
    const tThreadUse was = b != before.end() ? b->second : tThreadUse{};
    (*sum)[t.first].seconds += t.second.seconds - was.seconds;
    (*sum)[t.first].runs += t.second.runs - was.runs;
  }
}

std::string Split(const std::map<std::string, tThreadUse>& use, double wall) {
  std::string out;
  for (const auto& t : use) {
    char text[128];
    snprintf(text, sizeof(text), " %s %.2f %% (%.0f/s)", t.first.c_str(), 100 * t.second.seconds / wall,
             t.second.runs / wall);
    out += text;
  }
  return out;
}

// The channel's goal against the codec alone, paced.
constexpr double kPacedRatioGoal = 1.3;

// CPU of the process with both engines' audio running, then with an Opus
// call on top; per channel, as a share of one core. Rounds of both phases
// and of the codec alone alternate, and each figure is the median of its
// rounds, so that one round's machine noise does not decide. The split by
// thread is the mean over the rounds.
void BM_OpusChannelCpu(benchmark::State& state) {
  for (auto _ : state) {
    tCall call;
    // The microphones play their tones in both phases: making them is the
    // virtual hardware's work, not the channel's.
    call.hw.SetSource(call.a->micId, tVirtualAudioHardware::Tone(700, 0.3, 48000));
    call.hw.SetSource(call.b->micId, tVirtualAudioHardware::Tone(1100, 0.3, 48000));
    call.a->StartVoice();
    call.b->StartVoice();
    tCodec opus;
    for (const tCodec& c : BuiltCodecs())
      if (c.type == CT_OPUS) opus = c;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int kRounds = 5;
    const double kSeconds = 2, kCodecSeconds = 1;
    std::vector<double> idle, perChannel, codec, paced, ratio;
    std::map<std::string, tThreadUse> idleUse, callUse;
    double idleWall = 0, callWall = 0;
    for (int round = 0; round < kRounds; ++round) {
      double c0 = CpuSeconds(), w0 = WallSeconds();
      std::map<std::string, tThreadUse> t0 = ThreadCpu();
      std::this_thread::sleep_for(std::chrono::milliseconds(int(kSeconds * 1000)));
      AddUse(&idleUse, t0);
      double wall = WallSeconds() - w0;
      idleWall += wall;
      idle.push_back((CpuSeconds() - c0) / wall);
      if (!call.Connect(opus)) {
        state.SkipWithError("channels did not start");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      c0 = CpuSeconds();
      w0 = WallSeconds();
      t0 = ThreadCpu();
      std::this_thread::sleep_for(std::chrono::milliseconds(int(kSeconds * 1000)));
      AddUse(&callUse, t0);
      wall = WallSeconds() - w0;
      callWall += wall;
      perChannel.push_back(std::max(0.0, (CpuSeconds() - c0) / wall - idle.back()) / 2);
      call.ea.reset();
      call.eb.reset();
      codec.push_back(OpusAloneShare(kCodecSeconds, false));
      paced.push_back(OpusAloneShare(kCodecSeconds, true));
      ratio.push_back(codec.back() > 0 ? perChannel.back() / codec.back() : 0.0);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    call.b->StopVoice();
    call.a->StopVoice();
    const double channel = Median(perChannel), audio = Median(idle), alone = Median(codec), alonePaced = Median(paced);
    state.SetIterationTime(kRounds * kSeconds);
    state.counters["core_share_per_channel"] = channel;
    state.counters["audio_only_core_share"] = audio;
    state.counters["opus_alone_core_share"] = alone;
    state.counters["opus_alone_paced_core_share"] = alonePaced;
    std::printf("Opus 48 kHz: %.2f %% of one core per running channel (median of %d rounds, %.2f-%.2f; audio engines "
                "alone %.2f %%; target 2.5 %%: %s); ratio to the audio engines alone %.2f\n",
                100 * channel, kRounds, 100 * *std::min_element(perChannel.begin(), perChannel.end()),
                100 * *std::max_element(perChannel.begin(), perChannel.end()), 100 * audio,
                channel <= 0.025 ? "met" : "MISSED", audio > 0 ? channel / audio : 0.0);
    std::printf("  by thread (both engines, of one core; runs a second), audio alone:%s\n",
                Split(idleUse, idleWall).c_str());
    std::printf("  by thread (both engines, of one core; runs a second), with the call:%s\n",
                Split(callUse, callWall).c_str());
    std::printf("  the Opus codec alone (one stream encoded and one decoded, 20 ms frames, the channel's settings; "
                "median of the same rounds): %.2f %%; the channel beyond its codec %.2f %% (ratio to the codec alone "
                "%.2f, median of the rounds' ratios)\n",
                100 * alone, 100 * (channel - alone), Median(ratio));
    const double pacedRatio = alonePaced > 0 ? channel / alonePaced : 0.0;
    std::printf("  the Opus codec alone paced as in the channel (a frame each 20 ms): %.2f %%; the channel beyond it "
                "%.2f %% (ratio %.2f; goal %.1f: %s)\n",
                100 * alonePaced, 100 * (channel - alonePaced), pacedRatio, kPacedRatioGoal,
                alonePaced > 0 && pacedRatio <= kPacedRatioGoal ? "met" : "MISSED");
  }
}

int Register() {
  benchmark::RegisterBenchmark("AudioLoopback", BM_AudioLoopback)->Iterations(1)->UseManualTime()->Unit(
      benchmark::kMillisecond);
  for (const tCodec& c : BuiltCodecs())
    benchmark::RegisterBenchmark(("MouthToEar/" + c.name).c_str(), BM_MouthToEar, c)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("OpusChannelCpu", BM_OpusChannelCpu)->Iterations(1)->UseManualTime()->Unit(
      benchmark::kMillisecond);
  return 0;
}
const int registered = Register();

}  // namespace
