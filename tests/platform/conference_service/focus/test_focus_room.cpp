// The focus's conference: who may enter, what a request does by its sender,
// the files it reads and writes, and the documents the parties get.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>

#include "platform/conference_service/focus/focus_room.h"

using focus::Action;
using focus::Request;

namespace {

// Starts every test from the same three parties in the call. demo4@localhost is a moderator but is
// neither admitted nor joined, so tests can send requests from someone with rights who is not a
// party. The state passed in is where earlier bans or roles come from.
focus::Room Room3(const focus::State& state = {}) {
  focus::Members m;
  // The entries are uneven on purpose: capitals in the owner, a resource after demo3 and a number
  // in the list. MembersFileAndEntry expects three lower-case bare addresses from them, with the
  // number skipped.
  focus::ParseMembers(R"({"owner":"Demo1@localhost","moderators":["demo4@localhost"],
                          "admitted":["demo1@localhost","demo2@localhost","demo3@localhost/x", 7]})",
                      &m);
  focus::Room room(m, state);
  // An empty name makes the documents show the address as the name.
  for (const char* jid : {"demo1@localhost", "demo2@localhost", "demo3@localhost"}) room.Join(jid, "");
  return room;
}

// Flattens actions into one string, in order, as "kind:jid " with a trailing space, and "=kbps"
// before the space for a limit. A 256 kbit/s limit on demo3 becomes "6:demo3@localhost=256 ". The
// kind is printed as its enum number, so renumbering Action's kinds breaks the expected strings.
std::string Kinds(const std::vector<Action>& actions) {
  std::string s;
  for (const Action& a : actions) {
    s += std::to_string(int(a.kind)) + ":" + a.jid.toStdString();
    if (a.kind == Action::Limit) s += "=" + std::to_string(a.kbps);
    s += " ";
  }
  return s;
}

}  // namespace

TEST(FocusRoom, MembersFileAndEntry) {
  focus::Members m;
  // Valid JSON that is not an object is refused, as is an object cut short.
  EXPECT_FALSE(focus::ParseMembers("[1]", &m));
  EXPECT_FALSE(focus::ParseMembers("{", &m));
  // The ban comes from the saved state and outweighs the admitted list, where demo2 still stands.
  focus::State banned;
  banned.banned << "demo2@localhost";
  focus::Room room = Room3(banned);
  EXPECT_EQ("demo1@localhost", room.members().owner);
  EXPECT_EQ(QStringList({"demo1@localhost", "demo2@localhost", "demo3@localhost"}), room.members().admitted);
  EXPECT_TRUE(room.MayEnter("demo1@localhost"));
  EXPECT_TRUE(room.MayEnter("demo3@localhost"));
  EXPECT_FALSE(room.MayEnter("demo2@localhost"));  // banned
  EXPECT_FALSE(room.MayEnter("demo4@localhost"));  // a moderator, not admitted
  // BareJid gives an empty string for a malformed address, so that result must not open the door
  // either.
  EXPECT_FALSE(room.MayEnter(""));
}

