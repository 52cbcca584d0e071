#include "engine/base/log/engine_log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/system/cpu_info.h"
#include "tests/engine/base/log_test_support.h"

namespace {

// "dd.mm.yyyy hh:mm:ss.mmm [thread] "
const char kPrefix[] = R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{3} \[\d{4,}\] )";

class EngineLog : public TempFolderTest {
 protected:
  // The base class comes first because Path needs its temporary folder. The log folder is only
  // named here; opening a log has to create it.
  void SetUp() override {
    TempFolderTest::SetUp();
    m_folder = Path("logs/run1");  // does not exist yet
    ASSERT_TRUE(tLogObjects::SetPath(m_folder.c_str()));
  }
  // Without this, a later test would inherit a folder that belonged to this one.
  void TearDown() override {
    char folder[tLogObjects::kMaxPath];
    tLogObjects::GetDefaultPath(folder, sizeof(folder));
    tLogObjects::SetPath(folder);
    TempFolderTest::TearDown();
  }
  std::string LogText(const char* name) { return ReadFile(m_folder + "/" + name); }

  std::string m_folder;
};

// Builds the text after "CPU Extensions: " from the processor's flags, so the test fits the
// machine it runs on. Flags 0x60 give "SSE SSE2 " with its trailing space; AVX alone has none, as
// it comes last.
std::string ExpectedExtensions() {
  static const struct {
    uint32_t bit;
    const char* name;
  } names[] = {{0x1, "MMX "},      {0x8, "MMXEXT "},   {0x20, "SSE "},   {0x40, "SSE2 "},
               {0x80, "SSE3 "},    {0x1000, "SSSE3 "}, {0x4000, "SSE4.1 "},
               {0x10000, "SSE4.2 "}, {0x100000, "AVX"}};
  std::string text;
  for (const auto& n : names) {
    if (GetCPUSupportFlags() & n.bit) text += n.name;
  }
  return text;
}

TEST_F(EngineLog, StartBannerThenLinesThenStopLine) {
  tLogObject object("MediaEngine.log", "VoiceVideoEngine");
  tLog log(&object);
  EXPECT_EQ(log.GetLevel(), LOG_LEVEL_NONE);
  ASSERT_TRUE(log.SetLevel(LOG_LEVEL_FULL));
  EXPECT_EQ(log.GetLevel(), LOG_LEVEL_FULL);
  // Were anything written for an unchanged level, the file would have more than the five lines
  // counted below.
  EXPECT_TRUE(log.SetLevel(LOG_LEVEL_FULL));  // same level: nothing written
  log.Print(LOG_LEVEL_FULL, "channel %d started", 3);
  ASSERT_TRUE(log.SetLevel(LOG_LEVEL_NONE));
  EXPECT_FALSE(object.IsFileOpen());

  std::vector<std::string> lines = Lines(LogText("MediaEngine.log"));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], std::string(80, '-'));
  char address[32];
  // The banner ends with the address of the log object, formatted here with %p in the same way.
  snprintf(address, sizeof(address), "%p", static_cast<void*>(&object));
  // The custom raw string delimiter is needed because the pattern itself contains a closing
  // parenthesis followed by a quote, which would end a plain raw string.
  std::string started = std::string("^") + kPrefix +
                        R"re(\(GMT\) Logging FULL Started\. Version: "6\.1\.4\.249 \(May 29 2020 05:01:02\) / x86-64, gcc4\.2\.1 / #44 / \(000\)"\. File: "MediaEngine\.log", Handle = )re" +
                        address + "$";
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(started))) << lines[1];
  EXPECT_EQ(lines[2], "CPU Extensions: " + ExpectedExtensions());
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(std::string(kPrefix) + "channel 3 started")))
      << lines[3];
  EXPECT_TRUE(std::regex_match(lines[4], std::regex(std::string(kPrefix) + "Logging FULL Stopped\\.")))
      << lines[4];
}

