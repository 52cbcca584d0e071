// Two real agents on run.sh's local server with its conference service, the
// second one feeding the client's conference list as the program does:
// demo1 plans a conference inviting demo2; demo2's list shows it in its
// section with its time and password, and its window read-only; demo1's
// new topic reaches that list and that window;
// the list asked again keeps it; demo1 removes it and it leaves demo2's list.
// The materials window's Apply sends its added and removed files to the
// service; demo2 lists the new set and downloads a file as it was sent.
// The conference's chat goes through the room the service makes for it,
// which keeps a non-member (a slixmpp client) out.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "client/app/agent/password_scrambling.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/conferences/conference/conference.h"
#include "client/conferences/conference_windows.h"
#include "client/conferences/invitations/invitation_controller.h"
#include "client/conferences/invitations/invitation_window.h"
#include "client/conferences/list/conference_list_model.h"
#include "client/conferences/materials/material_model.h"
#include "client/conferences/scheduled/conference_scheduled_controller.h"
#include "client/conferences/scheduled/conference_scheduled_window.h"
#include "client/contacts/contact_hooks.h"
#include "client/contacts/meta_information.h"
#include "platform/agent/bridge_agent.h"
#include "platform/agent/call_manager_port.h"
#include "tests/platform/agent/agent_test_support.h"
#include "tests/platform/agent/local_server/local_server_agents.h"

namespace {

QString source() { return qEnvironmentVariable("LC_SOURCE_DIR"); }

bool serverScript(const QString& text) { return localServerScript(text, CONFD); }

class TwoAgentConferences : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PARLAVO_AUDIO", "virtual", 1);
    // The service's focus: a stand-in that notes the calls it gets.
    setenv("PARLAVO_FOCUS", qPrintable(source() + "/tests/platform/conference_service/fake_focus.py"), 1);
    app();
    ASSERT_TRUE(dir_.isValid());
    srv_ = dir_.path() + "/server";
    ASSERT_TRUE(openLocalServer(srv_, 2, CONFD))
        << "the local server did not start";
    planner_ = makeAgent(1);
    invitee_ = makeAgent(2);
    ASSERT_TRUE(planner_ && invitee_);
  }
  void TearDown() override {
    setAgentApi(nullptr);
    planner_.reset();
    invitee_.reset();
    serverScript(QString("ls_stop '%1'").arg(srv_));
    if (HasFailure()) dir_.setAutoRemove(false);
  }
  std::unique_ptr<BridgeAgent> makeAgent(int n) {
    return localServerAgent(dir_.path() + QString("/home%1/.parlavo/parlavorc").arg(n),
                            dir_.path() + QString("/logs%1").arg(n));
  }
  void signIn(BridgeAgent* agent) { signInSavedLogin(agent); }
  // demo3 writes under demo2's nickname and takes her own, then stays or
  // leaves the room; demo2 comes late.
  void absentNicknameCase(bool writerLeaves);

  // The local server's password of demoN; empty when it has none.
  QString demoPassword(int n) const {
    QFile passwords(srv_ + "/demo-passwords");
    if (!passwords.open(QIODevice::ReadOnly)) return QString();
    const QString head = QString("demo%1 ").arg(n);
    for (const QString& line : QString::fromUtf8(passwords.readAll()).split('\n'))
      if (line.startsWith(head)) return line.mid(head.size()).trimmed();
    return QString();
  }

  // Conference ID planned by demo1 for demo2 and demo3, begun a minute ago
  // for an hour, as the service took it.
  void createForBoth(const QString& id, const QString& topic, const char* password, gui::ConferenceInfo* plan) {
    bool created = false;
    const QMetaObject::Connection told = QObject::connect(
        planner_.get(), &AgentApi::notifyConferenceCreated, [&](bool ok, QString, QString) { created = ok; });
    plan->jid = id + "@localhost";
    plan->topic = topic;
    plan->start = QDateTime::currentDateTime().addSecs(-60);
    plan->stop = plan->start.addSecs(3600);
    plan->participants = QStringList{"demo2@localhost", "demo3@localhost"};
    plan->password = encodePassword(password, plan->jid);
    planner_->createConference(QString(), *plan);
    const bool made = waitFor([&] { return created; }, 5000);
    QObject::disconnect(told);
    ASSERT_TRUE(made);
  }

  QTemporaryDir dir_;
  QString srv_;
  std::unique_ptr<BridgeAgent> planner_, invitee_;
};

