// Sound files through the C interface: a WAVE file played into the mixer is
// heard at the virtual speaker, the virtual microphone recorded from the
// mixer lands in a WAVE file and in the encoded-audio container, which plays
// back; the player closes itself at the end of its data and says so; the
// microphone and speaker levels follow what the devices carry.

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/media/core/hx.h"
#include "engine/media/core/hx_context.h"
#include "engine/media/core/sound/sound_objects.h"
#include "engine/media/core/voice_engine.h"
#include "engine/media/core/voice_video_engine.h"
#include "engine/media/record/bin_audio_reader.h"
#include "engine/media/record/wave_file.h"
#include "tests/engine/media/audio/signal_analysis.h"
#include "tests/engine/media/core/channel/channel_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

void WriteWave(const std::string& path, double hz, uint32_t rate, double seconds) {
  std::vector<int16_t> s = audio_test::SineInt16(hz, rate, size_t(rate * seconds), 16000);
  uint32_t data = uint32_t(s.size() * 2);
  auto put32 = [](FILE* f, uint32_t v) { fwrite(&v, 4, 1, f); };
  auto put16 = [](FILE* f, uint16_t v) { fwrite(&v, 2, 1, f); };
  FILE* f = fopen(path.c_str(), "wb");
  fwrite("RIFF", 1, 4, f);
  put32(f, 36 + data);
  fwrite("WAVEfmt ", 1, 8, f);
  put32(f, 16);
  put16(f, 1);
  put16(f, 1);
  put32(f, rate);
  put32(f, rate * 2);
  put16(f, 2);
  put16(f, 16);
  fwrite("data", 1, 4, f);
  put32(f, data);
  fwrite(s.data(), 2, s.size(), f);
  fclose(f);
}

struct tEar : channel_test::tSpeakerRecord {
  std::mutex lock;
  std::vector<std::pair<uint32_t, uint64_t>> notes;
  static void Note(void* user, const _HX_tNotification* n) {
    tEar* self = static_cast<tEar*>(user);
    std::lock_guard<std::mutex> hold(self->lock);
    self->notes.push_back({n->Kind, reinterpret_cast<const _HX_tChannelNotification*>(n)->channel});
  }
  bool Noted(uint32_t kind, uint64_t handle) {
    std::lock_guard<std::mutex> hold(lock);
    for (auto& n : notes)
      if (n.first == kind && n.second == handle) return true;
    return false;
  }
};

class Sound : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = AudioHardware_SetBackend(&hw);
    mic = channel_test::AddDevicePair(&hw, "Mic", "Speaker", 600, 0.4).mic;
    pump.reset(new channel_test::tHardwarePump(&hw));
    ASSERT_EQ(HX_OK, HX_Init());
    ASSERT_EQ(HX_OK, HXVoice_AudioDataHook_Register(nullptr, 2, &tEar::Take, static_cast<channel_test::tSpeakerRecord*>(&ear), 0));
    ASSERT_EQ(HX_OK, HX_SetNotificationHandler(&tEar::Note, &ear));
  }
  void TearDown() override {
    EXPECT_EQ(HX_OK, HX_Exit());
    pump.reset();
    AudioHardware_SetBackend(previous);
  }
  tVirtualAudioHardware hw;
  AudioDeviceID mic = 0;
  tiAudioHardware* previous = nullptr;
  std::unique_ptr<channel_test::tHardwarePump> pump;
  TempFolder folder;
  tEar ear;
};

