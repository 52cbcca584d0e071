// The video rate search of a video channel through the C interface: the
// parameter record with its defaults and refusals, and a started channel in
// its rate group whose decisions reach the encoder and the application as
// notification 22.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/core/channel/channel_video_ars.h"
#include "engine/media/core/channel/media_channel.h"
#include "engine/media/core/hx.h"
#include "engine/media/core/hx_context.h"
#include "engine/media/video/engine/channel_video_stage.h"
#include "platform/avfoundation/virtual_camera_system.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "tests/engine/media/core/channel/video_engine_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/udp_ports.h"

namespace {

// The parts of one notification of kind 22 that the tests compare. The codec name is held as a
// string of its own, so a note stays valid after the handler has returned.
struct tNote22 {
  uint32_t size, direction;
  std::string codec;
  uint32_t bitrate;
  float fps;
};

// Guards g_notes, which the handler appends to while a test polls or clears it.
std::mutex g_notesLock;
std::vector<tNote22> g_notes;

// Fields are copied from fixed byte offsets of the record, counted from its start: direction at
// 16, the codec name pointer at 24, bit rate at 32, frame rate at 36. The step from 24 to 32
// relies on 8-byte pointers. A change to the record's layout has to be followed here, as the
// compiler will not notice it.
void OnNotification(void*, const _HX_tNotification* n) {
  if (n->Kind != 22) return;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(n);
  tNote22 r;
  r.size = n->Size;
  memcpy(&r.direction, b + 16, 4);
  const char* codec;
  memcpy(&codec, b + 24, sizeof(codec));
  // A null name becomes an empty string, because building a std::string from null is undefined.
  // The codec.empty() check further down then reports it.
  r.codec = codec ? codec : "";
  memcpy(&r.bitrate, b + 32, 4);
  memcpy(&r.fps, b + 36, 4);
  std::lock_guard<std::mutex> hold(g_notesLock);
  g_notes.push_back(r);
}

// Polls until at least that many notes have arrived or 20 seconds have passed, then returns a copy
// of whatever is there. A timeout is not reported, so callers must check the size; an exact check
// also catches surplus notes that came in by then.
std::vector<tNote22> Notes(size_t atLeast) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    {
      // The lock ends with this inner block, before the sleep; held across it, it would keep the
      // handler from adding the note being waited for.
      std::lock_guard<std::mutex> hold(g_notesLock);
      if (g_notes.size() >= atLeast || std::chrono::steady_clock::now() > end) return g_notes;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

class ChannelVideoArs : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal assertion inside Start() only leaves Start() itself; the wrapper makes SetUp stop as
    // well.
    ASSERT_NO_FATAL_FAILURE(env.Start());
    ASSERT_EQ(HX_OK, HX_SetNotificationHandler(OnNotification, nullptr));
    std::lock_guard<std::mutex> hold(g_notesLock);
    // The list is global and outlives each fixture, so notes of an earlier test would otherwise
    // count in this one.
    g_notes.clear();
  }
  void TearDown() override {
    env.Stop();
  }
  // Turns a handle of the C interface into the engine's channel object by using its value as the
  // lookup id. Gives null when no such channel is found.
  tEngineChannel* Channel(void* handle) {
    tEngineChannelPort* port = hx::Current().engine->FindChannel(uint64_t(uintptr_t(handle)));
    return port ? port->Channel() : nullptr;
  }
  tVideoEngineEnv env;
};

