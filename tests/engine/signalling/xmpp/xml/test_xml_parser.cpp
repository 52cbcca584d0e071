/*
 * Runs XML text through the parser into element trees and prints trees back to text. Parser events
 * go to an XmlBuilder, which assembles the tree and hands it out through CreateElement. The parser
 * tests cover namespace lookup, input cut at arbitrary points and refused documents, the last with
 * a builder that counts errors. The printer tests cover generated prefixes and escaping, and
 * several parse the output again, because what matters is that the names and values survive the
 * trip.
 */
#include "engine/signalling/xmpp/xml/xml_parser.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "engine/signalling/xmpp/xml/xml_builder.h"
#include "engine/signalling/xmpp/xml/xml_printer.h"
#include "engine/signalling/xmpp/xml/xmpp_constants.h"

using namespace xmpp;

namespace {

// Builds trees and records the errors it is told of.
struct Recorder : XmlBuilder {
  // The base class is told first, so the builder reacts to the error as it would in normal use,
  // and only then is it counted.
  void Error(XmlParseContext* context, XML_Error code) override {
    XmlBuilder::Error(context, code);
    ++errors;
    last = code;
  }
  int errors = 0;
  XML_Error last = XML_ERROR_NONE;
};

// Takes ownership of the tree from ForStr. Tests assert that it is not null before they use it.
std::unique_ptr<XmlElement> Parse(const std::string& text) { return std::unique_ptr<XmlElement>(XmlElement::ForStr(text)); }

}  // namespace

TEST(XmlParser, DefaultNamespaceRoundTrips) {
  auto a = Parse("<a xmlns=\"urn:x\"><b/></a>");
  ASSERT_TRUE(a);
  EXPECT_EQ(QName("urn:x", "a"), a->ElementName());
  // The declaration stays on the element as an ordinary attribute, so printing reuses it and
  // generates no prefix.
  EXPECT_EQ("urn:x", a->Attr(QN_XMLNS));
  EXPECT_EQ(QName("urn:x", "b"), a->FirstElement()->ElementName());
  EXPECT_EQ("<a xmlns=\"urn:x\"><b/></a>", a->Str());
}

TEST(XmlParser, PrefixesAndReservedNamesResolve) {
  auto e = Parse("<s:x xmlns:s='urn:s' xmlns:t='urn:t' t:k='1' xml:lang='en' plain='2'><y/><t:z/></s:x>");
  ASSERT_TRUE(e);
  EXPECT_EQ(QName("urn:s", "x"), e->ElementName());
  EXPECT_EQ("1", e->Attr(QName("urn:t", "k")));
  EXPECT_EQ("en", e->Attr(QN_XML_LANG));
  // An attribute without a prefix belongs to no namespace, whatever its element's namespace is.
  EXPECT_EQ("2", e->Attr(QName("", "plain")));
  EXPECT_EQ(QName("", "y"), e->FirstElement()->ElementName());  // no default namespace here
  EXPECT_EQ(QName("urn:t", "z"), e->FirstElement()->NextElement()->ElementName());
  // Prefix declarations are kept as well, as attributes in the xmlns namespace named after the
  // prefix.
  EXPECT_TRUE(e->HasAttr(QName(XmlConstants::ns_xmlns(), "s")));
}

