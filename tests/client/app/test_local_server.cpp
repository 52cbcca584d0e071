// The single-instance listener over real local sockets.
#include <gtest/gtest.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "client/app/local_server.h"
#include "tests/client/support/qt_test_support.h"

namespace {

// Records which of the server's signals came, and on which thread.
struct Recorder {
  // The connections have no context object, so each lambda runs directly on the thread that emits
  // the signal. That is what lets note() see where a signal was raised.
  explicit Recorder(LocalServer& server) {
    QObject::connect(&server, &LocalServer::showUp, [this] { note("showUp"); });
    QObject::connect(&server, &LocalServer::quitNow, [this] { note("quitNow"); });
    QObject::connect(&server, &LocalServer::signOut, [this] { note("signOut"); });
    QObject::connect(&server, &LocalServer::reboot, [this] { note("reboot"); });
    QObject::connect(&server, &LocalServer::dataReceived,
                     [this](const QString& text) { note("data:" + text); });
  }
  void note(const QString& what) {
    events << what;
    // Once false it stays false, so a single event from another thread is enough to fail the
    // check.
    onMainThread = onMainThread && QThread::currentThread() == testApp()->thread();
  }
  QStringList events;
  bool onMainThread = true;
};

// Text without the prefix is passed on as data, even when empty. Text that starts with "CMD:" but
// names no exact command raises nothing at all, and neither case nor a trailing space is forgiven.
TEST(LocalServerDispatch, CommandTable) {
  testApp();
  const struct {
    const char* text;
    QStringList events;
  } rows[] = {
      {"CMD:showUp", {"showUp"}},
      {"CMD:quit", {"quitNow"}},
      {"CMD:signOut", {"signOut"}},
      {"CMD:reboot", {"reboot"}},
      {"CMD:showUpCMD:showUp", {}},  // two commands in one read match nothing
      {"cmd:quit", {}},              // a command text, but the prefix stays
      {"CMD:Quit", {}},
      {"CMD:quit ", {}},
      {"hello", {"data:hello"}},
      {"", {"data:"}},
  };
  for (const auto& row : rows) {
    // The server is never started, so only the dispatch in slotOnData() runs and the path is not
    // used. A new one for each row keeps the events apart.
    LocalServer server("/nonexistent/socket");
    Recorder recorder(server);
    server.slotOnData(QString::fromUtf8(row.text));
    EXPECT_EQ(recorder.events, row.events) << row.text;
  }
}

class LocalServerSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    testApp();
    ASSERT_TRUE(dir_.isValid());
    path_ = dir_.path() + "/parlavodesk";
  }
  // Sends the bytes over a connection of its own. True means only that the server was reached, so
  // callers must wait for the event themselves.
  bool send(const QByteArray& bytes) {
    QLocalSocket client;
    client.connectToServer(path_);
    if (!client.waitForConnected(2000)) return false;
    client.write(bytes);
    client.flush();
    client.waitForBytesWritten(1000);
    // Holds the connection open a little longer, because the client's destructor closes it on
    // return.
    QThread::msleep(50);
    return true;
  }
  QTemporaryDir dir_;
  QString path_;
};

TEST_F(LocalServerSocket, CommandArrivesOnTheMainThread) {
  LocalServer server(path_);
  Recorder recorder(server);
  server.start();
  // Listening begins some time after start() returns, and a client connecting before that would be
  // refused.
  ASSERT_TRUE(spin(20000, [&] { return server.isListening(); }));
  ASSERT_TRUE(send("CMD:quit"));
  ASSERT_TRUE(spin(20000, [&] { return !recorder.events.isEmpty(); }));
  EXPECT_EQ(recorder.events, QStringList{"quitNow"});
  EXPECT_TRUE(recorder.onMainThread);
  server.stop();
  // Checked right after stop(), which therefore has to wait until the thread has ended.
  EXPECT_FALSE(server.isRunning());
  EXPECT_FALSE(QFile::exists(path_)) << "the socket file outlived the server";
}

TEST_F(LocalServerSocket, TextEndsAtTheFirstZeroByte) {
  LocalServer server(path_);
  Recorder recorder(server);
  server.start();
  ASSERT_TRUE(spin(20000, [&] { return server.isListening(); }));
  // The length is given because the text would otherwise end at the zero byte: 10 for the command,
  // 1 for the zero and 4 for "junk" make 15.
  ASSERT_TRUE(send(QByteArray("CMD:showUp\0junk", 15)));
  ASSERT_TRUE(spin(20000, [&] { return !recorder.events.isEmpty(); }));
  EXPECT_EQ(recorder.events, QStringList{"showUp"});
}

TEST_F(LocalServerSocket, SilentConnectionDoesNotBlockLaterCommands) {
  LocalServer server(path_);
  Recorder recorder(server);
  server.start();
  ASSERT_TRUE(spin(20000, [&] { return server.isListening(); }));
  // Stays connected without sending until the test ends, so the server must serve the second
  // client while this one is still open.
  QLocalSocket silent;
  silent.connectToServer(path_);
  ASSERT_TRUE(silent.waitForConnected(2000));
  ASSERT_TRUE(send("CMD:reboot"));
  ASSERT_TRUE(spin(20000, [&] { return !recorder.events.isEmpty(); }));
  EXPECT_EQ(recorder.events, QStringList{"reboot"});
}