TEST(FocusRoom, RequestsByTheirSender) {
  // The two flags are independent of the actions. A kick gives an action and neither flag, a
  // moderator grant gives both flags and no action, and banned with val:2 gives an action and only
  // the state flag. Requests without the right, for an unknown party or malformed are dropped
  // silently, with nothing set.
  struct Case {
    const char* sender;
    const char* records;  // '|' between records
    const char* actions;
    bool changed, state;
  } const cases[] = {
      {"demo2@localhost", "pid:demo3@localhost;attr:speaker;val:0", "", false, false},
      {"demo2@localhost", "pid:demo3@localhost;attr:kick;val:1", "", false, false},
      {"demo2@localhost", "pid:demo3@localhost;attr:banned;val:2", "", false, false},
      {"demo2@localhost", "pid:demo2@localhost;attr:wantspeak;val:1", "", true, false},
      {"demo2@localhost", "pid:demo3@localhost;attr:wantspeak;val:1", "", false, false},
      {"demo1@localhost", "pid:demo3@localhost;attr:speaker;val:0", "2:demo3@localhost ", true,
       false},
      {"demo1@localhost", "pid:demo3@localhost;attr:speaker;val:1", "", false, false},
      {"demo1@localhost", "pid:demo3@localhost;attr:banned;val:1", "0:demo3@localhost ", true,
       false},
      {"demo1@localhost", "pid:demo3@localhost;attr:kick;val:1", "4:demo3@localhost ", false,
       false},
      {"demo1@localhost", "pid:demo3@localhost;attr:banned;val:2", "5:demo3@localhost ", false,
       true},
      {"demo1@localhost", "pid:demo3@localhost;attr:moderator;val:1", "", true, true},
      {"demo1@localhost",
       "pid:demo3@localhost;attr:visible;val:0|pid:demo2@localhost;attr:speaker;val:0",
       "2:demo2@localhost ", true, false},
      {"demo4@localhost", "pid:demo3@localhost;attr:kick;val:1", "4:demo3@localhost ", false,
       false},
      {"demo4@localhost", "pid:demo1@localhost;attr:kick;val:1", "", false, false},
      {"demo1@localhost", "pid:nobody@localhost;attr:kick;val:1", "", false, false},
      {"demo1@localhost", "garbage|pid:;attr:kick;val:1|pid:demo3@localhost;attr:kick", "", false,
       false},
      {"demo1@localhost", "pid:demo3@localhost;attr:active_speaker;val:1", "", true, false},
      {"demo2@localhost", "pid:demo3@localhost;attr:active_speaker;val:1", "", false, false},
      // A bit-rate limit in kbit/s, the moderators' alone; what is no
      // number is no limit, as is 0.
      {"demo1@localhost", "pid:demo3@localhost;attr:bitrate;val:256", "6:demo3@localhost=256 ",
       false, false},
      {"demo2@localhost", "pid:demo3@localhost;attr:bitrate;val:256", "", false, false},
      {"demo1@localhost", "pid:demo3@localhost;attr:bitrate;val:0", "", false, false},
      {"demo1@localhost",
       "pid:demo3@localhost;attr:bitrate;val:256|pid:demo3@localhost;attr:bitrate;val:x",
       "6:demo3@localhost=256 6:demo3@localhost=0 ", false, false},
      {"demo1@localhost",
       "pid:demo3@localhost;attr:bitrate;val:128|pid:demo3@localhost;attr:bitrate;val:128",
       "6:demo3@localhost=128 ", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sender) + " " + c.records);
    // A new room for each row keeps rows independent, so repeats are tested within one row: 128
    // sent twice yields a single limit action, and speaker set to 1 changes nothing because a
    // party that has just joined already has it.
    focus::Room room = Room3();
    std::string data = c.records;
    // Records are separated by NUL bytes. Written directly in the literal, a NUL would end the
    // string when it is built from a char pointer, so '|' stands in until here.
    for (char& ch : data)
      if (ch == '|') ch = '\0';
    bool changed, state;
    // The extra byte is the string's own terminator, so the last record ends in NUL like the
    // others. Other tests pass the plain size, and a record without a final NUL is read as well.
    auto actions = room.Apply(c.sender, focus::ParseRequests(data.data(), data.size() + 1), &changed, &state);
    EXPECT_EQ(c.actions, Kinds(actions));
    EXPECT_EQ(c.changed, changed);
    EXPECT_EQ(c.state, state);
  }
}

