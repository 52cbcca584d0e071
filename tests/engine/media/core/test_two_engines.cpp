// Two engines in one process through the C interface, each with its own
// context, virtual microphone and speaker: an audio channel each over UDP
// on loopback, with given SRTP keys for every built codec and with
// DTLS-SRTP; a tone from each microphone is heard at the other speaker.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/log/engine_log.h"
#include "engine/base/files/trace_file.h"
#include "engine/base/sample_rate.h"
#include "engine/media/core/hx.h"
#include "engine/media/core/hx_context.h"
#include "engine/media/core/voice_video_engine.h"
#include "tests/engine/media/core/channel/channel_fixture.h"
#include "tests/engine/media/core/fake_external_codec.h"
#include "tests/support/temp_folder.h"
#include "tests/support/thread_names.h"

using channel_test::kToneA;
using channel_test::kToneB;
using channel_test::tCodec;

namespace {

// One engine: its context, its devices and what its speaker played.
struct tSide : channel_test::tSpeakerRecord {
  // The HX calls take no engine argument. Each test opens a tContextScope on this context, and the
  // calls inside that block act on this side's engine.
  hx::tContext context;
  std::string name;
  AudioDeviceID mic = 0, spk = 0;
  void* channel = nullptr;
  uint16_t rtp = 0, rtcp = 0;
  // Guards kinds, which TakeNote fills from the engine's callback while the test polls it through
  // Count.
  std::mutex lock;
  std::vector<uint32_t> kinds;

  // A static member, so that it can be passed as a plain C callback. The user pointer is the tSide
  // given to HX_SetNotificationHandler in SetUp, which is how each engine's notifications land in
  // its own side.
  static void TakeNote(void* user, const _HX_tNotification* n) {
    tSide* self = static_cast<tSide*>(user);
    std::lock_guard<std::mutex> hold(self->lock);
    self->kinds.push_back(n->Kind);
  }
  // Counts over the whole life of the side, as kinds is never cleared. A test that waits for
  // exactly one notification of a kind therefore also fails on a second one that came earlier.
  size_t Count(uint32_t kind) {
    std::lock_guard<std::mutex> hold(lock);
    size_t n = 0;
    for (uint32_t k : kinds) n += k == kind;
    return n;
  }
};

class TwoEngines : public ::testing::Test {
 protected:
  // The order matters: the virtual hardware becomes the backend before HX_Init, and both device
  // pairs exist before the engines select theirs by name. If an ASSERT fails here, gtest skips the
  // test body but still runs TearDown.
  void SetUp() override {
    previous = AudioHardware_SetBackend(&hw);
    // The casts keep the low byte: keyAB[9] is 268, stored as 12, and keyBA[20] is 261, stored as
    // 5. The two keys differ at every index, since the difference 16 * i + 6 is never a multiple
    // of 256. Mixing up the directions thus cannot go unnoticed.
    for (int i = 0; i < 30; ++i) keyAB[i] = uint8_t(i * 29 + 7), keyBA[i] = uint8_t(i * 13 + 1);
    Add(a, "A", kToneA);
    Add(b, "B", kToneB);
    pump.reset(new channel_test::tHardwarePump(&hw));
    for (tSide* s : {&a, &b}) {
      hx::tContextScope scope(&s->context);
      ASSERT_EQ(HX_OK, HX_Init());
      // The name must match the one Add built, for example "A Microphone" for side A. The two
      // sides share one virtual hardware, so the name is what keeps an engine off the other's
      // devices.
      ASSERT_EQ(HX_OK, HXVoice_SetInputDevice((s->name + " Microphone").c_str()));
      ASSERT_EQ(HX_OK, HXVoice_SetOutputDevice((s->name + " Speaker").c_str()));
      // The cast to the base comes before the pointer turns into void*, because a void* no longer
      // knows how to get from a tSide to its tSpeakerRecord part. The null channel makes this a
      // hook of the engine; later tests pass a channel in that place.
      ASSERT_EQ(HX_OK, HXVoice_AudioDataHook_Register(nullptr, 2, &tSide::Take, static_cast<channel_test::tSpeakerRecord*>(s), 0));
      ASSERT_EQ(HX_OK, HX_SetNotificationHandler(&tSide::TakeNote, s));
    }
  }
  // Undoes SetUp from the inside out: the engines exit while their devices are still pumped, then
  // the pump goes, then the former backend returns, so that no pointer to hw stays behind. EXPECT
  // instead of ASSERT lets B exit even when A's exit fails.
  void TearDown() override {
    for (tSide* s : {&a, &b}) {
      hx::tContextScope scope(&s->context);
      EXPECT_EQ(HX_OK, HX_Exit());
    }
    pump.reset();
    AudioHardware_SetBackend(previous);
  }
  // SetUp later finds the devices by the names made here, so the " Microphone" and " Speaker"
  // endings must stay the same in both places. The frequency hz is the tone this side's microphone
  // gives, by which the other side recognises it.
  void Add(tSide& s, const char* name, double hz) {
    s.name = name;
    const channel_test::tDevicePair ids =
        channel_test::AddDevicePair(&hw, s.name + " Microphone", s.name + " Speaker", hz);
    s.mic = ids.mic;
    s.spk = ids.spk;
  }
  // Channel, payload map, encoder, ports on loopback.
  void Prepare(tSide& s, const tCodec& codec) {
    // A failed ASSERT in this helper, as in Start, leaves the helper only and the calling test
    // runs on. Callers that must stop check for it themselves, as the loop in
    // OpenAndCloseLeavesNoThread does.
    hx::tContextScope scope(&s.context);
    ASSERT_EQ(HX_OK, HXVoice_CreateChannel(&s.channel));
    _HX_tRTPMapEntry map[2] = {{codec.name.c_str(), codec.payloadType, 0}, {"telephone-event", 101, 0}};
    // The same map is given for both directions. It comes before the encoder, which is then chosen
    // by name alone; its payload type is the one the map gives that name.
    ASSERT_EQ(HX_OK, HXVoice_SetRTPPayloadMapping(s.channel, map, 2, map, 2)) << codec.name;
    _HXVoice_tCodecParams p = {};
    p.flags = 0x1;
    p.name = codec.name.c_str();
    ASSERT_EQ(HX_OK, HXVoice_SetEncoderParams(s.channel, &p)) << codec.name;
    ASSERT_EQ(HX_OK, HXVoice_AllocUDPReceiver(s.channel, "127.0.0.1", 0, 0, 1, 0, 0));
    // No port number is fixed in advance, which lets both engines share the loopback address
    // without a clash. The ports in use are read back into the side, where the peer's Start looks
    // them up.
    ASSERT_EQ(HX_OK, HXVoice_GetUDPReceiver(s.channel, &s.rtp, &s.rtcp));
  }
  // Takes the peer's ports, so both sides must have gone through Prepare before either is started.
  // A port still at 0 would leave this side with nowhere to send.
  void Start(tSide& s, const tSide& peer, uint32_t secure, uint32_t rtcpStatus = 0) {
    hx::tContextScope scope(&s.context);
    // Zeroed first, so each field not named below goes in as 0, and rtcpStatus is 0 unless the
    // test asks for something else.
    _HXVoice_tStartParams p = {};
    p.rtcpStatus = rtcpStatus;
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
    // A side without a channel is passed over, so Delete may be called twice or after a Prepare
    // that failed early. Clearing the pointer below is what makes this work.
    if (s.channel) EXPECT_EQ(HX_OK, HXVoice_DeleteChannel(s.channel));
    s.channel = nullptr;
    s.ClearRender();
  }
  // In each call the tone to be heard comes first and the listener's own tone second: B must hear
  // A's, and A must hear B's.
  bool BothHear() { return b.Hears(kToneA, kToneB) && a.Hears(kToneB, kToneA); }
  // A call both ways in `codec`, once each side hears the other.
  void CallBothWays(const tCodec& codec) {
    // Both sides are prepared before the first Start, since each Start reads the other's ports.
    // The ASSERT at the end leaves this helper only, which is why its caller wraps it in
    // ASSERT_NO_FATAL_FAILURE.
    Prepare(a, codec);
    Prepare(b, codec);
    Start(a, b, HX_SECURE_NONE);
    Start(b, a, HX_SECURE_NONE);
    ASSERT_TRUE(channel_test::WaitFor([&] { return BothHear(); }));
  }
  // The result holds the pointer and not the bytes, so the key array must outlive it. The
  // fixture's keyAB and keyBA do.
  _HX_tSRTPParams Key(const uint8_t* key) {
    _HX_tSRTPParams p = {};
    p.cipher = 17;
    p.tagBits = 80;
    p.key = key;
    return p;
  }

