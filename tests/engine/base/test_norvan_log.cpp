/*
 * Writes lines through log handles, flushes, and reads the file back from disk to compare; the
 * last tests do the same one layer down with cached_file and its manager. Printing only queues
 * text for a writer, so a test flushes before it reads. Where only the text matters, message_of
 * removes the time and thread stamp. The exit test runs this program again as a child process,
 * which leaves without a flush, and counts the lines it left behind.
 */
#include "engine/base/norvan_log.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/files/cached_file.h"
#include "tests/support/temp_folder.h"

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// getline drops the line feeds, and one at the very end adds no empty entry, so the size of the
// result is the number of lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) out.push_back(line);
    return out;
}

// Strips "date time\t[thread]\t".
std::string message_of(const std::string& line) {
    // The inner find gives the first tab and the outer one searches behind it. Without any tab,
    // npos + 1 wraps to 0, the second search finds nothing either, and the line comes back whole.
    size_t t = line.find('\t', line.find('\t') + 1);
    return t == std::string::npos ? line : line.substr(t + 1);
}

class NorvanLogTest : public TempFolderFixture {
protected:
    void SetUp() override {
        TempFolderFixture::SetUp();
        dir = m_dir;
    }
    void TearDown() override {
        // Queued text has to reach its file before the base class finishes with the folder.
        Norvan::FlushNorvanLogs();
        TempFolderFixture::TearDown();
    }
    std::string FolderPrefix() const override { return "norvanlog"; }
    std::string dir;
};

TEST_F(NorvanLogTest, LinesCarryLocalTimeAndKernelThreadStamps) {
    std::string path = Path("stamp.log");
    auto log = Norvan::CreateNorvanLog(path.c_str());
    ASSERT_TRUE(log);
    time_t before = time(nullptr);
    log->Printf("abc");
    log->Printf("ends with a line feed %d\n", 7);
    log->Printf("%s", "");  // empty: nothing
    time_t after = time(nullptr);
    Norvan::FlushNorvanLogs();
    std::vector<std::string> lines = lines_of(read_file(path));
    ASSERT_EQ(2u, lines.size());

    std::smatch m;
    std::regex stamp(R"(^(\d{4}\.\d{2}\.\d{2} \d{2}:\d{2}:\d{2})\t\[(\d+)\]\tabc$)");
    ASSERT_TRUE(std::regex_match(lines[0], m, stamp)) << lines[0];
    char b[32], a[32];
    tm lb, la;
    strftime(b, sizeof(b), "%Y.%m.%d %H:%M:%S", localtime_r(&before, &lb));
    strftime(a, sizeof(a), "%Y.%m.%d %H:%M:%S", localtime_r(&after, &la));
    // The clock may pass into the next second between the two time calls, so the stamp may match
    // either end.
    EXPECT_TRUE(m[1] == b || m[1] == a) << m[1];
    EXPECT_EQ(std::to_string(syscall(SYS_gettid)), m[2].str());
    EXPECT_EQ("ends with a line feed 7", message_of(lines[1]));
    EXPECT_EQ('\n', read_file(path).back());
    EXPECT_EQ(std::string::npos, read_file(path).find("\n\n")) << "no second line feed";
}

TEST_F(NorvanLogTest, LongMessageIsWrittenWholeAndTheBufferStaysLarge) {
    std::string path = Path("long.log");
    auto log = Norvan::CreateNorvanLog(path.c_str());
    ASSERT_TRUE(log);
    std::string big(10000, 'x');
    // A different last character shows that the end of the message arrived, not just its length.
    big[9999] = 'y';
    log->Printf("%s", big.c_str());
    unsigned size = 0;
    log->get_buffer(unsigned(syscall(SYS_gettid)), size);
    EXPECT_GE(size, 10000u);
    log->Printf("after");
    Norvan::FlushNorvanLogs();
    std::vector<std::string> lines = lines_of(read_file(path));
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(big, message_of(lines[0]));
    EXPECT_EQ("after", message_of(lines[1]));
}