TEST_F(TwoAgentConferences, ThePlannedConferenceFollowsItsCreatorInTheInviteesList) {
  // demo2's agent is the program's agent: the conference list listens to it.
  setAgentApi(invitee_.get());
  MetaInformation::instance()->setAccount("demo2@localhost");
  installConferenceWindows();
  ConferenceListModel* list = ConferenceListModel::instance();
  ASSERT_NO_FATAL_FAILURE(signIn(planner_.get()));
  ASSERT_NO_FATAL_FAILURE(signIn(invitee_.get()));
  // The test's program has no sound files to ring with.
  AgentOptions::instance()->updateOption("options.ui.notifications.sounds.enable", false);

  QStringList popups;
  QObject::connect(invitee_.get(), &AgentApi::showPopup, [&](const QString& text, const QString&) { popups << text; });
  std::vector<std::pair<bool, QString>> created;
  QObject::connect(planner_.get(), &AgentApi::notifyConferenceCreated,
                   [&](bool ok, QString jid, QString text) { created.emplace_back(ok, ok ? jid : text); });

  // Planned for five minutes from now on a whole minute, as the planning window makes it.
  const QString id = QString::number(100000000 + QRandomGenerator::system()->bounded(900000000));
  const QString password = QString::number(10000000 + QRandomGenerator::system()->bounded(90000000));
  gui::ConferenceInfo plan;
  plan.jid = id + "@localhost";
  plan.topic = "Budget <b>review</b>";
  plan.start = QDateTime::currentDateTime().addSecs(300);
  plan.start.setTime(QTime(plan.start.time().hour(), plan.start.time().minute()));
  plan.stop = plan.start.addSecs(3600);
  plan.participants = QStringList{"demo2@localhost"};
  plan.password = encodePassword(password, plan.jid);
  planner_->createConference(QString(), plan);
  ASSERT_TRUE(waitFor([&] { return !created.empty(); }, 5000));
  ASSERT_EQ(std::make_pair(true, plan.jid), created[0]);

  // The invitation opens its window without asking; saved there, it joins
  // demo2's list.
  InvitationController* invitations = InvitationController::instance();
  ASSERT_TRUE(waitFor([&] { return invitations->window(plan.jid) != nullptr; }, 5000))
      << "demo2 never got the invitation";
  EXPECT_EQ(nullptr, list->getConference(plan.jid)) << "listed before it was answered";
  invitations->window(plan.jid)->onSave();
  ASSERT_TRUE(waitFor([&] { return list->getConference(plan.jid) != nullptr; }, 5000))
      << "demo2's list never showed the saved invitation";
  Conference* listed = list->getConference(plan.jid);
  EXPECT_EQ(plan.topic, listed->getTopic());
  EXPECT_EQ(password, listed->getPassword());
  EXPECT_EQ(plan.start, listed->getTimeStart());
  EXPECT_EQ(plan.stop, listed->getTimeStop());
  const QString section = plan.start.date() == QDate::currentDate() ? "today" : "future";
  auto row = [&]() -> QModelIndex {
    for (int r = 0; r < list->rowCount(); ++r)
      if (list->index(r, 0).data(ConferenceListModel::ConferenceJidRole).toString() == plan.jid)
        return list->index(r, 0);
    return QModelIndex();
  };
  ASSERT_TRUE(row().isValid());
  EXPECT_EQ(section, row().data(ConferenceListModel::SectionRole).toString());
  EXPECT_EQ(ConferenceListModel::dateTimeText(plan.start), row().data(ConferenceListModel::StartRole).toString());
  EXPECT_EQ(section == "today" ? 1 : 0, list->getTodayCount());
  EXPECT_FALSE(row().data(ConferenceListModel::IsMineRole).toBool());

  // demo2 opens it from the contact list: read-only, demo1's topic as plain text.
  ContactConferences::current()->showScheduled(plan.jid);
  auto* scheduled = qobject_cast<ConferenceScheduledWindow*>(ConferenceScheduledController::instance()->window(plan.jid));
  ASSERT_NE(nullptr, scheduled);
  EXPECT_FALSE(scheduled->isEditable());
  EXPECT_EQ(plan.topic, scheduled->getTopicText());

  // demo1 changes the topic and the time: demo2's row follows.
  gui::ConferenceInfo changed = plan;
  changed.topic = "Budget, second round";
  changed.stop = plan.stop.addSecs(1800);
  planner_->updateConference(changed);
  ASSERT_TRUE(waitFor([&] { return listed->getTopic() == changed.topic; }, 5000))
      << "the new topic never reached demo2: " << listed->getTopic().toStdString();
  EXPECT_EQ(changed.stop, listed->getTimeStop());
  EXPECT_EQ(changed.topic, row().data(ConferenceListModel::TopicRole).toString());
  EXPECT_TRUE(waitFor([&] { return scheduled->getTopicText() == changed.topic; }, 2000))
      << "the open window kept " << scheduled->getTopicText().toStdString();
  ConferenceScheduledController::instance()->closeAll();

  // Asked again (as at the next sign-in), the service lists the new record.
  int lists = 0;
  QObject::connect(invitee_.get(), &AgentApi::notifyConferenceList, [&](gui::ConferenceInfoList) { ++lists; });
  invitee_->requestConferenceList();
  ASSERT_TRUE(waitFor([&] { return lists > 0; }, 5000));
  settle();
  EXPECT_EQ(1, list->count());
  ASSERT_NE(nullptr, list->getConference(plan.jid));
  EXPECT_EQ(changed.topic, list->getConference(plan.jid)->getTopic());
  EXPECT_EQ(password, list->getConference(plan.jid)->getPassword());

  // demo1 removes it: gone from demo2's list.
  planner_->removeConference(QString(), plan.jid);
  ASSERT_TRUE(waitFor([&] { return list->getConference(plan.jid) == nullptr; }, 5000))
      << "the removed conference stayed in demo2's list";
  EXPECT_EQ(0, list->count());
  EXPECT_TRUE(popups.isEmpty()) << popups.join("; ").toStdString();
}

