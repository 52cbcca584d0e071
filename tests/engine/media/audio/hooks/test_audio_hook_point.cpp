// Hook points: callbacks in order, detection once per block at 8 kHz with
// a detector installed by its provider, and the clean-up when the last
// asking callback leaves.

#include <gtest/gtest.h>

#include <vector>

#include "engine/media/audio/hooks/audio_hook_point.h"
#include "engine/media/audio/hooks/speech_detector.h"

namespace {

// Counts what it is fed; answers bit 1 for loud pieces.
struct tCountingDetector : tSpeechDetector {
  // Static because the hook point creates the detector through Make and a test has no handle on
  // it. SetUp clears made and pieces but not lastPiece, which is only meaningful after a piece has
  // been fed.
  static int made, pieces, lastPiece;
  int32_t Process(const int16_t* s, uint32_t n) override {
    ++pieces;
    lastPiece = int(n);
    int peak = 0;
    for (uint32_t i = 0; i < n; ++i) peak = std::max(peak, abs(s[i]));
    return peak > 1000 ? 1 : 0;
  }
  // Checks the two arguments the hook point passes to its factory, then hands over a new object
  // that the test itself never deletes.
  static tSpeechDetector* Make(int32_t a, int32_t b) {
    EXPECT_EQ(a, 400);
    EXPECT_EQ(b, 200);
    ++made;
    return new tCountingDetector();
  }
};
int tCountingDetector::made = 0, tCountingDetector::pieces = 0, tCountingDetector::lastPiece = 0;

struct tSeen {
  int calls = 0;
  int32_t flags = 0, hookId = 0;
  uint32_t result = 0;
};

// Copies the fields, since the test reuses the block afterwards; with several calls the last one's
// values stay.
void Watch(_HX_tAudioDataHookParams* p) {
  tSeen* s = static_cast<tSeen*>(p->userData);
  ++s->calls;
  s->flags = p->flags;
  s->hookId = p->hookId;
  s->result = p->result;
}

class AudioHookPointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory is shared by the whole process, so the previous one is kept here and put back in
    // TearDown. The fixture's hook point is built before this runs, so it has to fetch its
    // detector later than its constructor.
    old = tSpeechDetector::SetFactory(&tCountingDetector::Make);
    tCountingDetector::made = tCountingDetector::pieces = 0;
  }
  void TearDown() override { tSpeechDetector::SetFactory(old); }
  _HX_tAudioDataHookParams Block(uint32_t rate, uint32_t count, int16_t* samples) {
    _HX_tAudioDataHookParams p = {};
    p.flags = 2;
    p.rate = rate;
    p.count = count;
    p.samples = samples;
    // A marker no detector here returns (they give 0 or 1), so a 77 seen by a callback proves that
    // the result was left alone.
    p.result = 77;
    return p;
  }
  tSpeechDetector::Factory old = nullptr;
  tAudioHookPoint point{nullptr, 4};
};

TEST_F(AudioHookPointTest, DetectionRunsOnceForEveryCallbackAndGoesWithTheLastAsker) {
  tSeen plain, asking;
  EXPECT_FALSE(point.HasCallbacks());
  ASSERT_TRUE(point.Register(Watch, &plain, 0));
  ASSERT_TRUE(point.Register(Watch, &asking, kHookWantsSpeech));
  EXPECT_TRUE(point.HasCallbacks());
  std::vector<int16_t> loud(160, 5000);
  // Rate code 4 is 16 kHz, so the 160 samples become 80 at 8 kHz before they reach the detector.
  _HX_tAudioDataHookParams p = Block(4, 160, loud.data());  // 16 kHz, 10 ms
  point.Process(&p);
  EXPECT_EQ(tCountingDetector::pieces, 1);
  EXPECT_EQ(tCountingDetector::lastPiece, 80);  // 80 samples at 8 kHz, one piece
  // The callback that did not ask sees the same flag and result as the one that did, as detection
  // belongs to the block.
  for (tSeen* s : {&plain, &asking}) {
    EXPECT_EQ(s->calls, 1);
    EXPECT_EQ(s->hookId, 4);
    EXPECT_EQ(s->flags, 2 | kHookSpeechDone);
    EXPECT_EQ(s->result, 1u);
  }
  // With the only asker gone the detector goes too: the next block reaches the plain callback with
  // flags 2 and result 77, and the piece count stays at 1.
  ASSERT_TRUE(point.Unregister(Watch, &asking));
  EXPECT_FALSE(point.HasDetector());
  p = Block(4, 160, loud.data());
  point.Process(&p);
  EXPECT_EQ(plain.flags, 2);
  EXPECT_EQ(plain.result, 77u);
  EXPECT_EQ(tCountingDetector::pieces, 1);
}

