#pragma once

// Qualified XML names: handles to shared, reference-counted (namespace, local)
// records. Constants are registered in a fixed intern table so that a constant
// and a parsed name with the same parts share one record. Table records are
// immutable once published and live as long as the process, so looking one
// up, copying and dropping a handle take no lock; other records count their
// handles atomically.

#include <atomic>
#include <string>

#include "engine/signalling/xmpp/base/critical_section.h"

namespace xmpp {

class QName {
 public:
  struct Data {
    std::string namespace_name;
    std::string local_part;
    std::atomic<int> refcount{0};  // not kept for table records
    bool in_table = false;
    std::atomic<bool> published{false};  // a table slot holding a name
    uint32_t hash = 0;                    // of a published slot's name
  };

  QName();
  QName(bool add, const std::string& ns, const char* local);
  QName(bool add, const std::string& ns, const std::string& local);
  QName(const std::string& ns, const std::string& local);
  // A local part given as bytes (not terminated): no temporary string is made
  // when the name is interned.
  QName(const std::string& ns, const char* local, size_t length);
  explicit QName(const std::string& merged);
  QName(const QName& other);
  QName& operator=(const QName& other);
  ~QName();

  const std::string& NamespaceName() const { return data_->namespace_name; }
  const std::string& LocalPart() const { return data_->local_part; }
  std::string Merged() const;
  int Compare(const QName& other) const;
  bool operator==(const QName& other) const;
  bool operator!=(const QName& other) const { return !(*this == other); }
  bool operator<(const QName& other) const { return Compare(other) < 0; }

  // True when both handles share one record (for tests of interning).
  bool SharesRecordWith(const QName& other) const { return data_ == other.data_; }

 private:
  explicit QName(Data* data) : data_(data) {}
  Data* data_;
};

// The lock that serializes registrations in the intern table (lookups
// take none).
xbase::CriticalSection* crit();

// Registers a name in the intern table; the record found or filled.
QName::Data* Add(const std::string& ns, const std::string& local);
// Finds a registered record or makes a new heap record (count 1).
QName::Data* AllocateOrFind(const std::string& ns, const std::string& local);
QName::Data* AllocateOrFind(const std::string& ns, const char* local, size_t length);

}  // namespace xmpp
