// Damaged settings files: every key that can still be read is kept, the
// damaged file is copied aside under a name no later damage takes, the
// user is told where; and a writer killed in the middle of its writes
// always leaves a whole file.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/agent/account_store.h"
#include "platform/agent/json_file.h"
#include "platform/agent/option_store.h"
#include "tests/support/seeded_random.h"

namespace {

// The settings a user has built up; with its logins, the file is about
// 900 bytes.
const std::map<QString, QVariant>& userSettings() {
  // Built on the first call and shared by reference, so soundFile writes and the tests compare the
  // same values. Some damage cases search the written text for a line of this table letter by
  // letter, so a new value for log.path, connection.domain.port, options.ui.chat.direction or
  // gui.language must be repeated in damagedFiles.
  static const std::map<QString, QVariant> values{
      {"connection.domain", "xmpp.example.org"},
      {"connection.domain.port", 5223},
      {"connection.proxy.server", "proxy.example.org"},
      {"connection.proxy.login", "carol"},
      {"engine.transport.tls.caFile", "/home/carol/ca.pem"},
      {"gui.language", "Deutsch"},
      {"options.appearance.chat-font-size", 14},
      {"options.ui.chat.direction", false},
      {"options.ui.roster.opacity", 70},
      {"options.status.auto-away.message", "back soon"},
      {"options.hotkeys.chat.send-msg-keys", "Ctrl+Return"},
      {"log.path", "/home/carol/parlavo-logs"},
      {"run.wizard", false},
  };
  return values;
}

const gui::LoginList& userLogins() {
  // The passwords differ, so a login's password line can be found in the text by its value alone.
  static const gui::LoginList logins{{"alice@example.org", "00a1"}, {"bob@example.org", "00b2"}};
  return logins;
}

// A file that cannot be opened reads as empty, so comparing it with a non-empty text fails the
// test.
QByteArray readAll(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs that: a failed open leaves this helper with the failure
// recorded, and the calling test goes on. The bytes are flushed when f closes at the end of the
// scope.
void writeAll(const QString& file, const QByteArray& text) {
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text);
}

// The store itself writes the text, so lineOf and the damage cases work on the line layout the
// store really produces. EXPECT_TRUE is used because ASSERT_TRUE cannot stand in a function that
// returns a value.
QByteArray soundFile(const QString& file) {
  OptionStore store(file);
  for (const auto& [key, value] : userSettings()) store.setValue(key, value);
  store.setLogins(userLogins());
  EXPECT_TRUE(store.save());
  return readAll(file);
}

// Where a key's member lies in the written text: from its line's start to
// its line's end.
struct Span {
  // Stays -1 when the member was not found.
  int start = -1;
  // Index of the newline that closes the line, not of the last character before it.
  int end = -1;
};
// Takes the first occurrence of the member. In "{\n  \"a\": 1,\n}" the member "a" is found at 4;
// the newline before it is at 1, so start is 2, and the next newline gives end 11. On the first
// line lastIndexOf returns -1, and the +1 turns that into start 0.
Span lineOf(const QByteArray& text, const QByteArray& member) {
  const int at = text.indexOf(member);
  if (at < 0) return {};
  const int start = text.lastIndexOf('\n', at) + 1;
  return {start, text.indexOf('\n', at)};
}

struct Case {
  std::string name;
  // Written in place of the sound file, and expected back byte for byte in the copy set aside.
  QByteArray text;
  // Whether the member on [start, end] of the sound text is intact here.
  std::function<bool(Span)> intact;
  // Keys that must read as their defaults, and logins that must be gone.
  std::vector<QString> refused;
  std::vector<QString> refusedLogins;
};

// The intact predicates take offsets in the sound text, not in the damaged one, so a case may
// insert or drop bytes without shifting the lines it is asked about. They capture their offsets by
// value because they run after this function has returned.
std::vector<Case> damagedFiles(const QByteArray& sound) {
  std::vector<Case> cases;
  const auto none = [](Span) { return false; };
  const auto all = [](Span) { return true; };
  // Cut at 10 points.
  for (int i = 1; i <= 10; ++i) {
    // Dividing by 11 keeps the cut clear of both ends: a text of 900 bytes is cut at 81 for i = 1
    // and at 818 for i = 10.
    const int cut = sound.size() * i / 11;
    // A line counts as intact when its closing newline is still in the kept part, bytes 0 to cut -
    // 1. A member cut just before its newline is left out, so the test makes no claim about it.
    cases.push_back({"cut at " + std::to_string(cut) + " of " + std::to_string(sound.size()), sound.left(cut),
                     [cut](Span s) { return s.end < cut; }});
  }
  // Random bytes over a stretch, and a file of nothing else.
  SeededRandom random(79);
  for (int at : {sound.size() / 5, sound.size() / 2, sound.size() * 4 / 5}) {
    QByteArray text = sound;
    const int length = 24;
    // The bytes may come out as quotes, braces or newlines, so the damage can reach the structure
    // around the stretch too.
    for (int i = 0; i < length; ++i) text[at + i] = char(random.Below(256));
    // With at = 180 the bytes 180 to 203 are overwritten. A line starting at 204 has lost the
    // newline at 203 that parted it from the damage, so the first start that counts as intact is
    // 205.
    cases.push_back({"random bytes at " + std::to_string(at), text,
                     [at, length](Span s) { return s.end < at || s.start > at + length; }});
  }
  {
    // As long as the sound file but with nothing to recover: no key is claimed, yet the load must
    // still report the damage and keep the copy.
    QByteArray text(sound.size(), '\0');
    for (char& c : text) c = char(random.Below(256));
    cases.push_back({"random bytes only", text, none});
  }
  // A key given twice: the later one holds.
  {
    QByteArray text = sound;
    const Span language = lineOf(text, "\"gui.language\":");
    // Goes in right after the newline of the first gui.language line. The new line brings its own
    // comma, so it fits only where another member follows.
    text.insert(language.end + 1, QByteArray("        \"gui.language\": \"Francais\",\n"));
    cases.push_back({"a key given twice", text, all});
  }
  // Wrong types at each level.
  auto edited = [&](const char* name, const QByteArray& from, const QByteArray& to, std::function<bool(Span)> intact,
                    std::vector<QString> refused, std::vector<QString> refusedLogins) {
    // Replaces the first occurrence of an exact piece of the sound text. If the store's layout or
    // the table of settings changes, the search misses, and EXPECT_GE names the case.
    QByteArray text = sound;
    const int at = text.indexOf(from);
    EXPECT_GE(at, 0) << name;
    text.replace(at, from.size(), to);
    cases.push_back({name, text, intact, refused, refusedLogins});
  };
  cases.push_back({"a list for the whole file", "[1, 2, 3]\n", none});
  {
    const int options = sound.indexOf("\"options\": {");
    // Everything from the options key on is replaced and the root object closed again, so the text
    // still parses and the kind of the value is its one fault. Lines that end before the key must
    // survive.
    const QByteArray listed = sound.left(options) + "\"options\": [1, 2]\n}\n";
    cases.push_back({"a list for the options", listed, [options](Span s) { return s.end < options; }});
  }
  {
    QByteArray text = sound;
    const int logins = text.indexOf("\"logins\": [");
    const int end = text.indexOf("],", logins);
    // The replaced piece runs from the key through the closing bracket and leaves the comma, so
    // the next member still follows correctly.
    text.replace(logins, end + 1 - logins, "\"logins\": \"alice\"");
    // The lines of the two logins also start after this offset and would count as intact. They are
    // listed as refused, which the test looks at first.
    cases.push_back({"a text for the logins", text, [logins](Span s) { return s.start > logins; }, {},
                     {"alice@example.org", "bob@example.org"}});
  }
  // From here on the text stays valid JSON with one value of the wrong type. The predicate
  // therefore claims every line, and the refused lists make the exception.
  edited("a number for the log folder", "\"log.path\": \"/home/carol/parlavo-logs\"", "\"log.path\": 42", all,
         {"log.path"}, {});
  edited("a text for the port", "\"connection.domain.port\": 5223", "\"connection.domain.port\": \"fifty\"", all,
         {"connection.domain.port"}, {});
  edited("a text for a switch", "\"options.ui.chat.direction\": false", "\"options.ui.chat.direction\": \"maybe\"",
         all, {"options.ui.chat.direction"}, {});
  edited("an object for a text", "\"gui.language\": \"Deutsch\"", "\"gui.language\": {\"a\": 1}", all,
         {"gui.language"}, {});
  // One bad entry must not cost the whole list: bob has to be gone while alice is still there with
  // her password.
  edited("a number for a login", "\"login\": \"bob@example.org\"", "\"login\": 7", all, {}, {"bob@example.org"});
  return cases;
}

// Each case goes through the same steps: write the damaged text, load it, compare the copy,
// compare keys and logins with the sound text, then load the file again with a second store. Keys
// and logins that are neither refused nor intact are not checked, since damage may spare or spoil
// them.
TEST(SettingsDamage, EveryReadableKeyIsKeptAndTheDamagedFileWithIt) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/parlavorc";
  const QByteArray sound = soundFile(file);
  // The random stretches must fit into the text. At 391 bytes the last one starts at 312 and ends
  // at 335.
  ASSERT_GT(sound.size(), 390);
  const gui::OptionsHash defaults = OptionStore::defaults();