TEST_F(ChannelVideoArs, TheRecordKeepsItsDefaultsAndRefusesBadValues) {
  void* channel = nullptr;
  ASSERT_EQ(HX_OK, HXVideo_CreateChannel(&channel));
  _HX_tArsParams d{};
  ASSERT_EQ(HX_OK, HXVideo_GetArsParams(channel, &d));
  EXPECT_EQ(0, d.enable);  // off until asked
  EXPECT_EQ(1, d.autofec);
  EXPECT_EQ(1u, d.profile);
  EXPECT_EQ(nullptr, d.group);
  EXPECT_EQ(300000u, d.bitrate);
  EXPECT_EQ(10000000u, d.maxBitrate);  // above the start rate: the search can reach it
  EXPECT_EQ(32000u, d.minBitrate);
  EXPECT_FLOAT_EQ(30.0f, d.maxFramerate);
  EXPECT_FLOAT_EQ(5.0f, d.minFramerate);
  EXPECT_EQ(0u, d.maxPacketMs);
  EXPECT_EQ(0u, d.decrease);

  // One change to the default record, applied after enable is set to 1, and the result the setter
  // must return for it.
  struct tCase {
    const char* what;
    void (*change)(_HX_tArsParams*);
    HX_RESULT result;
  };
  // The limits are tried right at their edge: 31999 is one below the default minimum of 32000.
  // Decrease 100 together with profile 2 must give 5, not the profile's 3, so the range refusal
  // wins. With enable at 0 the range rule still holds, while the profile is stored unchecked.
  const tCase cases[] = {
      {"decrease 100", [](_HX_tArsParams* p) { p->decrease = 100; }, HX_RESULT(5)},
      {"decrease 100, bad profile too", [](_HX_tArsParams* p) { p->decrease = 100, p->profile = 2; }, HX_RESULT(5)},
      {"maximum below minimum", [](_HX_tArsParams* p) { p->maxBitrate = 31999; }, HX_RESULT(5)},
      {"disabled, maximum below minimum", [](_HX_tArsParams* p) { p->enable = 0, p->maxBitrate = 1; }, HX_RESULT(5)},
      {"flag byte beyond a byte", [](_HX_tArsParams* p) { p->maxPacketMs = 256; }, HX_RESULT(5)},
      {"profile 2", [](_HX_tArsParams* p) { p->profile = 2; }, HX_RESULT(3)},
      {"profile 4", [](_HX_tArsParams* p) { p->profile = 4; }, HX_RESULT(3)},
      {"profile 11", [](_HX_tArsParams* p) { p->profile = 11; }, HX_RESULT(3)},
      {"profile 2 disabled is stored", [](_HX_tArsParams* p) { p->enable = 0, p->profile = 2; }, HX_OK},
      {"every field", [](_HX_tArsParams* p) {
         // Each value differs from its default, so a field the setter failed to store would show.
         // Decrease 99 is the largest value below the refused 100.
         p->profile = 10, p->autofec = 0, p->group = reinterpret_cast<void*>(0x42), p->bitrate = 700000;
         p->maxBitrate = 2000000, p->minBitrate = 64000, p->maxPacketMs = 1, p->minFramerate = 7.5f;
         p->maxFramerate = 25.0f, p->decrease = 99;
       }, HX_OK},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.what);
    _HX_tArsParams before{};
    ASSERT_EQ(HX_OK, HXVideo_GetArsParams(channel, &before));
    // Each case starts from the defaults read at the top, not from the stored record, so an
    // accepted case does not leak into the next.
    _HX_tArsParams p = d;
    p.enable = 1;
    c.change(&p);
    EXPECT_EQ(c.result, HXVideo_SetArsParams(channel, &p));
    _HX_tArsParams got{};
    ASSERT_EQ(HX_OK, HXVideo_GetArsParams(channel, &got));
    // A refused record must leave all stored fields as they were, including those that were valid
    // in the refused one.
    const _HX_tArsParams& want = c.result == HX_OK ? p : before;
    EXPECT_EQ(want.enable, got.enable);
    EXPECT_EQ(want.autofec, got.autofec);
    EXPECT_EQ(want.profile, got.profile);
    EXPECT_EQ(want.group, got.group);
    EXPECT_EQ(want.bitrate, got.bitrate);
    EXPECT_EQ(want.maxBitrate, got.maxBitrate);
    EXPECT_EQ(want.minBitrate, got.minBitrate);
    EXPECT_EQ(want.maxPacketMs, got.maxPacketMs);
    EXPECT_FLOAT_EQ(want.minFramerate, got.minFramerate);
    EXPECT_FLOAT_EQ(want.maxFramerate, got.maxFramerate);
    EXPECT_EQ(want.decrease, got.decrease);
  }
  void* voice = nullptr;
  ASSERT_EQ(HX_OK, HXVoice_CreateChannel(&voice));
  EXPECT_NE(HX_OK, HXVideo_GetArsParams(voice, &d));
}

