// File transfers between two of our links on run.sh's local server: offered,
// accepted, progress told, received identical (SHA-256) over a SOCKS5
// bytestream through prosody's proxy and in-band; cancelled by either side
// with words on both and no file left under the final name; declined.
#include <sys/socket.h>

#include <cstdio>

#include <QElapsedTimer>
#include <QSslSocket>
#include <QTimer>

#include "platform/agent/file_transfer/xmpp_link.h"
#include "tests/platform/agent/file_transfer/file_transfer_fixture.h"
#include "tests/support/bound_qprocess.h"

namespace {

using Options = FileTransfers::Options;

// Turns off SOCKS5 alone and keeps the other defaults, so the tests that pass this exercise the
// in-band path.
Options inBandOnly() {
  Options o;
  o.socks5 = false;
  return o;
}

// In these helpers demo1 always offers and demo2 always receives. Each side has its own number for
// a transfer: `sent` goes with demo1_ and seen1_, `got` with demo2_ and seen2_, and the two must
// not be swapped.
class TwoLinks : public LocalServerFiles {
 protected:
  // A failed ASSERT in here only returns from this helper, so tests call it inside
  // ASSERT_NO_FATAL_FAILURE; otherwise they would go on with null links.
  void open(const Options& options = {}) {
    demo1_ = link("demo1", &seen1_, options);
    demo2_ = link("demo2", &seen2_, options);
    ASSERT_TRUE(demo1_ && demo2_);
    // demo1's link sees demo2's once the server told it of its presence.
    ASSERT_TRUE(waitFor([&] { return !demo1_->resourcesOf("demo2@localhost").isEmpty(); }, 10000));
  }
  // Offers src to demo2 and waits for the offer there; demo2's number of it.
  int offer(const QString& src, int* sent) {
    *sent = demo1_->offer("demo2@localhost", src);
    int got = 0;
    // EXPECT, because ASSERT cannot be used in a function that returns a value. After a time-out
    // the result is 0, which callers must check before using it as a number.
    EXPECT_TRUE(waitFor([&] {
      // The records keep the whole history, earlier offers included. Only numbers above lastOffer_
      // count: with lastOffer_ at 1, the old record of offer 1 is passed over and offer 2 is
      // taken.
      for (const auto& r : seen2_.records)
        if (r.status == FileTransfers::Offered && r.id > lastOffer_) got = r.id;
      return got != 0;
    }, 15000)) << "no offer reached demo2";
    lastOffer_ = got;
    return got;
  }
  // Sends a file of `size` bytes and checks it arrived whole.
  void sendWhole(qint64 size, int seconds) {
    const QString src = files_ + "/out.bin";
    const QString dst = files_ + "/in/got.bin";
    ASSERT_TRUE(makeFile(src, size, 76));
    QElapsedTimer clock;
    clock.start();
    int sent = 0;
    const int got = offer(src, &sent);
    ASSERT_NE(0, got);
    // Read before accepting, because the record changes: while offered, fileName is the sender's
    // bare "out.bin"; once done, it is the full destination path, as checked further down.
    const gui::FileSharingInfo offered = seen2_.last(got);
    EXPECT_EQ("out.bin", offered.fileName);
    EXPECT_EQ(size, offered.size);
    EXPECT_EQ("demo1@localhost", offered.jid);
    demo2_->accept(got, dst);
    // Both ends must report the end, since either may get there first and the checks below read
    // the records of both.
    ASSERT_TRUE(waitFor([&] { return seen2_.ended(got, FileTransfers::Done) && seen1_.ended(sent, FileTransfers::Done); },
                        seconds * 1000))
        << "received " << seen2_.last(got).done << " of " << size;
    std::printf("%lld bytes in %lld ms\n", static_cast<long long>(size), static_cast<long long>(clock.elapsed()));
    EXPECT_EQ(sha256Of(src), sha256Of(dst));
    EXPECT_EQ(QStringList{"got.bin"}, received());
    // Progress: several records in between, never going back, and the last one whole.
    qint64 before = -1;
    int between = 0;
    for (const auto& r : seen2_.records) {
      // seen2_ also holds the earlier transfers of a test that sends several files, and their
      // progress would look like a step back.
      if (r.id != got) continue;
      // Starting from -1 lets a first record of 0 bytes pass; repeated equal values are allowed
      // too.
      EXPECT_GE(r.done, before);
      before = r.done;
      if (r.done > 0 && r.done < size) ++between;
    }
    // The shift binds first, so the limit is 1048576 bytes. The 8 and 50 MiB files need two
    // records strictly between nothing and whole; files of 0, 1 or 12305 bytes may finish without
    // any.
    if (size > 1 << 20) EXPECT_GE(between, 2);
    EXPECT_EQ(size, seen2_.last(got).done);
    EXPECT_EQ(dst, seen2_.last(got).fileName);
    EXPECT_TRUE(seen1_.notices.empty() && seen2_.notices.empty());
    // The next call in the same test uses the same name and expects got.bin to be the only file
    // received.
    QFile::remove(dst);
  }
  // Cancels mid-way from one side; both end cancelled, with words.
  void cancelHalfway(bool bySender) {
    const QString src = files_ + "/out.bin";
    const QString dst = files_ + "/in/got.bin";
    // 67108864 bytes, enough for the transfer to be still running when the first progress record
    // is noticed and the cancel goes out.
    ASSERT_TRUE(makeFile(src, 64 << 20, 7));
    int sent = 0;
    const int got = offer(src, &sent);
    ASSERT_NE(0, got);
    demo2_->accept(got, dst);
    ASSERT_TRUE(waitFor([&] { return seen2_.last(got).done > 0; }, 20000)) << "nothing arrived";
    // Had the file already arrived, the cancel would have nothing to interrupt and the checks
    // below would mean nothing.
    ASSERT_FALSE(seen2_.ended(got, FileTransfers::Done));
    if (bySender)
      demo1_->cancel(sent);
    else
      demo2_->cancel(got);
    ASSERT_TRUE(waitFor([&] {
      return seen1_.ended(sent, FileTransfers::Cancelled) && seen2_.ended(got, FileTransfers::Cancelled);
    }, 20000)) << "sender " << seen1_.last(sent).status << ", receiver " << seen2_.last(got).status;
    // ASSERT rather than EXPECT, because element 0 of both lists is read next.
    ASSERT_EQ(1u, seen1_.notices.size());
    ASSERT_EQ(1u, seen2_.notices.size());
    // The words checked are those on the side that did not cancel, which has to learn that the
    // other one did.
    const QString other = bySender ? seen2_.notices[0] : seen1_.notices[0];
    EXPECT_TRUE(other.contains("cancelled by")) << other.toStdString();
    EXPECT_FALSE(QFile::exists(dst));
    // Polled, so the partial file may disappear a little after the Cancelled record.
    EXPECT_TRUE(waitFor([&] { return received().isEmpty(); }, 5000)) << received().join(' ').toStdString();
    EXPECT_LT(seen2_.last(got).done, 64 << 20);
  }