  for (const Case& c : damagedFiles(sound)) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's .bad-1 as well; otherwise this case's copy would get a higher
    // number and the name check below would fail.
    for (const QString& old : QDir(dir.path()).entryList(QDir::Files)) QFile::remove(dir.filePath(old));
    writeAll(file, c.text);
    OptionStore store(file);
    // False means that damage was found, not that nothing was read: the store is used below with
    // what it could recover.
    EXPECT_FALSE(store.load());
    EXPECT_FALSE(store.problems().isEmpty());
    // The damaged file, copied whole, named to the user.
    EXPECT_EQ(store.keptAs(), file + ".bad-1");
    EXPECT_EQ(readAll(store.keptAs()), c.text);
    EXPECT_TRUE(store.damageMessage().contains(store.keptAs())) << store.damageMessage().toStdString();
    // Every key whose line is intact, with its value; refused ones at their
    // default, and nothing of a refused value anywhere.
    for (const auto& [key, value] : userSettings()) {
      const bool refused = std::find(c.refused.begin(), c.refused.end(), key) != c.refused.end();
      // Looked up in the sound text because the predicates expect its offsets. The closing quote
      // in the search keeps connection.domain from matching connection.domain.port.
      const Span line = lineOf(sound, "\"" + key.toUtf8() + "\":");
      // A missing member has end -1, which would pass as lying before a cut.
      ASSERT_GE(line.start, 0) << key.toStdString();
      // Refusal is asked first because such a key's line may count as intact. Intact values are
      // compared as texts, so a number that comes back from JSON in another numeric type still
      // matches.
      if (refused)
        EXPECT_EQ(store.value(key), defaults.value(key)) << key.toStdString();
      else if (c.intact(line) && !(c.name == "a key given twice" && key == "gui.language"))
        EXPECT_EQ(store.value(key).toString(), value.toString())
            << key.toStdString() << ": " << store.problems().join("; ").toStdString();
    }
    if (c.name == "a key given twice") EXPECT_EQ(store.value("gui.language").toString(), "Francais");
    for (const gui::LoginInfo& login : userLogins()) {
      const bool refused =
          std::find(c.refusedLogins.begin(), c.refusedLogins.end(), login.login) != c.refusedLogins.end();
      // Name and password stand on separate lines, so a login is claimed only when both are
      // intact.
      const Span line = lineOf(sound, "\"password\": \"" + login.password.toUtf8() + "\"");
      const Span name = lineOf(sound, "\"login\": \"" + login.login.toUtf8() + "\"");
      const gui::LoginInfo* got = nullptr;
      // A local list keeps got pointing at a living element until the checks below are done.
      const gui::LoginList logins = store.logins();
      for (const gui::LoginInfo& l : logins)
        if (l.login == login.login) got = &l;
      if (refused) {
        EXPECT_EQ(got, nullptr) << login.login.toStdString();
      } else if (c.intact(line) && c.intact(name)) {
        ASSERT_NE(got, nullptr) << login.login.toStdString();
        EXPECT_EQ(got->password, login.password);
      }
    }
    // The file itself is sound again and holds what was read.
    const JsonFileRead mended = readJsonFile(file);
    // The test has not called save(), so load() itself must have written the file anew.
    EXPECT_FALSE(mended.damaged()) << mended.problems.join("; ").toStdString();
    OptionStore again(file);
    EXPECT_TRUE(again.load());
    // Goes through the store's own keys, so settings that fell back to defaults must also read the
    // same after the second load.
    for (const QString& key : store.keys()) EXPECT_EQ(again.value(key), store.value(key)) << key.toStdString();
    EXPECT_EQ(again.logins().size(), store.logins().size());
  }
}

