// What a server or peer sends the file-transfer link: the stream cut into
// stanzas, then every reading of them the transfers make.
#include <cstddef>
#include <cstdint>

#include "platform/agent/file_transfer/file_offer.h"
#include "platform/agent/file_transfer/stanza_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), int(size));
  StanzaReader reader;
  // Fed in two pieces, cut where the first byte says.
  const int cut = size ? int(data[0]) % int(size) : 0;
  reader.feed(input.left(cut));
  reader.feed(input.mid(cut));
  XmlNode node;
  while (reader.next(node)) {
    ft::FileOffer offer;
    ft::parseFileOffer(node, offer);
    ft::chosenMethod(node);
    ft::parseStreamHosts(node);
    quint16 seq = 0;
    QByteArray bytes;
    ft::parseIbbData(node, 4096, seq, bytes);
    for (const XmlNode& c : node.children) {
      ft::parseStreamHosts(c);
      ft::parseIbbData(c, 4096, seq, bytes);
    }
  }
  ft::socks5ReplyLength(input);
  return 0;
}