TEST(XmlParser, SameTreeWhenInputIsSplitAtEveryByte) {
  // The text holds two- and three-byte characters, entities and nested namespaces, so some cuts
  // fall inside a character or an entity and the parser has to carry the partial piece over to the
  // next call.
  const std::string doc =
      "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>"
      "<message to='b@example.com' type='chat'><body>h\xC3\xA9llo &amp; &lt;x&gt; \xE2\x82\xAC</body>"
      "<nick xmlns='http://jabber.org/protocol/nick'>Al</nick></message>"
      "<iq type='get' id='7'><query xmlns='jabber:iq:version'/></iq></stream:stream>";
  auto whole = Parse(doc);
  ASSERT_TRUE(whole);
  const std::string expected = whole->Str();
  for (size_t cut = 1; cut < doc.size(); ++cut) {
    XmlBuilder builder;
    XmlParser parser(&builder);
    ASSERT_TRUE(parser.Parse(doc.data(), cut, false)) << cut;
    // Only the second piece is marked as final. Tree equality is checked through the printed text.
    ASSERT_TRUE(parser.Parse(doc.data() + cut, doc.size() - cut, true)) << cut;
    std::unique_ptr<XmlElement> tree(builder.CreateElement());
    ASSERT_TRUE(tree) << cut;
    ASSERT_EQ(expected, tree->Str()) << cut;
  }
  // One byte at a time as well.
  XmlBuilder builder;
  XmlParser parser(&builder);
  for (char c : doc) ASSERT_TRUE(parser.Parse(&c, 1, false));
  // An empty final call ends the document, since no single-byte call was marked as the last.
  ASSERT_TRUE(parser.Parse(nullptr, 0, true));
  std::unique_ptr<XmlElement> tree(builder.CreateElement());
  EXPECT_EQ(expected, tree->Str());
}

TEST(XmlParser, RefusedInputReportsOneErrorAndStaysFailedUntilReset) {
  struct Case {
    const char* text;
    XML_Error code;
  } cases[] = {
      {"<p:a/>", XML_ERROR_SYNTAX},                                          // undeclared prefix
      {"<a xmlns:p=''/>", XML_ERROR_SYNTAX},                                 // prefix undeclared
      {"<a xmlns:p='u' xmlns:q='u' p:k='1' q:k='2'/>", XML_ERROR_SYNTAX},    // same namespaced attribute
      {"<?xml version='1.0' encoding='ISO-8859-1'?><a/>", XML_ERROR_INCORRECT_ENCODING},
      {"<?xml version='1.1'?><a/>", XML_ERROR_SYNTAX},
      {"<?xml version='1.0' standalone='no'?><a/>", XML_ERROR_SYNTAX},
      {"<!DOCTYPE a><a/>", XML_ERROR_SYNTAX},                                 // document type
      {"<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>", XML_ERROR_SYNTAX},        // entity declaration
      {"<a><?pi data?></a>", XML_ERROR_SYNTAX},                              // processing instruction
      {"<a>&undefined;</a>", XML_ERROR_UNDEFINED_ENTITY},
      {"<a></b>", XML_ERROR_TAG_MISMATCH},
  };
  // Each document is given whole and marked final. In the row with p:k and q:k both prefixes stand
  // for "u", so the two attributes are the same name although they are spelled differently.
  for (const auto& c : cases) {
    Recorder r;
    XmlParser parser(&r);
    EXPECT_FALSE(parser.Parse(c.text, strlen(c.text), true)) << c.text;
    EXPECT_EQ(1, r.errors) << c.text;
    EXPECT_EQ(c.code, r.last) << c.text;
    // After an error even a good document is refused, and without a second report, so the count
    // stays at 1. Reset makes the same parser usable again.
    EXPECT_FALSE(parser.Parse("<ok/>", 5, true)) << c.text;
    EXPECT_EQ(1, r.errors) << c.text;
    parser.Reset();
    EXPECT_TRUE(parser.Parse("<ok/>", 5, true)) << c.text;
  }
  for (const char* ok : {"<?xml version='1.0' encoding='UTF-8'?><a/>", "<?xml version='1.0' encoding='utf-8'?><a/>",
                         "<a k='1' k2='2'/>"}) {
    Recorder r;
    XmlParser parser(&r);
    EXPECT_TRUE(parser.Parse(ok, strlen(ok), true)) << ok;
  }
}