TEST_F(AudioHookPointTest, EightKilohertzBlocksGoStraightInPiecesOf160) {
  tSeen s;
  point.Register(Watch, &s, kHookWantsSpeech);
  std::vector<int16_t> x(400, 0);
  _HX_tAudioDataHookParams p = Block(2, 400, x.data());
  point.Process(&p);
  // 400 samples are cut as 160 + 160 + 80, so the last piece is short and not padded; one detector
  // serves all three.
  EXPECT_EQ(tCountingDetector::pieces, 3);
  EXPECT_EQ(tCountingDetector::lastPiece, 80);
  EXPECT_EQ(s.result, 0u);
  EXPECT_EQ(tCountingDetector::made, 1);
}

TEST_F(AudioHookPointTest, EmptyBlocksFloatBlocksAndBadUnregistrations) {
  tSeen s;
  point.Register(Watch, &s, kHookWantsSpeech);
  // An empty block still reaches the callback, but nothing is detected, so flags and result stay
  // as they were set.
  _HX_tAudioDataHookParams p = Block(4, 0, nullptr);
  point.Process(&p);
  EXPECT_EQ(s.calls, 1);
  EXPECT_EQ(s.flags, 2);
  EXPECT_EQ(s.result, 77u);

  std::vector<float> f(480, 3.0f);  // out of range: limited, then loud
  p = Block(9, 480, nullptr);
  p.format = 1;
  p.samples = f.data();
  point.Process(&p);
  EXPECT_EQ(s.flags, 2 | kHookSpeechDone);
  EXPECT_EQ(s.result, 1u);

  // Refused calls must leave the registrations untouched; the combined flags would show a change.
  const int32_t before = point.GetFlagUnion();
  EXPECT_FALSE(point.Unregister(Watch, nullptr));
  EXPECT_FALSE(point.Unregister(nullptr, &s));
  EXPECT_FALSE(point.Register(nullptr, &s, 0));
  EXPECT_EQ(point.GetFlagUnion(), before);
}

TEST_F(AudioHookPointTest, SamePairTwiceIsCalledTwiceAndNoDetectorMeansNoResult) {
  tSeen s;
  // Registrations are not merged: the same function and data registered twice are called twice per
  // block.
  point.Register(Watch, &s, 0);
  point.Register(Watch, &s, 0);
  std::vector<int16_t> x(80, 0);
  _HX_tAudioDataHookParams p = Block(2, 80, x.data());
  point.Process(&p);
  EXPECT_EQ(s.calls, 2);

  // Removed before the new point gets its asker; TearDown restores the original factory whatever
  // happens here.
  tSpeechDetector::SetFactory(nullptr);
  tAudioHookPoint other(nullptr, 1);
  tSeen t;
  other.Register(Watch, &t, kHookWantsSpeech);
  p = Block(2, 80, x.data());
  other.Process(&p);
  EXPECT_EQ(t.calls, 1);
  EXPECT_EQ(t.flags, 2);  // no detector available: no bit 4
}

}  // namespace
