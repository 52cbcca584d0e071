/*
 * Runs the quit, restart and sign-out flows, and the sending of messages and files, against fake
 * windows and a fake agent. A quit may ask the user, then has the conversations closed, tells the
 * agent, and waits for the offline confirmation or for a time limit before it ends the event loop.
 * The proxy is a shared instance and its quit flag is static, so tests that run several flows
 * reset the flag between them. Process starts are recorded and not carried out.
 */
#include "client/app/shell/scene/proxy.h"

#include <QDir>
#include <QSignalSpy>
#include <QTimer>

#include "client/app/agent_options.h"
#include "client/app/shell/tray/tray_icon.h"
#include "client/app/shell/windows/windows_controller.h"
#include "tests/client/app/shell/shell_test_support.h"

namespace {

// Connects the proxy to fakes whose fields choose the answers: signed in or not, whether going
// offline is confirmed, and whether a call is kept.
class ProxyTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    roster = new FakeRoster;
    communication = new FakeCommunication;
    WindowsController::setFactory(WindowsController::Roster, [this] { return roster; });
    WindowsController::setFactory(WindowsController::Communication,
                                  [this] { return communication; });
    proxy = Proxy::instance();
    // Well below the 2000 ms guard in runEndsLoop(), so a quit without confirmation still ends in
    // time.
    proxy->setOfflineWaitMs(300);
    // Records the program and its arguments as one list, and reports success without starting
    // anything.
    proxy->setLauncher([this](const QString& program, const QStringList& args) {
      launches << (QStringList{program} + args);
      return true;
    });
  }
  // Runs the flow inside the event loop; answers whether the loop ended.
  bool runEndsLoop(const std::function<void()>& flow, int ms = 2000) {
    bool ended = false;
    // Queued with a zero timer because an exit() called before exec() has no effect. The flow has
    // to run inside the loop.
    QTimer::singleShot(0, flow);
    QTimer guard;
    guard.setSingleShot(true);
    // Code 7 is used by the guard alone, so any other exit code means that the flow ended the loop
    // itself.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(ms);
    ended = QCoreApplication::exec() != 7;
    return ended;
  }
  void setOption(const char* key, const QVariant& value) {
    AgentOptions::instance()->updateOption(key, value);
  }

  FakeRoster* roster = nullptr;
  FakeCommunication* communication = nullptr;
  Proxy* proxy = nullptr;
  QList<QStringList> launches;
};

TEST_F(ProxyTest, QuitWhileOnlineAsksClosesTellsAgentAndEndsOnOfflineConfirmation) {
  roster->signedIn = true;
  roster->status = gui::StatusOnline;
  roster->confirmOffline = true;
  EXPECT_TRUE(runEndsLoop([this] { proxy->exit(); }));
  EXPECT_EQ(question.asked, QStringList{"Sure you want to quit Parlavo Desk?"});
  EXPECT_EQ(communication->closeRequests, 1);
  EXPECT_EQ(agent->count("quit"), 1);
  EXPECT_EQ(roster->offlineRequests, 1);
  // Static, so it outlives the flow and is still set for the second quit below.
  EXPECT_TRUE(Proxy::_isQuit);
  EXPECT_FALSE(SystemTrayControl::instance()->trayIcon()->isVisible());

  // A second quit (as "CMD:quit") asks nothing.
  roster->status = gui::StatusOffline;
  EXPECT_TRUE(runEndsLoop([this] { proxy->exit(); }));
  EXPECT_EQ(question.asked.size(), 1);
}

TEST_F(ProxyTest, QuitEndsAfterTheWaitWhenTheAgentNeverConfirms) {
  // With this option set the quit goes ahead without the question.
  setOption("options.ui.quit.auto-popup", true);
  roster->signedIn = true;
  roster->status = gui::StatusAway;
  // The fake roster is not told to confirm, so only the 300 ms wait can end the loop.
  EXPECT_TRUE(runEndsLoop([this] { proxy->exit(); }));
  EXPECT_TRUE(question.asked.isEmpty());
  EXPECT_EQ(roster->offlineRequests, 1);
}