  // Declared first and so destroyed last, after the pump that was built on its address and after
  // both sides with their contexts.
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
    // The comparison s == &b picks the slot: false is 0 for A, true is 1 for B.
    ASSERT_EQ(HX_OK, HXVoice_CreateChannel(&channels[s == &b]));
  }
  // Both count from 1, and each handle names a channel of its own engine only.
  EXPECT_EQ(reinterpret_cast<void*>(1), channels[0]);
  // The two handles are equal as numbers, so a handle alone does not tell the engine. From here on
  // the open scope decides which channel 1 is meant.
  EXPECT_EQ(reinterpret_cast<void*>(1), channels[1]);
  {
    hx::tContextScope scope(&a.context);
    // A's channel 1 goes away while B's channel 1 must live on; the HXVoice_GetHold call below
    // would fail if the engines shared one table.
    EXPECT_EQ(HX_OK, HXVoice_DeleteChannel(channels[0]));
  }
  {
    hx::tContextScope scope(&b.context);
    uint8_t held = 0;
    EXPECT_EQ(HX_OK, HXVoice_GetHold(channels[1], &held));
    EXPECT_EQ(HX_OK, HX_SetLogLevel(2));
  }
  // Starts at a value that is neither A's level nor B's, so a call that returned HX_OK without
  // writing would be noticed. A must still read 0 after B was set to 2.
  uint32_t level = 9;
  hx::tContextScope scope(&a.context);
  EXPECT_EQ(HX_OK, HX_GetLogLevel(&level));
  EXPECT_EQ(0u, level);
  // The handle that was just deleted in A is refused, although the same number still names an open
  // channel in B. B's channel stays open until HX_Exit in TearDown.
  EXPECT_EQ(HX_E_NO_CHANNEL, HXVoice_StopChannel(channels[0]));
}

// The parameter is added in a class of its own, so the TEST_F cases on TwoEngines stay free of it
// and run once and not once per codec.
class TwoEngineCodecs : public TwoEngines, public ::testing::WithParamInterface<tCodec> {};

TEST_P(TwoEngineCodecs, ToneBothWaysWithGivenSrtpKeys) {
  const tCodec codec = GetParam();
  Prepare(a, codec);
  Prepare(b, codec);
  _HX_tSRTPParams ab = Key(keyAB), ba = Key(keyBA);
  {
    hx::tContextScope scope(&a.context);
    // The two sides get the same pair in opposite order: A's first argument is keyBA and its
    // second keyAB, and B has them the other way round. With the same order at both ends, neither
    // could decrypt what the other sends.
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
    // At this point count is 1 from the call above, which matches the single id that takes the
    // result.
    EXPECT_EQ(HX_OK, HXVoice_EnumParticipants(b.channel, &count, &id, 0));
    _HX_tIncomingStatistics st = {};
    ASSERT_EQ(HX_OK, HXVoice_GetIncomingStatistics(b.channel, id, &st));
    EXPECT_GT(st.packetsReceived, 0u);
    EXPECT_EQ(codec.type, st.codecType);
    // Proves that the packets were accepted under the given keys, beyond the tone having been
    // heard.
    EXPECT_EQ(0u, st.srtpRtpFailures);
    // The output may be null: the call then just tells whether the participant exists. The next
    // line shows that an unknown id is still refused in that form.
    EXPECT_EQ(HX_OK, HXVoice_GetIncomingStatistics(b.channel, id, nullptr));
    EXPECT_EQ(HX_E_NO_PARTICIPANT, HXVoice_GetIncomingStatistics(b.channel, id + 12345, nullptr));
  }
  // Started, on "HX:NC" to each engine's own handler.
  EXPECT_TRUE(channel_test::WaitFor([&] { return a.Count(1000) == 1 && b.Count(1000) == 1; }));
  Delete(a);
  Delete(b);
  // Checked after both deletes and with a wait, because the notification reaches TakeNote on its
  // own time and may come after Delete has returned.
  EXPECT_TRUE(channel_test::WaitFor([&] { return a.Count(1001) == 1; }));
}

// Test names in gtest must be unique and are limited to letters, digits and underscores. A name
// like "X-1/8" at index 3 becomes "X_1_8_3"; the index keeps apart two names that differ in
// punctuation only. The cast is needed because isalnum is undefined for negative char values.
std::string CodecName(const ::testing::TestParamInfo<tCodec>& info) {
  std::string s;
  for (char c : info.param.name) s += isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return s + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Built, TwoEngineCodecs, ::testing::ValuesIn(channel_test::BuiltCodecs()), CodecName);

TEST_F(TwoEngines, DtlsSrtpThenToneBothWays) {
  tCodec codec;
  // Copies the entry out, because the list may be a temporary that ends with the loop. If no Opus
  // is built, the name stays empty and the ASSERT below stops the test.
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
    // The key must be copied out before the next call, which writes the certificate into the same
    // buffer and its length into the same n. The old n is still the one passed in, as arguments
    // are evaluated before the call runs.
    keys[i].assign(buffer, n);
    ASSERT_EQ(HX_OK, HX_MakeCertificate(keys[i].data(), int32_t(n), 3, buffer, sizeof buffer, &n));
    certs[i].assign(buffer, n);
  }
  tSide* sides[2] = {&a, &b};
  // Three passes for each type, since every step needs the one before it from both ends: set the
  // own certificate, read the fingerprint made from it, then hand it to the other side.
  for (int type : {0, 1}) {
    for (int i = 0; i < 2; ++i) {
      hx::tContextScope scope(&sides[i]->context);
      // The first field is the one setting in which the ends differ by design, 0 at A and 1 at B;
      // the certificate and key are each side's own.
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
      // The index 1 - i crosses the fingerprints over: A gets fp[1] from B, and B gets fp[0] from
      // A. During the handshake each end checks the peer's certificate against this value.
      ASSERT_EQ(HX_OK, HX_SetDtlsRemoteFingerprint(sides[i]->channel, type, 3, fp[1 - i], n[1 - i]));
    }
  }
  // HX_SECURE_NONE means here that no keys are given by hand. The DTLS parameters set above still
  // secure the call, which is why HXVoice_GetEncryption must report 1 below.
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
  // The static object survives the test, so a repeated run in the same process would otherwise
  // start with the count of the run before.
  sources.added = 0;
  {
    hx::tContextScope scope(&b.context);
    // The lambda captures nothing, which lets it convert to a plain function pointer; all its
    // state comes through the user pointer. Only calls with a nonzero added raise the count.
    _HX_tChannelCallback cb = {[](void* user, uint64_t channel, uint64_t, uint32_t added) {
                                 auto* s = static_cast<tSources*>(user);
                                 if (added) ++s->added;
                                 s->channel = channel;
                               },
                               &sources};
    // Set before either side starts, so that A's source cannot join before anyone listens.
    ASSERT_EQ(HX_OK, HXVoice_SetChannelCallback(b.channel, &cb));
  }
  Start(a, b, HX_SECURE_NONE);
  Start(b, a, HX_SECURE_NONE);
  ASSERT_TRUE(channel_test::WaitFor([&] { return BothHear(); }));
  EXPECT_TRUE(channel_test::WaitFor([&] { return sources.added.load() >= 1; }));
  EXPECT_EQ(uint64_t(uintptr_t(b.channel)), sources.channel.load());
  auto silentAtB = [&] { return b.Level(kToneA) < 0.005; };
  auto hearsAtB = [&] { return b.Hears(kToneA, kToneB); };
  // Both setters have the same signature, so one loop covers them. The comparison with
  // &HXVoice_SetMute further down picks the getter that belongs to the setter in use.
  for (auto set : {&HXVoice_SetMute, &HXVoice_SetHold}) {
    {
      hx::tContextScope scope(&a.context);
      ASSERT_EQ(HX_OK, set(a.channel, 1));
    }
    // Polled and not checked at once, since sound already on its way to B's speaker is still
    // played after the setter returns.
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
  // Started again without a new Prepare: stopping keeps the channel's payload map, encoder and
  // ports, and B still sends to and hears from the same ones.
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
  // Taken after SetUp, so the threads of both engines and of the pump are part of the baseline and
  // only those added by calls are measured.
  const int before = ThreadCount();
  // Channels are deleted right after the start, without waiting for sound, so teardown is also
  // tried while a call is still coming up. One thread lost per round would leave the count 100 too
  // high.
  for (int i = 0; i < 100; ++i) {
    Prepare(a, codec);
    Prepare(b, codec);
    Start(a, b, HX_SECURE_NONE);
    Start(b, a, HX_SECURE_NONE);
    Delete(a);
    Delete(b);
    // A fatal failure inside Prepare or Start does not end this test by itself. Without this check
    // the same failure would be reported up to 100 times.
    if (HasFatalFailure()) return;
  }
  // Threads may need a moment to end after the last delete, hence the wait. Fewer threads than
  // before is fine too.
  EXPECT_TRUE(channel_test::WaitFor([&] { return ThreadCount() <= before; })) << ThreadCount() << " > " << before;
}

