// The merge of one engine's BRTP recordings: time order across files, an
// input's own packets left out, a forwarded copy of a packet taken once,
// damaged records dropped, the result read by the converter's player.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/media/record/brtp_merge.h"
#include "tests/support/temp_folder.h"

namespace {

using Norvan::BrtpMerge;
using Norvan::BrtpMergeBytes;
using Norvan::tBrtpMergeCounts;
using Norvan::tBrtpMergeInput;

// One record: time (1/8000 s), then an RTP packet (ssrc, seq) or, with
// rtcp, a receiver report of ssrc.
struct tRec {
  uint32_t time, ssrc;
  uint16_t seq;
  bool rtcp = false;
};

void Put(std::vector<uint8_t>* out, const tRec& r, uint16_t length = 0) {
  std::vector<uint8_t> p(r.rtcp ? 8 : 20, 0);
  p[0] = 0x80;
  if (r.rtcp) {
    p[1] = 201, p[3] = 1;
    for (int i = 0; i < 4; ++i) p[4 + i] = uint8_t(r.ssrc >> (24 - 8 * i));
    p.resize(12, 0xAB);  // the player takes 12 bytes at least
  } else {
    p[1] = 0, p[2] = uint8_t(r.seq >> 8), p[3] = uint8_t(r.seq);
    for (int i = 0; i < 4; ++i) p[8 + i] = uint8_t(r.ssrc >> (24 - 8 * i));
  }
  const uint16_t n = length ? length : uint16_t(p.size());
  const uint8_t head[6] = {uint8_t(r.time >> 24), uint8_t(r.time >> 16), uint8_t(r.time >> 8),
                           uint8_t(r.time),       uint8_t(n >> 8),       uint8_t(n)};
  out->insert(out->end(), head, head + 6);
  p.resize(n, 0);
  out->insert(out->end(), p.begin(), p.end());
}

// What the merged bytes hold, record by record.
std::vector<tRec> Read(const std::vector<uint8_t>& b) {
  std::vector<tRec> out;
  for (size_t at = 0; at + 6 <= b.size();) {
    const uint32_t t =
        uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
    const size_t n = size_t(b[at + 4]) << 8 | b[at + 5];
    const uint8_t* p = &b[at + 6];
    tRec r{t, 0, 0, p[1] == 201};
    const uint8_t* s = p + (r.rtcp ? 4 : 8);
    r.ssrc = uint32_t(s[0]) << 24 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 8 | s[3];
    if (!r.rtcp) r.seq = uint16_t(p[2] << 8 | p[3]);
    out.push_back(r);
    at += 6 + n;
  }
  return out;
}

std::string Text(const std::vector<tRec>& list) {
  std::string s;
  for (const tRec& r : list)
    s += (s.empty() ? "" : " ") + std::to_string(r.time) + (r.rtcp ? ":rtcp:" : ":") +
         std::to_string(r.ssrc) + (r.rtcp ? "" : "/" + std::to_string(r.seq));
  return s;
}

struct tCase {
  const char* label;
  std::vector<std::vector<tRec>> files;
  std::vector<std::set<uint32_t>> own;
  const char* want;
  uint32_t own_, repeated;
};

// Two calls of a conference: party 1 (SSRC 11) on the first, party 2 (22)
// on the second; the engine sends 91 and 92 on them, and forwards each
// party's packets to the other under the party's SSRC.
const tCase kCases[] = {
    {"OwnLeftOutOthersInTimeOrder",
     {{{8, 11, 1}, {16, 91, 1}, {24, 11, 2}, {32, 91, 2}}, {{12, 22, 1}, {20, 92, 1}, {28, 22, 2}}},
     {{91}, {92}},
     "8:11/1 12:22/1 24:11/2 28:22/2",
     3,
     0},
    {"AForwardedCopyTakenOnce",
     {{{8, 11, 1}, {40, 22, 5}, {48, 11, 2}}, {{16, 11, 1}, {32, 22, 5}, {56, 11, 2}}},
     {{}, {}},
     "8:11/1 32:22/5 48:11/2",
     0,
     3},
    {"OwnReportsLeftOutThePartysKept",
     {{{8, 91, 0, true}, {16, 11, 0, true}, {24, 11, 1}}},
     {{91}},
     "16:rtcp:11 24:11/1",
     1,
     0},
    {"ASequenceNumberAgainAfterTenSecondsIsNew",
     {{{8, 11, 7}, {8 + 80001, 11, 7}}},
     {{}},
     "8:11/7 80009:11/7",
     0,
     0},
    {"AnEqualTimeKeepsTheFirstFilesRecordFirst",
     {{{8, 11, 1}}, {{8, 22, 1}}},
     {{}, {}},
     "8:11/1 8:22/1",
     0,
     0},
};

void PrintTo(const tCase& c, std::ostream* os) { *os << c.label; }

class BrtpMergeCases : public ::testing::TestWithParam<tCase> {};

TEST_P(BrtpMergeCases, KeepsWhatTheRemoteSidesSentOnceInTimeOrder) {
  const tCase& c = GetParam();
  std::vector<std::vector<uint8_t>> files;
  for (auto& list : c.files) {
    files.emplace_back();
    for (const tRec& r : list) Put(&files.back(), r);
  }
  std::vector<uint8_t> out;
  tBrtpMergeCounts n;
  BrtpMergeBytes(files, c.own, &out, &n);
  EXPECT_EQ(Text(Read(out)), c.want);
  EXPECT_EQ(n.own, c.own_);
  EXPECT_EQ(n.repeated, c.repeated);
  EXPECT_EQ(n.damaged, 0u);
  EXPECT_EQ(n.taken, Read(out).size());
}

INSTANTIATE_TEST_SUITE_P(Merge, BrtpMergeCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<tCase>& i) {
                           return std::string(i.param.label);
                         });