TEST_F(Sound, WaveFilePlaysToTheSpeakerAndEnds) {
  const std::string path = folder.Path("tone.wav");
  WriteWave(path, 1000, 16000, 0.8);
  tsPlaySoundParams p = {};
  p.flags = 0x40 | 0x80 | 0x8;
  p.sourceType = kSoundWaveFile;
  p.path = path.c_str();
  p.speak = 1;
  void* sound = nullptr;
  ASSERT_EQ(HX_OK, HXPlaySound_StartEx(&sound, &p));
  uint8_t playing = 0;
  EXPECT_EQ(HX_OK, HXPlaySound_IsPlaying(sound, &playing));
  EXPECT_EQ(1, playing);
  EXPECT_TRUE(channel_test::WaitFor([&] { return ear.Level(1000) > 0.1; })) << ear.Level(1000);
  // The end of the data: 5000 with the player's handle, and it is gone.
  EXPECT_TRUE(channel_test::WaitFor([&] { return ear.Noted(5000, uint64_t(uintptr_t(sound))); }));
  EXPECT_TRUE(channel_test::WaitFor([&] { return HXPlaySound_IsPlaying(sound, &playing) == HX_E_BAD_ARGUMENT; }));
  EXPECT_EQ(HX_E_BAD_ARGUMENT, HXPlaySound_Stop(sound));
}

