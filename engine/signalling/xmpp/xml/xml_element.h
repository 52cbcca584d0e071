/*
 * Declares the node types of the tree. XmlChild is the common base of XmlElement and XmlText and
 * carries the sibling link, so children are walked with FirstChild and NextChild and told apart
 * with IsText. Nodes link directly to each other, so a node can sit under one parent at a time,
 * and pointers to it end when that parent deletes it.
 */
#pragma once

// The XML element tree: elements with attributes and children (elements and
// text nodes) named by qualified names.

#include <cstddef>
#include <ostream>
#include <string>
#include <utility>

#include "engine/signalling/xmpp/xml/qname.h"

namespace xmpp {

class XmlElement;
class XmlText;

class XmlConstants {
 public:
  static const std::string& str_empty();
  static const std::string& ns_xml();
  static const std::string& ns_xmlns();
  static const std::string& str_xmlns();
  static const std::string& str_xml();
  static const std::string& str_version();
  static const std::string& str_encoding();
};

// Compared against to detect a missing name: the parser returns it for an undeclared prefix, and
// FirstElementName when there is no child element.
extern const QName QN_EMPTY;
// Matches an unprefixed xmlns attribute as parsed, because ResolveQName gives unprefixed
// attributes an empty namespace.
extern const QName QN_XMLNS;

// Tree nodes come from a per-thread free list: a stanza is many small nodes
// made and freed together. Plain `delete` works on any thread, before or
// after the list of that thread is gone.
class XmlNodeAlloc {
 public:
  static void* operator new(size_t size);
  // The two-argument form receives the object's size, from which the free list is picked, so the
  // block itself needs no stored size.
  static void operator delete(void* p, size_t size);
};

class XmlChild : public XmlNodeAlloc {
 public:
  XmlChild* NextChild() const { return next_child_; }
  bool IsText() const { return IsTextImpl(); }
  // Null on a text node, as AsText is on an element, so the pair also serves as a checked cast.
  XmlElement* AsElement() { return AsElementImpl(); }
  // Casts const away only to reach the single virtual, which returns this or null and changes
  // nothing; the result is const again.
  const XmlElement* AsElement() const { return const_cast<XmlChild*>(this)->AsElementImpl(); }
  XmlText* AsText() { return AsTextImpl(); }
  const XmlText* AsText() const { return const_cast<XmlChild*>(this)->AsTextImpl(); }

 protected:
  XmlChild() = default;
  virtual bool IsTextImpl() const = 0;
  virtual XmlElement* AsElementImpl() = 0;
  virtual XmlText* AsTextImpl() = 0;

 public:
  // Virtual because elements delete their children through XmlChild pointers; this also gives
  // operator delete the size of the derived type.
  virtual ~XmlChild() = default;

 private:
  friend class XmlElement;
  // Null for the last child and for a node outside a tree. Only XmlElement, as friend, changes it.
  XmlChild* next_child_ = nullptr;
};

class XmlText : public XmlChild {
 public:
  explicit XmlText(const std::string& text) : text_(text) {}
  XmlText(const char* bytes, size_t length) : text_(bytes, length) {}
  // Calls the default base constructor so the copy does not take over the sibling link, which
  // would tie it into the source's list.
  XmlText(const XmlText& other) : XmlChild(), text_(other.text_) {}

  const std::string& Content() const { return text_; }
  void SetText(const std::string& text) { text_ = text; }
  void AddText(const std::string& text) { text_ += text; }
  void AddParsedText(const char* bytes, size_t length) { text_.append(bytes, length); }

 protected:
  bool IsTextImpl() const override { return true; }
  XmlElement* AsElementImpl() override { return nullptr; }
  XmlText* AsTextImpl() override { return this; }

 private:
  std::string text_;
};

class XmlAttribute : public XmlNodeAlloc {
 public:
  XmlAttribute(const QName& name, const std::string& value) : name_(name), value_(value) {}
  XmlAttribute(const QName& name, std::string&& value) : name_(name), value_(std::move(value)) {}
  XmlAttribute* NextAttr() const { return next_attr_; }
  const QName& Name() const { return name_; }
  const std::string& Value() const { return value_; }

 private:
  friend class XmlElement;
  XmlAttribute* next_attr_ = nullptr;
  QName name_;
  std::string value_;
};

class XmlElement : public XmlChild {
 public:
  explicit XmlElement(const QName& name);
  XmlElement(const QName& name, bool useDefaultNs);
  XmlElement(const XmlElement& other);
  // Member-wise assignment would leave two elements owning the same lists.
  XmlElement& operator=(const XmlElement&) = delete;
  ~XmlElement() override;

  const QName& ElementName() const { return name_; }
  void SetName(const QName& name) { name_ = name; }

  XmlAttribute* FirstAttr() const { return first_attr_; }
  const std::string& Attr(const QName& name) const;
  bool HasAttr(const QName& name) const;
  void SetAttr(const QName& name, const std::string& value);
  void AddAttr(const QName& name, const std::string& value);
  void AddAttr(const QName& name, std::string&& value);
  void AddAttr(const QName& name, const std::string& value, int depth);
  void ClearAttr(const QName& name);

  XmlChild* FirstChild() const { return first_child_; }
  XmlElement* FirstElement() const;
  // Continues from this element among its siblings, not its children; null after the last one.
  XmlElement* NextElement() const;
  XmlElement* FirstNamed(const QName& name) const;
  XmlElement* NextNamed(const QName& name) const;
  XmlElement* FirstWithNamespace(const std::string& ns) const;
  XmlElement* NextWithNamespace(const std::string& ns) const;
  const QName& FirstElementName() const;
  const std::string& TextNamed(const QName& name) const;
  XmlElement* FindOrAddNamedChild(const QName& name);

  void AddElement(XmlElement* child);
  void AddElement(XmlElement* child, int depth);
  void InsertChildAfter(XmlChild* predecessor, XmlChild* child);
  void RemoveChildAfter(XmlChild* predecessor);
  void ClearNamedChildren(const QName& name);
  void ClearChildren();

  const std::string& BodyText() const;
  void SetBodyText(const std::string& text);
  void AddText(const std::string& text);
  void AddText(const std::string& text, int depth);
  void AddParsedText(const char* bytes, size_t length);

  std::string Str() const;
  void Print(std::ostream* out, const std::string* ns_pairs, int count) const;
  // Parses a complete document; the caller owns the result (null on failure).
  static XmlElement* ForStr(const std::string& text);

 protected:
  bool IsTextImpl() const override { return false; }
  XmlElement* AsElementImpl() override { return this; }
  XmlText* AsTextImpl() override { return nullptr; }

 private:
  void AppendChild(XmlChild* child);
  XmlElement* DescendLast(int depth);

  QName name_;
  // Either both ends are null or last_attr_ is the tail, whose link is null; this lets appending
  // skip the walk. The child pair below follows the same rule.
  XmlAttribute* first_attr_ = nullptr;
  XmlAttribute* last_attr_ = nullptr;
  XmlChild* first_child_ = nullptr;
  XmlChild* last_child_ = nullptr;
};

}  // namespace xmpp
