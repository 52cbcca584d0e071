/*
 * Feeds packets with fake-decoder payloads into a tVDec and checks what comes out: pictures at the
 * video sinks, RTCP records at the feedback sender, participant events, counters, log lines and a
 * trace file. Stage holds the decoder stage together with the collaborators it is given; a test
 * adds participants, pushes frames while moving the clock, then polls with WaitFor, because
 * decoding runs on a thread per participant. Collectors that those threads fill guard their data
 * with a mutex and hand out copies. Playout follows the test's clock, so a frame falls due only if
 * the test or WaitFor moves that clock on.
 */
#include <gtest/gtest.h>
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/files/trace_file.h"
#include "engine/base/system/elapsed_timer.h"
#include "engine/media/rtp/fec/fec_encoder.h"
#include "engine/media/vcodec/colour/picture_queue.h"
#include "engine/media/video/codec/video_codec_manager.h"
#include "engine/media/video/receive/fake_video_decoder.h"
#include "engine/media/video/receive/participant_sink.h"
#include "engine/media/video/receive/video_decoder_stage.h"
#include "engine/media/video/source/video_source.h"
#include "tests/engine/media/rtp/fec_test_util.h"
#include "tests/engine/media/video/log_lines.h"

namespace {

// The codec type Stage registers the fake decoder under. Push stamps it on packets unless a test
// passes another type.
constexpr uint32_t kFakeType = 0x48001;

// The test's clock; the decode threads read it while the test moves it.
class tStageClock : public tElapsedTimer {
 public:
  uint32_t GetElapsedMs() override { return now.load(); }
  // Atomic, since WaitFor adds to it on the test thread while decode threads read it through
  // GetElapsedMs.
  std::atomic<uint32_t> now{1000};
};

// Y and U samples of every frame a video source delivers.
class tFrameLog : public tiVideoSink {
 public:
  // The count is a dummy: Stage owns the log through a unique_ptr, so Release must not delete it.
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  int32_t GetRefCount() override { return 1; }
  void OnFrame(tFrameRef* frame) override {
    const tPicture* p = (*frame)->GetPicture();
    std::lock_guard<std::mutex> hold(lock);
    // The first Y sample stands for the frame number. It holds the low eight bits, which is why
    // tests with large numbers compare with key & 0xFF.
    frames.push_back(p->plane[0][0]);
    // The fake decoder writes 0x81 to U for a key frame and 0x80 for any other, so the sample
    // tells the two apart.
    keys.push_back(p->plane[1][0] == 0x81);
    sizes.push_back({p->width, p->height});
  }
  void OnSourceEnd() override {}
  void SetSource(tVideoSource*) override {}
  tVideoSource* GetSource() override { return nullptr; }
  tVideoSource* AsVideoSource() override { return nullptr; }
  // Returns a copy taken under the lock, so a test can compare it while the decode thread goes on
  // appending.
  std::vector<uint32_t> Frames() {
    std::lock_guard<std::mutex> hold(lock);
    return frames;
  }
  std::mutex lock;
  std::vector<uint32_t> frames;
  std::vector<bool> keys;
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
};

// One SendFeedback call, reduced to what the tests compare. firSn stays 0 when the call holds no
// FIR entry.
struct tSent {
  uint64_t participant;
  std::vector<uint32_t> fmts;  // PSFB formats, NACK as 0x100 + fmt
  uint8_t firSn;
  uint32_t time;
};

class tFeedback : public tiVideoFeedbackSender {
 public:
  explicit tFeedback(tStageClock* c) : clock(c) {}
  bool SendFeedback(uint64_t participant, RTCP_PacketRecord* r, uint32_t count) override {
    tSent s{participant, {}, 0, clock->now};
    for (uint32_t i = 0; i < count; ++i) {
      // Both RTCP types number their formats from the same small range, so a record that is not
      // PSFB is moved up by 0x100: format 1 there is stored as 0x101 and can't be taken for a PLI.
      s.fmts.push_back(r[i].type == RTCP_PSFB ? r[i].u.fb.fmt : 0x100 + r[i].u.fb.fmt);
      // The entry count is checked before entries[0] is read; a FIR without entries leaves firSn
      // at 0.
      if (r[i].type == RTCP_PSFB && r[i].u.fb.fmt == RTCP_FB_FIR && r[i].u.fb.u.fir.count) {
        s.firSn = r[i].u.fb.u.fir.entries[0].sequence;
      }
    }
    std::lock_guard<std::mutex> hold(lock);
    sent.push_back(s);
    return true;
  }
  bool IsFeedbackEnabled() override { return true; }
  // Swaps the list out, so a call returns what was sent since the previous one. An empty result
  // right after ProcessFeedback shows that this step sent nothing.
  std::vector<tSent> Take() {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<tSent> out;
    out.swap(sent);
    return out;
  }
  tStageClock* clock;
  std::mutex lock;
  std::vector<tSent> sent;
};

class tEvents : public tiParticipantEventSink {
 public:
  void OnParticipantEvent(const tParticipantEvent& e) override {
    // Checked on every event, on the thread that raises it, so a changed size shows in any test
    // that causes an event.
    EXPECT_EQ(e.size, 32u);
    std::lock_guard<std::mutex> hold(lock);
    codes.push_back(e.code);
  }
  std::vector<uint32_t> Codes() {
    std::lock_guard<std::mutex> hold(lock);
    return codes;
  }
  std::mutex lock;
  std::vector<uint32_t> codes;
};

// A set, so repeated statuses of one SSRC count once. It has no lock: the test calls
// ProcessFeedback on its own thread and reads the set afterwards.
class tStatus : public tiVideoRecvStatusSink {
 public:
  void OnRecvStatus(uint32_t, const tVideoRecvStatus& s) override { ssrcs.insert(s.ssrc); }
  std::set<uint32_t> ssrcs;
};

// Polls up to 3000 times with a real sleep of 1 ms, so a failing wait ends after three seconds or
// a little more. Given a clock, each round also moves test time by 5 ms, up to 15000 ms in all,
// which lets queued frames fall due. Without one, test time stands still and just the threads get
// time to run.
bool WaitFor(const std::function<bool()>& done, tStageClock* clock = nullptr) {
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (clock) clock->now += 5;
  }
  // One last look, since the condition may have come true during the final sleep.
  return done();
}

