// The call manager without a server: the factory, the immediate results of
// the interface while signed out, options routed and read back, the
// options-info table, and the log folder with its clean-up.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>

#include "tests/components/call_manager/cm_harness.h"
#include "tests/support/temp_folder.h"

using namespace cm_test;
using Tandemo::tiCallManager;

namespace {

// Drives one call manager per test through its public interface and compares three things: the
// code returned at once, the value an option reads back, and the events that reach the recorder
// later from another thread. Each test logs into its own temporary folder, so nothing is shared
// between tests except the process environment, which one test changes for a moment. Tables of
// cases run in order against a single manager, so a row can depend on the rows above it. The smart
// pointer deletes the manager at the end of the test.
struct Deleter {
  void operator()(tiCallManager* m) const { delete m; }
};
using Manager = std::unique_ptr<tiCallManager, Deleter>;

// A failed read comes back as its code in angle brackets, such as "<8>", so a comparison with an
// expected value fails visibly and a refusal can be tested like any other text.
std::string Option(tiCallManager* m, const char* key, unsigned id = 0) {
  char buffer[1100] = {};
  int r = m->GetOption(key, id, buffer, sizeof buffer);
  return r == 0 ? std::string(buffer) : "<" + std::to_string(r) + ">";
}

// With link set, the times of the symbolic link itself change; otherwise utimensat follows it and
// dates the folder it points at. The assertion leaves only this helper, so a failure is recorded
// but the calling test goes on.
void Touch(const std::string& path, time_t when, bool link = false) {
  struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, link ? AT_SYMLINK_NOFOLLOW : 0)) << path;
}

// lstat does not follow links, so a symbolic link counts as present in its own right, whatever has
// become of its target.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

TEST(CallManagerLocal, FactoryWithoutSinkWorksAndNothingIsReported) {
  TempFolder dir;
  Manager m(Tandemo::CreateNorvanCallManager(nullptr, 0, (dir.path() + "/cm.log").c_str()));
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->IsLoggedIn());
  // Without a sink there is nobody to confirm the change to, yet the option must still be taken
  // and read back.
  EXPECT_EQ(0, m->SetOption("qos.enable", 0, "yes"));
  EXPECT_EQ("yes", Option(m.get(), "qos.enable"));
  // The version texts and the processor description.
  EXPECT_STREQ("6.0.7.823", m->GetHxmProductVersion());
  const char* cpu = nullptr;
  const char* again = nullptr;
  ASSERT_EQ(0, m->GetCpuId(&cpu));
  ASSERT_EQ(0, m->GetCpuId(&again));
  // On two char pointers this compares addresses, not text: the second call must hand out the same
  // string as the first.
  EXPECT_EQ(cpu, again);
  EXPECT_NE(nullptr, std::strstr(cpu, "\"details\""));
  EXPECT_NE(nullptr, std::strstr(cpu, "\"SSE2\""));
}

