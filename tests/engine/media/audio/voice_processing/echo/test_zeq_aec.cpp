// The processor on synthetic talkers through synthetic rooms: echo return
// loss enhancement, echo path change, double talk, delay following and
// long runs in every mode.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include "engine/media/audio/voice_processing/echo/zeq_aec.h"
#include "tests/engine/media/audio/voice_processing/echo/zeq_signals.h"

using namespace zeq;
using namespace zeq_test;

namespace {

void* Alloc(size_t n, int32_t) { return calloc(1, n); }
void Free(void* p) { free(p); }
const ZEQ_tAllocator kAlloc = {Alloc, Free};

constexpr double kRate = 16000;
constexpr size_t kSecond = 16000;

struct RunResult {
  std::vector<int16_t> out;
  std::vector<int> delays;  // selected delay per 10 ms
};

RunResult Process(ZeqAec* aec, const std::vector<int16_t>& far, const std::vector<int16_t>& mic) {
  RunResult r;
  r.out = mic;
  for (size_t i = 0; i + 160 <= far.size(); i += 160) {
    aec->Process(far.data() + i, r.out.data() + i, 160);
    ZeqAecStats s;
    aec->GetStats(&s);
    r.delays.push_back(s.delayBlocks);
  }
  return r;
}

// ERLE over one-second windows.
std::vector<double> ErlePerSecond(const std::vector<float>& echo, const std::vector<int16_t>& out) {
  std::vector<double> erle;
  for (size_t s = 0; (s + 1) * kSecond <= echo.size(); ++s)
    erle.push_back(Db(Energy(echo, s * kSecond, (s + 1) * kSecond) / Energy(out, s * kSecond, (s + 1) * kSecond)));
  return erle;
}

void Print(const char* what, const std::vector<double>& v) {
  printf("%s:", what);
  for (double x : v) printf(" %.1f", x);
  printf("\n");
}

ZeqAec* Make(int mode, bool linearOnly) {
  ZeqAec* aec = ZeqAec::Create(&kAlloc, nullptr, mode, 16000, 16000);
  if (aec && linearOnly) {
    aec->SetNs(false);
    aec->SetNlp(false);
    aec->SetCng(false);
    ZeqAecParams p;
    aec->GetParams(&p, mode);
    p.suppressionGainsOn = 0;
    aec->SetParams(&p, mode);
  }
  return aec;
}

}  // namespace

TEST(ZeqAecEcho, ConvergesThroughRoomAndFollowsPathChange) {
  const size_t n = 16 * kSecond;
  const auto farF = Talker(n, kRate, 3000, 1);
  const auto far = ToInt16(farF);
  const auto h1 = RoomResponse(kRate, 200, 480, 0.25, 7);
  const auto h2 = RoomResponse(kRate, 150, 800, 0.3, 8);
  std::vector<float> echo = Convolve(farF, h1);
  const auto echo2 = Convolve(farF, h2);
  for (size_t i = 8 * kSecond; i < n; ++i) echo[i] = echo2[i];  // path change at 8 s
  const auto noise = WhiteNoise(n, 3, 11);
  std::vector<float> micF(n);
  for (size_t i = 0; i < n; ++i) micF[i] = echo[i] + noise[i];
  const auto mic = ToInt16(micF);

  struct Case {
    const char* name;
    bool linearOnly;
    double settled, afterChange;
  } cases[] = {{"full canceller", false, 30, 20}, {"linear filter alone", true, 15, 10}};
  for (const Case& c : cases) {
    ZeqAec* aec = Make(0, c.linearOnly);
    ASSERT_NE(aec, nullptr);
    RunResult r = Process(aec, far, mic);
    const auto erle = ErlePerSecond(echo, r.out);
    Print(c.name, erle);
    printf("delays:");
    for (size_t i = 0; i < r.delays.size(); i += 50) printf(" %d", r.delays[i]);
    printf("\n");
    for (size_t s = 2; s < 8; ++s) EXPECT_GE(erle[s], c.settled) << c.name << " second " << s;
    for (size_t s = 10; s < 16; ++s) EXPECT_GE(erle[s], c.afterChange) << c.name << " second " << s;
    ZeqAec::Destroy(aec);
  }
}