struct Stage {
  // dec is handed the addresses of clock, log, feedback, statsLock and status. Members are built
  // in the order they are declared, so dec has to stay below those in the class.
  explicit Stage(size_t chunkLimit = tVDec::kChunkLimit, tiVideoFecPostProcessor* post = nullptr)
      : feedback(&clock), dec(new tVDec(&clock, &log, post, &feedback, &statsLock, &status, chunkLimit)) {
    const tVideoCodecInfo fake = {kFakeType, 96, "fake", nullptr, tFakeVideoDecoder::Create, nullptr};
    dec->GetCodecManager()->Register(&fake);
  }
  // Consumers leave the sources themselves; a source outlives its participant while they are on it.
  ~Stage() {
    // Destroy runs while all members are still alive; what dec points to is destroyed after this
    // body. The logs must live through the loop as well, because RemoveSink is given their
    // addresses.
    dec->Destroy();
    for (auto& c : consumers) c.first->RemoveSink(c.second, 1);
  }
  // Registers a participant and puts a frame log on its source. Logs are found by the order of the
  // Add calls, not by id: after Add(30) and Add(10), Frames(0) belongs to 30. The default rtxDelay
  // of 0 keeps a gap from holding frames back for a retransmission.
  tParticipantSink* Add(uint64_t id, uint32_t rtxDelay = 0) {
    tParticipantSink* s = dec->RegisterParticipant(id, nullptr, &events, &pictures);
    tParticipantParams p = {};
    // Two masks are needed: this one selects the settings block, the one inside it the single
    // field RtxJBDelay. The other settings are zero here and must not be applied.
    p.mask = kPP_DecodeSettings;
    p.settings.mask = kVDS_RtxJBDelay;
    p.settings.RtxJBDelay = rtxDelay;
    s->SetParams(&p);
    // The log is allocated by itself so that its address stays put when the vector grows; the
    // source and both pair lists hold raw pointers to it.
    logs.emplace_back(new tFrameLog);
    s->GetVideoSource()->AddSink(logs.back().get(), 1, true);
    sinks.push_back({s, logs.back().get()});
    consumers.push_back({s->GetVideoSource(), logs.back().get()});
    return s;
  }
  // One frame in `packets` packets; the payload's frame number is `frame`.
  int Push(uint64_t id, uint16_t& sn, uint32_t frame, bool key, uint32_t packets = 1, uint32_t type = kFakeType,
           uint32_t size = tFakeVideoDecoder::kHeader, uint16_t w = 0, uint16_t h = 0, bool skipFirst = false) {
    int result = 0;
    for (uint32_t i = 0; i < packets; ++i, ++sn) {
      // The loop still advances sn for the skipped packet, so the receiver sees a real gap in the
      // sequence numbers.
      if (skipFirst && i == 0) continue;
      std::vector<uint8_t> payload = tFakeVideoDecoder::Payload(frame, key, size, w, h);
      // The last packet carries the marker, and all packets of a frame share a timestamp. With
      // 3000 ticks a frame, 30 frames a second on the 90 kHz video clock, frame 10 gets 30001.
      fectest::OwnedPacket p = fectest::Media(sn, uint32_t(payload.size()), 96, i + 1 == packets, 1 + frame * 3000);
      memcpy(p.d.payload, payload.data(), payload.size());
      // The participant's id travels in the source handle, and the stage finds the sink by it; an
      // id that was not added gives kVDecUnknownParticipant.
      p.d.source = reinterpret_cast<RTP_Handle>(id);
      p.d.codecType = type;
      // Participant 1 sends with SSRC 0x1001, which the status and trace tests expect.
      p.d.ssrc = uint32_t(0x1000 + id);
      p.d.arrivalTime = clock.now;
      const int r = dec->PushPacket(&p.d);
      if (r) result = r;
    }
    return result;
  }
  tFrameLog* Frames(size_t index) { return logs[index].get(); }

  tStageClock clock;
  tLogLines log;
  tFeedback feedback;
  tCriticalSection statsLock;
  tStatus status;
  tEvents events;
  tPictureQueue pictures{&clock};
  tVDec* dec;
  std::vector<std::unique_ptr<tFrameLog>> logs;
  std::vector<std::pair<tParticipantSink*, tiVideoSink*>> sinks;
  // Kept apart from sinks, which tests shorten after deleting a participant. The destructor still
  // needs each source here to take its log off.
  std::vector<std::pair<tVideoSource*, tiVideoSink*>> consumers;
};