TEST_F(ChannelVideoArs, AStartedChannelJoinsItsGroupAndDecisionsReachTheEncoder) {
  void* channel = nullptr;
  ASSERT_EQ(HX_OK, HXVideo_CreateChannel(&channel));
  tEngineChannel* ch = Channel(channel);
  ASSERT_NE(nullptr, ch);
  tChannelVideoArs& ars = ch->VideoArs();
  _HXVideo_tEncoderParams e = {};
  e.codecName = "NORVAN H.264";
  e.payloadType = 96;
  e.bitrate = 1000000;
  e.quantiser = -1;
  e.mask = 0x4;
  ASSERT_EQ(HX_OK, HXVideo_SetEncoderParams(channel, &e));

  _HX_tArsParams p{};
  ASSERT_EQ(HX_OK, HXVideo_GetArsParams(channel, &p));
  p.enable = 1;
  p.group = reinterpret_cast<void*>(0x5a);
  p.decrease = 10;
  ASSERT_EQ(HX_OK, HXVideo_SetArsParams(channel, &p));
  // Enabling the search on a channel that is not started only stores the record; the group is
  // joined at the start below.
  EXPECT_FALSE(ars.Running());

  _HXVideo_tStartParams s = {};
  s.common.transport = 1;
  s.common.remote.remoteAddress = "127.0.0.1";
  s.common.localRtpPort = test_ports::FreePortPair();
  s.common.localRtcpPort = uint16_t(s.common.localRtpPort + 1);
  s.common.remotePorts.ports.rtp = test_ports::FreePortPair();
  s.common.remotePorts.ports.rtcp = uint16_t(s.common.remotePorts.ports.rtp + 1);
  s.common.local.localAddress = "127.0.0.1";
  s.common.noConference = 1;
  ASSERT_EQ(HX_OK, HXVideo_StartChannel(channel, &s));
  // The key of the group the channel is in, or 0 when it is in none. The entry is read under the
  // search's own lock, since it comes and goes with start, mute and stop.
  auto entryKey = [&]() -> uintptr_t {
    tAutoLock hold(ars.Lock());
    return ars.Entry() ? ars.Entry()->key : 0;
  };
  EXPECT_TRUE(ars.Running());
  EXPECT_EQ(0x5au, entryKey());

  // The group's first decision: the start rate less the decrease.
  std::vector<tNote22> first = Notes(1);
  ASSERT_EQ(1u, first.size());
  EXPECT_EQ(0u, first[0].direction);
  // The default start rate of 300000 less 10 percent is 270000. It also replaces the 1000000 given
  // to the encoder before the start.
  EXPECT_EQ(270000u, first[0].bitrate);
  {
    _HXVideo_tEncoderParams got = {};
    ASSERT_EQ(HX_OK, HXVideo_GetEncoderParams(channel, &got));
    EXPECT_EQ(270000u, got.bitrate);
  }

  // A lowering decision, then a raise: the encoder's rate is the payload
  // less the decrease, and the application hears of both.
  struct tStep {
    int32_t dir;
    uint32_t payload, fps;
    uint32_t wantRate, wantDirection;
  };
  // With a decrease of 10 percent, 400000 becomes 360000 and 900000 becomes 810000. Direction -1
  // is reported as 2, and 1 as 1.
  const tStep steps[] = {{-1, 400000, 15000, 360000, 2}, {1, 900000, 30000, 810000, 1}};
  for (const tStep& st : steps) {
    tsArsDecision d;
    d.dir = st.dir;
    tsArsVideoParams v;
    v.codecType = 0x40004;
    // The total is kept 20000 above the payload so that a rate taken from the wrong field shows:
    // 420000 less 10 percent would be 378000, not 360000.
    v.total = st.payload + 20000;
    v.payload = st.payload;
    v.fps = st.fps;
    v.keyInterval = 5000;
    v.queueRate = st.payload + 20000;
    {
      // The decision is handed straight to the channel's client with the search's lock held, so
      // the test does not depend on network reports to produce it.
      tAutoLock hold(ars.Lock());
      EXPECT_TRUE(ars.Client().ApplyArsDecision(1000, d, v, nullptr));
    }
    _HXVideo_tEncoderParams got = {};
    ASSERT_EQ(HX_OK, HXVideo_GetEncoderParams(channel, &got));
    EXPECT_EQ(st.wantRate, got.bitrate);
    EXPECT_FLOAT_EQ(float(st.fps) / 1000.0f, got.frameRate);
    EXPECT_EQ(5000u, got.keyInterval);
  }
  std::vector<tNote22> notes = Notes(3);
  ASSERT_EQ(3u, notes.size());
  // Dropping the group's first decision lines up the remaining notes with steps by index.
  notes.erase(notes.begin());
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(48u, notes[i].size);
    EXPECT_EQ(steps[i].wantDirection, notes[i].direction);
    EXPECT_EQ(steps[i].wantRate, notes[i].bitrate);
    EXPECT_FLOAT_EQ(float(steps[i].fps) / 1000.0f, notes[i].fps);
    EXPECT_FALSE(notes[i].codec.empty());
  }

  // While the search runs it owns the rate: the application's is not taken.
  e.bitrate = 2000000;
  // The call still succeeds although its rate is ignored; the 810000 of the last raise stays in
  // force.
  ASSERT_EQ(HX_OK, HXVideo_SetEncoderParams(channel, &e));
  _HXVideo_tEncoderParams got = {};
  ASSERT_EQ(HX_OK, HXVideo_GetEncoderParams(channel, &got));
  EXPECT_EQ(810000u, got.bitrate);

  // Mute leaves the group, unmute joins again; stop leaves it.
  ASSERT_EQ(HX_OK, HXVideo_SetMute(channel, 1));
  EXPECT_FALSE(ars.Running());
  EXPECT_EQ(0u, entryKey());
  ASSERT_EQ(HX_OK, HXVideo_SetMute(channel, 0));
  EXPECT_TRUE(ars.Running());
  // The key is the same as before the mute, with no new call to set the parameters.
  EXPECT_EQ(0x5au, entryKey());
  ASSERT_EQ(HX_OK, HXVideo_StopChannel(channel));
  EXPECT_FALSE(ars.Running());
  EXPECT_EQ(0u, entryKey());
}

}  // namespace