// ---- channel operations through the interface ------------------------------------------

// B's one participant (A's stream), once it is there.
uint64_t OnlyParticipant(void* channel) {
  // The caller must have a tContextScope open on the engine that owns the channel. When the wait
  // runs out, id is whatever the last call left, which is 0 if none was written, so callers check
  // it before use.
  uint64_t id = 0;
  channel_test::WaitFor([&] {
    // Set again on each try, because the call overwrites it with the number of participants it
    // found.
    uint32_t count = 1;
    return HXVoice_EnumParticipants(channel, &count, &id, 0) == HX_OK && count == 1 && id != 0;
  });
  return id;
}

TEST_F(TwoEngines, RtpInformationAndRtcpReportsOfBothEnds) {
  const tCodec codec = channel_test::BuiltCodecs().front();
  Prepare(a, codec);
  Prepare(b, codec);
  {
    // Not started: participant information and reports need the transport.
    hx::tContextScope scope(&a.context);
    _HX_tParticipantInfo info = {};
    info.mask = 0x11;
    // The participant id 1 does not exist either, yet the answer is HX_E_NOT_STARTED: the state of
    // the channel is looked at before the participant.
    EXPECT_EQ(HX_E_NOT_STARTED, HX_RTP_GetParticipantInfo(a.channel, 1, &info));
    _HX_tRTCPReport r;
    EXPECT_EQ(HX_E_NOT_STARTED, HX_RTCP_GetParticipantReports(a.channel, 1, &r, nullptr, nullptr));
    // With no output at all the call is refused as a bad argument even on a stopped channel, so
    // the arguments are checked before the state. A single output is enough, as the call further
    // down shows.
    EXPECT_EQ(HX_E_BAD_ARGUMENT, HX_RTCP_GetParticipantReports(a.channel, 1, nullptr, nullptr, nullptr));
    EXPECT_EQ(HX_OK, HXVoice_SetRTCPParams(a.channel, "alice@a.example"));
  }
  Start(a, b, HX_SECURE_NONE);
  Start(b, a, HX_SECURE_NONE);
  ASSERT_TRUE(channel_test::WaitFor([&] { return BothHear(); }));
  uint32_t ssrcA = 0, ssrcB = 0;
  {
    hx::tContextScope scope(&a.context);
    _HX_tChannelInfo info = {};
    // The mask selects the fields and comes back with those filled in. In this test 0x1 goes with
    // ssrc, 0x2 with the timestamp, 0x10 with sdes[0] and 0x20 with sdes[1]; 0x13 therefore asks
    // for the first three.
    info.mask = 0x13;
    ASSERT_EQ(HX_OK, HX_RTP_GetChannelInfo(a.channel, &info));
    EXPECT_EQ(0x13u, info.mask);
    EXPECT_STREQ("alice@a.example", info.sdes[0]);
    EXPECT_NE(0u, info.ssrc);
    EXPECT_GT(info.timestamp, 0u);
    ssrcA = info.ssrc;
    // The SSRC stays while the channel runs; the texts change.
    _HX_tChannelInfo set = {};
    set.mask = 0x21;
    set.ssrc = ssrcA + 1;
    strcpy(set.sdes[1], "Alice");
    // The call reports HX_OK although the new SSRC is not taken, so a caller learns this only by
    // reading the value back.
    EXPECT_EQ(HX_OK, HX_RTP_SetChannelInfo(a.channel, &set));
    info.mask = 0x21;
    ASSERT_EQ(HX_OK, HX_RTP_GetChannelInfo(a.channel, &info));
    EXPECT_EQ(ssrcA, info.ssrc);
    EXPECT_STREQ("Alice", info.sdes[1]);
    char name[256] = {};
    EXPECT_EQ(HX_OK, HXVoice_GetRTCPParams(a.channel, name));
    EXPECT_STREQ("alice@a.example", name);
  }
  hx::tContextScope scope(&b.context);
  _HX_tChannelInfo own = {};
  own.mask = 0x1;
  ASSERT_EQ(HX_OK, HX_RTP_GetChannelInfo(b.channel, &own));
  ssrcB = own.ssrc;
  const uint64_t id = OnlyParticipant(b.channel);
  ASSERT_NE(0u, id);
  _HX_tParticipantInfo info = {};
  EXPECT_TRUE(channel_test::WaitFor([&] {
    // Set on each try, as the call changes the mask to what it could fill in. The text "Alice" was
    // set while the call was running and reaches B with a later RTCP packet from A, so the first
    // tries may still lack it.
    info.mask = 0x33;
    return HX_RTP_GetParticipantInfo(b.channel, id, &info) == HX_OK && (info.mask & 0x20) &&
           strcmp(info.sdes[1], "Alice") == 0;
  }));
  EXPECT_EQ(ssrcA, info.ssrc);
  EXPECT_STREQ("alice@a.example", info.sdes[0]);
  EXPECT_TRUE(info.mask & 0x2) << "the RTP timestamp last played";
  char name[256] = {};
  EXPECT_EQ(HX_OK, HXVoice_GetRemoteRTCPParams(b.channel, id, name));
  EXPECT_STREQ("alice@a.example", name);
  info.mask = 0x10;
  EXPECT_EQ(HX_E_NO_PARTICIPANT, HX_RTP_GetParticipantInfo(b.channel, id + 999, &info));

  // Reports flow every half second: A's sender report, A's block about B's
  // stream, and B's block about A's.
  _HX_tRTCPReport sr = {}, rr = {}, own_ = {};
  EXPECT_TRUE(channel_test::WaitFor([&] {
    // An elapsedMs of 0 is taken as "no such report yet", so the wait ends once all three have
    // come in.
    return HX_RTCP_GetParticipantReports(b.channel, id, &sr, &rr, &own_) == HX_OK && sr.elapsedMs && rr.elapsedMs &&
           own_.elapsedMs;
  }));
  EXPECT_EQ(ssrcA, sr.ssrc);
  EXPECT_NE(0u, sr.ntpSec);
  EXPECT_GT(sr.packets, 0u);
  // A report block carries the SSRC of the stream it describes and not that of its sender. A's
  // block about B's stream therefore has B's SSRC, and B's own block has A's.
  EXPECT_EQ(ssrcB, rr.ssrc);
  EXPECT_EQ(ssrcA, own_.ssrc);
  EXPECT_GT(own_.highestSequence, 0u);
  EXPECT_LT(sr.elapsedMs, 10000u);
  // Only the third output.
  EXPECT_EQ(HX_OK, HX_RTCP_GetParticipantReports(b.channel, id, nullptr, nullptr, &own_));

  _HX_tVoIPMetrics local = {}, remote = {};
  EXPECT_TRUE(channel_test::WaitFor([&] {
    return HX_RTCP_XR_GetVoIPMetricsBlock(b.channel, id, &local, &remote) == HX_OK && local.elapsedMs &&
           remote.elapsedMs;
  }));
  // As with the report blocks, local is B's measurement of A's stream and remote is A's
  // measurement of B's, so the SSRCs look swapped at first sight.
  EXPECT_EQ(ssrcA, local.ssrc);
  EXPECT_EQ(ssrcB, remote.ssrc);
  EXPECT_EQ(HX_OK, HX_RTCP_XR_ResetStatistics(b.channel, id));
  EXPECT_EQ(HX_E_NO_PARTICIPANT, HX_RTCP_XR_GetVoIPMetricsBlock(b.channel, id + 999, &local, nullptr));
}