TEST(VideoDecoderStage, RoutesPacketsOfTwoParticipantsToTheirSinksInOrder) {
  Stage s;
  tParticipantSink* a = s.Add(1);
  tParticipantSink* b = s.Add(2);
  // Registering an id twice gives back the sink that exists and logs a line; no second participant
  // is made.
  EXPECT_EQ(s.dec->RegisterParticipant(1, nullptr, &s.events, &s.pictures), a);
  EXPECT_EQ(s.log.Count("participant is already registered"), 1);
  uint16_t snA = 100, snB = 60000;
  for (uint32_t f = 0; f < 8; ++f) {
    EXPECT_EQ(s.Push(1, snA, 10 + f, f == 0, 3), kVDecTaken);
    EXPECT_EQ(s.Push(2, snB, 50 + f, f == 0, 2), kVDecTaken);
    s.clock.now += 40;
  }
  // Moves past the playout time of the last frames, which would otherwise wait in the buffer.
  s.clock.now += 100;
  ASSERT_TRUE(WaitFor([&] { return s.Frames(0)->Frames().size() == 8 && s.Frames(1)->Frames().size() == 8; }, &s.clock));
  EXPECT_EQ(s.Frames(0)->Frames(), (std::vector<uint32_t>{10, 11, 12, 13, 14, 15, 16, 17}));
  EXPECT_EQ(s.Frames(1)->Frames(), (std::vector<uint32_t>{50, 51, 52, 53, 54, 55, 56, 57}));
  EXPECT_TRUE(s.Frames(0)->keys[0]);
  EXPECT_FALSE(s.Frames(0)->keys[1]);

  // Unknown participant and a non-video packet.
  EXPECT_EQ(s.Push(3, snA, 1, true), kVDecUnknownParticipant);
  // Refused for its type before it reaches the participant, so the packet count below stays at 24,
  // that is 8 frames of 3 packets.
  EXPECT_EQ(s.Push(1, snA, 1, true, 1, 0x30003), kVDecNotVideo);
  EXPECT_EQ(s.dec->PushPacket(nullptr), kVDecNotVideo);
  EXPECT_EQ(s.log.Count("can't find participant to push packet"), 1);
  EXPECT_EQ(s.log.Count("check media packet failed"), 2);

  tParticipantStatistics st = {};
  a->GetStatistics(&st);
  EXPECT_EQ(st.packets, 24u);
  EXPECT_EQ(st.frames, 8u);
  EXPECT_EQ(st.keyFrames, 1u);
  EXPECT_EQ(st.lost, 0u);
  tParticipantInfo info = {};
  EXPECT_EQ(s.dec->GetParticipantInfo(2, &info), 0u);
  EXPECT_EQ(info.codecType, kFakeType);
  EXPECT_EQ(info.payloadType, 96u);
  EXPECT_EQ(info.flags, 0u);
  // An unknown id returns 1, a known one 0.
  EXPECT_EQ(s.dec->GetParticipantInfo(9, &info), 1u);

  // The feedback step hands each participant's receive status on; no requests on a clean path.
  s.dec->ProcessFeedback();
  EXPECT_EQ(s.status.ssrcs, (std::set<uint32_t>{0x1001, 0x1002}));
  EXPECT_TRUE(s.feedback.Take().empty());
  EXPECT_TRUE(s.events.Codes().empty());
  (void)b;
}