TEST_F(EngineLog, RelevellingFiltersLines) {
  tLogObject object("Wexlana.log", "Wexlana");
  tLog log(&object, LOG_LEVEL_FULL);
  ASSERT_EQ(log.GetLevel(), LOG_LEVEL_FULL);
  ASSERT_TRUE(log.SetLevel(LOG_LEVEL_WARNINGS));
  log.Print(LOG_LEVEL_FULL, "detail");
  log.Print(LOG_LEVEL_WARNINGS, "warning %s", "w");
  log.Print(LOG_LEVEL_ERRORS, "error");
  // Levels 0 and 4 are no valid line levels and are dropped, whatever the log's own level is.
  log.Print(0, "level zero is ignored");
  log.Print(4, "level four is ignored");
  ASSERT_TRUE(log.SetLevel(LOG_LEVEL_NONE));
  EXPECT_TRUE(log.SetLevel(LOG_LEVEL_NONE));  // none to none
  // A refused level changes nothing: the log stays at none and the file gets no further line.
  EXPECT_FALSE(log.SetLevel(4));
  EXPECT_FALSE(log.SetLevel(-1));

  std::vector<std::string> lines = Lines(LogText("Wexlana.log"));
  // Three banner lines, the restart line, the warning, the error and the stop line make 7;
  // "detail" is filtered out.
  ASSERT_EQ(lines.size(), 7u);
  // Compared as a whole, since the restart line carries no time or thread prefix, unlike the stop
  // line.
  EXPECT_EQ(lines[3], "Logging FULL Restarted To WARNINGS.");
  EXPECT_TRUE(std::regex_match(lines[4], std::regex(std::string(kPrefix) + "warning w")));
  EXPECT_TRUE(std::regex_match(lines[5], std::regex(std::string(kPrefix) + "error")));
  EXPECT_TRUE(std::regex_match(lines[6], std::regex(std::string(kPrefix) + "Logging WARNINGS Stopped\\.")));
}

TEST_F(EngineLog, LevelsAndEnabling) {
  tLogObject object("levels.log", "t");
  tLog log(&object);
  EXPECT_FALSE(log.IsEnabled(LOG_LEVEL_ERRORS));  // file closed
  EXPECT_TRUE(log.SetLevel(LOG_LEVEL_NONE));  // none to none
  ASSERT_TRUE(log.SetLevel(LOG_LEVEL_ERRORS));
  // A true answer means that the file is open and the level is a valid one. It does not promise
  // that Print will write the line.
  EXPECT_TRUE(log.IsEnabled(LOG_LEVEL_FULL));  // the level is not consulted
  EXPECT_FALSE(log.IsEnabled(0));
  EXPECT_FALSE(log.IsEnabled(4));
  EXPECT_EQ(log.SetError(-3), 0);
  EXPECT_EQ(log.GetError(), -3);
  // A successful change of level resets the stored error, so an error to be reported has to be
  // read before it.
  EXPECT_TRUE(log.SetLevel(LOG_LEVEL_FULL));  // clears the error
  EXPECT_EQ(log.GetError(), 0);
  log.SetLevel(LOG_LEVEL_NONE);
}

