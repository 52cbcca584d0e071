// Two engines in one process through the C interface, each with its own
// context, virtual microphone and speaker: an audio channel each over UDP
// on loopback, with given SRTP keys for every built codec and with
// DTLS-SRTP; a tone from each microphone is heard at the other speaker.

#include <gtest/gtest.h>

#include <dirent.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine/media/core/hx.h"
#include "engine/media/core/hx_context.h"
#include "tests/engine/media/core/channel/channel_fixture.h"
#include "tests/support/temp_folder.h"

using channel_test::tCodec;

namespace {

const double kToneA = 700, kToneB = 1100;

int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// One engine: its context, its devices and what its speaker played.
struct tSide {
  hx::tContext context;
  std::string name;
  AudioDeviceID mic = 0, spk = 0;
  void* channel = nullptr;
  uint16_t rtp = 0, rtcp = 0;
  std::mutex lock;
  std::vector<float> render;
  std::vector<uint32_t> kinds;

  static void TakeRender(_HX_tAudioDataHookParams* p) {
    tSide* self = static_cast<tSide*>(p->userData);
    std::lock_guard<std::mutex> hold(self->lock);
    const int16_t* s = static_cast<const int16_t*>(p->samples);
    for (uint32_t i = 0; i < p->count; ++i) self->render.push_back(float(s[i]) / 32767.0f);
    if (self->render.size() > 96000) self->render.erase(self->render.begin(), self->render.end() - 48000);
  }
  static void TakeNote(void* user, const _HX_tNotification* n) {
    tSide* self = static_cast<tSide*>(user);
    std::lock_guard<std::mutex> hold(self->lock);
    self->kinds.push_back(n->Kind);
  }
  double Level(double hz) {
    std::lock_guard<std::mutex> hold(lock);
    if (render.size() < 4800) return 0;
    return audio_test::GoertzelAmplitude(render.data() + render.size() - 4800, 4800, hz, 48000);
  }
  bool Hears(double hz, double other) {
    const double a = Level(hz), b = Level(other), c = Level(hz * 1.37), d = Level(hz * 0.61);
    return a > 0.03 && a > 4 * std::max(b, std::max(c, d));
  }
  size_t Count(uint32_t kind) {
    std::lock_guard<std::mutex> hold(lock);
    size_t n = 0;
    for (uint32_t k : kinds) n += k == kind;
    return n;
  }
};

class TwoEngines : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = AudioHardware_SetBackend(&hw);
    for (int i = 0; i < 30; ++i) keyAB[i] = uint8_t(i * 29 + 7), keyBA[i] = uint8_t(i * 13 + 1);
    Add(a, "A", kToneA);
    Add(b, "B", kToneB);
    pump.reset(new channel_test::tHardwarePump(&hw));
    for (tSide* s : {&a, &b}) {
      hx::tContextScope scope(&s->context);
      ASSERT_EQ(HX_OK, HX_Init());
      ASSERT_EQ(HX_OK, HXVoice_SetInputDevice((s->name + " Microphone").c_str()));
      ASSERT_EQ(HX_OK, HXVoice_SetOutputDevice((s->name + " Speaker").c_str()));
      ASSERT_EQ(HX_OK, HXVoice_AudioDataHook_Register(nullptr, 2, &tSide::TakeRender, s, 0));
      ASSERT_EQ(HX_OK, HX_SetNotificationHandler(&tSide::TakeNote, s));
    }
  }
  void TearDown() override {
    for (tSide* s : {&a, &b}) {
      hx::tContextScope scope(&s->context);
      EXPECT_EQ(HX_OK, HX_Exit());
    }
    pump.reset();
    AudioHardware_SetBackend(previous);
  }
  void Add(tSide& s, const char* name, double hz) {
    s.name = name;
    tVirtualAudioHardware::tDeviceSpec mic, spk;
    mic.name = s.name + " Microphone";
    mic.input = true;
    spk.name = s.name + " Speaker";
    spk.input = false;
    s.mic = hw.AddDevice(mic);
    s.spk = hw.AddDevice(spk);
    hw.SetPeriodFrames(s.mic, 480);
    hw.SetPeriodFrames(s.spk, 480);
    hw.SetSource(s.mic, tVirtualAudioHardware::Tone(hz, 0.3, 48000));
  }
  // Channel, payload map, encoder, ports on loopback.
  void Prepare(tSide& s, const tCodec& codec) {
    hx::tContextScope scope(&s.context);
    ASSERT_EQ(HX_OK, HXVoice_CreateChannel(&s.channel));
    _HX_tRTPMapEntry map[2] = {{codec.name.c_str(), codec.payloadType, 0}, {"telephone-event", 101, 0}};
    ASSERT_EQ(HX_OK, HXVoice_SetRTPPayloadMapping(s.channel, map, 2, map, 2)) << codec.name;
    _HXVoice_tCodecParams p = {};
    p.flags = 0x1;
    p.name = codec.name.c_str();
    ASSERT_EQ(HX_OK, HXVoice_SetEncoderParams(s.channel, &p)) << codec.name;
    ASSERT_EQ(HX_OK, HXVoice_AllocUDPReceiver(s.channel, "127.0.0.1", 0, 0, 1, 0, 0));
    ASSERT_EQ(HX_OK, HXVoice_GetUDPReceiver(s.channel, &s.rtp, &s.rtcp));
  }
  void Start(tSide& s, const tSide& peer, uint32_t secure) {
    hx::tContextScope scope(&s.context);
    _HXVoice_tStartParams p = {};
    p.transport = 3;
    p.remote.remoteAddress = "127.0.0.1";
    p.remotePorts.ports.rtp = peer.rtp;
    p.remotePorts.ports.rtcp = peer.rtcp;
    p.local.localAddress = "127.0.0.1";
    p.secure = secure;
    ASSERT_EQ(HX_OK, HXVoice_StartChannel(s.channel, &p));
  }
  void Delete(tSide& s) {
    hx::tContextScope scope(&s.context);
    if (s.channel) EXPECT_EQ(HX_OK, HXVoice_DeleteChannel(s.channel));
    s.channel = nullptr;
    std::lock_guard<std::mutex> hold(s.lock);
    s.render.clear();
  }
  bool BothHear() { return b.Hears(kToneA, kToneB) && a.Hears(kToneB, kToneA); }
  _HX_tSRTPParams Key(const uint8_t* key) {
    _HX_tSRTPParams p = {};
    p.cipher = 17;
    p.tagBits = 80;
    p.key = key;
    return p;
  }

  tVirtualAudioHardware hw;
  tiAudioHardware* previous = nullptr;
  std::unique_ptr<channel_test::tHardwarePump> pump;
  TempFolder logs;
  tSide a, b;
  uint8_t keyAB[30], keyBA[30];
};