TEST(VideoDecoderStage, AppliesDecodeSettingsToTheSink) {
  struct Case {
    uint32_t flags;
    // Frame 0 is the key frame. With the flag set the first frame shown is 1, yet the key frame is
    // still counted in keyFrames, as the end of the loop checks.
    std::vector<uint32_t> shown;
  } cases[] = {{0, {0, 1, 2}}, {kVDO_SkipToKeyFrames, {1, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Stage s;
    tParticipantSink* sink = s.Add(1);
    tParticipantParams p = {};
    p.mask = kPP_DecodeSettings;
    // Both sizes are out of range on purpose: a minimum of 5000 comes back as 3000 and a maximum
    // of 0 as 2000. Each is limited by itself, so the minimum may end up above the maximum.
    p.settings = {kVDS_Flags | kVDS_JBMinSize | kVDS_JBMaxSize, c.flags, kVDO_SkipToKeyFrames, 5000, 0, 0, 0};
    EXPECT_EQ(sink->SetParams(&p), p.mask);
    tParticipantParams got = {};
    got.mask = kPP_DecodeSettings;
    // The mask is filled in before the call to name the fields wanted back, including RtxJBDelay,
    // which Add set to 0.
    got.settings.mask = kVDS_Flags | kVDS_JBMinSize | kVDS_JBMaxSize | kVDS_RtxJBDelay;
    sink->GetParams(&got);
    EXPECT_EQ(got.settings.JBMinSize, 3000u);
    EXPECT_EQ(got.settings.JBMaxSize, 2000u);
    EXPECT_EQ(got.settings.RtxJBDelay, 0u);
    EXPECT_EQ(got.settings.flags & kVDO_SkipToKeyFrames, c.flags);
    EXPECT_EQ(s.log.Count("VPart[1]: JBMinSize=3000"), 1);
    // Back to a short buffer for the frames.
    p.settings = {kVDS_JBMinSize | kVDS_JBMaxSize, 0, 0, 10, 2000, 0, 0};
    sink->SetParams(&p);
    uint16_t sn = 1;
    for (uint32_t f = 0; f < 4; ++f, s.clock.now += 33) s.Push(1, sn, f, f == 0, 2);
    ASSERT_TRUE(WaitFor([&] { return s.Frames(0)->Frames().size() >= c.shown.size(); }, &s.clock));
    std::vector<uint32_t> shown = s.Frames(0)->Frames();
    // Four frames are pushed but the wait ends as soon as enough are shown, so later ones may or
    // may not be in the list. Just the first ones are compared.
    shown.resize(c.shown.size());
    EXPECT_EQ(shown, c.shown);
    tParticipantStatistics st = {};
    sink->GetStatistics(&st);
    EXPECT_EQ(st.keyFrames, 1u);
  }
}

// Keeps a reference to every picture it is shown, until it leaves the source.
class tFrameKeeper : public tiVideoSink {
 public:
  explicit tFrameKeeper(tVideoSource* s) : source(s) { source->AddSink(this, 1, true); }
  ~tFrameKeeper() override {
    // Leaves the source first and drops the references after that, so the list is not emptied
    // while the keeper is still one of the sinks.
    source->RemoveSink(this, 1);
    kept.clear();
  }
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  int32_t GetRefCount() override { return 1; }
  void OnFrame(tFrameRef* frame) override {
    std::lock_guard<std::mutex> hold(lock);
    kept.push_back(*frame);
  }
  void OnSourceEnd() override {}
  void SetSource(tVideoSource*) override {}
  tVideoSource* GetSource() override { return nullptr; }
  tVideoSource* AsVideoSource() override { return nullptr; }
  tVideoSource* source;
  std::mutex lock;
  std::vector<tFrameRef> kept;
};

// The decoder's picture goes to the sinks as it is; only a sink that keeps
// it makes a copy, so what the decoder writes next never shows in a kept one.
TEST(VideoDecoderStage, OnlyAKeptPictureIsCopiedAndItStaysAsDecoded) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    Stage s;
    tParticipantSink* sink = s.Add(1);
    // Declared after Stage and so destroyed before it: the kept pictures are given up while
    // s.pictures still exists.
    std::unique_ptr<tFrameKeeper> keeper;
    if (keep) keeper.reset(new tFrameKeeper(sink->GetVideoSource()));
    uint16_t sn = 100;
    for (uint32_t f = 0; f < 8; ++f) {
      s.Push(1, sn, 10 + f, f == 0, 2);
      s.clock.now += 40;
    }
    s.clock.now += 100;
    ASSERT_TRUE(WaitFor([&] { return s.Frames(0)->Frames().size() == 8; }, &s.clock));
    EXPECT_EQ(s.Frames(0)->Frames(), (std::vector<uint32_t>{10, 11, 12, 13, 14, 15, 16, 17}));
    if (!keep) {
      // Neither in use nor free means that the queue never had to make a picture: without a keeper
      // nothing was copied.
      EXPECT_EQ(s.pictures.InUseCount() + s.pictures.FreeCount(), 0u);
      continue;
    }
    std::lock_guard<std::mutex> hold(keeper->lock);
    ASSERT_EQ(keeper->kept.size(), 8u);
    // One queue picture for each kept frame. Fewer would mean that two references share a picture
    // and the later frame wrote over the earlier.
    EXPECT_EQ(s.pictures.InUseCount(), 8u);
    for (uint32_t f = 0; f < 8; ++f) {
      const tPicture* p = keeper->kept[f]->GetPicture();
      EXPECT_EQ(p->plane[0][0], 10 + f);
      // The last sample of the last row. Rows are pitch bytes apart, which may be more than the
      // width, so a copy that mixes up the two shows here.
      EXPECT_EQ(p->plane[0][size_t(p->pitch[0]) * (p->height - 1) + p->width - 1], 10 + f);
      EXPECT_EQ(p->plane[1][0], f == 0 ? 0x81 : 0x80);
      EXPECT_EQ(p->timestamp, 1 + (10 + f) * 3000);
      EXPECT_NE(p->captureTime, 0u);
    }
  }
}

TEST(VideoDecoderStage, EnumeratesAndDeletesParticipants) {
  Stage s;
  s.Add(30), s.Add(10), s.Add(20);
  // The ids were added as 30, 10, 20 but come back sorted. start is an index into that sorted
  // list: start 1 with room for ten gives 20 and 30, and start 3, equal to the number of
  // participants, copies nothing and logs a line.
  struct Case {
    uint32_t count, start, copied;
    std::vector<uint64_t> ids;
  } cases[] = {{10, 0, 3, {10, 20, 30}}, {10, 1, 2, {20, 30}}, {1, 1, 1, {20}}, {10, 3, 0, {}}};
  for (const Case& c : cases) {
    uint64_t ids[10] = {};
    EXPECT_EQ(s.dec->EnumParticipants(ids, c.count, c.start), c.copied);
    EXPECT_EQ(std::vector<uint64_t>(ids, ids + c.copied), c.ids);
  }
  EXPECT_EQ(s.log.Count("start index 3 is out of the array of sinks"), 1);
  // Deleting an unknown id logs the same line and leaves the three participants in place.
  s.dec->DeleteParticipant(77);
  EXPECT_EQ(s.log.Count("part=77 is deleted"), 1);
  EXPECT_EQ(s.dec->GetParticipantCount(), 3u);
}

