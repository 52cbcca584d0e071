// `cmake --install` into a private prefix: the tree it makes, the installed
// program running offscreen, and an outside program that sees only the
// installed headers and library.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Single quotes keep spaces, `$` and the like literal for the shell. The text itself must hold no
// single quote, since that would end the quoting.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

// Runs a shell command; its exit status, and its output in `output`.
int Shell(const std::string& command, std::string* output = nullptr) {
  // stderr joins stdout so that a failed command's message reaches the caller. The suffix binds to
  // the end of the command: one that already ends in `> file`, as in StringsWith, sends its errors
  // to that file and leaves `output` empty.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  // pclose waits for the shell and gives a wait status, not an exit code. A shell ended by a
  // signal becomes -1, as does a failed popen, so neither can pass for the 0 that callers test
  // for.
  const int status = pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that can't be opened reads as an empty string and raises no error, so callers notice it
// through their check on the content.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the text is on disk before a
  // later command or process opens the file. Earlier content is replaced.
  std::ofstream(path) << text;
}

// SetUp runs before each TEST_F, so every test gets an install of its own and can't lean on what
// another left. The ASSERT there keeps the test body from running when the install fails.
class Installed : public TempFolderFixture {
 protected:
  void SetUp() override {
    TempFolderFixture::SetUp();
    prefix_ = Path("prefix");
    std::string output;
    ASSERT_EQ(Shell(Quote(LC_CMAKE_COMMAND) + " --install " + Quote(LC_INSTALL_FROM) +
                      " --prefix " + Quote(prefix_), &output),
              0)
        << output;
  }
  std::string FolderPrefix() const override { return "lc_install"; }

  std::string prefix_;
};

TEST_F(Installed, TreeHoldsProgramLibrariesHeadersDesktopEntryAndIcon) {
  for (const char* file :
       {"bin/Parlavo", "bin/libagent.so", "lib/liblinkcore.so", "include/engine/base/export.h",
        "include/engine/base/task_manager.h", "include/engine/base/norvan_log.h",
        "include/engine/base/host_address.h", "include/engine/base/kdl_events.h",
        "share/applications/parlavo.desktop", "share/icons/hicolor/32x32/apps/parlavo.png"})
    EXPECT_TRUE(fs::exists(fs::path(prefix_) / file)) << file;
  // Only what an outside caller needs: no internal header comes along.
  for (const char* internal : {"include/engine/base/log/log_file.h", "include/engine/base/net/host_resolver.h",
                               "include/engine/base/system/kdl_system.h", "include/client"})
    EXPECT_FALSE(fs::exists(fs::path(prefix_) / internal)) << internal;

  // operator[] on the map gives an empty string for an absent key, so a missing Type or Exec fails
  // its comparison below instead of stopping the test.
  std::map<std::string, std::string> entry;
  std::istringstream lines(ReadText(fs::path(prefix_) / "share/applications/parlavo.desktop"));
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "[Desktop Entry]");
  while (std::getline(lines, line)) {
    const auto equals = line.find('=');
    // The split is at the first '=', so a value may hold more of them: `Exec=Parlavo` gives "Exec"
    // and "Parlavo". Blank lines and others without '=' are passed over, and a repeated key keeps
    // its last value.
    if (equals != std::string::npos) entry[line.substr(0, equals)] = line.substr(equals + 1);
  }
  EXPECT_EQ(entry["Type"], "Application");
  EXPECT_EQ(entry["Exec"], "Parlavo");
  EXPECT_FALSE(entry["Name"].empty());
  // Icon is a bare name without folder or extension, as icon themes look it up, so `Icon=parlavo`
  // must lead to parlavo.png.
  EXPECT_TRUE(fs::exists(fs::path(prefix_) / "share/icons/hicolor/32x32/apps" / (entry["Icon"] + ".png")))
      << "no picture for Icon=" << entry["Icon"];
  // A PNG file, not an empty stand-in.
  EXPECT_EQ(ReadText(fs::path(prefix_) / "share/icons/hicolor/32x32/apps/parlavo.png").substr(1, 3), "PNG");
}