TEST_F(TwoEngines, TmmbrRequestsOnlyWhileTheSessionCarriesThem) {
  const tCodec codec = channel_test::BuiltCodecs().front();
  Prepare(a, codec);
  Prepare(b, codec);
  Start(a, b, HX_SECURE_NONE);
  Start(b, a, HX_SECURE_NONE, 2);  // B: TMMBR off
  ASSERT_TRUE(channel_test::WaitFor([&] { return BothHear(); }));
  for (tSide* s : {&a, &b}) {
    hx::tContextScope scope(&s->context);
    const uint64_t id = OnlyParticipant(s->channel);
    ASSERT_NE(0u, id);
    EXPECT_EQ(HX_OK, HX_RTCP_SetTMMBR(s->channel, id, 64000, 40));
    // Preset to 7, a value that is never requested, so that outputs the call left alone can be
    // told from outputs it wrote.
    uint32_t rate = 7, overhead = 7;
    EXPECT_EQ(HX_OK, HX_RTCP_GetTMMBR(s->channel, 0, &rate, &overhead));
    if (s == &a) {
      EXPECT_EQ(64000u, rate);
      EXPECT_EQ(40u, overhead);
      // An unknown participant gives HX_E_FAIL here, while the statistics and report calls answer
      // HX_E_NO_PARTICIPANT.
      EXPECT_EQ(HX_E_FAIL, HX_RTCP_SetTMMBR(s->channel, id + 999, 1000, 0));
    } else {
      EXPECT_EQ(7u, rate) << "nothing done while TMMBR is off";
      EXPECT_EQ(7u, overhead);
    }
  }
}

TEST_F(TwoEngines, PlayoutPositionAndItsNotifications) {
  const tCodec codec = channel_test::BuiltCodecs().front();  // 8000 Hz
  Prepare(a, codec);
  Prepare(b, codec);
  // Static for the same reason as the sources in the hold and mute test: a callback under way may
  // outlive the test body. The vector is emptied below for repeated runs.
  static struct tTold {
    std::mutex lock;
    std::vector<uint32_t> timestamps;
    uint64_t channel = 0, participant = 0;
  } told;
  {
    std::lock_guard<std::mutex> hold(told.lock);
    told.timestamps.clear();
  }
  Start(a, b, HX_SECURE_NONE);
  Start(b, a, HX_SECURE_NONE);
  ASSERT_TRUE(channel_test::WaitFor([&] { return BothHear(); }));
  hx::tContextScope scope(&b.context);
  const uint64_t id = OnlyParticipant(b.channel);
  ASSERT_NE(0u, id);
  uint32_t ts = 0, rate = 0, high = 0, low = 0;
  // The two halves of the NTP time belong together: one without the other is a bad argument, while
  // leaving out both is allowed.
  EXPECT_EQ(HX_E_BAD_ARGUMENT, HXVoice_GetPlayoutTime(b.channel, id, &ts, &rate, &high, nullptr));
  EXPECT_EQ(HX_E_NO_PARTICIPANT, HXVoice_GetPlayoutTime(b.channel, id + 999, &ts, &rate, nullptr, nullptr));
  ASSERT_EQ(HX_OK, HXVoice_GetPlayoutTime(b.channel, id, &ts, &rate, &high, &low));
  EXPECT_EQ(8000u, rate);
  // A's timestamps run at 8 per ms: a later reading is ahead.
  const uint32_t first = ts;
  EXPECT_TRUE(channel_test::WaitFor([&] {
    // The difference is taken unsigned and then read as signed, so it stays right when the
    // timestamp wraps: from 0xFFFFFF00 to 0x00000220 it is 800. At 8 per ms that is 100 ms of
    // playout.
    return HXVoice_GetPlayoutTime(b.channel, id, &ts, &rate, nullptr, nullptr) == HX_OK && int32_t(ts - first) >= 800;
  }));

  ASSERT_EQ(HX_OK, HXVoice_SetPlayoutNotifyHandler(
                       b.channel,
                       [](void* user, uint64_t channel, uint64_t participant, uint32_t timestamp) {
                         tTold* t = static_cast<tTold*>(user);
                         std::lock_guard<std::mutex> hold(t->lock);
                         t->timestamps.push_back(timestamp);
                         t->channel = channel;
                         t->participant = participant;
                       },
                       &told));
  // Ten calls at least, and the position 50 ms on from the first.
  EXPECT_TRUE(channel_test::WaitFor([&] {
    // The lock is held for one check at a time, so the callback can go on adding timestamps
    // between the polls.
    std::lock_guard<std::mutex> hold(told.lock);
    return told.timestamps.size() >= 10 && int32_t(told.timestamps.back() - told.timestamps.front()) >= 400;
  })) << ::testing::PrintToString(told.timestamps);
  // The handler is taken off before the position is read, so that the value read next belongs
  // after the last timestamp noted.
  ASSERT_EQ(HX_OK, HXVoice_SetPlayoutNotifyHandler(b.channel, nullptr, nullptr));
  ASSERT_EQ(HX_OK, HXVoice_GetPlayoutTime(b.channel, id, &ts, &rate, nullptr, nullptr));
  std::lock_guard<std::mutex> hold(told.lock);
  EXPECT_EQ(uint64_t(uintptr_t(b.channel)), told.channel);
  EXPECT_EQ(id, told.participant);
  // One call a 10-ms block: the position moves on by about 80 a call. The
  // playout speed may stretch a packet past the start of the next one, and
  // a concealed block moves the position on as if played, so the packet
  // after it steps back; none goes far, no more steps go back than go on a
  // block, and the position read after them is near the last one.
  size_t blocks = 0, other = 0;
  for (size_t i = 1; i < told.timestamps.size(); ++i) {
    // Signed, so that a step back shows as a small negative number. The limit of 1600 is 200 ms at
    // 8000 Hz, and 60 to 120 brackets the 80 of a 10-ms block.
    const int32_t step = int32_t(told.timestamps[i] - told.timestamps[i - 1]);
    EXPECT_GE(step, -1600) << i;
    EXPECT_LE(step, 1600) << i;
    (step >= 60 && step <= 120 ? blocks : other)++;
  }
  EXPECT_GE(blocks, other) << ::testing::PrintToString(told.timestamps);
  EXPECT_GE(int32_t(ts - told.timestamps.back()), -1600);
}