TEST(VideoDecoderStage, LostPacketAsksForKeyFrameEverySecondUntilOneDecodes) {
  Stage s;
  s.Add(1);
  uint16_t sn = 10;
  for (uint32_t f = 0; f < 3; ++f, s.clock.now += 40) s.Push(1, sn, f, f == 0, 2);
  s.clock.now += 100;
  ASSERT_TRUE(WaitFor([&] { return s.Frames(0)->Frames().size() == 3; }, &s.clock));
  s.dec->ProcessFeedback();
  EXPECT_TRUE(s.feedback.Take().empty());

  // Frame 3 loses its first packet.
  s.Push(1, sn, 3, false, 2, kFakeType, tFakeVideoDecoder::kHeader, 0, 0, true);
  s.clock.now += 40;
  const uint32_t frame4At = s.clock.now;
  s.Push(1, sn, 4, false, 2);
  s.clock.now += 100;
  ASSERT_TRUE(WaitFor([&] { return !s.events.Codes().empty(); }, &s.clock));
  EXPECT_EQ(s.events.Codes(), std::vector<uint32_t>{kParticipantEventIntraRequest});
  tParticipantInfo info = {};
  s.dec->GetParticipantInfo(1, &info);
  // The flag is 1 while a key frame is being asked for; on a clean path it is 0.
  EXPECT_EQ(info.flags, 1u);

  // PLI and FIR at once, then every 1000 ms; the FIR number moves on after every second repeat.
  struct Step {
    uint32_t advance;
    bool sends;
    uint8_t firSn;
  } steps[] = {{0, true, 1}, {500, false, 0}, {499, false, 0}, {1, true, 1}, {1000, true, 2}, {1000, true, 2},
               {1000, true, 3}};
  for (const Step& step : steps) {
    s.clock.now += step.advance;
    s.dec->ProcessFeedback();
    std::vector<tSent> sent = s.feedback.Take();
    SCOPED_TRACE(s.clock.now);
    // PLI and FIR go out in a single call, so a step that sends gives one entry with two formats.
    ASSERT_EQ(sent.size(), step.sends ? 1u : 0u);
    if (!step.sends) continue;
    EXPECT_EQ(sent[0].participant, 1u);
    EXPECT_EQ(sent[0].fmts, (std::vector<uint32_t>{RTCP_FB_PLI, RTCP_FB_FIR}));
    EXPECT_EQ(sent[0].firSn, step.firSn);
  }
  // Frames after the loss are not shown until the key frame.
  EXPECT_EQ(s.Frames(0)->Frames().size(), 3u);

  // The key frame's timestamp follows the time that passed (30 frames a second).
  const uint32_t key = 4 + (s.clock.now - frame4At) * 3 / 100;
  s.Push(1, sn, key, true, 2);
  s.clock.now += 100;
  ASSERT_TRUE(WaitFor([&] { return s.events.Codes().size() == 2; }, &s.clock));
  EXPECT_EQ(s.events.Codes(), (std::vector<uint32_t>{kParticipantEventIntraRequest, kParticipantEventKeyFrame}));
  ASSERT_TRUE(WaitFor([&] { return s.Frames(0)->Frames().size() == 4; }, &s.clock));
  EXPECT_EQ(s.Frames(0)->Frames().back(), key & 0xFF);
  // A full interval passes, so a request still pending would be repeated here. The empty list
  // shows that the decoded key frame ended it.
  s.clock.now += 1000;
  s.dec->ProcessFeedback();
  EXPECT_TRUE(s.feedback.Take().empty());
  EXPECT_EQ(s.log.Count("intra request reset"), 1);
}

// Returns an empty string if the file can't be opened. ThreadNames needs that: a thread may end
// between the directory listing and the read of its name.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream b;
  b << in.rdbuf();
  return b.str();
}

TEST(VideoDecoderStage, WritesTheDecodedFrameTrace) {
  // mkdtemp writes the final name into this array, so it must be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/vdec_trace_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/frames.csv";
  {
    // Declared before Stage, so the manager outlives the stage that writes through it. The block
    // closes before the file is read.
    tTraceFileManager manager(true);
    Stage s;
    s.Add(1);
    ASSERT_TRUE(s.dec->SetStatisticsFile(&manager, path.c_str()));
    // A second file is refused while one is open; the call with two nulls further down closes it
    // and succeeds.
    EXPECT_FALSE(s.dec->SetStatisticsFile(&manager, path.c_str()));
    uint16_t sn = 500;
    s.clock.now = 2000;
    s.Push(1, sn, 7, true, 3, kFakeType, 100, 32, 16);
    s.clock.now += 40;
    s.Push(1, sn, 8, false, 1, kFakeType, 50, 32, 16);
    s.clock.now += 100;
    ASSERT_TRUE(WaitFor([&] { return s.Frames(0)->Frames().size() == 2; }, &s.clock));
    EXPECT_TRUE(s.dec->SetStatisticsFile(nullptr, nullptr));
    manager.Stop();
  }
  std::string text = ReadFile(path);
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u) << text;
  EXPECT_EQ(lines[0], "T;dT;Delay;SSRC;CT;F;W;H;SN;TS;PCount;Size;Type");
  // T;dT;Delay are clock times; the rest is the frame's.
  auto tail = [](const std::string& l) {
    size_t p = 0;
    // Each round moves p past the next semicolon, so three rounds drop T, dT and Delay. If one is
    // missing, npos + 1 wraps to 0 and the search starts over from the beginning of the line.
    for (int i = 0; i < 3; ++i) p = l.find(';', p) + 1;
    return l.substr(p);
  };
  // 4097 is SSRC 0x1001 and 294913 is kFakeType in decimal. The three packets took numbers 500 to
  // 502 and the last one is written; the timestamp is 1 + 7 * 3000 and the size 3 * 100 bytes.
  EXPECT_EQ(tail(lines[1]), "4097;294913;0;32;16;502;21001;3;300;i");
  EXPECT_EQ(tail(lines[2]), "4097;294913;0;32;16;503;24001;1;50;p");
  unlink(path.c_str());
  rmdir(dir);
}