  Seen seen1_, seen2_;
  // The last offer number returned by offer(). It is set back to 0 whenever the links are made
  // anew, so nothing depends on new links continuing the old numbering.
  int lastOffer_ = 0;
  FileTransfers* demo1_ = nullptr;
  FileTransfers* demo2_ = nullptr;
};

TEST_F(TwoLinks, FiftyMegabytesThroughTheServersSocks5Proxy) {
  ASSERT_NO_FATAL_FAILURE(open());
  // Offering before the proxy is known would leave it open whether the bytes really went through
  // it.
  ASSERT_TRUE(waitFor([&] { return !demo1_->proxy().isEmpty(); }, 10000)) << "no proxy found on the server";
  EXPECT_TRUE(demo1_->proxy().startsWith("proxy.localhost 127.0.0.1:")) << demo1_->proxy().toStdString();
  sendWhole(50 << 20, 60);
}

TEST_F(TwoLinks, InBand) {
  ASSERT_NO_FATAL_FAILURE(open(inBandOnly()));
  sendWhole(8 << 20, 120);
}

// Sizes at the edges of the blocks, both ways of sending.
TEST_F(TwoLinks, EmptyOneByteAndOddSizedFiles) {
  for (bool socks5 : {false, true}) {
    Options o;
    o.socks5 = socks5;
    // Emptied in place, because link() is given the address of these same members. Old notices or
    // records would otherwise count in the second round.
    seen1_ = Seen();
    seen2_ = Seen();
    lastOffer_ = 0;
    demo1_ = link("demo1", &seen1_, o);
    demo2_ = link("demo2", &seen2_, o);
    ASSERT_TRUE(waitFor([&] { return !demo1_->resourcesOf("demo2@localhost").isEmpty(); }, 10000));
    if (socks5) ASSERT_TRUE(waitFor([&] { return !demo1_->proxy().isEmpty(); }, 10000));
    // No data at all, a single byte, and 12305 bytes: three full blocks of 4096 and a last one of
    // 17.
    for (qint64 size : {qint64(0), qint64(1), qint64(4096 * 3 + 17)}) {
      SCOPED_TRACE(testing::Message() << (socks5 ? "socks5 " : "in-band ") << size << " bytes");
      ASSERT_NO_FATAL_FAILURE(sendWhole(size, 30));
    }
    // Ends this round's sessions before the next round signs in to the same two accounts.
    demo1_->stop();
    demo2_->stop();
  }
}

TEST_F(TwoLinks, CancelledBySenderThroughProxy) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(waitFor([&] { return !demo1_->proxy().isEmpty(); }, 10000));
  cancelHalfway(true);
}