TEST_F(Installed, EveryPublicHeaderCompilesAlone) {
  int headers = 0;
  for (const auto& item : fs::recursive_directory_iterator(fs::path(prefix_) / "include")) {
    if (item.path().extension() != ".h") continue;
    ++headers;
    std::string output;
    // Each header is the whole translation unit, so it must itself include what it uses. With the
    // installed include folder as the only added path, a header that pulls in an internal one
    // fails here too. `-x c++` makes the compiler take a .h file as ordinary C++ source.
    EXPECT_EQ(Shell(Quote(LC_CXX_COMPILER) + " -std=c++17 -fsyntax-only -x c++ -I " +
                      Quote(prefix_ + "/include") + " " + Quote(item.path().string()), &output),
              0)
        << item.path() << "\n" << output;
  }
  // Without a minimum, an include folder with no headers would pass, because the loop would check
  // nothing.
  EXPECT_GE(headers, 6);
}

const char* const kOutsideProgram = R"(#include <cstdio>
#include <cstring>

#include "engine/base/host_address.h"
#include "engine/base/kdl_events.h"
#include "engine/base/norvan_log.h"
#include "engine/base/task_manager.h"

namespace {
struct Signal : Norvan::tiTask {
  KDL_HANDLE done;
  explicit Signal(KDL_HANDLE event) : done(event) {}
  void OnTask() override { KDL_Event_Set(done); }
};
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  unsigned long address = 0;
  char text[32];
  if (!Norvan::StringToIP("10.1.2.3", address) || address != 0x0A010203u) return 3;
  if (!Norvan::IpToString(text, address, sizeof text) || std::strcmp(text, "10.1.2.3") != 0) return 4;

  kelvo::intrusive_ptr<Norvan::tNorvanLog> log = Norvan::CreateNorvanLog(argv[1]);
  if (!log) return 5;
  KDL_HANDLE done = KDL_Event_Create(0, 0);
  Norvan::tiTaskManager* manager = Norvan::CreateTaskManager("outside", log);
  if (!done || !manager) return 6;
  Signal task(done);
  manager->Start();
  manager->AddTask(&task, 10, false);
  const int waited = KDL_Event_Wait(done, 5000);
  manager->Stop();
  manager->Release();
  KDL_Event_Destroy(done);
  if (waited != KDL_WAIT_OBJECT_0) return 7;
  log->Printf("outside program ran its task");
  Norvan::FlushNorvanLogs();
  std::puts("outside: ok");
  return 0;
}
)";

TEST_F(Installed, AnOutsideProgramBuildsAgainstTheInstalledLibraryAndHeadersOnly) {
  // Built in a folder of its own, with the installed tree as its only way in.
  const std::string source = Path("outside/main.cpp"), program = Path("outside/outside");
  // This also creates the "outside" folder, which the compiler needs for the program it writes
  // there.
  WriteText(source, kOutsideProgram);
  std::string output;
  // `-L` and `-l` serve the linker only. The rpath is what lets the program find the library at
  // run time, with no LD_LIBRARY_PATH set.
  ASSERT_EQ(Shell(Quote(LC_CXX_COMPILER) + " -std=c++17 -o " + Quote(program) + " " + Quote(source) +
                    " -I " + Quote(prefix_ + "/include") + " -L " + Quote(prefix_ + "/lib") +
                    " -Wl,-rpath," + prefix_ + "/lib -llinkcore -pthread", &output),
            0)
      << output;
  ASSERT_EQ(Shell(Quote(program) + " " + Quote(Path("outside.log")), &output), 0) << output;
  // Shell merges stderr into the output, so this exact match also fails on any stray warning.
  EXPECT_EQ(output, "outside: ok\n");
  EXPECT_NE(ReadText(Path("outside.log")).find("outside program ran its task"), std::string::npos);
  // It runs on the installed library, not on the build tree's.
  ASSERT_EQ(Shell("ldd " + Quote(program), &output), 0) << output;
  // ldd prints the path each library resolves to, so a copy picked up from elsewhere would show a
  // different path.
  EXPECT_NE(output.find(prefix_ + "/lib/liblinkcore.so"), std::string::npos) << output;
}