// Layered types get their decoder, which refuses what is not its payload;
// the next type decodes as before.
TEST(VideoDecoderStage, LayeredCodecTypesGetTheLayeredDecoder) {
  Stage s;
  s.Add(1);
  uint16_t sn = 1;
  for (uint32_t type : {uint32_t(CT_VIDEO_ZSVC_H264), uint32_t(CT_VIDEO_ZSVC_VP8)}) {
    // The packets are taken although the decoder can't use them: a push checks the packet, and the
    // payload is judged later, on the decode thread.
    for (uint32_t f = 0; f < 4; ++f, s.clock.now += 40) EXPECT_EQ(s.Push(1, sn, f, f == 0, 2, type), kVDecTaken);
  }
  for (uint32_t f = 10; f < 12; ++f, s.clock.now += 40) s.Push(1, sn, f, f == 10, 1);
  s.clock.now += 100;
  ASSERT_TRUE(WaitFor([&] { return s.Frames(0)->Frames().size() == 2; }, &s.clock));
  // Frames 0 to 3 of both layered types are absent, so nothing of what those decoders refused was
  // shown.
  EXPECT_EQ(s.Frames(0)->Frames(), (std::vector<uint32_t>{10, 11}));
  EXPECT_EQ(s.log.Count("codec type is changed to ct=4000a"), 1);
  EXPECT_EQ(s.log.Count("codec type is changed to ct=4000b"), 1);
  EXPECT_EQ(s.log.Count("codec creation failed"), 0);
}

TEST(VideoDecoderStage, RefusesAndCountsPeerInputBeyondItsBounds) {
  struct Case {
    const char* name;
    size_t chunkLimit;
    std::function<void(Stage&, uint16_t&)> push;
    // A pointer to the counter that has to rise, so that one loop can check a different field for
    // each case.
    uint32_t tParticipantStatistics::*counter;
  } cases[] = {
      {"packet larger than a pool block", tVDec::kChunkLimit,
       [](Stage& s, uint16_t& sn) {
         for (int i = 0; i < 3; ++i) EXPECT_EQ(s.Push(1, sn, 1, true, 1, kFakeType, 9000), kVDecRefused);
       },
       &tParticipantStatistics::refusedPackets},
      {"pool blocks of the channel", 2,
       [](Stage& s, uint16_t& sn) { EXPECT_EQ(s.Push(1, sn, 1, true, 33, kFakeType, 100), kVDecRefused); },
       &tParticipantStatistics::refusedPackets},
      {"frame larger than the decoder takes", tVDec::kChunkLimit,
       [](Stage& s, uint16_t& sn) {
         // The division rounds down, so the extra packets carry the frame past the limit for any
         // value of it. With a limit of 20000 it would be 2 + 2 = 4 packets, 28000 bytes.
         s.Push(1, sn, 1, true, tParticipantSink::kMaxFrameBytes / 7000 + 2, kFakeType, 7000);
       },
       &tParticipantStatistics::refusedFrames},
      {"picture larger than shown", tVDec::kChunkLimit,
       [](Stage& s, uint16_t& sn) { s.Push(1, sn, 1, true, 3, kFakeType, 9, 9000, 16); },
       &tParticipantStatistics::refusedPictures},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stage s(c.chunkLimit);
    tParticipantSink* sink = s.Add(1);
    uint16_t sn = 1000;
    c.push(s, sn);
    s.clock.now += 100;
    ASSERT_TRUE(WaitFor([&] {
      tParticipantStatistics st = {};
      sink->GetStatistics(&st);
      // Waits for an empty queue as well, so that nothing left from the refused input stands
      // before the key frame pushed next.
      return st.*c.counter > 0 && sink->GetQueuedCount() == 0;
    }, &s.clock)) << [&] { std::string t; for (auto& l : s.log.Lines()) t += l + "\n"; return t; }();
    EXPECT_TRUE(s.Frames(0)->Frames().empty());
    // The next key frame decodes; its timestamp follows the clock.
    s.clock.now += 2000;
    // Frame number at 30 frames a second for the current time: at 3100 ms it is 93.
    const uint32_t key = s.clock.now * 3 / 100;
    for (uint32_t f = key; f < key + 3; ++f, s.clock.now += 33) s.Push(1, sn, f, f == key, 2);
    ASSERT_TRUE(WaitFor([&] { return !s.Frames(0)->Frames().empty(); }, &s.clock));
    EXPECT_EQ(s.Frames(0)->Frames()[0], key & 0xFF);
  }
}