TEST_F(LocalServerSocket, StaleSocketFileIsReplaced) {
  // A socket file nobody listens on, as a crashed run leaves it.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  // Zero-filled, so the path copied below, at most one byte short of the field, is always
  // terminated.
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const QByteArray encoded = QFile::encodeName(path_);
  ::strncpy(addr.sun_path, encoded.constData(), sizeof(addr.sun_path) - 1);
  // bind() creates the socket file, and closing the descriptor does not remove it. As listen() is
  // never called, nobody can connect.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ::close(fd);
  ASSERT_TRUE(QFile::exists(path_));
  // The file exists and yet no instance is alive: the check has to try the socket, not look for
  // the file.
  ASSERT_FALSE(singleInstanceAlive(path_));

  LocalServer server(path_);
  Recorder recorder(server);
  server.start();
  ASSERT_TRUE(spin(20000, [&] { return server.isListening(); }));
  ASSERT_TRUE(send("CMD:showUp"));
  EXPECT_TRUE(spin(20000, [&] { return recorder.events == QStringList{"showUp"}; }));
}

TEST_F(LocalServerSocket, LiveInstanceKeepsTheNameUntilItEnds) {
  // On the heap so that it can be deleted halfway through, while the second server is still
  // waiting.
  auto* live = new LocalServer(path_);
  Recorder liveRecorder(*live);
  live->start();
  ASSERT_TRUE(spin(20000, [&] { return live->isListening(); }));

  LocalServer next(path_);
  Recorder nextRecorder(next);
  next.start();
  // No condition is given: this only allows the second server time in which it could wrongly take
  // the name.
  spin(500);
  EXPECT_FALSE(next.isListening()) << "a second listener replaced a live one";
  // Both servers share the path, so the event in liveRecorder proves that the first one still
  // receives the commands.
  ASSERT_TRUE(send("CMD:quit"));
  EXPECT_TRUE(spin(20000, [&] { return liveRecorder.events == QStringList{"quitNow"}; }));

  live->stop();
  delete live;
  // The second server is not started again. It has to keep trying on its own until the name is
  // free.
  ASSERT_TRUE(spin(20000, [&] { return next.isListening(); }));
  ASSERT_TRUE(send("CMD:showUp"));
  EXPECT_TRUE(spin(20000, [&] { return nextRecorder.events == QStringList{"showUp"}; }));
}

TEST(SingleInstanceSocketPath, OnlyTheUserCanReachIt) {
  testApp();
  QTemporaryDir dir;
  const QString privateRun = dir.path() + "/run";
  const QString openRun = dir.path() + "/open";
  QDir().mkpath(privateRun);
  QDir().mkpath(openRun);
  ::chmod(QFile::encodeName(privateRun).constData(), 0700);
  ::chmod(QFile::encodeName(openRun).constData(), 0777);
  // Moves QDir::tempPath() into the test's directory, so the fallback folder is not made in the
  // real temporary folder.
  qputenv("TMPDIR", QFile::encodeName(dir.path() + "/tmp"));
  QDir().mkpath(dir.path() + "/tmp");

  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(privateRun));
  EXPECT_EQ(singleInstanceSocketPath(), privateRun + "/parlavodesk");

  // A runtime folder others may enter is not used; the private fallback is.
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(openRun));
  const QString fallback = singleInstanceSocketPath();
  EXPECT_TRUE(fallback.startsWith(QDir::tempPath() + "/parlavo-")) << fallback.toStdString();
  struct stat st;
  // Looks at the folder holding the socket, since its permissions decide who can reach it.
  ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(fallback).path()).constData(), &st), 0);
  // The mask drops the file type bits and leaves the permissions, which must be the owner's alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
}

// The fallback below the temporary folder is used only when it is private;
// one made by another user, or left open to others, is never used.
TEST(SingleInstanceSocketPath, ForeignOrOpenFallbackIsNotUsed) {
  testApp();
  QTemporaryDir dir;
  const QString tmp = dir.path() + "/tmp";
  // The same name the fallback would get, made in advance so that its mode and owner can be
  // spoiled.
  const QString fallback = tmp + QString("/parlavo-%1").arg(::getuid());
  QDir().mkpath(fallback);
  qputenv("TMPDIR", QFile::encodeName(tmp));
  qputenv("HOME", QFile::encodeName(dir.path() + "/home"));
  // Without a runtime folder the search goes straight on to the fallback.
  qunsetenv("XDG_RUNTIME_DIR");

  struct Case { const char* name; mode_t mode; bool foreign; };
  // Each case breaks one condition: the first folder has the right owner but mode 0777, the second
  // has mode 0700 but another owner.
  for (const Case& c : {Case{"open", 0777, false}, Case{"foreign", 0700, true}}) {
    ::chmod(QFile::encodeName(fallback).constData(), c.mode);
    if (c.foreign) {
      // Root gives the folder to user 65534. Anyone else "changes" it to their own id, which
      // succeeds without effect, and the case is then skipped.
      const uid_t other = ::getuid() == 0 ? 65534 : ::getuid();
      ASSERT_EQ(::chown(QFile::encodeName(fallback).constData(), other, ::getgid()), 0);
      if (other == ::getuid()) continue;  // only root can give a folder away
    }
    const QString path = singleInstanceSocketPath();
    EXPECT_FALSE(path.startsWith(fallback)) << c.name << " " << path.toStdString();
    struct stat st;
    // The replacement must already exist when the path is returned, and it has to meet the same
    // two conditions the fallback failed.
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &st), 0) << c.name;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << c.name;
    EXPECT_EQ(st.st_uid, ::getuid()) << c.name;
  }
}

}  // namespace