TEST_F(TwoEngines, EachEngineHasItsOwnState) {
  void* channels[2];
  for (tSide* s : {&a, &b}) {
    hx::tContextScope scope(&s->context);
    ASSERT_EQ(HX_OK, HXVoice_CreateChannel(&channels[s == &b]));
  }
  // Both count from 1, and each handle names a channel of its own engine only.
  EXPECT_EQ(reinterpret_cast<void*>(1), channels[0]);
  EXPECT_EQ(reinterpret_cast<void*>(1), channels[1]);
  {
    hx::tContextScope scope(&a.context);
    EXPECT_EQ(HX_OK, HXVoice_DeleteChannel(channels[0]));
  }
  {
    hx::tContextScope scope(&b.context);
    uint8_t held = 0;
    EXPECT_EQ(HX_OK, HXVoice_GetHold(channels[1], &held));
    EXPECT_EQ(HX_OK, HX_SetLogLevel(2));
  }
  uint32_t level = 9;
  hx::tContextScope scope(&a.context);
  EXPECT_EQ(HX_OK, HX_GetLogLevel(&level));
  EXPECT_EQ(0u, level);
  EXPECT_EQ(HX_E_NO_CHANNEL, HXVoice_StopChannel(channels[0]));
}

class TwoEngineCodecs : public TwoEngines, public ::testing::WithParamInterface<tCodec> {};