TEST_F(EngineLog, TracedCallsIndentTheirThreadOnly) {
  tLogObject object("calls.log", "Media Channel");
  tLog log(&object, LOG_LEVEL_FULL);
  // The record's name is the formatted text up to the first "(" or "|": "Send(5)" gives "Send" and
  // "Encode|fast" gives "Encode". The end line uses this short name.
  tLogCallRecord* send = log.CallBegin(LOG_LEVEL_FULL, "Send(%d)", 5);
  ASSERT_NE(send, nullptr);
  EXPECT_STREQ(send->name, "Send");
  log.Print(LOG_LEVEL_FULL, "inside");
  // The depth is kept per thread, so this line carries no dot although Send is still open on the
  // main thread.
  std::thread([&] { log.Print(LOG_LEVEL_FULL, "other thread"); }).join();
  // Begun inside Send, so its own line has one dot and the lines within it have two; its end line
  // is back at one.
  tLogCallRecord* inner = log.CallBegin(LOG_LEVEL_WARNINGS, "Encode|fast");
  EXPECT_STREQ(inner->name, "Encode");
  log.Print(LOG_LEVEL_FULL, "deeper");
  log.CallEnd(inner);
  // The error in force when a call ends is added to its end line. It is cleared again below so
  // that the next call's end line stays plain.
  log.SetError(LOG_ERROR_CANNOT_OPEN_LOG_FILE);
  log.CallEnd(send);
  log.SetError(0);
  log.CallEnd(nullptr);
  // A name is cut at 63 characters. Only the end line is affected, and the record must still be
  // ended to bring the depth back.
  tLogCallRecord* longName = log.CallBegin(LOG_LEVEL_FULL, "%s", std::string(100, 'n').c_str());
  EXPECT_EQ(std::string(longName->name), std::string(63, 'n'));
  log.CallEnd(longName);
  log.Print(LOG_LEVEL_FULL, "after");
  log.SetLevel(LOG_LEVEL_NONE);

  std::vector<std::string> lines = Lines(LogText("calls.log"));
  // Three banner lines, seven traced lines, two for the long name, "after" and the stop line make
  // 14, which also shows that ending a null record writes nothing.
  ASSERT_EQ(lines.size(), 14u);
  const char* expected[] = {"Call beg: Send(5)",  ". inside",          "other thread",
                            ". Call beg: Encode|fast", ".. deeper", ". Call end: Encode",
                            "Call end: Send; Error = -14"};
  // The expected texts are escaped before they become patterns: "Send(5)" turns into "Send\(5\)".
  // Unescaped, a dot would match any character and the indentation would not really be tested.
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_TRUE(std::regex_match(lines[3 + i],
                                 std::regex(std::string(kPrefix) + std::regex_replace(
                                     expected[i], std::regex(R"([.|()])"), R"(\$&)"))))
        << lines[3 + i];
  }
  EXPECT_TRUE(std::regex_search(lines[11], std::regex("\\] Call end: n{63}$"))) << lines[11];
  // No dot before "after" proves that the depth has returned to 0.
  EXPECT_TRUE(std::regex_match(lines[12], std::regex(std::string(kPrefix) + "after")));
}

TEST_F(EngineLog, CallBeginAnswersNullWhenNotLogged) {
  tLogObject object("quiet.log", "t");
  tLog log(&object);
  EXPECT_EQ(log.CallBegin(LOG_LEVEL_ERRORS, "x"), nullptr);  // closed
  log.SetLevel(LOG_LEVEL_ERRORS);
  EXPECT_EQ(log.CallBegin(LOG_LEVEL_FULL, "x"), nullptr);  // level below
  // A call that is not logged must not deepen the indentation, because its null record could not
  // undo it.
  EXPECT_EQ(object.GetCallDepth(), 0);
  log.SetLevel(LOG_LEVEL_NONE);
}

TEST_F(EngineLog, OverlongLineIsDroppedWhole) {
  tLogObject object("long.log", "t");
  tLog log(&object, LOG_LEVEL_FULL);
  log.Print(LOG_LEVEL_FULL, "%s", std::string(2100, 'x').c_str());
  // With a four-digit thread number the prefix has 31 characters, so the line takes 31 + 1990 + 1
  // = 2022 bytes and stays within the limit of 2047 checked below.
  log.Print(LOG_LEVEL_FULL, "%s", std::string(1990, 'y').c_str());  // fits with its prefix
  log.SetLevel(LOG_LEVEL_NONE);
  std::string text = LogText("long.log");
  EXPECT_EQ(text.find("xxxx"), std::string::npos);
  EXPECT_NE(text.find(std::string(1990, 'y')), std::string::npos);
  // The added 1 stands for the line feed, which is not part of the split lines.
  for (const std::string& line : Lines(text)) EXPECT_LE(line.size() + 1, 2047u);
}

