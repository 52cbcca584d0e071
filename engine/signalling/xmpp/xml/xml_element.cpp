/*
 * Implements the element tree as singly linked lists of attributes and children, together with the
 * pooled allocation of its nodes and the shared string and name constants. An element owns both
 * lists and deletes them with itself; the methods that add or remove nodes keep the first and last
 * pointers in step. Lookups hand out pointers or references into the tree, or null or a shared
 * empty value when nothing matches.
 */
#include "engine/signalling/xmpp/xml/xml_element.h"

#include <sstream>

#include "engine/signalling/xmpp/xml/xml_builder.h"
#include "engine/signalling/xmpp/xml/xml_parser.h"
#include "engine/signalling/xmpp/xml/xml_printer.h"

namespace xmpp {

#if defined(__SANITIZE_ADDRESS__)
// With address sanitizer the pool is off, since recycled blocks would hide the use of a freed node
// from it.
#define XMPP_NODE_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XMPP_NODE_POOL 0
#endif
#endif
#ifndef XMPP_NODE_POOL
#define XMPP_NODE_POOL 1
#endif

#if XMPP_NODE_POOL
namespace {

// One list per 8-byte size class, each bounded: a burst of freed nodes beyond
// the bound goes back to the heap.
constexpr size_t kClassBytes = 8, kClasses = 32, kMaxFree = 1024;

// The link is stored in the freed node's own memory, so a pooled block must be able to hold a
// pointer.
struct FreeBlock {
  FreeBlock* next;
};

struct FreeLists;
// A plain bool has no destructor, so it can still be read while other thread-local objects are
// torn down after the lists.
thread_local bool t_lists_gone = false;

struct FreeLists {
  FreeBlock* head[kClasses] = {};
  size_t count[kClasses] = {};
  ~FreeLists() {
    t_lists_gone = true;
    for (FreeBlock*& h : head)
      while (h) {
        FreeBlock* b = h;
        h = b->next;
        ::operator delete(b);
      }
  }
};

FreeLists* Lists() {
  if (t_lists_gone) return nullptr;
  thread_local FreeLists lists;
  return &lists;
}

// Rounds up to a class: 20 bytes give (20 + 7) / 8 = 3, a 24-byte block. Classes below 32 are
// pooled, so sizes up to 248 bytes qualify.
inline size_t ClassOf(size_t size) { return (size + kClassBytes - 1) / kClassBytes; }

}  // namespace

void* XmlNodeAlloc::operator new(size_t size) {
  size_t c = ClassOf(size);
  if (c < kClasses) {
    if (FreeLists* l = Lists()) {
      if (FreeBlock* b = l->head[c]) {
        l->head[c] = b->next;
        --l->count[c];
        return b;
      }
    }
    // Allocates the full class size, not the requested one, so the block can later serve a larger
    // node of the same class.
    return ::operator new(c * kClassBytes);
  }
  return ::operator new(size);
}

// Relies on size being that of the real object, or the block would land in the wrong class. It
// joins the list of the thread that frees it, whichever thread allocated it; once that list holds
// 1024 blocks, further ones go to the heap.
void XmlNodeAlloc::operator delete(void* p, size_t size) {
  if (!p) return;
  size_t c = ClassOf(size);
  if (c < kClasses) {
    FreeLists* l = Lists();
    if (l && l->count[c] < kMaxFree) {
      auto* b = static_cast<FreeBlock*>(p);
      b->next = l->head[c];
      l->head[c] = b;
      ++l->count[c];
      return;
    }
  }
  ::operator delete(p);
}
#else
void* XmlNodeAlloc::operator new(size_t size) { return ::operator new(size); }
void XmlNodeAlloc::operator delete(void* p, size_t) { ::operator delete(p); }
#endif


// These strings are built on the first call and never deleted, so other static objects can use
// them while being built or destroyed, in any order.
const std::string& XmlConstants::str_empty() {
  static const std::string* s = new std::string();
  return *s;
}
const std::string& XmlConstants::ns_xml() {
  static const std::string* s = new std::string("http://www.w3.org/XML/1998/namespace");
  return *s;
}
const std::string& XmlConstants::ns_xmlns() {
  static const std::string* s = new std::string("http://www.w3.org/2000/xmlns/");
  return *s;
}
const std::string& XmlConstants::str_xmlns() {
  static const std::string* s = new std::string("xmlns");
  return *s;
}
const std::string& XmlConstants::str_xml() {
  static const std::string* s = new std::string("xml");
  return *s;
}
const std::string& XmlConstants::str_version() {
  static const std::string* s = new std::string("version");
  return *s;
}
const std::string& XmlConstants::str_encoding() {
  static const std::string* s = new std::string("encoding");
  return *s;
}

const QName QN_EMPTY(true, XmlConstants::str_empty(), XmlConstants::str_empty());
const QName QN_XMLNS(true, XmlConstants::str_empty(), XmlConstants::str_xmlns());

XmlElement::XmlElement(const QName& name) : name_(name) {}

XmlElement::XmlElement(const QName& name, bool useDefaultNs) : name_(name) {
  if (useDefaultNs) AddAttr(QN_XMLNS, name.NamespaceName());
}

// Deep copy: attributes and children are cloned in order, recursively for elements. The sibling
// link starts null because the copy has no parent yet.
XmlElement::XmlElement(const XmlElement& other) : XmlChild(), name_(other.name_) {
  for (XmlAttribute* a = other.first_attr_; a; a = a->next_attr_) AddAttr(a->name_, a->value_);
  for (XmlChild* c = other.first_child_; c; c = c->next_child_) {
    if (c->IsText())
      AppendChild(new XmlText(*c->AsText()));
    else
      AppendChild(new XmlElement(*c->AsElement()));
  }
}

XmlElement::~XmlElement() {
  for (XmlAttribute* a = first_attr_; a;) {
    XmlAttribute* next = a->next_attr_;
    delete a;
    a = next;
  }
  for (XmlChild* c = first_child_; c;) {
    XmlChild* next = c->next_child_;
    delete c;
    c = next;
  }
}

const std::string& XmlElement::Attr(const QName& name) const {
  for (XmlAttribute* a = first_attr_; a; a = a->next_attr_)
    if (a->name_ == name) return a->value_;
  return XmlConstants::str_empty();
}

bool XmlElement::HasAttr(const QName& name) const {
  for (XmlAttribute* a = first_attr_; a; a = a->next_attr_)
    if (a->name_ == name) return true;
  return false;
}

// Replaces the value of the first match and appends when there is none. AddAttr appends without
// looking, so a name added twice is listed twice and Attr returns the earlier value.
void XmlElement::SetAttr(const QName& name, const std::string& value) {
  for (XmlAttribute* a = first_attr_; a; a = a->next_attr_) {
    if (a->name_ == name) {
      a->value_ = value;
      return;
    }
  }
  AddAttr(name, value);
}

// The temporary copy selects the rvalue overload below, which does the linking.
void XmlElement::AddAttr(const QName& name, const std::string& value) { AddAttr(name, std::string(value)); }

void XmlElement::AddAttr(const QName& name, std::string&& value) {
  auto* attr = new XmlAttribute(name, std::move(value));
  if (last_attr_)
    last_attr_->next_attr_ = attr;
  else
    first_attr_ = attr;
  last_attr_ = attr;
}

void XmlElement::AddAttr(const QName& name, const std::string& value, int depth) {
  XmlElement* target = DescendLast(depth);
  if (target) target->AddAttr(name, value);
}

void XmlElement::ClearAttr(const QName& name) {
  XmlAttribute* prev = nullptr;
  for (XmlAttribute* a = first_attr_; a; prev = a, a = a->next_attr_) {
    if (a->name_ == name) {
      if (prev)
        prev->next_attr_ = a->next_attr_;
      else
        first_attr_ = a->next_attr_;
      // Removing the tail moves last_attr_ back, to null if the list is now empty; otherwise the
      // next AddAttr would write through a deleted node.
      if (last_attr_ == a) last_attr_ = prev;
      delete a;
      return;
    }
  }
}

XmlElement* XmlElement::FirstElement() const {
  for (XmlChild* c = first_child_; c; c = c->next_child_)
    if (!c->IsText()) return c->AsElement();
  return nullptr;
}

XmlElement* XmlElement::NextElement() const {
  for (XmlChild* c = NextChild(); c; c = c->next_child_)
    if (!c->IsText()) return c->AsElement();
  return nullptr;
}

XmlElement* XmlElement::FirstNamed(const QName& name) const {
  for (XmlElement* e = FirstElement(); e; e = e->NextElement())
    if (e->name_ == name) return e;
  return nullptr;
}

XmlElement* XmlElement::NextNamed(const QName& name) const {
  for (XmlElement* e = NextElement(); e; e = e->NextElement())
    if (e->name_ == name) return e;
  return nullptr;
}

XmlElement* XmlElement::FirstWithNamespace(const std::string& ns) const {
  for (XmlElement* e = FirstElement(); e; e = e->NextElement())
    if (e->name_.NamespaceName() == ns) return e;
  return nullptr;
}

XmlElement* XmlElement::NextWithNamespace(const std::string& ns) const {
  for (XmlElement* e = NextElement(); e; e = e->NextElement())
    if (e->name_.NamespaceName() == ns) return e;
  return nullptr;
}

const QName& XmlElement::FirstElementName() const {
  XmlElement* e = FirstElement();
  return e ? e->name_ : QN_EMPTY;
}

const std::string& XmlElement::TextNamed(const QName& name) const {
  XmlElement* e = FirstNamed(name);
  return e ? e->BodyText() : XmlConstants::str_empty();
}

XmlElement* XmlElement::FindOrAddNamedChild(const QName& name) {
  XmlElement* e = FirstNamed(name);
  if (e) return e;
  e = new XmlElement(name);
  AddElement(e);
  return e;
}

void XmlElement::AppendChild(XmlChild* child) {
  child->next_child_ = nullptr;
  if (last_child_)
    last_child_->next_child_ = child;
  else
    first_child_ = child;
  last_child_ = child;
}

void XmlElement::AddElement(XmlElement* child) {
  if (child) AppendChild(child);
}

// Follows the last child depth times: 0 gives this element, 1 its last child, 2 that child's last
// child. Null if a step meets a text node or no child.
XmlElement* XmlElement::DescendLast(int depth) {
  XmlElement* e = this;
  for (int i = 0; i < depth; ++i) {
    if (!e->last_child_ || e->last_child_->IsText()) return nullptr;
    e = e->last_child_->AsElement();
  }
  return e;
}

// Ownership passes in either case: with no element at that depth the child is deleted, so the
// caller must not go on using it unless it knows the path exists.
void XmlElement::AddElement(XmlElement* child, int depth) {
  XmlElement* target = DescendLast(depth);
  if (target)
    target->AddElement(child);
  else
    delete child;
}

// A null predecessor inserts at the front. Otherwise it must be a child of this element, or
// last_child_ could end up pointing into another parent's list.
void XmlElement::InsertChildAfter(XmlChild* predecessor, XmlChild* child) {
  if (!child) return;
  if (!predecessor) {
    child->next_child_ = first_child_;
    first_child_ = child;
  } else {
    child->next_child_ = predecessor->next_child_;
    predecessor->next_child_ = child;
  }
  if (!child->next_child_) last_child_ = child;
}

void XmlElement::RemoveChildAfter(XmlChild* predecessor) {
  XmlChild* victim = predecessor ? predecessor->next_child_ : first_child_;
  if (!victim) return;
  XmlChild* next = victim->next_child_;
  if (predecessor)
    predecessor->next_child_ = next;
  else
    first_child_ = next;
  // The tail was removed, so predecessor becomes the last child, or null when the list is now
  // empty.
  if (!next) last_child_ = predecessor;
  delete victim;
}

void XmlElement::ClearNamedChildren(const QName& name) {
  XmlChild* prev = nullptr;
  XmlChild* c = first_child_;
  while (c) {
    if (!c->IsText() && c->AsElement()->name_ == name) {
      // Step past the match before RemoveChildAfter deletes it; prev stays, as it now precedes the
      // following node.
      c = c->next_child_;
      RemoveChildAfter(prev);
    } else {
      prev = c;
      c = c->next_child_;
    }
  }
}

void XmlElement::ClearChildren() {
  for (XmlChild* c = first_child_; c;) {
    XmlChild* next = c->next_child_;
    delete c;
    c = next;
  }
  first_child_ = last_child_ = nullptr;
}

// Gives text only when a single text node is the sole child; text next to a child element yields
// the empty string, not a joined result.
const std::string& XmlElement::BodyText() const {
  if (first_child_ && first_child_->IsText() && !first_child_->next_child_)
    return first_child_->AsText()->Content();
  return XmlConstants::str_empty();
}

void XmlElement::SetBodyText(const std::string& text) {
  if (text.empty()) {
    ClearChildren();
  } else if (first_child_ && first_child_->IsText() && !first_child_->next_child_) {
    first_child_->AsText()->SetText(text);
  } else {
    ClearChildren();
    AddText(text);
  }
}

void XmlElement::AddText(const std::string& text) {
  if (text.empty()) return;
  if (last_child_ && last_child_->IsText())
    last_child_->AsText()->AddText(text);
  else
    AppendChild(new XmlText(text));
}

void XmlElement::AddText(const std::string& text, int depth) {
  XmlElement* target = DescendLast(depth);
  if (target) target->AddText(text);
}

// Expat may deliver one run of text in several calls. Appending to a trailing text node keeps the
// run a single child, which BodyText needs: he followed by llo reads back as hello.
void XmlElement::AddParsedText(const char* bytes, size_t length) {
  if (length == 0) return;
  if (last_child_ && last_child_->IsText())
    last_child_->AsText()->AddParsedText(bytes, length);
  else
    AppendChild(new XmlText(bytes, length));
}

std::string XmlElement::Str() const {
  std::ostringstream out;
  XmlPrinter::PrintXml(&out, this);
  return out.str();
}

void XmlElement::Print(std::ostream* out, const std::string* ns_pairs, int count) const {
  XmlPrinter::PrintXml(out, this, ns_pairs, count);
}

// CreateElement detaches the tree before the local builder is destroyed; without that the
// builder's destructor would delete the result.
XmlElement* XmlElement::ForStr(const std::string& text) {
  XmlBuilder builder;
  if (!XmlParser::ParseXml(&builder, text)) return nullptr;
  return builder.CreateElement();
}

}  // namespace xmpp