// At Opus's 48000 Hz clock: the position read moves on at 48 a ms, and its
// NTP time with it once the sender's report came.
TEST_F(TwoEngines, OpusPlayoutPositionMovesAtItsClock) {
  tCodec codec;
  for (const tCodec& c : channel_test::BuiltCodecs())
    if (c.type == CT_OPUS) codec = c;
  ASSERT_EQ(uint64_t(CT_OPUS), uint64_t(codec.type));
  ASSERT_NO_FATAL_FAILURE(CallBothWays(codec));
  hx::tContextScope scope(&b.context);
  uint32_t ts = 0, rate = 0, high = 0, low = 0;
  const uint64_t id = OnlyParticipant(b.channel);
  ASSERT_EQ(HX_OK, HXVoice_GetPlayoutTime(b.channel, id, &ts, &rate, &high, &low));
  EXPECT_EQ(48000u, rate);
  EXPECT_TRUE(channel_test::WaitFor([&] {
    // Both halves stay 0 until a sender report has tied A's RTP clock to its NTP time. That can
    // take longer than the sound itself, so this wait has a limit of its own.
    return HXVoice_GetPlayoutTime(b.channel, id, &ts, &rate, &high, &low) == HX_OK && (high || low);
  }, 15000));
  // Joined into one 64-bit number: whole seconds above, fractions of 1/2^32 second below. This way
  // the subtraction carries over a change of second. The RTP position ts0 comes from the same
  // successful call, so both start at one moment.
  const uint64_t ntp0 = (uint64_t(high) << 32) | low;
  const uint32_t ts0 = ts;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(HX_OK, HXVoice_GetPlayoutTime(b.channel, id, &ts, &rate, &high, &low));
  const double ntpMs = double(int64_t(((uint64_t(high) << 32) | low) - ntp0)) * 1000.0 / 4294967296.0;
  const double tsMs = double(int32_t(ts - ts0)) / 48;
  // The bounds around the 300 ms sleep are wide, since the sleep may run long and playout moves in
  // blocks. The close check is the one between the two clocks, which does not depend on how long
  // the sleep really took.
  EXPECT_GT(tsMs, 150.0);
  EXPECT_LT(tsMs, 600.0);
  EXPECT_NEAR(ntpMs, tsMs, 25.0);
}

// The channels' own hook points through the C interface: A's encoder input
// (6) sees A's tone at the rate its microphone stream delivers, which is
// the rate the encoder was told to take (the tone would come out at another
// pitch otherwise); B's decoder output (7) sees the same tone, per part,
// at the decoded rate. An 8000 Hz codec and a 48000 Hz one.
TEST_F(TwoEngines, ChannelHookPointsSeeTheSamplesAtTheStreamRate) {
  // What one hook point delivered. The engine calls Take while the test calls Hears, so both hold
  // the lock. A fresh pair is made for each codec, which keeps the rates of one round out of the
  // other.
  struct tTaken {
    std::mutex lock;
    std::vector<float> samples;
    std::vector<uint32_t> rates;
    std::vector<uint64_t> sources;
    static void Take(_HX_tAudioDataHookParams* p) {
      tTaken* t = static_cast<tTaken*>(p->userData);
      std::lock_guard<std::mutex> hold(t->lock);
      const int16_t* x = static_cast<const int16_t*>(p->samples);
      for (uint32_t i = 0; i < p->count; ++i) t->samples.push_back(float(x[i]) / 32767.0f);
      // Trimming starts only above 96000 samples and goes back to the newest 48000, so the vector
      // is not shifted on every block. At 48000 Hz that still leaves a full second, ten times what
      // Hears looks at.
      if (t->samples.size() > 96000) t->samples.erase(t->samples.begin(), t->samples.end() - 48000);
      t->rates.push_back(p->rate);
      t->sources.push_back(p->source);
    }
    // The tone's share in the last 100 ms at the hook's own rate.
    bool Hears(double hz) {
      std::lock_guard<std::mutex> hold(lock);
      if (rates.empty()) return false;
      // The hook reports a rate code and not hertz, so it is converted first. At 8000 Hz the
      // window n is 800 samples, which is 100 ms.
      const uint32_t rate = SampleRate_FromIndex(rates.back()) / 10;
      const size_t n = rate / 10;
      if (rate == 0 || samples.size() < n) return false;
      const float* x = samples.data() + samples.size() - n;
      const double tone = audio_test::GoertzelAmplitude(x, n, hz, rate);
      // Two conditions: the tone must be clearly present, and it must be four times as strong as a
      // probe at 1.37 times its frequency. Noise or a tone at another pitch would fail the second
      // one even when loud.
      return tone > 0.03 && tone > 4 * audio_test::GoertzelAmplitude(x, n, hz * 1.37, rate);
    }
  };
  std::vector<tCodec> codecs = {channel_test::BuiltCodecs().front()};
  for (const tCodec& c : channel_test::BuiltCodecs())
    if (c.type == CT_OPUS) codecs.push_back(c);
  ASSERT_EQ(2u, codecs.size());
  // These are rate codes to compare with what the hook reports, in the order of the codecs list:
  // the 8000 Hz codec first, Opus second.
  const uint32_t expectRate[2] = {RATE_CODE_8000, RATE_CODE_48000};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(codecs[k].name);
    Prepare(a, codecs[k]);
    Prepare(b, codecs[k]);
    tTaken input, output;
    {
      hx::tContextScope scope(&a.context);
      ASSERT_EQ(HX_OK, HXVoice_AudioDataHook_Register(a.channel, 6, &tTaken::Take, &input, 0));
      // Hook point 8 is not one a channel offers, so it is refused although the other arguments
      // are good.
      EXPECT_EQ(HX_E_BAD_ARGUMENT, HXVoice_AudioDataHook_Register(a.channel, 8, &tTaken::Take, &input, 0));
    }
    {
      hx::tContextScope scope(&b.context);
      ASSERT_EQ(HX_OK, HXVoice_AudioDataHook_Register(b.channel, 7, &tTaken::Take, &output, 0));
    }
    Start(a, b, HX_SECURE_NONE);
    Start(b, a, HX_SECURE_NONE);
    EXPECT_TRUE(channel_test::WaitFor([&] { return input.Hears(kToneA) && output.Hears(kToneA); }));
    EXPECT_TRUE(channel_test::WaitFor([&] { return b.Hears(kToneA, kToneB); }));
    uint64_t participant = 0;
    {
      hx::tContextScope scope(&b.context);
      participant = OnlyParticipant(b.channel);
    }
    {
      std::lock_guard<std::mutex> hold(input.lock);
      ASSERT_FALSE(input.rates.empty());
      // Every block at the encoder input must have the expected rate, whereas at the decoder
      // output below only the last one is compared.
      for (uint32_t r : input.rates) ASSERT_EQ(expectRate[k], r);
    }
    {
      std::lock_guard<std::mutex> hold(output.lock);
      ASSERT_FALSE(output.rates.empty());
      EXPECT_EQ(expectRate[k], output.rates.back());
      // At the decoder output the source names the participant whose stream was decoded, so a
      // listener can tell several speakers apart.
      EXPECT_EQ(participant, output.sources.back());
    }
    {
      hx::tContextScope scope(&a.context);
      EXPECT_EQ(HX_OK, HXVoice_AudioDataHook_Unregister(a.channel, 6, &tTaken::Take, &input));
      // The registration is found by point, function and user pointer together. The first call
      // removed it, so the same call again has nothing to remove.
      EXPECT_EQ(HX_E_BAD_ARGUMENT, HXVoice_AudioDataHook_Unregister(a.channel, 6, &tTaken::Take, &input));
    }
    {
      hx::tContextScope scope(&b.context);
      EXPECT_EQ(HX_OK, HXVoice_AudioDataHook_Unregister(b.channel, 7, &tTaken::Take, &output));
    }
    Delete(a);
    Delete(b);
  }
}

