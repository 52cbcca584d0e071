/*
 * Gives a file-transfer test its own server and signed-in links, all under one temporary folder.
 * SetUp starts the server through localServer, then reads the passwords and port it left in its
 * folder. link() builds an account from them, starts a FileTransfers and copies its signals into
 * the caller's Seen, which the test then queries. TearDown ends the links before the server they
 * are connected to.
 */
#pragma once
// Two file-transfer links on run.sh's local server, as demo1 and demo2, and
// the files they send: made of seeded random bytes, compared by SHA-256.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "platform/agent/file_transfer/file_transfers.h"
#include "tests/platform/agent/agent_test_support.h"

// `text` is shell code run after the script is sourced, so callers quote their own paths. The &&
// makes a script that cannot be sourced count as a failure too.
inline bool localServer(const QString& text) {
  QProcess p;
  p.start("bash", {"-c", "source '" + qEnvironmentVariable("LC_SOURCE_DIR") + "/scripts/local_server.sh' && " + text});
  p.waitForFinished(60000);
  const bool ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  if (!ok) ADD_FAILURE() << text.toStdString() << ": " << p.readAllStandardError().toStdString();
  return ok;
}

// Lower-case hex, or empty when the file cannot be opened.
inline QByteArray sha256Of(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash h(QCryptographicHash::Sha256);
  h.addData(&f);
  return h.result().toHex();
}

// The same size and seed give the same bytes. Blocks are 65536 bytes and the last is cut: 100000
// bytes are written as 65536 and 34464. Size 0 leaves an empty file and succeeds.
inline bool makeFile(const QString& path, qint64 size, quint32 seed) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  QRandomGenerator random(seed);
  std::vector<quint32> block(16384);
  for (qint64 left = size; left > 0;) {
    random.fillRange(block.data(), block.size());
    const qint64 n = qMin<qint64>(left, qint64(block.size() * 4));
    if (f.write(reinterpret_cast<const char*>(block.data()), n) != n) return false;
    left -= n;
  }
  return true;
}

// Progress told often enough that a fast machine's transfer, a few hundred
// milliseconds long, still tells some of it part-way.
inline void TellProgressOften(FileTransfers* f) {
  FileTransfers::Options o = f->options();
  o.progressMs = 20;
  f->setOptions(o);
}

// What one side's link told: every record and notice.
struct Seen {
  std::vector<gui::FileSharingInfo> records;
  std::vector<QString> notices;
  // The newest record of `id`, or a default one when it has none.
  gui::FileSharingInfo last(int id) const {
    for (auto it = records.rbegin(); it != records.rend(); ++it)
      if (it->id == id) return *it;
    return {};
  }
  // True if `id` was ever told in `state`, even when later records differ.
  bool ended(int id, int state) const {
    for (const auto& r : records)
      if (r.id == id && r.status == state) return true;
    return false;
  }
  int firstOffer() const {
    for (const auto& r : records)
      if (r.status == FileTransfers::Offered) return r.id;
    return 0;
  }
};

class LocalServerFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    ASSERT_TRUE(dir_.isValid());
    srv_ = dir_.path() + "/server";
    // The first arg fills both %1 marks, the second %2 with this process's id.
    ASSERT_TRUE(localServer(QString("ls_setup '%1' && ls_open '%1' %2").arg(srv_).arg(QCoreApplication::applicationPid())))
        << "the local server did not start";
    QFile pw(srv_ + "/demo-passwords");
    ASSERT_TRUE(pw.open(QIODevice::ReadOnly));
    for (const QByteArray& line : pw.readAll().split('\n')) {
      const QList<QByteArray> parts = line.trimmed().split(' ');
      // Lines that are not "user password", such as the empty one after the last newline, are
      // skipped.
      if (parts.size() == 2) passwords_.insert(QString::fromUtf8(parts[0]), QString::fromUtf8(parts[1]));
    }
    QFile port(srv_ + "/port");
    ASSERT_TRUE(port.open(QIODevice::ReadOnly));
    port_ = quint16(port.readAll().trimmed().toUInt());
    ASSERT_GT(port_, 0);
    files_ = dir_.path() + "/files";
    ASSERT_TRUE(QDir().mkpath(files_ + "/in"));
  }
  void TearDown() override {
    // All links stop before any is destroyed, and the server goes last.
    for (auto& l : links_) l->stop();
    settle();
    links_.clear();
    localServer(QString("ls_stop '%1'").arg(srv_));
    if (HasFailure()) dir_.setAutoRemove(false);
  }
  XmppAccount account(const QString& user) const {
    XmppAccount a;
    a.user = user;
    a.domain = "localhost";
    a.password = passwords_.value(user);
    a.host = "127.0.0.1";
    a.port = port_;
    a.caFile = srv_ + "/ca.pem";
    return a;
  }
  // A signed-in link as `user`, with what it tells kept in `seen`.
  FileTransfers* link(const QString& user, Seen* seen, FileTransfers::Options options = {}) {
    // Held by pointer, so a link returned earlier stays valid when the vector grows.
    links_.push_back(std::make_unique<FileTransfers>());
    FileTransfers* f = links_.back().get();
    f->setOptions(options);
    // Comes after the caller's options, so their progressMs is replaced.
    TellProgressOften(f);
    // Connected before start() so that nothing told while signing in is missed. The connections
    // keep `seen`, which must stay valid as long as the link can emit.
    QObject::connect(f, &FileTransfers::changed, [seen](const QString&, const gui::FileSharingInfo& i) { seen->records.push_back(i); });
    QObject::connect(f, &FileTransfers::notice, [seen](const QString&, const QString& t) { seen->notices.push_back(t); });
    f->start(account(user));
    // EXPECT, as ASSERT cannot be used in a function that returns a value: the link is returned
    // even when sign-in timed out.
    EXPECT_TRUE(waitFor([f] { return f->isReady(); }, 20000)) << user.toStdString() << " did not sign in";
    return f;
  }
  // The files under the receiving folder.
  QStringList received() const { return QDir(files_ + "/in").entryList(QDir::Files | QDir::Hidden); }

  QTemporaryDir dir_;
  QString srv_;
  QString files_;
  quint16 port_ = 0;
  QHash<QString, QString> passwords_;
  std::vector<std::unique_ptr<FileTransfers>> links_;
};