TEST_F(TwoAgentConferences, MaterialsAppliedInTheWindowReachTheService) {
  ASSERT_NO_FATAL_FAILURE(signIn(planner_.get()));
  ASSERT_NO_FATAL_FAILURE(signIn(invitee_.get()));
  QStringList popups;
  for (BridgeAgent* a : {planner_.get(), invitee_.get()})
    QObject::connect(a, &AgentApi::showPopup, [&](const QString& text, const QString&) { popups << text; });
  std::vector<bool> created;
  QObject::connect(planner_.get(), &AgentApi::notifyConferenceCreated,
                   [&](bool ok, QString, QString) { created.push_back(ok); });
  gui::ConferenceInfo plan;
  plan.jid = QString::number(100000000 + QRandomGenerator::system()->bounded(900000000)) + "@localhost";
  plan.topic = "Materials";
  plan.start = QDateTime::currentDateTime().addSecs(600);
  plan.stop = plan.start.addSecs(1800);
  plan.participants = QStringList{"demo2@localhost"};
  plan.password = encodePassword("12345678", plan.jid);
  planner_->createConference(QString(), plan);
  ASSERT_TRUE(waitFor([&] { return !created.empty(); }, 5000));
  ASSERT_TRUE(created[0]);

  // Files of some size with distinct bytes; one is on the service before the window opens.
  auto file = [&](const QString& name, int size) {
    const QString path = dir_.path() + "/files/" + name;
    QDir().mkpath(dir_.path() + "/files");
    QByteArray bytes(size, 0);
    for (int i = 0; i < size; ++i) bytes[i] = char(QRandomGenerator::system()->bounded(256));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == size);
    return path;
  };
  const QString old = file("agenda.txt", 3000), slides = file("slides.pdf", 300000), notes = file("notes.odt", 70001);
  std::vector<gui::MaterialList> planned, invited;
  QObject::connect(planner_.get(), &AgentApi::notifyMaterialList,
                   [&](QString, gui::MaterialList l) { planned.push_back(l); });
  QObject::connect(invitee_.get(), &AgentApi::notifyMaterialList,
                   [&](QString, gui::MaterialList l) { invited.push_back(l); });
  planner_->uploadMaterial(plan.jid, old);
  ASSERT_TRUE(waitFor([&] { return !planned.empty(); }, 5000));
  ASSERT_EQ(1, planned.back().size());

  // demo1's window: the listed file removed, two added, then Apply.
  setAgentApi(planner_.get());
  MaterialModel listed;
  listed.setMaterialList(planned.back());
  MaterialProxyModel window(nullptr, MaterialProxyModel::Scheduled);
  window.setConferenceJid(plan.jid);
  window.setMaterialModel(&listed);
  window.setOpenFiles([&](const QString&, const QString&, const QString&) { return QStringList{slides, notes}; });
  window.addMaterial();
  window.removeMaterial(planned.back()[0].fileLink);
  ASSERT_EQ(2, window.pendingUploads().size());
  ASSERT_EQ(1, window.pendingDeletions().size());
  planned.clear();
  window.apply();
  EXPECT_TRUE(window.pendingUploads().isEmpty() && window.pendingDeletions().isEmpty());

  // Each finished upload and the deletion ask the list again: three lists, the last the new set.
  auto names = [](const gui::MaterialList& l) {
    QStringList out;
    for (const gui::MaterialInfo& m : l) out << m.name + ":" + QString::number(m.size);
    out.sort();
    return out;
  };
  const QStringList wanted{"notes.odt:70001", "slides.pdf:300000"};
  ASSERT_TRUE(waitFor([&] { return planned.size() >= 3 && names(planned.back()) == wanted; }, 10000))
      << (planned.empty() ? "no list" : names(planned.back()).join(", ").toStdString());
  settle();
  EXPECT_EQ(3u, planned.size());
  EXPECT_EQ(2u, QDir(srv_ + "/conferences/materials").entryList(QDir::Files).size())
      << "the removed file stayed at the service";

  // demo2 lists the new set and gets a file byte for byte.
  invitee_->requestMaterialList(plan.jid);
  ASSERT_TRUE(waitFor([&] { return !invited.empty(); }, 5000));
  EXPECT_EQ(wanted, names(invited.back()));
  const QString saved = dir_.path() + "/home2/slides.pdf";
  invitee_->downloadMaterial(plan.jid, "slides.pdf", saved);
  ASSERT_TRUE(waitFor([&] { return QFile(saved).size() == 300000; }, 10000)) << popups.join("; ").toStdString();
  QFile a(slides), b(saved);
  ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
  EXPECT_TRUE(a.readAll() == b.readAll()) << "the downloaded file differs from the one sent";
  EXPECT_TRUE(popups.isEmpty()) << popups.join("; ").toStdString();
}