TEST_F(TwoEngines, MicrophoneStreamSettings) {
  const tCodec codec = channel_test::BuiltCodecs().front();
  Prepare(a, codec);
  Prepare(b, codec);
  Start(a, b, HX_SECURE_NONE);
  Start(b, a, HX_SECURE_NONE);
  ASSERT_TRUE(channel_test::WaitFor([&] { return BothHear(); }));
  hx::tContextScope scope(&a.context);
  _HX_tChannelAudioParams p = {};
  // Asks for the mute byte, the gain, the link flag and the mixer group in one go. The checks
  // below pin down their defaults: not muted, gain 1, not linked, group 0.
  p.mask = 0x3C;
  ASSERT_EQ(HX_OK, HXVoice_GetChannelAudioParams(a.channel, &p));
  EXPECT_EQ(0x3Cu, p.mask);
  EXPECT_EQ(0, p.micByte);
  EXPECT_FLOAT_EQ(1.0f, p.micValue);
  EXPECT_EQ(0, p.linked);
  EXPECT_EQ(0u, p.mixerValue);
  // Muting the stream silences A at B, and undone brings it back. The gain
  // is the mixer's for the stream's mixed input (the microphone alone may
  // reach the stream unmixed): taken and read back.
  struct {
    // Each case changes one setting, and its mask names only that one: 0x4 for the mute byte, 0x8
    // for the gain. The other field holds its default, so reading both back also shows that it was
    // left alone.
    uint32_t mask;
    uint8_t mute;
    float gain;
  } cases[] = {{0x4, 1, 1.0f}, {0x8, 0, 0.5f}};
  for (const auto& c : cases) {
    _HX_tChannelAudioParams set = {};
    set.mask = c.mask;
    set.micByte = c.mute;
    set.micValue = c.gain;
    ASSERT_EQ(HX_OK, HXVoice_SetChannelAudioParams(a.channel, &set));
    // The mask is an output as well and reports which settings were taken. The call that undoes
    // the case further down relies on it still being the same.
    EXPECT_EQ(c.mask, set.mask);
    if (c.mute) EXPECT_TRUE(channel_test::WaitFor([&] { return b.Level(kToneA) < 0.005; }));
    p.mask = c.mask;
    ASSERT_EQ(HX_OK, HXVoice_GetChannelAudioParams(a.channel, &p));
    EXPECT_EQ(c.mute, p.micByte);
    EXPECT_FLOAT_EQ(c.gain, p.micValue);
    set.micByte = 0;
    set.micValue = 1.0f;
    ASSERT_EQ(HX_OK, HXVoice_SetChannelAudioParams(a.channel, &set));
    EXPECT_TRUE(channel_test::WaitFor([&] { return b.Hears(kToneA, kToneB); })) << c.mask;
  }
  // Link and mixer group are taken and reported at once, with the
  // decoding settings beside them.
  _HX_tChannelAudioParams set = {};
  // Together 0x230: the link and the mixer group from 0x30, and the smallest jitter delay from
  // 0x200.
  set.mask = 0x30 | 0x200;
  set.linked = 1;
  set.mixerValue = 77;
  set.jitterMinMs = 40;
  ASSERT_EQ(HX_OK, HXVoice_SetChannelAudioParams(a.channel, &set));
  EXPECT_EQ(0x230u, set.mask);
  p.mask = 0x230;
  ASSERT_EQ(HX_OK, HXVoice_GetChannelAudioParams(a.channel, &p));
  EXPECT_EQ(0x230u, p.mask);
  EXPECT_EQ(1, p.linked);
  EXPECT_EQ(77u, p.mixerValue);
  EXPECT_EQ(40u, p.jitterMinMs);
  EXPECT_TRUE(channel_test::WaitFor([&] { return b.Hears(kToneA, kToneB); }));
}

// B's two channels in one mixer group, linked: what B hears on one is sent
// on the other. A's second channel is muted, so A hears its own tone only
// through B's mixing.
TEST_F(TwoEngines, LinkedChannelsHearEachOther) {
  const tCodec codec = channel_test::BuiltCodecs().front();
  // Each side has two channels here, while tSide holds one, so the test keeps its own table and
  // repeats the steps of Prepare and Start on it.
  struct tEnd {
    void* channel = nullptr;
    uint16_t rtp = 0, rtcp = 0;
  } ends[2][2];  // [side][channel]
  tSide* sides[2] = {&a, &b};
  for (int i = 0; i < 2; ++i)
    for (tEnd& e : ends[i]) {
      hx::tContextScope scope(&sides[i]->context);
      ASSERT_EQ(HX_OK, HXVoice_CreateChannel(&e.channel));
      _HX_tRTPMapEntry map[1] = {{codec.name.c_str(), codec.payloadType, 0}};
      ASSERT_EQ(HX_OK, HXVoice_SetRTPPayloadMapping(e.channel, map, 1, map, 1));
      _HXVoice_tCodecParams p = {};
      p.flags = 0x1;
      p.name = codec.name.c_str();
      ASSERT_EQ(HX_OK, HXVoice_SetEncoderParams(e.channel, &p));
      ASSERT_EQ(HX_OK, HXVoice_AllocUDPReceiver(e.channel, "127.0.0.1", 0, 0, 1, 0, 0));
      ASSERT_EQ(HX_OK, HXVoice_GetUDPReceiver(e.channel, &e.rtp, &e.rtcp));
    }
  // A second loop over all four channels, because each start needs the port of its counterpart and
  // all ports must have been read by then.
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 2; ++k) {
      hx::tContextScope scope(&sides[i]->context);
      _HXVoice_tStartParams p = {};
      p.transport = 3;
      p.remote.remoteAddress = "127.0.0.1";
      // Channel k of one side talks to channel k of the other: ends[0][1] sends to ends[1][1] and
      // the reverse.
      p.remotePorts.ports.rtp = ends[1 - i][k].rtp;
      p.remotePorts.ports.rtcp = ends[1 - i][k].rtcp;
      p.local.localAddress = "127.0.0.1";
      ASSERT_EQ(HX_OK, HXVoice_StartChannel(ends[i][k].channel, &p));
    }
  {
    hx::tContextScope scope(&a.context);
    // A's tone now reaches B on the first pair only. If A later hears its own tone, it must have
    // come in at B on channel 0 and gone out again on channel 1.
    ASSERT_EQ(HX_OK, HXVoice_SetMute(ends[0][1].channel, 1));
  }
  ASSERT_TRUE(channel_test::WaitFor([&] { return a.Level(kToneB) > 0.03 && b.Level(kToneA) > 0.03; }));
  // The baseline for the check after link(1): without it, a tone that leaked back by some other
  // way would pass for the effect of the link.
  EXPECT_LT(a.Level(kToneA), 0.005) << "A hears itself before B links its channels";
  auto link = [&](uint8_t on) {
    hx::tContextScope scope(&b.context);
    for (tEnd& e : ends[1]) {
      _HX_tChannelAudioParams set = {};
      // Link flag and group are set together. Both channels name group 77; link(0) leaves the
      // group as it is and clears only the flag, which must be enough to part them.
      set.mask = 0x30;
      set.linked = on;
      set.mixerValue = 77;
      ASSERT_EQ(HX_OK, HXVoice_SetChannelAudioParams(e.channel, &set));
      EXPECT_EQ(0x30u, set.mask);
    }
  };
  link(1);
  EXPECT_TRUE(channel_test::WaitFor([&] { return a.Level(kToneA) > 0.03; })) << a.Level(kToneA);
  link(0);
  EXPECT_TRUE(channel_test::WaitFor([&] { return a.Level(kToneA) < 0.005; })) << a.Level(kToneA);
  for (int i = 0; i < 2; ++i)
    for (tEnd& e : ends[i]) {
      hx::tContextScope scope(&sides[i]->context);
      // Deleted directly, since the channels are not in a.channel and b.channel, where Delete
      // would look for them.
      EXPECT_EQ(HX_OK, HXVoice_DeleteChannel(e.channel));
    }
}