// The first log writes its stamped line over the start of 300 old characters, and the second puts
// XY over the first two. The length stays 300: XY, the rest of the stamped line, its line feed at
// lf, then 300 - lf - 1 old characters.
TEST_F(NorvanLogTest, FileIsWrittenFromItsStartAndKeepsALongerOldTail) {
    std::string path = Path("old.log");
    std::string old(300, '#');
    // The unnamed stream closes at the end of this statement, so the old text is in the file
    // before a log opens it.
    std::ofstream(path) << old;
    {
        auto a = Norvan::CreateNorvanLog(path.c_str());
        ASSERT_TRUE(a);
        a->Printf("first");
    }
    // Settles the order of the two writes: the first line is in the file before the second log
    // starts over it.
    Norvan::FlushNorvanLogs();
    {
        auto b = Norvan::CreateNorvanLog(path.c_str());
        b->write("XY", 2);
    }
    Norvan::FlushNorvanLogs();
    std::string text = read_file(path);
    ASSERT_EQ(300u, text.size());
    EXPECT_EQ("XY", text.substr(0, 2));
    size_t lf = text.find('\n');
    ASSERT_NE(std::string::npos, lf);
    // A tab and "first" are six characters, and they end just before the line feed.
    EXPECT_EQ("\tfirst", text.substr(lf - 6, 6)) << "the second log wrote over the first one's stamp";
    EXPECT_EQ(std::string(300 - lf - 1, '#'), text.substr(lf + 1));
}

TEST_F(NorvanLogTest, LinesQueuedBeforeTheLastReleaseAreStillWritten) {
    std::string path = Path("released.log");
    {
        auto log = Norvan::CreateNorvanLog(path.c_str());
        for (int i = 0; i < 100; ++i) log->Printf("line %d", i);
    }
    Norvan::FlushNorvanLogs();
    std::vector<std::string> lines = lines_of(read_file(path));
    ASSERT_EQ(100u, lines.size());
    EXPECT_EQ("line 99", message_of(lines[99]));
}

TEST_F(NorvanLogTest, ManyThreadsLoseNoLineAndNeverInterleaveWithinOne) {
    std::string path = Path("threads.log");
    auto log = Norvan::CreateNorvanLog(path.c_str());
    const int kThreads = 8, kLines = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) log->Printf("T%d %05d %s", t, i, "payload-payload-payload");
        });
    for (auto& th : threads) th.join();
    // The threads use this handle by reference, so it may go only after they have all been joined.
    log.reset();
    Norvan::FlushNorvanLogs();
    // A missing key starts at 0, so each thread's first line must carry number 0. Order is checked
    // within a thread only; lines of different threads may mix freely.
    std::map<int, int> next;
    int total = 0;
    // The whole message has to match, so a line with a piece of another in it fails. One digit is
    // enough for the thread because kThreads is 8.
    std::regex shape(R"(T(\d) (\d{5}) payload-payload-payload)");
    for (const std::string& line : lines_of(read_file(path))) {
        std::smatch m;
        std::string msg = message_of(line);
        ASSERT_TRUE(std::regex_match(msg, m, shape)) << line;
        int t = std::stoi(m[1]), i = std::stoi(m[2]);
        EXPECT_EQ(next[t], i) << "thread " << t << " out of order";
        next[t] = i + 1;
        ++total;
    }
    EXPECT_EQ(kThreads * kLines, total);
}

TEST_F(NorvanLogTest, BadPathsAndEmptyWritesAnswerNothing) {
    EXPECT_FALSE(Norvan::CreateNorvanLog(nullptr));
    EXPECT_FALSE(Norvan::CreateNorvanLog(""));
    // A missing folder is not created for the log; the call answers with an empty handle.
    EXPECT_FALSE(Norvan::CreateNorvanLog(Path("missing/folder/x.log").c_str()));
    auto log = Norvan::CreateNorvanLog(Path("w.log").c_str());
    ASSERT_TRUE(log);
    EXPECT_EQ(0u, log->write(nullptr, 5));
    EXPECT_EQ(0u, log->write("abc", 0));
    EXPECT_EQ(3u, log->write("abc", 3));
}

