/*
 * Checks the text of the trace files that the reporter, the tracker, the search statistics, the
 * automatic FEC and the registry write. Each test works in a temporary folder of its own and
 * follows one order: open the traces, feed events with fixed times, close the traces, then read
 * the files back. Short feeds are compared with the whole expected text or row. The long run over
 * the simulated link has random loss, so it is checked by column counts and by sums that must
 * agree with the tracker's own counts.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/log/engine_log.h"
#include "engine/base/files/trace_file.h"
#include "engine/media/core/ars/ars_group.h"
#include "engine/media/core/ars/ars_registry.h"
#include "engine/media/core/ars/auto_fec.h"
#include "tests/engine/media/core/ars/ars_link_sim.h"

namespace {

class ArsCsv : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/ars_csv_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir + "'";
    (void)!system(cmd.c_str());
  }
  std::string Path(const char* name) const { return dir + "/" + name; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Splits at each end mark and drops the mark. Text after the last mark fails the expectation and
  // is not returned, so a row cut off in the middle is noticed; an empty file gives no lines.
  static std::vector<std::string> Lines(const std::string& text, const char* end = "\n") {
    std::vector<std::string> out;
    size_t pos = 0, n;
    while ((n = text.find(end, pos)) != std::string::npos) {
      out.push_back(text.substr(pos, n - pos));
      pos = n + strlen(end);
    }
    EXPECT_EQ(pos, text.size()) << "a line without its end";
    return out;
  }
  // Counts separators plus one, so a row that ends in a semicolon has an empty last field: "a;b;"
  // counts as 3.
  static size_t Fields(const std::string& line) { return size_t(std::count(line.begin(), line.end(), ';')) + 1; }

  std::string dir;
  tTraceFileManager manager{true};
};

// The packet bytes give the expected columns: SN 0x0100 is 256 and SSRC 0x0102 is 258. The second
// packet's SN is 258 as well, so the same number stands in two columns of its row.
TEST_F(ArsCsv, ReporterRowsMatchTheFixture) {
  struct tNull : tiArsSender {
    uint32_t GetMaxArsPayload() override { return 0; }
    bool SendArs(void*, uint32_t, uint32_t, const uint8_t*, size_t) override { return true; }
  } sender;
  tArsReporter reporter(&sender);
  ASSERT_TRUE(reporter.OpenTrace(&manager, Path("ch-1-stat-ars-in.csv").c_str()));
  uint8_t p[20] = {0x80, 96, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0x01, 0x02};
  tsArsPacketEvent ev;
  ev.flags = ARS_KIND_RTP << ARS_KIND_SHIFT;
  ev.packet = p;
  ev.packetLength = sizeof p;
  ev.payloadLength = 8;
  ev.time = 5000;
  reporter.OnPacketReceived(5000, ev);
  p[3] = 0x02;  // SN 258, an error-flagged one
  ev.time = 5020;
  // The low bits beside the kind end up in the Err column, here 2.
  ev.flags = (ARS_KIND_RTP << ARS_KIND_SHIFT) | 0x2;
  reporter.OnPacketReceived(5020, ev);
  tsArsInfo info;
  info.time = 5030;
  info.mask = ARS_INFO_SSRC | ARS_INFO_LOSS;
  info.ssrc = 258;
  info.loss = 1;
  reporter.OnInfo(5030, info);
  // The packet rows are written when the report is made, so Delay is the wait up to 5040: 40 ms
  // for the first packet and 20 ms for the second.
  reporter.OnTick(nullptr, 5040);
  reporter.CloseTrace(true);
  EXPECT_EQ(Read(Path("ch-1-stat-ars-in.csv")),
            "T;RecvTime;ReportTime;SSRC;PT;Info;Err;Delay;Hash;SN;Size\n"
            "s;000005000;000005000;258;96;create\n"
            "r;000005030;000005030;258;;create\n"
            "s;000005000;000005040;258;96;1;0;40;0;256;8\n"
            "s;000005020;000005040;258;96;1;2;20;0;258;8\n"
            "r;000005030;000005040;258;;ssrc=258; jb.loss=1; \n");
}

// 1000 ticks make 10 s and 500 packets at 3 % random loss. The three packet traces and the rate
// timeline are then checked against each other and against the counters.
TEST_F(ArsCsv, TrackerTimelineAndRateTimelineFiles) {
  ASSERT_TRUE(tLogObjects::SetPath(dir.c_str()));
  tFakeTarget target(40000, 128000);
  tLinkSim link(&target);
  link.rateSource = &target.rate;
  link.phase.randomLoss = 0.03;
  ASSERT_TRUE(link.reporter.OpenTrace(&manager, Path("ch-2-stat-ars-in.csv").c_str()));
  ASSERT_TRUE(link.tracker.OpenTrace(&manager, Path("ch-2-stat-ars-out.csv").c_str()));
  ASSERT_TRUE(link.tracker.OpenTimelineTrace(&manager, Path("ch-2-stat-ars-tl.csv").c_str()));
  ASSERT_TRUE(link.search.GetStatistics().OpenTrace(&manager, Path("ars-7-rate-tl.csv").c_str()));
  EXPECT_FALSE(link.search.GetStatistics().OpenTrace(&manager, Path("again.csv").c_str()));  // already open
  uint32_t decided = 0;
  for (int i = 0; i < 1000; ++i) {
    const size_t before = link.search.GetHistorySize();
    const tsArsInterval* last = link.search.GetLast();
    // The time is copied before the tick, because the tick may change what the pointer refers to.
    const uint32_t lastTc = last ? last->tc : 0;
    link.Tick();
    const tsArsInterval* now = link.search.GetLast();
    // Counts the steps that should leave a row: a new interval that has a long window and is past
    // startup. The number of rows in the rate timeline is compared with this count below.
    if (now && now->tc != lastTc && now->stat.longWin.sTime && link.search.GetHistorySize() >= before &&
        now->state != ARS_STATE_STARTUP)
      ++decided;
  }
  link.reporter.CloseTrace(true);
  link.tracker.CloseTrace(true);
  link.tracker.OpenTimelineTrace(nullptr, nullptr, true);
  link.search.GetStatistics().CloseTrace(true);

  const std::string in = Read(Path("ch-2-stat-ars-in.csv"));
  auto inLines = Lines(in);
  ASSERT_GT(inLines.size(), 100u);
  EXPECT_EQ(inLines[0] + "\n", tArsReporter::kTraceHeader);
  for (size_t i = 2; i < inLines.size(); ++i) EXPECT_EQ(Fields(inLines[i]), 11u) << inLines[i];

  auto outLines = Lines(Read(Path("ch-2-stat-ars-out.csv")));
  ASSERT_GT(outLines.size(), 100u);
  EXPECT_EQ(outLines[0] + "\n", tArsTracker::kTraceHeader);
  size_t plus = 0, minus = 0;
  for (size_t i = 1; i < outLines.size(); ++i) {
    const std::string& l = outLines[i];
    // These rows have another layout, so the 20 columns are not asked of them.
    if (l[0] == 's' || l[0] == 'r') continue;
    EXPECT_EQ(Fields(l), 20u) << l;
    if (l[0] == '+') ++plus;
    if (l[0] == '-') {
      ++minus;
      EXPECT_NE(l.find(";l+m+f+;"), std::string::npos) << l;  // lost main media without a ring
    }
  }
  // About 485 of the 500 packets get through; 400 leaves room for chance and for packets still
  // open at the end.
  EXPECT_GT(plus, 400u);
  EXPECT_GT(minus, 0u);

  auto tlLines = Lines(Read(Path("ch-2-stat-ars-tl.csv")));
  ASSERT_GT(tlLines.size(), 20u);
  EXPECT_EQ(tlLines[0] + "\n", tArsPacketTimeline::kHeader);
  uint64_t total = 0, confirm = 0, loss = 0, unconfirm = 0;
  for (size_t i = 1; i < tlLines.size(); ++i) {
    EXPECT_EQ(Fields(tlLines[i]), 27u) << tlLines[i];
    // Only the first 14 of the 27 columns are parsed; the later elements of v stay unset and must
    // not be read.
    unsigned v[27];
    ASSERT_EQ(sscanf(tlLines[i].c_str(), "%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u", &v[0], &v[1], &v[2], &v[3],
                     &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13]),
              14);
    EXPECT_EQ(v[0] % 100, 0u);
    total += v[4];
    confirm += v[8];
    loss += v[10];
    unconfirm += v[12];
  }
  // Each packet has to be counted under exactly one outcome, and the rows together have to cover
  // all packets sent, including those open when the trace was closed.
  EXPECT_EQ(total, confirm + loss + unconfirm);
  EXPECT_EQ(total, link.tracker.GetCounts().sent);

  auto rateLines = Lines(Read(Path("ars-7-rate-tl.csv")));
  ASSERT_GT(rateLines.size(), 10u);
  EXPECT_EQ(rateLines[0] + "\n", tArsStatistics::kTimelineHeader);
  EXPECT_EQ(rateLines.size() - 1, decided);
  for (size_t i = 1; i < rateLines.size(); ++i) {
    const std::string& l = rateLines[i];
    EXPECT_EQ(Fields(l), 37u) << l;
    unsigned t, w;
    ASSERT_EQ(sscanf(l.c_str(), "%u;%u;", &t, &w), 2);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(t % 100, 0u);
  }
  // StaticTrend is -1.0 until 60 s after the first request.
  EXPECT_NE(rateLines[1].find(";-1.000000;"), std::string::npos) << rateLines[1];
}

// The first column is the long window's own time, 9000, and not the step's 9500. The last columns
// show rates divided by 1024: 50 << 10 is written as 50, and the bound 100 << 10 as 100.
TEST_F(ArsCsv, RateTimelineSuffix) {
  tArsStatistics s;
  ASSERT_TRUE(s.OpenTrace(&manager, Path("ars-1-rate-tl.csv").c_str()));
  tsArsStat st;
  st.shortWin.trouble = 3;
  st.t = 2;
  st.longWin.sTime = 2000;
  st.longWin.t = 9000;
  st.longWin.sendP = 10;
  st.longWin.confP = 7;
  st.longWin.lossP = 1;
  st.longWin.unconfP = 1;
  tsArsDecision d;
  d.dir = -1;
  d.bound = 100 << 10;
  s.WriteStep(9500, st, d, 50 << 10, 49 << 10);
  st.longWin.sTime = 0;  // no long window: no row
  s.WriteStep(9700, st, d, 1, 1);
  s.CloseTrace(true);
  auto lines = Lines(Read(Path("ars-1-rate-tl.csv")));
  // The header and the first step; the second step must not add a row.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1],
            "9000;2;0;0;0.000000;1.000000;500;0;0;0;10;0;1;0;1;1;0;0;0;0;0;2000;0;0;0;0.000000;0.000000;0.000000;"
            "0.000000;0.000000;0.000000;-1.000000;sRL+tL+;-1;50;49;100");
}

TEST_F(ArsCsv, AutoFecFilesHaveNoHeaderAndCrLf) {
  tAutoFec fec;
  fec.OpenTraces(&manager, Path("ch-3-stat-ars-afec-proc.csv").c_str(), Path("ch-3-stat-ars-afec.csv").c_str());
  fec.OnPacket(1000, false);
  // The packet at 1000 comes before this tick and so stays out of the period. The one at 1020 is
  // counted, and it is a lost one.
  fec.OnTick(1000);
  fec.OnPacket(1020, true);
  fec.OnTick(2000);
  fec.CloseTraces(true);
  EXPECT_EQ(Read(Path("ch-3-stat-ars-afec-proc.csv")), "1000;1;0;0;0;0\r\n1020;2;1;0;0;0\r\n");
  // The first tick starts the period: one packet, one loss, heavy mode.
  EXPECT_EQ(Read(Path("ch-3-stat-ars-afec.csv")), "2000;1;1;2\r\n");
}

// The second SetTrace call finds the files already open and still succeeds. No search step runs,
// so each file holds just the header once closed.
TEST_F(ArsCsv, RegistryOpensOneRateTimelinePerKey) {
  ASSERT_TRUE(tLogObjects::SetPath(dir.c_str()));
  tArsRegistry registry(&manager, nullptr);
  tFakeTarget a(30000, 64000), b(30000, 64000);
  ASSERT_NE(registry.Attach(1000, 11, &a, 4, 30000), nullptr);
  ASSERT_NE(registry.Attach(1000, 12, &b, 4, 30000), nullptr);
  EXPECT_TRUE(registry.SetTrace(true));
  EXPECT_TRUE(registry.SetTrace(true));
  EXPECT_TRUE(registry.Find(11)->search.GetStatistics().IsTraceOpen());
  registry.Find(11)->search.GetStatistics().CloseTrace(true);
  registry.Find(12)->search.GetStatistics().CloseTrace(true);
  // The timelines go into the engine's own folder inside the log folder.
  const std::string engine = std::string(manager.FolderName()) + "/";
  EXPECT_EQ(Read(Path((engine + "ars-11-rate-tl.csv").c_str())), tArsStatistics::kTimelineHeader);
  EXPECT_EQ(Read(Path((engine + "ars-12-rate-tl.csv").c_str())), tArsStatistics::kTimelineHeader);
  EXPECT_TRUE(registry.SetTrace(false));
}

}  // namespace