TEST_P(TwoEngineCodecs, ToneBothWaysWithGivenSrtpKeys) {
  const tCodec codec = GetParam();
  Prepare(a, codec);
  Prepare(b, codec);
  _HX_tSRTPParams ab = Key(keyAB), ba = Key(keyBA);
  {
    hx::tContextScope scope(&a.context);
    ASSERT_EQ(HX_OK, HXVoice_SetSRTPParams(a.channel, &ba, &ab));
  }
  {
    hx::tContextScope scope(&b.context);
    ASSERT_EQ(HX_OK, HXVoice_SetSRTPParams(b.channel, &ab, &ba));
  }
  Start(a, b, HX_SECURE_SRTP);
  Start(b, a, HX_SECURE_SRTP);
  EXPECT_TRUE(channel_test::WaitFor([&] { return BothHear(); }))
      << codec.name << ": at B " << b.Level(kToneA) << " / " << b.Level(kToneB) << ", at A " << a.Level(kToneB)
      << " / " << a.Level(kToneA);
  {
    hx::tContextScope scope(&b.context);
    uint8_t on = 0;
    EXPECT_EQ(HX_OK, HXVoice_GetEncryption(b.channel, &on));
    EXPECT_EQ(1, on);
    uint32_t count = 0;
    uint64_t id = 0;
    EXPECT_EQ(HX_OK, HXVoice_GetParticipantCount(b.channel, &count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(HX_OK, HXVoice_EnumParticipants(b.channel, &count, &id, 0));
    _HX_tIncomingStatistics st = {};
    ASSERT_EQ(HX_OK, HXVoice_GetIncomingStatistics(b.channel, id, &st));
    EXPECT_GT(st.packetsReceived, 0u);
    EXPECT_EQ(codec.type, st.codecType);
    EXPECT_EQ(0u, st.srtpRtpFailures);
    EXPECT_EQ(HX_OK, HXVoice_GetIncomingStatistics(b.channel, id, nullptr));
    EXPECT_EQ(HX_E_NO_PARTICIPANT, HXVoice_GetIncomingStatistics(b.channel, id + 12345, nullptr));
  }
  // Started, on "HX:NC" to each engine's own handler.
  EXPECT_TRUE(channel_test::WaitFor([&] { return a.Count(1000) == 1 && b.Count(1000) == 1; }));
  Delete(a);
  Delete(b);
  EXPECT_TRUE(channel_test::WaitFor([&] { return a.Count(1001) == 1; }));
}

std::string CodecName(const ::testing::TestParamInfo<tCodec>& info) {
  std::string s;
  for (char c : info.param.name) s += isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return s + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Built, TwoEngineCodecs, ::testing::ValuesIn(channel_test::BuiltCodecs()), CodecName);

TEST_F(TwoEngines, DtlsSrtpThenToneBothWays) {
  tCodec codec;
  for (const tCodec& c : channel_test::BuiltCodecs())
    if (c.type == CT_OPUS) codec = c;
  ASSERT_FALSE(codec.name.empty());
  Prepare(a, codec);
  Prepare(b, codec);
  std::string keys[2], certs[2];
  for (int i = 0; i < 2; ++i) {
    char buffer[8192];
    uint32_t n = 0;
    ASSERT_EQ(HX_OK, HX_MakePrivateKey(buffer, sizeof buffer, &n));
    keys[i].assign(buffer, n);
    ASSERT_EQ(HX_OK, HX_MakeCertificate(keys[i].data(), int32_t(n), 3, buffer, sizeof buffer, &n));
    certs[i].assign(buffer, n);
  }
  tSide* sides[2] = {&a, &b};
  for (int type : {0, 1}) {
    for (int i = 0; i < 2; ++i) {
      hx::tContextScope scope(&sides[i]->context);
      _HX_tDtlsParams p = {i, 3, certs[i].data(), uint32_t(certs[i].size()), keys[i].data(), uint32_t(keys[i].size())};
      ASSERT_EQ(HX_OK, HX_SetDtlsParams(sides[i]->channel, type, &p));
    }
    char fp[2][128];
    uint32_t n[2] = {};
    for (int i = 0; i < 2; ++i) {
      hx::tContextScope scope(&sides[i]->context);
      ASSERT_EQ(HX_OK, HX_GetDtlsLocalFingerprint(sides[i]->channel, type, fp[i], sizeof fp[i], &n[i]));
    }
    for (int i = 0; i < 2; ++i) {
      hx::tContextScope scope(&sides[i]->context);
      ASSERT_EQ(HX_OK, HX_SetDtlsRemoteFingerprint(sides[i]->channel, type, 3, fp[1 - i], n[1 - i]));
    }
  }
  Start(a, b, HX_SECURE_NONE);
  Start(b, a, HX_SECURE_NONE);
  EXPECT_TRUE(channel_test::WaitFor([&] { return BothHear(); }))
      << "at B " << b.Level(kToneA) << ", at A " << a.Level(kToneB);
  hx::tContextScope scope(&a.context);
  uint8_t on = 0;
  EXPECT_EQ(HX_OK, HXVoice_GetEncryption(a.channel, &on));
  EXPECT_EQ(1, on);
  // DTLS parameters are refused while the channel runs.
  _HX_tDtlsParams p = {0, 3, certs[0].data(), uint32_t(certs[0].size()), keys[0].data(), uint32_t(keys[0].size())};
  EXPECT_EQ(HX_E_NOT_ALLOWED, HX_SetDtlsParams(a.channel, 0, &p));
}

TEST_F(TwoEngines, HoldMuteStopAndRestartThroughTheInterface) {
  tCodec codec = channel_test::BuiltCodecs().front();
  Prepare(a, codec);
  Prepare(b, codec);
  // B's channel callback hears of A's source joining.
  // Static: a callback already under way may still land after the test.
  static struct tSources {
    std::atomic<int> added{0};
    std::atomic<uint64_t> channel{0};
  } sources;
  sources.added = 0;
  {
    hx::tContextScope scope(&b.context);
    _HX_tChannelCallback cb = {[](void* user, uint64_t channel, uint64_t, uint32_t added) {
                                 auto* s = static_cast<tSources*>(user);
                                 if (added) ++s->added;
                                 s->channel = channel;
                               },
                               &sources};
    ASSERT_EQ(HX_OK, HXVoice_SetChannelCallback(b.channel, &cb));
  }
  Start(a, b, HX_SECURE_NONE);
  Start(b, a, HX_SECURE_NONE);
  ASSERT_TRUE(channel_test::WaitFor([&] { return BothHear(); }));
  EXPECT_TRUE(channel_test::WaitFor([&] { return sources.added.load() >= 1; }));
  EXPECT_EQ(uint64_t(uintptr_t(b.channel)), sources.channel.load());
  auto silentAtB = [&] { return b.Level(kToneA) < 0.005; };
  auto hearsAtB = [&] { return b.Hears(kToneA, kToneB); };
  for (auto set : {&HXVoice_SetMute, &HXVoice_SetHold}) {
    {
      hx::tContextScope scope(&a.context);
      ASSERT_EQ(HX_OK, set(a.channel, 1));
    }
    EXPECT_TRUE(channel_test::WaitFor(silentAtB));
    {
      hx::tContextScope scope(&a.context);
      uint8_t on = 0;
      EXPECT_EQ(HX_OK, set == &HXVoice_SetMute ? HXVoice_GetMute(a.channel, &on) : HXVoice_GetHold(a.channel, &on));
      EXPECT_EQ(1, on);
      ASSERT_EQ(HX_OK, set(a.channel, 0));
    }
    EXPECT_TRUE(channel_test::WaitFor(hearsAtB));
  }
  {
    hx::tContextScope scope(&a.context);
    ASSERT_EQ(HX_OK, HXVoice_StopChannel(a.channel));
  }
  EXPECT_TRUE(channel_test::WaitFor(silentAtB));
  Start(a, b, HX_SECURE_NONE);
  EXPECT_TRUE(channel_test::WaitFor(hearsAtB));
  {
    hx::tContextScope scope(&b.context);
    EXPECT_EQ(HX_OK, HXVoice_SetChannelCallback(b.channel, nullptr));
  }
  Delete(a);
  Delete(b);
}

TEST_F(TwoEngines, OpenAndCloseLeavesNoThread) {
  tCodec codec = channel_test::BuiltCodecs().front();
  const int before = ThreadCount();
  for (int i = 0; i < 100; ++i) {
    Prepare(a, codec);
    Prepare(b, codec);
    Start(a, b, HX_SECURE_NONE);
    Start(b, a, HX_SECURE_NONE);
    Delete(a);
    Delete(b);
    if (HasFatalFailure()) return;
  }
  EXPECT_TRUE(channel_test::WaitFor([&] { return ThreadCount() <= before; })) << ThreadCount() << " > " << before;
}

}  // namespace