// In the child run of the test below: writes lines from several threads and
// leaves through exit() at once.
void write_and_exit(const char* path) {
    auto log = Norvan::CreateNorvanLog(path);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5000; ++i) log->Printf("exit %d %d", t, i);
        });
    for (auto& th : threads) th.join();
    // The handle goes without a flush, so whatever is still queued depends on the work done during
    // exit.
    log.reset();
    // Unlike _exit, this runs exit handlers and static destructors, where remaining lines can
    // still be written.
    exit(0);
}

TEST_F(NorvanLogTest, NoLineIsLostWhenTheProcessExits) {
    // Set only in the child run, where this call ends the process, so the child never reaches the
    // fork below.
    if (const char* child = getenv("LC_NORVAN_LOG_EXIT_PATH")) write_and_exit(child);
    std::string path = Path("exit.log");
    // A fork copies only the calling thread, so a writer thread started by an earlier test would
    // not exist in the child. Running the program afresh through execl gives it threads of its
    // own.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("LC_NORVAN_LOG_EXIT_PATH", path.c_str(), 1);
        char self[4096];
        // readlink adds no terminator; one byte is kept free for it.
        ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
        // Codes 3 and 4 tell a failed readlink from a failed execl, and _exit keeps the child from
        // running the exit handlers it copied from the parent.
        if (n <= 0) _exit(3);
        self[n] = 0;
        execl(self, self, "--gtest_filter=NorvanLogTest.NoLineIsLostWhenTheProcessExits", static_cast<char*>(nullptr));
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ(4u * 5000u, lines_of(read_file(path)).size());
}

TEST_F(NorvanLogTest, CachedFileHandleAnswersZeroOnceClosed) {
    kelvo::cached_file_manager manager;  // not started: the destructor writes
    std::string path = Path("cf.log");
    {
        kelvo::cached_file f;
        EXPECT_FALSE(f.create(&manager, nullptr));
        EXPECT_EQ("", f.filename());
        ASSERT_TRUE(f.create(&manager, path.c_str()));
        EXPECT_EQ(path, f.filename());
        EXPECT_EQ(5u, f.write("hello", 5));
        EXPECT_EQ(0u, f.write(nullptr, 5));
        f.close();
        EXPECT_EQ(0u, f.write("more", 4));
        EXPECT_EQ("", f.filename());
    }
    EXPECT_EQ("", read_file(path)) << "nothing written before a pass of the writer";
    // The handle is already closed, so the manager itself has kept the five bytes. The first pass
    // writes them and answers true; the second finds nothing to do and answers false.
    EXPECT_TRUE(manager.sync());
    EXPECT_FALSE(manager.sync());
    EXPECT_EQ("hello", read_file(path));
}

TEST_F(NorvanLogTest, StoppingTheManagerWritesAndDetachesOpenFiles) {
    std::string path = Path("stop.log");
    // Declared outside the manager's block so that it outlives the manager; the late write below
    // must then answer 0.
    kelvo::cached_file f;
    {
        kelvo::cached_file_manager manager;
        EXPECT_TRUE(manager.start());
        // Both start and stop are repeated, since a second call must do no harm.
        EXPECT_TRUE(manager.start());
        ASSERT_TRUE(f.create(&manager, path.c_str()));
        for (int i = 0; i < 50; ++i) f.write("0123456789", 10);
        manager.stop();
        manager.stop();
        // Read while the manager still exists, so the 50 x 10 bytes were written by stop and not
        // by the destructor.
        EXPECT_EQ(500u, read_file(path).size());
    }
    EXPECT_EQ(0u, f.write("late", 4));
    f.close();
    EXPECT_EQ(500u, read_file(path).size());
}

}  // namespace
