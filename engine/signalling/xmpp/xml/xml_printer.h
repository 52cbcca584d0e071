#pragma once

// Writes an element tree as XML text, choosing namespace prefixes itself.

#include <ostream>
#include <string>

namespace xmpp {

class XmlElement;

class XmlPrinter {
 public:
  static void PrintXml(std::ostream* out, const XmlElement* element);
  // ns_pairs holds count strings, alternately prefix and namespace, that are
  // taken as declared in advance.
  static void PrintXml(std::ostream* out, const XmlElement* element, const std::string* ns_pairs,
                       int count);
};

}  // namespace xmpp