// Every immediate answer of the interface before a sign-in.
TEST(CallManagerLocal, ImmediateResultsWhileSignedOut) {
  TempFolder dir;
  // Locals are destroyed in reverse order, so the folder and the recorder declared before the
  // manager outlive it. Moving either below the manager would let it log to a removed folder or
  // call a dead sink while it shuts down.
  Recorder events;
  Manager m(Tandemo::CreateNorvanCallManager(&events, 2, (dir.path() + "/cm.log").c_str()));
  ASSERT_TRUE(m);
  // These oversized arguments show the order of the checks. A plain SendData while signed out
  // gives 6, but 65536 bytes or a 256-character name gives 9, and 10001 characters of text give 3,
  // so the size is judged before the sign-in.
  const std::string big(65536, 'x'), name256(256, 'n'), text10001(10001, 't');
  struct Case {
    const char* what;
    // Each request is wrapped in a lambda so that it runs in the loop below, not while the table
    // is being built.
    std::function<int()> call;
    int expected;
  } cases[] = {
      {"Call signed out", [&] { return m->Call("bob@localhost", false); }, 6},
      {"Accept no call", [&] { return m->Accept(1, false, false); }, 8},
      {"Accept on hold, no call", [&] { return m->Accept(1, false, true); }, 8},
      {"Close no call", [&] { return m->Close(7); }, 8},
      {"Hold no call", [&] { return m->Hold(7, true); }, 8},
      {"Mute no call", [&] { return m->Mute(7, true); }, 8},
      {"SendData empty name", [&] { return m->SendData("bob", "", "x", 1); }, 4},
      {"SendData null name", [&] { return m->SendData("bob", nullptr, "x", 1); }, 4},
      {"SendData 65536 bytes", [&] { return m->SendData("bob", "n", big.data(), big.size()); }, 9},
      {"SendData 256-character name", [&] { return m->SendData("bob", name256.c_str(), "x", 1); }, 9},
      {"SendData signed out", [&] { return m->SendData("bob", "n", "x", 1); }, 6},
      {"SendTextMessage null text", [&] { return m->SendTextMessage("bob", nullptr); }, 4},
      {"SendTextMessage empty peer", [&] { return m->SendTextMessage("", "hi"); }, 4},
      {"SendTextMessage 10001 characters", [&] { return m->SendTextMessage("bob", text10001.c_str()); }, 3},
      {"SendTextMessage signed out", [&] { return m->SendTextMessage("bob", "hi"); }, 6},
      {"EnterChatRoom signed out", [&] { return m->EnterChatRoom("room@conference.localhost", 0); }, 6},
      {"LeaveChatRoom signed out", [&] { return m->LeaveChatRoom("room@conference.localhost"); }, 6},
      {"SendChatMessage signed out", [&] { return m->SendChatMessage("room@conference.localhost", "x"); }, 6},
      {"GetLoginName signed out", [&] { char b[8]; return m->GetLoginName(b, sizeof b); }, 6},
      {"GetPeerStatus signed out", [&] { char b[8]; return m->GetPeerStatus("bob", b, sizeof b); }, 6},
      {"HideRemoteWindow null", [&] { return m->HideRemoteWindow(nullptr); }, 4},
      {"UpdateParticipantRender null", [&] { return m->UpdateParticipantRender(1, 1, nullptr); }, 4},
      {"GetParticipant null", [&] { return m->GetParticipant(1, 1, nullptr); }, 4},
      {"ListParticipants no call", [&] { unsigned ids[2]; unsigned long n = 2; return m->ListParticipants(1, ids, &n); }, 8},
      {"QueryStatistics no call", [&] { return m->QueryStatistics(9, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }, 8},
      {"GetRemoteVideo no call", [&] { Tandemo::tRenderInfo r; return m->GetRemoteVideo(9, &r); }, 8},
      {"ShowRemoteVideo no call", [&] { return m->ShowRemoteVideo(9, nullptr); }, 8},
      {"ShowLocalVideo without a window", [&] { Tandemo::tRenderInfo r; return m->ShowLocalVideo(&r); }, 4},
      {"GetOption zero size", [&] { char b[4]; return m->GetOption("qos.enable", 0, b, 0); }, 4},
  };
  for (auto& c : cases) EXPECT_EQ(c.expected, c.call()) << c.what;
  EXPECT_EQ(0u, m->GetActiveCallsCount());
  EXPECT_EQ(0u, m->GetCallStatus(1));
  char status[64];
  // The user's own status has an answer while signed out, unlike GetLoginName and GetPeerStatus,
  // which give 6 above.
  ASSERT_EQ(0, m->GetSelfStatus(status, sizeof status));
  EXPECT_STREQ("offline", status);
  // A rejected request posts nothing: no call, accept or text result comes.
  EXPECT_FALSE(events.Wait("(CallCreated|AcceptResult|TextResult|CallFailed).*", nullptr, 300)) << events.All();
}

TEST(CallManagerLocal, OptionsAreValidatedConfirmedAndReadBack) {
  TempFolder dir;
  Recorder events;
  Manager m(Tandemo::CreateNorvanCallManager(&events, 2, (dir.path() + "/cm.log").c_str()));
  ASSERT_TRUE(m);
  // Rows run in order on one manager, so the read-back of a refused row shows what was held before
  // it. The bitrate "fast" gives 1 and still reads HIGH from the row above, and port 70000 gives 1
  // and still reads 5060. Reordering rows of the same key changes the expected values.
  struct Case {
    const char* key;
    const char* value;
    int result;
    const char* readBack;  // null: not read back
  } cases[] = {
      {"transport.stun.servers", "127.0.0.1:3478", 0, "127.0.0.1:3478"},
      {"TRANSPORT.route.media", "Tcp-Pack-Ping", 0, nullptr},
      {"transport.route.media", "Tcp-Pack-Ping", 0, "Tcp-Pack-Ping"},
      {"transport.not.listed", "", 0, ""},
      {"vnc.client.bitrate", "HIGH", 0, "HIGH"},
      {"vnc.client.bitrate", "fast", 1, "HIGH"},
      {"vnc.client.viewonly", "no", 0, "no"},
      {"vnc.client.viewonly", "maybe", 1, "no"},
      {"vnc.client.background", "0;0;0", 0, "0;0;0"},
      {"signalling.sip.port", "70000", 1, "5060"},
      {"signalling.sip.port", "5070", 0, "5070"},
      {"signalling.sip.port", "0", 0, "5060"},
      {"signalling.sip.reg.timeout", "x", 1, "3600"},
      {"signalling.sip.reg.timeout", "600", 0, "600"},
      {"signalling.sip.sips_policy", "sometimes", 1, "no_sips"},
      {"signalling.sip.sips_policy", "best_effort_sips", 0, "best_effort_sips"},
      {"signalling.sip.proxy", "proxy.example", 0, "proxy.example"},
      {"signalling.sip.sip_instance", "off", 0, "off"},
      {"signalling.nomedia.timeout", "30", 0, "30"},
      {"nomedia.timeout", "true", 0, "1"},
      {"qos.dscp.voice", "64", 1, "48"},
      {"qos.dscp.voice", "63", 0, "63"},
      {"qos.dscp.video", "abc", 1, "40"},
      {"qos.enable", "on", 0, "yes"},
      {"low-bitrate-enable", "1", 0, "1"},
      {"video.mixer", "{\"a\":1}", 0, "{\"a\":1}"},
      {"notify-about-version", "perhaps", 1, nullptr},
      // Layouts are parsed before they are kept; a refused one changes nothing.
      {"renderer.jsonfmt_layout", "{\"crop\":1,\"aspect_list\":[]}", 1, nullptr},
      {"renderer.jsonfmt_layout", "[[1.5,[[{\"l\":0,\"t\":0,\"w\":1,\"h\":1}]]]]", 0, nullptr},
      {"renderer.jsonfmt_layout", "[[1.5,[[{\"l\":0,\"t\":0,\"w\":1,\"h\":1}]]]]", 0, nullptr},
      {"log.type", "sync", 0, "fast"},
  };
  // The value is read back straight after its own row, before a later row can replace it.
  for (auto& c : cases) {
    EXPECT_EQ(c.result, m->SetOption(c.key, 0, c.value)) << c.key << "=" << c.value;
    if (c.readBack) EXPECT_EQ(c.readBack, Option(m.get(), c.key)) << c.key;
  }
  // Confirmations arrive in call order on the signalling thread.
  ASSERT_TRUE(events.Wait("OptionChanged 0 log.type=sync .*")) << events.All();
  auto confirmed = events.Matching("OptionChanged 0 signalling.sip.port=.*");
  // Three rows set the port, but 70000 was refused and a refused value is not confirmed, which
  // leaves 5070 and 0.
  ASSERT_EQ(2u, confirmed.size());
  EXPECT_EQ("OptionChanged 0 signalling.sip.port=5070 0", confirmed[0]);
  // The confirmation repeats the caller's 0, while reading the option gives 5060.
  EXPECT_EQ("OptionChanged 0 signalling.sip.port=0 0", confirmed[1]);
  EXPECT_EQ(0, events.Count("OptionChanged 0 qos.dscp.voice=64.*"));
  // A wrong-length instance identifier becomes a new GUID.
  events.Clear();
  // Ten characters are not refused: the call returns 0 and the manager puts an identifier of its
  // own in their place.
  EXPECT_EQ(0, m->SetOption("signalling.sip.sip_instance", 0, "0123456789"));
  std::string guid = Option(m.get(), "signalling.sip.sip_instance");
  // The text form of a GUID is 32 hexadecimal digits and 4 hyphens. The confirmation below must
  // carry this new value, not the text that was passed.
  EXPECT_EQ(36u, guid.size()) << guid;
  EXPECT_TRUE(events.Wait("OptionChanged 0 signalling.sip.sip_instance=" + guid + " 0")) << events.All();
  // The same mixer text in other letters is confirmed but not forwarded.
  EXPECT_EQ(0, m->SetOption("video.mixer", 0, "{\"A\":1}"));
  // Keys nobody keeps.
  EXPECT_EQ("<1>", Option(m.get(), "no.such.key"));
  // The code for an unknown key depends on its family: vnc.client answers 8, the others here
  // answer 1.
  EXPECT_EQ("<8>", Option(m.get(), "vnc.client.unknown"));
  EXPECT_EQ("<1>", Option(m.get(), "signalling.sip.unknown"));
  // The log-writing function for the caller.
  char fn[8] = {};
  // This key fills the buffer with the raw bytes of a function pointer, not with text, so the
  // Option helper cannot read it. The size of 8 is that of a pointer on a 64-bit platform, and
  // memcpy moves the bytes without an alignment or aliasing problem.
  ASSERT_EQ(0, m->GetOption("intptr_t", 0, fn, 8));
  void (*write)(const char*) = nullptr;
  std::memcpy(&write, fn, sizeof write);
  ASSERT_NE(nullptr, write);
  // No argument goes with the %s, so the line has to be written as plain text; used as a format it
  // would read an argument nobody passed.
  write("caller's own line with %s inside\n");
  // The start date of the clean-up is local midnight seven days ago.
  time_t week = time(nullptr) - 7 * 86400;
  struct tm t;
  localtime_r(&week, &t);
  char date[16];
  // tm_mon counts from 0 and tm_year from 1900, so a month of 2 and a year of 125 print as 03 and
  // 2025.
  std::snprintf(date, sizeof date, "%02d.%02d.%04d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
  EXPECT_EQ(date, Option(m.get(), "log.startdate"));
}

TEST(CallManagerLocal, OptionsInfoTableListsEveryOwnKeyWithTypeAndGroup) {
  TempFolder dir;
  Manager m(Tandemo::CreateNorvanCallManager(nullptr, 1, (dir.path() + "/cm.log").c_str()));
  ASSERT_TRUE(m);
  // The table comes without a length; a row with a null name ends it.
  const Tandemo::tsOptionInfo* rows = m->GetOptionsInfo();
  ASSERT_NE(nullptr, rows);
  size_t n = 0;
  while (rows[n].name) ++n;
  // The highest index used below is 43, so at least 44 rows must exist. This has to stop the test,
  // since going on would read past the end of a shorter table.
  ASSERT_GE(n, 44u);
  // Rows are looked up by position, so a new option inserted in the middle of the table shifts the
  // later ones and fails here even if their contents are right.
  struct Row {
    size_t index;
    const char* name;
    const char* type;
    const char* help;
    int group;
  } expected[] = {
      {0, "transport.console.show", "bool", nullptr, 0},
      {7, "transport.tunnel.port", "uint", nullptr, 0},
      {21, "transport.srtp.crypto", "string", nullptr, 0},
      {33, "nomedia.timeout", "bool", "need terminate call", 0},
      {34, "log.type", "[fast; cached; sync]", nullptr, 1},
      {35, "log.startdate", "string", "DD.MM.YYYY", 1},
      {40, "qos.dscp.voice", "uint", "[0 .. 63]", 1},
      {43, "low-bitrate-enable", "bool", "additional logic for slow channels", 1},
  };
  for (auto& e : expected) {
    EXPECT_STREQ(e.name, rows[e.index].name) << e.index;
    EXPECT_STREQ(e.type, rows[e.index].type) << e.name;
    // A null help in the expected row is itself a check: the table must then hold no help text,
    // not an empty one.
    if (e.help) EXPECT_STREQ(e.help, rows[e.index].help) << e.name;
    else EXPECT_EQ(nullptr, rows[e.index].help) << e.name;
    EXPECT_EQ(e.group, rows[e.index].group) << e.name;
  }
  // The rows not named above are held only to general rules: a type must be present and the group
  // must lie from 0 to 3.
  for (size_t i = 0; i < n; ++i) {
    EXPECT_NE(nullptr, rows[i].type) << rows[i].name;
    EXPECT_GE(rows[i].group, 0) << rows[i].name;
    EXPECT_LE(rows[i].group, 3) << rows[i].name;
  }
  const Tandemo::tsOptionInfo* moderation = m->GetModerationAttrInfo();
  ASSERT_NE(nullptr, moderation);
  EXPECT_STREQ("banned", moderation[0].name);
  // Index 14 holds the last attribute and index 15 the null name that ends the list, so it has
  // exactly 15 entries when no earlier name is null.
  EXPECT_STREQ("ssrc", moderation[14].name);
  EXPECT_EQ(nullptr, moderation[15].name);
}

TEST(CallManagerLocal, DefaultLogFolderIsDatedUnderTheHomeDesktop) {
  TempFolder home;
  const char* old = std::getenv("HOME");
  // The text is copied because the pointer from getenv may no longer be valid once setenv replaces
  // the variable.
  std::string saved = old ? old : "";
  setenv("HOME", home.path().c_str(), 1);
  // A file name without a separator names no folder, which makes the manager choose its default
  // one under HOME.
  Manager m(Tandemo::CreateNorvanCallManager(nullptr, 1, "no-separator.log"));
  // HOME is put back before the first assertion, so a failed creation does not leave later tests
  // with the temporary folder as their home.
  setenv("HOME", saved.c_str(), 1);
  ASSERT_TRUE(m);
  std::string folder = Option(m.get(), "log.path");
  // The home path becomes part of a pattern, so its special characters are escaped first: "a.b"
  // turns into "a\.b" and the dot matches only a dot.
  std::regex form(std::regex_replace(home.path(), std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") +
                  "/Desktop/parlavo\\.logs/\\d{4}_\\d{2}_\\d{2}-\\d{2}_\\d{2}_\\d{2}_\\d{4}");
  EXPECT_TRUE(std::regex_match(folder, form)) << folder;
}

// Old dated folders of the log folder's parent go; a link with a dated name,
// the folder it points at, a folder above and an undated folder stay.
TEST(CallManagerLocal, LogCleanUpRemovesOnlyOldDatedFoldersOfItsOwnFolder) {
  TempFolder root;
  const std::string logs = root.path() + "/logs", outside = root.path() + "/outside";
  // Eight days lies one day beyond the seven that the clean-up keeps by default, so everything
  // given this time is old enough to go.
  const time_t old = time(nullptr) - 8 * 86400;
  const std::string current = logs + "/2026_12_17-05_00_00_0000";
  const std::string stale = logs + "/2020_01_02-03_04_05_0006";
  const std::string linked = logs + "/2020_01_02-03_04_05_0007";
  const std::string undated = logs + "/keep-me";
  const std::string above = root.path() + "/2020_01_02-03_04_05_0008";
  const std::string target = outside + "/2020_01_02-03_04_05_0009";
  // mkdir makes one level at a time, so each parent stands before its children in the list.
  for (const std::string& d : {logs, current, stale, stale + "/nested", undated, above, outside, target})
    ASSERT_EQ(0, mkdir(d.c_str(), 0755)) << d;
  std::ofstream(stale + "/nested/old.log") << "old";
  std::ofstream(target + "/precious.txt") << "precious";
  ASSERT_EQ(0, symlink(target.c_str(), linked.c_str()));
  // Creating an entry renews the modification time of the folder that holds it, so the times are
  // set only after all files and links exist.
  for (const std::string& d : {stale + "/nested", stale, undated, above, target}) Touch(d, old);
  // The link gets an old time as well, so its age cannot be what saves it.
  Touch(linked, old, true);

  Recorder events;
  // The log goes into the current folder, which makes "logs" the parent whose dated folders are
  // candidates; "above" and "target" lie elsewhere.
  Manager m(Tandemo::CreateNorvanCallManager(&events, 1, (current + "/cm.log").c_str()));
  ASSERT_TRUE(m);
  EXPECT_EQ(current, Option(m.get(), "log.path"));
  ASSERT_EQ(0, m->SetOption("log.level", 0, "debug"));
  // The disk is examined only after this confirmation, the point by which the clean-up is expected
  // to be done.
  ASSERT_TRUE(events.Wait("OptionChanged 0 log.level=debug 0")) << events.All();
  EXPECT_FALSE(Exists(stale));
  // Only the folder is taken from the path given to the factory: the log is named
  // call_manager.log, not cm.log.
  EXPECT_TRUE(Exists(current + "/call_manager.log"));
  EXPECT_TRUE(Exists(linked));
  // The file behind the link shows that the clean-up did not go through the link and empty its
  // target.
  EXPECT_TRUE(Exists(target + "/precious.txt"));
  EXPECT_TRUE(Exists(undated));
  EXPECT_TRUE(Exists(above));
}

// The video views' requests: what the caller's thread checks, and what the
// queue hands the media side, whose refusal comes back as the view's state.
TEST(CallManagerLocal, VideoViewRequestsAreCheckedAndQueued) {
  TempFolder dir;
  Recorder events;
  Manager m(Tandemo::CreateNorvanCallManager(&events, 2, (dir.path() + "/cm.log").c_str()));
  ASSERT_TRUE(m);
  Tandemo::tRenderInfo noWindow;
  // Without a window the type decides the answer: type 2 is refused with 4, while type 0 is
  // accepted.
  noWindow.type = 2;
  Tandemo::tRenderInfo plain;
  plain.type = 0;
  Tandemo::tRenderInfo view;
  view.window[0] = 4660;
  view.type = 8;
  Tandemo::tRenderInfoEx party;
  struct Case {
    const char* what;
    std::function<int()> request;
    int result;
    const char* event;  // the state raised from the queue, or none
  } const cases[] = {
      // 4660 is no window of a display: the media side refuses to draw there.
      {"preview with a window", [&] { return m->ShowLocalVideo(&view); }, 0, "LocalVideoState 8 4660 4"},
      {"preview of type 0 without a window", [&] { return m->ShowLocalVideo(&plain); }, 0, nullptr},
      {"preview of type 2 without a window", [&] { return m->ShowLocalVideo(&noWindow); }, 4, nullptr},
      {"preview removed", [&] { return m->ShowLocalVideo(nullptr); }, 0, nullptr},
      {"preview read back", [&] { return m->GetLocalVideo(&plain); }, 0, nullptr},
      {"remote video of no call", [&] { return m->ShowRemoteVideo(5, &view); }, 8, nullptr},
      {"remote video read back", [&] { return m->GetRemoteVideo(5, &plain); }, 8, nullptr},
      {"participant view without a record", [&] { return m->UpdateParticipantRender(5, 1, nullptr); }, 4, nullptr},
      {"participant view", [&] { return m->UpdateParticipantRender(5, 1, &party); }, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Events of earlier rows are dropped, so a state that arrives in time for this row cannot be
    // one already recorded.
    events.Clear();
    // A result of 0 means only that the request was accepted. The first row returns 0 and its
    // refusal follows as an event, and a participant view for call 5 is accepted though remote
    // video for the same call gives 8.
    EXPECT_EQ(c.result, c.request());
    if (c.event) EXPECT_TRUE(events.Wait(c.event, nullptr, 5000)) << events.All();
  }
  // Nothing else reached the caller.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(0, events.Count("(Local|Remote)VideoState .*")) << events.All();
}
