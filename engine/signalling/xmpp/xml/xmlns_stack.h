#pragma once

// The namespace declarations in scope while parsing or printing.

#include <string>
#include <utility>
#include <vector>

#include "engine/signalling/xmpp/base/critical_section.h"
#include "engine/signalling/xmpp/xml/qname.h"

namespace xmpp {

class XmlnsStack {
 public:
  void PushFrame();
  void PopFrame();
  void AddXmlns(const std::string& prefix, const std::string& ns);
  void RemoveXmlns();
  void Reset();

  std::pair<std::string, bool> NsForPrefix(const std::string& prefix);
  // The same without a copy: null for an unbound prefix. The text stays
  // valid until the stack changes.
  const std::string* FindNs(const std::string& prefix);
  const std::string* FindNs(const char* prefix, size_t length);
  bool PrefixMatchesNs(const std::string& prefix, const std::string& ns);
  std::pair<std::string, bool> PrefixForNs(const std::string& ns, bool isAttr);
  std::pair<std::string, bool> AddNewPrefix(const std::string& ns, bool isAttr);
  std::string FormatQName(const QName& name, bool isAttr);

 private:
  std::vector<std::pair<std::string, std::string>> decls_;
  std::vector<size_t> frames_;
  xbase::CriticalSection lock_;
};

}  // namespace xmpp
