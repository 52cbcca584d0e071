// Stanza parse and print throughput on a recorded client stream, with raw
// expat (empty handlers, same bytes, same chunks) as the parse baseline.

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/rate_reporter.h"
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

void XMLCALL NoStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL NoEnd(void*, const XML_Char*) {}
void XMLCALL NoText(void*, const XML_Char*, int) {}

void BM_RawExpat(benchmark::State& state) {
  const std::string& text = Stream();
  for (auto _ : state) {
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetElementHandler(p, NoStart, NoEnd);
    XML_SetCharacterDataHandler(p, NoText);
    bool ok = true;
    for (size_t off = 0; off < text.size() && ok; off += 1460) {
      size_t n = std::min<size_t>(1460, text.size() - off);
      ok = XML_Parse(p, text.data() + off, static_cast<int>(n), XML_FALSE) == XML_STATUS_OK;
    }
    XML_ParserFree(p);
    if (!ok) state.SkipWithError("parse error");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_RawExpat);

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

int main(int argc, char** argv) {
  return RunWithRates(argc, argv, [](std::map<std::string, double>& rates) {
    double ours = rates["BM_ParseStanzas"], base = rates["BM_RawExpat"];
    if (ours > 0 && base > 0)
      std::printf("XMPP stream parse (trees built): %.1f MB/s, %.3f of raw expat (%.1f MB/s)\n", ours / 1e6,
                  ours / base, base / 1e6);
  });
}