TEST(VideoDecoderStage, LogsThePoolGrowingPastEachMebibyte) {
  Stage s;
  s.Add(1);
  uint16_t sn = 1;
  std::vector<int> linesAt;
  size_t peak = 0;
  for (int i = 0; i < 300; ++i) {
    // One frame that never ends: every packet stays in the pool.
    std::vector<uint8_t> payload = tFakeVideoDecoder::Payload(1, true, 100);
    fectest::OwnedPacket p = fectest::Media(sn++, uint32_t(payload.size()), 96, false, 3001);
    memcpy(p.d.payload, payload.data(), payload.size());
    p.d.source = reinterpret_cast<RTP_Handle>(1);
    p.d.codecType = kFakeType;
    ASSERT_EQ(s.dec->PushPacket(&p.d), kVDecTaken);
    const size_t now = s.dec->Pool()->GetPeakBytes();
    // The shift gives whole mebibytes, so a line is due when the peak passes a multiple of 1048576
    // and not for each new block.
    if ((now >> 20) != (peak >> 20)) {
      linesAt.push_back(i);
      EXPECT_EQ(s.log.Count(("[VEDec] Pool grow to " + std::to_string(now)).c_str()), 1);
    }
    peak = now;
    // Checked after every push, so a line written without a crossing fails at the packet that
    // caused it.
    EXPECT_EQ(size_t(s.log.Count("[VEDec] Pool grow to")), linesAt.size()) << i;
  }
  EXPECT_EQ(linesAt.size(), 2u);
}

TEST(VideoDecoderStage, RefusalLinesAreAtMostOneASecond) {
  Stage s;
  s.Add(1);
  uint16_t sn = 1;
  for (int i = 0; i < 20; ++i) s.Push(1, sn, 1, true, 1, kFakeType, 9000);
  EXPECT_EQ(s.log.Count("can't push packet"), 1);
  // The first 20 refusals all fall on one clock value and share one line. A second later one more
  // is allowed, while the counter goes on to count all 40.
  s.clock.now += 1000;
  for (int i = 0; i < 20; ++i) s.Push(1, sn, 1, true, 1, kFakeType, 9000);
  EXPECT_EQ(s.log.Count("can't push packet"), 2);
  tParticipantStatistics st = {};
  s.sinks[0].first->GetStatistics(&st);
  EXPECT_EQ(st.refusedPackets, 40u);
}

// Lists the names of the threads running in this process, as Linux shows them under /proc. An
// empty set means that the directory couldn't be opened.
std::set<std::string> ThreadNames() {
  std::set<std::string> names;
  DIR* d = opendir("/proc/self/task");
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string name = ReadFile(std::string("/proc/self/task/") + e->d_name + "/comm");
    // The kernel ends the name with a newline, which would keep it from matching.
    if (!name.empty() && name.back() == '\n') name.pop_back();
    names.insert(name);
  }
  closedir(d);
  return names;
}

TEST(VideoDecoderStage, EachParticipantDecodesOnItsOwnNamedThread) {
  Stage s;
  s.Add(1);
  s.Add(42);
  // No clock is passed: a thread needs real time to start and set its name, and test time has no
  // part in it.
  ASSERT_TRUE(WaitFor([] {
    std::set<std::string> n = ThreadNames();
    return n.count("HX:VD:1") && n.count("HX:VD:42");
  }));
  s.sinks.pop_back();
  s.dec->GetParticipant(42)->Delete();
  EXPECT_EQ(s.dec->GetParticipantCount(), 1u);
  // The thread is joined; its task entry goes a moment later.
  EXPECT_TRUE(WaitFor([] { return ThreadNames().count("HX:VD:42") == 0; }));
  s.dec->Reset(false);
  s.sinks.clear();
  EXPECT_EQ(s.dec->GetParticipantCount(), 0u);
  EXPECT_EQ(s.log.Count("delete all participants"), 1);
}

// A reference still held elsewhere (feedback runs on another thread) keeps
// the object, never its thread: what the thread reads goes with the stage.
TEST(VideoDecoderStage, DeletingAHeldParticipantEndsItsThreadAtOnce) {
  Stage s;
  tParticipantSink* held[2] = {s.Add(7), s.Add(8)};
  ASSERT_TRUE(WaitFor([] {
    std::set<std::string> n = ThreadNames();
    return n.count("HX:VD:7") && n.count("HX:VD:8");
  }));
  // Stands for another user of the object, so deleting the participant does not drop the last
  // reference.
  for (tParticipantSink* p : held) p->AddRef();
  s.dec->GetParticipant(7)->Delete();
  EXPECT_TRUE(WaitFor([] { return ThreadNames().count("HX:VD:7") == 0; })) << "thread of a deleted participant runs on";
  s.dec->Reset(false);
  EXPECT_TRUE(WaitFor([] { return ThreadNames().count("HX:VD:8") == 0; })) << "thread runs on after the reset";
  EXPECT_EQ(s.dec->GetParticipantCount(), 0u);
  for (tParticipantSink* p : held) {
    // The object still answers after its thread has ended; the test then gives back the reference
    // it took.
    EXPECT_NE(p->GetVideoSource(), nullptr);
    p->Release();
  }
  s.sinks.clear();
}

// The session's check of a rebuilt packet takes the session's lock, which
// the receive thread holds while it pushes: the decode thread must not hold
// the queue's lock while it waits for the session's.
class tSessionLikeCheck : public tiVideoFecPostProcessor {
 public:
  bool ProcessAfterFEC(RTP_PacketDesc* p) override {
    // Set before the lock is taken, so the test can tell that the decode thread has reached the
    // point where it blocks.
    waiting = true;
    std::lock_guard<std::mutex> hold(session);
    p->codecType = kFakeType;  // from the payload map
    ++checked;
    return true;
  }
  bool ChecksOutsideBuffer() const override { return true; }
  std::mutex session;
  std::atomic<bool> waiting{false};
  std::atomic<int> checked{0};
};