TEST(SettingsDamage, ASecondDamageKeepsBothDamagedFiles) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/parlavorc";
  const QByteArray sound = soundFile(file);
  // The two texts differ, so a copy overwritten by the later damage would show in the comparisons
  // below.
  const QByteArray first = sound.left(150), second = sound.left(300) + "\x01\x02";
  writeAll(file, first);
  OptionStore one(file);
  EXPECT_FALSE(one.load());
  // Overwrites the file that the first load mended, so the second store meets fresh damage with
  // .bad-1 already taken.
  writeAll(file, second);
  OptionStore two(file);
  EXPECT_FALSE(two.load());
  EXPECT_EQ(one.keptAs(), file + ".bad-1");
  EXPECT_EQ(two.keptAs(), file + ".bad-2");
  EXPECT_EQ(readAll(file + ".bad-1"), first);
  EXPECT_EQ(readAll(file + ".bad-2"), second);
  EXPECT_EQ(two.value("connection.domain").toString(), "xmpp.example.org");
}

// The folder cannot be written (a user without the right to it): what can
// be read is used, the message says no copy was kept, and the file is left
// exactly as it is.
TEST(SettingsDamage, AnUnwritableFolderLeavesTheDamagedFileAlone) {
  QTemporaryDir dir;
  // A folder of its own can be closed to writing while the temporary folder around it stays
  // writable for its owner.
  const QString folder = dir.path() + "/home";
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString file = folder + "/parlavorc";
  const QByteArray sound = soundFile(file);
  // The cut lies behind connection.domain and the logins, which the child expects to read.
  const QByteArray cut = sound.left(sound.indexOf("\"options.ui.chat.direction\""));
  writeAll(file, cut);
  ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
  // QTemporaryDir makes its folder for the owner alone; the child, once it is another user, could
  // not reach the file inside.
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);

  // Root may write anywhere: the child gives that up first.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, because after setuid the process may no longer change it.
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(10);
    OptionStore store(file);
    // Test failures recorded in the child would not reach the parent, so each check sets a bit of
    // the exit status: 5 means loaded as sound (1) and server lost (4).
    int failed = 0;
    if (store.load()) failed |= 1;
    if (!store.keptAs().isEmpty()) failed |= 2;
    if (store.value("connection.domain").toString() != "xmpp.example.org") failed |= 4;
    if (store.logins().size() != 2) failed |= 8;
    if (!store.damageMessage().contains("no copy")) failed |= 16;
    store.setValue("gui.language", "Italiano");
    // A child that did not start as root still owns the file and may write to it, so a save that
    // fell back to writing in place would succeed here and be caught.
    if (store.save()) failed |= 32;
    // Leaves without running destructors, so the child does not delete the temporary folder the
    // parent still uses.
    _exit(failed);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ::chmod(QFile::encodeName(folder).constData(), 0755);
  // A child ended by a signal has no exit status to decode.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "bits: 1 loaded as sound, 2 a copy named, 4 server lost, 8 logins lost, "
                                       "16 message, 32 saved over it, 10 no other user";
  EXPECT_EQ(readAll(file), cut);
  // Neither a copy nor a temporary file may be left behind.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"parlavorc"});
}

