// The service's records and its answers, without a server: every refusal
// leaves the store as it was, records survive a new start in an
// owner-only file written whole, long lists come in pages that fit one
// message, and invitees hear of what concerns them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QTemporaryDir>

#include <fstream>
#include <set>

#include "platform/conference_service/conference_records.h"
#include "platform/conference_service/material_server.h"

namespace {

using confd::ConferenceRecords;
using confd::Message;

// Text that is no JSON object parses to an empty one, whose missing keys read as false, 0 or "". A
// check that "ok" is true therefore fails on a garbled answer too, and a check that it is false
// needs a second look at the text to tell a refusal from garbage.
QJsonObject Parse(const std::string& s) { return QJsonDocument::fromJson(QByteArray::fromStdString(s)).object(); }

std::string Json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

// A file that can't be opened reads as an empty string, so a test that compares contents should
// know the file exists; the fixture's first create has written it before a test body runs.
std::string FileText(const std::string& path) {
  std::ifstream f(path);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Times are milliseconds since the epoch held as doubles, and the default length is one hour.
// Creator and jid are left out because the service fills them in from the sender and the ID, which
// the restart test checks.
QJsonObject Conference(const QString& id, const QStringList& participants, double start = 1.7e12,
                       double stop = 1.7e12 + 3600000) {
  return {{"id", id},          {"topic", "Plan"},  {"start", start}, {"stop", stop},
          {"participants", QJsonArray::fromStringList(participants)}, {"password", "0a1b"},
          {"settings", QJsonObject{{"videoQualityMode", 2}}}};
}

std::string Create(const QJsonObject& conference, int seq = 1) {
  return Json({{"op", "create"}, {"seq", seq}, {"conference", conference}});
}

// Each test gets its own folder, with one conference, 123456789, made by demo1 and inviting demo2.
// Assigning a new Make() to records_ plays a restart over the same file. records_ is declared last
// so that it is destroyed first, while the folder and the token counter its callback uses still
// exist.
class Records : public ::testing::Test {
 protected:
  // The sender has a resource, "/desk", yet later tests act as plain demo1@localhost and count as
  // the creator: ownership goes by the address without its resource. Handle returns the answer to
  // the sender first and any messages for others after it.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    file_ = dir_.path().toStdString() + "/records.json";
    records_ = Make();
    auto out = records_->Handle("demo1@localhost/desk", Create(Conference("123456789", {"demo2@localhost"})));
    ASSERT_TRUE(Parse(out[0].json)["ok"].toBool()) << out[0].json;
  }
  // Tokens are predictable, t1, t2 and so on, and go on counting over a restart because the
  // counter is the fixture's. The material base, and a clock or callback a test has set, belong to
  // one instance and must be set again on the next. The load is checked with EXPECT because an
  // ASSERT can't be used in a function that returns a value.
  std::unique_ptr<ConferenceRecords> Make(confd::Limits limits = confd::Limits()) {
    auto r = std::make_unique<ConferenceRecords>(file_, "conference.localhost",
                                                 [this] { return QString("t%1").arg(++tokens_); }, limits);
    std::string error;
    EXPECT_TRUE(r->Load(&error)) << error;
    r->SetMaterialBase("https://127.0.0.1:1/materials");
    return r;
  }
  // Returns just the first message and drops the rest, so tests about what others are told call
  // Handle themselves. The answer must go back to the exact address that asked, resource included.
  QJsonObject Ask(const std::string& from, const QJsonObject& req) {
    auto out = records_->Handle(from, Json(req));
    EXPECT_FALSE(out.empty());
    EXPECT_EQ(from, out[0].to);
    return Parse(out[0].json);
  }

  QTemporaryDir dir_;
  std::string file_;
  int tokens_ = 0;
  std::unique_ptr<ConferenceRecords> records_;
};

TEST_F(Records, RefusalsNameTheirReasonAndChangeNothing) {
  // The limits are small enough to reach with one stored file of 800 bytes. A file of 1001 breaks
  // the per-file bound of 1000; one of 701 passes that but would bring the conference to 1501,
  // over 1500; one of 700 lands exactly on 1500 and is let through at the end.
  confd::Limits small;
  small.maxFileBytes = 1000;
  small.maxConferenceBytes = 1500;
  records_ = Make(small);
  // Conference IDs share their names with something outside the store, asked through this
  // callback. It makes "demo1" unusable as an ID although no conference has it.
  records_->SetIdTaken([](const QString& id) { return id == "demo1"; });
  // One stored material of 800 bytes, for the per-conference bound.
  confd::Ticket t{"123456789", "a.pdf", true, 800, "demo1@localhost"};
  std::vector<Message> pushes;
  ASSERT_TRUE(records_->AddMaterial(t, "m1", 800, &pushes));
  // Taken after the material is stored, so that the comparison below covers a file holding both a
  // conference and a material.
  const std::string before = FileText(file_);
  const QJsonObject conf = Conference("123456789", {"demo1@localhost"});
  // Each case is meant to break one rule, and the text fragment proves that this rule refused it
  // and not an earlier check. Since a refusal leaves the store alone, no case depends on those
  // before it.
  struct Case {
    const char* from;
    QJsonObject request;
    const char* text;  // part of the refusal's text
  } cases[] = {
      {"demo2@localhost", {{"op", "create"}, {"conference", Conference("123456789", {})}}, "ID"},
      {"demo1@localhost", {{"op", "create"}, {"conference", Conference("12 34", {})}}, "ID"},
      {"demo1@localhost", {{"op", "create"}, {"conference", Conference("../etc", {})}}, "ID"},
      {"demo2@localhost", {{"op", "create"}, {"conference", Conference("demo1", {})}}, "ID"},
      {"demo1@localhost", {{"op", "create"}, {"conference", Conference("555", {}, 2e12, 1e12)}}, "end after"},
      {"demo1@localhost", {{"op", "create"}, {"conference", Conference("556", {"not a jid"})}}, "address"},
      {"demo2@localhost", {{"op", "update"}, {"conference", Conference("123456789", {})}}, "Only the creator"},
      {"demo2@localhost", {{"op", "remove"}, {"id", "123456789"}}, "Only the creator"},
      {"demo1@localhost", {{"op", "update"}, {"conference", Conference("999", {})}}, "no such conference"},
      {"demo3@localhost", {{"op", "accept"}, {"id", "123456789"}}, "not invited"},
      {"demo3@localhost", {{"op", "materials"}, {"id", "123456789"}}, "not invited"},
      {"demo3@localhost", {{"op", "invite"}, {"id", "123456789"}, {"jids", QJsonArray{"demo3@localhost"}}}, "not invited"},
      {"demo2@localhost", {{"op", "delete"}, {"id", "123456789"}, {"name", "a.pdf"}}, "Only the creator"},
      {"demo1@localhost", {{"op", "upload"}, {"id", "123456789"}, {"name", "big.bin"}, {"size", 1001}}, "larger"},
      {"demo1@localhost", {{"op", "upload"}, {"id", "123456789"}, {"name", "b.bin"}, {"size", 701}}, "at most"},
      {"demo1@localhost", {{"op", "upload"}, {"id", "123456789"}, {"name", "../.."}, {"size", 1}}, "file name"},
      {"demo2@localhost", {{"op", "download"}, {"id", "123456789"}, {"name", "none.pdf"}}, "no such material"},
      {"demo1@localhost", {{"op", "fly"}}, "not understood"},
      {"demo1@localhost", {{"seq", 4}}, "not understood"},
  };
  for (auto& c : cases) {
    QJsonObject answer = Ask(c.from, c.request);
    EXPECT_FALSE(answer["ok"].toBool()) << Json(c.request);
    EXPECT_NE(-1, answer["text"].toString().indexOf(c.text, 0, Qt::CaseInsensitive))
        << Json(c.request) << " -> " << Json(answer);
  }
  // Sent straight to Handle, since Ask can send only well-formed objects. Even text that can't be
  // parsed gets an answer.
  auto raw = records_->Handle("demo1@localhost", "{not json");
  EXPECT_FALSE(Parse(raw[0].json)["ok"].toBool());
  EXPECT_EQ(before, FileText(file_));
  // The same upload that fits: a ticket whose name is cut to a file name.
  QJsonObject ok = Ask("demo2@localhost", {{"op", "upload"}, {"id", "123456789"}, {"name", "../../x"}, {"size", 700}});
  EXPECT_TRUE(ok["ok"].toBool()) << Json(ok);
  EXPECT_EQ("x", ok["name"].toString());
  // Token t1 is the first this fixture has handed out, which also shows that none of the refused
  // uploads and downloads above drew one.
  EXPECT_EQ("https://127.0.0.1:1/materials/t1", ok["url"].toString());
}

TEST_F(Records, StoredWholeForTheOwnerOnlyAndReadBackAfterARestart) {
  struct stat st {};
  ASSERT_EQ(0, ::stat(file_.c_str(), &st));
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for group and others.
  EXPECT_EQ(0600u, st.st_mode & 0777);
  // A nonzero result means the path isn't there: a finished save leaves no temporary file beside
  // the records.
  EXPECT_NE(0, ::access((file_ + ".tmp").c_str(), F_OK));
  // An update carries just the fields to change. Start, stop, password and settings are not sent
  // here, and the password and settings are found unchanged after the restart.
  QJsonObject answer = Ask("demo1@localhost", {{"op", "update"}, {"conference", QJsonObject{{"id", "123456789"}, {"topic", "New topic"}}}});
  ASSERT_TRUE(answer["ok"].toBool()) << Json(answer);
  // The new instance loads the file before the assignment destroys the old one, so what it reads
  // was saved by the update itself and not by a destructor.
  records_ = Make();
  QJsonObject list = Ask("demo2@localhost", {{"op", "list"}, {"seq", 7}});
  EXPECT_EQ(7, list["seq"].toInt());
  ASSERT_EQ(1, list["conferences"].toArray().size()) << Json(list);
  QJsonObject c = list["conferences"].toArray()[0].toObject();
  EXPECT_EQ("New topic", c["topic"].toString());
  EXPECT_EQ("demo1@localhost", c["creator"].toString());
  EXPECT_EQ("123456789@conference.localhost", c["jid"].toString());
  EXPECT_EQ("0a1b", c["password"].toString());
  EXPECT_EQ(2, c["settings"].toObject()["videoQualityMode"].toInt());

  // A damaged file is kept aside, never overwritten.
  { std::ofstream(file_) << "{\"conferences\": [ broken"; }
  // The writing stream is gone by now, so its text is on file before the load. Loading damaged
  // records counts as success, as Make checks, and starts with an empty store; the old bytes move
  // to a name ending in ".damaged".
  auto fresh = Make();
  EXPECT_TRUE(fresh->records().empty());
  EXPECT_EQ("{\"conferences\": [ broken", FileText(file_ + ".damaged"));
}

TEST_F(Records, LongListsComeInPagesThatFitOneMessage) {
  confd::Limits limits;
  limits.maxMessage = 4000;
  records_ = Make(limits);
  for (int i = 0; i < 60; ++i) {
    // Pads the number to eight digits behind a 7, so 5 becomes 700000005: sixty distinct IDs of
    // nine digits, none equal to the fixture's.
    QJsonObject c = Conference(QString("7%1").arg(i, 8, 10, QChar('0')), {"demo2@localhost"});
    // The topics alone come to 60 times 150, or 9000 characters. With at most 4000 bytes a
    // message, that needs three pages at least, which is what the size check after the list
    // expects.
    c["topic"] = QString(150, QChar('a' + i % 26));
    ASSERT_TRUE(Parse(records_->Handle("demo1@localhost", Create(c))[0].json)["ok"].toBool());
  }
  auto out = records_->Handle("demo2@localhost/r", Json({{"op", "list"}, {"seq", 3}}));
  ASSERT_GT(out.size(), 2u);
  // Gathers the IDs over all pages. An insert that reports a duplicate means a conference was sent
  // twice, and the final count of 61, the sixty and the fixture's own, means none was lost between
  // pages.
  std::set<QString> ids;
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ("demo2@localhost/r", out[i].to);
    EXPECT_LE(out[i].json.size(), limits.maxMessage);
    QJsonObject page = Parse(out[i].json);
    EXPECT_EQ(3, page["seq"].toInt());
    // Every page but the last says that more follow, which is how a client knows when its list is
    // complete.
    EXPECT_EQ(i + 1 < out.size(), page["more"].toBool()) << i;
    for (const QJsonValue& c : page["conferences"].toArray()) EXPECT_TRUE(ids.insert(c.toObject()["id"].toString()).second);
  }
  EXPECT_EQ(61u, ids.size());
}

