// The local server's directory service: the stanzas it is sent, answered
// over a directory file made of the input's first line.
#include <cstdint>

#include "platform/conference_service/directory_service.h"
#include "platform/conference_service/stanza_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray all(reinterpret_cast<const char*>(data), int(size));
  const int cut = all.indexOf('\n');
  const QList<confd::DirectoryEntry> entries =
      confd::ParseDirectory(cut < 0 ? all : all.left(cut).replace(';', '\n'));
  confd::StanzaReader reader;
  reader.restart();
  QList<confd::Element> stanzas;
  reader.feed(
      "<stream:stream xmlns='jabber:component:accept' "
      "xmlns:stream='http://etherx.jabber.org/streams' id='x'>",
      &stanzas);
  if (cut >= 0) reader.feed(all.mid(cut + 1), &stanzas);
  for (const confd::Element& e : stanzas)
    (void)confd::DirectoryAnswer(e, "directory.localhost", entries);
  return 0;
}