TEST_F(TwoEngines, CodecFromOutsideCarriesTheCall) {
  // One codec object per side, so that releases can be counted for each. They are static and keep
  // their counters, which is why these are set to zero for a repeated run.
  static fake_codec::tFakeCodec codecs[2];
  for (auto& c : codecs) c.releases = c.destroys = 0;
  tSide* sides[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    hx::tContextScope scope(&sides[i]->context);
    ASSERT_EQ(HX_OK, HXVoice_CreateChannel(&sides[i]->channel));
    ASSERT_EQ(HX_OK, HXVoice_RegisterCodec(sides[i]->channel, &fake_codec::kFull, &codecs[i]));
    // A copy of the working function table with one required entry missing; registration must
    // refuse it without harming the codec already registered.
    tsExternalCodec broken = fake_codec::kFull;
    broken.GetParams = nullptr;
    EXPECT_EQ(HX_E_BAD_ARGUMENT, HXVoice_RegisterCodec(sides[i]->channel, &broken, &codecs[i]));
    fake_codec::tFakeCodec same;
    // A different object under a name the channel already knows is refused with HX_E_BAD_VALUE, so
    // a name stands for one codec per channel.
    EXPECT_EQ(HX_E_BAD_VALUE, HXVoice_RegisterCodec(sides[i]->channel, &fake_codec::kFull, &same));
    // Written "copy" here and "Copy" at the encoder below: the names are matched without regard to
    // case.
    _HX_tRTPMapEntry map[1] = {{"copy", 96, 0}};
    ASSERT_EQ(HX_OK, HXVoice_SetRTPPayloadMapping(sides[i]->channel, map, 1, map, 1));
    _HXVoice_tCodecParams p = {};
    p.flags = 0x1;
    p.name = "Copy";
    ASSERT_EQ(HX_OK, HXVoice_SetEncoderParams(sides[i]->channel, &p));
    p.flags = 0x3;
    p.name = nullptr;
    // The name is set to null before the call, so the text read afterwards must come from the
    // engine. The payload type 96 was given only in the map, which shows that the encoder took it
    // from there.
    ASSERT_EQ(HX_OK, HXVoice_GetEncoderParams(sides[i]->channel, &p));
    EXPECT_STREQ("Copy", p.name);
    EXPECT_EQ(96, p.payloadType);
    ASSERT_EQ(HX_OK, HXVoice_AllocUDPReceiver(sides[i]->channel, "127.0.0.1", 0, 0, 1, 0, 0));
    ASSERT_EQ(HX_OK, HXVoice_GetUDPReceiver(sides[i]->channel, &sides[i]->rtp, &sides[i]->rtcp));
  }
  Start(a, b, HX_SECURE_NONE);
  Start(b, a, HX_SECURE_NONE);
  EXPECT_TRUE(channel_test::WaitFor([&] { return BothHear(); }))
      << "at B " << b.Level(kToneA) << ", at A " << a.Level(kToneB);
  {
    hx::tContextScope scope(&b.context);
    uint64_t id = OnlyParticipant(b.channel);
    _HX_tIncomingStatistics st = {};
    ASSERT_EQ(HX_OK, HXVoice_GetIncomingStatistics(b.channel, id, &st));
    EXPECT_GE(st.codecType, 0x30400u);
    EXPECT_EQ(96u, st.payloadType);
    // Refused while the channel runs.
    EXPECT_EQ(HX_E_FAIL, HXVoice_UnregisterCodec(b.channel, &fake_codec::kFull, &codecs[1]));
    fake_codec::tFakeCodec other;
    other.name = "Other";
    // The new name would be acceptable, so the refusal comes from the running channel alone, just
    // as for the unregister call above.
    EXPECT_EQ(HX_E_FAIL, HXVoice_RegisterCodec(b.channel, &fake_codec::kFull, &other));
    ASSERT_EQ(HX_OK, HXVoice_StopChannel(b.channel));
    EXPECT_EQ(HX_OK, HXVoice_UnregisterCodec(b.channel, &fake_codec::kFull, &codecs[1]));
    // Taken back by the application: not released.
    EXPECT_EQ(0, codecs[1].releases);
    // The codec is gone from the channel after the first call, so taking it back twice is a bad
    // argument.
    EXPECT_EQ(HX_E_BAD_ARGUMENT, HXVoice_UnregisterCodec(b.channel, &fake_codec::kFull, &codecs[1]));
  }
  Delete(a);
  Delete(b);
  // Deleting the channel releases what it still held, and only that.
  EXPECT_EQ(1, codecs[0].releases);
  // B's codec was taken back before the delete, so its count stays 0, while A's was still
  // registered and is released once.
  EXPECT_EQ(0, codecs[1].releases);
}