TEST_F(TwoLinks, CancelledByReceiverThroughProxy) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(waitFor([&] { return !demo1_->proxy().isEmpty(); }, 10000));
  cancelHalfway(false);
}

TEST_F(TwoLinks, CancelledBySenderInBand) {
  ASSERT_NO_FATAL_FAILURE(open(inBandOnly()));
  cancelHalfway(true);
}

TEST_F(TwoLinks, CancelledByReceiverInBand) {
  ASSERT_NO_FATAL_FAILURE(open(inBandOnly()));
  cancelHalfway(false);
}

TEST_F(TwoLinks, DeclinedOfferEndsAtTheSenderWithWords) {
  ASSERT_NO_FATAL_FAILURE(open());
  const QString src = files_ + "/out.bin";
  ASSERT_TRUE(makeFile(src, 1000, 1));
  int sent = 0;
  const int got = offer(src, &sent);
  ASSERT_NE(0, got);
  // Cancelling an offer that was never accepted is how the receiver declines it.
  demo2_->cancel(got);
  ASSERT_TRUE(waitFor([&] { return seen1_.ended(sent, FileTransfers::Cancelled); }, 10000));
  ASSERT_EQ(1u, seen1_.notices.size());
  EXPECT_TRUE(seen1_.notices[0].contains("declined")) << seen1_.notices[0].toStdString();
  EXPECT_TRUE(received().isEmpty());
}

// A link closed while its TLS handshake is under way, its connection then
// cut at once as when the process ends: the server still sees the stream
// closed inside TLS, not a connection broken in the handshake.
TEST_F(LocalServerFiles, ALinkClosedInItsTlsHandshakeEndsItsStreamCleanly) {
  auto link = std::make_unique<XmppLink>();
  QSslSocket* socket = nullptr;
  bool closed = false;
  link->open(account("demo1"));
  // Looked up after open(), as the socket has to exist by then for the signal to be connected
  // before the handshake starts.
  socket = link->findChild<QSslSocket*>();
  ASSERT_TRUE(socket);
  QObject::connect(socket, &QSslSocket::modeChanged, [&](QSslSocket::SslMode mode) {
    if (mode != QSslSocket::SslClientMode) return;
    // The client's hello is out; the server's answer has not been read.
    QTimer::singleShot(0, [&] {
      // Acts once only, and only while the handshake is unfinished. If encryption is already up,
      // `closed` stays false and the wait below fails instead of testing the wrong moment.
      if (closed || socket->isEncrypted()) return;
      closed = true;
      link->close();
      // What the end of the process does to what is left.
      if (socket->socketDescriptor() >= 0) ::shutdown(int(socket->socketDescriptor()), SHUT_RDWR);
    });
  });
  ASSERT_TRUE(waitFor([&] { return closed; }, 20000)) << "the link never began its handshake";
  QFile log(srv_ + "/prosody.log");
  QString text;
  ASSERT_TRUE(waitFor([&] {
    if (!log.isOpen() && !log.open(QIODevice::ReadOnly)) return false;
    // The file stays open between polls, so each readAll returns just what was added since and
    // `text` gathers the whole log.
    text += QString::fromUtf8(log.readAll());
    return text.contains("Client disconnected");
  }, 10000)) << text.toStdString();
  EXPECT_FALSE(text.contains("unexpected eof")) << text.toStdString();
  EXPECT_TRUE(text.contains("Client disconnected: closed") || text.contains("Client disconnected: connection closed"))
      << text.toStdString();
}