// Entering: refused with the service's reason, or admitted and the
// conference called at its own address, where its focus gets the call;
// the running conference's end moved by half an hour is a prolongation,
// and inviting goes to it.
// Each sign-in gets a session of the service's, which its appointment page
// (curl, trusting the server's CA only) takes as that user's: demo1's page
// lists demo1's conference, with its password; demo2's session is another;
// a session ends with the next sign-in.
TEST_F(TwoAgentConferences, EverySignInHoldsTheServicesSessionForItsAppointmentPage) {
  ASSERT_NO_FATAL_FAILURE(signIn(planner_.get()));
  ASSERT_NO_FATAL_FAILURE(signIn(invitee_.get()));
  auto session = [](BridgeAgent* a) {
    QString sid;
    waitFor([&] { a->getSessionId(sid); return !sid.isEmpty(); }, 5000);
    return sid;
  };
  const QString mine = session(planner_.get()), theirs = session(invitee_.get());
  ASSERT_FALSE(mine.isEmpty());
  ASSERT_FALSE(theirs.isEmpty());
  EXPECT_NE(mine, theirs);
  gui::ConferenceInfo plan;
  const QString id = QString::number(100000000 + QRandomGenerator::system()->bounded(900000000));
  ASSERT_NO_FATAL_FAILURE(createForBoth(id, "Budget & plans", "24681357", &plan));

  QFile portFile(srv_ + "/pages-port");
  ASSERT_TRUE(portFile.open(QIODevice::ReadOnly));
  const QString port = QString::fromUtf8(portFile.readAll()).trimmed();
  auto page = [&](const QString& sid) {
    QProcess curl;
    curl.start("curl", {"-sS", "--max-time", "20", "--cacert", srv_ + "/ca.pem", "-w", "\n%{http_code}",
                        QString("https://localhost:%1/service/appointment?view=mobile&sid=%2&lang=en").arg(port, sid)});
    curl.waitForFinished(30000);
    return QString::fromUtf8(curl.readAllStandardOutput());
  };
  const QString planner = page(mine), invitee = page(theirs);
  EXPECT_TRUE(planner.endsWith("\n200")) << planner.right(200).toStdString();
  EXPECT_TRUE(planner.contains(id)) << "demo1's conference not on its page";
  EXPECT_TRUE(planner.contains("Budget &amp; plans"));
  EXPECT_TRUE(planner.contains("24681357")) << "the creator's entry link carries the password";
  EXPECT_TRUE(invitee.endsWith("\n200")) << invitee.right(200).toStdString();
  EXPECT_FALSE(invitee.contains("24681357"));

  // Signed in again (a new program): a new session, the old one refused.
  planner_.reset();
  planner_ = makeAgent(1);
  ASSERT_TRUE(planner_);
  ASSERT_NO_FATAL_FAILURE(signIn(planner_.get()));
  QString next;
  EXPECT_TRUE(waitFor([&] { planner_->getSessionId(next); return !next.isEmpty() && next != mine; }, 5000));
  EXPECT_TRUE(page(mine).endsWith("\n403"));
  EXPECT_TRUE(page(next).endsWith("\n200"));
}