TEST_F(Records, InviteesHearOfChangesAndAnswers) {
  // Update: one added, one kept, one dropped.
  ASSERT_TRUE(Ask("demo1@localhost", {{"op", "invite"}, {"id", "123456789"}, {"jids", QJsonArray{"demo3@localhost"}}})["ok"].toBool());
  // The participants sent replace the whole list: demo2 and demo3 become demo2 and demo4. Each of
  // the three hears something different, and demo1, who made the change, gets the answer and no
  // push.
  auto out = records_->Handle(
      "demo1@localhost",
      Json({{"op", "update"},
            {"conference", QJsonObject{{"id", "123456789"}, {"participants", QJsonArray{"demo2@localhost", "demo4@localhost"}}}}}));
  ASSERT_TRUE(Parse(out[0].json)["ok"].toBool()) << out[0].json;
  std::map<std::string, QString> pushed;
  for (size_t i = 1; i < out.size(); ++i) pushed[out[i].to] = Parse(out[i].json)["op"].toString();
  EXPECT_EQ((std::map<std::string, QString>{{"demo2@localhost", "updated"}, {"demo3@localhost", "removed"},
                                            {"demo4@localhost", "invited"}}),
            pushed);
  // One message is pending for demo2 although the conference was both created and updated since
  // the invitation.
  EXPECT_EQ(1u, records_->PendingFor("demo2@localhost").size());
  EXPECT_EQ(QStringList({"demo2@localhost", "demo4@localhost"}), records_->Invitees());

  // Declining ends the invitations and the listing for that invitee only.
  ASSERT_TRUE(Ask("demo2@localhost/x", {{"op", "decline"}, {"id", "123456789"}})["ok"].toBool());
  // The decline came from "demo2@localhost/x" but holds for the bare address, so demo2 is no
  // longer invited from any of its devices.
  EXPECT_TRUE(records_->PendingFor("demo2@localhost").empty());
  EXPECT_EQ(0, Ask("demo2@localhost", {{"op", "list"}})["conferences"].toArray().size());
  EXPECT_EQ(1, Ask("demo1@localhost", {{"op", "list"}})["conferences"].toArray().size());

  out = records_->Handle("demo1@localhost", Json({{"op", "remove"}, {"id", "123456789"}}));
  ASSERT_TRUE(Parse(out[0].json)["ok"].toBool());
  // The answer and two pushes; the first push is looked at below.
  ASSERT_EQ(3u, out.size());
  EXPECT_EQ("removed", Parse(out[1].json)["op"].toString());
  EXPECT_EQ(0, Ask("demo1@localhost", {{"op", "list"}})["conferences"].toArray().size());
}