// slixmpp, a client that is not ours, as demo3: its offer received, and
// ours taken by it.
class WithSlixmpp : public LocalServerFiles {
 protected:
  void TearDown() override {
    if (peer_.state() != QProcess::NotRunning) {
      peer_.closeWriteChannel();
      // Closing its standard input asks the peer to end; it is killed only if it has not done so
      // within 5 s, and the second wait collects the killed process.
      if (!peer_.waitForFinished(5000)) peer_.kill();
      peer_.waitForFinished(2000);
    }
    LocalServerFiles::TearDown();
  }
  void startPeer(const QStringList& args) {
    // The peer's errors show up in the test's own output, while its standard output stays readable
    // for peerSaid.
    peer_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QFile port(srv_ + "/port");
    ASSERT_TRUE(port.open(QIODevice::ReadOnly));
    // The script takes the mode first, then account, password, port and CA file. args[0] is
    // therefore placed ahead of these and the rest of args after them, so args must not be empty.
    QStringList all = {qEnvironmentVariable("LC_SOURCE_DIR") + "/tests/platform/agent/file_transfer/slixmpp_files.py",
                       args[0], "demo3@localhost", passwords_.value("demo3"), QString::fromUtf8(port.readAll().trimmed()),
                       srv_ + "/ca.pem"};
    all += args.mid(1);
    peer_.start("/usr/bin/python3", all);
    ASSERT_TRUE(peer_.waitForStarted(10000));
  }
  // The peer's first line that begins with `prefix`, empty when none came.
  QString peerSaid(const QString& prefix, int ms) {
    QString found;
    waitFor([&] {
      while (peer_.canReadLine()) lines_ << QString::fromUtf8(peer_.readLine()).trimmed();
      // Searches all lines kept so far, so a line that was read during an earlier wait for another
      // prefix is still found.
      for (const QString& l : lines_)
        if (l.startsWith(prefix)) found = l;
      // A peer that has ended will say nothing more, so the wait stops at once instead of using up
      // its time.
      return !found.isEmpty() || peer_.state() == QProcess::NotRunning;
    }, ms);
    return found;
  }

  BoundQProcess peer_;
  QStringList lines_;
  Seen seen_;
};

TEST_F(WithSlixmpp, FileFromSlixmppIsReceivedWhole) {
  FileTransfers* demo1 = link("demo1", &seen_);
  const QString src = files_ + "/from-slixmpp.bin";
  ASSERT_TRUE(makeFile(src, 3 << 20, 33));
  // The link comes first because the peer is told demo1's full address, resource included, on its
  // command line.
  ASSERT_NO_FATAL_FAILURE(startPeer({"send", demo1->fullJid(), src}));
  ASSERT_TRUE(waitFor([&] { return seen_.firstOffer() != 0; }, 30000)) << lines_.join('\n').toStdString();
  const int id = seen_.firstOffer();
  EXPECT_EQ("from-slixmpp.bin", seen_.last(id).fileName);
  EXPECT_EQ("demo3@localhost", seen_.last(id).jid);
  const QString dst = files_ + "/in/kept.bin";
  demo1->accept(id, dst);
  ASSERT_TRUE(waitFor([&] { return seen_.ended(id, FileTransfers::Done); }, 60000))
      << "received " << seen_.last(id).done << "; peer: " << lines_.join('\n').toStdString();
  EXPECT_EQ(sha256Of(src), sha256Of(dst));
  const QString sent = peerSaid("sent ", 10000);
  // The peer reports the hash it computed itself, so both programs must agree on the content.
  EXPECT_EQ("sent " + sha256Of(src), sent);
  EXPECT_EQ(QStringList{"kept.bin"}, received());
}

TEST_F(WithSlixmpp, FileToSlixmppArrivesWhole) {
  const QString folder = files_ + "/slixmpp";
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_NO_FATAL_FAILURE(startPeer({"receive", folder}));
  // The peer must be ready before demo1 offers, as an offer needs a resource of demo3 to go to.
  ASSERT_FALSE(peerSaid("ready", 30000).isEmpty()) << lines_.join('\n').toStdString();
  FileTransfers* demo1 = link("demo1", &seen_);
  ASSERT_TRUE(waitFor([&] { return !demo1->resourcesOf("demo3@localhost").isEmpty(); }, 10000));
  const QString src = files_ + "/to-slixmpp.bin";
  ASSERT_TRUE(makeFile(src, 3 << 20, 34));
  const int id = demo1->offer("demo3@localhost", src);
  // Failed ends the wait as well, so a failure shows at once with its notice rather than after 60
  // s.
  ASSERT_TRUE(waitFor([&] { return seen_.ended(id, FileTransfers::Done) || seen_.ended(id, FileTransfers::Failed); }, 60000))
      << lines_.join('\n').toStdString();
  EXPECT_TRUE(seen_.ended(id, FileTransfers::Done)) << (seen_.notices.empty() ? "" : seen_.notices[0].toStdString());
  const QString said = peerSaid("received ", 20000);
  // The whole line is compared: name, size 3145728, SHA-256 and the peer's own MD5 verdict.
  EXPECT_EQ(QString("received to-slixmpp.bin %1 %2 md5-ok").arg(3 << 20).arg(QString(sha256Of(src))), said)
      << lines_.join('\n').toStdString();
  EXPECT_EQ(sha256Of(src), sha256Of(folder + "/to-slixmpp.bin"));
}

}  // namespace
