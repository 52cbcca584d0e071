/*
 * Builds an element tree from parser events: StartElement makes a node through BuildElement and
 * attaches it to the open element, CharacterData adds text to it, and EndElement steps back to its
 * parent. The builder owns the tree through root_ until CreateElement hands it to the caller; an
 * Error event throws it away.
 */
#include "engine/signalling/xmpp/xml/xml_builder.h"

namespace xmpp {

XmlBuilder::~XmlBuilder() { delete root_; }

XmlElement* XmlBuilder::BuildElement(XmlParseContext* context, const char* name, const char** atts,
                                     const size_t* value_lengths) {
  QName element_name = context->ResolveQName(name, false);
  if (element_name == QN_EMPTY) return nullptr;
  auto* element = new XmlElement(element_name);
  for (const char** a = atts; a && *a; a += 2, value_lengths += value_lengths ? 1 : 0) {
    QName attr_name = context->ResolveQName(*a, true);
    if (attr_name == QN_EMPTY) {
      delete element;
      return nullptr;
    }
    // Two prefixes bound to one namespace can give the same name, as a:id and b:id may; the
    // tokenizer sees two different attributes, so the clash shows only after resolving.
    if (!attr_name.NamespaceName().empty() && element->HasAttr(attr_name)) {
      delete element;
      return nullptr;
    }
    if (value_lengths) element->AddAttr(attr_name, std::string(a[1], *value_lengths));
    else element->AddAttr(attr_name, std::string(a[1]));
  }
  return element;
}

void XmlBuilder::StartElement(XmlParseContext* context, const char* name, const char** atts) {
  StartElement(context, name, atts, nullptr);
}

void XmlBuilder::StartElement(XmlParseContext* context, const char* name, const char** atts,
                              const size_t* value_lengths) {
  XmlElement* element = BuildElement(context, name, atts, value_lengths);
  if (!element) {
    context->RaiseError(XML_ERROR_SYNTAX);
    return;
  }
  if (current_) {
    current_->AddElement(element);
    stack_.push_back(current_);
  } else {
    delete root_;
    root_ = element;
    // The null stands for the root's missing parent: the matching EndElement makes current_ null
    // again, and text after that is ignored.
    stack_.push_back(nullptr);
  }
  current_ = element;
}

void XmlBuilder::EndElement(XmlParseContext*, const char*) {
  if (stack_.empty()) return;
  current_ = stack_.back();
  stack_.pop_back();
}

void XmlBuilder::CharacterData(XmlParseContext*, const char* text, int len) {
  if (current_) current_->AddParsedText(text, static_cast<size_t>(len));
}

void XmlBuilder::Error(XmlParseContext*, XML_Error) { Reset(); }

void XmlBuilder::Reset() {
  delete root_;
  root_ = nullptr;
  current_ = nullptr;
  stack_.clear();
}

XmlElement* XmlBuilder::CreateElement() {
  XmlElement* result = root_;
  root_ = nullptr;
  return result;
}

}  // namespace xmpp
