/*
 * A Jid is a single pointer to a counted record, so copies are cheap and share their text. Input
 * that fails preparation leaves the pointer null, which the accessors accept and report as empty
 * parts.
 */
#pragma once

// XMPP addresses node@domain/resource, prepared once when made and shared.

#include <cstdint>
#include <string>

namespace xmpp {

class Jid {
 public:
  Jid();
  explicit Jid(const std::string& text);
  Jid(const std::string& node, const std::string& domain, const std::string& resource);
  Jid(bool special, const std::string& text);
  Jid(const Jid& other);
  Jid& operator=(const Jid& other);
  ~Jid();

  // The reference lives only as long as some Jid holds the record, so don't keep it past the last
  // one.
  const std::string& Node() const;
  const std::string& Domain() const;
  const std::string& Resource() const;

  std::string Str() const;
  bool IsValid() const;
  bool IsBare() const;
  bool IsFull() const;
  Jid BareJid() const;

  bool operator==(const Jid& other) const;
  bool operator!=(const Jid& other) const { return !(*this == other); }
  bool operator<(const Jid& other) const { return Compare(other) < 0; }
  bool BareEquals(const Jid& other) const;
  int Compare(const Jid& other) const;
  uint32_t JidHash() const;

  // Tests identity, not equality: two Jids parsed separately from the same text give false.
  bool SharesRecordWith(const Jid& other) const { return data_ == other.data_; }

  static bool PrepNode(const std::string& in, std::string* out);
  static bool PrepDomain(const std::string& in, std::string* out);
  static bool PrepResource(const std::string& in, std::string* out);

 private:
  struct Data {
    std::string node, domain, resource;
    // Starts at 1 for the creating handle. The count is not atomic, so handles sharing a record
    // need one thread or a common lock.
    int32_t refcount = 1;
  };
  void Init(const std::string& node, const std::string& domain, const std::string& resource);
  void Release();

  Data* data_ = nullptr;
};

}  // namespace xmpp
