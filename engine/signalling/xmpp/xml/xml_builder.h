#pragma once

// Parse handler that turns parser events into an element tree.

#include <vector>

#include "engine/signalling/xmpp/xml/xml_element.h"
#include "engine/signalling/xmpp/xml/xml_parser.h"

namespace xmpp {

class XmlBuilder : public XmlParseHandler {
 public:
  XmlBuilder() = default;
  ~XmlBuilder() override;

  // value_lengths, when given, holds the length of each attribute value.
  static XmlElement* BuildElement(XmlParseContext* context, const char* name, const char** atts,
                                  const size_t* value_lengths = nullptr);

  void StartElement(XmlParseContext* context, const char* name, const char** atts) override;
  void StartElement(XmlParseContext* context, const char* name, const char** atts, const size_t* value_lengths);
  void EndElement(XmlParseContext* context, const char* name) override;
  void CharacterData(XmlParseContext* context, const char* text, int len) override;
  void Error(XmlParseContext* context, XML_Error code) override;

  void Reset();
  XmlElement* CreateElement();
  XmlElement* BuiltElement() const { return root_; }

 private:
  XmlElement* current_ = nullptr;
  XmlElement* root_ = nullptr;
  std::vector<XmlElement*> stack_;
};

}  // namespace xmpp