TEST_F(TwoAgentConferences, EnteringCallsTheConferenceAndItsEndIsProlonged) {
  ASSERT_NO_FATAL_FAILURE(signIn(planner_.get()));
  ASSERT_NO_FATAL_FAILURE(signIn(invitee_.get()));
  std::vector<std::tuple<QString, bool, QString, QString>> started;  // who, ok, jid, text
  std::vector<std::pair<QString, int>> calls;
  std::vector<gui::ConferenceInfo> updated;
  for (BridgeAgent* a : {planner_.get(), invitee_.get()}) {
    const QString who = a == planner_.get() ? "demo1" : "demo2";
    QObject::connect(a, &AgentApi::notifyConferenceStarted, [&, who](bool ok, const QString& jid, const QString& text) {
      started.emplace_back(who, ok, jid, text);
    });
    QObject::connect(a, &AgentApi::notifyCallStatus, [&, who](const QString& jid, gui::CallStatus s) {
      calls.emplace_back(who + " " + jid, int(s));
    });
  }
  QObject::connect(planner_.get(), &AgentApi::notifyConferenceUpdated,
                   [&](bool ok, QString, gui::ConferenceInfo c) { if (ok) updated.push_back(c); });
  bool created = false;
  QObject::connect(planner_.get(), &AgentApi::notifyConferenceCreated, [&](bool ok, QString, QString) { created = ok; });

  const QString id = QString::number(100000000 + QRandomGenerator::system()->bounded(900000000));
  gui::ConferenceInfo plan;
  plan.jid = id + "@localhost";
  plan.topic = "Stand-up";
  plan.start = QDateTime::currentDateTime().addSecs(-60);
  plan.stop = plan.start.addSecs(3600);
  plan.password = encodePassword("31415926", plan.jid);
  planner_->createConference(QString(), plan);
  ASSERT_TRUE(waitFor([&] { return created; }, 5000));

  // demo2 is not invited: the password decides, as the client scrambles it.
  gui::ConferenceInfo byNumber;
  byNumber.jid = plan.jid;
  byNumber.password = encodePassword("31415927", plan.jid);
  invitee_->startConference("demo2@localhost", byNumber);
  ASSERT_TRUE(waitFor([&] { return !started.empty(); }, 20000));
  EXPECT_FALSE(std::get<1>(started[0]));
  EXPECT_EQ(plan.jid, std::get<2>(started[0]));
  EXPECT_NE(-1, std::get<3>(started[0]).indexOf("password")) << std::get<3>(started[0]).toStdString();
  EXPECT_TRUE(calls.empty());
  byNumber.password = encodePassword("31415926", plan.jid);
  invitee_->startConference("demo2@localhost", byNumber);
  planner_->startConference("demo1@localhost", plan);
  ASSERT_TRUE(waitFor([&] { return started.size() == 3; }, 20000));
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_TRUE(std::get<1>(started[i])) << std::get<3>(started[i]).toStdString();
    EXPECT_EQ(plan.jid, std::get<2>(started[i]));
    EXPECT_EQ("", std::get<3>(started[i]));
  }
  // Both call the conference's address, and the focus gets both calls.
  ASSERT_TRUE(waitFor([&] { return calls.size() >= 2; }, 5000));
  std::set<std::pair<QString, int>> placed(calls.begin(), calls.end());
  EXPECT_TRUE(placed.count({"demo1 " + plan.jid, int(gui::CallCalling)}));
  EXPECT_TRUE(placed.count({"demo2 " + plan.jid, int(gui::CallCalling)}));
  auto focusNoted = [&](const QString& what) {
    QFile f(srv_ + "/focus-runs.txt");
    return f.open(QIODevice::ReadOnly) && QString::fromUtf8(f.readAll()).contains(what);
  };
  EXPECT_TRUE(waitFor([&] { return focusNoted("call demo1@localhost") && focusNoted("call demo2@localhost"); }, 10000));
  EXPECT_EQ(plan.jid, planner_->runningConference().jid);

  // The reminder's half hour more: the service moves the end.
  gui::ConferenceInfo longer = plan;
  longer.stop = plan.stop.addSecs(1800);
  settle();
  updated.clear();  // demo2's entry by password was told already
  planner_->updateConference(longer);
  ASSERT_TRUE(waitFor([&] { return !updated.empty(); }, 5000));
  EXPECT_EQ(longer.stop.toMSecsSinceEpoch(), updated.back().stop.toMSecsSinceEpoch());
  QFile log(srv_ + "/confd.log");
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString said = QString::fromUtf8(log.readAll());
  EXPECT_TRUE(said.contains("prolong from demo1@localhost")) << said.toStdString();
  EXPECT_FALSE(said.contains("update from demo1@localhost")) << said.toStdString();

  // Inviting goes to the running conference.
  gui::ConferenceInfoList listed;
  bool got = false;
  QObject::connect(planner_.get(), &AgentApi::notifyConferenceList, [&](gui::ConferenceInfoList l) {
    listed = l;
    got = true;
  });
  planner_->inviteToConference({"demo3@localhost"}, true);
  ASSERT_TRUE(waitFor([&] { return QFile(srv_ + "/confd.log").size() > said.toUtf8().size(); }, 5000));
  planner_->requestConferenceList();
  ASSERT_TRUE(waitFor([&] { return got; }, 5000));
  bool invited = false;
  for (const gui::ConferenceInfo& c : listed)
    if (c.jid == plan.jid) invited = c.participants.contains("demo3@localhost");
  EXPECT_TRUE(invited);
}

// An invitation accepted with the flag is entered at once; at the
// conference's end the service tells its members, and each agent closes
// its call to it and shows the text.
TEST_F(TwoAgentConferences, AcceptedWithTheFlagItIsEnteredAndItsEndClosesTheCall) {
  ASSERT_NO_FATAL_FAILURE(signIn(planner_.get()));
  ASSERT_NO_FATAL_FAILURE(signIn(invitee_.get()));
  bool created = false;
  QObject::connect(planner_.get(), &AgentApi::notifyConferenceCreated, [&](bool ok, QString, QString) { created = ok; });
  std::vector<bool> started;
  QObject::connect(invitee_.get(), &AgentApi::notifyConferenceStarted,
                   [&](bool ok, const QString&, const QString&) { started.push_back(ok); });
  std::vector<std::pair<QString, int>> closed;
  QObject::connect(invitee_.get(), &AgentApi::notifyCallClosed,
                   [&](const QString& jid, gui::CallCloseStatus s) { closed.emplace_back(jid, int(s)); });
  QStringList popups;
  QObject::connect(invitee_.get(), &AgentApi::showPopup, [&](const QString& text, const QString&) { popups << text; });

  const QString id = QString::number(100000000 + QRandomGenerator::system()->bounded(900000000));
  gui::ConferenceInfo plan;
  plan.jid = id + "@localhost";
  plan.topic = "Short one";
  plan.start = QDateTime::currentDateTime().addSecs(-30);
  plan.stop = QDateTime::currentDateTime().addSecs(12);
  plan.participants = QStringList{"demo2@localhost"};
  plan.password = encodePassword("27182818", plan.jid);
  planner_->createConference(QString(), plan);
  ASSERT_TRUE(waitFor([&] { return created; }, 5000));

  invitee_->acceptConferenceInvitation(plan.jid, true);
  ASSERT_TRUE(waitFor([&] { return !started.empty(); }, 20000));
  EXPECT_TRUE(started[0]);
  ASSERT_TRUE(waitFor([&] { return invitee_->runningConference().jid == plan.jid; }, 5000));
  ASSERT_TRUE(waitFor([&] { return popups.contains("Conference is over"); }, 30000)) << popups.join("; ").toStdString();
  EXPECT_TRUE(waitFor([&] { return !closed.empty(); }, 5000));
  if (!closed.empty()) EXPECT_EQ(plan.jid, closed[0].first);
  EXPECT_TRUE(invitee_->runningConference().jid.isEmpty());
}

}  // namespace