// Records no player reads are dropped, the rest of their file kept: a time
// going back, a length under 12, a byte that is no RTP, a record cut short.
TEST(BrtpMerge, DropsDamagedRecordsAndKeepsTheRest) {
  std::vector<uint8_t> a;
  Put(&a, {16, 11, 1});
  Put(&a, {8, 11, 2});  // back in time
  std::vector<uint8_t> shortRecord;
  Put(&shortRecord, {24, 11, 3});
  shortRecord[5] = 10;  // length 10
  shortRecord.resize(6 + 10);
  a.insert(a.end(), shortRecord.begin(), shortRecord.end());
  std::vector<uint8_t> notRtp;
  Put(&notRtp, {32, 11, 4});
  notRtp[6] = 0x40;
  a.insert(a.end(), notRtp.begin(), notRtp.end());
  Put(&a, {40, 11, 5});
  Put(&a, {48, 11, 6});
  a.resize(a.size() - 3);  // the last one cut short
  std::vector<uint8_t> out;
  tBrtpMergeCounts n;
  BrtpMergeBytes({a}, {{}}, &out, &n);
  EXPECT_EQ(Text(Read(out)), "16:11/1 40:11/5");
  EXPECT_EQ(n.damaged, 4u);
}

// Files on disk: a missing input is empty, an output that cannot be
// written answers false.
TEST(BrtpMerge, FilesAMissingInputAndAnUnwritableOutput) {
  TempFolder dir{"lc_merge"};
  std::vector<uint8_t> a;
  Put(&a, {8, 11, 1});
  Put(&a, {16, 91, 1});
  {
    std::ofstream f(dir.path() + "/a.brtp", std::ios::binary);
    f.write(reinterpret_cast<const char*>(a.data()), std::streamsize(a.size()));
  }
  tBrtpMergeInput in{dir.path() + "/a.brtp", {91}}, missing{dir.path() + "/none.brtp", {}};
  ASSERT_TRUE(BrtpMerge({in, missing}, dir.path() + "/out.brtp"));
  std::ifstream f(dir.path() + "/out.brtp", std::ios::binary);
  std::vector<uint8_t> out((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(Text(Read(out)), "8:11/1");
  EXPECT_FALSE(BrtpMerge({in}, dir.path() + "/no/such/folder/out.brtp"));
}

}  // namespace