TEST_F(EngineLog, OpenFailureSetsErrorAndLeavesLevel) {
  int fd = -1;
  ASSERT_TRUE(File_Create(&fd, Path("blocker").c_str()));
  File_Close(&fd);
  // Setting the folder succeeds although it can never be created; the failure shows only when the
  // file is opened.
  ASSERT_TRUE(tLogObjects::SetPath(Path("blocker/logs").c_str()));  // a file is in the way
  tLogObject object("x.log", "t");
  tLog log(&object);
  EXPECT_FALSE(log.SetLevel(LOG_LEVEL_FULL));
  EXPECT_EQ(log.GetError(), LOG_ERROR_CANNOT_OPEN_LOG_FILE);
  EXPECT_EQ(log.GetLevel(), LOG_LEVEL_NONE);
  EXPECT_STREQ(Error_GetText(log.GetError()), "Cannot open log file");
}

TEST_F(EngineLog, NullObjectLogsNothing) {
  // A handle without an object must accept each call, answering with 0, false or null.
  tLog log;
  EXPECT_EQ(log.GetLevel(), 0);
  EXPECT_FALSE(log.IsEnabled(1));
  EXPECT_FALSE(log.SetLevel(3));
  EXPECT_EQ(log.SetError(1), 0);
  EXPECT_EQ(log.GetError(), 0);
  log.Print(1, "x");
  EXPECT_EQ(log.CallBegin(1, "x"), nullptr);
  log.CallEnd(nullptr);
}

TEST_F(EngineLog, FolderPathRules) {
  char out[2048];
  // 1031 characters is the longest folder accepted, as the second SetPath further down shows.
  std::string tooLong(1032, 'p');
  EXPECT_FALSE(tLogObjects::SetPath(tooLong.c_str()));
  EXPECT_TRUE(tLogObjects::GetPath(out, sizeof(out)));
  // The refused path has also cleared the folder set by the fixture, which is why the next full
  // name is just "a.log".
  EXPECT_STREQ(out, "");
  ASSERT_TRUE(tLogObjects::GetFullName("a.log", out, sizeof(out)));
  EXPECT_STREQ(out, "a.log");  // relative to the working folder
  EXPECT_FALSE(tLogObjects::GetFullName("", out, sizeof(out)));
  EXPECT_TRUE(tLogObjects::SetPath(std::string(1031, 'p').c_str()));
  // A buffer too small for the result makes the call fail, so a caller never opens a shortened
  // path.
  EXPECT_FALSE(tLogObjects::GetFullName("a.log", out, 100));  // never cut
  EXPECT_TRUE(tLogObjects::SetPath("/var/x"));
  ASSERT_TRUE(tLogObjects::GetFullName("a.log", out, sizeof(out)));
  EXPECT_STREQ(out, "/var/x/a.log");
  // A null name asks for the folder alone, while an empty one was refused above.
  ASSERT_TRUE(tLogObjects::GetFullName(nullptr, out, sizeof(out)));
  EXPECT_STREQ(out, "/var/x");
}

// Does not use the fixture, which would replace the very folder this test is about.
TEST(EngineLogFolder, DefaultFolderIsBelowTheHomeFolder) {
  char folder[2048];
  ASSERT_TRUE(tLogObjects::GetDefaultPath(folder, sizeof(folder)));
  std::string pattern = std::string("^") + getenv("HOME") +
                        R"(/Library/Logs/NORVAN/vve_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_\d{4}v6\.1\.4\.249$)";
  EXPECT_TRUE(std::regex_match(folder, std::regex(pattern))) << folder;
  char path[2048];
  ASSERT_TRUE(tLogObjects::GetPath(path, sizeof(path)));
  EXPECT_STREQ(path, folder);  // the folder in use until someone sets another
}