// A writer killed at any moment of its loop: the file parses and holds one
// whole round of settings, the one before the kill or the one being written.
TEST(SettingsDamage, AWriterKilledMidLoopLeavesAWholeFile) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/parlavorc";
  soundFile(file);
  // The trials share one file, so each writer starts from what the killed one before it left.
  for (int trial = 0; trial < 10; ++trial) {
    SCOPED_TRACE(trial);
    int progress[2];
    ASSERT_EQ(pipe(progress), 0);
    // Kills after 1, 8, 15 and so on up to 64 finished rounds.
    const int killAfter = 1 + trial * 7;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(progress[0]);
      OptionStore store(file);
      store.load();
      for (int i = 0; i < 1000; ++i) {
        // Numbers do not repeat between trials: i = 20 in trial 3 gives 3020, so a file left from
        // an earlier trial fails the lower bound below.
        const int round = trial * 1000 + i;
        store.setValue("test.round", round);
        // Both values carry the same round, which exposes a file mixed from two rounds.
        store.setValue("connection.domain", QString("host-%1").arg(round));
        if (!store.save()) _exit(1);
        const char done = 1;
        // Sent after save() has returned, so each byte the parent reads stands for a finished
        // round.
        if (::write(progress[1], &done, 1) != 1) _exit(2);
      }
      _exit(0);
    }
    ::close(progress[1]);
    int rounds = 0;
    char done;
    while (rounds < killAfter && ::read(progress[0], &done, 1) == 1) ++rounds;
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ::close(progress[0]);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the writer ended before it was killed";

    const JsonFileRead read = readJsonFile(file);
    ASSERT_FALSE(read.damaged()) << read.problems.join("; ").toStdString();
    const QJsonObject options = read.root.value("options").toObject();
    const int round = options.value("test.round").toInt(-1);
    // In trial 1 the parent waits for 8 bytes, so rounds 1000 to 1007 are saved and the file must
    // hold at least 1007. The writer may have gone further before the kill, hence a range. A
    // missing key reads as -1 and fails.
    EXPECT_GE(round, trial * 1000 + rounds - 1);
    EXPECT_LT(round, trial * 1000 + 1000);
    EXPECT_EQ(options.value("connection.domain").toString(), QString("host-%1").arg(round));
    EXPECT_EQ(options.value("gui.language").toString(), "Deutsch") << "the settings around them stay";
  }
}