TEST_F(Records, MaterialsByTicketUsedOnce) {
  QStringList removed;
  // The callback is handed the name of the stored copy, not the material's own name. It refers to
  // a local of this test, so it may run only while the test body does.
  records_->SetMaterialRemover([&](const QString& f) { removed << f; });
  QJsonObject up = Ask("demo2@localhost", {{"op", "upload"}, {"id", "123456789"}, {"name", "C:\\tmp\\notes.txt"}, {"size", 5}});
  ASSERT_TRUE(up["ok"].toBool()) << Json(up);
  // The token is what follows the last slash of the URL; the server side redeems it with
  // TakeTicket.
  QString token = up["url"].toString().section('/', -1);
  confd::Ticket t;
  ASSERT_TRUE(records_->TakeTicket(token, &t));
  // A ticket is gone once taken, so one URL can't be used for two transfers. The name is checked
  // after this refused call, which therefore must not have cleared the ticket filled in by the
  // first.
  EXPECT_FALSE(records_->TakeTicket(token, &t));
  EXPECT_EQ("notes.txt", t.material);
  std::vector<Message> pushes;
  ASSERT_TRUE(records_->AddMaterial(t, "stored1", 5, &pushes));
  // The uploader, demo2, is not told of its own file; the creator is the one other person in the
  // conference.
  ASSERT_EQ(1u, pushes.size());
  EXPECT_EQ("demo1@localhost", pushes[0].to);
  QJsonArray list = Ask("demo1@localhost", {{"op", "materials"}, {"id", "123456789"}})["materials"].toArray();
  ASSERT_EQ(1, list.size());
  EXPECT_EQ("notes.txt", list[0].toObject()["name"].toString());
  EXPECT_EQ(5, list[0].toObject()["size"].toInt());
  // The name of the stored copy stays inside the service; clients name a material by its "name"
  // alone.
  EXPECT_FALSE(list[0].toObject().contains("file"));
  EXPECT_TRUE(Ask("demo1@localhost", {{"op", "download"}, {"id", "123456789"}, {"name", "notes.txt"}})["ok"].toBool());
  // The uploader or the creator deletes it; its stored copy goes too.
  EXPECT_TRUE(Ask("demo1@localhost", {{"op", "delete"}, {"id", "123456789"}, {"name", "notes.txt"}})["ok"].toBool());
  EXPECT_EQ(QStringList{"stored1"}, removed);
  EXPECT_TRUE(records_->StoredFile("123456789", "notes.txt").isEmpty());
}