// The conference's chat goes through its room: each text reaches every
// member once, in the order written, from its writer (the writer too, as the
// room gives it back); one who enters late gets what was written before.
TEST_F(TwoAgentConferences, ChatGoesThroughTheRoomToEveryMemberAndALateOneGetsItsHistory) {
  ASSERT_TRUE(serverScript(QString("ls_client_home '%1' 3 '%1/../home3'").arg(srv_)));
  std::unique_ptr<BridgeAgent> late = makeAgent(3);
  ASSERT_TRUE(late);
  std::vector<BridgeAgent*> agents{planner_.get(), invitee_.get(), late.get()};
  for (BridgeAgent* a : agents) ASSERT_NO_FATAL_FAILURE(signIn(a));
  std::map<BridgeAgent*, std::vector<std::pair<QString, QString>>> heard;  // from, text
  std::map<BridgeAgent*, std::vector<QDateTime>> times;
  std::map<BridgeAgent*, int> started;
  const QString id = QString::number(100000000 + QRandomGenerator::system()->bounded(900000000));
  for (BridgeAgent* a : agents) {
    QObject::connect(a, &AgentApi::notifyMessage,
                     [&, a](const QString& jid, const gui::ChatMessageInfo& m) {
                       if (jid != id + "@localhost" || m.text.isEmpty()) return;
                       heard[a].emplace_back(m.from, m.text);
                       times[a].push_back(m.time);
                     });
    QObject::connect(
        a, &AgentApi::notifyConferenceStarted,
        [&, a](bool ok, const QString&, const QString&) { started[a] += ok ? 1 : 100; });
  }
  gui::ConferenceInfo plan;
  ASSERT_NO_FATAL_FAILURE(createForBoth(id, "Chat", "27182818", &plan));

  auto send = [&](BridgeAgent* a, const QString& who, const QString& text) {
    gui::ChatMessageInfo m;
    m.from = who;
    m.text = text;
    m.time = QDateTime::currentDateTime();
    a->sendChatMessage(plan.jid, m);
  };
  planner_->startConference("demo1@localhost", plan);
  invitee_->startConference("demo2@localhost", plan);
  ASSERT_TRUE(
      waitFor([&] { return started[planner_.get()] == 1 && started[invitee_.get()] == 1; }, 20000));
  // Both are in the room once each has the first text, live or from the
  // room's history.
  send(planner_.get(), "demo1@localhost", "ready?");
  ASSERT_TRUE(waitFor(
      [&] { return !heard[planner_.get()].empty() && !heard[invitee_.get()].empty(); }, 10000));
  settle();
  heard.clear();
  send(planner_.get(), "demo1@localhost", "one");
  send(invitee_.get(), "demo2@localhost", "two");
  ASSERT_TRUE(waitFor(
      [&] { return heard[planner_.get()].size() >= 2 && heard[invitee_.get()].size() >= 2; },
      10000));
  send(planner_.get(), "demo1@localhost", "three");
  ASSERT_TRUE(waitFor(
      [&] { return heard[planner_.get()].size() >= 3 && heard[invitee_.get()].size() >= 3; },
      10000));
  settle();
  for (BridgeAgent* a : {planner_.get(), invitee_.get()}) {
    ASSERT_EQ(3u, heard[a].size());
    const std::set<QString> texts{heard[a][0].second, heard[a][1].second};
    EXPECT_EQ((std::set<QString>{"one", "two"}), texts);
    for (const auto& [from, text] : heard[a])
      EXPECT_EQ(text == "two" ? "demo2@localhost" : "demo1@localhost", from) << text.toStdString();
    EXPECT_EQ("three", heard[a][2].second);
  }
  // Both saw the room's one order.
  EXPECT_EQ(heard[planner_.get()], heard[invitee_.get()]);
  EXPECT_TRUE(heard[late.get()].empty());

  // The late one gets the history, in the room's order and with the times
  // it was written, then what follows.
  waitFor([] { return false; }, 2000);
  const QDateTime joined = QDateTime::currentDateTime();
  late->startConference("demo3@localhost", plan);
  ASSERT_TRUE(waitFor([&] { return heard[late.get()].size() >= 4; }, 20000));
  settle();
  std::vector<std::pair<QString, QString>> history = heard[late.get()];
  ASSERT_EQ(4u, history.size());
  EXPECT_EQ((std::pair<QString, QString>{"demo1@localhost", "ready?"}), history[0]);
  EXPECT_EQ(heard[planner_.get()],
            (std::vector<std::pair<QString, QString>>(history.begin() + 1, history.end())));
  for (const QDateTime& t : times[late.get()])
    EXPECT_LT(t.secsTo(joined), 10) << t.toString().toStdString();
  for (const QDateTime& t : times[late.get()])
    EXPECT_GE(t.msecsTo(joined), 1000) << t.toString().toStdString();
  send(late.get(), "demo3@localhost", "four");
  ASSERT_TRUE(waitFor(
      [&] {
        return heard[planner_.get()].size() >= 4 && heard[invitee_.get()].size() >= 4 &&
               heard[late.get()].size() >= 5;
      },
      10000));
  settle();
  EXPECT_EQ(4u, heard[planner_.get()].size());
  EXPECT_EQ(4u, heard[invitee_.get()].size());
  EXPECT_EQ(5u, heard[late.get()].size());
  for (BridgeAgent* a : agents)
    EXPECT_EQ((std::pair<QString, QString>{"demo3@localhost", "four"}), heard[a].back());

  // The whiteboard's change marker reaches the others' conference chat, not
  // its sender's, and is kept in no one's transcript.
  const QString marker = QString::fromUtf8("\xC2\xA4\xC2\xA6");
  send(invitee_.get(), "demo2@localhost", marker);
  ASSERT_TRUE(waitFor(
      [&] { return heard[planner_.get()].size() == 5 && heard[late.get()].size() == 6; }, 10000));
  send(invitee_.get(), "demo2@localhost", "five");
  ASSERT_TRUE(waitFor(
      [&] { return heard[invitee_.get()].size() == 5 && heard[late.get()].size() == 7; }, 10000));
  settle();
  for (BridgeAgent* a : {planner_.get(), late.get()})
    EXPECT_EQ((std::pair<QString, QString>{"demo2@localhost", marker}),
              heard[a][heard[a].size() - 2]);
  EXPECT_EQ("five", heard[invitee_.get()].back().second);
  EXPECT_EQ(5u, heard[invitee_.get()].size());
  QList<gui::ChatMessageInfo> kept;
  bool got = false;
  QObject::connect(planner_.get(), &AgentApi::notifyHistory,
                   [&](const QString&, const QList<gui::ChatMessageInfo>& h) {
                     kept = h;
                     got = true;
                   });
  planner_->requestHistory(plan.jid);
  ASSERT_TRUE(waitFor([&] { return got; }, 5000));
  QStringList texts;
  for (const gui::ChatMessageInfo& m : kept) texts << m.text;
  QStringList shown{"ready?"};
  for (const auto& m : heard[planner_.get()])
    if (m.second != marker) shown << m.second;
  EXPECT_EQ(shown, texts) << texts.join(',').toStdString();
  EXPECT_EQ(6, texts.size());
}