TEST(EngineLogTexts, VersionBuildAndErrors) {
  EXPECT_STREQ(Info_GetVersionString(), "6.1.4.249");
  char build[128];
  EXPECT_STREQ(Info_GetBuildString(build, sizeof(build)),
               "6.1.4.249 (May 29 2020 05:01:02) / x86-64, gcc4.2.1 / #44 / (000)");
  struct Row {
    int code;
    const char* text;
  } rows[] = {{0, "No error"},
              {-1, "Function is not implemented"},
              {-10, "Operation cannot be completed when the callibration is active"},
              {-14, "Cannot open log file"},
              {-24, "Can't work with audio device because device driver is too old, not WDM"},
              {-25, "Unknown error"},
              {1, "Unknown error"}};
  // Codes past the end of the table, such as -25, and positive ones share the same fallback text.
  for (const Row& row : rows) EXPECT_STREQ(Error_GetText(row.code), row.text) << row.code;
  EXPECT_STREQ(LogLevel_GetName(2), "WARNINGS");
  EXPECT_STREQ(LogLevel_GetName(9), "");
}

// Many threads at once: every line arrives whole.
TEST_F(EngineLog, ConcurrentWritersLoseNoLine) {
  tLogObject object("busy.log", "t");
  tLog log(&object, LOG_LEVEL_FULL);
  const int kThreads = 8, kLines = 4000;  // about 2.5 MB: more than the buffer holds
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread has its own handle on the shared object; t is copied because the loop variable
    // moves on.
    threads.emplace_back([&, t] {
      tLog mine(&object);
      for (int i = 0; i < kLines; ++i) {
        // Every tenth line is written inside a traced call and must therefore carry one dot. For
        // the other lines the record is null, which CallEnd accepts.
        tLogCallRecord* call = i % 10 == 0 ? mine.CallBegin(LOG_LEVEL_FULL, "Work(%d)", i) : nullptr;
        mine.Print(LOG_LEVEL_FULL, "thread %d line %d", t, i);
        mine.CallEnd(call);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  log.SetLevel(LOG_LEVEL_NONE);
  std::vector<std::string> lines = Lines(LogText("busy.log"));
  std::vector<int> next(kThreads, 0);
  int calls = 0;
  // The single digit for the thread limits this test to ten threads.
  std::regex line(std::string(kPrefix) + R"((\. )?thread (\d) line (\d+))");
  for (const std::string& text : lines) {
    std::smatch m;
    if (std::regex_match(text, m, line)) {
      int t = std::stoi(m[2]), i = std::stoi(m[3]);
      // next[t] holds the line expected from thread t, so a lost, doubled or reordered line fails
      // here. Lines of different threads may mix freely.
      EXPECT_EQ(i, next[t]) << text;
      EXPECT_EQ(m[1].matched, i % 10 == 0) << text;
      next[t] = i + 1;
    } else if (text.find("Call ") != std::string::npos) {
      ++calls;
    }
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLines);
  // Each call leaves a begin and an end line: 8 * 4000 / 10 * 2 = 6400.
  EXPECT_EQ(calls, kThreads * kLines / 10 * 2);
}

// Levels change while other threads log and ask: no line is torn, nothing
// races (this runs under the thread sanitizer too).
TEST_F(EngineLog, RelevellingWhileOthersLog) {
  tLogObject object("relevel.log", "t");
  tLog control(&object);
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&] {
      tLog log(&object);
      while (!stop.load()) {
        // The level can change between the question and the print, so a line may be dropped here.
        // The questions are asked mainly to read the shared state while it changes.
        if (log.IsEnabled(LOG_LEVEL_FULL) && log.GetLevel() >= 0) log.Print(LOG_LEVEL_ERRORS, "still here");
        // CallBegin gives null whenever the log is closed or at ERRORS, and CallEnd has to take
        // that too.
        log.CallEnd(log.CallBegin(LOG_LEVEL_WARNINGS, "Step()"));
        (void)log.GetError();
      }
    });
  }
  // Runs through none, errors, warnings and full 50 times, so the file is opened and closed over
  // and over under the writers. It ends at full, and the file is closed only after the writers
  // have been joined.
  for (int i = 0; i < 200; ++i) control.SetLevel(i % 4);
  stop = true;
  for (auto& thread : writers) thread.join();
  control.SetLevel(LOG_LEVEL_NONE);
  for (const std::string& line : Lines(LogText("relevel.log"))) {
    // A line must be one of the known kinds in full. The anchor at the end and the bracket before
    // the text make a line with a missing or foreign piece fail.
    bool known = line == std::string(80, '-') || line.find("Logging ") != std::string::npos ||
                 line.find("CPU Extensions: ") == 0 || std::regex_search(line, std::regex("\\] (still here|Call beg: Step\\(\\)|Call end: Step)$"));
    EXPECT_TRUE(known) << line;
  }
}