bool IsElf(const fs::path& path) {
  char magic[4] = {};
  std::ifstream(path, std::ios::binary).read(magic, sizeof magic);
  // A file shorter than four bytes leaves zeros in `magic` and doesn't match. The literal is in
  // two pieces because 'E' is a hex digit and would otherwise be read as part of the \x escape.
  return std::string(magic, sizeof magic) == "\x7f" "ELF";
}

// The lines of `strings -a` over the file that hold `name`; false in `ran`
// when strings did not run.
std::vector<std::string> StringsWith(const fs::path& file, const std::string& name, const std::string& out,
                                     bool* ran) {
  std::string output;
  *ran = Shell("strings -a " + Quote(file.string()) + " > " + Quote(out), &output) == 0;
  // Whole lines are kept, not just the matching part, so a caller can compare for an exact name.
  // `out` is overwritten by each call.
  std::vector<std::string> found;
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line))
    if (line.find(name) != std::string::npos) found.push_back(line);
  return found;
}

// The hooks the end-to-end tests drive the programs by are read only by
// their test builds: no installed binary or library holds their names.
TEST_F(Installed, NoInstalledBinaryHoldsTheTestHookNames) {
  // The common prefix is searched, so a hook missing from the lists below, such as
  // PARLAVO_TEST_PLACES, is caught in an installed file as well.
  const std::string name = "PARLAVO_TEST_";
  const std::string out = Path("strings.txt");
  // The probe finds the names where they are.
  struct Build {
    const char* program;
    std::vector<const char*> names;
  };
  const Build builds[] = {
      {LC_CLIENT_TEST_BUILD,
       {"PARLAVO_TEST_PLAN", "PARLAVO_TEST_SCHEDULED", "PARLAVO_TEST_CLOCK_SHIFT", "PARLAVO_TEST_CLOCK_SHIFT_FILE",
        "PARLAVO_TEST_CONFERENCE_PAGE"}},
      {LC_SERVICE_TEST_BUILD, {"PARLAVO_TEST_CLOCK_SHIFT_FILE"}},
  };
  // If the search were broken, the scan of the installed tree would find nothing and pass, so it
  // must first succeed on builds that do hold the names. The match is on the full line:
  // PARLAVO_TEST_CLOCK_SHIFT_FILE doesn't count as PARLAVO_TEST_CLOCK_SHIFT.
  for (const Build& build : builds) {
    bool ran = false;
    const std::vector<std::string> lines = StringsWith(build.program, name, out, &ran);
    ASSERT_TRUE(ran) << "strings did not run on " << build.program;
    for (const char* hook : build.names)
      EXPECT_NE(std::find(lines.begin(), lines.end(), hook), lines.end()) << hook << " not in " << build.program;
  }

  std::vector<std::string> examined;
  for (const auto& item : fs::recursive_directory_iterator(prefix_)) {
    // is_regular_file follows links, so symlinks need their own test. A library reached through
    // several links is examined once, under its real name.
    if (!item.is_regular_file() || item.is_symlink() || !IsElf(item.path())) continue;
    const std::string relative = fs::relative(item.path(), prefix_).string();
    examined.push_back(relative);
    bool ran = false;
    const std::vector<std::string> lines = StringsWith(item.path(), name, out, &ran);
    ASSERT_TRUE(ran) << "strings did not run on " << relative;
    for (const std::string& line : lines) ADD_FAILURE() << relative << " holds \"" << line << "\"";
  }
  for (const char* binary : {"bin/Parlavo", "bin/libagent.so"})
    EXPECT_NE(std::find(examined.begin(), examined.end(), binary), examined.end()) << binary << " not examined";
  // rfind from position 0 matches only at the start, so a versioned name such as
  // lib/liblinkcore.so.1 counts too.
  EXPECT_TRUE(std::any_of(examined.begin(), examined.end(),
                          [](const std::string& f) { return f.rfind("lib/liblinkcore.so", 0) == 0; }))
      << "liblinkcore not examined";
  // The test builds stay out of the installed tree.
  for (const char* program : {"bin/Parlavo-e2e", "bin/e2e-parlavo-confd"})
    EXPECT_FALSE(fs::exists(fs::path(prefix_) / program)) << program;
}

