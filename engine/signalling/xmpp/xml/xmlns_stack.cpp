/*
 * Keeps namespace declarations in one flat list, newest last, with frames_ marking where each open
 * element's declarations begin. Lookups run from the newest back, so inner declarations hide outer
 * ones. A printer calls PushFrame, adds declarations or lets AddNewPrefix make them, formats
 * names, then calls PopFrame. Methods lock lock_ and call each other while holding it, so it has
 * to be re-entrant.
 */
#include "engine/signalling/xmpp/xml/xmlns_stack.h"

#include <cctype>
#include <cstring>

#include "engine/signalling/xmpp/xml/xml_element.h"

namespace xmpp {

void XmlnsStack::PushFrame() {
  xbase::CritScope lock(&lock_);
  frames_.push_back(decls_.size());
}

void XmlnsStack::PopFrame() {
  xbase::CritScope lock(&lock_);
  if (frames_.empty()) return;
  // Cuts the list back to its length at the matching PushFrame.
  decls_.resize(frames_.back());
  frames_.pop_back();
}

void XmlnsStack::AddXmlns(const std::string& prefix, const std::string& ns) {
  xbase::CritScope lock(&lock_);
  // A repeated prefix is appended, not replaced, so the outer binding returns when the frame
  // closes.
  decls_.emplace_back(prefix, ns);
}

void XmlnsStack::RemoveXmlns() {
  xbase::CritScope lock(&lock_);
  if (!decls_.empty()) decls_.pop_back();
}

void XmlnsStack::Reset() {
  xbase::CritScope lock(&lock_);
  decls_.clear();
  frames_.clear();
}

const std::string* XmlnsStack::FindNs(const std::string& prefix) {
  return FindNs(prefix.data(), prefix.size());
}

const std::string* XmlnsStack::FindNs(const char* prefix, size_t length) {
  static const std::string* const kNoNamespace = new std::string();
  xbase::CritScope lock(&lock_);
  // Prefixes starting with xml in any case are reserved: exact xml and xmlns have fixed
  // namespaces, others count as unbound whatever was declared.
  if (length >= 3 && std::tolower(static_cast<unsigned char>(prefix[0])) == 'x' &&
      std::tolower(static_cast<unsigned char>(prefix[1])) == 'm' &&
      std::tolower(static_cast<unsigned char>(prefix[2])) == 'l') {
    if (length == 3 && std::memcmp(prefix, "xml", 3) == 0) return &XmlConstants::ns_xml();
    if (length == 5 && std::memcmp(prefix, "xmlns", 5) == 0) return &XmlConstants::ns_xmlns();
    return nullptr;
  }
  for (auto it = decls_.rbegin(); it != decls_.rend(); ++it)
    if (it->first.size() == length && it->first.compare(0, length, prefix, length) == 0) return &it->second;
  // Without a default declaration the empty prefix is still bound, to no namespace.
  if (length == 0) return kNoNamespace;
  return nullptr;
}

std::pair<std::string, bool> XmlnsStack::NsForPrefix(const std::string& prefix) {
  const std::string* ns = FindNs(prefix);
  if (!ns) return {std::string(), false};
  return {*ns, true};
}

bool XmlnsStack::PrefixMatchesNs(const std::string& prefix, const std::string& ns) {
  auto r = NsForPrefix(prefix);
  return r.second && r.first == ns;
}

// The flag tells "no prefix needed" (empty, true) from "none found" (empty, false). Attributes
// never use the default namespace.
std::pair<std::string, bool> XmlnsStack::PrefixForNs(const std::string& ns, bool isAttr) {
  xbase::CritScope lock(&lock_);
  if (ns == XmlConstants::ns_xml()) return {"xml", true};
  if (ns == XmlConstants::ns_xmlns()) return {"xmlns", true};
  if (isAttr ? ns.empty() : PrefixMatchesNs(std::string(), ns)) return {std::string(), true};
  for (auto it = decls_.rbegin(); it != decls_.rend(); ++it) {
    if (it->second != ns) continue;
    if (isAttr && it->first.empty()) continue;
    // Skips hidden bindings: if an inner frame rebinds a from X to Y, a no longer serves for X.
    if (PrefixMatchesNs(it->first, ns)) return {it->first, true};
  }
  return {std::string(), false};
}

// Returns true only when it added a declaration, which the caller must then print. For
// jabber:client it tries cli, then cli2, cli3 and so on.
std::pair<std::string, bool> XmlnsStack::AddNewPrefix(const std::string& ns, bool isAttr) {
  xbase::CritScope lock(&lock_);
  if (PrefixForNs(ns, isAttr).second) return {std::string(), false};
  if (ns.empty()) {
    // An element in no namespace under a default namespace: undeclare the
    // default (a prefix cannot be bound to the empty namespace).
    AddXmlns(std::string(), std::string());
    return {std::string(), true};
  }
  std::string base = ns;
  size_t dot = base.rfind('.');
  if (dot != std::string::npos && base.size() - dot - 1 <= 4) base.resize(dot);
  // The last run of ASCII letters.
  size_t end = base.size();
  while (end > 0 && !std::isalpha(static_cast<unsigned char>(base[end - 1]))) --end;
  size_t start = end;
  while (start > 0 && std::isalpha(static_cast<unsigned char>(base[start - 1]))) --start;
  std::string prefix;
  if (end == 0) {
    prefix = "ns";
  } else {
    size_t len = end - start;
    prefix = base.substr(start, len >= 5 ? 3 : len);
    for (auto& c : prefix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // FindNs would never resolve such a prefix.
    if (prefix.compare(0, 3, "xml") == 0) prefix = "ns";
  }
  std::string candidate = prefix;
  for (int n = 2; NsForPrefix(candidate).second; ++n) candidate = prefix + std::to_string(n);
  AddXmlns(candidate, ns);
  return {candidate, true};
}

// A namespace without a usable prefix also yields the bare local part, so AddNewPrefix has to run
// first.
std::string XmlnsStack::FormatQName(const QName& name, bool isAttr) {
  std::string prefix = PrefixForNs(name.NamespaceName(), isAttr).first;
  if (prefix.empty()) return name.LocalPart();
  return prefix + ":" + name.LocalPart();
}

}  // namespace xmpp