TEST_F(Sound, PausedLoopingPlayerAndStop) {
  const std::string path = folder.Path("short.wav");
  WriteWave(path, 1500, 8000, 0.2);
  // The simple form with the loop byte set.
  _HXPlaySound_tSimpleParams simple = {kSoundWaveFile, const_cast<char*>(path.c_str()), 1, 0, 0};
  tsPlaySoundParams p;
  ASSERT_EQ(HX_OK, MakePlaySoundParams(&simple, &p));
  EXPECT_EQ(1, p.loop);
  void* sound = nullptr;
  ASSERT_EQ(HX_OK, HXPlaySound_StartEx(&sound, &p));
  EXPECT_TRUE(channel_test::WaitFor([&] { return ear.Level(1500) > 0.1; }));
  // Paused: silence, the position does not move, no end notice.
  tsPlaySoundParams pause = {};
  pause.flags = 0x4;
  pause.pause = 1;
  EXPECT_EQ(HX_OK, HXPlaySound_SetParams(sound, &pause));
  EXPECT_TRUE(channel_test::WaitFor([&] { return ear.Level(1500) < 0.01; }));
  tsPlaySoundParams got = {};
  got.flags = 0x4 | 0x8;
  EXPECT_EQ(HX_OK, HXPlaySound_GetParams(sound, &got));
  EXPECT_EQ(1, got.pause);
  EXPECT_EQ(1, got.speak);  // to 0 without 0x8: heard
  pause.pause = 0;
  EXPECT_EQ(HX_OK, HXPlaySound_SetParams(sound, &pause));
  // Looping: still playing after several lengths of the file.
  EXPECT_TRUE(channel_test::WaitFor([&] { return ear.Level(1500) > 0.1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  uint8_t playing = 0;
  EXPECT_EQ(HX_OK, HXPlaySound_IsPlaying(sound, &playing));
  EXPECT_EQ(1, playing);
  EXPECT_FALSE(ear.Noted(5000, uint64_t(uintptr_t(sound))));
  EXPECT_EQ(HX_OK, HXPlaySound_Stop(sound));
  EXPECT_EQ(HX_E_BAD_ARGUMENT, HXPlaySound_IsPlaying(sound, &playing));
  EXPECT_EQ(0, playing);
}

TEST_F(Sound, MicrophoneRecordsIntoAWaveFile) {
  const std::string path = folder.Path("recorded.wav");
  // Mode 0: the microphone alone; a sink type whose low half is 0 is a file.
  _HXRecordSound_tSimpleParams simple = {0, kSoundWaveFile, const_cast<char*>(path.c_str()), 0, 4};
  void* recorder = nullptr;
  ASSERT_EQ(HX_OK, HXRecordSound_Start(&recorder, &simple));
  uint8_t started = 0;
  EXPECT_EQ(HX_OK, HXRecordSound_IsStarted(recorder, &started));
  EXPECT_EQ(1, started);
  tsRecordSoundParams got = {};
  got.flags = 0x4 | 0x8 | 0x10;
  EXPECT_EQ(HX_OK, HXRecordSound_GetParams(recorder, &got));
  EXPECT_EQ(1, got.mic);
  EXPECT_EQ(0u, got.from);
  EXPECT_EQ(4u, got.rateCode);
  // Wait until a second of samples reached the file.
  EXPECT_TRUE(channel_test::WaitFor([&] {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    return f && f.tellg() > 44 + 32000;
  }));
  EXPECT_EQ(HX_OK, HXRecordSound_Stop(recorder));
  EXPECT_EQ(HX_E_BAD_ARGUMENT, HXRecordSound_Stop(recorder));
  int error = -1;
  std::unique_ptr<tWaveSource> wave(tWaveSource::Open(path.c_str(), 0, &error));
  ASSERT_TRUE(wave) << error;
  EXPECT_EQ(4u, wave->GetRateCode());  // 16000 Hz
  EXPECT_EQ(1u, wave->GetChannels());
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  ASSERT_EQ(uint64_t(f.tellg()), wave->GetDataStart() + 2 * uint64_t(wave->GetSampleCount()));
  std::vector<int16_t> all(wave->GetSampleCount());
  ASSERT_EQ(all.size() * 2, wave->Read(all.data(), uint32_t(all.size() * 2)));
  const int16_t* s = all.data();
  const size_t n = all.size();
  ASSERT_GT(n, 16000u);
  // The last half second, in 100 ms windows: the microphone's 600 Hz and not
  // much else.
  std::vector<float> tail(s + n - 8000, s + n);
  for (float& x : tail) x /= 32767.0f;
  const double tone = audio_test::MedianGoertzelAmplitude(tail.data(), tail.size(), 1600, 600, 16000);
  const double other = audio_test::MedianGoertzelAmplitude(tail.data(), tail.size(), 1600, 900, 16000);
  EXPECT_GT(tone, 0.1);
  EXPECT_GT(tone, 10 * other);
}

// Records of a container file behind its 8-byte header; 0 when damaged.
size_t CountRecords(const std::vector<uint8_t>& b) {
  size_t count = 0;
  for (size_t at = 8; at < b.size(); ++count) {
    size_t n = b[at++];
    if (n & 0x80) {
      if (at >= b.size()) return count;
      n = (n & 0x7F) << 8 | b[at++];
    }
    if (at + n > b.size()) return count;
    at += n;
  }
  return count;
}

std::vector<uint8_t> Load(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The microphone recorded into a "bin" file and a WAVE file at once: each
// holds the sound the microphone delivered while its recorder ran, to 20 ms,
// and the container plays it back.
TEST_F(Sound, MicrophoneRecordsIntoAContainerFileThatPlaysBack) {
  const std::string bin = folder.Path("speech.bin"), wav = folder.Path("speech.wav");
  tsRecordSoundParams p = {};
  p.flags = 0x1 | 0x10 | 0x20;
  p.sinkType = kSoundBinFile;
  p.rateCode = 4;
  p.path = bin.c_str();
  void* binRecorder = nullptr;
  void* wavRecorder = nullptr;
  // Each start and stop lies between the microphone's frame counts read
  // around it.
  const uint64_t beforeBin = hw.FramesRun(mic);
  ASSERT_EQ(HX_OK, HXRecordSound_StartEx(&binRecorder, &p));
  const uint64_t beforeWav = hw.FramesRun(mic);
  p.sinkType = kSoundWaveFile;
  p.path = wav.c_str();
  ASSERT_EQ(HX_OK, HXRecordSound_StartEx(&wavRecorder, &p));
  const uint64_t afterWav = hw.FramesRun(mic);
  // Five seconds of the microphone.
  EXPECT_TRUE(channel_test::WaitFor([&] { return hw.FramesRun(mic) >= beforeBin + 5 * 48000; }, 60000));
  const uint64_t stopWav = hw.FramesRun(mic);
  EXPECT_EQ(HX_OK, HXRecordSound_Stop(wavRecorder));
  const uint64_t stopBin = hw.FramesRun(mic);
  EXPECT_EQ(HX_OK, HXRecordSound_Stop(binRecorder));
  const uint64_t afterBin = hw.FramesRun(mic);

  const std::vector<uint8_t> file = Load(bin);
  ASSERT_GE(file.size(), 8u);
  EXPECT_EQ(0, memcmp(file.data(), "\xFF\xAC\x01\x00\x02\x10\x78\x00", 8));
  const size_t records = CountRecords(file);
  const double binSeconds = records * 0.020;
  // At 16 kHz: the recording's own length, and the shortest and longest span
  // the microphone can have delivered while its recorder ran, within 20 ms.
  const uint64_t binSamples = records * 320, wavSamples = (Load(wav).size() - 44) / 2;
  EXPECT_GE(binSamples + 320, 5u * 16000) << records << " records";
  EXPECT_GE(binSamples + 320, (stopBin - beforeWav) / 3) << records << " records";
  EXPECT_LE(binSamples, (afterBin - beforeBin) / 3 + 320) << records << " records";
  EXPECT_GE(wavSamples + 320, (stopWav - afterWav) / 3);
  EXPECT_LE(wavSamples, (stopBin - beforeWav) / 3 + 320);

  // Decoded, the microphone's 600 Hz in the last second's 100 ms windows.
  tsPlaySoundParams play = {};
  play.flags = 0x40 | 0x80 | 0x8;
  play.sourceType = kSoundBinFile;
  play.path = bin.c_str();
  play.speak = 1;
  int error = -1;
  record::tSoundSource* source = record::tSoundSource::Create(&play, &error);
  ASSERT_NE(nullptr, source);
  std::unique_ptr<tBinAudioReader> reader(tBinAudioReader::Create(source));
  EXPECT_EQ(4u, reader->GetRateCode());
  std::vector<int16_t> pcm(records * 320 + 320);
  ASSERT_EQ(records * 640, reader->Read(pcm.data(), uint32_t(pcm.size() * 2)));
  reader.reset();
  record::tSoundSource::Release(source, false);
  std::vector<float> tail(pcm.begin() + long(records * 320 - 16000), pcm.begin() + long(records * 320));
  for (float& x : tail) x /= 32767.0f;
  const double tone = audio_test::MedianGoertzelAmplitude(tail.data(), tail.size(), 1600, 600, 16000);
  const double other = audio_test::MedianGoertzelAmplitude(tail.data(), tail.size(), 1600, 900, 16000);
  EXPECT_GT(tone, 0.1);
  EXPECT_GT(tone, 10 * other);

  // Played through the engine: heard at the speaker, and it ends.
  void* sound = nullptr;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(HX_OK, HXPlaySound_StartEx(&sound, &play));
  EXPECT_TRUE(channel_test::WaitFor([&] { return ear.Level(600) > 0.1; })) << ear.Level(600);
  EXPECT_TRUE(channel_test::WaitFor([&] { return ear.Noted(5000, uint64_t(uintptr_t(sound))); }, 60000));
  const double played = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(played, binSeconds - 0.2);
}

TEST(SoundFiles, WaveHeadersAndBadRequests) {
  using record::tSoundSource;
  int error = 0;
  tsPlaySoundParams p = {};
  EXPECT_EQ(nullptr, tSoundSource::Create(&p, &error));
  EXPECT_EQ(3, error);
  // Files that cannot be opened, or a WAVE file refused: 11.
  p.flags = 0x40 | 0x80;
  p.sourceType = kSoundBinFile;
  p.path = "/nonexistent";
  EXPECT_EQ(nullptr, tSoundSource::Create(&p, &error));
  EXPECT_EQ(11, error);
  p.sourceType = kSoundWaveFile;
  EXPECT_EQ(nullptr, tSoundSource::Create(&p, &error));
  EXPECT_EQ(11, error);
  TempFolder folder;
  const std::string junkPath = folder.Path("junk.wav");
  const char junk[] = "RIFF\x10\0\0\0WAVEdata\x04\0\0\0abcd";  // data before fmt
  FILE* f = fopen(junkPath.c_str(), "wb");
  fwrite(junk, 1, sizeof junk - 1, f);
  fclose(f);
  p.path = junkPath.c_str();
  EXPECT_EQ(nullptr, tSoundSource::Create(&p, &error));
  EXPECT_EQ(11, error);
  p.flags = 0x40 | 0x1;
  p.sourceType = kSoundPcmMemory;
  p.freq = 14;
  EXPECT_EQ(nullptr, tSoundSource::Create(&p, &error));
  EXPECT_EQ(3, error);
  _HXPlaySound_tSimpleParams bad = {2, nullptr, 0, 0, 0};
  tsPlaySoundParams out;
  EXPECT_EQ(HX_E_BAD_ARGUMENT, MakePlaySoundParams(&bad, &out));
  _HXPlaySound_tSimpleParams memory = {0x10001, reinterpret_cast<void*>(&WriteWave), 0, 0, 0};
  EXPECT_EQ(HX_OK, MakePlaySoundParams(&memory, &out));
  EXPECT_EQ(0x258u, out.flags);
  EXPECT_FALSE(out.flags & 0x1);
}

}  // namespace

// The voice side's level read-outs: the microphone's peak follows the tone on
// the virtual microphone (16-bit scale) and falls to 0 with silence; the
// speaker's follows what plays; both are 0 while the audio thread is stopped.
TEST_F(Sound, MicrophoneAndSpeakerLevelsFollowTheDevices) {
  tVoiceEngine* voice = hx::Current().engine->GetVoice();
  int16_t level = -1;
  ASSERT_EQ(HX_OK, HXVoice_GetMicLevel(&level));
  EXPECT_EQ(0, level);  // tone on the microphone, but nothing runs
  ASSERT_EQ(HX_OK, HXVoice_GetSpeakerLevel(&level));
  EXPECT_EQ(0, level);
  // The canceller stays, but nothing reshapes a steady tone.
  _HXVoice_tWexlanaParams plain = {};
  ASSERT_EQ(HX_OK, HXVoice_GetWexlanaParams(&plain));
  plain.NLP = plain.CNG = plain.NoiseSupp = plain.GainControl = 0;
  ASSERT_EQ(HX_OK, HXVoice_SetWexlanaParams(&plain));
  ASSERT_EQ(HX_OK, voice->Start());
  struct {
    double amplitude;
    int low, high;
  } const rows[] = {{0.5, 15600, 17200}, {0.1, 3110, 3440}, {0.25, 7780, 8600}, {0.0, 0, 0}};
  for (const auto& row : rows) {
    hw.SetSource(mic, tVirtualAudioHardware::Tone(1000, row.amplitude, 48000));
    const bool reached = channel_test::WaitFor([&] {
      return HXVoice_GetMicLevel(&level) == HX_OK && level >= row.low && level <= row.high;
    });
    EXPECT_TRUE(reached) << row.amplitude << " gives " << level;
    // It stays there.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(HX_OK, HXVoice_GetMicLevel(&level));
    EXPECT_TRUE(level >= row.low && level <= row.high) << row.amplitude << " gives " << level;
  }
  // The speaker: silent, then a looping tone of peak 16000, then silent again.
  ASSERT_EQ(HX_OK, HXVoice_GetSpeakerLevel(&level));
  EXPECT_LE(level, 40);
  const std::string path = folder.Path("loop.wav");
  WriteWave(path, 1000, 16000, 0.5);
  _HXPlaySound_tSimpleParams simple = {kSoundWaveFile, const_cast<char*>(path.c_str()), 1, 0, 0};
  tsPlaySoundParams p;
  ASSERT_EQ(HX_OK, MakePlaySoundParams(&simple, &p));
  void* sound = nullptr;
  ASSERT_EQ(HX_OK, HXPlaySound_StartEx(&sound, &p));
  EXPECT_TRUE(channel_test::WaitFor([&] {
    return HXVoice_GetSpeakerLevel(&level) == HX_OK && level >= 15200 && level <= 17000;
  })) << level;
  ASSERT_EQ(HX_OK, HXPlaySound_Stop(sound));
  EXPECT_TRUE(channel_test::WaitFor([&] { return HXVoice_GetSpeakerLevel(&level) == HX_OK && level <= 40; }))
      << level;
  voice->Stop();
  ASSERT_EQ(HX_OK, HXVoice_GetMicLevel(&level));
  EXPECT_EQ(0, level);
}
