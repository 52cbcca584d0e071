// The XMPP server's stream as the room connection reads it: the input is
// split in two feeds at its first byte's value, as it may arrive.
#include <cstdint>

#include "platform/conference_service/stanza_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const QByteArray all(reinterpret_cast<const char*>(data + 1), int(size - 1));
  const int cut = qMin(int(data[0]) * 4, all.size());
  confd::StanzaReader reader;
  reader.restart();
  QList<confd::Element> out;
  if (reader.feed(all.left(cut), &out)) reader.feed(all.mid(cut), &out);
  for (const confd::Element& e : out) {
    if (const confd::Element* x = e.child("x")) (void)x->attribute("xmlns");
  }
  return 0;
}