TEST(VideoDecoderStage, RebuildingWhileTheReceiverHoldsTheSessionDoesNotDeadlock) {
  // Declared before Stage, which keeps its address, so the check outlives the decode thread that
  // calls it.
  tSessionLikeCheck check;
  Stage s(tVDec::kChunkLimit, &check);
  s.Add(1);
  tFECEncoder* enc = CreateFECEncoder();
  ASSERT_NE(enc, nullptr);
  fectest::Sink fecOut;
  std::vector<fectest::OwnedPacket> media;
  const auto push = [&](RTP_PacketDesc* d) {
    d->source = reinterpret_cast<RTP_Handle>(uint64_t(1));
    d->arrivalTime = s.clock.now;
    return s.dec->PushPacket(d);
  };
  // As the receive thread does: every push under the session's lock.
  std::unique_lock<std::mutex> session(check.session);
  for (uint32_t i = 0; i < 16; ++i) {
    std::vector<uint8_t> payload = tFakeVideoDecoder::Payload(i, i == 0, tFakeVideoDecoder::kHeader);
    media.push_back(fectest::Media(uint16_t(100 + i), uint32_t(payload.size()), 96, true, 1 + i * 3000));
    memcpy(media.back().d.payload, payload.data(), payload.size());
    media.back().d.codecType = kFakeType;
    media.back().d.ssrc = 0x1001;
    const size_t before = fecOut.packets.size();
    // The encoder sees the lost packet too; otherwise the FEC data would not cover it and nothing
    // could be rebuilt.
    ASSERT_TRUE(enc->PushPacket(&media.back().d, &fecOut, nullptr));
    // Each frame is one packet here, so dropping index 9 loses the whole of frame 9, the number
    // looked for at the end.
    if (i != 9) {  // one lost
      EXPECT_EQ(push(&media.back().d), 0);
    }
    for (size_t k = before; k < fecOut.packets.size(); ++k) push(&fecOut.packets[k].d);
    s.clock.now += 33;
  }
  enc->Release();
  ASSERT_FALSE(fecOut.packets.empty());
  ASSERT_TRUE(WaitFor([&] { return check.waiting.load(); }, &s.clock)) << "nothing was rebuilt";
  // The decode thread now waits for the session; one more packet must go in.
  std::atomic<bool> pushed{false};
  // Runs on a thread of its own while the test still holds the session's lock, so that a deadlock
  // blocks this thread and the test can report it.
  std::thread receiver([&] {
    fectest::OwnedPacket late = media.back();
    late.d.sequenceNumber = uint16_t(100 + media.size());
    late.d.rtpTimestamp += 3000;
    push(&late.d);
    pushed = true;
  });
  const bool through = WaitFor([&] { return pushed.load(); });
  if (!through) {
    ADD_FAILURE() << "the receive path and the decode thread wait for each other";
    // _exit does not flush stdio, so the failure text has to be written out first.
    fflush(stdout);
    _exit(1);  // both threads are stuck for good: nothing can be torn down
  }
  receiver.join();
  // Released after the push went through. From here the decode thread can finish its check and
  // show the rebuilt frame.
  session.unlock();
  EXPECT_TRUE(WaitFor([&] { return check.checked.load() > 0; }, &s.clock));
  EXPECT_TRUE(WaitFor([&] { return s.Frames(0)->Frames().size() >= 16; }, &s.clock))
      << "shown: " << s.Frames(0)->Frames().size();
  const std::vector<uint32_t> shown = s.Frames(0)->Frames();
  EXPECT_NE(std::find(shown.begin(), shown.end(), 9u), shown.end()) << "the rebuilt frame is not shown";
}

TEST(VideoDecodeSettings, MergesTheFieldsOfTheMask) {
  struct Case {
    tVideoDecodeSettings dst, src;
    // The call's mask limits the source's own, and 0 sets no limit. In the last case 0xF1 under
    // 0xC0 leaves 0xC0, so only the values 30 and 40 are copied.
    uint32_t mask, applied;
    tVideoDecodeSettings expect;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0}, {0x01 | 0x40, 0x5, 0x7, 1, 2, 300, 4}, 0, 0x41, {0x41, 0x5, 0x7, 0, 0, 300, 0}},
      {{0x01, 0x8, 0xC, 0, 0, 0, 0}, {0x01, 0x1, 0x3, 0, 0, 0, 0}, 0, 0x01, {0x01, 0x9, 0xF, 0, 0, 0, 0}},
      {{0, 0, 0, 0, 0, 0, 0}, {0xF1, 1, 1, 10, 20, 30, 40}, 0x40 | 0x80, 0xC0, {0xC0, 0, 0, 0, 0, 30, 40}},
  };
  for (Case& c : cases) {
    // Flags merge bit by bit under their own mask: 0x8 of 0xC with 0x1 of 0x3 gives 0x9 of 0xF, so
    // bits set earlier stay.
    EXPECT_EQ(tVideoDecodeSettings::Merge(&c.dst, &c.src, c.mask), c.applied);
    // Compares the whole struct, so a field that had to stay untouched is checked as well.
    EXPECT_EQ(memcmp(&c.dst, &c.expect, sizeof c.dst), 0);
  }
}

}  // namespace