TEST(XmlPrinter, GeneratedPrefixesAndEscaping) {
  // The prefix comes from the last usable word of the namespace: "roster" is cut to "ros", while
  // "ping" and "info" stay whole. Without letters, or when the word starts with the reserved
  // "xml", it falls back to "ns".
  struct Case {
    std::string ns;
    std::string prefix;
  } cases[] = {
      {"jabber:iq:roster", "ros"},
      {"urn:xmpp:ping", "ping"},
      {"http://jabber.org/protocol/disco#info", "info"},
      {"http://example.com", "exa"},  // ".com" is dropped
      {"1:2", "ns"},  // no letters
      {"urn:xmlthing", "ns"},
  };
  for (const auto& c : cases) {
    XmlElement e(QName(c.ns, "el"));
    EXPECT_EQ("<" + c.prefix + ":el xmlns:" + c.prefix + "=\"" + c.ns + "\"/>", e.Str()) << c.ns;
  }
  // A taken prefix gets a number.
  XmlElement outer(QName("1", "a"));
  // Neither "1" nor "2" has letters, so both want "ns". The outer one is still in scope, and the
  // inner element gets "ns2".
  outer.AddElement(new XmlElement(QName("2", "b")));
  EXPECT_EQ("<ns:a xmlns:ns=\"1\"><ns2:b xmlns:ns2=\"2\"/></ns:a>", outer.Str());

  // Attribute values are written in double quotes, so '"' is escaped there but not in text. The
  // apostrophe needs no escape in either place.
  XmlElement esc(QName("", "x"));
  esc.AddAttr(QName("", "v"), "<a&b>\"'");
  esc.AddText("<a&b>\"'");
  EXPECT_EQ("<x v=\"&lt;a&amp;b&gt;&quot;'\">&lt;a&amp;b&gt;\"'</x>", esc.Str());

  // Control bytes XML cannot carry are left out, so the output stays a
  // document the peer can parse; tab, line feed and carriage return stay.
  XmlElement ctl(QName("", "x"));
  // The literal is split because "\x01b" would be read as one longer hex escape. The explicit
  // length matters below, where the text begins with a zero byte.
  ctl.AddAttr(QName("", "v"), std::string("a\x01" "b\x1f", 4));
  ctl.AddText(std::string("\x00t\x0b\x0c\t\n\r.", 8));
  EXPECT_EQ(std::string("<x v=\"ab\">t\t\n\r.</x>"), ctl.Str());
  std::unique_ptr<XmlElement> back(XmlElement::ForStr(ctl.Str()));
  ASSERT_TRUE(back);
  EXPECT_EQ("ab", back->Attr(QName("", "v")));

  // Declared in advance: no declarations on the stanza.
  std::unique_ptr<XmlElement> m(XmlElement::ForStr("<message xmlns='jabber:client'><body>x</body></message>"));
  // The parsed declaration is an attribute and would be printed again, so it has to go first.
  m->ClearAttr(QN_XMLNS);
  // Prefix and namespace alternate, and an empty prefix stands for the default namespace. The 4
  // passed below counts strings, not pairs.
  const std::string pairs[] = {"stream", "http://etherx.jabber.org/streams", "", "jabber:client"};
  std::ostringstream out;
  XmlPrinter::PrintXml(&out, m.get(), pairs, 4);
  EXPECT_EQ("<message><body>x</body></message>", out.str());
}

TEST(XmlPrinter, ParsedNamespaceNamesCannotBreakOutOfTheirQuotes) {
  auto e = Parse("<p:a xmlns:p='urn:&quot;x'/>");
  ASSERT_TRUE(e);
  // Copying only the name forces the printer to write its own declaration, with a quote character
  // inside the namespace text.
  XmlElement copy(e->ElementName());  // without the declaration attribute
  std::unique_ptr<XmlElement> again(XmlElement::ForStr(copy.Str()));
  ASSERT_TRUE(again) << copy.Str();
  EXPECT_EQ(e->ElementName(), again->ElementName());
}

// A bare <b> would be read back as part of "urn:x". The test therefore checks the name after
// parsing and leaves the exact spelling open.
TEST(XmlPrinter, ElementWithoutNamespaceUnderADefaultOne) {
  XmlElement outer(QName("urn:x", "a"), true);
  outer.AddElement(new XmlElement(QName("", "b")));
  std::unique_ptr<XmlElement> again(XmlElement::ForStr(outer.Str()));
  ASSERT_TRUE(again) << outer.Str();
  EXPECT_EQ(QName("", "b"), again->FirstElement()->ElementName());
}
