/*
 * Turns an XmlElement tree into XML text on a stream, depth first. PrintXml builds a short-lived
 * XmlPrinterImpl whose XmlnsStack holds the declarations in scope, and PrintElement calls itself
 * for child elements. Each element opens a frame, settles its prefixes, writes its tags and
 * content, then closes the frame, so its declarations reach its descendants but not its siblings.
 */
#include "engine/signalling/xmpp/xml/xml_printer.h"

#include <utility>
#include <vector>

#include "engine/signalling/xmpp/xml/xml_element.h"
#include "engine/signalling/xmpp/xml/xmlns_stack.h"

namespace xmpp {
namespace {

// Control bytes other than tab, line feed and carriage return cannot stand
// in an XML document at all; the server would end the stream on them.
bool ForbiddenInXml(char c) {
  unsigned char b = static_cast<unsigned char>(c);
  return b < 0x20 && b != '\t' && b != '\n' && b != '\r';
}

// Writes unchanged runs in one piece and replaces only special characters: a<b goes out as a, the
// entity for <, then b. Quotes are replaced only when attr is set, since only there would they end
// the value.
void EscapeText(std::ostream* out, const std::string& text, bool attr) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char* rep = nullptr;
    switch (text[i]) {
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      case '&': rep = "&amp;"; break;
      case '"': if (attr) rep = "&quot;"; break;
      default:
        // An empty replacement drops the byte, while null would keep it.
        if (ForbiddenInXml(text[i])) rep = "";
        break;
    }
    if (rep) {
      out->write(text.data() + start, static_cast<std::streamsize>(i - start));
      *out << rep;
      start = i + 1;
    }
  }
  out->write(text.data() + start, static_cast<std::streamsize>(text.size() - start));
}

class XmlPrinterImpl {
 public:
  XmlPrinterImpl(std::ostream* out, const std::string* ns_pairs, int count) : out_(out) {
    // These lie below the first frame, so PopFrame never removes them. An unpaired last string is
    // ignored.
    for (int i = 0; i + 1 < count; i += 2) xmlns_.AddXmlns(ns_pairs[i], ns_pairs[i + 1]);
  }

  void PrintElement(const XmlElement* element) {
    xmlns_.PushFrame();
    // Declarations the element carries go in first, so that AddNewPrefix reuses their prefixes
    // instead of inventing others.
    for (XmlAttribute* a = element->FirstAttr(); a; a = a->NextAttr()) {
      if (a->Name() == QN_XMLNS)
        xmlns_.AddXmlns(std::string(), a->Value());
      else if (a->Name().NamespaceName() == XmlConstants::ns_xmlns())
        xmlns_.AddXmlns(a->Name().LocalPart(), a->Value());
    }
    std::vector<std::pair<std::string, std::string>> added;
    // Prefixes for the element and its attributes are settled before the tag is written; only
    // newly made ones are kept in added for printing.
    auto r = xmlns_.AddNewPrefix(element->ElementName().NamespaceName(), false);
    if (r.second) added.emplace_back(r.first, element->ElementName().NamespaceName());
    for (XmlAttribute* a = element->FirstAttr(); a; a = a->NextAttr()) {
      auto ra = xmlns_.AddNewPrefix(a->Name().NamespaceName(), true);
      if (ra.second) added.emplace_back(ra.first, a->Name().NamespaceName());
    }
    *out_ << '<' << xmlns_.FormatQName(element->ElementName(), false);
    for (XmlAttribute* a = element->FirstAttr(); a; a = a->NextAttr()) {
      *out_ << ' ' << xmlns_.FormatQName(a->Name(), true) << "=\"";
      EscapeText(out_, a->Value(), true);
      *out_ << '"';
    }
    for (auto& d : added) {
      if (d.first.empty())
        *out_ << " xmlns";
      else
        *out_ << " xmlns:" << d.first;
      // Escaped like any attribute value, so a parsed namespace name cannot
      // break out of its quotes.
      *out_ << "=\"";
      EscapeText(out_, d.second, true);
      *out_ << '"';
    }
    if (!element->FirstChild()) {
      *out_ << "/>";
    } else {
      *out_ << '>';
      for (XmlChild* c = element->FirstChild(); c; c = c->NextChild()) {
        if (c->IsText())
          EscapeText(out_, c->AsText()->Content(), false);
        else
          PrintElement(c->AsElement());
      }
      *out_ << "</" << xmlns_.FormatQName(element->ElementName(), false) << '>';
    }
    // Comes after the end tag, which needs the same declarations as the start tag to get the same
    // prefix.
    xmlns_.PopFrame();
  }

 private:
  std::ostream* out_;
  XmlnsStack xmlns_;
};

}  // namespace

void XmlPrinter::PrintXml(std::ostream* out, const XmlElement* element) {
  PrintXml(out, element, nullptr, 0);
}

void XmlPrinter::PrintXml(std::ostream* out, const XmlElement* element, const std::string* ns_pairs,
                          int count) {
  XmlPrinterImpl printer(out, ns_pairs, count);
  printer.PrintElement(element);
}

}  // namespace xmpp