// A slixmpp client of an account the conference did not invite, driven line
// by line: it sees the conference's room as the service set it up and is
// not let in.
class RoomStranger {
 public:
  bool start(const QString& srv, const QString& jid, const QString& password) {
    QFile port(srv + "/port");
    if (!port.open(QIODevice::ReadOnly)) return false;
    out_.setProcessChannelMode(QProcess::MergedChannels);
    out_.start("/usr/bin/python3",
               {source() + "/tests/engine/signalling/xmpp/engine/slixmpp_stranger.py",
                jid + "/slix", password, QString::fromUtf8(port.readAll()).trimmed(),
                srv + "/ca.pem", "demo1@localhost/norvan"});
    return out_.waitForStarted(5000) &&
           waitFor([&] { return seen().contains("session_start"); }, 20000);
  }
  ~RoomStranger() {
    if (out_.state() == QProcess::NotRunning) return;
    out_.write("quit\n");
    if (!out_.waitForFinished(5000)) out_.kill(), out_.waitForFinished(2000);
  }
  // Runs one command; its lines of answer.
  QString run(const QString& command) {
    const QString word = command.section(' ', 0, 0);
    const int before = seen().count("did " + word);
    const int at = text_.size();
    out_.write((command + "\n").toUtf8());
    waitFor([&] { return seen().count("did " + word) > before; }, 20000);
    return text_.mid(at);
  }

 private:
  const QString& seen() {
    out_.waitForReadyRead(20);
    text_ += QString::fromUtf8(out_.readAll());
    return text_;
  }
  QProcess out_;
  QString text_;
};

