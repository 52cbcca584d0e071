// The server's answers to the administration commands as the account
// admin reads them: every stanza of the stream as a first and a last answer.
#include <cstdint>

#include "platform/conference_service/account_admin.h"
#include "platform/conference_service/stanza_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  confd::StanzaReader reader;
  reader.restart();
  QList<confd::Element> out;
  reader.feed(QByteArray(reinterpret_cast<const char*>(data), int(size)), &out);
  for (const confd::Element& e : out) {
    (void)confd::AccountAdmin::FormSession(e);
    QString text;
    (void)confd::AccountAdmin::Ended(&e, &text);
  }
  return 0;
}