// The focus's recordings join the materials as the creator's, recording,
// processed and done in turn, each change told to everyone; a name that is
// no plain file of the focus's making, a material's name taken by an
// upload and an unknown status are passed over; a failed one goes. One not
// done is not downloaded.
TEST_F(Records, TheFocussRecordingsAreTheCreatorsMaterialsOnceDone) {
  std::vector<Message> pushes;
  // Looks up records_ at each call, so it still works after the loop below has replaced the
  // instance.
  auto list = [&] {
    return Ask("demo2@localhost", {{"op", "materials"}, {"id", "123456789"}})["materials"]
        .toArray();
  };
  QJsonObject upload =
      Ask("demo2@localhost",
          {{"op", "upload"}, {"id", "123456789"}, {"name", "taken.avi"}, {"size", 5}});
  confd::Ticket t;
  ASSERT_TRUE(records_->TakeTicket(upload["url"].toString().section('/', -1), &t));
  ASSERT_TRUE(records_->AddMaterial(t, "stored1", 5, &pushes));
  // The upload has queued a message of its own, which would upset the counts for the first
  // recording step.
  pushes.clear();
  // Five entries that each break one rule: a path as name, a path as file, a file of another
  // conference's ID, a name already taken, a status outside the known ones. The text opens the
  // array and ends in a comma, so that the good entry can be joined on and the odd ones are sent
  // along at every step.
  const char* odd = R"([{"name":"../x.avi","file":"123456789-recording-1.avi","status":1},)"
                    R"({"name":"y.avi","file":"../123456789-recording-2.avi","status":1},)"
                    R"({"name":"z.avi","file":"999-recording-3.avi","status":1},)"
                    R"({"name":"taken.avi","file":"123456789-recording-4.avi","status":1},)"
                    R"({"name":"w.avi","file":"123456789-recording-5.avi","status":7},)";
  const std::string one =
      R"({"name":"Recording 1.avi","file":"123456789-recording-6.avi","status":)";
  // The status is pasted into the JSON text and may bring a size with it: the second step ends as
  // "status":2,"size":9. That size is listed as 0, because a size counts once the recording is
  // done, with status 0.
  struct {
    std::string status;
    int listed;  // its recordStatus, -1 absent
    qint64 size;
    bool changed;  // the same list again changes nothing and tells nobody
  } steps[] = {{"1", 1, 0, true},
               {"2,\"size\":9", 2, 0, true},
               {"0,\"size\":4096", 0, 4096, true},
               {"0,\"size\":4096", 0, 4096, false},
               {"-1", -1, 0, true}};
  // The steps follow one recording through its life, so their order matters: the fourth repeats
  // the third to show that nothing changes, and the fifth removes what the others built up.
  for (auto& s : steps) {
    SCOPED_TRACE(s.status);
    const std::string text = odd + one + s.status + "}]";
    const bool changed =
        records_->TakeRecordings("123456789", QByteArray::fromStdString(text), &pushes);
    EXPECT_EQ(s.changed, changed);
    if (changed) {
      // Both are told, the creator included, since the change came from the focus and not from a
      // member's request.
      ASSERT_EQ(2u, pushes.size());
      EXPECT_EQ("demo2@localhost", pushes[0].to);
      EXPECT_EQ("demo1@localhost", pushes[1].to);
    }
    pushes.clear();
    QJsonArray l = list();
    // The upload is there throughout; the recording makes it two until its failure takes it off
    // the list again.
    ASSERT_EQ(s.listed < 0 ? 1 : 2, l.size()) << Json(QJsonObject{{"l", l}});
    EXPECT_EQ("taken.avi", l[0].toObject()["name"].toString());
    EXPECT_FALSE(l[0].toObject().contains("record"));
    if (s.listed < 0) continue;
    QJsonObject m = l[1].toObject();
    EXPECT_EQ("Recording 1.avi", m["name"].toString());
    EXPECT_EQ("demo1@localhost", m["owner"].toString());
    EXPECT_TRUE(m["record"].toBool());
    EXPECT_EQ(s.listed, m["recordStatus"].toInt());
    EXPECT_EQ(s.size, qint64(m["size"].toDouble()));
    // Asked as the creator, who owns the recording, to show that even the owner must wait until it
    // is done.
    QJsonObject down = Ask("demo1@localhost",
                           {{"op", "download"}, {"id", "123456789"}, {"name", "Recording 1.avi"}});
    EXPECT_EQ(s.listed == 0, down["ok"].toBool()) << Json(down);
    if (s.listed)
      EXPECT_EQ("The conference recording is being processed", down["text"].toString())
          << Json(down);
    // Kept over a restart.
    if (s.listed == 0) {
      // The loop goes on with the reloaded instance. The repeated list is thus compared with what
      // was read from the file, and the failed recording is removed from it.
      records_ = Make();
      EXPECT_EQ("123456789-recording-6.avi", records_->StoredFile("123456789", "Recording 1.avi"));
    }
  }
  EXPECT_FALSE(records_->TakeRecordings("no-such", "[]", &pushes));
}

