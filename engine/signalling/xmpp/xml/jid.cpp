/*
 * Parses, normalises and compares addresses held as handles to a shared, counted record. The text
 * and three-part constructors go through Init, which makes a record only if all three parts pass
 * their Prep function; otherwise data_ stays null, so callers must test IsValid. Records are not
 * changed once built, which lets copies share them and lets comparison work on plain bytes.
 */
#include "engine/signalling/xmpp/xml/jid.h"

#include <cctype>

namespace xmpp {
namespace {

// Exclusive limit: a prepared part may have at most 1023 bytes.
constexpr size_t kMaxPart = 1024;

const std::string& Empty() {
  static const std::string* s = new std::string();
  return *s;
}

// Appends the lowercased label from [start, end) to out. It must have 1 to 63 bytes and no hyphen
// at either end; bytes from 0x80 up pass unchanged.
bool PrepLabel(const std::string& in, size_t start, size_t end, std::string* out) {
  size_t len = end - start;
  if (len == 0 || len > 63) return false;
  if (in[start] == '-' || in[end - 1] == '-') return false;
  for (size_t i = start; i < end; ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c >= 0x80) {
      out->push_back(static_cast<char>(c));
    } else if (c >= 'A' && c <= 'Z') {
      out->push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) {
      out->push_back(static_cast<char>(c));
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

// An empty node passes. On false, out may hold a partial text, so use it only after true.
bool Jid::PrepNode(const std::string& in, std::string* out) {
  out->clear();
  for (char ch : in) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c <= 0x17 || c == ' ' || c == '"' || c == '&' || c == '\'' || c == '/' || c == ':' ||
        c == '<' || c == '>' || c == '@' || c == 0x7F)
      return false;
    if (c >= 'A' && c <= 'Z')
      out->push_back(static_cast<char>(c - 'A' + 'a'));
    else if (c >= 0x80)
      out->push_back(static_cast<char>(std::tolower(c)));
    else
      out->push_back(static_cast<char>(c));
  }
  return out->size() < kMaxPart;
}

// Case is kept, unlike in node and domain: "Nick" and "nick" stay different resources.
bool Jid::PrepResource(const std::string& in, std::string* out) {
  out->clear();
  for (char ch : in) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c <= 0x17 || c == 0x7F) return false;
    out->push_back(ch);
  }
  return out->size() < kMaxPart;
}

bool Jid::PrepDomain(const std::string& in, std::string* out) {
  out->clear();
  size_t start = 0;
  while (true) {
    size_t dot = in.find('.', start);
    size_t end = dot == std::string::npos ? in.size() : dot;
    // An empty label fails here, so "a..b" and "a." are both refused.
    if (!PrepLabel(in, start, end, out)) return false;
    if (dot == std::string::npos) break;
    out->push_back('.');
    start = dot + 1;
  }
  return !out->empty() && out->size() < kMaxPart;
}

Jid::Jid() = default;

Jid::Jid(const std::string& text) {
  if (text.empty()) return;
  size_t slash = text.find('/');
  size_t domain_end = slash == std::string::npos ? text.size() : slash;
  std::string resource = slash == std::string::npos ? std::string() : text.substr(slash + 1);
  size_t at = text.find('@');
  std::string node;
  size_t domain_start = 0;
  // An '@' counts only before the first slash: "service/a@b" has no node, the domain "service" and
  // the resource "a@b".
  if (at != std::string::npos && at < domain_end) {
    node = text.substr(0, at);
    domain_start = at + 1;
  }
  std::string domain = text.substr(domain_start, domain_end - domain_start);
  if (domain.empty()) return;
  Init(node, domain, resource);
}

Jid::Jid(const std::string& node, const std::string& domain, const std::string& resource) {
  if (domain.empty()) return;
  Init(node, domain, resource);
}

// The text skips the Prep functions and is stored as a node without a domain. IsValid is therefore
// false and Str() empty, yet the result does not equal a default Jid.
Jid::Jid(bool special, const std::string& text) {
  if (!special) return;
  data_ = new Data();
  data_->node = text;
}

void Jid::Init(const std::string& node, const std::string& domain, const std::string& resource) {
  std::string n, d, r;
  if (!PrepNode(node, &n) || !PrepDomain(domain, &d) || !PrepResource(resource, &r)) return;
  data_ = new Data();
  data_->node.swap(n);
  data_->domain.swap(d);
  data_->resource.swap(r);
}

Jid::Jid(const Jid& other) : data_(other.data_) {
  if (data_) ++data_->refcount;
}

Jid& Jid::operator=(const Jid& other) {
  // Covers self-assignment too, where releasing first could delete the very record about to be
  // kept.
  if (data_ != other.data_) {
    if (other.data_) ++other.data_->refcount;
    Release();
    data_ = other.data_;
  }
  return *this;
}

Jid::~Jid() { Release(); }

void Jid::Release() {
  if (data_ && --data_->refcount == 0) delete data_;
  data_ = nullptr;
}

const std::string& Jid::Node() const { return data_ ? data_->node : Empty(); }
const std::string& Jid::Domain() const { return data_ ? data_->domain : Empty(); }
const std::string& Jid::Resource() const { return data_ ? data_->resource : Empty(); }

std::string Jid::Str() const {
  if (!data_ || data_->domain.empty()) return std::string();
  std::string s;
  if (!data_->node.empty()) s = data_->node + "@";
  s += data_->domain;
  if (!data_->resource.empty()) s += "/" + data_->resource;
  return s;
}

bool Jid::IsValid() const { return data_ && !data_->domain.empty(); }
// A default Jid counts as bare, but one made with the special constructor does not.
bool Jid::IsBare() const { return !data_ || (IsValid() && data_->resource.empty()); }
bool Jid::IsFull() const { return IsValid() && !data_->resource.empty(); }

// An address that is already bare shares its record; a full one gets a new record, whose parts
// need no second preparation.
Jid Jid::BareJid() const {
  if (!IsValid()) return Jid();
  if (data_->resource.empty()) return *this;
  Jid bare;
  bare.data_ = new Data();
  bare.data_->node = data_->node;
  bare.data_->domain = data_->domain;
  return bare;
}

bool Jid::operator==(const Jid& other) const {
  if (data_ == other.data_) return true;
  if (!data_ || !other.data_) return false;
  return data_->node == other.data_->node && data_->domain == other.data_->domain &&
         data_->resource == other.data_->resource;
}

bool Jid::BareEquals(const Jid& other) const {
  if (data_ == other.data_) return true;
  if (!data_ || !other.data_) return false;
  return data_->node == other.data_->node && data_->domain == other.data_->domain;
}

// A Jid without a record sorts first. The result is 0 exactly when operator== is true, as ordered
// containers need.
int Jid::Compare(const Jid& other) const {
  if (data_ == other.data_) return 0;
  if (!data_) return -1;
  if (!other.data_) return 1;
  int c = data_->node.compare(other.data_->node);
  if (c) return c;
  c = data_->domain.compare(other.data_->domain);
  if (c) return c;
  return data_->resource.compare(other.data_->resource);
}

// Equal addresses hash alike, but parts are mixed without a separator, so "ab" + "c" and "a" +
// "bc" both give (97 * 5 + 98) * 5 + 99 = 3014. The signed char cast gives the same hash whether
// or not plain char is signed.
uint32_t Jid::JidHash() const {
  uint32_t h = 0;
  auto mix = [&h](const std::string& s) {
    for (char c : s) h = h * 5u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  };
  mix(Node());
  mix(Domain());
  mix(Resource());
  return h;
}

}  // namespace xmpp
