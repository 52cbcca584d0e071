// What peers send for file transfers, read as the transfers read it: the
// stream cut into stanzas at any byte, its limits, offers with their
// names made safe, stream hosts, in-band blocks and the proxy's replies.
#include <gtest/gtest.h>

#include "platform/agent/file_transfer/file_offer.h"
#include "platform/agent/file_transfer/stanza_reader.h"

namespace {

// The stream element is left open, so whatever a test appends is read as its child stanzas.
const char kHead[] =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' id='x' from='localhost' version='1.0'>";

// Feeds `bytes` in pieces of `step`, then takes out every finished stanza. `ok` becomes false if
// any piece was refused.
QList<XmlNode> readAll(const QByteArray& bytes, int step, bool* ok = nullptr) {
  StanzaReader r;
  QList<XmlNode> out;
  bool good = true;
  // feed() stands left of && so that later pieces are still fed after one has failed.
  for (int i = 0; i < bytes.size(); i += step) good = r.feed(bytes.mid(i, step)) && good;
  XmlNode n;
  while (r.next(n)) out.append(n);
  if (ok) *ok = good;
  return out;
}

// The arguments go into the XML as they are, so the caller escapes them: "a &amp; b.txt" stands
// for "a & b.txt". The three-string arg() fills all marks in one pass, so a "%2" inside a name is
// not replaced. The hash mixes upper and lower case on purpose for the check that it is read as
// lower case.
QByteArray offer(const QString& name, const QString& size, const QString& methods) {
  return QString("<iq type='set' from='a@localhost/r' id='1'><si xmlns='http://jabber.org/protocol/si' id='sid1' "
                 "profile='http://jabber.org/protocol/si/profile/file-transfer'>"
                 "<file xmlns='http://jabber.org/protocol/si/profile/file-transfer' name='%1' size='%2' "
                 "hash='0123456789ABCDEF0123456789abcdef'/>"
                 "<feature xmlns='http://jabber.org/protocol/feature-neg'><x xmlns='jabber:x:data' type='form'>"
                 "<field var='stream-method' type='list-single'>%3</field></x></feature></si></iq>")
      .arg(name, size, methods)
      .toUtf8();
}

TEST(FileTransferStanzas, StreamCutAtEveryByteGivesTheSameStanzas) {
  const QByteArray stream = QByteArray(kHead) +
                            "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/></stream:features>" +
                            offer("a &amp; b.txt", "12", "<option><value>http://jabber.org/protocol/ibb</value></option>") +
                            "<presence from='b@localhost/x'><status>h\xc3\xa9</status></presence>";
  // Step 1 cuts inside the &amp; entity and between the two bytes of the é; 100000 is longer than
  // the stream, so it arrives whole.
  for (int step : {1, 2, 7, 100000}) {
    SCOPED_TRACE(step);
    bool ok = false;
    const QList<XmlNode> nodes = readAll(stream, step, &ok);
    ASSERT_TRUE(ok);
    // Features, iq and presence: the stream header itself is not handed out as a stanza.
    ASSERT_EQ(3, nodes.size());
    EXPECT_EQ("features", nodes[0].name);
    EXPECT_EQ("http://etherx.jabber.org/streams", nodes[0].ns);
    EXPECT_TRUE(nodes[0].child("starttls", "urn:ietf:params:xml:ns:xmpp-tls"));
    ft::FileOffer o;
    ASSERT_TRUE(ft::parseFileOffer(nodes[1], o));
    EXPECT_EQ("a & b.txt", o.name);
    EXPECT_EQ(12, o.size);
    EXPECT_EQ("0123456789abcdef0123456789abcdef", o.hash);
    EXPECT_EQ(QStringList{"http://jabber.org/protocol/ibb"}, o.methods);
    EXPECT_EQ(QString::fromUtf8("h\xc3\xa9"), nodes[2].child("status")->text);
  }
}

TEST(FileTransferStanzas, BadStreamsFail) {
  struct Case {
    const char* what;
    QByteArray bytes;
  };
  // The first two fail in the prolog or at the root, so they do without kHead. The last two leave
  // their elements open: the depth and size limits have to act while a stanza is still arriving,
  // not once it is complete.
  const Case cases[] = {
      {"not a stream", "<iq/>"},
      {"a document type", "<?xml version='1.0'?><!DOCTYPE x [<!ENTITY a 'b'>]><stream:stream xmlns:stream='s'>"},
      {"malformed", QByteArray(kHead) + "<iq><a></b></iq>"},
      {"too deep", QByteArray(kHead) + QByteArray("<a>").repeated(40)},
      {"too large", QByteArray(kHead) + "<message><body>" + QByteArray(StanzaReader::kMaxStanzaBytes + 10, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts true, so the false expected below can only come from readAll.
    bool ok = true;
    readAll(c.bytes, 4096, &ok);
    EXPECT_FALSE(ok);
  }
}

TEST(FileTransferStanzas, OffersAndTheirNames) {
  const QString ibb = "<option><value>http://jabber.org/protocol/ibb</value></option>";
  struct Case {
    QString name, size, methods;
    bool ok;
    QString safe;
  };
  // Only the last path component is kept, with backslashes counting as separators as well. A
  // leading dot gets an underscore before it, so "../../.bashrc" becomes "_.bashrc" and is not a
  // hidden file; a name with nothing usable left becomes "file". The three refused offers have a
  // negative size, a size that is not a number, and no stream method.
  const Case cases[] = {
      {"report.pdf", "10", ibb, true, "report.pdf"},
      {"../../.bashrc", "10", ibb, true, "_.bashrc"},
      {"C:\\\\x\\\\evil.exe", "10", ibb, true, "evil.exe"},
      {"..", "10", ibb, true, "file"},
      {"", "10", ibb, true, "file"},
      {"a", "-1", ibb, false, ""},
      {"a", "ten", ibb, false, ""},
      {"a", "10", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    const QList<XmlNode> nodes = readAll(QByteArray(kHead) + offer(c.name, c.size, c.methods), 4096);
    // Refused offers are still well-formed stanzas: the reader passes them on and parseFileOffer
    // turns them down.
    ASSERT_EQ(1, nodes.size());
    ft::FileOffer o;
    EXPECT_EQ(c.ok, ft::parseFileOffer(nodes[0], o));
    if (c.ok) EXPECT_EQ(c.safe, o.name);
  }
}

TEST(FileTransferStanzas, StreamHostsAndInBandBlocks) {
  // The query and the four data elements stand directly under the stream, which makes five nodes.
  const QList<XmlNode> nodes = readAll(
      QByteArray(kHead) +
          "<query xmlns='http://jabber.org/protocol/bytestreams' sid='s'>"
          "<streamhost jid='proxy.localhost' host='127.0.0.1' port='7777'/>"
          "<streamhost jid='x' host='h' port='0'/><streamhost jid='y' host='h' port='70000'/>"
          "<streamhost host='h' port='1'/></query>"
          "<data xmlns='http://jabber.org/protocol/ibb' seq='65535' sid='s'>aGVsbG8=</data>"
          "<data xmlns='http://jabber.org/protocol/ibb' seq='65536' sid='s'>aGVsbG8=</data>"
          "<data xmlns='http://jabber.org/protocol/ibb' seq='1' sid='s'>a*GVsbG8=</data>"
          "<data xmlns='http://jabber.org/protocol/ibb' seq='2' sid='s'>aGVsbG8gd29ybGQ=</data>",
      4096);
  ASSERT_EQ(5, nodes.size());
  const QList<ft::StreamHost> hosts = ft::parseStreamHosts(nodes[0]);
  // One host of four is left: port 0, port 70000 (above 65535) and the entry without a jid are
  // each dropped, without losing the good one.
  ASSERT_EQ(1, hosts.size());
  EXPECT_EQ("proxy.localhost", hosts[0].jid);
  EXPECT_EQ(7777, hosts[0].port);
  quint16 seq = 0;
  QByteArray bytes;
  EXPECT_TRUE(ft::parseIbbData(nodes[1], 4096, seq, bytes));
  // 65535 is the largest 16-bit sequence number; 65536 must be refused, as cut to 16 bits it would
  // pass for block 0.
  EXPECT_EQ(65535, seq);
  EXPECT_EQ("hello", bytes);
  EXPECT_FALSE(ft::parseIbbData(nodes[2], 4096, seq, bytes)) << "sequence beyond 16 bits";
  EXPECT_FALSE(ft::parseIbbData(nodes[3], 4096, seq, bytes)) << "not Base64";
  // The text decodes to "hello world", 11 bytes against a limit of 5. The other blocks get 4096,
  // so size plays no part in their results.
  EXPECT_FALSE(ft::parseIbbData(nodes[4], 5, seq, bytes)) << "larger than the block size";
}

TEST(FileTransferStanzas, Socks5) {
  // The destination name, as Python's hashlib makes it for these three texts.
  EXPECT_EQ("98b8d688d0f5d895fd41c5e7309a2e9e33ba32ff",
            ft::socks5Destination("vxf9n471bn46", "requester@example.com/foo", "target@example.org/bar"));
  const QByteArray request = ft::socks5ConnectRequest(QString(40, 'a'));
  // Version 5, connect, a reserved zero, address type 3 (a name), its length 0x28 = 40, the name,
  // then port 0 in two bytes. The explicit 5 is needed because the literal contains a zero byte,
  // where a plain C string would end.
  EXPECT_EQ(QByteArray("\x05\x01\x00\x03\x28", 5) + QByteArray(40, 'a') + QByteArray(2, '\0'), request);
  struct Case {
    QByteArray head;
    int length;
  };
  // 0 means more bytes are needed, -1 a reply that cannot be used, anything else the length of the
  // whole reply. That is 4 bytes of head, the address and 2 of port: 4 + 4 + 2 = 10 for IPv4, 4 +
  // 16 + 2 = 22 for IPv6, and 47 for a 40-character name, whose length byte is the fifth. The
  // refused ones carry an error status, version 4 and the unknown address type 9.
  const Case cases[] = {
      {QByteArray("\x05", 1), 0},
      {QByteArray("\x05\x00\x00", 3), 0},
      {QByteArray("\x05\x00\x00\x03\x28", 5), 4 + 1 + 40 + 2},
      {QByteArray("\x05\x00\x00\x01\x7f", 5), 10},
      {QByteArray("\x05\x00\x00\x04\x00", 5), 22},
      {QByteArray("\x05\x01\x00\x03\x28", 5), -1},
      {QByteArray("\x04\x00\x00\x01\x00", 5), -1},
      {QByteArray("\x05\x00\x00\x09\x00", 5), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.length, ft::socks5ReplyLength(c.head)) << c.head.toHex().toStdString();
}

}  // namespace