// The account file (contacts and histories) the same way: cut short, with a
// section of the wrong kind, damaged twice.
TEST(SettingsDamage, AnAccountFileKeepsWhatCanBeRead) {
  QTemporaryDir dir;
  QByteArray sound;
  {
    AccountStore store(dir.path(), "carol@example.org");
    for (const char* jid : {"alice@example.org", "bob@example.org", "dave@example.org"}) {
      gui::ContactInfo c;
      c.jid = jid;
      c.name = QString(jid).section('@', 0, 0);
      store.putContact(c);
      gui::ChatMessageInfo m;
      m.from = jid;
      m.text = "hello from " + c.name;
      m.time = QDateTime::currentDateTime();
      store.addMessage(jid, m);
    }
    ASSERT_TRUE(store.save());
    sound = readAll(store.fileName());
  }
  const QString file = AccountStore::fileFor(dir.path(), "carol@example.org");
  // The cuts rely on the written order: chats, then contacts, then strangers.
  const int chats = sound.indexOf("\"chats\"");
  QByteArray wrongKind = sound;
  // The old list moves to the key x, so the text still parses and calls alone has the wrong kind.
  wrongKind.replace(sound.indexOf("\"calls\": ["), 11, "\"calls\": {}, \"x\": [");
  const struct {
    const char* name;
    QByteArray text;
    // Contacts that must survive. The third cut falls inside dave's entry, which leaves alice and
    // bob.
    int contacts;
  } cases[] = {
      {"cut in the histories before the contacts", sound.left(chats + 40), 0},
      {"cut after the contacts", sound.left(sound.indexOf("\"strangers\"") + 5), 3},
      {"cut in the third contact", sound.left(sound.indexOf("dave@example.org\"", sound.indexOf("\"contacts\""))), 2},
      {"calls of the wrong kind", wrongKind, 3},
  };
  // Counts across the cases. Nothing is deleted between them, so the copies run from .bad-1 to
  // .bad-4.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeAll(file, c.text);
    AccountStore store(dir.path(), "carol@example.org");
    EXPECT_FALSE(store.load());
    EXPECT_EQ(store.keptAs(), file + QString(".bad-%1").arg(++n)) << "every damaged file kept";
    EXPECT_EQ(readAll(store.keptAs()), c.text);
    EXPECT_TRUE(store.damageMessage().contains(store.keptAs()));
    EXPECT_EQ(store.contacts().size(), c.contacts);
    EXPECT_FALSE(readJsonFile(file).damaged()) << "written again with what was read";
  }
  // Looks again at the end, so a later load that removed an earlier copy is noticed.
  for (int i = 1; i <= n; ++i) EXPECT_TRUE(QFile::exists(file + QString(".bad-%1").arg(i)));
}

}  // namespace