TEST_F(ProxyTest, RefusalsLeaveEverythingAsItWas) {
  question.answer = QuestionPresenter::Cancelled;
  // Here the guard is expected to fire. Its 300 ms is how long the test watches for a quit that
  // must not come.
  EXPECT_FALSE(runEndsLoop([this] { proxy->exit(); }, 300));
  EXPECT_EQ(communication->closeRequests, 0);

  question.answer = QuestionPresenter::Accepted;
  // The user agrees this time but the call is kept, which must stop the quit before the flag is
  // set or the agent is told.
  communication->keepCall = true;
  EXPECT_FALSE(runEndsLoop([this] { proxy->exit(); }, 300));
  EXPECT_FALSE(Proxy::_isQuit);
  EXPECT_EQ(agent->count("quit"), 0);
  EXPECT_EQ(question.asked.size(), 2);  // asked again the next time
}

// A quit nobody is there to confirm (a script, a signal, the session's end)
// asks nothing, not even about a running call the user would be asked to
// end; the agent's quit ends that call. The user's own Exit still asks.
TEST_F(ProxyTest, AScriptedQuitAsksNothingAndTheUsersOwnQuitStillAsks) {
  const struct {
    const char* what;
    bool online;
    bool call;
  } cases[] = {{"signed out", false, false}, {"online", true, false}, {"online in a call", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row must begin as a first quit, without the flag left by the row before.
    Proxy::_isQuit = false;
    question.asked.clear();
    // The fakes' counters keep growing over the rows, so each row is compared with its own start
    // values.
    const int quits = agent->count("quit");
    const int closes = communication->closeRequests;
    roster->signedIn = c.online;
    roster->status = c.online ? gui::StatusOnline : gui::StatusOffline;
    roster->confirmOffline = true;
    communication->keepCall = c.call;  // the user's quit would be refused here
    EXPECT_TRUE(runEndsLoop([this] { proxy->exitWithoutAsking(); }));
    EXPECT_TRUE(question.asked.isEmpty());
    EXPECT_EQ(communication->closeRequests, closes) << "no question about the call";
    EXPECT_EQ(agent->count("quit"), quits + 1);
    EXPECT_TRUE(Proxy::_isQuit);
  }
  // Asked again while the first waits for the sign-out: ends at once.
  Proxy::_isQuit = false;
  roster->signedIn = true;
  roster->status = gui::StatusOnline;
  roster->confirmOffline = false;
  // Far longer than the 2000 ms guard, so only the second request, 50 ms after the first, can end
  // the loop in time.
  proxy->setOfflineWaitMs(60000);
  EXPECT_TRUE(runEndsLoop([this] {
    proxy->exitWithoutAsking();
    QTimer::singleShot(50, [this] { proxy->exitWithoutAsking(); });
  }));
  // Puts the short wait back on the shared proxy after the long one.
  proxy->setOfflineWaitMs(300);

  Proxy::_isQuit = false;
  communication->keepCall = false;
  roster->status = gui::StatusOffline;
  EXPECT_TRUE(runEndsLoop([this] { proxy->exit(); }));
  EXPECT_EQ(question.asked, QStringList{"Sure you want to quit Parlavo Desk?"});
}

TEST_F(ProxyTest, RebootAndSignOutStartExactlyOneNewProcess) {
  // The new process is told what to do by its one argument. The restart asks first and the
  // sign-out does not, whether online or offline.
  struct Case {
    std::function<void(Proxy*)> flow;
    const char* argument;
    bool online;
    int questions;
  };
  const Case cases[] = {
      {[](Proxy* p) { p->reboot(); }, "-reboot", true, 1},
      {[](Proxy* p) { p->reboot(); }, "-reboot", false, 1},
      {[](Proxy* p) { p->signOut(); }, "-signOut", true, 0},
      {[](Proxy* p) { p->signOut(); }, "-signOut", false, 0},
  };
  for (const Case& c : cases) {
    Proxy::_isQuit = false;
    launches.clear();
    question.asked.clear();
    roster->signedIn = c.online;
    roster->status = c.online ? gui::StatusOnline : gui::StatusOffline;
    roster->confirmOffline = true;  // and the timer also fires later
    c.flow(proxy);
    // 600 ms outlasts the 300 ms offline wait. With confirmation and timer both arriving, a second
    // launch would show up here.
    spin(600);
    ASSERT_EQ(launches.size(), 1) << c.argument << " online=" << c.online;
    EXPECT_EQ(launches[0],
              (QStringList{QCoreApplication::applicationFilePath(), QString(c.argument)}));
    EXPECT_EQ(question.asked.size(), c.questions);
  }
  // With the option set the restart asks nothing.
  setOption("options.ui.reboot.auto-popup", true);
  question.asked.clear();
  proxy->reboot();
  EXPECT_TRUE(question.asked.isEmpty());
}

TEST_F(ProxyTest, ChatTextsAndFiles) {
  // Empty text and a lone line break send nothing, but the single blank below is a message.
  for (const char* nothing : {"", "\n"}) proxy->sendMessage("bob@x", nothing);
  EXPECT_TRUE(agent->chatMessages.isEmpty());
  proxy->sendMessage("bob@x", " ");
  ASSERT_EQ(agent->chatMessages.size(), 1);
  EXPECT_EQ(agent->chatMessages[0].text, " ");
  EXPECT_EQ(agent->chatMessages[0].chatStatus, 3);
  proxy->sendChatStatus("bob@x", gui::ChatComposing);
  // A bare chat status travels as a message with empty text, so both kinds land in the same list.
  EXPECT_EQ(agent->chatMessages[1].chatStatus, 2);
  EXPECT_TRUE(agent->chatMessages[1].text.isEmpty());

  // Takes the place of the file dialog: two paths for the send caption and an empty choice for any
  // other.
  proxy->setOpenFiles([](const QString& caption, const QString& folder, const QString& filter) {
    EXPECT_EQ(folder, QDir::homePath());
    // Files without an extension are shown too.
    if (caption == "Choose file to send") EXPECT_EQ(filter, "All files (*)");
    return caption == "Choose file to send" ? QStringList{"/a", "/b"} : QStringList{};
  });
  proxy->sendFile("bob@x");
  // Without a contact nothing is sent, so the count stays at the two files chosen above, "/a" and
  // "/b".
  proxy->sendFile("", "/c");
  EXPECT_EQ(agent->count("sendFile"), 2);
}

TEST_F(ProxyTest, MaterialTargetPaths) {
  struct Case { const char* chosen; const char* name; const char* expected; };
  // The ending is what follows the first dot of the name, with dots and slashes dropped:
  // "a.tar.gz" gives "tar.gz" and then "targz". It is added only if the chosen path has no dot at
  // all, even in a folder name. An empty choice stays empty.
  const Case cases[] = {
      {"/home/u/myreport", "report.pdf", "/home/u/myreport.pdf"},
      {"/home/u.d/myreport", "report.pdf", "/home/u.d/myreport"},  // any dot keeps the path
      {"/home/u/mine.txt", "report.pdf", "/home/u/mine.txt"},
      {"/home/u/myreport", "report", "/home/u/myreport"},
      {"/home/u/archive", "a.tar.gz", "/home/u/archive.targz"},
      // The server's name cannot steer the target elsewhere.
      {"/home/u/x", "y./../../etc/passwd", "/home/u/x.etcpasswd"},
      {"", "report.pdf", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Proxy::targetPathForMaterial(c.chosen, c.name), c.expected) << c.chosen << " " << c.name;
  // The name is taken from the link's "file=" part. Text without such a part comes back whole.
  EXPECT_EQ(Proxy::materialNameFromLink("http://h/get?id=7&file=report.pdf"), "report.pdf");
  EXPECT_EQ(Proxy::materialNameFromLink("plain"), "plain");
}

}  // namespace