// Buffered lines reach the disk without closing: at once beyond 32 KB,
// else within about 6 s.
TEST_F(EngineLog, WriterThreadWritesBehind) {
  tLogObject object("behind.log", "t");
  tLog log(&object, LOG_LEVEL_FULL);
  // Each line takes at least 31 + 100 + 1 = 132 bytes, so 400 of them come to 52800, well past
  // 32768, and leave a rest that is too small to be written at once.
  for (int i = 0; i < 400; ++i) log.Print(LOG_LEVEL_FULL, "%0100d", i);  // > 32 KB
  std::string path = m_folder + "/behind.log";
  size_t size = 0;
  // Waits up to 4 s, less than the 6 s that age alone may need, so it is the amount of data that
  // has to trigger this write.
  for (int i = 0; i < 40 && size < 32768; ++i) {
    Thread_Sleep(100);
    size = ReadFile(path).size();
  }
  EXPECT_GE(size, 32768u);
  // A text file is written a line at a time, so a read in between may find
  // part of a piece: wait for the last line.
  size_t before = size, lines = Lines(ReadFile(path)).size();
  // Up to 8 s, which covers the delay of about 6 s. The target of 403 is the 400 lines plus the
  // banner.
  for (int i = 0; i < 80 && lines < 403; ++i) {
    Thread_Sleep(100);
    const std::string text = ReadFile(path);
    size = text.size();
    lines = Lines(text).size();
  }
  EXPECT_GT(size, before);  // the rest followed by age
  EXPECT_EQ(Lines(ReadFile(path)).size(), 403u);
  log.SetLevel(LOG_LEVEL_NONE);
}

TEST_F(EngineLog, LinesOfAnExitingProcessAreWritten) {
  std::string path = m_folder + "/exit.log";
  pid_t child = fork();
  if (child == 0) {
    // Living on the heap without a delete, the object has no destructor run to write its lines, so
    // they must be written by what happens at exit.
    static tLogObject* object = new tLogObject("exit.log", "t");  // never destroyed
    tLog log(object, LOG_LEVEL_FULL);
    for (int i = 0; i < 100; ++i) log.Print(LOG_LEVEL_FULL, "last words %d", i);
    // exit runs the registered exit handlers but no destructors of local variables; _exit would
    // skip the handlers too and lose the buffered lines.
    exit(0);
  }
  // If waitpid failed, -1 would read as exit code 255 and not pass for success.
  int status = -1;
  waitpid(child, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::vector<std::string> lines = Lines(ReadFile(path));
  // Three banner lines and 100 printed ones; there is no stop line, as the level was never set
  // back to none.
  ASSERT_EQ(lines.size(), 103u);
  EXPECT_NE(lines.back().find("last words 99"), std::string::npos);
}

}  // namespace