// Both kinds of slash separate, and control characters such as a newline are dropped. Names that
// come to nothing, "." or ".." give an empty string, and the service refuses those: "../.." is cut
// to ".." and then to "", hence the "file name" refusal in the first test.
TEST(PlainName, KeepsTheLastPathElementOnly) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"../../x", "x"}, {"a\\b.txt", "b.txt"}, {"/etc/passwd", "passwd"}, {"..", ""}, {".", ""},
               {"", ""}, {"dir/", ""}, {"re\nport.pdf", "report.pdf"}, {"plain.doc", "plain.doc"}};
  for (auto& c : cases) EXPECT_EQ(QString(c.out), ConferenceRecords::PlainName(c.in)) << c.in;
}

}  // namespace

namespace {

// A head is accepted if its path is /materials/ and a plain token, with a version after it. The
// body's length must be clear: header names match in any case, so the two lengths in differing
// case count as a repeat, and a negative length or a transfer encoding is refused. Without a
// length header it is 0.
TEST(MaterialRequestHead, OnlyTicketPathsWithOneLength) {
  struct {
    const char* head;
    bool ok;
    const char* method;
    const char* token;
    qint64 length;
  } cases[] = {
      {"PUT /materials/0a1b HTTP/1.1\r\nContent-Length: 12\r\n\r\n", true, "PUT", "0a1b", 12},
      {"GET /materials/ff HTTP/1.0\r\nHost: x\r\n\r\n", true, "GET", "ff", 0},
      {"GET /materials/../records.json HTTP/1.1\r\n\r\n", false, "", "", 0},
      {"GET /materials/ HTTP/1.1\r\n\r\n", false, "", "", 0},
      {"GET /other/ff HTTP/1.1\r\n\r\n", false, "", "", 0},
      {"PUT /materials/ff HTTP/1.1\r\nContent-Length: -1\r\n\r\n", false, "", "", 0},
      {"PUT /materials/ff HTTP/1.1\r\nContent-Length: 1\r\ncontent-length: 2\r\n\r\n", false, "", "", 0},
      {"PUT /materials/ff HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", false, "", "", 0},
      {"PUT /materials/ff\r\n\r\n", false, "", "", 0},
      {"", false, "", "", 0},
  };
  for (auto& c : cases) {
    confd::RequestHead h;
    ASSERT_EQ(c.ok, confd::ParseRequestHead(c.head, &h)) << c.head;
    if (!c.ok) continue;
    EXPECT_EQ(QByteArray(c.method), h.method);
    EXPECT_EQ(QString(c.token), h.token);
    EXPECT_EQ(c.length, h.length);
  }
}

}  // namespace