TEST(FocusRoom, RoleKeptAcrossADropAndInTheStateFile) {
  focus::Room room = Room3();
  bool changed, state;
  std::string r = "pid:demo2@localhost;attr:moderator;val:1";
  room.Apply("demo1@localhost", focus::ParseRequests(r.data(), r.size()), &changed, &state);
  ASSERT_TRUE(state);
  room.Leave("demo2@localhost");
  room.Join("demo2@localhost", "Two");
  // Leaving does not cost the role: Join restores it from what the room keeps.
  EXPECT_TRUE(room.parties().value("demo2@localhost").moderator);
  // Now a moderator: its requests count.
  r = "pid:demo3@localhost;attr:kick;val:1";
  // The same kick from demo2 gives no action in RequestsByTheirSender, where it has no role.
  EXPECT_EQ("4:demo3@localhost ", Kinds(room.Apply("demo2@localhost", focus::ParseRequests(r.data(), r.size()),
                                                   &changed, &state)));

  QTemporaryDir dir;
  QString path = dir.path() + "/c1.focus.json";
  ASSERT_TRUE(focus::WriteAtomically(path, focus::StateJson(room.state())));
  // The mask keeps Qt's user, group and other bits and drops the separate owner bits, which Qt
  // also reports on Unix. What remains must be read and write for the user alone.
  EXPECT_EQ(QFileDevice::ReadUser | QFileDevice::WriteUser, QFile(path).permissions() & 0x0FFF);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  focus::State back;
  ASSERT_TRUE(focus::ParseState(f.readAll(), &back));
  EXPECT_EQ("moderator", back.roles.value("demo2@localhost"));
  EXPECT_FALSE(focus::ParseState("nonsense", &back));
  // A failed parse must not leave old content behind: back held demo2's role just before.
  EXPECT_TRUE(back.roles.isEmpty());
}

// A moderator's bit-rate limit holds when the party comes back after a
// drop; lifted, it is gone for the next call too.
TEST(FocusRoom, LimitKeptAcrossADrop) {
  focus::Room room = Room3();
  bool changed, state;
  std::string r;
  r = "pid:demo3@localhost;attr:bitrate;val:128";
  room.Apply("demo1@localhost", focus::ParseRequests(r.data(), r.size()), &changed, &state);
  room.Leave("demo3@localhost");
  room.Join("demo3@localhost", "");
  EXPECT_EQ(128u, room.parties().value("demo3@localhost").bitrate);
  r = "pid:demo3@localhost;attr:bitrate;val:0";
  // Lifting yields an action only because a limit of 128 stands; with none set, a 0 yields
  // nothing.
  EXPECT_EQ("6:demo3@localhost=0 ",
            Kinds(room.Apply("demo1@localhost", focus::ParseRequests(r.data(), r.size()), &changed,
                             &state)));
  room.Leave("demo3@localhost");
  room.Join("demo3@localhost", "");
  EXPECT_EQ(0u, room.parties().value("demo3@localhost").bitrate);
}

TEST(FocusRoom, DocumentsListEveryPartyWithOwnerAndLeaves) {
  focus::Room room = Room3();
  // A second Join without a Leave renames the party in place and adds no second entry. The quotes
  // in the name check the JSON escaping.
  room.Join("demo2@localhost", "Demo \"Two\"");
  room.Leave("demo3@localhost");
  // With true, the version object comes first. Whole strings are compared, so the order of keys
  // and parties counts too.
  EXPECT_EQ("[{\"conf_srv_ver\":\"1.0.0.0\"},{\"j\":\"demo1@localhost\",\"n\":\"demo1@localhost\",\"a\":3308},"
            "{\"j\":\"demo2@localhost\",\"n\":\"Demo \\\"Two\\\"\",\"a\":3296}]",
            room.Document(true, {}));
  // The second argument names those who left. demo3 gets an entry with "r", while demo2 is still
  // present and so is listed only as a party.
  EXPECT_EQ("[{\"j\":\"demo1@localhost\",\"n\":\"demo1@localhost\",\"a\":3308},"
            "{\"j\":\"demo2@localhost\",\"n\":\"Demo \\\"Two\\\"\",\"a\":3296},{\"j\":\"demo3@localhost\",\"r\":true}]",
            room.Document(false, {"demo3@localhost", "demo2@localhost"}));
  bool changed, state;
  std::string r = "pid:demo2@localhost;attr:active_speaker;val:1";
  room.Apply("demo1@localhost", focus::ParseRequests(r.data(), r.size()), &changed, &state);
  // The key appears only on the active speaker; the others get no false value.
  EXPECT_EQ("[{\"j\":\"demo1@localhost\",\"n\":\"demo1@localhost\",\"a\":3308},"
            "{\"j\":\"demo2@localhost\",\"n\":\"Demo \\\"Two\\\"\",\"a\":3296,\"active_speaker\":true}]",
            room.Document(false, {}));
}

