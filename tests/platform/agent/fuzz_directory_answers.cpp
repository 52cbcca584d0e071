// A server's answers to the directory search: each stanza's search query
// read as a form (filled and submitted) and as hits.
#include <cstdint>

#include "platform/agent/directory_search.h"
#include "platform/agent/file_transfer/stanza_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StanzaReader reader;
  reader.feed(
      "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>");
  reader.feed(QByteArray(reinterpret_cast<const char*>(data), int(size)));
  gui::SearchContactInfo query;
  query.account = "demo";
  query.fullName = "Demo Two";
  query.email = "a@b";
  XmlNode node;
  while (reader.next(node)) {
    const XmlNode* q = node.child("query", "jabber:iq:search");
    if (!q) continue;
    DirectorySearch::Form form;
    if (DirectorySearch::readForm(*q, &form))
      for (const auto& values : DirectorySearch::fillings(form, query))
        (void)DirectorySearch::submission(form, values);
    for (const DirectorySearch::Hit& hit : DirectorySearch::readHits(*q))
      (void)DirectorySearch::contactOf(hit);
  }
  return 0;
}