// The engine's sample-trace switch reaches the channel of a call and the
// engine's rate search: A's files open with the call, with their headers and
// rows; B, never switched on, writes nothing.
TEST_F(TwoEngines, SampleTraceSwitchOpensTheCallsFiles) {
  ASSERT_TRUE(tLogObjects::SetPath(logs.path().c_str()));
  // Type 0 marks "not found", so the ASSERT after the loop catches a build without Opus.
  tCodec opus{0, "", 0};
  for (const tCodec& c : channel_test::BuiltCodecs())
    if (c.type == CT_OPUS) opus = c;
  ASSERT_NE(opus.type, 0u);
  for (tSide* s : {&a, &b}) {
    Prepare(*s, opus);
    hx::tContextScope scope(&s->context);
    _HX_tRTPMapEntry map[3] = {{opus.name.c_str(), opus.payloadType, 0}, {"telephone-event", 101, 0},
                               {"norvan-ars", 124, 0}};
    // Repeats the two entries that Prepare mapped and adds "norvan-ars", since each call passes
    // the full list for the channel.
    ASSERT_EQ(HX_OK, HXVoice_SetRTPPayloadMapping(s->channel, map, 3, map, 3));
  }
  {
    hx::tContextScope scope(&a.context);
    // Switched on in A's scope alone and before the start, so that the files can open along with
    // the call.
    ASSERT_EQ(HX_OK, HX_SetSampleTrace(1));
    _HX_tArsParams p = {};
    p.enable = 1;
    p.autofec = 1;
    p.profile = 9;
    // The group key shows up in a file name in decimal: 0x91 is 145, hence "ars-145-rate-tl.csv"
    // below.
    p.group = reinterpret_cast<void*>(uintptr_t(0x91));
    p.bitrate = p.maxBitrate = 60000;
    p.minBitrate = 7700;
    p.maxPacketMs = 20;
    ASSERT_EQ(HX_OK, HXVoice_SetArsParams(a.channel, &p));
  }
  Start(a, b, 0);
  Start(b, a, 0);
  // A's channel files and rate timeline are in its engine's folder of the
  // log folder.
  const std::string engineFolder = a.context.engine->GetTraceManager()->FolderName();
  // Reads the file as it is at that moment. A file that does not exist yet gives an empty text,
  // which rows counts as 0.
  auto read = [&](const char* name) {
    std::ifstream in(logs.Path(engineFolder + "/" + name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  auto rows = [&](const char* name, const std::string& header) {
    // The header must match from the first character, line end included, or the count is 0. After
    // it only finished lines count: a header, two rows and half a third give 2, so reading while
    // the engine writes does no harm.
    const std::string text = read(name);
    if (text.compare(0, header.size(), header) != 0) return size_t(0);
    return size_t(std::count(text.begin() + long(header.size()), text.end(), '\n'));
  };
  const std::string out =
      "T;ID;SendTime;ReportTime;RecvTime;Reporter;ReportSN;SSRC;PT;Info;Err;Delay;Hash;SN;Size;RTT;Jitter;Response;"
      "ResponsePeak;Pass\n";
  const std::string in = "T;RecvTime;ReportTime;SSRC;PT;Info;Err;Delay;Hash;SN;Size\n";
  const std::string rate =
      "T;W;SR;RR;RTrend;LossFactor;Delay;Miss;Proc;Send.B;Send.P;Loss.B;Loss.P;Unconf.B;Unconf.P;Miss.P;Rtt.A;Rtt.X;"
      "Rtt.D;Resp.A;Resp.X;S.Time;S.Count;S.X0;S.Y0;S.X;S.Y;S.XX;S.XY;S.YY;StaticLoss;StaticTrend;Trouble;Dir;DRate;"
      "PRate;Bound\n";
  EXPECT_TRUE(channel_test::WaitFor(
      [&] {
        return rows("ch-1-stat-ars-out.csv", out) > 50 && rows("ch-1-stat-ars-in.csv", in) > 20 &&
               rows("ars-145-rate-tl.csv", rate) > 0 && rows("ch-1-stat-a-enc.csv", "T;ID;CT;M;SN;TS;Size\n") > 20;
      },
      30000));
  {
    hx::tContextScope scope(&a.context);
    EXPECT_EQ(HX_OK, HX_SetSampleTrace(0));
    // Starts at 1, so that the 0 expected below must have been written by the call.
    uint8_t on = 1;
    EXPECT_EQ(HX_OK, HX_GetSampleTrace(&on));
    EXPECT_EQ(on, 0);
  }
  Delete(a);
  Delete(b);
  tLogObjects::SetPath("");
}

// Each engine's traces (its rate timelines, its CPU load trace, its echo
// canceller's files) are made in its own folder of the log folder, the
// user's only: two engines with one group key write apart, and a link
// planted at a name, in the engine's folder or in the log folder, is never
// followed.
TEST_F(TwoEngines, TraceFilesArePrivateAndApartPerEngine) {
  static const char* const kNames[] = {
      "ars-145-rate-tl.csv", "cpulc_tracing.csv", "zeq_aecres.pcm", "zeq_aecref.pcm",
      "zeq_aececho.pcm",     "zeq_aec.log",       "zeq_output.pcm", "zeq-stat-circ-buf.csv"};
  ASSERT_TRUE(tLogObjects::SetPath(logs.path().c_str()));
  // Holds the targets of the planted links, apart from the log folder, so that a write through a
  // link would show up here.
  TempFolder outside;
  tSide* sides[2] = {&a, &b};
  std::string folders[2];
  for (int i = 0; i < 2; ++i)
    folders[i] = logs.Path(sides[i]->context.engine->GetTraceManager()->FolderName());
  ASSERT_NE(folders[0], folders[1]);
  // A's folder is there beforehand with a link at every name; B's engine
  // makes its own.
  ASSERT_EQ(0, mkdir(folders[0].c_str(), 0700));
  for (const char* name : kNames) {
    // For each name there is one target with known content and two links to it, one in A's folder
    // and one in the log folder itself.
    const std::string target = outside.Path(name);
    std::ofstream(target) << "precious";
    ASSERT_EQ(0, symlink(target.c_str(), (folders[0] + "/" + name).c_str())) << name;
    ASSERT_EQ(0, symlink(target.c_str(), logs.Path(name).c_str())) << name;
  }
  tCodec opus{0, "", 0};
  for (const tCodec& c : channel_test::BuiltCodecs())
    if (c.type == CT_OPUS) opus = c;
  ASSERT_NE(opus.type, 0u);
  for (tSide* s : sides) {
    Prepare(*s, opus);
    hx::tContextScope scope(&s->context);
    _HX_tRTPMapEntry map[2] = {{opus.name.c_str(), opus.payloadType, 0}, {"norvan-ars", 124, 0}};
    ASSERT_EQ(HX_OK, HXVoice_SetRTPPayloadMapping(s->channel, map, 2, map, 2));
    ASSERT_EQ(HX_OK, HX_SetSampleTrace(1));
    _HX_tArsParams p = {};
    p.enable = 1;
    p.profile = 9;
    p.group = reinterpret_cast<void*>(uintptr_t(0x91));  // the same key in both engines
    p.bitrate = p.maxBitrate = 60000;
    p.minBitrate = 7700;
    p.maxPacketMs = 20;
    ASSERT_EQ(HX_OK, HXVoice_SetArsParams(s->channel, &p));
    _HX_tCPULCParams lc = {};
    // The load trace belongs to the engine and not to a channel, so it is set without a channel
    // handle, once in each scope.
    lc.Enable = 1;
    lc.SysLimit = lc.ProcLimit = 95;
    lc.Tracing = 1;
    ASSERT_EQ(HX_OK, HX_CPULC_SetParams(&lc));
  }
  Start(a, b, 0);
  Start(b, a, 0);
  auto mode = [](const std::string& path, mode_t kind) {
    struct stat st;
    // Uses lstat and not stat, so a link is judged as a link and not as the file it points to. The
    // result is the permission bits, -1 when nothing is there and -2 when it is of another kind; a
    // link still in place of a trace file gives -2.
    if (lstat(path.c_str(), &st) != 0) return -1;
    return (st.st_mode & S_IFMT) == kind ? int(st.st_mode & 07777) : -2;
  };
  EXPECT_TRUE(channel_test::WaitFor(
      [&] {
        for (const std::string& folder : folders)
          for (const char* name : kNames)
            if (mode(folder + "/" + name, S_IFREG) != 0600) return false;
        return true;
      },
      30000));
  // Looks at each path again one by one, so that after a wait that ran out the message names the
  // file that was wrong.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(0700, mode(folders[i], S_IFDIR)) << folders[i];
    for (const char* name : kNames)
      EXPECT_EQ(0600, mode(folders[i] + "/" + name, S_IFREG)) << folders[i] << "/" << name;
  }
  for (const char* name : kNames) {
    // The links in the log folder must still be there as links; Linux reports 0777 as the mode of
    // a symbolic link.
    EXPECT_EQ(0777, mode(logs.Path(name), S_IFLNK)) << name;
    std::ifstream in(outside.Path(name));
    std::string text;
    std::getline(in, text);
    // The content of each target is unchanged, so nothing was written or cut short through either
    // of its two links.
    EXPECT_EQ("precious", text) << name;
  }
  // Both searches of key 0x91 write their own timeline.
  const std::string rate = "T;W;SR;RR;";
  EXPECT_TRUE(channel_test::WaitFor(
      [&] {
        for (const std::string& folder : folders) {
          std::ifstream in(folder + "/ars-145-rate-tl.csv");
          std::string header, row;
          // The loop wants the right start of the header and at least one row after it in both
          // folders. A header alone would only show that the file was opened.
          if (!std::getline(in, header) || header.compare(0, rate.size(), rate) != 0 ||
              !std::getline(in, row))
            return false;
        }
        return true;
      },
      30000));
  for (tSide* s : sides) {
    hx::tContextScope scope(&s->context);
    // Zeroed parameters have Enable and Tracing at 0, which turns the load control and its trace
    // off again in this engine before the channels go.
    _HX_tCPULCParams lc = {};
    EXPECT_EQ(HX_OK, HX_CPULC_SetParams(&lc));
    EXPECT_EQ(HX_OK, HX_SetSampleTrace(0));
  }
  Delete(a);
  Delete(b);
  tLogObjects::SetPath("");
}

}  // namespace