namespace {

// Entering, prolonging and the end, on a clock of the test's own.
class Entry : public Records {
 protected:
  // The base set-up comes first because it creates the instance that gets the clock. The clock
  // reads now_ at each call, so a test moves time by assigning to it. The fixture's first
  // conference ends at 1.7e12 + 3600000, the very moment this one starts.
  void SetUp() override {
    Records::SetUp();
    records_->SetClock([this] { return now_; });
    // Starts at 1.7e12 + 1 h, ends an hour later; demo2 invited, password "0a1b".
    ASSERT_TRUE(Ask("demo1@localhost", {{"op", "create"}, {"conference", Conference("424242", {"demo2@localhost"},
                                                                                    kStart, kStart + 3600000)}})["ok"]
                    .toBool());
  }
  // Writes the focus's view of the conference, its bans and roles, into the folder of the records,
  // where the service looks for it. The file is closed on return, so the next request sees all of
  // it.
  void FocusState(const QString& json) {
    QFile f(dir_.path() + "/424242.focus.json");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(json.toUtf8());
  }
  // Reads the file the service writes for the focus: the owner and those admitted.
  QJsonObject Members() {
    return Parse(FileText(dir_.path().toStdString() + "/424242.members.json"));
  }
  // Whole milliseconds of this size are far below 2^53, so doubles hold them exactly and the tests
  // can compare end times for equality.
  static constexpr double kStart = 1.7e12 + 3600000;
  int64_t now_ = int64_t(kStart);
};

TEST_F(Entry, WhoIsAdmittedAndWhyOthersAreNot) {
  FocusState(R"({"banned": ["demo5@localhost"], "roles": {}})");
  struct Case {
    const char* from;
    QString id;
    QString password;
    double at;         // ms from the start
    const char* text;  // the refusal's text holds it; null: admitted
  } cases[] = {
      {"demo1@localhost/desk", "424242", "", -7200000, nullptr},  // the creator, long before
      {"demo2@localhost", "424242", "", -901000, "ID"},            // invited, too early
      {"demo2@localhost", "424242", "", -899000, nullptr},
      {"demo3@localhost", "424242", "0a1b", 0, nullptr},           // the right password
      {"demo4@localhost", "424242", "0a1c", 0, "password"},
      {"demo4@localhost", "424242", "0a1", 0, "password"},
      {"demo4@localhost", "424242", "", 0, "password"},
      {"demo4@localhost", "424243", "0a1b", 0, "ID"},             // no such conference
      {"demo5@localhost", "424242", "0a1b", 0, "banned"},
      {"demo1@localhost", "424242", "", 3600001, "ID"},           // over, for everyone
      {"demo3@localhost", "424242", "0a1b", 3600001, "ID"},
  };
  for (auto& c : cases) {
    // Time is set before each request. For an invited member the door opens 15 minutes, or 900000
    // ms, before the start: at -901000 demo2 is turned away, at -899000 let in. The creator isn't
    // held to that. The end at 3600000 binds everyone, so one millisecond later even the creator
    // is refused.
    now_ = int64_t(kStart + c.at);
    QJsonObject answer = Ask(c.from, {{"op", "enter"}, {"seq", 3}, {"id", c.id}, {"password", c.password}});
    const std::string what = std::string(c.from) + " " + Json(answer);
    if (!c.text) {
      EXPECT_TRUE(answer["ok"].toBool()) << what;
      EXPECT_EQ("424242@localhost", answer["address"].toString()) << what;
      continue;
    }
    EXPECT_FALSE(answer["ok"].toBool()) << what;
    EXPECT_NE(-1, answer["text"].toString().indexOf(c.text)) << what;
    EXPECT_FALSE(answer.contains("address")) << what;
  }
  // Those admitted are the focus's callers, in the order they came.
  QJsonObject members = Members();
  EXPECT_EQ("demo1@localhost", members["owner"].toString());
  // Three names for eleven attempts: the refused ones leave no trace here.
  EXPECT_EQ(QJsonArray({"demo1@localhost", "demo2@localhost", "demo3@localhost"}), members["admitted"].toArray());
  struct stat st {};
  ASSERT_EQ(0, ::stat((dir_.path() + "/424242.members.json").toStdString().c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  // The one who came by password is a member now, and listed, kept after a restart.
  records_ = Make();
  QJsonArray listed = Ask("demo3@localhost", {{"op", "list"}})["conferences"].toArray();
  ASSERT_EQ(1, listed.size());
  EXPECT_TRUE(listed[0].toObject()["participants"].toArray().contains("demo3@localhost"));
  EXPECT_EQ(3, listed[0].toObject()["admitted"].toArray().size());
}

TEST_F(Entry, ANewcomerByPasswordIsToldToTheOthersOnce) {
  // demo3 was not invited and comes in by password, which makes it a participant. That changes the
  // conference for the others, so they get an "updated"; demo3 has just the answer.
  auto out = records_->Handle("demo3@localhost", Json({{"op", "enter"}, {"id", "424242"}, {"password", "0a1b"}}));
  ASSERT_TRUE(Parse(out[0].json)["ok"].toBool()) << out[0].json;
  std::set<std::string> told;
  for (size_t i = 1; i < out.size(); ++i) {
    EXPECT_EQ("updated", Parse(out[i].json)["op"].toString().toStdString());
    told.insert(out[i].to);
  }
  EXPECT_EQ((std::set<std::string>{"demo1@localhost", "demo2@localhost"}), told);
  // Entering again tells nobody.
  out = records_->Handle("demo3@localhost", Json({{"op", "enter"}, {"id", "424242"}, {"password", "0a1b"}}));
  EXPECT_EQ(1u, out.size());
}

// The moderator's right comes from the focus's file, not from the records. demo3 is invited so
// that a plain member is tried as well as a stranger.
TEST_F(Entry, ProlongedOnlyByTheOwnerOrAModeratorWhileItRuns) {
  FocusState(R"({"banned": [], "roles": {"demo2@localhost": "moderator"}})");
  ASSERT_TRUE(Ask("demo1@localhost", {{"op", "invite"}, {"id", "424242"}, {"jids", QJsonArray{"demo3@localhost"}}})["ok"]
                  .toBool());
  struct Case {
    const char* from;
    double at;
    bool ok;
  } cases[] = {
      {"demo1@localhost", 0, true},        // the owner
      {"demo2@localhost", 0, true},        // a moderator
      {"demo3@localhost", 0, false},       // a plain member
      {"demo4@localhost", 0, false},       // nobody of it
      {"demo1@localhost", 9000001, false},  // after the end it has by then
  };
  double stop = kStart + 3600000;
  for (auto& c : cases) {
    now_ = int64_t(kStart + c.at);
    auto out = records_->Handle(c.from, Json({{"op", "prolong"}, {"id", "424242"}}));
    QJsonObject answer = Parse(out[0].json);
    EXPECT_EQ(c.ok, answer["ok"].toBool()) << c.from << " " << out[0].json;
    if (!c.ok) {
      EXPECT_EQ(1u, out.size());
      continue;
    }
    // Half an hour is added to the end the conference has, not to the time of asking. Two
    // prolongings at the start move it from 3600000 to 7200000 after the start, so the last case,
    // at 9000001, comes too late.
    stop += 1800000;
    EXPECT_EQ(stop, answer["conference"].toObject()["stop"].toDouble());
    // Everybody else hears of the new end.
    std::set<std::string> told;
    for (size_t i = 1; i < out.size(); ++i) {
      told.insert(out[i].to);
      EXPECT_EQ(stop, Parse(out[i].json)["conference"].toObject()["stop"].toDouble());
    }
    std::set<std::string> all{"demo1@localhost", "demo2@localhost", "demo3@localhost"};
    all.erase(c.from);
    EXPECT_EQ(all, told);
  }
  records_ = Make();
  // The second entry is this fixture's conference; the base fixture's was created first and keeps
  // its place after the reload.
  EXPECT_EQ(stop, Ask("demo1@localhost", {{"op", "list"}})["conferences"].toArray()[1].toObject()["stop"].toDouble());
}

TEST_F(Entry, EveryMemberIsToldOfTheEndOnceAndAgainAfterAProlongedEnd) {
  // One entry is enough for the end to be announced to every member, including demo1 and demo2,
  // who haven't come in here.
  Ask("demo3@localhost", {{"op", "enter"}, {"id", "424242"}, {"password", "0a1b"}});
  QStringList ended;
  now_ = int64_t(kStart + 3599000);
  // The base fixture's conference is already past its end at this time, and still yields neither a
  // message nor an ID.
  EXPECT_TRUE(records_->TakeEnded(&ended).empty());
  EXPECT_TRUE(ended.isEmpty());
  // The exact end counts as over; a second earlier nothing was reported.
  now_ = int64_t(kStart + 3600000);
  auto told = records_->TakeEnded(&ended);
  // The fixture's first conference, which nobody entered, ends without a word.
  EXPECT_EQ(QStringList{"424242"}, ended);
  std::set<std::string> to;
  for (auto& m : told) {
    to.insert(m.to);
    QJsonObject o = Parse(m.json);
    EXPECT_EQ("ended", o["op"].toString());
    EXPECT_EQ("Conference is over", o["text"].toString());
  }
  EXPECT_EQ((std::set<std::string>{"demo1@localhost", "demo2@localhost", "demo3@localhost"}), to);
  ended.clear();
  EXPECT_TRUE(records_->TakeEnded(&ended).empty());
  // A new end (the owner moved it) is told when it comes.
  now_ = int64_t(kStart + 3000000);
  ASSERT_TRUE(Ask("demo1@localhost", {{"op", "prolong"}, {"id", "424242"}})["ok"].toBool());
  now_ = int64_t(kStart + 5400000);
  EXPECT_EQ(3u, records_->TakeEnded(&ended).size());
  // Read again after its end: nobody is told.
  records_ = Make();
  ended.clear();
  EXPECT_TRUE(records_->TakeEnded(&ended).empty());
}

TEST_F(Entry, SecretsCompareWhole) {
  EXPECT_TRUE(ConferenceRecords::SameSecret("0a1b", "0a1b"));
  EXPECT_FALSE(ConferenceRecords::SameSecret("0a1b", "0a1"));
  EXPECT_FALSE(ConferenceRecords::SameSecret("0a1", "0a1b"));
  EXPECT_FALSE(ConferenceRecords::SameSecret("", "0"));
  // The lengths must count too: a comparison that filled up the shorter text with zeros would take
  // these two for equal.
  EXPECT_FALSE(ConferenceRecords::SameSecret(QString("0a1b") + QChar(0), "0a1b"));
  EXPECT_TRUE(ConferenceRecords::SameSecret("", ""));
}

}  // namespace