// Starts a program with extra environment entries; its pid.
pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& environment,
            const std::string& log) {
  // Taken before the fork so that the child has the value to compare with.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // It ends with the test process, however that ends.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent ended before prctl took effect, its death signal would never come. A changed
  // parent pid reveals that case.
  if (getppid() != parent) _exit(127);
  // putenv keeps the pointer it is given, so each entry needs a copy that stays. The rest of the
  // environment is inherited.
  for (const std::string& pair : environment) putenv(strdup(pair.c_str()));
  const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) {
    dup2(fd, 1);
    dup2(fd, 2);
  }
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // execv doesn't search PATH, so the first argument must be a path. It returns only on failure,
  // and _exit then leaves without running the exit handlers copied from the test process.
  execv(argv[0], argv.data());
  _exit(127);
}

// Waits up to ms for the process to end; its exit status, or -1.
int WaitFor(pid_t pid, int ms) {
  // The process is polled at least once, even with ms 0, and each unsuccessful poll costs 20 ms.
  for (int waited = 0; waited <= ms; waited += 20) {
    int status = 0;
    // Success reaps the process, so its status can be had only once. An end by signal is reported
    // as 128, apart from -1 for no result in time.
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

TEST_F(Installed, TheInstalledProgramStartsOffscreenAndQuitsOnRequest) {
  const std::string home = Path("home"), run = Path("run");
  fs::create_directories(home + "/.parlavo");
  fs::create_directories(run);
  // The runtime folder is expected to be open to its owner alone.
  fs::permissions(run, fs::perms::owner_all);
  // The user turned the quit question off, so "quit" ends it without a dialog.
  WriteText(home + "/.parlavo/parlavorc",
            R"({"options": {"options.ui.quit.auto-popup": true}, "logins": []})");
  // Both runs below share this environment, so the "quit" run uses the same home and runtime
  // folder as the client it is to end. The Qt settings remove the need for a display or a GPU.
  const std::vector<std::string> environment = {
      "HOME=" + home, "XDG_RUNTIME_DIR=" + run, "QT_QPA_PLATFORM=offscreen",
      "QT_QUICK_BACKEND=software"};
  const std::string program = prefix_ + "/bin/Parlavo";

  const pid_t client = Start({program}, environment, Path("client.out"));
  ASSERT_GT(client, 0);
  const fs::path log = home + "/.parlavo/logs/gui.log";
  // A round takes about 40 ms, 20 in WaitFor and 20 here, so the log has some 40 seconds to
  // appear.
  for (int i = 0; i < 1000 && !fs::exists(log) && WaitFor(client, 0) == -1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const bool logged = fs::exists(log);
  // The log alone doesn't prove a good start: the client must also stay up for another 1.5
  // seconds, and -1 is the wanted answer.
  const int early = WaitFor(client, 1500);
  if (early == -1 && !logged) kill(client, SIGKILL), WaitFor(client, 5000);
  ASSERT_TRUE(logged) << "no gui.log\n" << ReadText(Path("client.out"));
  ASSERT_EQ(early, -1) << "the installed program ended with " << early << "\n"
                       << ReadText(Path("client.out"));

  const pid_t quitter = Start({program, "quit"}, environment, Path("quitter.out"));
  EXPECT_EQ(WaitFor(quitter, 20000), 0) << ReadText(Path("quitter.out"));
  const int status = WaitFor(client, 20000);
  // A client that ignored the request is killed so it doesn't outlive the test. `status` stays -1,
  // so the check below still fails.
  if (status == -1) kill(client, SIGKILL), WaitFor(client, 5000);
  EXPECT_EQ(status, 0) << ReadText(Path("client.out"));
}

}  // namespace