TEST(FocusRoom, BareJids) {
  // The prefix and resource go and the case is lowered. A missing part, a second @, a space or a
  // quote gives an empty string instead of a partial address.
  const char* const cases[][2] = {{"xmpp:Demo1@LocalHost/res", "demo1@localhost"}, {"demo1@localhost", "demo1@localhost"},
                                  {"demo1", ""}, {"@localhost", ""}, {"a@b@c", ""}, {"a b@c", ""}, {"a\"@c", ""}};
  for (auto& c : cases) EXPECT_EQ(c[1], focus::BareJid(c[0]).toStdString()) << c[0];
}

// Each party tells the SSRC its camera sends under, and only its own (not
// even the owner tells another's); the documents carry it, so that the
// receivers name each forwarded camera stream by its party.
TEST(FocusRoom, DocumentsCarryTheSsrcEachPartyToldOfItsCamera) {
  // All rows share this room, so their order matters: the second row repeats the first and
  // therefore changes nothing.
  focus::Room room = Room3();
  struct Case {
    const char* sender;
    const char* record;
    bool changed;
  } const cases[] = {
      {"demo2@localhost", "pid:demo2@localhost;attr:ssrc;val:305419896", true},
      {"demo2@localhost", "pid:demo2@localhost;attr:ssrc;val:305419896", false},
      {"demo1@localhost", "pid:demo3@localhost;attr:ssrc;val:77", false},
      {"demo2@localhost", "pid:demo3@localhost;attr:ssrc;val:77", false},
      {"demo3@localhost", "pid:demo3@localhost;attr:ssrc;val:seven", false},
      {"demo3@localhost", "pid:demo3@localhost;attr:ssrc;val:4294967295", true},
      {"demo4@localhost", "pid:demo4@localhost;attr:ssrc;val:5", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    // Both flags start opposite to what is expected, so a row passes only if Apply writes them
    // even for a request it ignores.
    bool changed = !c.changed, state = true;
    const std::string r = c.record;
    EXPECT_TRUE(room.Apply(c.sender, focus::ParseRequests(r.data(), r.size() + 1), &changed, &state).empty());
    EXPECT_EQ(c.changed, changed);
    EXPECT_FALSE(state);
  }
  // 4294967295 is the largest unsigned 32-bit value and must come out unchanged, not as -1. demo1
  // told nothing, so its entry has no "s".
  EXPECT_EQ("[{\"j\":\"demo1@localhost\",\"n\":\"demo1@localhost\",\"a\":3308},"
            "{\"j\":\"demo2@localhost\",\"n\":\"demo2@localhost\",\"a\":3296,\"s\":305419896},"
            "{\"j\":\"demo3@localhost\",\"n\":\"demo3@localhost\",\"a\":3296,\"s\":4294967295}]",
            room.Document(false, {}));
  // Back after a drop: untold until it tells again.
  room.Leave("demo2@localhost");
  room.Join("demo2@localhost", "");
  // Unlike a role or a bit-rate limit, the SSRC does not survive leaving.
  EXPECT_EQ(std::string::npos, room.Document(false, {}).find("305419896"));
}
