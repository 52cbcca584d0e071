// Stanza parse and print throughput on a recorded client stream.

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/signalling/xmpp/xml/xml_printer.h"
#include "engine/signalling/xmpp/stream/xmpp_engine_core.h"
#include "engine/signalling/xmpp/stream/xmpp_stanza_parser.h"

namespace {

std::string LoadStream() {
  std::ifstream f(LC_XMPP_BENCH_STREAM);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

const std::string& Stream() {
  static const std::string* text = new std::string(LoadStream());
  return *text;
}

struct Counter : xmpp::XmppStanzaParseHandler {
  void StartStream(const xmpp::XmlElement*) override {}
  void Stanza(const xmpp::XmlElement*) override {}
  void EndStream() override {}
  void XmlError() override { ++errors; }
  int errors = 0;
};

void BM_ParseStanzas(benchmark::State& state) {
  const std::string& text = Stream();
  for (auto _ : state) {
    Counter handler;
    // Without a thread the parser drops each stanza once it is built.
    xmpp::XmppStanzaParser parser(&handler, nullptr);
    for (size_t off = 0; off < text.size(); off += 1460) {
      size_t n = std::min<size_t>(1460, text.size() - off);
      parser.Parse(text.data() + off, n, false);
    }
    if (handler.errors) state.SkipWithError("parse error");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseStanzas);

void BM_PrintStanzas(benchmark::State& state) {
  std::unique_ptr<xmpp::XmlElement> root(
      xmpp::XmlElement::ForStr(Stream() + "</stream:stream>"));
  if (!root) {
    state.SkipWithError("fixture does not parse");
    return;
  }
  std::vector<const xmpp::XmlElement*> stanzas;
  for (const xmpp::XmlElement* e = root->FirstElement(); e; e = e->NextElement()) stanzas.push_back(e);
  size_t bytes = 0;
  for (auto _ : state) {
    std::ostringstream out;
    for (const xmpp::XmlElement* e : stanzas) xmpp::XmlPrinter::PrintXml(&out, e, xmpp::XMPP_CLIENT_NAMESPACES, 4);
    bytes += out.str().size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_PrintStanzas);

}  // namespace
