// The conference object: the record it takes and gives back, its address,
// identifier, domain and https link, its states on the fake clock, the
// scheduled window's edit, and the mail invitation through xdg-email.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUrl>
#include <QUrlQuery>

#include "client/app/agent/password_scrambling.h"
#include "client/app/agent_options.h"
#include "client/communication/notifications/pop_up_controller.h"
#include "client/communication/notifications/pop_up_window.h"
#include "client/conferences/conference/conference.h"
#include "client/conferences/list/conference_list_model.h"
#include "client/conferences/planning/conference_planning_window.h"
#include "client/conferences/time/fake_conference_clock.h"
#include "tests/client/conferences/conference_test_support.h"
#include "tests/client/support/qt_test_support.h"

namespace {

// A local time in May 2026, so the same call names a different instant when the time zone changes.
QDateTime at(int d, int h, int m, int s = 0, int ms = 0) {
  return QDateTime(QDate(2026, 5, d), QTime(h, m, s, ms));
}

// Builds a record as the agent would send it. The password is encoded together with the address,
// so decoding it takes the same record's jid. The creator is somebody other than the test's own
// user.
gui::ConferenceInfo record(const QString& jid, const QString& password, const QDateTime& start,
                           const QDateTime& stop) {
  gui::ConferenceInfo info;
  info.jid = jid;
  info.password = encodePassword(password, jid);
  info.topic = "Budget";
  info.creatorJid = "boss@example.org";
  info.creatorName = "Big Boss";
  info.start = start;
  info.stop = stop;
  info.participants = QStringList{"a@example.org", "b@example.org"};
  info.mode = 2;
  info.sipAddress = "room@sip.example.org";
  info.broadcastUserCount = 4;
  info.bitrateLimit = 350;
  return info;
}

class ConferenceObjectTest : public ConferenceTest {};

TEST_F(ConferenceObjectTest, TakesTheRecordAndGivesItBackWithThePasswordScrambledAgain) {
  // The clock is never handed to the conference: making it is enough to set the time that the
  // conferences in this test go by.
  FakeConferenceClock clock(at(14, 9, 0));
  // Seconds in the record are cut; the password arrives scrambled.
  Conference conf(record("Agnt123456789@Example.org", "4711&+ x", at(14, 10, 0, 42), at(14, 11, 0, 7)));
  EXPECT_EQ("agnt123456789@example.org", conf.getJid());
  EXPECT_EQ("4711&+ x", conf.getPassword());
  EXPECT_EQ(at(14, 10, 0), conf.getTimeStart());
  // Counted between the cut times, 10:00 and 11:00. The raw 10:00:42 to 11:00:07 would give 3565
  // seconds.
  EXPECT_EQ(3600, conf.getDuration());
  EXPECT_EQ("1 hour", conf.getDurationStr());

  const gui::ConferenceInfo back = conf.getConferenceInfo();
  // The record that comes back is encoded for its own address, now in lower case, so it has to be
  // decoded with back.jid and not with the spelling passed in.
  EXPECT_EQ("4711&+ x", decodePassword(back.password, back.jid));
  EXPECT_NE("4711&+ x", back.password);
  EXPECT_EQ("Big Boss", back.creatorName);
  EXPECT_EQ((QStringList{"a@example.org", "b@example.org"}), back.participants);
  EXPECT_EQ(2, back.mode);
  EXPECT_EQ(350, back.bitrateLimit);
  EXPECT_EQ("room@sip.example.org", back.sipAddress);

  // A second record changes what differs and signals only that.
  QSignalSpy topic(&conf, &Conference::topicChanged), start(&conf, &Conference::dateTimeStartChanged),
      duration(&conf, &Conference::durationChanged), mode(&conf, &Conference::modeChanged),
      password(&conf, &Conference::passwordChanged), link(&conf, &Conference::linkChanged);
  // Only the start moves, from 10:00 to 10:30, so the duration falls from 3600 to 1800 seconds and
  // signals as well. Address and password are the same after decoding, which leaves the link
  // alone.
  gui::ConferenceInfo next = record(conf.getJid(), "4711&+ x", at(14, 10, 30), at(14, 11, 0));
  next.topic = "Budget 2";
  conf.setConferenceInfo(next);
  EXPECT_EQ(1, topic.count());
  EXPECT_EQ(1, start.count());
  EXPECT_EQ(1, duration.count());
  EXPECT_EQ(0, mode.count());
  EXPECT_EQ(0, password.count());
  EXPECT_EQ(0, link.count());
  EXPECT_EQ("30 minutes", conf.getDurationStr());
}

TEST_F(ConferenceObjectTest, AddressIdentifierDomainAndHttpsLink) {
  // The identifier ends at the first '@' and the domain at the next one, so "a@b@c" gives "a" and
  // "b". The suffix is taken off the identifier for as long as it is there: "x.conf.conf" becomes
  // "x".
  struct {
    const char* jid;
    const char* suffix;
    const char* id;
    const char* domain;
  } cases[] = {
      {"agnt123@example.org", "", "agnt123", "example.org"},
      {"agnt123.conf@example.org", ".conf", "agnt123", "example.org"},
      {"a@b@c", "", "a", "b"},
      {"nodomain", "", "nodomain", "example.org"},  // the domain option
      {"x.conf.conf@d", ".conf", "x", "d"},
  };
  for (const auto& c : cases) {
    // The options live in one shared instance, so the suffix stays in force for later objects
    // until it is set again, as happens after the loop.
    AgentOptions::instance()->updateOption("options.conference.jid_suffix", c.suffix);
    Conference conf(c.jid, "1");
    EXPECT_EQ(c.id, conf.getId()) << c.jid;
    EXPECT_EQ(c.domain, conf.getDomain()) << c.jid;
  }
  // setId gives back the identifier it was given.
  AgentOptions::instance()->updateOption("options.conference.jid_suffix", "");
  Conference made("x", "1");
  // The old address had no domain, so the new one is completed with the domain from the options.
  made.setId("agnt42");
  EXPECT_EQ("agnt42@example.org", made.getJid());
  EXPECT_EQ("agnt42", made.getId());

  // The (address, password) constructor keeps the letter case; setJid lowers it
  // and signals even when only the case differed.
  Conference conf("Agnt7@Example.org", "12 34&confid=9");
  EXPECT_EQ("Agnt7@Example.org", conf.getJid());
  QSignalSpy jid(&conf, &Conference::jidChanged), link(&conf, &Conference::linkChanged);
  // The first call changes only the case and signals both address and link; repeating the same
  // text below signals nothing.
  conf.setJid("agnt7@example.org");
  EXPECT_EQ(1, jid.count());
  EXPECT_EQ(1, link.count());
  conf.setJid("agnt7@example.org");
  EXPECT_EQ(1, jid.count());

  // https, with the password's own '&', '=' and blank kept inside its value.
  const QUrl url(conf.getLink());
  EXPECT_EQ("https", url.scheme());
  EXPECT_EQ("/service/join/", url.path());
  EXPECT_EQ("example.org", url.host());
  // Checked on the raw text, where the escaping can be seen: blank is %20, '&' is %26 and '=' is
  // %3D. Unescaped, the password's "&confid=9" would read as a second confid parameter.
  EXPECT_TRUE(conf.getLink().contains("confpass=12%2034%26confid%3D9")) << conf.getLink().toStdString();
  const QUrlQuery query(url);
  EXPECT_EQ("agnt7", query.queryItemValue("confid", QUrl::FullyDecoded));
  EXPECT_EQ("12 34&confid=9", query.queryItemValue("confpass", QUrl::FullyDecoded));
  EXPECT_EQ("en", query.queryItemValue("lng"));
  // The same object gives the new path straight away, so the link follows the option's current
  // value and not the one in force when the conference was made.
  AgentOptions::instance()->updateOption("options.conference.service-path", "/portal/");
  EXPECT_TRUE(conf.getLink().startsWith("https://example.org/portal/join/?confid=agnt7&"));
}

TEST_F(ConferenceObjectTest, NewConferencesOnTheClock) {
  // Seconds and milliseconds are there to be cut: 9:58:31.250 gives a start of 9:58, and the stop
  // lies one hour later at 10:58.
  FakeConferenceClock clock(at(14, 9, 58, 31, 250));
  Conference made;
  // The first digit is never 0, so the number keeps its full length: nine digits in the address,
  // eight in each password.
  EXPECT_TRUE(QRegularExpression("^agnt[1-9][0-9]{8}@example\\.org$").match(made.getJid()).hasMatch());
  EXPECT_TRUE(QRegularExpression("^[1-9][0-9]{7}$").match(made.getPassword()).hasMatch());
  EXPECT_TRUE(QRegularExpression("^[1-9][0-9]{7}$").match(made.getBroadcastPassword()).hasMatch());
  EXPECT_NE(made.getPassword(), made.getBroadcastPassword());
  EXPECT_EQ(at(14, 9, 58), made.getTimeStart());
  EXPECT_EQ(at(14, 10, 58), made.getTimeStop());
  EXPECT_EQ("Conference 14/05/2026", made.getTopic());
  EXPECT_EQ("me@example.org", made.getCreatorJid());
  EXPECT_EQ("Ann Smith", made.getCreator());
  EXPECT_TRUE(made.isMine());
  EXPECT_TRUE(made.getSelfBroadcastFlag());
  EXPECT_EQ(1, made.getBroadcastUserCount());
  EXPECT_EQ(0, made.getVideoQualityMode());
  EXPECT_EQ(Communications::TypeConference, made.type());

  // Made at the same moment of the fake clock, so the address cannot come from the time alone.
  Conference other;
  EXPECT_NE(made.getJid(), other.getJid());

  Conference given("x@example.org", "1");
  // The two ways of making a conference start from different defaults: 3 here, 0 for the one made
  // without arguments.
  EXPECT_EQ(3, given.getVideoQualityMode());
  // The literal "No topic" counts as having none, just like an empty one, and name() then falls
  // back to "Discussion".
  given.setTopic("No topic");
  EXPECT_EQ("Discussion", given.name());
  given.setTopic("");
  EXPECT_EQ("Discussion", given.name());
  given.setTopic("Weekly");
  EXPECT_EQ("Weekly", given.name());
}

TEST_F(ConferenceObjectTest, StatesOnTheClock) {
  FakeConferenceClock clock;
  Conference mine("c@example.org", "1");
  mine.setTimeStart(at(14, 10, 0));
  mine.setTimeStop(at(14, 11, 0));
  Conference theirs(record("t@example.org", "1", at(14, 10, 0), at(14, 11, 0)));
  // Others may enter from 15 minutes before the start, so 9:44:59.999 is too early and 9:45 is
  // not; the owner may enter earlier. At 11:00:00.500 the conference is no longer online but not
  // yet finished, because the finish only shows at 11:00:01. The owner can enter until then.
  struct {
    QDateTime now;
    bool online, enterAll, enterMine, finished;
  } cases[] = {
      {at(14, 9, 30), false, false, true, false},
      {at(14, 9, 44, 59, 999), false, false, true, false},
      {at(14, 9, 45), false, true, true, false},
      {at(14, 9, 59), true, true, true, false},
      {at(14, 11, 0), true, true, true, false},
      {at(14, 11, 0, 0, 500), false, false, true, false},
      {at(14, 11, 0, 1), false, false, false, true},
  };
  for (const auto& c : cases) {
    clock.set(c.now);
    const std::string when = c.now.toString("hh:mm:ss.zzz").toStdString();
    EXPECT_EQ(c.online, theirs.isOnline()) << when;
    EXPECT_EQ(c.enterAll, theirs.allowEnter()) << when;
    EXPECT_EQ(c.enterMine, mine.allowEnter()) << when;
    EXPECT_EQ(c.finished, theirs.isFinished()) << when;
    EXPECT_EQ(c.finished, theirs.isOver()) << when;
  }
  // Applied while online: it is never over, and its owner may still enter.
  clock.set(at(14, 10, 30));
  // The record is the conference's own, so no value changes; what counts is that it is applied at
  // 10:30, between start and stop. Without this the owner was refused at 11:00:01, in the last row
  // above.
  mine.setConferenceInfo(mine.getConferenceInfo());
  clock.set(at(14, 12, 0));
  EXPECT_FALSE(mine.isOver());
  EXPECT_TRUE(mine.allowEnter());

  // 16 hours never remind; 15:59:59 do until reminded or closed.
  Conference longOne(record("l@example.org", "1", at(14, 0, 0), at(14, 16, 0)));
  EXPECT_TRUE(longOne.wasReminded());
  Conference shorter(record("s@example.org", "1", at(14, 0, 0), at(14, 15, 59)));
  EXPECT_FALSE(shorter.wasReminded());
  // Closing does two things: it marks the conference as reminded, so no reminder follows, and it
  // sends the agent a closeCall with the address.
  shorter.close();
  EXPECT_TRUE(shorter.wasReminded());
  EXPECT_TRUE(conferenceAgent()->log.contains("closeCall:s@example.org"));
}

TEST_F(ConferenceObjectTest, TheScheduledWindowsEditReachesTheAgent) {
  FakeConferenceClock clock(at(14, 9, 0));
  Conference conf(record("e@example.org", "pw", at(14, 10, 0), at(14, 11, 0)));
  // Dates are read with dots or with slashes, and minutes that are no number count as 0. A date
  // that can't be read gives an invalid start, and the record is still sent.
  struct {
    const char* date;
    const char* hours;
    const char* mins;
    QDateTime start;
  } cases[] = {{"20.05.2026", "16", "05", at(20, 16, 5)},
               {"21/05/2026", "7", "x", at(21, 7, 0)},
               {"bad", "7", "0", QDateTime()}};
  for (const auto& c : cases) {
    // Cleared for each row, so that the size of 1 below means one update per edit.
    conferenceAgent()->updated.clear();
    conf.setParams("New topic", "ignored", c.date, c.hours, c.mins, 5400, QVariant(QStringList{"z@example.org"}),
                   true, true, 3, 1, 2, "s@sip", "proxy", true, false, "99", "rtmp://x", 7, 500);
    ASSERT_EQ(1, conferenceAgent()->updated.size()) << c.date;
    const gui::ConferenceInfo sent = conferenceAgent()->updated.first();
    EXPECT_EQ(c.start, sent.start) << c.date;
    // 5400 seconds are 90 minutes: a start at 16:05 gives a stop at 17:35. An invalid start has no
    // stop to compare.
    if (c.start.isValid()) EXPECT_EQ(c.start.addSecs(5400), sent.stop) << c.date;
    EXPECT_EQ("New topic", sent.topic);
    EXPECT_EQ(QString(), sent.target);
    EXPECT_EQ(QStringList{"z@example.org"}, sent.participants);
    // The edit leaves the password as it was, and it travels encoded for the record's address.
    EXPECT_EQ("pw", decodePassword(sent.password, sent.jid));
    EXPECT_TRUE(sent.waitOwner && sent.record && sent.broadcast && !sent.selfBroadcast);
    EXPECT_EQ(3, sent.mode);
    EXPECT_EQ(2, sent.sipMode);
    EXPECT_EQ("rtmp://x", sent.broadcastRtmpUrl);
    EXPECT_EQ(7, sent.broadcastUserCount);
    EXPECT_EQ(500, sent.bitrateLimit);
  }
  conf.setActiveSpeaker("p@example.org");
  EXPECT_TRUE(conferenceAgent()->log.contains("speaker:e@example.org:p@example.org"));
}

TEST_F(ConferenceObjectTest, ACopyKeepsAddressTimesMaterialsAndTheReminder) {
  FakeConferenceClock clock(at(14, 9, 0));
  Conference conf(record("k@example.org", "pw", at(14, 10, 0), at(14, 11, 0)));
  gui::MaterialInfo file;
  file.name = "plan.pdf";
  file.fileLink = "plan.pdf";
  conf.setMaterialList({file});
  conf.setReminded();
  // The reminder is set before copying, since the copy takes over the state of that moment, and
  // nobody should be reminded twice through a copy.
  Conference copy(&conf);
  EXPECT_EQ(conf.getJid(), copy.getJid());
  EXPECT_EQ("pw", copy.getPassword());
  EXPECT_EQ(conf.getTimeStart(), copy.getTimeStart());
  EXPECT_EQ(conf.getTimeStop(), copy.getTimeStop());
  EXPECT_EQ("Budget", copy.getTopic());
  EXPECT_EQ("Big Boss", copy.getCreator());
  EXPECT_TRUE(copy.wasReminded());
  ASSERT_NE(nullptr, copy.materialModel());
  EXPECT_EQ(1, copy.materialModel()->rowCount());
  // Same rows but a model object of its own, so the copy does not hang on the original's.
  EXPECT_NE(conf.materialModel(), copy.materialModel());
  // One address is already in the list and one comes twice. Both repeats are dropped, and the new
  // one goes to the end.
  copy.addParticipants({"a@example.org", "c@example.org", "c@example.org"});
  EXPECT_EQ((QStringList{"a@example.org", "b@example.org", "c@example.org"}), copy.getParticipants());
}

// A fake xdg-email that writes each argument on a line of its own file.
class MailTest : public ConferenceTest {
 protected:
  void SetUp() override {
    ConferenceTest::SetUp();
    ASSERT_TRUE(bin_.isValid());
    record_ = bin_.filePath("args");
    QFile script(bin_.filePath("xdg-email"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The arguments go to a temporary file that is then renamed, so the record appears complete or
    // not at all and the waiting test can't read half of it. One line per argument lets the test
    // count them.
    script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\nmv \"$0.tmp\" \"" +
                 record_.toUtf8() + "\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    path_ = qgetenv("PATH");
    // The script's directory goes first, so it is found before an installed xdg-email. The rest of
    // PATH must stay because the script itself needs mv.
    qputenv("PATH", bin_.path().toUtf8() + ":" + path_);
  }
  void TearDown() override {
    // PATH belongs to the whole process, so it is put back for later tests, including after the
    // test that replaces it altogether.
    qputenv("PATH", path_);
    ConferenceTest::TearDown();
  }
  QStringList recordedArguments() {
    // The script runs in a process of its own, so the file turns up some time later. If it never
    // does, the list comes back empty and the callers' size checks fail.
    spin(5000, [this] { return QFile::exists(record_); });
    QFile f(record_);
    if (!f.open(QIODevice::ReadOnly)) return {};
    // Skipping empty parts drops the piece after the last line break, which would otherwise count
    // as an argument.
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }
  QTemporaryDir bin_;
  // Its existence is the sign that the script has run, so it must be gone before each new mail.
  QString record_;
  QByteArray path_;
};

TEST_F(MailTest, TheInvitationGoesToXdgEmailAsOneMailtoArgument) {
  // St. John's uses a January date because its summer offset is half past two, not half past
  // three. In Berlin the clock jumps from 2:00 to 3:00 on that night, between the start at 1:30
  // and the stop two hours on.
  struct {
    const char* tz;
    QDateTime start;
    int seconds;
    const char* startOffset;
    const char* stopOffset;
  } cases[] = {
      {"UTC", at(14, 10, 0), 3600, "UTC 0", "UTC 0"},
      {"Asia/Kolkata", at(14, 10, 0), 3600, "UTC + 5:30", "UTC + 5:30"},
      {"Asia/Kathmandu", at(14, 10, 0), 3600, "UTC + 5:45", "UTC + 5:45"},
      {"America/St_Johns", QDateTime(QDate(2026, 1, 14), QTime(10, 0)), 3600, "UTC - 3:30", "UTC - 3:30"},
      // Across the spring change: two offsets in one mail.
      {"Europe/Berlin", QDateTime(QDate(2026, 3, 29), QTime(1, 30)), 7200, "UTC + 1", "UTC + 2"},
  };
  for (const auto& c : cases) {
    Zone zone(c.tz);
    // Without this the wait would end at once on the previous row's file.
    QFile::remove(record_);
    Conference conf("agnt5@example.org", "p&w=1 x");
    conf.setTopic("Q3 review & plan");
    conf.setTimeStart(c.start);
    conf.setDuration(c.seconds);
    conf.sendMailInvitations();
    const QStringList args = recordedArguments();
    ASSERT_EQ(1, args.size()) << c.tz;
    const QUrl url(args.first());
    EXPECT_EQ("mailto", url.scheme());
    EXPECT_EQ(QString(), url.path());  // no recipient
    const QUrlQuery query(url);
    EXPECT_EQ("Video conference invitation", query.queryItemValue("subject", QUrl::FullyDecoded));
    const QStringList body = query.queryItemValue("body", QUrl::FullyDecoded).split('\n');
    ASSERT_EQ(10, body.size()) << c.tz;
    EXPECT_EQ("You have been invited to join the following online conference:", body[0]);
    EXPECT_EQ("Q3 review & plan", body[1]);
    EXPECT_TRUE(body[3].endsWith(QString(" ") + c.startOffset)) << body[3].toStdString();
    EXPECT_TRUE(body[4].endsWith(QString(" ") + c.stopOffset)) << body[4].toStdString();
    EXPECT_EQ(conf.getLink(), body[6]);
    // The link is escaped twice, once by itself and again as part of the body. Decoding the body
    // gives back the link with %26 still in it, and only this second query turns that into '&'.
    const QUrlQuery join{QUrl(body[6])};
    EXPECT_TRUE(body[6].startsWith("https://example.org/service/join/?confid=agnt5&confpass=p%26w%3D1%20x&lng=en"))
        << body[6].toStdString();
    EXPECT_EQ("p&w=1 x", join.queryItemValue("confpass", QUrl::FullyDecoded));
    EXPECT_EQ("", body[7]);
    EXPECT_EQ("https://example.org/service/download/Parlavo-system_requirements-en.pdf", body[9]);
  }
  EXPECT_EQ(0, PopUpController::instance()->getErrorCount());
}

TEST_F(MailTest, WithoutAMailHandlerTheErrorPopUpShows) {
  // Points PATH at a directory that does not exist, so neither the script nor an installed
  // xdg-email can be found. TearDown restores it.
  qputenv("PATH", bin_.filePath("none").toUtf8());
  Conference conf("agnt5@example.org", "1");
  conf.sendMailInvitations();
  const auto& errors = PopUpController::instance()->errorDeck();
  ASSERT_EQ(1, errors.size());
  EXPECT_EQ("Can't open default email-client", errors.first()->message());
  EXPECT_EQ("Error", errors.first()->subject());
}

// Planned with "Send invitations by e-mail": the mail opens once the agent
// confirms the conference.
TEST_F(MailTest, APlannedConferenceMailsItsInvitationOnceConfirmed) {
  ConferencePlanningWindow planning;
  planning.show();
  find(planning.view(), "topicField")->setProperty("text", "Kick-off");
  find(planning.view(), "sendMailCheckBox")->setProperty("checked", true);
  find(planning.view(), "calendarTextInput")->setProperty("text", "24/03/2027");
  QMetaObject::invokeMethod(find(planning.view(), "createButton"), "clicked");
  ASSERT_EQ(1, conferenceAgent()->created.size());
  EXPECT_FALSE(QFile::exists(record_));
  // The test plays the agent's answer itself, using the address from the creation request so that
  // the confirmation matches the planned conference.
  planning.onConferenceCreated(true, conferenceAgent()->created.first().jid, QString());
  const QStringList args = recordedArguments();
  ASSERT_EQ(1, args.size());
  const QString body = QUrlQuery(QUrl(args.first())).queryItemValue("body", QUrl::FullyDecoded);
  EXPECT_EQ("Kick-off", body.split('\n').value(1));
  EXPECT_TRUE(body.contains("confid=" + conferenceAgent()->created.first().jid.section('@', 0, 0)));
  // The list is a shared instance that outlives this test, so the planned conference is removed
  // here and the spin runs what the clearing queued.
  ConferenceListModel::instance()->clearAll();
  spin(20);
}

}  // namespace