TEST_F(TwoAgentConferences, TheRoomIsMembersOnlyNonAnonymousAndHiddenAndKeepsANonMemberOut) {
  ASSERT_NO_FATAL_FAILURE(signIn(planner_.get()));
  bool created = false;
  QObject::connect(planner_.get(), &AgentApi::notifyConferenceCreated,
                   [&](bool ok, QString, QString) { created = ok; });
  const QString id = QString::number(100000000 + QRandomGenerator::system()->bounded(900000000));
  gui::ConferenceInfo plan;
  plan.jid = id + "@localhost";
  plan.topic = "Closed";
  plan.start = QDateTime::currentDateTime().addSecs(-60);
  plan.stop = plan.start.addSecs(3600);
  plan.participants = QStringList{"demo2@localhost"};
  plan.password = encodePassword("16180339", plan.jid);
  planner_->createConference(QString(), plan);
  ASSERT_TRUE(waitFor([&] { return created; }, 5000));

  const QString password = demoPassword(3);
  ASSERT_FALSE(password.isEmpty());
  RoomStranger stranger;
  ASSERT_TRUE(stranger.start(srv_, "demo3@localhost", password));
  const QString room = id + "@conference.localhost";
  QString info;
  ASSERT_TRUE(waitFor(
      [&] {
        info = stranger.run("roominfo " + room);
        return info.contains("muc_nonanonymous");
      },
      15000))
      << info.toStdString();
  for (const char* feature :
       {"muc_membersonly", "muc_nonanonymous", "muc_hidden", "muc_persistent"})
    EXPECT_TRUE(info.contains(feature)) << feature << "\n" << info.toStdString();
  const QString rooms = stranger.run("rooms conference.localhost");
  EXPECT_TRUE(rooms.contains("rooms conference.localhost")) << rooms.toStdString();
  EXPECT_FALSE(rooms.contains(id)) << rooms.toStdString();
  const QString entered = stranger.run("enter " + room);
  EXPECT_TRUE(entered.contains("enter " + room + " refused registration-required"))
      << entered.toStdString();
}

void TwoAgentConferences::absentNicknameCase(bool writerLeaves) {
  for (BridgeAgent* a : {planner_.get(), invitee_.get()}) ASSERT_NO_FATAL_FAILURE(signIn(a));
  std::map<BridgeAgent*, std::vector<std::pair<QString, QString>>> heard;  // from, text
  std::map<BridgeAgent*, int> started;
  const QString id = QString::number(100000000 + QRandomGenerator::system()->bounded(900000000));
  for (BridgeAgent* a : {planner_.get(), invitee_.get()}) {
    QObject::connect(a, &AgentApi::notifyMessage,
                     [&, a](const QString& jid, const gui::ChatMessageInfo& m) {
                       if (jid == id + "@localhost" && !m.text.isEmpty())
                         heard[a].emplace_back(m.from, m.text);
                     });
    QObject::connect(
        a, &AgentApi::notifyConferenceStarted,
        [&, a](bool ok, const QString&, const QString&) { started[a] += ok ? 1 : 100; });
  }
  gui::ConferenceInfo plan;
  ASSERT_NO_FATAL_FAILURE(createForBoth(id, "Names", "14142135", &plan));
  planner_->startConference("demo1@localhost", plan);
  ASSERT_TRUE(waitFor([&] { return started[planner_.get()] == 1; }, 20000));
  gui::ChatMessageInfo ready;
  ready.from = "demo1@localhost";
  ready.text = "ready?";
  ready.time = QDateTime::currentDateTime();
  planner_->sendChatMessage(plan.jid, ready);
  ASSERT_TRUE(waitFor([&] { return !heard[planner_.get()].empty(); }, 10000));

  const QString password = demoPassword(3);
  ASSERT_FALSE(password.isEmpty());
  RoomStranger demo3;
  ASSERT_TRUE(demo3.start(srv_, "demo3@localhost", password));
  const QString room = id + "@conference.localhost";
  const QString entered = demo3.run("as " + room + " demo2");
  ASSERT_TRUE(entered.contains("as " + room + "/demo2 ")) << entered.toStdString();
  ASSERT_FALSE(entered.contains("refused") || entered.contains("timeout")) << entered.toStdString();
  demo3.run("groupsay " + room + " I am demo2");
  ASSERT_TRUE(waitFor([&] { return heard[planner_.get()].size() >= 2; }, 10000));
  // She takes her own nickname, so that demo2 can come, or goes.
  ASSERT_FALSE(demo3.run("as " + room + " demo3").contains("refused"));
  if (writerLeaves) {
    demo3.run("quit");
    settle();
  }
  invitee_->startConference("demo2@localhost", plan);
  const std::vector<std::pair<QString, QString>> expected{{"demo1@localhost", "ready?"},
                                                          {"demo3@localhost", "I am demo2"}};
  if (!writerLeaves) {
    ASSERT_TRUE(waitFor([&] { return heard[invitee_.get()].size() >= 2; }, 20000));
    settle();
    EXPECT_EQ(expected, heard[planner_.get()]);
    EXPECT_EQ(expected, heard[invitee_.get()]);
    return;
  }
  // A writer who has gone is known in the history by the room's occupant
  // id alone, which no one present can tie to an address: her text is left
  // out rather than shown under the nickname she had.
  ASSERT_TRUE(waitFor([&] { return !heard[invitee_.get()].empty(); }, 20000));
  settle();
  EXPECT_EQ(expected, heard[planner_.get()]);
  const std::vector<std::pair<QString, QString>> history{expected[0]};
  EXPECT_EQ(history, heard[invitee_.get()]);
}

// demo3, a member, enters the room from another client under the nickname
// of demo2, who is away: the conference's chat shows her text as hers, live
// and in the history demo2 is given when he comes; never as his, also once
// she has left the room.
TEST_F(TwoAgentConferences, AMemberUnderAnAbsentMembersNicknameIsShownAsHerself) {
  absentNicknameCase(false);
}
TEST_F(TwoAgentConferences, AMemberUnderAnAbsentMembersNicknameWhoHasLeftIsNeverShownAsHim) {
  absentNicknameCase(true);
}
